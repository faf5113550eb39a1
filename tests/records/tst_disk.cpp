#include "common/FaultyDisk.h"
#include "common/Fixtures.h"
#include "records/Disk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace {

const QString NotRegular = QStringLiteral("通常のファイルではありません");

QString kindWords(const QString &kind)
{
    if (kind == QLatin1String("fifo"))
        return QStringLiteral("名前付きパイプ");
    if (kind == QLatin1String("folder"))
        return QStringLiteral("フォルダー");
    if (kind == QLatin1String("device"))
        return QStringLiteral("デバイス");
    return QStringLiteral("ソケット");
}

bool isFifo(const QString &path)
{
#ifdef Q_OS_WIN
    Q_UNUSED(path);
    return false; // no named pipe stands in a folder
#else
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISFIFO(st.st_mode);
#endif
}

// A reason as a user reads it: Japanese words first, then the system's own
// (for errno's `err`; on Windows, for its error code `err`).
// Where the system has no words for the error (Wine, for some codes), the
// number stands in their place.
bool japaneseThenSystem(const QString &reason, int err)
{
    const QString words = systemWords(err);
    return !reason.isEmpty() && reason.at(0).unicode() > 0x7f
           && (words.isEmpty()
                   ? reason.endsWith(QStringLiteral(" %1）").arg(err))
                   : reason.endsWith(QStringLiteral("（") + words + QStringLiteral("）")));
}

// The reason for a name that another file already has.
bool isNameTakenReason(const QString &reason)
{
#ifdef Q_OS_WIN
    return reason == systemErrorText(ERROR_FILE_EXISTS);
#else
    return reason == systemErrorText(EEXIST);
#endif
}

} // namespace

Q_DECLARE_METATYPE(WholeFileName)

class TestDisk : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void onlyRegularFilesAreOpened_data();
    void onlyRegularFilesAreOpened();
    void linkToARegularFileIsFollowed();
    void exclusiveCreateNeverTouchesWhatIsThere_data();
    void exclusiveCreateNeverTouchesWhatIsThere();
    void reasonsUsersMeetHaveJapaneseWords_data();
    void reasonsUsersMeetHaveJapaneseWords();
    void everySystemReasonStartsInJapanese();
    void realFailuresGiveTheJapaneseReason_data();
    void realFailuresGiveTheJapaneseReason();
    void piecesReadAsSingleReadsDo();
    void failedPieceFailsTheWholeList();
    void copyWritesThePiecesAsReadsAndOneWriteWould_data();
    void copyWritesThePiecesAsReadsAndOneWriteWould();
    void copyFailsWhenTheSourceNoLongerHoldsAPiece_data();
    void copyFailsWhenTheSourceNoLongerHoldsAPiece();

    void wholeFileWriteKeepsTheOldFileOnFailure_data();
    void wholeFileWriteKeepsTheOldFileOnFailure();
    void wholeFileWriteLeavesAUsersFilesAlone();
    void wholeFileWriteRemovesWhatACrashLeft();
    void wholeFileWriteTriesAnotherNameWhenOneIsTaken_data();
    void wholeFileWriteTriesAnotherNameWhenOneIsTaken();
    void wholeFileWriteGivesUpWhenEveryNameIsTaken();
    void wholeFileWriteChoosesTheFileByName_data();
    void wholeFileWriteChoosesTheFileByName();

private:
    std::unique_ptr<QTemporaryDir> m_tmp;
    QString dir() const { return m_tmp->path() + QLatin1Char('/'); }
};

void TestDisk::init()
{
    m_tmp = std::make_unique<QTemporaryDir>();
    QVERIFY(m_tmp->isValid());
}

void TestDisk::onlyRegularFilesAreOpened_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("mode");
    const QList<std::pair<const char *, Disk::Mode>> modes = {
        {"read-only", Disk::Mode::ReadOnly},
        {"read-write", Disk::Mode::ReadWrite},
        {"emptied", Disk::Mode::CreateNew},
    };
    for (const char *kind : {"fifo", "folder", "device", "socket"})
        for (const auto &[name, mode] : modes)
            QTest::addRow("%s, %s", kind, name) << QString::fromLatin1(kind) << int(mode);
}

// A named pipe would make a read-only open wait for a writer, and every
// window with it; a device or a folder is no file of cards. Each is refused
// at once with a reason that says what it is, and left as it was.
void TestDisk::onlyRegularFilesAreOpened()
{
    QFETCH(QString, kind);
    QFETCH(int, mode);
    if (const char *why = noSpecialFile(kind))
        QSKIP(why);
    const QString path = dir() + QStringLiteral("KF.DAT");
    QVERIFY(makeSpecialFile(path, kind));
    PipeWatchdog watchdog(path);
    LocalDisk disk;
    QVERIFY(!disk.open(path, Disk::Mode(mode)));
    QVERIFY2(!watchdog.fired(), "the open waited for a writer");
    QCOMPARE(disk.errorString(),
             NotRegular + QStringLiteral("（") + kindWords(kind) + QStringLiteral("）"));
    QVERIFY(!disk.nameTaken());
    if (kind == QLatin1String("fifo"))
        QVERIFY(isFifo(path));
    QCOMPARE(QFileInfo(path).symLinkTarget(),
             kind == QLatin1String("device") ? QStringLiteral("/dev/null") : QString());
}

