/*
 * Checks two exports of the marked cards byte by byte: a tab-separated text file, and a CSV file
 * that starts with a fixed notice. Most tests take their lines from one helper, which stores cards
 * in KF.DAT, opens a session on it and collects the marked ones; the lines then go to an export
 * whose write() returns a Result. Later tests use a disk with an injected fault, or put an earlier
 * file in place first, and look at what the folder holds afterwards. Each test starts in a
 * temporary folder of its own, so files left by one do not reach the next.
 */
#include "common/FaultyDisk.h"
#include "common/Fixtures.h"
#include "export/KfList.h"
#include "lists/ListLine.h"
#include "lists/ListLineSeams.h"
#include "records/Session.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstring>

namespace {

// The notice at the head of KF登録馬.csv, line by line, then the empty line.
const QByteArray Notice = QByteArray(
    // 注意!
    "\x92\x8d\x88\xd3\x21\r\n"
    // このＣＳＶファイルを他のソフト等で読み込む時は
    "\x82\xb1\x82\xcc\x82\x62\x82\x72\x82\x75\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xf0\x91\xbc"
    "\x82\xcc\x83\x5c\x83\x74\x83\x67\x93\x99\x82\xc5\x93\xc7\x82\xdd\x8d\x9e\x82\xde\x8e\x9e"
    "\x82\xcd\r\n"
    // 馬名と性齢との間のスペースを無くし、左詰にして下さい。
    "\x94\x6e\x96\xbc\x82\xc6\x90\xab\x97\xee\x82\xc6\x82\xcc\x8a\xd4\x82\xcc\x83\x58\x83\x79"
    "\x81\x5b\x83\x58\x82\xf0\x96\xb3\x82\xad\x82\xb5\x81\x41\x8d\xb6\x8b\x6c\x82\xc9\x82\xb5"
    "\x82\xc4\x89\xba\x82\xb3\x82\xa2\x81\x42\r\n"
    // <例>  ネシドルリィー      ,牝５,Pako ----- ネシドルリィー,牝５,Pako
    "\x3c\x97\xe1\x3e\x20\x20\x83\x6c\x83\x56\x83\x68\x83\x8b\x83\x8a\x83\x42\x81\x5b\x20\x20"
    "\x20\x20\x20\x20\x2c\x96\xc4\x82\x54\x2c\x50\x61\x6b\x6f\x20\x2d\x2d\x2d\x2d\x2d\x20\x83"
    "\x6c\x83\x56\x83\x68\x83\x8b\x83\x8a\x83\x42\x81\x5b\x2c\x96\xc4\x82\x54\x2c\x50\x61\x6b"
    "\x6f\r\n"
    // の様にして下さい。ご理解頂けましたら面倒ですが、手動で作業して頂き
    "\x82\xcc\x97\x6c\x82\xc9\x82\xb5\x82\xc4\x89\xba\x82\xb3\x82\xa2\x81\x42\x82\xb2\x97\x9d"
    "\x89\xf0\x92\xb8\x82\xaf\x82\xdc\x82\xb5\x82\xbd\x82\xe7\x96\xca\x93\x7c\x82\xc5\x82\xb7"
    "\x82\xaa\x81\x41\x8e\xe8\x93\xae\x82\xc5\x8d\xec\x8b\xc6\x82\xb5\x82\xc4\x92\xb8\x82\xab\r\n"
    // ここまでを削除して上詰にして保存して下さい。
    "\x82\xb1\x82\xb1\x82\xdc\x82\xc5\x82\xf0\x8d\xed\x8f\x9c\x82\xb5\x82\xc4\x8f\xe3\x8b\x6c"
    "\x82\xc9\x82\xb5\x82\xc4\x95\xdb\x91\xb6\x82\xb5\x82\xc4\x89\xba\x82\xb3\x82\xa2\x81\x42\r\n"
    "\r\n");

// The names come from the same constants as the export's own header, read as UTF-16 up to the
// closing zero, so a test looks for the file under the name declared there.
const QString TxtName = QString::fromUtf16(KfListTxtName);
const QString CsvName = QString::fromUtf16(KfListCsvName);

} // namespace

class TestKfList : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and again before each data row, so the rows of
    // one test do not see one another's files either.
    void init();

    void textFileHoldsTheListLines();
    void csvFileHoldsTheNoticeThenTheExportLines();
    void emptyListGivesEmptyTextAndOnlyTheNotice();
    void exportLineHoldsTheListLinesColumns_data();
    void exportLineHoldsTheListLinesColumns();
    void failedWriteKeepsTheEarlierFile_data();
    void failedWriteKeepsTheEarlierFile();
    void earlierFileInOtherLetterCaseIsReplaced_data();
    void earlierFileInOtherLetterCaseIsReplaced();
    void failureMessageSaysWhetherAnEarlierFileIsKept_data();
    void failureMessageSaysWhetherAnEarlierFileIsKept();

