#include "lists/ListLine.h"

#include "lists/Module1.h"
#include "records/Cp932.h"
#include "records/Session.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>

namespace {

constexpr qint16 NameWidth = 20;
constexpr qint16 SexAgeWidth = 4;
constexpr qint16 OwnerWidth = 34;

// Characters of the longest list line: three columns of half-width text,
// three tabs, the blank and five digits.
constexpr qsizetype ListLineCapacity = NameWidth + SexAgeWidth + OwnerWidth + 3 + 1 + 5;
constexpr qsizetype ExportLineCapacity = NameWidth + SexAgeWidth + OwnerWidth + 2;

constexpr std::array<Field, 20> searchedFields{{
    Field::HorseName, Field::OwnerName, Field::EMail,     Field::Url,       Field::SexAge,
    Field::Sire,      Field::DamSire,   Field::RunStyle,  Field::Code,      Field::Jockey,
    Field::Platform,  Field::Pass,      Field::RegDate,   Field::ModDate,   Field::Equipment,
    Field::Comment3a, Field::Comment3b, Field::Comment3c, Field::OwnerNo,   Field::KfMark,
}};

constexpr int searchedBytes()
{
    int n = 0;
    for (Field f : searchedFields)
        n += fieldInfo(f).width;
    return n;
}
constexpr int SearchedBytes = searchedBytes();

// The bytes of field `f` that HorseRec::text reads: up to the first zero.
QByteArrayView fieldBytes(const HorseRec &rec, Field f)
{
    const QByteArrayView bytes = rec.bytes(f);
    const void *zero = std::memchr(bytes.data(), 0, size_t(bytes.size()));
    return zero ? bytes.first(static_cast<const char *>(zero) - bytes.data()) : bytes;
}

char16_t *units(QString &s)
{
    return reinterpret_cast<char16_t *>(s.data());
}

// The searched fields as runs of adjacent bytes in the record, for the
// quick byte test.
struct Span
{
    int begin;
    int end;
};

std::vector<Span> searchedSpans()
{
    std::vector<Span> spans;
    for (Field f : searchedFields)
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

// True when `code` (one byte, or lead << 8 | trail) occurs among the
// searched bytes of `rec`, at any position.
bool occurs(const HorseRec &rec, quint16 code)
{
    const auto *base = reinterpret_cast<const unsigned char *>(rec.data());
    for (const Span &s : spans()) {
        const unsigned char *p = base + s.begin;
        const unsigned char *end = base + s.end;
        if (code <= 0xFF) {
            if (std::memchr(p, code, size_t(end - p)))
                return true;
            continue;
        }
        const unsigned char lead = uchar(code >> 8);
        const unsigned char trail = uchar(code & 0xFF);
        while (end - p >= 2) {
            const auto *q = static_cast<const unsigned char *>(std::memchr(p, lead, size_t(end - p - 1)));
            if (!q)
                break;
            if (q[1] == trail)
                return true;
            p = q + 1;
        }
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

// At most this many of the key's characters are looked for in the bytes.
constexpr std::size_t NeedsChecked = 4;

// Appends field `f` fitted to `width` bytes; `scratch` is reused from call to
// call.
void appendFitted(const HorseRec &rec, Field f, qint16 width, QString &out, QString &scratch)
{
    fittedFieldInto(rec, f, width, scratch);
    out.append(scratch);
}

void appendNumber(QString &out, int n)
{
    char16_t digits[12];
    int i = int(std::size(digits));
    unsigned v = n < 0 ? 0u : unsigned(n);
    do {
        digits[--i] = char16_t(u'0' + v % 10);
        v /= 10;
    } while (v != 0);
    out.append(reinterpret_cast<const QChar *>(digits + i), qsizetype(std::size(digits)) - i);
}

QString makeListLine(const HorseRec &rec, int n, QString &scratch)
{
    QString line;
    line.reserve(ListLineCapacity);
    appendFitted(rec, Field::HorseName, NameWidth, line, scratch);
    line.append(u'\t');
    appendFitted(rec, Field::SexAge, SexAgeWidth, line, scratch);
    line.append(u'\t');
    appendFitted(rec, Field::OwnerName, OwnerWidth, line, scratch);
    line.append(u'\t');
    line.append(u' ');
    appendNumber(line, n);
    return line;
}

QString makeExportLine(const HorseRec &rec, QString &scratch)
{
    QString line;
    line.reserve(ExportLineCapacity);
    appendFitted(rec, Field::HorseName, NameWidth, line, scratch);
    line.append(u',');
    appendFitted(rec, Field::SexAge, SexAgeWidth, line, scratch);
    line.append(u',');
    appendFitted(rec, Field::OwnerName, OwnerWidth, line, scratch);
    return line;
}

// Hands records 1..recCount to `visit` and leaves the last one in `rec`, as
// reading each record into the working record in turn would.
template <typename Visit>
bool walk(DataFile &file, int recCount, HorseRec &rec, Visit &&visit)
{
    if (recCount <= 0)
        return true;
    const bool ok = file.forEach(1, recCount, [&](int n, const HorseRec &r) {
        visit(n, r);
        if (n == recCount)
            rec = r;
        return true;
    });
    if (!ok)
        rec.reset();
    return ok;
}

} // namespace

void fittedFieldInto(const HorseRec &rec, Field f, qint16 width, QString &out)
{
    // resize() keeps the capacity where clear() would drop it.
    const QByteArrayView bytes = fieldBytes(rec, f);
    out.resize(bytes.size());
    out.resize(Cp932::decodeInto(bytes, units(out)));
    FitWidth(out, width);
}

QString listLine(const HorseRec &rec, int n)
{
    QString scratch;
    return makeListLine(rec, n, scratch);
}

std::optional<qint16> listLineRecord(QStringView line)
{
    QStringView number = line.sliced(line.lastIndexOf(u'\t') + 1);
    while (!number.isEmpty() && number.front() == u' ')
        number = number.sliced(1);
    int n = 0;
    int digits = 0;
    for (QChar c : number) {
        if (c < u'0' || c > u'9')
            break;
        n = n * 10 + (c.unicode() - u'0');
        if (n > DataFile::MaxRecords)
            return std::nullopt;
        ++digits;
    }
    if (digits == 0 || n == 0)
        return std::nullopt;
    return qint16(n);
}

QString kfExportLine(const HorseRec &rec)
{
    QString scratch;
    return makeExportLine(rec, scratch);
}

void searchableTextInto(const HorseRec &rec, QString &out)
{
    // A field never decodes to more code units than it has bytes, so one
    // resize makes room for all twenty.
    out.resize(SearchedBytes);
    char16_t *const begin = units(out);
    char16_t *dst = begin;
    for (Field f : searchedFields)
        dst += Cp932::decodeInto(fieldBytes(rec, f), dst);
    out.resize(dst - begin);
}

QString searchableText(const HorseRec &rec)
{
    QString out;
    searchableTextInto(rec, out);
    return out;
}

CardMatcher::CardMatcher(QStringView typed) : m_key(searchKey(typed))
{
    m_buffer.reserve(SearchedBytes);

    // Each character of a match was decoded from one of its codes inside a
    // searched field, so finding none of them rules the card out. A
    // character with no such list (the replacement character, which damaged
    // bytes also give) is not looked for.
    std::vector<char16_t> seen;
    for (QChar qc : m_key) {
        const char16_t c = qc.unicode();
        if (std::find(seen.begin(), seen.end(), c) != seen.end())
            continue;
        seen.push_back(c);
        std::vector<quint16> codes = Cp932::codesDecodingTo(c);
        if (!codes.empty())
            m_needs.push_back(std::move(codes));
    }
    std::stable_sort(m_needs.begin(), m_needs.end(),
                     [](const std::vector<quint16> &a, const std::vector<quint16> &b) {
                         return commonness(a.front()) < commonness(b.front());
                     });
    if (m_needs.size() > NeedsChecked)
        m_needs.resize(NeedsChecked);
}

bool CardMatcher::mayMatch(const HorseRec &rec) const
{
    for (const std::vector<quint16> &codes : m_needs) {
        const bool found = std::any_of(codes.begin(), codes.end(),
                                       [&](quint16 code) { return occurs(rec, code); });
        if (!found)
            return false;
    }
    return true;
}

bool CardMatcher::matches(const HorseRec &rec)
{
    if (m_key.isEmpty())
        return true;
    if (!mayMatch(rec))
        return false;
    searchableTextInto(rec, m_buffer);
    return QStringView(m_buffer).contains(QStringView(m_key));
}

bool allListLines(DataFile &file, int recCount, HorseRec &rec, QStringList &lines)
{
    lines.clear();
    lines.reserve(std::max(recCount, 0));
    QString scratch;
    const bool ok = walk(file, recCount, rec, [&](int n, const HorseRec &r) {
        lines.append(makeListLine(r, n, scratch));
    });
    if (!ok)
        lines.clear();
    return ok;
}

bool searchListLines(DataFile &file, int recCount, QStringView searchText, HorseRec &rec,
                     QStringList &lines, SearchMode mode)
{
    lines.clear();
    QString scratch;
    const bool ok = forEachMatch(file, recCount, searchText, rec, [&](int n, const HorseRec &r) {
        lines.append(makeListLine(r, n, scratch));
    }, mode);
    if (!ok)
        lines.clear();
    return ok;
}

bool forEachMatch(DataFile &file, int recCount, QStringView searchText, HorseRec &rec,
                  const std::function<void(int n, const HorseRec &card)> &visit, SearchMode mode)
{
    if (mode == SearchMode::Tolerant) {
        FoldedMatcher matcher(searchText);
        return walk(file, recCount, rec, [&](int n, const HorseRec &r) {
            if (matcher.matches(r))
                visit(n, r);
        });
    }
    CardMatcher matcher(searchText);
    return walk(file, recCount, rec, [&](int n, const HorseRec &r) {
        if (matcher.matches(r))
            visit(n, r);
    });
}

bool allListLines(Session &s, QStringList &lines)
{
    return allListLines(s.file, s.RecCount, s.Rec, lines);
}

bool searchListLines(Session &s, QStringView searchText, QStringList &lines, SearchMode mode)
{
    return searchListLines(s.file, s.RecCount, searchText, s.Rec, lines, mode);
}
