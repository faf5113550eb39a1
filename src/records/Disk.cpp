#include "records/Disk.h"

#include <QDir>
#include <QFileInfo>

#ifdef Q_OS_WIN
#include <QFile>
#include <io.h>
#include <windows.h>
#else
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

#ifndef Q_OS_WIN

// The system's reason, in Japanese for the errors a user can act on, with
// the system's own words after it for anyone who has to look further.
QString systemError(int err)
{
    const char *japanese = nullptr;
    switch (err) {
    case ENOSPC: japanese = "ディスクの空き領域が足りません"; break;
    case EDQUOT: japanese = "ディスクの使用量の上限に達しています"; break;
    case EFBIG: japanese = "ファイルが大きすぎます"; break;
    case EACCES:
    case EPERM: japanese = "アクセスが許可されていません"; break;
    case EROFS: japanese = "読み取り専用の場所です"; break;
    case ENOENT: japanese = "ファイルまたはフォルダーが見つかりません"; break;
    case EIO: japanese = "ディスクの読み書きでエラーが起きました"; break;
    case EBUSY:
    case ETXTBSY: japanese = "ほかのプログラムが使用中です"; break;
    default: break;
    }
    const QString system = qt_error_string(err);
    if (!japanese)
        return system;
    return QString::fromUtf8(japanese) + QStringLiteral("（") + system + QStringLiteral("）");
}

class PosixFile : public DiskFile
{
public:
    explicit PosixFile(int fd) : m_fd(fd) {}
    ~PosixFile() override { ::close(m_fd); }

    qint64 size() override
    {
        struct stat st;
        if (::fstat(m_fd, &st) != 0)
            return fail();
        return st.st_size;
    }

    qint64 readAt(qint64 pos, char *buf, qint64 len) override
    {
        qint64 done = 0;
        while (done < len) {
            const ssize_t n = ::pread(m_fd, buf + done, size_t(len - done), off_t(pos + done));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return fail();
            }
            if (n == 0)
                break;
            done += n;
        }
        return done;
    }

    qint64 writeAt(qint64 pos, const char *buf, qint64 len) override
    {
        qint64 done = 0;
        while (done < len) {
            const ssize_t n = ::pwrite(m_fd, buf + done, size_t(len - done), off_t(pos + done));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                // What was written before the error still counts.
                if (done == 0)
                    return fail();
                m_error = systemError(errno);
                return done;
            }
            if (n == 0)
                break;
            done += n;
        }
        return done;
    }

    bool truncate(qint64 len) override
    {
        if (::ftruncate(m_fd, off_t(len)) != 0) {
            fail();
            return false;
        }
        return true;
    }

    bool sync() override
    {
        if (::fsync(m_fd) != 0) {
            fail();
            return false;
        }
        return true;
    }

    std::optional<FileId> id() override
    {
        struct stat st;
        if (::fstat(m_fd, &st) != 0) {
            fail();
            return std::nullopt;
        }
        return FileId{quint64(st.st_dev), quint64(st.st_ino)};
    }

    // flock, not fcntl: its lock belongs to this open of the file, so a
    // second open in the same process is kept out as well, and closing
    // another descriptor of the file does not drop it. It follows the file
    // through a rename.
    bool lock() override
    {
        int r;
        do {
            r = ::flock(m_fd, LOCK_EX | LOCK_NB);
        } while (r != 0 && errno == EINTR);
        if (r == 0 || errno != EWOULDBLOCK)
            return true; // locked, or a file system without locks
        fail();
        return false;
    }

    QString errorString() const override { return m_error; }

private:
    qint64 fail()
    {
        m_error = systemError(errno);
        return -1;
    }

    int m_fd;
    QString m_error;
};

#else

class WinFile : public DiskFile
{
public:
    explicit WinFile(std::unique_ptr<QFile> f) : m_file(std::move(f)) {}

    qint64 size() override { return m_file->size(); }
    qint64 readAt(qint64 pos, char *buf, qint64 len) override
    {
        if (!m_file->seek(pos))
            return -1;
        return m_file->read(buf, len);
    }
    qint64 writeAt(qint64 pos, const char *buf, qint64 len) override
    {
        if (!m_file->seek(pos))
            return -1;
        return m_file->write(buf, len);
    }
    bool truncate(qint64 len) override { return m_file->resize(len); }
    bool sync() override
    {
        return m_file->flush()
               && FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(m_file->handle())));
    }
    // Windows refuses to delete or rename a file that is open here (QFile
    // does not share it for deleting), so the open file is always the one
    // its name stands for: every file gets the same id.
    std::optional<FileId> id() override { return FileId{}; }
    // A Windows lock keeps every other open from reading or writing the
    // bytes it covers, so it is put on one byte far beyond any record,
    // which nothing reads: only another lock meets it.
    bool lock() override
    {
        OVERLAPPED at = {};
        at.Offset = 0xFFFFFFFEu;
        at.OffsetHigh = 0x7FFFFFFFu;
        const HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(m_file->handle()));
        if (LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at))
            return true;
        const DWORD err = GetLastError();
        if (err != ERROR_LOCK_VIOLATION)
            return true; // a file system without locks
        m_lockError = qt_error_string(int(err));
        return false;
    }
    QString errorString() const override
    {
        return m_lockError.isEmpty() ? m_file->errorString() : m_lockError;
    }

private:
    std::unique_ptr<QFile> m_file;
    QString m_lockError;
};

#endif

} // namespace

