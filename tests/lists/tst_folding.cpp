/*
 * Tests of the tolerant card search, in which width, case and kana differences do not count,
 * against the exact search, in which they do. The first tests check fold() alone, then pairs of
 * texts searched both ways round, then a walk through a data file. The later ones place raw code
 * page 932 bytes in a card, because the matcher works on stored bytes and must still give the
 * answer that folding the decoded text gives. That plain answer comes from plainTolerant(), the
 * yardstick for both the hand-written rows and the random cards at the end.
 */
#include "common/Fixtures.h"
#include "lists/Folding.h"
#include "lists/ListLine.h"
#include "lists/ListLineSeams.h"
#include "records/Cp932.h"
#include "records/DataFile.h"
#include "records/Disk.h"

#include <QDir>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>

using namespace Qt::StringLiterals;

namespace {

// A card with every field blank but for these bytes, each put at a place
// in a field.
struct Placed
{
    // Names the field whose offset in the record is the base for the place below.
    Field field;
    // Counted in bytes from the field's start, not in characters.
    int at;
    // Bytes with a zero among them need the QByteArray constructor that takes a length; a bare
    // literal would end at the zero.
    QByteArray bytes;
};

// Starts from a blank card and copies the pieces in list order, so a later piece overwrites an
// earlier one where they overlap. Nothing checks the bounds: the place plus the byte count must
// stay inside the record, and a piece longer than its field runs into whatever the record keeps
// next.
HorseRec placedCard(const QList<Placed> &pieces)
{
    HorseRec rec = card(QString());
    for (const Placed &p : pieces)
        std::memcpy(rec.data() + fieldInfo(p.field).offset + p.at, p.bytes.constData(),
                    size_t(p.bytes.size()));
    return rec;
}

// The plain definition of the tolerant search: fold both texts, then look.
bool plainTolerant(const HorseRec &rec, const QString &typed)
{
    // The typed text passes through searchKey() before folding, so the key here is the folded
    // search key and not just the folded input.
    const QString key = fold(searchKey(typed));
    // An empty key matches every card, and the matcher is held to the same rule.
    return key.isEmpty() || fold(searchableText(rec)).contains(key);
}

} // namespace

// Registers the record type with Qt's meta-type system, so that a test table can hold whole cards
// in a column and QFETCH can take them out again.
Q_DECLARE_METATYPE(HorseRec)

class TestFolding : public QObject
{
    Q_OBJECT

private slots:
    void foldedText_data();
    void foldedText();
    void tolerantSearch_data();
    void tolerantSearch();
    void exactSearchStillTellsThemApart();
    void charactersTheCodePageLacksStayAsTyped_data();
    void charactersTheCodePageLacksStayAsTyped();
    void tolerantSearchOnTheStoredBytes_data();
    void tolerantSearchOnTheStoredBytes();
    void tolerantMatcherAgreesWithThePlainDefinition();
};

void TestFolding::foldedText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("folded");

    QTest::newRow("full-width letters, digits and signs become ASCII, letters lower case")
        << u"ＡＢＣ１２３！＠ｚ"_s << u"abc123!@z"_s;
    QTest::newRow("half-width katakana become full-width")
        << u"ｷﾀｻﾝﾌﾞﾗｯｸ"_s << u"キタサンブラック"_s;
    // Folding can shorten a text: these ten characters become five, since each letter and its mark
    // turn into one voiced or semi-voiced letter.
    QTest::newRow("half-width voiced and semi-voiced marks join their letter")
        << u"ｶﾞｷﾞﾊﾟﾎﾟｳﾞ"_s << u"ガギパポヴ"_s;
    QTest::newRow("a mark after a letter it cannot join stays a mark of its own")
        << u"ｱﾞﾏﾟ"_s << u"ア゛マ゜"_s;
    QTest::newRow("a mark with no letter before it") << u"ﾞｶ"_s << u"゛カ"_s;
    // Joining depends on the letter being half-width as stored. Here the mark only becomes
    // full-width, and since the result is folded once more in the test, カ゛ must not turn into ガ on
    // the second pass either.
    QTest::newRow("a half-width mark after a full-width letter is not joined")
        << u"カﾞ"_s << u"カ゛"_s;
    QTest::newRow("half-width punctuation and the long vowel mark")
        << u"｢ｰ｣､｡･"_s << u"「ー」、。・"_s;
    QTest::newRow("hiragana become katakana") << u"きたさん ゔぁ ゝゞ"_s << u"キタサン ヴァ ヽヾ"_s;
    QTest::newRow("Greek and Cyrillic capitals become small letters")
        << u"ΑΒΓ ДОМЁ"_s << u"αβγ домё"_s;
    QTest::newRow("the ideographic space is a blank") << u"A\u3000B"_s << u"a b"_s;
    QTest::newRow("kanji, small kana and the long vowel are kept")
        << u"北ァッー"_s << u"北ァッー"_s;
    // A general compatibility normalization such as NFKC would turn ① into 1 and ㈱ into (株), so it
    // cannot stand in for fold().
    QTest::newRow("other compatibility forms are kept") << u"①㈱￥Ⅰ"_s << u"①㈱￥Ⅰ"_s;
    QTest::newRow("a surrogate pair is kept") << u"𠮟🐎"_s << u"𠮟🐎"_s;
    QTest::newRow("empty") << QString() << QString();
}

