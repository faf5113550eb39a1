/*
 * Checks how the Cp932 functions turn bytes into QString text and back, one data row per case.
 * Cases that hold in both directions share one table, while those checked in a single direction
 * have tables of their own. The other tests tie the helpers to that codec: byteLength() to the
 * size of the encoded text, encodeInto() to whole characters, roundTrip() to an encode followed by
 * a decode, and codesDecodingTo() to the codes that decode() reads as one character. No state is
 * shared between the tests, so they can run in any order.
 */
#include "records/Cp932.h"

#include <QTest>

// The codec against the Windows table: what the older program wrote must read
// back as the same characters, and what we write must be what it would.
class TestCp932 : public QObject
{
    Q_OBJECT

private slots:
    void bothWays_data();
    void bothWays();
    void encodeOnly_data();
    void encodeOnly();
    void decodeOnly_data();
    void decodeOnly();
    void byteLengthMatchesEncode_data();
    void byteLengthMatchesEncode();
    void encodeIntoNeverSplitsACharacter();
    void roundTripMergesOnlyWhatTheCodePageMerges();
    void codesDecodingTo_data();
    void codesDecodingTo();
};

void TestCp932::bothWays_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");

    QTest::newRow("0x5C is the backslash, as Windows reads it")
        << QByteArray("\x5c") << QStringLiteral("\\");
    QTest::newRow("0x7E is the tilde") << QByteArray("\x7e") << QStringLiteral("~");
    QTest::newRow("0x815F is the full-width backslash")
        << QByteArray("\x81\x5f") << QStringLiteral("\uFF3C");
    QTest::newRow("0x8160 is the full-width tilde")
        << QByteArray("\x81\x60") << QStringLiteral("\uFF5E");
    QTest::newRow("NEC special: circled one") << QByteArray("\x87\x40") << QStringLiteral("\u2460");
    QTest::newRow("half-width katakana a") << QByteArray("\xb1") << QStringLiteral("\uFF71");
    QTest::newRow("user-defined area starts at U+E000")
        << QByteArray("\xf0\x40") << QStringLiteral("\uE000");
    QTest::newRow("user-defined area ends at U+E757")
        << QByteArray("\xf9\xfc") << QStringLiteral("\uE757");
    QTest::newRow("IBM extension: small roman one")
        << QByteArray("\xfa\x40") << QStringLiteral("\u2170");
    QTest::newRow("katakana name")
        << QByteArray("\x83\x6c\x83\x56\x83\x68\x83\x8b\x83\x8a\x83\x42\x81\x5b")
        << QStringLiteral("ネシドルリィー");
    QTest::newRow("0x80 reads as U+0080 and writes back")
        << QByteArray("\x80") << QStringLiteral("\u0080");
    QTest::newRow("0xA0 reads as U+F8F0 and writes back")
        << QByteArray("\xa0") << QStringLiteral("\uF8F0");
    QTest::newRow("0xFD reads as U+F8F1 and writes back")
        << QByteArray("\xfd") << QStringLiteral("\uF8F1");
    QTest::newRow("0xFE reads as U+F8F2 and writes back")
        << QByteArray("\xfe") << QStringLiteral("\uF8F2");
    QTest::newRow("0xFF reads as U+F8F3 and writes back")
        << QByteArray("\xff") << QStringLiteral("\uF8F3");
    // A null and an empty QString or QByteArray compare equal in Qt, so this row accepts either
    // kind as the result.
    QTest::newRow("empty") << QByteArray() << QString();
}

void TestCp932::bothWays()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    // The directions are checked apart: encode() gets the row's text and not what decode()
    // returned, so two matching errors cannot cancel out.
    QCOMPARE(Cp932::decode(bytes), text);
    QCOMPARE(Cp932::encode(text), bytes);
}

void TestCp932::encodeOnly_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");

    // 0x8160 is also the code of the full-width tilde in bothWays_data(), and it decodes to that,
    // so this mapping cannot be reversed.
    QTest::newRow("wave dash U+301C takes the best fit 0x8160")
        << QStringLiteral("\u301C") << QByteArray("\x81\x60");
    QTest::newRow("minus sign U+2212 becomes 0x817C")
        << QStringLiteral("\u2212") << QByteArray("\x81\x7c");
    QTest::newRow("double vertical line U+2016 becomes 0x8161")
        << QStringLiteral("\u2016") << QByteArray("\x81\x61");
    QTest::newRow("cent sign") << QStringLiteral("\u00A2") << QByteArray("\x81\x91");
    QTest::newRow("pound sign") << QStringLiteral("\u00A3") << QByteArray("\x81\x92");
    QTest::newRow("not sign") << QStringLiteral("\u00AC") << QByteArray("\x81\xca");
    QTest::newRow("a character outside the code page is one ?")
        << QStringLiteral("\u00E9") << QByteArray("?");
    // U+1F40E takes two UTF-16 units in a QString. The pair has to give a single ?, not one for
    // each unit.
    QTest::newRow("a character outside the BMP is one ?")
        << QStringLiteral("a\U0001F40Eb") << QByteArray("a?b");
    QTest::newRow("a lone surrogate is one ?") << QString(QChar(0xD800)) << QByteArray("?");
}

void TestCp932::encodeOnly()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(Cp932::encode(text), bytes);
}

