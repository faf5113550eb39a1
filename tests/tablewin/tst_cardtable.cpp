// The card table without a window: the Japanese order of words, the order of
// numbers and dates with empty cells last, the filters, the groups' figures
// against a count of their own, and finding a card again after a reload.

#include "common/Fixtures.h"
#include "common/GeneratedKfDat.h"
#include "records/Cp932.h"
#include "records/DataFile.h"
#include "records/Disk.h"
#include "tablewin/CardTable.h"

#include <QAbstractItemModelTester>
#include <QTest>

#include <map>

using namespace Qt::StringLiterals;

// Checks the card table's model and the functions under it by writing known cards to a KF.DAT and
// comparing what the table then shows. Most of the slots start with open(), which writes the
// cards, opens the file and loads the model; they then sort, filter or reload m_model and read the
// result back by column. The functions that turn a text into a sort key or a number are called
// directly, with no file. Slots ending in _data fill the rows that QtTest hands to the slot of the
// same name.
class TestCardTable : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void japaneseOrder_data();
    void japaneseOrder();
    void columnOrders_data();
    void columnOrders();
    void numbersAsStored_data();
    void numbersAsStored();
    void equalCellsKeepRecordOrder();
    void sortMovesTheSelection();

    void filters_data();
    void filters();
    void filterFollowsAReload();
    void readErrorEmptiesTheTable();
    void cellsReadAsTheCardsDo();
    void walkOnThreadsGivesTheSameTable();

    void groupFiguresMatchACountOfTheirOwn_data();
    void groupFiguresMatchACountOfTheirOwn();
    void groupsSortByEveryFigure();

    void cardIsFoundAfterARenumbering();
    void modelPassesQtsChecks();

private:
    // The table over `cards` written to a fresh KF.DAT.
    bool open(const std::vector<HorseRec> &cards);
    // The names of the shown rows, in order.
    QStringList shownNames() const;
    // Reads through the model's indexes, so the current sort and filters decide which cells come
    // back and in what order.
    QStringList shownColumn(TableColumn c) const;

    // Members are destroyed from the last to the first: the model and the data file go before the
    // disk the file was built on, and the temporary directory goes after the file in it.
    std::unique_ptr<QTemporaryDir> m_tmp;
    LocalDisk m_disk;
    std::unique_ptr<DataFile> m_file;
    std::unique_ptr<CardTableModel> m_model;
    // The number of cards open() last wrote, passed on as the file's record count. Writing further
    // records through m_file does not change it, so such a test has to give the new count itself.
    int m_count = 0;
};

// QtTest runs this before each test function and again before each of its data rows, so a sort
// order or a filter set for one row does not reach the next.
void TestCardTable::init()
{
    m_tmp = std::make_unique<QTemporaryDir>();
    m_model = std::make_unique<CardTableModel>();
    m_file.reset();
}

// False when the file does not open or the model cannot read it, so callers wrap it in QVERIFY. It
// may be called again within a test: KF.DAT is then written anew, but m_model stays the same
// object and keeps its filters and sort order.
bool TestCardTable::open(const std::vector<HorseRec> &cards)
{
    // The old DataFile has to go before its KF.DAT is written over at the same path.
    m_file.reset();
    writeRecords(m_tmp->path() + u'/', cards);
    m_file = std::make_unique<DataFile>(m_disk);
    if (!m_file->open(m_tmp->path() + u'/'))
        return false;
    // Set only once the file is open; after a failed open the old count stands.
    m_count = int(cards.size());
    return m_model->reload(*m_file, m_count);
}

QStringList TestCardTable::shownColumn(TableColumn c) const
{
    QStringList out;
    for (int r = 0; r < m_model->rowCount(); ++r)
        out << m_model->index(r, int(c)).data().toString();
    return out;
}

QStringList TestCardTable::shownNames() const
{
    return shownColumn(TableColumn::HorseName);
}