void TestDisk::linkToARegularFileIsFollowed()
{
    SKIP_WITHOUT_POSIX_LINKS();
    QVERIFY(QDir(dir()).mkdir("real"));
    writeFile(dir() + "real/KF.DAT", "cards");
    QVERIFY(QFile::link(dir() + "real/KF.DAT", dir() + "KF.DAT"));
    LocalDisk disk;
    for (Disk::Mode mode : {Disk::Mode::ReadOnly, Disk::Mode::ReadWrite}) {
        auto f = disk.open(dir() + "KF.DAT", mode);
        QVERIFY2(f, qPrintable(disk.errorString()));
        QCOMPARE(f->size().value_or(-1), 5);
        char buf[5];
        QCOMPARE(f->readAt(0, buf, 5).value_or(-1), 5);
        QCOMPARE(QByteArray(buf, 5), QByteArray("cards"));
    }
    auto f = disk.open(dir() + "KF.DAT", Disk::Mode::ReadWrite);
    QCOMPARE(f->writeAt(5, "!", 1).value_or(-1), 1);
    QCOMPARE(readFile(dir() + "real/KF.DAT"), QByteArray("cards!"));
    QVERIFY(QFileInfo(dir() + "KF.DAT").isSymLink());
}

void TestDisk::exclusiveCreateNeverTouchesWhatIsThere_data()
{
    QTest::addColumn<QString>("there");
    QTest::addColumn<bool>("taken");
    QTest::newRow("nothing: a new empty file") << "nothing" << false;
    QTest::newRow("a file") << "file" << true;
    QTest::newRow("a folder") << "folder" << true;
    QTest::newRow("a link to a file") << "link" << true;
    QTest::newRow("a dangling link") << "dangling" << true;
    QTest::newRow("a named pipe") << "fifo" << true;
}

void TestDisk::exclusiveCreateNeverTouchesWhatIsThere()
{
    QFETCH(QString, there);
    QFETCH(bool, taken);
    const QString path = dir() + "Addkari.DAT";
    const QString target = dir() + "elsewhere";
    if (there == "link" || there == "dangling")
        SKIP_WITHOUT_POSIX_LINKS();
    if (there == "file")
        writeFile(path, "mine");
    else if (there == "link") {
        writeFile(target, "mine");
        QVERIFY(QFile::link(target, path));
    } else if (there == "dangling")
        QVERIFY(QFile::link(target, path));
    else if (there != "nothing") {
        if (const char *why = noSpecialFile(there))
            QSKIP(why);
        QVERIFY(makeSpecialFile(path, there));
    }
    PipeWatchdog watchdog(path);

    LocalDisk disk;
    auto f = disk.open(path, Disk::Mode::CreateExclusive);
    QVERIFY(!watchdog.fired());
    QCOMPARE(bool(f), !taken);
    QCOMPARE(disk.nameTaken(), taken);
    if (!taken) {
        QCOMPARE(f->size().value_or(-1), 0);
        QCOMPARE(f->writeAt(0, "new", 3).value_or(-1), 3);
        QCOMPARE(readFile(path), QByteArray("new"));
        return;
    }
    QVERIFY2(isNameTakenReason(disk.errorString()), qPrintable(disk.errorString()));
    if (there == "file")
        QCOMPARE(readFile(path), QByteArray("mine"));
    if (there == "link")
        QCOMPARE(readFile(target), QByteArray("mine"));
    // The link was not followed: what it points to was not made.
    if (there == "dangling")
        QVERIFY(!QFileInfo::exists(target));
    if (there == "link" || there == "dangling")
        QVERIFY(QFileInfo(path).isSymLink());
}

