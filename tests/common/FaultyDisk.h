#pragma once

#include "records/Disk.h"

#include <functional>
#include <map>
#include <vector>

// The real disk, with faults on request: the nth call of an operation (or of
// any operation) fails, writes only half of its bytes, or ends the process
// on the spot as a crash or a power cut would. LostWrite writes half of the
// bytes and still reports all of them written, as a device that drops data
// behind the program's back: only a later check of the length can see it.
// NameTaken and NameTakenByLink (for Open) let the call go on, but another
// program has just made a file of that name (holding "taken"), or a link of
// that name to a file that is not there: the real open then meets them.
// A copy from one file into another (DiskFile::copyFrom) counts as a Read
// and then as a Write, either of which can fail it.
class FaultyDisk : public Disk
{
public:
    // Replace counts every kind of rename: replace(), replaceHeld() and
    // renameNoReplace().
    // A failed Lock is a lock that another open of the file holds.
    enum class Op {
        Open,
        Exists,
        Remove,
        Replace,
        SyncFolder,
        EntryName,
        Size,
        Read,
        Write,
        Truncate,
        Sync,
        Lock,
        MakeFolder,
        Entries,
        Any
    };
    enum class Fault { Fail, ShortWrite, LostWrite, Crash, NameTaken, NameTakenByLink };

    // The nth call of `op` from now on (1 = the next one) gets `fault`.
    void inject(Op op, int nth, Fault fault = Fault::Fail);
    void clear();
    // A device of `capacity` bytes holding folder `root`: what the files
    // under it take (as their lengths) is used, the rest is free
    // (freeSpace()), and a write to a file under it that would grow the files
    // beyond the capacity fails as on a full disk, writing nothing. Copies
    // between files (DiskFile::copyFrom) are not held to it.
    void limitSpace(const QString &root, qint64 capacity);
    // The free bytes under the limit; the real disk's without one.
    ResultOf<qint64> freeSpace(const QString &dir) override;
    // Whether a write to `path` that grows it by `bytes` fits the limit.
    bool fits(const QString &path, qint64 bytes);

    // Called with every operation before it runs, for a test to look at the
    // program's state at that moment.
    std::function<void(Op)> onCall;
    int calls(Op op) const;

    std::unique_ptr<DiskFile> open(const QString &path, Mode mode) override;
    bool nameTaken() const override { return m_nameTaken; }
    bool exists(const QString &path) override;
    bool remove(const QString &path) override;
    bool replace(const QString &from, const QString &to) override;
    bool replaceHeld(const QString &from, const QString &to,
                     const std::function<void()> &releaseTarget) override;
    bool renameNoReplace(const QString &from, const QString &to) override;
    bool syncFolder(const QString &dir) override;
    QString entryName(const QString &dir, const QString &name) override;
    // Not counted and never faulted: a look that writes nothing.
    ResultOf<FileId> idOf(const QString &path) override;
    QString errorString() const override;
    bool makeFolder(const QString &path) override;
    ResultOf<QStringList> entries(const QString &dir) override;

    // Called by the files this disk opens. Returns the fault for this call,
    // if any, after counting it.
    const Fault *hit(Op op);
    void setError(const QString &e) { m_error = e; }

private:
    struct Pending
    {
        Op op;
        int at;
        Fault fault;
    };
    LocalDisk m_real;
    std::vector<Pending> m_pending;
    std::map<Op, int> m_calls;
    Fault m_current = Fault::Fail;
    QString m_error;
    bool m_nameTaken = false;
    QString m_spaceRoot;
    qint64 m_capacity = -1;
};

// A real file seen only through the calls every file has: its own ways of
// reading pieces, copying and sharing reads among threads are hidden, so
// that whoever uses it takes DiskFile's plain ones.
class PlainFile : public DiskFile
{
public:
    explicit PlainFile(std::unique_ptr<DiskFile> real) : m_real(std::move(real)) {}

    ResultOf<qint64> size() override { return m_real->size(); }
    ResultOf<qint64> readAt(qint64 pos, char *buf, qint64 len) override
    {
        return m_real->readAt(pos, buf, len);
    }
    ResultOf<qint64> writeAt(qint64 pos, const char *buf, qint64 len) override
    {
        return m_real->writeAt(pos, buf, len);
    }
    Result truncate(qint64 len) override { return m_real->truncate(len); }
    Result sync() override { return m_real->sync(); }
    ResultOf<FileId> id() override { return m_real->id(); }
    Result lock() override { return m_real->lock(); }

protected:
    DiskFile &real() { return *m_real; }
    const DiskFile &real() const { return *m_real; }

private:
    std::unique_ptr<DiskFile> m_real;
};

// The real disk, whose files' reads may run on several threads at once as
// the real ones may (DiskFile::sharesReads()), so that the walks share them
// among threads; a read that covers one of the records `failing` (counted
// from 1, 544 bytes each) fails with the reason "injected fault at record
// N", N the first of them it covers. Set `failing` before any read.
class FailingRecordsDisk : public LocalDisk
{
public:
    std::vector<int> failing;

    std::unique_ptr<DiskFile> open(const QString &path, Mode mode) override;
};
