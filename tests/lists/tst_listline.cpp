/*
 * Checks the text lines made from card records: their byte-fitted columns, the record number at
 * their end, which cards a search finds, and how walks over a whole data file behave. Tests of
 * single lines and matches mostly build a HorseRec in memory and compare with text written out by
 * hand. Walk tests write records to a fresh temporary directory, open them through Session or
 * DataFile on a normal or failing disk, and check the lists, the working record and the error
 * text. Randomised tests use fixed seeds and compare the fast code with a plain, slower
 * computation of the same answer.
 */
#include "common/FaultyDisk.h"
#include "common/Fixtures.h"
#include "export/KfList.h"
#include "lists/ListLine.h"
#include "lists/ListLineSeams.h"
#include "lists/SearchBytes.h"
#include "records/Cp932.h"
#include "records/Session.h"

#include <QDir>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <thread>
#include <utility>

// Lets QTest::addColumn and QFETCH carry a FieldTexts through Qt's metatype system. It has to
// stand outside the unnamed namespace below and before search_data, which first uses the type as a
// column.
Q_DECLARE_METATYPE(FieldTexts)

namespace {

// Puts raw bytes at the start of a field, as an older program or a damaged
// file may have left them; the rest of the field keeps its blanks.
const QString Mark = QString::fromUtf16(KfFilterText);

// What each whole-file walk gives over the first `count` records of
// `file`, with the working record and the data file's reason after it.
struct WalkResults
{
    CardLines all;
    CardLines exact;
    CardLines tolerant;
    CardLines none;
    KfList kf;
    QStringList allText;
    QStringList tolerantText;
    // ok, recs and errors run in parallel: entry i of each belongs to the i-th walk made in
    // walkAll, so each holds seven entries. An entry of errors is empty when its walk succeeded.
    QList<bool> ok;
    QList<HorseRec> recs;
    QStringList errors;
};

// Runs the seven walks one after another on the same open file, so that two calls with different
// thread settings can be compared field by field. The order of the calls fixes the order of ok,
// recs and errors; a walk added here also changes the count of 7 that the callers compare against.
WalkResults walkAll(DataFile &file, int count)
{
    WalkResults r;
    // A recognisable value for the working record. If it is still there after a walk, the walk
    // left the record alone, as is expected when there are no records to read.
    const HorseRec unsaved = card(QStringLiteral("unsaved"));
    HorseRec rec = unsaved;
    // The walk is the argument of this call, so it has finished, and has filled rec, before the
    // body runs. The error text is taken at once, before the next walk on the same file can
    // replace it.
    auto after = [&](bool ok) {
        r.ok << ok;
        r.recs << rec;
        r.errors << (ok ? QString() : file.errorString());
        // Without this reset a walk that failed to set the working record would seem to have done
        // so, because the value of the walk before it would still be there.
        rec = unsaved;
    };
    after(allListLines(file, count, rec, r.all));
    after(searchListLines(file, count, u"Horse1", rec, r.exact));
    after(searchListLines(file, count, u"ﾎｰｽ1", rec, r.tolerant, SearchMode::Tolerant));
    // The callers expect this text on no card, so this is the walk that reads all its records and
    // still gives an empty list.
    after(searchListLines(file, count, u"該当なし", rec, r.none));
    // The two walks after this one repeat the listing and the tolerant search with a QStringList
    // as the target instead of CardLines, so both kinds of output are covered.
    after(kfListLines(file, count, KfFilterText, rec, r.kf));
    after(allListLines(file, count, rec, r.allText));
    after(searchListLines(file, count, u"HORSE", rec, r.tolerantText, SearchMode::Tolerant));
    return r;
}

} // namespace

// Qt Test runs the private slots in the order of their declaration. A slot named like a test with
// _data added isn't a test itself: it fills the table whose rows the test then fetches one at a
// time, so the two names must stay in step, and so must the column names and types they share.
class TestListLine : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void listLineEndsWithTheRecordNumber_data();
    void listLineEndsWithTheRecordNumber();
    void recordNumberIsReadBackFromTheLine_data();
    void recordNumberIsReadBackFromTheLine();
    void columnsAreFittedToTheirBytes_data();
    void columnsAreFittedToTheirBytes();
    void exportLineHasCommasAndNoNumber();
    void searchableTextJoinsTwentyFieldsInOrder();
    void search_data();
    void search();
    void linuxFormsFindTheStoredCard_data();
    void linuxFormsFindTheStoredCard();
    void zeroByteEndsAFieldForTheSearch_data();
    void zeroByteEndsAFieldForTheSearch();
    void characterStartsAreThoseOfTheDecoding();
    void quickByteTestNeverLosesAMatch();
    void keptLinesReadAsTheLines();

    void allCardsAreListedInRecordOrder();
    void searchListsMatchesWithTheirOwnNumbers();
    void kfListFindsTheMarkWhereverItIsSearched();
    void noRecordsGiveEmptyListsAndLeaveRec();
    void readErrorEmptiesTheListAndSaysWhy();
    void walkThreadsFollowTheDiskAndTheSize();
    void walksOnThreadsAgreeWithOneThread_data();
    void walksOnThreadsAgreeWithOneThread();
    void readErrorOnThreadsIsTheFirstInRecordOrder_data();
    void readErrorOnThreadsIsTheFirstInRecordOrder();

private:
    // Owns the directory of the current test. Replacing the pointer deletes the earlier directory
    // with its files, so no test sees records written by another.
    std::unique_ptr<QTemporaryDir> m_tmp;
    // The path ends in a slash, so a file name can be appended to it directly, as the read error
    // test does with KF.DAT.
    QString dir() const { return m_tmp->path() + QLatin1Char('/'); }
};

// Qt Test calls this before each test function and again before each data row, so a table of
// eleven rows gets eleven empty directories.
void TestListLine::init()
{
    m_tmp = std::make_unique<QTemporaryDir>();
    // A failed check in init makes Qt Test skip the test body, so no test goes on to write records
    // into a directory that could not be made.
    QVERIFY(m_tmp->isValid());
}

void TestListLine::listLineEndsWithTheRecordNumber_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<QString>("ending");
    QTest::newRow("card 7") << 7 << QStringLiteral("\t 7");
    QTest::newRow("card 12345") << 12345 << QStringLiteral("\t 12345");
    // 32767 is the largest value of qint16, the type in which listLineRecord gives the number
    // back.
    QTest::newRow("the last possible card") << 32767 << QStringLiteral("\t 32767");
}

void TestListLine::listLineEndsWithTheRecordNumber()
{
    QFETCH(int, n);
    QFETCH(QString, ending);
    const HorseRec rec = card({{Field::HorseName, QStringLiteral("ネシドルリィー")},
                               {Field::SexAge, QStringLiteral("牝５")},
                               {Field::OwnerName, QStringLiteral("Pako")}});
    // The name is 7 full-width characters, 14 bytes, and takes 6 blanks to reach 20. The sex and
    // age fill their 4 bytes exactly. Pako takes 30 blanks to reach 34. The ending adds a tab, one
    // blank and the number.
    const QString expected =
        QStringLiteral("ネシドルリィー      \t牝５\tPako") + QString(30, u' ') + ending;
    QCOMPARE(listLine(rec, n), expected);
}

