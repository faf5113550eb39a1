// The disk on Windows: files through their handles, each read and write
// naming its own place in the file.
#include "records/Disk.h"
#include "records/DiskTexts.h"

#ifdef Q_OS_WIN

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <vector>

#include <windows.h>

namespace {

// Names of newer systems that the compiler's headers may lack for the
// Windows version the program is built for; the values are the system's.
// FileRenameInfoEx (Windows 10 1607 and later): a rename with flags.
constexpr auto RenameInfoEx = FILE_INFO_BY_HANDLE_CLASS(22);
constexpr DWORD RenameReplaceIfExists = 0x1; // FILE_RENAME_FLAG_REPLACE_IF_EXISTS
constexpr DWORD RenamePosixSemantics = 0x2;  // FILE_RENAME_FLAG_POSIX_SEMANTICS

// Why a name is not opened: only regular files are read or written. A
// folder of the name is no card file, nor is a device (a name such as NUL
// or COM1 stands for one in every folder) or a pipe.
QString notRegularText(const char *kind)
{
    QString text = QStringLiteral("通常のファイルではありません");
    if (kind)
        text += QStringLiteral("（") + QString::fromUtf8(kind) + QStringLiteral("）");
    return text;
}

// A path as the system's calls take it: backslashes, and the UTF-16 text
// kept alive by the caller's QString.
const wchar_t *wide(const QString &native)
{
    return reinterpret_cast<const wchar_t *>(native.utf16());
}

// An OVERLAPPED that gives a read or write its place in the file. The file
// is opened for synchronous use, so the call still waits for its bytes; the
// place travels with the call, not with the handle, which is what lets
// several threads read one handle at once.
OVERLAPPED placeAt(qint64 pos)
{
    OVERLAPPED at = {};
    at.Offset = DWORD(quint64(pos) & 0xFFFFFFFFu);
    at.OffsetHigh = DWORD(quint64(pos) >> 32);
    return at;
}

// One call moves at most this many bytes (a DWORD count); longer reads and
// writes take several.
constexpr qint64 MaxChunk = qint64(1) << 30;

// Reads up to `len` bytes at `pos`, going on after a short read, and returns
// the bytes read (fewer at the end of the file), or -1 with the error code
// in `err`.
qint64 readFully(HANDLE h, qint64 pos, char *buf, qint64 len, DWORD &err)
{
    if (pos < 0) {
        err = ERROR_NEGATIVE_SEEK;
        return -1;
    }
    qint64 done = 0;
    while (done < len) {
        OVERLAPPED at = placeAt(pos + done);
        DWORD got = 0;
        if (!ReadFile(h, buf + done, DWORD(std::min(len - done, MaxChunk)), &got, &at)) {
            const DWORD e = GetLastError();
            if (e == ERROR_HANDLE_EOF)
                break;
            err = e;
            return -1;
        }
        if (got == 0)
            break;
        done += got;
    }
    return done;
}

// The reason for the system's last error, GetLastError().
Result lastError()
{
    return Result::failure(systemErrorText(int(GetLastError())));
}

class WinFile : public DiskFile
{
public:
    explicit WinFile(HANDLE h) : m_h(h) {}
    ~WinFile() override
    {
        // The system lets go of a lock left at the close only when it finds
        // the time, so a lock is given back first: a second copy started
        // right after this one ends is not refused.
        if (m_locked) {
            OVERLAPPED at = placeAt(LockByte);
            UnlockFileEx(m_h, 0, 1, 0, &at);
        }
        CloseHandle(m_h);
    }

    ResultOf<qint64> size() override
    {
        LARGE_INTEGER n;
        if (!GetFileSizeEx(m_h, &n))
            return lastError();
        return qint64(n.QuadPart);
    }

    ResultOf<qint64> readAt(qint64 pos, char *buf, qint64 len) override
    {
        DWORD err = 0;
        const qint64 got = readFully(m_h, pos, buf, len, err);
        if (got < 0)
            return Result::failure(systemErrorText(int(err)));
        return got;
    }

