// Opening, counting, reading and walking a KF.DAT of any length and content,
// then writing one card in place and one at the end.
//
// Input: the file's bytes. An input of odd length is stored as "kf.dat", a
// file that came over from a system that ignores letter case. The same bytes
// then go into a sparse file within a few records of the 32,767-record
// limit, whose length the first two bytes (int16, little-endian) choose.

#include "FuzzSupport.h"

#include "records/DataFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr qint64 Size = HorseRec::Size;

// Counted the plain way: length / 544 as a floating-point number, rounded
// to the nearest integer with halves to even (the default rounding mode).
// Exact for every length below 2^53 bytes.
qint64 expectedCount(qint64 bytes)
{
    return qint64(std::rint(double(bytes) / double(Size)));
}

// What a file holds: `bytes` from byte `at` on, zeros everywhere else, and
// `length` bytes in all (or as far as the bytes reach when that is more).
struct Image
{
    QByteArray bytes;
    qint64 at = 0;
    qint64 length = 0;

    qint64 size() const { return std::max(length, at + bytes.size()); }
};

// Record n as the file gives it: zeros beyond the count (bytes too few to
// count as a record are not read) and for record numbers below 1.
QByteArray expectedRecord(const Image &file, qint64 n)
{
    QByteArray out(Size, '\0');
    if (n < 1 || n > expectedCount(file.size()))
        return out;
    const qint64 begin = std::max((n - 1) * Size, file.at);
    const qint64 end = std::min(n * Size, file.at + file.bytes.size());
    if (begin < end)
        std::memcpy(out.data() + (begin - (n - 1) * Size),
                    file.bytes.constData() + (begin - file.at), size_t(end - begin));
    return out;
}

// A card with a guard on either side, to show a read that spills over.
struct Guarded
{
    unsigned char before[64];
    HorseRec rec;
    unsigned char after[64];
};

void checkRead(DataFile &df, const Image &file, int n)
{
    Guarded g;
    std::memset(g.before, 0xA5, sizeof g.before);
    std::memset(g.after, 0x5A, sizeof g.after);
    std::memset(g.rec.data(), 0xC3, Size); // read must reset what was there
    FUZZ_CHECK(df.read(n, g.rec));
    for (unsigned char b : g.before)
        FUZZ_CHECK_EQ(b, 0xA5);
    for (unsigned char b : g.after)
        FUZZ_CHECK_EQ(b, 0x5A);
    FUZZ_CHECK_EQ(QByteArray(g.rec.data(), Size), expectedRecord(file, n));
}

// Walks first..last, stopping after `stopAfter` visits (0: never), and
// checks every record and its number.
void checkWalk(DataFile &df, const Image &file, int first, int last, qint64 stopAfter = 0)
{
    qint64 visits = 0;
    qint64 expected = std::max(first, 1);
    const bool ok = df.forEach(first, last, [&](int n, const HorseRec &rec) {
        FUZZ_CHECK_EQ(qint64(n), expected);
        FUZZ_CHECK(n <= last);
        FUZZ_CHECK_EQ(QByteArray(rec.data(), Size), expectedRecord(file, n));
        ++expected;
        ++visits;
        return stopAfter == 0 || visits < stopAfter;
    });
    FUZZ_CHECK(ok);
    const qint64 span = std::max<qint64>(0, qint64(last) - std::max(first, 1) + 1);
    FUZZ_CHECK_EQ(visits, stopAfter == 0 ? span : std::min(span, stopAfter));
}

QByteArray pattern(int salt)
{
    QByteArray out(Size, Qt::Uninitialized);
    for (int i = 0; i < Size; ++i)
        out[i] = char((i * 131 + salt) & 0xFF);
    return out;
}

// What the file holds after record n is written with `card`.
QByteArray written(QByteArray file, qint64 n, const QByteArray &card)
{
    const qint64 pos = (n - 1) * Size;
    if (file.size() < pos + Size)
        file.append(QByteArray(pos + Size - file.size(), '\0'));
    std::memcpy(file.data() + pos, card.constData(), size_t(Size));
    return file;
}