void TestListLine::recordNumberIsReadBackFromTheLine_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("n"); // 0: no record number

    const QString Columns = QStringLiteral("Bering              \t牡４\t");
    QTest::newRow("card 7") << Columns + QStringLiteral("Pako\t 7") << 7;
    QTest::newRow("the last possible card") << Columns + QStringLiteral("Pako\t 32767") << 32767;
    // The owner text may itself look like a record number. Only what follows the last tab counts,
    // so this line gives 3 and not 1 or 2.
    QTest::newRow("an owner with tabs and digits")
        << Columns + QStringLiteral("\t 1\t 2 \t 3") << 3;
    QTest::newRow("digits run up to the first other character") << QStringLiteral("x\t 12a") << 12;
    // One more than qint16 can hold. The answer has to be no number at all, not a value wrapped
    // round to -32768.
    QTest::newRow("beyond the 16-bit range") << Columns + QStringLiteral("Pako\t 32768") << 0;
    QTest::newRow("no digits after the last tab") << QStringLiteral("Bering\t ") << 0;
    // Records are numbered from 1, so a 0 that is properly written still counts as no record
    // number.
    QTest::newRow("record 0") << QStringLiteral("Bering\t 0") << 0;
}

void TestListLine::recordNumberIsReadBackFromTheLine()
{
    QFETCH(QString, line);
    QFETCH(int, n);
    const std::optional<qint16> got = listLineRecord(line);
    // The table has no way to write an empty optional, so 0 stands for it. That is free to use
    // because 0 is never a valid record number.
    QCOMPARE(got.has_value(), n != 0);
    if (got)
        QCOMPARE(int(*got), n);

    // What the list builds, it reads back.
    if (n != 0)
        QCOMPARE(listLineRecord(listLine(card({{Field::OwnerName, QStringLiteral("\t 99")}}), n)),
                 std::optional<qint16>(qint16(n)));
}

// Widths are counted in bytes of the code page, not in characters: the name column has 20 bytes,
// and a full-width character takes two of them.
void TestListLine::columnsAreFittedToTheirBytes_data()
{
    QTest::addColumn<QByteArray>("nameBytes");
    QTest::addColumn<QString>("column");

    QTest::newRow("seven full-width katakana take 14 bytes and 6 blanks")
        << Cp932::encode(u"ネシドルリィー") << QStringLiteral("ネシドルリィー      ");
    // Exactly 20 bytes, so no blank is added and the tab follows the T directly.
    QTest::newRow("twenty ASCII letters fill the column")
        << QByteArray("ABCDEFGHIJKLMNOPQRST") << QStringLiteral("ABCDEFGHIJKLMNOPQRST");
    QTest::newRow("five half-width katakana take 5 bytes and 15 blanks")
        << Cp932::encode(u"ｱｲｳｴｵ") << QStringLiteral("ｱｲｳｴｵ") + QString(15, u' ');
    // The length is passed because a QByteArray made from the bare literal would end at the zero
    // byte. The line shows only AB, and the 2 bytes shown need 18 blanks; CD does not appear.
    QTest::newRow("a name cut short by a zero byte is padded")
        << QByteArray("AB\0CD", 5) << QStringLiteral("AB") + QString(18, u' ');
    // Nine katakana give 18 bytes, the A makes 19 and the lead byte 20. The lead byte has no
    // partner left in the field, so it reads as one U+FFFD counted as one byte, and the column is
    // full without a blank.
    QTest::newRow("a lone lead byte at the end stays one byte")
        << Cp932::encode(u"アイウエオカキクケA") + QByteArray("\x83")
        << QStringLiteral("アイウエオカキクケA\uFFFD");
    // The two bytes of the pair decode to a single U+FFFD, which counts as one byte. With 18
    // letters that makes 19, so one blank is added to reach 20, although the stored field was
    // already full.
    QTest::newRow("a damaged pair counts one byte and gains a blank")
        << QByteArray("\x85\x40") + QByteArray(18, 'x')
        << QStringLiteral("\uFFFD") + QString(18, u'x') + u' ';
}

void TestListLine::columnsAreFittedToTheirBytes()
{
    QFETCH(QByteArray, nameBytes);
    QFETCH(QString, column);
    HorseRec rec = card(
        {{Field::SexAge, QStringLiteral("ｾﾝ")}, {Field::OwnerName, QStringLiteral("馬主　一郎")}});
    // The name goes in as raw bytes, because a damaged pair or a zero byte could not be made from
    // text through card().
    putBytes(rec, Field::HorseName, nameBytes);
    // Three columns and the record number make four parts; a tab lost or added by the fitting
    // would change the count.
    const QStringList parts = listLine(rec, 1).split(u'\t');
    QCOMPARE(parts.size(), 4);
    QCOMPARE(parts.at(0), column);
    // Two half-width katakana are 2 bytes, so 2 blanks fill the column of 4. In the owner below,
    // five full-width characters, the space among them, are 10 bytes, and 24 blanks fill the 34.
    QCOMPARE(parts.at(1), QStringLiteral("ｾﾝ  "));
    QCOMPARE(parts.at(2), QStringLiteral("馬主　一郎") + QString(24, u' '));
    for (int i = 0; i < 3; ++i)
        QCOMPARE(Cp932::byteLength(parts.at(i)), (QList<int>{20, 4, 34}).at(i));

    // The columns keep their full width even when their fields start with a zero byte, so such a
    // record gives blanks and not an empty line.
    const HorseRec empty; // a record beyond the end: all zero bytes
    QCOMPARE(listLine(empty, 3), QString(20, u' ') + u'\t' + QString(4, u' ') + u'\t'
                                     + QString(34, u' ') + QStringLiteral("\t 3"));
}

void TestListLine::exportLineHasCommasAndNoNumber()
{
    const HorseRec rec = card({{Field::HorseName, QStringLiteral("Bering")},
                               {Field::SexAge, QStringLiteral("牡４")},
                               {Field::OwnerName, QStringLiteral("ケルファ")}});
    // The columns are fitted as in the list line: Bering takes 14 blanks to reach 20 bytes, and
    // the four full-width characters of the owner are 8 bytes, so 26 blanks bring them to 34. Only
    // the separators and the missing number differ.
    QCOMPARE(kfExportLine(rec),
             QStringLiteral("Bering              ,牡４,ケルファ") + QString(26, u' '));
}