    // Every read names its own place (readFully), so reads on several
    // threads do not disturb each other.
    bool sharesReads() const override { return true; }

    ResultOf<qint64> writeAt(qint64 pos, const char *buf, qint64 len) override
    {
        if (pos < 0)
            return Result::failure(systemErrorText(ERROR_NEGATIVE_SEEK));
        qint64 done = 0;
        while (done < len) {
            OVERLAPPED at = placeAt(pos + done);
            DWORD put = 0;
            if (!WriteFile(m_h, buf + done, DWORD(std::min(len - done, MaxChunk)), &put, &at))
                return lastError();
            if (put == 0)
                break;
            done += put;
        }
        return done;
    }

    Result truncate(qint64 len) override
    {
        // By the handle, not through the file pointer, which the positional
        // reads and writes leave anywhere.
        FILE_END_OF_FILE_INFO end = {};
        end.EndOfFile.QuadPart = len;
        if (!SetFileInformationByHandle(m_h, FileEndOfFileInfo, &end, sizeof end))
            return lastError();
        return Result();
    }

    Result sync() override
    {
        if (!FlushFileBuffers(m_h))
            return lastError();
        return Result();
    }

    // The index is asked for each time (FAT numbers a file by its place in
    // the folder, which a rename changes); the volume is the one the file
    // was opened on, where it stays. (Wine gives a handle no volume serial
    // once its file was renamed by another handle.)
    ResultOf<FileId> id() override
    {
        BY_HANDLE_FILE_INFORMATION info;
        if (!GetFileInformationByHandle(m_h, &info))
            return lastError();
        FileId id = idFrom(info);
        id.device = m_volume;
        return id;
    }
    void setVolume(quint64 volume) { m_volume = volume; }

    // A Windows lock keeps every other open from reading or writing the
    // bytes it covers, so it is put on one byte far beyond any record,
    // which nothing reads: only another lock meets it. It belongs to this
    // handle and follows the file through a rename.
    Result lock() override
    {
        OVERLAPPED at = placeAt(LockByte);
        if (LockFileEx(m_h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
            m_locked = true;
            return Result();
        }
        const DWORD err = GetLastError();
        if (err != ERROR_LOCK_VIOLATION)
            return Result(); // a file system without locks
        return Result::failure(systemErrorText(int(err)));
    }

    static FileId idFrom(const BY_HANDLE_FILE_INFORMATION &info)
    {
        return FileId{quint64(info.dwVolumeSerialNumber),
                      quint64(info.nFileIndexHigh) << 32 | info.nFileIndexLow};
    }

private:
    static constexpr qint64 LockByte = 0x7FFFFFFFFFFFFFFEll;

    HANDLE m_h;
    quint64 m_volume = 0;
    bool m_locked = false;
};

} // namespace

std::unique_ptr<DiskFile> LocalDisk::open(const QString &path, Mode mode)
{
    m_nameTaken = false;
    const QString native = QDir::toNativeSeparators(path);
    // A folder of the name is refused before the open, which would fail on
    // it with no more than "access denied". (A new exclusive file is always
    // regular; what stands in its way is reported as taken.)
    if (mode != Mode::CreateExclusive) {
        const DWORD attributes = GetFileAttributesW(wide(native));
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            m_error = notRegularText("フォルダー");
            return nullptr;
        }
    }
    // Shared for reading, writing and deleting, as a POSIX open is: another
    // program may still read and write the file (only the lock keeps a
    // second copy of this one out), and a file open here can be renamed,
    // replaced or deleted, so that such a change is noticed (DataFile checks
    // the file's id) rather than refused. CREATE_NEW never follows a link:
    // it fails when anything has the name.
    DWORD access = GENERIC_READ;
    DWORD disposition = OPEN_EXISTING;
    switch (mode) {
    case Mode::ReadOnly: break;
    case Mode::ReadWrite:
    case Mode::CreateNew:
        access |= GENERIC_WRITE;
        disposition = OPEN_ALWAYS;
        break;
    case Mode::CreateExclusive:
        access |= GENERIC_WRITE;
        disposition = CREATE_NEW;
        break;
    }
    const HANDLE h =
        CreateFileW(wide(native), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD err = GetLastError();
        // A folder of the name makes CREATE_NEW fail with "access denied".
        if (mode == Mode::CreateExclusive
            && (err == ERROR_FILE_EXISTS || err == ERROR_ALREADY_EXISTS
                || GetFileAttributesW(wide(native)) != INVALID_FILE_ATTRIBUTES)) {
            m_nameTaken = true;
            m_error = systemErrorText(ERROR_FILE_EXISTS);
        } else {
            m_error = systemErrorText(int(err));
        }
        return nullptr;
    }
    auto file = std::make_unique<WinFile>(h);
    // A device name (NUL, CON, COM1, ...) opens a device in every folder.
    switch (GetFileType(h)) {
    case FILE_TYPE_DISK: break;
    case FILE_TYPE_PIPE: m_error = notRegularText("名前付きパイプ"); return nullptr;
    case FILE_TYPE_CHAR: m_error = notRegularText("デバイス"); return nullptr;
    default: m_error = notRegularText(nullptr); return nullptr;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h, &info)) {
        m_error = systemErrorText(int(GetLastError()));
        return nullptr;
    }
    file->setVolume(info.dwVolumeSerialNumber);
    // CREATE_ALWAYS would refuse a hidden or system file: emptied here.
    if (mode == Mode::CreateNew) {
        if (const Result emptied = file->truncate(0); !emptied.ok()) {
            m_error = emptied.errorString();
            return nullptr;
        }
    }
    return file;
}

