#include "tablewin/CardTable.h"

#include "lists/ListLine.h"
#include "records/Cp932.h"

#include <QDate>
#include <QHash>

#include <algorithm>
#include <cmath>
#include <numeric>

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

std::optional<double> leadingNumber(QStringView text)
{
    const QString f = fold(text);
    qsizetype i = 0;
    while (i < f.size() && f[i] == u' ')
        ++i;
    QString number;
    if (i < f.size() && (f[i] == u'-' || f[i] == u'+'))
        number += f[i++];
    const qsizetype digits = i;
    while (i < f.size() && f[i] >= u'0' && f[i] <= u'9')
        number += f[i++];
    if (i == digits)
        return std::nullopt;
    if (i + 1 < f.size() && f[i] == u'.' && f[i + 1] >= u'0' && f[i + 1] <= u'9') {
        number += f[i++];
        while (i < f.size() && f[i] >= u'0' && f[i] <= u'9')
            number += f[i++];
    }
    bool ok = false;
    const double v = number.toDouble(&ok);
    return ok ? std::optional<double>(v) : std::nullopt;
}

std::optional<qint64> wholeNumber(QStringView text)
{
    const QString f = fold(text).trimmed();
    if (f.isEmpty() || f.size() > 18)
        return std::nullopt;
    qint64 v = 0;
    for (QChar c : f) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        v = v * 10 + (c.unicode() - u'0');
    }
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

void CardTable::clear()
{
    m_bytes.clear();
    m_starts.clear();
    for (auto &r : m_ranks)
        r = {};
    m_ranked.fill(false);
}

void CardTable::append(const HorseRec &rec)
{
    m_starts.push_back(quint32(m_bytes.size()));
    for (Field f : KeptFields) {
        QByteArrayView b = rec.textBytes(f);
        while (!b.isEmpty() && b.back() == ' ')
            b.chop(1);
        m_bytes.append(char(b.size()));
        m_bytes.append(b);
    }
}

void CardTable::squeeze()
{
    m_bytes.squeeze();
    m_starts.shrink_to_fit();
}

QByteArrayView CardTable::cell(int row, Field f) const
{
    const char *p = m_bytes.constData() + m_starts[size_t(row)];
    const int k = keptIndex(f);
    for (int i = 0; i < k; ++i)
        p += 1 + uchar(*p);
    return QByteArrayView(p + 1, uchar(*p));
}