void TestListLine::searchableTextJoinsTwentyFieldsInOrder()
{
    // Every field holds its own number, so the joined text shows which fields
    // are there and in which order.
    HorseRec rec;
    // The numbers are padded to two digits so that one is not the beginning of another: field 1
    // gives 01, which cannot be taken for the start of 10.
    for (const FieldInfo &fi : Fields)
        rec.setText(fi.field, QStringLiteral("%1").arg(int(fi.field), 2, 10, QLatin1Char('0')));
    // This order is a rule of the search, since a match may run from the end of one field into the
    // next. Moving a field changes which texts are found across the borders.
    const QList<Field> order = {
        Field::HorseName, Field::OwnerName, Field::EMail,     Field::Url,     Field::SexAge,
        Field::Sire,      Field::DamSire,   Field::RunStyle,  Field::Code,    Field::Jockey,
        Field::Platform,  Field::Pass,      Field::RegDate,   Field::ModDate, Field::Equipment,
        Field::Comment3a, Field::Comment3b, Field::Comment3c, Field::OwnerNo, Field::KfMark,
    };
    QString expected;
    for (Field f : order)
        expected += rec.text(f);
    QCOMPARE(searchableText(rec), expected);
    // The total byte width of the twenty fields. A field added, dropped or changed in width shows
    // here even if the loop above were changed to agree with it.
    QCOMPARE(Cp932::byteLength(expected), 442);
}

// Each row puts texts into an otherwise blank card, gives the text typed, and says whether the
// card is found. The default search is exact: letter case, half or full width, and katakana or
// hiragana all make a difference.
void TestListLine::search_data()
{
    QTest::addColumn<FieldTexts>("texts");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("found");

    const FieldTexts pako = {{Field::EMail, QStringLiteral("PAKO@example.jp")}};
    QTest::newRow("the same case is found") << pako << QStringLiteral("PAKO") << true;
    QTest::newRow("lower case does not find upper case") << pako << QStringLiteral("pako") << false;
    QTest::newRow("half-width letters do not find full-width ones")
        << FieldTexts{{Field::Platform, QStringLiteral("ＰＳ")}} << QStringLiteral("PS") << false;
    QTest::newRow("full-width katakana do not find half-width ones")
        << FieldTexts{{Field::HorseName, QStringLiteral("ｱｲﾈｽ")}} << QStringLiteral("アイネス")
        << false;
    QTest::newRow("katakana do not find hiragana")
        << FieldTexts{{Field::Pass, QStringLiteral("あいうえお")}} << QStringLiteral("アイウ")
        << false;
    QTest::newRow("hiragana find hiragana")
        << FieldTexts{{Field::Pass, QStringLiteral("あいうえお")}} << QStringLiteral("いう")
        << true;

    const FieldTexts fullName = {{Field::HorseName, QStringLiteral("ABCDEFGHIJKLMNOPQRST")},
                                 {Field::OwnerName, QStringLiteral("UVW")}};
    // The name fills its 20 bytes, so its last letters S and T are followed directly by U and V of
    // the owner.
    QTest::newRow("a match runs from a full name into the owner")
        << fullName << QStringLiteral("STUV") << true;
    // ABC is followed by 17 blanks before DEF, so C and D are not neighbours in the searched text.
    QTest::newRow("a short name is followed by its blanks")
        << FieldTexts{{Field::HorseName, QStringLiteral("ABC")},
                      {Field::OwnerName, QStringLiteral("DEF")}}
        << QStringLiteral("CD") << false;
    // The eight full-width characters fill the 16 bytes of RunStyle, so no blank stands between it
    // and Code.
    QTest::newRow("Code follows a full RunStyle")
        << FieldTexts{{Field::RunStyle, QStringLiteral("逃げ先行差し追込")},
                      {Field::Code, QStringLiteral("ほげ")}}
        << QStringLiteral("追込ほげ") << true;
    QTest::newRow("Jockey follows a full Code")
        << FieldTexts{{Field::Code, QStringLiteral("ほげほげ")},
                      {Field::Jockey, QStringLiteral("武豊")}}
        << QStringLiteral("ほげ武豊") << true;
    QTest::newRow("Equipment follows a full ModDate")
        << FieldTexts{{Field::ModDate, QStringLiteral("1999/01/15")},
                      {Field::Equipment, QStringLiteral("ブリンカー")}}
        << QStringLiteral("15ブリ") << true;
    // The 4 bytes of Comment3c are padded with 4 blanks and then OwnerNo begins. If Comment3d were
    // part of the text, its characters would stand in between and the row would fail.
    QTest::newRow("OwnerNo follows a full Comment3c, not Comment3d")
        << FieldTexts{{Field::Comment3c, QStringLiteral("根性")},
                      {Field::Comment3d, QStringLiteral("丈夫")},
                      {Field::OwnerNo, QStringLiteral("123")}}
        << QStringLiteral("根性    123") << true;
    QTest::newRow("a match cut by the end of a field stored apart")
        << FieldTexts{{Field::RunStyle, QStringLiteral("逃げ先行差し追込")},
                      {Field::Code, QStringLiteral("ほげ")}}
        << QStringLiteral("込ほ") << true;
    // The name is stored as 83 41 83 43 and the typed text as 41 83 43. The bytes agree from the
    // second byte on, but that byte is the back half of ア and no letter A, so the hit must be
    // refused.
    QTest::newRow("a match starting on a second byte is not found")
        << FieldTexts{{Field::HorseName, QStringLiteral("アイ")}} << QStringLiteral("Aイ") << false;
    // Here the bytes are 83 41 83 43 41 83 43. The hit at offset 1 is refused as above, and the
    // search has to go on from there to reach the real one at offset 4.
    QTest::newRow("the same text later, on a character, is found")
        << FieldTexts{{Field::HorseName, QStringLiteral("アイAイ")}} << QStringLiteral("Aイ")
        << true;
    // The name is the first field of the searched text, so nothing stands before its A, and the
    // typed leading blank has nothing to match.
    QTest::newRow("the search text is not trimmed")
        << FieldTexts{{Field::HorseName, QStringLiteral("ABC")}} << QStringLiteral(" ABC") << false;

    // Comment3c and Comment3d make the border: the first is the last of the comment fields
    // searched. The rows after these two put text only into fields outside the twenty, where it
    // must not be found.
    QTest::newRow("Comment3c is searched")
        << FieldTexts{{Field::Comment3c, QStringLiteral("勝負根性")}} << QStringLiteral("勝負根性")
        << true;
    QTest::newRow("Comment3d is not searched")
        << FieldTexts{{Field::Comment3d, QStringLiteral("丈夫")}} << QStringLiteral("丈夫")
        << false;
    QTest::newRow("Comment0 is not searched")
        << FieldTexts{{Field::Comment0, QStringLiteral("やんちゃ")}} << QStringLiteral("やんちゃ")
        << false;
    QTest::newRow("Comment2a is not searched")
        << FieldTexts{{Field::Comment2a, QStringLiteral("素質")}} << QStringLiteral("素質")
        << false;
    QTest::newRow("BodyWeight is not searched")
        << FieldTexts{{Field::BodyWeight, QStringLiteral("480kg")}} << QStringLiteral("480kg")
        << false;
    QTest::newRow("SalePrice is not searched")
        << FieldTexts{{Field::SalePrice, QStringLiteral("1234万")}} << QStringLiteral("1234万")
        << false;

    // An empty search text lists every card, blank ones included, and does not count as a search
    // without result.
    QTest::newRow("the empty text finds a card") << pako << QString() << true;
    QTest::newRow("the empty text finds a blank card") << FieldTexts{} << QString() << true;

    // Bytes of one character that turn up inside another must not match.
    QTest::newRow("half-width ｱ is not found inside こ, whose second byte it is")
        << FieldTexts{{Field::HorseName, QStringLiteral("こ")}} << QStringLiteral("ｱ") << false;
    // ァ is stored as 83 40, and 40 is also the code of @. Both this row and the one before it need
    // the check that a hit starts on a character.
    QTest::newRow("@ is not found inside ァ, whose second byte it is")
        << FieldTexts{{Field::HorseName, QStringLiteral("ァ")}} << QStringLiteral("@") << false;
    // Saved, é became '?'; typed, it stays é, which no card shows.
    QTest::newRow("a character the code page lacks does not find the '?' it was saved as")
        << FieldTexts{{Field::OwnerName, QStringLiteral("José")}} << QStringLiteral("José")
        << false;
}

