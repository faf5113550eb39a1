#include "lists/ListLine.h"
#include "lists/ListLineSeams.h"

#include "lists/Module1.h"
#include "lists/SearchBytes.h"
#include "lists/SearchedFields.h"
#include "records/Cp932.h"
#include "records/Session.h"
#include "records/SharedWalk.h"

#include <algorithm>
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

constexpr int SearchedBytes = searchedFieldBytes();

using SearchBytes::byteCommonness;
using SearchBytes::commonness;
using SearchBytes::startsCharacter;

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

// True when a zero byte ends one of the searched fields early.
bool hasZero(const HorseRec &rec)
{
    const char *base = rec.data();
    // One look over the whole stretch first: cards seldom hold a zero at all.
    const SearchLayout &l = searchLayout();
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
    return putFitted(rec.textBytes(f), width, dst);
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
    return makeListLine(rec.textBytes(Field::HorseName), rec.textBytes(Field::SexAge),
                        rec.textBytes(Field::OwnerName), n, ends);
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
    return makeExportLine(rec.textBytes(Field::HorseName), rec.textBytes(Field::SexAge),
                          rec.textBytes(Field::OwnerName));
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

// The text the search looks in (searchableText() in lists/ListLineSeams.h),
// written into `out` (emptied first, its capacity kept) so that the cards of
// a walk decode into one buffer.
void searchableTextInto(const HorseRec &rec, QString &out)
{
    // A field never decodes to more code units than it has bytes, so one
    // resize makes room for all twenty.
    out.resize(SearchedBytes);
    char16_t *const begin = units(out);
    char16_t *dst = begin;
    for (Field f : SearchedFields)
        dst += Cp932::decodeInto(rec.textBytes(f), dst);
    out.resize(dst - begin);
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
    return Cp932::fitBytesInto(rec.textBytes(f), width, out);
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
    const SearchLayout &l = searchLayout();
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
    m_tailSlots.clear();
}

namespace {

// The most bytes a line and a tail take.
constexpr qsizetype MaxLineBytes = 1 + NameWidth + 2;
constexpr qsizetype MaxTailBytes = 2 + SexAgeWidth + OwnerWidth;

// Slots of the tails' index for `tails` of them: a power of two, at least
// twice as many, so that a look-up mostly meets its tail or a free slot at
// once.
size_t tailSlotsFor(size_t tails)
{
    size_t slotCount = 16;
    while (slotCount < 2 * tails)
        slotCount *= 2;
    return slotCount;
}

// Mixes the bytes of a tail (at most 40) into a number whose low bits pick
// its slot.
size_t tailHash(const char *p, qsizetype n)
{
    constexpr quint64 Mul = 0xff51afd7ed558ccdULL;
    quint64 h = quint64(n) * 0x9e3779b97f4a7c15ULL;
    while (n >= 8) {
        quint64 w;
        std::memcpy(&w, p, 8);
        h = (h ^ w) * Mul;
        h ^= h >> 32;
        p += 8;
        n -= 8;
    }
    if (n > 0) {
        quint64 w = 0;
        std::memcpy(&w, p, size_t(n));
        h = (h ^ w) * Mul;
    }
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ULL;
    h ^= h >> 33;
    return size_t(h);
}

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

void CardLines::reserve(int lines)
{
    const size_t more = size_t(std::max(lines, 0));
    const size_t total = m_records.size() + more;
    m_blockStarts.reserve(total / BlockLines + 1);
    m_records.reserve(total);
    m_bytes.reserve(m_bytes.size() + qsizetype(more) * MaxLineBytes);
    const size_t tails = m_tailOffsets.size() + more;
    m_tails.reserve(m_tails.size() + qsizetype(more) * MaxTailBytes);
    m_tailOffsets.reserve(tails);
    if (m_tailSlots.size() < tailSlotsFor(tails))
        rehashTails(tailSlotsFor(tails));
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
    m_tailSlots = std::vector<quint16>();
}

QByteArrayView CardLines::tailAt(quint16 tail) const
{
    const char *t = m_tails.constData() + m_tailOffsets[tail];
    return QByteArrayView(t, 2 + uchar(t[0]) + uchar(t[1]));
}

void CardLines::rehashTails(size_t slotCount)
{
    m_tailSlots.assign(slotCount, NoTail);
    const size_t mask = slotCount - 1;
    for (size_t t = 0; t < m_tailOffsets.size(); ++t) {
        const QByteArrayView tail = tailAt(quint16(t));
        size_t i = tailHash(tail.data(), tail.size()) & mask;
        while (m_tailSlots[i] != NoTail)
            i = (i + 1) & mask;
        m_tailSlots[i] = quint16(t);
    }
}

quint16 CardLines::tailNumber(QByteArrayView tail)
{
    if (m_tailSlots.size() < 2 * (m_tailOffsets.size() + 1))
        rehashTails(tailSlotsFor(2 * (m_tailOffsets.size() + 1)));
    const size_t mask = m_tailSlots.size() - 1;
    // The first two bytes are the two lengths: tails that agree there are
    // of one size.
    for (size_t i = tailHash(tail.data(), tail.size()) & mask;; i = (i + 1) & mask) {
        const quint16 t = m_tailSlots[i];
        if (t == NoTail) {
            const quint16 number = quint16(m_tailOffsets.size());
            m_tailOffsets.push_back(quint32(m_tails.size()));
            std::memcpy(grow(m_tails, tail.size()), tail.data(), size_t(tail.size()));
            m_tailSlots[i] = number;
            return number;
        }
        const char *kept = m_tails.constData() + m_tailOffsets[t];
        if (kept[0] == tail[0] && kept[1] == tail[1]
            && std::memcmp(kept + 2, tail.data() + 2, size_t(tail.size() - 2)) == 0)
            return t;
    }
}

void CardLines::append(const HorseRec &rec, int n)
{
    static_assert(fieldInfo(Field::HorseName).width == NameWidth
                  && fieldInfo(Field::SexAge).width == SexAgeWidth
                  && fieldInfo(Field::OwnerName).width == OwnerWidth);
    const QByteArrayView name = withoutTrailingBlanks(rec.textBytes(Field::HorseName));
    const QByteArrayView sexAge = withoutTrailingBlanks(rec.textBytes(Field::SexAge));
    const QByteArrayView owner = withoutTrailingBlanks(rec.textBytes(Field::OwnerName));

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
    const quint16 tail = tailNumber(QByteArrayView(tailBytes, tailSize));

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

void CardLines::appendLines(const CardLines &other)
{
    Q_ASSERT(other.m_kind == m_kind);
    // The other's tails by their numbers here, each looked up once.
    std::vector<quint16> tailHere(other.m_tailOffsets.size());
    for (size_t t = 0; t < tailHere.size(); ++t) {
        const char *p = other.m_tails.constData() + other.m_tailOffsets[t];
        tailHere[t] = tailNumber(QByteArrayView(p, 2 + uchar(p[0]) + uchar(p[1])));
    }
    // Its lines copied whole, then each line's tail number changed in place
    // and the blocks' starts taken on the way.
    const qsizetype at = m_bytes.size();
    char *d = grow(m_bytes, other.m_bytes.size());
    std::memcpy(d, other.m_bytes.constData(), size_t(other.m_bytes.size()));
    const char *const begin = m_bytes.constData();
    for (size_t i = 0; i < other.m_records.size(); ++i) {
        if (m_records.size() % BlockLines == 0)
            m_blockStarts.push_back(quint32(d - begin));
        m_records.push_back(other.m_records[i]);
        d += 1 + uchar(d[0]);
        const quint16 tail = tailHere[uchar(d[0]) | size_t(uchar(d[1])) << 8];
        d[0] = char(tail & 0xFF);
        d[1] = char(tail >> 8);
        d += 2;
    }
    Q_ASSERT(d == m_bytes.constData() + at + other.m_bytes.size());
    Q_UNUSED(at);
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

namespace {

void reservePart(CardLines &part, int lines)
{
    part.reserve(lines);
}

// A walk shared among threads, each range's results gathered in a part of
// its own: part 0 is `first` (the result itself), the others are joined to
// it in record order once every range is read. The other parts are made
// as Part(first.kind()); `visit(part, t, n, rec)` takes record n of range t
// into the part of that range, `join(first, part)` appends a part.
template <typename Part, typename Visit, typename Join>
bool walkInParts(DataFile &file, int recCount, HorseRec &rec, Part &first, Visit &&visit,
                 Join &&join)
{
    const int threads = file.walkThreads(recCount);
    std::vector<Part> others;
    others.reserve(size_t(threads - 1));
    for (int t = 1; t < threads; ++t)
        others.push_back(Part(first.kind()));
    auto part = [&](int t) -> Part & { return t == 0 ? first : others[size_t(t - 1)]; };
    // Each part's room is made here, so that the threads allocate little:
    // what a thread allocates stays with its own arena.
    if (threads > 1) {
        for (int t = 0; t < threads; ++t) {
            const WalkRange r = walkRange(recCount, threads, t);
            reservePart(part(t), r.last - r.first + 1);
        }
    }
    const bool ok = sharedWalk(file, recCount, threads, rec,
                               [&](int t, int n, const HorseRec &r) { visit(part(t), t, n, r); });
    if (ok) {
        for (Part &p : others)
            join(first, p);
    }
    return ok;
}

// The matcher of `mode`, one for each thread of a walk.
template <typename Matcher>
std::vector<Matcher> matchersFor(DataFile &file, int recCount, QStringView searchText)
{
    // Each made on its own rather than copied, so that no two share the
    // buffer they decode a card into.
    std::vector<Matcher> matchers;
    const int threads = file.walkThreads(recCount);
    matchers.reserve(size_t(threads));
    for (int t = 0; t < threads; ++t)
        matchers.emplace_back(searchText);
    return matchers;
}

// Lines gathered as plain lists (the lines, and for the KF list their
// export lines), a part for each range of a shared walk.
struct TextLines
{
    enum class Kind { Lines, WithExport };
    explicit TextLines(Kind k) : exported(k == Kind::WithExport) {}
    Kind kind() const { return exported ? Kind::WithExport : Kind::Lines; }
    bool exported;
    QStringList lines;
    QStringList exportLines;
};

void reservePart(TextLines &part, int lines)
{
    part.lines.reserve(part.lines.size() + lines);
    if (part.exported)
        part.exportLines.reserve(part.exportLines.size() + lines);
}

void joinText(TextLines &into, TextLines &part)
{
    into.lines.append(std::move(part.lines));
    into.exportLines.append(std::move(part.exportLines));
}

void addText(TextLines &into, int n, const HorseRec &r)
{
    if (!into.exported) {
        into.lines.append(makeListLine(r, n));
        return;
    }
    ColumnEnds ends;
    QString line = makeListLine(r, n, &ends);
    into.exportLines.append(exportLineOf(line, ends));
    into.lines.append(std::move(line));
}

void joinCards(CardLines &into, const CardLines &part)
{
    into.appendLines(part);
}

// The lines of the cards `matchers` find (every card without matchers).
template <typename Matcher, typename Part, typename Add, typename Join>
bool matchingInParts(DataFile &file, int recCount, QStringView searchText, HorseRec &rec, Part &out,
                     Add &&add, Join &&join)
{
    std::vector<Matcher> matchers = matchersFor<Matcher>(file, recCount, searchText);
    return walkInParts(
        file, recCount, rec, out,
        [&](Part &part, int t, int n, const HorseRec &r) {
            if (matchers[size_t(t)].matches(r))
                add(part, n, r);
        },
        join);
}

template <typename Part, typename Add, typename Join>
bool searchInParts(DataFile &file, int recCount, QStringView searchText, HorseRec &rec, Part &out,
                   SearchMode mode, Add &&add, Join &&join)
{
    if (mode == SearchMode::Tolerant)
        return matchingInParts<FoldedMatcher>(file, recCount, searchText, rec, out, add, join);
    return matchingInParts<CardMatcher>(file, recCount, searchText, rec, out, add, join);
}

} // namespace

bool allListLines(DataFile &file, int recCount, HorseRec &rec, CardLines &lines)
{
    lines.clear();
    lines.reserve(recCount);
    const bool ok = walkInParts(
        file, recCount, rec, lines,
        [](CardLines &part, int, int n, const HorseRec &r) { part.append(r, n); }, joinCards);
    if (!ok)
        lines.clear();
    lines.squeeze();
    return ok;
}

bool searchListLines(DataFile &file, int recCount, QStringView searchText, HorseRec &rec,
                     CardLines &lines, SearchMode mode)
{
    lines.clear();
    const bool ok = searchInParts(
        file, recCount, searchText, rec, lines, mode,
        [](CardLines &part, int n, const HorseRec &r) { part.append(r, n); }, joinCards);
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
    TextLines out(TextLines::Kind::Lines);
    out.lines.reserve(std::max(recCount, 0));
    const bool ok = walkInParts(
        file, recCount, rec, out,
        [](TextLines &part, int, int n, const HorseRec &r) { addText(part, n, r); }, joinText);
    lines = ok ? std::move(out.lines) : QStringList();
    return ok;
}

bool searchListLines(DataFile &file, int recCount, QStringView searchText, HorseRec &rec,
                     QStringList &lines, SearchMode mode)
{
    TextLines out(TextLines::Kind::Lines);
    const bool ok = searchInParts(file, recCount, searchText, rec, out, mode, addText, joinText);
    lines = ok ? std::move(out.lines) : QStringList();
    return ok;
}

bool searchListLines(DataFile &file, int recCount, QStringView searchText, HorseRec &rec,
                     QStringList &lines, QStringList &exportLines)
{
    TextLines out(TextLines::Kind::WithExport);
    const bool ok =
        searchInParts(file, recCount, searchText, rec, out, SearchMode::Exact, addText, joinText);
    lines = ok ? std::move(out.lines) : QStringList();
    exportLines = ok ? std::move(out.exportLines) : QStringList();
    return ok;
}

bool allListLines(Session &s, QStringList &lines)
{
    return allListLines(s.file, s.RecCount, s.Rec, lines);
}

bool searchListLines(Session &s, QStringView searchText, QStringList &lines, SearchMode mode)
{
    return searchListLines(s.file, s.RecCount, searchText, s.Rec, lines, mode);
}
