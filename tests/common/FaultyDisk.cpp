/*
 * Puts a layer that counts calls and injects faults between file code and the real disk. An
 * operation that can be faulted first goes to hit(), which counts it and hands back a fault if one
 * is due; otherwise the real disk or file does the work. Files opened here report to the disk that
 * opened them, so counts and pending faults are shared among them, and the disk must outlive them.
 * A second, simpler disk fails reads by the records they cover instead of by their number.
 */
#include "common/FaultyDisk.h"

#include "records/HorseRec.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include <unistd.h>
#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {
const QString injected = QStringLiteral("injected fault");

class FaultyFile : public DiskFile
{
public:
    FaultyFile(FaultyDisk &disk, std::unique_ptr<DiskFile> real, const QString &path)
        : m_disk(disk), m_real(std::move(real)), m_path(path)
    {
    }

    ResultOf<qint64> size() override
    {
        if (m_disk.hit(FaultyDisk::Op::Size))
            return Result::failure(injected);
        return m_real->size();
    }
    ResultOf<qint64> readAt(qint64 pos, char *buf, qint64 len) override
    {
        if (m_disk.hit(FaultyDisk::Op::Read))
            return Result::failure(injected);
        return m_real->readAt(pos, buf, len);
    }
    // A short write puts half of the bytes in the file and then fails.
    ResultOf<qint64> writeAt(qint64 pos, const char *buf, qint64 len) override
    {
        // The fault points into the disk and holds only until the next fault is taken; the calls
        // below go to the real file, which does not come back to hit().
        if (const auto *f = m_disk.hit(FaultyDisk::Op::Write)) {
            if (*f == FaultyDisk::Fault::ShortWrite && len > 1) {
                const ResultOf<qint64> half = m_real->writeAt(pos, buf, len / 2);
                // If even the half write fails for real, that error is passed on in place of the
                // injected one.
                return half.ok() ? Result::failure(injected) : half.operator const Result &();
            }
            if (*f == FaultyDisk::Fault::LostWrite && len > 1) {
                const ResultOf<qint64> half = m_real->writeAt(pos, buf, len / 2);
                if (!half.ok())
                    return half;
                return len;
            }
            // Plain failures end here, and so do ShortWrite and LostWrite for a length of 0 or 1,
            // which has no half to write.
            return Result::failure(injected);
        }
        // Only growth counts against the limit: with a size of 1088, writing 544 bytes at 816
        // grows the file by 272, and a write inside the file gives 0 or less, which fits()
        // accepts. The real file is asked, so this is not counted as a Size call.
        const ResultOf<qint64> size = m_real->size();
        if (size.ok() && !m_disk.fits(m_path, pos + len - *size))
            return Result::failure(
                QStringLiteral("ディスクの空き領域が足りません（limited space）"));
        return m_real->writeAt(pos, buf, len);
    }
    // A copy reads its source and writes here in one call: it counts, and
    // can fail, as a read (of the source) and then as a write, the faults of
    // a write acting on its bytes as on writeAt()'s. The copy itself is the
    // real file's, from the real source.
    Result copyFrom(DiskFile &source, qint64 pos, const CopyPiece *pieces, qsizetype count,
                    const CopyNames &names) override
    {
        // A source opened by a FaultyDisk is unwrapped, so its own readAt() is not used and its
        // reads are not counted a second time; another kind of file is passed as it is.
        auto *faulty = dynamic_cast<FaultyFile *>(&source);
        DiskFile &real = faulty ? *faulty->m_real : source;
        // A failed read returns before the write is counted, so calls(Op::Write) does not rise for
        // it.
        if (m_disk.hit(FaultyDisk::Op::Read))
            return Result::failure(names.source, injected);
        if (const auto *f = m_disk.hit(FaultyDisk::Op::Write)) {
            qint64 total = 0;
            for (qsizetype i = 0; i < count; ++i)
                total += pieces[i].len;
            if ((*f == FaultyDisk::Fault::ShortWrite || *f == FaultyDisk::Fault::LostWrite)
                && total > 1) {
                // The first half of the bytes, as pieces.
                std::vector<CopyPiece> half;
                // Takes whole pieces until half of the total is used up and cuts the last one.
                // Pieces of 300 and 500 bytes give a half of 400: all 300 of the first and 100 of
                // the second.
                for (qsizetype i = 0, left = total / 2; i < count && left > 0; ++i) {
                    half.push_back(pieces[i]);
                    half.back().len = std::min(left, pieces[i].len);
                    left -= half.back().len;
                }
                const Result r =
                    m_real->copyFrom(real, pos, half.data(), qsizetype(half.size()), names);
                // LostWrite reports the success of the half copy as that of the whole; ShortWrite
                // goes on to fail below.
                if (!r.ok() || *f == FaultyDisk::Fault::LostWrite)
                    return r;
                return Result::failure(names.target, injected);
            }
            return Result::failure(names.target, injected);
        }
        return m_real->copyFrom(real, pos, pieces, count, names);
    }
    void releaseSourceView() override { m_real->releaseSourceView(); }
    Result truncate(qint64 len) override
    {
        if (m_disk.hit(FaultyDisk::Op::Truncate))
            return Result::failure(injected);
        return m_real->truncate(len);
    }
    Result sync() override
    {
        if (m_disk.hit(FaultyDisk::Op::Sync))
            return Result::failure(injected);
        return m_real->sync();
    }
    // This call, id() and releaseSourceView() have no Op of their own: they are neither counted
    // nor faulted, and onCall does not see them.
    void startWriteback(qint64 pos, qint64 len) override { m_real->startWriteback(pos, len); }
    ResultOf<FileId> id() override { return m_real->id(); }
    Result lock() override
    {
        if (m_disk.hit(FaultyDisk::Op::Lock))
            return Result::failure(injected);
        return m_real->lock();
    }

private:
    FaultyDisk &m_disk;
    std::unique_ptr<DiskFile> m_real;
    // Used only by writeAt(), to see whether the file lies under the folder with limited space.
    QString m_path;
};
// A real file whose reads fail over the records its disk names.
class FailingRecordsFile : public PlainFile
{
public:
    FailingRecordsFile(const FailingRecordsDisk &disk, std::unique_ptr<DiskFile> real)
        : PlainFile(std::move(real)), m_disk(disk)
    {
    }

