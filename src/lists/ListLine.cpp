#include "lists/ListLine.h"
#include "lists/ListLineSeams.h"

#include "lists/Module1.h"
#include "lists/SearchBytes.h"
#include "lists/SearchedFields.h"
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

constexpr const auto &searchedFields = SearchedFields;
constexpr int SearchedBytes = searchedFieldBytes();

using SearchBytes::byteCommonness;
using SearchBytes::commonness;
using SearchBytes::startsCharacter;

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

// Where the searched fields lie in a record, for the search on the bytes.
struct SearchLayout
{
    // The searched field (its index in searchedFields) each byte of a
    // record belongs to, -1 for the others.
    std::array<qint8, HorseRec::Size> fieldAt{};
    std::array<int, searchedFields.size()> begin{};
    std::array<int, searchedFields.size()> end{};
    // Places where the searched text runs from one field into one that does
    // not follow it in the record: the last byte of the first field and the
    // first byte of the next.
    std::vector<std::pair<int, int>> joins;
    int first = HorseRec::Size; // from the first searched byte ...
    int last = 0;               // ... to one past the last

    SearchLayout()
    {
        fieldAt.fill(-1);
        for (size_t i = 0; i < searchedFields.size(); ++i) {
            const FieldInfo &fi = fieldInfo(searchedFields[i]);
            begin[i] = fi.offset;
            end[i] = fi.offset + fi.width;
            for (int b = begin[i]; b < end[i]; ++b)
                fieldAt[size_t(b)] = qint8(i);
            first = std::min(first, begin[i]);
            last = std::max(last, end[i]);
            if (i > 0 && end[i - 1] != begin[i])
                joins.push_back({end[i - 1] - 1, begin[i]});
        }
    }
};

const SearchLayout &layout()
{
    static const SearchLayout l;
    return l;
}