QStringList entries(const QString &dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

void checkSmallFile(const QString &dir, const QString &name, const QByteArray &input)
{
    Image image{input};
    QByteArray &file = image.bytes;
    const QString path = dir + name;
    const qint64 count = expectedCount(file.size());
    FUZZ_CHECK_EQ(DataFile::countFor(file.size()), count);

    LocalDisk disk;
    DataFile df(disk);
    FUZZ_CHECK(df.open(dir));
    FUZZ_CHECK_EQ(df.path(), path);
    FUZZ_CHECK_EQ(entries(dir), QStringList{name});
    const auto counted = df.count();
    FUZZ_CHECK(counted.ok());
    FUZZ_CHECK_EQ(qint64(*counted), count);

    for (const int n : {INT_MIN, -1, 0, 32767, 32768, INT_MAX})
        checkRead(df, image, n);
    for (int n = 1; n <= count + 3; ++n)
        checkRead(df, image, n);

    const int last = int(count);
    checkWalk(df, image, 1, last);
    checkWalk(df, image, 0, last + 2);
    checkWalk(df, image, INT_MIN, 2);
    checkWalk(df, image, last + 1, last);
    checkWalk(df, image, 5, INT_MIN);
    checkWalk(df, image, 1, last, 1 + file.size() % 5);
    checkWalk(df, image, 1, INT_MAX, 3);
    checkWalk(df, image, INT_MAX - 2, INT_MAX);
    // Reading changes nothing.
    FUZZ_CHECK_EQ(fuzz::readFile(path), file);

    // Numbers outside 1..32767 are refused and change nothing.
    for (const int n : {INT_MIN, -1, 0, 32768, INT_MAX}) {
        FUZZ_CHECK(!df.write(n, HorseRec()));
        FUZZ_CHECK(!df.errorString().isEmpty());
    }
    FUZZ_CHECK_EQ(fuzz::readFile(path), file);

    // One card overwritten in place, one appended after the counted ones:
    // every other byte stays.
    HorseRec card;
    if (count >= 1) {
        const qint64 n = 1 + qint64(file.size()) % count;
        const QByteArray bytes = pattern(int(n));
        std::memcpy(card.data(), bytes.constData(), size_t(Size));
        FUZZ_CHECK(df.write(int(n), card));
        file = written(file, n, bytes);
        FUZZ_CHECK_EQ(fuzz::readFile(path), file);
    }
    const QByteArray appended = pattern(-1);
    std::memcpy(card.data(), appended.constData(), size_t(Size));
    FUZZ_CHECK(df.write(int(count + 1), card));
    FUZZ_CHECK(df.sync());
    file = written(file, count + 1, appended);
    FUZZ_CHECK_EQ(fuzz::readFile(path), file);
    FUZZ_CHECK_EQ(qint64(df.count().value_or(-1)), count + 1);
    checkRead(df, image, int(count + 1));
}

// The same bytes in a sparse file within a few records of the limit: a file
// of more than 32,767 records is refused and left as it is. They are put
// 1,023 records before the last, so that a walk to the end reads a full
// block of them and then a short one past the end.
void checkNearTheLimit(const QString &dir, const QString &name, const QByteArray &input,
                       qint16 knob)
{
    const QString path = dir + name;
    const qint64 length = DataFile::MaxRecords * Size + knob % 700;
    const qint64 count = expectedCount(length);
    FUZZ_CHECK_EQ(DataFile::countFor(length), count);
    // (An input of more than 256 KiB is cut, to keep clear of the tail.)
    const Image image{input.left(256 * 1024), (count - 1024) * Size, length};
    {
        QFile f(path);
        FUZZ_CHECK(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        FUZZ_CHECK(f.resize(length));
        FUZZ_CHECK(f.seek(image.at));
        FUZZ_CHECK_EQ(f.write(image.bytes), image.bytes.size());
    }
    auto unchanged = [&] {
        FUZZ_CHECK_EQ(QFileInfo(path).size(), length);
        FUZZ_CHECK_EQ(entries(dir), QStringList{name});
        QFile f(path);
        FUZZ_CHECK(f.open(QIODevice::ReadOnly));
        FUZZ_CHECK(f.seek(image.at));
        FUZZ_CHECK_EQ(f.read(image.bytes.size()), image.bytes);
        FUZZ_CHECK(f.seek(length - 4096));
        FUZZ_CHECK_EQ(f.readAll(), QByteArray(4096, '\0'));
    };

    LocalDisk disk;
    DataFile df(disk);
    if (count > DataFile::MaxRecords) {
        FUZZ_CHECK(!df.open(dir));
        FUZZ_CHECK(!df.isOpen());
        FUZZ_CHECK(df.errorString().contains(QDir::toNativeSeparators(path)));
        FUZZ_CHECK(df.errorString().contains(QString::number(count)));
        unchanged();
        return;
    }

    FUZZ_CHECK(df.open(dir));
    FUZZ_CHECK_EQ(qint64(df.count().value_or(-1)), count);
    checkRead(df, image, int(count) - 1023);
    checkRead(df, image, int(count));
    checkRead(df, image, int(count) + 1);
    checkWalk(df, image, int(count) - 1023, int(count) + 1);
    checkWalk(df, image, int(count) - 2047, int(count) + 1023);
    FUZZ_CHECK(!df.write(DataFile::MaxRecords + 1, HorseRec()));
    unchanged();

    // Filling up to the last record number is allowed; past it is not.
    if (count < DataFile::MaxRecords) {
        FUZZ_CHECK(df.write(int(count) + 1, HorseRec()));
        FUZZ_CHECK_EQ(qint64(df.count().value_or(-1)), count + 1);
    }

    // A file that grows past the limit while open is no longer counted.
    {
        QFile f(path);
        FUZZ_CHECK(f.resize((DataFile::MaxRecords + 1) * Size));
    }
    FUZZ_CHECK(!df.count().ok());
    FUZZ_CHECK(df.errorString().contains(QDir::toNativeSeparators(path)));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray file(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString dir = fuzz::scratchDir();
    const QString name = size % 2 ? QStringLiteral("kf.dat") : QStringLiteral("KF.DAT");

    fuzz::freshScratchFile(name, file);
    checkSmallFile(dir, name, file);

    fuzz::freshScratchFile(name, {});
    fuzz::Input in(data, size);
    checkNearTheLimit(dir, name, file, in.i16());
    return 0;
}
