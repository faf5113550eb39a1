// The tolerant search against its plain definition: fold both texts, then
// look. The folding here is written apart from the program's, from Unicode's
// own data (the wide and narrow decompositions, scripts and cases, the
// canonical decomposition of a voiced letter), so that a slip in the
// program's tables shows up as a difference. FoldedMatcher skips most cards
// on a look at their raw bytes; this also checks that the look never rules
// out a real match, on cards in memory and through a search of a small
// KF.DAT, and that every card the exact search finds for the same text is
// among those it finds.
//
// Input:
//   byte 0   cards 1..4 (bits 0-1); bit 2: the search text starts with a
//            piece of one card's searched text; bit 3: that piece retyped
//            in other forms (katakana as hiragana, small letters as
//            capitals, capitals as full-width small letters)
//   then, with bit 2: the card (byte, modulo the cards), where the piece
//            starts (uint16) and its length in units (byte, modulo 32)
//   then     the typed text's length in units (byte, modulo 32) and the
//            text, UTF-16LE, added after the piece
//   then     the cards, 544 bytes each (zeros where the input runs out)

#include "FuzzSupport.h"

#include "lists/Folding.h"
#include "lists/ListLine.h"
#include "lists/ListLineSeams.h"
#include "records/Cp932.h"
#include "records/DataFile.h"

#include <vector>

