#pragma once

#include "records/Disk.h"

#include <QByteArray>
#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

// What a folder holds, as a power cut would leave it: every file by its
// path relative to the folder ("KF.DAT", "backup/KF-....DAT") with its
// bytes, and every folder below it.
struct FolderImage
{
    std::map<QString, QByteArray> files;
    std::set<QString> folders;

    // Makes `root` (ending with a separator, an empty folder) hold exactly
    // this. False when a file cannot be written.
    bool writeTo(const QString &root) const;
    friend bool operator<(const FolderImage &a, const FolderImage &b)
    {
        return std::tie(a.files, a.folders) < std::tie(b.files, b.folders);
    }
};

// One call that changes what is on the disk, as the recording disk saw it.
// A file is known by a number of its own (not its name, which renames
// change), given when it is created or first seen.
struct DiskEvent
{
    enum class Kind { Create, Write, Truncate, Sync, Rename, Remove, SyncFolder, MakeFolder };
    Kind kind;
    int file = 0;     // Create, Write, Truncate, Sync
    QString path;     // relative: Create, Rename (from), Remove, SyncFolder, MakeFolder
    QString to;       // Rename
    qint64 pos = 0;   // Write: where; Truncate: the new length
    QByteArray bytes; // Write
};

// The real disk on one folder, keeping a log of every call that changes
// something under it: writes (a copy between files as the bytes it wrote),
// truncations, a file's flush, creates, renames, removes and a folder's
// flush. Nothing is logged until record() is called; what the folder holds
// then counts as safely on the disk.
class RecordingDisk : public Disk
{
public:
    // `root` ends with a separator.
    explicit RecordingDisk(const QString &root);

    // Starts the log afresh from what the folder holds now.
    void record();
    const std::vector<DiskEvent> &events() const { return m_events; }
    const FolderImage &start() const { return m_start; }
    // The file number of `path` as the log knows it now, or 0.
    int fileAt(const QString &path) const;

    std::unique_ptr<DiskFile> open(const QString &path, Mode mode) override;
    bool nameTaken() const override { return m_real.nameTaken(); }
    bool exists(const QString &path) override { return m_real.exists(path); }
    bool remove(const QString &path) override;
    bool replace(const QString &from, const QString &to) override;
    bool replaceHeld(const QString &from, const QString &to,
                     const std::function<void()> &releaseTarget) override;
    bool renameNoReplace(const QString &from, const QString &to) override;
    bool syncFolder(const QString &dir) override;
    QString entryName(const QString &dir, const QString &name) override
    {
        return m_real.entryName(dir, name);
    }
    ResultOf<FileId> idOf(const QString &path) override { return m_real.idOf(path); }
    QString errorString() const override { return m_real.errorString(); }
    bool makeFolder(const QString &path) override;
    ResultOf<QStringList> entries(const QString &dir) override { return m_real.entries(dir); }

    // Called by the files this disk opens: logs `e` for the file `id` is.
    void log(const std::optional<FileId> &id, DiskEvent e);

private:
    QString relative(const QString &path) const;
    void renamed(const QString &from, const QString &to);

    LocalDisk m_real;
    QString m_root;
    bool m_recording = false;
    FolderImage m_start;
    std::vector<DiskEvent> m_events;
    // The file numbers of the names as they are now, and of the files.
    std::map<QString, int> m_names;
    std::map<std::pair<quint64, quint64>, int> m_numbers;
    int m_nextFile = 1;
};

// The states a power cut could leave the folder in after the first `calls`
// events of a log, on a file system that keeps its metadata in order and
// flushes file data lazily (ext4 with data=ordered, taken pessimistically):
// - names (create, rename, remove, a new folder) persist in the order they
//   were made: some prefix of them, at least up to the last one whose folder
//   was flushed after it;
// - a file's bytes as of its last flush persist; what was written (or cut)
//   since persists as a prefix of those calls, the last of them perhaps only
//   in part, a 4 KiB page at a time, or a write that made the file longer
//   only as its new length (a hole of zeros);
// - so a rename may persist before the bytes of the file it renames.
// Where the combinations exceed `limit`, `limit` of them are taken at random
// with `seed`, the two extremes (nothing unflushed kept, everything kept)
// always among them. Each state is given once.
std::vector<FolderImage> crashStates(const FolderImage &start, const std::vector<DiskEvent> &events,
                                     size_t calls, size_t limit = 64, quint32 seed = 29);
