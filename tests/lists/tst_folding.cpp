/*
 * Checks the folding of text and the two searches built on horse cards: the exact one
 * (CardMatcher) and the tolerant one (FoldedMatcher). The tests go from fold() on plain strings,
 * through cards made from names, to cards made byte by byte and at random. Where the matcher works
 * on raw bytes, its answer is held against plainTolerant, a slow reference that decodes and folds
 * everything. Three tests also write a data file to a temporary directory and run searchListLines
 * over it, as record order and list lines matter there. No test leaves state for another.
 */
#include "common/Fixtures.h"
#include "common/GeneratedKfDat.h"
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
    // Fixes the base: the bytes go to this field's offset in the record plus at.
    Field field;
    // Counted in bytes, not characters, from the start of the field. For a 20-byte field, 18 is
    // where a two-byte code must start to end flush with the field.
    int at;
    // Raw CP932 bytes. A piece that holds a zero byte needs the QByteArray constructor with a
    // length, since the one without stops at the first zero.
    QByteArray bytes;
};

// Copies the pieces in list order, so a later one overwrites an earlier one where they overlap.
// Nothing is checked: at plus the size of the bytes must stay inside the record, and a piece
// longer than its field runs on into whatever the record keeps next.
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
    // The typed text passes through searchKey before it is folded, and the card's searched fields
    // are folded as one joined text. That is why a key may start in one field and end in the next.
    const QString key = fold(searchKey(typed));
    // A key that folds to nothing matches whatever the card holds, and the card's text is then not
    // built at all.
    return key.isEmpty() || fold(searchableText(rec)).contains(key);
}

} // namespace

// Needed for the HorseRec column that tolerantSearchOnTheStoredBytes_data adds and its test
// fetches. The macro has to stay at global scope, outside the unnamed namespace above.
Q_DECLARE_METATYPE(HorseRec)

class TestFolding : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs the private slots as tests in this order. A slot whose name ends in _data is no
    // test: it runs first and fills the table for the slot of the same name without the ending,
    // which then runs once for each row.
    void foldedText_data();
    void foldedText();
    void tolerantSearch_data();
    void tolerantSearch();
    void voicedLettersAndTheirParts_data();
    void voicedLettersAndTheirParts();
    void tolerantFindsWhatTheExactSearchFinds_data();
    void tolerantFindsWhatTheExactSearchFinds();
    void tolerantFindsWhatTheExactSearchFindsInALargeFile();
    void exactSearchStillTellsThemApart();
    void charactersTheCodePageLacksStayAsTyped_data();
    void charactersTheCodePageLacksStayAsTyped();
    void tolerantSearchOnTheStoredBytes_data();
    void tolerantSearchOnTheStoredBytes();
    void tolerantMatcherAgreesWithThePlainDefinition();
};

// Pins the exact output of fold(), so a change in what is joined or kept shows here before it
// shows as a search that finds too much or too little.
void TestFolding::foldedText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("folded");

    // Two steps meet in one character: Ａ is U+FF21, which is 0xFEE0 above the ASCII A, and the A
    // then becomes a.
    QTest::newRow("full-width letters, digits and signs become ASCII, letters lower case")
        << u"ＡＢＣ１２３！＠ｚ"_s << u"abc123!@z"_s;
    QTest::newRow("half-width katakana become full-width, the marks spacing ones")
        << u"ｷﾀｻﾝﾌﾞﾗｯｸ"_s << u"キタサンフ゛ラック"_s;
    // Folding can lengthen a text: these 5 units become 10, as ガ turns into カ and ゛. Offsets in
    // the folded text are therefore no offsets in the original.
    QTest::newRow("voiced and semi-voiced letters are taken apart into letter and mark")
        << u"ガギパポヴ"_s << u"カ゛キ゛ハ゜ホ゜ウ゛"_s;
    // Here 10 units stay 10, because half-width text already keeps the mark as a character of its
    // own. Both forms meet in the taken-apart spelling.
    QTest::newRow("half-width letters and marks come out as the full-width letters do")
        << u"ｶﾞｷﾞﾊﾟﾎﾟｳﾞ"_s << u"カ゛キ゛ハ゜ホ゜ウ゛"_s;
    QTest::newRow("a mark after a letter that has no voiced form") << u"ｱﾞﾏﾟ"_s << u"ア゛マ゜"_s;
    QTest::newRow("a mark with no letter before it") << u"ﾞｶ"_s << u"゛カ"_s;
    QTest::newRow("a half-width mark after a full-width letter") << u"カﾞ"_s << u"カ゛"_s;
    QTest::newRow("the combining marks are the spacing ones")
        << u"ト\u3099ハ\u309A"_s << u"ト゛ハ゜"_s;
    QTest::newRow("half-width punctuation and the long vowel mark")
        << u"｢ｰ｣､｡･"_s << u"「ー」、。・"_s;
    // The iteration marks follow the same rule as the letters: ゝ becomes ヽ, and the voiced ゞ
    // becomes ヽ and ゛. With ゔ taken apart too, 10 units grow to 12.
    QTest::newRow("hiragana become katakana")
        << u"きたさん ゔぁ ゝゞ"_s << u"キタサン ウ゛ァ ヽヽ゛"_s;
    QTest::newRow("Greek and Cyrillic capitals become small letters")
        << u"ΑΒΓ ДОМЁ"_s << u"αβγ домё"_s;
    QTest::newRow("the ideographic space is a blank") << u"A\u3000B"_s << u"a b"_s;
    QTest::newRow("kanji, small kana and the long vowel are kept")
        << u"北ァッー"_s << u"北ァッー"_s;
    // Rules out a general compatibility normalisation such as NFKC in fold(), which would turn ①
    // into 1 and ㈱ into (株).
    QTest::newRow("other compatibility forms are kept") << u"①㈱￥Ⅰ"_s << u"①㈱￥Ⅰ"_s;
    QTest::newRow("a surrogate pair is kept") << u"𠮟🐎"_s << u"𠮟🐎"_s;
    QTest::newRow("empty") << QString() << QString();
}