    // PlainFile leaves this at DiskFile's own answer; the real file's is given here so that reads
    // can still be shared among threads. readAt() only looks at the disk's list, which must not
    // change meanwhile.
    bool sharesReads() const override { return real().sharesReads(); }
    ResultOf<qint64> readAt(qint64 pos, char *buf, qint64 len) override
    {
        constexpr qint64 Record = HorseRec::Size;
        int first = 0;
        for (int n : m_disk.failing) {
            // Record n takes the bytes from (n - 1) * Record up to, not including, n * Record. A
            // read of 544 bytes at 544 thus touches record 2, but neither 1 nor 3. The list need
            // not be sorted, so the smallest match is kept; 0 can mean none because records count
            // from 1.
            if ((n - 1) * Record < pos + len && n * Record > pos && (first == 0 || n < first))
                first = n;
        }
        if (first != 0)
            return Result::failure(QStringLiteral("injected fault at record %1").arg(first));
        return real().readAt(pos, buf, len);
    }

private:
    const FailingRecordsDisk &m_disk;
};
} // namespace

std::unique_ptr<DiskFile> FailingRecordsDisk::open(const QString &path, Mode mode)
{
    auto real = LocalDisk::open(path, mode);
    if (!real)
        return nullptr;
    return std::make_unique<FailingRecordsFile>(*this, std::move(real));
}

void FaultyDisk::inject(Op op, int nth, Fault fault)
{
    // Stored as an absolute count: after 3 writes, inject(Op::Write, 2) waits for write number 5.
    // Calls made before the injection do not matter to the caller.
    m_pending.push_back({op, calls(op) + nth, fault});
}

void FaultyDisk::clear()
{
    // Drops the pending faults only; the counts go on, and calls() still includes what came
    // before.
    m_pending.clear();
}

int FaultyDisk::calls(Op op) const
{
    const auto it = m_calls.find(op);
    return it == m_calls.end() ? 0 : it->second;
}

namespace {

// Ends the process on the spot, as a crash or a power cut would: nothing of
// it runs any more, its other threads included. On Windows _exit() is
// ExitProcess(), which still runs every library's detach code once the
// other threads are stopped where they stood; under Wine a child stopped
// so in the middle of a sort, its own threads busy, was seen to hang there
// (its locks are not the cause: a process holding two locks ends).
// TerminateProcess() runs nothing.
[[noreturn]] void crashNow()
{
#ifdef Q_OS_WIN
    TerminateProcess(GetCurrentProcess(), 86);
#endif
    ::_exit(86);
}

} // namespace

const FaultyDisk::Fault *FaultyDisk::hit(Op op)
{
    // Runs before the counting, so calls() asked from inside onCall does not yet include this
    // operation.
    if (onCall)
        onCall(op);
    const int n = ++m_calls[op];
    // Every operation counts twice, under its own Op and under Any, so a fault can wait for the
    // nth call of whatever kind.
    const int any = ++m_calls[Op::Any];
    for (auto it = m_pending.begin(); it != m_pending.end(); ++it) {
        // A call takes one fault at most, the earliest injected of those due. Another one due at
        // the same call stays in the list, but the counts only rise, so it never comes due again.
        if ((it->op == op && it->at == n) || (it->op == Op::Any && it->at == any)) {
            // Copied out before erase(), which destroys the entry; the returned pointer refers to
            // this copy.
            m_current = it->fault;
            m_pending.erase(it);
            if (m_current == Fault::Crash)
                crashNow();
            m_error = injected;
            return &m_current;
        }
    }
    return nullptr;
}

