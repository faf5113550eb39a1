#include "tablewin/CardTable.h"

#include "lists/ListLine.h"
#include "records/Cp932.h"
#include "records/SharedWalk.h"
#include "records/WorkerPool.h"

#include <QDate>
#include <QHash>
#include <QtAlgorithms>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <thread>
#include <unordered_map>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

using namespace Qt::StringLiterals;

namespace {

constexpr std::array<TableColumnInfo, TableColumnCount> columnInfos{{
    {TableColumn::Number, u"番号", "Number", ColumnOrder::Record},
    {TableColumn::HorseName, u"馬名", "HorseName", ColumnOrder::Words},
    {TableColumn::SexAge, u"性齢", "SexAge", ColumnOrder::Words},
    {TableColumn::Sire, u"父", "Sire", ColumnOrder::Words},
    {TableColumn::DamSire, u"母（父）", "DamSire", ColumnOrder::Words},
    {TableColumn::RunStyle, u"脚質", "RunStyle", ColumnOrder::Words},
    {TableColumn::Jockey, u"騎手", "Jockey", ColumnOrder::Words},
    {TableColumn::BodyWeight, u"馬体重", "BodyWeight", ColumnOrder::Value},
    {TableColumn::Result, u"戦績", "Result", ColumnOrder::Result},
    {TableColumn::Platform, u"生産", "Platform", ColumnOrder::Words},
    {TableColumn::Code, u"コード", "Code", ColumnOrder::Words},
    {TableColumn::Equipment, u"装着品", "Equipment", ColumnOrder::Words},
    {TableColumn::OwnerName, u"馬主名", "OwnerName", ColumnOrder::Words},
    {TableColumn::OwnerNo, u"馬主NO", "OwnerNo", ColumnOrder::Value},
    {TableColumn::RegDate, u"登録日", "RegDate", ColumnOrder::Date},
    {TableColumn::ModDate, u"修正日", "ModDate", ColumnOrder::Date},
    {TableColumn::KfMark, u"ＫＦ", "KfMark", ColumnOrder::Words},
}};

// The field a column shows (the race record shows two).
Field fieldOf(TableColumn c)
{
    switch (c) {
    case TableColumn::Number:
    case TableColumn::HorseName: return Field::HorseName;
    case TableColumn::SexAge: return Field::SexAge;
    case TableColumn::Sire: return Field::Sire;
    case TableColumn::DamSire: return Field::DamSire;
    case TableColumn::RunStyle: return Field::RunStyle;
    case TableColumn::Jockey: return Field::Jockey;
    case TableColumn::BodyWeight: return Field::BodyWeight;
    case TableColumn::Result: return Field::ResultA;
    case TableColumn::Platform: return Field::Platform;
    case TableColumn::Code: return Field::Code;
    case TableColumn::Equipment: return Field::Equipment;
    case TableColumn::OwnerName: return Field::OwnerName;
    case TableColumn::OwnerNo: return Field::OwnerNo;
    case TableColumn::RegDate: return Field::RegDate;
    case TableColumn::ModDate: return Field::ModDate;
    case TableColumn::KfMark: return Field::KfMark;
    }
    return Field::HorseName;
}

// The 五十音 and the vowel of each of its kana, for the long vowel mark.
constexpr char16_t Gojuon[] =
    u"アイウエオカキクケコサシスセソタチツテトナニヌネノハヒフヘホマミムメモ"
    u"ヤユヨラリルレロワヰヱヲン";
constexpr char Vowels[] = "aiueoaiueoaiueoaiueoaiueoaiueoaiueoauoaiueoaieon";
static_assert(sizeof(Gojuon) / sizeof(char16_t) == sizeof(Vowels), "one vowel per kana");

// Primary weights: a class in the top byte, then the order within it.
enum WeightClass : quint32 {
    Symbol = 1,
    Digit = 2,
    Latin = 3,
    OtherAlphabet = 4,
    Kana = 5,
    Kanji = 6,
    Other = 7,
};
constexpr quint32 weight(WeightClass c, quint32 value)
{
    return (quint32(c) << 24) | value;
}

// Per katakana (U+30A1 to U+30FA): its 五十音 position from 1 (0 for none)
// and its second-level weight: voicing first (plain, voiced, semi-voiced),
// a small kana before its full-size one.
struct KanaTable
{
    std::array<quint8, 0x5A> index{};
    std::array<quint8, 0x5A> second{};

    KanaTable()
    {
        const QString small = u"ァィゥェォッャュョヮヵヶ"_s;
        const QString large = u"アイウエオツヤユヨワカケ"_s;
        const QStringView gojuon(Gojuon, std::size(Gojuon) - 1);
        for (char16_t c = 0x30A1; c <= 0x30FA; ++c) {
            char16_t base = c;
            int voicing = 0;
            const QString d = QChar(c).decomposition();
            if (d.size() == 2 && (d[1] == QChar(0x3099) || d[1] == QChar(0x309A))) {
                base = d[0].unicode();
                voicing = d[1] == QChar(0x3099) ? 1 : 2;
            }
            bool isSmall = false;
            const qsizetype s = small.indexOf(QChar(base));
            if (s >= 0) {
                base = large[s].unicode();
                isSmall = true;
            }
            const qsizetype at = gojuon.indexOf(QChar(base));
            if (at < 0)
                continue;
            index[size_t(c - 0x30A1)] = quint8(at + 1);
            second[size_t(c - 0x30A1)] = quint8(1 + voicing * 2 + (isSmall ? 0 : 1));
        }
    }
};

const KanaTable &kanaTable()
{
    static const KanaTable t;
    return t;
}

bool isKanji(char16_t c)
{
    return (c >= 0x3400 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) || c == 0x3005
           || c == 0x3006;
}

void appendWeight(QByteArray &key, quint32 w)
{
    key.append(char(w >> 24)).append(char(w >> 16)).append(char(w >> 8)).append(char(w));
}

} // namespace

const TableColumnInfo &tableColumnInfo(TableColumn c)
{
    return columnInfos[size_t(c)];
}

std::optional<TableColumn> tableColumnByKey(QStringView key)
{
    for (const TableColumnInfo &info : columnInfos) {
        if (key == QLatin1StringView(info.key))
            return info.column;
    }
    return std::nullopt;
}