void TestFolding::foldedText()
{
    // QFETCH looks a column up by the variable's name, so name and type here must match the
    // addColumn call.
    QFETCH(QString, text);
    QFETCH(QString, folded);
    QCOMPARE(fold(text), folded);
    // Folding twice changes nothing more.
    QCOMPARE(fold(fold(text)), folded);
}

// Each row is tried in both directions, so a true row needs two texts that fold to the same
// string. Pairs that match one way only belong in voicedLettersAndTheirParts_data. The two texts
// must also differ as stored, because the exact search has to fail on every row.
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
    QTest::newRow("a voiced letter is not the semi-voiced one") << u"ﾊﾞ"_s << u"パ"_s << false;
    QTest::newRow("a large kana does not find the small one") << u"ツ"_s << u"ッ"_s << false;
    QTest::newRow("the long vowel mark does not find a hyphen") << u"ｰ"_s << u"-"_s << false;
    QTest::newRow("no readings of kanji") << u"北"_s << u"キタ"_s << false;
    QTest::newRow("circled digits are not digits") << u"①"_s << u"1"_s << false;
    QTest::newRow("the full-width yen is not a backslash") << u"￥"_s << u"\\"_s << false;
    // Unicode pairs Ⅰ and ⅰ as upper and lower case, U+2160 and U+2170, but fold() lowers no Roman
    // numerals, so a blanket toLower() in it would break this row.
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
    // Makes sure the name survived being stored. A character lost or cut on the way would make a
    // "not found" below pass for the wrong reason. startsWith leaves room for the padding after
    // the name.
    QVERIFY(oneCard.text(Field::HorseName).startsWith(one));
    QVERIFY(otherCard.text(Field::HorseName).startsWith(other));
    QCOMPARE(FoldedMatcher(one).matches(otherCard), found);
    QCOMPARE(FoldedMatcher(other).matches(oneCard), found);
    // Ties the table to the reference as well, so the expected value and the definition cannot
    // drift apart.
    QCOMPARE(plainTolerant(otherCard, one), found);
    // The exact search keeps them apart.
    QVERIFY(!CardMatcher(one).matches(otherCard));
    QVERIFY(!CardMatcher(other).matches(oneCard));
}

