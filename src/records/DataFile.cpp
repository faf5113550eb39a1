#include "records/DataFile.h"

#include <QDir>
#include <QRandomGenerator>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

static_assert(sizeof(HorseRec) == HorseRec::Size, "a HorseRec must be exactly its file bytes");

bool DataFile::fail(const QString &what, const QString &reason)
{
    m_error = what;
    if (!reason.isEmpty())
        m_error += QLatin1Char('\n') + reason;
    return false;
}

qint64 DataFile::countFor(qint64 bytes)
{
    const qint64 whole = bytes / RecordSize;
    const qint64 rest = bytes % RecordSize;
    const qint64 half = RecordSize / 2;
    if (rest > half || (rest == half && (whole % 2) == 1))
        return whole + 1;
    return whole;
}

namespace {

QString tooManyRecords(const QString &path, qint64 n)
{
    return QStringLiteral(
               "データファイル %1 は %2 件分の大きさがあり、扱える上限の %3 件を超えています。")
        .arg(QDir::toNativeSeparators(path))
        .arg(n)
        .arg(DataFile::MaxRecords);
}

// The folder part of a path, with its separator.
QString folderOf(const QString &path)
{
    return path.left(path.lastIndexOf(QLatin1Char('/')) + 1);
}

} // namespace

bool DataFile::open(const QString &dir, const QString &name)
{
    return openPath(dir + m_disk.entryName(dir, name));
}

bool DataFile::openPath(const QString &path)
{
    close();
    const QString shown = QDir::toNativeSeparators(path);
    auto file = m_disk.open(path, Disk::Mode::ReadWrite);
    if (!file)
        return fail(QStringLiteral("データファイル %1 を開けません。").arg(shown),
                    m_disk.errorString());
    // Two copies saving into one file would each append at the count they
    // took, and one card would be lost.
    if (!file->lock())
        return fail(
            QStringLiteral(
                "データファイル %1 は、もう一つのケルファが開いています。同じデータファイルを"
                "二つのケルファで使うと、カードが失われることがあります。先に開いた"
                "ケルファをお使いください。")
                .arg(shown),
            QString());
    const qint64 bytes = file->size();
    if (bytes < 0)
        return fail(QStringLiteral("データファイル %1 の大きさを調べられません。").arg(shown),
                    file->errorString());
    const qint64 n = countFor(bytes);
    if (n > MaxRecords)
        return fail(tooManyRecords(path, n) + QStringLiteral("\nファイルには手を加えていません。"),
                    QString());
    m_file = std::move(file);
    m_path = path;
    m_error.clear();
    return true;
}

void DataFile::close()
{
    m_file.reset();
}

void DataFile::adopt(std::unique_ptr<DiskFile> file, const QString &path)
{
    m_disk.closeReplaced(std::exchange(m_file, std::move(file)));
    m_path = path;
    m_error.clear();
}

std::optional<qint16> DataFile::count()
{
    if (!m_file) {
        fail(QStringLiteral("データファイルが開かれていません。"), QString());
        return std::nullopt;
    }
    const qint64 bytes = m_file->size();
    if (bytes < 0) {
        fail(QStringLiteral("データファイル %1 の大きさを調べられません。")
                 .arg(QDir::toNativeSeparators(m_path)),
             m_file->errorString());
        return std::nullopt;
    }
    const qint64 n = countFor(bytes);
    if (n > MaxRecords) {
        // Another program has added cards beyond what a record number can
        // reach: the same words as at start-up, where such a file is refused.
        fail(tooManyRecords(m_path, n), QString());
        return std::nullopt;
    }
    return qint16(n);
}

bool DataFile::read(int n, HorseRec &rec)
{
    rec.reset();
    if (!m_file)
        return fail(QStringLiteral("データファイルが開かれていません。"), QString());
    if (n < 1)
        return true;
    const qint64 got = m_file->readAt((n - 1) * RecordSize, rec.data(), RecordSize);
    if (got < 0) {
        rec.reset();
        return fail(QStringLiteral("データファイル %1 を読み込めません。")
                        .arg(QDir::toNativeSeparators(m_path)),
                    m_file->errorString());
    }
    // A record beyond the end reads nothing; a partial one keeps zeros after
    // its bytes, or is no record at all when too few of them are there to
    // count (the new card must not show them).
    if (got < RecordSize && n > countFor((n - 1) * RecordSize + got))
        rec.reset();
    return true;
}

