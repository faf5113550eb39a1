/*
 * Checks the fixed data the windows are laid out from: the conversion of twips to pixels and the
 * suggestion lists for the record fields. Where a test has a _data method, that method supplies
 * the rows which the method of the same name fetches. Entries are measured in code page 932 bytes,
 * not in characters, because that is how the record fields are sized. No window is created, so the
 * tests run without an application object.
 */
#include "records/Cp932.h"
#include "records/HorseRec.h"
#include "records/Suggestions.h"
#include "widgets/Twips.h"

#include <QSet>
#include <QTest>

using namespace Qt::StringLiterals;

class TestLayoutData : public QObject
{
    Q_OBJECT

private slots:
    void twipsRoundToNearest_data();
    void twipsRoundToNearest();
    void listsFitTheirFields_data();
    void listsFitTheirFields();
    void sireList();
    void jockeys();
};

void TestLayoutData::twipsRoundToNearest_data()
{
    QTest::addColumn<int>("twips");
    QTest::addColumn<int>("pixels");
    QTest::newRow("15 twips are a pixel") << 15 << 1;
    QTest::newRow("158 twips (10.53 px) round up to 11") << 158 << 11;
    QTest::newRow("7 twips round down to 0") << 7 << 0;
    QTest::newRow("8 twips round up to 1") << 8 << 1;
    QTest::newRow("495 twips are 33 px") << 495 << 33;
    QTest::newRow("3810 twips are 254 px") << 3810 << 254;
}

void TestLayoutData::twipsRoundToNearest()
{
    QFETCH(int, twips);
    QFETCH(int, pixels);
    QCOMPARE(px(twips), pixels);
    // Expects each number converted by itself: 158 twips give 11 for both x and width, while y 0
    // stays 0 and a height of 15 becomes 1.
    QCOMPARE(twipRect(twips, 0, twips, 15), QRect(pixels, 0, pixels, 1));
}

void TestLayoutData::listsFitTheirFields_data()
{
    QTest::addColumn<QStringList>("list");
    QTest::addColumn<int>("field");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("last");
    using namespace Suggestions;
    // The field travels as an int, so the enum needs no metatype; the test casts it back to look
    // up the width.
    QTest::newRow("sex and age") << sexAge() << int(Field::SexAge) << 18 << u"牡４"_s << u"騙９"_s;
    QTest::newRow("running style")
        << runStyle() << int(Field::RunStyle) << 5 << u"逃げ"_s << u"自在"_s;
    QTest::newRow("jockey") << Suggestions::jockeys() << int(Field::Jockey) << 42 << u"岡部"_s
                            << u"勅使河原"_s;
    QTest::newRow("platform") << platform() << int(Field::Platform) << 4 << u"ＰＳ"_s << u"ＳＳ"_s;
    QTest::newRow("admission age") << admitAge() << int(Field::AdmitAge) << 4 << u"3"_s << u"6"_s;
    QTest::newRow("admission month")
        << admitMonth() << int(Field::AdmitMonth) << 12 << u"1"_s << u"12"_s;
    QTest::newRow("admission week")
        << admitWeek() << int(Field::AdmitWeek) << 4 << u"1"_s << u"4"_s;
    QTest::newRow("equipment") << equipment() << int(Field::Equipment) << 2 << u"シャドーロール"_s
                               << u"ブリンカー"_s;
    QTest::newRow("sire") << sires() << int(Field::Sire) << 240 << u"アーティアス"_s
                          << u"Woodman"_s;
}

void TestLayoutData::listsFitTheirFields()
{
    QFETCH(QStringList, list);
    QFETCH(int, field);
    QFETCH(int, count);
    QFETCH(QString, first);
    QFETCH(QString, last);
    QCOMPARE(list.size(), count);
    QCOMPARE(list.first(), first);
    QCOMPARE(list.last(), last);
    // A set drops duplicates, so its size equals the count only when no entry appears twice.
    QCOMPARE(QSet<QString>(list.begin(), list.end()).size(), count);
    for (const QString &entry : list) {
        // A full-width character takes two bytes, so the two characters of 牡４ need a field of at
        // least 4.
        QVERIFY2(Cp932::byteLength(entry) <= fieldInfo(Field(field)).width, qPrintable(entry));
        // Stored and read back unchanged: nothing the code page would alter.
        QCOMPARE(Cp932::roundTrip(entry), entry);
    }
}

void TestLayoutData::sireList()
{
    const QStringList &list = Suggestions::sires();
    // 200 names in katakana, then 40 in Latin letters.
    for (int i = 0; i < list.size(); ++i) {
        // The first character decides: below 0x80 it is ASCII, which must hold from index 200 on
        // and not before.
        const bool latin = list[i].at(0).unicode() < 0x80;
        QVERIFY2(latin == (i >= 200), qPrintable(list[i]));
    }
    QCOMPARE(list[199], u"ワッスルタッチ"_s);
    QCOMPARE(list[200], u"A.P.Indy"_s);
    int longest = 0;
    for (const QString &s : list)
        longest = qMax(longest, Cp932::byteLength(s));
    // Pinned exactly, so a changed longest name is noticed even if it would still fit the field.
    QCOMPARE(longest, 30);
}

void TestLayoutData::jockeys()
{
    for (const QString &name : Suggestions::jockeys()) {
        // Kanji take two bytes each, so four of them, as in 勅使河原, use up the 8 bytes allowed
        // below.
        QVERIFY2(name.size() >= 2 && name.size() <= 4, qPrintable(name));
        QVERIFY2(Cp932::byteLength(name) <= 8, qPrintable(name));
    }
}

QTEST_APPLESS_MAIN(TestLayoutData)
#include "tst_layoutdata.moc"