// These pairs are searched one way only, typed in name, because containment is lopsided: カ lies
// inside カ゛, but カ゛ does not lie inside カ.
void TestFolding::voicedLettersAndTheirParts_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("found");

    // A voiced letter is its letter and its mark: the letter alone finds
    // it, the voiced letter does not find the letter alone.
    QTest::newRow("ｶ finds ガ") << u"ｶ"_s << u"ガ"_s << true;
    QTest::newRow("カ finds が") << u"カ"_s << u"が"_s << true;
    QTest::newRow("ハ finds パ") << u"ハ"_s << u"パ"_s << true;
    QTest::newRow("ウ finds ヴ") << u"ウ"_s << u"ヴ"_s << true;
    QTest::newRow("ガ does not find カ") << u"ガ"_s << u"カ"_s << false;
    QTest::newRow("ﾊﾟ does not find ハ") << u"ﾊﾟ"_s << u"ハ"_s << false;
    QTest::newRow("a name typed up to a voiced letter's letter finds the full-width name")
        << u"ｷﾀｻﾝﾌ"_s << u"キタサンブラック"_s << true;
    // The key folds to キタサンフア and the name to キタサンフ゛ラック. Both agree up to フ, then ア meets ゛. A
    // matcher that accepts フ as the first half of ブ must still compare what follows.
    QTest::newRow("a key that ends with the letter of a voiced letter, the next unit differs")
        << u"ｷﾀｻﾝﾌｱ"_s << u"キタサンブラック"_s << false;
    QTest::newRow("the half-width mark finds a full-width voiced letter")
        << u"ﾞ"_s << u"ド"_s << true;
    QTest::newRow("the spacing mark finds a half-width voiced letter")
        << u"゛"_s << u"ﾄﾞ"_s << true;
    QTest::newRow("the semi-voiced mark does not find a voiced letter")
        << u"ﾟ"_s << u"ド"_s << false;
    // The match starts halfway through a stored character: デ folds to テ゛, and the key ゛ーケ゛ハ begins
    // at its second unit.
    QTest::newRow("a key that starts with a mark, inside a full-width name")
        << u"ﾞｰｹﾞﾊ"_s << u"デーゲハバン"_s << true;
    QTest::newRow("a letter and the spacing mark typed find the voiced letter")
        << u"ト゛"_s << u"ド"_s << true;
    QTest::newRow("the voiced letter finds a letter and the spacing mark stored")
        << u"ド"_s << u"ト゛"_s << true;
    QTest::newRow("the combining mark typed finds the voiced letter")
        << u"ト\u3099"_s << u"ﾄﾞ"_s << true;
}

void TestFolding::voicedLettersAndTheirParts()
{
    QFETCH(QString, typed);
    QFETCH(QString, name);
    QFETCH(bool, found);

    const HorseRec rec = card(name);
    QVERIFY(rec.text(Field::HorseName).startsWith(name));
    QCOMPARE(FoldedMatcher(typed).matches(rec), found);
    QCOMPARE(plainTolerant(rec, typed), found);
    // In the middle of another field too, after text that cannot join.
    HorseRec inPass = card(u"Z"_s);
    // Ａ and Ｂ fold to a and b, which no key here holds, so they cannot add a hit or spoil one.
    // They only move the name two bytes into the field and put text right behind it.
    inPass.setText(Field::Pass, u"Ａ"_s + name + u"Ｂ"_s);
    QCOMPARE(FoldedMatcher(typed).matches(inPass), found);
}

void TestFolding::tolerantFindsWhatTheExactSearchFinds_data()
{
    // In half-width text ｶ is a plain substring of ｶﾞ, so the exact search finds it. In full-width
    // text ガ is one character, which is why the exact search must miss the third column while the
    // tolerant one finds it.
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("halfWidth");
    QTest::addColumn<QString>("fullWidth");

    // Texts typed up to, or from, a half-width mark: the exact search finds
    // the half-width card, so the tolerant one must, and the full-width one.
    QTest::newRow("ｳｲﾝﾄ, cut before the mark of ﾄﾞ")
        << u"ｳｲﾝﾄ"_s << u"ｳｲﾝﾄﾞｳｵｰｶｰ"_s << u"ウインドウオーカー"_s;
    QTest::newRow("ﾃﾞｰｹﾞﾊ, cut before the mark of ﾊﾞ")
        << u"ﾃﾞｰｹﾞﾊ"_s << u"ﾃﾞｰｹﾞﾊﾞﾝ"_s << u"デーゲバン"_s;
    QTest::newRow("ﾞ alone") << u"ﾞ"_s << u"ｶﾞﾗﾊﾟｺﾞｽ"_s << u"ガラパゴス"_s;
    QTest::newRow("ｶ alone, the letter of ｶﾞ") << u"ｶ"_s << u"ｶﾞﾗﾊﾟｺﾞｽ"_s << u"ガラパゴス"_s;
    // The full-width name folds to カ゛ラハ゜コ゛ス, so the key ゜コ゛ starts at the second half of パ and
    // ends with the second half of ゴ.
    QTest::newRow("from a mark on") << u"ﾟｺﾞ"_s << u"ｶﾞﾗﾊﾟｺﾞｽ"_s << u"ガラパゴス"_s;
    QTest::newRow("a semi-voiced letter's letter") << u"ﾗﾊ"_s << u"ｶﾞﾗﾊﾟｺﾞｽ"_s << u"ガラパゴス"_s;
}

