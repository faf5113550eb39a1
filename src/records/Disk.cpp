#include "records/Disk.h"
#include "records/DiskTexts.h"
#include "records/WorkerPool.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStorageInfo>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace {

// Where a piece of a copy's source goes in the buffer that is then written.
struct Place
{
    qint64 from;
    qint64 len;
    qint64 at; // in the buffer
};

// Copies the pieces from memory into `buf` and gives the places of the
// source's pieces, in the source's order.
std::vector<Place> placePieces(const DiskFile::CopyPiece *pieces, qsizetype count, char *buf)
{
    std::vector<Place> places;
    qint64 at = 0;
    for (qsizetype i = 0; i < count; ++i) {
        const DiskFile::CopyPiece &c = pieces[i];
        if (c.len <= 0)
            continue;
        if (c.bytes)
            std::memcpy(buf + at, c.bytes, size_t(c.len));
        else
            places.push_back({c.from, c.len, at});
        at += c.len;
    }
    std::stable_sort(places.begin(), places.end(),
                     [](const Place &a, const Place &b) { return a.from < b.from; });
    return places;
}

// The reads of a copy's source: pieces that lie next to each other in the
// source (cards in reverse order, say) are read with one call, straight
// into the buffer when they are next to each other there as well, through
// the staging buffer when not.
struct ReadPlan
{
    std::vector<DiskFile::Piece> reads;
    std::vector<std::pair<size_t, size_t>> staged; // [first, last) of places read together
    std::vector<char> staging;
};

ReadPlan planReads(const std::vector<Place> &places, char *buf)
{
    ReadPlan plan;
    qint64 stagedBytes = 0;
    for (size_t i = 0; i < places.size();) {
        size_t j = i + 1;
        bool together = true; // next to each other in the buffer too
        while (j < places.size() && places[j].from == places[j - 1].from + places[j - 1].len) {
            together = together && places[j].at == places[j - 1].at + places[j - 1].len;
            ++j;
        }
        const qint64 len = places[j - 1].from + places[j - 1].len - places[i].from;
        if (together) {
            plan.reads.push_back({places[i].from, buf + places[i].at, len, 0});
        } else {
            plan.staged.push_back({i, j});
            plan.reads.push_back({places[i].from, nullptr, len, 0});
            stagedBytes += len;
        }
        i = j;
    }
    plan.staging.resize(static_cast<size_t>(stagedBytes));
    qint64 stagingAt = 0;
    for (DiskFile::Piece &p : plan.reads) {
        if (!p.buf) {
            p.buf = plan.staging.data() + stagingAt;
            stagingAt += p.len;
        }
    }
    return plan;
}

// Puts the staged reads' pieces in their places in the buffer.
void unstage(const ReadPlan &plan, const std::vector<Place> &places, char *buf)
{
    qint64 stagingAt = 0;
    for (const auto &[first, last] : plan.staged) {
        for (size_t k = first; k < last; ++k) {
            std::memcpy(buf + places[k].at,
                        plan.staging.data() + stagingAt + (places[k].from - places[first].from),
                        size_t(places[k].len));
        }
        stagingAt += places[last - 1].from + places[last - 1].len - places[first].from;
    }
}

} // namespace

Result DiskFile::copyFrom(DiskFile &source, qint64 pos, const CopyPiece *pieces, qsizetype count,
                          const CopyNames &names)
{
    qint64 total = 0;
    for (qsizetype i = 0; i < count; ++i)
        total += std::max<qint64>(pieces[i].len, 0);
    std::vector<char> buf(static_cast<size_t>(total));
    const std::vector<Place> places = placePieces(pieces, count, buf.data());
    ReadPlan plan = planReads(places, buf.data());
    if (const Result read = source.readPieces(plan.reads.data(), qsizetype(plan.reads.size()));
        !read.ok())
        return Result::failure(joinLines(names.source, read.errorString()));
    for (const Piece &p : plan.reads) {
        if (p.got != p.len)
            return Result::failure(joinLines(names.source, sourceCutShortText()));
    }
    unstage(plan, places, buf.data());
    const ResultOf<qint64> written = writeAt(pos, buf.data(), total);
    if (!written.ok())
        return Result::failure(joinLines(names.target, written.errorString()));
    if (*written != total)
        return Result::failure(joinLines(names.target, writeStoppedText()));
    return Result();
}

ResultOf<qint64> Disk::freeSpace(const QString &dir)
{
    // Every system Qt runs on answers through the one call; a folder that is
    // not there, or a device that keeps no count, gives no figure.
    const QStorageInfo storage(dir);
    const qint64 free = storage.isValid() ? storage.bytesAvailable() : -1;
    if (free < 0)
        return Result::failure(
            QStringLiteral("フォルダー %1 のディスクの空き領域を調べられません。")
                .arg(QDir::toNativeSeparators(dir)));
    return free;
}

