// The disk on POSIX systems: files through their descriptors, with
// positional reads and writes.
#include "records/Disk.h"
#include "records/DiskTexts.h"
#include "records/WorkerPool.h"

#ifndef Q_OS_WIN

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <thread>
#include <vector>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

// Why an open file, or a name to open, is not used: only regular files are
// read or written. A pipe would make the open or the first read wait for a
// writer that never comes, and a device or a folder is no card file.
QString notRegularText(mode_t mode)
{
    const char *kind = nullptr;
    if (S_ISDIR(mode))
        kind = "フォルダー";
    else if (S_ISFIFO(mode))
        kind = "名前付きパイプ";
    else if (S_ISCHR(mode) || S_ISBLK(mode))
        kind = "デバイス";
    else if (S_ISSOCK(mode))
        kind = "ソケット";
    QString text = QStringLiteral("通常のファイルではありません");
    if (kind)
        text += QStringLiteral("（") + QString::fromUtf8(kind) + QStringLiteral("）");
    return text;
}

// Reads up to `len` bytes at `pos`, going on after a short read, and returns
// the bytes read (fewer at the end of the file), or -1 with the error in
// `err`.
qint64 readFully(int fd, qint64 pos, char *buf, qint64 len, int &err)
{
    qint64 done = 0;
    while (done < len) {
        const ssize_t n = ::pread(fd, buf + done, size_t(len - done), off_t(pos + done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            err = errno;
            return -1;
        }
        if (n == 0)
            break;
        done += n;
    }
    return done;
}

// Starts writing the file's bytes at [pos, pos + len) to the device, without
// waiting for it, where the system offers that.
void writeBackSoon(int fd, qint64 pos, qint64 len)
{
#ifdef Q_OS_LINUX
    ::sync_file_range(fd, off_t(pos), off_t(len), SYNC_FILE_RANGE_WRITE);
#else
    (void)fd;
    (void)pos;
    (void)len;
#endif
}

// The reason for the system's last error, errno.
Result lastError()
{
    return Result::failure(systemErrorText(errno));
}

class PosixFile : public DiskFile
{
public:
    explicit PosixFile(int fd) : m_fd(fd) {}
    ~PosixFile() override
    {
        releaseSourceView();
        ::close(m_fd);
    }

    ResultOf<qint64> size() override
    {
        struct stat st;
        if (::fstat(m_fd, &st) != 0)
            return lastError();
        return qint64(st.st_size);
    }

    ResultOf<qint64> readAt(qint64 pos, char *buf, qint64 len) override
    {
        int err = 0;
        const qint64 got = readFully(m_fd, pos, buf, len, err);
        if (got < 0)
            return Result::failure(systemErrorText(err));
        return got;
    }

    // pread() keeps no state of the file's.
    bool sharesReads() const override { return true; }

    Result readPieces(Piece *pieces, qsizetype count) override
    {
        // Each piece takes a system call of its own, and small pieces from
        // the page cache cost far more in calls than in bytes: a long list
        // is shared among a few threads.
        constexpr qsizetype PiecesPerThread = 256;
        constexpr qsizetype MaxThreads = 4;
        const qsizetype cores = std::max<qsizetype>(1, std::thread::hardware_concurrency());
        const int threads =
            int(std::clamp<qsizetype>(count / PiecesPerThread, 1, std::min(MaxThreads, cores)));
        std::vector<int> errors(size_t(threads), 0);
        auto work = [&](int t) {
            const qsizetype end = count * (t + 1) / threads;
            for (qsizetype i = count * t / threads; i < end; ++i) {
                Piece &p = pieces[i];
                p.got = readFully(m_fd, p.pos, p.buf, p.len, errors[size_t(t)]);
                if (p.got < 0)
                    return;
            }
        };
        runOnThreads(threads, work);
        for (int err : errors) {
            if (err != 0)
                return Result::failure(systemErrorText(err));
        }
        return Result();
    }

    ResultOf<qint64> writeAt(qint64 pos, const char *buf, qint64 len) override
    {
        qint64 done = 0;
        while (done < len) {
            const ssize_t n = ::pwrite(m_fd, buf + done, size_t(len - done), off_t(pos + done));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return lastError();
            }
            if (n == 0)
                break;
            done += n;
        }
        return done;
    }

#ifdef Q_OS_LINUX
    // The source's bytes are handed to the system straight from a read-only
    // mapping of the source, in gathered writes: no read calls and no copy
    // in between. The program itself never touches the mapping: a page that
    // another program has cut off the file would end the process there,
    // while the system's own copy of it only fails the write (EFAULT or a
    // short count), which is a failure of the source here. Bytes cut off
    // within the last page read as zeros without any fault, so the source's
    // length is checked once everything is written: the file may be cut at
    // any moment of the copy, so only a look afterwards can tell.
    Result copyFrom(DiskFile &source, qint64 pos, const CopyPiece *pieces, qsizetype count,
                    const CopyNames &names) override
    {
        auto *src = dynamic_cast<PosixFile *>(&source);
        if (!src)
            return DiskFile::copyFrom(source, pos, pieces, count, names);
        auto sourceFailed = [&](const QString &reason) {
            return Result::failure(joinLines(names.source, reason));
        };
        auto writeFailed = [&](const QString &reason) {
            return Result::failure(joinLines(names.target, reason));
        };
        qint64 extent = 0;
        for (qsizetype i = 0; i < count; ++i) {
            if (!pieces[i].bytes && pieces[i].len > 0)
                extent = std::max(extent, pieces[i].from + pieces[i].len);
        }
        const char *map = extent > 0 ? src->sourceView(extent) : nullptr;
        if (extent > 0 && !map) // a file system that maps nothing: read it instead
            return DiskFile::copyFrom(source, pos, pieces, count, names);

        // Pieces next to each other in the source go in one iovec.
        std::vector<iovec> iov;
        iov.reserve(size_t(count));
        qint64 nextFrom = -1;
        for (qsizetype i = 0; i < count; ++i) {
            const CopyPiece &c = pieces[i];
            if (c.len <= 0)
                continue;
            if (c.bytes) {
                iov.push_back({const_cast<char *>(c.bytes), size_t(c.len)});
                nextFrom = -1;
            } else if (c.from == nextFrom) {
                iov.back().iov_len += size_t(c.len);
                nextFrom += c.len;
            } else {
                iov.push_back({const_cast<char *>(map) + c.from, size_t(c.len)});
                nextFrom = c.from + c.len;
            }
        }
        size_t next = 0;
        qint64 done = 0; // bytes written so far
        while (next < iov.size()) {
            const int n = int(std::min<size_t>(iov.size() - next, IOV_MAX));
            const ssize_t w = ::pwritev(m_fd, iov.data() + next, n, off_t(pos + done));
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                if (errno == EFAULT)
                    return sourceFailed(sourceCutShortText());
                return writeFailed(systemErrorText(errno));
            }
            if (w == 0)
                return writeFailed(writeStoppedText());
            done += w;
            // Past the iovecs written whole; the rest of one cut in two is
            // written by the next call.
            for (size_t left = size_t(w); left > 0;) {
                if (left >= iov[next].iov_len) {
                    left -= iov[next].iov_len;
                    ++next;
                } else {
                    iov[next].iov_base = static_cast<char *>(iov[next].iov_base) + left;
                    iov[next].iov_len -= left;
                    left = 0;
                }
            }
        }
        const ResultOf<qint64> after = src->size();
        if (!after.ok())
            return sourceFailed(after.errorString());
        if (*after < extent)
            return sourceFailed(sourceCutShortText());
        return Result();
    }
