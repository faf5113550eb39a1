// Failing disks end to end, through the main window and its commands: a
// read-only data folder, a disk that fills up, and a data file that another
// program deletes or replaces while ケルファ runs. Whatever fails, the user
// is told, KF.DAT holds every card whole (the old file or the new one), and
// an earlier export stays as it was.
//
// The read-only and full-disk cases run the window in a child process
// (fault_child): as an ordinary user, since root may write anywhere; under a
// file-size limit, which must never be put on the test runner itself; or on
// a small tmpfs mounted in a mount namespace of its own.

#include "common/Fixtures.h"
#include "common/WindowHarness.h"
#include "mainwin/AppSetup.h"
#include "mainwin/Form1.h"
#include "records/HorseRec.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <cerrno>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

const QString NotSorted = u"カードを並べ替えられませんでした。データファイルは並べ替える前のままです。"_s;
const QString NotSaved = u"カードは保存されていません。入力した内容は画面に残っています。"_s;
const QString EarlierKept = u"前に書き出したファイルはそのまま残っています。"_s;
const QString StartUpEnds = u"ケルファを終了します。"_s;
const QString Restart = u"ケルファを終了して、起動し直してください。"_s;
const QString NoBackupNoSort =
    u"バックアップを作れないため、並べ替えはしていません。データファイルは元のままです。"_s;
const QString NoBackupNoDelete =
    u"バックアップを作れないため、カードは削除していません。データファイルは元のままです。"_s;
const QString NoBackupNoErase =
    u"バックアップを作れないため、ＫＦ登録は抹消していません。データファイルは元のままです。"_s;

const QStringList ExportNames = {u"KF.TXT"_s, u"KF登録馬.txt"_s, u"KF登録馬.csv"_s};

// Seven cards out of name order, owners numbered, cards 1, 4 and 6 marked.
std::vector<HorseRec> sevenCards()
{
    const QStringList names = {u"Gulch"_s,  u"Avalon"_s, u"Fairy King"_s, u"Bering"_s,
                               u"Danzig"_s, u"Capote"_s, u"Rahy"_s};
    std::vector<HorseRec> out;
    for (int i = 0; i < names.size(); ++i) {
        HorseRec r = makeCard(names.at(i), QString::number(i + 1));
        r.setText(Field::RegDate, u"1998/08/31"_s);
        if (i == 0 || i == 3 || i == 5)
            r.setText(Field::KfMark, registeredMark);
        out.push_back(r);
    }
    return out;
}

QStringList filesIn(const QString &dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// What the child printed for one command.
struct Step
{
    QString command;
    QStringList questions;
    QStringList messages;
    QStringList other; // "lines: ...", "file: ..."
    QString state;
};

struct ChildRun
{
    bool finished = false;
    int exitCode = -1;
    bool started = false;
    QStringList startMessages;
    QList<Step> steps;
    QString output;

    // The step of the nth (from 1) run of `command`.
    const Step *step(const QString &command, int nth = 1) const
    {
        for (const Step &s : steps) {
            if (s.command == command && --nth == 0)
                return &s;
        }
        return nullptr;
    }
};

ChildRun parse(int exitCode, bool finished, const QByteArray &out, const QByteArray &err)
{
    ChildRun run;
    run.finished = finished;
    run.exitCode = exitCode;
    run.output = QString::fromUtf8(out) + QString::fromLocal8Bit(err);
    for (const QString &line : QString::fromUtf8(out).split(u'\n', Qt::SkipEmptyParts)) {
        const QString rest = line.section(u' ', 1).replace(u"\\n"_s, u"\n"_s).replace(u"\\r"_s, u"\r"_s);
        if (line.startsWith(u"start: "_s)) {
            run.started = rest.startsWith(u"ok"_s);
        } else if (line.startsWith(u"> "_s)) {
            run.steps.append({rest, {}, {}, {}, {}});
        } else if (line.startsWith(u"message: "_s)) {
            (run.steps.isEmpty() ? run.startMessages : run.steps.last().messages) << rest;
        } else if (!run.steps.isEmpty()) {
            Step &s = run.steps.last();
            if (line.startsWith(u"question: "_s))
                s.questions << rest;
            else if (line.startsWith(u"state: "_s))
                s.state = rest;
            else
                s.other << line;
        }
    }
    return run;
}

// Runs `program args...` and waits for it.
ChildRun runProcess(const QStringList &command, const QString &home)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    // Somewhere an ordinary user may keep font caches.
    env.insert(u"HOME"_s, home);
    env.insert(u"XDG_CACHE_HOME"_s, home);
    env.insert(u"XDG_RUNTIME_DIR"_s, home);
    p.setProcessEnvironment(env);
    p.start(command.first(), command.mid(1));
    const bool finished = p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit;
    if (!finished) {
        p.kill();
        p.waitForFinished();
    }
    return parse(p.exitCode(), finished, p.readAllStandardOutput(), p.readAllStandardError());
}

