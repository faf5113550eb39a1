/*
 * Checks the KF.TXT export, which turns the records of KF.DAT into lines of 163 bytes in record
 * order. Most tests store cards in a fresh folder, open a session on them and compare what write()
 * leaves with bytes spelled out here or made by appendTextLineRec(). As line n starts at byte (n -
 * 1) * 163, a blank or unreadable record still has to give a line. A failed read is reported but
 * the file is written; a failed write keeps the earlier file. One test does without the session
 * and compares a walk on several threads with a walk on one.
 */
#include "common/FaultyDisk.h"
#include "common/Fixtures.h"
#include "export/KfTxt.h"
#include "records/Cp932.h"
#include "records/Session.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

namespace {

// The line of a card whose columns are all blank.
QByteArray blankLine()
{
    // Name 20, tab, sex-age 4, tab and owner 34 make 60 bytes; 101 zero bytes bring that to 161,
    // and CR LF to 163. There is no tab after the owner. The zeros are given with a count, since a
    // string literal passed to QByteArray would end at its first zero.
    return QByteArray(20, ' ') + '\t' + QByteArray(4, ' ') + '\t' + QByteArray(34, ' ')
           + QByteArray(101, '\0') + "\r\n";
}

} // namespace

class TestKfTxt : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void lineBytes();
    void everyRecordHasZerosAndCrLf();
    void laterShorterExportReplacesTheFile();
    void noRecordsGiveAnEmptyFile();
    void blankNamedAndEmptyRecordsKeepTheirLines();
    void failedReadGoesOnAndIsReported();
    void failedWriteKeepsTheEarlierFile_data();
    void failedWriteKeepsTheEarlierFile();
    void bytesOnThreadsAreThoseOfOneThread_data();
    void bytesOnThreadsAreThoseOfOneThread();
    void earlierFileInOtherLetterCaseIsReplaced();
    void failureMessageSaysWhetherAnEarlierFileIsKept_data();
    void failureMessageSaysWhetherAnEarlierFileIsKept();

private:
    // Replaces the session of any earlier call, so a reference returned before is no longer valid
    // afterwards.
    Session &open(Disk &disk);

    std::unique_ptr<QTemporaryDir> m_tmp;
    // Declared after the folder, so that it is destroyed before it: members go in reverse order.
    std::unique_ptr<Session> m_session;
    QString dir() const { return m_tmp->path() + QLatin1Char('/'); }
    QString kfTxt() const { return dir() + QStringLiteral("KF.TXT"); }
};

void TestKfTxt::init()
{
    // The old session goes before its folder is removed by the next line, so none is left on a
    // folder that no longer exists.
    m_session.reset();
    m_tmp = std::make_unique<QTemporaryDir>();
    QVERIFY(m_tmp->isValid());
}

Session &TestKfTxt::open(Disk &disk)
{
    m_session = std::make_unique<Session>(disk, dir());
    // Stops the whole program, since a test cannot go on without a session and QVERIFY does not
    // work in a function that returns a reference.
    if (!m_session->DatOpen())
        qFatal("cannot open %s", qPrintable(m_session->file.errorString()));
    return *m_session;
}