#endif

    void releaseSourceView() override
    {
        if (m_view)
            ::munmap(m_view, size_t(m_viewLen));
        m_view = nullptr;
        m_viewLen = 0;
    }

    Result truncate(qint64 len) override
    {
        if (::ftruncate(m_fd, off_t(len)) != 0)
            return lastError();
        return Result();
    }

    // A hint only: a failure here is the later sync()'s to report.
    void startWriteback(qint64 pos, qint64 len) override
    {
        writeBackSoon(m_fd, pos, len);
    }

    Result sync() override
    {
        if (::fsync(m_fd) != 0)
            return lastError();
        return Result();
    }

    ResultOf<FileId> id() override
    {
        struct stat st;
        if (::fstat(m_fd, &st) != 0)
            return lastError();
        return FileId{quint64(st.st_dev), quint64(st.st_ino)};
    }

    // flock, not fcntl: its lock belongs to this open of the file, so a
    // second open in the same process is kept out as well, and closing
    // another descriptor of the file does not drop it. It follows the file
    // through a rename.
    Result lock() override
    {
        int r;
        do {
            r = ::flock(m_fd, LOCK_EX | LOCK_NB);
        } while (r != 0 && errno == EINTR);
        if (r == 0 || errno != EWOULDBLOCK)
            return Result(); // locked, or a file system without locks
        return lastError();
    }

private:
#ifdef Q_OS_LINUX
    // A read-only mapping of the file's first `len` bytes or more, kept for
    // the copies that follow (mapping it and filling its page tables again
    // for every copy would cost about as much as the copy), or nullptr.
    const char *sourceView(qint64 len)
    {
        if (m_view && m_viewLen >= len)
            return static_cast<const char *>(m_view);
        releaseSourceView();
        // The whole file, so that the copies that follow, reaching further
        // into it, need no other view. MAP_POPULATE fills the page tables in
        // one go, where faults would fill them a few pages at a time; pages
        // beyond the file's end it leaves alone.
        struct stat st;
        if (::fstat(m_fd, &st) == 0)
            len = std::max<qint64>(len, st.st_size);
        void *view = ::mmap(nullptr, size_t(len), PROT_READ, MAP_SHARED | MAP_POPULATE, m_fd, 0);
        if (view == MAP_FAILED)
            return nullptr;
        m_view = view;
        m_viewLen = len;
        return static_cast<const char *>(m_view);
    }