void TestDisk::reasonsUsersMeetHaveJapaneseWords_data()
{
    QTest::addColumn<int>("err");
    // What opening, reading, writing, flushing, renaming and removing a file
    // can meet, on a local disk, a removable one or a network folder.
#ifdef Q_OS_WIN
    const QList<std::pair<const char *, int>> errors = {
        {"ERROR_FILE_NOT_FOUND", ERROR_FILE_NOT_FOUND},
        {"ERROR_PATH_NOT_FOUND", ERROR_PATH_NOT_FOUND},
        {"ERROR_INVALID_DRIVE", ERROR_INVALID_DRIVE},
        {"ERROR_ACCESS_DENIED", ERROR_ACCESS_DENIED},
        {"ERROR_SHARING_VIOLATION", ERROR_SHARING_VIOLATION},
        {"ERROR_LOCK_VIOLATION", ERROR_LOCK_VIOLATION},
        {"ERROR_DISK_FULL", ERROR_DISK_FULL},
        {"ERROR_HANDLE_DISK_FULL", ERROR_HANDLE_DISK_FULL},
        {"ERROR_DISK_QUOTA_EXCEEDED", 1295},
        {"ERROR_FILE_TOO_LARGE", ERROR_FILE_TOO_LARGE},
        {"ERROR_FILE_EXISTS", ERROR_FILE_EXISTS},
        {"ERROR_ALREADY_EXISTS", ERROR_ALREADY_EXISTS},
        {"ERROR_DIR_NOT_EMPTY", ERROR_DIR_NOT_EMPTY},
        {"ERROR_INVALID_NAME", ERROR_INVALID_NAME},
        {"ERROR_FILENAME_EXCED_RANGE", ERROR_FILENAME_EXCED_RANGE},
        {"ERROR_NOT_SAME_DEVICE", ERROR_NOT_SAME_DEVICE},
        {"ERROR_DELETE_PENDING", ERROR_DELETE_PENDING},
        {"ERROR_TOO_MANY_OPEN_FILES", ERROR_TOO_MANY_OPEN_FILES},
        {"ERROR_NOT_ENOUGH_MEMORY", ERROR_NOT_ENOUGH_MEMORY},
        {"ERROR_NOT_READY", ERROR_NOT_READY},
        {"ERROR_WRITE_PROTECT", ERROR_WRITE_PROTECT},
        {"ERROR_NO_MEDIA_IN_DRIVE", ERROR_NO_MEDIA_IN_DRIVE},
        {"ERROR_DEVICE_NOT_CONNECTED", ERROR_DEVICE_NOT_CONNECTED},
        {"ERROR_CRC", ERROR_CRC},
        {"ERROR_READ_FAULT", ERROR_READ_FAULT},
        {"ERROR_WRITE_FAULT", ERROR_WRITE_FAULT},
        {"ERROR_IO_DEVICE", ERROR_IO_DEVICE},
        {"ERROR_FILE_CORRUPT", ERROR_FILE_CORRUPT},
        {"ERROR_INVALID_PARAMETER", ERROR_INVALID_PARAMETER},
        {"ERROR_NOT_SUPPORTED", ERROR_NOT_SUPPORTED},
        {"ERROR_NEGATIVE_SEEK", ERROR_NEGATIVE_SEEK},
        {"ERROR_USER_MAPPED_FILE", ERROR_USER_MAPPED_FILE},
        {"ERROR_OPERATION_ABORTED", ERROR_OPERATION_ABORTED},
        {"ERROR_BAD_NETPATH", ERROR_BAD_NETPATH},
        {"ERROR_BAD_NET_NAME", ERROR_BAD_NET_NAME},
        {"ERROR_NETNAME_DELETED", ERROR_NETNAME_DELETED},
        {"ERROR_NETWORK_ACCESS_DENIED", ERROR_NETWORK_ACCESS_DENIED},
        {"ERROR_UNEXP_NET_ERR", ERROR_UNEXP_NET_ERR},
        {"ERROR_SEM_TIMEOUT", ERROR_SEM_TIMEOUT},
        {"ERROR_NETWORK_UNREACHABLE", ERROR_NETWORK_UNREACHABLE},
        {"ERROR_LOGON_FAILURE", ERROR_LOGON_FAILURE},
    };
#else
    const QList<std::pair<const char *, int>> errors = {
        {"ENOSPC", ENOSPC},
        {"EDQUOT", EDQUOT},
        {"EFBIG", EFBIG},
        {"EOVERFLOW", EOVERFLOW},
        {"EMFILE", EMFILE},
        {"ENFILE", ENFILE},
        {"ENOMEM", ENOMEM},
        {"EMLINK", EMLINK},
        {"EACCES", EACCES},
        {"EPERM", EPERM},
        {"EROFS", EROFS},
        {"ENOENT", ENOENT},
        {"ENOTDIR", ENOTDIR},
        {"EISDIR", EISDIR},
        {"EEXIST", EEXIST},
        {"ENOTEMPTY", ENOTEMPTY},
        {"ENAMETOOLONG", ENAMETOOLONG},
        {"ELOOP", ELOOP},
        {"EXDEV", EXDEV},
        {"ESPIPE", ESPIPE},
        {"ENXIO", ENXIO},
        {"ENODEV", ENODEV},
        {"EINVAL", EINVAL},
        {"EOPNOTSUPP", EOPNOTSUPP},
        {"ENOSYS", ENOSYS},
        {"EBADF", EBADF},
        {"EIO", EIO},
        {"EBADMSG", EBADMSG},
        {"EBUSY", EBUSY},
        {"ETXTBSY", ETXTBSY},
        {"EAGAIN", EAGAIN},
        {"EWOULDBLOCK", EWOULDBLOCK},
        {"ENOLCK", ENOLCK},
        {"EDEADLK", EDEADLK},
        {"EINTR", EINTR},
        {"ETIMEDOUT", ETIMEDOUT},
        {"ESTALE", ESTALE},
        {"ENOTCONN", ENOTCONN},
        {"ECONNRESET", ECONNRESET},
        {"EHOSTUNREACH", EHOSTUNREACH},
        {"ENETDOWN", ENETDOWN},
#ifdef EUCLEAN
        {"EUCLEAN", EUCLEAN},
#endif
#ifdef ENOMEDIUM
        {"ENOMEDIUM", ENOMEDIUM},
#endif
#ifdef EREMOTEIO
        {"EREMOTEIO", EREMOTEIO},
#endif
    };
#endif
    for (const auto &[name, err] : errors)
        QTest::newRow(name) << err;
}

