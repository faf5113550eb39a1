/*
 * Tests how a folder's Readme becomes text: raw bytes are decoded and split into lines that end in
 * CR LF, and the file is read through a Disk, where a failure gives a message in place of the
 * text. The conversion is tested alone, from a table of byte strings. The file tests put a file, a
 * folder or a special file into a fresh temporary folder and read it through the real disk or one
 * with injected faults.
 */
#include "auxiliary/ReadmeText.h"
#include "common/FaultyDisk.h"
#include "common/Fixtures.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestReadmeText : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void lineEndings_data();
    void lineEndings();
    void readsTheFileOfTheFolder();
    void nameIsMatchedWithoutLetterCase();
    void failureGivesNoTextAndAMessage_data();
    void failureGivesNoTextAndAMessage();
    void hugeFileIsRefused();

private:
    // Replaced before every run of a test, so a path built with dir() holds only within that run.
    std::unique_ptr<QTemporaryDir> m_tmp;
    QString dir() const { return m_tmp->path() + QLatin1Char('/'); }
};

void TestReadmeText::init()
{
    // Qt Test calls init() before each test function and again for each data row. Assigning the
    // new folder destroys the previous QTemporaryDir, which removes its files, so no row sees what
    // another one left.
    m_tmp = std::make_unique<QTemporaryDir>();
    QVERIFY(m_tmp->isValid());
}

void TestReadmeText::lineEndings_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("empty file gives an empty text") << QByteArray() << QString();
    QTest::newRow("CR LF lines come out as they are")
        << QByteArray("abc\r\ndef\r\n") << QStringLiteral("abc\r\ndef\r\n");
    QTest::newRow("last line without an ending still gets CR LF")
        << QByteArray("abc\r\ndef") << QStringLiteral("abc\r\ndef\r\n");
    QTest::newRow("one line, no ending") << QByteArray("abc") << QStringLiteral("abc\r\n");
    QTest::newRow("lone CR ends a line")
        << QByteArray("abc\rdef\r") << QStringLiteral("abc\r\ndef\r\n");
    QTest::newRow("lone LF stays inside its line")
        << QByteArray("abc\ndef") << QStringLiteral("abc\ndef\r\n");
    // The LF has no CR before it, so it stays in the first line, "a\n"; the CR then ends that line
    // and "b" gets the ending it lacks.
    QTest::newRow("LF before CR is part of the line")
        << QByteArray("a\n\rb") << QStringLiteral("a\n\r\nb\r\n");
    // The first CR is not followed by LF and ends "a" by itself; the CR LF after it ends a second,
    // empty line.
    QTest::newRow("CR then CR LF is a line and an empty line")
        << QByteArray("a\r\r\nb") << QStringLiteral("a\r\n\r\nb\r\n");
    QTest::newRow("CR LF alone is one empty line") << QByteArray("\r\n") << QStringLiteral("\r\n");
    QTest::newRow("empty lines in between are kept")
        << QByteArray("a\r\n\r\n\r\nb\r\n") << QStringLiteral("a\r\n\r\n\r\nb\r\n");
    QTest::newRow("Shift-JIS line is decoded")
        << QByteArray("\x83\x50\x83\x8b\x83\x74\x83\x40\r\n") << QStringLiteral("ケルファ\r\n");
    QTest::newRow("half-width katakana are single bytes")
        << QByteArray("\xb6\xd9\xcc\xa7\r\n") << QStringLiteral("ｶﾙﾌｧ\r\n");
    // 0x83 starts a two-byte character, but CR cannot be its second byte. The lone byte becomes
    // U+FFFD and the CR LF still ends the line; a decoder that took the pair blindly would join
    // the two lines.
    QTest::newRow("a lone lead byte does not take the line ending with it")
        << QByteArray("\x83\r\nabc") << (QString(QChar(0xFFFD)) + QStringLiteral("\r\nabc\r\n"));
    QTest::newRow("two-byte characters around CR and LF")
        << QByteArray("\x83\x50\n\x83\x8b\r\x83\x74") << QStringLiteral("ケ\nル\r\nフ\r\n");
}

void TestReadmeText::lineEndings()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QCOMPARE(ReadmeText::fromBytes(bytes), text);
}

void TestReadmeText::readsTheFileOfTheFolder()
{
    writeFile(dir() + "Readme.txt", QByteArray("\x83\x50\x83\x8b\x83\x74\x83\x40\r\nVer.2.0.0"));
    LocalDisk disk;
    const ResultOf<QString> text = ReadmeText::read(disk, dir());
    QVERIFY(text.ok());
    QCOMPARE(*text, QStringLiteral("ケルファ\r\nVer.2.0.0\r\n"));
}

