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

constexpr char16_t HalfVoiced = 0xFF9E;        // ﾞ
constexpr char16_t HalfSemiVoiced = 0xFF9F;    // ﾟ
constexpr char16_t SpacingVoiced = 0x309B;     // ゛
constexpr char16_t SpacingSemiVoiced = 0x309C; // ゜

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

// The fold of one code unit: one unit, or two where a voiced or semi-voiced
// letter is taken apart into its letter and the spacing mark (ガ, が and the
// two units of ｶﾞ all become カ゛). From Unicode's own tables: the width
// decompositions and the canonical ones of the voiced letters.
//
// Taking the letters apart, rather than joining a half-width letter with
// the mark after it, keeps the fold of a text the folds of its units one
// after another: a text found in a card is then always found folded in the
// folded card, whatever stands before or after it there (ｳｲﾝﾄ in ｳｲﾝﾄﾞ).
struct FoldTables
{
    std::array<char16_t, 0x10000> one{};
    // The mark a unit's fold goes on with, 0 for none.
    std::array<char16_t, 0x10000> second{};

    FoldTables()
    {
        for (int u = 0; u < 0x10000; ++u) {
            const char16_t c = char16_t(u);
            char16_t f = c;
            if (c >= 0xFF01 && c <= 0xFF5E)
                f = char16_t(c - 0xFEE0); // full-width ASCII
            else if (c == 0x3000)
                f = u' ';
            else if (c == HalfVoiced || c == 0x3099)
                f = SpacingVoiced; // the spacing mark the code page holds
            else if (c == HalfSemiVoiced || c == 0x309A)
                f = SpacingSemiVoiced;
            else if (isHalfKatakana(c))
                f = QChar(c).decomposition().at(0).unicode();
            if ((f >= 0x3041 && f <= 0x3096) || f == 0x309D || f == 0x309E)
                f = char16_t(f + 0x60); // hiragana, and ゝゞ as ヽヾ
            if (QChar(f).isSurrogate()) {
                f = c;
            } else if (isFoldedCase(QChar(f))) {
                const char32_t lower = QChar::toLower(char32_t(f));
                if (lower <= 0xFFFF)
                    f = char16_t(lower);
            }
            const QChar folded(f);
            if (folded.decompositionTag() == QChar::Canonical) {
                const QString parts = folded.decomposition();
                if (parts.size() == 2
                    && (parts.at(1) == QChar(0x3099) || parts.at(1) == QChar(0x309A))) {
                    f = parts.at(0).unicode();
                    second[size_t(u)] =
                        parts.at(1) == QChar(0x3099) ? SpacingVoiced : SpacingSemiVoiced;
                }
            }
            one[size_t(u)] = f;
        }
    }
};

const FoldTables &foldTables()
{
    static const FoldTables t;
    return t;
}

// Every code of the code page (one byte, or lead << 8 | trail) under the
// units of the fold of what a card's text shows for it: `byFirst` under its
// first unit, `byUnit` under each (the voiced letters under their mark too).
// Each sorted by the unit.
struct CodesByFold
{
    std::vector<std::pair<char16_t, quint16>> byFirst;
    std::vector<std::pair<char16_t, quint16>> byUnit;