void TestListLine::search()
{
    QFETCH(FieldTexts, texts);
    QFETCH(QString, typed);
    QFETCH(bool, found);
    // The matcher is made once from the typed text and then asked about a card, which is how one
    // matcher can serve many records.
    CardMatcher matcher(typed);
    QCOMPARE(matcher.matches(card(texts)), found);
}

// Some characters have two Unicode forms for one code of the code page. Typed and stored text then
// differ as strings although their bytes are the same, so the typed form must be turned into the
// stored one before it is compared.
void TestListLine::linuxFormsFindTheStoredCard_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored");

    // What an input method on Linux types, and what the card reads back.
    QTest::newRow("wave dash") << QStringLiteral("ナイス\u301C") << QStringLiteral("ナイス\uFF5E");
    QTest::newRow("minus sign") << QStringLiteral("\u2212A") << QStringLiteral("\uFF0DA");
    QTest::newRow("double vertical line") << QStringLiteral("\u2016") << QStringLiteral("\u2225");
    QTest::newRow("cent sign") << QStringLiteral("100\u00A2") << QStringLiteral("100\uFFE0");
    QTest::newRow("pound sign") << QStringLiteral("\u00A35") << QStringLiteral("\uFFE15");
    QTest::newRow("not sign") << QStringLiteral("\u00AC") << QStringLiteral("\uFFE2");
}

void TestListLine::linuxFormsFindTheStoredCard()
{
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    // Saved on Linux (typed form) or on Windows (stored form): the same bytes.
    const HorseRec linuxCard = card({{Field::HorseName, typed}});
    const HorseRec windowsCard = card({{Field::HorseName, stored}});
    // Both forms must encode to the same record. Without this the checks below could pass or fail
    // for a reason other than the search.
    QCOMPARE(linuxCard, windowsCard);
    QVERIFY(linuxCard.text(Field::HorseName).startsWith(stored));

    CardMatcher matcher(typed);
    // The key holds the form in which the card reads back, not the form typed, so it can be
    // compared with decoded text.
    QCOMPARE(matcher.key(), stored);
    QVERIFY(matcher.matches(linuxCard));
    // Guards against a key that merely drops the awkward character: in the wave dash row that
    // would leave ナイス, and this card would wrongly be found.
    QVERIFY(!matcher.matches(card({{Field::HorseName, QStringLiteral("ナイス")}})));
    // The KF filter goes the same way.
    writeRecords(dir(), {card(QString()), linuxCard});
    // A blank card was written first, so the match is record 2. The line must end in 2, its place
    // in the file, and not in 1, its place among the matches.
    LocalDisk disk;
    Session s(disk, dir());
    QVERIFY(s.DatOpen());
    KfList list;
    QVERIFY(kfListLines(s, typed, list));
    QCOMPARE(list.lines.size(), 1);
    QVERIFY(list.lines.first().endsWith(QStringLiteral("\t 2")));
}

// A field ends at its first zero byte, for the search as for the card: what
// stands before the zero is found by its bytes, what follows it is no text
// at all, and the field's text runs straight into the next field's.
void TestListLine::zeroByteEndsAFieldForTheSearch_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("found");

    QTest::newRow("text before the zero is found") << QStringLiteral("ABC") << true;
    QTest::newRow("text after the zero is not found") << QStringLiteral("XYZ") << false;
    QTest::newRow("text across the zero is not found") << QStringLiteral("CX") << false;
    // Pass holds ABC before its zero byte and the next field starts with 1998, so the searched
    // text reads ABC1998 with no blanks between.
    QTest::newRow("the text before the zero runs into the next field")
        << QStringLiteral("BC1998") << true;
}

void TestListLine::zeroByteEndsAFieldForTheSearch()
{
    QFETCH(QString, typed);
    QFETCH(bool, found);
    // Pass is followed by RegDate in the searched text.
    HorseRec rec = card({{Field::RegDate, QStringLiteral("1998/08/31")}});
    // The length 7 keeps the zero byte and the XYZ after it; without it the literal would end at
    // ABC and the rows about text behind the zero would test nothing.
    putBytes(rec, Field::Pass, QByteArray("ABC\0XYZ", 7));
    // The decoded text and the matcher are held to the same expectation, since the matcher works
    // on raw bytes and could treat the zero byte differently.
    QCOMPARE(searchableText(rec).contains(typed), found);
    CardMatcher matcher(typed);
    QCOMPARE(matcher.matches(rec), found);
}

