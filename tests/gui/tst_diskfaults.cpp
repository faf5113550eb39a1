// Failing disks end to end, through the main window and its commands: a
// read-only data folder, a disk that fills up, and a data file that another
// program deletes or replaces while ケルファ runs. Whatever fails, the user
// is told, KF.DAT holds every card whole (the old file or the new one), and
// an earlier export stays as it was.
//
// The read-only and full-disk cases run the window in a child process
// (fault_child): as an ordinary user, since root may write anywhere; under a
// file-size limit, which must never be put on the test runner itself; or on
// a small tmpfs mounted in a mount namespace of its own, whose mounts are
// private and which unmounts it on the way out. A test that leaves anything
// mounted under its folder fails.

#include "common/Fixtures.h"
#include "common/WindowHarness.h"
#include "mainwin/Form1.h"
#include "records/DataFile.h"
#include "records/HorseRec.h"
#include "widgets/AppSetup.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <cerrno>
#include <optional>
#include <vector>

#ifndef Q_OS_WIN
#include <sys/mount.h>
#endif

using namespace Qt::StringLiterals;

namespace {

const QString NotSorted =
    u"カードを並べ替えられませんでした。データファイルは並べ替える前のままです。"_s;
const QString NotSaved = u"カードは保存されていません。入力した内容は画面に残っています。"_s;
const QString EarlierKept = u"前に書き出したファイルはそのまま残っています。"_s;
const QString StartUpEnds = u"ケルファを終了します。"_s;
const QString Restart = u"ケルファを終了して、起動し直してください。"_s;
const QString WriteBackTitle = u"データファイルの書き戻し"_s;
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
    std::vector<HorseRec> out = numberedCards({u"Gulch"_s, u"Avalon"_s, u"Fairy King"_s,
                                               u"Bering"_s, u"Danzig"_s, u"Capote"_s, u"Rahy"_s});
    for (size_t i = 0; i < out.size(); ++i) {
        out[i].setText(Field::RegDate, u"1998/08/31"_s);
        if (i == 0 || i == 3 || i == 5)
            out[i].setText(Field::KfMark, registeredMark);
    }
    return out;
}

QStringList filesIn(const QString &dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// The mount points at or below `dir` in this process's mount namespace, from
// /proc/self/mountinfo; nothing when that cannot be read.
std::optional<QStringList> mountsUnder(const QString &dir)
{
    const QString root = QFileInfo(dir).canonicalFilePath();
    QFile f(u"/proc/self/mountinfo"_s);
    if (root.isEmpty() || !f.open(QIODevice::ReadOnly))
        return std::nullopt;
    QStringList found;
    for (const QByteArray &line : f.readAll().split('\n')) {
        // The fifth field is the mount point, with a space, a tab, a line
        // feed or a backslash in it written as three octal digits.
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() < 5)
            continue;
        const QByteArray &raw = fields.at(4);
        QByteArray path;
        for (qsizetype i = 0; i < raw.size(); ++i) {
            bool octal = raw.at(i) == '\\' && i + 3 < raw.size();
            for (qsizetype k = 1; octal && k <= 3; ++k)
                octal = raw.at(i + k) >= '0' && raw.at(i + k) <= '7';
            if (octal) {
                path += char(raw.mid(i + 1, 3).toInt(nullptr, 8));
                i += 3;
            } else {
                path += raw.at(i);
            }
        }
        const QString point = QFile::decodeName(path);
        if (point == root || point.startsWith(root + u'/'))
            found << point;
    }
    return found;
}