void TestFolding::foldedText()
{
    QFETCH(QString, text);
    QFETCH(QString, folded);
    QCOMPARE(fold(text), folded);
    // Folding twice changes nothing more.
    QCOMPARE(fold(fold(text)), folded);
}

void TestFolding::tolerantSearch_data()
{
    QTest::addColumn<QString>("one");
    QTest::addColumn<QString>("other");
    QTest::addColumn<bool>("found");

    QTest::newRow("half-width katakana find full-width ones") << u"ｷﾀｻﾝ"_s << u"キタサン"_s << true;
    QTest::newRow("half-width letters find full-width ones") << u"ABC"_s << u"ＡＢＣ"_s << true;
    QTest::newRow("lower case finds upper case") << u"abc"_s << u"ABC"_s << true;
    QTest::newRow("full-width lower case finds upper case") << u"ａｂｃ"_s << u"ABC"_s << true;
    QTest::newRow("hiragana find katakana") << u"きたさん"_s << u"キタサン"_s << true;
    QTest::newRow("half-width voiced katakana find hiragana") << u"ﾊﾞﾊﾟ"_s << u"ばぱ"_s << true;
    QTest::newRow("ｳﾞ finds ヴ") << u"ｳﾞｨｸﾄ"_s << u"ヴィクト"_s << true;
    QTest::newRow("Greek cases") << u"αβγ"_s << u"ΑΒΓ"_s << true;
    QTest::newRow("Cyrillic cases") << u"дом"_s << u"ДОМ"_s << true;
    QTest::newRow("the ideographic space finds a blank") << u"A\u3000B"_s << u"A B"_s << true;
    QTest::newRow("the half-width long vowel finds the full-width one")
        << u"ｷｰ"_s << u"キー"_s << true;

    // False friends: what the folding must not join.
    QTest::newRow("an unvoiced letter does not find the voiced one") << u"ｶ"_s << u"ガ"_s << false;
    QTest::newRow("ハ does not find パ") << u"ハ"_s << u"パ"_s << false;
    QTest::newRow("a large kana does not find the small one") << u"ツ"_s << u"ッ"_s << false;
    // The half-width mark folds to the full-width ー, which is a different character from the ASCII
    // hyphen.
    QTest::newRow("the long vowel mark does not find a hyphen") << u"ｰ"_s << u"-"_s << false;
    QTest::newRow("no readings of kanji") << u"北"_s << u"キタ"_s << false;
    QTest::newRow("circled digits are not digits") << u"①"_s << u"1"_s << false;
    QTest::newRow("the full-width yen is not a backslash") << u"￥"_s << u"\\"_s << false;
    QTest::newRow("Roman numerals keep their case") << u"Ⅰ"_s << u"ⅰ"_s << false;
}

void TestFolding::tolerantSearch()
{
    QFETCH(QString, one);
    QFETCH(QString, other);
    QFETCH(bool, found);

    // Both ways round: each typed, the other on the card.
    const HorseRec oneCard = card(one);
    const HorseRec otherCard = card(other);
    // Makes sure both texts survived being stored in the code page, as a '?' in place of a
    // character would make the searches below meaningless. The name field may hold padding after
    // the text, hence startsWith and not equality.
    QVERIFY(oneCard.text(Field::HorseName).startsWith(one));
    QVERIFY(otherCard.text(Field::HorseName).startsWith(other));
    // A match must not depend on which form was typed and which was stored, so each row is tried
    // in both directions with the same expected result.
    QCOMPARE(FoldedMatcher(one).matches(otherCard), found);
    QCOMPARE(FoldedMatcher(other).matches(oneCard), found);
    QCOMPARE(plainTolerant(otherCard, one), found);
    // The exact search keeps them apart.
    QVERIFY(!CardMatcher(one).matches(otherCard));
    QVERIFY(!CardMatcher(other).matches(oneCard));
}

