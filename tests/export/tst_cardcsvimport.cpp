/*
 * Takes CSV files through the steps of the import: parseCardCsv or readCardCsv turns bytes into
 * cards and a list of remarks, appendPlan or updatePlan decides what happens to each row,
 * cardCsvSummary words it for the user, and writeCardCsvPlan changes KF.DAT through a Session. The
 * earlier tests stop after parsing and compare cards, line numbers and messages. The later ones go
 * on to the data file and compare its bytes. A plan is made before the write and may be out of
 * date by then, so several tests change the file in between.
 */
#include "CardCsvFixtures.h"
#include "common/FaultyDisk.h"
#include "common/Fixtures.h"
#include "common/GeneratedKfDat.h"
#include "export/CardCsv.h"
#include "export/CardCsvImport.h"
#include "records/Cp932.h"
#include "records/DataFile.h"
#include "records/Session.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>
#include <tuple>

using namespace Qt::StringLiterals;

namespace {

// A fixed day in place of the clock. It goes into the parsing, which stamps new cards, and into
// updatePlan, which stamps changed ones, so whole records can be compared byte for byte.
const QString Today = u"2024/05/17"_s;

// Takes off the half-width spaces a field is padded with, so a value can be compared without
// knowing the width of its field. A full-width space at the end stays, being part of the value.
QString stored(const HorseRec &rec, Field f)
{
    QString text = rec.text(f);
    while (text.endsWith(u' '))
        text.chop(1);
    return text;
}

// A file of the header "馬名,馬主名" and one row "X,<owner cell>".
QByteArray ownerFile(const QByteArray &ownerCell, const QByteArray &prefix = QByteArray())
{
    return prefix + "\xE9\xA6\xAC\xE5\x90\x8D,\xE9\xA6\xAC\xE4\xB8\xBB\xE5\x90\x8D\r\nX,"
           + ownerCell + "\r\n";
}

} // namespace

class TestCardCsvImport : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void cells_data();
    void cells();
    void encodings_data();
    void encodings();
    void headerInAnyOrder();
    void headerNamesAsRetyped();
    void dates();
    void nameBlankOnceStoredIsSkipped();
    void badInput_data();
    void badInput();
    void sizeLimitBeforeReading();
    void unreadableFile();
    void summaryCounts();
    void summaryText();
    void roundTrip_data();
    void roundTrip();
    void appendAfterTheLastCard();
    void limitRefusedBeforeWriting_data();
    void limitRefusedBeforeWriting();
    void failedWriteLeavesTheDataFile_data();
    void failedWriteLeavesTheDataFile();
    void everyMomentLeavesAWholeFile();
    void updateRoundTrip_data();
    void updateRoundTrip();
    void updateKeepsWhatTheRowDoesNotChange();
    void conflictsAreLeftAndListed();
    void cardChangedSinceThePlanIsRefused();
    void fullFileUpdates();

private:
    QString dir() const { return m_tmp->path() + u'/'; }
    std::unique_ptr<QTemporaryDir> m_tmp;
    LocalDisk m_disk;
};

// A new directory for each test function and each data row. Assigning the pointer destroys the old
// QTemporaryDir and with it the files of the run before.
void TestCardCsvImport::init()
{
    m_tmp = std::make_unique<QTemporaryDir>();
    QVERIFY(m_tmp->isValid());
}

void TestCardCsvImport::cells_data()
{
    QTest::addColumn<QByteArray>("cell");
    QTest::addColumn<QString>("owner");
    QTest::newRow("plain") << QByteArray("Pako") << u"Pako"_s;
    QTest::newRow("quoted comma") << QByteArray("\"a,b\"") << u"a,b"_s;
    QTest::newRow("doubled quotes") << QByteArray("\"say \"\"hi\"\"\"") << u"say \"hi\""_s;
    QTest::newRow("empty quoted") << QByteArray("\"\"") << QString();
    // Spreadsheets save a line break inside a cell as a bare LF, while the card keeps CR LF. A
    // lone CR, two rows further down, is not converted, since a card from an older file may hold
    // one and has to come back unchanged.
    QTest::newRow("LF inside quotes stored as CR LF")
        << QByteArray("\"a\nb\nc\"") << u"a\r\nb\r\nc"_s;
    QTest::newRow("CR LF inside quotes kept") << QByteArray("\"a\r\nb\"") << u"a\r\nb"_s;
    QTest::newRow("lone CR inside quotes kept") << QByteArray("\"a\rb\"") << u"a\rb"_s;
    // The two spaces in front are part of the value. The one at the end is lost in the comparison,
    // because in a stored field it looks the same as padding.
    QTest::newRow("spaces around an unquoted value kept") << QByteArray("  a b ") << u"  a b"_s;
    QTest::newRow("guard before equals taken off") << QByteArray("'=1+2") << u"=1+2"_s;
    QTest::newRow("guard before minus taken off") << QByteArray("'-2") << u"-2"_s;
    QTest::newRow("guard before tab taken off") << QByteArray("'\tx") << u"\tx"_s;
    QTest::newRow("guard before a line break taken off") << QByteArray("\"'\r\nx\"") << u"\r\nx"_s;
    // The export put the apostrophe before a CR, and the spreadsheet then made CR LF into LF. The
    // guard has to be recognised in front of LF too, or the apostrophe would stay in the card.
    QTest::newRow("guard before a spreadsheet's LF taken off")
        << QByteArray("\"'\nx\"") << u"\r\nx"_s;
    QTest::newRow("guard before an apostrophe taken off") << QByteArray("''=1") << u"'=1"_s;
    QTest::newRow("apostrophe before a letter kept") << QByteArray("'abc") << u"'abc"_s;
    QTest::newRow("lone apostrophe kept") << QByteArray("'") << u"'"_s;
    // The import takes the text as it stands and works nothing out. A missing guard is no error,
    // since a file typed by hand has none.
    QTest::newRow("formula without a guard kept as written") << QByteArray("=A1") << u"=A1"_s;
}

void TestCardCsvImport::cells()
{
    QFETCH(QByteArray, cell);
    QFETCH(QString, owner);
    const ResultOf<CardCsvImport> in = parseCardCsv(ownerFile(cell), Today);
    QVERIFY2(in.ok(), qPrintable(in.errorString()));
    QCOMPARE(in->cards.size(), size_t(1));
    // The values are compared after storing, so this covers decoding, unquoting, the guard and the
    // card's own field rule together. The name X shows that the owner cell did not spill into its
    // neighbour.
    QCOMPARE(stored(in->cards[0], Field::OwnerName), owner);
    QCOMPARE(stored(in->cards[0], Field::HorseName), u"X"_s);
}

void TestCardCsvImport::encodings_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("utf8");
    QTest::addColumn<QString>("owner");
    QTest::addColumn<QByteArray>("bytes"); // the owner field as stored
    QTest::newRow("UTF-8 with BOM") << ownerFile("\xEF\xBD\x9E\xE2\x91\xA0", "\xEF\xBB\xBF") << true
                                    << u"～①"_s << QByteArray("\x81\x60\x87\x40");
    // Without a mark the encoding is found from the content. The first character here is U+301C,
    // not the U+FF5E of the row above, yet both are stored as 81 60, since the code page has one
    // character for the two.
    QTest::newRow("UTF-8 without BOM") << ownerFile("\xE3\x80\x9C\xE9\xA6\xAC") << true << u"～馬"_s
                                       << QByteArray("\x81\x60\x94\x6E");
    QTest::newRow("code page 932") << Cp932::encode(u"馬名,馬主名\r\nX,～①ｱ纊\r\n"_s) << false
                                   << u"～①ｱ纊"_s << QByteArray("\x81\x60\x87\x40\xB1\xFA\x5C");
    // The second byte of both kanji is 0x5C, the backslash. Taken as an escape, it would spoil the
    // text or the closing quote; here it has to pass as half of a character.
    QTest::newRow("code page 932 with a trail byte 5C")
        << Cp932::encode(u"馬名,馬主名\r\nX,\"ソ,表\"\r\n"_s) << false << u"ソ,表"_s
        << QByteArray("\x83\x5C,\x95\x5C");
}

