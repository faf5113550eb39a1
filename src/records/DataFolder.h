#pragma once

#include "records/Disk.h"
#include "records/Result.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <initializer_list>

// Where the program keeps its files. The data folder holds KF.DAT, the
// exports, the sort's Addkari.DAT and the single-instance lock; the
// document folder holds help.htm and Readme.txt.
//
// A program folder that can be written keeps all of it beside the program,
// as it always has: the folder scripts/run installs, a copy on a USB stick,
// an older program's folder. An installed program (/usr/bin/kelpha, its
// documents in /usr/share/kelpha) cannot write beside itself, and must not
// even when it could (root): its data goes to the user's data folder,
// ~/.local/share/kelpha on Linux. On Windows the program is a folder of its
// own (the unpacked zip) and stands installed when that folder lies in
// Program Files, which only an administrator may write; its user's data
// folder is %LOCALAPPDATA%\Kelpha.
class DataFolder : public HeldReason
{
public:
    // The files of the document folder: the help command opens the one, the
    // Readme viewer shows the other.
    static inline const QString HelpFileName = QStringLiteral("help.htm");
    static inline const QString ReadmeFileName = QStringLiteral("Readme.txt");

    // Whether a file can be made in `dir`; when not, errorString() says why.
    using WriteCheck = std::function<Result(const QString &dir)>;

    // `programDir` is the folder of the program file; `userDir` the user's
    // data folder (userDataFolder(), empty when the system gives none). Either may end with a
    // separator. `canWrite` decides whether a folder can be written; a test passes its own.
    DataFolder(Disk &disk, const QString &programDir, const QString &userDir,
               WriteCheck canWrite = canCreateFiles);

    // Chooses the data folder, in this order:
    //  1. the program folder when it holds cards (KF.DAT, or the Addkari.DAT
    //     an interrupted sort left, in any letter case), whether it can be
    //     written or not: the cards are used where they are, never copied
    //     away or left behind for an empty file elsewhere;
    //  2. the user's data folder when the program is installed: help.htm and
    //     Readme.txt are not beside it but in ../share/kelpha, or its folder
    //     lies in one of the program-files folders;
    //  3. the program folder when a file can be made in it;
    //  4. the user's data folder, created when missing.
    // Returns false when the user's data folder is needed but cannot be made
    // or written: errorString() then says why, naming both folders, and
    // nothing has been written anywhere.
    bool choose();

    // The chosen data folder, ending with a separator; empty until choose()
    // has succeeded.
    QString path() const { return m_path; }

    // The folder of help.htm and Readme.txt, ending with a separator: the
    // program folder when it holds either, else ../share/kelpha beside it
    // when that does, else the program folder (whose files are then missing,
    // which the help command and the Readme viewer deal with).
    QString documentPath();

    // Folders where a program is installed, not kept: a program folder in
    // one of them (at any depth) is treated as installed. None unless set.
    void setProgramFilesFolders(const QStringList &folders) { m_programFiles = folders; }

    // The user's data folder of this system: ~/.local/share/kelpha on Linux,
    // %LOCALAPPDATA%\Kelpha on Windows (not the roaming profile, which is
    // copied to every machine the user logs on to). Empty when the system
    // names none.
    static QString userDataFolder();

    // Windows' program-files folders (%ProgramFiles%, %ProgramFiles(x86)%,
    // %ProgramW6432%, as the system sets them for every program); none
    // elsewhere.
    static QStringList systemProgramFilesFolders();

    // Tries it: makes a file of a unique name in `dir`, exclusively, and
    // removes it again. The permission bits do not tell: root writes where
    // they say no, and nobody writes on a read-only mount.
    static Result canCreateFiles(const QString &dir);

    // The program's own file in the data folder `dataDir` (ending with a
    // separator) that a file written as `path` would take the place of:
    // KF.DAT, the sort's Addkari.DAT, the save's kelpha.journal, kelpha.ini,
    // kelpha.lock, a second start's kelpha.forward, or the backup folder, for the folder itself and
    // every file in it. Matched by name in any letter case (a case-blind file system has one file
    // for both, and the next start would take kf.dat for KF.DAT) and through links. Returns its
    // name as the program spells it, empty when `path` is none of them.
    static QString ownFileAt(Disk &disk, const QString &dataDir, const QString &path);

private:
    // Whether `dir` holds a file of one of `names`, in any letter case.
    bool holdsAny(const QString &dir, std::initializer_list<QString> names);
    bool holdsCards(const QString &dir);
    bool holdsDocuments(const QString &dir);
    // Whether the program folder lies in one of the program-files folders.
    bool inProgramFiles() const;
    // The installed document folder, or empty when the program is not installed.
    QString installedDocuments();

    Disk &m_disk;
    QString m_programDir;
    QString m_userDir;
    QStringList m_programFiles;
    WriteCheck m_canWrite;
    QString m_path;
};
