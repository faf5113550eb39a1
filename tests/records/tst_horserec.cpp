/*
 * Checks, wholly in memory, how a 544-byte card record lays out its fields and how text goes in
 * and out of them as code page 932 bytes. Storing cuts or pads a text to the width of its field;
 * reading stops at the first zero byte or at the field's end. The round-trip tests join the two:
 * text decoded from a field has to fit back into that field. HorseName fills the first 20 bytes of
 * the record, so tests can copy raw bytes to the record's start to set it.
 */
#include "records/Cp932.h"
#include "records/HorseRec.h"

#include <QTest>

// Qt Test runs the private slots as tests. A slot with the suffix _data supplies the rows for the
// test it is named after, which then runs once per row, so the two names must change together.
class TestHorseRec : public QObject
{
    Q_OBJECT

private slots:
    void layoutMatchesTheFile();
    void store_data();
    void store();
    void storeTouchesOnlyItsField();
    void read_data();
    void read();
    void freshRecordReadsEmpty();
    void decodeThenStoreNeverGrows_data();
    void decodeThenStoreNeverGrows();
    void blankNames_data();
    void blankNames();
};

void TestHorseRec::layoutMatchesTheFile()
{
    // A few offsets checked against the file layout by hand; the rest follow
    // from the widths, which the compiler already sums to 544.
    QCOMPARE(fieldInfo(Field::OwnerName).offset, 20);
    QCOMPARE(fieldInfo(Field::SexAge).offset, 150);
    QCOMPARE(fieldInfo(Field::Pass).offset, 262);
    QCOMPARE(fieldInfo(Field::RegDate).offset, 362);
    QCOMPARE(fieldInfo(Field::Equipment).offset, 398);
    QCOMPARE(fieldInfo(Field::Comment0).offset, 434);
    QCOMPARE(fieldInfo(Field::OwnerNo).offset, 524);
    QCOMPARE(fieldInfo(Field::KfMark).width, 14);
    QCOMPARE(QString::fromLatin1(fieldInfo(Field::Comment3g).name), QStringLiteral("Comment3g"));
}

void TestHorseRec::store_data()
{
    QTest::addColumn<int>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");

    const int name = int(Field::HorseName);
    // Seven characters of two bytes make 14, and six spaces fill the field up to 20.
    QTest::newRow("seven full-width katakana pad to 20 bytes")
        << name << QStringLiteral("ネシドルリィー")
        << QByteArray("\x83\x6c\x83\x56\x83\x68\x83\x8b\x83\x8a\x83\x42\x81\x5b      ");
    QTest::newRow("25 half-width characters keep the first 20")
        << name << QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXY")
        << QByteArray("ABCDEFGHIJKLMNOPQRST");
    QTest::newRow("an empty text is all spaces") << name << QString() << QByteArray(20, ' ');
    // The 19 letters leave one byte free and ア needs two. Half a character must not be stored, so
    // the last byte becomes padding.
    QTest::newRow("a two-byte character across the end is dropped, its byte a space")
        << name << QStringLiteral("ABCDEFGHIJKLMNOPQRSア") << QByteArray("ABCDEFGHIJKLMNOPQRS ");
    QTest::newRow("おとなしい fills Comment0 exactly")
        << int(Field::Comment0) << QStringLiteral("おとなしい")
        << QByteArray("\x82\xa8\x82\xc6\x82\xc8\x82\xb5\x82\xa2");
    QTest::newRow("ＫＦ登録済み takes 12 of KfMark's 14 bytes")
        << int(Field::KfMark) << QStringLiteral("ＫＦ登録済み")
        << QByteArray("\x82\x6a\x82\x65\x93\x6f\x98\x5e\x8d\xcf\x82\xdd  ");
    // Windows' own table pairs 81 60 with U+FF5E, not with U+301C, so a plain lookup there would
    // not give these bytes.
    QTest::newRow("the wave dash as a Linux input method types it")
        << int(Field::SexAge) << QStringLiteral("\u301C") << QByteArray("\x81\x60  ");
    QTest::newRow("a character the code page lacks is one ?")
        << int(Field::SexAge) << QStringLiteral("é") << QByteArray("?   ");
}

void TestHorseRec::store()
{
    QFETCH(int, field);
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    HorseRec rec;
    rec.setText(Field(field), text);
    QCOMPARE(rec.bytes(Field(field)).toByteArray(), bytes);
}