void TestKfTxt::lineBytes()
{
    writeRecords(dir(), {card(QStringLiteral("ネシドルリィー"), QStringLiteral("Pako"),
                              {{Field::SexAge, QStringLiteral("牝５")}}),
                         card(QStringLiteral("ｱｲﾈｽ"), QStringLiteral("馬主　一郎"),
                              {{Field::SexAge, QStringLiteral("騙９")}})});
    LocalDisk disk;
    Session &s = open(disk);
    KfTxtExport report(s);
    const Result written = report.write();
    const bool ok = written.ok();
    QVERIFY2(ok, qPrintable(written.errorString()));
    QVERIFY(written.errorString().isEmpty());

    // The seven full-width characters take 14 bytes and get 6 spaces; Pako takes 4 and gets 30.
    const QByteArray first = QByteArray("\x83\x6c\x83\x56\x83\x68\x83\x8b\x83\x8a\x83\x42\x81\x5b")
                             + QByteArray(6, ' ') + '\t' + QByteArray("\x96\xc4\x82\x54") + '\t'
                             + "Pako" + QByteArray(30, ' ') + QByteArray(101, '\0') + "\r\n";
    // Half-width katakana take one byte each, so this name has 4 bytes and 16 spaces. The owner's
    // five characters, the full-width space among them, take 10 bytes and get 24 spaces.
    const QByteArray second = QByteArray("\xb1\xb2\xc8\xbd") + QByteArray(16, ' ') + '\t'
                              + QByteArray("\xe9\x78\x82\x58") + '\t'
                              + QByteArray("\x94\x6e\x8e\xe5\x81\x40\x88\xea\x98\x59")
                              + QByteArray(24, ' ') + QByteArray(101, '\0') + "\r\n";
    QCOMPARE(first.size(), 163);
    QCOMPARE(second.size(), 163);
    QCOMPARE(readFile(kfTxt()), first + second);
    // The working record ends on the last card read.
    QCOMPARE(s.Rec.text(Field::HorseName).trimmed(), QStringLiteral("ｱｲﾈｽ"));
}

void TestKfTxt::everyRecordHasZerosAndCrLf()
{
    // Full-width text filling the columns, and a one-character sex-age.
    std::vector<HorseRec> cards = numberedCards(3);
    // Both texts are too long for their columns: eleven kana take 22 bytes where 20 fit, and
    // twenty kanji take 40 where 34 fit. The one-character sex-age is the opposite case, with 2 of
    // its 4 bytes used.
    cards.push_back(card(QStringLiteral("アイウエオカキクケコサ"), QString(20, QChar(u'馬')),
                         {{Field::SexAge, QStringLiteral("牝")}}));
    writeRecords(dir(), cards);
    LocalDisk disk;
    QVERIFY(KfTxtExport(open(disk)).write().ok());
    const QByteArray bytes = readFile(kfTxt());
    QCOMPARE(bytes.size(), 4 * TextLineRecSize);
    for (int n = 0; n < 4; ++n) {
        const QByteArray line = bytes.mid(n * TextLineRecSize, TextLineRecSize);
        // Bytes 0 to 19 hold the name, 21 to 24 the sex-age and 26 to 59 the owner. A column that
        // is not cut or padded to its width would move the tabs at 20 and 25 and the zeros from 60
        // on.
        QCOMPARE(line.at(20), '\t');
        QCOMPARE(line.at(25), '\t');
        QCOMPARE(line.mid(60, 101), QByteArray(101, '\0'));
        QCOMPARE(line.mid(161), QByteArray("\r\n"));
    }
}

void TestKfTxt::laterShorterExportReplacesTheFile()
{
    writeRecords(dir(), numberedCards(10));
    LocalDisk disk;
    QVERIFY(KfTxtExport(open(disk)).write().ok());
    QCOMPARE(readFile(kfTxt()).size(), 10 * 163);

    const std::vector<HorseRec> five = numberedCards(5);
    writeRecords(dir(), five);
    QVERIFY(KfTxtExport(open(disk)).write().ok());
    const QByteArray bytes = readFile(kfTxt());
    QCOMPARE(bytes.size(), 815);
    QByteArray expected;
    for (const HorseRec &r : five)
        appendTextLineRec(r, expected);
    QCOMPARE(bytes, expected);
    // The digit and its 33 spaces are the full owner column of the fifth card, so that card's line
    // is the last thing in the file.
    QVERIFY(bytes.endsWith(QByteArray("5") + QByteArray(33, ' ') + QByteArray(101, '\0') + "\r\n"));
    QCOMPARE(QDir(dir()).entryList(QDir::Files), QStringList({"KF.DAT", "KF.TXT"}));
}