void TestFolding::exactSearchStillTellsThemApart()
{
    // The walk with no mode is the exact search: case, width and kana differ.
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    // The three cards hold the same name in full-width katakana, half-width katakana and hiragana,
    // so only the second equals the typed key exactly.
    writeRecords(tmp.path() + u'/', {card(u"キタサン"_s), card(u"ｷﾀｻﾝ"_s), card(u"きたさん"_s)});
    LocalDisk disk;
    DataFile file(disk);
    QVERIFY(file.open(tmp.path() + u'/'));
    HorseRec rec;
    QStringList lines;
    QVERIFY(searchListLines(file, 3, u"ｷﾀｻﾝ", rec, lines));
    // The 2 is the number of the second card written, so the lines count cards from 1.
    QCOMPARE(lines, QStringList{listLine(card(u"ｷﾀｻﾝ"_s), 2)});
    // The same list is passed again while it still holds one line. The size of 3 below shows that
    // the search replaces its content; appending would give 4.
    QVERIFY(searchListLines(file, 3, u"ｷﾀｻﾝ", rec, lines, SearchMode::Tolerant));
    QCOMPARE(lines.size(), 3);
}

void TestFolding::charactersTheCodePageLacksStayAsTyped_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("found");

    // A card saved with a character the code page lacks holds '?' for it.
    const QByteArray question("Jos? ?");
    QTest::newRow("a snowman finds no '?'") << u"☃"_s << question << false;
    QTest::newRow("a character outside the BMP finds no '?'") << u"𠮟"_s << question << false;
    QTest::newRow("a horse emoji finds no '?'") << u"🐎"_s << question << false;
    QTest::newRow("an accented letter finds no '?'") << u"José"_s << question << false;
    // Keeps the rows above honest: '?' itself must remain searchable, so a matcher cannot pass
    // them by refusing every '?'.
    QTest::newRow("a typed '?' still finds one") << u"s?"_s << question << true;
    // A damaged pair reads as U+FFFD.
    QTest::newRow("U+FFFD finds the damaged card")
        << u"A\uFFFD"_s << QByteArray("A\x85\x40") << true;
    // The reverse of the row above it: a damaged pair and a stored '?' are different characters in
    // both directions.
    QTest::newRow("U+FFFD finds no '?'") << u"\uFFFD"_s << question << false;
    QTest::newRow("'?' finds no damaged pair") << u"?"_s << QByteArray("A\x85\x40") << false;
    // The wave dash an input method on Linux types finds the stored form.
    QTest::newRow("〜 typed finds ～ stored")
        << u"ナイス\u301C"_s << QByteArray("\x83\x69\x83\x43\x83\x58\x81\x60") << true;
}

void TestFolding::charactersTheCodePageLacksStayAsTyped()
{
    QFETCH(QString, typed);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, found);

    HorseRec rec = card(QString());
    // The bytes are put in the field directly, because a damaged pair such as 85 40 could not be
    // made by encoding a text.
    putBytes(rec, Field::Pass, bytes);
    // Both matchers share one expected result here, unlike in tolerantSearch(): no row depends on
    // folding, so tolerance must not change the answer.
    QCOMPARE(CardMatcher(typed).matches(rec), found);
    QCOMPARE(FoldedMatcher(typed).matches(rec), found);
}