// Mounts a tmpfs of `size` on the mount point, copies the source folder
// into it, fills what room is left, runs the command after the four
// arguments, and copies the tmpfs back out before the namespace (and the
// tmpfs with it) goes away.
const QString TmpfsScript = uR"(mnt=$1; src=$2; out=$3; size=$4; shift 4
mount -t tmpfs -o size="$size" kelpha "$mnt" || exit 97
cp -a "$src"/. "$mnt"/ || exit 98
cat /dev/zero > "$mnt/filler" 2>/dev/null
"$@"
rc=$?
cp -a "$mnt"/. "$out"/ || exit 99
exit $rc)"_s;

enum class Full { FileSizeLimit, Tmpfs };

// Modes in QFileDevice's flags: owner, user, group, other.
const auto ReadOnlyForAll = QFileDevice::Permissions(0x5555);    // r-x (files: r--)
const auto ReadWriteForAll = QFileDevice::Permissions(0x7777);   // rwx
const auto OwnerOnlyWrites = QFileDevice::Permissions(0x7755);   // rwxr-xr-x
const auto FileWritableByAll = QFileDevice::Permissions(0x6666); // rw-

} // namespace

class TestDiskFaults : public QObject, protected WindowHarness
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void startUpEndsWhenKfDatCannotBeWritten_data();
    void startUpEndsWhenKfDatCannotBeWritten();
    void readOnlyFolderRefusesWhatNeedsANewFile();
    void readOnlyBackupFolderStopsEveryCommand();

    void newCardOnAFullDisk_data();
    void newCardOnAFullDisk();
    void sortOnAFullDisk_data();
    void sortOnAFullDisk();
    void exportsOnAFullDisk_data();
    void exportsOnAFullDisk();
    void deleteAndEraseOnAFullDisk_data();
    void deleteAndEraseOnAFullDisk();

    void dataFileGoneWhileRunning_data();
    void dataFileGoneWhileRunning();

private:
    QString dir() const { return m_tmp->path() + u'/'; }
    QString folder() const { return dir() + u"data/"_s; }
    QString home() const { return dir() + u"home"_s; }

    // The child on `folder`, started through `wrapper`.
    ChildRun runChild(const QStringList &wrapper, const QString &dataFolder, const QStringList &args);
    // The child on a full disk, with the cards of folder(): returns the run
    // and, in `after`, the folder that holds the files afterwards.
    ChildRun runOnFullDisk(Full how, qint64 fsize, const QStringList &commands, QString *after);
    // The data folder as the child on a full disk sees it.
    QString fullDiskFolder(Full how) const { return how == Full::Tmpfs ? dir() + u"mnt/"_s : folder(); }
    void skipUnlessPossible(Full how);

    // The in-process window, for the cases that need no child, is the
    // harness's, started on folder().
    QString shownName() { return find<QLineEdit>(u"Text1"_s)->text().trimmed(); }
    // The one message the last action showed (questions aside).
    QString newMessage();
    void noMessage();

    // How to run as a user whom permissions apply to; empty when the test
    // runner is one already. m_asUserWhyNot says why that is not possible.
    QStringList m_asUser;
    QString m_asUserWhyNot;
    // How to get a mount namespace for a tmpfs, or why there is none.
    QStringList m_tmpfs;
    QString m_tmpfsWhyNot;

    qsizetype m_seen = 0;
};

void TestDiskFaults::initTestCase()
{
    registerFontSubstitutions();

    // Root ignores permissions: look for a way to run the child as someone
    // whom a read-only folder really refuses.
    QTemporaryDir probe;
    QVERIFY(probe.isValid());
    QVERIFY(QFile::setPermissions(probe.path(), OwnerOnlyWrites));
    const QString ro = probe.path() + u"/ro"_s;
    QVERIFY(QDir().mkdir(ro));
    QVERIFY(QFile::setPermissions(ro, ReadOnlyForAll));
    auto refused = [&](const QStringList &wrapper) {
        QFile::remove(ro + u"/x"_s);
        QProcess p;
        p.start(wrapper.isEmpty() ? u"sh"_s : wrapper.first(),
                wrapper.mid(1) + (wrapper.isEmpty() ? QStringList() : QStringList{u"sh"_s})
                    + QStringList{u"-c"_s, u"echo x > \"$1\"/x"_s, u"sh"_s, ro});
        return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit
               && p.exitCode() != 0 && !QFileInfo::exists(ro + u"/x"_s);
    };
    const QStringList setpriv = {u"setpriv"_s, u"--reuid=65534"_s, u"--regid=65534"_s,
                                 u"--clear-groups"_s};
    const QStringList userns = {u"unshare"_s, u"--user"_s, u"--map-user=1000"_s};
    if (refused({})) {
        m_asUser.clear();
    } else if (!QStandardPaths::findExecutable(u"setpriv"_s).isEmpty() && refused(setpriv)) {
        m_asUser = setpriv;
    } else if (!QStandardPaths::findExecutable(u"unshare"_s).isEmpty() && refused(userns)) {
        m_asUser = userns;
    } else {
        m_asUserWhyNot = u"this user may write into a read-only folder, and neither setpriv nor "
                         "unshare --user runs the program as one who may not"_s;
    }
    QFile::remove(ro + u"/x"_s);

    // A tmpfs of our own, for a disk that really fills: a mount namespace
    // needs root, or else a user namespace of its own around it.
    QString why;
    for (const QStringList &wrapper : {QStringList{u"unshare"_s, u"-m"_s},
                                       QStringList{u"unshare"_s, u"-r"_s, u"-m"_s}}) {
        QProcess p;
        p.start(wrapper.first(),
                wrapper.mid(1)
                    + QStringList{u"sh"_s, u"-c"_s,
                                  u"mount -t tmpfs -o size=16k kelpha \"$1\" && echo x > \"$1\"/x"_s,
                                  u"sh"_s, ro});
        if (p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0) {
            m_tmpfs = wrapper;
            break;
        }
        why += u"\n"_s + wrapper.join(u' ') + u": "_s
               + QString::fromLocal8Bit(p.readAllStandardError()).trimmed();
    }
    if (m_tmpfs.isEmpty())
        m_tmpfsWhyNot = u"no tmpfs can be mounted in a mount namespace of its own here"_s + why;
}