QString CardTable::text(int row, Field f) const
{
    return Cp932::decode(cell(row, f));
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

CardIdentity CardTable::identity(int row) const
{
    const size_t r = size_t(row);
    const quint32 end = r + 1 < m_starts.size() ? m_starts[r + 1] : quint32(m_bytes.size());
    CardIdentity id;
    id.cells = m_bytes.mid(m_starts[r], end - m_starts[r]);
    id.nameAndDate = cell(row, Field::HorseName).toByteArray();
    if (!id.nameAndDate.isEmpty())
        id.nameAndDate += '\0' + cell(row, Field::RegDate).toByteArray();
    id.record = recordOf(row);
    return id;
}

std::optional<int> CardTable::find(const CardIdentity &id) const
{
    if (id.isNull())
        return std::nullopt;
    auto nearest = [&](const std::function<bool(int)> &same) -> std::optional<int> {
        std::optional<int> best;
        for (int row = 0; row < rows(); ++row) {
            if (same(row)
                && (!best
                    || std::abs(recordOf(row) - id.record) < std::abs(recordOf(*best) - id.record)))
                best = row;
        }
        return best;
    };
    if (auto row = nearest([&](int row) { return identity(row).cells == id.cells; }))
        return row;
    if (id.nameAndDate.isEmpty())
        return std::nullopt;
    return nearest([&](int row) { return identity(row).nameAndDate == id.nameAndDate; });
}

bool CardTable::holds(int row, const HorseRec &rec) const
{
    CardTable one;
    one.append(rec);
    return one.identity(0).cells == identity(row).cells;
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

std::vector<int> CardTable::makeRanks(TableColumn c) const
{
    const int n = rows();
    std::vector<int> ranks(size_t(n), -1);
    const ColumnOrder kind = tableColumnInfo(c).order;
    if (kind == ColumnOrder::Record) {
        std::iota(ranks.begin(), ranks.end(), 0);
        return ranks;
    }
    // Each cell's key, made once: numbers (or days) first by value, then
    // other text in Japanese order. Empty cells get none and rank -1.
    struct Key
    {
        int row;
        int kind; // 0 a value, 1 text
        double first;
        double second;
        QByteArray words;
    };
    std::vector<Key> keys;
    keys.reserve(size_t(n));
    const Field f = fieldOf(c);
    for (int row = 0; row < n; ++row) {
        Key k{row, 1, 0, 0, {}};
        if (kind == ColumnOrder::Result) {
            if (cell(row, Field::ResultA).isEmpty() && cell(row, Field::ResultB).isEmpty())
                continue;
            const QString a = text(row, Field::ResultA);
            const auto va = leadingNumber(a);
            if (va) {
                const auto vb = leadingNumber(text(row, Field::ResultB));
                k = {row, 0, *va, vb ? *vb : -HUGE_VAL, {}};
            } else {
                k.words = japaneseSortKey(columnText(row, c));
            }
        } else {
            if (cell(row, f).isEmpty())
                continue;
            const QString t = text(row, f);
            if (kind == ColumnOrder::Words) {
                k.words = japaneseSortKey(t);
            } else if (kind == ColumnOrder::Value) {
                if (const auto v = leadingNumber(t))
                    k = {row, 0, *v, 0, {}};
                else
                    k.words = japaneseSortKey(t);
            } else {
                QDate d = QDate::fromString(t.trimmed(), u"yyyy/MM/dd"_s);
                if (!d.isValid())
                    d = QDate::fromString(t.trimmed(), u"yyyy/M/d"_s);
                if (d.isValid())
                    k = {row, 0, double(d.toJulianDay()), 0, {}};
                else
                    k.words = japaneseSortKey(t);
            }
        }
        keys.push_back(std::move(k));
    }
    auto less = [](const Key &a, const Key &b) {
        if (a.kind != b.kind)
            return a.kind < b.kind;
        if (a.kind == 0)
            return a.first != b.first ? a.first < b.first : a.second < b.second;
        return a.words < b.words;
    };
    std::sort(keys.begin(), keys.end(), less);
    int rank = -1;
    for (size_t i = 0; i < keys.size(); ++i) {
        if (i == 0 || less(keys[i - 1], keys[i]))
            ++rank;
        ranks[size_t(keys[i].row)] = rank;
    }
    return ranks;
}

// ---- Groups ------------------------------------------------------------------

QStringList groupByCaptions()
{
    return {u"なし"_s,   u"父"_s,   u"母（父）"_s, u"父 × 母（父）"_s,
            u"馬主名"_s, u"脚質"_s, u"生産"_s};
}

QByteArray groupKey(const CardTable &table, int row, GroupBy by)
{
    switch (by) {
    case GroupBy::None: return QByteArray();
    case GroupBy::Sire: return table.cell(row, Field::Sire).toByteArray();
    case GroupBy::DamSire: return table.cell(row, Field::DamSire).toByteArray();
    case GroupBy::Cross:
        return table.cell(row, Field::Sire).toByteArray() + '\0'
               + table.cell(row, Field::DamSire).toByteArray();
    case GroupBy::Owner: return table.cell(row, Field::OwnerName).toByteArray();
    case GroupBy::RunStyle: return table.cell(row, Field::RunStyle).toByteArray();
    case GroupBy::Platform: return table.cell(row, Field::Platform).toByteArray();
    }
    return QByteArray();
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

std::vector<CardGroup> groupCards(const CardTable &table, GroupBy by)
{
    std::vector<CardGroup> groups;
    if (by == GroupBy::None)
        return groups;
    QHash<QByteArray, int> index;
    for (int row = 0; row < table.rows(); ++row) {
        QByteArray key = groupKey(table, row, by);
        auto it = index.find(key);
        if (it == index.end()) {
            it = index.insert(key, int(groups.size()));
            groups.push_back({std::move(key), 0, 0, 0, 0});
        }
        CardGroup &g = groups[size_t(*it)];
        ++g.horses;
        const auto a = wholeNumber(table.text(row, Field::ResultA));
        const auto b = a ? wholeNumber(table.text(row, Field::ResultB)) : std::nullopt;
        if (a && b) {
            g.sumA += *a;
            g.sumB += *b;
        } else {
            ++g.notCounted;
        }
    }
    std::vector<QByteArray> keys;
    keys.reserve(groups.size());
    for (const CardGroup &g : groups)
        keys.push_back(japaneseSortKey(groupKeyText(g.key, by)));
    std::vector<int> order(groups.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return keys[size_t(a)] < keys[size_t(b)]; });
    std::vector<CardGroup> sorted;
    sorted.reserve(groups.size());
    for (int i : order)
        sorted.push_back(std::move(groups[size_t(i)]));
    return sorted;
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

bool CardTableModel::reload(DataFile &file, int recCount)
{
    beginResetModel();
    m_table.clear();
    m_textMatch.clear();
    std::optional<Matcher> matcher;
    if (!m_filterText.isEmpty()) {
        matcher.emplace(m_filterText, m_filterMode);
        m_textMatch.reserve(size_t(recCount));
    }
    const bool read = file.forEach(1, recCount, [&](int, const HorseRec &rec) {
        m_table.append(rec);
        if (matcher)
            m_textMatch.push_back(matcher->matches(rec));
        return true;
    });
    if (!read) {
        m_table.clear();
        m_textMatch.clear();
    }
    m_table.squeeze();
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
    m_textMatch.clear();
    bool read = true;
    if (!text.isEmpty()) {
        Matcher matcher(text, mode);
        m_textMatch.reserve(size_t(recCount));
        read = file.forEach(1, recCount, [&](int, const HorseRec &rec) {
            m_textMatch.push_back(matcher.matches(rec));
            return true;
        });
        if (!read)
            m_textMatch.assign(size_t(m_table.rows()), false);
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
    if (m_groupBy != GroupBy::None && groupKey(m_table, row, m_groupBy) != m_groupKey)
        return false;
    if (!m_progenyBytes.isEmpty() && m_table.cell(row, Field::Sire) != m_progenyBytes
        && m_table.cell(row, Field::DamSire) != m_progenyBytes)
        return false;
    return true;
}

void CardTableModel::rebuild()
{
    m_order.clear();
    for (int row = 0; row < m_table.rows(); ++row) {
        if (passes(row))
            m_order.push_back(row);
    }
    order();
}

void CardTableModel::order()
{
    if (m_sortColumn >= 0) {
        const std::vector<int> &ranks = m_table.ranks(TableColumn(m_sortColumn));
        const bool down = m_sortOrder == Qt::DescendingOrder;
        std::sort(m_order.begin(), m_order.end(), [&](int a, int b) {
            const int ra = ranks[size_t(a)];
            const int rb = ranks[size_t(b)];
            if (ra != rb) {
                if (ra < 0 || rb < 0)
                    return rb < 0; // empty cells last, either way
                return down ? ra > rb : ra < rb;
            }
            return a < b;
        });
    }
}

int CardTableModel::viewRow(int tableRow) const
{
    const auto it = std::find(m_order.begin(), m_order.end(), tableRow);
    return it == m_order.end() ? -1 : int(it - m_order.begin());
}

int CardTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_order.size());
}

int CardTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : TableColumnCount;
}

QVariant CardTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_order.size()))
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
    this->order();
    if (!before.isEmpty()) {
        std::vector<int> at(size_t(m_table.rows()), -1);
        for (size_t v = 0; v < m_order.size(); ++v)
            at[size_t(m_order[v])] = int(v);
        QModelIndexList after;
        after.reserve(before.size());
        for (qsizetype i = 0; i < before.size(); ++i)
            after.append(index(at[size_t(rows[size_t(i)])], before[i].column()));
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
    m_sortKeys.clear();
    m_sortKeys.reserve(m_groups.size());
    for (const CardGroup &g : m_groups)
        m_sortKeys.push_back(japaneseSortKey(groupKeyText(g.key, by)));
    endResetModel();
}

