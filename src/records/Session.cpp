#include "records/Session.h"

#include "records/Backups.h"
#include "records/Paths.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

// Why the entry at `path` cannot be the sorted copy an interrupted sort left
// behind, or an empty text when it can be. A sort writes a plain file of
// whole records, at most as many as a data file holds; an older sort reused
// a leftover of one record without emptying it, so a file of at most one
// card may be up to one and a half records long. A link is not taken: the
// sort never leaves one, and renaming it would make KF.DAT lead elsewhere.
QString whyNotSortedCopy(const QString &path)
{
    const QFileInfo info(path);
    const QString name = info.fileName();
    if (info.isSymbolicLink())
        return QStringLiteral("%1 はシンボリックリンクです。").arg(name);
    if (info.isDir())
        return QStringLiteral("%1 はフォルダーです。").arg(name);
    if (!info.isFile())
        return QStringLiteral("%1 は通常のファイルではありません。").arg(name);
    const qint64 bytes = info.size();
    const qint64 count = DataFile::countFor(bytes);
    if (count > DataFile::MaxRecords)
        return QStringLiteral("%1 は %2 件分の大きさがあり、扱える上限の %3 件を超えています。")
            .arg(name)
            .arg(count)
            .arg(DataFile::MaxRecords);
    if (bytes % DataFile::RecordSize != 0 && count > 1)
        return QStringLiteral(
                   "%1 の大きさは %2 バイトで、カード 1 件の %3 バイトで割り切れません。")
            .arg(name)
            .arg(bytes)
            .arg(DataFile::RecordSize);
    return QString();
}

} // namespace

Session::Session(Disk &d, const QString &dataDir)
    : disk(d), DataDir(withTrailingSeparator(dataDir)), file(d)
{
}

bool Session::DatOpen(bool emptyBesideRefusedTemp)
{
    recoveredFromTemp = false;
    tempRefused = false;
    clearError();

    // The sort of this program never deletes KF.DAT, but the older one
    // deleted it before renaming Addkari.DAT. Creating an empty KF.DAT
    // beside that file would let the next sort clear the only copy.
    const QString dataPath = DataDir + disk.entryName(DataDir, DataFile::FileName);
    if (!disk.exists(dataPath)) {
        const QString tempPath = DataDir + disk.entryName(DataDir, DataFile::SortCopyName);
        if (disk.exists(tempPath)) {
            const QString refused = whyNotSortedCopy(tempPath);
            if (refused.isEmpty()) {
                if (!disk.replace(tempPath, DataDir + DataFile::FileName)) {
                    return fail(
                        QStringLiteral("データファイル %1 がなく、並べ替えの途中で残った %2 に"
                                       "カードがあります。%2 を %1 に戻せません。")
                            .arg(QDir::toNativeSeparators(DataDir + DataFile::FileName),
                                 QDir::toNativeSeparators(tempPath)),
                        disk.errorString());
                }
                // The renamed file is whole either way; a folder that cannot be
                // flushed only means the rename may not survive a power cut.
                disk.syncFolder(DataDir);
                recoveredFromTemp = true;
            } else if (!emptyBesideRefusedTemp) {
                QString text =
                    QStringLiteral("データファイル %1 がありません。並べ替えの一時ファイルと"
                                   "同じ名前の %2 がありますが、そこからカードは戻せません。"
                                   "%3\n%2 には手を加えていません。")
                        .arg(QDir::toNativeSeparators(DataDir + DataFile::FileName),
                             QDir::toNativeSeparators(tempPath), refused);
                // The sort needs the name: it removes a file or a link there
                // (never what a link points to), and cannot start beside a
                // folder.
                const QFileInfo info(tempPath);
                if (info.isSymbolicLink() || !info.isDir())
                    text += QStringLiteral("次にカードを並べ替えるとき、%1 は削除されます。")
                                .arg(info.fileName());
                else
                    text +=
                        QStringLiteral("このフォルダーがある間は、カードを並べ替えられません。");
                tempRefused = true;
                return fail(text);
            }
        }
    }

    if (!file.open(DataDir, DataFile::FileName))
        return fail(file.errorString());
    // What a backup, a restore or an import stopped by a crash left behind:
    // their files are never whole, and KF.DAT is the file from before them.
    m_leftoverMessage.clear();
    const QStringList removed = Backups(disk, DataDir).removeLeftovers();
    const QString shown = QDir::toNativeSeparators(file.path());
    if (!removed.filter(QRegularExpression(QStringLiteral("^~KF-restore-"))).isEmpty())
        m_leftoverMessage = QStringLiteral("前回ケルファがバックアップから戻している途中で止まった"
                                           "ため、データファイル %1 は戻す前のままです。")
                                .arg(shown);
    else if (!removed.filter(QRegularExpression(QStringLiteral("^~KF-import-"))).isEmpty())
        m_leftoverMessage = QStringLiteral("前回ケルファが CSV から取り込んでいる途中で止まった"
                                           "ため、データファイル %1 は取り込む前のままです。")
                                .arg(shown);
    else if (!removed.isEmpty())
        m_leftoverMessage = QStringLiteral("前回ケルファがバックアップを作っている途中で止まった"
                                           "ため、作りかけのバックアップを削除しました。"
                                           "データファイル %1 には手を加えていません。")
                                .arg(shown);
    return recount();
}

QString Session::recoveredMessage() const
{
    return QStringLiteral("データファイル %1 が見つからなかったため、前回の並べ替えの途中で残った"
                          " %2 からカードを戻しました。")
        .arg(QDir::toNativeSeparators(DataDir + DataFile::FileName), DataFile::SortCopyName);
}

bool Session::recount()
{
    const ResultOf<qint16> n = file.count();
    if (!n.ok())
        return fail(n.errorString());
    RecCount = *n;
    return true;
}