bool DataFile::isInPlace()
{
    const QString shown = QDir::toNativeSeparators(m_path);
    if (!m_file)
        return fail(QStringLiteral("データファイルが開かれていません。"), QString());
    const QString restart =
        QStringLiteral("開いたままの元のファイルに書き込んでも、カードは %1 には"
                       "残りません。ケルファを終了して、起動し直してください。")
            .arg(shown);
    const std::optional<FileId> open = m_file->id();
    if (!open)
        return fail(QStringLiteral("データファイル %1 を調べられません。").arg(shown),
                    m_file->errorString());
    const std::optional<FileId> now = m_disk.idOf(m_path);
    if (!now)
        return fail(
            QStringLiteral("データファイル %1 が見つかりません。ケルファが開いた後で、削除されたか"
                           "名前を変えられたようです。%2")
                .arg(shown, restart),
            m_disk.errorString());
    if (*now != *open)
        return fail(
            QStringLiteral("データファイル %1 は、ケルファが開いた後で別のファイルに置き換えられて"
                           "います。%2")
                .arg(shown, restart),
            QString());
    return true;
}

bool DataFile::canWriteBack()
{
    return m_file && !m_disk.exists(m_path) && m_disk.exists(folderOf(m_path));
}

bool DataFile::writeBack()
{
    if (!m_file)
        return fail(QStringLiteral("データファイルが開かれていません。"), QString());
    const QString shown = QDir::toNativeSeparators(m_path);
    const qint64 bytes = m_file->size();
    if (bytes < 0)
        return fail(QStringLiteral("データファイル %1 の大きさを調べられません。").arg(shown),
                    m_file->errorString());

    // A name of its own beside KF.DAT, made exclusively: never a user's
    // file, nor a link put there to be followed.
    QString tempPath;
    std::unique_ptr<DiskFile> temp;
    for (int attempt = 0; attempt < 16 && !temp; ++attempt) {
        tempPath = m_path
                   + QStringLiteral(".%1.tmp").arg(QRandomGenerator::global()->bounded(0x1000000),
                                                   6, 16, QLatin1Char('0'));
        temp = m_disk.open(tempPath, Disk::Mode::CreateExclusive);
        if (!temp && !m_disk.exists(tempPath))
            break; // not a name already taken: no other name will do better
    }
    const QString tempShown = QDir::toNativeSeparators(tempPath);
    if (!temp)
        return fail(QStringLiteral("一時ファイル %1 を作れません。").arg(tempShown),
                    m_disk.errorString());
    auto drop = [&](const QString &what, const QString &reason) {
        temp.reset();
        m_disk.remove(tempPath);
        return fail(what, reason);
    };
    // Locked before it takes KF.DAT's name, so no second copy of the program
    // can open it in between.
    if (!temp->lock())
        return drop(QStringLiteral("一時ファイル %1 をロックできません。").arg(tempShown),
                    temp->errorString());

    std::vector<char> buf(size_t(std::min<qint64>(bytes, qint64(BlockRecords) * RecordSize)));
    for (qint64 at = 0; at < bytes; at += qint64(buf.size())) {
        const qint64 len = std::min<qint64>(qint64(buf.size()), bytes - at);
        const qint64 got = m_file->readAt(at, buf.data(), len);
        if (got != len)
            return drop(QStringLiteral("データファイル %1 を読み込めません。").arg(shown),
                        got < 0 ? m_file->errorString() : QString());
        if (temp->writeAt(at, buf.data(), len) != len) {
            QString reason = temp->errorString();
            if (reason.isEmpty())
                reason = QStringLiteral("書き込みが途中で止まりました。");
            return drop(QStringLiteral("一時ファイル %1 に書き込めません。").arg(tempShown),
                        reason);
        }
    }
    if (!temp->sync())
        return drop(QStringLiteral("一時ファイル %1 をディスクに書き出せません。").arg(tempShown),
                    temp->errorString());
    const qint64 size = temp->size();
    if (size != bytes)
        return drop(
            size < 0 ? QStringLiteral("一時ファイル %1 の大きさを調べられません。").arg(tempShown)
                     : QStringLiteral(
                           "一時ファイル %1 の大きさが %2 バイトになるはずが、%3 バイトです。")
                           .arg(tempShown)
                           .arg(bytes)
                           .arg(size),
            size < 0 ? temp->errorString() : QString());

    if (!m_disk.renameNoReplace(tempPath, m_path)) {
        const QString reason = m_disk.errorString();
        const bool taken = m_disk.exists(m_path);
        temp.reset();
        m_disk.remove(tempPath);
        if (taken)
            return fail(QStringLiteral("データファイル %1 には、いまは別のファイルがあります。"
                                       "そのファイルには手を加えていません。")
                            .arg(shown),
                        QString());
        return fail(
            QStringLiteral("一時ファイル %1 を %2 に名前を変えられません。").arg(tempShown, shown),
            reason);
    }
    // The file is whole under its name either way; a folder that cannot be
    // flushed only means the rename may not survive a power cut.
    m_disk.syncFolder(folderOf(m_path));
    m_file = std::move(temp);
    m_error.clear();
    return true;
}