void TestCardCsvImport::encodings()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, utf8);
    QFETCH(QString, owner);
    QFETCH(QByteArray, bytes);
    const ResultOf<CardCsvImport> in = parseCardCsv(file, Today);
    QVERIFY2(in.ok(), qPrintable(in.errorString()));
    QCOMPARE(in->utf8, utf8);
    QCOMPARE(in->cards.size(), size_t(1));
    QCOMPARE(stored(in->cards[0], Field::HorseName), u"X"_s);
    // The expected text takes the same way through the code page, so it is compared in the form in
    // which the card gives it back.
    QCOMPARE(stored(in->cards[0], Field::OwnerName), Cp932::roundTrip(owner));
    // Only as many bytes as expected are compared; the rest of the field is padding.
    QCOMPARE(in->cards[0].bytes(Field::OwnerName).first(bytes.size()).toByteArray(), bytes);
    QVERIFY(in->unmappable.isEmpty());
}

void TestCardCsvImport::headerInAnyOrder()
{
    // Columns in another order, one of another program, the number column
    // with nonsense in it, and most fields missing.
    const QByteArray file = (u"性齢,備考,馬名,番号,,パス\r\n"
                             "牝５,メモ,ネシドルリィー,abc,x,\"1行目\n2行目\"\r\n"
                             "牡３,,Bering,,,\r\n"_s)
                                .toUtf8();
    const ResultOf<CardCsvImport> in = parseCardCsv(file, Today);
    QVERIFY2(in.ok(), qPrintable(in.errorString()));
    // The unnamed column is reported by its position, counted from 1. The number column is known
    // and so is not listed, and the abc in it is no error, as only an update makes use of numbers.
    QCOMPARE(in->unknownColumns, (QStringList{u"備考"_s, u"（見出しのない 5 列目）"_s}));
    QCOMPARE(in->cards.size(), size_t(2));
    QCOMPARE(in->cardLines, (QList<int>{2, 4}));

    HorseRec first = card(u"ネシドルリィー"_s);
    first.setText(Field::SexAge, u"牝５"_s);
    first.setText(Field::Pass, u"1行目\r\n2行目"_s);
    // The file has no column for the registration date, which counts the same as an empty cell:
    // the card gets today.
    first.setText(Field::RegDate, Today);
    first.setText(Field::ModDate, Today);
    QCOMPARE(in->cards[0], first);
    HorseRec second = card(u"Bering"_s);
    second.setText(Field::SexAge, u"牡３"_s);
    second.setText(Field::RegDate, Today);
    second.setText(Field::ModDate, Today);
    QCOMPARE(in->cards[1], second);
}

void TestCardCsvImport::headerNamesAsRetyped()
{
    // Half-width letters and brackets, spaces and letter case do not
    // matter in a header name.
    const QByteArray file = u"馬 名 ,KF登録,母(父),e-mail,url,馬主no\r\nX,k,d,m,u,9\r\n"_s.toUtf8();
    const ResultOf<CardCsvImport> in = parseCardCsv(file, Today);
    QVERIFY2(in.ok(), qPrintable(in.errorString()));
    // An unmatched name would be no failure but would end up in this list, with its values
    // ignored. It has to be empty, or the checks of the single fields would be the only sign of a
    // miss.
    QVERIFY(in->unknownColumns.isEmpty());
    QCOMPARE(in->cards.size(), size_t(1));
    const HorseRec &r = in->cards[0];
    QCOMPARE(stored(r, Field::KfMark), u"k"_s);
    QCOMPARE(stored(r, Field::DamSire), u"d"_s);
    QCOMPARE(stored(r, Field::EMail), u"m"_s);
    QCOMPARE(stored(r, Field::Url), u"u"_s);
    QCOMPARE(stored(r, Field::OwnerNo), u"9"_s);
}

void TestCardCsvImport::dates()
{
    // A registration date is kept as written, in whatever form; an empty
    // one becomes today. The modification date is always today.
    const QByteArray file =
        u"馬名,登録日,修正日\r\nA,98/08/31,99/01/02\r\nB,,2000/01/01\r\nC,   ,\r\n"
        "D,平成10年,\r\n"_s.toUtf8();
    const ResultOf<CardCsvImport> in = parseCardCsv(file, Today);
    QVERIFY2(in.ok(), qPrintable(in.errorString()));
    QCOMPARE(in->cards.size(), size_t(4));
    // Rows B and C both get today: a cell of spaces counts as empty. The date of D is in no form
    // the program writes and is still kept, so the import does not judge what stands there.
    const QStringList reg{u"98/08/31"_s, Today, Today, u"平成10年"_s};
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(stored(in->cards[size_t(i)], Field::RegDate), reg[i]);
        QCOMPARE(stored(in->cards[size_t(i)], Field::ModDate), Today);
    }
}

void TestCardCsvImport::nameBlankOnceStoredIsSkipped()
{
    // Twenty spaces fill the name's 20 bytes: what follows is cut off, and
    // the card would be stored with a blank name, which the sort drops.
    const QByteArray file = u"馬名,馬主名\r\n                    X,a\r\n   　,b\r\n"_s.toUtf8();
    const ResultOf<CardCsvImport> in = parseCardCsv(file, Today);
    QVERIFY2(in.ok(), qPrintable(in.errorString()));
    // The X would be cut off, but a skipped row is listed as blank only and not among the cut ones
    // as well. Blankness is judged on the name as stored, since the text in the file is not blank.
    QCOMPARE(in->blankRows, QList<int>{2});
    QVERIFY(in->cut.isEmpty());
    // A full-width space is a character of the name.
    QCOMPARE(in->cards.size(), size_t(1));
    // Three spaces and one full-width space take 5 of the 20 bytes, so nothing is cut and the name
    // is not blank.
    QCOMPARE(in->cardLines, QList<int>{3});
}

