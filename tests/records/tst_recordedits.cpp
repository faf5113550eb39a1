/*
 * Checks the edits made in place to KF.DAT: blanking one horse name, undoing that, and erasing the
 * marks of all cards. Each test writes a file into a fresh temporary directory, opens a Session on
 * it, runs the edit and compares the bytes on disk with those expected. The failure tests use a
 * FaultyDisk and arm the fault only after the file is open, so that it hits the edit itself. They
 * check both the error text and, where the outcome is certain, what the file holds. Card numbers
 * start at 1, so card n begins at byte (n - 1) * 544.
 */
#include "common/FaultyDisk.h"
#include "common/Fixtures.h"
#include "records/DataFile.h"
#include "records/RecordEdits.h"
#include "records/Session.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// `count` cards named H1, H2, ..., every third one unmarked.
std::vector<HorseRec> cards(int count)
{
    std::vector<HorseRec> out;
    for (int i = 1; i <= count; ++i) {
        const QString name = QStringLiteral("H%1").arg(i);
        // Card i lands at index i - 1: H1 is out[0] and record 1 of the file. H3, H6 and so on
        // carry no mark, so the erase tests meet both kinds of card.
        out.push_back(i % 3 == 0 ? card(name, QStringLiteral("owner"))
                                 : kfCard(name, QStringLiteral("owner")));
    }
    return out;
}

// The erase tests' file: two whole blocks of the erase and part of a third.
constexpr int ErasedCards = 2 * DataFile::BlockRecords + DataFile::BlockRecords / 2;

} // namespace

// Qt Test calls init() by its name before every test function and before every data row, so no row
// sees a file left by another.
class TestRecordEdits : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void blankNameTouchesOnlyTheName();
    void blankNameOnTheNewCardPositionAppends();
    void failedBlankNameLeavesTheFile_data();
    void failedBlankNameLeavesTheFile();
    void restoredNameLeavesTheFileAsItWas_data();
    void restoredNameLeavesTheFileAsItWas();
    void failedRestoreSaysWhatIsLeft_data();
    void failedRestoreSaysWhatIsLeft();

    void eraseClearsEveryMarkAndNothingElse();
    void eraseWritesOnlyBlocksWithAMarkAndFlushesOnce();
    void eraseMakesAShortLastRecordWhole();
    void failedEraseSaysHowFarItGot_data();
    void failedEraseSaysHowFarItGot();

private:
    // The trailing slash matters: kfDat() appends the file name directly to this path.
    QString dir() const { return m_tmp->path() + QLatin1Char('/'); }
    QString kfDat() const { return dir() + QStringLiteral("KF.DAT"); }

    std::unique_ptr<QTemporaryDir> m_tmp;
};

void TestRecordEdits::init()
{
    // The new directory replaces the one of the previous row, whose destructor removes it together
    // with its files. Session and disk are locals of the tests, so they are gone by then.
    m_tmp = std::make_unique<QTemporaryDir>();
    QVERIFY(m_tmp->isValid());
}

void TestRecordEdits::blankNameTouchesOnlyTheName()
{
    writeRecords(dir(), {kfCard("A", "one"), kfCard("B", "two"), kfCard("C", "three")});
    const QByteArray before = readFile(kfDat());
    LocalDisk disk;
    Session s(disk, dir());
    QVERIFY(s.DatOpen());
    QVERIFY(blankHorseName(s, 2).ok());

    const QByteArray after = readFile(kfDat());
    QCOMPARE(after.size(), before.size());
    // Card 2 covers bytes 544 to 1087. It must equal the old card with only its name set to
    // spaces, while the bytes before 544 and from 1088 on must not change at all.
    HorseRec expected = kfCard("B", "two");
    expected.setBlank(Field::HorseName);
    QCOMPARE(recordAt(after, 2), expected);
    QCOMPARE(after.left(544), before.left(544));
    QCOMPARE(after.mid(2 * 544), before.mid(2 * 544));
    QCOMPARE(s.RecCount, qint16(3));
}