// Each has words that say what happened, not the general words kept for
// errors nobody expects.
void TestDisk::reasonsUsersMeetHaveJapaneseWords()
{
    QFETCH(int, err);
    const QString reason = systemErrorText(err);
    QVERIFY2(japaneseThenSystem(reason, err), qPrintable(reason));
    QVERIFY2(!reason.startsWith(QStringLiteral("予期しない")), qPrintable(reason));
}

void TestDisk::everySystemReasonStartsInJapanese()
{
#ifdef Q_OS_WIN
    // The codes of the system's base range.
    for (int err = 1; err < 1800; ++err)
        QVERIFY2(japaneseThenSystem(systemErrorText(err), err), qPrintable(QString::number(err)));
#else
    for (int err = 1; err < 134; ++err)
        QVERIFY2(japaneseThenSystem(systemErrorText(err), err), qPrintable(systemErrorText(err)));
#endif
}

void TestDisk::realFailuresGiveTheJapaneseReason_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<int>("err");
#ifdef Q_OS_WIN
    QTest::newRow("a file in the path") << "notdir" << int(ERROR_PATH_NOT_FOUND);
    QTest::newRow("a character no name may hold") << "invalid" << int(ERROR_INVALID_NAME);
    QTest::newRow("a file renamed over a folder") << "over folder" << int(ERROR_ACCESS_DENIED);
#else
    QTest::newRow("a file in the path") << "notdir" << ENOTDIR;
    QTest::newRow("a name too long") << "long" << ENAMETOOLONG;
    QTest::newRow("links in a loop") << "loop" << ELOOP;
    QTest::newRow("a file renamed over a folder") << "over folder" << EISDIR;
    QTest::newRow("a folder renamed over a full one") << "over full folder" << ENOTEMPTY;
#endif
}

void TestDisk::realFailuresGiveTheJapaneseReason()
{
    QFETCH(QString, what);
    QFETCH(int, err);
    LocalDisk disk;
    bool failed = false;
    if (what == "notdir") {
        writeFile(dir() + "file", "x");
        failed = !disk.open(dir() + "file/KF.DAT", Disk::Mode::ReadWrite);
    } else if (what == "invalid") {
        failed = !disk.open(dir() + "K<F>.DAT", Disk::Mode::ReadWrite);
    } else if (what == "long") {
        failed = !disk.open(dir() + QString(300, QLatin1Char('k')), Disk::Mode::ReadWrite);
    } else if (what == "loop") {
        QVERIFY(QFile::link(dir() + "b", dir() + "a"));
        QVERIFY(QFile::link(dir() + "a", dir() + "b"));
        failed = !disk.open(dir() + "a", Disk::Mode::ReadOnly);
    } else if (what == "over folder") {
        writeFile(dir() + "file", "x");
        QVERIFY(QDir(dir()).mkpath("folder/inside"));
        failed = !disk.replace(dir() + "file", dir() + "folder");
    } else {
        QVERIFY(QDir(dir()).mkpath("empty"));
        QVERIFY(QDir(dir()).mkpath("folder/inside"));
        failed = !disk.replace(dir() + "empty", dir() + "folder");
    }
    QVERIFY(failed);
#ifndef Q_OS_WIN
    // ENOTEMPTY and EEXIST both mean a full folder stood in the way.
    if (err == ENOTEMPTY && disk.errorString() == systemErrorText(EEXIST))
        return;
#endif
    QCOMPARE(disk.errorString(), systemErrorText(err));
    QVERIFY2(japaneseThenSystem(disk.errorString(), err), qPrintable(disk.errorString()));
}

// A list long enough to be shared among threads reads, piece for piece,
// what readAt() reads: pieces out of order, next to each other, at the end of
// the file (short) and beyond it (nothing).
void TestDisk::piecesReadAsSingleReadsDo()
{
    QByteArray bytes(100000, Qt::Uninitialized);
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 7 + i / 251);
    writeFile(dir() + "f.bin", bytes);
    LocalDisk disk;
    const std::unique_ptr<DiskFile> f = disk.open(dir() + "f.bin", Disk::Mode::ReadOnly);
    QVERIFY(f);

    std::vector<DiskFile::Piece> pieces;
    std::vector<QByteArray> bufs;
    for (int i = 0; i < 3000; ++i)
        bufs.emplace_back(int(1 + (i * 37) % 200), '?');
    bufs.emplace_back(300, '?'); // at the end of the file
    bufs.emplace_back(10, '?');  // beyond it
    for (size_t i = 0; i < bufs.size(); ++i) {
        qint64 pos = qint64((i * 7919) % 99000);
        if (i == bufs.size() - 2)
            pos = bytes.size() - 100;
        if (i == bufs.size() - 1)
            pos = bytes.size() + 5;
        pieces.push_back({pos, bufs[i].data(), bufs[i].size(), -2});
    }
    const Result read = f->readPieces(pieces.data(), qsizetype(pieces.size()));
    QVERIFY2(read.ok(), qPrintable(read.errorString()));
    for (const DiskFile::Piece &p : pieces) {
        QByteArray single(int(p.len), '?');
        const qint64 got = f->readAt(p.pos, single.data(), p.len).value_or(-1);
        QCOMPARE(p.got, got);
        QCOMPARE(QByteArray(p.buf, int(p.len)), single);
    }
    QCOMPARE(pieces[pieces.size() - 2].got, qint64(100));
    QCOMPARE(pieces.back().got, qint64(0));
}

