#include "common/FaultyDisk.h"
#include "common/Fixtures.h"
#include "records/DataFile.h"
#include "records/Session.h"
#include "records/SharedWalk.h"
#include "records/WriteJournal.h"

#include <QDir>
#include <QFile>
#include <QList>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>

#include <climits>
#include <mutex>
#ifdef Q_OS_WIN
#include <windows.h>
#endif

using namespace Qt::StringLiterals;

class TestDataFile : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void countRounding_data();
    void countRounding();
    void missingFileIsCreatedEmpty();
    void systemReasonsAreInJapanese();
    void recordCommandRule_data();
    void recordCommandRule();
    void otherLetterCaseIsTheSameFile();
    void tooManyRecordsIsRefusedUntouched();
    void readBeyondTheEndIsAllZeros();
    void partialLastRecordReadsZerosAfterItsBytes();
    void appendGrowsByOneRecord();
    void overwriteInPlace();
    void writeBeyondTheLimitIsRefused();
    void writeNeverLeavesAGap_data();
    void writeNeverLeavesAGap();
    void secondOpenOfTheFileIsRefused();
    void failedWriteLeavesTheFile_data();
    void failedWriteLeavesTheFile();
    void journalIsPlayedBackAtOpen_data();
    void journalIsPlayedBackAtOpen();
    void writesNeedTheFileStillInPlace_data();
    void writesNeedTheFileStillInPlace();
    void writeBackPutsTheOpenFileInPlace_data();
    void writeBackPutsTheOpenFileInPlace();
    void blockWriteOverwritesAndAppends();
    void failedBlockWriteLeavesTheFile_data();
    void failedBlockWriteLeavesTheFile();
    void walkReadsEveryRecordInOrder();
    void walkOnSeveralThreadsReadsWhatTheWalkInOrderReads();
    void walkRangeAtTheEndsOfInt_data();
    void walkRangeAtTheEndsOfInt();
    void dataFileThatIsNoFileIsRefused_data();
    void dataFileThatIsNoFileIsRefused();
    void linkedDataFileIsReadAndWrittenThroughTheLink();

private:
    std::unique_ptr<QTemporaryDir> m_tmp;
    // The path ends in a slash, so file names are appended to it directly.
    QString dir() const { return m_tmp->path() + QLatin1Char('/'); }
};

void TestDataFile::init()
{
    // Qt Test calls init() before each test function and again for each data row. Replacing the
    // pointer destroys the previous folder with its contents, so no row sees files left by
    // another.
    m_tmp = std::make_unique<QTemporaryDir>();
    QVERIFY(m_tmp->isValid());
}

void TestDataFile::countRounding_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<qint64>("count");
    // The count is the size divided by 544, rounded to the nearest whole number, with ties going
    // to the even one. 272 bytes are 0.5 records and count 0, while 816 bytes are 1.5 and count 2.
    QTest::newRow("empty") << qint64(0) << qint64(0);
    QTest::newRow("under half a record") << qint64(271) << qint64(0);
    QTest::newRow("exactly half rounds to even 0") << qint64(272) << qint64(0);
    QTest::newRow("over half a record") << qint64(273) << qint64(1);
    QTest::newRow("one and a half rounds to even 2") << qint64(816) << qint64(2);
    QTest::newRow("1,360 bytes (2.5 records) count 2") << qint64(1360) << qint64(2);
    QTest::newRow("1,904 bytes (3.5 records) count 4") << qint64(1904) << qint64(4);
    QTest::newRow("32,767 whole records") << qint64(32767) * 544 << qint64(32767);
    // 32,767 records take 17,825,248 bytes. With 272 more the size is a tie, which goes to the
    // even 32,768, so this is the smallest size that counts too many.
    QTest::newRow("17,825,520 bytes round to 32,768") << qint64(17825520) << qint64(32768);
    // 70,000 does not fit the qint16 used for record counts elsewhere, where it would wrap to
    // 4,464. countFor() has to return the wide value so that open() can refuse the file.
    QTest::newRow("a huge file is not wrapped") << qint64(544) * 70000 << qint64(70000);
}

void TestDataFile::countRounding()
{
    QFETCH(qint64, bytes);
    QFETCH(qint64, count);
    QCOMPARE(DataFile::countFor(bytes), count);
}

void TestDataFile::missingFileIsCreatedEmpty()
{
    LocalDisk disk;
    // The path is handed over without a trailing slash here, and the Session must add it, since
    // file names are appended to DataDir.
    Session s(disk, m_tmp->path());
    QVERIFY(s.DataDir.endsWith(QLatin1Char('/')));
    QVERIFY(s.DatOpen());
    QCOMPARE(s.RecCount, qint16(0));
    QVERIFY(!s.recordCommandsEnabled());
    QVERIFY(QFile::exists(dir() + "KF.DAT"));
    QCOMPARE(QFileInfo(dir() + "KF.DAT").size(), 0);
}

void TestDataFile::systemReasonsAreInJapanese()
{
    // A folder that is not there: the reason a user reads is Japanese, with
    // the system's own words after it.
    LocalDisk disk;
    DataFile f(disk);
    QVERIFY(!f.open(dir() + QStringLiteral("no-such-folder/")));
#ifdef Q_OS_WIN
    const int notFound = ERROR_PATH_NOT_FOUND;
#else
    const int notFound = ENOENT;
#endif
    QVERIFY2(f.errorString().endsWith(QStringLiteral("\nファイルまたはフォルダーが見つかりません（")
                                      + systemWords(notFound) + QStringLiteral("）")),
             qPrintable(f.errorString()));
}