void TestKfTxt::noRecordsGiveAnEmptyFile()
{
    // No cards are stored in this test. The ten lines' worth of x must be gone afterwards, so an
    // export without records still has to replace the file.
    writeFile(kfTxt(), QByteArray(10 * 163, 'x'));
    LocalDisk disk;
    Session &s = open(disk);
    const HorseRec onShow = card(QStringLiteral("unsaved"));
    // Stands for a card being edited. With no record to read, the export has nothing to put into
    // the working record and must leave it alone.
    s.Rec = onShow;
    QVERIFY(KfTxtExport(s).write().ok());
    QCOMPARE(readFile(kfTxt()), QByteArray());
    QCOMPARE(s.Rec, onShow);
}

void TestKfTxt::blankNamedAndEmptyRecordsKeepTheirLines()
{
    writeRecords(
        dir(), {card(QStringLiteral("A")), card(QString()), HorseRec(), card(QStringLiteral("D"))});
    LocalDisk disk;
    QVERIFY(KfTxtExport(open(disk)).write().ok());
    const QByteArray bytes = readFile(kfTxt());
    QCOMPARE(bytes.size(), 4 * 163);
    QCOMPARE(bytes.mid(163, 163), blankLine()); // blank name
    QCOMPARE(bytes.mid(326, 163), blankLine()); // all zero bytes
    QVERIFY(bytes.mid(489).startsWith("D "));
}

void TestKfTxt::failedReadGoesOnAndIsReported()
{
    // Three blocks of the walk, which reads DataFile::BlockRecords cards at a
    // time. The second block's read fails, and so does the single read of
    // its first record that follows.
    const int block = DataFile::BlockRecords;
    // Two full blocks and a half one. Were a block 100 records, there would be 250 cards and the
    // unread one would be 101, the first of the second block.
    const int count = 2 * block + block / 2;
    const int unread = block + 1;
    const std::vector<HorseRec> cards = numberedCards(count);
    writeRecords(dir(), cards);
    writeFile(kfTxt(), "an earlier export");
    FaultyDisk disk;
    // The session is opened before the faults are set, so that they are meant for the walk and not
    // for the opening.
    Session &s = open(disk);
    disk.inject(FaultyDisk::Op::Read, 2);
    disk.inject(FaultyDisk::Op::Read, 3);
    KfTxtExport report(s);
    const Result written = report.write();
    const bool ok = written.ok();

    QVERIFY(!ok);
    // The Result is a failure although the file was written: written() tells this case from a
    // failed write, where it is false and the earlier file stays.
    QVERIFY(report.written());
    QCOMPARE(report.unreadRecords(), QList<int>({unread}));
    const QString dataFile = QDir::toNativeSeparators(dir() + "KF.DAT");
    QVERIFY2(written.errorString().contains(QDir::toNativeSeparators(kfTxt())),
             qPrintable(written.errorString()));
    QVERIFY2(written.errorString().contains(dataFile), qPrintable(written.errorString()));
    QVERIFY(written.errorString().contains(QStringLiteral("（レコード番号 %1）").arg(unread)));
    QVERIFY(written.errorString().contains(QStringLiteral("injected fault")));

    const QByteArray bytes = readFile(kfTxt());
    QCOMPARE(bytes.size(), count * 163);
    QCOMPARE(bytes.mid((unread - 1) * 163, 163), blankLine());
    // The lines next to it are those of their cards.
    for (int n : {unread - 1, unread + 1, count}) {
        QByteArray line;
        appendTextLineRec(cards[size_t(n - 1)], line);
        QCOMPARE(bytes.mid((n - 1) * 163, 163), line);
    }
    QCOMPARE(s.Rec, cards.back());
}

void TestKfTxt::bytesOnThreadsAreThoseOfOneThread_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("threads");
    QTest::addColumn<QList<int>>("failing");
    const int block = DataFile::SharedBlockRecords;
    QTest::newRow("one record") << 1 << 4 << QList<int>{};
    QTest::newRow("fewer records than threads") << 3 << 4 << QList<int>{};
    // Four ranges of one record more than a block each, so a range does not end where a block
    // does.
    QTest::newRow("ranges of a block and one") << 4 * (block + 1) << 4 << QList<int>{};
    // 1000 does not divide by 3, so the ranges cannot all have the same length.
    QTest::newRow("uneven ranges") << 1000 << 3 << QList<int>{};
    QTest::newRow("a full file") << int(DataFile::MaxRecords) << 4 << QList<int>{};
    // Records that cannot be read, in later ranges, at a range's edges and
    // last: their lines come out blank, the others are read around them.
    QTest::newRow("unread in later ranges") << 4000 << 4 << QList<int>{3500, 2500, 2501};
    QTest::newRow("unread at the edge of two ranges") << 4000 << 4 << QList<int>{1000, 1001};
    QTest::newRow("unread first and last") << 4000 << 4 << QList<int>{1, 4000};
}