void TestFolding::tolerantFindsWhatTheExactSearchFinds()
{
    QFETCH(QString, typed);
    QFETCH(QString, halfWidth);
    QFETCH(QString, fullWidth);

    const HorseRec half = card(halfWidth);
    const HorseRec full = card(fullWidth);
    // The premise comes first: if the exact search missed the half-width card, the row would prove
    // nothing about the tolerant one.
    QVERIFY(CardMatcher(typed).matches(half));
    QVERIFY(FoldedMatcher(typed).matches(half));
    QVERIFY(FoldedMatcher(typed).matches(full));
    QVERIFY(!CardMatcher(typed).matches(full));

    // Through the search of a file, as the window makes it.
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    // The card "Other" takes record 1 and matches no key, so the hits stand at records 2 and 3.
    // Records are counted from 1, and listLine below is given those numbers.
    writeRecords(tmp.path() + u'/', {card(u"Other"_s), half, full});
    LocalDisk disk;
    DataFile file(disk);
    QVERIFY(file.open(tmp.path() + u'/'));
    HorseRec rec;
    QStringList exact;
    QStringList tolerant;
    QVERIFY(searchListLines(file, 3, typed, rec, exact));
    QVERIFY(searchListLines(file, 3, typed, rec, tolerant, SearchMode::Tolerant));
    QCOMPARE(exact, QStringList{listLine(half, 2)});
    QCOMPARE(tolerant, (QStringList{listLine(half, 2), listLine(full, 3)}));
}