void TestDiskFaults::init()
{
    setUpWindowTest();
    // An ordinary user must be able to reach the folders below.
    QVERIFY(QFile::setPermissions(m_tmp->path(), OwnerOnlyWrites));
    QVERIFY(QDir().mkdir(folder()));
    QVERIFY(QDir().mkdir(home()));
    QVERIFY(QFile::setPermissions(home(), ReadWriteForAll));
    m_seen = 0;
}

void TestDiskFaults::cleanup()
{
    tearDownWindowTest();
    // A folder left read-only would stop QTemporaryDir from removing it.
    if (QFileInfo::exists(folder()))
        QFile::setPermissions(folder(), OwnerOnlyWrites);
}

ChildRun TestDiskFaults::runChild(const QStringList &wrapper, const QString &dataFolder,
                                  const QStringList &args)
{
    return runProcess(wrapper + QStringList{QStringLiteral(KELPHA_FAULT_CHILD), dataFolder} + args,
                      home());
}

void TestDiskFaults::skipUnlessPossible(Full how)
{
    if (how == Full::Tmpfs && !m_tmpfsWhyNot.isEmpty())
        QSKIP(qPrintable(m_tmpfsWhyNot));
}

ChildRun TestDiskFaults::runOnFullDisk(Full how, qint64 fsize, const QStringList &commands,
                                       QString *after)
{
    if (how == Full::FileSizeLimit) {
        // The limit is set by the child on itself, after its start-up.
        *after = folder();
        return runChild({}, folder(), QStringList{u"--fsize=%1"_s.arg(fsize)} + commands);
    }
    const QString mnt = fullDiskFolder(how);
    *after = dir() + u"out/"_s;
    QDir().mkdir(mnt);
    QDir().mkdir(*after);
    // 64 KiB: room for the cards before the filler takes the rest.
    return runProcess(m_tmpfs
                          + QStringList{u"sh"_s, u"-c"_s, TmpfsScript, u"sh"_s, mnt, folder(), *after,
                                        u"64k"_s, QStringLiteral(KELPHA_FAULT_CHILD), mnt}
                          + commands,
                      home());
}

// ---- A read-only data folder -------------------------------------------------

void TestDiskFaults::startUpEndsWhenKfDatCannotBeWritten_data()
{
    QTest::addColumn<bool>("kfDatThere");
    QTest::addColumn<bool>("folderWritable");
    QTest::newRow("KF.DAT read-only in a read-only folder: the message names it, the program ends")
        << true << false;
    QTest::newRow("KF.DAT read-only in a writable folder: the message names it, the program ends")
        << true << true;
    QTest::newRow("no KF.DAT in a read-only folder: none is created, the program ends")
        << false << false;
}

// KF.DAT is opened for reading and writing once, at the start. A file that
// cannot be written is refused there, before any card is shown: the user
// would otherwise type a card that can never be saved.
void TestDiskFaults::startUpEndsWhenKfDatCannotBeWritten()
{
    if (!m_asUserWhyNot.isEmpty())
        QSKIP(qPrintable(m_asUserWhyNot));
    QFETCH(bool, kfDatThere);
    QFETCH(bool, folderWritable);

    const QString kfDat = folder() + u"KF.DAT"_s;
    const QByteArray before = cardBytes(sevenCards());
    const QDateTime stamp(QDate(2001, 2, 3), QTime(4, 5, 6));
    if (kfDatThere) {
        writeFile(kfDat, before);
        QFile f(kfDat);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.setFileTime(stamp, QFileDevice::FileModificationTime));
        f.close();
        QVERIFY(QFile::setPermissions(kfDat, QFileDevice::ReadOwner | QFileDevice::ReadGroup
                                                 | QFileDevice::ReadOther));
    }
    QVERIFY(QFile::setPermissions(folder(), folderWritable ? ReadWriteForAll : ReadOnlyForAll));

    const ChildRun run = runChild(m_asUser, folder(), {});
    QVERIFY2(run.finished, qPrintable(run.output));
    QCOMPARE(run.exitCode, 2);
    QVERIFY(!run.started);
    QCOMPARE(run.startMessages.size(), 1);
    const QString &msg = run.startMessages.first();
    QVERIFY2(msg.contains(u"データファイル %1 を開けません。"_s.arg(QDir::toNativeSeparators(kfDat))),
             qPrintable(msg));
    QVERIFY2(msg.contains(qt_error_string(EACCES)), qPrintable(msg));
    QVERIFY2(msg.endsWith(StartUpEnds), qPrintable(msg));

    QCOMPARE(filesIn(folder()), kfDatThere ? QStringList{u"KF.DAT"_s} : QStringList{});
    if (kfDatThere) {
        QCOMPARE(readFile(kfDat), before);
        QCOMPARE(QFileInfo(kfDat).lastModified(), stamp);
    }
}

