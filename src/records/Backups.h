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

// A command a generation stands before, and how many times it found KF.DAT
// as the generation holds it.
struct BackupCount
{
    BackupCause cause = BackupCause::Unknown;
    int times = 1;

    friend bool operator==(const BackupCount &a, const BackupCount &b)
    {
        return a.cause == b.cause && a.times == b.times;
    }
};

// One backup generation: a byte-for-byte copy of KF.DAT in the folder
// "backup" beside it, named by the local date and time it was made and the
// command it was made before: KF-20261220-153012-sort.DAT. A second one made
// within the same second gets a number: KF-20261220-153012-2-delete.DAT.
// A later command that finds KF.DAT as the generation holds it adds itself
// to the name, with a count: KF-20261220-153012-sort3-delete.DAT stands
// before three sorts and a delete.
struct BackupGeneration
{
    QString fileName;
    QString path;
    QDateTime made;
    int sequence = 1;
    // The first of `causes`: the command it was made before.
    BackupCause cause = BackupCause::Unknown;
    // Every command it stands before, in the order each first found it;
    // empty when the name says none this program knows.
    std::vector<BackupCount> causes;
    // Length in bytes, or -1 when the file could not be looked at.
    qint64 bytes = -1;
    // Whole records, when the length is a whole number of them.
    int cards = 0;
    // Why the generation cannot be restored, in Japanese; empty when it can.
    QString damage;

    bool restorable() const { return damage.isEmpty(); }
    bool standsBefore(BackupCause c) const;
};

// Why a backup could not be made when the disk of the backup folder is too
// full for the copy: what it needs, what is free, what the generations take
// and the oldest of them whose removal would make room.
struct BackupRoom
{
    // KF.DAT's length.
    qint64 needed = 0;
    qint64 free = 0;
    int generations = 0;
    qint64 generationBytes = 0;
    // Oldest first; empty when removing every one would still not do.
    std::vector<BackupGeneration> oldest;
};

// Making, listing, pruning and restoring the backup generations of a data
// folder. Every file access goes through the Disk. On a failure errorString()
// says why, in Japanese, naming the file.
//
// What is kept: each kind of command (sort, delete, erase-all, import, and
// restore) keeps the newest ten generations it stands before, so that sorts
// never push out the one from before a delete. A restore removes none, so
// that trying one generation after another loses none of those not yet
// tried; the ones kept before restores are cut to their newest ten when
// another command next keeps a generation. An empty KF.DAT is never kept.
class Backups : public HeldReason
{
public:
    // Generations kept of each kind of command.
    static constexpr int Kept = 10;
    // Room a copy needs beyond its length on a nearly full disk, for the
    // file system's own records.
    static constexpr qint64 Slack = 64 * 1024;
    static inline const QString FolderName = QStringLiteral("backup");

    // `dataDir` ends with a separator.
    Backups(Disk &disk, const QString &dataDir);

    // The backup folder, ending with a separator.
    QString folder() const { return m_folder; }

    // Copies the data file that `file` has open into a new generation made
    // `now` before `cause`: written under a temporary name, flushed, checked
    // for its length and renamed into place, the folder flushed after it.
    // Only then, unless `cause` is a restore, are the generations beyond
    // those kept removed (never the new one, nor the generation named
    // `keep`). The folder is created when missing.
    // No copy is made of an empty file, nor of one byte-identical to the
    // newest generation (for a restore: to any generation), which then adds
    // `cause` to its name. Returns false, leaving no new file behind, when
    // any of it fails, or when `file` no longer is the file at its path (the
    // command that follows would refuse to write it); lackOfSpace() then says
    // whether the disk was too full. Leftover temporary files of earlier,
    // interrupted backups and restores are removed first.
    bool make(DataFile &file, BackupCause cause, const QDateTime &now, const QString &keep = {});
    // The path of the generation that holds the file as the last successful
    // make() found it; empty when the file was empty.
    QString lastMade() const { return m_lastMade; }
    // After a make() that failed because the disk has too little room: what
    // would make room. nullopt after any other outcome.
    const std::optional<BackupRoom> &lackOfSpace() const { return m_room; }
    // Removes these generations (as lackOfSpace() lists them), the folder
    // flushed after; false, with the reason, when one cannot be removed.
    bool remove(const std::vector<BackupGeneration> &generations);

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
    // is kept as a generation first (made `now`, before Restore; or found in
    // one, which lastMade() names then), then the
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
    static QString nameFor(const QDateTime &made, int sequence,
                           const std::vector<BackupCount> &causes);
    // The date, time, number and causes in a generation's file name;
    // nullopt when it is not one (the causes may be missing or unknown).
    static std::optional<BackupGeneration> parseName(const QString &fileName);
    // What the generation was made before, as the restore window says it.
    static QString causeText(BackupCause cause);
    // Every command it stands before: "ソート（3 回）、削除".
    static QString causesText(const std::vector<BackupCount> &causes);
    // A length as the messages give it, rounded up: "532 KB", "14.1 MB".
    static QString sizeText(qint64 bytes);

    // Removes the temporary files that interrupted backups (in the folder),
    // restores and CSV imports (beside KF.DAT) left behind: at start-up, and
    // before a new backup. Gives the names of the files it removed.
    QStringList removeLeftovers();

private:
    // The backup folder, made (and its parent flushed) when missing.
    Result ensureFolder();
    // Copies `source` into the folder as the generation `finalName`: under
    // a temporary name, flushed, checked, renamed, the folder flushed.
    Result copyIntoFolder(DiskFile &from, const QString &source, qint64 size,
                          const QString &finalName);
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
    ResultOf<QString> freshName(const QStringList &names, const QDateTime &now, BackupCause cause);
    // The generation among `names` that holds the `size` bytes of `source`:
    // the newest only, or with `any` every one of that length.
    std::optional<BackupGeneration> sameAs(const QStringList &names, DiskFile &source, qint64 size,
                                           bool any);
    // Adds `cause` to the name of `g`; the path it has afterwards (its old
    // one when the rename fails: the name is only a label).
    QString addCause(const BackupGeneration &g, BackupCause cause);
    // After a copy of `size` bytes failed: the room the disk lacks, if it
    // lacks any, and the oldest generations but `keep` that would make it.
    std::optional<BackupRoom> roomFor(qint64 size, const QString &keep);
    void prune(const QStringList &keep);

    Disk &m_disk;
    QString m_dataDir;
    QString m_folder;
    QString m_lastMade;
    // The name of the generation the last make() found the file in and
    // renamed, before the rename.
    QString m_renamedFrom;
    std::optional<BackupRoom> m_room;
    bool m_replaced = false;
};