void TestFolding::tolerantSearchOnTheStoredBytes_data()
{
    QTest::addColumn<HorseRec>("rec");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("found");

    // The text runs from RunStyle on to Code, which the record keeps
    // further on, past fields the search does not look in.
    const int runStyleLast = fieldInfo(Field::RunStyle).width - 1;
    // B6 is half-width ｶ and DE the half-width voiced mark. They lie apart in the record but are
    // neighbours in the searched text, where they read as ｶﾞ and fold to ガ.
    const HorseRec acrossToCode =
        placedCard({{Field::RunStyle, runStyleLast, "\xb6"}, {Field::Code, 0, "\xde"}});
    QTest::newRow("a half-width letter takes in the mark that starts the next field of the text")
        << acrossToCode << u"ガ"_s << true;
    QTest::newRow("the letter taken with its mark is not found unvoiced")
        << acrossToCode << u"カ"_s << false;
    QTest::newRow("a mark taken in is not found on its own") << acrossToCode << u"ﾞ"_s << false;
    // The mark in BodyWeight follows the ｶ in the record but is not in the searched text, so the
    // text goes on with X and folds to カx. A matcher reading straight on through the record would
    // see ガ.
    QTest::newRow("the field after RunStyle in the record does not go on with it")
        << placedCard({{Field::RunStyle, runStyleLast, "\xb6"},
                       {Field::BodyWeight, 0, "\xde"},
                       {Field::Code, 0, "X"}})
        << u"ｶx"_s << true;
    QTest::newRow("a mark at a field's start after a letter that takes none stays a mark")
        << placedCard({{Field::RunStyle, runStyleLast, "\xb1"}, {Field::Code, 0, "\xde"}})
        << u"ｱﾞ"_s << true;

    // A zero byte ends a field's text; the text goes on with the next field.
    QTest::newRow("a letter before a zero takes in the mark of the next field") << placedCard(
        {{Field::HorseName, 0, QByteArray("\xb6\0\xb1", 3)}, {Field::OwnerName, 0, "\xde"}})
                                                                                << u"が"_s << true;
    // CA is half-width ﾊ in the last byte of the name and DF the semi-voiced mark. The owner field
    // starts with a zero and adds nothing, so the two meet and fold to パ.
    QTest::newRow("a letter takes in a mark past a field with no text")
        << placedCard({{Field::HorseName, 19, "\xca"},
                       {Field::OwnerName, 0, QByteArray("\0", 1)},
                       {Field::EMail, 0, "\xdf"}})
        << u"パ"_s << true;
    QTest::newRow("a mark at a field's start is taken in past a field with no text")
        << placedCard({{Field::HorseName, 19, "\xca"},
                       {Field::OwnerName, 0, QByteArray("\0", 1)},
                       {Field::EMail, 0, "\xdf"}})
        << u"ﾟ"_s << false;
    QTest::newRow("the bytes after a zero are no text")
        << placedCard({{Field::HorseName, 0, QByteArray("A\0\xb6\xc0", 4)}}) << u"カタ"_s << false;
    // The stored key mixes forms: half-width ｷﾀ before the zero, full-width サン in the next field.
    // Together they fold to キタサン, as does the typed hiragana.
    QTest::newRow("a key running on past a zero into the next field")
        << placedCard({{Field::HorseName, 0, QByteArray("\xb7\xc0\0", 3)},
                       {Field::OwnerName, 0, "\x83\x54\x83\x93"}})
        << u"きたさん"_s << true;

    // Places inside a two-byte code are no starts.
    QTest::newRow("a half-width letter's byte as a trail byte is not the letter")
        << placedCard({{Field::Pass, 0, "\x82\xb6"}}) << u"ｶ"_s << false;
    // The pair 82 B6 is じ, which folds to ジ just as the typed ｼﾞ does.
    QTest::newRow("the pair with that trail byte is found in its own forms")
        << placedCard({{Field::Pass, 0, "\x82\xb6"}}) << u"ｼﾞ"_s << true;
    // 82 61 is full-width Ｂ, whose second byte equals ASCII 'a'. A plain byte search would stop
    // there and wrongly report a match.
    QTest::newRow("a letter's byte as a trail byte is not the letter")
        << placedCard({{Field::Pass, 0, "\x82\x61\x81\x40"}}) << u"a"_s << false;
    // After turning down the 61 inside Ｂ, the matcher must go on looking: the last byte is a real
    // 'a'.
    QTest::newRow("a letter's byte as a trail byte, its own form further on")
        << placedCard({{Field::Pass, 0, "\x82\x61\x81\x40\x61"}}) << u"a"_s << true;
    // J is byte 4A, and 83 4A would be カ. Each field is decoded by itself, so the lead byte at the
    // name's end must not swallow the J; this row and the next check both sides of that.
    QTest::newRow("a lone lead byte at a field's end keeps the next field's first byte")
        << placedCard({{Field::HorseName, 19, "\x83"}, {Field::OwnerName, 0, "J"}}) << u"j"_s
        << true;
    QTest::newRow("a lone lead byte and the next field's byte are no pair")
        << placedCard({{Field::HorseName, 19, "\x83"}, {Field::OwnerName, 0, "J"}}) << u"カ"_s
        << false;
    QTest::newRow("a key from one field into the next")
        << placedCard({{Field::HorseName, 18, "\xb7\xc0"}, {Field::OwnerName, 0, "\xbb\xdd"}})
        << u"キタサン"_s << true;
    // Ａ stands at the very end of the searched text, so there is no blank left for the key's
    // second character. The matcher must not read on past the text to find one.
    QTest::newRow("a key running past the end of the text")
        << placedCard({{Field::KfMark, 12, "\x82\x60"}}) << u"Ａ "_s << false;
    // Blanks at the key's start are looked for before the character after
    // them, in earlier fields too.
    const QByteArray ki("\x83\x4c");
    // The name holds ABC and then padding, so a blank comes directly before キ although the key's
    // two characters lie in different fields.
    QTest::newRow("a blank of a field's padding before the next field's text")
        << placedCard({{Field::HorseName, 0, "ABC"}, {Field::OwnerName, 0, ki}}) << u" キ"_s
        << true;
    QTest::newRow("an ideographic space typed finds a blank")
        << placedCard({{Field::HorseName, 0, "ABC"}, {Field::OwnerName, 0, ki}}) << u"\u3000き"_s
        << true;
    // The 17 letters, one blank and the two bytes of the ideographic space fill the name's 20
    // bytes. Both kinds of space fold to a blank, which gives exactly two before キ.
    QTest::newRow("a blank and an ideographic space stored before a field's text")
        << placedCard(
               {{Field::HorseName, 0, "ABCDEFGHIJKLMNOPQ \x81\x40"}, {Field::OwnerName, 0, ki}})
        << u"  キ"_s << true;
    // Same card with three blanks typed: the third place back holds Q, so the match fails.
    QTest::newRow("one blank too many before a field's text") << placedCard(
        {{Field::HorseName, 0, "ABCDEFGHIJKLMNOPQ \x81\x40"}, {Field::OwnerName, 0, ki}})
                                                              << u"   キ"_s << false;
    // Read from the left, 82 81 is ａ and 40 is '@'. Looking back from キ, the last two bytes look
    // like an ideographic space, so the matcher has to know where characters start.
    QTest::newRow("81 40 that is a trail byte and '@' is no blank") << placedCard(
        {{Field::HorseName, 0, "ABCDEFGHIJKLMNOPQ\x82\x81\x40"}, {Field::OwnerName, 0, ki}})
                                                                    << u" キ"_s << false;
    // The zero ends the name after its blank, so the blank and キ are neighbours in the text.
    QTest::newRow("a blank before a zero goes on with the next field")
        << placedCard({{Field::HorseName, 0, QByteArray("AB \0", 4)}, {Field::OwnerName, 0, ki}})
        << u" キ"_s << true;
    // Here the zero comes first: the text of the name is AB, and B stands directly before キ.
    QTest::newRow("a blank after a zero is no text")
        << placedCard({{Field::HorseName, 0, QByteArray("AB\0 ", 4)}, {Field::OwnerName, 0, ki}})
        << u" キ"_s << false;
    // キ is the first character of the text. The look back for a blank must stop there and not
    // leave the record.
    QTest::newRow("blanks and a key from the first byte of the text")
        << placedCard({{Field::HorseName, 0, ki}}) << u" キ"_s << false;

    // NEC-selected and IBM codes of one character find each other.
    QTest::newRow("the NEC-selected code finds the IBM one")
        << placedCard({{Field::Pass, 0, "\xfa\x5c"}}) << Cp932::decode("\xed\x40") << true;
}

