#include "records/Disk.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <cstring>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#ifdef Q_OS_WIN
#include <QFile>
#include <windows.h>
#else
#include <cerrno>
#include <climits>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>
#endif

namespace {

// Why a copy's source could not give a piece: the file is shorter than it
// was when the copy was planned.
QString sourceCutShortText()
{
    return QStringLiteral("読み込む途中でファイルが短くなりました。"
                          "ほかのプログラムがファイルを書き換えたようです");
}

#ifndef Q_OS_WIN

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

class PosixFile : public DiskFile
{
public:
    explicit PosixFile(int fd) : m_fd(fd) {}
    ~PosixFile() override
    {
        releaseSourceView();
        ::close(m_fd);
    }

    qint64 size() override
    {
        struct stat st;
        if (::fstat(m_fd, &st) != 0)
            return fail();
        return st.st_size;
    }

    qint64 readAt(qint64 pos, char *buf, qint64 len) override
    {
        int err = 0;
        const qint64 got = readFully(m_fd, pos, buf, len, err);
        if (got < 0)
            m_error = systemErrorText(err);
        return got;
    }

    // pread() keeps no state of the file's: only the reason for a failure,
    // which readAtShared() hands back to its own caller.
    bool sharesReads() const override { return true; }
    qint64 readAtShared(qint64 pos, char *buf, qint64 len, QString &error) override
    {
        int err = 0;
        const qint64 got = readFully(m_fd, pos, buf, len, err);
        if (got < 0)
            error = systemErrorText(err);
        return got;
    }

    bool readPieces(Piece *pieces, qsizetype count) override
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
            if (err != 0) {
                m_error = systemErrorText(err);
                return false;
            }
        }
        return true;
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
                m_error = systemErrorText(errno);
                return done;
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
    CopyResult copyFrom(DiskFile &source, qint64 pos, const CopyPiece *pieces,
                        qsizetype count) override
    {
        auto *src = dynamic_cast<PosixFile *>(&source);
        if (!src)
            return DiskFile::copyFrom(source, pos, pieces, count);
        using Status = CopyResult::Status;
        qint64 extent = 0;
        for (qsizetype i = 0; i < count; ++i) {
            if (!pieces[i].bytes && pieces[i].len > 0)
                extent = std::max(extent, pieces[i].from + pieces[i].len);
        }
        const char *map = extent > 0 ? src->sourceView(extent) : nullptr;
        if (extent > 0 && !map) // a file system that maps nothing: read it instead
            return DiskFile::copyFrom(source, pos, pieces, count);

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
                    return {Status::SourceFailed, sourceCutShortText()};
                return {Status::WriteFailed, systemErrorText(errno)};
            }
            if (w == 0)
                return {Status::WriteFailed, QStringLiteral("書き込みが途中で止まりました")};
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
        const qint64 after = src->size();
        if (after < 0)
            return {Status::SourceFailed, src->errorString()};
        if (after < extent)
            return {Status::SourceFailed, sourceCutShortText()};
        return {};
    }
#endif

    void releaseSourceView() override
    {
        if (m_view)
            ::munmap(m_view, size_t(m_viewLen));
        m_view = nullptr;
        m_viewLen = 0;
    }

    bool truncate(qint64 len) override
    {
        if (::ftruncate(m_fd, off_t(len)) != 0) {
            fail();
            return false;
        }
        return true;
    }

    // A hint only: a failure here is the later sync()'s to report.
    void startWriteback(qint64 pos, qint64 len) override
    {
        writeBackSoon(m_fd, pos, len);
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

    QString errorString() const override
    {
        return m_error;
    }

private:
    qint64 fail()
    {
        m_error = systemErrorText(errno);
        return -1;
    }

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
    QString m_error;
    void *m_view = nullptr;
    qint64 m_viewLen = 0;
};

#else

