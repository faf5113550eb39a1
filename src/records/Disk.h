#pragma once

#include "records/Result.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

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
// there. Errors are the system's own reason (in Japanese, with the system's
// words after it), for the caller to put in a message that names the file.
// A file's calls return their reason in a Result or ResultOf (so that calls
// on several threads do not share one); the disk's own keep it, for the
// last call that failed, in Disk::errorString().

class DiskFile
{
public:
    virtual ~DiskFile() = default;

    // Length in bytes.
    virtual ResultOf<qint64> size() = 0;
    // Bytes read at `pos` (fewer at the end of the file). May run on several
    // threads at the same time when sharesReads() says so.
    virtual ResultOf<qint64> readAt(qint64 pos, char *buf, qint64 len) = 0;

    // One read of a list for readPieces(): `len` bytes at `pos` into `buf`,
    // and the bytes read (fewer at the end of the file).
    struct Piece
    {
        qint64 pos = 0;
        char *buf = nullptr;
        qint64 len = 0;
        qint64 got = 0;
    };
    // Reads every piece as readAt() would, in any order, perhaps several at
    // the same time. On a failure no piece's bytes are to be used.
    virtual Result readPieces(Piece *pieces, qsizetype count)
    {
        for (qsizetype i = 0; i < count; ++i) {
            const ResultOf<qint64> got = readAt(pieces[i].pos, pieces[i].buf, pieces[i].len);
            if (!got.ok())
                return got;
            pieces[i].got = *got;
        }
        return Result();
    }
    // Whether readAt() may run on several threads at the same time, so that
    // a walk over the whole file can be shared among threads. A file that
    // says no is read by one thread, call after call in the order the
    // program makes them.
    virtual bool sharesReads() const { return false; }

    // Bytes written at `pos`: fewer than `len` only where the device took
    // no more without saying why, which is a failure to the caller all the
    // same. Bytes written before an error may be in the file.
    virtual ResultOf<qint64> writeAt(qint64 pos, const char *buf, qint64 len) = 0;

    // One piece of what copyFrom() writes: `len` bytes of the source file at
    // `from`, or, when `bytes` is set, `len` bytes from memory there.
    struct CopyPiece
    {
        qint64 from = 0;
        qint64 len = 0;
        const char *bytes = nullptr;
    };
    // What copyFrom() says before the reason of a failure: `source` when a
    // piece could not be read, or the source no longer holds it whole;
    // `target` when the write here failed or stopped short.
    struct CopyNames
    {
        QString source;
        QString target;
    };
    // Writes at `pos` the pieces one after another, as one writeAt() of their
    // bytes would, each piece of the source read as source.readAt() would.
    // A piece that lies, wholly or in part, beyond the end of the source
    // (another program cut the file short, perhaps while the copy ran) is a
    // failure of the source, never a piece of zeros. On a failure the bytes
    // written are not to be used, and the reason starts with the text of
    // `names` for the file that failed. This one reads the pieces with
    // source.readPieces() into a buffer and writes that; a file that can have
    // the system take the bytes straight from the source's pages does
    // without the buffer and the reads.
    virtual Result copyFrom(DiskFile &source, qint64 pos, const CopyPiece *pieces, qsizetype count,
                            const CopyNames &names);
    // copyFrom() may keep a view of its source (a mapping) for the next
    // copies from it: this lets go of it, once the copies are done. Closing
    // the file does too.
    virtual void releaseSourceView() {}
    virtual Result truncate(qint64 len) = 0;
    // Flushes what was written through to the device.
    virtual Result sync() = 0;
    // Asks the system to start putting the bytes at [pos, pos + len) on the
    // device now, without waiting for it: a hint that lets the device work
    // while the program prepares what it writes next. It flushes nothing for
    // certain; sync() still does that.
    virtual void startWriteback(qint64 /*pos*/, qint64 /*len*/) {}
    // Which file this is.
    virtual ResultOf<FileId> id() = 0;
    // Takes an exclusive lock on the file, held for as long as it stays open
    // here, without waiting. Other programs may still read and write it: only
    // one that asks for the lock is kept out. Fails when another open of the
    // file holds the lock; a file system that keeps no locks lets every open
    // through.
    virtual Result lock() = 0;
};

class Disk
{
public:
    // Every mode opens regular files only (a link to one is followed, except
    // by CreateExclusive): a folder, a pipe, a device or a socket of that name
    // is refused, and opening never waits for a pipe's other end.
    enum class Mode {
        ReadOnly,
        ReadWrite,       // created when missing, kept otherwise
        CreateNew,       // created when missing, emptied otherwise
        CreateExclusive, // always a new file: fails, with nameTaken(), when
                         // the name is there already, even as a dangling link
    };

    virtual ~Disk() = default;

