#include "records/SingleInstance.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileSystemWatcher>
#include <QSaveFile>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// What the holder writes into the file: its process id and a line break.
QByteArray holderText()
{
    return QByteArray::number(QCoreApplication::applicationPid()) + '\n';
}

} // namespace

SingleInstance::SingleInstance(const QString &dir) : m_dir(dir), m_path(dir + lockFileName()) {}

#ifdef Q_OS_WIN

SingleInstance::~SingleInstance()
{
    if (m_handle)
        CloseHandle(m_handle);
}

bool SingleInstance::acquire()
{
    // Opened for writing with reading shared only: while this copy runs, a
    // second open for writing fails with a sharing violation, and the system
    // closes the handle when the process ends, however it ends.
    HANDLE h =
        CreateFileW(reinterpret_cast<const wchar_t *>(m_path.utf16()), GENERIC_READ | GENERIC_WRITE,
                    FILE_SHARE_READ, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return GetLastError() != ERROR_SHARING_VIOLATION;
    m_handle = h;
    const QByteArray text = holderText();
    DWORD written = 0;
    // Only for anyone who looks: the lock is the open handle itself.
    if (WriteFile(h, text.constData(), DWORD(text.size()), &written, nullptr))
        SetEndOfFile(h);
    return true;
}

#else

SingleInstance::~SingleInstance()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool SingleInstance::acquire()
{
    // Never through a link, and never waiting on a pipe of that name.
    const int fd = ::open(QFile::encodeName(m_path).constData(),
                          O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
    if (fd < 0)
        return true;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return true;
    }
    // flock belongs to this open of the file and ends with it: a copy that
    // died holds nothing, whatever the file says.
    int r;
    do {
        r = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (r != 0 && errno == EINTR);
    if (r != 0) {
        const bool held = errno == EWOULDBLOCK;
        ::close(fd);
        // A file system without locks cannot tell either.
        return !held;
    }
    m_fd = fd;
    const QByteArray text = holderText();
    // Only for anyone who looks: the lock is on the open file itself, and a
    // text that cannot be written changes nothing.
    if (::ftruncate(fd, 0) == 0) {
        [[maybe_unused]] const ssize_t written =
            ::pwrite(fd, text.constData(), size_t(text.size()), 0);
    }
    return true;
}

#endif

std::optional<qint64> SingleInstance::holder(const QString &dir)
{
    QFile file(dir + lockFileName());
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    bool ok = false;
    const qint64 pid = file.read(32).trimmed().toLongLong(&ok);
    if (!ok || pid <= 0)
        return std::nullopt;
    return pid;
}

bool SingleInstance::askHolderForward()
{
#ifdef Q_OS_WIN
    // This start was made by the user, so it may hand the foreground on;
    // the running copy, in the background, could not take it by itself.
    if (const std::optional<qint64> pid = holder(m_dir))
        AllowSetForegroundWindow(DWORD(*pid));
#endif
    QSaveFile request(m_dir + forwardFileName());
    if (!request.open(QIODevice::WriteOnly))
        return false;
    const QByteArray text = QByteArray::number(QCoreApplication::applicationPid()) + '\n';
    if (request.write(text) != text.size()) {
        request.cancelWriting();
        return false;
    }
    return request.commit();
}

bool SingleInstance::answerForwardRequests(QObject *context, std::function<void()> forward)
{
    const QString request = m_dir + forwardFileName();
    // A request nobody answered (its holder had ended) asks nothing now.
    QFile::remove(request);
    m_watcher = std::make_unique<QFileSystemWatcher>();
    // The folder, not the file: the file is not there until asked for.
    // Anything else that changes in the folder (a save, a sort) only
    // costs a look for the file.
    if (!m_watcher->addPath(QDir::cleanPath(m_dir))) {
        m_watcher.reset();
        return false;
    }
    QObject::connect(m_watcher.get(), &QFileSystemWatcher::directoryChanged, context,
                     [request, forward = std::move(forward)] {
                         // Taken away first, so that one request is answered
                         // once; one that cannot be taken away is not
                         // answered again and again either.
                         if (!QFile::exists(request) || !QFile::remove(request))
                             return;
                         forward();
                     });
    return true;
}