void TestCp932::decodeOnly_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");

    const QString r(QChar(Cp932::Replacement));
    QTest::newRow("NEC-selected 0xED40 reads as its kanji")
        << QByteArray("\xed\x40") << QStringLiteral("\u7E8A");
    QTest::newRow("a lone lead byte at the end")
        << QByteArray("AB\x83") << QStringLiteral("AB") + r;
    // 0x20 cannot be a second byte, so only 0x83 is replaced and the space is read again as
    // itself: three bytes give three characters.
    QTest::newRow("a lead byte before a byte that cannot follow it")
        << QByteArray("\x83 A") << r + QStringLiteral(" A");
    // The literal is split because a hex escape takes in every hex digit after it: "\x40A" would
    // be read as one escape.
    QTest::newRow("an unassigned pair is one replacement") << QByteArray("\x85\x40"
                                                                         "A")
                                                           << r + QStringLiteral("A");
    // The length is passed because a QByteArray made from a plain char pointer ends at the first
    // zero byte.
    QTest::newRow("a zero byte is kept as U+0000")
        << QByteArray("A\0B", 3) << QStringLiteral("A\u0000B");
}

void TestCp932::decodeOnly()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QCOMPARE(Cp932::decode(bytes), text);
    // Whatever was read must not need more bytes than it came from.
    QVERIFY(Cp932::encode(Cp932::decode(bytes)).size() <= bytes.size());
}

void TestCp932::byteLengthMatchesEncode_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("length");
    QTest::newRow("empty") << QString() << 0;
    QTest::newRow("two full-width characters") << QStringLiteral("牡４") << 4;
    QTest::newRow("five half-width katakana") << QStringLiteral("ｱｲｳｴｵ") << 5;
    // The text has a QString size of 2 but encodes to one ?, so the length cannot be taken from
    // the UTF-16 units.
    QTest::newRow("a non-BMP character counts one") << QStringLiteral("\U0001F40E") << 1;
    // One byte for A and two each for the other two characters: 1 + 2 + 2 = 5.
    QTest::newRow("mixed") << QStringLiteral("Aア〜") << 5;
}

void TestCp932::byteLengthMatchesEncode()
{
    QFETCH(QString, text);
    QFETCH(int, length);
    QCOMPARE(Cp932::byteLength(text), length);
    QCOMPARE(Cp932::encode(text).size(), length);
}

void TestCp932::encodeIntoNeverSplitsACharacter()
{
    char buf[8];
    // The filler shows which bytes were written: the fourth must still be 'x' afterwards, although
    // there was room for it.
    memset(buf, 'x', sizeof buf);
    // "Aアイ" is 5 bytes; 4 bytes of room take "Aア" and leave the last alone.
    QCOMPARE(Cp932::encodeInto(u"Aアイ", buf, 4), 3);
    QCOMPARE(QByteArray(buf, 4), QByteArray("A\x83\x41x"));
}

void TestCp932::roundTripMergesOnlyWhatTheCodePageMerges()
{
    // U+301C is encoded as 0x8160, which decodes to U+FF5E, so the trip changes it. In the next
    // line half-width and full-width letters stay apart.
    QCOMPARE(Cp932::roundTrip(u"ナイス\u301C"), QStringLiteral("ナイス\uFF5E"));
    QCOMPARE(Cp932::roundTrip(u"abcABCａｂｃあア"), QStringLiteral("abcABCａｂｃあア"));
}

void TestCp932::codesDecodingTo_data()
{
    QTest::addColumn<QString>("character");
    QTest::addColumn<QList<int>>("codes");
    // The lists are compared in order, so the codes are expected in ascending order as well as
    // complete.
    QTest::newRow("an ASCII letter") << QStringLiteral("A") << QList<int>{0x41};
    QTest::newRow("a half-width katakana") << QStringLiteral("ｱ") << QList<int>{0xB1};
    QTest::newRow("the full-width tilde has one code")
        << QStringLiteral("～") << QList<int>{0x8160};
    QTest::newRow("a kanji in the NEC-selected and the IBM rows")
        << QStringLiteral("纊") << QList<int>{0xED40, 0xFA5C};
    QTest::newRow("a symbol in the JIS, NEC and IBM rows")
        << QStringLiteral("∵") << QList<int>{0x81E6, 0x879A, 0xFA5B};
    QTest::newRow("the full-width not sign")
        << QStringLiteral("￢") << QList<int>{0x81CA, 0xEEF9, 0xFA54};
    QTest::newRow("a character the code page lacks") << QStringLiteral("é") << QList<int>{};
    QTest::newRow("the wave dash is written 0x8160 but never read")
        << QStringLiteral("〜") << QList<int>{};
    QTest::newRow("the replacement character has no list")
        << QString(QChar(Cp932::Replacement)) << QList<int>{};
    // The list is empty although decode() does turn a zero byte into U+0000, as decodeOnly_data()
    // shows.
    QTest::newRow("U+0000") << QString(QChar(0)) << QList<int>{};
}

void TestCp932::codesDecodingTo()
{
    QFETCH(QString, character);
    QFETCH(QList<int>, codes);
    QList<int> got;
    // Only the first UTF-16 unit is looked up, so a row can test one BMP character and its text
    // must not be empty.
    for (quint16 c : Cp932::codesDecodingTo(character.at(0).unicode()))
        got << c;
    QCOMPARE(got, codes);
}

QTEST_APPLESS_MAIN(TestCp932)
#include "tst_cp932.moc"
