#include "records/DataFolder.h"

#include "records/Backups.h"
#include "records/DataFile.h"
#include "records/Paths.h"
#include "records/Settings.h"
#include "records/SingleInstance.h"
#include "records/WriteJournal.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>

namespace {

QString shown(const QString &dir)
{
    return QDir::toNativeSeparators(dir);
}

} // namespace

DataFolder::DataFolder(Disk &disk, const QString &programDir, const QString &userDir,
                       WriteCheck canWrite)
    : m_disk(disk), m_programDir(withTrailingSeparator(QDir::cleanPath(programDir))),
      m_userDir(userDir.isEmpty() ? QString() : withTrailingSeparator(QDir::cleanPath(userDir))),
      m_canWrite(std::move(canWrite))
{
}

bool DataFolder::choose()
{
    m_path.clear();
    clearError();

    if (holdsCards(m_programDir)) {
        m_path = m_programDir;
        return true;
    }

    const bool installed = !installedDocuments().isEmpty() || inProgramFiles();
    Result program;
    if (!installed) {
        program = m_canWrite(m_programDir);
        if (program.ok()) {
            m_path = m_programDir;
            return true;
        }
    }

    // The user's data folder. Everything that fails below leaves the
    // program folder as it was: nothing has been written there.
    QStringList lines{QStringLiteral("カードを保存できるフォルダーがありません。")};
    if (!installed)
        lines << joinLines(
            QStringLiteral("プログラムのフォルダー %1 に書き込めません。").arg(shown(m_programDir)),
            program.errorString());
    const QString retry =
        installed
            ? QStringLiteral("データフォルダに書き込めるようにしてから、起動し直してください。")
            : QStringLiteral("どちらかのフォルダーに書き込めるようにしてから、"
                             "起動し直してください。");
    // Paragraphs, a blank line between them.
    auto failWith = [&](const QString &what) {
        lines << what << retry;
        return fail(lines.join(QStringLiteral("\n\n")));
    };

    if (m_userDir.isEmpty())
        return failWith(QStringLiteral(
            "データフォルダの場所がわかりません（ホームフォルダーが決まっていません）。"));

    if (!QFileInfo(m_userDir).isDir() && !QDir().mkpath(m_userDir)) {
        // mkpath gives no reason: the folder nearest to it that is there
        // tells why nothing can be made in it.
        QString parent = QDir::cleanPath(m_userDir);
        while (!QFileInfo::exists(parent) && QFileInfo(parent).dir().path() != parent)
            parent = QFileInfo(parent).dir().path();
        const Result parentCheck = m_canWrite(withTrailingSeparator(parent));
        return failWith(
            joinLines(QStringLiteral("データフォルダ %1 を作れません。").arg(shown(m_userDir)),
                      parentCheck.errorString()));
    }
    const Result user = m_canWrite(m_userDir);
    if (!user.ok())
        return failWith(
            joinLines(QStringLiteral("データフォルダ %1 に書き込めません。").arg(shown(m_userDir)),
                      user.errorString()));
    m_path = m_userDir;
    return true;
}

QString DataFolder::documentPath()
{
    if (holdsDocuments(m_programDir))
        return m_programDir;
    const QString installed = installedDocuments();
    return installed.isEmpty() ? m_programDir : installed;
}

Result DataFolder::canCreateFiles(const QString &dir)
{
    // A dot name that no file of the program or of a user has; the X's are
    // made unique and the file is created exclusively, readable by us only.
    QTemporaryFile probe(withTrailingSeparator(dir) + QStringLiteral(".kelpha-write-check-XXXXXX"));
    if (!probe.open())
        return Result::failure(probe.errorString());
    // A folder where files can be made but not removed (append-only) is no
    // place for the sort, which removes its temporary file.
    if (!probe.remove())
        return Result::failure(probe.errorString());
    return Result();
}

bool DataFolder::holdsAny(const QString &dir, std::initializer_list<QString> names)
{
    for (const QString &name : names) {
        if (m_disk.exists(dir + m_disk.entryName(dir, name)))
            return true;
    }
    return false;
}

bool DataFolder::holdsCards(const QString &dir)
{
    return holdsAny(dir, {DataFile::FileName, DataFile::SortCopyName});
}