bool LocalDisk::remove(const QString &path)
{
    if (!DeleteFileW(wide(QDir::toNativeSeparators(path)))) {
        m_error = systemErrorText(int(GetLastError()));
        return false;
    }
    return true;
}

bool LocalDisk::replace(const QString &from, const QString &to)
{
    return replaceOnWindows(from, to, nullptr);
}

bool LocalDisk::replaceHeld(const QString &from, const QString &to,
                            const std::function<void()> &releaseTarget)
{
    return replaceOnWindows(from, to, &releaseTarget);
}

bool LocalDisk::renameNoReplace(const QString &from, const QString &to)
{
    // Without MOVEFILE_REPLACE_EXISTING the move fails when `to` exists. A
    // file open here (shared for deleting) can be moved.
    if (!MoveFileExW(wide(QDir::toNativeSeparators(from)), wide(QDir::toNativeSeparators(to)),
                     MOVEFILE_WRITE_THROUGH)) {
        m_error = systemErrorText(int(GetLastError()));
        return false;
    }
    return true;
}

bool LocalDisk::syncFolder(const QString &dir)
{
    // MOVEFILE_WRITE_THROUGH already waited for the rename to reach the disk.
    Q_UNUSED(dir);
    return true;
}

QString LocalDisk::entryName(const QString &dir, const QString &name)
{
    // Names are case-blind here: the system finds the entry whatever the
    // letter case asked for and gives its name as the folder spells it.
    // Wildcards are no part of a file's name; a match through the short
    // 8.3 name of another file is none.
    if (name.contains(QLatin1Char('*')) || name.contains(QLatin1Char('?')))
        return name;
    WIN32_FIND_DATAW found;
    const HANDLE h = FindFirstFileW(wide(QDir::toNativeSeparators(dir + name)), &found);
    if (h == INVALID_HANDLE_VALUE)
        return name;
    FindClose(h);
    const QString spelled = QString::fromWCharArray(found.cFileName);
    return spelled.compare(name, Qt::CaseInsensitive) == 0 ? spelled : name;
}

