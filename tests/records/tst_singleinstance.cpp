// The lock that keeps a second copy of the program off one data folder.
// Whatever a copy that died left in kelpha.lock, the next start takes it
// over; only a copy that runs holds it.
#include "common/Fixtures.h"
#include "records/SingleInstance.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

class TestSingleInstance : public QObject
{
    Q_OBJECT

private slots:
    void leftoverLockIsTakenOver_data();
    void leftoverLockIsTakenOver();
    void secondCopyIsRefusedWhileTheFirstRuns();
    void lockThatCannotBeMadeLetsTheProgramRun();
    void refusedStartAsksTheHolderForward();
    void requestNobodyAnsweredIsDropped();
    void requestThatCannotBeWrittenIsReported();
};

void TestSingleInstance::leftoverLockIsTakenOver_data()
{
    QTest::addColumn<QByteArray>("left");

    QTest::newRow("no lock file") << QByteArray();
    // A crash between the file's creation and its first write.
    QTest::newRow("empty lock file") << QByteArray("");
    // A power cut after the size grew but before the data came.
    QTest::newRow("86 zero bytes") << QByteArray(86, '\0');
    QTest::newRow("process id of a running process")
        << QByteArray::number(QCoreApplication::applicationPid()) + '\n';
    // pid 1 is always running and is never this program.
    QTest::newRow("process id another program has been given") << QByteArray("1\n");
    // What an earlier version of the program left: pid, program, host.
    QTest::newRow("lock in the earlier form") << QByteArray("4194000\nkelpha\nstable-pc\n");
    QTest::newRow("bytes that are no text") << QByteArray("\x81\x7f\x00\x1a\xfc", 5);
}

void TestSingleInstance::leftoverLockIsTakenOver()
{
    QFETCH(QByteArray, left);
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString dir = tmp.path() + u'/';
    const QString path = dir + SingleInstance::lockFileName();
    if (QTest::currentDataTag() != QByteArrayView("no lock file"))
        writeFile(path, left);

    SingleInstance instance(dir);
    QVERIFY(instance.acquire());
    // The file now names this process, for anyone who looks.
    QCOMPARE(SingleInstance::holder(dir), QCoreApplication::applicationPid());
    QCOMPARE(readFile(path), QByteArray::number(QCoreApplication::applicationPid()) + '\n');
}

void TestSingleInstance::secondCopyIsRefusedWhileTheFirstRuns()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString dir = tmp.path() + u'/';

    // The lock belongs to an open of the file, not to the process: a second
    // open in the same process stands for a second copy.
    auto first = std::make_unique<SingleInstance>(dir);
    QVERIFY(first->acquire());
    {
        SingleInstance second(dir);
        QVERIFY(!second.acquire());
    }
    // The refused one wrote nothing over the holder's text.
    QCOMPARE(SingleInstance::holder(dir), QCoreApplication::applicationPid());

    // The first ends: the file stays, and the next copy takes it.
    first.reset();
    QVERIFY(QFile::exists(dir + SingleInstance::lockFileName()));
    SingleInstance third(dir);
    QVERIFY(third.acquire());
}

void TestSingleInstance::lockThatCannotBeMadeLetsTheProgramRun()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString dir = tmp.path() + u'/';
    // A folder of the lock's name: no lock can be had, and nothing tells
    // whether another copy runs.
    QVERIFY(QDir(dir).mkdir(SingleInstance::lockFileName()));
    SingleInstance instance(dir);
    QVERIFY(instance.acquire());
    QCOMPARE(SingleInstance::holder(dir), std::nullopt);
}

// Each refused start asks once, and the holder hears it once: the request
// is taken away as it is answered.
void TestSingleInstance::refusedStartAsksTheHolderForward()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString dir = tmp.path() + u'/';
    const QString request = dir + SingleInstance::forwardFileName();
    SingleInstance holder(dir);
    QVERIFY(holder.acquire());
    QObject context;
    int asked = 0;
    QVERIFY(holder.answerForwardRequests(&context, [&] { ++asked; }));

    for (int start = 1; start <= 2; ++start) {
        SingleInstance second(dir);
        QVERIFY(!second.acquire());
        QVERIFY(second.askHolderForward());
        QTRY_COMPARE(asked, start);
        QTRY_VERIFY(!QFile::exists(request));
    }
    // Writing the cards beside it asks nothing.
    writeFile(dir + u"KF.DAT"_s, QByteArray(544, ' '));
    SingleInstance third(dir);
    QVERIFY(third.askHolderForward());
    QTRY_COMPARE(asked, 3);
    // Nothing but the lock and the cards is left in the folder.
    QCOMPARE(QDir(dir).entryList(QDir::Files | QDir::Hidden, QDir::Name | QDir::IgnoreCase),
             (QStringList{SingleInstance::lockFileName(), u"KF.DAT"_s}));
}

// A request left by a start whose holder had ended (it lies in the folder
// unanswered) is no request to the next holder.
void TestSingleInstance::requestNobodyAnsweredIsDropped()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString dir = tmp.path() + u'/';
    const QString request = dir + SingleInstance::forwardFileName();
    {
        SingleInstance unanswered(dir);
        QVERIFY(unanswered.askHolderForward());
    }
    // Put in whole, naming the start that asked.
    QCOMPARE(readFile(request), QByteArray::number(QCoreApplication::applicationPid()) + '\n');

    SingleInstance holder(dir);
    QVERIFY(holder.acquire());
    QObject context;
    int asked = 0;
    QVERIFY(holder.answerForwardRequests(&context, [&] { ++asked; }));
    QVERIFY(!QFile::exists(request));
    SingleInstance second(dir);
    QVERIFY(second.askHolderForward());
    QTRY_VERIFY(asked > 0);
    QCOMPARE(asked, 1);
}

void TestSingleInstance::requestThatCannotBeWrittenIsReported()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    SingleInstance gone(tmp.path() + u"/missing/"_s);
    QVERIFY(!gone.askHolderForward());
    QObject context;
    QVERIFY(!gone.answerForwardRequests(&context, [] {}));
}

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
