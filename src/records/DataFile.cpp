#include "records/DataFile.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

// Arrays of HorseRec are read from and written to the file as raw bytes, so any padding the
// compiler added would shift every field and record after it.
static_assert(sizeof(HorseRec) == HorseRec::Size, "a HorseRec must be exactly its file bytes");

ResultOf<QString> DataFile::replaceTarget(const QString &path)
{
    const QFileInfo info(path);
    if (!info.isSymbolicLink())
        return path;
    QString target = info.canonicalFilePath();
    if (target.isEmpty())
        return ResultOf<QString>::failure(
            QStringLiteral("データファイル %1 はリンクですが、リンク先のファイルが見つかりません。")
                .arg(QDir::toNativeSeparators(path)));
    return target;
}

// Rounds the length to the nearest whole record, a tie going to the even count: with an even
// RecordSize, 2.5 records count as 2 and 3.5 as 4. A tail of less than half a record is therefore
// not a card, while a longer one is. Reading, writing and counting all rely on this one rule, so
// they agree on which record is the last.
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

QString notOpenText()
{
    return QStringLiteral("データファイルが開かれていません。");
}

// Why a write of `len` bytes failed, empty when it wrote them all.
QString writeFailure(const ResultOf<qint64> &written, qint64 len)
{
    if (!written.ok())
        return written.errorString();
    if (*written != len)
        return QStringLiteral("書き込みが途中で止まりました。");
    return QString();
}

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
    // A path without a slash gives an empty string, since lastIndexOf() is then -1 and the length
    // taken is 0.
    return path.left(path.lastIndexOf(QLatin1Char('/')) + 1);
}

} // namespace

bool DataFile::open(const QString &dir, const QString &name)
{
    // The two parts are joined as they are, so `dir` has to end with a separator.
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
    if (!file->lock().ok())
        return fail(
            QStringLiteral(
                "データファイル %1 は、もう一つのケルファが開いています。同じデータファイルを"
                "二つのケルファで使うと、カードが失われることがあります。先に開いた"
                "ケルファをお使いください。")
                .arg(shown),
            QString());
    // A write a crash or a power cut stopped is undone before anything is
    // read; now that the file is locked, no other copy of the program is
    // writing it.
    m_journal.setFolder(folderOf(path));
    const ResultOf<WriteJournal::Recovery> recovered = m_journal.recover(*file);
    if (!recovered.ok())
        return fail(QStringLiteral("データファイル %1 を開けません。").arg(shown),
                    recovered.errorString());
    m_recovery = *recovered;
    const ResultOf<qint64> bytes = file->size();
    if (!bytes.ok())
        return fail(QStringLiteral("データファイル %1 の大きさを調べられません。").arg(shown),
                    bytes.errorString());
    const qint64 n = countFor(*bytes);
    if (n > MaxRecords)
        return fail(tooManyRecords(path, n) + QStringLiteral("\nファイルには手を加えていません。"),
                    QString());
    m_file = std::move(file);
    m_path = path;
    clearError();
    return true;
}

void DataFile::close()
{
    settle();
    m_file.reset();
}

bool DataFile::settle()
{
    if (!m_journal.pending())
        return true;
    if (!m_file || !m_file->sync().ok())
        return false;
    return m_journal.end().ok();
}

QString DataFile::recoveredMessage() const
{
    return WriteJournal::message(m_recovery, QDir::toNativeSeparators(m_path));
}

void DataFile::adopt(std::unique_ptr<DiskFile> file, const QString &path)
{
    // The journal was of the file replaced, and is no longer of any use;
    // the sort settled it before the rename.
    m_journal.end();
    m_disk.closeReplaced(std::exchange(m_file, std::move(file)));
    m_path = path;
    clearError();
}

ResultOf<qint16> DataFile::count()
{
    if (!m_file)
        return failure(notOpenText(), QString());
    const ResultOf<qint64> bytes = m_file->size();
    if (!bytes.ok())
        return failure(QStringLiteral("データファイル %1 の大きさを調べられません。")
                           .arg(QDir::toNativeSeparators(m_path)),
                       bytes.errorString());
    const qint64 n = countFor(*bytes);
    // Another program has added cards beyond what a record number can
    // reach: the same words as at start-up, where such a file is refused.
    if (n > MaxRecords)
        return failure(tooManyRecords(m_path, n), QString());
    return qint16(n);
}

