// The real program started from the folders it is installed in, and where it
// then keeps KF.DAT and its lock: beside itself in a folder it may write,
// in the user's data folder (~/.local/share/kelpha, made on the first
// start) when installed under a prefix or when its folder cannot be
// written. A folder that refuses writing is only refused to an ordinary
// user, so those starts run as one (setpriv or a user namespace), or are
// skipped with the reason.

#include "common/Fixtures.h"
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
    Portable,  // <folder>/kelpha with help.htm and Readme.txt beside it
    Installed, // <prefix>/bin/kelpha with <prefix>/share/kelpha/help.htm
};

const auto ReadOnlyForAll = QFileDevice::Permissions(0x5555);  // r-x
const auto ReadWriteForAll = QFileDevice::Permissions(0x7777); // rwx
const auto OwnerOnlyWrites = QFileDevice::Permissions(0x7755); // rwxr-xr-x

QStringList entries(const QString &dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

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
    QString userData() const { return home() + u".local/share/kelpha/"_s; }

    std::unique_ptr<QTemporaryDir> m_tmp;
    // How to run as a user whom permissions apply to; empty when the test
    // runner is one already. m_asUserWhyNot says why there is no way.
    QStringList m_asUser;
    QString m_asUserWhyNot;
    QStringList m_programFolders; // made read-only by a row, put back in cleanup
};

void TestInstalled::initTestCase()
{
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
    for (const QString &dir : std::as_const(m_programFolders))
        QFile::setPermissions(dir, OwnerOnlyWrites);
    m_tmp.reset();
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
    QTest::newRow("installed, started by an ordinary user: the user's data folder")
        << Layout::Installed << false << true << true;
    QTest::newRow("installed, started by one who may write there: still the user's data folder")
        << Layout::Installed << true << false << true;
}

void TestInstalled::dataFolderOfTheRealProgram()
{
    QFETCH(Layout, layout);
    QFETCH(bool, programFolderWritable);
    QFETCH(bool, asUser);
    QFETCH(bool, inUserData);
    if (asUser && !m_asUserWhyNot.isEmpty())
        QSKIP(qPrintable(m_asUserWhyNot));

    const QString programDir =
        layout == Layout::Installed ? root() + u"usr/bin/"_s : root() + u"Kelpha/"_s;
    const QString documents =
        layout == Layout::Installed ? root() + u"usr/share/kelpha/"_s : programDir;
    QVERIFY(QDir().mkpath(programDir));
    QVERIFY(QDir().mkpath(documents));
    const QString program = programDir + u"kelpha"_s;
    QVERIFY(QFile::copy(QStringLiteral(KELPHA_BINARY), program));
    QVERIFY(QFile::setPermissions(program, QFileDevice::Permissions(0x7755)));
    writeFile(documents + u"help.htm"_s, "<html></html>");
    writeFile(documents + u"Readme.txt"_s, "Readme\r\n");
    for (const QString &dir :
         {root() + u"usr/"_s, root() + u"usr/share/"_s, documents, programDir}) {
        if (QFileInfo::exists(dir))
            QVERIFY(QFile::setPermissions(dir, OwnerOnlyWrites));
    }
    if (!programFolderWritable) {
        QVERIFY(QFile::setPermissions(programDir, ReadOnlyForAll));
        m_programFolders << programDir;
    }
    const QStringList programBefore = entries(programDir);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    env.insert(u"HOME"_s, home());
    env.remove(u"XDG_DATA_HOME"_s);
    env.insert(u"XDG_CACHE_HOME"_s, home() + u".cache"_s);
    env.insert(u"XDG_CONFIG_HOME"_s, home() + u".config"_s);
    env.insert(u"XDG_RUNTIME_DIR"_s, home());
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
        QVERIFY(!QFileInfo::exists(home() + u".local"_s));
        QCOMPARE(entries(programDir), (QStringList{u"KF.DAT"_s, u"Readme.txt"_s, u"help.htm"_s,
                                                   u"kelpha"_s, SingleInstance::lockFileName()}));
    }
}

QTEST_GUILESS_MAIN(TestInstalled)
#include "tst_installed.moc"
