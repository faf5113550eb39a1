#pragma once

#include "lists/Folding.h"
#include "records/DataFile.h"
#include "records/HorseRec.h"

#include <QAbstractTableModel>
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>
#include <memory>
#include <optional>
#include <vector>

// The card table: every card of KF.DAT as one row of the fields a player
// compares, sorted and filtered for the view only. KF.DAT is never written
// from here; the designed sort stays the main window's command.

// The columns, in their first order.
enum class TableColumn {
    Number,
    HorseName,
    SexAge,
    Sire,
    DamSire,
    RunStyle,
    Jockey,
    BodyWeight,
    Result,
    Platform,
    Code,
    Equipment,
    OwnerName,
    OwnerNo,
    RegDate,
    ModDate,
    KfMark,
};
inline constexpr int TableColumnCount = 17;

// How a column orders its cells.
enum class ColumnOrder {
    Record, // the record number
    Words,  // Japanese order of the text
    Value,  // numbers by value, then other text, empty cells last
    Result, // the race record's two numbers, left one first
    Date,   // dates by day, then other text, empty cells last
};

struct TableColumnInfo
{
    TableColumn column;
    const char16_t *caption; // the header, as the card's captions read
    const char *key;         // its name in kelpha.ini
    ColumnOrder order;
};

const TableColumnInfo &tableColumnInfo(TableColumn c);
inline const TableColumnInfo &tableColumnInfo(int c)
{
    return tableColumnInfo(TableColumn(c));
}
// The column of a kelpha.ini name; nothing for an unknown one.
std::optional<TableColumn> tableColumnByKey(QStringView key);

// A key whose byte order is the order a Japanese reader expects of words:
// kana in 五十音 order with hiragana and katakana, full- and half-width and
// upper and lower case alike (the search's folding first), a voiced or
// semi-voiced kana right after its plain one (カ < ガ < キ, as ガ sorts
// where カ would unless the rest is equal), small kana with their full-size
// ones and the long vowel mark as the vowel before it; then symbols first,
// digits, Latin letters, other alphabets, kana, kanji in the code page's
// order (the order of readings for the common kanji), the rest last. The
// same on every system: no locale's collation tables are asked.
QByteArray japaneseSortKey(QStringView text);

// The number at the start of a field's stored bytes (blanks and full-width
// digits allowed, a sign and a decimal part too): "480", "４８０", "480kg",
// "-2" read as numbers; nothing when it starts with no digit.
std::optional<double> leadingNumber(QByteArrayView bytes);

// The race record's number as the group figures add it: the whole field a
// number of digits (half- or full-width, blanks around), nothing otherwise.
std::optional<qint64> wholeNumber(QByteArrayView bytes);

// What identifies a card across a reload: its shown fields' bytes, and the
// name with its registration date for a card whose other fields were edited.
struct CardIdentity
{
    QByteArray cells;
    QByteArray nameAndDate;
    int record = 0;
    bool isNull() const { return cells.isEmpty(); }
};

// The cards as the table holds them: each row's shown fields, their bytes
// as stored without the blanks after them, kept together (some 100 bytes a
// card where the records take 544), and decoded when shown.
class CardTable
{
public:
    // The fields kept, in this order; the race record is two of them.
    static constexpr std::array<Field, 17> KeptFields{{
        Field::HorseName,
        Field::SexAge,
        Field::Sire,
        Field::DamSire,
        Field::RunStyle,
        Field::Jockey,
        Field::BodyWeight,
        Field::ResultA,
        Field::ResultB,
        Field::Platform,
        Field::Code,
        Field::Equipment,
        Field::OwnerName,
        Field::OwnerNo,
        Field::RegDate,
        Field::ModDate,
        Field::KfMark,
    }};

    void clear();
    // Makes room for `rows` more rows of a usual size.
    void reserve(int rows);
    // Takes the kept fields of `rec` as the next row (record rows() + 1).
    void append(const HorseRec &rec);
    // Takes the rows of `other` after these (a part of a shared walk).
    void appendRows(const CardTable &other);
    // The same for several parts, in order, in room made once for all.
    void join(const std::vector<const CardTable *> &parts);
    // Gives back room reserved and not taken.
    void squeeze();