private:
    KfList kfList();

    std::unique_ptr<QTemporaryDir> m_tmp;
    // Ends in a slash, so that a file name can be appended directly.
    QString dir() const { return m_tmp->path() + QLatin1Char('/'); }
};

void TestKfList::init()
{
    // Replacing the pointer destroys the QTemporaryDir of the test before, which removes that
    // folder and its files.
    m_tmp = std::make_unique<QTemporaryDir>();
    QVERIFY(m_tmp->isValid());
}

// The KF list of three cards, of which the first and the third are marked.
KfList TestKfList::kfList()
{
    HorseRec a = card(QStringLiteral("ネシドルリィー"), QStringLiteral("Pako"));
    a.setText(Field::SexAge, QStringLiteral("牝５"));
    // The same text is given to kfListLines() as the filter below; a card without it is left out
    // of the list.
    a.setText(Field::KfMark, QString::fromUtf16(KfFilterText));
    HorseRec c = card(QStringLiteral("Bering"), QStringLiteral("ｹﾙﾌｧ"));
    c.setText(Field::SexAge, QStringLiteral("牡４"));
    c.setText(Field::KfMark, QString::fromUtf16(KfFilterText));
    // The order fixes the record numbers. The marked cards are records 1 and 3, so the expected
    // text lines end in 1 and 3, not in 1 and 2.
    writeRecords(dir(), {a, card(QStringLiteral("Unmarked")), c});
    LocalDisk disk;
    Session s(disk, dir());
    KfList list;
    // DatOpen() has to come first, as the list is read through the open session. QVERIFY cannot be
    // used here: on failure it returns without a value, and this function returns a KfList.
    if (!s.DatOpen() || !kfListLines(s, KfFilterText, list))
        qFatal("cannot build the KF list");
    return list;
}

void TestKfList::textFileHoldsTheListLines()
{
    const KfList list = kfList();
    LocalDisk disk;
    const Result written = KfListTxtExport(disk, dir(), list.lines).write();
    QVERIFY2(written.ok(), qPrintable(written.errorString()));
    // Padding counts CP932 bytes, not characters: the seven full-width characters of the first
    // name take 14 bytes and get 6 spaces, while Bering takes 6 and gets 14, both making 20. The
    // sex-age fills its 4 bytes, and each owner has 4 bytes and 30 spaces, making 34. The record
    // number follows the last tab.
    const QByteArray expected =
        QByteArray("\x83\x6c\x83\x56\x83\x68\x83\x8b\x83\x8a\x83\x42\x81\x5b") + QByteArray(6, ' ')
        + "\t\x96\xc4\x82\x54\tPako" + QByteArray(30, ' ') + "\t 1\r\n" + "Bering"
        + QByteArray(14, ' ') + "\t\x89\xb2\x82\x53\t\xb9\xd9\xcc\xa7" + QByteArray(30, ' ')
        + "\t 3\r\n";
    QCOMPARE(readFile(dir() + TxtName), expected);
}

void TestKfList::csvFileHoldsTheNoticeThenTheExportLines()
{
    KfList list = kfList();
    // The line count comes from the text list: an extra export line is not written.
    list.exportLines << QStringLiteral("not listed");
    LocalDisk disk;
    const Result written = KfListCsvExport(disk, dir(), list.lines, list.exportLines).write();
    QVERIFY2(written.ok(), qPrintable(written.errorString()));
    // The columns have the widths of the text file, but stand between commas and are not followed
    // by a record number.
    const QByteArray expected =
        Notice + QByteArray("\x83\x6c\x83\x56\x83\x68\x83\x8b\x83\x8a\x83\x42\x81\x5b")
        + QByteArray(6, ' ') + ",\x96\xc4\x82\x54,Pako" + QByteArray(30, ' ') + "\r\n" + "Bering"
        + QByteArray(14, ' ') + ",\x89\xb2\x82\x53,\xb9\xd9\xcc\xa7" + QByteArray(30, ' ') + "\r\n";
    QCOMPARE(readFile(dir() + CsvName), expected);
}

