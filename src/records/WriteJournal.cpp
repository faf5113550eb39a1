/*
 * Saves the bytes a write is about to cover in a checksummed journal file, and puts them back if
 * that write did not finish. Around each write, begin() runs first, then the caller's write and
 * flush, then end(). recover() is for a journal that was left behind: it validates the contents,
 * compares the data file's length, restores, and deletes the journal last. Both end() and
 * recover() delete through removeFile(), and m_pending carries the state from begin() to end().
 * The Recovery that recover() fills is what message() turns into a sentence for the user.
 */
#include "records/WriteJournal.h"

#include "records/DataFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QtEndian>

namespace {

// "KFJ1", then four little-endian 64-bit numbers (the old length, the
// position, the new length and the count of old bytes), the old bytes, and
// the SHA-1 of everything before it.
const QByteArray Magic("KFJ1");
// Comes to 36 bytes, so the smallest valid journal is 36 + 20 = 56 bytes: an append that covers no
// old bytes.
constexpr qsizetype HeadSize = 4 + 4 * 8;
constexpr qsizetype HashSize = 20;

void putNumber(QByteArray &out, qint64 v)
{
    char buf[8];
    qToLittleEndian(v, buf);
    out.append(buf, 8);
}

// Does no bounds check: the caller must know that eight bytes exist from `at`, as recover() does
// by testing the size first.
qint64 numberAt(const QByteArray &in, qsizetype at)
{
    return qFromLittleEndian<qint64>(in.constData() + at);
}

QByteArray hashOf(QByteArrayView bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha1);
}