void TestDataFile::recordCommandRule_data()
{
    QTest::addColumn<int>("cards");
    QTest::addColumn<bool>("enabled");
    // The commands need at least three cards. The empty file in missingFileIsCreatedEmpty() has
    // them off as well.
    QTest::newRow("one card") << 1 << false;
    QTest::newRow("two cards") << 2 << false;
    QTest::newRow("three cards") << 3 << true;
}

void TestDataFile::recordCommandRule()
{
    QFETCH(int, cards);
    QFETCH(bool, enabled);
    QStringList names;
    for (int i = 0; i < cards; ++i)
        names << QStringLiteral("Horse%1").arg(i);
    writeCards(dir(), names);
    LocalDisk disk;
    Session s(disk, dir());
    QVERIFY(s.DatOpen());
    QCOMPARE(int(s.RecCount), cards);
    QCOMPARE(s.recordCommandsEnabled(), enabled);
}

void TestDataFile::otherLetterCaseIsTheSameFile()
{
    // Written under that name: a rename that changes only the letter case
    // changes nothing under Wine.
    writeRecords(dir(), {card("Bering")}, "kf.dat");
    LocalDisk disk;
    DataFile f(disk);
    QVERIFY(f.open(dir()));
    QCOMPARE(*f.count(), qint16(1));
    QVERIFY(f.path().endsWith("/kf.dat"));
    QCOMPARE(QDir(dir()).entryList(QDir::Files), QStringList({"kf.dat"}));
}

void TestDataFile::tooManyRecordsIsRefusedUntouched()
{
    const qint64 size = 17825520; // 32,767.5 records, which round to 32,768
    {
        QFile f(dir() + "KF.DAT");
        QVERIFY(f.open(QIODevice::WriteOnly));
        QVERIFY(f.resize(size));
    }
    // Size and modification time together show that the refused open() neither cut, extended nor
    // rewrote the file.
    const QDateTime before = QFileInfo(dir() + "KF.DAT").lastModified();
    LocalDisk disk;
    DataFile f(disk);
    QVERIFY(!f.open(dir()));
    QVERIFY(!f.isOpen());
    QVERIFY2(f.errorString().contains("32767"), qPrintable(f.errorString()));
    QVERIFY(f.errorString().contains(QDir::toNativeSeparators(dir() + "KF.DAT")));
    QCOMPARE(QFileInfo(dir() + "KF.DAT").size(), size);
    QCOMPARE(QFileInfo(dir() + "KF.DAT").lastModified(), before);
}

void TestDataFile::readBeyondTheEndIsAllZeros()
{
    writeCards(dir(), {"A", "B"});
    LocalDisk disk;
    DataFile f(disk);
    QVERIFY(f.open(dir()));
    // The record starts with other contents, so a read that succeeds without filling it would be
    // noticed in the comparison with an empty one.
    HorseRec rec = card("junk");
    QVERIFY(f.read(3, rec));
    QCOMPARE(rec, HorseRec());
    QVERIFY(f.read(2, rec));
    // Names come back padded with spaces to 20 characters, which is why other tests trim them
    // before comparing.
    QCOMPARE(rec.text(Field::HorseName), QString("B").leftJustified(20));
}

void TestDataFile::partialLastRecordReadsZerosAfterItsBytes()
{
    // Two whole records and 300 bytes of a third: 1,388 bytes count 3.
    QByteArray bytes = QByteArray(544, 'a') + QByteArray(544, 'b') + QByteArray(300, 'c');
    writeFile(dir() + "KF.DAT", bytes);
    LocalDisk disk;
    DataFile f(disk);
    QVERIFY(f.open(dir()));
    QCOMPARE(*f.count(), qint16(3));
    HorseRec rec;
    QVERIFY(f.read(3, rec));
    QCOMPARE(QByteArray(rec.data(), 544), QByteArray(300, 'c') + QByteArray(244, '\0'));

    // 271 bytes past two records are no record: record 3 reads empty.
    writeFile(dir() + "KF.DAT", bytes.left(2 * 544 + 271));
    // The same object is opened again without close() and has to take up the new size. 1,359 bytes
    // are just under 2.5 records and count 2, so the 271 bytes of 'c' must not show up in record
    // 3.
    QVERIFY(f.open(dir()));
    QCOMPARE(*f.count(), qint16(2));
    QVERIFY(f.read(3, rec));
    QCOMPARE(rec, HorseRec());
}

void TestDataFile::appendGrowsByOneRecord()
{
    writeCards(dir(), {"A"});
    LocalDisk disk;
    Session s(disk, dir());
    QVERIFY(s.DatOpen());
    HorseRec rec;
    // Reading the record after the last one gives an empty card to fill in. Writing it under the
    // same number appends it.
    QVERIFY(s.file.read(s.RecCount + 1, rec));
    QCOMPARE(rec, HorseRec());
    rec = card(QStringLiteral("ネシドルリィー"));
    QVERIFY(s.file.write(s.RecCount + 1, rec));
    QVERIFY(s.file.sync());
    // RecCount belongs to the Session while the write goes to its file, so recount() comes before
    // the new total is looked at.
    QVERIFY(s.recount());
    QCOMPARE(s.RecCount, qint16(2));
    const QByteArray bytes = readFile(dir() + "KF.DAT");
    QCOMPARE(bytes.size(), 2 * 544);
    QCOMPARE(bytes.mid(544), QByteArray(rec.data(), 544));
}