void TestFolding::tolerantFindsWhatTheExactSearchFindsInALargeFile()
{
    // 200 texts drawn from a collection of 32,767 cards, odd bytes among
    // them: every prefix of half-width names that hold a mark (cut before
    // and after each mark), full-width names cut inside a voiced letter,
    // and pieces of any searched text at any place.
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString dir = tmp.path() + u'/';
    // The largest value a qint16 holds, and record numbers are passed as qint16. A larger count
    // would wrap in the casts below.
    constexpr int Cards = 32767;
    QVERIFY(generateKfDat(dir + u"KF.DAT"_s, Cards, 20261220u, CardMix::WithOddCards));
    LocalDisk disk;
    DataFile file(disk);
    QVERIFY(file.open(dir));
    // A count that could not be had becomes -1, which fails the comparison.
    QCOMPARE(file.count().value_or(-1), qint16(Cards));

    // The names of each kind, from the whole file.
    const auto isMark = [](QChar c) { return c == QChar(0xFF9E) || c == QChar(0xFF9F); };
    // ガ has a canonical decomposition, カ and U+3099. Plain and small kana have none, and
    // half-width letters have one of another kind (narrow), so they do not count as voiced here.
    const auto isVoiced = [](QChar c) { return c.decompositionTag() == QChar::Canonical; };
    QStringList halfNames;
    QStringList fullNames;
    HorseRec rec;
    // The counter has to be an int: after the last card it becomes 32768, which a qint16 cannot
    // hold, and the loop would not end.
    for (int n = 1; n <= Cards; ++n) {
        QVERIFY(file.read(qint16(n), rec));
        const QString name = rec.text(Field::HorseName).trimmed();
        // The test for more than one character must come before front(), which an empty name does
        // not have. The search for a voiced letter starts at the second character, so the cut made
        // later leaves at least one whole character in front of it.
        if (std::any_of(name.begin(), name.end(), isMark))
            halfNames << name;
        else if (name.size() > 1 && name.front().unicode() >= 0x30A1
                 && name.front().unicode() <= 0x30FC
                 && std::any_of(name.begin() + 1, name.end(), isVoiced))
            fullNames << name;
    }
    // Names are drawn from both lists by index below, so neither may be empty. A hundred also
    // keeps the draws varied.
    QVERIFY(halfNames.size() > 100);
    QVERIFY(fullNames.size() > 100);

    QStringList texts{u"ﾞ"_s, u"ｶ"_s, u"ﾟ"_s, u"ｶﾞ"_s};
    // A fixed seed draws the same texts in each run, so a failure can be repeated.
    QRandomGenerator rng(30);
    int cutBeforeMark = 0;
    // Names are taken whole, with all their prefixes, until at least ten prefixes end right before
    // a mark. ｶﾞﾗﾊﾟ adds 5 texts and counts twice, for ｶ and for ｶﾞﾗﾊ.
    while (cutBeforeMark < 10) {
        const QString name = halfNames.at(rng.bounded(int(halfNames.size())));
        for (qsizetype n = 1; n <= name.size(); ++n) {
            texts << name.first(n);
            // The size is tested first because the last prefix is the whole name, with no
            // character after it to look at.
            cutBeforeMark += n < name.size() && isMark(name.at(n));
        }
    }
    // A full-width name typed up to the letter of its first voiced letter
    // (キタサンフ for キタサンブラック).
    for (int i = 0; i < 20; ++i) {
        const QString name = fullNames.at(rng.bounded(int(fullNames.size())));
        // The search cannot run off the end, since a name enters fullNames only with a voiced
        // letter after its first character. For キタサンブラック it gives 4, and the next line puts フ, the
        // first part of ブ, behind the first 4 characters.
        const qsizetype at = std::find_if(name.begin() + 1, name.end(), isVoiced) - name.begin();
        texts << name.first(at) + name.at(at).decomposition().at(0);
    }
    // Random pieces fill the list up. They are 1 to 6 units long, shorter at the end of the text,
    // and may span two fields. Adding 1 to the draw gives record numbers 1 to 32767.
    while (texts.size() < 200) {
        QVERIFY(file.read(qint16(1 + rng.bounded(Cards)), rec));
        const QString text = searchableText(rec);
        texts << text.mid(rng.bounded(int(text.size())), 1 + int(rng.bounded(6)));
    }
    // Fails if the prefixes above already came to more than 200, as the filling loop cannot take
    // any away.
    QCOMPARE(texts.size(), 200);

    int foundMore = 0;
    for (const QString &text : std::as_const(texts)) {
        CardLines exact;
        CardLines tolerant;
        HorseRec working;
        QVERIFY(searchListLines(file, Cards, text, working, exact));
        QVERIFY(searchListLines(file, Cards, text, working, tolerant, SearchMode::Tolerant));
        // Both are in record order: every exact line is among the tolerant
        // ones, in the same order.
        qsizetype t = 0;
        // One pass over both lists: t moves forward only, so a line that is present but out of
        // order fails just like a missing one.
        for (qsizetype e = 0; e < exact.size(); ++e) {
            const QString line = exact.at(e);
            while (t < tolerant.size() && tolerant.at(t) != line)
                ++t;
            if (t == tolerant.size())
                QFAIL(qPrintable(u"%1 finds %2 exactly, not tolerantly"_s.arg(text, line)));
        }
        // Counts the texts for which the tolerant search lists more. Without the check after the
        // loop, a tolerant mode that merely ran the exact search would pass.
        foundMore += tolerant.size() > exact.size();
    }
    // The tolerant search finds more, too: the full-width and hiragana
    // forms, voiced letters for their letter.
    QVERIFY2(foundMore > 20, qPrintable(QString::number(foundMore)));
}

void TestFolding::exactSearchStillTellsThemApart()
{
    // The walk with no mode is the exact search: case, width and kana differ.
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    // One name in three spellings. Only record 2 holds it in the half-width form that is typed.
    writeRecords(tmp.path() + u'/', {card(u"キタサン"_s), card(u"ｷﾀｻﾝ"_s), card(u"きたさん"_s)});
    LocalDisk disk;
    DataFile file(disk);
    QVERIFY(file.open(tmp.path() + u'/'));
    HorseRec rec;
    QStringList lines;
    QVERIFY(searchListLines(file, 3, u"ｷﾀｻﾝ", rec, lines));
    QCOMPARE(lines, QStringList{listLine(card(u"ｷﾀｻﾝ"_s), 2)});
    QVERIFY(searchListLines(file, 3, u"ｷﾀｻﾝ", rec, lines, SearchMode::Tolerant));
    // The list still holds the line of the exact search when it is passed in again. Expecting 3
    // and not 4 shows that a search replaces its contents.
    QCOMPARE(lines.size(), 3);
}

