/*
 * Builds the whole data file in memory from one seeded generator and writes it in one go. Each
 * card starts blank, gets its name by a weighted roll, then takes its other fields from the lists
 * here, from Suggestions and from fixed texts. All random draws share the one generator, so
 * adding, dropping or moving a draw shifts the cards that follow, even for the same seed.
 */
#include "BenchData.h"

#include "records/HorseRec.h"
#include "records/Suggestions.h"

#include <QFile>
#include <QRandomGenerator>
#include <QStringList>

using namespace Qt::StringLiterals;

namespace {

const QStringList katakana = {
    u"ア"_s, u"イ"_s, u"ウ"_s, u"エ"_s, u"オ"_s, u"カ"_s, u"キ"_s, u"ク"_s, u"ケ"_s, u"コ"_s,
    u"サ"_s, u"シ"_s, u"ス"_s, u"セ"_s, u"ソ"_s, u"タ"_s, u"チ"_s, u"ツ"_s, u"テ"_s, u"ト"_s,
    u"ナ"_s, u"ニ"_s, u"ヌ"_s, u"ネ"_s, u"ノ"_s, u"ハ"_s, u"ヒ"_s, u"フ"_s, u"ヘ"_s, u"ホ"_s,
    u"マ"_s, u"ミ"_s, u"ム"_s, u"メ"_s, u"モ"_s, u"ヤ"_s, u"ユ"_s, u"ヨ"_s, u"ラ"_s, u"リ"_s,
    u"ル"_s, u"レ"_s, u"ロ"_s, u"ワ"_s, u"ン"_s, u"ー"_s, u"ガ"_s, u"ギ"_s, u"グ"_s, u"ド"_s,
    u"ィ"_s, u"ャ"_s, u"ュ"_s, u"ョ"_s, u"ッ"_s, u"ヴ"_s,
};
const QStringList halfWidth = {u"ｱ"_s, u"ｲ"_s, u"ｳ"_s, u"ｶ"_s, u"ｷ"_s, u"ｻ"_s, u"ﾀ"_s, u"ﾅ"_s,
                               u"ﾊ"_s, u"ﾏ"_s, u"ﾗ"_s, u"ﾜ"_s, u"ﾝ"_s, u"ｰ"_s, u"ﾞ"_s};
const QStringList latin = {u"Bering"_s, u"Danzig"_s, u"Nureyev"_s, u"Storm Cat"_s, u"Gulch"_s,
                           u"Rahy"_s,   u"Mtoto"_s,  u"Capote"_s,  u"Linamix"_s,   u"Woodman"_s};
const QStringList owners = {u"山田太郎"_s, u"Pako"_s, u"ｻﾄｳ"_s, u"鈴木一郎"_s, u"たなか"_s};

QString pick(QRandomGenerator &rng, const QStringList &list)
{
    // The bound is exclusive, so the index stays within the list; an empty list would still ask
    // for index 0, so callers must pass at least one entry.
    return list.at(int(rng.bounded(quint32(list.size()))));
}

QString horseName(QRandomGenerator &rng)
{
    // Out of 100: 0 to 7 gives a Latin name with a number, 8 to 13 a half-width one, and the other
    // 86 full-width katakana.
    const quint32 kind = rng.bounded(100u);
    QString name;
    if (kind < 8) {
        name = pick(rng, latin) + QString::number(rng.bounded(100u));
    } else if (kind < 14) {
        // 3 to 12 characters.
        const int n = 3 + int(rng.bounded(10u));
        for (int i = 0; i < n; ++i)
            name += pick(rng, halfWidth);
    } else {
        // 2 to 9 characters.
        const int n = 2 + int(rng.bounded(8u));
        for (int i = 0; i < n; ++i)
            name += pick(rng, katakana);
    }
    return name;
}

} // namespace

bool generateKfDat(const QString &path, int cards, quint32 seed)
{
    QRandomGenerator rng(seed);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QByteArray out;
    // Widened before multiplying, so the size is not computed in int.
    out.reserve(qsizetype(cards) * HorseRec::Size);
    QString lastName;
    for (int i = 0; i < cards; ++i) {
        HorseRec rec;
        // Equipment and KfMark are filled on some cards only; the others keep this blank.
        for (const FieldInfo &fi : Fields)
            rec.setBlank(fi.field);
        const quint32 roll = rng.bounded(100u);
        QString name;
        if (roll < 2)
            name.clear(); // a deleted card
        else if (roll < 6 && !lastName.isEmpty())
            name = lastName; // equal names
        else
            name = horseName(rng);
        // Deleted cards leave lastName alone, so a repeat can follow a blank card: A, blank, A.
        if (!name.isEmpty())
            lastName = name;
        rec.setText(Field::HorseName, name);
        rec.setText(Field::OwnerName, pick(rng, owners));
        rec.setText(Field::EMail, QStringLiteral("owner%1@example.jp").arg(rng.bounded(500u)));
        rec.setText(Field::Url, QStringLiteral("http://example.jp/~o%1/").arg(rng.bounded(500u)));
        rec.setText(Field::SexAge, pick(rng, Suggestions::sexAge()));
        rec.setText(Field::Sire, pick(rng, Suggestions::sires()));
        rec.setText(Field::DamSire, pick(rng, Suggestions::sires()));
        rec.setText(Field::RunStyle, pick(rng, Suggestions::runStyle()));
        rec.setText(Field::BodyWeight, QString::number(420 + rng.bounded(100u)));
        rec.setText(Field::Jockey, pick(rng, Suggestions::jockeys()));
        rec.setText(Field::Platform, pick(rng, Suggestions::platform()));
        // The same on each card, so the "worst" text of chooseSearchTexts, this plus one
        // character, nearly matches everywhere.
        rec.setText(Field::Pass, QStringLiteral("あいうえおかきくけこさしすせそ"));
        rec.setText(Field::RegDate, QStringLiteral("1998/08/31"));
        rec.setText(Field::ModDate, QStringLiteral("1999/01/15"));
        rec.setText(Field::Code, QStringLiteral("はやて"));
        if (rng.bounded(4u) == 0)
            rec.setText(Field::Equipment, pick(rng, Suggestions::equipment()));
        rec.setText(Field::AdmitAge, pick(rng, Suggestions::admitAge()));
        rec.setText(Field::AdmitMonth, pick(rng, Suggestions::admitMonth()));
        rec.setText(Field::AdmitWeek, pick(rng, Suggestions::admitWeek()));
        rec.setText(Field::ResultA, QString::number(rng.bounded(20u)));
        rec.setText(Field::ResultB, QString::number(rng.bounded(40u)));
        rec.setText(Field::OwnerNo, QString::number(rng.bounded(9999u)));
        if (rng.bounded(7u) == 0)
            rec.setText(Field::KfMark, QStringLiteral("ＫＦ登録済み"));
        out.append(rec.data(), HorseRec::Size);
    }
    // The flush brings out write errors that QFile's buffer would otherwise hold back until close,
    // past the return value.
    return f.write(out) == out.size() && f.flush();
}
