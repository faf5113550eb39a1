// The real program started from the folders it is installed in, and where it
// then keeps KF.DAT and its lock: beside itself in a folder it may write,
// in the user's data folder (made on the first start) when installed or
// when its folder cannot be written. On Linux the data folder is
// ~/.local/share/kelpha under a home of the test's own, installed means
// under a prefix, and a folder that refuses writing is only refused to an
// ordinary user, so those starts run as one (setpriv or a user namespace),
// or are skipped with the reason. On Windows the data folder is
// %LOCALAPPDATA%\Kelpha, which no variable of the child moves: the test
// runs only while that folder is not there, and removes it again; installed
// means in Program Files (the child is told a folder of the test's own);
// a folder is made unwritable by a deny entry in its access list.

#include "common/Fixtures.h"
#include "records/DataFolder.h"
#include "records/SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

enum class Layout {
    Portable,     // <folder>/kelpha with help.htm and Readme.txt beside it
    Installed,    // <prefix>/bin/kelpha with <prefix>/share/kelpha/help.htm
    ProgramFiles, // <Program Files>/Kelpha/kelpha.exe with the documents beside it
};

const auto ReadOnlyForAll = QFileDevice::Permissions(0x5555);  // r-x
const auto ReadWriteForAll = QFileDevice::Permissions(0x7777); // rwx
const auto OwnerOnlyWrites = QFileDevice::Permissions(0x7755); // rwxr-xr-x

QStringList entries(const QString &dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

#ifdef Q_OS_WIN
const QString ProgramName = u"kelpha.exe"_s;
#else
const QString ProgramName = u"kelpha"_s;
#endif

// Whether a file can be made in `dir` by this process.
bool writable(const QString &dir)
{
    QFile f(dir + u"/.tst_installed-probe"_s);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.remove();
    return true;
}

#ifdef Q_OS_WIN
// Adds or takes away a deny entry for writing to `dir`'s access list:
// Windows' way to refuse a folder to everyone but whoever may change it.
bool denyWriting(const QString &dir, bool deny)
{
    QProcess p;
    const QString folder = QDir::toNativeSeparators(QDir::cleanPath(dir));
    p.start(u"icacls"_s, deny ? QStringList{folder, u"/deny"_s, u"*S-1-1-0:(W)"_s}
                              : QStringList{folder, u"/remove:d"_s, u"*S-1-1-0"_s});
    return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}
#endif

} // namespace

Q_DECLARE_METATYPE(Layout)

class TestInstalled : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void dataFolderOfTheRealProgram_data();
    void dataFolderOfTheRealProgram();

private:
    QString root() const { return m_tmp->path() + u'/'; }
    QString home() const { return root() + u"home/"_s; }
    QString userData() const
    {
#ifdef Q_OS_WIN
        return m_userData;
#else
        return home() + u".local/share/kelpha/"_s;
#endif
    }

    std::unique_ptr<QTemporaryDir> m_tmp;
    // How to run as a user whom permissions apply to; empty when the test
    // runner is one already. m_asUserWhyNot says why there is no way.
    QStringList m_asUser;
    QString m_asUserWhyNot;
    QStringList m_programFolders; // made read-only by a row, put back in cleanup
    QString m_userData;           // Windows: the user's real data folder
    bool m_madeUserData = false;  // Windows: the test made it, and removes it
};

