#pragma once

#include "common/Fixtures.h"
#include "records/DataSort.h"
#include "records/HorseRec.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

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
