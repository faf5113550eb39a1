#pragma once

#include "records/Disk.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

class DataFile;
struct Session;

// The command a backup generation was made before.
enum class BackupCause { Unknown, Sort, Delete, EraseKf, Restore, Import };

// One backup generation: a byte-for-byte copy of KF.DAT in the folder
// "backup" beside it, named by the local date and time it was made and the
// command it was made before: KF-20261220-153012-sort.DAT. A second one made
// within the same second gets a number: KF-20261220-153012-2-delete.DAT.
struct BackupGeneration
{
    QString fileName;
    QString path;
    QDateTime made;
    int sequence = 1;
    BackupCause cause = BackupCause::Unknown;
    // Length in bytes, or -1 when the file could not be looked at.
    qint64 bytes = -1;
    // Whole records, when the length is a whole number of them.
    int cards = 0;
    // Why the generation cannot be restored, in Japanese; empty when it can.
    QString damage;

    bool restorable() const { return damage.isEmpty(); }
};

// Making, listing, pruning and restoring the backup generations of a data
// folder. Every file access goes through the Disk. On a failure errorString()
// says why, in Japanese, naming the file.
class Backups : public HeldReason
{
public:
    // Generations kept: after a new one is complete the oldest beyond these
    // are removed.
    static constexpr int Kept = 10;
    static inline const QString FolderName = QStringLiteral("backup");

    // `dataDir` ends with a separator.
    Backups(Disk &disk, const QString &dataDir);

    // The backup folder, ending with a separator.
    QString folder() const { return m_folder; }

    // Copies the data file that `file` has open into a new generation made
    // `now` before `cause`: written under a temporary name, flushed, checked
    // for its length and renamed into place, the folder flushed after it.
    // Only then are the generations beyond the newest Kept removed (never the
    // new one, nor the generation named `keep`). The folder is created when
    // missing. Returns false, leaving no new file behind, when any of it
    // fails, or when `file` no longer is the file at its path (the command
    // that follows would refuse to write it). Leftover temporary files of
    // earlier, interrupted backups and restores are removed first.
    bool make(DataFile &file, BackupCause cause, const QDateTime &now, const QString &keep = {});
    // The path of the generation the last successful make() wrote.
    QString lastMade() const { return m_lastMade; }

    // Every generation in the folder, newest first, each looked at for
    // damage (its length only: reading every byte of ten files would take
    // long). No folder means no generations; a folder that cannot be read
    // fails. Files whose names are not those of generations are left out,
    // and never removed.
    ResultOf<std::vector<BackupGeneration>> list();

    // The generation of that file name in the folder, looked at for damage;
    // nullopt when the name is not that of a generation.
    std::optional<BackupGeneration> examine(const QString &fileName);

    // Puts the generation `fileName` in KF.DAT's place. A damaged generation
    // is refused with nothing changed. Otherwise the data file as it stands
    // is kept as a generation first (made `now`, before Restore), then the
    // chosen one is copied to a temporary file beside KF.DAT, flushed,
    // checked and renamed over KF.DAT in one step; the generation itself
    // stays where it is, so it can be restored again. Afterwards the data
    // file is open again, RecCount recounted and CurRec 1; the caller shows
    // record 1. On false the message says which file KF.DAT holds, and the
    // data file is open again as far as it can be.
    bool restore(Session &s, const QString &fileName, const QDateTime &now);
    // True when the last restore() renamed its copy over KF.DAT, whether or
    // not what came after went well: the cards on screen are stale then.
    bool replacedDataFile() const { return m_replaced; }

    // The file name of a generation.
    static QString nameFor(const QDateTime &made, int sequence, BackupCause cause);
    // The date, time, number and cause in a generation's file name; nullopt
    // when it is not one (the cause may be missing or unknown).
    static std::optional<BackupGeneration> parseName(const QString &fileName);
    // What the generation was made before, as the restore window says it.
    static QString causeText(BackupCause cause);

    // Removes the temporary files that interrupted backups (in the folder),
    // restores and CSV imports (beside KF.DAT) left behind: at start-up, and
    // before a new backup. Gives the names of the files it removed.
    QStringList removeLeftovers();

private:
    // The backup folder, made (and its parent flushed) when missing.
    Result ensureFolder();
    // Copies `source` into the folder as the generation `finalName`: under
    // a temporary name, flushed, checked, renamed, the folder flushed.
    Result copyIntoFolder(const QString &source, const QString &finalName);
    // The chosen generation copied to a temporary file beside KF.DAT,
    // flushed and checked, ready to be renamed over it.
    struct Staged
    {
        QString tempPath;
        qint64 size = 0;
    };
    ResultOf<Staged> stageRestore(Session &s, const BackupGeneration &chosen);
    // After the rename over KF.DAT: the folder flushed, the data file open
    // again and recounted.
    bool reopenRestored(Session &s, qint64 size);
    // The names in the backup folder; a failure, its reason in
    // errorString() too, when it cannot be read.
    ResultOf<QStringList> folderEntries();
    // The file name of a new generation made `now` before `cause`, one that
    // no file in the folder has; a failure, its reason in errorString()
    // too, when the folder cannot be read.
    ResultOf<QString> freshName(const QDateTime &now, BackupCause cause);
    void prune(const QStringList &keep);

    Disk &m_disk;
    QString m_dataDir;
    QString m_folder;
    QString m_lastMade;
    bool m_replaced = false;
};