void TestDataFile::overwriteInPlace()
{
    writeCards(dir(), {"A", "B", "C"});
    LocalDisk disk;
    DataFile f(disk);
    QVERIFY(f.open(dir()));
    QVERIFY(f.write(2, card("Z")));
    QCOMPARE(namesIn(readFile(dir() + "KF.DAT")), QStringList({"A", "Z", "C"}));
}

void TestDataFile::writeBeyondTheLimitIsRefused()
{
    LocalDisk disk;
    DataFile f(disk);
    QVERIFY(f.open(dir()));
    // In an empty file this record would also leave a gap. The message must name 32767, so the
    // upper limit is reported ahead of the gap.
    QVERIFY(!f.write(32768, card("A")));
    QVERIFY(f.errorString().contains("32767"));
    // Record numbers start at 1, so 0 is refused as well. The file must still be empty after both
    // attempts.
    QVERIFY(!f.write(0, card("A")));
    QCOMPARE(QFileInfo(dir() + "KF.DAT").size(), 0);
}

void TestDataFile::writeNeverLeavesAGap_data()
{
    QTest::addColumn<int>("tail");    // bytes after two whole records
    QTest::addColumn<int>("first");   // the first record written
    QTest::addColumn<int>("count");   // records written
    QTest::addColumn<int>("counted"); // records the file holds
    QTest::addColumn<bool>("written");
    QTest::newRow("two cards: record 3 is appended") << 0 << 3 << 1 << 2 << true;
    QTest::newRow("two cards: record 4 is refused, it would leave record 3 empty")
        << 0 << 4 << 1 << 2 << false;
    QTest::newRow("two cards: a block from record 4 is refused") << 0 << 4 << 3 << 2 << false;
    QTest::newRow("two cards: a block from record 2 over the end is written")
        << 0 << 2 << 3 << 2 << true;
    // 1,388 bytes count 3, so record 4 is the next one, starting at byte 1,632. The 244 bytes
    // before it only complete a card already counted, so no empty card arises.
    QTest::newRow("a partial third record that counts: record 4 comes after it")
        << 300 << 4 << 1 << 3 << true;
    // 1,288 bytes are about 2.37 records and count 2, so record 3 is the next to be written and 4
    // would skip it.
    QTest::newRow("a partial third record too short to count: record 4 is refused")
        << 200 << 4 << 1 << 2 << false;
}

// Another program may cut KF.DAT short while a card is on show: a write
// past the record after the last one would leave a stretch of zeros, read
// as empty cards, in between.
void TestDataFile::writeNeverLeavesAGap()
{
    QFETCH(int, tail);
    QFETCH(int, first);
    QFETCH(int, count);
    QFETCH(int, counted);
    QFETCH(bool, written);
    const QString path = dir() + "KF.DAT";
    writeCards(dir(), {"A", "B"});
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::Append));
        QCOMPARE(f.write(QByteArray(tail, 'x')), qint64(tail));
    }
    const QByteArray before = readFile(path);
    LocalDisk disk;
    DataFile f(disk);
    QVERIFY(f.open(dir()));
    const std::vector<HorseRec> recs(size_t(count), card("NEW"));
    QCOMPARE(f.writeBlock(first, count, recs.data()), written);
    const QByteArray after = readFile(path);
    if (written) {
        // The written rows all reach the end of the file, so its size follows from the last
        // record: first 2 and count 3 end at record 4, which makes 2,176 bytes.
        QCOMPARE(after.size(), qint64(first - 1 + count) * 544);
        return;
    }
    QCOMPARE(after, before);
    // The message gives the rounded count, not the whole records present: for a tail of 200 bytes
    // it says 2 cards and names record 4.
    QVERIFY2(f.errorString().contains(
                 QStringLiteral("%1 件のカードしかないため、%2 番には書き込めません。")
                     .arg(counted)
                     .arg(first)),
             qPrintable(f.errorString()));
}

// The data file is locked while it is open, so that a second copy of the
// program on the same file is refused, wherever the file is. The lock is
// the system's own: another program that asks for it sees it, and a lock
// another program holds keeps the data file from opening.
void TestDataFile::secondOpenOfTheFileIsRefused()
{
    writeCards(dir(), {"A", "B"});
    const QString path = dir() + "KF.DAT";
    const QByteArray before = readFile(path);
    const QString inUse = QStringLiteral("データファイル %1 は、もう一つのケルファが開いています。")
                              .arg(QDir::toNativeSeparators(path));
    LocalDisk disk;
    {
        DataFile first(disk);
        QVERIFY(first.open(dir()));
        // The second DataFile lives in the same process, so the lock has to stand between two open
        // files and not merely between two processes.
        DataFile second(disk);
        QVERIFY(!second.open(dir()));
        QVERIFY(!second.isOpen());
        QVERIFY2(second.errorString().startsWith(inUse), qPrintable(second.errorString()));
        // Under the other spelling it is the same file, and as locked.
        QVERIFY(!second.open(dir(), "kf.dat"));
        QCOMPARE(readFile(path), before);
        first.close();
        // The object that was refused can be used again as soon as the first one lets go, so a
        // failed open() must leave nothing behind in it.
        QVERIFY2(second.open(dir()), qPrintable(second.errorString()));
    }

    // The checks above need no outside program and have already run. The skip leaves out only
    // those that need a second process.
    if (QStandardPaths::findExecutable("flock").isEmpty())
        QSKIP("no flock program here to hold or test the lock from another process");
    // Seen from another process: flock -n gives up with code 7 on a lock held.
    auto tryFromOutside = [&] {
        // execute() waits for the command and returns its exit code. If the lock is free, flock
        // runs "true" and gives 0. The code 7 keeps a held lock apart from other failures of
        // flock.
        return QProcess::execute("flock",
                                 {"--nonblock", "--conflict-exit-code", "7", path, "true"});
    };
    {
        DataFile open(disk);
        QVERIFY(open.open(dir()));
        QCOMPARE(tryFromOutside(), 7);
    }
    // No close() was called: leaving the block destroyed the DataFile, and that alone has to
    // release the lock.
    QCOMPARE(tryFromOutside(), 0);

    // Held by another process: refused until it lets go, which it does
    // when its input ends.
    QProcess holder;
    // flock starts the shell only once it holds the lock, so the word "locked" proves that it is
    // taken. Without waiting for that line, open() below could get there first.
    holder.start("flock", {path, "sh", "-c", "echo locked; read line"});
    QVERIFY(holder.waitForReadyRead(10000));
    QCOMPARE(holder.readLine().trimmed(), QByteArray("locked"));
    DataFile f(disk);
    QVERIFY(!f.open(dir()));
    QVERIFY2(f.errorString().startsWith(inUse), qPrintable(f.errorString()));
    holder.closeWriteChannel();
    // The lock is gone only when the process has ended, so the next open() must wait for that.
    QVERIFY(holder.waitForFinished(10000));
    QVERIFY2(f.open(dir()), qPrintable(f.errorString()));
    QCOMPARE(readFile(path), before);
}

