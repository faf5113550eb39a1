#include "auxiliary/UserName.h"

#include <cstring>

#ifdef Q_OS_WIN
#include "records/Cp932.h"
#include <windows.h>
#else
#include <cerrno>
#include <pwd.h>
#include <unistd.h>
#include <vector>
#endif

namespace UserName {

QString fromBuffer(QStringView buffer)
{
    const qsizetype n = qMin<qsizetype>(buffer.size(), BufferSize);
    for (qsizetype i = 0; i < n; ++i) {
        if (buffer[i] == QChar(0))
            return buffer.left(i).toString();
    }
    return QString();
}

QByteArray bufferFor(const char *name)
{
    QByteArray buffer(BufferSize, '\0');
    if (name) {
        const size_t len = std::strlen(name);
        // The name and its NUL must both fit, as GetUserNameA demands.
        if (len < size_t(BufferSize))
            std::memcpy(buffer.data(), name, len);
    }
    return buffer;
}

namespace {

// The 255-byte buffer for the account the program runs as, filled by the
// system. All NULs when the lookup fails.
QByteArray systemBuffer()
{
#ifdef Q_OS_WIN
    QByteArray buffer(BufferSize, '\0');
    DWORD size = BufferSize;
    // The result is not looked at: a failed call leaves no name before the
    // first NUL, and the name then reads as empty.
    GetUserNameA(buffer.data(), &size);
    return buffer;
#else
    const long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> work(hint > 0 ? size_t(hint) : size_t(16384));
    struct passwd entry;
    struct passwd *found = nullptr;
    for (;;) {
        const int err = getpwuid_r(geteuid(), &entry, work.data(), work.size(), &found);
        if (err == ERANGE && work.size() < (size_t(1) << 20)) {
            work.resize(work.size() * 2);
            continue;
        }
        if (err != 0)
            found = nullptr;
        break;
    }
    return bufferFor(found ? found->pw_name : nullptr);
#endif
}

} // namespace

QString loginName()
{
    const QByteArray buffer = systemBuffer();
#ifdef Q_OS_WIN
    return fromBuffer(Cp932::decode(buffer));
#else
    // The NULs decode to U+0000, so the cut at the first NUL works on the text.
    return fromBuffer(QString::fromLocal8Bit(buffer));
#endif
}

} // namespace UserName