QByteArray japaneseSortKey(QStringView text)
{
    const QString folded = fold(text);
    const KanaTable &kana = kanaTable();
    QByteArray key;
    key.reserve(folded.size() * 5 + 4);
    QByteArray second;
    second.reserve(folded.size());
    int lastKana = -1; // 五十音 position of the kana just before, -1 for none
    const QStringView gojuon(Gojuon, std::size(Gojuon) - 1);
    for (qsizetype i = 0; i < folded.size(); ++i) {
        const char16_t c = folded[i].unicode();
        // A voicing mark after a kana voices it, as the letter with the mark
        // in it would.
        if ((c == 0x3099 || c == 0x309B || c == 0x309A || c == 0x309C) && lastKana >= 0
            && !second.isEmpty()) {
            const bool semi = c == 0x309A || c == 0x309C;
            second.back() = char(second.back() + (semi ? 4 : 2));
            continue;
        }
        quint32 w;
        char s = 0;
        int kanaAt = -1;
        if (c >= 0x30A1 && c <= 0x30FA && kana.index[size_t(c - 0x30A1)]) {
            kanaAt = kana.index[size_t(c - 0x30A1)] - 1;
            w = weight(Kana, quint32(kanaAt + 1) << 8);
            s = char(kana.second[size_t(c - 0x30A1)]);
        } else if (c == 0x30FC && lastKana >= 0) {
            // The long vowel mark sorts as the vowel it lengthens, after it.
            const qsizetype vowel = QByteArrayView("aiueo").indexOf(Vowels[lastKana]);
            const qsizetype at = vowel >= 0 ? vowel : gojuon.indexOf(u'ン');
            w = weight(Kana, quint32(at + 1) << 8);
            s = 9;
            kanaAt = lastKana;
        } else if (c >= u'0' && c <= u'9') {
            w = weight(Digit, c);
        } else if (QChar(c).isLetter() && QChar(c).script() == QChar::Script_Latin) {
            w = weight(Latin, c);
        } else if (QChar(c).isLetter()
                   && (QChar(c).script() == QChar::Script_Greek
                       || QChar(c).script() == QChar::Script_Cyrillic)) {
            w = weight(OtherAlphabet, c);
        } else if (isKanji(c)) {
            // The code page orders the common kanji by reading; the rest
            // follow by code point.
            const quint16 code = Cp932::code(c);
            w = code > 0xFF ? weight(Kanji, code) : weight(Kanji, 0x10000u + c);
        } else if (QChar(c).isSurrogate() || QChar(c).isLetter()) {
            w = weight(Other, c);
        } else {
            w = weight(Symbol, c);
        }
        appendWeight(key, w);
        second.append(s);
        lastKana = kanaAt;
    }
    appendWeight(key, 0);
    key.append(second);
    return key;
}

namespace {

// One character of a number as the code page stores it, half- or
// full-width: its ASCII form and its length in bytes; 0 for anything else.
std::pair<char, int> numberChar(QByteArrayView b, qsizetype i)
{
    const uchar c = uchar(b[i]);
    if ((c >= '0' && c <= '9') || c == ' ' || c == '-' || c == '+' || c == '.')
        return {char(c), 1};
    if (c == 0x82 && i + 1 < b.size() && uchar(b[i + 1]) >= 0x4F && uchar(b[i + 1]) <= 0x58)
        return {char('0' + uchar(b[i + 1]) - 0x4F), 2}; // ０ to ９
    if (c == 0x81 && i + 1 < b.size()) {
        switch (uchar(b[i + 1])) {
        case 0x40: return {' ', 2}; // the ideographic space
        case 0x7C: return {'-', 2}; // －
        case 0x7B: return {'+', 2}; // ＋
        case 0x44: return {'.', 2}; // ．
        }
    }
    return {0, 1};
}

} // namespace

std::optional<double> leadingNumber(QByteArrayView b)
{
    char digits[40];
    int n = 0;
    qsizetype i = 0;
    auto next = [&] { return i < b.size() ? numberChar(b, i) : std::pair<char, int>{0, 0}; };
    while (next().first == ' ')
        i += next().second;
    if (const auto [c, len] = next(); c == '-' || c == '+') {
        digits[n++] = c;
        i += len;
    }
    const int start = n;
    for (auto [c, len] = next(); c >= '0' && c <= '9' && n < 30; std::tie(c, len) = next()) {
        digits[n++] = c;
        i += len;
    }
    if (n == start)
        return std::nullopt;
    if (const auto [c, len] = next(); c == '.') {
        const qsizetype dot = i;
        i += len;
        int fraction = 0;
        digits[n++] = '.';
        for (auto [d, dl] = next(); d >= '0' && d <= '9' && n < 38; std::tie(d, dl) = next()) {
            digits[n++] = d;
            i += dl;
            ++fraction;
        }
        if (fraction == 0) {
            --n;
            i = dot;
        }
    }
    digits[n] = 0;
    return std::strtod(digits, nullptr);
}

std::optional<qint64> wholeNumber(QByteArrayView b)
{
    qsizetype i = 0;
    while (i < b.size() && numberChar(b, i).first == ' ')
        i += numberChar(b, i).second;
    qint64 v = 0;
    int digits = 0;
    while (i < b.size()) {
        const auto [c, len] = numberChar(b, i);
        if (c < '0' || c > '9')
            break;
        if (++digits > 18)
            return std::nullopt;
        v = v * 10 + (c - '0');
        i += len;
    }
    while (i < b.size() && numberChar(b, i).first == ' ')
        i += numberChar(b, i).second;
    if (digits == 0 || i != b.size())
        return std::nullopt;
    return v;
}

// ---- CardTable ---------------------------------------------------------------

int CardTable::keptIndex(Field f)
{
    for (size_t i = 0; i < KeptFields.size(); ++i) {
        if (KeptFields[i] == f)
            return int(i);
    }
    Q_ASSERT(false);
    return 0;
}

namespace {

// Where the kept fields lie in a record, in the order they are kept.
struct KeptLayout
{
    std::array<int, CardTable::KeptFields.size()> offset{};
    std::array<int, CardTable::KeptFields.size()> width{};
    std::array<bool, CardTable::KeptFields.size()> date{};
    // Where the field's last piece of eight bytes ends.
    std::array<int, CardTable::KeptFields.size()> pieces{};
    int bytes = 0; // a row at its longest: a length byte and the field each
    KeptLayout()
    {
        for (size_t i = 0; i < CardTable::KeptFields.size(); ++i) {
            const Field f = CardTable::KeptFields[i];
            offset[i] = fieldInfo(f).offset;
            width[i] = fieldInfo(f).width;
            date[i] = f == Field::RegDate || f == Field::ModDate;
            pieces[i] = offset[i] + (width[i] + 7) / 8 * 8;
            bytes += 1 + width[i];
        }
    }
};

const KeptLayout &keptLayout()
{
    static const KeptLayout l;
    return l;
}

// The two dates, as the program writes them ("2024/05/17"), are kept as
// two bytes of days from 1900-01-01 behind a length byte with its top bit
// set: 20 bytes less a card. Any other text is kept as it is.
constexpr uchar PackedDate = 0x80 | 2;
const qint64 DayZero = QDate(1900, 1, 1).toJulianDay();

int monthDays(int y, int m)
{
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return m == 2 && leap ? 29 : days[m - 1];
}

// Days of the proleptic Gregorian calendar from 1970-01-01.
constexpr qint64 daysFromCivil(int y, int m, int d)
{
    y -= m <= 2;
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = y - era * 400;
    const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return qint64(era) * 146097 + doe - 719468;
}

std::optional<quint16> packedDay(const char *b, int n)
{
    if (n != 10 || b[4] != '/' || b[7] != '/')
        return std::nullopt;
    for (int i : {0, 1, 2, 3, 5, 6, 8, 9}) {
        if (b[i] < '0' || b[i] > '9')
            return std::nullopt;
    }
    auto number = [b](int at, int digits) {
        int v = 0;
        for (int i = 0; i < digits; ++i)
            v = v * 10 + (b[at + i] - '0');
        return v;
    };
    // Counted here rather than through QDate: every card has two dates.
    const int y = number(0, 4);
    const int m = number(5, 2);
    const int d = number(8, 2);
    if (y < 1900 || y > 2079 || m < 1 || m > 12 || d < 1 || d > monthDays(y, m))
        return std::nullopt;
    const qint64 day = daysFromCivil(y, m, d) - daysFromCivil(1900, 1, 1);
    if (day < 0 || day > 0xFFFF)
        return std::nullopt;
    return quint16(day);
}

int keptLength(uchar lengthByte)
{
    return lengthByte & 0x80 ? lengthByte & 0x7F : lengthByte;
}

std::optional<qint64> packedJulianDay(QByteArrayView kept, bool packed)
{
    if (!packed)
        return std::nullopt;
    return DayZero + (qint64(uchar(kept[0])) << 8 | uchar(kept[1]));
}

} // namespace