// Where the byte search takes a character to start must be where the
// decoding of the field, from its first byte on, starts one: fields of lead
// bytes, trail bytes and other bytes in long runs, every position checked.
void TestListLine::characterStartsAreThoseOfTheDecoding()
{
    // One byte value can be a whole character, a first byte or a second byte depending on what
    // stands before it. Mixing these three kinds gives runs in which a position can only be judged
    // by looking back.
    const QByteArray kinds[] = {
        QByteArray("\x81\x82\x9f\xe0\xfc"), // lead bytes (in the trail range too)
        QByteArray("\x40\x7e\x80\xa0\xdf"), // trail bytes only
        QByteArray("A \x7f\x20\xfd"),       // neither
    };
    // A fixed seed gives the same fields on each run, so a failure can be repeated.
    QRandomGenerator rng(544);
    for (int round = 0; round < 2000; ++round) {
        QByteArray field;
        const int size = 1 + int(rng.bounded(40));
        while (field.size() < size) {
            const QByteArray &kind = kinds[rng.bounded(3)];
            // Odd rounds use runs of 1 or 2 bytes and so change kind often; even rounds use runs
            // of 1 to 7, which give the long rows of lead bytes that are hardest to judge.
            const int run = 1 + int(rng.bounded(round % 2 ? 2 : 7));
            for (int i = 0; i < run; ++i)
                field += kind.at(int(rng.bounded(kind.size())));
        }
        // The last run may go past the chosen size. Cutting it can leave a lead byte at the very
        // end without a partner, a case worth having.
        field.truncate(size);
        // The decoding's steps: a lead byte and a byte of the trail range
        // after it make one character.
        std::vector<bool> starts(size_t(size), false);
        // For 81 82 41 the byte 81 takes 82 as its partner and the next character starts at 41,
        // giving true, false, true. Looked at alone, 82 could be taken for a lead byte itself. A
        // lead byte with nothing behind it, or with a byte outside the trail range, advances by
        // one.
        for (int i = 0; i < size;) {
            starts[size_t(i)] = true;
            const auto b = uchar(field.at(i));
            i += Cp932::isLeadByte(b) && i + 1 < size
                         && SearchBytes::isTrailRange(uchar(field.at(i + 1)))
                     ? 2
                     : 1;
        }
        // Byte values from 80 up can be negative as plain char, so the search is given them as
        // unsigned.
        const auto *bytes = reinterpret_cast<const unsigned char *>(field.constData());
        for (int pos = 0; pos < size; ++pos) {
            // Unlike the loop above, which goes forward from the first byte, this asks about each
            // position on its own, with the field's bounds 0 and size.
            if (SearchBytes::startsCharacter(bytes, 0, size, pos) != starts[size_t(pos)])
                QFAIL(qPrintable(QStringLiteral("%1 at %2")
                                     .arg(QString::fromLatin1(field.toHex(' ')))
                                     .arg(pos)));
        }
    }
}

void TestListLine::quickByteTestNeverLosesAMatch()
{
    // The matcher looks at raw bytes before it decodes. On cards built from
    // awkward bytes (codes read the same as others, damaged pairs, lone lead
    // bytes, zero bytes, text in unsearched fields), it must agree with a
    // plain search in the decoded text.
    const QList<QByteArray> pieces = {
        "A",
        " ",
        "@",
        "x",
        QByteArray("\xb1"),
        QByteArray("\x82\xb1"),
        QByteArray("\x83\x40"),
        QByteArray("\xed\x40"),
        QByteArray("\xfa\x5c"),
        QByteArray("\x87\x90"),
        QByteArray("\x81\xe0"),
        QByteArray("\x85\x40"),
        QByteArray("\x83"),
        QByteArray("\0", 1),
        QByteArray("\x81\x60"),
        QByteArray("\x93\x6f"),
        QByteArray("\x98\x5e"),
        QByteArray("\x80"),
        QByteArray("\xa0"),
    };
    // Fixed seeds here too: the share of matches checked at the end depends on the sequence and
    // must not vary from run to run.
    QRandomGenerator rng(1998);
    int matched = 0;
    int checked = 0;
    for (int i = 0; i < 1500; ++i) {
        // A few pieces at random places on a blank card, so that a card
        // seldom holds both forms of one character.
        HorseRec rec = card(QString());
        const int count = 1 + int(rng.bounded(12));
        for (int k = 0; k < count; ++k) {
            const QByteArray &p = pieces.at(int(rng.bounded(pieces.size())));
            // A piece may land anywhere, across a field border or with its second byte on top of
            // another piece. Near the end of the record it is cut to what still fits, so the copy
            // stays inside the record.
            const int at = int(rng.bounded(HorseRec::Size));
            const int n = int(std::min<qsizetype>(p.size(), HorseRec::Size - at));
            std::memcpy(rec.data() + at, p.constData(), size_t(n));
        }
        // The slow but plain reference: the whole searched text decoded once, against which each
        // key is looked up.
        const QString text = searchableText(rec);
        QStringList keys;
        // Positions that are not blank. Most of such a card is blanks, so keys taken from just
        // anywhere would mostly be blanks and match without proving much.
        QList<int> filled;
        for (int at = 0; at < text.size(); ++at) {
            if (text.at(at) != u' ')
                filled << at;
        }
        for (int k = 0; k < 3 && !filled.isEmpty(); ++k) {
            // Takes 1 to 4 characters from the card's own text, possibly across a field border, so
            // these keys supply most of the matches. mid() gives fewer at the end of the text.
            const int at = filled.at(int(rng.bounded(filled.size())));
            keys << text.mid(at, 1 + int(rng.bounded(4)));
        }
        // Single characters, found or not, in whichever form the card has.
        for (int k = 0; k < 3; ++k)
            keys << Cp932::decode(pieces.at(int(rng.bounded(pieces.size()))));
        // Text from a field that is not searched.
        keys << rec.text(Field::Comment3e).trimmed().left(2);
        for (const QString &key : std::as_const(keys)) {
            CardMatcher matcher(key);
            // The key passes through searchKey first, so that the plain search looks for the form
            // in which cards read back.
            const bool expected = text.contains(searchKey(key));
            if (matcher.matches(rec) != expected)
                QFAIL(qPrintable(QStringLiteral("card %1, key %2: expected %3")
                                     .arg(i)
                                     .arg(QString::fromLatin1(Cp932::encode(key).toHex()))
                                     .arg(expected)));
            // A bool adds 0 or 1, so matched counts the pairs expected to match, to be weighed
            // against checked below.
            matched += expected;
            ++checked;
        }
    }
    // Both outcomes must have turned up often for the check to mean much.
    QVERIFY2(matched > checked / 4 && matched < checked * 3 / 4,
             qPrintable(QStringLiteral("%1 of %2 matched").arg(matched).arg(checked)));

    // Codes that read as the same character: a card written with the NEC
    // form is found by the character the code page writes another way.
    HorseRec nec = card(QString());
    // ED 40 and 87 90 read as the two characters of the key, but the key encodes to FA 5C and 81
    // E0. The card holds none of the key's own bytes, so a matcher that compared only those would
    // miss it.
    putBytes(nec, Field::Pass, QByteArray("\xed\x40\x87\x90"));
    CardMatcher kanji(u"\u7E8A\u2252");
    QCOMPARE(Cp932::encode(kanji.key()), QByteArray("\xfa\x5c\x81\xe0"));
    QVERIFY(kanji.matches(nec));
}

