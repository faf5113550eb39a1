#include "GeneratedKfDat.h"

#include "records/HorseRec.h"
#include "records/Suggestions.h"

#include <QFile>
#include <QRandomGenerator>
#include <QStringList>

#include <algorithm>
#include <cstring>
#include <iterator>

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
    return list.at(int(rng.bounded(quint32(list.size()))));
}

QString horseName(QRandomGenerator &rng)
{
    const quint32 kind = rng.bounded(100u);
    QString name;
    if (kind < 8) {
        name = pick(rng, latin) + QString::number(rng.bounded(100u));
    } else if (kind < 14) {
        const int n = 3 + int(rng.bounded(10u));
        for (int i = 0; i < n; ++i)
            name += pick(rng, halfWidth);
    } else {
        const int n = 2 + int(rng.bounded(8u));
        for (int i = 0; i < n; ++i)
            name += pick(rng, katakana);
    }
    return name;
}

// Stored bytes as older files hold them, each one character or one odd byte.
// One piece a line, kept so by hand.
// clang-format off
const QByteArray oddPieces[] = {
    QByteArray("\x87\x40"), // ① (NEC row 13)
    QByteArray("\x87\x54"), // Ⅰ (NEC row 13)
    QByteArray("\x87\x90"), // ≒, NEC row 13's copy of 0x81E0
    QByteArray("\xED\x40"), // 纊, NEC-selected IBM extension: stored again as 0xFA5C
    QByteArray("\xEE\xEF"), // ⅰ, NEC-selected: stored again as 0xFA40
    QByteArray("\xFA\x40"), // ⅰ (IBM extension)
    QByteArray("\xFA\x5C"), // 纊 (IBM extension), trail byte 0x5C
    QByteArray("\xFC\x4B"), // 黑, the last IBM code
    QByteArray("\x83\x5C"), // ソ, trail byte 0x5C
    QByteArray("\x81\x60"), // ～
    QByteArray("\x95\x5C"), // 表, trail byte 0x5C
    QByteArray("\x80"),     // single bytes iconv has no character for
    QByteArray("\xA0"),
    QByteArray("\xFD"),
    QByteArray("\xFE"),
    QByteArray("\xFF"),
    QByteArray("\x85\x40"), // an unassigned pair
    QByteArray("\xB1"),     // ｱ
    QByteArray("A"),
    QByteArray(","),
    QByteArray("\""),
};
// clang-format on

// Puts `bytes` (at most the field's width) into the field, the rest filled
// with spaces as a stored field is.
void putRaw(HorseRec &rec, Field f, const QByteArray &bytes)
{
    const FieldInfo &fi = fieldInfo(f);
    const int n = std::min(int(bytes.size()), fi.width);
    std::memset(rec.data() + fi.offset, ' ', size_t(fi.width));
    std::memcpy(rec.data() + fi.offset, bytes.constData(), size_t(n));
}

// Odd pieces up to `width` bytes, never splitting one; with `loneLead` the
// last byte is the lead byte of a character the field has no room for.
QByteArray oddBytes(QRandomGenerator &rng, int width, bool loneLead)
{
    QByteArray out;
    const int room = loneLead ? width - 1 : width;
    const int pieces = 1 + int(rng.bounded(8u));
    for (int i = 0; i < pieces; ++i) {
        const QByteArray &p = oddPieces[rng.bounded(quint32(std::size(oddPieces)))];
        if (out.size() + p.size() > room)
            break;
        out += p;
    }
    if (loneLead)
        out += '\x82';
    return out;
}

void makeOdd(QRandomGenerator &rng, HorseRec &rec)
{
    switch (rng.bounded(9u)) {
    case 0: putRaw(rec, Field::HorseName, oddBytes(rng, 20, false)); break;
    case 1: { // odd bytes filling the name to its last byte, a lone lead byte there
        const QByteArray name = oddBytes(rng, 20, true);
        putRaw(rec, Field::HorseName, QByteArray(20 - name.size(), 'Z') + name);
        break;
    }
    case 2: { // a zero byte inside the name, bytes after it that no text shows
        const FieldInfo &fi = fieldInfo(Field::HorseName);
        std::memcpy(rec.data() + fi.offset, "\x83\x41\x83\x43\0\x83\x45XYZ", 10);
        break;
    }
    case 3: // a record never written
        rec.reset();
        break;
    case 4: { // a blank name that is not padding: spaces, then zeros; the other fields kept
        const int spaces = 1 + int(rng.bounded(10u));
        putRaw(rec, Field::HorseName, QByteArray(spaces, ' ') + QByteArray(20 - spaces, '\0'));
        break;
    }
    case 5: // one full-width space: a name, not a blank one
        rec.setText(Field::HorseName, QStringLiteral("　"));
        break;
    case 6: // values a CSV must quote or guard, kanji and hiragana
        rec.setText(Field::HorseName, QStringLiteral("髙橋の\"愛馬\",二世"));
        rec.setText(Field::OwnerName, QStringLiteral("=1+1 山﨑"));
        rec.setText(Field::Pass, QStringLiteral("一行目\r\n二行目, \"引用\"\r\n\t三行目"));
        rec.setText(Field::Comment0, QStringLiteral("@注意"));
        break;
    case 7: // the mark in the password: the KF list finds it there too
        rec.setBlank(Field::KfMark);
        rec.setText(Field::Pass, QStringLiteral("メモ ＫＦ登録済み"));
        break;
    default: // odd bytes outside the name, and a mark that is not the whole one
        putRaw(rec, Field::OwnerName, oddBytes(rng, 34, rng.bounded(2u) == 0));
        putRaw(rec, Field::Comment3a, oddBytes(rng, 8, false));
        putRaw(rec, Field::Equipment, oddBytes(rng, 14, true));
        rec.setText(Field::KfMark, QStringLiteral("ＫＦ登録"));
        break;
    }
}

} // namespace

QByteArray generatedKfDat(int cards, quint32 seed, CardMix mix)
{
    QRandomGenerator rng(seed);
    QRandomGenerator oddRng(seed ^ 0x9E3779B9u);
    QByteArray out;
    out.reserve(qsizetype(cards) * HorseRec::Size);
    QString lastName;
    for (int i = 0; i < cards; ++i) {
        HorseRec rec;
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
        if (mix == CardMix::WithOddCards && oddRng.bounded(12u) == 0)
            makeOdd(oddRng, rec);
        out.append(rec.data(), HorseRec::Size);
    }
    return out;
}

bool generateKfDat(const QString &path, int cards, quint32 seed, CardMix mix)
{
    const QByteArray out = generatedKfDat(cards, seed, mix);
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(out) == out.size()
           && f.flush();
}