bool DataFile::read(int n, HorseRec &rec)
{
    rec.reset();
    if (!m_file)
        return fail(notOpenText());
    if (n < 1)
        return true;
    const ResultOf<qint64> read = m_file->readAt((n - 1) * RecordSize, rec.data(), RecordSize);
    if (!read.ok()) {
        rec.reset();
        return fail(QStringLiteral("データファイル %1 を読み込めません。")
                        .arg(QDir::toNativeSeparators(m_path)),
                    read.errorString());
    }
    const qint64 got = *read;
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
        return fail(notOpenText());
    const QString restart =
        QStringLiteral("開いたままの元のファイルに書き込んでも、カードは %1 には"
                       "残りません。ケルファを終了して、起動し直してください。")
            .arg(shown);
    const ResultOf<FileId> open = m_file->id();
    if (!open.ok())
        return fail(QStringLiteral("データファイル %1 を調べられません。").arg(shown),
                    open.errorString());
    const ResultOf<FileId> now = m_disk.idOf(m_path);
    if (!now.ok())
        return fail(
            QStringLiteral("データファイル %1 が見つかりません。ケルファが開いた後で、削除されたか"
                           "名前を変えられたようです。%2")
                .arg(shown, restart),
            now.errorString());
    if (*now != *open)
        return fail(
            QStringLiteral("データファイル %1 は、ケルファが開いた後で別のファイルに置き換えられて"
                           "います。%2")
                .arg(shown, restart),
            QString());
    return true;
}

// True only when the open file has lost its name and nothing has taken it, while the folder is
// still there. A path now held by another file gives false, because writeBack() does not replace
// one.
bool DataFile::canWriteBack()
{
    return m_file && !m_disk.exists(m_path) && m_disk.exists(folderOf(m_path));
}

ResultOf<DataFile::TempFile> DataFile::makeTempBeside()
{
    // A name of its own beside KF.DAT, made exclusively: never a user's
    // file, nor a link put there to be followed.
    TempFile temp;
    for (int attempt = 0; attempt < 16 && !temp.file; ++attempt) {
        temp.path = m_path
                    + QStringLiteral(".%1.tmp").arg(QRandomGenerator::global()->bounded(0x1000000),
                                                    6, 16, QLatin1Char('0'));
        temp.file = m_disk.open(temp.path, Disk::Mode::CreateExclusive);
        if (!temp.file && !m_disk.exists(temp.path))
            break; // not a name already taken: no other name will do better
    }
    const QString tempShown = QDir::toNativeSeparators(temp.path);
    if (!temp.file)
        return Result::failure(QStringLiteral("一時ファイル %1 を作れません。").arg(tempShown),
                               m_disk.errorString());
    // Locked before it takes KF.DAT's name, so no second copy of the program
    // can open it in between.
    if (const Result locked = temp.file->lock(); !locked.ok()) {
        temp.file.reset();
        m_disk.remove(temp.path);
        return Result::failure(
            QStringLiteral("一時ファイル %1 をロックできません。").arg(tempShown),
            locked.errorString());
    }
    return temp;
}

Result DataFile::copyWholeInto(DiskFile &target, qint64 bytes, const QString &targetShown)
{
    const QString shown = QDir::toNativeSeparators(m_path);
    std::vector<char> buf(size_t(std::min<qint64>(bytes, qint64(BlockRecords) * RecordSize)));
    for (qint64 at = 0; at < bytes; at += qint64(buf.size())) {
        const qint64 len = std::min<qint64>(qint64(buf.size()), bytes - at);
        const ResultOf<qint64> got = m_file->readAt(at, buf.data(), len);
        if (!got.ok() || *got != len)
            return Result::failure(
                QStringLiteral("データファイル %1 を読み込めません。").arg(shown),
                got.errorString());
        const QString notWritten = writeFailure(target.writeAt(at, buf.data(), len), len);
        if (!notWritten.isEmpty())
            return Result::failure(
                QStringLiteral("一時ファイル %1 に書き込めません。").arg(targetShown), notWritten);
    }
    if (const Result synced = target.sync(); !synced.ok())
        return Result::failure(
            QStringLiteral("一時ファイル %1 をディスクに書き出せません。").arg(targetShown),
            synced.errorString());
    const ResultOf<qint64> size = target.size();
    if (!size.ok())
        return Result::failure(
            QStringLiteral("一時ファイル %1 の大きさを調べられません。").arg(targetShown),
            size.errorString());
    if (*size != bytes)
        return Result::failure(
            QStringLiteral("一時ファイル %1 の大きさが %2 バイトになるはずが、%3 バイトです。")
                .arg(targetShown)
                .arg(bytes)
                .arg(*size));
    return Result();
}