void TestDataFile::failedWriteLeavesTheFile_data()
{
    QTest::addColumn<int>("record");
    QTest::addColumn<int>("nth");
    QTest::addColumn<int>("fault");
    // The first write is the journal's, the second the card's.
    const int fail = int(FaultyDisk::Fault::Fail), shortWrite = int(FaultyDisk::Fault::ShortWrite);
    QTest::newRow("append refused") << 3 << 2 << fail;
    QTest::newRow("append written short") << 3 << 2 << shortWrite;
    QTest::newRow("overwrite refused") << 2 << 2 << fail;
    QTest::newRow("overwrite written short") << 2 << 2 << shortWrite;
    QTest::newRow("journal of an append refused") << 3 << 1 << fail;
    QTest::newRow("journal of an overwrite written short") << 2 << 1 << shortWrite;
}

void TestDataFile::failedWriteLeavesTheFile()
{
    QFETCH(int, record);
    QFETCH(int, nth);
    QFETCH(int, fault);
    writeCards(dir(), {"A", "B"});
    const QByteArray before = readFile(dir() + "KF.DAT");
    FaultyDisk disk;
    DataFile f(disk);
    QVERIFY(f.open(dir()));
    disk.inject(FaultyDisk::Op::Write, nth, FaultyDisk::Fault(fault));
    QVERIFY(!f.write(record, card("NEW")));
    QVERIFY2(f.errorString().contains(QDir::toNativeSeparators(dir() + "KF.DAT")),
             qPrintable(f.errorString()));
    QVERIFY2(f.errorString().contains("injected fault"), qPrintable(f.errorString()));
    QCOMPARE(readFile(dir() + "KF.DAT"), before);
    // Nothing of the journal is left, and no write is pending.
    QVERIFY(!QFileInfo::exists(dir() + WriteJournal::FileName));
    QVERIFY(!f.writePending());
}

void TestDataFile::journalIsPlayedBackAtOpen_data()
{
    QTest::addColumn<int>("cards");
    QTest::addColumn<int>("record");  // the card written, one past the last for an append
    QTest::addColumn<int>("applied"); // bytes of the new card in the file; -1: zeros in its place
    QTest::addColumn<QString>("journal"); // "whole", "cut short" or "damaged"
    QTest::addColumn<int>("replacedBy");  // cards of another KF.DAT put in its place; 0: none
    QTest::addColumn<bool>("undone");
    QTest::addColumn<QString>("said");
    // Record 8 lies across the first 4 KiB page boundary: a power cut keeps
    // its first 288 bytes or its last 256.
    QTest::newRow("card across a page, half of it written")
        << 8 << 8 << 288 << u"whole"_s << 0 << true << u"8 番のカードを書き込んでいる途中"_s;
    QTest::newRow("card written whole, journal not yet removed")
        << 8 << 3 << 544 << u"whole"_s << 0 << true << u"3 番のカードを書き込んでいる途中"_s;
    QTest::newRow("new card, a tail of it written")
        << 7 << 8 << 288 << u"whole"_s << 0 << true << u"追加する前の 7 件に戻しました"_s;
    QTest::newRow("new card, its length only: zeros")
        << 7 << 8 << -1 << u"whole"_s << 0 << true << u"追加する前の 7 件に戻しました"_s;
    QTest::newRow("journal cut short: the file not yet touched")
        << 8 << 8 << 0 << u"cut short"_s << 0 << false << u"書き込む前に止まりました"_s;
    QTest::newRow("journal damaged: the file not yet touched")
        << 8 << 8 << 0 << u"damaged"_s << 0 << false << u"書き込む前に止まりました"_s;
    QTest::newRow("another, shorter KF.DAT put in its place: left alone")
        << 8 << 8 << 0 << u"whole"_s << 3 << false << u"別のファイルに置き換えられている"_s;
}