void TestInstalled::initTestCase()
{
#ifdef Q_OS_WIN
    // The same user, so the test finds the folder the child will take.
    const QString userData = DataFolder::userDataFolder();
    QVERIFY(!userData.isEmpty());
    m_userData = userData + u'/';
    QTemporaryDir probe;
    QVERIFY(probe.isValid());
    const bool denied = denyWriting(probe.path(), true);
    const bool refused = denied && !writable(probe.path());
    if (denied)
        QVERIFY(denyWriting(probe.path(), false));
    if (!refused)
        m_asUserWhyNot = u"a deny entry for writing in a folder's access list (icacls) does not "
                         "stop this user writing there (Wine's icacls changes nothing)"_s;
#else
    QTemporaryDir probe;
    QVERIFY(probe.isValid());
    QVERIFY(QFile::setPermissions(probe.path(), OwnerOnlyWrites));
    const QString ro = probe.path() + u"/ro"_s;
    QVERIFY(QDir().mkdir(ro));
    QVERIFY(QFile::setPermissions(ro, ReadOnlyForAll));
    auto refused = [&](const QStringList &wrapper) {
        QProcess p;
        const QStringList command =
            wrapper + QStringList{u"sh"_s, u"-c"_s, u"echo x > \"$1\"/x"_s, u"sh"_s, ro};
        p.start(command.first(), command.mid(1));
        const bool ok = p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit
                        && p.exitCode() != 0 && !QFileInfo::exists(ro + u"/x"_s);
        QFile::remove(ro + u"/x"_s);
        return ok;
    };
    const QStringList setpriv = {u"setpriv"_s, u"--reuid=65534"_s, u"--regid=65534"_s,
                                 u"--clear-groups"_s};
    const QStringList userns = {u"unshare"_s, u"--user"_s, u"--map-user=1000"_s};
    if (refused({}))
        m_asUser.clear();
    else if (!QStandardPaths::findExecutable(u"setpriv"_s).isEmpty() && refused(setpriv))
        m_asUser = setpriv;
    else if (!QStandardPaths::findExecutable(u"unshare"_s).isEmpty() && refused(userns))
        m_asUser = userns;
    else
        m_asUserWhyNot = u"this user may write into a read-only folder, and neither setpriv nor "
                         "unshare --user runs the program as one who may not"_s;
#endif
}

void TestInstalled::init()
{
    m_tmp = std::make_unique<QTemporaryDir>();
    QVERIFY(m_tmp->isValid());
    // An ordinary user must reach the program and may write in its home.
    QVERIFY(QFile::setPermissions(m_tmp->path(), OwnerOnlyWrites));
    QVERIFY(QDir().mkdir(home()));
    QVERIFY(QFile::setPermissions(home(), ReadWriteForAll));
    m_programFolders.clear();
}

void TestInstalled::cleanup()
{
    // A folder left read-only would stop QTemporaryDir from removing it.
    for (const QString &dir : std::as_const(m_programFolders)) {
#ifdef Q_OS_WIN
        denyWriting(dir, false);
#else
        QFile::setPermissions(dir, OwnerOnlyWrites);
#endif
    }
    m_tmp.reset();
    // Only the folder this test saw made is removed: a user's own is never
    // touched (a row that finds one is skipped).
    if (m_madeUserData)
        QDir(userData()).removeRecursively();
    m_madeUserData = false;
}

void TestInstalled::dataFolderOfTheRealProgram_data()
{
    QTest::addColumn<Layout>("layout");
    QTest::addColumn<bool>("programFolderWritable");
    QTest::addColumn<bool>("asUser");
    QTest::addColumn<bool>("inUserData");

    QTest::newRow("a program folder it may write: KF.DAT and the lock beside the program")
        << Layout::Portable << true << false << false;
    QTest::newRow("a program folder it may not write: the user's data folder, made for it")
        << Layout::Portable << false << true << true;
#ifdef Q_OS_WIN
    QTest::newRow("in Program Files, which this user may not write: the user's data folder")
        << Layout::ProgramFiles << false << true << true;
    QTest::newRow("in Program Files, started by one who may write there: still the user's data "
                  "folder")
        << Layout::ProgramFiles << true << false << true;
#else
    QTest::newRow("installed, started by an ordinary user: the user's data folder")
        << Layout::Installed << false << true << true;
    QTest::newRow("installed, started by one who may write there: still the user's data folder")
        << Layout::Installed << true << false << true;
#endif
}