void CardTable::clear()
{
    m_chunks.clear();
    m_chunkEnds.clear();
    m_starts.clear();
    for (auto &r : m_ranks)
        r = {};
    m_ranked.fill(false);
    for (auto &v : m_values)
        v.reset();
    m_figures = {};
    m_figured = false;
}

void CardTable::reserve(int rows)
{
    // About half of a row's room is taken in most collections; more is
    // made as needed.
    QByteArray &bytes = lastChunk();
    bytes.reserve(bytes.size() + qsizetype(rows) * keptLayout().bytes / 2);
    m_starts.reserve(m_starts.size() + size_t(rows));
}

namespace {

// Per byte of a record a bit: set where it is not a blank, and apart where
// it is a zero; four bytes of room after them for reads of eight.
struct RecordBits
{
    static constexpr int Words = (HorseRec::Size + 15) / 16 + 4;
    quint16 notBlank[Words];
    quint16 zero[Words];
    bool anyZero;

    explicit RecordBits(const char *data)
    {
        constexpr int Chunks = HorseRec::Size / 16;
        static_assert(HorseRec::Size % 16 == 0, "a record is a number of 16-byte chunks");
        quint32 zeros = 0;
#if defined(__SSE2__)
        const __m128i blanks = _mm_set1_epi8(' ');
        const __m128i nothing = _mm_setzero_si128();
        for (int c = 0; c < Chunks; ++c) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + 16 * c));
            notBlank[c] = quint16(~_mm_movemask_epi8(_mm_cmpeq_epi8(v, blanks)));
            zero[c] = quint16(_mm_movemask_epi8(_mm_cmpeq_epi8(v, nothing)));
            zeros |= zero[c];
        }
#else
        for (int c = 0; c < Chunks; ++c) {
            quint16 nb = 0, z = 0;
            for (int k = 0; k < 16; ++k) {
                nb |= quint16(data[16 * c + k] != ' ') << k;
                z |= quint16(data[16 * c + k] == 0) << k;
            }
            notBlank[c] = nb;
            zero[c] = z;
            zeros |= z;
        }
#endif
        for (int c = Chunks; c < Words; ++c)
            notBlank[c] = zero[c] = 0;
        anyZero = zeros != 0;
    }

    // The bits of bytes [at, at + width) of `bits`, width below 57.
    static quint64 of(const quint16 *bits, int at, int width)
    {
        quint64 w;
        std::memcpy(&w, reinterpret_cast<const char *>(bits) + at / 8, 8);
        return qFromLittleEndian(w) >> (at % 8) & ((quint64(1) << width) - 1);
    }
};

// How many bytes of field [at, at + width) its text takes: up to a zero
// byte, without the blanks after it.
int textLength(const RecordBits &bits, int at, int width)
{
    quint64 shown = RecordBits::of(bits.notBlank, at, width);
    if (bits.anyZero) {
        const quint64 zero = RecordBits::of(bits.zero, at, width);
        if (zero)
            shown &= (quint64(1) << qCountTrailingZeroBits(zero)) - 1;
    }
    return shown ? 64 - int(qCountLeadingZeroBits(shown)) : 0;
}

} // namespace

QByteArray &CardTable::lastChunk()
{
    if (m_chunks.empty()) {
        m_chunks.emplace_back();
        m_chunkEnds.push_back(rows());
    }
    return m_chunks.back();
}

void CardTable::append(const HorseRec &rec)
{
    const KeptLayout &l = keptLayout();
    QByteArray &m_bytes = lastChunk();
    const qsizetype at = m_bytes.size();
    // A field is copied in whole pieces of eight bytes, some beyond its
    // text: room for a row at its longest and those.
    constexpr int Slack = 48;
    if (m_bytes.capacity() - at < l.bytes + Slack)
        m_bytes.reserve(std::max(m_bytes.capacity() * 3 / 2, at + l.bytes + Slack));
    // Written in place: the new bytes of a resize are left as they are.
    m_bytes.resize(at + l.bytes + Slack);
    char *out = m_bytes.data() + at;
    char *p = out;
    const char *data = rec.data();
    // The lengths are found from a bit a byte, made sixteen bytes at a
    // time: no loop over a field's bytes, whose turns a processor cannot
    // foresee.
    const RecordBits bits(data);
    for (size_t i = 0; i < KeptFields.size(); ++i) {
        const char *field = data + l.offset[i];
        const int n = textLength(bits, l.offset[i], l.width[i]);
        if (l.date[i]) {
            if (const auto day = packedDay(field, n)) {
                *p++ = char(PackedDate);
                *p++ = char(*day >> 8);
                *p++ = char(*day & 0xFF);
                continue;
            }
        }
        *p++ = char(n);
        // The last field of a record is copied as it is long: its pieces
        // would be read beyond the record.
        if (l.pieces[i] <= HorseRec::Size) {
            for (int k = 0; k < l.width[i]; k += 8)
                std::memcpy(p + k, field + k, 8);
        } else {
            std::memcpy(p, field, size_t(n));
        }
        p += n;
    }
    m_bytes.resize(at + (p - out));
    m_starts.push_back(quint32(at));
    ++m_chunkEnds.back();
}

void CardTable::appendRows(const CardTable &other)
{
    // The other's bytes are shared, not copied: each row's start is kept
    // from the start of its part.
    const int base = rows();
    for (size_t c = 0; c < other.m_chunks.size(); ++c) {
        m_chunks.push_back(other.m_chunks[c]);
        m_chunkEnds.push_back(base + other.m_chunkEnds[c]);
    }
    m_starts.insert(m_starts.end(), other.m_starts.begin(), other.m_starts.end());
}

void CardTable::join(const std::vector<const CardTable *> &parts)
{
    size_t rows = m_starts.size();
    for (const CardTable *p : parts)
        rows += p->m_starts.size();
    m_starts.reserve(rows);
    for (const CardTable *p : parts)
        appendRows(*p);
}

void CardTable::squeeze()
{
    for (QByteArray &c : m_chunks)
        c.squeeze();
    m_starts.shrink_to_fit();
}

size_t CardTable::chunkOf(int row) const
{
    size_t c = 0;
    while (m_chunkEnds[c] <= row)
        ++c;
    return c;
}

const char *CardTable::rowData(int row) const
{
    return m_chunks[chunkOf(row)].constData() + m_starts[size_t(row)];
}

QByteArrayView CardTable::rowBytes(int row) const
{
    const size_t c = chunkOf(row);
    const size_t r = size_t(row);
    const quint32 end = row + 1 < m_chunkEnds[c] ? m_starts[r + 1] : quint32(m_chunks[c].size());
    return QByteArrayView(m_chunks[c].constData() + m_starts[r], end - m_starts[r]);
}

QByteArrayView CardTable::cell(int row, Field f) const
{
    const char *p = rowData(row);
    const int k = keptIndex(f);
    for (int i = 0; i < k; ++i)
        p += 1 + keptLength(uchar(*p));
    return QByteArrayView(p + 1, keptLength(uchar(*p)));
}