// KF.DAT may be written, but nothing may be created beside it: saves work,
// and the sort (whose backup needs a folder of its own) and the exports,
// which need a file of their own, say so and leave every file as it was.
void TestDiskFaults::readOnlyFolderRefusesWhatNeedsANewFile()
{
    if (!m_asUserWhyNot.isEmpty())
        QSKIP(qPrintable(m_asUserWhyNot));
    const QString kfDat = folder() + u"KF.DAT"_s;
    const std::vector<HorseRec> cards = sevenCards();
    writeRecords(folder(), cards);
    QVERIFY(QFile::setPermissions(kfDat, FileWritableByAll));
    for (const QString &name : ExportNames)
        writeFile(folder() + name, "earlier " + name.toUtf8() + "\r\n");
    QVERIFY(QFile::setPermissions(folder(), ReadOnlyForAll));

    const ChildRun run = runChild(m_asUser, folder(),
                                  {u"new:Eclipse"_s, u"sort"_s, u"kftxt"_s, u"kflist-txt"_s,
                                   u"kflist-csv"_s, u"asksave"_s});
    QVERIFY2(run.finished && run.exitCode == 0, qPrintable(run.output));
    const QString denied = qt_error_string(EACCES);

    const Step *saved = run.step(u"new:Eclipse"_s);
    QVERIFY(saved);
    QVERIFY2(saved->messages.isEmpty(), qPrintable(saved->messages.join(u'\n')));
    QCOMPARE(saved->state, u"8/7 count=8 name=Eclipse"_s);

    const Step *sort = run.step(u"sort"_s);
    QVERIFY(sort);
    QCOMPARE(sort->messages.size(), 1);
    QVERIFY2(sort->messages.first().startsWith(NoBackupNoSort), qPrintable(sort->messages.first()));
    QVERIFY(sort->messages.first().contains(u"バックアップ用のフォルダー %1 を作れません。"_s.arg(
        QDir::toNativeSeparators(folder() + u"backup/"_s))));
    QVERIFY(sort->messages.first().contains(denied));
    // Not sorted, so the card on show stays.
    QCOMPARE(sort->state, u"8/7 count=8 name=Eclipse"_s);

    const QStringList exports = {u"kftxt"_s, u"kflist-txt"_s, u"kflist-csv"_s};
    for (int i = 0; i < exports.size(); ++i) {
        const Step *s = run.step(exports.at(i));
        QVERIFY(s);
        QCOMPARE(s->questions, QStringList{u"ファイル作成確認"_s});
        QCOMPARE(s->messages.size(), 1);
        const QString &msg = s->messages.first();
        QVERIFY2(msg.startsWith(u"%1 を書き出せませんでした。"_s.arg(
                     QDir::toNativeSeparators(folder() + ExportNames.at(i)))),
                 qPrintable(msg));
        QVERIFY2(msg.contains(EarlierKept) && msg.contains(denied), qPrintable(msg));
    }

    // The new card was appended whole; the other cards and the earlier
    // exports are byte for byte as they were, and nothing else was made.
    const QByteArray now = readFile(kfDat);
    QCOMPARE(now.size(), 8 * HorseRec::Size);
    QCOMPARE(now.left(7 * HorseRec::Size), cardBytes(cards));
    QCOMPARE(recordAt(now, 8).text(Field::HorseName).trimmed(), u"Eclipse"_s);
    for (const QString &name : ExportNames)
        QCOMPARE(readFile(folder() + name), "earlier " + name.toUtf8() + "\r\n");
    // The question about edits is turned off for the run, though kelpha.ini
    // cannot be written; nothing is said about it.
    const Step *ask = run.step(u"asksave"_s);
    QVERIFY(ask);
    QVERIFY2(ask->messages.isEmpty(), qPrintable(ask->messages.join(u'\n')));
    QCOMPARE(ask->other, QStringList{u"asksave: off"_s});

    QStringList expected = ExportNames + QStringList{u"KF.DAT"_s};
    expected.sort();
    QCOMPARE(filesIn(folder()), expected);
    QVERIFY(!QFileInfo::exists(folder() + u"backup"_s));
}