void TestKfTxt::bytesOnThreadsAreThoseOfOneThread()
{
    QFETCH(int, count);
    QFETCH(int, threads);
    QFETCH(QList<int>, failing);
    const std::vector<HorseRec> cards = walkCards(count);
    writeRecords(dir(), cards);
    // The faults belong to record numbers, not to a count of reads: the order in which threads
    // read is not fixed, and the same records have to fail in both runs.
    FailingRecordsDisk disk;
    disk.failing.assign(failing.begin(), failing.end());
    DataFile file(disk);
    QVERIFY(file.open(dir()));
    file.setWalkThreads(threads);
    // Makes sure the first run really uses the threads asked for, even for a single record. If it
    // fell back to one, the comparison would hold without testing anything.
    QCOMPARE(file.walkThreads(count), threads);
    HorseRec recOnThreads = card(QStringLiteral("unsaved"));
    // bytes() gives the lines without writing KF.TXT, so both runs can be compared in memory. Each
    // run has its own working record, starting from the same unsaved card.
    KfTxtExport onThreads(disk, dir(), file, count, recOnThreads);
    const QByteArray shared = *onThreads.bytes();
    // Taken before the second run, which walks the same DataFile and can replace its error text.
    const QString sharedReason = file.errorString();
    file.setWalkThreads(1);
    HorseRec recOnOne = card(QStringLiteral("unsaved"));
    KfTxtExport onOne(disk, dir(), file, count, recOnOne);
    const QByteArray one = *onOne.bytes();

    QCOMPARE(shared.size(), qsizetype(count) * TextLineRecSize);
    QVERIFY(shared == one);
    QCOMPARE(onThreads.unreadRecords(), onOne.unreadRecords());
    QCOMPARE(recOnThreads, recOnOne);

    QList<int> unread = failing;
    std::sort(unread.begin(), unread.end());
    QCOMPARE(onThreads.unreadRecords(), unread);
    // Equal results alone would not show a mistake that both runs share, so each line is also
    // compared with the one made from its card, or with a blank line if the record is unread.
    for (int n = 1; n <= count; ++n) {
        QByteArray line;
        if (unread.contains(n))
            line = blankLine();
        else
            appendTextLineRec(cards[size_t(n - 1)], line);
        if (shared.mid(qsizetype(n - 1) * TextLineRecSize, TextLineRecSize) != line)
            QFAIL(qPrintable(QStringLiteral("line %1 differs").arg(n)));
    }
    // If the last record cannot be read, the working record ends up empty, holding neither the
    // card before it nor the unsaved one. The row with 1 and 4000 covers this.
    QCOMPARE(recOnThreads, unread.contains(count) ? HorseRec() : cards.back());
    // The reason given is that of the first unread record.
    if (!unread.isEmpty())
        QCOMPARE(sharedReason, QStringLiteral("データファイル %1 を読み込めません。\n"
                                              "injected fault at record %2")
                                   .arg(QDir::toNativeSeparators(file.path()))
                                   .arg(unread.first()));
}

void TestKfTxt::failedWriteKeepsTheEarlierFile_data()
{
    QTest::addColumn<int>("op");
    QTest::addColumn<int>("fault");
    // The rows follow the steps of a save: create, write, flush, rename. Each can fail before the
    // new file has taken the place of the earlier one.
    QTest::newRow("file cannot be created")
        << int(FaultyDisk::Op::Open) << int(FaultyDisk::Fault::Fail);
    QTest::newRow("write stops halfway")
        << int(FaultyDisk::Op::Write) << int(FaultyDisk::Fault::ShortWrite);
    QTest::newRow("flush refused") << int(FaultyDisk::Op::Sync) << int(FaultyDisk::Fault::Fail);
    QTest::newRow("rename refused") << int(FaultyDisk::Op::Replace) << int(FaultyDisk::Fault::Fail);
}

