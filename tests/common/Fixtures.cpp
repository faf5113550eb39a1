#include "common/Fixtures.h"

#include "records/Paths.h"

#include <QFile>
#include <QTest>

HorseRec makeCard(const QString &name, const QString &owner)
{
    HorseRec rec;
    for (const FieldInfo &f : Fields)
        rec.setBlank(f.field);
    rec.setText(Field::HorseName, name);
    rec.setText(Field::OwnerName, owner);
    return rec;
}

void writeRecords(const QString &dir, const std::vector<HorseRec> &cards, const QString &fileName)
{
    QByteArray bytes;
    for (const HorseRec &r : cards)
        bytes.append(r.data(), HorseRec::Size);
    writeFile(withTrailingSeparator(dir) + fileName, bytes);
}

void writeCards(const QString &dir, const QStringList &names)
{
    std::vector<HorseRec> cards;
    for (const QString &n : names)
        cards.push_back(makeCard(n));
    writeRecords(dir, cards);
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        qFatal("cannot read fixture %s", qPrintable(path));
    return f.readAll();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        qFatal("cannot write fixture %s", qPrintable(path));
}

QStringList namesIn(const QByteArray &kfDat)
{
    QStringList out;
    for (qsizetype pos = 0; pos + HorseRec::Size <= kfDat.size(); pos += HorseRec::Size) {
        HorseRec rec;
        memcpy(rec.data(), kfDat.constData() + pos, HorseRec::Size);
        QString name = rec.text(Field::HorseName);
        while (name.endsWith(QLatin1Char(' ')))
            name.chop(1);
        out << name;
    }
    return out;
}
