#include "lists/Folding.h"

#include "lists/SearchedFields.h"
#include "records/Cp932.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

namespace {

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

// The searched fields as runs of adjacent bytes in the record, for the
// quick look at the bytes.
struct Span
{
    int begin;
    int end;
};

std::vector<Span> searchedSpans()
{
    std::vector<Span> spans;
    for (Field f : SearchedFields)
        spans.push_back({fieldInfo(f).offset, fieldInfo(f).offset + fieldInfo(f).width});
    std::sort(spans.begin(), spans.end(), [](Span a, Span b) { return a.begin < b.begin; });
    std::vector<Span> merged;
    for (Span s : spans) {
        if (!merged.empty() && merged.back().end == s.begin)
            merged.back().end = s.end;
        else
            merged.push_back(s);
    }
    return merged;
}

const std::vector<Span> &spans()
{
    static const std::vector<Span> s = searchedSpans();
    return s;
}

// True when `code` (one byte, or lead << 8 | trail) occurs among the bytes
// of the searched fields, at any position. Every character of the searched
// text was read from its code there, so a code missing here is missing from
// the text.
bool occursInRecord(const HorseRec &rec, quint16 code)
{
    const auto *base = reinterpret_cast<const unsigned char *>(rec.data());
    for (const Span &s : spans()) {
        const unsigned char *p = base + s.begin;
        const unsigned char *const end = base + s.end;
        if (code <= 0xFF) {
            if (std::memchr(p, code, size_t(end - p)))
                return true;
            continue;
        }
        const unsigned char lead = uchar(code >> 8);
        const unsigned char trail = uchar(code & 0xFF);
        while (end - p >= 2) {
            const auto *q =
                static_cast<const unsigned char *>(std::memchr(p, lead, size_t(end - p - 1)));
            if (!q)
                break;
            if (q[1] == trail)
                return true;
            p = q + 1;
        }
    }
    return false;
}

constexpr int LeadRows = 60; // 0x81-0x9F and 0xE0-0xFC

constexpr int leadRow(unsigned char lead)
{
    return lead <= 0x9F ? lead - 0x81 : lead - 0xE0 + 31;
}

// Each code of the code page decoded and folded in one lookup: the unit the
// card's text shows for it (`raw`, as Cp932::decodeInto gives it) and that
// unit folded (`folded`). A pair that is no character holds 0.
struct CodeTables
{
    std::array<char16_t, 256> singleRaw{};
    std::array<char16_t, 256> singleFolded{};
    std::vector<char16_t> pairRaw;
    std::vector<char16_t> pairFolded;

    CodeTables() : pairRaw(LeadRows * 256), pairFolded(LeadRows * 256)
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

bool isTrailRange(unsigned char b)
{
    return b >= 0x40 && b <= 0xFC && b != 0x7F;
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

// How common a code is in cards, lowest first: kanji and other two-byte
// codes, then kana and full-width letters, half-width katakana, ASCII, and
// the blank that pads every field.
int commonness(quint16 code)
{
    if (code > 0xFF)
        return (code >> 8) >= 0x81 && (code >> 8) <= 0x83 ? 1 : 0;
    if (code >= 0xA1 && code <= 0xDF)
        return 2;
    return code == ' ' ? 4 : 3;
}

int commonness(const std::vector<quint16> &codes)
{
    int most = 0;
    for (quint16 c : codes)
        most = std::max(most, commonness(c));
    return most;
}

// At most this many of the key's characters are looked for in the bytes.
constexpr std::size_t NeedsChecked = 4;

} // namespace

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

FoldedMatcher::FoldedMatcher(QStringView typed)
    : m_key(fold(searchKey(typed))), m_buffer(size_t(searchedFieldBytes()))
{
    std::vector<char16_t> seen;
    for (QChar qc : m_key) {
        const char16_t c = qc.unicode();
        if (std::find(seen.begin(), seen.end(), c) != seen.end())
            continue;
        seen.push_back(c);
        std::vector<quint16> codes = codesFoldingTo(c);
        if (!codes.empty())
            m_needs.push_back(std::move(codes));
        else if (c != Cp932::Replacement) // which damaged bytes give
            m_impossible = true;
    }
    std::stable_sort(m_needs.begin(), m_needs.end(),
                     [](const std::vector<quint16> &a, const std::vector<quint16> &b) {
                         return commonness(a) < commonness(b);
                     });
    if (m_needs.size() > NeedsChecked)
        m_needs.resize(NeedsChecked);

    // Horspool's shifts, by the low byte of a unit: units sharing one take
    // the smallest shift of them, so no place is skipped that could match.
    const qsizetype m = m_key.size();
    m_skip.fill(int(std::max<qsizetype>(m, 1)));
    for (qsizetype i = 0; i + 1 < m; ++i)
        m_skip[m_key.at(i).unicode() & 0xFF] = int(m - 1 - i);
}

bool FoldedMatcher::mayMatch(const HorseRec &rec) const
{
    for (const std::vector<quint16> &codes : m_needs) {
        const bool found = std::any_of(codes.begin(), codes.end(),
                                       [&](quint16 code) { return occursInRecord(rec, code); });
        if (!found)
            return false;
    }
    return true;
}

bool FoldedMatcher::matches(const HorseRec &rec)
{
    if (m_key.isEmpty())
        return true;
    if (m_impossible || !mayMatch(rec))
        return false;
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