// The KF list makes each card's export line from its list line; whatever
// the columns hold (tabs and commas of their own, a pair cut at the width,
// damaged bytes), it is the line the card's own export line is.
void TestKfList::exportLineHoldsTheListLinesColumns_data()
{
    // Raw bytes rather than QString, because a lone lead byte is not valid CP932 and would not
    // come through a conversion from text.
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("sexAge");
    QTest::addColumn<QByteArray>("owner");
    // Splitting the list line at its tabs would go wrong here, as the name alone holds two. The
    // separators can be told from the contents only by their byte positions.
    QTest::newRow("tabs inside the name and the sex-age")
        << QByteArray("A\tB\t") << QByteArray("\t\t") << QByteArray("own\ter");
    QTest::newRow("commas inside the columns")
        << QByteArray(",a,") << QByteArray(",") << QByteArray(",,");
    QTest::newRow("full-width name cut at its width, lone lead byte in sex-age")
        << QByteArray(10, '\x82').replace(1, 1, "\xA0") << QByteArray("\x96") << QByteArray();
    QTest::newRow("empty columns") << QByteArray() << QByteArray() << QByteArray();
    // One-byte characters fill the widths of 20, 4 and 34 bytes, so no padding stands before a
    // separator.
    QTest::newRow("half-width katakana filling every column")
        << QByteArray(20, '\xB1') << QByteArray(4, '\xB2') << QByteArray(34, '\xB3');
}

void TestKfList::exportLineHoldsTheListLinesColumns()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, sexAge);
    QFETCH(QByteArray, owner);
    HorseRec rec = kfCard(QString());
    // Copies bytes straight into the record, past any text conversion. The field is blanked first
    // so that a short value leaves nothing of the old one behind it, and the length is capped at
    // the field's width so that a long value cannot run into the next field.
    const auto put = [&rec](Field f, const QByteArray &bytes) {
        rec.setBlank(f);
        const FieldInfo &fi = fieldInfo(f);
        std::memcpy(rec.data() + fi.offset, bytes.constData(),
                    size_t(std::min<qsizetype>(bytes.size(), fi.width)));
    };
    put(Field::HorseName, name);
    put(Field::SexAge, sexAge);
    put(Field::OwnerName, owner);
    // The unmarked card goes first, which makes the tested card record 2, the number given to
    // listLine() below. Comparing whole lists then also shows that the unmarked card gave no line.
    writeRecords(dir(), {card(QStringLiteral("Unmarked")), rec});
    LocalDisk disk;
    Session s(disk, dir());
    KfList list;
    QVERIFY(s.DatOpen());
    QVERIFY(kfListLines(s, KfFilterText, list));
    QCOMPARE(list.lines, QStringList{listLine(rec, 2)});
    QCOMPARE(list.exportLines, QStringList{kfExportLine(rec)});
}

void TestKfList::emptyListGivesEmptyTextAndOnlyTheNotice()
{
    // An export that did nothing for an empty list would leave this text in place and fail the
    // check below.
    writeFile(dir() + TxtName, "an earlier list");
    LocalDisk disk;
    QVERIFY(KfListTxtExport(disk, dir(), {}).write().ok());
    QVERIFY(KfListCsvExport(disk, dir(), {}, {}).write().ok());
    QCOMPARE(readFile(dir() + TxtName), QByteArray());
    QCOMPARE(readFile(dir() + CsvName), Notice);
}

void TestKfList::failedWriteKeepsTheEarlierFile_data()
{
    QTest::addColumn<bool>("csv");
    // The operation and the fault travel as int and are cast back to their enums when the fault is
    // injected.
    QTest::addColumn<int>("op");
    QTest::addColumn<int>("fault");
    QTest::newRow("text file written short")
        << false << int(FaultyDisk::Op::Write) << int(FaultyDisk::Fault::ShortWrite);
    QTest::newRow("text file cannot be created")
        << false << int(FaultyDisk::Op::Open) << int(FaultyDisk::Fault::Fail);
    QTest::newRow("CSV file written short")
        << true << int(FaultyDisk::Op::Write) << int(FaultyDisk::Fault::ShortWrite);
    QTest::newRow("CSV file not renamed")
        << true << int(FaultyDisk::Op::Replace) << int(FaultyDisk::Fault::Fail);
}

