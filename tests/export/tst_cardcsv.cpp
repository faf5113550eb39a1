/*
 * Checks the CSV export byte for byte, in UTF-8 and in code page 932, against cards written to a
 * KF.DAT in a temporary directory. Some tests call the cell, row, header and check functions
 * directly; others open the data file with a DataFile and let CardCsvExport give its bytes or
 * write a file. Expected rows are put together from raw bytes, while the check at a row's end
 * comes from cardCsvCheck, which a test of its own pins to fixed values. Faults come from a
 * FaultyDisk handed to the export, to the data file or to both, depending on which side has to
 * fail.
 */
#include "CardCsvFixtures.h"
#include "common/FaultyDisk.h"
#include "common/Fixtures.h"
#include "export/CardCsv.h"
#include "records/Cp932.h"
#include "records/DataFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Spelled out here instead of taken from cardCsvHeader, so that a column renamed or moved in the
// code fails headerRow. It holds 38 names: the record number, 36 card fields and the check. The
// import looks columns up by these names, so changing one also affects files exported earlier.
const QString HeaderText =
    u"番号,馬名,馬主名,E-Mail,URL,性齢,父,母（父）,脚質,馬体重,騎手,生産,パス,登録日,修正日,コード,"
    "戦績1,戦績2,装着品,入厩許可歳,入厩許可月,入厩許可週,入厩馬体重,売却価格,当歳コメント1,"
    "二歳コメント1,二歳コメント2,二歳コメント3,三歳コメント1,三歳コメント2,三歳コメント3,"
    "三歳コメント4,三歳コメント5,三歳コメント6,三歳コメント7,馬主NO,ＫＦ登録,照合"_s;

QByteArray encode(const QString &text, CsvEncoding encoding)
{
    return encoding == CsvEncoding::Utf8Bom ? text.toUtf8() : Cp932::encode(text);
}

// The row of card n that has only a name and an owner: the other 34
// values are empty, then comes the check of `rec`, that card.
QByteArray nameOwnerRow(int n, const QByteArray &name, const QByteArray &owner, const HorseRec &rec)
{
    // With the two commas already written, the 35 here make 37 separators for 38 columns. Name and
    // owner go in as they are, so the caller passes bytes that are already encoded and, where
    // needed, quoted.
    return QByteArray::number(n) + ',' + name + ',' + owner + QByteArray(35, ',')
           + cardCsvCheck(rec).toLatin1() + "\r\n";
}

} // namespace

class TestCardCsv : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void cellText_data();
    void cellText();
    void valueInTheRow_data();
    void valueInTheRow();
    void headerRow_data();
    void headerRow();
    void checkValue();
    void everyNamedCardInFileOrder();
    void fullCardRow();
    void writtenWholeWhereChosen();
    void failedWriteKeepsTheEarlierFile_data();
    void failedWriteKeepsTheEarlierFile();
    void unreadableCardWritesNothing();
    void neverOverTheDataFile();

private:
    // Ends in a slash, so a file name can be put straight after it.
    QString dir() const { return m_tmp->path() + u'/'; }
    std::unique_ptr<QTemporaryDir> m_tmp;
    LocalDisk m_disk;
};

// Qt Test calls this before each test function and again before each data row, so no run sees the
// files of another. Replacing the pointer destroys the previous QTemporaryDir, which removes its
// directory.
void TestCardCsv::init()
{
    m_tmp = std::make_unique<QTemporaryDir>();
    QVERIFY(m_tmp->isValid());
}

