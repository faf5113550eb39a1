/*
 * Table-driven Qt tests for cutting or padding a text to a width counted in code page 932 bytes,
 * and for measuring a text in those bytes. Each data function fills rows of inputs and expected
 * results, and the test function of the same name checks one row per run. The rows sit where bytes
 * and characters part ways: full-width characters take two bytes, half-width katakana one.
 */
#include "lists/Module1.h"
#include "records/Cp932.h"

#include <QTest>

class TestFitWidth : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs these slots by name: fit_data() runs first, then fit() once for each row.
    // Rename both together.
    void fit_data();
    void fit();
    void byteLen_data();
    void byteLen();
};

void TestFitWidth::fit_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("fitted");

    // Seven characters of two bytes take 14, so 6 of the trailing blanks stay.
    QTest::newRow("a stored name of seven katakana cuts its padding to 20 bytes")
        << QStringLiteral("ネシドルリィー             ") << 20
        << QStringLiteral("ネシドルリィー      ");
    QTest::newRow("twenty ASCII characters stay as they are")
        << QStringLiteral("ABCDEFGHIJKLMNOPQRST") << 20 << QStringLiteral("ABCDEFGHIJKLMNOPQRST");
    QTest::newRow("two full-width characters fill width 4")
        << QStringLiteral("牝５") << 4 << QStringLiteral("牝５");
    // The third character would end at byte 6, past the width of 5. It is dropped whole and a
    // blank fills byte 5.
    QTest::newRow("three full-width characters in 5 bytes leave one space")
        << QStringLiteral("アイウ") << 5 << QStringLiteral("アイ ");
    QTest::newRow("a full-width character two bytes over adds no space")
        << QStringLiteral("Aアイ") << 3 << QStringLiteral("Aア");
    QTest::newRow("a letter and a full-width character in 2 bytes")
        << QStringLiteral("Aア") << 2 << QStringLiteral("A ");
    QTest::newRow("one full-width character in 1 byte is a space")
        << QStringLiteral("ア") << 1 << QStringLiteral(" ");
    QTest::newRow("five half-width katakana in 4 bytes keep four")
        << QStringLiteral("ｱｲｳｴｵ") << 4 << QStringLiteral("ｱｲｳｴ");
    QTest::newRow("two letters pad to 3") << QStringLiteral("AB") << 3 << QStringLiteral("AB ");
    QTest::newRow("width 0 empties the text") << QStringLiteral("AB") << 0 << QString();
    QTest::newRow("a negative width empties the text") << QStringLiteral("AB") << -5 << QString();
    QTest::newRow("an empty text pads to its width") << QString() << 4 << QStringLiteral("    ");
    // The horse is two UTF-16 units but counts as one byte, so width 2 leaves room for A.
    QTest::newRow("a non-BMP character is one byte, never split")
        << QStringLiteral("\U0001F40EAB") << 2 << QStringLiteral("\U0001F40EA");
    QTest::newRow("a character the code page lacks counts one byte")
        << QStringLiteral("éééé") << 3 << QStringLiteral("ééé");
}

void TestFitWidth::fit()
{
    QFETCH(QString, text);
    QFETCH(int, width);
    QFETCH(QString, fitted);
    QString caller = text;
    // FitWidth changes its argument as well as returning the text, so a copy goes in and both are
    // compared.
    const QString result = FitWidth(caller, qint16(width));
    QCOMPARE(result, fitted);
    QCOMPARE(caller, fitted);
    // The length is checked in bytes, not characters; for width -5 the expected length is 0.
    QCOMPARE(Cp932::byteLength(result), width > 0 ? width : 0);
}

void TestFitWidth::byteLen_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("bytes");
    QTest::newRow("empty") << QString() << 0;
    QTest::newRow("two full-width characters") << QStringLiteral("牡４") << 4;
    QTest::newRow("five half-width katakana") << QStringLiteral("ｱｲｳｴｵ") << 5;
    QTest::newRow("a character the code page lacks is one ?") << QStringLiteral("é") << 1;
}

void TestFitWidth::byteLen()
{
    QFETCH(QString, text);
    QFETCH(int, bytes);
    const QString before = text;
    // ByteLen must leave its argument unchanged, unlike FitWidth, hence the copy taken before.
    QCOMPARE(int(ByteLen(text)), bytes);
    QCOMPARE(text, before);
}

QTEST_APPLESS_MAIN(TestFitWidth)
#include "tst_fitwidth.moc"
