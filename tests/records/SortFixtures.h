#pragma once

#include "common/Fixtures.h"
#include "records/DataSort.h"
#include "records/DataSortSeams.h"
#include "records/Session.h"
#include "records/HorseRec.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstring>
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

// Cards numbered in OwnerName ("1", "2", ...), so that a sorted file shows
// where each card came from.
inline std::vector<HorseRec> numberedCards(const QStringList &names)
{
    std::vector<HorseRec> cards;
    for (int i = 0; i < names.size(); ++i)
        cards.push_back(makeCard(names.at(i), QString::number(i + 1)));
    return cards;
}

inline QByteArray bytesOf(const std::vector<HorseRec> &cards)
{
    QByteArray out;
    for (const HorseRec &r : cards)
        out.append(r.data(), HorseRec::Size);
    return out;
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

// The records of a KF.DAT image of whole records.
inline std::vector<HorseRec> cardsIn(const QByteArray &kfDat)
{
    std::vector<HorseRec> out;
    for (qsizetype pos = 0; pos + HorseRec::Size <= kfDat.size(); pos += HorseRec::Size) {
        out.emplace_back();
        memcpy(out.back().data(), kfDat.constData() + pos, HorseRec::Size);
    }
    return out;
}

// The OwnerName numbers of a KF.DAT image, in file order.
inline QList<int> ownerNumbers(const QByteArray &kfDat)
{
    QList<int> out;
    for (qsizetype pos = 0; pos + HorseRec::Size <= kfDat.size(); pos += HorseRec::Size) {
        HorseRec rec;
        memcpy(rec.data(), kfDat.constData() + pos, HorseRec::Size);
        out << rec.text(Field::OwnerName).trimmed().toInt();
    }
    return out;
}