// With two cards the new-card position is 3, one past RecCount. Blanking it makes the file 3 * 544
// = 1632 bytes long: 20 spaces of name, then 524 zeros.
void TestRecordEdits::blankNameOnTheNewCardPositionAppends()
{
    writeCards(dir(), {"A", "B"});
    LocalDisk disk;
    Session s(disk, dir());
    QVERIFY(s.DatOpen());
    QVERIFY(blankHorseName(s, 3).ok());
    // The new-card position reads as zeros; only the name becomes spaces.
    // RecCount is not recounted, so a sort does not collect the new record.
    const QByteArray after = readFile(kfDat());
    QCOMPARE(after.size(), 3 * 544);
    QCOMPARE(after.mid(2 * 544, 20), QByteArray(20, ' '));
    QCOMPARE(after.mid(2 * 544 + 20), QByteArray(524, '\0'));
    QCOMPARE(s.RecCount, qint16(2));
}

// The outcome texts say "not deleted" and "not known". After a refused flush the new bytes have
// been written but may not have reached the disk, so that row makes no claim about the file.
void TestRecordEdits::failedBlankNameLeavesTheFile_data()
{
    QTest::addColumn<int>("op");
    QTest::addColumn<int>("fault");
    QTest::addColumn<bool>("unchanged");
    QTest::addColumn<QString>("outcome");
    const QString untouched = QStringLiteral("削除していません");
    QTest::newRow("read refused") << int(FaultyDisk::Op::Read) << int(FaultyDisk::Fault::Fail)
                                  << true << untouched;
    QTest::newRow("write refused")
        << int(FaultyDisk::Op::Write) << int(FaultyDisk::Fault::Fail) << true << untouched;
    // A short write may leave part of the new bytes behind, so an unchanged file here means that
    // the edit also put the old ones back.
    QTest::newRow("write short") << int(FaultyDisk::Op::Write) << int(FaultyDisk::Fault::ShortWrite)
                                 << true << untouched;
    QTest::newRow("flush refused") << int(FaultyDisk::Op::Sync) << int(FaultyDisk::Fault::Fail)
                                   << false << QStringLiteral("分かりません");
}

void TestRecordEdits::failedBlankNameLeavesTheFile()
{
    QFETCH(int, op);
    QFETCH(int, fault);
    QFETCH(bool, unchanged);
    QFETCH(QString, outcome);
    writeCards(dir(), {"A", "B", "C"});
    const QByteArray before = readFile(kfDat());
    FaultyDisk disk;
    Session s(disk, dir());
    QVERIFY(s.DatOpen());
    // Armed after DatOpen(), so the first matching call is one that blankHorseName() makes.
    disk.inject(FaultyDisk::Op(op), 1, FaultyDisk::Fault(fault));
    const Result failed = blankHorseName(s, 2);
    QVERIFY(!failed.ok());
    const QString error = failed.errorString();
    // The message must name the file with the platform's separators, pass on the cause reported by
    // the disk, and tell the user what became of the card.
    QVERIFY2(error.contains(QDir::toNativeSeparators(kfDat())), qPrintable(error));
    QVERIFY2(error.contains("injected fault"), qPrintable(error));
    QVERIFY2(error.contains(outcome), qPrintable(error));
    if (unchanged)
        QCOMPARE(readFile(kfDat()), before);
}

// A delete whose sort fails is undone byte for byte, whatever the record
// held: a card, a partial last record, or nothing (the new-card position).
void TestRecordEdits::restoredNameLeavesTheFileAsItWas_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("n");

    // Both cards together are 1088 bytes, so card 3 starts there. With 400 bytes of a third card
    // the file has 1488 bytes and three records; with 100 it has 1188 bytes and two. The undo has
    // to bring back exactly these lengths.
    const QByteArray two = cardBytes({kfCard("A", "one"), kfCard("B", "two")});
    const QByteArray third = cardBytes({kfCard("C", "three")});
    QTest::newRow("a card between two others") << two + third << 2;
    QTest::newRow("the last card") << two + third << 3;
    QTest::newRow("the new-card position: the blank card appended is cut off") << two << 3;
    // 400 bytes count as a record, read with zeros after them.
    QTest::newRow("a partial last record: its bytes back, the file as long as before")
        << two + third.left(400) << 3;
    // 100 bytes are too few to count: the new-card position starts there.
    QTest::newRow("bytes too few to count past the last card: back as they were")
        << two + third.left(100) << 3;
}