    int rows() const { return int(m_starts.size()); }
    // The record number of a row: rows are in record order from 1.
    static int recordOf(int row) { return row + 1; }
    // The stored bytes of field `f` (one of KeptFields) of `row`, the blanks
    // after them dropped; for a date as the program writes it, a packed form
    // of it (text() gives the text).
    QByteArrayView cell(int row, Field f) const;
    // Every kept field of `row`, as kept.
    QByteArrayView rowBytes(int row) const;
    QString text(int row, Field f) const;
    // What the column shows for the row.
    QString columnText(int row, TableColumn c) const;

    CardIdentity identity(int row) const;
    // The row of the card `id` names: the one with the same fields, nearest
    // its old record; else one with its name and registration date; else
    // nothing.
    std::optional<int> find(const CardIdentity &id) const;
    // True when `rec` holds what the table shows of `row`.
    bool holds(int row, const HorseRec &rec) const;

    // The rank of every row in the column's order, made when the column is
    // first sorted and kept until the cards are read again: equal cells have
    // equal ranks, an empty cell -1.
    const std::vector<int> &ranks(TableColumn c) const;

    // The different values of a field that groups the cards (the sire, the
    // broodmare sire, the owner, the running style or the platform), made
    // when first asked for and kept until the cards are read again: the
    // values' bytes in the Japanese order of their shown names (an empty
    // one as "（空欄）"), and per row the index of its value there.
    struct FieldValues
    {
        std::vector<QByteArray> names;
        std::vector<quint32> ofRow;
    };
    const FieldValues &values(Field f) const;

    // The race record of every row as the group figures add it: its two
    // numbers, or -1 in both when either is not a number.
    struct Figures
    {
        qint64 a;
        qint64 b;
    };
    const std::vector<Figures> &figures() const;
    // Makes what values() and figures() give for these fields, on one
    // pass of the rows shared among threads.
    void prepareGroups(const std::vector<Field> &fields) const;

private:
    static int keptIndex(Field f);
    bool isPackedDate(int row, Field f) const;
    QByteArray nameAndDate(int row) const;
    std::vector<int> makeRanks(TableColumn c) const;

    QByteArray &lastChunk();
    size_t chunkOf(int row) const;
    const char *rowData(int row) const;

    // Per row: per kept field a length byte, then the bytes; in a few
    // parts (one a thread of the walk that read them), shared with the
    // tables they were taken from.
    std::vector<QByteArray> m_chunks;
    std::vector<int> m_chunkEnds;  // per part, the row after its last
    std::vector<quint32> m_starts; // where each row starts in its part
    std::vector<FieldValues> makeValues(const std::vector<Field> &fields) const;
    static int groupedIndex(Field f);

    mutable std::array<std::vector<int>, TableColumnCount> m_ranks;
    mutable std::array<bool, TableColumnCount> m_ranked{};
    mutable std::array<std::optional<FieldValues>, 5> m_values;
    mutable std::vector<Figures> m_figures;
    mutable bool m_figured = false;
};

// Which cards the table shows besides the typed filter: those of one group,
// or a horse's progeny.
enum class GroupBy { None, Sire, DamSire, Cross, Owner, RunStyle, Platform };

// The groups' captions, in the order of GroupBy (None first).
QStringList groupByCaptions();

// The group key of `row`: one field's bytes, or for Cross the sire's and
// the broodmare sire's joined by a zero byte (no field holds one after the
// blanks are dropped... a zero ends a field's text).
QByteArray groupKey(const CardTable &table, int row, GroupBy by);
// True when `row` belongs to the group of `key` (every row for None).
bool inGroup(const CardTable &table, int row, GroupBy by, QByteArrayView key);
// The key shown as text: "父 × 母（父）" for a cross, "（空欄）" for none.
QString groupKeyText(QByteArrayView key, GroupBy by);

// The values a grouping goes by, in the Japanese order of their names: the
// field's, and for a cross the broodmare sire's apart.
struct CardGroupNames
{
    std::vector<QByteArray> first;
    std::vector<QByteArray> second;
};

// One group and its figures: its horses, the sums of the race record's two
// numbers over the horses whose record is two numbers, and how many are not.
struct CardGroup
{
    // The names of its values, shared by every group of one grouping.
    std::shared_ptr<const CardGroupNames> names;
    // Its value's index in names->first (of a cross: the sire's, then the
    // broodmare sire's in names->second, -1 for other groupings): the
    // Japanese order of its name.
    int value = 0;
    int value2 = -1;
    int horses = 0;
    qint64 sumA = 0;
    qint64 sumB = 0;
    int notCounted = 0;
    // The group key: one field's bytes, or for a cross the sire's and the
    // broodmare sire's joined by a zero byte.
    QByteArray key() const;
    bool hasKey(QByteArrayView key) const;
    // sumA / sumB; nothing when sumB is 0.
    std::optional<double> ratio() const
    {
        if (sumB == 0)
            return std::nullopt;
        return double(sumA) / double(sumB);
    }
};