void TestCardCsvImport::badInput_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("error");
    const QByteArray header = u"馬名,馬主名\r\n"_s.toUtf8();
    QTest::newRow("quote never closed")
        << header + "A,b\r\nB,\"c,d\r\nC,e\r\n"
        << u"3 行目で始まる値の引用符（\"）が、ファイルの終わりまで閉じられていません。"_s;
    QTest::newRow("quote closed by a later one")
        << header + "A,\"b\r\nB,\"c\"\r\n"
        << u"2 行目で始まる引用符（\"）付きの値が閉じていないか、3 行目の引用符の使い方が正しくありません。"_s;
    QTest::newRow("quote inside an unquoted value")
        << header + "A,b\r\n5\"3,c\r\n"
        << u"3 行目の引用符（\"）の使い方が正しくありません。引用符を含む値は全体を引用符で囲み、"
           "中の引用符は二つ重ねて書きます。"_s;
    QTest::newRow("more values than the header")
        << header + "A,b\r\nB,\"x\r\ny\"\r\n\r\nC,d,e\r\n"
        << u"6 行目には値が 3 個あり、見出しの列の数（2）より多くなっています。値の中の区切り（,）が"
           "引用符（\"）で囲まれていないようです。"_s;
    // The copy is needed because replace changes the array it is called on, and the header is used
    // again below.
    QTest::newRow("more values, LF lines")
        << QByteArray(header).replace("\r\n", "\n") + "A,b\nB,c,d\n"
        << u"3 行目には値が 3 個あり"_s;
    QTest::newRow("more values, CR lines")
        << QByteArray(header).replace("\r\n", "\r") + "A,b\rB,c,d\r"
        << u"3 行目には値が 3 個あり"_s;
    // The literal is a byte array with a known length. Added as a plain C string, it would end at
    // the zero byte, and the row would test nothing.
    QTest::newRow("zero byte") << header + "A,b\0c\r\n"_ba
                               << u"2 行目に文字ではないバイト（0x00）があります。"_s;
    QTest::newRow("zero byte inside quotes")
        << header + "A,\"b\0c\"\r\n"_ba << u"2 行目に文字ではないバイト（0x00）があります。"_s;
    QTest::newRow("control byte outside quotes")
        << header + "A,b\r\n\x1A"
        << u"3 行目に文字ではないバイト（0x1a）があります。テキストの CSV "
           "ファイルではないようです。"_s;
    const QString utf16 = u"UTF-16 のテキスト（Excel の「Unicode テキスト」など）のようです。この"
                          "文字コードは取り込めません。表計算ソフトで「CSV UTF-8」か「CSV」として"
                          "保存し直したファイルを選んで下さい。"_s;
    QByteArray le = QByteArray("\xFF\xFE");
    QByteArray be = QByteArray("\xFE\xFF");
    // Each UTF-16 unit is split by hand into its low and high byte, so the result does not depend
    // on the byte order of the machine. The first array takes the low byte first, the second the
    // high byte.
    for (QChar c : u"馬名,馬主名\r\nA,b\r\n"_s) {
        le += char(c.unicode() & 0xFF);
        le += char(c.unicode() >> 8);
        be += char(c.unicode() >> 8);
        be += char(c.unicode() & 0xFF);
    }
    QTest::newRow("UTF-16 text") << le << utf16;
    QTest::newRow("UTF-16 text, big-endian") << be << utf16;
    // With the two bytes of the mark taken off, the file has to be recognised by its content. The
    // plain message about a zero byte would be true of it too, but would not tell the user what to
    // do.
    QTest::newRow("UTF-16 text without its mark") << le.mid(2) << utf16;
    // The length is given because the data holds zero bytes, at which a plain C string would stop.
    QTest::newRow("a spreadsheet's own file")
        << QByteArray("PK\x03\x04\x14\x00\x06\x00", 8)
        << u"表計算ソフトのブック（.xlsx や .ods）のようです。CSV ではないため取り込めません。"
           "表計算ソフトで「CSV UTF-8」か「CSV」として保存し直したファイルを選んで下さい。"_s;
    // A value's line break without quotes: its row split in two.
    QTest::newRow("fewer values than the header")
        << u"馬名,馬主名,登録日\r\nA,b,2024/01/01\r\nB,c\r\n2024/01/02\r\n"_s.toUtf8()
        << u"3 行目には値が 2 個しかなく、見出しの列の数（3）より少なくなっています。値の中の"
           "改行が引用符（\"）で囲まれていないようです。どの行にも、見出しと同じ数の値が"
           "要ります。"_s;
    // An empty line is passed over, but a line with a single value is a row and is short of one.
    // Passing it over as well would lose half of a split row without a word.
    QTest::newRow("a lone value on a line") << header + "A,b\r\nB\r\n"
                                            << u"3 行目には値が 1 個しかなく"_s;
    const QString noName = u"1 行目の見出しに「馬名」の列がありません。最初の行には、表計算用 CSV "
                           "に書き出したファイルと同じ見出し（番号、馬名、馬主名、E-Mail など）が"
                           "要ります。\n"_s;
    // Read with commas, the whole header is one column named 番号;馬名;馬主名, so the name column is
    // missing. The hint about the separator follows the general message.
    QTest::newRow("separated by semicolons")
        << u"番号;馬名;馬主名\r\n1;A;b\r\n"_s.toUtf8()
        << noName
               + u"値の区切りがコンマ（,）ではなくセミコロン（;）のようです。表計算ソフトで"
                 "区切りをコンマにして「CSV」として保存し直して下さい。"_s;
    QTest::newRow("separated by tabs")
        << u"番号\t馬名\t馬主名\r\n1\tA\tb\r\n"_s.toUtf8()
        << noName + u"値の区切りがコンマ（,）ではなくタブのようです。"_s;
    QTest::newRow("neither UTF-8 nor code page 932")
        << Cp932::encode(u"馬名,馬主名\r\nA,b\r\n"_s) + "B,\x81\x20\r\n"
        << u"3 行目に、UTF-8 としても Shift-JIS としても読めないバイトがあります。"_s;
    QTest::newRow("UTF-8 but for one byte")
        << header + "A,b\r\nB,\xE9\xA6\r\n"
        << u"3 行目に、UTF-8 としても Shift-JIS としても読めないバイトがあります。"_s;
    // A byte order mark settles the encoding, so code page 932 is not tried, although 94 6E is a
    // proper character there. The message speaks of UTF-8 alone.
    QTest::newRow("BOM but not UTF-8") << "\xEF\xBB\xBF" + header + "A,b\r\nB,\x94\x6E\r\n"
                                       << u"3 行目に UTF-8 として読めないバイトがあります。"_s;
    QTest::newRow("no name column") << u"\r\n馬主名,性齢\r\nPako,牝５\r\n"_s.toUtf8()
                                    << u"2 行目の見出しに「馬名」の列がありません。"_s;
    // The first line that is not empty is always taken as the header. A file of cards alone is
    // refused instead of losing its first card.
    QTest::newRow("no header, cards only")
        << u"アーティアス,Pako\r\n"_s.toUtf8() << u"1 行目の見出しに「馬名」の列がありません。"_s;
    QTest::newRow("a column twice")
        << u"馬名,父,父\r\n"_s.toUtf8() << u"1 行目の見出しに「父」の列が二つあります。"_s;
    QTest::newRow("empty file") << QByteArray() << u"ファイルが空です。見出しの行がありません。"_s;
    QTest::newRow("BOM only") << QByteArray("\xEF\xBB\xBF") << u"ファイルが空です。"_s;
    QTest::newRow("blank lines only") << QByteArray("\r\n\n\r\n") << u"ファイルが空です。"_s;
}

void TestCardCsvImport::badInput()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, error);
    const ResultOf<CardCsvImport> in = parseCardCsv(file, Today);
    QVERIFY(!in.ok());
    QVERIFY2(in.errorString().startsWith(error), qPrintable(in.errorString()));
}

void TestCardCsvImport::sizeLimitBeforeReading()
{
    const QString path = dir() + u"big.csv"_s;
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QVERIFY(f.resize(CardCsvMaxBytes + 1)); // sparse: no bytes to write
    f.close();
    // No fault is injected; this disk is used because it counts its calls. Zero reads show that
    // the size alone was enough to refuse the file, before 64 MB were taken into memory.
    FaultyDisk disk;
    const ResultOf<CardCsvImport> in = readCardCsv(disk, path, Today);
    QVERIFY(!in.ok());
    QCOMPARE(in.errorString(),
             QDir::toNativeSeparators(path)
                 + u" を取り込めません。\nファイルが 64 MB を超えています（67108865 バイト）。"
                   "取り込めるのは 64 MB までです。"_s);
    QCOMPARE(disk.calls(FaultyDisk::Op::Read), 0);

    // At the limit itself the file is read (and found to be no text).
    QVERIFY(f.resize(CardCsvMaxBytes));
    const ResultOf<CardCsvImport> atLimit = readCardCsv(disk, path, Today);
    QVERIFY2(atLimit.errorString().contains(u"文字ではないバイト"_s),
             qPrintable(atLimit.errorString()));
}

void TestCardCsvImport::unreadableFile()
{
    const QString path = dir() + u"cards.csv"_s;
    writeFile(path, ownerFile("Pako"));
    // The three calls a read needs fail in turn. The message always begins with the path and ends
    // with the reason the disk gave, whichever call it was.
    for (FaultyDisk::Op op : {FaultyDisk::Op::Open, FaultyDisk::Op::Size, FaultyDisk::Op::Read}) {
        FaultyDisk disk;
        disk.inject(op, 1);
        const ResultOf<CardCsvImport> in = readCardCsv(disk, path, Today);
        QVERIFY(!in.ok());
        QVERIFY2(in.errorString().startsWith(QDir::toNativeSeparators(path)
                                             + u" を取り込めません。\n"_s),
                 qPrintable(in.errorString()));
        QVERIFY(in.errorString().endsWith(u"injected fault"_s));
    }
    const ResultOf<CardCsvImport> missing = readCardCsv(m_disk, dir() + u"none.csv"_s, Today);
    QVERIFY(missing.errorString().contains(u"ファイルを開けません。"_s));
}