void TestRecordEdits::restoredNameLeavesTheFileAsItWas()
{
    QFETCH(QByteArray, file);
    QFETCH(int, n);
    writeFile(kfDat(), file);
    LocalDisk disk;
    Session s(disk, dir());
    QVERIFY(s.DatOpen());
    const qint16 count = s.RecCount;
    // blankHorseName() fills this backup and restoreHorseName() uses it up, so the restore makes
    // sense only after a successful blanking of the same file.
    DataFile::Backup undo;
    const Result blank = blankHorseName(s, n, &undo);
    QVERIFY2(blank.ok(), qPrintable(blank.errorString()));
    // Proves that the name really was blanked. Otherwise a pair of calls that did nothing would
    // pass the comparison with the original file.
    const QByteArray blanked = readFile(kfDat());
    QCOMPARE(blanked.mid((n - 1) * 544, 20), QByteArray(20, ' '));

    const Result restored = restoreHorseName(s, undo);
    QVERIFY2(restored.ok(), qPrintable(restored.errorString()));
    QCOMPARE(readFile(kfDat()), file);
    QCOMPARE(s.RecCount, count);
}

void TestRecordEdits::failedRestoreSaysWhatIsLeft_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("n");
    QTest::addColumn<int>("op");
    QTest::addColumn<int>("fault");
    QTest::addColumn<QString>("outcome");
    const int fail = int(FaultyDisk::Fault::Fail);
    QTest::newRow("the old bytes refused")
        << 3 << 2 << int(FaultyDisk::Op::Write) << fail
        << QStringLiteral("2 番のカードは馬名が消えたままです。");
    QTest::newRow("the old bytes written short")
        << 3 << 2 << int(FaultyDisk::Op::Write) << int(FaultyDisk::Fault::ShortWrite)
        << QStringLiteral("2 番のカードは馬名が消えたままです。");
    // Card 4 of three is the new-card position, so blanking it lengthens the file and the undo has
    // to cut the file rather than write old bytes. That is why this row fails the truncation.
    QTest::newRow("the appended blank card cannot be cut off")
        << 3 << 4 << int(FaultyDisk::Op::Truncate) << fail
        << QStringLiteral("4 番に馬名のない空のカードが残っています。");
    QTest::newRow("the name back but not flushed")
        << 3 << 2 << int(FaultyDisk::Op::Sync) << fail << QStringLiteral("馬名は戻しましたが");
}

// The outcome text also decides the last check, where != between two bools demands that exactly
// one is true. The flush row says the name was put back, so the warning about the next sort must
// be missing; in the other rows it must be there.
void TestRecordEdits::failedRestoreSaysWhatIsLeft()
{
    QFETCH(int, count);
    QFETCH(int, n);
    QFETCH(int, op);
    QFETCH(int, fault);
    QFETCH(QString, outcome);
    writeRecords(dir(), cards(count));
    FaultyDisk disk;
    Session s(disk, dir());
    QVERIFY(s.DatOpen());
    DataFile::Backup undo;
    const Result blanked = blankHorseName(s, n, &undo);
    QVERIFY2(blanked.ok(), qPrintable(blanked.errorString()));
    // The blanking has already written and flushed through this disk, yet the 1 has to mean the
    // restore's first such call. Arming the fault any earlier would make the blanking fail
    // instead.
    disk.inject(FaultyDisk::Op(op), 1, FaultyDisk::Fault(fault));
    const Result failed = restoreHorseName(s, undo);
    QVERIFY(!failed.ok());
    const QString error = failed.errorString();
    QVERIFY2(error.contains(QDir::toNativeSeparators(kfDat())), qPrintable(error));
    QVERIFY2(error.contains("injected fault"), qPrintable(error));
    QVERIFY2(error.contains(outcome), qPrintable(error));
    // Only a name that is still blank comes with the warning about the next sort.
    QVERIFY2(error.contains("次に並べ替えると") != outcome.contains("戻しました"),
             qPrintable(error));
}