void LocalDisk::closeReplaced(std::unique_ptr<DiskFile> file)
{
    if (!file)
        return;
    // The helper owns the file from here; nothing else refers to it. When
    // no thread can be had, the file is closed here.
    DiskFile *owned = file.release();
    runDetached([owned] { delete owned; });
}

bool LocalDisk::exists(const QString &path)
{
    return QFileInfo::exists(path);
}

namespace {

// Tries at a free temporary name before giving up: each is taken only if
// another program made a file of the very same random name.
constexpr int TempNameTries = 100;

// A temporary file's name: the file's own name, a dot, a random part and
// this suffix.
constexpr int RandomPartLength = 8;
constexpr char16_t TempSuffix[] = u".tmp";

// Eight letters and digits (about 47 bits), for a temporary name no user's
// file has.
QString randomNamePart()
{
    static const char chars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString part;
    for (int i = 0; i < RandomPartLength; ++i)
        part += QLatin1Char(chars[QRandomGenerator::global()->bounded(int(sizeof chars) - 1)]);
    return part;
}

// Removes from `dir` the temporary files of earlier writes of `name` that
// were stopped before their rename: `name`, a dot, letters and digits as
// randomNamePart() makes them, and the suffix.
void removeLeftoverTemps(Disk &disk, const QString &dir, const QString &name)
{
    const ResultOf<QStringList> names = disk.entries(dir);
    if (!names.ok())
        return;
    const QStringView suffix(TempSuffix);
    for (const QString &entry : *names) {
        if (entry.size() != name.size() + 1 + RandomPartLength + suffix.size()
            || !entry.startsWith(name) || entry.at(name.size()) != QLatin1Char('.')
            || !entry.endsWith(suffix))
            continue;
        const QStringView part = QStringView(entry).mid(name.size() + 1, RandomPartLength);
        const bool ours = std::all_of(part.begin(), part.end(), [](QChar c) {
            return c.unicode() < 128 && (c.isLetter() || c.isDigit());
        });
        if (ours)
            disk.remove(dir + entry);
    }
}

QString shortWriteText(qint64 wanted, qint64 written)
{
    return QStringLiteral("ファイルを最後まで書き込めませんでした（%1 バイトのうち %2 バイト）")
        .arg(wanted)
        .arg(written);
}

// Writes `bytes` as the whole of the new, empty `file`, flushes it and
// checks its length: the reason for a failure, empty when all went well.
QString writeAndCheck(DiskFile &file, const QByteArray &bytes)
{
    const ResultOf<qint64> written = file.writeAt(0, bytes.constData(), bytes.size());
    if (!written.ok())
        return written.errorString();
    // A write that stopped short with no error of its own still fails.
    if (*written != bytes.size())
        return shortWriteText(bytes.size(), *written);
    if (const Result synced = file.sync(); !synced.ok())
        return synced.errorString();
    // A device that drops bytes yet reports them written shows here.
    const ResultOf<qint64> size = file.size();
    if (!size.ok())
        return size.errorString();
    if (*size != bytes.size())
        return shortWriteText(bytes.size(), *size);
    return QString();
}

} // namespace

Result writeWholeFile(Disk &disk, const QString &dir, const QString &name, WholeFileName match,
                      const QByteArray &bytes)
{
    const QString path = dir + (match == WholeFileName::AnyCase ? disk.entryName(dir, name) : name);
    const bool hadEarlier = disk.exists(path);
    auto fail = [&](const QString &reason) {
        QString text =
            QStringLiteral("%1 を書き出せませんでした。").arg(QDir::toNativeSeparators(path));
        // Said only when there is such a file: the first write has none to keep.
        if (hadEarlier)
            text += QStringLiteral("前に書き出したファイルはそのまま残っています。");
        return Result::failure(text, reason);
    };

    // The temporary name starts with the file's own, so that one left behind
    // by a crash says whose it was. Such a leftover is removed here, by the
    // next write of the same file: nothing else would ever remove it.
    removeLeftoverTemps(disk, dir, path.mid(dir.size()));
    std::unique_ptr<DiskFile> file;
    QString temp;
    for (int i = 0; i < TempNameTries && !file; ++i) {
        temp = path + QLatin1Char('.') + randomNamePart() + QString::fromUtf16(TempSuffix);
        file = disk.open(temp, Disk::Mode::CreateExclusive);
        if (!file && !disk.nameTaken())
            break;
    }
    if (!file)
        return fail(disk.errorString());

    QString reason = writeAndCheck(*file, bytes);
    file.reset();
    if (reason.isEmpty() && !disk.replace(temp, path))
        reason = disk.errorString();
    if (!reason.isEmpty()) {
        disk.remove(temp);
        return fail(reason);
    }
    // The new file is complete either way; a folder that cannot be flushed
    // only means the rename may not survive a power cut.
    disk.syncFolder(dir);
    return Result();
}