void TestInstalled::dataFolderOfTheRealProgram()
{
    QFETCH(Layout, layout);
    QFETCH(bool, programFolderWritable);
    QFETCH(bool, asUser);
    QFETCH(bool, inUserData);
    if (asUser && !m_asUserWhyNot.isEmpty())
        QSKIP(qPrintable(m_asUserWhyNot));
#ifdef Q_OS_WIN
    if (QFileInfo::exists(userData()))
        QSKIP(qPrintable(u"the user's data folder %1 is there already: a test leaves a user's "
                         "cards alone"_s.arg(QDir::toNativeSeparators(userData()))));
#endif

    const QString programFiles = root() + u"Program Files/"_s;
    QString programDir = root() + u"Kelpha/"_s;
    QString documents = programDir;
    if (layout == Layout::Installed) {
        programDir = root() + u"usr/bin/"_s;
        documents = root() + u"usr/share/kelpha/"_s;
    } else if (layout == Layout::ProgramFiles) {
        programDir = documents = programFiles + u"Kelpha/"_s;
    }
    QVERIFY(QDir().mkpath(programDir));
    QVERIFY(QDir().mkpath(documents));
    const QString program = programDir + ProgramName;
    QVERIFY(QFile::copy(QStringLiteral(KELPHA_BINARY), program));
    QVERIFY(QFile::setPermissions(program, QFileDevice::Permissions(0x7755)));
    writeFile(documents + u"help.htm"_s, "<html></html>");
    writeFile(documents + u"Readme.txt"_s, "Readme\r\n");
#ifndef Q_OS_WIN
    for (const QString &dir :
         {root() + u"usr/"_s, root() + u"usr/share/"_s, documents, programDir}) {
        if (QFileInfo::exists(dir))
            QVERIFY(QFile::setPermissions(dir, OwnerOnlyWrites));
    }
#endif
    if (!programFolderWritable) {
#ifdef Q_OS_WIN
        QVERIFY(denyWriting(programDir, true));
#else
        QVERIFY(QFile::setPermissions(programDir, ReadOnlyForAll));
#endif
        m_programFolders << programDir;
        QVERIFY(!asUser || !m_asUser.isEmpty() || !writable(programDir));
    }
    const QStringList programBefore = entries(programDir);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
#ifdef Q_OS_WIN
    // The program takes the folders of Program Files from these.
    env.insert(u"ProgramFiles"_s, QDir::toNativeSeparators(QDir::cleanPath(programFiles)));
    env.remove(u"ProgramW6432"_s);
    env.remove(u"ProgramFiles(x86)"_s);
    m_madeUserData = inUserData;
#else
    env.insert(u"HOME"_s, home());
    env.remove(u"XDG_DATA_HOME"_s);
    env.insert(u"XDG_CACHE_HOME"_s, home() + u".cache"_s);
    env.insert(u"XDG_CONFIG_HOME"_s, home() + u".config"_s);
    env.insert(u"XDG_RUNTIME_DIR"_s, home());
#endif
    QProcess p;
    p.setProcessEnvironment(env);
    const QStringList command = (asUser ? m_asUser : QStringList()) + QStringList{program};
    p.start(command.first(), command.mid(1));
    QVERIFY(p.waitForStarted(10000));

    // Up and running once KF.DAT is made and the lock taken, both in the
    // chosen folder; then it is stopped.
    const QString dataDir = inUserData ? userData() : programDir;
    auto lockOwner = [&] { return SingleInstance::holder(dataDir).value_or(0); };
    QTRY_VERIFY_WITH_TIMEOUT(
        (QFileInfo::exists(dataDir + u"KF.DAT"_s) && lockOwner() == p.processId())
            || p.state() != QProcess::Running,
        30000);
    const QString output = QString::fromLocal8Bit(p.readAllStandardError());
    QVERIFY2(p.state() == QProcess::Running, qPrintable(output));
    p.kill();
    QVERIFY(p.waitForFinished(10000));

    QCOMPARE(readFile(dataDir + u"KF.DAT"_s), QByteArray());
    if (inUserData) {
        // Nothing of it beside the program.
        QCOMPARE(entries(programDir), programBefore);
        QCOMPARE(entries(userData()), (QStringList{u"KF.DAT"_s, SingleInstance::lockFileName()}));
    } else {
#ifdef Q_OS_WIN
        QVERIFY(!QFileInfo::exists(userData()));
#else
        QVERIFY(!QFileInfo::exists(home() + u".local"_s));
#endif
        QCOMPARE(entries(programDir), (QStringList{u"KF.DAT"_s, u"Readme.txt"_s, u"help.htm"_s,
                                                   ProgramName, SingleInstance::lockFileName()}));
    }
}

QTEST_GUILESS_MAIN(TestInstalled)
#include "tst_installed.moc"