bool CardTable::isPackedDate(int row, Field f) const
{
    const QByteArrayView c = cell(row, f);
    return uchar(c.data()[-1]) == PackedDate;
}

QString CardTable::text(int row, Field f) const
{
    const QByteArrayView c = cell(row, f);
    if (const auto day = packedJulianDay(c, isPackedDate(row, f)))
        return QDate::fromJulianDay(*day).toString(u"yyyy/MM/dd"_s);
    return Cp932::decode(c);
}

QString CardTable::columnText(int row, TableColumn c) const
{
    switch (c) {
    case TableColumn::Number: return QString::number(recordOf(row));
    case TableColumn::Result: {
        const QByteArrayView a = cell(row, Field::ResultA);
        const QByteArrayView b = cell(row, Field::ResultB);
        if (a.isEmpty() && b.isEmpty())
            return QString();
        // As the card writes them, either side of its "/".
        return Cp932::decode(a) + u" / "_s + Cp932::decode(b);
    }
    default: return text(row, fieldOf(c));
    }
}

QByteArray CardTable::nameAndDate(int row) const
{
    QByteArray key = cell(row, Field::HorseName).toByteArray();
    if (!key.isEmpty())
        key += '\0' + cell(row, Field::RegDate).toByteArray();
    return key;
}

CardIdentity CardTable::identity(int row) const
{
    CardIdentity id;
    id.cells = rowBytes(row).toByteArray();
    id.nameAndDate = nameAndDate(row);
    id.record = recordOf(row);
    return id;
}

std::optional<int> CardTable::find(const CardIdentity &id) const
{
    if (id.isNull())
        return std::nullopt;
    auto nearest = [&](auto same) -> std::optional<int> {
        std::optional<int> best;
        for (int row = 0; row < rows(); ++row) {
            if (same(row)
                && (!best
                    || std::abs(recordOf(row) - id.record) < std::abs(recordOf(*best) - id.record)))
                best = row;
        }
        return best;
    };
    if (auto row = nearest([&](int row) { return rowBytes(row) == id.cells; }))
        return row;
    if (id.nameAndDate.isEmpty())
        return std::nullopt;
    const QByteArrayView name = QByteArrayView(id.nameAndDate).first(id.nameAndDate.indexOf('\0'));
    return nearest([&](int row) {
        return cell(row, Field::HorseName) == name && nameAndDate(row) == id.nameAndDate;
    });
}

bool CardTable::holds(int row, const HorseRec &rec) const
{
    CardTable one;
    one.append(rec);
    return one.rowBytes(0) == rowBytes(row);
}

const std::vector<int> &CardTable::ranks(TableColumn c) const
{
    const size_t i = size_t(c);
    if (!m_ranked[i]) {
        m_ranks[i] = makeRanks(c);
        m_ranked[i] = true;
    }
    return m_ranks[i];
}

namespace {

// The fields a grouping goes by, in the order of CardTable's cache of them.
constexpr std::array<Field, 5> GroupedFields{Field::Sire, Field::DamSire, Field::OwnerName,
                                             Field::RunStyle, Field::Platform};

struct ViewHash
{
    size_t operator()(QByteArrayView v) const { return qHash(v); }
};

// A set of byte strings, each given the next number when first seen: open
// addressing in room made by its owner's thread, so that a helper thread
// that fills it allocates nothing.
class Interner
{
public:
    // Room for `expected` values; it grows when more come.
    explicit Interner(size_t expected)
    {
        size_t n = 16;
        while (n < expected * 2)
            n *= 2;
        m_slots.assign(n, 0);
        m_values.reserve(expected);
    }
    quint32 add(QByteArrayView v)
    {
        if (m_values.size() * 2 >= m_slots.size())
            grow();
        const size_t mask = m_slots.size() - 1;
        for (size_t i = hash(v) & mask;; i = (i + 1) & mask) {
            const quint32 s = m_slots[i];
            if (s == 0) {
                m_values.push_back(v);
                m_slots[i] = quint32(m_values.size());
                return quint32(m_values.size() - 1);
            }
            if (m_values[s - 1] == v)
                return s - 1;
        }
    }
    const std::vector<QByteArrayView> &values() const { return m_values; }

private:
    void grow()
    {
        m_slots.assign(m_slots.size() * 2, 0);
        const size_t mask = m_slots.size() - 1;
        for (size_t v = 0; v < m_values.size(); ++v) {
            size_t i = hash(m_values[v]) & mask;
            while (m_slots[i] != 0)
                i = (i + 1) & mask;
            m_slots[i] = quint32(v + 1);
        }
    }

    static size_t hash(QByteArrayView v)
    {
        // Eight bytes at a time, the last eight read where they end: the
        // names are short.
        const char *p = v.data();
        qsizetype n = v.size();
        quint64 h = quint64(n) * 0x9E3779B97F4A7C15ull;
        auto mix = [&h](quint64 w) {
            h = (h ^ w) * 0xFF51AFD7ED558CCDull;
            h ^= h >> 32;
        };
        if (n < 8) {
            quint64 w = 0;
            for (qsizetype i = 0; i < n; ++i)
                w |= quint64(uchar(p[i])) << (8 * i);
            mix(w);
            return size_t(h);
        }
        for (; n > 8; p += 8, n -= 8) {
            quint64 w;
            std::memcpy(&w, p, 8);
            mix(w);
        }
        quint64 w;
        std::memcpy(&w, p + n - 8, 8);
        mix(w);
        return size_t(h);
    }
    std::vector<quint32> m_slots; // a value's number + 1, 0 for none
    std::vector<QByteArrayView> m_values;
};

} // namespace

int CardTable::groupedIndex(Field f)
{
    const auto *at = std::find(GroupedFields.begin(), GroupedFields.end(), f);
    Q_ASSERT(at != GroupedFields.end());
    return int(at - GroupedFields.begin());
}

const CardTable::FieldValues &CardTable::values(Field f) const
{
    const int i = groupedIndex(f);
    if (!m_values[size_t(i)])
        prepareGroups({f});
    return *m_values[size_t(i)];
}

const std::vector<CardTable::Figures> &CardTable::figures() const
{
    if (!m_figured)
        prepareGroups({});
    return m_figures;
}

void CardTable::prepareGroups(const std::vector<Field> &fields) const
{
    std::vector<Field> missing;
    auto need = [&](Field f) {
        if (!m_values[size_t(groupedIndex(f))]
            && std::find(missing.begin(), missing.end(), f) == missing.end())
            missing.push_back(f);
    };
    for (Field f : fields) {
        need(f);
        // The sire and the broodmare sire are read together: their cross
        // needs both, and a pass for two costs little more than for one.
        if (f == Field::Sire || f == Field::DamSire) {
            need(Field::Sire);
            need(Field::DamSire);
        }
    }
    if (missing.empty() && m_figured)
        return;
    std::vector<FieldValues> made = makeValues(missing);
    for (size_t k = 0; k < missing.size(); ++k)
        m_values[size_t(groupedIndex(missing[k]))] = std::move(made[k]);
}