void TestCardCsv::cellText_data()
{
    // The field column is the text as a card holds it, padding included; the cell column is the
    // text before any CSV quoting. Quoting is a later step, covered by valueInTheRow.
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("cell");
    QTest::newRow("padding at the end dropped") << u"abc     "_s << u"abc"_s;
    QTest::newRow("spaces inside and at the start kept") << u"  a b  c  "_s << u"  a b  c"_s;
    QTest::newRow("a full-width space at the end is a character") << u"あ　"_s << u"あ　"_s;
    QTest::newRow("only padding") << u"      "_s << QString();
    QTest::newRow("equals sign") << u"=SUM(A1)  "_s << u"'=SUM(A1)"_s;
    QTest::newRow("plus") << u"+4"_s << u"'+4"_s;
    QTest::newRow("minus") << u"-2"_s << u"'-2"_s;
    QTest::newRow("at sign") << u"@home"_s << u"'@home"_s;
    QTest::newRow("tab first") << u"\tx"_s << u"'\tx"_s;
    QTest::newRow("CR first") << u"\r\nx"_s << u"'\r\nx"_s;
    QTest::newRow("minus inside is no formula") << u"1-2"_s << u"1-2"_s;
    QTest::newRow("space before equals is no formula") << u" =1"_s << u" =1"_s;
    QTest::newRow("apostrophe before a letter left alone") << u"'abc"_s << u"'abc"_s;
    QTest::newRow("lone apostrophe left alone") << u"'"_s << u"'"_s;
    // Without the second apostrophe the import could not tell this value from a guarded "=1". The
    // cell ''=1 loses one apostrophe on the way back and gives '=1 again, while a plain '=1 would
    // come back as =1.
    QTest::newRow("apostrophe before equals gets another") << u"'=1"_s << u"''=1"_s;
    // The card stores line breaks as CR LF, but a spreadsheet may save them as a bare LF, so the
    // import has to accept a guard before LF as well. A value that really starts with an
    // apostrophe and LF therefore needs one more.
    QTest::newRow("apostrophe before LF gets another") << u"'\nx"_s << u"''\nx"_s;
    QTest::newRow("two apostrophes get a third") << u"''"_s << u"'''"_s;
}

void TestCardCsv::cellText()
{
    QFETCH(QString, field);
    QFETCH(QString, cell);
    QCOMPARE(csvCellText(field), cell);
    // The import takes off exactly the apostrophe the export put there.
    QString back = hasFormulaGuard(cell) ? cell.mid(1) : cell;
    QString stored = field;
    // Only half-width spaces are padding. A full-width space at the end is part of the value and
    // has to survive the trip, so a general trim would be wrong here.
    while (stored.endsWith(u' '))
        stored.chop(1);
    QCOMPARE(back, stored);
}

void TestCardCsv::valueInTheRow_data()
{
    QTest::addColumn<QString>("owner");
    QTest::addColumn<int>("encoding");
    QTest::addColumn<QByteArray>("value");
    // The encoding travels through the table as an int and is cast back in the test. The expected
    // value holds the bytes of the owner cell alone, quotes included; nameOwnerRow builds the rest
    // of the row around it.
    const int utf8 = int(CsvEncoding::Utf8Bom);
    const int cp932 = int(CsvEncoding::Cp932);
    QTest::newRow("plain, unquoted") << u"Pako"_s << utf8 << QByteArray("Pako");
    QTest::newRow("comma quoted") << u"山田, 太郎"_s << utf8 << QByteArray("\"山田, 太郎\"");
    QTest::newRow("quotes doubled") << u"say \"hi\""_s << utf8 << QByteArray("\"say \"\"hi\"\"\"");
    QTest::newRow("CR LF kept inside quotes") << u"a\r\nb"_s << utf8 << QByteArray("\"a\r\nb\"");
    QTest::newRow("lone CR quoted") << u"a\rb"_s << utf8 << QByteArray("\"a\rb\"");
    // The order of the two steps shows here: the guard goes on first, giving '=1,2, and then the
    // comma causes the quotes to go around both. A guard put outside the quotes would make the
    // cell malformed.
    QTest::newRow("formula guard then quotes") << u"=1,2"_s << utf8 << QByteArray("\"'=1,2\"");
    QTest::newRow("tab alone needs no quotes") << u"a\tb"_s << utf8 << QByteArray("a\tb");
    // A control byte (a card from an older file may hold one) is quoted, so
    // that the import can tell it from a file that is not text.
    QTest::newRow("control byte quoted") << u"A\x01z"_s << utf8 << QByteArray("\"A\x01z\"");
    // A hex escape in a C++ literal takes in as many hex digits as follow it. The bracket ends
    // \x1B here, and the z ends \x01 in the row before; a letter from a to f in that place would
    // become part of the number.
    QTest::newRow("escape quoted, code page") << u"\x1B[0m"_s << cp932 << QByteArray("\"\x1B[0m\"");
    QTest::newRow("wave dash, UTF-8") << u"～"_s << utf8 << QByteArray("\xEF\xBD\x9E");
    QTest::newRow("wave dash, code page") << u"～"_s << cp932 << QByteArray("\x81\x60");
    QTest::newRow("circled one, UTF-8") << u"①"_s << utf8 << QByteArray("\xE2\x91\xA0");
    QTest::newRow("circled one, code page") << u"①"_s << cp932 << QByteArray("\x87\x40");
    // 0x5C and 0x7C trail bytes are no CSV characters: no quotes.
    QTest::newRow("trail byte 5C, code page")
        << u"ソ表"_s << cp932 << QByteArray("\x83\x5C\x95\x5C");
    // Trail bytes of code page 932 start at 0x40, so a comma (0x2C) or a quote (0x22) in the
    // encoded text is a real one. The quotes here are due to the comma, not to a byte of the
    // kanji.
    QTest::newRow("kanji and comma, code page")
        << u"馬,主"_s << cp932 << QByteArray("\"\x94\x6E,\x8E\xE5\"");
    QTest::newRow("half-width kana, code page") << u"ｱｲ"_s << cp932 << QByteArray("\xB1\xB2");
}