bool DataFile::write(int n, const HorseRec &rec)
{
    return writeBlock(n, 1, &rec);
}

bool DataFile::writeBlock(int first, int count, const HorseRec *recs)
{
    qint64 oldSize = 0;
    std::vector<char> old;
    return writeKeeping(first, count, recs, false, oldSize, old);
}

bool DataFile::writeKeeping(int first, int count, const HorseRec *recs, bool wholeOld,
                            qint64 &oldSize, std::vector<char> &old)
{
    const QString shown = QDir::toNativeSeparators(m_path);
    if (!m_file)
        return fail(QStringLiteral("データファイルが開かれていません。"), QString());
    if (count <= 0)
        return true;
    if (first < 1 || qint64(first) + count - 1 > MaxRecords)
        return fail(QStringLiteral("カードは %1 件までしか登録できません。").arg(MaxRecords),
                    QString());
    if (!isInPlace())
        return false;

    oldSize = m_file->size();
    if (oldSize < 0)
        return fail(QStringLiteral("データファイル %1 の大きさを調べられません。").arg(shown),
                    m_file->errorString());
    const qint64 records = countFor(oldSize);
    if (first > records + 1)
        return fail(
            QStringLiteral(
                "データファイル %1 には %2 件のカードしかないため、%3 番には書き込めません。"
                "ケルファが数えた後で、ほかのプログラムがファイルを短くしたようです。")
                .arg(shown)
                .arg(records)
                .arg(first),
            QString());
    const qint64 pos = qint64(first - 1) * RecordSize;
    const qint64 len = qint64(count) * RecordSize;

    // Keep the bytes that the write covers, to put them back if it fails.
    old.assign(size_t(std::clamp<qint64>(oldSize - pos, 0, len)), 0);
    qint64 kept = 0;
    if (!old.empty()) {
        kept = m_file->readAt(pos, old.data(), qint64(old.size()));
        if (kept < 0 || (wholeOld && kept != qint64(old.size())))
            return fail(QStringLiteral("データファイル %1 を読み込めません。").arg(shown),
                        m_file->errorString());
        old.resize(size_t(kept));
    }

    const qint64 written = m_file->writeAt(pos, reinterpret_cast<const char *>(recs), len);
    if (written == len)
        return true;

    QString reason = m_file->errorString();
    if (reason.isEmpty())
        reason = QStringLiteral("書き込みが途中で止まりました。");
    if (kept > 0)
        m_file->writeAt(pos, old.data(), kept);
    if (pos + len > oldSize)
        m_file->truncate(oldSize);
    return fail(QStringLiteral("データファイル %1 に書き込めません。").arg(shown), reason);
}

bool DataFile::sync()
{
    if (!m_file)
        return fail(QStringLiteral("データファイルが開かれていません。"), QString());
    if (!m_file->sync())
        return fail(QStringLiteral("データファイル %1 をディスクに書き出せません。")
                        .arg(QDir::toNativeSeparators(m_path)),
                    m_file->errorString());
    return true;
}

