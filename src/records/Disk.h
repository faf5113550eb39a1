#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// Which file an open file or a name is: two ids that compare equal are the
// same file on the same device, whatever name it goes by now.
struct FileId
{
    quint64 device = 0;
    quint64 inode = 0;

    friend bool operator==(const FileId &a, const FileId &b)
    {
        return a.device == b.device && a.inode == b.inode;
    }
    friend bool operator!=(const FileId &a, const FileId &b) { return !(a == b); }
};

// Every file access of the program goes through these two small interfaces,
// so that a test can make any one call fail, write short or stop the process
// there. Errors are the system's own reason, for the caller to put in a
// Japanese message.

class DiskFile
{
public:
    virtual ~DiskFile() = default;

    // Length in bytes, or -1.
    virtual qint64 size() = 0;
    // Bytes read at `pos` (fewer at the end of the file), or -1.
    virtual qint64 readAt(qint64 pos, char *buf, qint64 len) = 0;
    // Bytes written at `pos`, or -1. A short count is a failure to the caller.
    virtual qint64 writeAt(qint64 pos, const char *buf, qint64 len) = 0;
    virtual bool truncate(qint64 len) = 0;
    // Flushes what was written through to the device.
    virtual bool sync() = 0;
    // Which file this is, or nullopt on an error.
    virtual std::optional<FileId> id() = 0;
    virtual QString errorString() const = 0;
};

class Disk
{
public:
    enum class Mode {
        ReadOnly,
        ReadWrite,  // created when missing, kept otherwise
        CreateNew,  // created when missing, emptied otherwise
        // Created, or a failure when anything of that name is there already
        // (a link too, which is never followed).
        CreateExclusive,
    };

    virtual ~Disk() = default;

    // nullptr on failure, with the reason in errorString().
    virtual std::unique_ptr<DiskFile> open(const QString &path, Mode mode) = 0;
    virtual bool exists(const QString &path) = 0;
    virtual bool remove(const QString &path) = 0;
    // Renames `from` over `to` in one step: at every moment `to` is either
    // the old file or the new one. (QFile::rename refuses to replace.)
    virtual bool replace(const QString &from, const QString &to) = 0;
    // Flushes a folder's entries (a rename) through to the device.
    virtual bool syncFolder(const QString &dir) = 0;
    // The name of the entry of `dir` that matches `name` without regard to
    // letter case, `name` itself when the folder holds none.
    virtual QString entryName(const QString &dir, const QString &name) = 0;
    // Which file `path` names now, or nullopt when there is none (or it
    // cannot be looked at), with the reason in errorString().
    virtual std::optional<FileId> idOf(const QString &path) = 0;
    virtual QString errorString() const = 0;
    // Creates the folder `path`; its parent must be there.
    virtual bool makeFolder(const QString &path) = 0;
    // The names of what folder `dir` holds (without "." and ".."), in no
    // particular order; nullopt when it cannot be read.
    virtual std::optional<QStringList> entries(const QString &dir) = 0;
};

// The real file system.
class LocalDisk : public Disk
{
public:
    std::unique_ptr<DiskFile> open(const QString &path, Mode mode) override;
    bool exists(const QString &path) override;
    bool remove(const QString &path) override;
    bool replace(const QString &from, const QString &to) override;
    bool syncFolder(const QString &dir) override;
    QString entryName(const QString &dir, const QString &name) override;
    std::optional<FileId> idOf(const QString &path) override;
    QString errorString() const override { return m_error; }
    bool makeFolder(const QString &path) override;
    std::optional<QStringList> entries(const QString &dir) override;

private:
    QString m_error;
};

// Writes `bytes` as the whole of file `dir`/`name` through a temporary file
// in the same folder that is flushed and then renamed over it, so that a
// failure never leaves a truncated file where a good one stood. On failure
// the temporary file is removed, `error` holds the reason, and an earlier
// file of that name is left as it was.
bool writeWholeFile(Disk &disk, const QString &dir, const QString &name, const QByteArray &bytes,
                    QString *error);
