// The card search against its plain definition: a card matches when the
// typed text, its characters that the code page holds taken through it,
// occurs in the 20 searched fields joined together. CardMatcher skips most cards on a look at their
// raw bytes; this checks that the look never rules out a real match, on a card in memory and
// through a search of a small KF.DAT.
//
// Input:
//   byte 0   cards 1..4 (bits 0-1); bit 2: the search text starts with a
//            piece of one card's searched text; bit 3: U+FF5E in that piece
//            typed as U+301C, as a Linux input method types 〜
//   then, with bit 2: the card (byte, modulo the cards), where the piece
//            starts (uint16) and its length in units (byte, modulo 128)
//   then     the typed text's length in units (byte, modulo 64) and the
//            text, UTF-16LE, added after the piece
//   then     the cards, 544 bytes each (zeros where the input runs out)

#include "FuzzSupport.h"

#include "export/KfList.h"
#include "lists/ListLine.h"
#include "lists/ListLineSeams.h"
#include "records/Cp932.h"
#include "records/DataFile.h"

#include <algorithm>
#include <vector>

namespace {

// Each character the code page holds, alone through the code page; the
// others as typed (a surrogate pair unit by unit: neither half is held).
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

bool plainMatch(const HorseRec &rec, const QString &typed)
{
    const QString key = plainKey(typed);
    return key.isEmpty() || fuzz::plainSearchable(rec).contains(key);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Input in(data, size);
    const uint8_t flags = in.byte();
    const int cards = 1 + (flags & 3);
    const bool fromCard = flags & 4;
    const bool typedAsWaveDash = flags & 8;

    int pieceCard = 0;
    qsizetype pieceAt = 0;
    qsizetype pieceUnits = 0;
    if (fromCard) {
        pieceCard = in.byte() % cards;
        pieceAt = in.u16();
        pieceUnits = in.byte() % 128;
    }
    // (Texts are kept short: building a matcher looks every distinct
    // character up in the whole code table, and longer texts find nothing
    // new.)
    const QString typedTail = in.text(in.byte() % 64);
    std::vector<HorseRec> recs;
    for (int i = 0; i < cards; ++i)
        recs.push_back(in.record());

    QString typed;
    if (fromCard) {
        const QString searchable = fuzz::plainSearchable(recs[size_t(pieceCard)]);
        typed = searchable.mid(std::min(pieceAt, searchable.size()), pieceUnits);
        if (typedAsWaveDash)
            typed.replace(QChar(0xFF5E), QChar(0x301C));
    }
    typed += typedTail;

    // The text the search looks in, and the key it compares.
    for (const HorseRec &rec : recs)
        FUZZ_CHECK_EQ(searchableText(rec), fuzz::plainSearchable(rec));
    CardMatcher shared(typed);
    FUZZ_CHECK_EQ(shared.key(), plainKey(typed));

    // One matcher over every card, as the walk uses it, and a fresh one for
    // each card: the same answer, and the plain one.
    std::vector<bool> expected;
    for (const HorseRec &rec : recs) {
        const bool plain = plainMatch(rec, typed);
        expected.push_back(plain);
        FUZZ_CHECK_EQ(shared.matches(rec), plain);
        CardMatcher fresh(typed);
        FUZZ_CHECK_EQ(fresh.matches(rec), plain);
    }
    // A piece cut from a card is found in that card whatever else the
    // search holds, once it is taken through the code page.
    if (fromCard && typedTail.isEmpty() && !typedAsWaveDash) {
        const HorseRec &rec = recs[size_t(pieceCard)];
        if (plainKey(typed) == typed)
            FUZZ_CHECK(shared.matches(rec));
    }

    // Through a file: the list lines of exactly the matching cards, in
    // record order, and the working record left holding the last card.
    QByteArray bytes;
    for (const HorseRec &rec : recs)
        bytes.append(rec.data(), HorseRec::Size);
    fuzz::freshScratchFile(QStringLiteral("KF.DAT"), bytes);
    LocalDisk disk;
    DataFile df(disk);
    FUZZ_CHECK(df.open(fuzz::scratchDir()));
    FUZZ_CHECK_EQ(qint64(df.count().value_or(-1)), qint64(cards));

    QStringList want;
    for (int i = 0; i < cards; ++i) {
        if (expected[size_t(i)])
            want << listLine(recs[size_t(i)], i + 1);
    }
    HorseRec working;
    QStringList lines{QStringLiteral("left over from an earlier search")};
    FUZZ_CHECK(searchListLines(df, cards, typed, working, lines));
    FUZZ_CHECK_EQ(lines, want);
    FUZZ_CHECK(working == recs.back());

    // The KF list runs the same search with its own filter text.
    KfList list;
    list.lines << QStringLiteral("stale");
    FUZZ_CHECK(kfListLines(df, cards, typed, working, list));
    FUZZ_CHECK_EQ(list.lines, want);
    QStringList wantExport;
    for (int i = 0; i < cards; ++i) {
        if (expected[size_t(i)])
            wantExport << kfExportLine(recs[size_t(i)]);
    }
    FUZZ_CHECK_EQ(list.exportLines, wantExport);
    return 0;
}