// Codes and names of newer systems that the compiler's headers may lack for
// the Windows version the program is built for; the values are the system's.
constexpr DWORD DiskQuotaExceeded = 1295; // ERROR_DISK_QUOTA_EXCEEDED
constexpr DWORD VirusInfected = 225;      // ERROR_VIRUS_INFECTED
constexpr DWORD VirusDeleted = 226;       // ERROR_VIRUS_DELETED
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

    qint64 size() override
    {
        LARGE_INTEGER n;
        if (!GetFileSizeEx(m_h, &n))
            return fail();
        return n.QuadPart;
    }

    qint64 readAt(qint64 pos, char *buf, qint64 len) override
    {
        DWORD err = 0;
        const qint64 got = readFully(m_h, pos, buf, len, err);
        if (got < 0)
            m_error = systemErrorText(int(err));
        return got;
    }

    // Every read names its own place (readFully), so reads on several
    // threads do not disturb each other; only the reason for a failure is
    // state, and readAtShared() hands that back to its own caller.
    bool sharesReads() const override { return true; }
    qint64 readAtShared(qint64 pos, char *buf, qint64 len, QString &error) override
    {
        DWORD err = 0;
        const qint64 got = readFully(m_h, pos, buf, len, err);
        if (got < 0)
            error = systemErrorText(int(err));
        return got;
    }

    qint64 writeAt(qint64 pos, const char *buf, qint64 len) override
    {
        if (pos < 0) {
            m_error = systemErrorText(ERROR_NEGATIVE_SEEK);
            return -1;
        }
        qint64 done = 0;
        while (done < len) {
            OVERLAPPED at = placeAt(pos + done);
            DWORD put = 0;
            if (!WriteFile(m_h, buf + done, DWORD(std::min(len - done, MaxChunk)), &put, &at)) {
                // What was written before the error still counts.
                if (done == 0)
                    return fail();
                fail();
                return done;
            }
            if (put == 0)
                break;
            done += put;
        }
        return done;
    }

    bool truncate(qint64 len) override
    {
        // By the handle, not through the file pointer, which the positional
        // reads and writes leave anywhere.
        FILE_END_OF_FILE_INFO end = {};
        end.EndOfFile.QuadPart = len;
        if (!SetFileInformationByHandle(m_h, FileEndOfFileInfo, &end, sizeof end)) {
            fail();
            return false;
        }
        return true;
    }

    bool sync() override
    {
        if (!FlushFileBuffers(m_h)) {
            fail();
            return false;
        }
        return true;
    }

    // The index is asked for each time (FAT numbers a file by its place in
    // the folder, which a rename changes); the volume is the one the file
    // was opened on, where it stays. (Wine gives a handle no volume serial
    // once its file was renamed by another handle.)
    std::optional<FileId> id() override
    {
        BY_HANDLE_FILE_INFORMATION info;
        if (!GetFileInformationByHandle(m_h, &info)) {
            fail();
            return std::nullopt;
        }
        FileId id = idFrom(info);
        id.device = m_volume;
        return id;
    }
    void setVolume(quint64 volume) { m_volume = volume; }

    // A Windows lock keeps every other open from reading or writing the
    // bytes it covers, so it is put on one byte far beyond any record,
    // which nothing reads: only another lock meets it. It belongs to this
    // handle and follows the file through a rename.
    bool lock() override
    {
        OVERLAPPED at = placeAt(LockByte);
        if (LockFileEx(m_h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
            m_locked = true;
            return true;
        }
        const DWORD err = GetLastError();
        if (err != ERROR_LOCK_VIOLATION)
            return true; // a file system without locks
        m_error = systemErrorText(int(err));
        return false;
    }

    QString errorString() const override { return m_error; }

    static FileId idFrom(const BY_HANDLE_FILE_INFORMATION &info)
    {
        return FileId{quint64(info.dwVolumeSerialNumber),
                      quint64(info.nFileIndexHigh) << 32 | info.nFileIndexLow};
    }

private:
    static constexpr qint64 LockByte = 0x7FFFFFFFFFFFFFFEll;

    qint64 fail()
    {
        m_error = systemErrorText(int(GetLastError()));
        return -1;
    }

    HANDLE m_h;
    QString m_error;
    quint64 m_volume = 0;
    bool m_locked = false;
};

#endif

} // namespace