void TestKfList::failedWriteKeepsTheEarlierFile()
{
    QFETCH(bool, csv);
    QFETCH(int, op);
    QFETCH(int, fault);
    // The helper reads and writes through a LocalDisk of its own, so the fault below can only hit
    // the export.
    const KfList list = kfList();
    const QString name = csv ? CsvName : TxtName;
    writeFile(dir() + name, "the earlier export");
    FaultyDisk disk;
    disk.inject(FaultyDisk::Op(op), 1, FaultyDisk::Fault(fault));
    const Result written = csv ? KfListCsvExport(disk, dir(), list.lines, list.exportLines).write()
                               : KfListTxtExport(disk, dir(), list.lines).write();
    const bool ok = written.ok();
    const QString error = written.errorString();
    QVERIFY(!ok);
    QVERIFY2(error.contains(QDir::toNativeSeparators(dir() + name)), qPrintable(error));
    QVERIFY(error.contains(QStringLiteral("injected fault")));
    QCOMPARE(readFile(dir() + name), QByteArray("the earlier export"));
    // The exact list of names also shows that no partly written file is left beside KF.DAT, which
    // kfList() created, and the earlier export.
    QCOMPARE(QDir(dir()).entryList(QDir::Files), QStringList({"KF.DAT", name}));
}

void TestKfList::earlierFileInOtherLetterCaseIsReplaced_data()
{
    QTest::addColumn<bool>("csv");
    QTest::addColumn<QString>("earlier");
    QTest::newRow("text file as KF登録馬.TXT") << false << QStringLiteral("KF登録馬.TXT");
    QTest::newRow("text file as kf登録馬.txt") << false << QStringLiteral("kf登録馬.txt");
    QTest::newRow("CSV file as KF登録馬.CSV") << true << QStringLiteral("KF登録馬.CSV");
}

void TestKfList::earlierFileInOtherLetterCaseIsReplaced()
{
    QFETCH(bool, csv);
    QFETCH(QString, earlier);
    const KfList list = kfList();
    // The only export in the folder has the other spelling, so it is the one to be replaced.
    writeFile(dir() + earlier, "the earlier export");
    LocalDisk disk;
    const Result written = csv ? KfListCsvExport(disk, dir(), list.lines, list.exportLines).write()
                               : KfListTxtExport(disk, dir(), list.lines).write();
    const bool ok = written.ok();
    const QString error = written.errorString();
    QVERIFY2(ok, qPrintable(error));
    // The earlier spelling stays and no second file appears. On a file system that tells letter
    // cases apart, a plain write under the standard name would have left both.
    QCOMPARE(QDir(dir()).entryList(QDir::Files), QStringList({"KF.DAT", earlier}));
    const QByteArray bytes = readFile(dir() + earlier);
    // A short check is enough to tell the new contents from the earlier ones: the CSV file starts
    // with the notice, and the text file ends with the line of record 3.
    QVERIFY(csv ? bytes.startsWith(Notice) : bytes.endsWith("\t 3\r\n"));
}

void TestKfList::failureMessageSaysWhetherAnEarlierFileIsKept_data()
{
    QTest::addColumn<bool>("csv");
    QTest::addColumn<QString>("earlier");
    QTest::newRow("first text file") << false << QString();
    QTest::newRow("text file over an earlier one") << false << TxtName;
    QTest::newRow("first CSV file") << true << QString();
    QTest::newRow("CSV file over an earlier one in small letters")
        << true << QStringLiteral("kf登録馬.csv");
}

void TestKfList::failureMessageSaysWhetherAnEarlierFileIsKept()
{
    QFETCH(bool, csv);
    QFETCH(QString, earlier);
    const KfList list = kfList();
    if (!earlier.isEmpty())
        writeFile(dir() + earlier, "the earlier export");
    FaultyDisk disk;
    disk.inject(FaultyDisk::Op::Write, 1, FaultyDisk::Fault::ShortWrite);
    const Result written = csv ? KfListCsvExport(disk, dir(), list.lines, list.exportLines).write()
                               : KfListTxtExport(disk, dir(), list.lines).write();
    const bool ok = written.ok();
    const QString error = written.errorString();
    QVERIFY(!ok);
    // An earlier file is named as it is spelled in the folder, so the last row expects small
    // letters in the path. Without one, the standard name is expected.
    const QString file =
        QDir::toNativeSeparators(dir() + (earlier.isEmpty() ? (csv ? CsvName : TxtName) : earlier));
    const QString kept = earlier.isEmpty()
                             ? QString()
                             : QStringLiteral("前に書き出したファイルはそのまま残っています。");
    // The whole message is compared. With no earlier file the second place becomes empty, and the
    // reason follows on the next line. Giving arg() both strings at once fills both places in one
    // pass, so a percent sign in the path is not taken for a place marker.
    QCOMPARE(error,
             QStringLiteral("%1 を書き出せませんでした。%2\ninjected fault").arg(file, kept));
}

// The class is declared in this source file, so the moc output has to be included after it; it
// holds the slot table from which Qt Test finds the tests.
QTEST_GUILESS_MAIN(TestKfList)
#include "tst_kflist.moc"