void TestHorseRec::storeTouchesOnlyItsField()
{
    HorseRec rec;
    // An 'x' is neither padding, nor zero, nor part of the stored text, so a byte written outside
    // the field shows up in the comparisons below.
    memset(rec.data(), 'x', HorseRec::Size);
    rec.setText(Field::Sire, u"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
    const FieldInfo &f = fieldInfo(Field::Sire);
    QCOMPARE(QByteArray(rec.data(), f.offset), QByteArray(f.offset, 'x'));
    QCOMPARE(QByteArray(rec.data() + f.offset + f.width, HorseRec::Size - f.offset - f.width),
             QByteArray(HorseRec::Size - f.offset - f.width, 'x'));
}

void TestHorseRec::read_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");

    const QString r(QChar(Cp932::Replacement));
    QTest::newRow("trailing spaces are kept")
        << QByteArray("\x83\x6c\x83\x56\x83\x68\x83\x8b\x83\x8a\x83\x42\x81\x5b      ")
        << QStringLiteral("ネシドルリィー      ");
    QTest::newRow("all spaces read as spaces, not as empty")
        << QByteArray(20, ' ') << QString(20, u' ');
    // The explicit length keeps the bytes after the zero. Without it the array would end after AB,
    // and read() would copy 20 bytes out of an array of two.
    QTest::newRow("the text ends at the first zero byte")
        << QByteArray("AB\0CD               ", 20) << QStringLiteral("AB");
    QTest::newRow("a field of zero bytes is empty") << QByteArray(20, '\0') << QString();
    QTest::newRow("a lone lead byte at the end stays inside the field")
        << QByteArray("ABCDEFGHIJKLMNOPQRS\x83") << QStringLiteral("ABCDEFGHIJKLMNOPQRS") + r;
}

// The bytes 83 41 are ア in code page 932, and 41 is also 'A'. A decoder that looked past byte 19
// would therefore turn the lone lead byte and the next field's 'A' into a valid character instead
// of the replacement.
void TestHorseRec::read()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    HorseRec rec;
    memset(rec.data(), 0x83, HorseRec::Size); // lead bytes all around
    memcpy(rec.data(), bytes.constData(), 20);
    // The next field starts with 'A': a lone lead byte must not swallow it.
    rec.data()[20] = 'A';
    QCOMPARE(rec.text(Field::HorseName), text);
    QVERIFY(rec.text(Field::OwnerName).startsWith(u'A'));
}

// This holds for zero bytes, not for spaces: a field of spaces reads back as spaces and is not
// empty.
void TestHorseRec::freshRecordReadsEmpty()
{
    HorseRec rec;
    for (const FieldInfo &f : Fields)
        QVERIFY2(rec.text(f.field).isEmpty(), f.name);
}

void TestHorseRec::decodeThenStoreNeverGrows_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("lone lead at the end") << QByteArray("ABCDEFGHIJKLMNOPQRS\x83");
    QTest::newRow("unassigned pairs") << QByteArray(
        "\x85\x40\x85\x41\x85\x42\x85\x43\x85\x44\x85\x45\x85\x46\x85\x47\x85\x48\x85\x49");
    // The literal is split because A to F are hex digits: written in one piece, \xff would take
    // the letters after it into its escape.
    QTest::newRow("Windows-only single bytes") << QByteArray("\x80\xa0\xfd\xfe\xff"
                                                             "ABCDEFGHIJKLMNO");
    QTest::newRow("NEC-selected kanji") << QByteArray("\xed\x40\xed\x41\xee\xec"
                                                      "ABCDEFGHIJKLMN");
}

// In the first row 19 letters and a replacement character must fit in 20 bytes, so the replacement
// may take only one. At two bytes the text would need 21 and lose its end when stored.
void TestHorseRec::decodeThenStoreNeverGrows()
{
    QFETCH(QByteArray, bytes);
    HorseRec rec;
    memcpy(rec.data(), bytes.constData(), 20);
    const QString text = rec.text(Field::HorseName);
    HorseRec again;
    again.setText(Field::HorseName, text);
    QVERIFY(Cp932::byteLength(text) <= 20);
    // The stored field is its width and never ends in a lone lead byte.
    const QByteArray stored = again.bytes(Field::HorseName).toByteArray();
    QCOMPARE(stored.size(), 20);
    // The walk steps over whole characters. A lone lead byte at index 19 would carry i to 21, past
    // the 20 expected.
    int i = 0;
    while (i < stored.size())
        i += Cp932::isLeadByte(uchar(stored[i])) ? 2 : 1;
    QCOMPARE(i, 20);
}

void TestHorseRec::blankNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("blank");
    QTest::newRow("empty") << QString() << true;
    QTest::newRow("half-width spaces") << QString(20, u' ') << true;
    QTest::newRow("full-width spaces are a name") << QStringLiteral("\u3000\u3000") << false;
    QTest::newRow("a letter among spaces") << QStringLiteral("  A  ") << false;
}

// An empty name is stored as 20 spaces, so it reads back longer but still blank. Two full-width
// spaces take four bytes with 16 half-width ones after them, and still count as a name.
void TestHorseRec::blankNames()
{
    QFETCH(QString, name);
    QFETCH(bool, blank);
    QCOMPARE(isBlankName(name), blank);
    HorseRec rec;
    rec.setText(Field::HorseName, name);
    // Stored and read back, the name is as blank (or not) as it was typed.
    QCOMPARE(isBlankName(rec.text(Field::HorseName)), blank);
}

// No application object is created, as nothing here needs an event loop or the application's
// settings.
QTEST_APPLESS_MAIN(TestHorseRec)
#include "tst_horserec.moc"
