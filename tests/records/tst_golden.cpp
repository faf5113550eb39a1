#include "common/Fixtures.h"
#include "common/HexTable.h"
#include "export/CardCsv.h"
#include "export/KfList.h"
#include "export/KfTxt.h"
#include "lists/ListLine.h"
#include "records/DataSort.h"
#include "records/Session.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// The golden files of tests/data: KF.DAT files written by hand from the
// record layout, each beside the exports, list lines, sorted file and card
// CSV expected of it, made by hand as well (the folder's README says how).
// The program reads each KF.DAT as a user's file and writes its outputs as
// it writes them for a user; they must be the expected files byte for byte.
// The tests' own fixtures are written by the program's writer, so a fault
// that its writer and reader share passes them; it does not pass these.

namespace {

enum class Output {
    KfTxt,        // KF.TXT
    KfListTxt,    // KF登録馬.txt
    KfListCsv,    // KF登録馬.csv
    AllLines,     // the all-cards list's lines (Form5)
    KfLines,      // the KF list's lines (Form3)
    Sorted,       // KF.DAT after the sort
    CardCsvUtf8,  // the spreadsheet CSV in UTF-8
    CardCsvCp932, // the spreadsheet CSV in code page 932
};

QString dataDir()
{
    return QStringLiteral(KELPHA_TEST_DATA);
}

// A table (NAME.hex) when there is one, else the file NAME itself.
HexTable expectedBytes(const QString &set, const QString &name)
{
    const QString table = dataDir() + '/' + set + '/' + name + QStringLiteral(".hex");
    if (QFileInfo::exists(table))
        return readHexTable(table);
    HexTable file;
    QFile f(dataDir() + '/' + set + '/' + name);
    if (f.open(QIODevice::ReadOnly))
        file.bytes = f.readAll();
    else
        file.error = QStringLiteral("cannot read %1: %2").arg(f.fileName(), f.errorString());
    return file;
}

// The lines as the expected files hold them: UTF-8, each ending in LF.
QByteArray linesBytes(const QStringList &lines)
{
    QByteArray out;
    for (const QString &line : lines)
        out += line.toUtf8() + '\n';
    return out;
}

QByteArray hexAround(const QByteArray &bytes, qsizetype at)
{
    const qsizetype from = std::max<qsizetype>(0, at - 8);
    return bytes.mid(from, at - from).toHex(' ') + " [" + bytes.mid(at, 1).toHex() + "] "
           + bytes.mid(at + 1, 8).toHex(' ');
}

// Where two byte strings first differ, with the bytes around that place.
QString firstDifference(const QByteArray &actual, const QByteArray &expected)
{
    qsizetype at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at])
        ++at;
    return QStringLiteral("%1 bytes, %2 expected; first difference at byte %3 (0x%4)\n"
                          "  written:  %5\n  expected: %6")
        .arg(actual.size())
        .arg(expected.size())
        .arg(at)
        .arg(at, 0, 16)
        .arg(QString::fromLatin1(hexAround(actual, at)),
             QString::fromLatin1(hexAround(expected, at)));
}

} // namespace

Q_DECLARE_METATYPE(Output)

class TestGolden : public QObject
{
    Q_OBJECT

private slots:
    void tables_data();
    void tables();
    void outputs_data();
    void outputs();
};

// The converter reads what it is given and checks only the table's own sums.
void TestGolden::tables_data()
{
    QTest::addColumn<QByteArray>("table");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("error");

    QTest::newRow("bytes, pairs, runs and comments")
        << QByteArray("# a comment\n== 8 one block\n0 3 A : 41 8341  # A, ア\n"
                      "3 5 B : 20*2 # two blanks\n    : 00 0d0A\n")
        << QByteArray("A\x83\x41  \0\r\n", 8) << QString();
    QTest::newRow("blocks of any size follow each other")
        << QByteArray("== * a\n0 1 x : 31\n== * b\n0 2 y : 32 33\n") << QByteArray("123")
        << QString();
    QTest::newRow("only comments give no bytes")
        << QByteArray("# nothing\n\n") << QByteArray() << QString();
    QTest::newRow("a field wider than its bytes")
        << QByteArray("== * a\n0 3 x : 41 42\n") << QByteArray()
        << QStringLiteral("line 2: width 3");
    QTest::newRow("a continued field shorter than its width")
        << QByteArray("== * a\n0 4 x : 41\n  : 42 43\n1 1 y : 44\n") << QByteArray()
        << QStringLiteral("line 2: width 4, but 3");
    QTest::newRow("an offset that skips a byte")
        << QByteArray("== * a\n0 1 x : 41\n2 1 y : 42\n") << QByteArray()
        << QStringLiteral("line 3: offset 2");
    QTest::newRow("a block shorter than its heading")
        << QByteArray("== 3 a\n0 2 x : 41 42\n== 1 b\n0 1 y : 43\n") << QByteArray()
        << QStringLiteral("block \"3 a\" holds 2 bytes");
    QTest::newRow("an odd hex digit")
        << QByteArray("== * a\n0 1 x : 4\n") << QByteArray() << QStringLiteral("\"4\" is not hex");
    QTest::newRow("bytes outside a block")
        << QByteArray("0 1 x : 41\n") << QByteArray() << QStringLiteral("before the first block");
}