bool DataFolder::holdsDocuments(const QString &dir)
{
    return holdsAny(dir, {HelpFileName, ReadmeFileName});
}

bool DataFolder::inProgramFiles() const
{
    // The folders come from Windows, whose names are case-blind.
    for (const QString &folder : m_programFiles) {
        if (folder.isEmpty())
            continue;
        const QString root =
            withTrailingSeparator(QDir::cleanPath(QDir::fromNativeSeparators(folder)));
        if (m_programDir.startsWith(root, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

QString DataFolder::userDataFolder()
{
    // GenericDataLocation is ~/.local/share (or $XDG_DATA_HOME) on Linux and
    // the local application data folder on Windows; the name is given here,
    // not taken from the program file, which a user may rename.
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty())
        return QString();
#ifdef Q_OS_WIN
    return data + QStringLiteral("/Kelpha");
#else
    return data + QStringLiteral("/kelpha");
#endif
}

QStringList DataFolder::systemProgramFilesFolders()
{
#ifdef Q_OS_WIN
    QStringList folders;
    for (const char *name : {"ProgramFiles", "ProgramFiles(x86)", "ProgramW6432"}) {
        const QString folder = qEnvironmentVariable(name);
        if (!folder.isEmpty() && !folders.contains(folder, Qt::CaseInsensitive))
            folders << folder;
    }
    return folders;
#else
    return {};
#endif
}

QString DataFolder::installedDocuments()
{
    // Installed as <prefix>/bin/kelpha with <prefix>/share/kelpha, found from
    // where the program is rather than from a built-in prefix.
    if (holdsDocuments(m_programDir))
        return QString();
    const QString shared =
        withTrailingSeparator(QDir::cleanPath(m_programDir + QStringLiteral("../share/kelpha")));
    return holdsDocuments(shared) ? shared : QString();
}

namespace {

// Whether the folders `a` and `b` (each ending with a separator) are one,
// however each is spelt.
bool sameFolder(Disk &disk, const QString &a, const QString &b)
{
#ifndef Q_OS_WIN
    const ResultOf<FileId> first = disk.idOf(a);
    const ResultOf<FileId> second = disk.idOf(b);
    return first.ok() && second.ok() && *first == *second;
#else
    // Every file has the same id here (see WinFile::id): compare the names,
    // which the file system compares without regard to case.
    Q_UNUSED(disk);
    const QString first = QFileInfo(a).canonicalFilePath();
    return !first.isEmpty()
           && first.compare(QFileInfo(b).canonicalFilePath(), Qt::CaseInsensitive) == 0;
#endif
}

} // namespace

QString DataFolder::ownFileAt(Disk &disk, const QString &dataDir, const QString &path)
{
    auto own = [&](const QString &p) -> QString {
        const QFileInfo info(p);
        const QFileInfo folder(info.absolutePath());
        // The backup folder in any letter case, as the file system may take
        // BACKUP for it, and everything in it.
        if (folder.fileName().compare(Backups::FolderName, Qt::CaseInsensitive) == 0
            && sameFolder(disk, withTrailingSeparator(folder.absolutePath()), dataDir))
            return Backups::FolderName;
        if (!sameFolder(disk, withTrailingSeparator(info.absolutePath()), dataDir))
            return QString();
        for (const QString &name :
             {DataFile::FileName, DataFile::SortCopyName, WriteJournal::FileName,
              Settings::FileName, SingleInstance::lockFileName(), SingleInstance::forwardFileName(),
              Backups::FolderName}) {
            if (info.fileName().compare(name, Qt::CaseInsensitive) == 0)
                return name;
        }
        return QString();
    };
    if (const QString name = own(path); !name.isEmpty())
        return name;
    // Through links: the file a link of that name leads to, and the name in
    // the folder a linked folder leads to (canonical paths are empty where
    // nothing is there).
    const QFileInfo info(path);
    if (const QString target = info.canonicalFilePath(); !target.isEmpty()) {
        if (const QString name = own(target); !name.isEmpty())
            return name;
    }
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    return folder.isEmpty() ? QString() : own(withTrailingSeparator(folder) + info.fileName());
}