std::optional<DataFile::Backup> DataFile::backup(int n)
{
    const QString shown = QDir::toNativeSeparators(m_path);
    if (!m_file) {
        fail(QStringLiteral("データファイルが開かれていません。"), QString());
        return std::nullopt;
    }
    Q_ASSERT(n >= 1 && n <= MaxRecords);
    Backup b;
    b.n = n;
    b.length = m_file->size();
    if (b.length < 0) {
        fail(QStringLiteral("データファイル %1 の大きさを調べられません。").arg(shown),
             m_file->errorString());
        return std::nullopt;
    }
    const qint64 pos = qint64(n - 1) * RecordSize;
    b.bytes.resize(qsizetype(std::clamp<qint64>(b.length - pos, 0, RecordSize)));
    if (!b.bytes.isEmpty()) {
        const qint64 got = m_file->readAt(pos, b.bytes.data(), b.bytes.size());
        if (got < 0) {
            fail(QStringLiteral("データファイル %1 を読み込めません。").arg(shown),
                 m_file->errorString());
            return std::nullopt;
        }
        b.bytes.truncate(qsizetype(got));
    }
    return b;
}

bool DataFile::putBack(const Backup &b)
{
    const QString shown = QDir::toNativeSeparators(m_path);
    if (!m_file)
        return fail(QStringLiteral("データファイルが開かれていません。"), QString());
    if (!isInPlace())
        return false;
    const qint64 pos = qint64(b.n - 1) * RecordSize;
    if (!b.bytes.isEmpty()) {
        const qint64 written = m_file->writeAt(pos, b.bytes.constData(), b.bytes.size());
        if (written != b.bytes.size()) {
            QString reason = m_file->errorString();
            if (reason.isEmpty())
                reason = QStringLiteral("書き込みが途中で止まりました。");
            return fail(QStringLiteral("データファイル %1 に書き込めません。").arg(shown), reason);
        }
    }
    const qint64 now = m_file->size();
    if (now < 0)
        return fail(QStringLiteral("データファイル %1 の大きさを調べられません。").arg(shown),
                    m_file->errorString());
    // Only what the one write added is cut off: beyond its end the bytes
    // belong to someone else.
    if (now > b.length && now <= std::max(b.length, pos + RecordSize)
        && !m_file->truncate(b.length))
        return fail(QStringLiteral("データファイル %1 を元の大きさに戻せません。").arg(shown),
                    m_file->errorString());
    return true;
}

bool DataFile::readBlock(int first, int count, HorseRec *out)
{
    if (!m_file)
        return fail(QStringLiteral("データファイルが開かれていません。"), QString());
    Q_ASSERT(first >= 1);
    if (count <= 0)
        return true;
    char *buf = reinterpret_cast<char *>(out);
    const qint64 want = qint64(count) * RecordSize;
    const qint64 got = m_file->readAt((first - 1) * RecordSize, buf, want);
    if (got < 0)
        return fail(QStringLiteral("データファイル %1 を読み込めません。")
                        .arg(QDir::toNativeSeparators(m_path)),
                    m_file->errorString());
    zeroBeyondCount(first, count, out, got);
    return true;
}

int DataFile::walkThreads(int recCount) const
{
    if (!m_file || !m_file->sharesReads())
        return 1;
    if (m_walkThreads > 0)
        return m_walkThreads;
    const int cores = int(std::max(1u, std::thread::hardware_concurrency()));
    return std::clamp(recCount / MinRecordsPerWalkThread, 1, std::min(MaxWalkThreads, cores));
}

bool DataFile::readBlockShared(int first, int count, HorseRec *out, QString &error) const
{
    if (!m_file) {
        error = QStringLiteral("データファイルが開かれていません。");
        return false;
    }
    Q_ASSERT(first >= 1);
    if (count <= 0)
        return true;
    const qint64 want = qint64(count) * RecordSize;
    QString reason;
    const qint64 got =
        m_file->readAtShared((first - 1) * RecordSize, reinterpret_cast<char *>(out), want, reason);
    if (got < 0) {
        error = QStringLiteral("データファイル %1 を読み込めません。")
                    .arg(QDir::toNativeSeparators(m_path));
        if (!reason.isEmpty())
            error += QLatin1Char('\n') + reason;
        return false;
    }
    zeroBeyondCount(first, count, out, got);
    return true;
}

bool DataFile::failRead(const QString &error)
{
    m_error = error;
    return false;
}