DiskFile::CopyResult DiskFile::copyFrom(DiskFile &source, qint64 pos, const CopyPiece *pieces,
                                        qsizetype count)
{
    using Status = CopyResult::Status;
    qint64 total = 0;
    for (qsizetype i = 0; i < count; ++i)
        total += std::max<qint64>(pieces[i].len, 0);
    std::vector<char> buf(static_cast<size_t>(total));

    // Where each piece of the source goes in the buffer, in the source's
    // order: pieces that lie next to each other in the source (cards in
    // reverse order, say) are read with one call, through a staging buffer
    // when they are not next to each other in the buffer as well.
    struct Place
    {
        qint64 from;
        qint64 len;
        qint64 at; // in buf
    };
    std::vector<Place> places;
    qint64 at = 0;
    for (qsizetype i = 0; i < count; ++i) {
        const CopyPiece &c = pieces[i];
        if (c.len <= 0)
            continue;
        if (c.bytes)
            std::memcpy(buf.data() + at, c.bytes, size_t(c.len));
        else
            places.push_back({c.from, c.len, at});
        at += c.len;
    }
    std::stable_sort(places.begin(), places.end(),
                     [](const Place &a, const Place &b) { return a.from < b.from; });
    std::vector<Piece> reads;
    std::vector<std::pair<size_t, size_t>> staged; // [first, last) of places read together
    qint64 stagedBytes = 0;
    for (size_t i = 0; i < places.size();) {
        size_t j = i + 1;
        bool together = true; // next to each other in the buffer too
        while (j < places.size() && places[j].from == places[j - 1].from + places[j - 1].len) {
            together = together && places[j].at == places[j - 1].at + places[j - 1].len;
            ++j;
        }
        const qint64 len = places[j - 1].from + places[j - 1].len - places[i].from;
        if (together) {
            reads.push_back({places[i].from, buf.data() + places[i].at, len, 0});
        } else {
            staged.push_back({i, j});
            reads.push_back({places[i].from, nullptr, len, 0});
            stagedBytes += len;
        }
        i = j;
    }
    std::vector<char> staging(static_cast<size_t>(stagedBytes));
    qint64 stagingAt = 0;
    for (Piece &p : reads) {
        if (!p.buf) {
            p.buf = staging.data() + stagingAt;
            stagingAt += p.len;
        }
    }
    if (!source.readPieces(reads.data(), qsizetype(reads.size())))
        return {Status::SourceFailed, source.errorString()};
    for (const Piece &p : reads) {
        if (p.got != p.len)
            return {Status::SourceFailed, sourceCutShortText()};
    }
    stagingAt = 0;
    for (const auto &[first, last] : staged) {
        for (size_t k = first; k < last; ++k) {
            std::memcpy(buf.data() + places[k].at,
                        staging.data() + stagingAt + (places[k].from - places[first].from),
                        size_t(places[k].len));
        }
        stagingAt += places[last - 1].from + places[last - 1].len - places[first].from;
    }
    const qint64 written = writeAt(pos, buf.data(), total);
    if (written != total) {
        QString reason = errorString();
        if (reason.isEmpty())
            reason = QStringLiteral("書き込みが途中で止まりました");
        return {Status::WriteFailed, reason};
    }
    return {};
}

#ifndef Q_OS_WIN