void TestCardTable::japaneseOrder_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<int>("order"); // -1 first before second, 0 equal

    // Order 1, first after second, is needed once: あお against アイ is decided by お coming after イ,
    // while an order that put all hiragana before katakana would give -1. ガア against カイ shows the
    // levels: without voicing they are カア and カイ, ア comes before イ, and the voiced ガ is never
    // weighed.
    const std::tuple<const char *, QString, QString, int> rows[] = {
        {"second kana decides", u"アイ"_s, u"アオ"_s, -1},
        {"plain kana before its voiced one", u"カ"_s, u"ガ"_s, -1},
        {"voiced kana before the next plain one", u"ガ"_s, u"キ"_s, -1},
        {"voicing counts only when the rest is equal", u"ガア"_s, u"カイ"_s, -1},
        {"semi-voiced after voiced", u"バ"_s, u"パ"_s, -1},
        {"hiragana and katakana alike", u"あ"_s, u"ア"_s, 0},
        {"hiragana among katakana", u"あお"_s, u"アイ"_s, 1},
        {"half-width katakana alike", u"ｱ"_s, u"ア"_s, 0},
        {"half-width voiced letter alike", u"ｶﾞ"_s, u"ガ"_s, 0},
        {"full-width Latin alike", u"ＡＢＣ"_s, u"ABC"_s, 0},
        {"upper and lower case alike", u"abc"_s, u"ABC"_s, 0},
        {"a shorter word first", u"アア"_s, u"アアア"_s, -1},
        {"small kana before its full-size one", u"ァ"_s, u"ア"_s, -1},
        {"small kana before the next kana", u"ァ"_s, u"イ"_s, -1},
        {"long vowel as the vowel it lengthens", u"カア"_s, u"カー"_s, -1},
        {"long vowel before the next kana", u"カー"_s, u"カイ"_s, -1},
        {"digits before Latin", u"9"_s, u"A"_s, -1},
        {"Latin before kana", u"Z"_s, u"ア"_s, -1},
        {"kana before kanji", u"ン"_s, u"亜"_s, -1},
        {"kanji in the order of readings", u"亜"_s, u"伊"_s, -1},
        {"ン last of the kana", u"ワ"_s, u"ン"_s, -1},
    };
    for (const auto &[name, a, b, order] : rows)
        QTest::newRow(name) << a << b << order;
}

// The keys are compared as plain bytes, so the whole Japanese order has to lie in the key itself.
// Both directions are tried: 0 means that neither key is less, which for byte arrays means the two
// keys are identical.
void TestCardTable::japaneseOrder()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(int, order);
    const QByteArray a = japaneseSortKey(first);
    const QByteArray b = japaneseSortKey(second);
    const int got = a < b ? -1 : b < a ? 1 : 0;
    QCOMPARE(got, order);
}

// The descending list is written out and not derived, because it is not the ascending one
// reversed: empty cells stay last both ways, while texts without a number or a day change ends
// with the rest.
void TestCardTable::columnOrders_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<QStringList>("cells");      // one card each, in record order
    QTest::addColumn<QStringList>("ascending");  // the column after a sort
    QTest::addColumn<QStringList>("descending"); // and after a second one

    QTest::newRow("names in Japanese order")
        << int(TableColumn::HorseName)
        << QStringList{u"ガリレオ"_s, u"アオバ"_s, u"かいうん"_s, u"アイ"_s, u"ｱｲｽ"_s, u""_s}
        << QStringList{u"アイ"_s, u"ｱｲｽ"_s, u"アオバ"_s, u"かいうん"_s, u"ガリレオ"_s, u""_s}
        << QStringList{u"ガリレオ"_s, u"かいうん"_s, u"アオバ"_s, u"ｱｲｽ"_s, u"アイ"_s, u""_s};
    // As text, 480 would come before 96. Full-width ５００ counts as 500 and 502kg as 502, by the
    // number it starts with; 不明 starts with none and follows the numbers when ascending, but still
    // precedes the empty cell.
    QTest::newRow("body weight by value, empty cells last")
        << int(TableColumn::BodyWeight)
        << QStringList{u"480"_s, u""_s, u"96"_s, u"５００"_s, u"不明"_s, u"502kg"_s}
        << QStringList{u"96"_s, u"480"_s, u"５００"_s, u"502kg"_s, u"不明"_s, u""_s}
        << QStringList{u"不明"_s, u"502kg"_s, u"５００"_s, u"480"_s, u"96"_s, u""_s};
    QTest::newRow("owner number by value")
        << int(TableColumn::OwnerNo) << QStringList{u"10"_s, u"9"_s, u""_s, u"100"_s}
        << QStringList{u"9"_s, u"10"_s, u"100"_s, u""_s}
        << QStringList{u"100"_s, u"10"_s, u"9"_s, u""_s};
    // 2024/1/2 has no leading zeros. As text it would follow 2024/05/17, since 1 is greater than 0
    // at the first digit of the month; by day it comes before it.
    QTest::newRow("dates by day")
        << int(TableColumn::RegDate)
        << QStringList{u"2024/05/17"_s, u"2023/12/01"_s, u""_s, u"2024/1/2"_s}
        << QStringList{u"2023/12/01"_s, u"2024/1/2"_s, u"2024/05/17"_s, u""_s}
        << QStringList{u"2024/05/17"_s, u"2024/1/2"_s, u"2023/12/01"_s, u""_s};
    // There is no month 13, and 2025 is no leap year, so these two are ordered as texts, after the
    // real days and beside 不明. 1899/12/31 is a real day and sorts as one, although it lies before
    // the range kept in two bytes.
    QTest::newRow("texts that are no day after the days")
        << int(TableColumn::RegDate)
        << QStringList{u"2024/13/01"_s, u"1899/12/31"_s, u"2024/02/29"_s, u"不明"_s,
                       u"2025/02/29"_s}
        << QStringList{u"1899/12/31"_s, u"2024/02/29"_s, u"2024/13/01"_s, u"2025/02/29"_s,
                       u"不明"_s}
        << QStringList{u"不明"_s, u"2025/02/29"_s, u"2024/13/01"_s, u"2024/02/29"_s,
                       u"1899/12/31"_s};
    // The table keeps a day from 1900/01/01 to 2079/06/06 in two bytes, and
    // any other text as it is: both read back as written.
    QTest::newRow("days at the ends of the kept range, leap days")
        << int(TableColumn::RegDate)
        << QStringList{u"2079/06/07"_s, u"1900/01/01"_s, u"2079/06/06"_s,
                       u"2000/02/29"_s, u"1900/02/29"_s, u"2100/02/28"_s}
        << QStringList{u"1900/01/01"_s, u"2000/02/29"_s, u"2079/06/06"_s,
                       u"2079/06/07"_s, u"2100/02/28"_s, u"1900/02/29"_s}
        << QStringList{u"1900/02/29"_s, u"2100/02/28"_s, u"2079/06/07"_s,
                       u"2079/06/06"_s, u"2000/02/29"_s, u"1900/01/01"_s};
}

