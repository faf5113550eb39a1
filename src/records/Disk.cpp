#include "records/Disk.h"

#include <QDir>
#include <QFileInfo>

#ifdef Q_OS_WIN
#include <QFile>
#include <windows.h>
#else
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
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
    QString errorString() const override { return m_file->errorString(); }

private:
    std::unique_ptr<QFile> m_file;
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
    case Mode::CreateExclusive: flags |= O_RDWR | O_CREAT | O_EXCL; break;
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

bool LocalDisk::makeFolder(const QString &path)
{
#ifndef Q_OS_WIN
    if (::mkdir(QFile::encodeName(path).constData(), 0777) != 0) {
        m_error = systemError(errno);
        return false;
    }
    return true;
#else
    if (!QDir().mkdir(path)) {
        m_error = qt_error_string(int(GetLastError()));
        return false;
    }
    return true;
#endif
}

std::optional<QStringList> LocalDisk::entries(const QString &dir)
{
#ifndef Q_OS_WIN
    // opendir, not QDir: QDir says nothing when a folder cannot be read.
    DIR *d = ::opendir(QFile::encodeName(dir).constData());
    if (!d) {
        m_error = systemError(errno);
        return std::nullopt;
    }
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
    if (err != 0) {
        m_error = systemError(err);
        return std::nullopt;
    }
    return names;
#else
    const QDir d(dir);
    if (!d.exists()) {
        m_error = qt_error_string(ERROR_PATH_NOT_FOUND);
        return std::nullopt;
    }
    return d.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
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