// A figure of a group as the group list shows it (a CardGroupsModel column).
QString groupCellText(const CardGroup &g, GroupBy by, int column);

// The groups of every row, in the Japanese order of their keys. A cross
// is counted in a cell for every pair of a sire and a broodmare sire when
// there are at most `crossCells` pairs, else by ordering the rows.
std::vector<CardGroup> groupCards(const CardTable &table, GroupBy by,
                                  size_t crossCells = size_t(1) << 18);

// The table as a view shows it: the rows that pass the filters, in the
// chosen order.
class CardTableModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    using QAbstractTableModel::QAbstractTableModel;

    // Reads every card of `file` (records 1 to recCount) again, keeping the
    // order, the filters and nothing else; the typed filter is applied on
    // the same read. False on a read error, with the reason in
    // file.errorString(); the table is then empty.
    bool reload(DataFile &file, int recCount);

    // The typed filter: the cards in which `text` occurs, as the search
    // window finds them (`mode`). Reads the cards again to compare them.
    // False on a read error; the filter then shows no card.
    bool setTextFilter(DataFile &file, int recCount, const QString &text, SearchMode mode);
    QString textFilter() const { return m_filterText; }

    // Only the cards of group `key` under `by`; GroupBy::None for all.
    void setGroupFilter(GroupBy by, const QByteArray &key);
    // Only the cards whose sire or broodmare sire is `name` (blanks after it
    // ignored); an empty name for all.
    void setProgenyFilter(const QString &name);
    QString progenyFilter() const { return m_progenyName; }
    void clearKeyFilters();

    const CardTable &table() const { return m_table; }
    // Shown rows and every card.
    int shownRows() const { return m_allInOrder ? m_table.rows() : int(m_order.size()); }
    int totalRows() const { return m_table.rows(); }
    // The table row shown at `viewRow`, and back (-1 when not shown).
    int tableRow(int viewRow) const { return m_allInOrder ? viewRow : m_order[size_t(viewRow)]; }
    int viewRow(int tableRow) const;
    // The shown table rows, in order.
    std::vector<int> shownOrder() const;

    int sortColumn() const { return m_sortColumn; }
    Qt::SortOrder sortOrder() const { return m_sortOrder; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    // Orders the shown rows by the column; equal cells stay in record
    // order, empty cells stay last either way.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

private:
    // Reads the cards (when `keep`) and the typed filter's matches on one
    // shared walk.
    bool walk(DataFile &file, int recCount, bool keep);
    bool passes(int row) const;
    // Orders every row.
    void sortAll();
    // Makes the shown rows from the ordered rows and the filters.
    void rebuild();

    CardTable m_table;
    // While no column is chosen and no filter is set every row is shown in
    // record order, and the three lists below stay empty: at the largest
    // file they would cost 0.4 MB for nothing.
    bool m_allInOrder = true;
    std::vector<int> m_sorted;     // every row, in the chosen order; empty for record order
    std::vector<int> m_order;      // the shown rows, in that order
    std::vector<int> m_position;   // per row its place among the shown, -1 for none
    std::vector<char> m_textMatch; // per row; empty when no text is typed
    QString m_filterText;
    SearchMode m_filterMode = SearchMode::Exact;
    GroupBy m_groupBy = GroupBy::None;
    QByteArray m_groupKey;
    QString m_progenyName;
    QByteArray m_progenyBytes;
    int m_sortColumn = -1;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
};

// The group list as a view shows it: a group a row, with its figures.
class CardGroupsModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { Name, Horses, Sums, Ratio, NotCounted, ColumnCount };

    using QAbstractTableModel::QAbstractTableModel;

    void setGroups(GroupBy by, std::vector<CardGroup> groups);
    GroupBy groupBy() const { return m_by; }
    const CardGroup &group(int row) const { return m_groups[size_t(row)]; }
    const std::vector<CardGroup> &allGroups() const { return m_groups; }
    int groups() const { return int(m_groups.size()); }
    // The row of the group with this key, -1 for none.
    int rowOf(const QByteArray &key) const;
    // The figures of a row as they are shown (for print).
    QString cellText(int row, int column) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

private:
    GroupBy m_by = GroupBy::None;
    std::vector<CardGroup> m_groups;
};