void TestCardCsvImport::summaryCounts()
{
    // Line 3 has a name of 11 full-width characters (22 bytes, 20 fit) and
    // an owner beyond the code page; the password of line 4 takes line 5
    // too; lines 6 and 7 have blank names; line 8 has a sex-age too long
    // and an owner beyond the code page.
    const QByteArray file = (u"馬名,馬主名,性齢,パス,メモ,番号\r\n"
                             "Alpha,a,牡４,,x,1\r\n"
                             "アイウエオカキクケコサ,김철수,牝5,,,2\r\n"
                             "Beta,,,\"p\nq\",,3\r\n"
                             ",no name,,,,4\r\n"
                             "   ,spaces,,,,5\r\n"
                             "Gamma,😀,せん馬,,,6\r\n"_s)
                                .toUtf8();
    const ResultOf<CardCsvImport> in = parseCardCsv(file, Today);
    QVERIFY2(in.ok(), qPrintable(in.errorString()));
    QCOMPARE(in->cards.size(), size_t(4));
    QCOMPARE(in->cardLines, (QList<int>{2, 3, 4, 8}));
    QCOMPARE(in->blankRows, (QList<int>{6, 7}));
    QCOMPARE(in->unknownColumns, QStringList{u"メモ"_s});

    QCOMPARE(in->cut.size(), 2);
    QCOMPARE(in->cut[0].line, 3);
    // The remark keeps the name as written in the file, all 11 characters, so the user can find
    // the row. The card holds only the first 10.
    QCOMPARE(in->cut[0].name, u"アイウエオカキクケコサ"_s);
    QCOMPARE(in->cut[0].fields, (QList<Field>{Field::HorseName}));
    QCOMPARE(in->cut[1].line, 8);
    QCOMPARE(in->cut[1].fields, (QList<Field>{Field::SexAge}));
    QCOMPARE(in->unmappable.size(), 2);
    QCOMPARE(in->unmappable[0].line, 3);
    QCOMPARE(in->unmappable[0].fields, (QList<Field>{Field::OwnerName}));
    QCOMPARE(in->unmappable[1].line, 8);
    QCOMPARE(in->unmappable[1].fields, (QList<Field>{Field::OwnerName}));

    // Stored by the card's rule: cut whole characters, one "?" each.
    QCOMPARE(stored(in->cards[1], Field::HorseName), u"アイウエオカキクケコ"_s);
    QCOMPARE(stored(in->cards[1], Field::OwnerName), u"???"_s);
    // The emoji is two UTF-16 units but one character, and it becomes one question mark. The three
    // Hangul characters of the other card become three.
    QCOMPARE(stored(in->cards[3], Field::OwnerName), u"?"_s);
    // The value takes six bytes and does not fit. What remains is two whole characters, as a cut
    // in the middle of one would leave a lone lead byte.
    QCOMPARE(stored(in->cards[3], Field::SexAge), u"せん"_s);
}

void TestCardCsvImport::summaryText()
{
    QByteArray file = u"馬名,馬主名,メモ\r\nAlpha,김,x\r\n,b,\r\n"_s.toUtf8();
    for (int i = 0; i < 12; ++i)
        file += u"長い長い長い長い長い長い名前%1,b,\r\n"_s.arg(i).toUtf8();
    const ResultOf<CardCsvImport> in = parseCardCsv(file, Today);
    QVERIFY2(in.ok(), qPrintable(in.errorString()));
    // The plan is given 5 cards already there. Of the 14 rows one has no name, so 13 are added, as
    // numbers 6 to 18.
    QCOMPARE(cardCsvSummary(*in, appendPlan(*in, 5), u"/x/cards.csv"_s),
             u"/x/cards.csv から 13 枚のカードを取り込みます（文字コード UTF-8）。\n"
             "今ある 5 枚の後に、6 番から 18 番として追加します。\n\n"
             "欄の幅に収まらないため、後ろを切り詰めて保存する値があります（12 行）:\n"
             "　4 行目 長い長い長い長い長い長い名前0: 馬名\n"
             "　5 行目 長い長い長い長い長い長い名前1: 馬名\n"
             "　6 行目 長い長い長い長い長い長い名前2: 馬名\n"
             "　7 行目 長い長い長い長い長い長い名前3: 馬名\n"
             "　8 行目 長い長い長い長い長い長い名前4: 馬名\n"
             "　9 行目 長い長い長い長い長い長い名前5: 馬名\n"
             "　10 行目 長い長い長い長い長い長い名前6: 馬名\n"
             "　11 行目 長い長い長い長い長い長い名前7: 馬名\n"
             "　12 行目 長い長い長い長い長い長い名前8: 馬名\n"
             "　13 行目 長い長い長い長い長い長い名前9: 馬名\n"
             "　（ほか 2 行）\n\n"
             "Shift-JIS で表せない文字を「?」として保存する値があります（1 行）:\n"
             "　2 行目 Alpha: 馬主名\n\n"
             "馬名が空のため取り込まない行があります（1 行）: 3 行目\n\n"
             "ケルファの欄にない列は使いません（1 列）: メモ"_s);
    // Only so many rows and columns are named; the rest are counted.
    QByteArray wide = "\xE9\xA6\xAC\xE5\x90\x8D";
    for (int i = 1; i <= 22; ++i)
        wide += ",x" + QByteArray::number(i);
    // Every row has the header's 23 values, all empty but a name.
    const QByteArray rest(22, ',');
    wide += "\r\n" + rest + "\r\n";
    for (int i = 0; i < 25; ++i)
        wide += "A" + rest + "\r\n" + rest + "\r\n";
    const ResultOf<CardCsvImport> many = parseCardCsv(wide, Today);
    QVERIFY(many.ok());
    QVERIFY2(
        cardCsvSummary(*many, appendPlan(*many, 0), u"w.csv"_s)
            .endsWith(
                u"馬名が空のため取り込まない行があります（26 行）: 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, "
                "26, 28, 30, 32, 34, 36, 38, 40 行目（ほか 6 行）\n\n"
                "ケルファの欄にない列は使いません（22 列）: x1、x2、x3、x4、x5、x6、x7、x8、x9、x10、x11、x12、"
                "x13、x14、x15、x16、x17、x18、x19、x20（ほか 2 列）"_s),
        qPrintable(cardCsvSummary(*many, appendPlan(*many, 0), u"w.csv"_s)));

    // A file with nothing to warn about says how many and where.
    const ResultOf<CardCsvImport> plain = parseCardCsv(Cp932::encode(u"馬名\r\nA\r\n"_s), Today);
    // With nothing to report, the text ends after the numbers; no heading stands over an empty
    // list. A single card is still given as a range, from 1 to 1.
    QCOMPARE(cardCsvSummary(*plain, appendPlan(*plain, 0), u"a.csv"_s),
             u"a.csv から 1 枚のカードを取り込みます（文字コード Shift-JIS）。\n"
             "今ある 0 枚の後に、1 番から 1 番として追加します。"_s);
}

void TestCardCsvImport::roundTrip_data()
{
    QTest::addColumn<int>("encoding");
    QTest::newRow("UTF-8 with BOM") << int(CsvEncoding::Utf8Bom);
    QTest::newRow("code page 932") << int(CsvEncoding::Cp932);
}

