#include "CardCsvFixtures.h"
#include "common/FaultyDisk.h"
#include "common/Fixtures.h"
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

#include <memory>

using namespace Qt::StringLiterals;

namespace {

const QString Today = u"2024/05/17"_s;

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
    void failedAppendPutsTheFileBack_data();
    void failedAppendPutsTheFileBack();

private:
    QString dir() const { return m_tmp->path() + u'/'; }
    std::unique_ptr<QTemporaryDir> m_tmp;
    LocalDisk m_disk;
};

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
    QTest::newRow("LF inside quotes stored as CR LF")
        << QByteArray("\"a\nb\nc\"") << u"a\r\nb\r\nc"_s;
    QTest::newRow("CR LF inside quotes kept") << QByteArray("\"a\r\nb\"") << u"a\r\nb"_s;
    QTest::newRow("lone CR inside quotes kept") << QByteArray("\"a\rb\"") << u"a\rb"_s;
    QTest::newRow("spaces around an unquoted value kept") << QByteArray("  a b ") << u"  a b"_s;
    QTest::newRow("guard before equals taken off") << QByteArray("'=1+2") << u"=1+2"_s;
    QTest::newRow("guard before minus taken off") << QByteArray("'-2") << u"-2"_s;
    QTest::newRow("guard before tab taken off") << QByteArray("'\tx") << u"\tx"_s;
    QTest::newRow("guard before a line break taken off") << QByteArray("\"'\r\nx\"") << u"\r\nx"_s;
    QTest::newRow("guard before a spreadsheet's LF taken off")
        << QByteArray("\"'\nx\"") << u"\r\nx"_s;
    QTest::newRow("guard before an apostrophe taken off") << QByteArray("''=1") << u"'=1"_s;
    QTest::newRow("apostrophe before a letter kept") << QByteArray("'abc") << u"'abc"_s;
    QTest::newRow("lone apostrophe kept") << QByteArray("'") << u"'"_s;
    QTest::newRow("formula without a guard kept as written") << QByteArray("=A1") << u"=A1"_s;
}

void TestCardCsvImport::cells()
{
    QFETCH(QByteArray, cell);
    QFETCH(QString, owner);
    const CardCsvImport in = parseCardCsv(ownerFile(cell), Today);
    QVERIFY2(in.ok(), qPrintable(in.errorString()));
    QCOMPARE(in.cards.size(), size_t(1));
    QCOMPARE(stored(in.cards[0], Field::OwnerName), owner);
    QCOMPARE(stored(in.cards[0], Field::HorseName), u"X"_s);
}

void TestCardCsvImport::encodings_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("utf8");
    QTest::addColumn<QString>("owner");
    QTest::addColumn<QByteArray>("bytes"); // the owner field as stored
    QTest::newRow("UTF-8 with BOM") << ownerFile("\xEF\xBD\x9E\xE2\x91\xA0", "\xEF\xBB\xBF") << true
                                    << u"～①"_s << QByteArray("\x81\x60\x87\x40");
    QTest::newRow("UTF-8 without BOM") << ownerFile("\xE3\x80\x9C\xE9\xA6\xAC") << true << u"～馬"_s
                                       << QByteArray("\x81\x60\x94\x6E");
    QTest::newRow("code page 932") << Cp932::encode(u"馬名,馬主名\r\nX,～①ｱ纊\r\n"_s) << false
                                   << u"～①ｱ纊"_s << QByteArray("\x81\x60\x87\x40\xB1\xFA\x5C");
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
    const CardCsvImport in = parseCardCsv(file, Today);
    QVERIFY2(in.ok(), qPrintable(in.errorString()));
    QCOMPARE(in.utf8, utf8);
    QCOMPARE(in.cards.size(), size_t(1));
    QCOMPARE(stored(in.cards[0], Field::HorseName), u"X"_s);
    QCOMPARE(stored(in.cards[0], Field::OwnerName), Cp932::roundTrip(owner));
    QCOMPARE(in.cards[0].bytes(Field::OwnerName).first(bytes.size()).toByteArray(), bytes);
    QVERIFY(in.unmappable.isEmpty());
}