void TestRecordEdits::eraseClearsEveryMarkAndNothingElse()
{
    // More than two blocks, so that the walk goes across block ends.
    const std::vector<HorseRec> before = cards(ErasedCards);
    writeRecords(dir(), before);
    LocalDisk disk;
    Session s(disk, dir());
    QVERIFY(s.DatOpen());
    const Result erased = eraseKfMarks(s);
    QVERIFY2(erased.ok(), qPrintable(erased.errorString()));

    const QByteArray after = readFile(kfDat());
    QCOMPARE(after.size(), qint64(ErasedCards) * 544);
    for (int n = 1; n <= ErasedCards; ++n) {
        // The mark is set to spaces in the unmarked cards' expected records too, so after the
        // erase every card must hold spaces there and its old bytes elsewhere.
        HorseRec expected = before[size_t(n - 1)];
        expected.setBlank(Field::KfMark);
        // A plain comparison in the loop would not say which card differs; QFAIL gives its number
        // and leaves the test at the first one.
        if (recordAt(after, n) != expected)
            QFAIL(qPrintable(QStringLiteral("record %1 differs").arg(n)));
    }
    QCOMPARE(s.RecCount, qint16(ErasedCards));
}

void TestRecordEdits::eraseWritesOnlyBlocksWithAMarkAndFlushesOnce()
{
    // Three blocks: only the middle one holds a mark.
    std::vector<HorseRec> recs;
    for (int i = 1; i <= ErasedCards; ++i)
        recs.push_back(card(QStringLiteral("H%1").arg(i)));
    // One and a half blocks in, so the marked card lies in the middle of the second block, with
    // unmarked blocks on both sides. Its index in the vector is one less than its number.
    const int marked = DataFile::BlockRecords + DataFile::BlockRecords / 2;
    recs[size_t(marked - 1)] = kfCard(QStringLiteral("H%1").arg(marked));
    writeRecords(dir(), recs);
    FaultyDisk disk;
    Session s(disk, dir());
    QVERIFY(s.DatOpen());
    // Opening the file may already have used the disk, so only the growth of these counters during
    // the erase is compared.
    const int writes = disk.calls(FaultyDisk::Op::Write);
    const int syncs = disk.calls(FaultyDisk::Op::Sync);
    QVERIFY(eraseKfMarks(s).ok());
    QCOMPARE(disk.calls(FaultyDisk::Op::Write) - writes, 1);
    QCOMPARE(disk.calls(FaultyDisk::Op::Sync) - syncs, 1);
    // An erased mark is 14 spaces, and reading keeps spaces, so the text is not empty.
    QCOMPARE(recordAt(readFile(kfDat()), marked).text(Field::KfMark), QString(14, ' '));
}

// The file ends at byte 944, while the mark of card 2 starts at 544 + 530 = 1074. The erase must
// keep the first 944 bytes, add 130 zeros up to the mark and then 14 spaces, which gives 1088.
// Card 1 has no mark, so it is the zero-filled mark of card 2 that causes the write.
void TestRecordEdits::eraseMakesAShortLastRecordWhole()
{
    // A last record with 400 of its 544 bytes counts as a card; its mark
    // lies beyond its bytes and reads as zeros, and is written as spaces.
    QByteArray bytes = cardBytes({card("A"), kfCard("B", "x")}).left(544 + 400);
    writeFile(kfDat(), bytes);
    LocalDisk disk;
    Session s(disk, dir());
    QVERIFY(s.DatOpen());
    QCOMPARE(s.RecCount, qint16(2));
    QVERIFY(eraseKfMarks(s).ok());
    const QByteArray after = readFile(kfDat());
    QCOMPARE(after.size(), 2 * 544);
    QCOMPARE(after.left(944), bytes.left(944));
    QCOMPARE(after.mid(944, 530 - 400), QByteArray(130, '\0'));
    QCOMPARE(after.mid(544 + 530), QByteArray(14, ' '));
}

