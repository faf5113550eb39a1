#pragma once

// Cards for the spreadsheet CSV tests: ones a spreadsheet could trip over,
// and random ones filled the way the program fills them.

#include "common/Fixtures.h"
#include "records/HorseRec.h"

#include <QByteArray>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>

#include <vector>

// Cards whose values a spreadsheet or a CSV reader could get wrong: commas,
// quotes, line breaks, formula-like starts, spaces at either end,
// characters only code page 932 has, and fields filled to the last byte.
inline std::vector<HorseRec> awkwardCards()
{
    std::vector<HorseRec> cards;
    cards.push_back(card({
        {Field::HorseName, QStringLiteral("アーティアス")},
        {Field::OwnerName, QStringLiteral("山田, 太郎")},
        {Field::EMail, QStringLiteral("=HYPERLINK(\"x\")")},
        {Field::Url, QStringLiteral("@home")},
        {Field::SexAge, QStringLiteral("牡４")},
        {Field::Sire, QStringLiteral("Sadler's Wells")},
        {Field::DamSire, QStringLiteral("\"引用\"")},
        {Field::BodyWeight, QStringLiteral("-2")},
        {Field::Jockey, QStringLiteral("+4")},
        {Field::Pass, QStringLiteral("あいうえお\r\nかきくけこ\r\nABC")},
        {Field::RegDate, QStringLiteral("98/08/31")},
        {Field::ModDate, QStringLiteral("99/01/02")},
        {Field::Code, QStringLiteral("\tタブ")},
        {Field::ResultA, QStringLiteral("0123")},
        {Field::ResultB, QStringLiteral("1e5")},
        {Field::Equipment, QStringLiteral("～①②Ⅲ")},
        {Field::SalePrice, QStringLiteral("'=1")},
        {Field::Comment0, QStringLiteral("'abc")},
        {Field::Comment2a, QStringLiteral("  左空白")},
        {Field::Comment2b, QStringLiteral("中 空白")},
        {Field::Comment3a, QStringLiteral("纊髙﨑")},
        {Field::OwnerNo, QStringLiteral("ｱｲｳｴｵ")},
        {Field::KfMark, QStringLiteral("ＫＦ登録済み")},
    }));
    // Every field filled to its width with two-byte characters, an odd
    // width ending in a half-width letter.
    HorseRec full = card(QString());
    for (const FieldInfo &f : Fields) {
        QString text(f.width / 2, QChar(u'馬'));
        if (f.width % 2)
            text += u'x';
        full.setText(f.field, text);
    }
    cards.push_back(full);
    // A password that starts with a line break, one of one CR and one
    // full-width space, which is a name of its own.
    cards.push_back(card({{Field::HorseName, QStringLiteral("Bering")},
                          {Field::Pass, QStringLiteral("\r\n2行目")},
                          {Field::RegDate, QStringLiteral("2024/05/01")}}));
    cards.push_back(card({{Field::HorseName, QStringLiteral("　")},
                          {Field::Pass, QStringLiteral("a\rb")},
                          {Field::RegDate, QStringLiteral("2024/05/01")}}));
    return cards;
}

// `count` cards filled at random from characters that need care, each
// field up to a little beyond its width and then stored by the card's own
// rule (so cut where it would be cut). Every name and registration date
// is non-blank. Seeded, so a failure comes back the same.
inline std::vector<HorseRec> randomCards(int count, quint32 seed)
{
    static const QStringList pieces{
        QStringLiteral("a"),    QStringLiteral("Z"),  QStringLiteral("0"),  QStringLiteral(" "),
        QStringLiteral(","),    QStringLiteral("\""), QStringLiteral("'"),  QStringLiteral("="),
        QStringLiteral("+"),    QStringLiteral("-"),  QStringLiteral("@"),  QStringLiteral("\t"),
        QStringLiteral("\r\n"), QStringLiteral("ア"), QStringLiteral("ｱ"),  QStringLiteral("馬"),
        QStringLiteral("～"),   QStringLiteral("①"),  QStringLiteral("纊"), QStringLiteral("　"),
        QStringLiteral("ソ"),   QStringLiteral("表"), QStringLiteral("\\"), QStringLiteral("¬"),
    };
    QRandomGenerator rng(seed);
    std::vector<HorseRec> cards;
    for (int i = 0; i < count; ++i) {
        HorseRec r = card(QString());
        for (const FieldInfo &f : Fields) {
            QString text;
            const int n = int(rng.bounded(f.width + 4));
            for (int k = 0; k < n; ++k)
                text += pieces[int(rng.bounded(int(pieces.size())))];
            // A saved card always has a name and a registration date.
            if (f.field == Field::HorseName)
                text.prepend(QStringLiteral("名"));
            if (f.field == Field::RegDate)
                text.prepend(QStringLiteral("2"));
            r.setText(f.field, text);
        }
        cards.push_back(r);
    }
    return cards;
}

// `rec` with the modification date of `today`, which the import stamps.
inline HorseRec withModDate(HorseRec rec, const QString &today)
{
    rec.setText(Field::ModDate, today);
    return rec;
}