void TestCardCsvImport::headerInAnyOrder()
{
    // Columns in another order, one of another program, the number column
    // with nonsense in it, and most fields missing.
    const QByteArray file = (u"性齢,備考,馬名,番号,,パス\r\n"
                             "牝５,メモ,ネシドルリィー,abc,x,\"1行目\n2行目\"\r\n"
                             "牡３,,Bering,,,\r\n"_s)
                                .toUtf8();
    const CardCsvImport in = parseCardCsv(file, Today);
    QVERIFY2(in.ok(), qPrintable(in.errorString()));
    QCOMPARE(in.unknownColumns, (QStringList{u"備考"_s, u"（見出しのない 5 列目）"_s}));
    QCOMPARE(in.cards.size(), size_t(2));
    QCOMPARE(in.cardLines, (QList<int>{2, 4}));

    HorseRec first = card(u"ネシドルリィー"_s);
    first.setText(Field::SexAge, u"牝５"_s);
    first.setText(Field::Pass, u"1行目\r\n2行目"_s);
    first.setText(Field::RegDate, Today);
    first.setText(Field::ModDate, Today);
    QCOMPARE(in.cards[0], first);
    HorseRec second = card(u"Bering"_s);
    second.setText(Field::SexAge, u"牡３"_s);
    second.setText(Field::RegDate, Today);
    second.setText(Field::ModDate, Today);
    QCOMPARE(in.cards[1], second);
}

void TestCardCsvImport::headerNamesAsRetyped()
{
    // Half-width letters and brackets, spaces and letter case do not
    // matter in a header name.
    const QByteArray file = u"馬 名 ,KF登録,母(父),e-mail,url,馬主no\r\nX,k,d,m,u,9\r\n"_s.toUtf8();
    const CardCsvImport in = parseCardCsv(file, Today);
    QVERIFY2(in.ok(), qPrintable(in.errorString()));
    QVERIFY(in.unknownColumns.isEmpty());
    QCOMPARE(in.cards.size(), size_t(1));
    const HorseRec &r = in.cards[0];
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
    const CardCsvImport in = parseCardCsv(file, Today);
    QVERIFY2(in.ok(), qPrintable(in.errorString()));
    QCOMPARE(in.cards.size(), size_t(4));
    const QStringList reg{u"98/08/31"_s, Today, Today, u"平成10年"_s};
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(stored(in.cards[size_t(i)], Field::RegDate), reg[i]);
        QCOMPARE(stored(in.cards[size_t(i)], Field::ModDate), Today);
    }
}

void TestCardCsvImport::nameBlankOnceStoredIsSkipped()
{
    // Twenty spaces fill the name's 20 bytes: what follows is cut off, and
    // the card would be stored with a blank name, which the sort drops.
    const QByteArray file = u"馬名,馬主名\r\n                    X,a\r\n   　,b\r\n"_s.toUtf8();
    const CardCsvImport in = parseCardCsv(file, Today);
    QVERIFY2(in.ok(), qPrintable(in.errorString()));
    QCOMPARE(in.blankRows, QList<int>{2});
    QVERIFY(in.cut.isEmpty());
    // A full-width space is a character of the name.
    QCOMPARE(in.cards.size(), size_t(1));
    QCOMPARE(in.cardLines, QList<int>{3});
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
    QTest::newRow("more values, LF lines")
        << QByteArray(header).replace("\r\n", "\n") + "A,b\nB,c,d\n"
        << u"3 行目には値が 3 個あり"_s;
    QTest::newRow("more values, CR lines")
        << QByteArray(header).replace("\r\n", "\r") + "A,b\rB,c,d\r"
        << u"3 行目には値が 3 個あり"_s;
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
    for (QChar c : u"馬名,馬主名\r\nA,b\r\n"_s) {
        le += char(c.unicode() & 0xFF);
        le += char(c.unicode() >> 8);
        be += char(c.unicode() >> 8);
        be += char(c.unicode() & 0xFF);
    }
    QTest::newRow("UTF-16 text") << le << utf16;
    QTest::newRow("UTF-16 text, big-endian") << be << utf16;
    QTest::newRow("UTF-16 text without its mark") << le.mid(2) << utf16;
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
    QTest::newRow("a lone value on a line") << header + "A,b\r\nB\r\n"
                                            << u"3 行目には値が 1 個しかなく"_s;
    const QString noName = u"1 行目の見出しに「馬名」の列がありません。最初の行には、表計算用 CSV "
                           "に書き出したファイルと同じ見出し（番号、馬名、馬主名、E-Mail など）が"
                           "要ります。\n"_s;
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
    QTest::newRow("BOM but not UTF-8") << "\xEF\xBB\xBF" + header + "A,b\r\nB,\x94\x6E\r\n"
                                       << u"3 行目に UTF-8 として読めないバイトがあります。"_s;
    QTest::newRow("no name column") << u"\r\n馬主名,性齢\r\nPako,牝５\r\n"_s.toUtf8()
                                    << u"2 行目の見出しに「馬名」の列がありません。"_s;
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
    const CardCsvImport in = parseCardCsv(file, Today);
    QVERIFY(!in.ok());
    QVERIFY2(in.errorString().startsWith(error), qPrintable(in.errorString()));
    QVERIFY(in.cards.empty());
}