void TestCardCsvImport::roundTrip()
{
    QFETCH(int, encoding);
    // Every card exported and imported into an empty file comes back byte
    // for byte, but for the modification date; blank-named ones stay out.
    std::vector<HorseRec> cards = awkwardCards();
    for (const HorseRec &r : randomCards(300, 20240517))
        cards.push_back(r);
    // Control bytes, which older files hold and the card keeps.
    cards.push_back(card({{Field::HorseName, u"Esc\x1B"_s},
                          {Field::Jockey, u"A\x01\x02"_s},
                          {Field::Pass, u"\x1B[0m\r\n\x0C\x7F"_s},
                          {Field::RegDate, u"2024/05/01"_s},
                          {Field::Comment0, u"\x1F"_s}}));
    std::vector<HorseRec> all = cards;
    // One blank-named card goes among the others and one at the end, so a record that is skipped
    // wrongly shifts the cards after it and shows in the comparison. The list called cards stays
    // without them, as what is expected.
    all.insert(all.begin() + 2, card(QString(), u"blank"_s));
    all.push_back(card(u"  "_s));
    writeRecords(dir(), all);

    DataFile source(m_disk);
    QVERIFY(source.open(dir()));
    CardCsvExport exported(m_disk, dir() + QString::fromUtf16(CardCsvName), source, int(all.size()),
                           CsvEncoding(encoding));
    const ResultOf<QByteArray> out = exported.bytes();
    QVERIFY(out.ok());
    QCOMPARE(exported.cards(), int(cards.size()));

    const ResultOf<CardCsvImport> in = parseCardCsv(*out, Today);
    QVERIFY2(in.ok(), qPrintable(in.errorString()));
    QCOMPARE(in->utf8, CsvEncoding(encoding) == CsvEncoding::Utf8Bom);
    // The values come from cards and so already fit their fields and the code page. An entry here
    // would mean that the trip itself made a value longer or changed a character.
    QVERIFY(in->cut.isEmpty());
    QVERIFY(in->unmappable.isEmpty());
    QVERIFY(in->unknownColumns.isEmpty());

    // The second directory is empty, so the session starts without cards and the imported ones
    // become records 1, 2, 3 and so on. They no longer have the numbers of the source, which are
    // not used when appending.
    QTemporaryDir empty;
    Session s(m_disk, empty.path());
    QVERIFY(s.DatOpen());
    const ResultOf<CardCsvWritten> added = writeCardCsvPlan(s, appendPlan(*in, s.RecCount));
    QVERIFY2(added.ok(), qPrintable(added.errorString()));
    QCOMPARE(added->first, 1);
    QCOMPARE(int(s.RecCount), int(cards.size()));

    const QByteArray kfDat = readFile(empty.path() + u"/KF.DAT"_s);
    QCOMPARE(kfDat.size(), qsizetype(cards.size()) * HorseRec::Size);
    for (size_t i = 0; i < cards.size(); ++i) {
        const HorseRec back = recordAt(kfDat, int(i) + 1);
        QCOMPARE(stored(back, Field::ModDate), Today);
        // Whole records are compared, padding included, with the modification date of the source
        // replaced by today. QFAIL names the card, which a plain comparison of bytes would not.
        if (back != withModDate(cards[i], Today))
            QFAIL(qPrintable(u"card %1 (%2) came back changed"_s.arg(i + 1).arg(
                stored(cards[i], Field::HorseName))));
    }
}

void TestCardCsvImport::appendAfterTheLastCard()
{
    writeCards(dir(), {u"Alpha"_s, u"Beta"_s});
    Session s(m_disk, dir());
    QVERIFY(s.DatOpen());
    // A card appended by someone else since the count was taken.
    writeRecords(dir(), {card(u"Alpha"_s), card(u"Beta"_s), card(u"Late"_s)});
    const ResultOf<CardCsvImport> in = parseCardCsv(u"馬名\r\nNew1\r\nNew2\r\n"_s.toUtf8(), Today);
    QVERIFY(in.ok());
    // The plan was made on the count of two.
    const ResultOf<CardCsvWritten> added = writeCardCsvPlan(s, appendPlan(*in, 2));
    QVERIFY2(added.ok(), qPrintable(added.errorString()));
    // The writer counts the records again and starts at 4. The number in the plan only serves the
    // summary; trusting it would write over another program's card.
    QCOMPARE(added->first, 4);
    QCOMPARE(added->appended, 2);
    QCOMPARE(int(s.RecCount), 5);
    QCOMPARE(namesIn(readFile(dir() + u"KF.DAT"_s)),
             (QStringList{u"Alpha"_s, u"Beta"_s, u"Late"_s, u"New1"_s, u"New2"_s}));
}

void TestCardCsvImport::limitRefusedBeforeWriting_data()
{
    QTest::addColumn<int>("adding");
    QTest::addColumn<bool>("fits");
    QTest::newRow("up to the last record") << 7 << true;
    QTest::newRow("one past it") << 8 << false;
}

void TestCardCsvImport::limitRefusedBeforeWriting()
{
    QFETCH(int, adding);
    QFETCH(bool, fits);
    // Seven places are left below the limit of 32767, so adding 7 fits exactly and adding 8 would
    // give 32768.
    const int have = DataFile::MaxRecords - 7;
    {
        QFile f(dir() + u"KF.DAT"_s);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The records are just zero bytes. Only their number matters, and the file grows to its
        // size without a card being written.
        QVERIFY(f.resize(qint64(have) * HorseRec::Size));
    }
    QByteArray csv = "\xE9\xA6\xAC\xE5\x90\x8D\r\n";
    for (int i = 0; i < adding; ++i)
        csv += "N" + QByteArray::number(i) + "\r\n";
    const ResultOf<CardCsvImport> in = parseCardCsv(csv, Today);
    QVERIFY(in.ok());
    QCOMPARE(appendPlan(*in, have).limitError().isEmpty(), fits);

    Session s(m_disk, dir());
    QVERIFY(s.DatOpen());
    // The writer counts again: a plan made on a smaller count is refused too.
    const ResultOf<CardCsvWritten> added = writeCardCsvPlan(s, appendPlan(*in, 0));
    QCOMPARE(added.ok(), fits);
    const qint64 size = QFileInfo(dir() + u"KF.DAT"_s).size();
    if (fits) {
        QCOMPARE(int(s.RecCount), DataFile::MaxRecords);
        QCOMPARE(size, qint64(DataFile::MaxRecords) * HorseRec::Size);
    } else {
        QCOMPARE(added.errorString(),
                 u"今ある 32760 枚に 8 枚を加えると 32768 枚になり、記録できる上限の "
                 "32767 枚を超えます。\n\nカードは取り込んでいません。データファイルは取り込む"
                 "前のままです。"_s);
        // The message of the writer starts with the same line the plan gives, and adds that
        // nothing was imported. The user is told the same reason before and during the import.
        QCOMPARE(appendPlan(*in, have).limitError(), added.errorString().section(u'\n', 0, 0));
        QCOMPARE(size, qint64(have) * HorseRec::Size);
        QCOMPARE(int(s.RecCount), have);
    }
}

void TestCardCsvImport::failedWriteLeavesTheDataFile_data()
{
    QTest::addColumn<int>("op");
    QTest::addColumn<int>("nth");
    QTest::addColumn<int>("fault");
    QTest::addColumn<QString>("reason");
    const int fail = int(FaultyDisk::Fault::Fail);
    QTest::newRow("copy cannot be made")
        << int(FaultyDisk::Op::Open) << 1 << fail << u"を作れません。\ninjected fault"_s;
    QTest::newRow("copy cannot be locked")
        << int(FaultyDisk::Op::Lock) << 1 << fail << u"をロックできません。\ninjected fault"_s;
    QTest::newRow("cards cannot be read")
        << int(FaultyDisk::Op::Read) << 3 << fail << u"injected fault"_s;
    QTest::newRow("write fails") << int(FaultyDisk::Op::Write) << 1 << fail
                                 << u"に書き込めません。\ninjected fault"_s;
    QTest::newRow("write stops short")
        << int(FaultyDisk::Op::Write) << 1 << int(FaultyDisk::Fault::ShortWrite)
        << u"に書き込めません。"_s;
    // The finished file has 5 records of 544 bytes, which is 2720; half of it arrived. The loss is
    // found from the size of the copy, before the copy takes the place of KF.DAT.
    QTest::newRow("write lost by the device")
        << int(FaultyDisk::Op::Write) << 1 << int(FaultyDisk::Fault::LostWrite)
        << u"の大きさが 2720 バイトになるはずが、1360 バイトです。"_s;
    QTest::newRow("flush fails") << int(FaultyDisk::Op::Sync) << 1 << fail
                                 << u"をディスクに書き出せません。\ninjected fault"_s;
    QTest::newRow("rename fails") << int(FaultyDisk::Op::Replace) << 1 << fail
                                  << u"に置き換えられません。\ninjected fault"_s;
}