void TestDisk::failedPieceFailsTheWholeList()
{
    writeFile(dir() + "f.bin", QByteArray(10000, 'x'));
    LocalDisk disk;
    const std::unique_ptr<DiskFile> f = disk.open(dir() + "f.bin", Disk::Mode::ReadOnly);
    QVERIFY(f);
    std::vector<char> buf(2000 * 16);
    std::vector<DiskFile::Piece> pieces;
    for (int i = 0; i < 2000; ++i)
        pieces.push_back({qint64(i * 5), buf.data() + i * 16, 16, 0});
    pieces[1500].pos = -16; // the system refuses a place before the start
    const Result read = f->readPieces(pieces.data(), qsizetype(pieces.size()));
    QVERIFY(!read.ok());
    QVERIFY(!read.errorString().isEmpty());
    QVERIFY(read.errorString().at(0).unicode() > 0x3000); // the reason in Japanese first
}

// copyFrom() as the real file makes it (from a mapping of the source, in
// gathered writes) and as every other file makes it (reads, then one write)
// leaves the same bytes: pieces out of order, next to each other in the
// source (which the mapping writes as one, and the reads read as one, also
// when they are in reverse order), from memory between them, one
// ending at the source's last byte, and more of them than one gathered write
// takes. The target is written from a place inside it, after bytes of its own.
void TestDisk::copyWritesThePiecesAsReadsAndOneWriteWould_data()
{
    QTest::addColumn<bool>("mapped");
    QTest::newRow("straight from the source's pages") << true;
    QTest::newRow("read, then written") << false;
}

void TestDisk::copyWritesThePiecesAsReadsAndOneWriteWould()
{
    QFETCH(bool, mapped);
    QByteArray bytes(300000, Qt::Uninitialized);
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 13 + i / 509);
    writeFile(dir() + "src.bin", bytes);
    writeFile(dir() + "dst.bin", QByteArray(1000, 'T'));
    LocalDisk disk;
    const std::unique_ptr<DiskFile> src = disk.open(dir() + "src.bin", Disk::Mode::ReadOnly);
    const std::unique_ptr<DiskFile> dst = disk.open(dir() + "dst.bin", Disk::Mode::ReadWrite);
    QVERIFY(src && dst);

    const QByteArray memory(700, 'M');
    std::vector<DiskFile::CopyPiece> pieces;
    QByteArray expected = QByteArray(1000, 'T').left(123);
    qint64 from = 0;
    for (int i = 0; i < 3000; ++i) {
        const qint64 len = 1 + (i * 37) % 544;
        if (i % 100 == 99) {
            pieces.push_back({0, len, memory.constData()});
            expected += memory.left(int(len));
            continue;
        }
        if (i % 100 == 50) {
            // Cards next to each other in the source, in reverse order.
            const qint64 base = (qint64(i) * 104729) % (bytes.size() - 5 * 544);
            for (int k = 4; k >= 0; --k) {
                pieces.push_back({base + k * 544, 544, nullptr});
                expected += bytes.mid(int(base + k * 544), 544);
            }
            continue;
        }
        if (i % 3 != 0) // else next to the piece before
            from = (qint64(i) * 7919) % (bytes.size() - 600);
        from = std::min<qint64>(from, bytes.size() - len);
        pieces.push_back({from, len, nullptr});
        expected += bytes.mid(int(from), int(len));
        from += len;
    }
    pieces.push_back({bytes.size() - 544, 544, nullptr});
    expected += bytes.right(544);

    const DiskFile::CopyNames names{QStringLiteral("source"), QStringLiteral("target")};
    const Result r =
        mapped ? dst->copyFrom(*src, 123, pieces.data(), qsizetype(pieces.size()), names)
               : dst->DiskFile::copyFrom(*src, 123, pieces.data(), qsizetype(pieces.size()), names);
    QVERIFY2(r.ok(), qPrintable(r.errorString()));
    dst->releaseSourceView();
    QCOMPARE(readFile(dir() + "dst.bin"), expected);
}