namespace {

// wholeNumber() at once for the usual record, a few ASCII digits.
std::optional<qint64> recordNumber(QByteArrayView b)
{
    if (b.isEmpty() || b.size() > 9)
        return wholeNumber(b);
    qint64 v = 0;
    for (char c : b) {
        if (c < '0' || c > '9')
            return wholeNumber(b);
        v = v * 10 + (c - '0');
    }
    return v;
}

// Joins the threads' sets of the values of field k into one, numbered in
// the names' order, and renumbers each thread's rows. keyOf keeps the
// names' order keys for the next field.
void joinParts(const std::vector<Interner> &parts, size_t k, size_t fields, int threads,
               std::unordered_map<QByteArrayView, QByteArray, ViewHash> &keyOf,
               CardTable::FieldValues &out)
{
    const int n = int(out.ofRow.size());
    size_t most = 0;
    for (int t = 0; t < threads; ++t)
        most += parts[size_t(t) * fields + k].values().size();
    Interner all(most);
    std::vector<std::vector<quint32>> remap(static_cast<size_t>(threads));
    for (int t = 0; t < threads; ++t) {
        for (QByteArrayView v : parts[size_t(t) * fields + k].values())
            remap[size_t(t)].push_back(all.add(v));
    }
    // The names in Japanese order of what the group list shows; names
    // alike in that order (full- and half-width forms) by their bytes.
    const std::vector<QByteArrayView> &found = all.values();
    std::vector<QByteArray> keys;
    keys.reserve(found.size());
    for (QByteArrayView v : found) {
        auto it = keyOf.find(v);
        if (it == keyOf.end())
            it = keyOf.emplace(v, japaneseSortKey(groupKeyText(v, GroupBy::Sire))).first;
        keys.push_back(it->second);
    }
    std::vector<quint32> order(found.size());
    std::iota(order.begin(), order.end(), 0u);
    std::sort(order.begin(), order.end(), [&](quint32 a, quint32 b) {
        return keys[a] != keys[b] ? keys[a] < keys[b] : found[a] < found[b];
    });
    std::vector<quint32> rankOf(found.size());
    out.names.reserve(found.size());
    for (size_t r = 0; r < order.size(); ++r) {
        rankOf[order[r]] = quint32(r);
        out.names.push_back(found[order[r]].toByteArray());
    }
    for (int t = 0; t < threads; ++t) {
        for (quint32 &id : remap[size_t(t)])
            id = rankOf[id];
        const int lo = int(qint64(n) * t / threads);
        const int hi = int(qint64(n) * (t + 1) / threads);
        for (int row = lo; row < hi; ++row)
            out.ofRow[size_t(row)] = remap[size_t(t)][out.ofRow[size_t(row)]];
    }
}

} // namespace

std::vector<CardTable::FieldValues> CardTable::makeValues(const std::vector<Field> &fields) const
{
    const int n = rows();
    const int threads = std::clamp(
        n / DataFile::MinRecordsPerWalkThread, 1,
        std::min(DataFile::MaxWalkThreads, int(std::max(1u, std::thread::hardware_concurrency()))));
    std::vector<FieldValues> out(fields.size());
    for (FieldValues &v : out)
        v.ofRow.resize(size_t(n));
    // Each thread numbers the values of its rows in a set of its own; the
    // sets are then joined, and the numbers put in the names' order.
    std::vector<Interner> parts;
    parts.reserve(size_t(threads) * fields.size());
    // Most fields that group the cards have a few hundred values; more
    // make room as they come.
    for (int t = 0; t < threads * int(fields.size()); ++t)
        parts.emplace_back(512);
    // The race records' numbers on the same pass, the first time.
    const bool figure = !m_figured;
    if (figure)
        m_figures.resize(size_t(n));
    // Each row is visited once, its fields found on one walk over them.
    const int resultA = keptIndex(Field::ResultA);
    const int resultB = keptIndex(Field::ResultB);
    std::vector<int> at;
    int last = figure ? resultB : -1;
    for (Field f : fields) {
        at.push_back(keptIndex(f));
        last = std::max(last, at.back());
    }
    runOnThreads(threads, [&](int t) {
        const int lo = int(qint64(n) * t / threads);
        const int hi = int(qint64(n) * (t + 1) / threads);
        std::array<QByteArrayView, KeptFields.size()> cells;
        for (int row = lo; row < hi; ++row) {
            const char *p = rowData(row);
            for (int i = 0; i <= last; ++i) {
                const int len = keptLength(uchar(*p));
                cells[size_t(i)] = QByteArrayView(p + 1, len);
                p += 1 + len;
            }
            if (figure) {
                const auto a = recordNumber(cells[size_t(resultA)]);
                const auto b = a ? recordNumber(cells[size_t(resultB)]) : std::nullopt;
                m_figures[size_t(row)] = a && b ? Figures{*a, *b} : Figures{-1, -1};
            }
            for (size_t k = 0; k < fields.size(); ++k)
                out[k].ofRow[size_t(row)] =
                    parts[size_t(t) * fields.size() + k].add(cells[size_t(at[k])]);
        }
    });
    m_figured = true;
    // A name's order key, made once for every field that has it (the sires
    // are mostly broodmare sires too).
    std::unordered_map<QByteArrayView, QByteArray, ViewHash> keyOf;
    for (size_t k = 0; k < fields.size(); ++k)
        joinParts(parts, k, fields.size(), threads, keyOf, out[k]);
    return out;
}

namespace {

// One different cell's key for ordering: numbers (or days) first by value,
// then other text in Japanese order.
struct RankKey
{
    int kind; // 0 a value, 1 text
    double first;
    double second;
    QByteArray words;
};

bool rankLess(const RankKey &a, const RankKey &b)
{
    if (a.kind != b.kind)
        return a.kind < b.kind;
    if (a.kind == 0)
        return a.first != b.first ? a.first < b.first : a.second < b.second;
    return a.words < b.words;
}

// Each key's rank among the keys: equal keys share one, the ranks have no
// gaps.
std::vector<int> rankKeys(const std::vector<RankKey> &keys)
{
    std::vector<int> order(keys.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(),
              [&](int a, int b) { return rankLess(keys[size_t(a)], keys[size_t(b)]); });
    std::vector<int> rankOfKey(keys.size());
    int rank = -1;
    for (size_t i = 0; i < order.size(); ++i) {
        if (i == 0 || rankLess(keys[size_t(order[i - 1])], keys[size_t(order[i])]))
            ++rank;
        rankOfKey[size_t(order[i])] = rank;
    }
    return rankOfKey;
}

} // namespace

