#include "records/Session.h"

#include "records/Paths.h"

#include <QDir>

namespace {
const QString DataName = QStringLiteral("KF.DAT");
const QString TempName = QStringLiteral("Addkari.DAT");
}

Session::Session(Disk &d, const QString &dataDir)
    : disk(d), DataDir(withTrailingSeparator(dataDir)), file(d)
{
}

bool Session::DatOpen()
{
    recoveredFromTemp = false;
    m_error.clear();

    // The sort of this program never deletes KF.DAT, but the older one
    // deleted it before renaming Addkari.DAT. Creating an empty KF.DAT
    // beside that file would let the next sort clear the only copy.
    const QString dataPath = DataDir + disk.entryName(DataDir, DataName);
    if (!disk.exists(dataPath)) {
        const QString tempPath = DataDir + disk.entryName(DataDir, TempName);
        if (disk.exists(tempPath)) {
            if (!disk.replace(tempPath, DataDir + DataName)) {
                m_error = QStringLiteral("データファイル %1 がなく、並べ替えの途中で残った %2 に"
                                         "カードがあります。%2 を %1 に戻せません。\n%3")
                              .arg(QDir::toNativeSeparators(DataDir + DataName),
                                   QDir::toNativeSeparators(tempPath), disk.errorString());
                return false;
            }
            // The renamed file is whole either way; a folder that cannot be
            // flushed only means the rename may not survive a power cut.
            disk.syncFolder(DataDir);
            recoveredFromTemp = true;
        }
    }

    if (!file.open(DataDir, DataName)) {
        m_error = file.errorString();
        return false;
    }
    return recount();
}

QString Session::recoveredMessage() const
{
    return QStringLiteral("データファイル %1 が見つからなかったため、前回の並べ替えの途中で残った"
                          " %2 からカードを戻しました。")
        .arg(QDir::toNativeSeparators(DataDir + DataName), TempName);
}

bool Session::recount()
{
    const auto n = file.count();
    if (!n) {
        m_error = file.errorString();
        return false;
    }
    RecCount = *n;
    return true;
}