// Loads one card for each cell, then sorts the same model twice, so the descending sort starts
// from rows that are already in ascending order.
void TestCardTable::columnOrders()
{
    QFETCH(int, column);
    QFETCH(QStringList, cells);
    QFETCH(QStringList, ascending);
    QFETCH(QStringList, descending);
    // A column not named here falls through to RegDate, so a data row for another column needs its
    // own case, or its texts land in the date field.
    const Field f = column == int(TableColumn::HorseName)    ? Field::HorseName
                    : column == int(TableColumn::BodyWeight) ? Field::BodyWeight
                    : column == int(TableColumn::OwnerNo)    ? Field::OwnerNo
                                                             : Field::RegDate;
    std::vector<HorseRec> cards;
    // The fixed name keeps a card with an empty cell from being blank altogether. In the rows for
    // the name column the cell itself has to win over it, which the comparison before the first
    // sort confirms.
    for (const QString &c : cells)
        cards.push_back(card(FieldTexts{{Field::HorseName, u"馬"_s}, {f, c}}));
    QVERIFY(open(cards));
    QCOMPARE(shownColumn(TableColumn(column)), cells);
    m_model->sort(column, Qt::AscendingOrder);
    QCOMPARE(shownColumn(TableColumn(column)), ascending);
    m_model->sort(column, Qt::DescendingOrder);
    QCOMPARE(shownColumn(TableColumn(column)), descending);
    // Sorting the view never touches the file.
    QCOMPARE(readFile(m_tmp->path() + u"/KF.DAT"_s), cardBytes(cards));
}

// Two readings of one text: the number it starts with, as used for sorting, and the whole number
// it consists of, as used for adding. A unit, a sign or a decimal part leaves the first and rules
// out the second.
void TestCardTable::numbersAsStored_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("leading"); // NaN: none
    // -1 is free to mean none because a signed text is no whole number: －4 gives a leading -4 but
    // no whole value.
    QTest::addColumn<qint64>("whole");   // -1: none

    const double none = qQNaN();
    QTest::newRow("half-width digits") << u"480"_s << 480.0 << qint64(480);
    QTest::newRow("full-width digits") << u"４８０"_s << 480.0 << qint64(480);
    QTest::newRow("blanks around, both widths") << u"　12 "_s << 12.0 << qint64(12);
    QTest::newRow("a unit after it") << u"502kg"_s << 502.0 << qint64(-1);
    QTest::newRow("a sign") << u"－4"_s << -4.0 << qint64(-1);
    QTest::newRow("a decimal part") << u"４．５"_s << 4.5 << qint64(-1);
    QTest::newRow("a dot with no digits after it") << u"7."_s << 7.0 << qint64(-1);
    QTest::newRow("no digits") << u"不明"_s << none << qint64(-1);
    QTest::newRow("a blank") << u"  "_s << none << qint64(-1);
    QTest::newRow("digits inside a word") << u"第3"_s << none << qint64(-1);
    // This value would fit a qint64, but eight of them added up would not: 8 times about 1.23e18
    // is about 9.88e18, above the limit of about 9.22e18. It still has a leading number and can be
    // sorted by it.
    QTest::newRow("too many digits to add")
        << u"1234567890123456789"_s << 1234567890123456789.0 << qint64(-1);
}