void TestGolden::tables()
{
    QFETCH(QByteArray, table);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, error);
    const HexTable t = hexTableBytes(table);
    if (error.isEmpty()) {
        QVERIFY2(t.ok(), qPrintable(t.error));
        QCOMPARE(t.bytes, bytes);
    } else {
        QVERIFY(!t.ok());
        QVERIFY2(t.error.contains(error), qPrintable(t.error));
    }
}

void TestGolden::outputs_data()
{
    QTest::addColumn<QString>("set");
    QTest::addColumn<Output>("output");
    QTest::addColumn<QString>("expected");

    struct Row
    {
        Output output;
        const char *what;
        const char *file;
    };
    const Row rows[] = {
        {Output::KfTxt, "KF.TXT", "KF.TXT"},
        {Output::KfListTxt, "KF list text", "kflist.txt"},
        {Output::KfListCsv, "KF list CSV", "kflist.csv"},
        {Output::AllLines, "all-cards list", "lines-all.txt"},
        {Output::KfLines, "KF list", "lines-kf.txt"},
        {Output::Sorted, "sort", "sorted.DAT"},
        {Output::CardCsvUtf8, "card CSV UTF-8", "cards-utf8.csv"},
        {Output::CardCsvCp932, "card CSV code page 932", "cards-cp932.csv"},
    };
    for (const char *set : {"full-fields", "odd-bytes", "kf-marks"}) {
        for (const Row &r : rows) {
            // The code-page form of the card CSV holds each field's bytes as
            // the other outputs show them; it is expected where the bytes
            // are the point: of the odd codes and damaged bytes.
            if (r.output == Output::CardCsvCp932 && qstrcmp(set, "odd-bytes") != 0)
                continue;
            QTest::addRow("%s: %s", set, r.what)
                << QString::fromLatin1(set) << r.output << QString::fromLatin1(r.file);
        }
    }
}

void TestGolden::outputs()
{
    QFETCH(QString, set);
    QFETCH(Output, output);
    QFETCH(QString, expected);

    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString dir = tmp.path() + '/';
    const HexTable kfDat = expectedBytes(set, QStringLiteral("KF.DAT"));
    QVERIFY2(kfDat.ok(), qPrintable(kfDat.error));
    writeFile(dir + DataFile::FileName, kfDat.bytes);

    LocalDisk disk;
    Session s(disk, dir);
    QVERIFY2(s.DatOpen(), qPrintable(s.errorString()));

    QByteArray written;
    KfList kf;
    switch (output) {
    case Output::KfTxt: {
        KfTxtExport e(s);
        const Result r = e.write();
        QVERIFY2(r.ok(), qPrintable(r.errorString()));
        written = readFile(dir + QLatin1String(KfTxtName));
        break;
    }
    case Output::KfListTxt:
    case Output::KfListCsv:
    case Output::KfLines: {
        QVERIFY(kfListLines(s, KfFilterText, kf));
        QCOMPARE(kf.exportLines.size(), kf.lines.size());
        if (output == Output::KfLines) {
            written = linesBytes(kf.lines);
        } else if (output == Output::KfListTxt) {
            const Result r = KfListTxtExport(disk, dir, kf.lines).write();
            QVERIFY2(r.ok(), qPrintable(r.errorString()));
            written = readFile(dir + QString::fromUtf16(KfListTxtName));
        } else {
            const Result r = KfListCsvExport(disk, dir, kf.lines, kf.exportLines).write();
            QVERIFY2(r.ok(), qPrintable(r.errorString()));
            written = readFile(dir + QString::fromUtf16(KfListCsvName));
        }
        break;
    }
    case Output::AllLines: {
        CardLines lines;
        QVERIFY(allListLines(s, lines));
        written = linesBytes(lines.toStringList());
        break;
    }
    case Output::Sorted: {
        DataSorter sorter(s);
        QVERIFY2(sorter.run(), qPrintable(sorter.errorString()));
        written = readFile(dir + DataFile::FileName);
        break;
    }
    case Output::CardCsvUtf8:
    case Output::CardCsvCp932: {
        const CsvEncoding encoding =
            output == Output::CardCsvUtf8 ? CsvEncoding::Utf8Bom : CsvEncoding::Cp932;
        CardCsvExport e(disk, dir + QStringLiteral("cards.csv"), s.file, s.RecCount, encoding);
        const Result r = e.write();
        QVERIFY2(r.ok(), qPrintable(r.errorString()));
        written = readFile(dir + QStringLiteral("cards.csv"));
        break;
    }
    }

    const HexTable wanted = expectedBytes(set, expected);
    QVERIFY2(wanted.ok(), qPrintable(wanted.error));
    QVERIFY2(written == wanted.bytes, qPrintable(firstDifference(written, wanted.bytes)));
}

QTEST_GUILESS_MAIN(TestGolden)
#include "tst_golden.moc"