void TestCardCsvImport::sizeLimitBeforeReading()
{
    const QString path = dir() + u"big.csv"_s;
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QVERIFY(f.resize(CardCsvMaxBytes + 1)); // sparse: no bytes to write
    f.close();
    FaultyDisk disk;
    const CardCsvImport in = readCardCsv(disk, path, Today);
    QVERIFY(!in.ok());
    QCOMPARE(in.errorString(),
             QDir::toNativeSeparators(path)
                 + u" を取り込めません。\nファイルが 64 MB を超えています（67108865 バイト）。"
                   "取り込めるのは 64 MB までです。"_s);
    QCOMPARE(disk.calls(FaultyDisk::Op::Read), 0);

    // At the limit itself the file is read (and found to be no text).
    QVERIFY(f.resize(CardCsvMaxBytes));
    const CardCsvImport atLimit = readCardCsv(disk, path, Today);
    QVERIFY2(atLimit.errorString().contains(u"文字ではないバイト"_s),
             qPrintable(atLimit.errorString()));
}

void TestCardCsvImport::unreadableFile()
{
    const QString path = dir() + u"cards.csv"_s;
    writeFile(path, ownerFile("Pako"));
    for (FaultyDisk::Op op : {FaultyDisk::Op::Open, FaultyDisk::Op::Size, FaultyDisk::Op::Read}) {
        FaultyDisk disk;
        disk.inject(op, 1);
        const CardCsvImport in = readCardCsv(disk, path, Today);
        QVERIFY(!in.ok());
        QVERIFY2(in.errorString().startsWith(QDir::toNativeSeparators(path)
                                             + u" を取り込めません。\n"_s),
                 qPrintable(in.errorString()));
        QVERIFY(in.errorString().endsWith(u"injected fault"_s));
    }
    const CardCsvImport missing = readCardCsv(m_disk, dir() + u"none.csv"_s, Today);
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
    const CardCsvImport in = parseCardCsv(file, Today);
    QVERIFY2(in.ok(), qPrintable(in.errorString()));
    QCOMPARE(in.cards.size(), size_t(4));
    QCOMPARE(in.cardLines, (QList<int>{2, 3, 4, 8}));
    QCOMPARE(in.blankRows, (QList<int>{6, 7}));
    QCOMPARE(in.unknownColumns, QStringList{u"メモ"_s});

    QCOMPARE(in.cut.size(), 2);
    QCOMPARE(in.cut[0].line, 3);
    QCOMPARE(in.cut[0].name, u"アイウエオカキクケコサ"_s);
    QCOMPARE(in.cut[0].fields, (QList<Field>{Field::HorseName}));
    QCOMPARE(in.cut[1].line, 8);
    QCOMPARE(in.cut[1].fields, (QList<Field>{Field::SexAge}));
    QCOMPARE(in.unmappable.size(), 2);
    QCOMPARE(in.unmappable[0].line, 3);
    QCOMPARE(in.unmappable[0].fields, (QList<Field>{Field::OwnerName}));
    QCOMPARE(in.unmappable[1].line, 8);
    QCOMPARE(in.unmappable[1].fields, (QList<Field>{Field::OwnerName}));

    // Stored by the card's rule: cut whole characters, one "?" each.
    QCOMPARE(stored(in.cards[1], Field::HorseName), u"アイウエオカキクケコ"_s);
    QCOMPARE(stored(in.cards[1], Field::OwnerName), u"???"_s);
    QCOMPARE(stored(in.cards[3], Field::OwnerName), u"?"_s);
    QCOMPARE(stored(in.cards[3], Field::SexAge), u"せん"_s);
}