// True when a zero byte ends one of the searched fields early.
bool hasZero(const HorseRec &rec)
{
    const char *base = rec.data();
    // One look over the whole stretch first: cards seldom hold a zero at all.
    const SearchLayout &l = layout();
    if (!std::memchr(base + l.first, 0, size_t(l.last - l.first)))
        return false;
    for (const Span &s : spans()) {
        if (std::memchr(base + s.begin, 0, size_t(s.end - s.begin)))
            return true;
    }
    return false;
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

// At most this many of the key's characters are looked for in the bytes.
constexpr std::size_t NeedsChecked = 4;

// Field bytes fitted to `width` bytes, decoded straight to `dst`; returns
// the end of what was written.
char16_t *putFitted(QByteArrayView bytes, qint16 width, char16_t *dst)
{
    return dst + Cp932::decodeFittedInto(bytes, width, dst);
}

char16_t *putFitted(const HorseRec &rec, Field f, qint16 width, char16_t *dst)
{
    return putFitted(fieldBytes(rec, f), width, dst);
}

char16_t *putNumber(char16_t *dst, int n)
{
    char16_t digits[12];
    int i = int(std::size(digits));
    unsigned v = n < 0 ? 0u : unsigned(n);
    do {
        digits[--i] = char16_t(u'0' + v % 10);
        v /= 10;
    } while (v != 0);
    while (i < int(std::size(digits)))
        *dst++ = digits[i++];
    return dst;
}

// Where a list line's first two columns and its third end, in code units.
// A column may hold tabs of its own, so these come from the fitting, never
// from looking for tabs.
struct ColumnEnds
{
    qsizetype name = 0;
    qsizetype sexAge = 0;
    qsizetype owner = 0;
};

// Each line is decoded once, straight into its place: every column is
// fitted to a width in bytes, so it never holds more code units than that.
QString makeListLine(QByteArrayView name, QByteArrayView sexAge, QByteArrayView owner, int n,
                     ColumnEnds *ends = nullptr)
{
    QString line(ListLineCapacity, Qt::Uninitialized);
    char16_t *const begin = units(line);
    char16_t *d = putFitted(name, NameWidth, begin);
    const qsizetype nameEnd = d - begin;
    *d++ = u'\t';
    d = putFitted(sexAge, SexAgeWidth, d);
    const qsizetype sexAgeEnd = d - begin;
    *d++ = u'\t';
    d = putFitted(owner, OwnerWidth, d);
    if (ends)
        *ends = {nameEnd, sexAgeEnd, d - begin};
    *d++ = u'\t';
    *d++ = u' ';
    d = putNumber(d, n);
    line.truncate(d - begin);
    return line;
}

QString makeExportLine(QByteArrayView name, QByteArrayView sexAge, QByteArrayView owner)
{
    QString line(ExportLineCapacity, Qt::Uninitialized);
    char16_t *const begin = units(line);
    char16_t *d = putFitted(name, NameWidth, begin);
    *d++ = u',';
    d = putFitted(sexAge, SexAgeWidth, d);
    *d++ = u',';
    d = putFitted(owner, OwnerWidth, d);
    line.truncate(d - begin);
    return line;
}

QString makeListLine(const HorseRec &rec, int n, ColumnEnds *ends = nullptr)
{
    return makeListLine(fieldBytes(rec, Field::HorseName), fieldBytes(rec, Field::SexAge),
                        fieldBytes(rec, Field::OwnerName), n, ends);
}

// The export line of a card from its list line: the same three fitted
// columns, commas between them, no record number.
QString exportLineOf(const QString &listLine, const ColumnEnds &ends)
{
    QString line(listLine.constData(), ends.owner);
    line[ends.name] = u',';
    line[ends.sexAge] = u',';
    return line;
}

QString makeExportLine(const HorseRec &rec)
{
    return makeExportLine(fieldBytes(rec, Field::HorseName), fieldBytes(rec, Field::SexAge),
                          fieldBytes(rec, Field::OwnerName));
}

// A field's bytes without the blanks at its end: fitting pads them back. A
// blank is never the second byte of a pair, so the characters before it
// read the same.
QByteArrayView withoutTrailingBlanks(QByteArrayView bytes)
{
    // Fields are mostly padding: eight blanks are looked at at a time.
    constexpr quint64 EightBlanks = 0x2020202020202020;
    const char *p = bytes.data();
    qsizetype n = bytes.size();
    while (n >= 8) {
        quint64 word;
        std::memcpy(&word, p + n - 8, 8);
        if (word != EightBlanks)
            break;
        n -= 8;
    }
    while (n > 0 && p[n - 1] == ' ')
        --n;
    return bytes.first(n);
}

} // namespace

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

namespace {

// Hands records 1..recCount to `visit` and leaves the last one in `rec`, as
// reading each record into the working record in turn would.
//
// The blocks are read here rather than through DataFile::forEach, so that
// `visit` is called directly for each of up to 32,767 cards.
template <typename Visit>
bool walk(DataFile &file, int recCount, HorseRec &rec, Visit &&visit)
{
    if (recCount <= 0)
        return true;
    std::vector<HorseRec> block(size_t(std::min(recCount, DataFile::BlockRecords)));
    for (int first = 1; first <= recCount; first += DataFile::BlockRecords) {
        const int count = std::min(DataFile::BlockRecords, recCount - first + 1);
        if (!file.readBlock(first, count, block.data())) {
            rec.reset();
            return false;
        }
        for (int i = 0; i < count; ++i)
            visit(first + i, block[size_t(i)]);
    }
    rec = block[size_t((recCount - 1) % DataFile::BlockRecords)];
    return true;
}

} // namespace

void fittedFieldInto(const HorseRec &rec, Field f, qint16 width, QString &out)
{
    // resize() keeps the capacity where clear() would drop it.
    out.resize(std::max<int>(width, 0));
    out.resize(putFitted(rec, f, width, units(out)) - units(out));
}