QString systemErrorText(int err)
{
    const char *japanese = nullptr;
    switch (err) {
    // Room and limits.
    case ENOSPC: japanese = "ディスクの空き領域が足りません"; break;
    case EDQUOT: japanese = "ディスクの使用量の上限に達しています"; break;
    case EFBIG: japanese = "ファイルが大きすぎます"; break;
    case EOVERFLOW: japanese = "ファイルが大きすぎて扱えません"; break;
    case EMFILE:
    case ENFILE: japanese = "開いているファイルが多すぎます"; break;
    case ENOMEM:
    case ENOBUFS: japanese = "メモリーが足りません"; break;
    case EMLINK: japanese = "リンクまたはフォルダー内の項目が多すぎます"; break;
    // Rights.
    case EACCES:
    case EPERM: japanese = "アクセスが許可されていません"; break;
    case EROFS: japanese = "読み取り専用の場所です"; break;
    // Names and what they stand for.
    case ENOENT: japanese = "ファイルまたはフォルダーが見つかりません"; break;
    case ENOTDIR: japanese = "パスの途中にフォルダーではないものがあります"; break;
    case EISDIR: japanese = "ファイルではなくフォルダーです"; break;
    case EEXIST: japanese = "同じ名前のファイルまたはフォルダーがすでにあります"; break;
    case ENOTEMPTY: japanese = "フォルダーが空ではありません"; break;
    case ENAMETOOLONG: japanese = "ファイル名またはパスが長すぎます"; break;
    case ELOOP: japanese = "シンボリックリンクが循環しているか、多すぎます"; break;
    case EXDEV: japanese = "別のドライブへは名前の変更で移せません"; break;
    case ESPIPE: japanese = "パイプなど、位置を指定して読み書きできないものです"; break;
    case ENXIO:
    case ENODEV: japanese = "対応する装置がありません"; break;
    case EINVAL: japanese = "このファイルまたは場所では使えない操作です"; break;
#if defined(ENOTSUP) && defined(EOPNOTSUPP) && ENOTSUP != EOPNOTSUPP
    case ENOTSUP:
#endif
    case EOPNOTSUPP:
    case ENOSYS: japanese = "このファイルシステムでは使えない操作です"; break;
    case EBADF: japanese = "ファイルが正しく開かれていません"; break;
    // The device.
    case EIO: japanese = "ディスクの読み書きでエラーが起きました"; break;
#ifdef EUCLEAN
    case EUCLEAN: japanese = "ファイルシステムが壊れています"; break;
#endif
    case EBADMSG: japanese = "ディスクのデータが壊れています"; break;
#ifdef ENOMEDIUM
    case ENOMEDIUM: japanese = "ドライブにメディアが入っていません"; break;
#endif
#ifdef EMEDIUMTYPE
    case EMEDIUMTYPE: japanese = "ドライブのメディアの種類が違います"; break;
#endif
    // Other programs.
    case EBUSY:
    case ETXTBSY: japanese = "ほかのプログラムが使用中です"; break;
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
        japanese = "一時的に使用できません。しばらくしてからやり直してください";
        break;
    case ENOLCK: japanese = "ファイルをロックできません"; break;
    case EDEADLK: japanese = "ファイルのロックを待つと行き詰まります"; break;
    case EINTR: japanese = "操作が中断されました"; break;
    case ECANCELED: japanese = "操作が取り消されました"; break;
    // Folders on the network (or on a drive whose connection was lost).
    case ETIMEDOUT: japanese = "ネットワークまたは装置の応答がなく、時間切れになりました"; break;
    case ESTALE:
        japanese = "ネットワーク上のファイルが見えなくなりました。フォルダーを開き直してください";
        break;
    case ENOTCONN:
    case ECONNRESET:
    case ECONNABORTED:
    case ECONNREFUSED:
    case EPIPE:
    case ENOLINK: japanese = "ネットワークまたは装置との接続が切れています"; break;
    case ENETDOWN:
    case ENETUNREACH:
    case EHOSTDOWN:
    case EHOSTUNREACH: japanese = "ネットワークにつながりません"; break;
#ifdef EREMOTEIO
    case EREMOTEIO: japanese = "ネットワーク上のディスクの読み書きでエラーが起きました"; break;
#endif
    // Whatever else the system says, the user still reads a Japanese head.
    default: japanese = "予期しないエラーが起きました"; break;
    }
    return QString::fromUtf8(japanese) + QStringLiteral("（") + qt_error_string(err)
           + QStringLiteral("）");
}

#else