// The windows keep the columns' bytes without their trailing blanks and make
// each line when it is shown: on awkward bytes (a lead byte before the
// blanks, a damaged pair, a zero byte, a full column) every line must read
// as the walk's own line and its KF export line.
void TestListLine::keptLinesReadAsTheLines()
{
    const QList<QByteArray> pieces = {
        "A",
        " ",
        "  ",
        QByteArray("\x83"),
        QByteArray("\x83 "),
        QByteArray("\x82\xb1"),
        QByteArray("\x85\x40"),
        QByteArray("\0", 1),
        QByteArray("\xb1"),
        QByteArray("\x81\x60"),
        QByteArray("\xa0"),
        QByteArray("\x81"),
    };
    // The seed is fixed, so the same 400 cards are built on each run.
    QRandomGenerator rng(2026);
    std::vector<HorseRec> cards;
    for (int i = 0; i < 400; ++i) {
        HorseRec rec = card(QString());
        for (Field f : {Field::HorseName, Field::SexAge, Field::OwnerName}) {
            // Only the three columns shown in a line are filled, each up to its own width in
            // bytes.
            const int width = fieldInfo(f).width;
            QByteArray bytes;
            // Runs from 0 to width + 3, so empty columns occur, and so do full ones without being
            // rare.
            const int count = int(rng.bounded(width + 4));
            while (bytes.size() < count)
                bytes += pieces.at(int(rng.bounded(pieces.size())));
            // Cutting at the width can split a two-byte piece and leave a lone lead byte in the
            // last place of the column.
            bytes = bytes.left(width);
            // One column in three is padded out with blanks explicitly, which puts them right
            // after whatever piece came last, such as a lone lead byte.
            if (rng.bounded(3u) == 0)
                bytes = bytes.leftJustified(width, ' ');
            putBytes(rec, f, bytes);
        }
        cards.push_back(rec);
    }
    CardLines lines;
    // The same cards go into both kinds of store, since an export line is built with other
    // separators and without the number.
    CardLines exportLines(CardLines::Kind::Export);
    for (int i = 0; i < int(cards.size()); ++i) {
        lines.append(cards[size_t(i)], i + 1);
        exportLines.append(cards[size_t(i)], i + 1);
    }
    // Cards with the owner and sex-age of earlier ones under other names,
    // the second half added once the room has been given back: each reads
    // as its own line, not as the card whose tail it shares.
    const int earlier = int(cards.size());
    for (int i = 0; i < 60; ++i) {
        // Giving the room back halfway means the last 30 cards are appended to a store that has
        // already been squeezed, and the lines kept before that must survive it.
        if (i == 30) {
            lines.squeeze();
            exportLines.squeeze();
        }
        // A copy and not a reference: the push_back below may move the vector's storage. Cards 0,
        // 5, 10 up to 295 are used, with only the name replaced.
        HorseRec rec = cards[size_t(i * 5)];
        putBytes(rec, Field::HorseName, "N" + QByteArray::number(i));
        cards.push_back(rec);
        // The card is already in the vector, so its size is the card's own number: the first of
        // these is record 401.
        lines.append(rec, int(cards.size()));
        exportLines.append(rec, int(cards.size()));
    }
    QCOMPARE(lines.size(), qsizetype(cards.size()));
    // Compared only after everything has been added, so an append or squeeze that disturbed an
    // earlier line would show.
    for (int i = 0; i < int(cards.size()); ++i) {
        QCOMPARE(lines.at(i), listLine(cards[size_t(i)], i + 1));
        QCOMPARE(exportLines.at(i), kfExportLine(cards[size_t(i)]));
    }
    // Makes sure that the new name really is in the line, and not that of the card it was copied
    // from.
    QVERIFY(lines.at(earlier).startsWith(u"N0"));
    // The 60 extra cards served only the store test; the file written next holds the first 400.
    cards.resize(size_t(earlier));

    // The walk into kept lines lists what the walk into strings lists.
    writeRecords(dir(), cards);
    LocalDisk disk;
    Session s(disk, dir());
    QVERIFY(s.DatOpen());
    QStringList expected;
    QVERIFY(searchListLines(s, QStringLiteral("A"), expected));
    CardLines found;
    QVERIFY(searchListLines(s, QStringLiteral("A"), found));
    // Two empty lists would agree as well, so the search must have found something for the
    // comparison to count.
    QVERIFY(!expected.isEmpty());
    QCOMPARE(found.toStringList(), expected);
}

void TestListLine::allCardsAreListedInRecordOrder()
{
    // Vector index and record number differ by one: cards[0] is record 1.
    std::vector<HorseRec> cards;
    for (int i = 1; i <= 1500; ++i) // more than one block of the walk
        cards.push_back(card({{Field::HorseName, QStringLiteral("H%1").arg(i)}}));
    // Replaces record 2. Its line must still be there with a blank name column, so that the lines
    // after it keep their places.
    cards[1] = card(QString()); // a blank-named card is listed too
    writeRecords(dir(), cards);
    LocalDisk disk;
    Session s(disk, dir());
    QVERIFY(s.DatOpen());
    // Something other than a card of the file, so the check after the walk shows that the walk did
    // change the working record.
    s.Rec = card(QStringLiteral("on show"));

    QStringList lines;
    QVERIFY(allListLines(s, lines));
    QCOMPARE(lines.size(), 1500);
    QCOMPARE(lines.at(0), listLine(cards[0], 1));
    QCOMPARE(lines.at(1), listLine(cards[1], 2));
    QVERIFY(lines.at(1).startsWith(QString(20, u' ') + u'\t'));
    QCOMPARE(lines.at(1499), listLine(cards[1499], 1500));
    QCOMPARE(s.Rec, cards[1499]); // the working record holds the last card read

    // Only records up to the count given are read.
    QVERIFY(allListLines(s.file, 3, s.Rec, lines));
    // The same list held 1500 lines before this call, so a size of 3 also shows that a walk
    // replaces the old contents and does not add to them.
    QCOMPARE(lines.size(), 3);
    QCOMPARE(s.Rec, cards[2]);
}

void TestListLine::searchListsMatchesWithTheirOwnNumbers()
{
    // Record 3 has the name only as its Sire, and record 4 has it in capitals. An exact search for
    // Bering therefore gives records 1 and 3.
    writeRecords(dir(), {card({{Field::HorseName, QStringLiteral("Bering")}}),
                         card({{Field::HorseName, QStringLiteral("Nashwan")}}),
                         card({{Field::Sire, QStringLiteral("Bering")}}),
                         card({{Field::HorseName, QStringLiteral("BERING")}})});
    LocalDisk disk;
    Session s(disk, dir());
    QVERIFY(s.DatOpen());
    QStringList lines;
    QVERIFY(searchListLines(s, u"Bering", lines));
    QCOMPARE(lines.size(), 2);
    QVERIFY(lines.at(0).startsWith(QStringLiteral("Bering ")));
    QVERIFY(lines.at(0).endsWith(QStringLiteral("\t 1")));
    QVERIFY(lines.at(1).endsWith(QStringLiteral("\t 3")));
    // The working record is the last one read, record 4, although it did not match: it follows the
    // walk and not the list.
    QCOMPARE(s.Rec.text(Field::HorseName).trimmed(), QStringLiteral("BERING"));

    // The list is reused without being cleared, so the sizes below also show that each search
    // starts it afresh.
    QVERIFY(searchListLines(s, QString(), lines));
    QCOMPARE(lines.size(), 4);
    QVERIFY(searchListLines(s, u"Sakura", lines));
    QVERIFY(lines.isEmpty());
}