std::unique_ptr<DiskFile> FaultyDisk::open(const QString &path, Mode mode)
{
    // Cleared first, so an injected failure is not taken for a name clash left from an earlier
    // open.
    m_nameTaken = false;
    if (const Fault *f = hit(Op::Open)) {
        if (*f == Fault::NameTaken) {
            // This branch and the link's do not return: the real open below runs into what they
            // made. The file is closed, and its bytes are written out, at the end of the block.
            QFile taken(path);
            if (!taken.open(QIODevice::WriteOnly) || taken.write("taken") != 5)
                qFatal("cannot take the name %s", qPrintable(path));
        } else if (*f == Fault::NameTakenByLink) {
            if (!QFile::link(path + QStringLiteral(".target"), path))
                qFatal("cannot link %s", qPrintable(path));
        } else {
            return nullptr;
        }
    }
    auto real = m_real.open(path, mode);
    if (!real) {
        m_error = m_real.errorString();
        m_nameTaken = m_real.nameTaken();
        return nullptr;
    }
    return std::make_unique<FaultyFile>(*this, std::move(real), path);
}

bool FaultyDisk::exists(const QString &path)
{
    // The fault is not looked at, as the answer has no way to report one: Crash still ends the
    // process, and another fault is used up without changing the result. entryName() does the
    // same.
    hit(Op::Exists);
    return m_real.exists(path);
}

bool FaultyDisk::remove(const QString &path)
{
    // hit() has already set the error text for an injected fault; only a real failure needs its
    // text copied from the real disk.
    if (hit(Op::Remove))
        return false;
    if (!m_real.remove(path)) {
        m_error = m_real.errorString();
        return false;
    }
    return true;
}

bool FaultyDisk::replace(const QString &from, const QString &to)
{
    if (hit(Op::Replace))
        return false;
    if (!m_real.replace(from, to)) {
        m_error = m_real.errorString();
        return false;
    }
    return true;
}

bool FaultyDisk::replaceHeld(const QString &from, const QString &to,
                             const std::function<void()> &releaseTarget)
{
    // An injected fault returns before the real disk is asked, so releaseTarget is not called.
    if (hit(Op::Replace))
        return false;
    if (!m_real.replaceHeld(from, to, releaseTarget)) {
        m_error = m_real.errorString();
        return false;
    }
    return true;
}

bool FaultyDisk::renameNoReplace(const QString &from, const QString &to)
{
    if (hit(Op::Replace))
        return false;
    if (!m_real.renameNoReplace(from, to)) {
        m_error = m_real.errorString();
        return false;
    }
    return true;
}

bool FaultyDisk::syncFolder(const QString &dir)
{
    if (hit(Op::SyncFolder))
        return false;
    return m_real.syncFolder(dir);
}

QString FaultyDisk::entryName(const QString &dir, const QString &name)
{
    hit(Op::EntryName);
    return m_real.entryName(dir, name);
}

ResultOf<FileId> FaultyDisk::idOf(const QString &path)
{
    return m_real.idOf(path);
}

QString FaultyDisk::errorString() const
{
    return m_error;
}

bool FaultyDisk::makeFolder(const QString &path)
{
    if (hit(Op::MakeFolder))
        return false;
    if (!m_real.makeFolder(path)) {
        m_error = m_real.errorString();
        return false;
    }
    return true;
}

ResultOf<QStringList> FaultyDisk::entries(const QString &dir)
{
    if (hit(Op::Entries))
        return Result::failure(injected);
    return m_real.entries(dir);
}

void FaultyDisk::limitSpace(const QString &root, qint64 capacity)
{
    // Made absolute and cleaned in the same way as the paths in fits(), which compares the two as
    // text.
    m_spaceRoot = QDir::cleanPath(QFileInfo(root).absoluteFilePath());
    m_capacity = capacity;
}

ResultOf<qint64> FaultyDisk::freeSpace(const QString &dir)
{
    // A negative capacity means no limit. With a limit, `dir` does not matter: the answer is for
    // the limited folder.
    if (m_capacity < 0)
        return m_real.freeSpace(dir);
    // Added up anew at each call, so files removed or shortened give their space back at once.
    qint64 used = 0;
    QDirIterator files(m_spaceRoot, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        files.next();
        used += files.fileInfo().size();
    }
    // The files can take more than the capacity, as when they were there before the limit was set;
    // free space then stays at 0.
    return std::max<qint64>(0, m_capacity - used);
}

bool FaultyDisk::fits(const QString &path, qint64 bytes)
{
    // The added slash keeps a neighbour out: with the root /t/a, the file /t/ab/x is not under the
    // limit.
    if (m_capacity < 0 || bytes <= 0
        || !QDir::cleanPath(QFileInfo(path).absoluteFilePath())
                .startsWith(m_spaceRoot + QLatin1Char('/')))
        return true;
    // The result can be taken without a check: with a capacity set, freeSpace() has no path that
    // fails.
    return bytes <= *freeSpace(m_spaceRoot);
}