QString systemErrorText(int err)
{
    const char *japanese = nullptr;
    switch (DWORD(err)) {
    // Room and limits.
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: japanese = "ディスクの空き領域が足りません"; break;
    case DiskQuotaExceeded: japanese = "ディスクの使用量の上限に達しています"; break;
    case ERROR_FILE_TOO_LARGE: japanese = "ファイルが大きすぎます"; break;
    case ERROR_TOO_MANY_OPEN_FILES: japanese = "開いているファイルが多すぎます"; break;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
    case ERROR_NO_SYSTEM_RESOURCES:
    case ERROR_WORKING_SET_QUOTA: japanese = "メモリーが足りません"; break;
    // Rights.
    case ERROR_ACCESS_DENIED:
    case ERROR_PRIVILEGE_NOT_HELD: japanese = "アクセスが許可されていません"; break;
    case ERROR_WRITE_PROTECT: japanese = "ディスクが書き込み禁止になっています"; break;
    // Names and what they stand for.
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: japanese = "ファイルまたはフォルダーが見つかりません"; break;
    case ERROR_INVALID_DRIVE: japanese = "ドライブが見つかりません"; break;
    case ERROR_DIRECTORY: japanese = "フォルダー名が正しくありません"; break;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        japanese = "同じ名前のファイルまたはフォルダーがすでにあります";
        break;
    case ERROR_DIR_NOT_EMPTY: japanese = "フォルダーが空ではありません"; break;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME: japanese = "ファイル名に使えない文字が含まれています"; break;
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_BUFFER_OVERFLOW: japanese = "ファイル名またはパスが長すぎます"; break;
    case ERROR_CANT_RESOLVE_FILENAME:
        japanese = "シンボリックリンクが循環しているか、多すぎます";
        break;
    case ERROR_NOT_SAME_DEVICE: japanese = "別のドライブへは名前の変更で移せません"; break;
    case ERROR_DELETE_PENDING:
        japanese = "ファイルは削除されるところです（ほかのプログラムが閉じると消えます）";
        break;
    case ERROR_INVALID_PARAMETER:
    case ERROR_INVALID_FUNCTION: japanese = "このファイルまたは場所では使えない操作です"; break;
    case ERROR_NOT_SUPPORTED:
    case ERROR_CALL_NOT_IMPLEMENTED: japanese = "このファイルシステムでは使えない操作です"; break;
    case ERROR_INVALID_HANDLE: japanese = "ファイルが正しく開かれていません"; break;
    case ERROR_NEGATIVE_SEEK: japanese = "ファイルの先頭より前は読み書きできません"; break;
    case ERROR_HANDLE_EOF: japanese = "ファイルの終わりを越えて読もうとしました"; break;
    // The device.
    case ERROR_NOT_READY: japanese = "ドライブの準備ができていません"; break;
    case ERROR_NO_MEDIA_IN_DRIVE: japanese = "ドライブにメディアが入っていません"; break;
    case ERROR_WRONG_DISK:
    case ERROR_MEDIA_CHANGED: japanese = "ドライブのメディアが入れ替えられました"; break;
    case ERROR_DEV_NOT_EXIST:
    case ERROR_DEVICE_NOT_CONNECTED: japanese = "装置がつながっていません"; break;
    case ERROR_CRC:
    case ERROR_SECTOR_NOT_FOUND: japanese = "ディスクのデータが壊れています"; break;
    case ERROR_SEEK:
    case ERROR_WRITE_FAULT:
    case ERROR_READ_FAULT:
    case ERROR_GEN_FAILURE:
    case ERROR_IO_DEVICE: japanese = "ディスクの読み書きでエラーが起きました"; break;
    case ERROR_FILE_CORRUPT:
    case ERROR_DISK_CORRUPT: japanese = "ファイルシステムが壊れています"; break;
    // Other programs.
    case ERROR_SHARING_VIOLATION:
    case ERROR_USER_MAPPED_FILE:
    case ERROR_BUSY:
    case ERROR_PATH_BUSY: japanese = "ほかのプログラムが使用中です"; break;
    case ERROR_LOCK_VIOLATION: japanese = "ほかのプログラムがファイルをロックしています"; break;
    case ERROR_OPERATION_ABORTED: japanese = "操作が取り消されました"; break;
    case VirusInfected:
    case VirusDeleted: japanese = "ウイルス対策ソフトがファイルを使えなくしました"; break;
    // Folders on the network (or on a drive whose connection was lost).
    case ERROR_SEM_TIMEOUT:
        japanese = "ネットワークまたは装置の応答がなく、時間切れになりました";
        break;
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME: japanese = "ネットワーク上の場所が見つかりません"; break;
    case ERROR_NETWORK_ACCESS_DENIED:
        japanese = "ネットワーク上の場所へのアクセスが許可されていません";
        break;
    case ERROR_LOGON_FAILURE: japanese = "ネットワーク上の場所にログオンできません"; break;
    case ERROR_NETNAME_DELETED:
    case ERROR_CONNECTION_ABORTED:
    case ERROR_CONNECTION_REFUSED: japanese = "ネットワークまたは装置との接続が切れています"; break;
    case ERROR_REM_NOT_LIST:
    case ERROR_NETWORK_BUSY:
    case ERROR_NETWORK_UNREACHABLE:
    case ERROR_HOST_UNREACHABLE:
    case ERROR_NO_NETWORK: japanese = "ネットワークにつながりません"; break;
    case ERROR_UNEXP_NET_ERR:
    case ERROR_BAD_NET_RESP:
    case ERROR_NET_WRITE_FAULT:
        japanese = "ネットワーク上のディスクの読み書きでエラーが起きました";
        break;
    // Whatever else the system says, the user still reads a Japanese head.
    default: japanese = "予期しないエラーが起きました"; break;
    }
    // The system's words, not qt_error_string's: that one reads a few codes
    // as errno numbers (2, 13, 24, 28) and gives their POSIX words.
    wchar_t *words = nullptr;
    const DWORD len = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, DWORD(err), 0, reinterpret_cast<LPWSTR>(&words), 0, nullptr);
    QString system = len ? QString::fromWCharArray(words, int(len)).trimmed() : QString();
    if (words)
        LocalFree(words);
    if (system.isEmpty())
        system = QStringLiteral("エラー %1").arg(err);
    return QString::fromUtf8(japanese) + QStringLiteral("（") + system + QStringLiteral("）");
}