std::unique_ptr<DiskFile> LocalDisk::open(const QString &path, Mode mode)
{
#ifndef Q_OS_WIN
    int flags = O_CLOEXEC;
    switch (mode) {
    case Mode::ReadOnly: flags |= O_RDONLY; break;
    case Mode::ReadWrite: flags |= O_RDWR | O_CREAT; break;
    case Mode::CreateNew: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
    case Mode::CreateExclusive: flags |= O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW; break;
    }
    const QByteArray native = QFile::encodeName(path);
    int fd;
    do {
        fd = ::open(native.constData(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        m_error = systemError(errno);
        return nullptr;
    }
    return std::make_unique<PosixFile>(fd);
#else
    auto f = std::make_unique<QFile>(path);
    QIODevice::OpenMode m = QIODevice::Unbuffered;
    switch (mode) {
    case Mode::ReadOnly: m |= QIODevice::ReadOnly; break;
    case Mode::ReadWrite: m |= QIODevice::ReadWrite; break;
    case Mode::CreateNew: m |= QIODevice::ReadWrite | QIODevice::Truncate; break;
    case Mode::CreateExclusive: m |= QIODevice::ReadWrite | QIODevice::NewOnly; break;
    }
    if (!f->open(m)) {
        m_error = f->errorString();
        return nullptr;
    }
    return std::make_unique<WinFile>(std::move(f));
#endif
}

bool LocalDisk::exists(const QString &path)
{
    return QFileInfo::exists(path);
}

bool LocalDisk::remove(const QString &path)
{
#ifndef Q_OS_WIN
    if (::unlink(QFile::encodeName(path).constData()) != 0) {
        m_error = systemError(errno);
        return false;
    }
    return true;
#else
    QFile f(path);
    if (!f.remove()) {
        m_error = f.errorString();
        return false;
    }
    return true;
#endif
}

bool LocalDisk::replace(const QString &from, const QString &to)
{
#ifndef Q_OS_WIN
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0) {
        m_error = systemError(errno);
        return false;
    }
    return true;
#else
    if (!MoveFileExW(reinterpret_cast<LPCWSTR>(QDir::toNativeSeparators(from).utf16()),
                     reinterpret_cast<LPCWSTR>(QDir::toNativeSeparators(to).utf16()),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        m_error = qt_error_string(int(GetLastError()));
        return false;
    }
    return true;
#endif
}

bool LocalDisk::renameNoReplace(const QString &from, const QString &to)
{
#ifndef Q_OS_WIN
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
#if defined(__linux__) && defined(RENAME_NOREPLACE)
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS) {
        m_error = systemError(errno);
        return false;
    }
#endif
    // Where the file system cannot refuse to replace in a rename: a second
    // name, which is never made over an existing one, then the first removed.
    if (::link(source.constData(), target.constData()) != 0) {
        m_error = systemError(errno);
        return false;
    }
    // Should the old name stay, the file is under its new one all the same.
    ::unlink(source.constData());
    return true;
#else
    // Without MOVEFILE_REPLACE_EXISTING the move fails when `to` exists.
    if (!MoveFileExW(reinterpret_cast<LPCWSTR>(QDir::toNativeSeparators(from).utf16()),
                     reinterpret_cast<LPCWSTR>(QDir::toNativeSeparators(to).utf16()),
                     MOVEFILE_WRITE_THROUGH)) {
        m_error = qt_error_string(int(GetLastError()));
        return false;
    }
    return true;
#endif
}

bool LocalDisk::syncFolder(const QString &dir)
{
#ifndef Q_OS_WIN
    const int fd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        m_error = systemError(errno);
        return false;
    }
    const bool ok = ::fsync(fd) == 0;
    if (!ok)
        m_error = systemError(errno);
    ::close(fd);
    return ok;
#else
    // MOVEFILE_WRITE_THROUGH already waited for the rename to reach the disk.
    Q_UNUSED(dir);
    return true;
#endif
}

QString LocalDisk::entryName(const QString &dir, const QString &name)
{
    if (QFileInfo::exists(dir + name))
        return name;
    const QStringList entries = QDir(dir).entryList({name}, QDir::Files | QDir::Hidden | QDir::System,
                                                    QDir::Name);
    // entryList's name filters ignore letter case; the sorted first match
    // keeps the choice stable when a folder holds several spellings.
    return entries.isEmpty() ? name : entries.first();
}

std::optional<FileId> LocalDisk::idOf(const QString &path)
{
#ifndef Q_OS_WIN
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) {
        m_error = systemError(errno);
        return std::nullopt;
    }
    return FileId{quint64(st.st_dev), quint64(st.st_ino)};
#else
    // The same id as every open file (see WinFile::id).
    if (!QFileInfo::exists(path)) {
        m_error = qt_error_string(ERROR_FILE_NOT_FOUND);
        return std::nullopt;
    }
    return FileId{};
#endif
}

bool writeWholeFile(Disk &disk, const QString &dir, const QString &name, const QByteArray &bytes,
                    QString *error)
{
    const QString target = dir + name;
    const QString temp = target + QStringLiteral(".new");
    auto fail = [&](const QString &reason) {
        if (error)
            *error = reason;
        return false;
    };

    auto file = disk.open(temp, Disk::Mode::CreateNew);
    if (!file)
        return fail(disk.errorString());
    QString reason;
    if (file->writeAt(0, bytes.constData(), bytes.size()) != bytes.size())
        reason = file->errorString();
    else if (!file->sync())
        reason = file->errorString();
    if (reason.isEmpty() && file->size() != bytes.size())
        reason = QStringLiteral("short write");
    file.reset();
    if (!reason.isEmpty() || !disk.replace(temp, target)) {
        if (reason.isEmpty())
            reason = disk.errorString();
        disk.remove(temp);
        return fail(reason);
    }
    // The new file is complete either way; a folder that cannot be flushed
    // only means the rename may not survive a power cut.
    disk.syncFolder(dir);
    return true;
}
