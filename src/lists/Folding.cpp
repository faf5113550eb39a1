#include "lists/Folding.h"

#include "lists/ListLine.h"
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

// True when `code` occurs anywhere among the record's bytes. The searched
// fields are part of the record, so a code missing here is missing there.
bool occursInRecord(const HorseRec &rec, quint16 code)
{
    const auto *p = reinterpret_cast<const unsigned char *>(rec.data());
    const unsigned char *const end = p + HorseRec::Size;
    if (code <= 0xFF)
        return std::memchr(p, code, size_t(end - p)) != nullptr;
    const unsigned char lead = uchar(code >> 8);
    const unsigned char trail = uchar(code & 0xFF);
    while (end - p >= 2) {
        const auto *q =
            static_cast<const unsigned char *>(std::memchr(p, lead, size_t(end - p - 1)));
        if (!q)
            return false;
        if (q[1] == trail)
            return true;
        p = q + 1;
    }
    return false;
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

FoldedMatcher::FoldedMatcher(QStringView typed) : m_key(fold(searchKey(typed)))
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
    searchableTextInto(rec, m_buffer);
    m_buffer.resize(foldInPlace(reinterpret_cast<char16_t *>(m_buffer.data()), m_buffer.size()));
    return QStringView(m_buffer).contains(QStringView(m_key));
}