void TestReadmeText::nameIsMatchedWithoutLetterCase()
{
    // Where file names are case-sensitive, opening "Readme.txt" directly would miss this file, so
    // the test holds only if the folder's own spelling is looked up.
    writeFile(dir() + "README.TXT", QByteArray("upper\r\n"));
    LocalDisk disk;
    const ResultOf<QString> text = ReadmeText::read(disk, dir());
    QVERIFY(text.ok());
    QCOMPARE(*text, QStringLiteral("upper\r\n"));
}

void TestReadmeText::failureGivesNoTextAndAMessage_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<int>("faultOp");
    QTest::addColumn<QString>("reason");
    // The values of FaultyDisk::Op start at 0, so a negative number can stand for no fault.
    const int none = -1;
    // The expected words are asked from the system, since they differ between systems and
    // languages.
    QTest::newRow("no Readme in the folder")
        << "missing" << none << systemWords(fileNotFoundError());
    QTest::newRow("a folder named Readme.txt")
        << "folder" << none << QStringLiteral("通常のファイルではありません（フォルダー）");
    // The viewer must not wait for a writer to the pipe, with every window
    // frozen meanwhile.
    QTest::newRow("a named pipe named Readme.txt")
        << "fifo" << none << QStringLiteral("通常のファイルではありません（名前付きパイプ）");
    QTest::newRow("a link to a device")
        << "device" << none << QStringLiteral("通常のファイルではありません（デバイス）");
    QTest::newRow("open fails") << "file" << int(FaultyDisk::Op::Open) << "injected fault";
    QTest::newRow("size fails") << "file" << int(FaultyDisk::Op::Size) << "injected fault";
    QTest::newRow("read fails") << "file" << int(FaultyDisk::Op::Read) << "injected fault";
}

void TestReadmeText::failureGivesNoTextAndAMessage()
{
    QFETCH(QString, setup);
    QFETCH(int, faultOp);
    QFETCH(QString, reason);
    if (setup == "file")
        writeFile(dir() + "Readme.txt", QByteArray("text\r\n"));
    else if (setup != "missing") {
        // A kind of file the system cannot make skips the row; a kind it can make but did not make
        // fails it.
        if (const char *why = noSpecialFile(setup))
            QSKIP(why);
        QVERIFY(makeSpecialFile(dir() + "Readme.txt", setup));
    }
    // Must stand before the read: if the read blocks on the pipe, the watchdog's thread opens the
    // other end and frees it, so the test fails at the check of fired() and does not hang.
    PipeWatchdog watchdog(dir() + "Readme.txt");
    FaultyDisk disk;
    if (faultOp >= 0)
        disk.inject(FaultyDisk::Op(faultOp), 1);

    const ResultOf<QString> read = ReadmeText::read(disk, dir());
    QVERIFY(!read.ok());
    const QString error = read.errorString();
    QVERIFY2(!watchdog.fired(), "the open waited for a writer to the pipe");
    // The system's own words stay in the message, after any Japanese ones.
    const QString head = QStringLiteral("%1 を読み込めません。理由: ")
                             .arg(QDir::toNativeSeparators(dir() + "Readme.txt"));
    QVERIFY2(error.startsWith(head), qPrintable(error));
    QVERIFY2(error.endsWith(reason) || error.endsWith(reason + QStringLiteral("）")),
             qPrintable(error));
    QVERIFY(!error.contains(QLatin1Char('\n')));
}

void TestReadmeText::hugeFileIsRefused()
{
    QFile f(dir() + "Readme.txt");
    QVERIFY(f.open(QIODevice::WriteOnly));
    QVERIFY(f.resize(ReadmeText::MaxBytes + 1)); // sparse: takes no room
    f.close();
    FaultyDisk disk;
    const ResultOf<QString> read = ReadmeText::read(disk, dir());
    QVERIFY(!read.ok());
    const QString error = read.errorString();
    QVERIFY2(error.contains(QString::number(ReadmeText::MaxBytes + 1)), qPrintable(error));
    // The size alone decides: no byte of the file may be read before it is refused.
    QCOMPARE(disk.calls(FaultyDisk::Op::Read), 0);

    // Exactly the limit is still read.
    QVERIFY(f.resize(ReadmeText::MaxBytes));
    const ResultOf<QString> text = ReadmeText::read(disk, dir());
    QVERIFY(text.ok());
    // Each NUL byte decodes to one character. There is no CR among them, so the text is a single
    // line that gets the missing CR LF, hence the 2 more.
    QCOMPARE(text->size(), ReadmeText::MaxBytes + 2); // NUL bytes, one line
}

QTEST_APPLESS_MAIN(TestReadmeText)
#include "tst_readmetext.moc"