std::vector<int> CardTable::makeRanks(TableColumn c) const
{
    const int n = rows();
    std::vector<int> ranks(size_t(n), -1);
    const ColumnOrder kind = tableColumnInfo(c).order;
    if (kind == ColumnOrder::Record) {
        std::iota(ranks.begin(), ranks.end(), 0);
        return ranks;
    }
    // Each different cell's key, made once. Empty cells get none and rank
    // -1. Rows of equal cells share their key.
    const Field f = fieldOf(c);
    std::vector<RankKey> keys;
    std::vector<int> keyOf(size_t(n), -1);
    std::unordered_map<QByteArrayView, int, ViewHash> seen;
    for (int row = 0; row < n; ++row) {
        const QByteArrayView bytes = kind == ColumnOrder::Result ? QByteArrayView() : cell(row, f);
        if (kind == ColumnOrder::Result) {
            const QByteArrayView a = cell(row, Field::ResultA);
            const QByteArrayView b = cell(row, Field::ResultB);
            if (a.isEmpty() && b.isEmpty())
                continue;
            keyOf[size_t(row)] = int(keys.size());
            if (const auto va = leadingNumber(a)) {
                const auto vb = leadingNumber(b);
                keys.push_back({0, *va, vb ? *vb : -HUGE_VAL, {}});
            } else {
                keys.push_back({1, 0, 0, japaneseSortKey(columnText(row, c))});
            }
            continue;
        }
        if (bytes.isEmpty())
            continue;
        const auto [it, added] = seen.try_emplace(bytes, int(keys.size()));
        keyOf[size_t(row)] = it->second;
        if (!added)
            continue;
        RankKey k{1, 0, 0, {}};
        if (kind == ColumnOrder::Value) {
            if (const auto v = leadingNumber(bytes))
                k = {0, *v, 0, {}};
        } else if (kind == ColumnOrder::Date) {
            const QString t = text(row, f).trimmed();
            QDate d = QDate::fromString(t, u"yyyy/MM/dd"_s);
            if (!d.isValid())
                d = QDate::fromString(t, u"yyyy/M/d"_s);
            if (d.isValid())
                k = {0, double(d.toJulianDay()), 0, {}};
        }
        if (k.kind == 1)
            k.words = japaneseSortKey(text(row, f));
        keys.push_back(std::move(k));
    }
    const std::vector<int> rankOfKey = rankKeys(keys);
    for (int row = 0; row < n; ++row) {
        if (keyOf[size_t(row)] >= 0)
            ranks[size_t(row)] = rankOfKey[size_t(keyOf[size_t(row)])];
    }
    return ranks;
}

// ---- Groups ------------------------------------------------------------------

QStringList groupByCaptions()
{
    return {u"なし"_s,   u"父"_s,   u"母（父）"_s, u"父 × 母（父）"_s,
            u"馬主名"_s, u"脚質"_s, u"生産"_s};
}

namespace {

// The fields a grouping goes by: one, or two for the cross.
std::pair<Field, std::optional<Field>> groupFields(GroupBy by)
{
    switch (by) {
    case GroupBy::DamSire: return {Field::DamSire, std::nullopt};
    case GroupBy::Cross: return {Field::Sire, Field::DamSire};
    case GroupBy::Owner: return {Field::OwnerName, std::nullopt};
    case GroupBy::RunStyle: return {Field::RunStyle, std::nullopt};
    case GroupBy::Platform: return {Field::Platform, std::nullopt};
    case GroupBy::None:
    case GroupBy::Sire: break;
    }
    return {Field::Sire, std::nullopt};
}

} // namespace

QByteArray groupKey(const CardTable &table, int row, GroupBy by)
{
    if (by == GroupBy::None)
        return QByteArray();
    const auto [first, second] = groupFields(by);
    QByteArray key = table.cell(row, first).toByteArray();
    if (second)
        key += '\0' + table.cell(row, *second).toByteArray();
    return key;
}

bool inGroup(const CardTable &table, int row, GroupBy by, QByteArrayView key)
{
    if (by == GroupBy::None)
        return true;
    const auto [first, second] = groupFields(by);
    if (!second)
        return table.cell(row, first) == key;
    const qsizetype zero = key.indexOf('\0');
    return zero >= 0 && table.cell(row, first) == key.first(zero)
           && table.cell(row, *second) == key.sliced(zero + 1);
}

QString groupKeyText(QByteArrayView key, GroupBy by)
{
    auto shown = [](QByteArrayView b) { return b.isEmpty() ? u"（空欄）"_s : Cp932::decode(b); };
    if (by == GroupBy::Cross) {
        const qsizetype zero = key.indexOf('\0');
        return shown(key.first(zero)) + u" × "_s + shown(key.sliced(zero + 1));
    }
    return shown(key);
}

QByteArray CardGroup::key() const
{
    QByteArray k = names->first[size_t(value)];
    if (value2 >= 0)
        k += '\0' + names->second[size_t(value2)];
    return k;
}

bool CardGroup::hasKey(QByteArrayView k) const
{
    const QByteArray &first = names->first[size_t(value)];
    if (value2 < 0)
        return k == first;
    const QByteArray &second = names->second[size_t(value2)];
    return k.size() == first.size() + 1 + second.size() && k.startsWith(first)
           && k[first.size()] == '\0' && k.endsWith(second);
}

namespace {

// One row's horse and race record added to its group.
void countRow(CardGroup &g, const CardTable::Figures &f)
{
    ++g.horses;
    if (f.a >= 0) {
        g.sumA += f.a;
        g.sumB += f.b;
    } else {
        ++g.notCounted;
    }
}

// The rows counted in groups of a pair of values (a sire and a broodmare
// sire).
struct PairGrouping
{
    const std::vector<CardTable::Figures> &figures;
    const CardTable::FieldValues &values;
    const CardTable::FieldValues &values2;
    std::shared_ptr<const CardGroupNames> names;

    int rows() const { return int(values.ofRow.size()); }

    CardGroup &made(std::vector<CardGroup> &out, int v, int v2) const
    {
        CardGroup &g = out.emplace_back();
        g.names = names;
        g.value = v;
        g.value2 = v2;
        return g;
    }

    // A cell for every pair of a sire and a broodmare sire: the pairs
    // found, in order, are the groups; each row is then counted in its own.
    // No row is moved.
    std::vector<CardGroup> inCells() const
    {
        const size_t damSires = values2.names.size();
        std::vector<CardGroup> groups;
        std::vector<int> groupOf(values.names.size() * damSires, 0);
        for (int row = 0; row < rows(); ++row)
            groupOf[values.ofRow[size_t(row)] * damSires + values2.ofRow[size_t(row)]] = 1;
        size_t found = 0;
        for (int &cell : groupOf)
            found += size_t(cell);
        groups.reserve(found);
        for (size_t cell = 0; cell < groupOf.size(); ++cell) {
            if (groupOf[cell]) {
                groupOf[cell] = int(groups.size());
                made(groups, int(cell / damSires), int(cell % damSires));
            }
        }
        for (int row = 0; row < rows(); ++row)
            countRow(
                groups[size_t(
                    groupOf[values.ofRow[size_t(row)] * damSires + values2.ofRow[size_t(row)]])],
                figures[size_t(row)]);
        return groups;
    }

    // The rows ordered by broodmare sire, then (keeping that order) by
    // sire, each by counting; a group is then a run of rows.
    std::vector<CardGroup> inRuns() const
    {
        const int n = rows();
        auto countingSort = [n](const std::vector<int> &in, const std::vector<quint32> &key,
                                size_t keys) {
            std::vector<int> starts(keys + 1, 0);
            for (int row = 0; row < n; ++row)
                ++starts[key[size_t(row)] + 1];
            for (size_t k = 1; k <= keys; ++k)
                starts[k] += starts[k - 1];
            std::vector<int> out(static_cast<size_t>(n));
            for (int row : in)
                out[size_t(starts[key[size_t(row)]]++)] = row;
            return out;
        };
        std::vector<int> order(static_cast<size_t>(n));
        std::iota(order.begin(), order.end(), 0);
        order = countingSort(order, values2.ofRow, values2.names.size());
        order = countingSort(order, values.ofRow, values.names.size());
        std::vector<CardGroup> groups;
        CardGroup *g = nullptr;
        for (int row : order) {
            const int v = int(values.ofRow[size_t(row)]);
            const int v2 = int(values2.ofRow[size_t(row)]);
            if (!g || g->value != v || g->value2 != v2)
                g = &made(groups, v, v2);
            countRow(*g, figures[size_t(row)]);
        }
        return groups;
    }
};

} // namespace