bool DataFile::writeBack()
{
    if (!m_file)
        return fail(notOpenText());
    const QString shown = QDir::toNativeSeparators(m_path);
    const ResultOf<qint64> bytes = m_file->size();
    if (!bytes.ok())
        return fail(QStringLiteral("データファイル %1 の大きさを調べられません。").arg(shown),
                    bytes.errorString());
    ResultOf<TempFile> made = makeTempBeside();
    if (!made.ok())
        return fail(made.errorString());
    const QString tempPath = made->path;
    const QString tempShown = QDir::toNativeSeparators(tempPath);
    std::unique_ptr<DiskFile> temp = std::move(made->file);
    if (const Result copied = copyWholeInto(*temp, *bytes, tempShown); !copied.ok()) {
        temp.reset();
        m_disk.remove(tempPath);
        return fail(copied.errorString());
    }

    // The copy is flushed whole: the journal of a write whose flush failed,
    // made for the file that is gone, must not be played back on it.
    m_journal.end();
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
    clearError();
    return true;
}

bool DataFile::write(int n, const HorseRec &rec)
{
    return writeBlock(n, 1, &rec);
}

// Writes without flushing; a caller that needs the cards on disk calls sync() afterwards or uses
// appendBlock(). The old bytes are of use only inside writeKeeping(), so they are dropped here.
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
        return fail(notOpenText());
    if (count <= 0)
        return true;
    if (first < 1 || qint64(first) + count - 1 > MaxRecords)
        return fail(QStringLiteral("カードは %1 件までしか登録できません。").arg(MaxRecords),
                    QString());
    if (!isInPlace())
        return false;

    const ResultOf<qint64> size = m_file->size();
    if (!size.ok())
        return fail(QStringLiteral("データファイル %1 の大きさを調べられません。").arg(shown),
                    size.errorString());
    oldSize = *size;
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
        const ResultOf<qint64> read = m_file->readAt(pos, old.data(), qint64(old.size()));
        if (!read.ok() || (wholeOld && *read != qint64(old.size())))
            return fail(QStringLiteral("データファイル %1 を読み込めません。").arg(shown),
                        read.errorString());
        kept = *read;
        old.resize(size_t(kept));
    }

    // A write whose flush failed before is flushed first: one journal
    // covers one write.
    if (!settle())
        return fail(QStringLiteral("データファイル %1 の前回の書き込みを、まだディスクに書き出せて"
                                   "いません。")
                        .arg(shown),
                    m_file->sync().errorString());
    if (const Result journalled = m_journal.begin(oldSize, pos, std::max(oldSize, pos + len),
                                                  QByteArrayView(old.data(), qsizetype(kept)));
        !journalled.ok())
        return fail(QStringLiteral("データファイル %1 に書き込めません。").arg(shown),
                    journalled.errorString());

    const QString reason =
        writeFailure(m_file->writeAt(pos, reinterpret_cast<const char *>(recs), len), len);
    if (reason.isEmpty())
        return true;
    if (kept > 0)
        m_file->writeAt(pos, old.data(), kept);
    if (pos + len > oldSize)
        m_file->truncate(oldSize);
    // The old bytes are back; a journal that cannot be ended now plays them
    // back once more at the next open.
    settle();
    return fail(QStringLiteral("データファイル %1 に書き込めません。").arg(shown), reason);
}

bool DataFile::sync()
{
    if (!m_file)
        return fail(notOpenText());
    if (const Result synced = m_file->sync(); !synced.ok())
        return fail(QStringLiteral("データファイル %1 をディスクに書き出せません。")
                        .arg(QDir::toNativeSeparators(m_path)),
                    synced.errorString());
    // The write is on the disk. A journal that cannot be removed stays
    // pending, for close() to try again; should a power cut come first, it
    // puts back the cards from before the write, whole.
    m_journal.end();
    return true;
}

bool DataFile::readBlock(int first, int count, HorseRec *out)
{
    if (!m_file)
        return fail(notOpenText());
    Q_ASSERT(first >= 1);
    if (count <= 0)
        return true;
    char *buf = reinterpret_cast<char *>(out);
    const qint64 want = qint64(count) * RecordSize;
    const ResultOf<qint64> got = m_file->readAt((first - 1) * RecordSize, buf, want);
    if (!got.ok())
        return fail(QStringLiteral("データファイル %1 を読み込めません。")
                        .arg(QDir::toNativeSeparators(m_path)),
                    got.errorString());
    zeroBeyondCount(first, count, out, *got);
    return true;
}