void TestFolding::charactersTheCodePageLacksStayAsTyped_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("found");

    // A card saved with a character the code page lacks holds '?' for it.
    const QByteArray question("Jos? ?");
    // Putting the typed text into the code page with '?' for what it lacks would turn ☃ into '?'
    // and hit this card. The key has to keep its own character and find nothing.
    QTest::newRow("a snowman finds no '?'") << u"☃"_s << question << false;
    QTest::newRow("a character outside the BMP finds no '?'") << u"𠮟"_s << question << false;
    QTest::newRow("a horse emoji finds no '?'") << u"🐎"_s << question << false;
    // The card begins with "Jos?", just what José would become if é were replaced by '?'.
    QTest::newRow("an accented letter finds no '?'") << u"José"_s << question << false;
    QTest::newRow("a typed '?' still finds one") << u"s?"_s << question << true;
    // A damaged pair reads as U+FFFD.
    QTest::newRow("U+FFFD finds the damaged card")
        << u"A\uFFFD"_s << QByteArray("A\x85\x40") << true;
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
    // The bytes go in raw because a damaged pair such as 85 40 has to reach the card as it is.
    putBytes(rec, Field::Pass, bytes);
    // One expected value serves both searches: folding must not change how a '?', a damaged pair
    // or a wave dash is treated.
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
    // In CP932 the single bytes A1 to DF are half-width katakana and signs: B6 is ｶ and DE is ﾞ.
    // The text across the two fields thus folds to カ゛, which the keys ガ, カ and ﾞ of the next rows
    // each find.
    const HorseRec acrossToCode =
        placedCard({{Field::RunStyle, runStyleLast, "\xb6"}, {Field::Code, 0, "\xde"}});
    QTest::newRow("a half-width letter and the mark that starts the next field of the text")
        << acrossToCode << u"ガ"_s << true;
    QTest::newRow("the letter before a mark in the next field is found alone")
        << acrossToCode << u"カ"_s << true;
    QTest::newRow("the mark at the next field's start is found alone")
        << acrossToCode << u"ﾞ"_s << true;
    QTest::newRow("the mark at the next field's start and what follows it")
        << placedCard({{Field::RunStyle, runStyleLast, "\xb6"}, {Field::Code, 0, "\xde\xb1"}})
        << u"゛ア"_s << true;
    // The DE in BodyWeight is bait: a scan straight on through the record would read ｶﾞ, while the
    // searched text goes from ｶ to the X in Code.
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
    // HorseName ends with ﾊ at byte 19, OwnerName is cut to nothing by its zero, and EMail starts
    // with ﾟ. The two meet in the text and fold to ハ゜, the same as パ.
    QTest::newRow("a letter takes in a mark past a field with no text")
        << placedCard({{Field::HorseName, 19, "\xca"},
                       {Field::OwnerName, 0, QByteArray("\0", 1)},
                       {Field::EMail, 0, "\xdf"}})
        << u"パ"_s << true;
    QTest::newRow("a mark past a field with no text is found alone")
        << placedCard({{Field::HorseName, 19, "\xca"},
                       {Field::OwnerName, 0, QByteArray("\0", 1)},
                       {Field::EMail, 0, "\xdf"}})
        << u"ﾟ"_s << true;
    QTest::newRow("the bytes after a zero are no text")
        << placedCard({{Field::HorseName, 0, QByteArray("A\0\xb6\xc0", 4)}}) << u"カタ"_s << false;
    QTest::newRow("a key running on past a zero into the next field")
        << placedCard({{Field::HorseName, 0, QByteArray("\xb7\xc0\0", 3)},
                       {Field::OwnerName, 0, "\x83\x54\x83\x93"}})
        << u"きたさん"_s << true;

    // Places inside a two-byte code are no starts.
    QTest::newRow("a half-width letter's byte as a trail byte is not the letter")
        << placedCard({{Field::Pass, 0, "\x82\xb6"}}) << u"ｶ"_s << false;
    // 82 B6 is じ, which folds to シ゛. The key ｼﾞ finds the pair, though its second byte alone would
    // read as ｶ.
    QTest::newRow("the pair with that trail byte is found in its own forms")
        << placedCard({{Field::Pass, 0, "\x82\xb6"}}) << u"ｼﾞ"_s << true;
    QTest::newRow("a letter's byte as a trail byte is not the letter")
        << placedCard({{Field::Pass, 0, "\x82\x61\x81\x40"}}) << u"a"_s << false;
    // The 61 at byte 1 belongs to the pair 82 61, which is Ｂ. After turning it down the search
    // must go on to the real a at byte 4.
    QTest::newRow("a letter's byte as a trail byte, its own form further on")
        << placedCard({{Field::Pass, 0, "\x82\x61\x81\x40\x61"}}) << u"a"_s << true;
    QTest::newRow("a lone lead byte at a field's end keeps the next field's first byte")
        << placedCard({{Field::HorseName, 19, "\x83"}, {Field::OwnerName, 0, "J"}}) << u"j"_s
        << true;
    // 4A is J, and 83 4A together would be カ. The fields are decoded apart, so the pair never
    // forms across their border: j is found and カ is not.
    QTest::newRow("a lone lead byte and the next field's byte are no pair")
        << placedCard({{Field::HorseName, 19, "\x83"}, {Field::OwnerName, 0, "J"}}) << u"カ"_s
        << false;
    QTest::newRow("a key from one field into the next")
        << placedCard({{Field::HorseName, 18, "\xb7\xc0"}, {Field::OwnerName, 0, "\xbb\xdd"}})
        << u"キタサン"_s << true;
    QTest::newRow("a key running past the end of the text")
        << placedCard({{Field::KfMark, 12, "\x82\x60"}}) << u"Ａ "_s << false;
    // Blanks at the key's start are looked for before the character after
    // them, in earlier fields too.
    const QByteArray ki("\x83\x4c");
    QTest::newRow("a blank of a field's padding before the next field's text")
        << placedCard({{Field::HorseName, 0, "ABC"}, {Field::OwnerName, 0, ki}}) << u" キ"_s
        << true;
    QTest::newRow("an ideographic space typed finds a blank")
        << placedCard({{Field::HorseName, 0, "ABC"}, {Field::OwnerName, 0, ki}}) << u"\u3000き"_s
        << true;
    // 17 letters, a blank and the two bytes 81 40 fill the 20 bytes of HorseName. Two blanks
    // therefore stand before キ: a key with two is found, and the next row's key with three is not.
    QTest::newRow("a blank and an ideographic space stored before a field's text")
        << placedCard(
               {{Field::HorseName, 0, "ABCDEFGHIJKLMNOPQ \x81\x40"}, {Field::OwnerName, 0, ki}})
        << u"  キ"_s << true;
    QTest::newRow("one blank too many before a field's text") << placedCard(
        {{Field::HorseName, 0, "ABCDEFGHIJKLMNOPQ \x81\x40"}, {Field::OwnerName, 0, ki}})
                                                              << u"   キ"_s << false;
    // The pairing runs from the left: 82 81 is ａ and 40 is '@'. Read backwards from the field's
    // end, 81 40 would pass for an ideographic space.
    QTest::newRow("81 40 that is a trail byte and '@' is no blank") << placedCard(
        {{Field::HorseName, 0, "ABCDEFGHIJKLMNOPQ\x82\x81\x40"}, {Field::OwnerName, 0, ki}})
                                                                    << u" キ"_s << false;
    QTest::newRow("a blank before a zero goes on with the next field")
        << placedCard({{Field::HorseName, 0, QByteArray("AB \0", 4)}, {Field::OwnerName, 0, ki}})
        << u" キ"_s << true;
    // The mirror of the row above: the zero now comes before the blank, so the text is AB followed
    // at once by キ.
    QTest::newRow("a blank after a zero is no text")
        << placedCard({{Field::HorseName, 0, QByteArray("AB\0 ", 4)}, {Field::OwnerName, 0, ki}})
        << u" キ"_s << false;
    // キ is the first character of the whole text, so a matcher that steps back to look for the
    // key's blank must stop there and not read in front of it.
    QTest::newRow("blanks and a key from the first byte of the text")
        << placedCard({{Field::HorseName, 0, ki}}) << u" キ"_s << false;

    // A full-width voiced letter is two units: a key may end after the
    // first, or go on into the next field after the second.
    QTest::newRow("a key that ends on the letter of a full-width voiced letter")
        << placedCard({{Field::HorseName, 0, "\x83\x45\x83\x43\x83\x93\x83\x68"}}) << u"ｳｲﾝﾄ"_s
        << true;
    // ド fills bytes 18 and 19, and OwnerName starts with ｱ, giving ト゛ア. The matcher must use up
    // both halves of ド before it crosses into the next field.
    QTest::newRow("a full-width voiced letter at a field's end, the key going on")
        << placedCard({{Field::HorseName, 18, "\x83\x68"}, {Field::OwnerName, 0, "\xb1"}})
        << u"ﾄﾞｱ"_s << true;
    QTest::newRow("a full-width voiced letter is not its letter and another mark")
        << placedCard({{Field::HorseName, 18, "\x83\x68"}, {Field::OwnerName, 0, "\xb1"}})
        << u"ﾄﾟ"_s << false;
    QTest::newRow("a voiced letter's trail byte is no start")
        << placedCard({{Field::Pass, 0, "\x83\x68"}}) << u"h"_s << false;

    // NEC-selected and IBM codes of one character find each other.
    QTest::newRow("the NEC-selected code finds the IBM one")
        << placedCard({{Field::Pass, 0, "\xfa\x5c"}}) << Cp932::decode("\xed\x40") << true;
}