// The backup folder is there but read-only: no generation can be added, so
// neither the commands that rewrite KF.DAT nor a restore are carried out,
// and KF.DAT and the generation are as they were.
void TestDiskFaults::readOnlyBackupFolderStopsEveryCommand()
{
    if (!m_asUserWhyNot.isEmpty())
        QSKIP(qPrintable(m_asUserWhyNot));
    const QString kfDat = folder() + u"KF.DAT"_s;
    const QByteArray before = cardBytes(sevenCards());
    writeFile(kfDat, before);
    QVERIFY(QFile::setPermissions(kfDat, FileWritableByAll));
    QVERIFY(QFile::setPermissions(folder(), ReadWriteForAll));
    const QString backups = folder() + u"backup/"_s;
    QVERIFY(QDir().mkdir(backups));
    const QString generation = u"KF-20261220-153012-sort.DAT"_s;
    const QByteArray older = cardBytes({makeCard(u"Older"_s, u"1"_s), makeCard(u"Other"_s, u"2"_s)});
    writeFile(backups + generation, older);
    QVERIFY(QFile::setPermissions(backups, ReadOnlyForAll));
    auto writable = qScopeGuard([&] { QFile::setPermissions(backups, OwnerOnlyWrites); });

    const ChildRun run = runChild(m_asUser, folder(),
                                  {u"sort"_s, u"delete"_s, u"erase"_s, u"restore"_s});
    QVERIFY2(run.finished && run.exitCode == 0, qPrintable(run.output));

    const QString refused = u"バックアップ %1"_s.arg(QDir::toNativeSeparators(backups));
    const std::pair<QString, QString> outcomes[] = {
        {u"sort"_s, NoBackupNoSort},
        {u"delete"_s, NoBackupNoDelete},
        {u"erase"_s, NoBackupNoErase},
        {u"restore"_s, u"今のデータファイルのバックアップを作れないため、バックアップから戻していません。"_s},
    };
    for (const auto &[command, outcome] : outcomes) {
        const Step *s = run.step(command);
        QVERIFY(s);
        QCOMPARE(s->messages.size(), 1);
        const QString &msg = s->messages.first();
        QVERIFY2(msg.startsWith(outcome) && msg.contains(refused)
                     && msg.contains(qt_error_string(EACCES)),
                 qPrintable(msg));
        QCOMPARE(s->state, u"1/7 count=7 name=Gulch"_s);
    }
    QCOMPARE(readFile(kfDat), before);
    QCOMPARE(filesIn(backups), QStringList{generation});
    QCOMPARE(readFile(backups + generation), older);
    QCOMPARE(filesIn(folder()), QStringList{u"KF.DAT"_s});
}

// ---- A full disk ---------------------------------------------------------------

namespace {
void addFullDiskRows()
{
    QTest::addColumn<int>("how");
    QTest::addColumn<int>("reason");
    QTest::newRow("a file-size limit (EFBIG)") << int(Full::FileSizeLimit) << EFBIG;
    QTest::newRow("a full tmpfs (ENOSPC)") << int(Full::Tmpfs) << ENOSPC;
}
} // namespace

void TestDiskFaults::newCardOnAFullDisk_data()
{
    addFullDiskRows();
}

// KF.DAT's last page has room for part of a record: the write gets that far
// and stops. The part written is cut off again, the typed card stays on
// screen, and once there is room the same save appends it whole.
void TestDiskFaults::newCardOnAFullDisk()
{
    QFETCH(int, how);
    QFETCH(int, reason);
    skipUnlessPossible(Full(how));
    const std::vector<HorseRec> cards = sevenCards();
    const QByteArray before = cardBytes(cards);
    writeRecords(folder(), cards);

    QString after;
    const ChildRun run = runOnFullDisk(Full(how), before.size() + 100,
                                       {u"new:Eclipse"_s, u"hash"_s, u"free"_s, u"save"_s}, &after);
    QVERIFY2(run.finished && run.exitCode == 0, qPrintable(run.output));

    const Step *full = run.step(u"new:Eclipse"_s);
    QVERIFY(full);
    QCOMPARE(full->messages.size(), 1);
    const QString &msg = full->messages.first();
    QVERIFY2(msg.startsWith(u"データファイル %1 に書き込めません。"_s.arg(
                 QDir::toNativeSeparators(fullDiskFolder(Full(how)) + u"KF.DAT"_s))),
             qPrintable(msg));
    QVERIFY2(msg.contains(qt_error_string(reason)) && msg.endsWith(NotSaved), qPrintable(msg));
    QCOMPARE(full->state, u"8/7 count=7 name=Eclipse"_s);
    // Right after the failed save KF.DAT is the old file, not a record longer
    // nor a part of one.
    QCOMPARE(run.step(u"hash"_s)->other,
             QStringList{u"file: KF.DAT %1 %2"_s.arg(before.size()).arg(sha1Hex(before))});

    const Step *saved = run.step(u"save"_s);
    QVERIFY(saved);
    QVERIFY2(saved->messages.isEmpty(), qPrintable(saved->messages.join(u'\n')));
    QCOMPARE(saved->state, u"8/7 count=8 name=Eclipse"_s);
    const QByteArray now = readFile(after + u"KF.DAT"_s);
    QCOMPARE(now.size(), 8 * HorseRec::Size);
    QCOMPARE(now.left(before.size()), before);
    QCOMPARE(recordAt(now, 8).text(Field::HorseName).trimmed(), u"Eclipse"_s);
}

void TestDiskFaults::sortOnAFullDisk_data()
{
    addFullDiskRows();
}

