#pragma once

#include "common/Fixtures.h"
#include "records/DataSort.h"
#include "records/DataSortSeams.h"
#include "records/HorseRec.h"
#include "records/Session.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

// Runs the sort on `s` and hands back its message and whether KF.DAT is
// the sorted file now, for the tests that look at those after the call.
inline bool sortCards(Session &s, QString *error, bool *replaced = nullptr)
{
    DataSorter sorter(s);
    const bool ok = sorter.run();
    if (error)
        *error = sorter.errorString();
    if (replaced)
        *replaced = sorter.replaced();
    return ok;
}

// What KF.DAT must hold after sorting `cards`: the cards with a non-blank
// name, whole and byte for byte, in the order sortOrder() gives.
inline QByteArray sortedBytes(const std::vector<HorseRec> &cards)
{
    std::vector<QString> keys;
    std::vector<const HorseRec *> kept;
    for (const HorseRec &r : cards) {
        const QString name = r.text(Field::HorseName);
        if (!isBlankName(name)) {
            keys.push_back(name);
            kept.push_back(&r);
        }
    }
    QByteArray out;
    for (qint16 pos : sortOrder(keys))
        out.append(kept[size_t(pos - 1)]->data(), HorseRec::Size);
    return out;
}