void TestListLine::kfListFindsTheMarkWhereverItIsSearched()
{
    // Record 1 has the mark in KfMark and record 3 inside Pass, after other text. Record 4 has
    // text only in Comment3d, which is not searched, and record 5 holds a similar text in KfMark
    // that must not pass for the mark.
    writeRecords(dir(), {card({{Field::HorseName, QStringLiteral("Marked")},
                               {Field::SexAge, QStringLiteral("牝５")},
                               {Field::OwnerName, QStringLiteral("Pako")},
                               {Field::KfMark, Mark}}),
                         card({{Field::HorseName, QStringLiteral("Blank mark")}}),
                         card({{Field::HorseName, QStringLiteral("In Pass")},
                               {Field::Pass, QStringLiteral("あい") + Mark}}),
                         card({{Field::HorseName, QStringLiteral("In Comment3d")},
                               {Field::Comment3d, QStringLiteral("ＫＦ")}}),
                         card({{Field::HorseName, QStringLiteral("Half mark")},
                               {Field::KfMark, QStringLiteral("ＫＦ登録")}})});
    LocalDisk disk;
    Session s(disk, dir());
    QVERIFY(s.DatOpen());
    KfList list;
    // An old line left in the list must be gone after the walk, or the count of 2 below would be
    // 3.
    list.lines << QStringLiteral("stale");
    QVERIFY(kfListLines(s, KfFilterText, list));
    // Both lists get one entry per match, in the same order, so an index into one is valid for the
    // other.
    QCOMPARE(list.lines.size(), 2);
    QCOMPARE(list.exportLines.size(), 2);
    QCOMPARE(list.lines.at(0), QStringLiteral("Marked              \t牝５\tPako")
                                   + QString(30, u' ') + QStringLiteral("\t 1"));
    QCOMPARE(list.exportLines.at(0),
             QStringLiteral("Marked              ,牝５,Pako") + QString(30, u' '));
    QVERIFY(list.lines.at(1).startsWith(QStringLiteral("In Pass ")));
    QVERIFY(list.lines.at(1).endsWith(QStringLiteral("\t 3")));
    QVERIFY(list.exportLines.at(1).startsWith(QStringLiteral("In Pass             ,")));
}

// Nothing is written to the directory, yet opening succeeds and the walks count as successful: no
// records is an empty result and not an error.
void TestListLine::noRecordsGiveEmptyListsAndLeaveRec()
{
    LocalDisk disk;
    Session s(disk, dir());
    QVERIFY(s.DatOpen());
    const HorseRec onShow = card(QStringLiteral("unsaved"));
    s.Rec = onShow;
    // Each list starts with an old entry, so that an early return that forgot to clear it would be
    // noticed.
    QStringList lines = {QStringLiteral("old")};
    QVERIFY(allListLines(s, lines));
    QVERIFY(lines.isEmpty());
    lines = QStringList{QStringLiteral("old")};
    QVERIFY(searchListLines(s, QString(), lines));
    QVERIFY(lines.isEmpty());
    KfList list;
    QVERIFY(kfListLines(s, KfFilterText, list));
    QVERIFY(list.lines.isEmpty() && list.exportLines.isEmpty());
    // Checked after three walks: with no record read, the unsaved card in the working record must
    // still be there, or the user's entry would be lost.
    QCOMPARE(s.Rec, onShow);
}

// A failed walk must return false and leave no partial list. It also leaves the working record all
// zeros, unlike a walk over no records, which keeps it.
void TestListLine::readErrorEmptiesTheListAndSaysWhy()
{
    writeRecords(dir(), {card({{Field::KfMark, Mark}}), card({{Field::KfMark, Mark}})});
    FaultyDisk disk;
    Session s(disk, dir());
    QVERIFY(s.DatOpen());
    // The reason shows the path with the platform's own separators, so the expected path is
    // converted before it is looked for.
    const QString path = QDir::toNativeSeparators(dir() + "KF.DAT");

    QStringList lines;
    // Makes the next read fail, and only that one: a new fault is set before each failing walk,
    // and the last walk below succeeds without one.
    disk.inject(FaultyDisk::Op::Read, 1);
    QVERIFY(!allListLines(s, lines));
    QVERIFY(lines.isEmpty());
    QVERIFY2(s.file.errorString().contains(path), qPrintable(s.file.errorString()));
    QCOMPARE(s.Rec, HorseRec());

    disk.inject(FaultyDisk::Op::Read, 1);
    QVERIFY(!searchListLines(s, QString(), lines));
    QVERIFY(lines.isEmpty());

    KfList list;
    disk.inject(FaultyDisk::Op::Read, 1);
    QVERIFY(!kfListLines(s, KfFilterText, list));
    QVERIFY(list.lines.isEmpty() && list.exportLines.isEmpty());

    // The same session works again after three failures, so an error leaves no state behind that
    // would block a later walk.
    QVERIFY(kfListLines(s, KfFilterText, list));
    QCOMPARE(list.lines.size(), 2);
}

void TestListLine::walkThreadsFollowTheDiskAndTheSize()
{
    writeRecords(dir(), walkCards(3));
    LocalDisk disk;
    DataFile file(disk);
    QVERIFY(file.open(dir()));
    // hardware_concurrency() may give 0 when the number is unknown, and one thread is then the
    // least that can be expected.
    const int cores = int(std::max(1u, std::thread::hardware_concurrency()));
    QCOMPARE(file.walkThreads(DataFile::MinRecordsPerWalkThread - 1), 1); // small: one thread
    // With the largest file the number of threads is bounded both by the fixed maximum and by the
    // cores of the machine, so the expected value is computed and not written as a number.
    QCOMPARE(file.walkThreads(DataFile::MaxRecords), std::min(DataFile::MaxWalkThreads, cores));
    // A number set by hand goes before the rule on size: 3 threads are given even for 2 records,
    // which is what lets the other tests run threads on tiny files.
    file.setWalkThreads(3);
    QCOMPARE(file.walkThreads(2), 3);
    file.close();

    // A disk whose calls are counted in order is read by one thread.
    FaultyDisk faulty;
    DataFile counted(faulty);
    QVERIFY(counted.open(dir()));
    counted.setWalkThreads(4);
    QCOMPARE(counted.walkThreads(DataFile::MaxRecords), 1);
}

void TestListLine::walksOnThreadsAgreeWithOneThread_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("threads");
    QTest::addColumn<int>("stored"); // records in the file
    // The counts below are built from the shared block size, so that ranges end just before, at
    // and just after a block border, where a walk is likeliest to lose or repeat a record.
    const int block = DataFile::SharedBlockRecords;
    QTest::newRow("no records") << 0 << 4 << 0;
    QTest::newRow("one record") << 1 << 4 << 1;
    QTest::newRow("fewer records than threads") << 2 << 4 << 2;
    QTest::newRow("ranges of a block less one") << 4 * (block - 1) << 4 << 4 * (block - 1);
    QTest::newRow("ranges of a block") << 4 * block << 4 << 4 * block;
    QTest::newRow("ranges of a block and one") << 4 * (block + 1) << 4 << 4 * (block + 1);
    QTest::newRow("ranges of a few blocks and one")
        << 4 * (3 * block + 1) << 4 << 4 * (3 * block + 1);
    // 1000 records cannot be divided evenly by 3, so the ranges differ in length and the numbering
    // of the later ones must allow for it.
    QTest::newRow("uneven ranges") << 1000 << 3 << 1000;
    QTest::newRow("one block of one thread and one")
        << DataFile::BlockRecords + 1 << 2 << DataFile::BlockRecords + 1;
    // Cut short by another program after the count was taken: the records
    // beyond its end read as all zeros.
    QTest::newRow("a file shorter than the count") << 4 * (block + 1) << 4 << 700;
    QTest::newRow("a full file") << int(DataFile::MaxRecords) << 4 << int(DataFile::MaxRecords);
}