#endif

namespace {

#ifndef Q_OS_WIN
// A helper thread of runOnThreads(), started through pthread_create so that
// nothing is allocated on it: the first allocation on a thread gives it a
// heap arena of its own, whose pages stay with the process.
struct Helper
{
    const std::function<void(int)> *work;
    int t;
    pthread_t thread;
};

// A helper's stack: its work goes a few calls deep, never into recursion.
constexpr size_t HelperStack = 1024 * 1024;

void *runHelper(void *arg)
{
    const Helper *h = static_cast<const Helper *>(arg);
    (*h->work)(h->t);
    return nullptr;
}
#endif

} // namespace

void runOnThreads(int threads, const std::function<void(int)> &work)
{
#ifndef Q_OS_WIN
    std::vector<Helper> helpers(size_t(std::max(threads - 1, 0)));
    std::vector<char> started(helpers.size(), 0);
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, HelperStack);
    for (int t = 1; t < threads; ++t) {
        Helper &h = helpers[size_t(t - 1)];
        h.work = &work;
        h.t = t;
        if (pthread_create(&h.thread, &attr, runHelper, &h) == 0)
            started[size_t(t - 1)] = 1;
        else
            work(t); // no thread to be had: this one does that share too
    }
    if (threads > 0)
        work(0);
    for (size_t i = 0; i < helpers.size(); ++i) {
        if (started[i])
            pthread_join(helpers[i].thread, nullptr);
    }
    pthread_attr_destroy(&attr);
#else
    std::vector<std::thread> helpers;
    helpers.reserve(size_t(std::max(threads - 1, 0)));
    for (int t = 1; t < threads; ++t) {
        try {
            helpers.emplace_back(work, t);
        } catch (const std::system_error &) {
            work(t); // no thread to be had: this one does that share too
        }
    }
    if (threads > 0)
        work(0);
    for (std::thread &h : helpers)
        h.join();
#endif
}

void LocalDisk::closeReplaced(std::unique_ptr<DiskFile> file)
{
    if (!file)
        return;
    // The thread owns the file from here; nothing else refers to it. When
    // no thread can be had, the file is closed here.
    DiskFile *owned = file.release();
    try {
        std::thread([owned] { delete owned; }).detach();
    } catch (const std::system_error &) {
        delete owned;
    }
}

