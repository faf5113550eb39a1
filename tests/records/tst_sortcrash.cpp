// A sort stopped at any moment must leave KF.DAT whole: the old file or the
// sorted one, byte for byte. The sort runs in a child process (sort_child)
// that is ended at every disk call in turn and killed at random moments.
#include "common/Fixtures.h"
#include "records/DataSort.h"
#include "records/Session.h"
#include "records/SortFixtures.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <thread>

class TestSortCrash : public QObject
{
    Q_OBJECT

private slots:
    void crashAtEveryDiskCall();
    void killedAtRandomMoments();

private:
    enum class Found { Old, New };
    // Checks the folder after a stopped sort and sorts it to the end.
    void checkAfterwards(const QString &dir, const QByteArray &before, const QByteArray &sorted,
                         Found *found);
    static void prepare(const QString &dir, const QByteArray &kfDat, const QByteArray &leftover);
};

void TestSortCrash::prepare(const QString &dir, const QByteArray &kfDat, const QByteArray &leftover)
{
    writeFile(dir + "KF.DAT", kfDat);
    if (!leftover.isEmpty())
        writeFile(dir + "Addkari.DAT", leftover);
}

void TestSortCrash::checkAfterwards(const QString &dir, const QByteArray &before,
                                    const QByteArray &sorted, Found *found)
{
    QVERIFY2(QFileInfo::exists(dir + "KF.DAT"), "KF.DAT is gone");
    const QByteArray now = readFile(dir + "KF.DAT");
    QVERIFY2(now == before || now == sorted,
             qPrintable(QStringLiteral("KF.DAT is neither the old nor the sorted file (%1 bytes)")
                            .arg(now.size())));
    *found = now == before ? Found::Old : Found::New;

    // The next start-up opens what is there and a sort completes it. Equal
    // names do not keep their order, so sorting the sorted file again may
    // still move some of them.
    LocalDisk disk;
    Session s(disk, dir);
    QVERIFY2(s.DatOpen(), qPrintable(s.errorString()));
    QVERIFY(!s.recoveredFromTemp);
    QCOMPARE(qint64(s.RecCount) * 544, qint64(now.size()));
    QString error;
    QVERIFY2(DataSort(s, &error), qPrintable(error));
    QCOMPARE(readFile(dir + "KF.DAT"), sortedBytes(cardsIn(now)));
    QCOMPARE(QDir(dir).entryList(QDir::Files), QStringList({"KF.DAT"}));
}

void TestSortCrash::crashAtEveryDiskCall()
{
    const std::vector<HorseRec> cards = numberedCards(
        {"Melody", "", "Bering", "Avalon", " ", "Bering", "アーティアス", "", "アイシーグルーム"});
    const QByteArray before = bytesOf(cards);
    const QByteArray sorted = sortedBytes(cards);
    const QByteArray leftover = bytesOf({makeCard("Stale", "0")});

    int oldSeen = 0, newSeen = 0;
    int n = 1;
    for (;; ++n) {
        QVERIFY2(n < 1000, "the sort never completed");
        QTemporaryDir tmp;
        QVERIFY(tmp.isValid());
        const QString dir = tmp.path() + QLatin1Char('/');
        prepare(dir, before, leftover);

        QProcess child;
        child.start(QStringLiteral(KELPHA_SORT_CHILD), {dir, QString::number(n)});
        QVERIFY(child.waitForFinished(30000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        if (child.exitCode() == 0)
            break; // the sort made fewer than n disk calls
        QVERIFY2(child.exitCode() == 86,
                 qPrintable(QStringLiteral("call %1: exit code %2, %3")
                                .arg(n)
                                .arg(child.exitCode())
                                .arg(QString::fromLocal8Bit(child.readAllStandardError()))));
        Found found;
        checkAfterwards(dir, before, sorted, &found);
        if (QTest::currentTestFailed()) {
            qWarning("stopped at disk call %d", n);
            return;
        }
        ++(found == Found::Old ? oldSeen : newSeen);
    }
    qInfo("stopped at each of %d disk calls: %d left the old file, %d the sorted one", n - 1,
          oldSeen, newSeen);
    // Calls come both before and after the rename.
    QVERIFY(oldSeen > 0);
    QVERIFY(newSeen > 0);
}

void TestSortCrash::killedAtRandomMoments()
{
    QStringList names;
    QRandomGenerator names_rng(4000);
    for (int i = 0; i < 4000; ++i)
        names << (i % 5 == 0 ? QString() : QStringLiteral("K%1").arg(names_rng.bounded(1000)));
    const std::vector<HorseRec> cards = numberedCards(names);
    const QByteArray before = bytesOf(cards);
    const QByteArray sorted = sortedBytes(cards);

    // How long one sort takes here, from "ready" to the end.
    qint64 spanUs = 0;
    {
        QTemporaryDir tmp;
        const QString dir = tmp.path() + QLatin1Char('/');
        prepare(dir, before, QByteArray());
        QProcess child;
        child.start(QStringLiteral(KELPHA_SORT_CHILD), {dir});
        QVERIFY(child.waitForReadyRead(30000));
        QElapsedTimer t;
        t.start();
        QVERIFY(child.waitForFinished(30000));
        spanUs = t.nsecsElapsed() / 1000;
        QCOMPARE(child.exitCode(), 0);
        QCOMPARE(readFile(dir + "KF.DAT"), sorted);
    }

    QRandomGenerator rng(20240531);
    int oldSeen = 0, newSeen = 0;
    for (int run = 0; run < 40; ++run) {
        QTemporaryDir tmp;
        QVERIFY(tmp.isValid());
        const QString dir = tmp.path() + QLatin1Char('/');
        prepare(dir, before, run % 2 ? bytesOf({makeCard("Stale", "0")}) : QByteArray());

        const qint64 delayUs = qint64(rng.bounded(double(spanUs) * 1.2 + 1));
        QProcess child;
        child.start(QStringLiteral(KELPHA_SORT_CHILD), {dir});
        QVERIFY(child.waitForReadyRead(30000));
        std::this_thread::sleep_for(std::chrono::microseconds(delayUs));
        child.kill();
        QVERIFY(child.waitForFinished(30000));

        Found found;
        checkAfterwards(dir, before, sorted, &found);
        if (QTest::currentTestFailed()) {
            qWarning("run %d, killed after %lld us", run, delayUs);
            return;
        }
        ++(found == Found::Old ? oldSeen : newSeen);
    }
    qInfo("one sort takes %lld us; 40 kills left %d old files and %d sorted ones", spanUs, oldSeen,
          newSeen);
}

QTEST_GUILESS_MAIN(TestSortCrash)
#include "tst_sortcrash.moc"