ResultOf<FileId> LocalDisk::idOf(const QString &path)
{
    // Opened for nothing but its attributes, so that no open of another
    // program is in the way; BACKUP_SEMANTICS lets a folder be looked at too.
    // Links are followed, as stat() follows them.
    const HANDLE h = CreateFileW(wide(QDir::toNativeSeparators(path)), FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return lastError();
    BY_HANDLE_FILE_INFORMATION info;
    const bool ok = GetFileInformationByHandle(h, &info);
    const Result failed = ok ? Result() : lastError();
    CloseHandle(h);
    if (!ok)
        return failed;
    return WinFile::idFrom(info);
}

bool LocalDisk::makeFolder(const QString &path)
{
    if (!CreateDirectoryW(wide(QDir::toNativeSeparators(path)), nullptr)) {
        m_error = systemErrorText(int(GetLastError()));
        return false;
    }
    return true;
}

ResultOf<QStringList> LocalDisk::entries(const QString &dir)
{
    // FindFirstFileW, not QDir: QDir says nothing when a folder cannot be read.
    QString pattern = QDir::toNativeSeparators(dir);
    if (!pattern.endsWith(QLatin1Char('\\')))
        pattern += QLatin1Char('\\');
    pattern += QLatin1Char('*');
    WIN32_FIND_DATAW found;
    const HANDLE h = FindFirstFileW(wide(pattern), &found);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD err = GetLastError();
        // A drive's root holds no "." or "..": an empty one finds nothing.
        if (err == ERROR_FILE_NOT_FOUND)
            return QStringList();
        return Result::failure(systemErrorText(int(err)));
    }
    QStringList names;
    DWORD err = 0;
    for (;;) {
        const QString name = QString::fromWCharArray(found.cFileName);
        if (name != QLatin1String(".") && name != QLatin1String(".."))
            names.append(name);
        if (!FindNextFileW(h, &found)) {
            err = GetLastError();
            break;
        }
    }
    FindClose(h);
    if (err != ERROR_NO_MORE_FILES)
        return Result::failure(systemErrorText(int(err)));
    return names;
}

bool LocalDisk::replaceOnWindows(const QString &from, const QString &to,
                                 const std::function<void()> *releaseTarget)
{
    const QString source = QDir::toNativeSeparators(from);
    const QString target = QDir::toNativeSeparators(QFileInfo(to).absoluteFilePath());
    // The rename with POSIX semantics (Windows 10 and later, on NTFS) goes
    // over a file that is open, as a POSIX rename does, when every open of
    // it shares deleting (as this program's do): the file open under `to`
    // stays open, and locked, until the other has taken its name.
    const HANDLE h = CreateFileW(wide(source), DELETE | SYNCHRONIZE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        m_error = systemErrorText(int(GetLastError()));
        return false;
    }
    const qsizetype nameBytes = target.size() * qsizetype(sizeof(wchar_t));
    std::vector<char> buf(sizeof(FILE_RENAME_INFO) + size_t(nameBytes));
    auto *info = reinterpret_cast<FILE_RENAME_INFO *>(buf.data());
    // The flags share their place with ReplaceIfExists, the first member.
    const DWORD flags = RenameReplaceIfExists | RenamePosixSemantics;
    std::memcpy(buf.data(), &flags, sizeof flags);
    info->RootDirectory = nullptr;
    info->FileNameLength = DWORD(nameBytes);
    std::memcpy(info->FileName, target.utf16(), size_t(nameBytes));
    const bool renamed = SetFileInformationByHandle(h, RenameInfoEx, info, DWORD(buf.size()));
    const DWORD err = renamed ? 0 : GetLastError();
    CloseHandle(h);
    if (renamed)
        return true;
    // Older systems, other file systems (FAT, many network folders) and
    // Wine know no such rename; anything else is a real refusal.
    if (err != ERROR_INVALID_PARAMETER && err != ERROR_NOT_SUPPORTED
        && err != ERROR_INVALID_FUNCTION && err != ERROR_CALL_NOT_IMPLEMENTED) {
        m_error = systemErrorText(int(err));
        return false;
    }
    // The plain rename cannot go over a file that is open anywhere: the
    // caller's own open of it is closed just before. Until the rename,
    // another program may open the old file; the rename then fails, since
    // it is open, and the old file keeps its name: the two never both hold
    // the file of that name.
    if (releaseTarget)
        (*releaseTarget)();
    if (!MoveFileExW(wide(source), wide(target),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        m_error = systemErrorText(int(GetLastError()));
        return false;
    }
    return true;
}

#endif