    // nullptr on failure, with the reason in errorString().
    virtual std::unique_ptr<DiskFile> open(const QString &path, Mode mode) = 0;
    // Closes a file that another has replaced under its name. Its last close
    // frees its blocks, which takes milliseconds for a large file: the real
    // disk does that on a helper thread (runDetached), so that nobody waits for it.
    // This one closes it at once.
    virtual void closeReplaced(std::unique_ptr<DiskFile> file) { file.reset(); }
    // After open() failed: whether it was because the name was taken (a
    // file, folder or link of that name, which was left alone).
    virtual bool nameTaken() const = 0;
    virtual bool exists(const QString &path) = 0;
    virtual bool remove(const QString &path) = 0;
    // Renames `from` over `to` in one step: at every moment `to` is either
    // the old file or the new one. (QFile::rename refuses to replace.)
    virtual bool replace(const QString &from, const QString &to) = 0;
    // replace() for a file that is open here (and locked) over one that is
    // open here too: the sort's copy over KF.DAT, both held through the
    // rename. Where the system cannot rename over an open file (Windows
    // without POSIX renames: Wine, FAT, older systems), releaseTarget() is
    // called just before the rename, to close the open of `to`.
    virtual bool replaceHeld(const QString &from, const QString &to,
                             const std::function<void()> &releaseTarget)
    {
        Q_UNUSED(releaseTarget);
        return replace(from, to);
    }
    // Renames `from` to `to` in one step only while no file has the name
    // `to`; fails, leaving both as they are, when one has.
    virtual bool renameNoReplace(const QString &from, const QString &to) = 0;
    // Flushes a folder's entries (a rename) through to the device.
    virtual bool syncFolder(const QString &dir) = 0;
    // The name of the entry of `dir` that matches `name` without regard to
    // letter case, `name` itself when the folder holds none.
    virtual QString entryName(const QString &dir, const QString &name) = 0;
    // Which file `path` names now; a failure when there is none (or it
    // cannot be looked at). Leaves errorString() alone.
    virtual ResultOf<FileId> idOf(const QString &path) = 0;
    virtual QString errorString() const = 0;
    // Creates the folder `path`; its parent must be there.
    virtual bool makeFolder(const QString &path) = 0;
    // The names of what folder `dir` holds (without "." and ".."), in no
    // particular order; a failure when it cannot be read. Leaves
    // errorString() alone.
    virtual ResultOf<QStringList> entries(const QString &dir) = 0;
    // The bytes this program may still write on the device that holds
    // folder `dir`; a failure when the system does not say.
    virtual ResultOf<qint64> freeSpace(const QString &dir);
};

// The real file system.
class LocalDisk : public Disk
{
public:
    std::unique_ptr<DiskFile> open(const QString &path, Mode mode) override;
    void closeReplaced(std::unique_ptr<DiskFile> file) override;
    bool nameTaken() const override { return m_nameTaken; }
    bool exists(const QString &path) override;
    bool remove(const QString &path) override;
    bool replace(const QString &from, const QString &to) override;
    bool replaceHeld(const QString &from, const QString &to,
                     const std::function<void()> &releaseTarget) override;
    bool renameNoReplace(const QString &from, const QString &to) override;
    bool syncFolder(const QString &dir) override;
    QString entryName(const QString &dir, const QString &name) override;
    ResultOf<FileId> idOf(const QString &path) override;
    QString errorString() const override { return m_error; }
    bool makeFolder(const QString &path) override;
    ResultOf<QStringList> entries(const QString &dir) override;

private:
#ifdef Q_OS_WIN
    bool replaceOnWindows(const QString &from, const QString &to,
                          const std::function<void()> *releaseTarget);
#endif
    QString m_error;
    bool m_nameTaken = false;
};

// The reason a user reads for the system's error `err` (errno; on Windows
// the code GetLastError() gives): Japanese words, then the system's own in
// brackets for anyone who has to look further. Errors without words of
// their own get a general Japanese head.
QString systemErrorText(int err);

// Which file of the folder writeWholeFile replaces.
enum class WholeFileName {
    // The file whose name differs from the name given only in letter case,
    // keeping its name: the export files of fixed names, which the older
    // program wrote on a case-blind file system as kf.txt or KF.TXT alike.
    AnyCase,
    // The name exactly as given, one the user typed: a file of another
    // letter case is left alone beside it.
    Exact,
};

// Writes `bytes` as the whole of file `dir` + `name` (`dir` ends with a
// separator) through a temporary file in the same folder that is flushed and
// then renamed over it, so that a failure never leaves a truncated file where
// a good one stood; `match` says which file of the folder is replaced. The
// temporary file gets a name of
// its own that nothing else has (created exclusively, never through a link).
// On failure the temporary file is removed, an earlier file is left as it
// was, and errorString() names the file as the folder spells it, says
// whether an earlier file of it is still there, then gives the reason on a
// line of its own.
Result writeWholeFile(Disk &disk, const QString &dir, const QString &name, WholeFileName match,
                      const QByteArray &bytes);