int CardGroupsModel::rowOf(const QByteArray &key) const
{
    for (size_t i = 0; i < m_groups.size(); ++i) {
        if (m_groups[i].key == key)
            return int(i);
    }
    return -1;
}

QString CardGroupsModel::cellText(int row, int column) const
{
    const CardGroup &g = m_groups[size_t(row)];
    switch (column) {
    case Name: return groupKeyText(g.key, m_by);
    case Horses: return QString::number(g.horses);
    case Sums: return QString::number(g.sumA) + u" / "_s + QString::number(g.sumB);
    case Ratio: {
        const auto r = g.ratio();
        return r ? QString::number(*r, 'f', 3) : u"－"_s;
    }
    case NotCounted: return QString::number(g.notCounted);
    }
    return QString();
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
        keys.push_back(m_groups[size_t(i.row())].key);
    std::vector<int> perm(m_groups.size());
    std::iota(perm.begin(), perm.end(), 0);
    const bool down = order == Qt::DescendingOrder;
    auto byName = [&](int a, int b) { return m_sortKeys[size_t(a)] < m_sortKeys[size_t(b)]; };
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
    std::vector<QByteArray> sortKeys;
    groups.reserve(perm.size());
    sortKeys.reserve(perm.size());
    for (int i : perm) {
        groups.push_back(std::move(m_groups[size_t(i)]));
        sortKeys.push_back(std::move(m_sortKeys[size_t(i)]));
    }
    m_groups = std::move(groups);
    m_sortKeys = std::move(sortKeys);
    QModelIndexList after;
    for (qsizetype i = 0; i < before.size(); ++i)
        after.append(index(rowOf(keys[size_t(i)]), before[i].column()));
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}
