#pragma once

// The sort's pieces, for the tests: the program itself only runs DataSorter.

#include <QString>
#include <QStringView>

#include <utility>
#include <vector>

// Exchanges `a` and `b`, two values of one type.
template <typename T>
void Swap(T &a, T &b)
{
    using std::swap;
    swap(a, b);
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