// Two cards and 100 bytes too few to count as a third; one card updated,
// three added. Whatever fails, KF.DAT is as it was and no copy is left.
void TestCardCsvImport::failedWriteLeavesTheDataFile()
{
    QFETCH(int, op);
    QFETCH(int, nth);
    QFETCH(int, fault);
    QFETCH(QString, reason);
    const HorseRec alpha = card(u"Alpha"_s);
    QByteArray before = cardBytes({alpha, card(u"Beta"_s)});
    // The file is 2 × 544 + 100 = 1188 bytes long, and the division leaves 2 whole records. The
    // tail has to survive a failed import too, which is why whole files are compared and not just
    // cards.
    before += QByteArray(100, 'T');
    writeFile(dir() + u"KF.DAT"_s, before);

    FaultyDisk disk;
    Session s(disk, dir());
    QVERIFY(s.DatOpen());
    QCOMPARE(int(s.RecCount), 2);
    // The first row has a number and the check of the card, which makes it an update. The other
    // three have neither and become new cards, so one write does both kinds of work.
    const ResultOf<CardCsvImport> in =
        parseCardCsv((u"番号,馬名,馬主名,照合\r\n1,Alpha,new owner,"_s + cardCsvCheck(alpha)
                      + u"\r\n,A,,\r\n,B,,\r\n,C,,\r\n"_s)
                         .toUtf8(),
                     Today);
    QVERIFY(in.ok());
    const ResultOf<CardCsvPlan> plan = updatePlan(*in, s.file, Today);
    QVERIFY(plan.ok());
    QCOMPARE(plan->updates.size(), size_t(1));
    QCOMPARE(plan->appends.size(), size_t(3));
    // Injected only now, so that opening the session and making the plan, which also use this
    // disk, succeed and the fault falls within the write.
    disk.inject(FaultyDisk::Op(op), nth, FaultyDisk::Fault(fault));
    const ResultOf<CardCsvWritten> written = writeCardCsvPlan(s, *plan);
    QVERIFY(!written.ok());
    QVERIFY2(written.errorString().contains(reason), qPrintable(written.errorString()));
    QVERIFY2(written.errorString().endsWith(
                 u"\n\nカードは取り込んでいません。データファイルは取り込む前のままです。"_s),
             qPrintable(written.errorString()));
    QCOMPARE(readFile(dir() + u"KF.DAT"_s), before);
    QCOMPARE(QDir(dir()).entryList(QDir::Files | QDir::Hidden), QStringList{u"KF.DAT"_s});
    QCOMPARE(int(s.RecCount), 2);
    // The data file is open and written to as before.
    QVERIFY(s.file.isInPlace());
    // The plan is not used up by the failure, and card 1 still matches it, so the same plan goes
    // through at the second try: 2 cards and 3 new ones make 5.
    const ResultOf<CardCsvWritten> again = writeCardCsvPlan(s, *plan);
    QVERIFY2(again.ok(), qPrintable(again.errorString()));
    QCOMPARE(int(s.RecCount), 5);
}

// A crash or a power cut at any disk call of the import leaves KF.DAT as
// it was before or as it is after, never anything in between: what the
// disk holds is looked at before every call, as a crash there would leave
// it.
void TestCardCsvImport::everyMomentLeavesAWholeFile()
{
    std::vector<HorseRec> cards = randomCards(40, 5);
    writeRecords(dir(), cards);
    const QByteArray before = readFile(dir() + u"KF.DAT"_s);
    QByteArray csv = cardCsvHeaderBytes(CsvEncoding::Utf8Bom);
    // Cards 1, 4, 7 and so on up to 40 are edited, 14 in all. Updates spread over the file would
    // leave a mixed state if they were written in place one after another.
    for (int n = 1; n <= 40; n += 3) {
        HorseRec edited = cards[size_t(n - 1)];
        edited.setText(Field::Jockey, u"新しい騎手"_s);
        appendCardCsvRow(csv, n, edited, CsvEncoding::Utf8Bom);
        csv.chop(19); // its check, and CR LF
        // A spreadsheet changes cells but leaves the check column alone, so the row has the new
        // values and the check of the card before the edit. With a check of the edited card it
        // would match no record.
        csv += cardCsvCheck(cards[size_t(n - 1)]).toLatin1() + "\r\n";
    }
    // A row needs as many values as the header, even if only the name is filled in. The empty
    // number makes it a new card, the 41st record.
    csv += u",New,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,\r\n"_s.toUtf8();

    FaultyDisk disk;
    Session s(disk, dir());
    QVERIFY(s.DatOpen());
    const ResultOf<CardCsvImport> in = parseCardCsv(csv, Today);
    QVERIFY2(in.ok(), qPrintable(in.errorString()));
    const ResultOf<CardCsvPlan> plan = updatePlan(*in, s.file, Today);
    QVERIFY(plan.ok());
    QCOMPARE(plan->updates.size(), size_t(14));
    QCOMPARE(plan->appends.size(), size_t(1));

    QList<QByteArray> seen;
    // The state after the import is not known yet, so the different contents are collected here
    // and judged later. The file is read past the faulty disk, so looking at it is not itself a
    // call that would bring us back here.
    disk.onCall = [&](FaultyDisk::Op) {
        const QByteArray now = readFile(dir() + u"KF.DAT"_s);
        if (!seen.contains(now))
            seen.append(now);
    };
    const ResultOf<CardCsvWritten> written = writeCardCsvPlan(s, *plan);
    // The list the function writes to is destroyed before the session and the disk, which were
    // declared earlier. A disk call made while they close must not reach it any more.
    disk.onCall = nullptr;
    QVERIFY2(written.ok(), qPrintable(written.errorString()));
    const QByteArray after = readFile(dir() + u"KF.DAT"_s);
    QCOMPARE(after.size(), 41 * HorseRec::Size);
    // Guards against an empty result: if the writer made no calls through this disk, the list
    // would hold nothing and the loop below would pass without checking anything.
    QVERIFY(disk.calls(FaultyDisk::Op::Any) > 5);
    for (const QByteArray &state : seen)
        QVERIFY2(state == before || state == after, "KF.DAT was seen half written");
}

void TestCardCsvImport::updateRoundTrip_data()
{
    QTest::addColumn<int>("encoding");
    QTest::newRow("UTF-8 with BOM") << int(CsvEncoding::Utf8Bom);
    QTest::newRow("code page 932") << int(CsvEncoding::Cp932);
}

// Export, edit cells, put the rows in another order, import with update:
// exactly the edited cards change, and only in the edited fields and their
// modification date; every other card keeps its bytes, those that a value
// read back and stored again would change too.
void TestCardCsvImport::updateRoundTrip()
{
    QFETCH(int, encoding);
    const auto enc = CsvEncoding(encoding);
    std::vector<HorseRec> cards = awkwardCards();
    for (const HorseRec &r : randomCards(60, 99))
        cards.push_back(r);
    // Bytes that no character stands for, and a field ending in a lone
    // lead byte: exported as they decode, stored again they would differ.
    HorseRec odd = card(u"Odd"_s, u"x"_s);
    // The bytes are put in directly because setText would store characters, not these. This card
    // is not edited, so it shows that an unchanged card is left alone and not stored again from
    // its text.
    putBytes(odd, Field::OwnerName, QByteArray("\x81\x20\xFD\xA0", 4));
    putBytes(odd, Field::Sire, QByteArray("ab\x88", 3));
    cards.push_back(odd);
    writeRecords(dir(), cards);
    const QByteArray before = readFile(dir() + u"KF.DAT"_s);

    // Cards 2, 10 and 30 edited; card 40 edited back to what it holds.
    QList<QByteArray> rows;
    std::vector<HorseRec> expected = cards;
    for (size_t i = 0; i < cards.size(); ++i) {
        if (isBlankName(cards[i].text(Field::HorseName)))
            continue;
        HorseRec edited = cards[i];
        // The index starts at 0 and record numbers at 1, so 1, 9 and 29 are cards 2, 10 and 30.
        // Card 2 is the one with its fields filled to the full width.
        if (i == 1 || i == 9) {
            edited.setText(Field::Comment0, u"書き換え, \"引用\"\r\n2行目"_s);
            edited.setText(Field::SexAge, u"牝３"_s);
        }
        if (i == 29)
            edited.setText(Field::HorseName, u"改名した馬"_s);
        // Only a card that differs gets the new modification date. An untouched row must not stamp
        // its card, or an import would change the whole file.
        if (edited != cards[i])
            expected[i] = withModDate(edited, Today);
        QByteArray row;
        appendCardCsvRow(row, int(i) + 1, edited, enc);
        // The check made by the export is that of the edited card. It is cut off (K, 16 hex
        // digits, CR and LF are 19 bytes) and replaced by that of the card before the edit, as a
        // spreadsheet would have left it.
        row.chop(19);
        rows << row + cardCsvCheck(cards[i]).toLatin1() + "\r\n";
    }
    // Sorted by the owner column, as a spreadsheet would, or at least
    // reordered: the last row first.
    std::reverse(rows.begin(), rows.end());
    QByteArray csv = cardCsvHeaderBytes(enc);
    for (const QByteArray &row : rows)
        csv += row;

    Session s(m_disk, dir());
    QVERIFY(s.DatOpen());
    const ResultOf<CardCsvImport> in = parseCardCsv(csv, Today);
    QVERIFY2(in.ok(), qPrintable(in.errorString()));
    QVERIFY(in->numbered);
    const ResultOf<CardCsvPlan> plan = updatePlan(*in, s.file, Today);
    QVERIFY2(plan.ok(), qPrintable(plan.errorString()));
    QCOMPARE(plan->updates.size(), size_t(3));
    // The rows not edited count as unchanged even where their cell texts would not store back to
    // the same bytes. The update compares what the row says with what the card would have
    // exported.
    QCOMPARE(plan->unchanged, int(rows.size()) - 3);
    QVERIFY(plan->appends.empty());
    QVERIFY(plan->conflicts.isEmpty());
    const ResultOf<CardCsvWritten> written = writeCardCsvPlan(s, *plan);
    QVERIFY2(written.ok(), qPrintable(written.errorString()));
    QCOMPARE(written->updated, 3);
    QCOMPARE(written->appended, 0);

    const QByteArray after = readFile(dir() + u"KF.DAT"_s);
    QCOMPARE(after.size(), before.size());
    for (size_t i = 0; i < cards.size(); ++i) {
        if (recordAt(after, int(i) + 1) != expected[i])
            QFAIL(qPrintable(u"card %1 (%2) is not as expected"_s.arg(i + 1).arg(
                stored(cards[i], Field::HorseName))));
    }
    // Imported again, the same file changes nothing more: the edited cards
    // are not the ones exported any more.
    const ResultOf<CardCsvPlan> again = updatePlan(*in, s.file, Today);
    QVERIFY(again.ok());
    QVERIFY(again->updates.empty());
    // Writing gave the three cards new bytes, so the checks in the file no longer match them. They
    // are refused instead of written twice; the other rows still match and change nothing.
    QCOMPARE(again->conflicts.size(), 3);
}