// A write stopped by a crash or a power cut, as the next open finds it: the
// journal beside KF.DAT, KF.DAT holding some of the write. The open puts the
// cards back as they were before it, says so once, and leaves no journal.
void TestDataFile::journalIsPlayedBackAtOpen()
{
    QFETCH(int, cards);
    QFETCH(int, record);
    QFETCH(int, applied);
    QFETCH(QString, journal);
    QFETCH(int, replacedBy);
    QFETCH(bool, undone);
    QFETCH(QString, said);
    const std::vector<HorseRec> old = numberedCards(cards);
    const QByteArray before = cardBytes(old);
    const qint64 pos = qint64(record - 1) * 544;
    const qint64 newLength = std::max<qint64>(before.size(), pos + 544);
    LocalDisk disk;
    {
        WriteJournal j(disk);
        j.setFolder(dir());
        QVERIFY(j.begin(before.size(), pos, newLength, QByteArrayView(before.mid(pos, 544))).ok());
    }
    const QString journalPath = dir() + WriteJournal::FileName;
    QByteArray kept = readFile(journalPath);
    if (journal == u"cut short"_s)
        kept.truncate(kept.size() / 2);
    else if (journal == u"damaged"_s)
        kept[kept.size() - 30] = char(kept[kept.size() - 30] ^ 1);
    writeFile(journalPath, kept);

    QByteArray crashed = before;
    const HorseRec written = card(u"Written"_s, u"new"_s);
    if (applied < 0)
        crashed.append(QByteArray(544, '\0'));
    else if (applied > 0) {
        if (crashed.size() < pos + applied)
            crashed.resize(pos + applied);
        crashed.replace(pos, applied, QByteArray(written.data(), applied));
    }
    if (replacedBy > 0)
        crashed = cardBytes(numberedCards(replacedBy));
    writeFile(dir() + "KF.DAT", crashed);

    DataFile f(disk);
    QVERIFY2(f.open(dir()), qPrintable(f.errorString()));
    QCOMPARE(readFile(dir() + "KF.DAT"), undone ? before : crashed);
    QVERIFY2(f.recoveredMessage().contains(said), qPrintable(f.recoveredMessage()));
    QVERIFY(f.recoveredMessage().contains(QDir::toNativeSeparators(dir() + "KF.DAT")));
    QVERIFY(!QFileInfo::exists(journalPath));
    // Said once: the next open finds nothing.
    f.close();
    QVERIFY(f.open(dir()));
    QCOMPARE(f.recoveredMessage(), QString());
}

void TestDataFile::writesNeedTheFileStillInPlace_data()
{
    // Writing back needs a free name in a folder that still exists. It is not offered either when
    // the file is still in place, which is why the last row has true and then false.
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("inPlace");
    QTest::addColumn<bool>("canWriteBack");
    QTest::newRow("deleted: refused, can be written back") << "delete" << false << true;
    QTest::newRow("renamed away: refused, can be written back") << "rename" << false << true;
    QTest::newRow("a copy of the same bytes in its place: refused, not written back over it")
        << "copy" << false << false;
    QTest::newRow("the folder removed: refused, nowhere to write back")
        << "folder" << false << false;
    QTest::newRow("renamed away and back: the same file, written")
        << "rename back" << true << false;
}

// The open file is checked against the one its name stands for before each
// write: a card written to a file that is no longer KF.DAT would be lost.
// Reading goes on from the open file either way.
void TestDataFile::writesNeedTheFileStillInPlace()
{
    QFETCH(QString, change);
    QFETCH(bool, inPlace);
    QFETCH(bool, canWriteBack);
    if (change == "delete" || change == "folder")
        if (const char *why = noDeletingOpenFiles())
            QSKIP(why);
    writeCards(dir(), {"A", "B"});
    const QString path = dir() + "KF.DAT";
    const QByteArray before = readFile(path);
    LocalDisk disk;
    DataFile f(disk);
    QVERIFY(f.open(dir()));

    if (change == "delete") {
        QVERIFY(QFile::remove(path));
    } else if (change == "folder") {
        QVERIFY(QDir(dir()).removeRecursively());
    } else if (change == "copy") {
        QVERIFY(QFile::rename(path, dir() + "KF.old"));
        writeFile(path, before);
    } else {
        QVERIFY(QFile::rename(path, dir() + "KF.old"));
        if (change == "rename back")
            QVERIFY(QFile::rename(dir() + "KF.old", path));
    }

    QCOMPARE(f.isInPlace(), inPlace);
    QCOMPARE(f.canWriteBack(), canWriteBack);
    const HorseRec recs[] = {card("X"), card("Y")};
    QCOMPARE(f.write(1, recs[0]), inPlace);
    QCOMPARE(f.writeBlock(2, 2, recs), inPlace);
    if (inPlace) {
        QCOMPARE(namesIn(readFile(path)), QStringList({"X", "X", "Y"}));
        return;
    }
    QVERIFY2(f.errorString().startsWith("データファイル " + QDir::toNativeSeparators(path)),
             qPrintable(f.errorString()));
    HorseRec rec;
    QVERIFY(f.read(2, rec));
    QCOMPARE(rec.text(Field::HorseName).trimmed(), QStringLiteral("B"));
    QCOMPARE(QFileInfo::exists(path), change == "copy");
    if (change == "copy")
        QCOMPARE(readFile(path), before);
    if (QFileInfo::exists(dir() + "KF.old"))
        QCOMPARE(readFile(dir() + "KF.old"), before);
}

