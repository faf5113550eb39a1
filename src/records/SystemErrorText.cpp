// The reasons a user reads for the system's errors: errno on POSIX
// systems, GetLastError() on Windows.
#include "records/Disk.h"

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#include <cstring>
#endif

#ifndef Q_OS_WIN

// NOLINTNEXTLINE(readability-function-size): a table of texts
QString systemErrorText(int err)
{
    // Points at string literals, which need no freeing. Every way through the switch sets it, the
    // default included, so null never reaches fromUtf8().
    const char *japanese = nullptr;
    // Two case labels with the same value do not compile, and a name the system lacks does not
    // either. That is why codes that are aliases on some systems, or exist only on some, stand
    // inside #if or #ifdef below.
    switch (err) {
    // Room and limits.
    case ENOSPC: japanese = "ディスクの空き領域が足りません"; break;
    case EDQUOT: japanese = "ディスクの使用量の上限に達しています"; break;
    case EFBIG: japanese = "ファイルが大きすぎます"; break;
    case EOVERFLOW: japanese = "ファイルが大きすぎて扱えません"; break;
    // EMFILE is the limit of this process and ENFILE that of the whole system; the user reads the
    // same text for both.
    case EMFILE:
    case ENFILE: japanese = "開いているファイルが多すぎます"; break;
    case ENOMEM:
    case ENOBUFS: japanese = "メモリーが足りません"; break;
    // Making a folder can fail with this too, since each subfolder may count as a link to its
    // parent; hence the text names both links and folder entries.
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
    // A rename cannot move a file between file systems; the data would have to be copied.
    case EXDEV: japanese = "別のドライブへは名前の変更で移せません"; break;
    case ESPIPE: japanese = "パイプなど、位置を指定して読み書きできないものです"; break;
    case ENXIO:
    case ENODEV: japanese = "対応する装置がありません"; break;
    case EINVAL: japanese = "このファイルまたは場所では使えない操作です"; break;
#if defined(ENOTSUP) && defined(EOPNOTSUPP) && ENOTSUP != EOPNOTSUPP
    // On Linux ENOTSUP and EOPNOTSUPP are the same number, and a second label would be a
    // duplicate. Where they differ, both lead to the text below.
    case ENOTSUP:
#endif
    case EOPNOTSUPP:
    case ENOSYS: japanese = "このファイルシステムでは使えない操作です"; break;
    case EBADF: japanese = "ファイルが正しく開かれていません"; break;
    // The device.
    case EIO: japanese = "ディスクの読み書きでエラーが起きました"; break;
#ifdef EUCLEAN
    // Not a POSIX code, so it is compiled in only where the system defines it; the same goes for
    // the two media codes and EREMOTEIO further down.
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
    // ETXTBSY concerns a program file that is being run, which for the user is also a file in use.
    case ETXTBSY: japanese = "ほかのプログラムが使用中です"; break;
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    // EWOULDBLOCK usually equals EAGAIN, and then the label must be left out. Where it has a
    // number of its own, it shares the text.
    case EWOULDBLOCK:
#endif
        japanese = "一時的に使用できません。しばらくしてからやり直してください";
        break;
    case ENOLCK: japanese = "ファイルをロックできません"; break;
    // Reported instead of waiting when two lock holders would wait for each other for ever.
    case EDEADLK: japanese = "ファイルのロックを待つと行き詰まります"; break;
    case EINTR: japanese = "操作が中断されました"; break;
    case ECANCELED: japanese = "操作が取り消されました"; break;
    // Folders on the network (or on a drive whose connection was lost).
    case ETIMEDOUT: japanese = "ネットワークまたは装置の応答がなく、時間切れになりました"; break;
    // A network file handle whose file the server no longer knows. Trying again on the same handle
    // does not help, so the text tells the user to open the folder again.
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
    // The system's own words follow in full-width brackets, so even the general text of the
    // default keeps the exact cause. ENOSPC gives "ディスクの空き領域が足りません（No space left on device）" on an
    // English system.
    return QString::fromUtf8(japanese) + QStringLiteral("（") + qt_error_string(err)
           + QStringLiteral("）");
}

#else

namespace {

// Codes of newer systems that the compiler's headers may lack for the
// Windows version the program is built for; the values are the system's.
constexpr DWORD DiskQuotaExceeded = 1295; // ERROR_DISK_QUOTA_EXCEEDED
// The names differ from the system's on purpose of the preprocessor: where the headers do define
// ERROR_VIRUS_INFECTED, it is a macro and would replace a constant of that name.
constexpr DWORD VirusInfected = 225;      // ERROR_VIRUS_INFECTED
constexpr DWORD VirusDeleted = 226;       // ERROR_VIRUS_DELETED

} // namespace

// NOLINTNEXTLINE(readability-function-size): a table of texts
QString systemErrorText(int err)
{
    const char *japanese = nullptr;
    // GetLastError() gives an unsigned DWORD, which the int parameter holds as a negative number
    // when the top bit is set. The cast restores it: -2147024891 becomes 0x80070005 again.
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
    // Despite its name, the system describes ERROR_BUFFER_OVERFLOW as a file name that is too
    // long, so it belongs here and not with memory.
    case ERROR_BUFFER_OVERFLOW: japanese = "ファイル名またはパスが長すぎます"; break;
    case ERROR_CANT_RESOLVE_FILENAME:
        japanese = "シンボリックリンクが循環しているか、多すぎます";
        break;
    case ERROR_NOT_SAME_DEVICE: japanese = "別のドライブへは名前の変更で移せません"; break;
    // Windows keeps a deleted file's name until the last open handle is closed. Until then the
    // name can be neither opened nor reused, which the text explains.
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
    // A file that a program has mapped into memory cannot be cut short or replaced in place, so it
    // counts as in use.
    case ERROR_USER_MAPPED_FILE:
    case ERROR_BUSY:
    case ERROR_PATH_BUSY: japanese = "ほかのプログラムが使用中です"; break;
    // This one is about a locked range of bytes inside a file that could be opened; a sharing
    // violation refuses the opening itself.
    case ERROR_LOCK_VIOLATION: japanese = "ほかのプログラムがファイルをロックしています"; break;
    case ERROR_OPERATION_ABORTED: japanese = "操作が取り消されました"; break;
    case VirusInfected:
    case VirusDeleted: japanese = "ウイルス対策ソフトがファイルを使えなくしました"; break;
    // Folders on the network (or on a drive whose connection was lost).
    case ERROR_SEM_TIMEOUT:
        // The name speaks of a semaphore, but what the user meets is a network share or a device
        // that did not answer in time.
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
    // With ALLOCATE_BUFFER the system allocates the text and stores its address in `words`, which
    // is why the address of the pointer is passed under a cast. IGNORE_INSERTS leaves placeholders
    // such as %1 as they are; no arguments are given to fill them. The result is the length in
    // characters, 0 on failure.
    const DWORD len = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, DWORD(err), 0, reinterpret_cast<LPWSTR>(&words), 0, nullptr);
    // The system ends its messages with a line break, which would split the sentence before the
    // closing bracket; trimmed() removes it. fromWCharArray() copies the text, so the buffer can
    // be freed next.
    QString system = len ? QString::fromWCharArray(words, int(len)).trimmed() : QString();
    if (words)
        LocalFree(words);
    // Covers a failed call as well as a blank message. A code without a system text, say 99999,
    // then reads "予期しないエラーが起きました（エラー 99999）", so the number is not lost.
    if (system.isEmpty())
        system = QStringLiteral("エラー %1").arg(err);
    // The same form as on POSIX systems: the Japanese reason first, the system's words in
    // full-width brackets.
    return QString::fromUtf8(japanese) + QStringLiteral("（") + system + QStringLiteral("）");
}

#endif