void TestKfTxt::failedWriteKeepsTheEarlierFile()
{
    QFETCH(int, op);
    QFETCH(int, fault);
    writeRecords(dir(), numberedCards(10));
    const QByteArray earlier = QByteArray(3 * 163, 'e');
    writeFile(kfTxt(), earlier);
    FaultyDisk disk;
    Session &s = open(disk);
    // Set only after the session is open, so that the Open fault is not spent on opening KF.DAT.
    disk.inject(FaultyDisk::Op(op), 1, FaultyDisk::Fault(fault));
    KfTxtExport report(s);
    const Result written = report.write();
    const bool ok = written.ok();
    QVERIFY(!ok);
    QVERIFY(!report.written());
    // The reads went well, so the failure must not be reported as one of unread records.
    QVERIFY(report.unreadRecords().isEmpty());
    QVERIFY2(written.errorString().contains(QDir::toNativeSeparators(kfTxt())),
             qPrintable(written.errorString()));
    QVERIFY(written.errorString().contains(QStringLiteral("injected fault")));
    QCOMPARE(readFile(kfTxt()), earlier);
    // No partly written file may be left beside these two.
    QCOMPARE(QDir(dir()).entryList(QDir::Files), QStringList({"KF.DAT", "KF.TXT"}));
}

// A folder from a system that spells names in small letters: the export
// replaces kf.txt rather than leaving a stale one beside a new KF.TXT.
void TestKfTxt::earlierFileInOtherLetterCaseIsReplaced()
{
    writeRecords(dir(), numberedCards(2));
    writeFile(dir() + "kf.txt", QByteArray(5 * 163, 'e'));
    LocalDisk disk;
    QVERIFY(KfTxtExport(open(disk)).write().ok());
    QCOMPARE(QDir(dir()).entryList(QDir::Files), QStringList({"KF.DAT", "kf.txt"}));
    // Two lines make 326 bytes where the earlier file had 815, so the size shows that the contents
    // were replaced under the old name.
    QCOMPARE(readFile(dir() + "kf.txt").size(), 2 * 163);
    QVERIFY(readFile(dir() + "kf.txt").startsWith("Horse1"));
}

void TestKfTxt::failureMessageSaysWhetherAnEarlierFileIsKept_data()
{
    QTest::addColumn<QString>("earlier");
    QTest::newRow("no earlier export") << QString();
    QTest::newRow("an earlier KF.TXT") << "KF.TXT";
    QTest::newRow("an earlier Kf.txt, named as it is") << "Kf.txt";
}

void TestKfTxt::failureMessageSaysWhetherAnEarlierFileIsKept()
{
    QFETCH(QString, earlier);
    writeRecords(dir(), numberedCards(2));
    if (!earlier.isEmpty())
        writeFile(dir() + earlier, "earlier");
    FaultyDisk disk;
    Session &s = open(disk);
    // The rename is the last step, so a complete new file is ready when the export fails, and the
    // message still has to say that the earlier one is kept.
    disk.inject(FaultyDisk::Op::Replace, 1);
    KfTxtExport report(s);
    const Result written = report.write();
    QVERIFY(!written.ok());
    QVERIFY(!report.written());
    // An earlier file is named with its own letter case: for Kf.txt the message must not say
    // KF.TXT.
    const QString file = QDir::toNativeSeparators(dir() + (earlier.isEmpty() ? "KF.TXT" : earlier));
    const QString kept = earlier.isEmpty()
                             ? QString()
                             : QStringLiteral("前に書き出したファイルはそのまま残っています。");
    // The exact comparison also shows that no record number is added to the message when only the
    // write failed.
    QCOMPARE(written.errorString(),
             QStringLiteral("%1 を書き出せませんでした。%2\ninjected fault").arg(file, kept));
}

// Starts the tests with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestKfTxt)
#include "tst_kftxt.moc"