void TestDataFile::writeBackPutsTheOpenFileInPlace_data()
{
    using Op = FaultyDisk::Op;
    using F = FaultyDisk::Fault;
    // The column holds an Op to fail, or -1 for no fault, or -2 for the callback. An empty "says"
    // means that writeBack() is expected to succeed.
    QTest::addColumn<int>("op");
    QTest::addColumn<int>("fault");
    QTest::addColumn<QString>("says");
    QTest::newRow("written back byte for byte, and written to afterwards") << -1 << 0 << QString();
    QTest::newRow("the copy cannot be created")
        << int(Op::Open) << int(F::Fail) << "を作れません。";
    QTest::newRow("the copy written short")
        << int(Op::Write) << int(F::ShortWrite) << "に書き込めません。";
    // The write itself reports success here, so the loss has to be found by checking the size of
    // the copy, and the message speaks of the size.
    QTest::newRow("the device dropped bytes yet reported them written")
        << int(Op::Write) << int(F::LostWrite) << "の大きさが";
    QTest::newRow("the copy not flushed")
        << int(Op::Sync) << int(F::Fail) << "をディスクに書き出せません。";
    QTest::newRow("the open file cannot be read")
        << int(Op::Read) << int(F::Fail) << "を読み込めません。";
    QTest::newRow("the rename refused")
        << int(Op::Replace) << int(F::Fail) << "に名前を変えられません。";
    // -2: another program puts a file of its own at KF.DAT just before the
    // copy is renamed.
    QTest::newRow("another file put there meanwhile: it is kept")
        << -2 << 0 << "には、いまは別のファイルがあります。そのファイルには手を加えていません。";
}

// KF.DAT deleted while the program runs: the cards are still there in the
// open file, and can be put back under the name, never over another file.
void TestDataFile::writeBackPutsTheOpenFileInPlace()
{
    QFETCH(int, op);
    QFETCH(int, fault);
    QFETCH(QString, says);
    const QString path = dir() + "KF.DAT";
    writeCards(dir(), {"A", "B", "C"});
    {
        // A partial last record, which must come back as it was.
        QFile f(path);
        QVERIFY(f.open(QIODevice::Append));
        QCOMPARE(f.write(QByteArray(300, 'p')), qint64(300));
    }
    const QByteArray before = readFile(path);
    FaultyDisk disk;
    DataFile f(disk);
    QVERIFY(f.open(dir()));
    // Where a deleted open file keeps its name (Wine), the name is taken
    // away by moving the file into a folder beside it instead.
    if (noDeletingOpenFiles()) {
        QVERIFY(QDir(dir()).mkdir("away"));
        QVERIFY(QFile::rename(path, dir() + "away/KF.DAT"));
    } else {
        QVERIFY(QFile::remove(path));
    }
    QVERIFY(f.canWriteBack());

    const QByteArray other = "another program's file";
    if (op == -2) {
        disk.onCall = [&](FaultyDisk::Op called) {
            if (called == FaultyDisk::Op::Replace && !QFileInfo::exists(path))
                writeFile(path, other);
        };
    } else if (op >= 0) {
        disk.inject(FaultyDisk::Op(op), 1, FaultyDisk::Fault(fault));
    }
    const bool ok = f.writeBack();
    disk.onCall = nullptr;
    QCOMPARE(ok, says.isEmpty());
    // Nothing of the copy is left under a name of its own.
    QCOMPARE(QDir(dir()).entryList(QDir::Files | QDir::Hidden),
             QFileInfo::exists(path) ? QStringList{"KF.DAT"} : QStringList{});
    HorseRec rec;
    if (!ok) {
        QVERIFY2(f.errorString().contains(says), qPrintable(f.errorString()));
        if (op == -2) {
            QCOMPARE(readFile(path), other);
            QVERIFY(!f.canWriteBack());
            return;
        }
        QVERIFY(!QFileInfo::exists(path));
        // The open file is read as before, and the user may try again.
        QVERIFY(f.read(2, rec));
        QCOMPARE(rec.text(Field::HorseName).trimmed(), QStringLiteral("B"));
        QVERIFY(f.canWriteBack());
        disk.clear();
        QVERIFY2(f.writeBack(), qPrintable(f.errorString()));
    }

    QCOMPARE(readFile(path), before);
    QVERIFY(f.isInPlace());
    QVERIFY(!f.canWriteBack());
    // Writes go to the file under the name again, which is locked as the
    // data file always is.
    // (The partial record counts as the fourth, and is written over.)
    QVERIFY(f.write(4, card("D")));
    QCOMPARE(namesIn(readFile(path)), QStringList({"A", "B", "C", "D"}));
    LocalDisk local;
    DataFile second(local);
    QVERIFY(!second.open(dir()));
}

void TestDataFile::blockWriteOverwritesAndAppends()
{
    writeCards(dir(), {"A", "B", "C"});
    LocalDisk disk;
    DataFile f(disk);
    QVERIFY(f.open(dir()));
    // Records 2 and 3 overwritten, 4 appended, in one call.
    const HorseRec recs[] = {card("X"), card("Y"), card("Z")};
    QVERIFY(f.writeBlock(2, 3, recs));
    QCOMPARE(namesIn(readFile(dir() + "KF.DAT")), QStringList({"A", "X", "Y", "Z"}));
    // count() returns an optional. With value_or(-1) a failed count becomes a failed comparison
    // instead of the reading of an empty optional.
    QCOMPARE(f.count().value_or(-1), qint16(4));

    // Records 32766 to 32768 pass the limit by one. The block is refused as a whole, not cut down
    // to the two numbers within the limit.
    QVERIFY(!f.writeBlock(32766, 3, recs));
    QVERIFY(f.errorString().contains("32767"));
    QVERIFY(!f.writeBlock(0, 1, recs));
    QCOMPARE(f.count().value_or(-1), qint16(4));
}