void TestCardCsvImport::summaryText()
{
    QByteArray file = u"馬名,馬主名,メモ\r\nAlpha,김,x\r\n,b,\r\n"_s.toUtf8();
    for (int i = 0; i < 12; ++i)
        file += u"長い長い長い長い長い長い名前%1,b,\r\n"_s.arg(i).toUtf8();
    const CardCsvImport in = parseCardCsv(file, Today);
    QVERIFY2(in.ok(), qPrintable(in.errorString()));
    QCOMPARE(in.summary(u"/x/cards.csv"_s, 5),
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
             "ケルファの欄にない列は使いません（1 列）: メモ\n\n"
             "取り込みますか？"_s);
    // Only so many rows and columns are named; the rest are counted.
    QByteArray wide = "\xE9\xA6\xAC\xE5\x90\x8D";
    for (int i = 1; i <= 22; ++i)
        wide += ",x" + QByteArray::number(i);
    // Every row has the header's 23 values, all empty but a name.
    const QByteArray rest(22, ',');
    wide += "\r\n" + rest + "\r\n";
    for (int i = 0; i < 25; ++i)
        wide += "A" + rest + "\r\n" + rest + "\r\n";
    const CardCsvImport many = parseCardCsv(wide, Today);
    QVERIFY(many.ok());
    QVERIFY2(
        many.summary(u"w.csv"_s, 0)
            .endsWith(
                u"馬名が空のため取り込まない行があります（26 行）: 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, "
                "26, 28, 30, 32, 34, 36, 38, 40 行目（ほか 6 行）\n\n"
                "ケルファの欄にない列は使いません（22 列）: x1、x2、x3、x4、x5、x6、x7、x8、x9、x10、x11、x12、"
                "x13、x14、x15、x16、x17、x18、x19、x20（ほか 2 列）\n\n取り込みますか？"_s),
        qPrintable(many.summary(u"w.csv"_s, 0)));

    // A file with nothing to warn about says how many and where.
    const CardCsvImport plain = parseCardCsv(Cp932::encode(u"馬名\r\nA\r\n"_s), Today);
    QCOMPARE(plain.summary(u"a.csv"_s, 0),
             u"a.csv から 1 枚のカードを取り込みます（文字コード Shift-JIS）。\n"
             "今ある 0 枚の後に、1 番から 1 番として追加します。\n\n取り込みますか？"_s);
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

    const CardCsvImport in = parseCardCsv(*out, Today);
    QVERIFY2(in.ok(), qPrintable(in.errorString()));
    QCOMPARE(in.utf8, CsvEncoding(encoding) == CsvEncoding::Utf8Bom);
    QVERIFY(in.cut.isEmpty());
    QVERIFY(in.unmappable.isEmpty());
    QVERIFY(in.unknownColumns.isEmpty());

    QTemporaryDir empty;
    Session s(m_disk, empty.path());
    QVERIFY(s.DatOpen());
    const CardAppend added = appendCards(s, in.cards);
    QVERIFY2(added.ok(), qPrintable(added.errorString()));
    QCOMPARE(added.first, 1);
    QCOMPARE(int(s.RecCount), int(cards.size()));

    const QByteArray kfDat = readFile(empty.path() + u"/KF.DAT"_s);
    QCOMPARE(kfDat.size(), qsizetype(cards.size()) * HorseRec::Size);
    for (size_t i = 0; i < cards.size(); ++i) {
        const HorseRec back = recordAt(kfDat, int(i) + 1);
        QCOMPARE(stored(back, Field::ModDate), Today);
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
    const CardCsvImport in = parseCardCsv(u"馬名\r\nNew1\r\nNew2\r\n"_s.toUtf8(), Today);
    QVERIFY(in.ok());
    const CardAppend added = appendCards(s, in.cards);
    QVERIFY2(added.ok(), qPrintable(added.errorString()));
    QCOMPARE(added.first, 4);
    QCOMPARE(added.count, 2);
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
    const int have = DataFile::MaxRecords - 7;
    {
        QFile f(dir() + u"KF.DAT"_s);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QVERIFY(f.resize(qint64(have) * HorseRec::Size));
    }
    QByteArray csv = "\xE9\xA6\xAC\xE5\x90\x8D\r\n";
    for (int i = 0; i < adding; ++i)
        csv += "N" + QByteArray::number(i) + "\r\n";
    const CardCsvImport in = parseCardCsv(csv, Today);
    QVERIFY(in.ok());
    QCOMPARE(in.limitError(have).isEmpty(), fits);

    Session s(m_disk, dir());
    QVERIFY(s.DatOpen());
    const CardAppend added = appendCards(s, in.cards);
    QCOMPARE(added.ok(), fits);
    const qint64 size = QFileInfo(dir() + u"KF.DAT"_s).size();
    if (fits) {
        QCOMPARE(int(s.RecCount), DataFile::MaxRecords);
        QCOMPARE(size, qint64(DataFile::MaxRecords) * HorseRec::Size);
    } else {
        QCOMPARE(added.errorString(),
                 u"今ある 32760 枚に 8 枚を加えると 32768 枚になり、記録できる上限の "
                 "32767 枚を超えます。\n\nカードは取り込んでいません。"_s);
        QCOMPARE(in.limitError(have), added.errorString().section(u'\n', 0, 0));
        QCOMPARE(size, qint64(have) * HorseRec::Size);
        QCOMPARE(int(s.RecCount), have);
    }
}

void TestCardCsvImport::failedAppendPutsTheFileBack_data()
{
    QTest::addColumn<int>("op");
    QTest::addColumn<int>("fault");
    QTest::addColumn<QString>("reason");
    QTest::newRow("write fails") << int(FaultyDisk::Op::Write) << int(FaultyDisk::Fault::Fail)
                                 << u"に書き込めません。\ninjected fault"_s;
    QTest::newRow("write stops short")
        << int(FaultyDisk::Op::Write) << int(FaultyDisk::Fault::ShortWrite)
        << u"に書き込めません。\ninjected fault"_s;
    QTest::newRow("write lost by the device")
        << int(FaultyDisk::Op::Write) << int(FaultyDisk::Fault::LostWrite)
        << u"に書き込めません。\n書き込んだはずの 1632 バイトのうち、"
           "ファイルに残ったのは 816 バイトです。"_s;
    QTest::newRow("flush fails") << int(FaultyDisk::Op::Sync) << int(FaultyDisk::Fault::Fail)
                                 << u"をディスクに書き出せません。\ninjected fault"_s;
}

void TestCardCsvImport::failedAppendPutsTheFileBack()
{
    QFETCH(int, op);
    QFETCH(int, fault);
    QFETCH(QString, reason);
    // Two cards and 100 bytes too few to count as a third: the new cards
    // go over those bytes, which must come back too.
    QByteArray before = cardBytes({card(u"Alpha"_s), card(u"Beta"_s)});
    before += QByteArray(100, 'T');
    writeFile(dir() + u"KF.DAT"_s, before);

    FaultyDisk disk;
    Session s(disk, dir());
    QVERIFY(s.DatOpen());
    QCOMPARE(int(s.RecCount), 2);
    const CardCsvImport in = parseCardCsv(u"馬名\r\nA\r\nB\r\nC\r\n"_s.toUtf8(), Today);
    QVERIFY(in.ok());
    disk.inject(FaultyDisk::Op(op), 1, FaultyDisk::Fault(fault));
    const CardAppend added = appendCards(s, in.cards);
    QVERIFY(!added.ok());
    QCOMPARE(added.count, 0);
    QVERIFY2(added.errorString().contains(reason), qPrintable(added.errorString()));
    QVERIFY2(added.errorString().endsWith(
                 u"\n\nカードは取り込んでいません。データファイルは取り込む前のままです。"_s),
             qPrintable(added.errorString()));
    QCOMPARE(readFile(dir() + u"KF.DAT"_s), before);
    QCOMPARE(int(s.RecCount), 2);
}

QTEST_GUILESS_MAIN(TestCardCsvImport)
#include "tst_cardcsvimport.moc"