#endif

    int m_fd;
    void *m_view = nullptr;
    qint64 m_viewLen = 0;
};

} // namespace

std::unique_ptr<DiskFile> LocalDisk::open(const QString &path, Mode mode)
{
    m_nameTaken = false;
    // O_NONBLOCK keeps the open of a pipe from waiting for its other end; it
    // is taken off again below, before any read or write. O_NOCTTY keeps a
    // terminal from becoming the program's own.
    int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    switch (mode) {
    case Mode::ReadOnly: flags |= O_RDONLY; break;
    case Mode::ReadWrite: flags |= O_RDWR | O_CREAT; break;
    case Mode::CreateNew: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
    case Mode::CreateExclusive: flags |= O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW; break;
    }
    const QByteArray native = QFile::encodeName(path);
    // Something that is not a regular file is refused before it is opened,
    // since opening a device can already do something. (A new exclusive file
    // is always regular; what stands in its way is reported as taken.)
    struct stat st;
    if (mode != Mode::CreateExclusive && ::stat(native.constData(), &st) == 0
        && !S_ISREG(st.st_mode)) {
        m_error = notRegularText(st.st_mode);
        return nullptr;
    }
    int fd;
    do {
        fd = ::open(native.constData(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        m_nameTaken = mode == Mode::CreateExclusive && errno == EEXIST;
        m_error = systemErrorText(errno);
        return nullptr;
    }
    auto file = std::make_unique<PosixFile>(fd);
    // Another program may have put something else under the name since.
    if (::fstat(fd, &st) != 0) {
        m_error = systemErrorText(errno);
        return nullptr;
    }
    if (!S_ISREG(st.st_mode)) {
        m_error = notRegularText(st.st_mode);
        return nullptr;
    }
    const int status = ::fcntl(fd, F_GETFL);
    if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
        m_error = systemErrorText(errno);
        return nullptr;
    }
    return file;
}

bool LocalDisk::remove(const QString &path)
{
    if (::unlink(QFile::encodeName(path).constData()) != 0) {
        m_error = systemErrorText(errno);
        return false;
    }
    return true;
}

bool LocalDisk::replace(const QString &from, const QString &to)
{
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0) {
        m_error = systemErrorText(errno);
        return false;
    }
    return true;
}

bool LocalDisk::replaceHeld(const QString &from, const QString &to,
                            const std::function<void()> &releaseTarget)
{
    // A POSIX rename goes over an open file.
    Q_UNUSED(releaseTarget);
    return replace(from, to);
}

bool LocalDisk::renameNoReplace(const QString &from, const QString &to)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
#if defined(__linux__) && defined(RENAME_NOREPLACE)
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE)
        == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS) {
        m_error = systemErrorText(errno);
        return false;
    }
#endif
    // Where the file system cannot refuse to replace in a rename: a second
    // name, which is never made over an existing one, then the first removed.
    if (::link(source.constData(), target.constData()) != 0) {
        m_error = systemErrorText(errno);
        return false;
    }
    // Should the old name stay, the file is under its new one all the same.
    ::unlink(source.constData());
    return true;
}

bool LocalDisk::syncFolder(const QString &dir)
{
    const int fd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        m_error = systemErrorText(errno);
        return false;
    }
    const bool ok = ::fsync(fd) == 0;
    if (!ok)
        m_error = systemErrorText(errno);
    ::close(fd);
    return ok;
}

QString LocalDisk::entryName(const QString &dir, const QString &name)
{
    if (QFileInfo::exists(dir + name))
        return name;
    const QStringList entries =
        QDir(dir).entryList({name}, QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    // entryList's name filters ignore letter case; the sorted first match
    // keeps the choice stable when a folder holds several spellings.
    return entries.isEmpty() ? name : entries.first();
}

ResultOf<FileId> LocalDisk::idOf(const QString &path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return lastError();
    return FileId{quint64(st.st_dev), quint64(st.st_ino)};
}

bool LocalDisk::makeFolder(const QString &path)
{
    if (::mkdir(QFile::encodeName(path).constData(), 0777) != 0) {
        m_error = systemErrorText(errno);
        return false;
    }
    return true;
}

ResultOf<QStringList> LocalDisk::entries(const QString &dir)
{
    // opendir, not QDir: QDir says nothing when a folder cannot be read.
    DIR *d = ::opendir(QFile::encodeName(dir).constData());
    if (!d)
        return lastError();
    QStringList names;
    for (;;) {
        errno = 0;
        const dirent *e = ::readdir(d);
        if (!e)
            break;
        const QByteArray name(e->d_name);
        if (name != "." && name != "..")
            names.append(QFile::decodeName(name));
    }
    const int err = errno;
    ::closedir(d);
    if (err != 0)
        return Result::failure(systemErrorText(err));
    return names;
}

#endif