std::vector<CardGroup> groupCards(const CardTable &table, GroupBy by, size_t crossCells)
{
    std::vector<CardGroup> groups;
    if (by == GroupBy::None)
        return groups;
    const auto [first, second] = groupFields(by);
    if (second)
        table.prepareGroups({first, *second});
    else
        table.prepareGroups({first});
    const std::vector<CardTable::Figures> &figures = table.figures();
    const CardTable::FieldValues &values = table.values(first);
    const CardTable::FieldValues *values2 = second ? &table.values(*second) : nullptr;
    auto names = std::make_shared<const CardGroupNames>(
        CardGroupNames{values.names, values2 ? values2->names : std::vector<QByteArray>()});
    if (!second) {
        // A counting pass: the values are already in the groups' order, and
        // each was found in a row.
        groups.resize(values.names.size());
        for (int row = 0; row < table.rows(); ++row)
            countRow(groups[values.ofRow[size_t(row)]], figures[size_t(row)]);
        for (size_t v = 0; v < groups.size(); ++v) {
            groups[v].names = names;
            groups[v].value = int(v);
        }
        return groups;
    }
    const PairGrouping pairs{figures, values, *values2, names};
    // A cell for each pair when they are not too many, else runs of rows.
    if (values.names.size() * values2->names.size() <= crossCells)
        return pairs.inCells();
    return pairs.inRuns();
}

// ---- CardTableModel ------------------------------------------------------------

namespace {

// The search window's two comparisons behind one call.
class Matcher
{
public:
    Matcher(const QString &text, SearchMode mode)
    {
        if (mode == SearchMode::Tolerant)
            m_tolerant.emplace(text);
        else
            m_exact.emplace(text);
    }
    bool matches(const HorseRec &rec)
    {
        return m_tolerant ? m_tolerant->matches(rec) : m_exact->matches(rec);
    }

private:
    std::optional<CardMatcher> m_exact;
    std::optional<FoldedMatcher> m_tolerant;
};

} // namespace

namespace {

// A part of the table read by one thread of a shared walk, with its
// matches when a text is typed.
struct TablePart
{
    CardTable table;
    std::vector<char> matches;
};

} // namespace

bool CardTableModel::walk(DataFile &file, int recCount, bool keep)
{
    const int threads = file.walkThreads(recCount);
    std::vector<TablePart> parts(size_t(std::max(threads, 1)));
    // One matcher a thread: each decodes a card into a buffer of its own.
    std::vector<Matcher> matchers;
    if (!m_filterText.isEmpty()) {
        matchers.reserve(parts.size());
        for (size_t t = 0; t < parts.size(); ++t)
            matchers.emplace_back(m_filterText, m_filterMode);
    }
    // The room is made here, so that the threads allocate little.
    for (int t = 0; t < int(parts.size()); ++t) {
        const WalkRange r = walkRange(recCount, int(parts.size()), t);
        if (keep)
            parts[size_t(t)].table.reserve(r.last - r.first + 1);
        if (!matchers.empty())
            parts[size_t(t)].matches.reserve(size_t(std::max(0, r.last - r.first + 1)));
    }
    HorseRec last;
    const bool read =
        sharedWalk(file, recCount, threads, last, [&](int t, int, const HorseRec &rec) {
            TablePart &part = parts[size_t(t)];
            if (keep)
                part.table.append(rec);
            if (!matchers.empty())
                part.matches.push_back(matchers[size_t(t)].matches(rec));
        });
    m_textMatch.clear();
    if (keep)
        m_table.clear();
    if (!read) {
        m_table.clear();
        return false;
    }
    if (keep) {
        if (parts.size() == 1) {
            std::swap(m_table, parts.front().table);
            m_table.squeeze();
        } else {
            // Each part gives back the room it did not take, then the
            // table shares their bytes: nothing is copied.
            std::vector<const CardTable *> tables;
            for (TablePart &part : parts) {
                part.table.squeeze();
                tables.push_back(&part.table);
            }
            m_table.join(tables);
        }
    }
    if (!matchers.empty()) {
        m_textMatch.reserve(size_t(recCount));
        for (const TablePart &part : parts)
            m_textMatch.insert(m_textMatch.end(), part.matches.begin(), part.matches.end());
    }
    return true;
}

bool CardTableModel::reload(DataFile &file, int recCount)
{
    beginResetModel();
    const bool read = walk(file, recCount, true);
    sortAll();
    rebuild();
    endResetModel();
    return read;
}

bool CardTableModel::setTextFilter(DataFile &file, int recCount, const QString &text,
                                   SearchMode mode)
{
    m_filterText = text;
    m_filterMode = mode;
    // A file whose count has changed since it was read is read again whole.
    if (recCount != m_table.rows())
        return reload(file, recCount);
    beginResetModel();
    bool read = true;
    if (text.isEmpty()) {
        m_textMatch.clear();
    } else if (!walk(file, recCount, false)) {
        read = false;
        m_textMatch.assign(size_t(m_table.rows()), 0);
    }
    rebuild();
    endResetModel();
    return read;
}

void CardTableModel::setGroupFilter(GroupBy by, const QByteArray &key)
{
    beginResetModel();
    m_groupBy = by;
    m_groupKey = key;
    rebuild();
    endResetModel();
}

void CardTableModel::setProgenyFilter(const QString &name)
{
    beginResetModel();
    m_progenyName = withoutPadding(name).toString();
    m_progenyBytes = Cp932::encode(m_progenyName);
    rebuild();
    endResetModel();
}

void CardTableModel::clearKeyFilters()
{
    // Nothing to do when none is set: a view's reset of every row is not
    // free.
    if (m_groupBy == GroupBy::None && m_progenyName.isEmpty())
        return;
    beginResetModel();
    m_groupBy = GroupBy::None;
    m_groupKey.clear();
    m_progenyName.clear();
    m_progenyBytes.clear();
    rebuild();
    endResetModel();
}

bool CardTableModel::passes(int row) const
{
    if (!m_textMatch.empty() && !m_textMatch[size_t(row)])
        return false;
    if (!inGroup(m_table, row, m_groupBy, m_groupKey))
        return false;
    if (!m_progenyBytes.isEmpty() && m_table.cell(row, Field::Sire) != m_progenyBytes
        && m_table.cell(row, Field::DamSire) != m_progenyBytes)
        return false;
    return true;
}

void CardTableModel::rebuild()
{
    const bool filtered =
        !m_textMatch.empty() || m_groupBy != GroupBy::None || !m_progenyBytes.isEmpty();
    m_allInOrder = !filtered && m_sorted.empty();
    m_order.clear();
    m_position.clear();
    if (m_allInOrder) {
        m_order.shrink_to_fit();
        m_position.shrink_to_fit();
        return;
    }
    // The order is kept for every card; the filters only pass over it.
    const int n = m_table.rows();
    if (!filtered) {
        m_order = m_sorted;
    } else if (m_sorted.empty()) {
        for (int row = 0; row < n; ++row) {
            if (passes(row))
                m_order.push_back(row);
        }
    } else {
        for (int row : m_sorted) {
            if (passes(row))
                m_order.push_back(row);
        }
    }
    m_position.assign(size_t(n), -1);
    for (size_t v = 0; v < m_order.size(); ++v)
        m_position[size_t(m_order[v])] = int(v);
}