// A piece the source does not hold whole fails the copy as the source's
// fault, with the Japanese reason, and never as a piece of zeros; the
// program goes on (touching a mapping beyond the file's end would end it).
// The source is cut short after a first copy, as another program may cut it
// while the copy runs: well below the piece, or inside the piece's last
// page, where the pages of a mapping read as zeros. A target that refuses
// the write fails it as the target's.
void TestDisk::copyFailsWhenTheSourceNoLongerHoldsAPiece_data()
{
    QTest::addColumn<bool>("mapped");
    QTest::addColumn<qint64>("cutTo"); // the source's length after the first copy
    QTest::addColumn<qint64>("from");
    QTest::addColumn<qint64>("len");
    QTest::addColumn<bool>("readOnlyTarget");
    QTest::addColumn<bool>("sourceFails");

    for (const bool mapped : {true, false}) {
        const QByteArray how = mapped ? "mapped: " : "read: ";
        QTest::newRow(how + "cut far below the piece")
            << mapped << qint64(8192) << qint64(30000) << qint64(544) << false << true;
        QTest::newRow(how + "cut inside the piece's last page")
            << mapped << qint64(39990) << qint64(39000) << qint64(1000) << false << true;
        QTest::newRow(how + "a piece beyond the end, never there")
            << mapped << qint64(-1) << qint64(39900) << qint64(200) << false << true;
        QTest::newRow(how + "the target refuses the write")
            << mapped << qint64(-1) << qint64(1000) << qint64(544) << true << false;
    }
}

void TestDisk::copyFailsWhenTheSourceNoLongerHoldsAPiece()
{
    QFETCH(bool, mapped);
    QFETCH(qint64, cutTo);
    QFETCH(qint64, from);
    QFETCH(qint64, len);
    QFETCH(bool, readOnlyTarget);
    QFETCH(bool, sourceFails);

    writeFile(dir() + "src.bin", QByteArray(40000, 'S'));
    writeFile(dir() + "dst.bin", QByteArray());
    LocalDisk disk;
    const std::unique_ptr<DiskFile> src = disk.open(dir() + "src.bin", Disk::Mode::ReadOnly);
    const std::unique_ptr<DiskFile> dst =
        disk.open(dir() + "dst.bin", readOnlyTarget ? Disk::Mode::ReadOnly : Disk::Mode::ReadWrite);
    QVERIFY(src && dst);
    // Which file failed shows in the name the reason starts with.
    const DiskFile::CopyNames names{QStringLiteral("source"), QStringLiteral("target")};
    auto copy = [&](const DiskFile::CopyPiece &piece) {
        return mapped ? dst->copyFrom(*src, 0, &piece, 1, names)
                      : dst->DiskFile::copyFrom(*src, 0, &piece, 1, names);
    };
    if (!readOnlyTarget) {
        // A first copy of the whole source, which a mapping keeps for the next.
        const Result whole = copy({0, 40000, nullptr});
        QVERIFY2(whole.ok(), qPrintable(whole.errorString()));
    }
    if (cutTo >= 0)
        QVERIFY(QFile::resize(dir() + "src.bin", cutTo));

    const Result r = copy({from, len, nullptr});
    QVERIFY(!r.ok());
    const QString failed = (sourceFails ? names.source : names.target) + QLatin1Char('\n');
    QVERIFY2(r.errorString().startsWith(failed), qPrintable(r.errorString()));
    const QString reason = r.errorString().mid(failed.size());
    QVERIFY(!reason.isEmpty());
    QVERIFY2(reason.at(0).unicode() > 0x3000, qPrintable(reason)); // Japanese first
    if (sourceFails)
        QVERIFY2(reason.contains(QStringLiteral("短くなりました")), qPrintable(reason));
    src->releaseSourceView();
}

void TestDisk::wholeFileWriteKeepsTheOldFileOnFailure_data()
{
    QTest::addColumn<int>("op");
    QTest::addColumn<int>("fault");
    QTest::addColumn<QString>("reason");
    const QString injected = QStringLiteral("injected fault");
    QTest::newRow("create refused")
        << int(FaultyDisk::Op::Open) << int(FaultyDisk::Fault::Fail) << injected;
    QTest::newRow("write refused")
        << int(FaultyDisk::Op::Write) << int(FaultyDisk::Fault::Fail) << injected;
    QTest::newRow("write short") << int(FaultyDisk::Op::Write) << int(FaultyDisk::Fault::ShortWrite)
                                 << injected;
    QTest::newRow("flush refused")
        << int(FaultyDisk::Op::Sync) << int(FaultyDisk::Fault::Fail) << injected;
    QTest::newRow("rename refused")
        << int(FaultyDisk::Op::Replace) << int(FaultyDisk::Fault::Fail) << injected;
    QTest::newRow("half the bytes lost, all reported written")
        << int(FaultyDisk::Op::Write) << int(FaultyDisk::Fault::LostWrite)
        << QStringLiteral(
               "ファイルを最後まで書き込めませんでした（5000 バイトのうち 2500 バイト）");
}