// Cells of a column that is not in the file, the modification date's, and
// a registration date left empty on a card that has none.
void TestCardCsvImport::updateKeepsWhatTheRowDoesNotChange()
{
    HorseRec a = card(u"Alpha"_s, u"owner"_s, {{Field::Jockey, u"J"_s}});
    // For a new card an empty registration date means today. For a card that is already there it
    // would look like an edit, so the update must not fill it in and then find a difference.
    a.setBlank(Field::RegDate);
    writeRecords(dir(), {a});
    const QByteArray csv =
        (u"番号,馬名,修正日,登録日,照合\r\n1,Alpha,1999/01/01,,"_s + cardCsvCheck(a) + u"\r\n"_s)
            .toUtf8();
    Session s(m_disk, dir());
    QVERIFY(s.DatOpen());
    const ResultOf<CardCsvImport> in = parseCardCsv(csv, Today);
    QVERIFY(in.ok());
    const ResultOf<CardCsvPlan> plan = updatePlan(*in, s.file, Today);
    QVERIFY(plan.ok());
    QCOMPARE(plan->unchanged, 1);
    // The different modification date in the cell is no edit either, as the import sets that date
    // itself. The jockey and the owner have no column in this file and keep their values.
    QVERIFY(plan->writesNothing());

    // The jockey's column is there but emptied: that is a change.
    const QByteArray emptied =
        (u"番号,馬名,騎手,照合\r\n1,Alpha,,"_s + cardCsvCheck(a) + u"\r\n"_s).toUtf8();
    const ResultOf<CardCsvImport> in2 = parseCardCsv(emptied, Today);
    const ResultOf<CardCsvPlan> plan2 = updatePlan(*in2, s.file, Today);
    QCOMPARE(plan2->updates.size(), size_t(1));
    HorseRec expected = withModDate(a, Today);
    // The missing column for the registration date leaves that field blank, while the emptied cell
    // clears the jockey. A column that is absent and a cell that is empty mean different things.
    expected.setBlank(Field::Jockey);
    QCOMPARE(plan2->updates[0].card, expected);
}

// After the export: card 2 edited in the program, cards 3 and 4 swapped by
// a sort, card 5 gone. Every row was edited in the spreadsheet, a row added
// without a number, and the first row copied.
void TestCardCsvImport::conflictsAreLeftAndListed()
{
    const std::vector<HorseRec> exported{card(u"Alpha"_s), card(u"Beta"_s), card(u"Chi"_s),
                                         card(u"Delta"_s), card(u"Eta"_s)};
    HorseRec beta = card(u"Beta"_s, u"edited in the program"_s);
    // Record 2 has other bytes now, records 3 and 4 have changed places, and there is no fifth.
    // The checks in the rows below still come from the five cards as exported.
    writeRecords(dir(), {exported[0], beta, exported[3], exported[2]});
    const QByteArray before = readFile(dir() + u"KF.DAT"_s);

    QByteArray csv = u"番号,馬名,馬主名,照合\r\n"_s.toUtf8();
    // Takes the number and the check from the exported card but lets the caller choose the name,
    // so the copied row can have another name and still claim to be card 1.
    auto row = [&](int n, const QString &name) {
        csv += u"%1,%2,from the sheet,%3\r\n"_s.arg(n)
                   .arg(name, cardCsvCheck(exported[size_t(n - 1)]))
                   .toUtf8();
    };
    for (int n = 1; n <= 5; ++n)
        row(n, stored(exported[size_t(n - 1)], Field::HorseName));
    csv += u",Zeta,new,\r\n"_s.toUtf8();
    row(1, u"Alpha copy"_s);

    Session s(m_disk, dir());
    QVERIFY(s.DatOpen());
    const ResultOf<CardCsvImport> in = parseCardCsv(csv, Today);
    QVERIFY(in.ok());
    const ResultOf<CardCsvPlan> plan = updatePlan(*in, s.file, Today);
    QVERIFY(plan.ok());
    QCOMPARE(plan->updates.size(), size_t(1));
    QCOMPARE(plan->updates[0].number, 1);
    QCOMPARE(plan->unchanged, 0);
    QCOMPARE(plan->appends.size(), size_t(2));
    QCOMPARE(plan->conflicts.size(), 4);
    using Why = CardCsvConflict::Why;
    const QList<std::tuple<int, int, Why, int>> conflicts{{3, 2, Why::Changed, 0},
                                                          {4, 3, Why::Moved, 4},
                                                          {5, 4, Why::Moved, 3},
                                                          {8, 1, Why::Twice, 0}};
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(plan->conflicts[i].line, std::get<0>(conflicts[i]));
        QCOMPARE(plan->conflicts[i].number, std::get<1>(conflicts[i]));
        QCOMPARE(plan->conflicts[i].why, std::get<2>(conflicts[i]));
        QCOMPARE(plan->conflicts[i].movedTo, std::get<3>(conflicts[i]));
    }
    // The 7 rows are all accounted for: 1 updated, 2 added and 4 left out. Eta is among the added
    // ones because its card is gone, and with 4 cards there the new ones become 5 and 6.
    QCOMPARE(cardCsvSummary(*in, *plan, u"c.csv"_s),
             u"c.csv の 7 行で、書き出したカードを更新します（文字コード UTF-8）。\n"
             "　更新するカード: 1 枚\n"
             "　変わりのないカード: 0 枚（そのままにします）\n"
             "　追加するカード: 2 枚（番号がないか、そのカードがもうない行。今ある 4 枚の後に、"
             "5 番から 6 番）\n"
             "　取り込まない行: 4 行\n\n"
             "書き出した後にカードが変わったか動いたため、次の行は取り込みません（カードは"
             "ケルファにあるままです）:\n"
             "　3 行目 2 番 Beta: 書き出した後に修正されたか、並べ替えなどで別のカードになって"
             "います\n"
             "　4 行目 3 番 Chi: 並べ替えなどで 4 番に動いています\n"
             "　5 行目 4 番 Delta: 並べ替えなどで 3 番に動いています\n"
             "　8 行目 1 番 Alpha copy: 同じカードの行が前にもあります"_s);

    const ResultOf<CardCsvWritten> written = writeCardCsvPlan(s, *plan);
    QVERIFY2(written.ok(), qPrintable(written.errorString()));
    QCOMPARE(written->first, 5);
    QCOMPARE(written->appended, 2);
    const QByteArray after = readFile(dir() + u"KF.DAT"_s);
    QCOMPARE(after.size(), 6 * HorseRec::Size);
    QCOMPARE(recordAt(after, 1), withModDate(card(u"Alpha"_s, u"from the sheet"_s), Today));
    // The conflicts are left as the program has them, byte for byte.
    QCOMPARE(after.mid(HorseRec::Size, 3 * HorseRec::Size),
             before.mid(HorseRec::Size, 3 * HorseRec::Size));
    HorseRec eta = withModDate(card(u"Eta"_s, u"from the sheet"_s), Today);
    // Eta is built from its row alone, as no old record is left to take other fields from. The
    // file has no registration date, so it gets today like any new card.
    eta.setText(Field::RegDate, Today);
    QCOMPARE(recordAt(after, 5), eta);
    QCOMPARE(stored(recordAt(after, 6), Field::HorseName), u"Zeta"_s);

    // A file with numbers but no check column (an older export): no row can
    // be told to be its card's.
    const ResultOf<CardCsvImport> old =
        parseCardCsv(u"番号,馬名\r\n1,Alpha\r\n9,Far\r\n"_s.toUtf8(), Today);
    const ResultOf<CardCsvPlan> oldPlan = updatePlan(*old, s.file, Today);
    // Number 1 exists but nothing proves that the row belongs to it, so it is a conflict. Number 9
    // is beyond the 6 records, so there is no card it could spoil, and the row is added.
    QCOMPARE(oldPlan->conflicts.size(), 1);
    QCOMPARE(oldPlan->conflicts[0].why, Why::NoCheck);
    QCOMPARE(oldPlan->appends.size(), size_t(1));
}