DiskFile::CopyResult DataFile::copyTo(DiskFile &target, int at, const RecordRun *runs,
                                      qsizetype count)
{
    using Status = DiskFile::CopyResult::Status;
    if (!m_file) {
        fail(QStringLiteral("データファイルが開かれていません。"), QString());
        return {Status::SourceFailed, m_error};
    }
    Q_ASSERT(at >= 1);
    std::vector<DiskFile::CopyPiece> pieces;
    pieces.reserve(size_t(count));
    for (qsizetype i = 0; i < count; ++i) {
        const RecordRun &r = runs[i];
        Q_ASSERT(r.first >= 1);
        if (r.count > 0)
            pieces.push_back({(r.first - 1) * RecordSize, r.count * RecordSize,
                              reinterpret_cast<const char *>(r.recs)});
    }
    DiskFile::CopyResult result =
        target.copyFrom(*m_file, (at - 1) * RecordSize, pieces.data(), qsizetype(pieces.size()));
    if (result.status == Status::SourceFailed)
        fail(QStringLiteral("データファイル %1 を読み込めません。")
                 .arg(QDir::toNativeSeparators(m_path)),
             result.reason);
    return result;
}

void DataFile::zeroBeyondCount(int first, int count, HorseRec *out, qint64 got)
{
    // A short read ended at the end of the file: past the count, as in
    // read(), every byte is zero.
    const qint64 want = qint64(count) * RecordSize;
    qint64 keep = got;
    if (got < want) {
        const qint64 counted = countFor((first - 1) * RecordSize + got) - (first - 1);
        keep = std::clamp<qint64>(counted * RecordSize, 0, got);
    }
    std::memset(reinterpret_cast<char *>(out) + keep, 0, size_t(want - keep));
}

bool DataFile::forEach(int first, int last,
                       const std::function<bool(int n, const HorseRec &rec)> &visit)
{
    if (!m_file)
        return fail(QStringLiteral("データファイルが開かれていません。"), QString());
    // Positions are computed in 64 bits: a range that ends near INT_MAX, or
    // one whose last lies far below its first, must not wrap around.
    const qint64 from = std::max(first, 1);
    const qint64 to = last;
    if (from > to)
        return true;
    std::vector<HorseRec> block(size_t(std::min<qint64>(BlockRecords, to - from + 1)));
    for (qint64 start = from; start <= to; start += BlockRecords) {
        const int count = int(std::min<qint64>(BlockRecords, to - start + 1));
        if (!readBlock(int(start), count, block.data()))
            return false;
        for (int i = 0; i < count; ++i) {
            if (!visit(int(start + i), block[size_t(i)]))
                return true;
        }
    }
    return true;
}

bool DataFile::appendBlock(int first, int count, const HorseRec *recs)
{
    if (m_file && count <= 0)
        return true;
    // The write puts the file back itself when it fails; `old` is then what
    // the later checks put back (only a tail too short to count as a record
    // lies there when the cards go after the last one).
    qint64 oldSize = 0;
    std::vector<char> old;
    if (!writeKeeping(first, count, recs, true, oldSize, old))
        return false;
    const QString shown = QDir::toNativeSeparators(m_path);
    const qint64 pos = qint64(first - 1) * RecordSize;
    const qint64 len = qint64(count) * RecordSize;

    QString what;
    QString reason;
    if (!m_file->sync()) {
        what = QStringLiteral("データファイル %1 をディスクに書き出せません。").arg(shown);
        reason = m_file->errorString();
    } else if (const qint64 now = m_file->size(); now != std::max(oldSize, pos + len)) {
        what = QStringLiteral("データファイル %1 に書き込めません。").arg(shown);
        reason = now < 0
                     ? m_file->errorString()
                     : QStringLiteral(
                           "書き込んだはずの %1 バイトのうち、ファイルに残ったのは %2 バイトです。")
                           .arg(len)
                           .arg(std::max<qint64>(now - pos, 0));
    } else {
        return true;
    }

    // Put back what was there. A put-back that fails too is said as well: the
    // file may then hold some of the new cards.
    bool putBack = m_file->truncate(oldSize);
    if (!old.empty())
        putBack =
            m_file->writeAt(pos, old.data(), qint64(old.size())) == qint64(old.size()) && putBack;
    putBack = m_file->sync() && putBack;
    if (!putBack)
        reason += QStringLiteral("\n元の大きさに戻すこともできませんでした（%1）。")
                      .arg(m_file->errorString());
    return fail(what, reason);
}