void TestDisk::wholeFileWriteKeepsTheOldFileOnFailure()
{
    QFETCH(int, op);
    QFETCH(int, fault);
    QFETCH(QString, reason);
    writeFile(dir() + "OUT.TXT", "old contents");
    FaultyDisk disk;
    disk.inject(FaultyDisk::Op(op), 1, FaultyDisk::Fault(fault));
    Result w =
        writeWholeFile(disk, dir(), "OUT.TXT", WholeFileName::AnyCase, QByteArray(5000, 'n'));
    QVERIFY(!w.ok());
    // The file by its name, that the earlier one is kept, then the reason.
    QCOMPARE(w.errorString(),
             QDir::toNativeSeparators(dir() + "OUT.TXT")
                 + QStringLiteral(" を書き出せませんでした。"
                                  "前に書き出したファイルはそのまま残っています。\n")
                 + reason);
    QCOMPARE(readFile(dir() + "OUT.TXT"), QByteArray("old contents"));
    QCOMPARE(QDir(dir()).entryList(QDir::Files), QStringList({"OUT.TXT"}));

    disk.clear();
    w = writeWholeFile(disk, dir(), "OUT.TXT", WholeFileName::AnyCase, QByteArray(5000, 'n'));
    QVERIFY2(w.ok(), qPrintable(w.errorString()));
    QCOMPARE(readFile(dir() + "OUT.TXT"), QByteArray(5000, 'n'));
}

// Files that a fixed temporary name could have met: the writer's own file
// is made under a name of its own and leaves every other file as it was.
void TestDisk::wholeFileWriteLeavesAUsersFilesAlone()
{
    const QStringList mine = {"OUT.TXT.new", "OUT.TXT.tmp", "OUT.TXT~", ".OUT.TXT"};
    for (const QString &name : mine)
        writeFile(dir() + name, name.toUtf8());
    LocalDisk disk;
    for (int i = 0; i < 3; ++i) {
        const Result w = writeWholeFile(disk, dir(), "OUT.TXT", WholeFileName::AnyCase,
                                        QByteArray(100 + i, 'n'));
        QVERIFY2(w.ok(), qPrintable(w.errorString()));
    }
    QCOMPARE(readFile(dir() + "OUT.TXT"), QByteArray(102, 'n'));
    for (const QString &name : mine) {
        QVERIFY2(QFileInfo::exists(dir() + name), qPrintable(name));
        QCOMPARE(readFile(dir() + name), name.toUtf8());
    }
    QStringList expected = mine + QStringList{"OUT.TXT"};
    expected.sort();
    QCOMPARE(QDir(dir()).entryList(QDir::Files | QDir::Hidden, QDir::Name), expected);
}

// A program killed during a write leaves its temporary file: the next
// write of the same file removes it, and only such a file.
void TestDisk::wholeFileWriteRemovesWhatACrashLeft()
{
    const QStringList left = {"OUT.TXT.G4pQfSNf.tmp", "OUT.TXT.00000000.tmp"};
    const QStringList kept = {"OUT.TXT.G4pQfSN.tmp",   "OUT.TXT.G4pQ-SNf.tmp",
                              "OUT.TXT.G4pQfSNf.tmp~", "OTHER.TXT.G4pQfSNf.tmp",
                              "OUT.TXTxG4pQfSNf.tmp",  "OUT.TXT.G4pQfSNfAtmp"};
    for (const QString &name : left + kept)
        writeFile(dir() + name, name.toUtf8());
    LocalDisk disk;
    const Result w = writeWholeFile(disk, dir(), "OUT.TXT", WholeFileName::AnyCase, "new contents");
    QVERIFY2(w.ok(), qPrintable(w.errorString()));
    QCOMPARE(readFile(dir() + "OUT.TXT"), QByteArray("new contents"));
    for (const QString &name : kept)
        QCOMPARE(readFile(dir() + name), name.toUtf8());
    QStringList expected = kept + QStringList{"OUT.TXT"};
    expected.sort();
    QCOMPARE(QDir(dir()).entryList(QDir::Files | QDir::Hidden, QDir::Name), expected);
}

void TestDisk::wholeFileWriteTriesAnotherNameWhenOneIsTaken_data()
{
    QTest::addColumn<int>("fault");
    QTest::addColumn<int>("times");
    QTest::newRow("by a file") << int(FaultyDisk::Fault::NameTaken) << 1;
    QTest::newRow("by a dangling link") << int(FaultyDisk::Fault::NameTakenByLink) << 1;
    QTest::newRow("three times in a row") << int(FaultyDisk::Fault::NameTaken) << 3;
}

// Another program makes a file of the temporary name just before it is
// created: that file is left alone and another name is tried.
void TestDisk::wholeFileWriteTriesAnotherNameWhenOneIsTaken()
{
    QFETCH(int, fault);
    QFETCH(int, times);
    if (FaultyDisk::Fault(fault) == FaultyDisk::Fault::NameTakenByLink)
        SKIP_WITHOUT_POSIX_LINKS();
    FaultyDisk disk;
    for (int i = 1; i <= times; ++i)
        disk.inject(FaultyDisk::Op::Open, i, FaultyDisk::Fault(fault));
    const Result w = writeWholeFile(disk, dir(), "OUT.TXT", WholeFileName::AnyCase, "new contents");
    QVERIFY2(w.ok(), qPrintable(w.errorString()));
    QCOMPARE(disk.calls(FaultyDisk::Op::Open), times + 1);
    QCOMPARE(readFile(dir() + "OUT.TXT"), QByteArray("new contents"));

    const QFileInfoList left = QDir(dir()).entryInfoList(QDir::Files | QDir::System | QDir::Hidden);
    QCOMPARE(left.size(), times + 1);
    for (const QFileInfo &info : left) {
        if (info.fileName() == "OUT.TXT")
            continue;
        QVERIFY2(info.fileName().startsWith("OUT.TXT."), qPrintable(info.fileName()));
        if (FaultyDisk::Fault(fault) == FaultyDisk::Fault::NameTaken) {
            QCOMPARE(readFile(info.filePath()), QByteArray("taken"));
        } else {
            QVERIFY(info.isSymLink());
            QVERIFY(!QFileInfo::exists(info.symLinkTarget()));
        }
    }
}