void TestCardTable::numbersAsStored()
{
    QFETCH(QString, text);
    QFETCH(double, leading);
    QFETCH(qint64, whole);
    // Both functions read the bytes as stored in the file, so the text is encoded first; a
    // full-width digit takes two bytes there.
    const QByteArray bytes = Cp932::encode(text);
    const std::optional<double> l = leadingNumber(bytes);
    // Whether there is a number is compared first, since an empty optional must not be read. NaN
    // in the data row stands for an empty one.
    QCOMPARE(bool(l), !qIsNaN(leading));
    if (l)
        QCOMPARE(*l, leading);
    QCOMPARE(wholeNumber(bytes).value_or(-1), whole);
}

// The owner names 1 to 4 serve as marks of the record order. B, B and b have the same sort key, so
// cards 1, 3 and 4 keep that order in both directions; turning the ascending rows round for the
// descending sort would give 4, 3, 1.
void TestCardTable::equalCellsKeepRecordOrder()
{
    QVERIFY(open(
        {card(u"B"_s, u"1"_s), card(u"A"_s, u"2"_s), card(u"B"_s, u"3"_s), card(u"b"_s, u"4"_s)}));
    m_model->sort(int(TableColumn::HorseName), Qt::AscendingOrder);
    QCOMPARE(shownColumn(TableColumn::OwnerName), (QStringList{u"2"_s, u"1"_s, u"3"_s, u"4"_s}));
    m_model->sort(int(TableColumn::HorseName), Qt::DescendingOrder);
    QCOMPARE(shownColumn(TableColumn::OwnerName), (QStringList{u"1"_s, u"3"_s, u"4"_s, u"2"_s}));
    QCOMPARE(shownColumn(TableColumn::Number), (QStringList{u"1"_s, u"3"_s, u"4"_s, u"2"_s}));
}

void TestCardTable::sortMovesTheSelection()
{
    QVERIFY(open({card(u"ウ"_s), card(u"イ"_s), card(u"ア"_s)}));
    // A view holds its selection in persistent indexes, which the model has to move itself when it
    // sorts. ウ goes from row 0 to row 2, behind ア and イ, and the index must still lead to the same
    // card.
    const QPersistentModelIndex chosen = m_model->index(0, 1); // ウ
    m_model->sort(int(TableColumn::HorseName));
    QCOMPARE(chosen.row(), 2);
    QCOMPARE(chosen.data().toString(), u"ウ"_s);
}

void TestCardTable::filters_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("tolerant");
    // 0 means that no group filter is set. An empty groupKey together with a group is a real
    // choice: it selects the cards whose field is blank.
    QTest::addColumn<int>("groupBy");
    QTest::addColumn<QString>("groupKey");
    QTest::addColumn<QString>("progeny");
    QTest::addColumn<QStringList>("names");

    const QStringList none;
    // Exact search finds sun inside sunday but not in the full-width ＳＵＮ; the tolerant row below
    // finds both.
    QTest::newRow("exact: case and width differ")
        << u"sun"_s << false << 0 << QString() << QString() << QStringList{u"sunday"_s};
    QTest::newRow("tolerant: case and width alike")
        << u"sun"_s << true << 0 << QString() << QString() << QStringList{u"sunday"_s, u"ＳＵＮ"_s};
    QTest::newRow("a text in the owner's field")
        << u"田中"_s << false << 0 << QString() << QString()
        << QStringList{u"ＳＵＮ"_s, u"ガリレオ"_s};
    QTest::newRow("nothing found") << u"zzz"_s << false << 0 << QString() << QString() << none;
    QTest::newRow("a sire's group") << QString() << false << int(GroupBy::Sire) << u"サンデー"_s
                                    << QString() << QStringList{u"sunday"_s, u"ガリレオ"_s};
    QTest::newRow("a group and a text") << u"田中"_s << false << int(GroupBy::Sire) << u"サンデー"_s
                                        << QString() << QStringList{u"ガリレオ"_s};
    QTest::newRow("the cards without a sire")
        << QString() << false << int(GroupBy::Sire) << QString() << QString()
        << QStringList{u"ＳＵＮ"_s, u"サンデー"_s};
    // The two blanks after the name are dropped before comparing. ＳＵＮ is found through its
    // broodmare sire alone; the card named サンデー is not its own progeny and stays out.
    QTest::newRow("progeny: sire or broodmare sire, trailing blanks apart")
        << QString() << false << 0 << QString() << u"サンデー  "_s
        << QStringList{u"sunday"_s, u"ＳＵＮ"_s, u"ガリレオ"_s};
    // サンデ is only the start of サンデー: unlike the text filter, this one compares whole names.
    QTest::newRow("progeny: the exact name only")
        << QString() << false << 0 << QString() << u"サンデ"_s << none;
}