int fittedFieldBytesInto(const HorseRec &rec, Field f, qint16 width, char *out)
{
    return Cp932::fitBytesInto(fieldBytes(rec, f), width, out);
}

QString listLine(const HorseRec &rec, int n)
{
    return makeListLine(rec, n);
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
    return makeExportLine(rec);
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
    if (m_key.isEmpty())
        return;

    // The bytes decide when every character of the key has one code only:
    // a card holding the key then holds its bytes, within a field or
    // running into the next. A character of two codes (the NEC and IBM rows
    // both read as ∵, say) or of none needs the decoded text.
    const bool oneCodeEach = std::all_of(m_key.begin(), m_key.end(),
                                         [](QChar c) { return Cp932::hasOneCode(c.unicode()); });
    if (oneCodeEach) {
        m_bytes = Cp932::encode(m_key);
        if (Cp932::decode(m_bytes) != m_key)
            m_bytes.clear();
    }
    if (!m_bytes.isEmpty()) {
        const auto *b = reinterpret_cast<const unsigned char *>(m_bytes.constData());
        for (int i = 0; i < m_bytes.size(); ++i) {
            if (byteCommonness(b[i]) < byteCommonness(b[m_pivot]))
                m_pivot = i;
            if (i > 0) {
                m_pairs.push_back(quint16(b[i - 1] << 8 | b[i]));
                m_pairStarts[b[i - 1]] = true;
            }
        }
        return;
    }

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

CardMatcher::Verdict CardMatcher::searchBytes(const HorseRec &rec) const
{
    const SearchLayout &l = layout();
    const auto *base = reinterpret_cast<const unsigned char *>(rec.data());
    const int k = int(m_bytes.size());
    const auto *key = reinterpret_cast<const unsigned char *>(m_bytes.constData());
    const unsigned char pivot = key[m_pivot];
    const unsigned char *p = base + l.first + m_pivot;
    const unsigned char *const end = base + l.last - (k - 1 - m_pivot);
    bool decode = false;
    while (p < end) {
        p = static_cast<const unsigned char *>(std::memchr(p, pivot, size_t(end - p)));
        if (!p)
            break;
        const int start = int(p - base) - m_pivot;
        ++p;
        if (std::memcmp(base + start, key, size_t(k)) != 0)
            continue;
        const int field = l.fieldAt[size_t(start)];
        const int lastField = l.fieldAt[size_t(start + k - 1)];
        if (field < 0 || lastField < 0)
            continue; // bytes of a field that is not searched
        if (field != lastField) {
            decode = true; // over a field's end: the decoded text decides
            continue;
        }
        // A find within one field counts as it stands when no zero byte
        // ends that field before the find's end: zeros elsewhere only
        // shorten other fields, which can add finds but not take this one
        // away. Most cards that hold the text are settled here.
        const int begin = l.begin[size_t(field)];
        if (std::memchr(base + begin, 0, size_t(start + k - begin))) {
            decode = true;
            continue;
        }
        if (startsCharacter(base, begin, l.end[size_t(field)], start))
            return Verdict::Yes;
    }
    if (decode || hasZero(rec))
        return Verdict::Decode;
    // A match that runs from one field into a field stored elsewhere has
    // the last byte of the one and the first of the other next to each
    // other in the key.
    for (const auto &[lastByte, firstByte] : l.joins) {
        if (!m_pairStarts[base[lastByte]])
            continue;
        const quint16 pair = quint16(base[lastByte] << 8 | base[firstByte]);
        if (std::find(m_pairs.begin(), m_pairs.end(), pair) != m_pairs.end())
            return Verdict::Decode;
    }
    return Verdict::No;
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

bool CardMatcher::decodedContains(const HorseRec &rec)
{
    searchableTextInto(rec, m_buffer);
    return QStringView(m_buffer).contains(QStringView(m_key));
}

bool CardMatcher::matches(const HorseRec &rec)
{
    if (m_key.isEmpty())
        return true;
    if (!m_bytes.isEmpty()) {
        switch (searchBytes(rec)) {
        case Verdict::No: return false;
        case Verdict::Yes: return true;
        case Verdict::Decode: return decodedContains(rec);
        }
    }
    return mayMatch(rec) && decodedContains(rec);
}

void CardLines::clear()
{
    m_bytes.clear();
    m_blockStarts.clear();
    m_records.clear();
    m_tails.clear();
    m_tailOffsets.clear();
    m_tailIndex.clear();
}

void CardLines::reserve(int lines)
{
    m_blockStarts.reserve(size_t(std::max(lines, 0)) / BlockLines + 1);
    m_records.reserve(size_t(std::max(lines, 0)));
}

void CardLines::squeeze()
{
    m_bytes.squeeze();
    m_blockStarts.shrink_to_fit();
    m_records.shrink_to_fit();
    m_tails.squeeze();
    m_tailOffsets.shrink_to_fit();
    // Only needed while lines are added; a line added later may store a
    // tail again, which costs room, never a wrong line.
    m_tailIndex = QHash<QByteArray, quint16>();
}

namespace {

// Appends `size` bytes at the end of `bytes`, the room grown by doubling.
char *grow(QByteArray &bytes, qsizetype size)
{
    const qsizetype at = bytes.size();
    if (bytes.capacity() < at + size)
        bytes.reserve(std::max<qsizetype>(2 * bytes.capacity(), at + size + 1024));
    bytes.resize(at + size);
    return bytes.data() + at;
}

} // namespace

void CardLines::append(const HorseRec &rec, int n)
{
    static_assert(fieldInfo(Field::HorseName).width == NameWidth
                  && fieldInfo(Field::SexAge).width == SexAgeWidth
                  && fieldInfo(Field::OwnerName).width == OwnerWidth);
    const QByteArrayView name = withoutTrailingBlanks(fieldBytes(rec, Field::HorseName));
    const QByteArrayView sexAge = withoutTrailingBlanks(fieldBytes(rec, Field::SexAge));
    const QByteArrayView owner = withoutTrailingBlanks(fieldBytes(rec, Field::OwnerName));

    // Sex-age and owner together, the tail of the line, are kept once and
    // shared by every line that shows them: a collection has few owners. A
    // column holds no more bytes than its field, which is as wide as the
    // column, so a length fits in a byte; a list holds at most 32,767
    // lines, so a tail's number fits in 16 bits.
    char tailBytes[2 + SexAgeWidth + OwnerWidth];
    const qsizetype tailSize = 2 + sexAge.size() + owner.size();
    tailBytes[0] = char(sexAge.size());
    tailBytes[1] = char(owner.size());
    std::memcpy(tailBytes + 2, sexAge.data(), size_t(sexAge.size()));
    std::memcpy(tailBytes + 2 + sexAge.size(), owner.data(), size_t(owner.size()));
    // Looked up without a copy; copied only when it is new.
    const QByteArray key = QByteArray::fromRawData(tailBytes, tailSize);
    auto found = m_tailIndex.constFind(key);
    quint16 tail;
    if (found != m_tailIndex.constEnd()) {
        tail = *found;
    } else {
        tail = quint16(m_tailOffsets.size());
        m_tailOffsets.push_back(quint32(m_tails.size()));
        std::memcpy(grow(m_tails, tailSize), tailBytes, size_t(tailSize));
        m_tailIndex.insert(QByteArray(tailBytes, tailSize), tail);
    }

    // The line itself: the name's length and bytes, then its tail's number.
    if (m_records.size() % BlockLines == 0)
        m_blockStarts.push_back(quint32(m_bytes.size()));
    m_records.push_back(qint16(n));
    char *d = grow(m_bytes, 1 + name.size() + 2);
    *d++ = char(name.size());
    std::memcpy(d, name.data(), size_t(name.size()));
    d += name.size();
    d[0] = char(tail & 0xFF);
    d[1] = char(tail >> 8);
}

QString CardLines::at(qsizetype i) const
{
    // From the first line of its block, over the lines before it.
    const char *p = m_bytes.constData() + m_blockStarts[size_t(i) / BlockLines];
    for (size_t k = size_t(i) % BlockLines; k > 0; --k)
        p += 1 + uchar(p[0]) + 2;
    const int nameLen = uchar(p[0]);
    const QByteArrayView name(p + 1, nameLen);
    const size_t tail = uchar(p[1 + nameLen]) | size_t(uchar(p[2 + nameLen])) << 8;
    const char *t = m_tails.constData() + m_tailOffsets[tail];
    const int sexAgeLen = uchar(t[0]), ownerLen = uchar(t[1]);
    const QByteArrayView sexAge(t + 2, sexAgeLen);
    const QByteArrayView owner(t + 2 + sexAgeLen, ownerLen);
    if (m_kind == Kind::Export)
        return makeExportLine(name, sexAge, owner);
    return makeListLine(name, sexAge, owner, m_records[size_t(i)]);
}

QStringList CardLines::toStringList() const
{
    QStringList out;
    out.reserve(size());
    for (qsizetype i = 0; i < size(); ++i)
        out.append(at(i));
    return out;
}

bool allListLines(DataFile &file, int recCount, HorseRec &rec, CardLines &lines)
{
    lines.clear();
    lines.reserve(recCount);
    const bool ok =
        walk(file, recCount, rec, [&](int n, const HorseRec &r) { lines.append(r, n); });
    if (!ok)
        lines.clear();
    lines.squeeze();
    return ok;
}

bool searchListLines(DataFile &file, int recCount, QStringView searchText, HorseRec &rec,
                     CardLines &lines, SearchMode mode)
{
    lines.clear();
    const bool ok = forEachMatch(
        file, recCount, searchText, rec, [&](int n, const HorseRec &r) { lines.append(r, n); },
        mode);
    if (!ok)
        lines.clear();
    lines.squeeze();
    return ok;
}

bool allListLines(Session &s, CardLines &lines)
{
    return allListLines(s.file, s.RecCount, s.Rec, lines);
}

bool searchListLines(Session &s, QStringView searchText, CardLines &lines, SearchMode mode)
{
    return searchListLines(s.file, s.RecCount, searchText, s.Rec, lines, mode);
}

bool allListLines(DataFile &file, int recCount, HorseRec &rec, QStringList &lines)
{
    lines.clear();
    lines.reserve(std::max(recCount, 0));
    const bool ok = walk(file, recCount, rec,
                         [&](int n, const HorseRec &r) { lines.append(makeListLine(r, n)); });
    if (!ok)
        lines.clear();
    return ok;
}

bool searchListLines(DataFile &file, int recCount, QStringView searchText, HorseRec &rec,
                     QStringList &lines, SearchMode mode)
{
    lines.clear();
    const bool ok = forEachMatch(
        file, recCount, searchText, rec,
        [&](int n, const HorseRec &r) { lines.append(makeListLine(r, n)); }, mode);
    if (!ok)
        lines.clear();
    return ok;
}

bool searchListLines(DataFile &file, int recCount, QStringView searchText, HorseRec &rec,
                     QStringList &lines, QStringList &exportLines)
{
    lines.clear();
    exportLines.clear();
    const bool ok = forEachMatch(file, recCount, searchText, rec, [&](int n, const HorseRec &r) {
        ColumnEnds ends;
        QString line = makeListLine(r, n, &ends);
        exportLines.append(exportLineOf(line, ends));
        lines.append(std::move(line));
    });
    if (!ok) {
        lines.clear();
        exportLines.clear();
    }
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