void TestCardCsv::valueInTheRow()
{
    QFETCH(QString, owner);
    QFETCH(int, encoding);
    QFETCH(QByteArray, value);
    const auto enc = CsvEncoding(encoding);
    // The function appends to the row it is given, so the array starts empty. Number 7 is
    // arbitrary and shows that the number comes from the argument, as the card itself carries
    // none.
    QByteArray row;
    appendCardCsvRow(row, 7, card(u"馬"_s, owner), enc);
    QCOMPARE(row, nameOwnerRow(7, encode(u"馬"_s, enc), value, card(u"馬"_s, owner)));
}

void TestCardCsv::headerRow_data()
{
    QTest::addColumn<int>("encoding");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("UTF-8 starts with a BOM")
        << int(CsvEncoding::Utf8Bom) << QByteArray("\xEF\xBB\xBF") + HeaderText.toUtf8() + "\r\n";
    QTest::newRow("code page, no BOM")
        << int(CsvEncoding::Cp932) << Cp932::encode(HeaderText) + "\r\n";
}

void TestCardCsv::headerRow()
{
    QFETCH(int, encoding);
    QFETCH(QByteArray, bytes);
    QCOMPARE(cardCsvHeaderBytes(CsvEncoding(encoding)), bytes);
    const QStringList names = cardCsvHeader();
    // The names must differ from each other because the import refuses a header that has the same
    // column twice. 38 is also the number of values nameOwnerRow builds.
    QCOMPARE(names.size(), 38);
    QCOMPARE(QSet<QString>(names.begin(), names.end()).size(), 38);
}

void TestCardCsv::checkValue()
{
    // Made apart from the code: the first 8 bytes of the SHA-1 of 544 zero
    // bytes, and of 544 spaces. The letter first: "01E4…" alone is a
    // number to a spreadsheet.
    QCOMPARE(cardCsvCheck(HorseRec()), u"K01E4B32E44D6D908"_s);
    HorseRec spaces;
    std::fill(spaces.data(), spaces.data() + HorseRec::Size, ' ');
    QCOMPARE(cardCsvCheck(spaces), u"KDE99CE06DA1B1508"_s);
    // One byte anywhere gives another value: a padding space at the end of
    // the last field, which no cell shows.
    spaces.data()[HorseRec::Size - 1] = '\0';
    // The check is made from the raw bytes, not from the cell texts, so even a change that leaves
    // the row looking the same is noticed. The update relies on this to tell whether a card is
    // still the one that was exported.
    QVERIFY(cardCsvCheck(spaces) != u"KDE99CE06DA1B1508"_s);
}

void TestCardCsv::everyNamedCardInFileOrder()
{
    // Blank-named cards (empty, or half-width spaces) are left out; the
    // full-width space is a name. The numbers are the records' own.
    writeRecords(dir(), {card(u"Zeta"_s, u"z"_s), card(QString(), u"誰か"_s), card(u"Alpha"_s),
                         card(u"   "_s), card(u"　"_s)});
    DataFile file(m_disk);
    QVERIFY(file.open(dir()));
    for (CsvEncoding enc : {CsvEncoding::Utf8Bom, CsvEncoding::Cp932}) {
        // The count of 5 is the number of records, blank-named ones included, while cards() counts
        // the rows written, here 3. The rows keep the numbers 1, 3 and 5 instead of being numbered
        // afresh, since an update finds its card by that number.
        CardCsvExport exported(m_disk, dir() + QString::fromUtf16(CardCsvName), file, 5, enc);
        const ResultOf<QByteArray> out = exported.bytes();
        QVERIFY2(out.ok(), qPrintable(out.errorString()));
        QCOMPARE(exported.cards(), 3);
        QCOMPARE(*out, cardCsvHeaderBytes(enc)
                           + nameOwnerRow(1, "Zeta", "z", card(u"Zeta"_s, u"z"_s))
                           + nameOwnerRow(3, "Alpha", "", card(u"Alpha"_s))
                           + nameOwnerRow(5, encode(u"　"_s, enc), "", card(u"　"_s)));
    }
    // An empty file gives the header alone.
    CardCsvExport empty(m_disk, dir() + QString::fromUtf16(CardCsvName), file, 0,
                        CsvEncoding::Utf8Bom);
    // The count passed in decides how much is exported: the data file still holds its five records
    // here, and a count of 0 gives none of them.
    const ResultOf<QByteArray> none = empty.bytes();
    QVERIFY(none.ok());
    QCOMPARE(empty.cards(), 0);
    QCOMPARE(*none, cardCsvHeaderBytes(CsvEncoding::Utf8Bom));
}