// Filters that are set together narrow each other: 田中 alone gives two cards, and with the サンデー
// group only ガリレオ is left. Nothing is sorted, so the names are expected in record order.
void TestCardTable::filters()
{
    QFETCH(QString, text);
    QFETCH(bool, tolerant);
    QFETCH(int, groupBy);
    QFETCH(QString, groupKey);
    QFETCH(QString, progeny);
    QFETCH(QStringList, names);
    QVERIFY(open({
        card(u"sunday"_s, u"鈴木"_s, {{Field::Sire, u"サンデー"_s}}),
        card(u"ＳＵＮ"_s, u"田中"_s, {{Field::DamSire, u"サンデー"_s}}),
        card(u"ガリレオ"_s, u"田中"_s, {{Field::Sire, u"サンデー"_s}}),
        card(u"サンデー"_s, u"佐藤"_s),
    }));
    // The text filter is given the file and its count and can fail, so its result is checked. The
    // group and progeny filters work without the file.
    if (!text.isEmpty())
        QVERIFY(m_model->setTextFilter(*m_file, m_count, text,
                                       tolerant ? SearchMode::Tolerant : SearchMode::Exact));
    if (groupBy)
        m_model->setGroupFilter(GroupBy(groupBy), Cp932::encode(groupKey));
    if (!progeny.isEmpty())
        m_model->setProgenyFilter(progeny);
    QCOMPARE(shownNames(), names);
    QCOMPARE(m_model->shownRows(), names.size());
    // A filter changes the rows shown, never the number of cards the table holds.
    QCOMPARE(m_model->totalRows(), 4);
}

void TestCardTable::filterFollowsAReload()
{
    // Of these, アイ and カイ contain イ; descending puts カイ first.
    QVERIFY(open({card(u"アイ"_s), card(u"アオ"_s), card(u"カイ"_s)}));
    QVERIFY(m_model->setTextFilter(*m_file, m_count, u"イ"_s, SearchMode::Exact));
    m_model->sort(int(TableColumn::HorseName), Qt::DescendingOrder);
    QCOMPARE(shownNames(), (QStringList{u"カイ"_s, u"アイ"_s}));
    // Another card comes, one goes: the filter and the order hold.
    HorseRec added = card(u"イイ"_s);
    // Records are numbered from 1, so in a file of three this adds a card at the end. Rows of the
    // table count from 0.
    QVERIFY(m_file->write(4, added));
    HorseRec renamed = card(u"オオ"_s);
    // アイ becomes オオ and drops out of the filter. The file now holds オオ, アオ, カイ, イイ, and the reload
    // must find カイ and イイ without the filter or the order being set again.
    QVERIFY(m_file->write(1, renamed));
    QVERIFY(m_file->sync());
    QVERIFY(m_model->reload(*m_file, 4));
    QCOMPARE(shownNames(), (QStringList{u"カイ"_s, u"イイ"_s}));
    QCOMPARE(m_model->totalRows(), 4);
    // A count that has changed since the read is read again whole.
    QVERIFY(m_file->write(5, card(u"イロハ"_s)));
    // The table was read with four cards and is now told of five, so it has to read the file again
    // before it searches. イロハ then stands between カイ and イイ, as ロ comes after イ.
    QVERIFY(m_model->setTextFilter(*m_file, 5, u"イ"_s, SearchMode::Exact));
    QCOMPARE(shownNames(), (QStringList{u"カイ"_s, u"イロハ"_s, u"イイ"_s}));
}

void TestCardTable::readErrorEmptiesTheTable()
{
    QVERIFY(open({card(u"ア"_s), card(u"イ"_s)}));
    m_file->close();
    // A failed read must not leave the two rows read before on show: both counts fall to 0, and
    // the reason can be had from the file, not from the model.
    QVERIFY(!m_model->reload(*m_file, 2));
    QCOMPARE(m_model->rowCount(), 0);
    QCOMPARE(m_model->totalRows(), 0);
    QVERIFY(!m_file->errorString().isEmpty());
}

void TestCardTable::cellsReadAsTheCardsDo()
{
    // Odd bytes of older files (a zero inside a field, a lone lead byte at
    // its end, codes of the extensions) and dates of every form: each cell
    // shows what the card's own field reads, without its trailing blanks.
    const std::vector<HorseRec> cards = cardsIn(generatedKfDat(400, 11u, CardMix::WithOddCards));
    QVERIFY(open(cards));
    for (int row = 0; row < int(cards.size()); ++row) {
        // The expected text comes from the card record and not from the table, so a mistake in how
        // the table packs a field cannot hide on both sides.
        for (Field f : CardTable::KeptFields) {
            const QString expected = withoutPadding(cards[size_t(row)].text(f)).toString();
            QCOMPARE(m_model->table().text(row, f), expected);
        }
        // The row must also be recognised as the card it was read from, odd bytes included.
        QVERIFY(m_model->table().holds(row, cards[size_t(row)]));
    }
}

