#pragma once

#include <QString>
#include <QStringView>

#include <type_traits>
#include <utility>
#include <vector>

struct Session;

// Cards the sort writes to its temporary file with one call (about 2.2 MB).
// It is also the number of sorted cards held in memory at a time.
inline constexpr int SortBatchRecords = 4096;

// Exchanges `a` and `b` when both are of the same type and leaves both as
// they are otherwise. The sort exchanges keys with keys and record numbers
// with record numbers, so there it always exchanges.
template <typename T, typename U>
void Swap(T &a, U &b)
{
    if constexpr (std::is_same_v<T, U>) {
        using std::swap;
        swap(a, b);
    }
}

// Name order: UTF-16 code unit by code unit, by numeric value, with no
// locale collation; a key that is the start of another comes first. Negative,
// zero or positive like strcmp.
int compareKeys(QStringView a, QStringView b);

// Heap-sorts `keys` into ascending name order, applying every exchange of
// two keys to `recs` as well, so that recs[i] stays the record number of
// keys[i]. Both must be the same length. Among equal keys the order is the
// one this particular heap sort produces, which existing card files were
// sorted with: two equal names keep their order, three or more come out as
// 3, 2, 4, 5, ..., m, 1 when every name is equal.
void heapSort(std::vector<QString> &keys, std::vector<qint16> &recs);

// The collection positions (from 1) of `keys` in sorted order: the record
// numbers the sort would copy, in copy order, when every card was collected.
std::vector<qint16> sortOrder(std::vector<QString> keys);

// Orders KF.DAT by horse name and drops every card whose name is blank.
//
// Every record the file holds when the sort starts is collected, whatever
// RecCount says (another program may have added cards; a file grown beyond
// MaxRecords is refused). The kept cards are written in order to
// Addkari.DAT beside KF.DAT, flushed and checked, and that file, locked as
// the data file is, is renamed over KF.DAT in one step, so that at every
// moment KF.DAT is a complete file, the old one or the sorted one, and
// locked. Afterwards the sorted file is the open data file, RecCount is
// recounted and CurRec is 1; Rec and SortRec hold the last card copied (the
// last one of the new file). The caller shows record 1.
//
// A KF.DAT that is a symbolic link stays one: the file it points to is
// replaced, through an Addkari.DAT beside that file.
//
// Returns false with a Japanese message in `*error` when anything fails. The
// data file is then open again as far as it can be (the old file when the
// rename did not happen, the sorted one when it did), RecCount matches it,
// and the message says which of the two KF.DAT holds. `*replaced`, when
// given, says whether KF.DAT is now the sorted file: true on success and on
// a failure after the rename, false when KF.DAT is still the file from
// before.
bool DataSort(Session &s, QString *error, bool *replaced = nullptr);