void TestCardCsv::fullCardRow()
{
    QByteArray row;
    const HorseRec rec = awkwardCards().front();
    appendCardCsvRow(row, 12, rec, CsvEncoding::Utf8Bom);
    // Cells go out in the order of the header, and empty fields leave only their commas. The
    // e-mail shows all the steps: =HYPERLINK("x") first gets its apostrophe, then its inner quotes
    // are doubled, then quotes go around the whole. 0123 and 1e5 stay bare, because the guard is
    // for formula-like starts and not for number-like texts.
    const QString expected =
        u"12,アーティアス,\"山田, 太郎\",\"'=HYPERLINK(\"\"x\"\")\",'@home,牡４,Sadler's Wells,"
        "\"\"\"引用\"\"\",,'-2,'+4,,\"あいうえお\r\nかきくけこ\r\nABC\",98/08/31,99/01/02,'\tタブ,"
        "0123,1e5,～①②Ⅲ,,,,,''=1,'abc,  左空白,中 空白,,纊髙﨑,,,,,,,ｱｲｳｴｵ,ＫＦ登録済み,"_s
        + cardCsvCheck(rec) + u"\r\n"_s;
    QCOMPARE(QString::fromUtf8(row), expected);
}

void TestCardCsv::writtenWholeWhereChosen()
{
    writeCards(dir(), {u"Alpha"_s, u"Beta"_s});
    QVERIFY(QDir(dir()).mkdir(u"出力"_s));
    const QString path = dir() + u"出力/"_s + QString::fromUtf16(CardCsvName);
    writeFile(path, QByteArray(5000, 'x')); // longer than the new file
    DataFile file(m_disk);
    QVERIFY(file.open(dir()));
    CardCsvExport exported(m_disk, path, file, 2, CsvEncoding::Cp932);
    const Result out = exported.write();
    QVERIFY2(out.ok(), qPrintable(out.errorString()));
    QCOMPARE(exported.cards(), 2);
    // The second call of bytes() reads the cards again and gives the same content. Had the old
    // 5000 bytes been written over in place, its tail of x would still be there.
    QCOMPARE(readFile(path), *exported.bytes());
    // Hidden files are listed too, so that a leftover temporary file with a dot name would be
    // found.
    QCOMPARE(QDir(dir() + u"出力"_s).entryList(QDir::Files | QDir::Hidden),
             QStringList{QString::fromUtf16(CardCsvName)});
}

void TestCardCsv::failedWriteKeepsTheEarlierFile_data()
{
    QTest::addColumn<int>("op");
    QTest::addColumn<int>("fault");
    QTest::newRow("temporary file cannot be made")
        << int(FaultyDisk::Op::Open) << int(FaultyDisk::Fault::Fail);
    QTest::newRow("write fails") << int(FaultyDisk::Op::Write) << int(FaultyDisk::Fault::Fail);
    QTest::newRow("write stops short")
        << int(FaultyDisk::Op::Write) << int(FaultyDisk::Fault::ShortWrite);
    // Such a loss need not show in the result of the write itself, so the export has to notice it
    // before the rename puts the new file in place of the old one.
    QTest::newRow("write lost by the device")
        << int(FaultyDisk::Op::Write) << int(FaultyDisk::Fault::LostWrite);
    QTest::newRow("flush fails") << int(FaultyDisk::Op::Sync) << int(FaultyDisk::Fault::Fail);
    QTest::newRow("rename fails") << int(FaultyDisk::Op::Replace) << int(FaultyDisk::Fault::Fail);
}