void TestCardTable::walkOnThreadsGivesTheSameTable()
{
    // A file shared among threads is read in ranges, each into a part of
    // its own: joined, the parts make the table one thread makes.
    const std::vector<HorseRec> cards = cardsIn(generatedKfDat(700, 7u));
    QVERIFY(open(cards));
    // Part of a name in the middle of the file, found in a few cards.
    const QString text = withoutPadding(cards[350].text(Field::HorseName)).left(3).toString();
    QVERIFY(m_model->setTextFilter(*m_file, m_count, text, SearchMode::Tolerant));
    const int found = m_model->shownRows();
    // A search that found no card or every card would look right even if the threads had mixed up
    // their results.
    QVERIFY(found > 0 && found < 700);
    std::vector<QByteArray> one;
    // The table holds the cards in full while the filter is on: rows() counts all 700, shownRows()
    // only those found.
    for (int r = 0; r < m_model->table().rows(); ++r)
        one.push_back(m_model->table().rowBytes(r).toByteArray());
    QStringList shown = shownNames();
    for (int threads : {2, 3, 4}) {
        m_file->setWalkThreads(threads);
        // Makes sure the walk is really divided; if the file settled for fewer threads, the
        // comparisons below would prove nothing about joining the parts.
        QCOMPARE(m_file->walkThreads(m_count), threads);
        CardTableModel again;
        // The new model is empty, so a count of 0 agrees with it and nothing has to be read yet.
        // The filter is then applied during the reload, and the same call further down applies it
        // to a table already read: both ways must find the same cards.
        again.setTextFilter(*m_file, 0, text, SearchMode::Tolerant); // the filter, then the read
        QVERIFY(again.reload(*m_file, m_count));
        QCOMPARE(again.table().rows(), 700);
        for (int r = 0; r < 700; ++r)
            QCOMPARE(again.table().rowBytes(r).toByteArray(), one[size_t(r)]);
        QCOMPARE(again.shownRows(), found);
        QVERIFY(again.setTextFilter(*m_file, m_count, text, SearchMode::Tolerant));
        QCOMPARE(again.shownRows(), found);
        QStringList names;
        for (int r = 0; r < again.rowCount(); ++r)
            names << again.index(r, int(TableColumn::HorseName)).data().toString();
        QCOMPARE(names, shown);
    }
}

void TestCardTable::groupFiguresMatchACountOfTheirOwn_data()
{
    QTest::addColumn<int>("by");
    QTest::addColumn<int>("cardCount");
    QTest::addColumn<bool>("manyNames"); // a different sire on every other card
    // With 0 no pair gets a cell, which forces the other way of counting a cross, by ordering the
    // rows. Both ways have to give the same figures.
    QTest::addColumn<int>("crossCells"); // pairs a cross counts in a cell each
    const int cells = 1 << 18;
    QTest::newRow("sire") << int(GroupBy::Sire) << 3000 << false << cells;
    QTest::newRow("broodmare sire") << int(GroupBy::DamSire) << 3000 << false << cells;
    QTest::newRow("cross") << int(GroupBy::Cross) << 3000 << false << cells;
    QTest::newRow("cross, rows ordered") << int(GroupBy::Cross) << 3000 << false << 0;
    QTest::newRow("owner") << int(GroupBy::Owner) << 3000 << false << cells;
    // Enough cards to be counted on several threads, and more names than
    // a thread first makes room for.
    QTest::newRow("sire, many names, threads") << int(GroupBy::Sire) << 9000 << true << cells;
    QTest::newRow("cross, many names, threads") << int(GroupBy::Cross) << 9000 << true << cells;
    QTest::newRow("cross, many names, rows ordered") << int(GroupBy::Cross) << 9000 << true << 0;
}