void CardTableModel::sortAll()
{
    const size_t n = size_t(m_table.rows());
    // Record order is kept as no list at all (see m_allInOrder).
    if (m_sortColumn < 0) {
        m_sorted.clear();
        m_sorted.shrink_to_fit();
        return;
    }
    m_sorted.resize(n);
    // Each row as one number, its place in the order above its row number,
    // so that the sort compares numbers only: equal cells stay in record
    // order, empty cells (rank -1) last either way.
    const std::vector<int> &ranks = m_table.ranks(TableColumn(m_sortColumn));
    const bool down = m_sortOrder == Qt::DescendingOrder;
    const int top = ranks.empty() ? 0 : *std::max_element(ranks.begin(), ranks.end());
    std::vector<quint64> keys(n);
    for (size_t row = 0; row < n; ++row) {
        const int r = ranks[row];
        const quint64 place = r < 0 ? 0xFFFFFFFFu : quint64(down ? top - r : r);
        keys[row] = place << 32 | row;
    }
    std::sort(keys.begin(), keys.end());
    for (size_t i = 0; i < n; ++i)
        m_sorted[i] = int(keys[i] & 0xFFFFFFFFu);
}

int CardTableModel::viewRow(int tableRow) const
{
    if (m_allInOrder)
        return tableRow >= 0 && tableRow < m_table.rows() ? tableRow : -1;
    return tableRow >= 0 && size_t(tableRow) < m_position.size() ? m_position[size_t(tableRow)]
                                                                 : -1;
}

std::vector<int> CardTableModel::shownOrder() const
{
    if (!m_allInOrder)
        return m_order;
    std::vector<int> rows(size_t(m_table.rows()));
    std::iota(rows.begin(), rows.end(), 0);
    return rows;
}

int CardTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : shownRows();
}

int CardTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : TableColumnCount;
}

QVariant CardTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= shownRows())
        return QVariant();
    const TableColumn c = TableColumn(index.column());
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return m_table.columnText(tableRow(index.row()), c);
    if (role == Qt::TextAlignmentRole) {
        const ColumnOrder kind = tableColumnInfo(c).order;
        const bool number = kind == ColumnOrder::Record || kind == ColumnOrder::Value
                            || kind == ColumnOrder::Result;
        return QVariant::fromValue(
            Qt::Alignment((number ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter));
    }
    return QVariant();
}

QVariant CardTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= TableColumnCount)
        return QAbstractTableModel::headerData(section, orientation, role);
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return QString::fromUtf16(tableColumnInfo(section).caption);
    return QVariant();
}

void CardTableModel::sort(int column, Qt::SortOrder order)
{
    if (column < 0 || column >= TableColumnCount)
        return;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    std::vector<int> rows;
    rows.reserve(size_t(before.size()));
    for (const QModelIndex &i : before)
        rows.push_back(tableRow(i.row()));
    m_sortColumn = column;
    m_sortOrder = order;
    sortAll();
    rebuild();
    if (!before.isEmpty()) {
        QModelIndexList after;
        after.reserve(before.size());
        for (qsizetype i = 0; i < before.size(); ++i)
            after.append(index(viewRow(rows[size_t(i)]), before[i].column()));
        changePersistentIndexList(before, after);
    }
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

// ---- CardGroupsModel -----------------------------------------------------------

void CardGroupsModel::setGroups(GroupBy by, std::vector<CardGroup> groups)
{
    beginResetModel();
    m_by = by;
    m_groups = std::move(groups);
    endResetModel();
}

int CardGroupsModel::rowOf(const QByteArray &key) const
{
    for (size_t i = 0; i < m_groups.size(); ++i) {
        if (m_groups[i].hasKey(key))
            return int(i);
    }
    return -1;
}

QString groupCellText(const CardGroup &g, GroupBy by, int column)
{
    switch (column) {
    case CardGroupsModel::Name: return groupKeyText(g.key(), by);
    case CardGroupsModel::Horses: return QString::number(g.horses);
    case CardGroupsModel::Sums: return QString::number(g.sumA) + u" / "_s + QString::number(g.sumB);
    case CardGroupsModel::Ratio: {
        const auto r = g.ratio();
        return r ? QString::number(*r, 'f', 3) : u"－"_s;
    }
    case CardGroupsModel::NotCounted: return QString::number(g.notCounted);
    }
    return QString();
}

QString CardGroupsModel::cellText(int row, int column) const
{
    return groupCellText(m_groups[size_t(row)], m_by, column);
}

int CardGroupsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_groups.size());
}

int CardGroupsModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant CardGroupsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_groups.size()))
        return QVariant();
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return cellText(index.row(), index.column());
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::Alignment(
            (index.column() == Name ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter));
    return QVariant();
}

QVariant CardGroupsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal
        || (role != Qt::DisplayRole && role != Qt::AccessibleTextRole))
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case Name: return m_by == GroupBy::None ? u"グループ"_s : groupByCaptions().at(int(m_by));
    case Horses: return u"頭数"_s;
    case Sums: return u"戦績の合計"_s;
    case Ratio: return u"比率"_s;
    case NotCounted: return u"合計外"_s;
    }
    return QVariant();
}

void CardGroupsModel::sort(int column, Qt::SortOrder order)
{
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    std::vector<QByteArray> keys;
    for (const QModelIndex &i : before)
        keys.push_back(m_groups[size_t(i.row())].key());
    std::vector<int> perm(m_groups.size());
    std::iota(perm.begin(), perm.end(), 0);
    const bool down = order == Qt::DescendingOrder;
    auto byName = [&](int a, int b) {
        const CardGroup &ga = m_groups[size_t(a)];
        const CardGroup &gb = m_groups[size_t(b)];
        return ga.value != gb.value ? ga.value < gb.value : ga.value2 < gb.value2;
    };
    std::stable_sort(perm.begin(), perm.end(), [&](int a, int b) {
        const CardGroup &ga = m_groups[size_t(a)];
        const CardGroup &gb = m_groups[size_t(b)];
        int c = 0; // <0: a first ascending
        switch (column) {
        case Name: c = byName(a, b) ? -1 : byName(b, a) ? 1 : 0; break;
        case Horses: c = ga.horses < gb.horses ? -1 : ga.horses > gb.horses ? 1 : 0; break;
        case Sums:
            c = ga.sumA != gb.sumA   ? (ga.sumA < gb.sumA ? -1 : 1)
                : ga.sumB != gb.sumB ? (ga.sumB < gb.sumB ? -1 : 1)
                                     : 0;
            break;
        case Ratio: {
            const auto ra = ga.ratio();
            const auto rb = gb.ratio();
            if (!ra || !rb) {
                // Groups without a ratio last, either way.
                if (bool(ra) != bool(rb))
                    return bool(ra);
                c = 0;
            } else {
                c = *ra < *rb ? -1 : *ra > *rb ? 1 : 0;
            }
            break;
        }
        case NotCounted:
            c = ga.notCounted < gb.notCounted ? -1 : ga.notCounted > gb.notCounted ? 1 : 0;
            break;
        default: break;
        }
        if (c != 0)
            return down ? c > 0 : c < 0;
        return byName(a, b);
    });
    std::vector<CardGroup> groups;
    groups.reserve(perm.size());
    for (int i : perm)
        groups.push_back(std::move(m_groups[size_t(i)]));
    m_groups = std::move(groups);
    QModelIndexList after;
    for (qsizetype i = 0; i < before.size(); ++i)
        after.append(index(rowOf(keys[size_t(i)]), before[i].column()));
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}
