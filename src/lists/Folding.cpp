#include "lists/Folding.h"

#include "lists/SearchBytes.h"
#include "lists/SearchedFields.h"
#include "records/Cp932.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <utility>

namespace {

using SearchBytes::byteCommonness;
using SearchBytes::commonness;
using SearchBytes::isTrailRange;

constexpr char16_t HalfVoiced = 0xFF9E;     // ﾞ
constexpr char16_t HalfSemiVoiced = 0xFF9F; // ﾟ

bool isHalfKatakana(char16_t c)
{
    return c >= 0xFF61 && c <= 0xFF9F;
}

bool isFoldedCase(QChar c)
{
    if (c.category() != QChar::Letter_Uppercase && c.category() != QChar::Letter_Titlecase)
        return false;
    const QChar::Script s = c.script();
    return s == QChar::Script_Latin || s == QChar::Script_Greek || s == QChar::Script_Cyrillic;
}

// The fold of one code unit, and the letter a half-width base and the mark
// after it make, both from Unicode's own tables (the width decompositions
// and the canonical compositions).
struct FoldTables
{
    std::array<char16_t, 0x10000> one{};
    // [base - 0xFF61][0]: with ﾞ, [1]: with ﾟ; 0 where they make no letter.
    std::array<std::array<char16_t, 2>, 0x3F> joined{};