// One thread when the file cannot share reads, otherwise m_walkThreads if it is set, or a number
// that grows with the record count: 2.5 times MinRecordsPerWalkThread gives 2, and fewer than one
// times gives 1.
int DataFile::walkThreads(int recCount) const
{
    if (!m_file || !m_file->sharesReads())
        return 1;
    if (m_walkThreads > 0)
        return m_walkThreads;
    // hardware_concurrency() may return 0 when the number is unknown. The upper bound of the clamp
    // must not fall below its lower bound of 1.
    const int cores = int(std::max(1u, std::thread::hardware_concurrency()));
    return std::clamp(recCount / MinRecordsPerWalkThread, 1, std::min(MaxWalkThreads, cores));
}

Result DataFile::readBlockShared(int first, int count, HorseRec *out) const
{
    if (!m_file)
        return Result::failure(notOpenText());
    Q_ASSERT(first >= 1);
    if (count <= 0)
        return Result();
    const qint64 want = qint64(count) * RecordSize;
    const ResultOf<qint64> got =
        m_file->readAt((first - 1) * RecordSize, reinterpret_cast<char *>(out), want);
    if (!got.ok())
        return Result::failure(joinLines(QStringLiteral("データファイル %1 を読み込めません。")
                                             .arg(QDir::toNativeSeparators(m_path)),
                                         got.errorString()));
    zeroBeyondCount(first, count, out, *got);
    return Result();
}

bool DataFile::failRead(const QString &error)
{
    return fail(error);
}

Result DataFile::copyTo(DiskFile &target, const QString &targetWhat, int at, const RecordRun *runs,
                        qsizetype count)
{
    if (!m_file)
        return failure(notOpenText());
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
    const DiskFile::CopyNames names{QStringLiteral("データファイル %1 を読み込めません。")
                                        .arg(QDir::toNativeSeparators(m_path)),
                                    targetWhat};
    return target.copyFrom(*m_file, (at - 1) * RecordSize, pieces.data(), qsizetype(pieces.size()),
                           names);
}

void DataFile::zeroBeyondCount(int first, int count, HorseRec *out, qint64 got)
{
    // A short read ended at the end of the file: past the count, as in
    // read(), every byte is zero.
    const qint64 want = qint64(count) * RecordSize;
    qint64 keep = got;
    if (got < want) {
        // With first = 5, count = 4 and a file of 6.3 records, 2.3 records were read; countFor()
        // gives 6, less the 4 before the block leaves 2, so the tail is zeroed too. With 6.7
        // records it gives 3, and the clamp keeps the 2.7 that were read.
        const qint64 counted = countFor((first - 1) * RecordSize + got) - (first - 1);
        keep = std::clamp<qint64>(counted * RecordSize, 0, got);
    }
    std::memset(reinterpret_cast<char *>(out) + keep, 0, size_t(want - keep));
}

bool DataFile::forEach(int first, int last,
                       const std::function<bool(int n, const HorseRec &rec)> &visit)
{
    if (!m_file)
        return fail(notOpenText());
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
    if (const Result synced = m_file->sync(); !synced.ok()) {
        what = QStringLiteral("データファイル %1 をディスクに書き出せません。").arg(shown);
        reason = synced.errorString();
    } else if (const ResultOf<qint64> now = m_file->size();
               !now.ok() || *now != std::max(oldSize, pos + len)) {
        what = QStringLiteral("データファイル %1 に書き込めません。").arg(shown);
        reason = !now.ok()
                     ? now.errorString()
                     : QStringLiteral(
                           "書き込んだはずの %1 バイトのうち、ファイルに残ったのは %2 バイトです。")
                           .arg(len)
                           .arg(std::max<qint64>(*now - pos, 0));
    } else {
        m_journal.end();
        return true;
    }

    // Put back what was there. A put-back that fails too is said as well: the
    // file may then hold some of the new cards.
    const QString notPutBack = putBackWritten(pos, oldSize, old);
    if (notPutBack.isEmpty())
        m_journal.end();
    if (!notPutBack.isEmpty())
        reason +=
            QStringLiteral("\n元の大きさに戻すこともできませんでした（%1）。").arg(notPutBack);
    return fail(what, reason);
}

QString DataFile::putBackWritten(qint64 pos, qint64 oldSize, const std::vector<char> &old)
{
    // Every step is tried; the reason is the last one's that failed.
    QString reason;
    if (const Result cut = m_file->truncate(oldSize); !cut.ok())
        reason = cut.errorString();
    if (!old.empty()) {
        const QString notWritten =
            writeFailure(m_file->writeAt(pos, old.data(), qint64(old.size())), qint64(old.size()));
        if (!notWritten.isEmpty())
            reason = notWritten;
    }
    if (const Result synced = m_file->sync(); !synced.ok())
        reason = synced.errorString();
    return reason;
}
