#pragma once

#include "records/HorseRec.h"

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <array>
#include <vector>

// The tolerant search: the typed text and each card's searched text are
// compared after the same folding, so that the forms a player does not tell
// apart find each other.
//
// Folded as one: the full-width and half-width forms of ASCII and of
// katakana, hiragana and katakana (as katakana), upper and lower case of
// Latin, Greek and Cyrillic letters (as lower case, full-width letters first
// made half-width), and the ideographic space with the blank. A voiced or
// semi-voiced letter is taken apart into its letter and the spacing mark
// (ガ, が and ｶﾞ are all カ゛; パ is ハ゜), and every form of the mark is
// that spacing mark (ﾞ, ゛ and the combining U+3099 are all ゛). So the
// fold of a text is the folds of its characters one after another, and a
// text found in a card is always found by the tolerant search too: ｶ finds
// ｶﾞ and ガ, ﾞ finds ﾄﾞ and ド (but ガ does not find カ). Nothing else: no
// readings of kanji, no long vowels, no small kana, no other compatibility
// forms (①, ㈱, ￥).

// Which comparison a search makes: code unit by code unit, or after fold().
enum class SearchMode { Exact, Tolerant };

// `text` folded as above, each code unit on its own: one unit for each, two
// for a voiced or semi-voiced letter. A surrogate pair, a lone surrogate and
// every character not named above are kept as they are.
QString fold(QStringView text);

// The typed text as the search compares it: each character the code page
// can hold is taken through it, as the card's own text was when it was
// saved (an input method on Linux types U+301C for 〜, which the card reads
// back as U+FF5E); a character the code page cannot hold (☃, 𠮟, U+FFFD)
// stays as typed, so that it finds only a card that shows it.
QString searchKey(QStringView typed);

// The tolerant search of the list windows: the same shape as CardMatcher.
// A card matches when fold(searchKey(typed)) occurs in the fold of the text
// CardMatcher looks in (searchableText). An empty text is found in every
// card. It works on the stored bytes: the places where the key's first
// unit is stored in any form are found by a byte of each form, and the key
// is compared from there code by code, each decoded and folded by one
// lookup, without the card's text being made.
class FoldedMatcher
{
public:
    explicit FoldedMatcher(QStringView typed);

    // The text as it is compared: typed, prepared and folded.
    const QString &key() const { return m_key; }
    bool matches(const HorseRec &rec);

private:
    // True when the key occurs in the `size` units at `text`.
    bool contains(const char16_t *text, qsizetype size) const;
    // The card decoded and folded whole, then looked in.
    bool foldedContains(const HorseRec &rec);

    struct Tables;
    QString m_key;
    const Tables *m_tables; // the code page decoded and folded
    // A unit of the key that no card's text can fold to (a character the
    // code page cannot hold): nothing matches.
    bool m_impossible = false;
    bool m_decode = false;  // every card that passes the rare look is decoded
    qsizetype m_blanks = 0; // blanks before the character looked for
    // The bytes looked for to find where the key may start: for each code
    // whose fold starts with the key's first unit after m_blanks (カ: 83 4A,
    // か: 82 A9, ｶ: B6, ガ: 83 4B, が: 82 AA), the rarer byte of it.
    // m_startBack[b] says where a code found by byte b starts: bit 0 at b,
    // bit 1 one byte before.
    std::vector<unsigned char> m_startBytes;
    std::array<quint8, 256> m_startBack{};
    // Codes of which a matching card holds at least one: the codes whose
    // fold holds the key's rarest unit, when it is rarer than the first
    // (empty otherwise).
    std::vector<quint16> m_rareCodes;
    std::array<int, 256> m_skip{};  // how far the key may move on, by a unit's low byte
    std::vector<char16_t> m_buffer; // the card's searched text, folded
};