std::unique_ptr<DiskFile> LocalDisk::open(const QString &path, Mode mode)
{
    m_nameTaken = false;
#ifndef Q_OS_WIN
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
#else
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
    if (mode == Mode::CreateNew && !file->truncate(0)) {
        m_error = file->errorString();
        return nullptr;
    }
    return file;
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
        m_error = systemErrorText(errno);
        return false;
    }
    return true;
#else
    if (!DeleteFileW(wide(QDir::toNativeSeparators(path)))) {
        m_error = systemErrorText(int(GetLastError()));
        return false;
    }
    return true;
#endif
}

bool LocalDisk::replace(const QString &from, const QString &to)
{
#ifndef Q_OS_WIN
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0) {
        m_error = systemErrorText(errno);
        return false;
    }
    return true;
#else
    return replaceOnWindows(from, to, nullptr);
#endif
}

bool LocalDisk::replaceHeld(const QString &from, const QString &to,
                            const std::function<void()> &releaseTarget)
{
#ifndef Q_OS_WIN
    // A POSIX rename goes over an open file.
    Q_UNUSED(releaseTarget);
    return replace(from, to);
#else
    return replaceOnWindows(from, to, &releaseTarget);
#endif
}

#ifdef Q_OS_WIN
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

bool LocalDisk::renameNoReplace(const QString &from, const QString &to)
{
#ifndef Q_OS_WIN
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
#else
    // Without MOVEFILE_REPLACE_EXISTING the move fails when `to` exists. A
    // file open here (shared for deleting) can be moved.
    if (!MoveFileExW(wide(QDir::toNativeSeparators(from)), wide(QDir::toNativeSeparators(to)),
                     MOVEFILE_WRITE_THROUGH)) {
        m_error = systemErrorText(int(GetLastError()));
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
        m_error = systemErrorText(errno);
        return false;
    }
    const bool ok = ::fsync(fd) == 0;
    if (!ok)
        m_error = systemErrorText(errno);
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
#ifdef Q_OS_WIN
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
#else
    if (QFileInfo::exists(dir + name))
        return name;
    const QStringList entries =
        QDir(dir).entryList({name}, QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    // entryList's name filters ignore letter case; the sorted first match
    // keeps the choice stable when a folder holds several spellings.
    return entries.isEmpty() ? name : entries.first();
#endif
}

std::optional<FileId> LocalDisk::idOf(const QString &path)
{
#ifndef Q_OS_WIN
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) {
        m_error = systemErrorText(errno);
        return std::nullopt;
    }
    return FileId{quint64(st.st_dev), quint64(st.st_ino)};
#else
    // Opened for nothing but its attributes, so that no open of another
    // program is in the way; BACKUP_SEMANTICS lets a folder be looked at too.
    // Links are followed, as stat() follows them.
    const HANDLE h = CreateFileW(wide(QDir::toNativeSeparators(path)), FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        m_error = systemErrorText(int(GetLastError()));
        return std::nullopt;
    }
    BY_HANDLE_FILE_INFORMATION info;
    const bool ok = GetFileInformationByHandle(h, &info);
    if (!ok)
        m_error = systemErrorText(int(GetLastError()));
    CloseHandle(h);
    if (!ok)
        return std::nullopt;
    return WinFile::idFrom(info);
#endif
}

bool LocalDisk::makeFolder(const QString &path)
{
#ifndef Q_OS_WIN
    if (::mkdir(QFile::encodeName(path).constData(), 0777) != 0) {
        m_error = systemErrorText(errno);
        return false;
    }
    return true;
#else
    if (!CreateDirectoryW(wide(QDir::toNativeSeparators(path)), nullptr)) {
        m_error = systemErrorText(int(GetLastError()));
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
        m_error = systemErrorText(errno);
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
        m_error = systemErrorText(err);
        return std::nullopt;
    }
    return names;
#else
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
        m_error = systemErrorText(int(err));
        return std::nullopt;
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
    if (err != ERROR_NO_MORE_FILES) {
        m_error = systemErrorText(int(err));
        return std::nullopt;
    }
    return names;
#endif
}