// The backup of KF.DAT does not fit: its temporary file goes, the sort is not
// begun, KF.DAT stays the old file, and a sort once there is room keeps its
// backup and orders the file.
void TestDiskFaults::sortOnAFullDisk()
{
    QFETCH(int, how);
    QFETCH(int, reason);
    skipUnlessPossible(Full(how));
    const std::vector<HorseRec> cards = sevenCards();
    const QByteArray before = cardBytes(cards);
    writeRecords(folder(), cards);

    QString after;
    const ChildRun run = runOnFullDisk(Full(how), 3 * HorseRec::Size,
                                       {u"sort"_s, u"hash"_s, u"free"_s, u"sort"_s}, &after);
    QVERIFY2(run.finished && run.exitCode == 0, qPrintable(run.output));

    const Step *full = run.step(u"sort"_s);
    QVERIFY(full);
    QCOMPARE(full->messages.size(), 1);
    const QString &msg = full->messages.first();
    QVERIFY2(msg.startsWith(NoBackupNoSort) && msg.contains(u"に書き込めません。"_s)
                 && msg.contains(qt_error_string(reason)),
             qPrintable(msg));
    QCOMPARE(full->state, u"1/7 count=7 name=Gulch"_s);
    QCOMPARE(run.step(u"hash"_s)->other,
             QStringList{u"file: KF.DAT %1 %2"_s.arg(before.size()).arg(sha1Hex(before))});

    const Step *sorted = run.step(u"sort"_s, 2);
    QVERIFY(sorted);
    QVERIFY2(sorted->messages.isEmpty(), qPrintable(sorted->messages.join(u'\n')));
    QCOMPARE(sorted->state, u"1/7 count=7 name=Avalon"_s);
    const QByteArray now = readFile(after + u"KF.DAT"_s);
    QCOMPARE(namesIn(now), QStringList({u"Avalon"_s, u"Bering"_s, u"Capote"_s, u"Danzig"_s,
                                        u"Fairy King"_s, u"Gulch"_s, u"Rahy"_s}));
    // Each card whole, as it was.
    for (int n = 1; n <= 7; ++n) {
        const HorseRec r = recordAt(now, n);
        const int from = r.text(Field::OwnerName).trimmed().toInt();
        QVERIFY(from >= 1 && from <= 7);
        QVERIFY(r == cards[size_t(from - 1)]);
    }
    QVERIFY(!filesIn(after).contains(u"Addkari.DAT"_s));
    // One generation, the file before the sort; no part of the failed one.
    const QStringList generations = filesIn(after + u"backup"_s);
    QCOMPARE(generations.size(), 1);
    QVERIFY2(generations.first().endsWith(u"-sort.DAT"_s), qPrintable(generations.first()));
    QCOMPARE(readFile(after + u"backup/"_s + generations.first()), before);
}

void TestDiskFaults::exportsOnAFullDisk_data()
{
    addFullDiskRows();
}

// Each export is written beside its earlier file and renamed over it only
// when whole: on a full disk the earlier file stays, and no part-written
// file is left.
void TestDiskFaults::exportsOnAFullDisk()
{
    QFETCH(int, how);
    QFETCH(int, reason);
    skipUnlessPossible(Full(how));
    const std::vector<HorseRec> cards = sevenCards();
    writeRecords(folder(), cards);
    for (const QString &name : ExportNames)
        writeFile(folder() + name, "earlier " + name.toUtf8() + "\r\n");

    // 100 bytes: less than any of the three files.
    QString after;
    const ChildRun run = runOnFullDisk(
        Full(how), 100, {u"kftxt"_s, u"kflist-txt"_s, u"kflist-csv"_s, u"free"_s, u"kftxt"_s}, &after);
    QVERIFY2(run.finished && run.exitCode == 0, qPrintable(run.output));

    const QStringList exports = {u"kftxt"_s, u"kflist-txt"_s, u"kflist-csv"_s};
    for (int i = 0; i < exports.size(); ++i) {
        const Step *s = run.step(exports.at(i));
        QVERIFY(s);
        QCOMPARE(s->messages.size(), 1);
        const QString &msg = s->messages.first();
        QVERIFY2(msg.contains(ExportNames.at(i) + u" を書き出せませんでした。"_s) && msg.contains(EarlierKept)
                     && msg.contains(qt_error_string(reason)),
                 qPrintable(msg));
    }
    for (const QString &name : ExportNames.mid(1))
        QCOMPARE(readFile(after + name), "earlier " + name.toUtf8() + "\r\n");
    // With room again the export is written whole: a line of 163 bytes a card.
    const Step *again = run.step(u"kftxt"_s, 2);
    QVERIFY(again && again->messages.isEmpty());
    QCOMPARE(readFile(after + u"KF.TXT"_s).size(), 7 * 163);
    QCOMPARE(readFile(after + u"KF.DAT"_s), cardBytes(cards));
    QStringList expected = ExportNames + QStringList{u"KF.DAT"_s};
    expected.sort();
    QStringList left = filesIn(after);
    left.removeAll(u"filler"_s);
    QCOMPARE(left, expected);
}

void TestDiskFaults::deleteAndEraseOnAFullDisk_data()
{
    QTest::addColumn<int>("how");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("outcome");

    QTest::newRow("delete, file-size limit: no room for the backup, nothing changed")
        << int(Full::FileSizeLimit) << u"delete"_s << NoBackupNoDelete;
    QTest::newRow("delete, full tmpfs: no room for the backup, nothing changed")
        << int(Full::Tmpfs) << u"delete"_s << NoBackupNoDelete;
    QTest::newRow("erase, file-size limit: no room for the backup, every mark kept")
        << int(Full::FileSizeLimit) << u"erase"_s << NoBackupNoErase;
    QTest::newRow("erase, full tmpfs: no room for the backup, every mark kept")
        << int(Full::Tmpfs) << u"erase"_s << NoBackupNoErase;
}