void TestFolding::tolerantSearchOnTheStoredBytes()
{
    QFETCH(HorseRec, rec);
    QFETCH(QString, typed);
    QFETCH(bool, found);

    // The reference goes first, so a wrong row in the table fails here and is not blamed on the
    // matcher.
    QCOMPARE(plainTolerant(rec, typed), found);
    QCOMPARE(FoldedMatcher(typed).matches(rec), found);
}

// Compares matcher and reference on 1500 random cards with 9 keys each, 13,500 comparisons. Three
// keys are cut from the card's own text and tend to match, three are joined from random pieces,
// and three are fixed.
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
    // The fixed seed keeps the cards and keys the same in each run, so the card number in a
    // failure message leads back to the same card.
    QRandomGenerator rng(2024);
    int matched = 0;
    int checked = 0;
    for (int i = 0; i < 1500; ++i) {
        HorseRec rec = card(QString());
        const int count = 1 + int(rng.bounded(14));
        for (int k = 0; k < count; ++k) {
            const QByteArray &p = pieces.at(int(rng.bounded(pieces.size())));
            // Mostly in the searched fields at the start of the record.
            const int at = int(rng.bounded(k % 3 == 0 ? HorseRec::Size : 80));
            // Clips a piece at the end of the record. A two-byte code drawn for the last byte
            // leaves its lead byte alone there, one more awkward case. Later pieces may also
            // overwrite half of an earlier pair.
            const int n = int(std::min<qsizetype>(p.size(), HorseRec::Size - at));
            std::memcpy(rec.data() + at, p.constData(), size_t(n));
        }
        const QString text = searchableText(rec);
        QStringList keys;
        for (int k = 0; k < 3; ++k) {
            // Keeps the bound at 1 or more when the card has no text. The piece is then empty, and
            // an empty key matches.
            const int at = int(rng.bounded(qMax<qsizetype>(1, text.size())));
            QString piece = text.mid(at, 1 + int(rng.bounded(4)));
            // Typed in another form: hiragana for katakana, upper for lower.
            if (k == 1)
                piece = piece.toUpper();
            keys << piece;
        }
        // Each key joins two decoded pieces that need not be on the card, which supplies misses
        // and combinations such as a mark after a damaged pair.
        for (int k = 0; k < 3; ++k)
            keys << Cp932::decode(pieces.at(int(rng.bounded(pieces.size()))))
                        + Cp932::decode(pieces.at(int(rng.bounded(pieces.size()))));
        keys << u"ガ"_s << u"ｶ"_s << u"\uFFFD"_s;
        for (const QString &key : std::as_const(keys)) {
            FoldedMatcher matcher(key);
            const bool expected = plainTolerant(rec, key);
            // The key is printed as the hex of its UTF-16 units in memory order, since it may hold
            // characters that do not show. On a little-endian machine ガ, U+30AC, appears as ac30.
            // QFAIL leaves the test at the first disagreement.
            if (matcher.matches(rec) != expected)
                QFAIL(qPrintable(
                    QStringLiteral("card %1, key %2: expected %3")
                        .arg(i)
                        .arg(QString::fromLatin1(
                            QByteArray(reinterpret_cast<const char *>(key.utf16()), key.size() * 2)
                                .toHex()))
                        .arg(expected)));
            matched += expected;
            ++checked;
        }
    }
    // Guards the random mix itself: of 13,500 comparisons, more than 2,700 and fewer than 10,800
    // must be matches. Outside that range agreement would say little about one of the two answers.
    QVERIFY2(matched > checked / 5 && matched < checked * 4 / 5,
             qPrintable(QStringLiteral("%1 of %2 matched").arg(matched).arg(checked)));
}

// Makes a main() with a QCoreApplication, so the test needs no display. The moc file has to be
// included below because the class with Q_OBJECT is defined in this source file and not in a
// header.
QTEST_GUILESS_MAIN(TestFolding)
#include "tst_folding.moc"