// Walks the same file with several threads and then with one, and expects equal results in all
// respects: lines, their order, how they are stored, and the working record.
void TestListLine::walksOnThreadsAgreeWithOneThread()
{
    QFETCH(int, count);
    QFETCH(int, threads);
    QFETCH(int, stored);
    const std::vector<HorseRec> cards = walkCards(stored);
    writeRecords(dir(), cards);
    LocalDisk disk;
    DataFile shared(disk);
    QVERIFY(shared.open(dir()));
    shared.setWalkThreads(threads);
    // Makes sure that the setting took effect. Otherwise the comparison could be of one thread
    // with one thread and would pass without testing anything.
    QCOMPARE(shared.walkThreads(count), threads);
    const WalkResults a = walkAll(shared, count);
    shared.setWalkThreads(1);
    QCOMPARE(shared.walkThreads(count), 1);
    const WalkResults b = walkAll(shared, count);

    QCOMPARE(a.ok, QList<bool>(7, true));
    QCOMPARE(b.ok, a.ok);
    QCOMPARE(a.all.toStringList(), b.all.toStringList());
    QVERIFY(a.all == b.all); // the same store too: tails shared alike
    QCOMPARE(a.exact.toStringList(), b.exact.toStringList());
    QVERIFY(a.exact == b.exact);
    QCOMPARE(a.tolerant.toStringList(), b.tolerant.toStringList());
    QVERIFY(a.tolerant == b.tolerant);
    QVERIFY(a.none.isEmpty() && b.none.isEmpty());
    QCOMPARE(a.kf.lines, b.kf.lines);
    QCOMPARE(a.kf.exportLines, b.kf.exportLines);
    QCOMPARE(a.allText, b.allText);
    QCOMPARE(a.tolerantText, b.tolerantText);
    QCOMPARE(a.recs, b.recs);

    // The lines are those of the cards, in record order.
    QCOMPARE(a.all.size(), count);
    // The cards of walkCards carry the mark once in five: 1000 stored records give 200 lines, 2
    // give none. Records beyond the file's end are zeros and add none, so stored is used here and
    // not count.
    QCOMPARE(a.kf.lines.size(), stored / 5);
    // The last record read decides the working record. When the count goes beyond the file, that
    // record lies past the end and is all zeros, as a default HorseRec is.
    const HorseRec last = stored == count && count > 0 ? cards.back() : HorseRec();
    if (count > 0) {
        QCOMPARE(a.allText.first(), listLine(cards.front(), 1));
        QCOMPARE(a.allText.last(), listLine(last, count));
        QCOMPARE(a.recs, QList<HorseRec>(7, last));
    } else {
        // With no records, none of the seven walks may touch the working record.
        QCOMPARE(a.recs, QList<HorseRec>(7, card(QStringLiteral("unsaved"))));
    }
    // Smaller counts may hold too few matches for these limits, so only the larger rows are
    // checked.
    if (count >= 1000) { // the searches find some cards, not all
        QVERIFY(a.exact.size() > 20 && a.exact.size() < count);
        QVERIFY(a.tolerant.size() > 20 && a.tolerant.size() < count);
    }
}

void TestListLine::readErrorOnThreadsIsTheFirstInRecordOrder_data()
{
    // The failing records are listed later one first where there are two, so the expected answer
    // cannot come from simply taking the first entry of the list.
    QTest::addColumn<QList<int>>("failing");
    QTest::addColumn<int>("reported");
    QTest::newRow("first record") << QList<int>{1} << 1;
    QTest::newRow("in the last range") << QList<int>{3500} << 3500;
    QTest::newRow("last record") << QList<int>{4000} << 4000;
    // The fourth thread may meet record 3900 before the third gets to 2500. The report must go by
    // record order and not by which thread failed first.
    QTest::newRow("in two later ranges") << QList<int>{3900, 2500} << 2500;
    // 4000 records on 4 threads make ranges of 1000, so 1000 ends the first range and 1001 starts
    // the second.
    QTest::newRow("at the start of a range and the end of the one before")
        << QList<int>{1001, 1000} << 1000;
}

void TestListLine::readErrorOnThreadsIsTheFirstInRecordOrder()
{
    QFETCH(QList<int>, failing);
    QFETCH(int, reported);
    constexpr int Count = 4000;
    writeRecords(dir(), walkCards(Count));
    // This disk fails at chosen records and not at the n-th call, since the order of calls is not
    // fixed when several threads read.
    FailingRecordsDisk disk;
    disk.failing.assign(failing.begin(), failing.end());
    DataFile file(disk);
    QVERIFY(file.open(dir()));
    file.setWalkThreads(4);
    const WalkResults a = walkAll(file, Count);
    file.setWalkThreads(1);
    const WalkResults b = walkAll(file, Count);

    // The whole message is compared, the data file's own sentence with the path and then the
    // disk's reason with the record number, so the wrong record or a mixed text would show.
    const QString reason =
        QStringLiteral("データファイル %1 を読み込めません。\ninjected fault at record %2")
            .arg(QDir::toNativeSeparators(file.path()))
            .arg(reported);
    // All seven walks fail, the searches too, because each has to read every record whether it
    // matches or not.
    QCOMPARE(a.ok, QList<bool>(7, false));
    QCOMPARE(a.errors, QStringList(7, reason));
    QCOMPARE(b.errors, a.errors); // as one thread reports it
    // After a failure the working record is all zeros, not the last record that was read well and
    // not the unsaved card.
    QCOMPARE(a.recs, QList<HorseRec>(7, HorseRec()));
    // Lines already made are dropped as well: with record 3500 failing, thousands of earlier
    // records could be read, yet the lists must be empty.
    QVERIFY(a.all.isEmpty() && a.exact.isEmpty() && a.tolerant.isEmpty());
    QVERIFY(a.kf.lines.isEmpty() && a.kf.exportLines.isEmpty());
    QVERIFY(a.allText.isEmpty() && a.tolerantText.isEmpty());
}

// Gives the program a main() with a QCoreApplication, so the tests need no display. The moc file
// is included after it because a class with Q_OBJECT defined in a .cpp file needs its generated
// code in that same file.
QTEST_GUILESS_MAIN(TestListLine)
#include "tst_listline.moc"