// erasedUpTo is the last card whose mark must be gone from the file, with 0 for none. The outcome
// text must name the same boundary to the user.
void TestRecordEdits::failedEraseSaysHowFarItGot_data()
{
    QTest::addColumn<int>("op");
    QTest::addColumn<int>("nth");
    QTest::addColumn<int>("fault");
    QTest::addColumn<int>("erasedUpTo");
    QTest::addColumn<QString>("outcome");
    const int fail = int(FaultyDisk::Fault::Fail);
    const int read = int(FaultyDisk::Op::Read);
    const int write = int(FaultyDisk::Op::Write);
    // The erase goes a block of DataFile::BlockRecords cards at a time, and
    // each block write reads the old bytes first: reads come two a block.
    const int block = DataFile::BlockRecords;
    QTest::newRow("first block unreadable")
        << read << 1 << fail << 0 << QStringLiteral("どのカードの");
    // A short write counts as nothing erased, so the whole block has to be back as it was,
    // including any part that was already written.
    QTest::newRow("first block written short")
        << write << 1 << int(FaultyDisk::Fault::ShortWrite) << 0 << QStringLiteral("どのカードの");
    QTest::newRow("second block refused")
        << write << 2 << fail << block << QStringLiteral("1 番から %1 番までの").arg(block);
    // Blocks one and two take reads 1 to 4, two for each, so read 5 is the first of block three.
    // Cards up to 2 * block are erased by then, and the message names the next one as the first
    // that was not.
    QTest::newRow("third block unreadable")
        << read << 5 << fail << 2 * block << QStringLiteral("%1 番から後の").arg(2 * block + 1);
    // The only flush comes after the last block, so all marks are already gone from the file as
    // read back, even though the message cannot promise that they reached the disk.
    QTest::newRow("flush refused")
        << int(FaultyDisk::Op::Sync) << 1 << fail << ErasedCards << QStringLiteral("分かりません");
}

void TestRecordEdits::failedEraseSaysHowFarItGot()
{
    QFETCH(int, op);
    QFETCH(int, nth);
    QFETCH(int, fault);
    QFETCH(int, erasedUpTo);
    QFETCH(QString, outcome);
    const std::vector<HorseRec> before = cards(ErasedCards);
    writeRecords(dir(), before);
    FaultyDisk disk;
    Session s(disk, dir());
    QVERIFY(s.DatOpen());
    // nth counts from here, as opening the file is already done.
    disk.inject(FaultyDisk::Op(op), nth, FaultyDisk::Fault(fault));
    const Result failed = eraseKfMarks(s);
    QVERIFY(!failed.ok());
    const QString error = failed.errorString();
    QVERIFY2(error.contains(QDir::toNativeSeparators(kfDat())), qPrintable(error));
    QVERIFY2(error.contains("injected fault"), qPrintable(error));
    QVERIFY2(error.contains(outcome), qPrintable(error));

    // The blocks before the failure are erased; the failing one and those
    // after it are as they were.
    const QByteArray after = readFile(kfDat());
    QCOMPARE(after.size(), qint64(ErasedCards) * 544);
    for (int n = 1; n <= ErasedCards; ++n) {
        HorseRec expected = before[size_t(n - 1)];
        // Splits the file at the boundary: cards up to erasedUpTo must have a blank mark, and
        // later ones must match what was written at the start, mark included.
        if (n <= erasedUpTo)
            expected.setBlank(Field::KfMark);
        if (recordAt(after, n) != expected)
            QFAIL(qPrintable(QStringLiteral("record %1 differs").arg(n)));
    }
}

// Creates a QCoreApplication but no GUI, so the tests run without a display.
QTEST_GUILESS_MAIN(TestRecordEdits)
#include "tst_recordedits.moc"