// Delete and erase write records in place before they sort, and keep a
// backup before that. On a full disk the backup does not fit: the command
// is not carried out, and KF.DAT and the screen are as they were.
void TestDiskFaults::deleteAndEraseOnAFullDisk()
{
    QFETCH(int, how);
    QFETCH(QString, command);
    QFETCH(QString, outcome);
    skipUnlessPossible(Full(how));
    writeRecords(folder(), sevenCards());

    QString after;
    const ChildRun run = runOnFullDisk(Full(how), 3 * HorseRec::Size, {command}, &after);
    QVERIFY2(run.finished && run.exitCode == 0, qPrintable(run.output));
    const Step *s = run.step(command);
    QVERIFY(s);
    QCOMPARE(s->questions.size(), 1);
    QCOMPARE(s->messages.size(), 1);
    QVERIFY2(s->messages.first().startsWith(outcome), qPrintable(s->messages.first()));
    QVERIFY2(s->messages.first().contains(qt_error_string(Full(how) == Full::Tmpfs ? ENOSPC : EFBIG)),
             qPrintable(s->messages.first()));
    QCOMPARE(s->state, u"1/7 count=7 name=Gulch"_s);
    QCOMPARE(readFile(after + u"KF.DAT"_s), cardBytes(sevenCards()));
    QVERIFY(!filesIn(after).contains(u"Addkari.DAT"_s));
    QCOMPARE(filesIn(after + u"backup"_s), QStringList());
}

// ---- The data file deleted or replaced while the program runs ----------------

QString TestDiskFaults::newMessage()
{
    QStringList messages;
    for (qsizetype i = m_seen; i < m_prompter->asked.size(); ++i) {
        const auto &a = m_prompter->asked.at(i);
        if (a.icon != Prompter::Icon::Question)
            messages << a.text;
    }
    m_seen = m_prompter->asked.size();
    if (messages.size() != 1) {
        QTest::qFail(qPrintable(u"expected one message, got %1: %2"_s.arg(messages.size())
                                    .arg(messages.join(u" / "_s))),
                     __FILE__, __LINE__);
        return QString();
    }
    return messages.first();
}

void TestDiskFaults::noMessage()
{
    for (qsizetype i = m_seen; i < m_prompter->asked.size(); ++i) {
        const auto &a = m_prompter->asked.at(i);
        QVERIFY2(a.icon == Prompter::Icon::Question, qPrintable(a.text));
    }
    m_seen = m_prompter->asked.size();
}

namespace {
enum class Gone { Deleted, Replaced, FolderRemoved };
}

void TestDiskFaults::dataFileGoneWhileRunning_data()
{
    QTest::addColumn<int>("gone");
    QTest::newRow("KF.DAT deleted: the open file is still read, nothing is written to it")
        << int(Gone::Deleted);
    QTest::newRow("KF.DAT renamed away and another file put in its place: neither is written")
        << int(Gone::Replaced);
    QTest::newRow("the data folder removed: reading goes on, every write is refused")
        << int(Gone::FolderRemoved);
}