// A card changed by another program between the plan and the write is not
// written over: nothing is.
void TestCardCsvImport::cardChangedSinceThePlanIsRefused()
{
    const HorseRec a = card(u"Alpha"_s);
    writeRecords(dir(), {a, card(u"Beta"_s)});
    Session s(m_disk, dir());
    QVERIFY(s.DatOpen());
    const ResultOf<CardCsvImport> in = parseCardCsv(
        (u"番号,馬名,馬主名,照合\r\n1,Alpha,o,"_s + cardCsvCheck(a) + u"\r\n"_s).toUtf8(), Today);
    const ResultOf<CardCsvPlan> plan = updatePlan(*in, s.file, Today);
    QCOMPARE(plan->updates.size(), size_t(1));
    // This write stands for the other program. The name stays the same and only the owner differs,
    // so the writer has to compare more than the name before it replaces a record.
    QVERIFY(s.file.write(1, card(u"Alpha"_s, u"other program"_s)));
    const QByteArray before = readFile(dir() + u"KF.DAT"_s);
    const ResultOf<CardCsvWritten> written = writeCardCsvPlan(s, *plan);
    QVERIFY(!written.ok());
    QVERIFY2(written.errorString().startsWith(
                 u"取り込みを確かめた後に、1 番のカード（Alpha）がほかのプログラムで変えられ"
                 "ました。"_s),
             qPrintable(written.errorString()));
    QCOMPARE(readFile(dir() + u"KF.DAT"_s), before);
}

// The file of the most cards there can be comes back through an update,
// which adds none: a spreadsheet's sort by another column, five cards
// edited in text cells, and one of those edited in the program as well.
void TestCardCsvImport::fullFileUpdates()
{
    const QByteArray before = generatedKfDat(DataFile::MaxRecords, 31, CardMix::WithOddCards);
    writeFile(dir() + u"KF.DAT"_s, before);
    Session s(m_disk, dir());
    QVERIFY(s.DatOpen());
    CardCsvExport out(m_disk, dir() + QString::fromUtf16(CardCsvName), s.file, s.RecCount,
                      CsvEncoding::Utf8Bom);
    // cards() is filled in by this call and is used below as the number of rows to expect. The
    // bytes themselves are not needed, since the rows are built again one by one so that they can
    // be edited and sorted.
    QVERIFY(out.bytes().ok());

    // Five cards get a new comment in the sheet; the first of them is
    // edited in the program too, after the export.
    std::vector<HorseRec> cards = cardsIn(before);
    QList<int> edited;
    for (int from : {7, 1000, 16384, 20000, 32000}) {
        int n = from;
        // The generated file has blank-named cards in it, which are not exported. The search moves
        // on to the next card with a name, so that each of the five has a row to edit.
        while (isBlankName(cards[size_t(n - 1)].text(Field::HorseName)))
            ++n;
        edited << n;
    }
    // The rows as the export writes them, then sorted by the owner cell.
    struct Row
    {
        QString owner;
        int n;
        QByteArray bytes;
    };
    std::vector<Row> rows;
    for (int n = 1; n <= DataFile::MaxRecords; ++n) {
        const HorseRec &now = cards[size_t(n - 1)];
        if (isBlankName(now.text(Field::HorseName)))
            continue;
        HorseRec inSheet = now;
        if (edited.contains(n))
            inSheet.setText(Field::Comment0, u"表計算で書き換えた %1"_s.arg(n));
        QByteArray row;
        appendCardCsvRow(row, n, inSheet, CsvEncoding::Utf8Bom);
        row.chop(19);
        rows.push_back(
            {stored(now, Field::OwnerName), n, row + cardCsvCheck(now).toLatin1() + "\r\n"});
    }
    QCOMPARE(int(rows.size()), out.cards());
    // Cards with the same owner keep the order of their numbers, so the sorted file is the same on
    // every run. The check after it makes sure that the sort really moved the first row.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const Row &a, const Row &b) { return a.owner < b.owner; });
    QVERIFY(rows.front().n != 1);
    QByteArray csv = cardCsvHeaderBytes(CsvEncoding::Utf8Bom);
    for (const Row &r : rows)
        csv += r.bytes;

    const HorseRec inProgram = card(u"プログラムで修正"_s);
    // Done after the rows got their checks, so the row of this card carries the check of the old
    // bytes and becomes the one conflict. The other four edited rows are updates.
    QVERIFY(s.file.write(edited[0], inProgram));
    const ResultOf<CardCsvImport> in = parseCardCsv(csv, Today);
    QVERIFY2(in.ok(), qPrintable(in.errorString()));
    const ResultOf<CardCsvPlan> plan = updatePlan(*in, s.file, Today);
    QVERIFY2(plan.ok(), qPrintable(plan.errorString()));
    QCOMPARE(plan->updates.size(), size_t(4));
    QCOMPARE(plan->conflicts.size(), 1);
    QCOMPARE(plan->conflicts[0].number, edited[0]);
    QCOMPARE(plan->unchanged, out.cards() - 5);
    QVERIFY(plan->appends.empty());
    // The file is at its limit of 32767 cards. The limit concerns cards added, so an update
    // without new ones must not be refused.
    QVERIFY(plan->limitError().isEmpty());
    const ResultOf<CardCsvWritten> written = writeCardCsvPlan(s, *plan);
    QVERIFY2(written.ok(), qPrintable(written.errorString()));
    QCOMPARE(int(s.RecCount), DataFile::MaxRecords);

    const QByteArray after = readFile(dir() + u"KF.DAT"_s);
    QCOMPARE(after.size(), before.size());
    int differ = 0;
    for (int n = 1; n <= DataFile::MaxRecords; ++n) {
        const HorseRec got = recordAt(after, n);
        HorseRec expected = cards[size_t(n - 1)];
        if (n == edited[0]) {
            expected = inProgram;
        } else if (edited.contains(n)) {
            expected.setText(Field::Comment0, u"表計算で書き換えた %1"_s.arg(n));
            expected = withModDate(expected, Today);
        }
        if (got != expected)
            QFAIL(qPrintable(u"card %1 is not as expected"_s.arg(n)));
        differ += got != cards[size_t(n - 1)];
    }
    // Four cards changed by the sheet and one by the program. The count also shows that the edits
    // took effect, which comparing with the expected cards alone would not say.
    QCOMPARE(differ, 5);
}

QTEST_GUILESS_MAIN(TestCardCsvImport)
#include "tst_cardcsvimport.moc"