    CodesByFold()
    {
        const FoldTables &t = foldTables();
        auto add = [&](quint16 code, const char *bytes, int len) {
            char16_t unit[2];
            if (Cp932::decodeInto(QByteArrayView(bytes, len), unit) != 1)
                return;
            const char16_t c = unit[0];
            if (c == 0 || c == Cp932::Replacement)
                return;
            byFirst.emplace_back(t.one[c], code);
            byUnit.emplace_back(t.one[c], code);
            if (t.second[c] != 0)
                byUnit.emplace_back(t.second[c], code);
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
        std::sort(byFirst.begin(), byFirst.end());
        std::sort(byUnit.begin(), byUnit.end());
    }
};

const CodesByFold &codesByFold()
{
    static const CodesByFold t;
    return t;
}

std::vector<quint16> codesUnder(const std::vector<std::pair<char16_t, quint16>> &t, char16_t f)
{
    auto it = std::lower_bound(t.begin(), t.end(), std::pair<char16_t, quint16>(f, 0));
    std::vector<quint16> codes;
    for (; it != t.end() && it->first == f; ++it)
        codes.push_back(it->second);
    return codes;
}

// The codes whose fold starts with `f`: where a text that starts with `f`
// can start in a card.
std::vector<quint16> codesStartingWith(char16_t f)
{
    return codesUnder(codesByFold().byFirst, f);
}

// The codes whose fold holds `f`: one of them is in every card whose folded
// text holds it.
std::vector<quint16> codesHolding(char16_t f)
{
    return codesUnder(codesByFold().byUnit, f);
}

constexpr int LeadRows = 60; // 0x81-0x9F and 0xE0-0xFC

constexpr int leadRow(unsigned char lead)
{
    return lead <= 0x9F ? lead - 0x81 : lead - 0xE0 + 31;
}

// Each code of the code page decoded and folded in one lookup: the first
// unit of the fold of what the card's text shows for it, and for a pair the
// mark that goes on with it (0 for none). A pair that is no character
// folds to U+FFFD, what it reads as. No single byte folds to two units.
struct CodeTables
{
    std::array<char16_t, 256> singleFolded{};
    std::vector<char16_t> pairFolded; // U+FFFD for a pair that is no character
    std::vector<char16_t> pairMark;

    CodeTables() : pairFolded(LeadRows * 256, Cp932::Replacement), pairMark(LeadRows * 256)
    {
        const FoldTables &t = foldTables();
        for (int b = 0; b < 256; ++b) {
            if (Cp932::isLeadByte(uchar(b)))
                continue;
            const char one = char(b);
            char16_t unit[1];
            Cp932::decodeInto(QByteArrayView(&one, 1), unit);
            Q_ASSERT(t.second[unit[0]] == 0);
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
                pairFolded[i] = t.one[unit[0]];
                pairMark[i] = t.second[unit[0]];
            }
        }
    }
};

const CodeTables &codeTables()
{
    static const CodeTables t;
    return t;
}

// fold(searchableText(rec)) written to `out`, which has room for
// searchedFieldBytes() units (a code folds to two units only when it is a
// pair of bytes); returns the units written. Each field is read up to its
// first zero byte, each code decoded and folded by one lookup.
qsizetype foldedSearchableInto(const HorseRec &rec, char16_t *out)
{
    const CodeTables &c = codeTables();
    const auto *base = reinterpret_cast<const unsigned char *>(rec.data());
    char16_t *dst = out;
    for (Field field : SearchedFields) {
        const unsigned char *p = base + fieldInfo(field).offset;
        const unsigned char *const end = p + fieldInfo(field).width;
        while (p < end) {
            // Eight bytes at once while they are ASCII without a zero, the
            // bulk of addresses and of the blanks that pad every field.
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
                    continue;
                }
            }
            const unsigned char b = *p++;
            if (b == 0)
                break; // the field's text ends at a zero byte
            if (!Cp932::isLeadByte(b)) {
                *dst++ = c.singleFolded[b];
                continue;
            }
            char16_t folded = Cp932::Replacement;
            if (p < end && *p != 0) {
                const unsigned char trail = *p;
                const size_t i = size_t(leadRow(b) * 256 + trail);
                if (isTrailRange(trail)) {
                    // A pair that is no character is one unit of damage.
                    folded = c.pairFolded[i];
                    ++p;
                    if (c.pairMark[i] != 0) {
                        *dst++ = folded;
                        folded = c.pairMark[i];
                    }
                }
            }
            *dst++ = folded;
        }
    }
    return dst - out;
}

} // namespace

QString fold(QStringView text)
{
    const FoldTables &t = foldTables();
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        out += QChar(t.one[c.unicode()]);
        if (const char16_t mark = t.second[c.unicode()])
            out += QChar(mark);
    }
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

// The byte a code (one byte, or lead << 8 | trail) is looked for by, and
// how far before that byte the code starts: a pair by the rarer of its
// bytes.
std::pair<unsigned char, int> lookedForBy(quint16 code)
{
    if (code <= 0xFF)
        return {uchar(code), 0};
    const unsigned char lead = uchar(code >> 8);
    const unsigned char trail = uchar(code & 0xFF);
    if (byteCommonness(trail) < byteCommonness(lead))
        return {trail, 1};
    return {lead, 0};
}

