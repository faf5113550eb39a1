// A command stopped at any moment must leave KF.DAT whole: the old file or
// the new one, byte for byte, never half of the command. The command runs
// in a child process (sort_child) that is ended at every disk call in turn
// and killed at random moments. Sort, delete and erase-all go through the
// sort's copy, renamed over KF.DAT in one step, and so does the CSV import;
// a save and a new card write in place through the write journal, which the
// next start plays back.
// Each command that sorts keeps a backup generation before it touches
// KF.DAT, and a restore puts one back: stopped anywhere, every complete
// generation is the file as it was, and a restore leaves the old file or
// the chosen one.
#include "common/Fixtures.h"
#include "records/Backups.h"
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
    void crashAtEveryDiskCall_data();
    void crashAtEveryDiskCall();
    void killedAtRandomMoments_data();
    void killedAtRandomMoments();

private:
    // Checks the folder after a stopped command and sorts it to the end:
    // KF.DAT may be any of `states` as the next start leaves it, and a
    // complete generation any of `generations`; `*found` is the index of
    // KF.DAT's state.
    void checkAfterwards(const QString &dir, const QList<QByteArray> &states,
                         const QList<QByteArray> &generations, int *found);
    static void prepare(const QString &dir, const QByteArray &kfDat, const QByteArray &leftover,
                        const QByteArray &generation = QByteArray());
};

// The card sort_child's "new" adds.
std::vector<HorseRec> newCard()
{
    HorseRec rec;
    rec.setText(Field::HorseName, QStringLiteral("Newcomer"));
    return {rec};
}

// The cards sort_child's "import:<c>" adds.
std::vector<HorseRec> addedCards(int count)
{
    std::vector<HorseRec> cards;
    for (int i = 1; i <= count; ++i) {
        HorseRec rec;
        rec.setText(Field::HorseName, QStringLiteral("Added%1").arg(i));
        cards.push_back(rec);
    }
    return cards;
}

// The generation a restore is asked for.
const QString Chosen = QStringLiteral("KF-20261219-101010-sort.DAT");

void TestSortCrash::prepare(const QString &dir, const QByteArray &kfDat, const QByteArray &leftover,
                            const QByteArray &generation)
{
    writeFile(dir + "KF.DAT", kfDat);
    if (!leftover.isEmpty())
        writeFile(dir + "Addkari.DAT", leftover);
    if (!generation.isEmpty()) {
        QDir().mkdir(dir + "backup");
        writeFile(dir + "backup/" + Chosen, generation);
    }
}

void TestSortCrash::checkAfterwards(const QString &dir, const QList<QByteArray> &states,
                                    const QList<QByteArray> &generations, int *found)
{
    QVERIFY2(QFileInfo::exists(dir + "KF.DAT"), "KF.DAT is gone");
    // KF.DAT as the next start leaves it, a write stopped on the way undone.
    {
        LocalDisk disk;
        Session s(disk, dir);
        QVERIFY2(s.DatOpen(), qPrintable(s.errorString()));
    }
    const QByteArray now = readFile(dir + "KF.DAT");
    *found = int(states.indexOf(now));
    QVERIFY2(
        *found >= 0,
        qPrintable(
            QStringLiteral("KF.DAT is none of the files it may be (%1 bytes)").arg(now.size())));

    // Every generation is whole and the file as it was; what a backup
    // stopped before its rename leaves is a temporary file, never one.
    const QString folder = dir + "backup/";
    for (const QString &name : QDir(folder).entryList(QDir::Files)) {
        if (!Backups::parseName(name)) {
            QVERIFY2(name.endsWith(".part"), qPrintable(name));
            continue;
        }
        QVERIFY2(generations.contains(readFile(folder + name)),
                 qPrintable(name + QStringLiteral(" is none of the files a generation may be")));
    }

    // The next start-up opens what is there, and a sort, with its backup
    // first, completes it. Equal names do not keep their order, so sorting
    // the sorted file again may still move some of them.
    LocalDisk disk;
    Session s(disk, dir);
    QVERIFY2(s.DatOpen(), qPrintable(s.errorString()));
    QVERIFY(!s.recoveredFromTemp);
    QCOMPARE(qint64(s.RecCount) * 544, qint64(now.size()));
    Backups backups(disk, s.DataDir);
    QVERIFY2(backups.make(s.file, BackupCause::Sort, QDateTime(QDate(2027, 1, 1), QTime(0, 0))),
             qPrintable(backups.errorString()));
    QCOMPARE(readFile(backups.lastMade()), now);
    QString error;
    QVERIFY2(sortCards(s, &error), qPrintable(error));
    QCOMPARE(readFile(dir + "KF.DAT"), sortedBytes(cardsIn(now)));
    // No temporary file of any kind is left: the backup removed those of
    // the work that was stopped.
    QCOMPARE(QDir(dir).entryList(QDir::Files), QStringList({"KF.DAT"}));
    for (const QString &name : QDir(folder).entryList(QDir::Files))
        QVERIFY2(Backups::parseName(name), qPrintable(name));
}