void TestDataFile::failedBlockWriteLeavesTheFile_data()
{
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("fault");
    QTest::newRow("overwrite refused") << 1 << int(FaultyDisk::Fault::Fail);
    QTest::newRow("overwrite written short") << 1 << int(FaultyDisk::Fault::ShortWrite);
    // The block replaces records 2 and 3 and adds record 4. Undoing it may take both steps,
    // putting the old bytes back and cutting the file to its former length.
    QTest::newRow("overwrite and append written short") << 2 << int(FaultyDisk::Fault::ShortWrite);
    QTest::newRow("append refused") << 4 << int(FaultyDisk::Fault::Fail);
    QTest::newRow("append written short") << 4 << int(FaultyDisk::Fault::ShortWrite);
}

void TestDataFile::failedBlockWriteLeavesTheFile()
{
    QFETCH(int, first);
    QFETCH(int, fault);
    writeCards(dir(), {"A", "B", "C"});
    const QByteArray before = readFile(dir() + "KF.DAT");
    FaultyDisk disk;
    DataFile f(disk);
    QVERIFY(f.open(dir()));
    const HorseRec recs[] = {card("X"), card("Y"), card("Z")};
    // The first write is the journal's.
    disk.inject(FaultyDisk::Op::Write, 2, FaultyDisk::Fault(fault));
    QVERIFY(!f.writeBlock(first, 3, recs));
    QVERIFY2(f.errorString().contains(QDir::toNativeSeparators(dir() + "KF.DAT")),
             qPrintable(f.errorString()));
    QVERIFY(f.errorString().contains("injected fault"));
    QCOMPARE(readFile(dir() + "KF.DAT"), before);
    QVERIFY(!QFileInfo::exists(dir() + WriteJournal::FileName));
}

void TestDataFile::walkReadsEveryRecordInOrder()
{
    QStringList names;
    for (int i = 1; i <= 2500; ++i) // more than one block
        names << QStringLiteral("H%1").arg(i);
    writeCards(dir(), names);
    LocalDisk disk;
    DataFile f(disk);
    QVERIFY(f.open(dir()));
    QStringList seen;
    // Both ends of the range are included, and the callback returns true to go on. The last number
    // is one past the file's end, which still counts as a visit.
    QVERIFY(f.forEach(1, 2501, [&](int n, const HorseRec &rec) {
        seen << QStringLiteral("%1:%2").arg(n).arg(rec.text(Field::HorseName).trimmed());
        return true;
    }));
    QCOMPARE(seen.size(), 2501);
    QCOMPARE(seen.first(), QStringLiteral("1:H1"));
    QCOMPARE(seen.at(2499), QStringLiteral("2500:H2500"));
    QCOMPARE(seen.last(), QStringLiteral("2501:")); // beyond the end: zeros

    int visited = 0;
    // The tenth call returns false and ends the walk. forEach() still returns true, because
    // stopping early is not a failure.
    QVERIFY(f.forEach(1, 2500, [&](int, const HorseRec &) { return ++visited < 10; }));
    QCOMPARE(visited, 10);
}

// The walk on several threads hands every record of the range over once,
// with the bytes the walk in order reads: across many blocks, a partial
// last record with zeros after its bytes and zeros beyond the count, through
// the real disk and through one that reads one block at a time. A read that
// fails says so, naming the file.
void TestDataFile::walkOnSeveralThreadsReadsWhatTheWalkInOrderReads()
{
    QByteArray bytes;
    // Neighbouring records differ, so a record handed over under the wrong number is likely to
    // show. The letters end at 'u', so the 'z' of the partial record occurs in no other.
    for (int i = 0; i < 9000; ++i)
        bytes += QByteArray(544, char('A' + i % 53));
    bytes += QByteArray(300, 'z'); // record 9001, partial
    writeFile(dir() + "KF.DAT", bytes);

    for (const bool faulty : {false, true}) {
        LocalDisk local;
        FaultyDisk faultyDisk;
        Disk &disk = faulty ? static_cast<Disk &>(faultyDisk) : local;
        DataFile f(disk);
        QVERIFY(f.open(dir()));
        // Beyond the file's end too: the walk reads zeros there.
        constexpr int Count = 9003;
        std::vector<QByteArray> inOrder;
        QVERIFY(f.forEach(1, Count, [&](int, const HorseRec &rec) {
            inOrder.emplace_back(rec.data(), HorseRec::Size);
            return true;
        }));
        for (const int threads : {1, 3, 4}) {
            f.setWalkThreads(threads);
            std::mutex m;
            std::vector<QByteArray> shared(inOrder.size());
            HorseRec last;
            QVERIFY2(sharedWalk(f, Count, f.walkThreads(Count), last,
                                [&](int, int n, const HorseRec &rec) {
                                    // The callback can run on several threads at once, and the
                                    // lock guards the shared vector and the test for repeats.
                                    const std::lock_guard<std::mutex> lock(m);
                                    QByteArray &at = shared[size_t(n - 1)];
                                    // A slot filled once holds 544 bytes, even for a record of
                                    // zeros, so an empty one means "not seen yet". A failure here
                                    // leaves only the callback, not the test function.
                                    QVERIFY2(at.isEmpty(), "a record twice");
                                    at = QByteArray(rec.data(), HorseRec::Size);
                                }),
                     qPrintable(f.errorString()));
            // A record that was skipped would have left its slot empty, so this also proves that
            // none is missing.
            QVERIFY(shared == inOrder);
            // The walk also hands back the last record of the range. Here that is 9003, past the
            // file's end, so it is all zeros.
            QCOMPARE(QByteArray(last.data(), HorseRec::Size), inOrder.back());
        }
    }
    LocalDisk disk;
    DataFile f(disk);
    QVERIFY(f.open(dir()));
    std::vector<QByteArray> all;
    QVERIFY(f.forEach(9001, 9002, [&](int, const HorseRec &rec) {
        all.emplace_back(rec.data(), HorseRec::Size);
        return true;
    }));
    QCOMPARE(all.at(0), QByteArray(300, 'z') + QByteArray(244, '\0'));
    QCOMPARE(all.at(1), QByteArray(544, '\0'));
    // The file must be released before g opens it, or the lock would refuse the second open.
    f.close();

    FaultyDisk faulty;
    DataFile g(faulty);
    QVERIFY(g.open(dir()));
    faulty.inject(FaultyDisk::Op::Read, 3);
    HorseRec last;
    // The failure must come back from the worker threads as a false result, with the reason left
    // in the DataFile that was walked.
    QVERIFY(!sharedWalk(g, 9001, g.walkThreads(9001), last, [](int, int, const HorseRec &) {}));
    QVERIFY(g.errorString().contains(QDir::toNativeSeparators(dir() + "KF.DAT")));
}