// The open descriptor keeps the old file. Reading from it stays consistent
// with what the window shows, so display, paging, the lists and the
// all-cards export go on working from it. Writing to it would store a card
// in a file that nobody will open again (or, renamed away, in a file the
// user put aside), and a sort would rename its copy over the newcomer: so
// every command that writes KF.DAT says what happened and writes nothing.
void TestDiskFaults::dataFileGoneWhileRunning()
{
    QFETCH(int, gone);
    const std::vector<HorseRec> cards = {makeCard(u"Bering"_s, u"1"_s), makeCard(u"Avalon"_s, u"2"_s),
                                         makeCard(u"Capote"_s, u"3"_s), makeCard(u"Danzig"_s, u"4"_s)};
    std::vector<HorseRec> marked = cards;
    marked[0].setText(Field::KfMark, registeredMark);
    marked[2].setText(Field::KfMark, registeredMark);
    const QByteArray original = cardBytes(marked);
    writeRecords(folder(), marked);
    const QByteArray replacement = cardBytes({makeCard(u"Newcomer"_s, u"x"_s), makeCard(u"Other"_s, u"y"_s)});

    QVERIFY(startOn(folder()));
    click(u"Command3"_s);
    QCOMPARE(label14(), u"2/4"_s);

    const QString kfDat = folder() + u"KF.DAT"_s;
    switch (Gone(gone)) {
    case Gone::Deleted:
        QVERIFY(QFile::remove(kfDat));
        break;
    case Gone::Replaced:
        QVERIFY(QFile::rename(kfDat, folder() + u"KF.old"_s));
        writeFile(kfDat, replacement);
        break;
    case Gone::FolderRemoved:
        QVERIFY(QDir(folder()).removeRecursively());
        break;
    }

    // Reading: the open file, as before, without a word (Danzig is not in
    // the replacement).
    click(u"Command3"_s);
    QCOMPARE(label14(), u"3/4"_s);
    QCOMPARE(shownName(), u"Capote"_s);
    QVERIFY(trigger(u"M_Hyoitiran"_s));
    QWidget *form5 = visibleWindow(u"Form5"_s);
    QVERIFY(form5);
    QCOMPARE(child<QListWidget>(form5, u"List1"_s)->count(), 4);
    QVERIFY(trigger(u"M_Kensaku"_s));
    QWidget *form2 = visibleWindow(u"Form2"_s);
    QVERIFY(form2);
    QTest::keyClicks(child<QLineEdit>(form2, u"Text1"_s), u"Danzig"_s);
    clickButton(form2, u"Command1"_s);
    QCOMPARE(child<QListWidget>(form2, u"List1"_s)->count(), 1);
    QVERIFY(trigger(u"M_Kf"_s));
    QWidget *form3 = visibleWindow(u"Form3"_s);
    QVERIFY(form3);
    QCOMPARE(child<QListWidget>(form3, u"List1"_s)->count(), 2);
    QVERIFY(m_prompter->asked.isEmpty());

    // The all-cards export is read from the open file too: it is the cards
    // the window shows. Without the folder there is nowhere to put it.
    m_prompter->answers << Prompter::Answer::Yes;
    QVERIFY(trigger(u"M_kakidasi"_s));
    if (Gone(gone) == Gone::FolderRemoved) {
        QVERIFY(newMessage().contains(EarlierKept));
    } else {
        noMessage();
        const QByteArray txt = readFile(folder() + u"KF.TXT"_s);
        QCOMPARE(txt.size(), 4 * 163);
        QVERIFY(txt.startsWith("Bering"));
    }

    // Writing: refused, each with a message that names the file and asks
    // for a fresh start; the edits stay on screen.
    const QString shown = QDir::toNativeSeparators(kfDat);
    const QString why = Gone(gone) == Gone::Replaced
                            ? u"データファイル %1 は、ケルファが開いた後で別のファイルに置き換えられています。"_s.arg(shown)
                            : u"データファイル %1 が見つかりません。"_s.arg(shown);
    auto refused = [&](const QString &msg, const QString &outcome) {
        if (msg.startsWith(why) && msg.contains(Restart) && msg.contains(outcome))
            return true;
        qWarning("not the refusal expected: %s", qPrintable(msg));
        return false;
    };

    typeInto(box(u"Text1"_s), u"Capote II"_s);
    save();
    QVERIFY(refused(newMessage(), NotSaved));
    QCOMPARE(shownName(), u"Capote II"_s);
    QCOMPARE(label14(), u"3/4"_s);

    // The commands that rewrite the file cannot even keep their backup of
    // it. Each asks about the edit first (dropped: No), and since nothing
    // replaces the card, the edit is still there for the next command.
    auto refusedBeforeTheBackup = [&](const QString &msg, const QString &outcome) {
        if (msg.startsWith(outcome) && msg.contains(why) && msg.contains(Restart))
            return true;
        qWarning("not the refusal expected: %s", qPrintable(msg));
        return false;
    };
    m_prompter->replies = {{Prompter::Choice::No}};
    m_prompter->answers << Prompter::Answer::Yes;
    QVERIFY(trigger(u"M_Delete"_s));
    QVERIFY(refusedBeforeTheBackup(newMessage(), NoBackupNoDelete));

    m_prompter->replies = {{Prompter::Choice::No}};
    m_prompter->answers << Prompter::Answer::Yes;
    QVERIFY(trigger(u"M_KfC"_s));
    QVERIFY(refusedBeforeTheBackup(newMessage(), NoBackupNoErase));

    m_prompter->replies = {{Prompter::Choice::No}};
    QVERIFY(trigger(u"M_Sort"_s));
    QVERIFY(refusedBeforeTheBackup(newMessage(), NoBackupNoSort));
    QVERIFY(!QFileInfo::exists(folder() + u"Addkari.DAT"_s));
    QCOMPARE(label14(), u"3/4"_s);
    QCOMPARE(shownName(), u"Capote II"_s);

    m_prompter->replies = {{Prompter::Choice::No}};
    QVERIFY(trigger(u"M_Sinki"_s));
    typeInto(box(u"Text1"_s), u"Eclipse"_s);
    save();
    QVERIFY(refused(newMessage(), NotSaved));
    QCOMPARE(m_w->session().RecCount, qint16(4));
    QVERIFY(m_prompter->replies.isEmpty());

    // Nothing was written to any card file, and the sort left nothing behind.
    switch (Gone(gone)) {
    case Gone::Deleted:
        QCOMPARE(filesIn(folder()), QStringList{u"KF.TXT"_s});
        QVERIFY(!QFileInfo::exists(folder() + u"backup"_s));
        break;
    case Gone::Replaced:
        QCOMPARE(filesIn(folder()), QStringList({u"KF.DAT"_s, u"KF.TXT"_s, u"KF.old"_s}));
        QCOMPARE(readFile(kfDat), replacement);
        QCOMPARE(readFile(folder() + u"KF.old"_s), original);
        QVERIFY(!QFileInfo::exists(folder() + u"backup"_s));
        break;
    case Gone::FolderRemoved:
        QVERIFY(!QFileInfo::exists(folder()));
        break;
    }
}

QTEST_MAIN(TestDiskFaults)
#include "tst_diskfaults.moc"