void TestSortCrash::crashAtEveryDiskCall_data()
{
    QTest::addColumn<QString>("edit");
    QTest::addColumn<bool>("refuseCopy");
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QList<QByteArray>>("states");
    // A generation there before the command, and what each generation may be.
    QTest::addColumn<QByteArray>("generation");
    QTest::addColumn<QList<QByteArray>>("generations");

    std::vector<HorseRec> cards = numberedCards(
        {"Melody", "", "Bering", "Avalon", " ", "Bering", "アーティアス", "", "アイシーグルーム"});
    for (int i : {0, 2, 6})
        cards[size_t(i)].setText(Field::KfMark, QStringLiteral("ＫＦ登録済み"));
    const QByteArray before = cardBytes(cards);

    QTest::newRow("sort: the old file or the sorted one")
        << QString() << false << before << QList<QByteArray>{before, sortedBytes(cards)}
        << QByteArray() << QList<QByteArray>{before};

    std::vector<HorseRec> deleted = cards;
    deleted[2].setBlank(Field::HorseName);
    QTest::newRow("delete card 3, then sort: old, or sorted without it")
        << QStringLiteral("delete:3") << false << before
        << QList<QByteArray>{before, sortedBytes(deleted)} << QByteArray()
        << QList<QByteArray>{before};
    QTest::newRow("delete card 3, the sort's copy refused: old")
        << QStringLiteral("delete:3") << true << before << QList<QByteArray>{before} << QByteArray()
        << QList<QByteArray>{before};
    std::vector<HorseRec> erased = cards;
    for (HorseRec &r : erased)
        r.setBlank(Field::KfMark);
    QTest::newRow("erase every KF mark, then sort: old, or sorted without marks")
        << QStringLiteral("erase") << false << before
        << QList<QByteArray>{before, sortedBytes(erased)} << QByteArray()
        << QList<QByteArray>{before};
    // Card 8 lies across the first 4 KiB page boundary.
    std::vector<HorseRec> saved = cards;
    saved[7].setText(Field::OwnerName, QStringLiteral("Saved"));
    QTest::newRow("save card 8: old, or the card saved")
        << QStringLiteral("save:8") << false << before
        << QList<QByteArray>{before, cardBytes(saved)} << QByteArray() << QList<QByteArray>{before};
    QTest::newRow("new card: old, or the card added")
        << QStringLiteral("new") << false << before
        << QList<QByteArray>{before, before + cardBytes(newCard())} << QByteArray()
        << QList<QByteArray>{before};
    QTest::newRow("import 5 cards: old, or all five added")
        << QStringLiteral("import:5") << false << before
        << QList<QByteArray>{before, before + cardBytes(addedCards(5))} << QByteArray()
        << QList<QByteArray>{before};
    // Another file altogether, of another length.
    const QByteArray chosen =
        cardBytes(numberedCards({"Zafonic", "", "Arazi", "Bering", "Kingmambo"}));
    QTest::newRow("restore: the old file or the chosen generation, which stays")
        << QStringLiteral("restore:") + Chosen << false << before
        << QList<QByteArray>{before, chosen} << chosen << QList<QByteArray>{chosen, before};
}