namespace {

// The typed text prepared as the plain search does: each character the code
// page holds, alone through it; the others as typed.
QString plainKey(const QString &typed)
{
    QString key;
    for (QChar c : typed) {
        const QString one(c);
        const QByteArray bytes = Cp932::encode(one);
        const bool held = !c.isSurrogate() && (bytes != "?" || c == u'?');
        key += held ? Cp932::decode(bytes) : one;
    }
    return key;
}

bool isHalfWidthKatakana(QChar c)
{
    return c.unicode() >= 0xFF61 && c.unicode() <= 0xFF9F;
}

// Each character on its own: its wide or narrow form undone, a voiced or
// semi-voiced letter taken apart into its letter and its mark (canonical
// decomposition), every mark made the spacing one, hiragana made
// katakana, capitals made small.
QString plainFold(const QString &text)
{
    QString out;
    for (QChar c : text) {
        QChar f = c;
        if (c.decompositionTag() == QChar::Wide) {
            const QString d = c.decomposition();
            if (d.size() == 1 && d.at(0).unicode() >= 0x20 && d.at(0).unicode() <= 0x7E)
                f = d.at(0);
        } else if (isHalfWidthKatakana(c) && c.decompositionTag() == QChar::Narrow) {
            f = c.decomposition().at(0);
        }
        QString parts(f);
        if (f.decompositionTag() == QChar::Canonical) {
            const QString d = f.decomposition();
            if (d.size() == 2 && (d.at(1) == QChar(0x3099) || d.at(1) == QChar(0x309A)))
                parts = d;
        }
        for (QChar p : parts) {
            if (p == QChar(0x3099) || p == QChar(0x309A))
                p = QChar(char16_t(p.unicode() + 2)); // U+309B, U+309C
            if (p.script() == QChar::Script_Hiragana && p.unicode() <= 0x309E) {
                const QChar k(char16_t(p.unicode() + 0x60));
                if (k.script() == QChar::Script_Katakana)
                    p = k;
            }
            if ((p.isUpper() || p.isTitleCase())
                && (p.script() == QChar::Script_Latin || p.script() == QChar::Script_Greek
                    || p.script() == QChar::Script_Cyrillic))
                p = p.toLower();
            out += p;
        }
    }
    return out;
}

bool plainMatch(const HorseRec &rec, const QString &typed)
{
    const QString key = plainFold(plainKey(typed));
    return key.isEmpty() || plainFold(fuzz::plainSearchable(rec)).contains(key);
}

// The piece as a player might type it in another form.
QString retyped(const QString &piece)
{
    QString out;
    for (QChar c : piece) {
        const char16_t u = c.unicode();
        if (u >= 0x30A1 && u <= 0x30F6)
            out += QChar(char16_t(u - 0x60));
        else if (u >= u'a' && u <= u'z')
            out += QChar(char16_t(u - 0x20));
        else if (u >= u'A' && u <= u'Z')
            out += QChar(char16_t(u - u'A' + 0xFF41));
        else
            out += c;
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Input in(data, size);
    const uint8_t flags = in.byte();
    const int cards = 1 + (flags & 3);
    const bool fromCard = flags & 4;
    const bool retype = flags & 8;

    int pieceCard = 0;
    qsizetype pieceAt = 0;
    qsizetype pieceUnits = 0;
    if (fromCard) {
        pieceCard = in.byte() % cards;
        pieceAt = in.u16();
        pieceUnits = in.byte() % 32;
    }
    const QString typedTail = in.text(in.byte() % 32);
    std::vector<HorseRec> recs;
    for (int i = 0; i < cards; ++i)
        recs.push_back(in.record());

    QString typed;
    if (fromCard) {
        const QString searchable = fuzz::plainSearchable(recs[size_t(pieceCard)]);
        typed = searchable.mid(std::min(pieceAt, searchable.size()), pieceUnits);
        if (retype)
            typed = retyped(typed);
    }
    typed += typedTail;

    // The folding itself: the plain one, at most two units a unit, the
    // folds of the parts of a text one after the other, and a second fold
    // changes nothing.
    const QString folded = fold(typed);
    FUZZ_CHECK_EQ(folded, plainFold(typed));
    FUZZ_CHECK(folded.size() <= 2 * typed.size());
    const qsizetype cut = typed.size() / 2;
    FUZZ_CHECK_EQ(folded, fold(typed.first(cut)) + fold(typed.sliced(cut)));
    FUZZ_CHECK_EQ(fold(folded), folded);

    FoldedMatcher shared(typed);
    CardMatcher exact(typed);
    FUZZ_CHECK_EQ(shared.key(), plainFold(plainKey(typed)));
    std::vector<bool> expected;
    for (const HorseRec &rec : recs) {
        FUZZ_CHECK_EQ(fold(searchableText(rec)), plainFold(fuzz::plainSearchable(rec)));
        const bool plain = plainMatch(rec, typed);
        expected.push_back(plain);
        FUZZ_CHECK_EQ(shared.matches(rec), plain);
        FoldedMatcher fresh(typed);
        FUZZ_CHECK_EQ(fresh.matches(rec), plain);
        // What the exact search finds, the tolerant one finds too.
        if (exact.matches(rec))
            FUZZ_CHECK(plain);
    }
    // A piece cut from a card is found in it in any of its other forms,
    // wherever it was cut (before a half-width mark or after it too).
    if (fromCard && typedTail.isEmpty() && plainKey(typed) == typed)
        FUZZ_CHECK(shared.matches(recs[size_t(pieceCard)]));

    // Through a file: the list lines of exactly the matching cards.
    QByteArray bytes;
    for (const HorseRec &rec : recs)
        bytes.append(rec.data(), HorseRec::Size);
    fuzz::freshScratchFile(QStringLiteral("KF.DAT"), bytes);
    LocalDisk disk;
    DataFile df(disk);
    FUZZ_CHECK(df.open(fuzz::scratchDir()));
    QStringList want;
    for (int i = 0; i < cards; ++i) {
        if (expected[size_t(i)])
            want << listLine(recs[size_t(i)], i + 1);
    }
    HorseRec working;
    QStringList lines{QStringLiteral("left over from an earlier search")};
    FUZZ_CHECK(searchListLines(df, cards, typed, working, lines, SearchMode::Tolerant));
    FUZZ_CHECK_EQ(lines, want);
    FUZZ_CHECK(working == recs.back());
    QStringList exactLines;
    FUZZ_CHECK(searchListLines(df, cards, typed, working, exactLines, SearchMode::Exact));
    for (const QString &line : std::as_const(exactLines))
        FUZZ_CHECK(lines.contains(line));
    return 0;
}