// The different bytes `codes` are looked for by.
std::vector<unsigned char> bytesLookedFor(const std::vector<quint16> &codes)
{
    std::vector<unsigned char> bytes;
    for (quint16 s : codes) {
        const unsigned char b = lookedForBy(s).first;
        if (std::find(bytes.begin(), bytes.end(), b) == bytes.end())
            bytes.push_back(b);
    }
    return bytes;
}

// How common the commonest of `codes` is in cards (SearchBytes::
// commonness: kanji rarest, then kana and full-width letters, half-width
// katakana, ASCII).
int commonness(const std::vector<quint16> &codes)
{
    int most = 0;
    for (quint16 s : codes)
        most = std::max(most, commonness(s));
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
    const SearchLayout &layout;

    // True when the `size` units at `key` follow one another in the folded
    // text from `at`, a place in a searched field read as the start of a
    // code. The key may end on the first of the two units of a voiced
    // letter.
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
            if (!Cp932::isLeadByte(b)) {
                if (codes.singleFolded[b] != key[i])
                    return false;
                ++p;
            } else if (p + 1 < end && isTrailRange(bytes[p + 1])) {
                const size_t code = size_t(leadRow(b) * 256 + bytes[p + 1]);
                if (codes.pairFolded[code] != key[i])
                    return false;
                if (const char16_t mark = codes.pairMark[code];
                    mark != 0 && ++i < size && mark != key[i])
                    return false;
                p += 2;
            } else {
                if (key[i] != Cp932::Replacement)
                    return false;
                ++p;
            }
        }
        return true;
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

    // True when a code of the text starts at `at`, a place in a searched
    // field: not past the end of the field's text, not the second byte of
    // a pair.
    bool codeStartsAt(int at) const
    {
        const int field = layout.fieldAt[size_t(at)];
        const int begin = layout.begin[size_t(field)];
        if (bytes[at] == 0 || std::memchr(bytes + begin, 0, size_t(at - begin)))
            return false; // past the end of the field's text
        return startsCode(begin, at);
    }

    // True when the `count` units of the text before `at`, a code's start,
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
               && codeStartsAt(at) && (blanks == 0 || blanksBefore(at, blanks));
    }
};

} // namespace

// Looked up once a matcher, not once a card.
struct FoldedMatcher::Tables
{
    const CodeTables &codes = codeTables();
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

    // U+FFFD is what damaged bytes give; every other unit needs a code
    // whose fold holds it.
    for (QChar c : m_key) {
        if (c.unicode() != Cp932::Replacement && codesHolding(c.unicode()).empty()) {
            m_impossible = true;
            return;
        }
    }
    if (m_key.isEmpty())
        return;

    // Where the key may start: the codes whose fold starts with its first
    // unit, each looked for by one byte. Blanks before other units are left
    // to be looked at after those are found: the blanks that pad every
    // field would each be a place to compare from.
    while (m_blanks < m && m_key.at(m_blanks) == u' ')
        ++m_blanks;
    if (m_blanks == m)
        m_blanks = 0;
    // A key that starts with a mark may start inside a voiced letter; like
    // one that starts with U+FFFD, which any damaged pair gives, it is
    // looked for in the folded text of the cards that pass.
    const char16_t start = m_key.at(m_blanks).unicode();
    const bool startsWithMark = start == SpacingVoiced || start == SpacingSemiVoiced;
    const std::vector<quint16> first =
        startsWithMark ? std::vector<quint16>() : codesStartingWith(start);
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

    // A rarer unit further on rules out most cards before any start is
    // looked at ("kf登録済み" by 登, not by every j of an address). Kana
    // against kana gain nothing: one more look would find them in most
    // cards. The marks are held by every voiced letter: far too many codes
    // to look for.
    m_decode = m_startBytes.empty();
    int best = m_decode ? std::numeric_limits<int>::max() : commonness(first);
    for (qsizetype i = m - 1; i > m_blanks; --i) {
        const char16_t u = m_key.at(i).unicode();
        if (u == SpacingVoiced || u == SpacingSemiVoiced)
            continue;
        const std::vector<quint16> codes = codesHolding(u);
        if (codes.empty())
            continue; // U+FFFD
        const int c = commonness(codes);
        if (c < best) {
            best = c;
            m_rareCodes = codes;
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
                        m_tables->layout};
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