// Counts the groups a second time from the card records with a plain map, then compares group by
// group. The card changes below come before open(), so the file and the map are made from the same
// cards.
void TestCardTable::groupFiguresMatchACountOfTheirOwn()
{
    QFETCH(int, by);
    QFETCH(int, cardCount);
    QFETCH(bool, manyNames);
    QFETCH(int, crossCells);
    const GroupBy groupBy = GroupBy(by);
    QByteArray bytes = generatedKfDat(cardCount, 33u);
    // Some records that are not numbers, and a blank sire.
    std::vector<HorseRec> cards = cardsIn(bytes);
    for (size_t i = 0; i < cards.size(); i += 17)
        cards[i].setText(Field::ResultB, u"？"_s);
    for (size_t i = 5; i < cards.size(); i += 29)
        cards[i].setText(Field::ResultA, u"１２"_s); // full-width digits are numbers
    for (size_t i = 3; i < cards.size(); i += 31)
        cards[i].setBlank(Field::Sire);
    // Every even card gets a sire of its own, 父0, 父2 and so on: 4500 names for 9000 cards. This
    // also overwrites the even cards blanked just above, such as 34; odd ones such as 3 stay
    // blank.
    if (manyNames) {
        for (size_t i = 0; i < cards.size(); i += 2)
            cards[i].setText(Field::Sire, u"父%1"_s.arg(i));
    }
    QVERIFY(open(cards));

    struct Count
    {
        int horses = 0;
        qint64 a = 0, b = 0;
        int not_ = 0;
    };
    std::map<QString, Count> expected;
    for (const HorseRec &rec : cards) {
        auto trimmed = [&](Field f) { return withoutPadding(rec.text(f)).toString(); };
        QString key;
        switch (groupBy) {
        case GroupBy::Sire: key = trimmed(Field::Sire); break;
        case GroupBy::DamSire: key = trimmed(Field::DamSire); break;
        // The tab only has to keep the two names apart. The table's own key has a zero there,
        // which is changed to a tab before the lookup.
        case GroupBy::Cross: key = trimmed(Field::Sire) + u'\t' + trimmed(Field::DamSire); break;
        default: key = trimmed(Field::OwnerName); break;
        }
        Count &c = expected[key];
        ++c.horses;
        bool okA = false, okB = false;
        // toInt() works in the C locale, so the full-width １２ set above is put into ASCII digits
        // first.
        const int a = trimmed(Field::ResultA).replace(u"１２"_s, u"12"_s).toInt(&okA);
        const int b = trimmed(Field::ResultB).toInt(&okB);
        // A card adds to both sums or to neither, so the ratio is taken over the same cards above
        // and below. An empty field fails toInt() too and counts as not counted.
        if (okA && okB) {
            c.a += a;
            c.b += b;
        } else {
            ++c.not_;
        }
    }
    const std::vector<CardGroup> groups = groupCards(m_model->table(), groupBy, size_t(crossCells));
    // Equal sizes, each key found and the horses adding up to cardCount together rule out a group
    // that is missing, split or counted twice.
    QCOMPARE(groups.size(), expected.size());
    int horses = 0;
    for (const CardGroup &g : groups) {
        QString key = Cp932::decode(g.key());
        key.replace(u'\0', u'\t');
        QVERIFY2(expected.count(key), qPrintable(key));
        const Count &c = expected[key];
        QCOMPARE(g.horses, c.horses);
        QCOMPARE(g.sumA, c.a);
        QCOMPARE(g.sumB, c.b);
        QCOMPARE(g.notCounted, c.not_);
        // With a sum of 0 there is nothing to divide by, so the ratio is compared only for other
        // sums.
        if (c.b)
            QCOMPARE(*g.ratio(), double(c.a) / double(c.b));
        horses += g.horses;
    }
    QCOMPARE(horses, cardCount);
    // In Japanese order of their names; a cross by its sire, then by its
    // broodmare sire.
    auto orderOf = [&](const CardGroup &g) {
        // A blank name is ordered by the label （空欄） and not as an empty text. Groups other than a
        // cross have no second part; value(1) then gives an empty string for each of them, and the
        // first name alone decides.
        QStringList parts = Cp932::decode(g.key()).split(QChar(u'\0'));
        for (QString &p : parts)
            if (p.isEmpty())
                p = u"（空欄）"_s;
        return std::pair{japaneseSortKey(parts.value(0)), japaneseSortKey(parts.value(1))};
    };
    for (size_t i = 1; i < groups.size(); ++i)
        QVERIFY(orderOf(groups[i - 1]) <= orderOf(groups[i]));
    // Choosing a group shows exactly its horses.
    m_model->setGroupFilter(groupBy, groups.front().key());
    QCOMPARE(m_model->shownRows(), groups.front().horses);
}