void TestDisk::wholeFileWriteGivesUpWhenEveryNameIsTaken()
{
    writeFile(dir() + "OUT.TXT", "old contents");
    FaultyDisk disk;
    for (int i = 1; i <= 1000; ++i)
        disk.inject(FaultyDisk::Op::Open, i, FaultyDisk::Fault::NameTaken);
    const Result w = writeWholeFile(disk, dir(), "OUT.TXT", WholeFileName::AnyCase, "new contents");
    QVERIFY(!w.ok());
    QVERIFY2(isNameTakenReason(w.errorString().section(QLatin1Char('\n'), -1)),
             qPrintable(w.errorString()));
    QVERIFY(disk.calls(FaultyDisk::Op::Open) < 1000);
    QCOMPARE(readFile(dir() + "OUT.TXT"), QByteArray("old contents"));
    // Only the other program's files besides it: none of the writer's own.
    const QStringList left = QDir(dir()).entryList(QDir::Files);
    QCOMPARE(left.size(), disk.calls(FaultyDisk::Op::Open) + 1);
    for (const QString &name : left)
        if (name != "OUT.TXT")
            QCOMPARE(readFile(dir() + name), QByteArray("taken"));
}

void TestDisk::wholeFileWriteChoosesTheFileByName_data()
{
    QTest::addColumn<WholeFileName>("match");
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QString>("written");
    QTest::addColumn<QStringList>("after");
    const WholeFileName anyCase = WholeFileName::AnyCase;
    const WholeFileName exact = WholeFileName::Exact;
    QTest::newRow("no earlier file: the name as given")
        << anyCase << QStringList() << "OUT.TXT" << QStringList{"OUT.TXT"};
    QTest::newRow("an earlier file in small letters keeps its name")
        << anyCase << QStringList{"out.txt"} << "out.txt" << QStringList{"out.txt"};
    QTest::newRow("mixed letters")
        << anyCase << QStringList{"Out.Txt"} << "Out.Txt" << QStringList{"Out.Txt"};
    // Two spellings of one name in one folder: only where names tell letter
    // case apart.
#ifndef Q_OS_WIN
    QTest::newRow("the exact name wins over another spelling")
        << anyCase << QStringList{"OUT.TXT", "out.txt"} << "OUT.TXT"
        << QStringList{"OUT.TXT", "out.txt"};
    // A name the user typed is written as typed, and never replaces a file
    // of another spelling.
    QTest::newRow("exact: a file of another spelling stays beside it")
        << exact << QStringList{"out.txt", "Out.Txt"} << "OUT.TXT"
        << QStringList{"OUT.TXT", "Out.Txt", "out.txt"};
    QTest::newRow("exact: the file of the name is replaced")
        << exact << QStringList{"OUT.TXT", "out.txt"} << "OUT.TXT"
        << QStringList{"OUT.TXT", "out.txt"};
#else
    // Where names are case-blind, the name typed is the file of another
    // spelling: that file is replaced, one file stays. Its spelling is the
    // system's to choose (Wine keeps the entry's, Windows' own rename may
    // give it the name typed), so that row compares names without case.
    QTest::newRow("exact: a file of another spelling is the file of the name")
        << exact << QStringList{"out.txt"} << "out.txt" << QStringList{"out.txt"};
#endif
}

// As KF.DAT and the Readme are found whatever their letter case, an export
// of a fixed name written again replaces the earlier one rather than
// standing beside it; a name the user typed is taken as it is.
void TestDisk::wholeFileWriteChoosesTheFileByName()
{
    QFETCH(WholeFileName, match);
    QFETCH(QStringList, before);
    QFETCH(QString, written);
    QFETCH(QStringList, after);
    for (const QString &name : before)
        writeFile(dir() + name, "earlier " + name.toUtf8());
    LocalDisk disk;
    const Result w = writeWholeFile(disk, dir(), "OUT.TXT", match, "new contents");
    QVERIFY2(w.ok(), qPrintable(w.errorString()));
    QCOMPARE(readFile(dir() + written), QByteArray("new contents"));
    QStringList names = QDir(dir()).entryList(QDir::Files, QDir::Name);
#ifdef Q_OS_WIN
    if (match == WholeFileName::Exact) {
        for (QStringList *list : {&names, &after})
            for (QString &name : *list)
                name = name.toLower();
    }
#endif
    QCOMPARE(names, after);
    for (const QString &name : before)
        if (name != written)
            QCOMPARE(readFile(dir() + name), "earlier " + name.toUtf8());
}

QTEST_GUILESS_MAIN(TestDisk)
#include "tst_disk.moc"