void TestCardCsv::failedWriteKeepsTheEarlierFile()
{
    QFETCH(int, op);
    QFETCH(int, fault);
    writeCards(dir(), {u"Alpha"_s, u"Beta"_s});
    const QString path = dir() + QString::fromUtf16(CardCsvName);
    writeFile(path, "earlier export");
    DataFile file(m_disk);
    QVERIFY(file.open(dir()));

    // The data file stays on the plain disk and the export alone gets the faulty one, so the
    // injected fault strikes the writing of the CSV and not the reading of the cards. cards() has
    // to stay 0 after a failure, as no card reached the file.
    FaultyDisk faulty;
    faulty.inject(FaultyDisk::Op(op), 1, FaultyDisk::Fault(fault));
    CardCsvExport exported(faulty, path, file, 2, CsvEncoding::Utf8Bom);
    const Result out = exported.write();
    QVERIFY(!out.ok());
    QCOMPARE(exported.cards(), 0);
    QVERIFY2(out.errorString().startsWith(QDir::toNativeSeparators(path)
                                          + u" を書き出せませんでした。"_s),
             qPrintable(out.errorString()));
    // An earlier file was there, and the message says it is kept.
    QVERIFY(out.errorString().contains(u"前に書き出したファイルはそのまま残っています。"_s));
    QCOMPARE(readFile(path), QByteArray("earlier export"));
    // No temporary file is left behind.
    QCOMPARE(QDir(dir()).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

void TestCardCsv::unreadableCardWritesNothing()
{
    writeCards(dir(), {u"Alpha"_s, u"Beta"_s});
    FaultyDisk faulty;
    DataFile file(faulty);
    QVERIFY(file.open(dir()));
    // Injected after the open, so the data file opens normally and the fault waits for the read of
    // a card during the export. No earlier CSV exists here, and none may appear.
    faulty.inject(FaultyDisk::Op::Read, 1);
    const QString path = dir() + QString::fromUtf16(CardCsvName);
    const Result out = CardCsvExport(faulty, path, file, 2, CsvEncoding::Utf8Bom).write();
    QVERIFY(!out.ok());
    QVERIFY2(out.errorString().startsWith(u"カードを読み込めないため、"_s),
             qPrintable(out.errorString()));
    QVERIFY(out.errorString().contains(u"injected fault"_s));
    QVERIFY(!QFile::exists(path));
}

void TestCardCsv::neverOverTheDataFile()
{
    // Chosen in the save dialog by mistake, under its own name, another
    // spelling or a link, KF.DAT must not become the CSV.
    writeCards(dir(), {u"Alpha"_s, u"Beta"_s});
    const QByteArray before = readFile(dir() + u"KF.DAT"_s);
    QStringList names = {u"KF.DAT"_s, u"sub/../KF.DAT"_s};
#ifndef Q_OS_WIN
    // Windows: QFile::link makes a shortcut file, which the file system
    // does not follow.
    QVERIFY(QFile::link(dir() + u"KF.DAT"_s, dir() + u"link.csv"_s));
    names << u"link.csv"_s;
#endif
    DataFile file(m_disk);
    QVERIFY(file.open(dir()));
    for (const QString &name : std::as_const(names)) {
        // The directory has to exist because sub/../KF.DAT is resolved through it; without it the
        // path might lead nowhere and the refusal would prove nothing about the spelling.
        QVERIFY(QDir(dir()).mkpath(u"sub"_s));
        const QString path = dir() + name;
        const Result out = CardCsvExport(m_disk, path, file, 2, CsvEncoding::Utf8Bom).write();
        QVERIFY2(!out.ok(), qPrintable(name));
        QCOMPARE(out.errorString(),
                 u"%1 はケルファのデータファイル（KF.DAT）です。表計算用 CSV は別の名前で"
                 "書き出して下さい。"_s.arg(QDir::toNativeSeparators(path)));
        QCOMPARE(readFile(dir() + u"KF.DAT"_s), before);
    }
#ifndef Q_OS_WIN
    // A rename onto link.csv would replace the link and leave KF.DAT unharmed, so comparing the
    // bytes of KF.DAT would not show it. The link still being a link does.
    QVERIFY(QFileInfo(dir() + u"link.csv"_s).isSymLink());
#endif
}

QTEST_GUILESS_MAIN(TestCardCsv)
#include "tst_cardcsv.moc"