namespace {

// Tries at a free temporary name before giving up: each is taken only if
// another program made a file of the very same random name.
constexpr int TempNameTries = 100;

// A temporary file's name: the file's own name, a dot, a random part and
// this suffix.
constexpr int RandomPartLength = 8;
constexpr char16_t TempSuffix[] = u".tmp";

// Eight letters and digits (about 47 bits), for a temporary name no user's
// file has.
QString randomNamePart()
{
    static const char chars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString part;
    for (int i = 0; i < RandomPartLength; ++i)
        part += QLatin1Char(chars[QRandomGenerator::global()->bounded(int(sizeof chars) - 1)]);
    return part;
}

// Removes from `dir` the temporary files of earlier writes of `name` that
// were stopped before their rename: `name`, a dot, letters and digits as
// randomNamePart() makes them, and the suffix.
void removeLeftoverTemps(Disk &disk, const QString &dir, const QString &name)
{
    const std::optional<QStringList> names = disk.entries(dir);
    if (!names)
        return;
    const QStringView suffix(TempSuffix);
    for (const QString &entry : *names) {
        if (entry.size() != name.size() + 1 + RandomPartLength + suffix.size()
            || !entry.startsWith(name) || entry.at(name.size()) != QLatin1Char('.')
            || !entry.endsWith(suffix))
            continue;
        const QStringView part = QStringView(entry).mid(name.size() + 1, RandomPartLength);
        const bool ours = std::all_of(part.begin(), part.end(), [](QChar c) {
            return c.unicode() < 128 && (c.isLetter() || c.isDigit());
        });
        if (ours)
            disk.remove(dir + entry);
    }
}

QString shortWriteText(qint64 wanted, qint64 written)
{
    return QStringLiteral("ファイルを最後まで書き込めませんでした（%1 バイトのうち %2 バイト）")
        .arg(wanted)
        .arg(written);
}

} // namespace

Result writeWholeFile(Disk &disk, const QString &dir, const QString &name, WholeFileName match,
                      const QByteArray &bytes)
{
    const QString path = dir + (match == WholeFileName::AnyCase ? disk.entryName(dir, name) : name);
    const bool hadEarlier = disk.exists(path);
    auto fail = [&](const QString &reason) {
        QString text =
            QStringLiteral("%1 を書き出せませんでした。").arg(QDir::toNativeSeparators(path));
        // Said only when there is such a file: the first write has none to keep.
        if (hadEarlier)
            text += QStringLiteral("前に書き出したファイルはそのまま残っています。");
        return Result::failure(text + QLatin1Char('\n') + reason);
    };

    // The temporary name starts with the file's own, so that one left behind
    // by a crash says whose it was. Such a leftover is removed here, by the
    // next write of the same file: nothing else would ever remove it.
    removeLeftoverTemps(disk, dir, path.mid(dir.size()));
    std::unique_ptr<DiskFile> file;
    QString temp;
    for (int i = 0; i < TempNameTries && !file; ++i) {
        temp = path + QLatin1Char('.') + randomNamePart() + QString::fromUtf16(TempSuffix);
        file = disk.open(temp, Disk::Mode::CreateExclusive);
        if (!file && !disk.nameTaken())
            break;
    }
    if (!file)
        return fail(disk.errorString());

    QString reason;
    const qint64 written = file->writeAt(0, bytes.constData(), bytes.size());
    if (written != bytes.size()) {
        // A write that stopped short with no error of its own still fails.
        reason = file->errorString();
        if (reason.isEmpty())
            reason = shortWriteText(bytes.size(), std::max<qint64>(written, 0));
    } else if (!file->sync()) {
        reason = file->errorString();
    } else {
        // A device that drops bytes yet reports them written shows here.
        const qint64 size = file->size();
        if (size < 0)
            reason = file->errorString();
        else if (size != bytes.size())
            reason = shortWriteText(bytes.size(), size);
    }
    file.reset();
    if (reason.isEmpty() && !disk.replace(temp, path))
        reason = disk.errorString();
    if (!reason.isEmpty()) {
        disk.remove(temp);
        return fail(reason);
    }
    // The new file is complete either way; a folder that cannot be flushed
    // only means the rename may not survive a power cut.
    disk.syncFolder(dir);
    return Result();
}
