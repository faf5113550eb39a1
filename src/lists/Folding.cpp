#include "lists/Folding.h"

#include "lists/SearchBytes.h"
#include "lists/SearchedFields.h"
#include "records/Cp932.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

namespace {

using SearchBytes::byteCommonness;
using SearchBytes::commonness;
using SearchBytes::isTrailRange;
using SearchBytes::startsCharacter;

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

// True when `code` (one byte, or lead << 8 | trail) occurs among the `size`
// bytes at `bytes`, at any position. A pair is looked for by the rarer of
// its two bytes (the second, for kana).
bool occursIn(const unsigned char *bytes, int size, quint16 code)
{
    if (code <= 0xFF)
        return std::memchr(bytes, code, size_t(size)) != nullptr;
    const unsigned char lead = uchar(code >> 8);
    const unsigned char trail = uchar(code & 0xFF);
    const bool byTrail = byteCommonness(trail) < byteCommonness(lead);
    const unsigned char sought = byTrail ? trail : lead;
    const unsigned char *p = bytes + (byTrail ? 1 : 0);
    const unsigned char *const end = bytes + size - (byTrail ? 0 : 1);
    while (p < end) {
        const auto *q = static_cast<const unsigned char *>(std::memchr(p, sought, size_t(end - p)));
        if (!q)
            return false;
        if (byTrail ? q[-1] == lead : q[1] == trail)
            return true;
        p = q + 1;
    }
    return false;
}

// The searched fields as runs of adjacent bytes in the record.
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

// True when `code` occurs among the bytes from the first searched field to
// the last (one look where the fields lie in a few runs). Every character
// of the searched text was read from its code there.
bool occursInRecord(const HorseRec &rec, quint16 code)
{
    const auto *base = reinterpret_cast<const unsigned char *>(rec.data());
    return occursIn(base + spans().front().begin, spans().back().end - spans().front().begin, code);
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

// True when one of the sequences `first` is followed at once by one of
// `second` among the `size` bytes at `bytes`.
bool adjacent(const unsigned char *bytes, int size, const std::vector<quint16> &first,
              const std::vector<quint16> &second)
{
    const unsigned char *const end = bytes + size;
    for (quint16 a : first) {
        const int length = a > 0xFF ? 2 : 1;
        const unsigned char head = uchar(length == 2 ? a >> 8 : a);
        const unsigned char *p = bytes;
        while (p < end) {
            const auto *q =
                static_cast<const unsigned char *>(std::memchr(p, head, size_t(end - p)));
            if (!q)
                break;
            p = q + 1;
            if (length == 2 && (end - q < 2 || q[1] != uchar(a & 0xFF)))
                continue;
            const unsigned char *r = q + length;
            for (quint16 b : second) {
                if (b <= 0xFF ? r < end && *r == b
                              : end - r >= 2 && r[0] == uchar(b >> 8) && r[1] == uchar(b & 0xFF))
                    return true;
            }
        }
    }
    return false;
}

// Where each searched field lies among the searched bytes put side by side
// in the order of the text.
struct JoinedLayout
{
    std::array<int, SearchedFields.size()> begin{};
    std::array<int, SearchedFields.size()> end{};
    std::array<qint8, searchedFieldBytes()> fieldAt{};

    JoinedLayout()
    {
        int at = 0;
        for (size_t i = 0; i < SearchedFields.size(); ++i) {
            begin[i] = at;
            at += fieldInfo(SearchedFields[i]).width;
            end[i] = at;
            for (int b = begin[i]; b < end[i]; ++b)
                fieldAt[size_t(b)] = qint8(i);
        }
    }
};

const JoinedLayout &joinedLayout()
{
    static const JoinedLayout l;
    return l;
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

int commonness(const std::vector<quint16> &codes)
{
    int most = 0;
    for (quint16 c : codes)
        most = std::max(most, commonness(c));
    return most;
}

// At most this many of the key's characters are looked for in the bytes.
constexpr std::size_t NeedsChecked = 4;
// And at most this many pairs of its neighbouring characters.
constexpr std::size_t PairsChecked = 3;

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
    : m_key(fold(searchKey(typed))), m_bytes(size_t(searchedFieldBytes())),
      m_buffer(size_t(searchedFieldBytes()))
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

    // A few pairs of neighbouring characters, the rarest first, each looked
    // for as its two sequences side by side.
    std::vector<std::pair<int, std::pair<std::vector<quint16>, std::vector<quint16>>>> pairs;
    // Ties go to the pairs nearest the end: as the text is typed, the pair
    // just made is the one the cards found so far were not tested for.
    for (qsizetype i = m_key.size() - 2; i >= 0; --i) {
        std::vector<quint16> a = sequencesFoldingTo(m_key.at(i).unicode());
        std::vector<quint16> b = sequencesFoldingTo(m_key.at(i + 1).unicode());
        if (a.empty() || b.empty())
            continue;
        const int score = commonness(a) + commonness(b);
        auto pair = std::make_pair(std::move(a), std::move(b));
        if (std::none_of(pairs.begin(), pairs.end(),
                         [&](const auto &p) { return p.second == pair; }))
            pairs.emplace_back(score, std::move(pair));
    }
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    for (auto &p : pairs) {
        if (m_pairs.size() == PairsChecked)
            break;
        m_pairs.push_back(std::move(p.second));
    }

    // The key as a card may store it: its characters in the form each
    // folds from itself. Found on a character of one field, in a card
    // without zero bytes, it is in the card's folded text as it stands:
    // the folded key has no half-width letter or mark, so nothing around
    // the find can join with it.
    m_keyBytes = Cp932::encode(m_key);
    const bool halfWidth = std::any_of(m_key.begin(), m_key.end(), [](QChar c) {
        return c.unicode() >= 0xFF61 && c.unicode() <= 0xFF9F;
    });
    if (halfWidth || fold(Cp932::decode(m_keyBytes)) != m_key)
        m_keyBytes.clear();
    for (int i = 0; i < int(m_keyBytes.size()); ++i) {
        if (byteCommonness(uchar(m_keyBytes[i])) < byteCommonness(uchar(m_keyBytes[m_keyPivot])))
            m_keyPivot = i;
    }

    // Horspool's shifts, by the low byte of a unit: units sharing one take
    // the smallest shift of them, so no place is skipped that could match.
    const qsizetype m = m_key.size();
    m_skip.fill(int(std::max<qsizetype>(m, 1)));
    for (qsizetype i = 0; i + 1 < m; ++i)
        m_skip[m_key.at(i).unicode() & 0xFF] = int(m - 1 - i);
}

bool FoldedMatcher::mayMatch(const HorseRec &rec)
{
    m_hasZero = -1;
    for (const std::vector<quint16> &codes : m_needs) {
        if (std::none_of(codes.begin(), codes.end(),
                         [&](quint16 code) { return occursInRecord(rec, code); }))
            return false;
    }
    // The searched fields' bytes side by side, in the order of the text.
    unsigned char *d = m_bytes.data();
    for (Field f : SearchedFields) {
        std::memcpy(d, rec.data() + fieldInfo(f).offset, size_t(fieldInfo(f).width));
        d += fieldInfo(f).width;
    }
    m_hasZero = std::memchr(m_bytes.data(), 0, m_bytes.size()) ? 1 : 0;
    return true;
}

bool FoldedMatcher::pairsMayMatch() const
{
    if (m_pairs.empty() || m_hasZero != 0)
        return true;
    const unsigned char *const bytes = m_bytes.data();
    const int size = int(m_bytes.size());
    return std::all_of(m_pairs.begin(), m_pairs.end(), [&](const auto &pair) {
        return adjacent(bytes, size, pair.first, pair.second);
    });
}

bool FoldedMatcher::matches(const HorseRec &rec)
{
    if (m_key.isEmpty())
        return true;
    if (m_impossible || !mayMatch(rec))
        return false;
    if (m_hasZero == 0 && storedKeyFound())
        return true;
    if (!pairsMayMatch())
        return false;
    const qsizetype n = foldedSearchableInto(rec, m_buffer.data());
    return contains(m_buffer.data(), n);
}

bool FoldedMatcher::storedKeyFound() const
{
    const int k = int(m_keyBytes.size());
    if (k == 0)
        return false;
    const JoinedLayout &l = joinedLayout();
    const auto *key = reinterpret_cast<const unsigned char *>(m_keyBytes.constData());
    const unsigned char *const bytes = m_bytes.data();
    const unsigned char *p = bytes + m_keyPivot;
    const unsigned char *const end = bytes + m_bytes.size() - (k - 1 - m_keyPivot);
    while (p < end) {
        p = static_cast<const unsigned char *>(std::memchr(p, key[m_keyPivot], size_t(end - p)));
        if (!p)
            return false;
        const int at = int(p - bytes) - m_keyPivot;
        ++p;
        if (std::memcmp(bytes + at, key, size_t(k)) != 0)
            continue;
        const int field = l.fieldAt[size_t(at)];
        if (l.fieldAt[size_t(at + k - 1)] != field)
            continue; // over a field's end: the decoded text decides
        if (startsCharacter(bytes, l.begin[size_t(field)], l.end[size_t(field)], at))
            return true;
    }
    return false;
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