void TestFolding::tolerantSearchOnTheStoredBytes()
{
    QFETCH(HorseRec, rec);
    QFETCH(QString, typed);
    QFETCH(bool, found);

    // Checks the row's expected result against the plain definition first, so a failure here
    // points at the row or at fold(), and one on the next line at the matcher.
    QCOMPARE(plainTolerant(rec, typed), found);
    QCOMPARE(FoldedMatcher(typed).matches(rec), found);
}

void TestFolding::tolerantMatcherAgreesWithThePlainDefinition()
{
    // The matcher looks at raw bytes before it decodes and folds. On cards
    // built from awkward bytes (each form of a folded character, half-width
    // letters and their marks, damaged pairs, lone lead bytes, zero bytes),
    // it must agree with folding both texts and looking.
    const QList<QByteArray> pieces = {
        "A",
        "a",
        " ",
        "?",
        QByteArray("\x82\x60"),
        QByteArray("\x82\x81"),
        QByteArray("\xb6"),
        QByteArray("\xde"),
        QByteArray("\xdf"),
        QByteArray("\xca"),
        QByteArray("\x83\x4a"),
        QByteArray("\x83\x4b"),
        QByteArray("\x82\xa9"),
        QByteArray("\x82\xaa"),
        QByteArray("\x81\x4a"),
        QByteArray("\x81\x40"),
        QByteArray("\x83\x70"),
        QByteArray("\x85\x40"),
        QByteArray("\x83"),
        QByteArray("\0", 1),
        QByteArray("\x81\x60"),
        "~",
        QByteArray("\x83\x9f"),
        QByteArray("\x83\xbf"),
        QByteArray("\x84\x40"),
        QByteArray("\x84\x70"),
        QByteArray("\xed\x40"),
        QByteArray("\xfa\x5c"),
    };
    // A constant seed gives the same cards and keys on every run, so the card number in a failure
    // message can be reached again.
    QRandomGenerator rng(2024);
    int matched = 0;
    int checked = 0;
    for (int i = 0; i < 1500; ++i) {
        HorseRec rec = card(QString());
        const int count = 1 + int(rng.bounded(14));
        // Pieces may land on top of each other, and one can overwrite half of an earlier pair.
        // That leaves lone lead bytes and stray trail bytes beyond those in the list.
        for (int k = 0; k < count; ++k) {
            const QByteArray &p = pieces.at(int(rng.bounded(pieces.size())));
            // Mostly in the searched fields at the start of the record.
            const int at = int(rng.bounded(k % 3 == 0 ? HorseRec::Size : 80));
            // Cuts a piece that would pass the end of the record: a two-byte piece placed at the
            // last byte writes only its first. At least one byte is always copied, since the place
            // is below the record's size.
            const int n = int(std::min<qsizetype>(p.size(), HorseRec::Size - at));
            std::memcpy(rec.data() + at, p.constData(), size_t(n));
        }
        const QString text = searchableText(rec);
        QStringList keys;
        for (int k = 0; k < 3; ++k) {
            // The bound is kept at 1 or more even if a card has no text; the piece is then empty.
            const int at = int(rng.bounded(qMax<qsizetype>(1, text.size())));
            // Keys of one to four units cut from the card's own text make sure that many keys have
            // something to find.
            QString piece = text.mid(at, 1 + int(rng.bounded(4)));
            // Typed in another form: hiragana for katakana, upper for lower.
            if (k == 1)
                piece = piece.toUpper();
            keys << piece;
        }
        // Two random pieces, each decoded by itself, make keys that need not occur in the card and
        // so exercise the answer no.
        for (int k = 0; k < 3; ++k)
            keys << Cp932::decode(pieces.at(int(rng.bounded(pieces.size()))))
                        + Cp932::decode(pieces.at(int(rng.bounded(pieces.size()))));
        // Tried on each card: a voiced letter, a half-width letter that must not be found when its
        // mark follows, and the character that damaged pairs decode to.
        keys << u"ガ"_s << u"ｶ"_s << u"\uFFFD"_s;
        for (const QString &key : std::as_const(keys)) {
            FoldedMatcher matcher(key);
            const bool expected = plainTolerant(rec, key);
            // QFAIL leaves the test at the first disagreement. The key is printed as the hex of
            // its UTF-16 bytes in memory order, since awkward characters may not print: ガ, U+30AC,
            // shows as ac30 on a little-endian machine.
            if (matcher.matches(rec) != expected)
                QFAIL(qPrintable(
                    QStringLiteral("card %1, key %2: expected %3")
                        .arg(i)
                        .arg(QString::fromLatin1(
                            QByteArray(reinterpret_cast<const char *>(key.utf16()), key.size() * 2)
                                .toHex()))
                        .arg(expected)));
            // The expected result adds 1 for a match and 0 otherwise.
            matched += expected;
            ++checked;
        }
    }
    // Guards against a test that passes because nearly every answer is the same. With 9 keys on
    // each of 1500 cards there are 13500 checks, so the matches must number more than 2700 and
    // fewer than 10800. Changing the pieces or the keys can move this share.
    QVERIFY2(matched > checked / 5 && matched < checked * 4 / 5,
             qPrintable(QStringLiteral("%1 of %2 matched").arg(matched).arg(checked)));
}

// Runs the tests with a QCoreApplication and no GUI.
QTEST_GUILESS_MAIN(TestFolding)
#include "tst_folding.moc"