void TestCardTable::groupsSortByEveryFigure()
{
    QVERIFY(open({
        card(u"a"_s, {},
             {{Field::Sire, u"ア"_s}, {Field::ResultA, u"3"_s}, {Field::ResultB, u"4"_s}}),
        card(u"b"_s, {},
             {{Field::Sire, u"ア"_s}, {Field::ResultA, u"1"_s}, {Field::ResultB, u"x"_s}}),
        card(u"c"_s, {},
             {{Field::Sire, u"イ"_s}, {Field::ResultA, u"1"_s}, {Field::ResultB, u"10"_s}}),
        card(u"d"_s, {}, {{Field::Sire, u"ウ"_s}}),
    }));
    CardGroupsModel groups;
    groups.setGroups(GroupBy::Sire, groupCards(m_model->table(), GroupBy::Sire));
    auto names = [&] {
        QStringList out;
        for (int r = 0; r < groups.rowCount(); ++r)
            out << groups.index(r, CardGroupsModel::Name).data().toString();
        return out;
    };
    QCOMPARE(names(), (QStringList{u"ア"_s, u"イ"_s, u"ウ"_s}));
    QCOMPARE(groups.cellText(0, CardGroupsModel::Horses), u"2"_s);
    QCOMPARE(groups.cellText(0, CardGroupsModel::Sums), u"3 / 4"_s);
    QCOMPARE(groups.cellText(0, CardGroupsModel::Ratio), u"0.750"_s);
    QCOMPARE(groups.cellText(0, CardGroupsModel::NotCounted), u"1"_s);
    QCOMPARE(groups.cellText(2, CardGroupsModel::Ratio), u"－"_s);
    // ウ, without a ratio, stays last in both directions, as empty cells do in the card table.
    groups.sort(CardGroupsModel::Ratio, Qt::DescendingOrder);
    QCOMPARE(names(), (QStringList{u"ア"_s, u"イ"_s, u"ウ"_s}));
    groups.sort(CardGroupsModel::Ratio, Qt::AscendingOrder);
    QCOMPARE(names(), (QStringList{u"イ"_s, u"ア"_s, u"ウ"_s}));
    // イ and ウ have one horse each and stay in name order behind ア with two. By cards not counted,
    // イ has 0 while ア and ウ tie at 1.
    groups.sort(CardGroupsModel::Horses, Qt::DescendingOrder);
    QCOMPARE(names(), (QStringList{u"ア"_s, u"イ"_s, u"ウ"_s}));
    groups.sort(CardGroupsModel::NotCounted, Qt::AscendingOrder);
    QCOMPARE(names(), (QStringList{u"イ"_s, u"ア"_s, u"ウ"_s}));
    groups.sort(CardGroupsModel::Name, Qt::DescendingOrder);
    QCOMPARE(names(), (QStringList{u"ウ"_s, u"イ"_s, u"ア"_s}));
}

void TestCardTable::cardIsFoundAfterARenumbering()
{
    QVERIFY(open({card(u"ウ"_s, u"1"_s), card(u"イ"_s, u"2"_s), card(u"ア"_s, u"3"_s),
                  card(u"ア"_s, u"4"_s)}));
    // Taken before the file is written anew: an identity has to stand on its own once the table it
    // came from has been read again.
    const CardIdentity first = m_model->table().identity(0);  // ウ
    const CardIdentity fourth = m_model->table().identity(3); // the second ア
    // The file sorted by name, and the fourth card edited since.
    std::vector<HorseRec> sorted{card(u"ア"_s, u"3"_s),
                                 card(u"ア"_s, u"4"_s, {{Field::Jockey, u"武"_s}}),
                                 card(u"イ"_s, u"2"_s), card(u"ウ"_s, u"1"_s)};
    QVERIFY(open(sorted));
    // ウ was in row 0 and is now in row 3; its name occurs once, so the distance does not matter.
    QCOMPARE(m_model->table().find(first), std::optional<int>(3));
    // Its name and registration date are those of both ア cards: the one
    // nearest its old number.
    QCOMPARE(m_model->table().find(fourth), std::optional<int>(1));
    QVERIFY(m_model->table().holds(3, sorted[3]));
    QVERIFY(!m_model->table().holds(3, sorted[2]));
    // An identity that was never filled in finds no card.
    QCOMPARE(m_model->table().find(CardIdentity{}), std::nullopt);
}

void TestCardTable::modelPassesQtsChecks()
{
    QVERIFY(open({card(u"ア"_s), card(u"イ"_s), card(u""_s)}));
    // From here on the tester follows the model's signals and checks it at each change, so the
    // calls below are there to make rows move, vanish and return.
    QAbstractItemModelTester tester(m_model.get(),
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);
    m_model->sort(int(TableColumn::HorseName), Qt::DescendingOrder);
    QVERIFY(m_model->setTextFilter(*m_file, m_count, u"ア"_s, SearchMode::Exact));
    QVERIFY(m_model->reload(*m_file, m_count));
    m_model->setProgenyFilter(u"x"_s);
    // The progeny filter x had hidden all rows. Clearing the key filters leaves the text filter in
    // place, so one row comes back, ア, and not all three.
    m_model->clearKeyFilters();
    QCOMPARE(m_model->rowCount(), 1);
}

// The guiless main starts a QCoreApplication, so the models are tested without a display.
QTEST_GUILESS_MAIN(TestCardTable)
#include "tst_cardtable.moc"
