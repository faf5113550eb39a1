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
// katakana (a half-width letter and the half-width voiced or semi-voiced mark
// after it become one full-width letter: ｶﾞ = ガ, ﾊﾟ = パ), hiragana and
// katakana (as katakana), upper and lower case of Latin, Greek and Cyrillic
// letters (as lower case, full-width letters first made half-width), and
// the ideographic space with the blank. Nothing else: no readings of kanji,
// no long vowels, no small kana, no other compatibility forms (①, ㈱, ￥).

// Which comparison a search makes: code unit by code unit, or after fold().
enum class SearchMode { Exact, Tolerant };

// `text` folded as above. The result is never longer than `text`; a
// surrogate pair, a lone surrogate and every character not named above are
// kept as they are.
QString fold(QStringView text);

// Folds the `size` code units at `text` in place and returns how many
// remain.
qsizetype foldInPlace(char16_t *text, qsizetype size);

// The typed text as the search compares it: each character the code page
// can hold is taken through it, as the card's own text was when it was
// saved (an input method on Linux types U+301C for 〜, which the card reads
// back as U+FF5E); a character the code page cannot hold (☃, 𠮟, U+FFFD)
// stays as typed, so that it finds only a card that shows it.
QString searchKey(QStringView typed);

// The tolerant search of the list windows: the same shape as CardMatcher.
// A card matches when fold(searchKey(typed)) occurs in the fold of the text
// CardMatcher looks in (searchableText). An empty text is found in every
// card.
class FoldedMatcher
{
public:
    explicit FoldedMatcher(QStringView typed);

    // The text as it is compared: typed, prepared and folded.
    const QString &key() const { return m_key; }
    bool matches(const HorseRec &rec);

private:
    // A quick look at the record's raw bytes first: a card can only match
    // when, for each of a few of the key's characters, one of the codes
    // that fold to it (or, for a voiced kana, its half-width letter) is
    // among the bytes of the searched fields. Most cards fail and are never
    // decoded. For those that pass, it keeps the searched bytes side by
    // side for the looks below.
    bool mayMatch(const HorseRec &rec);
    // After mayMatch: true when the key's own bytes stand on a character
    // of one field of a card without zero bytes, which settles it without
    // decoding.
    bool storedKeyFound() const;
    // After mayMatch: false when one of the pairs of neighbouring characters
    // is missing from a card without zero bytes.
    bool pairsMayMatch() const;
    // True when the key occurs in the `size` units at `text`.
    bool contains(const char16_t *text, qsizetype size) const;

    QString m_key;
    // A character of the key that no card's text can fold to (one the code
    // page cannot hold): nothing matches.
    bool m_impossible = false;
    std::vector<std::vector<quint16>> m_needs; // per character: codes it may come from
    // Per pair of neighbouring characters: the sequences each may come from.
    std::vector<std::pair<std::vector<quint16>, std::vector<quint16>>> m_pairs;
    std::vector<unsigned char> m_bytes; // the searched fields' bytes, in the order of the text
    QByteArray m_keyBytes;              // the key's bytes, when they can settle a match
    int m_keyPivot = 0;                 // the byte of m_keyBytes looked for first: the rarest
    int m_hasZero = -1;             // whether m_bytes holds a zero byte: 1, 0, or -1 for not known
    std::array<int, 256> m_skip{};  // how far the key may move on, by a unit's low byte
    std::vector<char16_t> m_buffer; // the card's searched text, folded
};