// Keeps the final slash, so "C:/data/kelpha.journal" gives "C:/data/"; a path without a slash
// gives an empty string.
QString folderOf(const QString &path)
{
    return path.left(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QString shown(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

} // namespace

Result WriteJournal::begin(qint64 oldLength, qint64 pos, qint64 newLength, QByteArrayView old)
{
    const QString what =
        QStringLiteral("書き込みの控え %1 を作れないため、カードは書き込んでいません。")
            .arg(shown(m_path));
    // The order of these numbers fixes the offsets 4, 12, 20 and 28 that recover() reads, so the
    // two must change together.
    QByteArray bytes = Magic;
    putNumber(bytes, oldLength);
    putNumber(bytes, pos);
    putNumber(bytes, newLength);
    putNumber(bytes, old.size());
    bytes.append(old.data(), old.size());
    bytes.append(hashOf(bytes));

    // A folder where no file can be made (read-only, while KF.DAT itself
    // can be written) keeps no journal: the write is made in place as it
    // always was, rather than refused.
    auto file = m_disk.open(m_path, Disk::Mode::CreateNew);
    if (!file)
        return Result();
    // The file is closed before it is removed, because Windows can refuse to delete a file that is
    // still open.
    auto drop = [&](const Result &why) {
        file.reset();
        m_disk.remove(m_path);
        return Result::failure(what, why.errorString());
    };
    const ResultOf<qint64> written = file->writeAt(0, bytes.constData(), bytes.size());
    if (!written.ok())
        return drop(written);
    // A write can report success and still be short, so the byte count is checked as well.
    if (*written != bytes.size())
        return drop(Result::failure(QStringLiteral("書き込みが途中で止まりました。")));
    if (const Result synced = file->sync(); !synced.ok())
        return drop(synced);
    file.reset();
    m_pending = true;
    // Only a journal whose name is on the disk can put KF.DAT back.
    if (!m_disk.syncFolder(folderOf(m_path))) {
        // The error text is taken before removeFile(), whose own disk calls could replace it.
        const QString why = m_disk.errorString();
        removeFile();
        return Result::failure(what, why);
    }
    return Result();
}

// A journal that is already gone counts as removed; the folder is flushed in either case.
Result WriteJournal::removeFile()
{
    if (m_disk.exists(m_path) && !m_disk.remove(m_path))
        return Result::failure(
            QStringLiteral("書き込みの控え %1 を削除できません。").arg(shown(m_path)),
            m_disk.errorString());
    m_pending = false;
    if (!m_disk.syncFolder(folderOf(m_path)))
        return Result::failure(QStringLiteral("フォルダー %1 をディスクに書き出せません。")
                                   .arg(shown(folderOf(m_path))),
                               m_disk.errorString());
    return Result();
}

Result WriteJournal::end()
{
    if (!m_pending)
        return Result();
    return removeFile();
}

ResultOf<WriteJournal::Recovery> WriteJournal::recover(DiskFile &data)
{
    Recovery r;
    if (!m_disk.exists(m_path))
        return r;
    const QString cannot =
        QStringLiteral("前回の書き込みの控え %1 を読み込めません。").arg(shown(m_path));
    QByteArray bytes;
    {
        auto file = m_disk.open(m_path, Disk::Mode::ReadOnly);
        if (!file)
            return Result::failure(cannot, m_disk.errorString());
        const ResultOf<qint64> size = file->size();
        if (!size.ok())
            return Result::failure(cannot, size.errorString());
        // A journal holds at most the bytes of a whole file of cards.
        const qint64 most =
            HeadSize + HashSize + qint64(DataFile::MaxRecords + 1) * DataFile::RecordSize;
        bytes.resize(qsizetype(std::min(*size, most)));
        const ResultOf<qint64> got = file->readAt(0, bytes.data(), bytes.size());
        if (!got.ok())
            return Result::failure(cannot, got.errorString());
        // After a short read only the bytes received are kept, so the checks below see the real
        // length.
        bytes.truncate(qsizetype(*got));
    }

    // The size test comes first because the four numberAt() calls need the whole head to be
    // present.
    bool whole = bytes.size() >= HeadSize + HashSize && bytes.startsWith(Magic);
    qint64 count = 0;
    if (whole) {
        r.oldLength = numberAt(bytes, 4);
        r.pos = numberAt(bytes, 12);
        r.newLength = numberAt(bytes, 20);
        count = numberAt(bytes, 28);
        // The count must match the file's size exactly: a journal of 156 bytes has to hold 156 -
        // 36 - 20 = 100 old bytes. The covered range must also lie within the old length, and the
        // checksum is compared only once the numbers agree.
        whole = count >= 0 && count == bytes.size() - HeadSize - HashSize && r.pos >= 0
                && r.pos + count <= r.oldLength && r.newLength >= r.oldLength
                && hashOf(QByteArrayView(bytes).first(bytes.size() - HashSize))
                       == QByteArrayView(bytes).last(HashSize);
    }
    // The numbers already in `r` may be wrong here; message() shows them only for RolledBack.
    if (!whole) {
        r.kind = Recovery::Kind::Dropped;
        if (const Result removed = removeFile(); !removed.ok())
            return removed;
        return r;
    }

    const ResultOf<qint64> now = data.size();
    if (!now.ok())
        return Result::failure(cannot, now.errorString());
    // The write only ever made the file longer, up to its new length: a
    // file of another length is not the one the journal was made for (the
    // user put another KF.DAT in its place), and is left as it is.
    if (*now < r.oldLength || *now > r.newLength) {
        r.kind = Recovery::Kind::Foreign;
        if (const Result removed = removeFile(); !removed.ok())
            return removed;
        return r;
    }
    const QString notBack = QStringLiteral("データファイルを前回の書き込みの前に戻せません。");
    // A pure append covers no old bytes, so cutting the file below is all that undoes it.
    if (count > 0) {
        const ResultOf<qint64> put = data.writeAt(r.pos, bytes.constData() + HeadSize, count);
        if (!put.ok())
            return Result::failure(notBack, put.errorString());
        if (*put != count)
            return Result::failure(notBack, QStringLiteral("書き込みが途中で止まりました。"));
    }
    if (*now != r.oldLength)
        if (const Result cut = data.truncate(r.oldLength); !cut.ok())
            return Result::failure(notBack, cut.errorString());
    if (const Result synced = data.sync(); !synced.ok())
        return Result::failure(notBack, synced.errorString());
    // Restoring can be repeated: if an earlier step failed, or the journal cannot be removed now,
    // the next open writes the same bytes and cuts to the same length again.
    r.kind = Recovery::Kind::RolledBack;
    if (const Result removed = removeFile(); !removed.ok())
        return removed;
    return r;
}

QString WriteJournal::message(const Recovery &r, const QString &dataShown)
{
    const qint64 size = DataFile::RecordSize;
    // Cards are numbered from 1: a position of 0 is card 1, and twice the record size is card 3.
    const qint64 first = r.pos / size + 1;
    switch (r.kind) {
    case Recovery::Kind::None: return QString();
    case Recovery::Kind::RolledBack:
        // A longer new length marks an append, reported by the number of cards left; otherwise one
        // card was overwritten and its number is given.
        if (r.newLength > r.oldLength)
            return QStringLiteral("前回ケルファがデータファイル %1 にカードを追加している途中で"
                                  "止まったため、追加する前の %2 件に戻しました。")
                .arg(dataShown)
                .arg(DataFile::countFor(r.oldLength));
        return QStringLiteral("前回ケルファがデータファイル %1 の %2 番のカードを書き込んでいる"
                              "途中で止まったため、そのカードを書き込む前の内容に戻しました。")
            .arg(dataShown)
            .arg(first);
    case Recovery::Kind::Dropped:
        return QStringLiteral("前回ケルファはデータファイル %1 に書き込む前に止まりました。"
                              "データファイルは前回の書き込みの前のままです。")
            .arg(dataShown);
    case Recovery::Kind::Foreign:
        return QStringLiteral("前回ケルファが書き込んでいる途中で止まった後、データファイル %1 は"
                              "別のファイルに置き換えられているため、そのファイルには手を加えず、"
                              "書き込みの控えだけを削除しました。")
            .arg(dataShown);
    }
    return QString();
}