    FoldTables()
    {
        for (int u = 0; u < 0x10000; ++u) {
            const char16_t c = char16_t(u);
            char16_t f = c;
            if (c >= 0xFF01 && c <= 0xFF5E)
                f = char16_t(c - 0xFEE0); // full-width ASCII
            else if (c == 0x3000)
                f = u' ';
            else if (c == HalfVoiced)
                f = 0x309B; // ゛, the spacing mark the code page holds
            else if (c == HalfSemiVoiced)
                f = 0x309C; // ゜
            else if (isHalfKatakana(c))
                f = QChar(c).decomposition().at(0).unicode();
            if ((f >= 0x3041 && f <= 0x3096) || f == 0x309D || f == 0x309E)
                f = char16_t(f + 0x60); // hiragana, and ゝゞ as ヽヾ
            if (QChar(f).isSurrogate())
                f = c;
            else if (isFoldedCase(QChar(f))) {
                const char32_t lower = QChar::toLower(char32_t(f));
                if (lower <= 0xFFFF)
                    f = char16_t(lower);
            }
            one[size_t(u)] = f;
        }
        for (char16_t base = 0xFF61; base < HalfVoiced; ++base) {
            const QString full = QString(QChar(one[base]));
            for (int m = 0; m < 2; ++m) {
                const QString pair = full + QChar(char16_t(m == 0 ? 0x3099 : 0x309A));
                const QString composed = pair.normalized(QString::NormalizationForm_C);
                if (composed.size() == 1)
                    joined[size_t(base - 0xFF61)][size_t(m)] = composed.at(0).unicode();
            }
        }
    }
};

const FoldTables &foldTables()
{
    static const FoldTables t;
    return t;
}

// Every code of the code page (one byte, or lead << 8 | trail) with the
// folded character a card's text shows for it; a half-width letter is also
// listed under the voiced letters it makes with the mark after it. Sorted by
// the folded character.
std::vector<std::pair<char16_t, quint16>> buildCodesByFold()
{
    const FoldTables &t = foldTables();
    std::vector<std::pair<char16_t, quint16>> out;
    auto add = [&](quint16 code, const char *bytes, int len) {
        char16_t unit[2];
        if (Cp932::decodeInto(QByteArrayView(bytes, len), unit) != 1)
            return;
        const char16_t c = unit[0];
        if (c == 0 || c == Cp932::Replacement)
            return;
        out.emplace_back(t.one[c], code);
        if (c >= 0xFF61 && c < HalfVoiced) {
            for (char16_t j : t.joined[size_t(c - 0xFF61)]) {
                if (j != 0)
                    out.emplace_back(j, code);
            }
        }
    };
    for (int b = 0x01; b <= 0xFF; ++b) {
        if (Cp932::isLeadByte(uchar(b)))
            continue;
        const char one = char(b);
        add(quint16(b), &one, 1);
    }
    for (int lead = 0x81; lead <= 0xFC; ++lead) {
        if (!Cp932::isLeadByte(uchar(lead)))
            continue;
        for (int trail = 0x40; trail <= 0xFC; ++trail) {
            if (trail == 0x7F)
                continue;
            const char two[2] = {char(lead), char(trail)};
            add(quint16(lead << 8 | trail), two, 2);
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

const std::vector<std::pair<char16_t, quint16>> &codesByFold()
{
    static const std::vector<std::pair<char16_t, quint16>> t = buildCodesByFold();
    return t;
}

std::vector<quint16> codesFoldingTo(char16_t f)
{
    const auto &t = codesByFold();
    auto it = std::lower_bound(t.begin(), t.end(), std::pair<char16_t, quint16>(f, 0));
    std::vector<quint16> codes;
    for (; it != t.end() && it->first == f; ++it)
        codes.push_back(it->second);
    return codes;
}

constexpr int LeadRows = 60; // 0x81-0x9F and 0xE0-0xFC

constexpr int leadRow(unsigned char lead)
{
    return lead <= 0x9F ? lead - 0x81 : lead - 0xE0 + 31;
}

// Each code of the code page decoded and folded in one lookup: the unit the
// card's text shows for it (`raw`, as Cp932::decodeInto gives it) and that
// unit folded (`folded`). A pair that is no character holds 0 as raw and
// U+FFFD, what it reads as, folded.
struct CodeTables
{
    std::array<char16_t, 256> singleRaw{};
    std::array<char16_t, 256> singleFolded{};
    std::vector<char16_t> pairRaw;
    std::vector<char16_t> pairFolded; // U+FFFD for a pair that is no character

    CodeTables() : pairRaw(LeadRows * 256), pairFolded(LeadRows * 256, Cp932::Replacement)
    {
        const FoldTables &t = foldTables();
        for (int b = 0; b < 256; ++b) {
            if (Cp932::isLeadByte(uchar(b)))
                continue;
            const char one = char(b);
            char16_t unit[1];
            Cp932::decodeInto(QByteArrayView(&one, 1), unit);
            singleRaw[size_t(b)] = unit[0];
            singleFolded[size_t(b)] = t.one[unit[0]];
        }
        for (int lead = 0x81; lead <= 0xFC; ++lead) {
            if (!Cp932::isLeadByte(uchar(lead)))
                continue;
            for (int trail = 0x40; trail <= 0xFC; ++trail) {
                const char two[2] = {char(lead), char(trail)};
                char16_t unit[2];
                if (Cp932::decodeInto(QByteArrayView(two, 2), unit) != 1
                    || unit[0] == Cp932::Replacement)
                    continue;
                const size_t i = size_t(leadRow(uchar(lead)) * 256 + trail);
                pairRaw[i] = unit[0];
                pairFolded[i] = t.one[unit[0]];
            }
        }
    }
};

const CodeTables &codeTables()
{
    static const CodeTables t;
    return t;
}

// The byte sequences that fold to `f` in a card's text, as codes (one
// byte, or first << 8 | second): its codes, and for a voiced letter the
// half-width letter with the half-width mark after it.
std::vector<quint16> sequencesFoldingTo(char16_t f)
{
    const CodeTables &c = codeTables();
    const FoldTables &t = foldTables();
    std::vector<quint16> out;
    for (quint16 code : codesFoldingTo(f)) {
        const char16_t raw = code <= 0xFF ? c.singleRaw[code] : 0;
        if (raw >= 0xFF61 && raw < HalfVoiced && t.one[raw] != f) {
            const auto &j = t.joined[size_t(raw - 0xFF61)];
            if (j[0] == f)
                out.push_back(quint16(code << 8 | 0xDE));
            if (j[1] == f)
                out.push_back(quint16(code << 8 | 0xDF));
            continue;
        }
        out.push_back(code);
    }
    return out;
}

// fold(searchableText(rec)) written to `out`, which has room for
// searchedFieldBytes() units; returns the units written. Each field is
// read up to its first zero byte, each code decoded and folded by one
// lookup, and a half-width letter joined with the half-width mark after
// it, in the next field too, as fold() joins them in the joined text.
qsizetype foldedSearchableInto(const HorseRec &rec, char16_t *out)
{
    const CodeTables &c = codeTables();
    const FoldTables &f = foldTables();
    const auto *base = reinterpret_cast<const unsigned char *>(rec.data());
    char16_t *dst = out;
    char16_t before = 0; // the raw unit written last, while it may still join
    for (Field field : SearchedFields) {
        const unsigned char *p = base + fieldInfo(field).offset;
        const unsigned char *const end = p + fieldInfo(field).width;
        while (p < end) {
            // Eight bytes at once while they are ASCII without a zero, the
            // bulk of addresses and of the blanks that pad every field:
            // none of them is a half-width letter or mark, so none joins.
            if (end - p >= 8) {
                quint64 w;
                std::memcpy(&w, p, 8);
                constexpr quint64 Ones = 0x0101010101010101ull;
                constexpr quint64 Highs = 0x8080808080808080ull;
                if (((w | ((w - Ones) & ~w)) & Highs) == 0) {
                    for (int k = 0; k < 8; ++k)
                        dst[k] = c.singleFolded[p[k]];
                    dst += 8;
                    p += 8;
                    before = 0;
                    continue;
                }
            }
            const unsigned char b = *p++;
            if (b == 0)
                break; // the field's text ends at a zero byte
            char16_t raw;
            char16_t folded;
            if (!Cp932::isLeadByte(b)) {
                raw = c.singleRaw[b];
                folded = c.singleFolded[b];
            } else {
                raw = folded = Cp932::Replacement;
                if (p < end && *p != 0) {
                    const unsigned char trail = *p;
                    const size_t i = size_t(leadRow(b) * 256 + trail);
                    if (c.pairRaw[i] != 0) {
                        raw = c.pairRaw[i];
                        folded = c.pairFolded[i];
                        ++p;
                    } else if (isTrailRange(trail)) {
                        ++p; // a pair that is no character: one unit of damage
                    }
                }
            }
            if ((raw == HalfVoiced || raw == HalfSemiVoiced) && before >= 0xFF61
                && before < HalfVoiced) {
                const char16_t j = f.joined[size_t(before - 0xFF61)][raw == HalfVoiced ? 0 : 1];
                if (j != 0) {
                    dst[-1] = j;
                    before = 0;
                    continue;
                }
            }
            *dst++ = folded;
            before = raw;
        }
    }
    return dst - out;
}

// Folds the `size` code units at `text` in place and returns how many
// remain.
qsizetype foldInPlace(char16_t *text, qsizetype size)
{
    const FoldTables &t = foldTables();
    qsizetype out = 0;
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = text[i];
        if (c >= 0xFF61 && c < HalfVoiced && i + 1 < size
            && (text[i + 1] == HalfVoiced || text[i + 1] == HalfSemiVoiced)) {
            const char16_t j = t.joined[size_t(c - 0xFF61)][text[i + 1] == HalfVoiced ? 0 : 1];
            if (j != 0) {
                text[out++] = j;
                ++i;
                continue;
            }
        }
        text[out++] = t.one[c];
    }
    return out;
}

} // namespace

QString fold(QStringView text)
{
    QString out = text.toString();
    out.resize(foldInPlace(reinterpret_cast<char16_t *>(out.data()), out.size()));
    return out;
}

QString searchKey(QStringView typed)
{
    QString key;
    key.reserve(typed.size());
    for (qsizetype i = 0; i < typed.size(); ++i) {
        const QChar c = typed[i];
        const bool held = !c.isSurrogate()
                          && (Cp932::code(c.unicode()) != quint16(Cp932::Unmappable)
                              || c == QLatin1Char(Cp932::Unmappable));
        if (held)
            key += Cp932::roundTrip(typed.sliced(i, 1));
        else
            key += c;
    }
    return key;
}

namespace {

// The byte a sequence (one byte, or first << 8 | second) is looked for by,
// and how far before that byte the sequence starts: a two-byte code by the
// rarer of its bytes, a half-width letter and its mark by the letter (the
// mark may stand at the start of the next field, elsewhere in the record).
std::pair<unsigned char, int> lookedForBy(quint16 sequence)
{
    if (sequence <= 0xFF)
        return {uchar(sequence), 0};
    const unsigned char first = uchar(sequence >> 8);
    const unsigned char second = uchar(sequence & 0xFF);
    if (Cp932::isLeadByte(first) && byteCommonness(second) < byteCommonness(first))
        return {second, 1};
    return {first, 0};
}

// The different bytes `sequences` are looked for by.
std::vector<unsigned char> bytesLookedFor(const std::vector<quint16> &sequences)
{
    std::vector<unsigned char> bytes;
    for (quint16 s : sequences) {
        const unsigned char b = lookedForBy(s).first;
        if (std::find(bytes.begin(), bytes.end(), b) == bytes.end())
            bytes.push_back(b);
    }
    return bytes;
}

// How common the commonest of `sequences` is in cards (SearchBytes::
// commonness: kanji rarest, then kana and full-width letters, half-width
// katakana, ASCII).
int commonness(const std::vector<quint16> &sequences)
{
    int most = 0;
    for (quint16 s : sequences) {
        const bool halfWithMark = s > 0xFF && !Cp932::isLeadByte(uchar(s >> 8));
        most = std::max(most, halfWithMark ? commonness(quint16(s >> 8)) : commonness(s));
    }
    return most;
}

// True when `code` (one byte, or lead << 8 | trail) occurs among the `size`
// bytes at `bytes`, on a character or not. A pair is looked for by the
// rarer of its two bytes.
bool occursIn(const unsigned char *bytes, int size, quint16 code)
{
    if (code <= 0xFF)
        return std::memchr(bytes, code, size_t(size)) != nullptr;
    const auto [sought, back] = lookedForBy(code);
    const unsigned char other = back == 1 ? uchar(code >> 8) : uchar(code & 0xFF);
    const unsigned char *p = bytes + back;
    const unsigned char *const end = bytes + size - (1 - back);
    while (p < end) {
        const auto *q = static_cast<const unsigned char *>(std::memchr(p, sought, size_t(end - p)));
        if (!q)
            return false;
        if ((back == 1 ? q[-1] : q[1]) == other)
            return true;
        p = q + 1;
    }
    return false;
}

// The folded key compared with a card's bytes where they stand, code by
// code, each decoded and folded by one lookup.
struct CardScan
{
    const unsigned char *bytes; // the record
    const CodeTables &codes;
    const FoldTables &folds;
    const SearchLayout &layout;

    // Bytes of the code at `p` of a field that ends at `end`, as
    // Cp932::decodeInto steps: a lead byte and a byte of the trail range
    // take two, valid pair or not; any other byte one.
    int codeLength(int p, int end) const
    {
        return Cp932::isLeadByte(bytes[p]) && p + 1 < end && isTrailRange(bytes[p + 1]) ? 2 : 1;
    }

    // Moves `p`, a place in searched field `field`, on to the byte the
    // text goes on with: `p` itself, or when its field's text has ended
    // there (at the field's end or at a zero byte) the first byte of the
    // next field that has text. False when the text has ended.
    bool toText(int &field, int &p) const
    {
        while (p == layout.end[size_t(field)] || bytes[p] == 0) {
            if (++field == int(SearchedFields.size()))
                return false;
            p = layout.begin[size_t(field)];
        }
        return true;
    }

    // True when the `size` units at `key` follow one another in the text
    // from `at`, a place in a searched field read as the start of a code.
    bool keyAt(const char16_t *key, qsizetype size, int at) const
    {
        int field = layout.fieldAt[size_t(at)];
        int end = layout.end[size_t(field)];
        int p = at;
        for (qsizetype i = 0; i < size; ++i) {
            // On to the next field when this one's text has ended.
            while (p == end || bytes[p] == 0) {
                if (++field == int(SearchedFields.size()))
                    return false;
                p = layout.begin[size_t(field)];
                end = layout.end[size_t(field)];
            }
            // One code, decoded and folded as foldedSearchableInto does it.
            const unsigned char b = bytes[p];
            char16_t folded;
            if (b < 0x80) {
                folded = codes.singleFolded[b];
                ++p;
            } else if (Cp932::isLeadByte(b)) {
                if (p + 1 < end && isTrailRange(bytes[p + 1])) {
                    folded = codes.pairFolded[size_t(leadRow(b) * 256 + bytes[p + 1])];
                    p += 2;
                } else {
                    folded = Cp932::Replacement;
                    ++p;
                }
            } else {
                folded = codes.singleFolded[b];
                ++p;
                // A half-width letter (A1-DD) takes in the half-width mark
                // the text goes on with, in the next field too.
                if (b >= 0xA1 && b < 0xDE) {
                    int markField = field;
                    int q = p;
                    if (toText(markField, q) && (bytes[q] == 0xDE || bytes[q] == 0xDF)) {
                        const char16_t j = folds.joined[size_t(b - 0xA1)][bytes[q] == 0xDE ? 0 : 1];
                        if (j != 0) {
                            folded = j;
                            field = markField;
                            end = layout.end[size_t(field)];
                            p = q + 1;
                        }
                    }
                }
            }
            if (folded != key[i])
                return false;
        }
        return true;
    }

    // Where the last code of searched field `field`'s text starts, or -1
    // when its text is empty.
    int lastCodeOf(int field) const
    {
        const int end = layout.end[size_t(field)];
        int last = -1;
        for (int p = layout.begin[size_t(field)]; p < end && bytes[p] != 0; p += codeLength(p, end))
            last = p;
        return last;
    }

    // True when a code starts at `at` of a field that starts at `begin`
    // (its bytes before `at` not zero). Only the lead bytes just before it
    // are looked at: a code ends before any other byte, so the lead bytes
    // after it pair off from the first, and an odd one left over takes
    // `at` as its trail when it can be one.
    bool startsCode(int begin, int at) const
    {
        int leads = 0;
        for (int p = at - 1; p >= begin && Cp932::isLeadByte(bytes[p]); --p)
            ++leads;
        return leads % 2 == 0 || !isTrailRange(bytes[at]);
    }

    // True when a unit of the folded text starts at `at`, a place in a
    // searched field: a code of the field's text starts there, and it is
    // not a half-width mark taken in by the half-width letter before it
    // (which may end an earlier field).
    bool unitStartsAt(int at) const
    {
        const int field = layout.fieldAt[size_t(at)];
        const int begin = layout.begin[size_t(field)];
        if (bytes[at] == 0 || std::memchr(bytes + begin, 0, size_t(at - begin)))
            return false; // past the end of the field's text
        if (!startsCode(begin, at))
            return false;
        const unsigned char mark = bytes[at];
        if (mark != 0xDE && mark != 0xDF)
            return true;
        // The code before: the byte before when a code starts there (else
        // a pair ends there), or the last of an earlier field's text.
        int before = at > begin ? (startsCode(begin, at - 1) ? at - 1 : -1) : -1;
        for (int g = field - 1; at == begin && before < 0 && g >= 0; --g)
            before = lastCodeOf(g);
        // No two-byte code reads as a half-width letter, so the letter is
        // the single byte of the code before.
        if (before < 0 || bytes[before] < 0xA1 || bytes[before] >= 0xDE)
            return true;
        return folds.joined[size_t(bytes[before] - 0xA1)][mark == 0xDE ? 0 : 1] == 0;
    }

    // True when the `count` units of the text before `at`, a unit's start,
    // are blanks (' ' or the ideographic space 81 40), in earlier fields
    // too.
    bool blanksBefore(int at, qsizetype count) const
    {
        int field = layout.fieldAt[size_t(at)];
        int begin = layout.begin[size_t(field)];
        int q = at; // where the text before ends
        for (qsizetype k = 0; k < count; ++k) {
            while (q == begin) {
                if (--field < 0)
                    return false;
                begin = layout.begin[size_t(field)];
                const auto *zero = static_cast<const unsigned char *>(
                    std::memchr(bytes + begin, 0, size_t(layout.end[size_t(field)] - begin)));
                q = zero ? int(zero - bytes) : layout.end[size_t(field)];
            }
            if (bytes[q - 1] == ' ') {
                q -= 1; // never a trail byte
            } else if (q - 2 >= begin && bytes[q - 2] == 0x81 && bytes[q - 1] == 0x40
                       && startsCode(begin, q - 2)) {
                q -= 2;
            } else {
                return false;
            }
        }
        return true;
    }

    // True when the key starts at `at` of the record: the `blanks` units
    // before `at`, the key's units from there on.
    bool matchAt(const char16_t *key, qsizetype size, qsizetype blanks, int at) const
    {
        return at >= 0 && layout.fieldAt[size_t(at)] >= 0 && keyAt(key + blanks, size - blanks, at)
               && unitStartsAt(at) && (blanks == 0 || blanksBefore(at, blanks));
    }
};

} // namespace

// Looked up once a matcher, not once a card.
struct FoldedMatcher::Tables
{
    const CodeTables &codes = codeTables();
    const FoldTables &folds = foldTables();
    const SearchLayout &layout = searchLayout();
};

FoldedMatcher::FoldedMatcher(QStringView typed)
    : m_key(fold(searchKey(typed))), m_tables([] {
          static const Tables t;
          return &t;
      }()),
      m_buffer(size_t(searchedFieldBytes()))
{
    // Horspool's shifts, by the low byte of a unit: units sharing one take
    // the smallest shift of them, so no place is skipped that could match.
    const qsizetype m = m_key.size();
    m_skip.fill(int(std::max<qsizetype>(m, 1)));
    for (qsizetype i = 0; i + 1 < m; ++i)
        m_skip[m_key.at(i).unicode() & 0xFF] = int(m - 1 - i);

    // U+FFFD is what damaged bytes give; every other character needs a
    // code that folds to it.
    for (QChar c : m_key) {
        if (c.unicode() != Cp932::Replacement && codesFoldingTo(c.unicode()).empty()) {
            m_impossible = true;
            return;
        }
    }
    if (m_key.isEmpty())
        return;

    // Where the key may start: its first character in each form a card may
    // store it in, each looked for by one byte. Blanks before other
    // characters are left to be looked at after those are found: the
    // blanks that pad every field would each be a place to compare from.
    while (m_blanks < m && m_key.at(m_blanks) == u' ')
        ++m_blanks;
    if (m_blanks == m)
        m_blanks = 0;
    const std::vector<quint16> first = sequencesFoldingTo(m_key.at(m_blanks).unicode());
    m_startBytes = bytesLookedFor(first);
    // The commonest form first: where most cards match, the first look
    // finds it.
    std::stable_sort(
        m_startBytes.begin(), m_startBytes.end(),
        [](unsigned char a, unsigned char b) { return byteCommonness(a) > byteCommonness(b); });
    for (quint16 s : first) {
        const auto [b, back] = lookedForBy(s);
        m_startBack[b] |= quint8(back == 0 ? 1 : 2);
    }

    // A rarer character further on rules out most cards before any start
    // is looked at ("kf登録済み" by 登, not by every j of an address). Kana
    // against kana gain nothing: one more look would find them in most
    // cards. A key that starts with U+FFFD, which any damaged pair gives,
    // is looked for in the decoded text of the cards that pass.
    m_decode = m_startBytes.empty();
    int best = m_decode ? std::numeric_limits<int>::max() : commonness(first);
    for (qsizetype i = m - 1; i > m_blanks; --i) {
        const std::vector<quint16> sequences = sequencesFoldingTo(m_key.at(i).unicode());
        if (sequences.empty())
            continue; // U+FFFD
        const int c = commonness(sequences);
        if (c < best) {
            best = c;
            m_rareCodes.clear();
            // A half-width letter is looked for alone: its mark may start
            // the next field of the text, elsewhere in the record.
            for (quint16 s : sequences) {
                const quint16 code = s > 0xFF && !Cp932::isLeadByte(uchar(s >> 8)) ? s >> 8 : s;
                if (std::find(m_rareCodes.begin(), m_rareCodes.end(), code) == m_rareCodes.end())
                    m_rareCodes.push_back(code);
            }
        }
    }
}

bool FoldedMatcher::matches(const HorseRec &rec)
{
    if (m_key.isEmpty())
        return true;
    if (m_impossible)
        return false;
    const CardScan scan{reinterpret_cast<const unsigned char *>(rec.data()), m_tables->codes,
                        m_tables->folds, m_tables->layout};
    const unsigned char *const bytes = scan.bytes;
    const int first = scan.layout.first;
    const int last = scan.layout.last;
    // Every unit of the text was read from the searched bytes: a card
    // without a byte of the rare character cannot match.
    if (!m_rareCodes.empty()
        && std::none_of(m_rareCodes.begin(), m_rareCodes.end(),
                        [&](quint16 code) { return occursIn(bytes + first, last - first, code); }))
        return false;
    if (m_decode)
        return foldedContains(rec);

    const auto *key = reinterpret_cast<const char16_t *>(m_key.constData());
    const qsizetype size = m_key.size();
    for (unsigned char b : m_startBytes) {
        const quint8 back = m_startBack[b];
        const unsigned char *p = bytes + first;
        const unsigned char *const end = bytes + last;
        while ((p = static_cast<const unsigned char *>(std::memchr(p, b, size_t(end - p))))) {
            const int at = int(p - bytes);
            ++p;
            if (((back & 1) && scan.matchAt(key, size, m_blanks, at))
                || ((back & 2) && scan.matchAt(key, size, m_blanks, at - 1)))
                return true;
        }
    }
    return false;
}

bool FoldedMatcher::foldedContains(const HorseRec &rec)
{
    const qsizetype n = foldedSearchableInto(rec, m_buffer.data());
    return contains(m_buffer.data(), n);
}

bool FoldedMatcher::contains(const char16_t *text, qsizetype size) const
{
    const qsizetype m = m_key.size();
    const auto *key = reinterpret_cast<const char16_t *>(m_key.utf16());
    const char16_t last = key[m - 1];
    for (qsizetype at = 0; at + m <= size;) {
        const char16_t u = text[at + m - 1];
        if (u == last && std::memcmp(text + at, key, size_t(m - 1) * sizeof(char16_t)) == 0)
            return true;
        at += m_skip[u & 0xFF];
    }
    return false;
}