void TestSortCrash::crashAtEveryDiskCall()
{
    QFETCH(QString, edit);
    QFETCH(bool, refuseCopy);
    QFETCH(QByteArray, before);
    QFETCH(QList<QByteArray>, states);
    QFETCH(QByteArray, generation);
    QFETCH(QList<QByteArray>, generations);
    const QByteArray leftover = cardBytes({card("Stale", "0")});
    // A save, a new card and an import make no backup and do not sort.
    const bool inPlace = edit.startsWith("save:") || edit == "new" || edit.startsWith("import:");
    QList<int> seen(states.size(), 0);
    int n = 1;
    for (;; ++n) {
        QVERIFY2(n < 1000, "the sort never completed");
        QTemporaryDir tmp;
        QVERIFY(tmp.isValid());
        const QString dir = tmp.path() + QLatin1Char('/');
        prepare(dir, before, inPlace ? QByteArray() : leftover, generation);

        QProcess child;
        QStringList args = {dir, QString::number(n)};
        if (!edit.isEmpty())
            args << edit;
        if (refuseCopy)
            args << QStringLiteral("refuse-copy");
        child.start(QStringLiteral(KELPHA_SORT_CHILD), args);
        QVERIFY(child.waitForFinished(30000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        if (child.exitCode() == 1 && refuseCopy) {
            // The work ran to its end without a stop: the sort failed, the
            // delete was undone, and the generation is the file before it.
            QCOMPARE(readFile(dir + "KF.DAT"), before);
            QCOMPARE(QDir(dir).entryList(QDir::Files), QStringList({"KF.DAT"}));
            QCOMPARE(readFile(dir + "backup/KF-20261220-153012-delete.DAT"), before);
            break;
        }
        if (child.exitCode() == 0 && inPlace) {
            QCOMPARE(readFile(dir + "KF.DAT"), states.last());
            QCOMPARE(QDir(dir).entryList(QDir::Files), QStringList({"KF.DAT"}));
            break;
        }
        if (child.exitCode() == 0 && !refuseCopy) {
            // The work made fewer than n disk calls: it ran to its end, and
            // its generation is the file before it.
            const QString made = QStringLiteral("KF-20261220-153012-%1.DAT")
                                     .arg(edit.isEmpty()               ? "sort"
                                          : edit == "erase"            ? "erasekf"
                                          : edit.startsWith("delete:") ? "delete"
                                                                       : "restore");
            QCOMPARE(readFile(dir + "backup/" + made), before);
            if (!generation.isEmpty())
                QCOMPARE(readFile(dir + "backup/" + Chosen), generation);
            QCOMPARE(readFile(dir + "KF.DAT"), states.last());
            break;
        }
        QVERIFY2(child.exitCode() == 86,
                 qPrintable(QStringLiteral("call %1: exit code %2, %3")
                                .arg(n)
                                .arg(child.exitCode())
                                .arg(QString::fromLocal8Bit(child.readAllStandardError()))));
        int found = -1;
        checkAfterwards(dir, states, generations, &found);
        if (QTest::currentTestFailed()) {
            qWarning("stopped at disk call %d", n);
            return;
        }
        ++seen[found];
    }
    QStringList counts;
    for (int c : seen)
        counts << QString::number(c);
    qInfo("stopped at each of %d disk calls; KF.DAT was each of the files it may be this often: %s",
          n - 1, qPrintable(counts.join(QStringLiteral(", "))));
    // Calls come before the edit, between it and the rename, and after.
    for (int c : seen)
        QVERIFY(c > 0);
}

// Kills in rows of ten, each row with its own random moments, so that the
// rows can run side by side: forty for the sort, ten for each other command,
// on 4,000 cards. scripts/kill-runs asks for more through the environment:
// KELPHA_KILL_CARDS cards (32,767 at most) and KELPHA_KILL_ROWS rows of ten
// for every command.
void TestSortCrash::killedAtRandomMoments_data()
{
    QTest::addColumn<QString>("edit");
    QTest::addColumn<int>("batch");
    const int rows = qEnvironmentVariableIntValue("KELPHA_KILL_ROWS");
    const QStringList edits{QString(),
                            QStringLiteral("delete:2"),
                            QStringLiteral("erase"),
                            QStringLiteral("save:8"),
                            QStringLiteral("new"),
                            QStringLiteral("import:100"),
                            QStringLiteral("restore:") + Chosen};
    for (const QString &edit : edits) {
        const int batches = rows > 0 ? rows : edit.isEmpty() ? 4 : 1;
        for (int batch = 0; batch < batches; ++batch)
            QTest::addRow("%s: kills %d to %d", edit.isEmpty() ? "sort" : qPrintable(edit),
                          batch * 10 + 1, batch * 10 + 10)
                << edit << batch;
    }
}

void TestSortCrash::killedAtRandomMoments()
{
    QFETCH(QString, edit);
    QFETCH(int, batch);
    // Room is left for the cards an import or a new card adds.
    const int room = edit == "new" ? 1 : edit.startsWith("import:") ? 100 : 0;
    const int count = std::clamp(qEnvironmentVariableIntValue("KELPHA_KILL_CARDS"), 0,
                                 int(DataFile::MaxRecords) - room);
    QStringList names;
    QRandomGenerator names_rng(4000);
    for (int i = 0; i < (count > 0 ? count : 4000); ++i)
        names << (i % 5 == 0 ? QString() : QStringLiteral("K%1").arg(names_rng.bounded(1000)));
    std::vector<HorseRec> cards = numberedCards(names);
    for (size_t i = 0; i < cards.size(); i += 3)
        cards[i].setText(Field::KfMark, QStringLiteral("ＫＦ登録済み"));
    const QByteArray before = cardBytes(cards);

    // What KF.DAT may be once the command was stopped: the file before it,
    // or the file after it.
    QByteArray after;
    QByteArray generation;
    QList<QByteArray> generations{before};
    if (edit.isEmpty()) {
        after = sortedBytes(cards);
    } else if (edit.startsWith("delete:")) {
        std::vector<HorseRec> deleted = cards;
        deleted[size_t(edit.mid(7).toInt() - 1)].setBlank(Field::HorseName);
        after = sortedBytes(deleted);
    } else if (edit == "erase") {
        std::vector<HorseRec> erased = cards;
        for (HorseRec &r : erased)
            r.setBlank(Field::KfMark);
        after = sortedBytes(erased);
    } else if (edit.startsWith("save:")) {
        std::vector<HorseRec> saved = cards;
        saved[size_t(edit.mid(5).toInt() - 1)].setText(Field::OwnerName, QStringLiteral("Saved"));
        after = cardBytes(saved);
    } else if (edit == "new") {
        after = before + cardBytes(newCard());
    } else if (edit.startsWith("import:")) {
        after = before + cardBytes(addedCards(edit.mid(7).toInt()));
    } else {
        generation = cardBytes(std::vector<HorseRec>(cards.begin(), cards.begin() + 500));
        after = generation;
        generations = {generation, before};
    }
    QStringList args;
    if (!edit.isEmpty())
        args << QStringLiteral("0") << edit;

    // How long the command takes here, from "ready" to the end.
    qint64 spanUs = 0;
    {
        QTemporaryDir tmp;
        const QString dir = tmp.path() + QLatin1Char('/');
        prepare(dir, before, QByteArray(), generation);
        QProcess child;
        child.start(QStringLiteral(KELPHA_SORT_CHILD), QStringList{dir} + args);
        QVERIFY(child.waitForReadyRead(30000));
        QElapsedTimer t;
        t.start();
        QVERIFY(child.waitForFinished(30000));
        spanUs = t.nsecsElapsed() / 1000;
        QCOMPARE(child.exitCode(), 0);
        QCOMPARE(readFile(dir + "KF.DAT"), after);
    }
    QRandomGenerator rng(20240531 + batch + 100 * int(qHash(edit) % 1000));
    int oldSeen = 0, newSeen = 0;
    for (int run = batch * 10; run < batch * 10 + 10; ++run) {
        QTemporaryDir tmp;
        QVERIFY(tmp.isValid());
        const QString dir = tmp.path() + QLatin1Char('/');
        prepare(dir, before, run % 2 ? cardBytes({card("Stale", "0")}) : QByteArray(), generation);
        const qint64 delayUs = qint64(rng.bounded(double(spanUs) * 1.2 + 1));
        QProcess child;
        child.start(QStringLiteral(KELPHA_SORT_CHILD), QStringList{dir} + args);
        QVERIFY(child.waitForReadyRead(30000));
        std::this_thread::sleep_for(std::chrono::microseconds(delayUs));
        child.kill();
        QVERIFY(child.waitForFinished(30000));
        int found = -1;
        checkAfterwards(dir, {before, after}, generations, &found);
        if (QTest::currentTestFailed()) {
            qWarning("run %d, killed after %lld us", run, delayUs);
            return;
        }
        ++(found == 0 ? oldSeen : newSeen);
    }
    qInfo("%d cards; the command takes %lld us; 10 kills left %d old files and %d new ones",
          int(cards.size()), spanUs, oldSeen, newSeen);
}

QTEST_GUILESS_MAIN(TestSortCrash)
#include "tst_sortcrash.moc"