// Fails the test if anything is mounted at or below `dir`, after detaching
// it: a mount left there would outlive the test and keep its folder.
void verifyNothingMountedUnder(const QString &dir)
{
    const std::optional<QStringList> mounts = mountsUnder(dir);
    QVERIFY2(mounts, "cannot read /proc/self/mountinfo");
#ifndef Q_OS_WIN
    for (auto it = mounts->crbegin(); it != mounts->crend(); ++it)
        umount2(QFile::encodeName(*it).constData(), MNT_DETACH);
#endif
    QVERIFY2(mounts->isEmpty(), qPrintable(u"left mounted: "_s + mounts->join(u", "_s)));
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

// Takes the open KF.DAT's name away as a user deleting it would. Where a
// deleted open file keeps its name until it is closed (noDeletingOpenFiles():
// Wine), it is moved into `aside`, a folder elsewhere, which leaves its own
// folder as a deletion would.
bool takeNameAway(const QString &path, const QString &aside)
{
    if (!noDeletingOpenFiles())
        return QFile::remove(path);
    return QDir().mkpath(aside) && QFile::rename(path, aside + u"/KF.DAT"_s);
}

// A line of the child's text as it was before say() escaped it.
QString unescape(const QString &escaped)
{
    QString text;
    for (qsizetype i = 0; i < escaped.size(); ++i) {
        const QChar c = escaped.at(i);
        if (c != u'\\' || i + 1 == escaped.size()) {
            text += c;
            continue;
        }
        const QChar next = escaped.at(++i);
        text += next == u'n' ? QChar(u'\n') : next == u'r' ? QChar(u'\r') : next;
    }
    return text;
}

ChildRun parse(int exitCode, bool finished, const QByteArray &out, const QByteArray &err)
{
    ChildRun run;
    run.finished = finished;
    run.exitCode = exitCode;
    run.output = QString::fromUtf8(out) + QString::fromLocal8Bit(err);
    for (QString line : QString::fromUtf8(out).split(u'\n', Qt::SkipEmptyParts)) {
        // The child's line ends are CR LF on Windows; a CR of its own text
        // comes escaped.
        if (line.endsWith(u'\r'))
            line.chop(1);
        const QString rest = unescape(line.section(u' ', 1));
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

QProcessEnvironment childEnvironment(const QString &home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    // Somewhere an ordinary user may keep font caches.
    env.insert(u"HOME"_s, home);
    env.insert(u"XDG_CACHE_HOME"_s, home);
    env.insert(u"XDG_RUNTIME_DIR"_s, home);
    return env;
}

// Runs `program args...` and waits for it.
ChildRun runProcess(const QStringList &command, const QString &home)
{
    QProcess p;
    p.setProcessEnvironment(childEnvironment(home));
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
// arguments, and copies the tmpfs back out.
//
// The namespace's mounts are made private first, whatever unshare did:
// where the parent's root is shared (a systemd host, a chroot on a shared
// mount) the tmpfs would otherwise appear in the parent too and stay there
// after the test. The tmpfs is unmounted on every way out, lazily when
// something still holds it. Only SIGKILL skips that; the mount then goes
// with the namespace.
const QString TmpfsScript = uR"(mnt=$1; src=$2; out=$3; size=$4; shift 4
mount --make-rprivate / || exit 96
trap 'umount "$mnt" 2>/dev/null || umount -l "$mnt" 2>/dev/null' EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM
mount -t tmpfs -o size="$size" kelpha "$mnt" || exit 97
cp -a "$src"/. "$mnt"/ || exit 98
cat /dev/zero > "$mnt/filler" 2>/dev/null
"$@"
rc=$?
cp -a "$mnt"/. "$out"/ || exit 99
exit $rc)"_s;

// Runs the command after the two arguments (the tmpfs script) where a mount
// it leaves would show: in a sandbox whose root is shared, in a namespace
// made without making its mounts private, as an unshare that keeps the
// parent's propagation makes it. A watcher in that namespace waits for the
// script to end and writes to the report file whether the mount point is
// still mounted there; the sandbox then says whether the mount reached it.
const QString LeakSandbox = uR"sh(report=$1; mnt=$2; shift 2
mount --make-rshared / || exit 95
unshare -m --propagation unchanged sh -c '
report=$1; mnt=$2; shift 2
(while kill -0 $$ 2>/dev/null; do sleep 0.05; done
 if mountpoint -q "$mnt"; then echo mounted; else echo unmounted; fi > "$report") >/dev/null 2>&1 &
exec "$@"' sh "$report" "$mnt" "$@"
echo "exit: $?"
i=0
while [ ! -s "$report" ] && [ $i -lt 200 ]; do sleep 0.05; i=$((i + 1)); done
echo "inside: $(cat "$report")"
if mountpoint -q "$mnt"; then echo "outside: mounted"; umount -l "$mnt"
else echo "outside: unmounted"; fi)sh"_s;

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
    void secondCopyIsRefused_data();
    void secondCopyIsRefused();
    void readOnlyBackupFolderStopsEveryCommand();

    void tmpfsScriptLeavesNoMount_data();
    void tmpfsScriptLeavesNoMount();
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
    void writeBackAfterDeletion_data();
    void writeBackAfterDeletion();
    void writeBackInARealMessageBox();

private:
    QString dir() const { return m_tmp->path() + u'/'; }
    QString folder() const { return dir() + u"data/"_s; }
    QString home() const { return dir() + u"home"_s; }

    // The child on `folder`, started through `wrapper`.
    ChildRun runChild(const QStringList &wrapper, const QString &dataFolder,
                      const QStringList &args);
    // The child on a full disk, with the cards of folder(): returns the run
    // and, in `after`, the folder that holds the files afterwards.
    ChildRun runOnFullDisk(Full how, qint64 fsize, const QStringList &commands, QString *after);
    // The data folder as the child on a full disk sees it.
    QString fullDiskFolder(Full how) const
    {
        return how == Full::Tmpfs ? dir() + u"mnt/"_s : folder();
    }
    // Why a full disk of this kind cannot be had here; empty when it can.
    // The test skips itself: a QSKIP in a helper would end the helper only.
    QString whyNoFullDisk(Full how) const;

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
    // needs root, or else a user namespace of its own around it. The probe
    // runs the tests' own script, so a namespace whose mounts cannot be made
    // private is found here, and the tmpfs must fill at 16 KiB.
    const QString pmnt = probe.path() + u"/mnt"_s;
    const QString psrc = probe.path() + u"/src"_s;
    const QString pout = probe.path() + u"/out"_s;
    QVERIFY(QDir().mkdir(pmnt) && QDir().mkdir(psrc) && QDir().mkdir(pout));
    QString why;
    for (const QStringList &wrapper :
         {QStringList{u"unshare"_s, u"-m"_s, u"--propagation"_s, u"private"_s},
          QStringList{u"unshare"_s, u"-r"_s, u"-m"_s, u"--propagation"_s, u"private"_s}}) {
        QProcess p;
        p.start(wrapper.first(), wrapper.mid(1)
                                     + QStringList{u"sh"_s, u"-c"_s, TmpfsScript, u"sh"_s, pmnt,
                                                   psrc, pout, u"16k"_s, u"true"_s});
        const bool ran = p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit;
        const qint64 filled = QFileInfo(pout + u"/filler"_s).size();
        if (ran && p.exitCode() == 0 && filled > 0 && filled <= 16384) {
            m_tmpfs = wrapper;
            break;
        }
        why += u"\n"_s + wrapper.join(u' ') + u": "_s
               + QString::fromLocal8Bit(p.readAllStandardError()).trimmed()
               + u" (exit %1, filler of %2 bytes)"_s.arg(p.exitCode()).arg(filled);
    }
    verifyNothingMountedUnder(probe.path());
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
    verifyNothingMountedUnder(m_tmp->path());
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

QString TestDiskFaults::whyNoFullDisk(Full how) const
{
#ifdef Q_OS_WIN
    if (how == Full::FileSizeLimit)
        return u"Windows has no limit on the size of the files one process writes"_s;
#endif
    return how == Full::Tmpfs ? m_tmpfsWhyNot : QString();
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
                          + QStringList{u"sh"_s, u"-c"_s, TmpfsScript, u"sh"_s, mnt, folder(),
                                        *after, u"64k"_s, QStringLiteral(KELPHA_FAULT_CHILD), mnt}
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
    QVERIFY2(
        msg.contains(u"データファイル %1 を開けません。"_s.arg(QDir::toNativeSeparators(kfDat))),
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

    const ChildRun run = runChild(
        m_asUser, folder(),
        {u"new:Eclipse"_s, u"sort"_s, u"kftxt"_s, u"kflist-txt"_s, u"kflist-csv"_s, u"asksave"_s});
    QVERIFY2(run.finished && run.exitCode == 0, qPrintable(run.output));
    const QString denied = qt_error_string(EACCES);

    const Step *saved = run.step(u"new:Eclipse"_s);
    QVERIFY(saved);
    QVERIFY2(saved->messages.isEmpty(), qPrintable(saved->messages.join(u'\n')));
    QCOMPARE(saved->state, u"8/8 count=8 name=Eclipse"_s);

    const Step *sort = run.step(u"sort"_s);
    QVERIFY(sort);
    QCOMPARE(sort->messages.size(), 1);
    QVERIFY2(sort->messages.first().startsWith(NoBackupNoSort), qPrintable(sort->messages.first()));
    QVERIFY(sort->messages.first().contains(u"バックアップ用のフォルダー %1 を作れません。"_s.arg(
        QDir::toNativeSeparators(folder() + u"backup/"_s))));
    QVERIFY(sort->messages.first().contains(denied));
    // Not sorted, so the card on show stays, with the counter its save set.
    QCOMPARE(sort->state, u"8/8 count=8 name=Eclipse"_s);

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
    // cannot be written; that is said as the choice is made.
    const Step *ask = run.step(u"asksave"_s);
    QVERIFY(ask);
    QCOMPARE(ask->messages,
             QStringList{u"設定ファイル %1 に設定を書き込めません（フォルダーに書き込めないか、"
                         "ディスクがいっぱいです）。\n\nこの設定は今回だけ使われ、次に起動した"
                         "ときは元に戻ります。"_s.arg(
                             QDir::toNativeSeparators(folder() + u"kelpha.ini"_s))});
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
    const QByteArray older = cardBytes({card(u"Older"_s, u"1"_s), card(u"Other"_s, u"2"_s)});
    writeFile(backups + generation, older);
    QVERIFY(QFile::setPermissions(backups, ReadOnlyForAll));
    auto writable = qScopeGuard([&] { QFile::setPermissions(backups, OwnerOnlyWrites); });

    const ChildRun run =
        runChild(m_asUser, folder(), {u"sort"_s, u"delete"_s, u"erase"_s, u"restore"_s});
    QVERIFY2(run.finished && run.exitCode == 0, qPrintable(run.output));

    const QString refused = u"バックアップ %1"_s.arg(QDir::toNativeSeparators(backups));
    const std::pair<QString, QString> outcomes[] = {
        {u"sort"_s, NoBackupNoSort},
        {u"delete"_s, NoBackupNoDelete},
        {u"erase"_s, NoBackupNoErase},
        {u"restore"_s,
         u"今のデータファイルのバックアップを作れないため、バックアップから戻していません。"_s},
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

void TestDiskFaults::tmpfsScriptLeavesNoMount_data()
{
    // Each command runs as `sh -c <command> sh <mount point>`.
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("sourceThere");
    QTest::addColumn<bool>("outThere");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("mountedInside");
    QTest::newRow("the command ends well") << u"true"_s << true << true << 0 << false;
    QTest::newRow("the command fails: its exit code is kept")
        << u"exit 3"_s << true << true << 3 << false;
    QTest::newRow("the files cannot be copied in") << u"true"_s << false << true << 98 << false;
    QTest::newRow("the files cannot be copied back out")
        << u"true"_s << true << false << 99 << false;
    QTest::newRow("SIGTERM ends the script during the command")
        << u"kill -TERM $PPID"_s << true << true << 143 << false;
    QTest::newRow("a process left behind still holds the tmpfs: it is detached")
        << u"(cd \"$1\" && exec sleep 2) >/dev/null 2>&1 &"_s << true << true << 0 << false;
    QTest::newRow("SIGKILL skips the unmount: the tmpfs stays in its own namespace only")
        << u"kill -KILL $PPID"_s << true << true << 137 << true;
}

// The full-disk cases run the tmpfs script in a mount namespace of their
// own; whichever way the script ends, its tmpfs must not be left mounted,
// not even where the parent's root is shared and unshare did not make the
// namespace's mounts private.
void TestDiskFaults::tmpfsScriptLeavesNoMount()
{
    if (!m_tmpfsWhyNot.isEmpty())
        QSKIP(qPrintable(m_tmpfsWhyNot));
    if (QStandardPaths::findExecutable(u"mountpoint"_s).isEmpty())
        QSKIP("no mountpoint program to tell whether the tmpfs is left mounted");
    QFETCH(QString, command);
    QFETCH(bool, sourceThere);
    QFETCH(bool, outThere);
    QFETCH(int, exitCode);
    QFETCH(bool, mountedInside);

    const QString mnt = dir() + u"mnt"_s;
    QVERIFY(QDir().mkdir(mnt));
    writeFile(folder() + u"KF.DAT"_s, cardBytes(sevenCards()));
    const QString src = sourceThere ? folder() : dir() + u"missing/data"_s;
    const QString out = dir() + (outThere ? u"out"_s : u"missing/out"_s);
    if (outThere)
        QVERIFY(QDir().mkdir(out));

    QProcess p;
    p.start(m_tmpfs.first(),
            m_tmpfs.mid(1)
                + QStringList{u"sh"_s, u"-c"_s, LeakSandbox, u"sh"_s, dir() + u"report"_s, mnt,
                              u"sh"_s, u"-c"_s, TmpfsScript, u"sh"_s, mnt, src, out, u"16k"_s,
                              u"sh"_s, u"-c"_s, command, u"sh"_s, mnt});
    QVERIFY(p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit);
    const QString err = QString::fromLocal8Bit(p.readAllStandardError());
    if (p.exitCode() == 95)
        QSKIP(qPrintable(u"no sandbox with a shared root can be made here: "_s + err));
    const QStringList said =
        QString::fromLocal8Bit(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    const QStringList expected = {u"exit: %1"_s.arg(exitCode),
                                  mountedInside ? u"inside: mounted"_s : u"inside: unmounted"_s,
                                  u"outside: unmounted"_s};
    if (said != expected)
        qWarning("the sandbox's errors: %s", qPrintable(err));
    QCOMPARE(said, expected);
    if (exitCode == 0)
        QCOMPARE(readFile(out + u"/KF.DAT"_s), cardBytes(sevenCards()));
}

void TestDiskFaults::secondCopyIsRefused_data()
{
    QTest::addColumn<bool>("readOnlyFolder");
    QTest::addColumn<QStringList>("firstBefore"); // what the first copy does before it waits
    QTest::addColumn<QStringList>("names");       // KF.DAT afterwards
    const QStringList seven = {u"Gulch"_s,  u"Avalon"_s, u"Fairy King"_s, u"Bering"_s,
                               u"Danzig"_s, u"Capote"_s, u"Rahy"_s};
    QTest::newRow("a read-only folder, where no lock file can be made: the second copy ends")
        << true << QStringList() << seven + QStringList{u"Eclipse"_s};
    QTest::newRow("after a sort, which put another file in KF.DAT's place: still refused")
        << false << QStringList{u"sort"_s}
        << QStringList{u"Avalon"_s,     u"Bering"_s, u"Capote"_s, u"Danzig"_s,
                       u"Fairy King"_s, u"Gulch"_s,  u"Rahy"_s,   u"Eclipse"_s};
}

// Two copies saving a new card into one KF.DAT would both write the record
// after the last, and one card would be lost. The data file itself is
// locked, so the second copy is refused at its start wherever the file is,
// with a word on why, and the first goes on to save its card.
void TestDiskFaults::secondCopyIsRefused()
{
    QFETCH(bool, readOnlyFolder);
    QFETCH(QStringList, firstBefore);
    QFETCH(QStringList, names);
    if (readOnlyFolder && !m_asUserWhyNot.isEmpty())
        QSKIP(qPrintable(m_asUserWhyNot));
    writeRecords(folder(), sevenCards());
    const QString kfDat = folder() + u"KF.DAT"_s;
    QStringList wrapper;
    if (readOnlyFolder) {
        QVERIFY(QFile::setPermissions(kfDat, FileWritableByAll));
        QVERIFY(QFile::setPermissions(folder(), ReadOnlyForAll));
        wrapper = m_asUser;
    }
    const QString go = home() + u"/go"_s;
    const QStringList command = wrapper + QStringList{QStringLiteral(KELPHA_FAULT_CHILD), folder()}
                                + firstBefore + QStringList{u"wait:"_s + go, u"new:Eclipse"_s};
    QProcess first;
    first.setProcessEnvironment(childEnvironment(home()));
    first.start(command.first(), command.mid(1));
    QByteArray out;
    QElapsedTimer t;
    t.start();
    while (!out.contains("> wait:") && t.elapsed() < 60000 && first.state() != QProcess::NotRunning)
        if (first.waitForReadyRead(1000))
            out += first.readAllStandardOutput();
    QVERIFY2(out.contains("> wait:"), out.constData());

    const ChildRun second = runChild(wrapper, folder(), {u"new:Second"_s});
    QVERIFY2(second.finished, qPrintable(second.output));
    QCOMPARE(second.exitCode, 2);
    QVERIFY(!second.started);
    QCOMPARE(second.startMessages.size(), 1);
    const QString &msg = second.startMessages.first();
    QVERIFY2(msg.startsWith(u"データファイル %1 は、もう一つのケルファが開いています。"_s.arg(
                 QDir::toNativeSeparators(kfDat)))
                 && msg.endsWith(StartUpEnds),
             qPrintable(msg));

    writeFile(go, QByteArray());
    QVERIFY(first.waitForFinished(60000));
    out += first.readAllStandardOutput();
    const ChildRun run = parse(first.exitCode(), first.exitStatus() == QProcess::NormalExit, out,
                               first.readAllStandardError());
    QVERIFY2(run.finished && run.exitCode == 0, qPrintable(run.output));
    const Step *saved = run.step(u"new:Eclipse"_s);
    QVERIFY(saved);
    QVERIFY2(saved->messages.isEmpty(), qPrintable(saved->messages.join(u'\n')));
    QCOMPARE(saved->state, u"8/8 count=8 name=Eclipse"_s);
    QCOMPARE(namesIn(readFile(kfDat)), names);
}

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
    if (const QString why = whyNoFullDisk(Full(how)); !why.isEmpty())
        QSKIP(qPrintable(why));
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
    QCOMPARE(saved->state, u"8/8 count=8 name=Eclipse"_s);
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
    if (const QString why = whyNoFullDisk(Full(how)); !why.isEmpty())
        QSKIP(qPrintable(why));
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
    if (const QString why = whyNoFullDisk(Full(how)); !why.isEmpty())
        QSKIP(qPrintable(why));
    const std::vector<HorseRec> cards = sevenCards();
    writeRecords(folder(), cards);
    for (const QString &name : ExportNames)
        writeFile(folder() + name, "earlier " + name.toUtf8() + "\r\n");

    // 100 bytes: less than any of the three files.
    QString after;
    const ChildRun run = runOnFullDisk(
        Full(how), 100, {u"kftxt"_s, u"kflist-txt"_s, u"kflist-csv"_s, u"free"_s, u"kftxt"_s},
        &after);
    QVERIFY2(run.finished && run.exitCode == 0, qPrintable(run.output));

    const QStringList exports = {u"kftxt"_s, u"kflist-txt"_s, u"kflist-csv"_s};
    for (int i = 0; i < exports.size(); ++i) {
        const Step *s = run.step(exports.at(i));
        QVERIFY(s);
        QCOMPARE(s->messages.size(), 1);
        const QString &msg = s->messages.first();
        QVERIFY2(msg.contains(ExportNames.at(i) + u" を書き出せませんでした。"_s)
                     && msg.contains(EarlierKept) && msg.contains(qt_error_string(reason)),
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
    if (const QString why = whyNoFullDisk(Full(how)); !why.isEmpty())
        QSKIP(qPrintable(why));
    writeRecords(folder(), sevenCards());

    QString after;
    const ChildRun run = runOnFullDisk(Full(how), 3 * HorseRec::Size, {command}, &after);
    QVERIFY2(run.finished && run.exitCode == 0, qPrintable(run.output));
    const Step *s = run.step(command);
    QVERIFY(s);
    QCOMPARE(s->questions.size(), 1);
    QCOMPARE(s->messages.size(), 1);
    QVERIFY2(s->messages.first().startsWith(outcome), qPrintable(s->messages.first()));
    QVERIFY2(
        s->messages.first().contains(qt_error_string(Full(how) == Full::Tmpfs ? ENOSPC : EFBIG)),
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
    QTest::newRow("KF.DAT deleted, the cards not written back: the open file is still read, "
                  "nothing is written to it")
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
    if (Gone(gone) != Gone::Replaced)
        if (const char *why = noDeletingOpenFiles())
            QSKIP(why);
    const std::vector<HorseRec> cards = {card(u"Bering"_s, u"1"_s), card(u"Avalon"_s, u"2"_s),
                                         card(u"Capote"_s, u"3"_s), card(u"Danzig"_s, u"4"_s)};
    std::vector<HorseRec> marked = cards;
    marked[0].setText(Field::KfMark, registeredMark);
    marked[2].setText(Field::KfMark, registeredMark);
    const QByteArray original = cardBytes(marked);
    writeRecords(folder(), marked);
    const QByteArray replacement =
        cardBytes({card(u"Newcomer"_s, u"x"_s), card(u"Other"_s, u"y"_s)});

    QVERIFY(startOn(folder()));
    click(u"Command3"_s);
    QCOMPARE(label14(), u"2/4"_s);

    const QString kfDat = folder() + u"KF.DAT"_s;
    switch (Gone(gone)) {
    case Gone::Deleted: QVERIFY(QFile::remove(kfDat)); break;
    case Gone::Replaced:
        QVERIFY(QFile::rename(kfDat, folder() + u"KF.old"_s));
        writeFile(kfDat, replacement);
        break;
    case Gone::FolderRemoved: QVERIFY(QDir(folder()).removeRecursively()); break;
    }

    // Reading: the open file, as before, without a word (Danzig is not in
    // the replacement).
    click(u"Command3"_s);
    QCOMPARE(label14(), u"3/4"_s);
    QCOMPARE(shownName(), u"Capote"_s);
    QVERIFY(trigger(u"M_Hyoitiran"_s));
    QWidget *form5 = visibleWindow(u"Form5"_s);
    QVERIFY(form5);
    QCOMPARE(child<QListView>(form5, u"List1"_s)->model()->rowCount(), 4);
    QVERIFY(trigger(u"M_Kensaku"_s));
    QWidget *form2 = visibleWindow(u"Form2"_s);
    QVERIFY(form2);
    QTest::keyClicks(child<QLineEdit>(form2, u"Text1"_s), u"Danzig"_s);
    clickButton(form2, u"Command1"_s);
    QCOMPARE(child<QListView>(form2, u"List1"_s)->model()->rowCount(), 1);
    QVERIFY(trigger(u"M_Kf"_s));
    QWidget *form3 = visibleWindow(u"Form3"_s);
    QVERIFY(form3);
    QCOMPARE(child<QListView>(form3, u"List1"_s)->model()->rowCount(), 2);
    QVERIFY(m_prompter->asked.isEmpty());

    // The all-cards export is read from the open file too: it is the cards
    // the window shows. Without the folder there is nowhere to put it.
    m_prompter->answers << Prompter::Answer::Yes;
    QVERIFY(trigger(u"M_kakidasi"_s));
    if (Gone(gone) == Gone::FolderRemoved) {
        // No earlier KF.TXT was there: none is said to be kept.
        const QString msg = newMessage();
        QVERIFY2(msg.contains(u"KF.TXT を書き出せませんでした。"_s) && !msg.contains(EarlierKept),
                 qPrintable(msg));
    } else {
        noMessage();
        const QByteArray txt = readFile(folder() + u"KF.TXT"_s);
        QCOMPARE(txt.size(), 4 * 163);
        QVERIFY(txt.startsWith("Bering"));
    }

    // Writing: refused, each with a message that names the file and asks
    // for a fresh start; the edits stay on screen. A KF.DAT deleted from a
    // folder that is still there brings the offer to write the cards back
    // instead of the message, here answered No.
    const QString shown = QDir::toNativeSeparators(kfDat);
    const QString why =
        Gone(gone) == Gone::Replaced
            ? u"データファイル %1 は、ケルファが開いた後で別のファイルに置き換えられています。"_s
                  .arg(shown)
            : u"データファイル %1 が見つかりません。"_s.arg(shown);
    const bool offered = Gone(gone) == Gone::Deleted;
    // Before each writing command: the answer to the offer.
    auto answerNo = [&] {
        if (offered)
            m_prompter->answers << Prompter::Answer::No;
    };
    // After it: the message, or the offer and no message.
    auto refused = [&](const QString &outcome, const QString &offerOutcome) {
        if (!offered) {
            const QString msg = newMessage();
            if (msg.startsWith(why) && msg.contains(Restart) && msg.contains(outcome))
                return true;
            qWarning("not the refusal expected: %s", qPrintable(msg));
            return false;
        }
        QStringList said;
        for (qsizetype i = m_seen; i < m_prompter->asked.size(); ++i) {
            const auto &a = m_prompter->asked.at(i);
            if (a.title == WriteBackTitle)
                said << a.text;
            else if (a.icon != Prompter::Icon::Question)
                said << u"message: "_s + a.text;
        }
        m_seen = m_prompter->asked.size();
        if (said.size() == 1 && said.first().startsWith(why) && said.first().contains(offerOutcome)
            && said.first().contains(u"書き戻しますか？"_s) && m_prompter->answers.isEmpty())
            return true;
        qWarning("not the offer expected: %s", qPrintable(said.join(u" / "_s)));
        return false;
    };

    typeInto(box(u"Text1"_s), u"Capote II"_s);
    answerNo();
    save();
    QVERIFY(refused(NotSaved, NotSaved));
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
    // A deleted KF.DAT brings the offer to write it back instead.
    auto refusedAtTheBackup = [&](const QString &outcome, const QString &offerOutcome) {
        return offered ? refused(QString(), offerOutcome)
                       : refusedBeforeTheBackup(newMessage(), outcome);
    };
    m_prompter->replies = {{Prompter::Choice::No}};
    m_prompter->answers << Prompter::Answer::Yes;
    answerNo();
    QVERIFY(trigger(u"M_Delete"_s));
    QVERIFY(refusedAtTheBackup(NoBackupNoDelete, u"カードは削除していません。"_s));

    m_prompter->replies = {{Prompter::Choice::No}};
    m_prompter->answers << Prompter::Answer::Yes;
    answerNo();
    QVERIFY(trigger(u"M_KfC"_s));
    QVERIFY(refusedAtTheBackup(NoBackupNoErase, u"ＫＦ登録の抹消は済んでいません。"_s));

    m_prompter->replies = {{Prompter::Choice::No}};
    answerNo();
    QVERIFY(trigger(u"M_Sort"_s));
    QVERIFY(refusedAtTheBackup(NoBackupNoSort, u"カードは並べ替えていません。"_s));
    QVERIFY(!QFileInfo::exists(folder() + u"Addkari.DAT"_s));
    QCOMPARE(label14(), u"3/4"_s);
    QCOMPARE(shownName(), u"Capote II"_s);

    m_prompter->replies = {{Prompter::Choice::No}};
    QVERIFY(trigger(u"M_Sinki"_s));
    typeInto(box(u"Text1"_s), u"Eclipse"_s);
    answerNo();
    save();
    QVERIFY(refused(NotSaved, NotSaved));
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
    case Gone::FolderRemoved: QVERIFY(!QFileInfo::exists(folder())); break;
    }
}

void TestDiskFaults::writeBackAfterDeletion_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<QString>("outcome");
    QTest::newRow(
        "at a save: the cards back, the edits still on screen and saved by the next click")
        << u"save"_s << false << NotSaved;
    QTest::newRow("at a sort: the cards back, and sorted by the next sort")
        << u"sort"_s << false << u"カードは並べ替えていません。"_s;
    QTest::newRow("at a delete: the cards back, and the card deleted by the next delete")
        << u"delete"_s << false << u"カードは削除していません。"_s;
    QTest::newRow(
        "another file put at KF.DAT before the answer: that file is kept, nothing written")
        << u"save"_s << true << NotSaved;
}

// Yes to the offer: the open file is copied back under KF.DAT's name, and
// the program goes on with it as its data file, so that the command works
// when it is given again. Never over a file that has taken the name.
void TestDiskFaults::writeBackAfterDeletion()
{
    QFETCH(QString, command);
    QFETCH(bool, taken);
    QFETCH(QString, outcome);
    const std::vector<HorseRec> cards = {card(u"Bering"_s, u"1"_s), card(u"Avalon"_s, u"2"_s),
                                         card(u"Capote"_s, u"3"_s), card(u"Danzig"_s, u"4"_s)};
    const QByteArray original = cardBytes(cards);
    writeRecords(folder(), cards);
    const QString kfDat = folder() + u"KF.DAT"_s;
    const QString shown = QDir::toNativeSeparators(kfDat);
    QVERIFY(startOn(folder()));
    showCard(3);
    QVERIFY(takeNameAway(kfDat, dir() + u"aside"_s));

    const QByteArray other = cardBytes({card(u"Newcomer"_s, u"x"_s)});
    if (taken) {
        m_prompter->onPrompt = [&] {
            if (m_prompter->asked.last().title == WriteBackTitle)
                writeFile(kfDat, other);
        };
    }
    auto run = [&] {
        if (command == u"save") {
            save();
        } else if (command == u"sort") {
            QVERIFY(trigger(u"M_Sort"_s));
        } else {
            m_prompter->answers << Prompter::Answer::Yes;
            QVERIFY(trigger(u"M_Delete"_s));
        }
    };
    if (command == u"save")
        typeInto(box(u"Text1"_s), u"Capote II"_s);
    m_prompter->answers << Prompter::Answer::Yes;
    run();
    m_prompter->onPrompt = nullptr;

    // The question names the file, what the command did not do and how many
    // cards can be put back, with Yes as its default.
    QList<ScriptedPrompter::Asked> asked = m_prompter->asked;
    if (command == u"delete")
        asked.removeFirst(); // 削除確認
    QCOMPARE(asked.size(), 2);
    QCOMPARE(asked.at(0).title, WriteBackTitle);
    QCOMPARE(asked.at(0).icon, Prompter::Icon::Question);
    QCOMPARE(asked.at(0).defaultAnswer, Prompter::Answer::Yes);
    QVERIFY2(asked.at(0).text.startsWith(u"データファイル %1 が見つかりません。"_s.arg(shown))
                 && asked.at(0).text.contains(outcome)
                 && asked.at(0).text.contains(
                     u"4 件のカードがまだ読めます。これを %1 に書き戻しますか？"_s.arg(shown)),
             qPrintable(asked.at(0).text));
    const QString &said = asked.at(1).text;
    if (command == u"save")
        QCOMPARE(shownName(), u"Capote II"_s);

    if (taken) {
        QCOMPARE(asked.at(1).icon, Prompter::Icon::Critical);
        QVERIFY2(
            said.contains(
                u"データファイル %1 には、いまは別のファイルがあります。そのファイルには手を加えていません。"_s
                    .arg(shown))
                && said.contains(u"カードは書き戻せませんでした。"_s) && said.endsWith(outcome),
            qPrintable(said));
        QCOMPARE(readFile(kfDat), other);
        QCOMPARE(filesIn(folder()), QStringList{u"KF.DAT"_s});
        // The next save meets another file in KF.DAT's place: refused, with
        // no offer, and that file is still left alone.
        save();
        QCOMPARE(m_prompter->asked.size(), 3);
        QVERIFY(m_prompter->asked.last().text.contains(Restart));
        QCOMPARE(readFile(kfDat), other);
        return;
    }

    QCOMPARE(asked.at(1).icon, Prompter::Icon::Information);
    QCOMPARE(said,
             u"4 件のカードを %1 に書き戻しました。ケルファはこのまま使えます。\n"_s.arg(shown)
                 + outcome);
    QCOMPARE(readFile(kfDat), original);
    QCOMPARE(filesIn(folder()), QStringList{u"KF.DAT"_s});
    // KF.DAT is the data file again, locked as ever.
    {
        LocalDisk disk;
        DataFile second(disk);
        QVERIFY(!second.open(folder()));
    }

    const qsizetype before = m_prompter->asked.size();
    if (command == u"delete")
        m_prompter->answers << Prompter::Answer::Yes;
    run();
    QCOMPARE(m_prompter->asked.size(), before + (command == u"delete" ? 1 : 0));
    const QByteArray now = readFile(kfDat);
    if (command == u"save") {
        QCOMPARE(namesIn(now),
                 QStringList({u"Bering"_s, u"Avalon"_s, u"Capote II"_s, u"Danzig"_s}));
    } else if (command == u"sort") {
        QCOMPARE(namesIn(now), QStringList({u"Avalon"_s, u"Bering"_s, u"Capote"_s, u"Danzig"_s}));
        QCOMPARE(label14(), u"1/4"_s);
    } else {
        QCOMPARE(namesIn(now), QStringList({u"Avalon"_s, u"Bering"_s, u"Danzig"_s}));
        QCOMPARE(label14(), u"1/3"_s);
    }
}

// The offer as the user meets it: a real question box whose default, taken
// with Enter, writes the cards back; then a real message saying so.
void TestDiskFaults::writeBackInARealMessageBox()
{
    const std::vector<HorseRec> cards = {card(u"Bering"_s), card(u"Avalon"_s)};
    writeRecords(dir(), cards);
    QVERIFY(startWithMessageBoxes());
    QTemporaryDir aside;
    QVERIFY(takeNameAway(dir() + u"KF.DAT"_s, aside.path()));
    typeInto(box(u"Text1"_s), u"Bering II"_s);

    struct Seen
    {
        QString title;
        QString text;
        QMessageBox::Icon icon;
        QMessageBox::StandardButtons buttons;
    };
    QList<Seen> seen;
    QTimer answerer;
    answerer.setInterval(10);
    QObject::connect(&answerer, &QTimer::timeout, &answerer, [&] {
        auto *mb = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!mb)
            return;
        seen.append({mb->windowTitle(), mb->text(), mb->icon(), mb->standardButtons()});
        QTest::keyClick(mb, Qt::Key_Return);
    });
    answerer.start();
    save();
    answerer.stop();

    QCOMPARE(seen.size(), 2);
    QCOMPARE(seen.at(0).title, WriteBackTitle);
    QCOMPARE(seen.at(0).icon, QMessageBox::Question);
    QCOMPARE(seen.at(0).buttons, QMessageBox::Yes | QMessageBox::No);
    QVERIFY2(seen.at(0).text.contains(u"書き戻しますか？"_s), qPrintable(seen.at(0).text));
    QCOMPARE(seen.at(1).icon, QMessageBox::Information);
    QVERIFY2(seen.at(1).text.contains(u"書き戻しました。"_s), qPrintable(seen.at(1).text));
    QCOMPARE(readFile(dir() + u"KF.DAT"_s), cardBytes(cards));
    QCOMPARE(shownText(box(u"Text1"_s)), u"Bering II"_s);
}

QTEST_MAIN(TestDiskFaults)
#include "tst_diskfaults.moc"