void TestDataFile::walkRangeAtTheEndsOfInt_data()
{
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");
    QTest::addColumn<QList<int>>("numbers");
    // A loop that counts one past the last record would overflow int here. The byte offsets pass
    // 32 bits as well, since record INT_MAX lies about 1.17 trillion bytes into the file.
    QTest::newRow("a range ending at INT_MAX stops there")
        << INT_MAX - 2 << INT_MAX << QList<int>{INT_MAX - 2, INT_MAX - 1, INT_MAX};
    // Taking the length of the range as last minus first would overflow int here, so the bounds
    // have to be compared first.
    QTest::newRow("a last far below the first visits nothing") << 5 << INT_MIN << QList<int>{};
    QTest::newRow("a first at INT_MIN starts at record 1") << INT_MIN << 2 << QList<int>{1, 2};
}

void TestDataFile::walkRangeAtTheEndsOfInt()
{
    QFETCH(int, first);
    QFETCH(int, last);
    QFETCH(QList<int>, numbers);
    writeCards(dir(), {"A", "B"});
    LocalDisk disk;
    DataFile f(disk);
    QVERIFY(f.open(dir()));
    QList<int> seen;
    QVERIFY(f.forEach(first, last, [&](int n, const HorseRec &) {
        seen << n;
        // The limit of ten ends a walk that runs past its range, so the test fails on the numbers
        // instead of going on almost without end.
        return seen.size() < 10;
    }));
    QCOMPARE(seen, numbers);
}

void TestDataFile::dataFileThatIsNoFileIsRefused_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("words");
    QTest::newRow("a named pipe") << "fifo"
                                  << "名前付きパイプ";
    QTest::newRow("a folder") << "folder"
                              << "フォルダー";
    QTest::newRow("a link to a device") << "device"
                                        << "デバイス";
    QTest::newRow("a socket") << "socket"
                              << "ソケット";
}

// Opened as a file of cards, a pipe would take every card saved and give
// none back, and a device or a folder fails later with the system's words
// only. Each is refused at the start, with a reason that says what it is.
void TestDataFile::dataFileThatIsNoFileIsRefused()
{
    QFETCH(QString, kind);
    QFETCH(QString, words);
    if (const char *why = noSpecialFile(kind))
        QSKIP(why);
    QVERIFY(makeSpecialFile(dir() + "KF.DAT", kind));
    PipeWatchdog watchdog(dir() + "KF.DAT");
    LocalDisk disk;
    Session s(disk, dir());
    QVERIFY(!s.DatOpen());
    QVERIFY(!watchdog.fired());
    QCOMPARE(s.file.errorString(),
             QStringLiteral("データファイル %1 を開けません。\n通常のファイルではありません（%2）")
                 .arg(QDir::toNativeSeparators(dir() + "KF.DAT"), words));
}

void TestDataFile::linkedDataFileIsReadAndWrittenThroughTheLink()
{
    SKIP_WITHOUT_POSIX_LINKS();
    QVERIFY(QDir(dir()).mkdir("cards"));
    writeCards(dir() + "cards", {"Bering", "Rahy"});
    QVERIFY(QFile::link(dir() + "cards/KF.DAT", dir() + "KF.DAT"));
    LocalDisk disk;
    Session s(disk, dir());
    QVERIFY2(s.DatOpen(), qPrintable(s.file.errorString()));
    QCOMPARE(s.RecCount, qint16(2));
    HorseRec rec;
    QVERIFY(s.file.read(2, rec));
    QCOMPARE(rec.text(Field::HorseName).trimmed(), QStringLiteral("Rahy"));
    QVERIFY2(s.file.write(3, card("Gulch")), qPrintable(s.file.errorString()));
    QCOMPARE(namesIn(readFile(dir() + "cards/KF.DAT")), QStringList({"Bering", "Rahy", "Gulch"}));
    QVERIFY(QFileInfo(dir() + "KF.DAT").isSymLink());
}

// The lock test runs child processes, so this suite gets a QCoreApplication, but it needs no
// window system.
QTEST_GUILESS_MAIN(TestDataFile)
#include "tst_datafile.moc"
