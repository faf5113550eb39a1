// What one run of the byte check between platforms leaves: a generator or
// an operation gone wrong shows here, on each platform, before two wrong
// folders could agree with each other.

#include "CrossCheck.h"
#include "common/Fixtures.h"
#include "export/CardCsv.h"
#include "export/KfList.h"
#include "export/KfTxt.h"
#include "records/Cp932.h"
#include "records/HorseRec.h"

#include <QDirIterator>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <set>

// The data tables carry these two types through QVariant, which needs them declared as metatypes
// before addColumn and QFETCH use them.
Q_DECLARE_METATYPE(Field)
Q_DECLARE_METATYPE(CsvEncoding)

namespace {

const QString mark = QString::fromUtf16(KfFilterText);

// The yardstick for the whole test: CSV rows, imported cards and sorted cards are each expected to
// number exactly the cards this accepts.
bool isNamed(const HorseRec &rec)
{
    return !isBlankName(rec.text(Field::HorseName));
}

// The name field as the program stores it again from its text.
QByteArray storedAgain(const HorseRec &rec)
{
    // Works on a copy, so the caller's record keeps its bytes. The steps are those oddlyStoredCard
    // uses to choose the edited card, and the two have to stay alike.
    HorseRec again = rec;
    again.setText(Field::HorseName, rec.text(Field::HorseName));
    return again.bytes(Field::HorseName).toByteArray();
}

QByteArray field(const HorseRec &rec, Field f)
{
    return rec.bytes(f).toByteArray();
}

// True when the last byte is the lead byte of a character cut off there.
bool endsInLoneLead(const QByteArray &bytes)
{
    // Walks from the start because a trail byte can have the value of a lead byte. In 83 83 the
    // second byte completes the first and the result is false; in 83 43 83 the last byte begins a
    // new character and the result is true. The inner ++i steps over the trail byte.
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (Cp932::isLeadByte(uchar(bytes[i])) && ++i == bytes.size())
            return true;
    }
    return false;
}

// Counts CR LF pairs wherever they stand, including inside quoted CSV values, so it gives the
// number of rows only for files without such values.
qsizetype lineCount(const QByteArray &bytes)
{
    return bytes.count("\r\n");
}

} // namespace

// initTestCase makes one run, and the tests then only read its files and counts, so they do not
// depend on each other's order. The last test starts a separate run in a folder of its own.
class TestCrossCheck : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void everyFileWrittenIsListed();
    void generatedCardsHoldOddBytes_data();
    void generatedCardsHoldOddBytes();
    void generatedCardsHoldEveryKind();
    void kfTxtHasALineForEveryRecord();
    void kfListHasTheMarkedCards();
    void cardCsvHasARowPerNamedCard_data();
    void cardCsvHasARowPerNamedCard();
    void importFillsTheFileWithTheNamedCards_data();
    void importFillsTheFileWithTheNamedCards();
    void sortKeepsEveryNamedCardOnce();
    void savesChangeOnlyTheirTwoCards();
    void folderThatIsNotEmptyIsRefused();

private:
    QString path(const QString &name) const { return m_dir + name; }

    QTemporaryDir m_tmp;
    // Ends in a slash: path() appends names to it, and everyFileWrittenIsListed cuts its length
    // off the front of each path found.
    QString m_dir;
    CrossCheckRun m_run;
    std::vector<HorseRec> m_generated;
    // Named cards among the generated ones, the expected number for the exports, the imports and
    // the sort.
    int m_named = 0;
};

void TestCrossCheck::initTestCase()
{
    QVERIFY(m_tmp.isValid());
    // The subfolder does not exist yet, so this run also covers the creation of a missing folder.
    m_dir = m_tmp.path() + QStringLiteral("/run/");
    m_run = runCrossCheck(m_dir);
    QVERIFY2(m_run.ok(), qPrintable(m_run.errorString()));
    // Read back from the copy on disk, which no later step writes to, so it can serve as the
    // reference for the other files.
    m_generated = cardsIn(readFile(path(QString::fromUtf16(CrossCheckFiles::Generated))));
    QCOMPARE(int(m_generated.size()), CrossCheckCards);
    m_named = int(std::count_if(m_generated.begin(), m_generated.end(), isNamed));
}

// The folders are compared file by file: a file left behind (a temporary
// file, Addkari.DAT) or one missing would be compared or missed on one side.
void TestCrossCheck::everyFileWrittenIsListed()
{
    QStringList found;
    QDirIterator it(m_dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        found << it.next().mid(m_dir.size());
    // A directory is walked in no fixed order and m_run.files is in order of writing, so both are
    // sorted before they are compared.
    found.sort();
    QStringList listed = m_run.files;
    listed.sort();
    QCOMPARE(found, listed);
    // Two generated files, KF.TXT, two KF list files, two card CSVs, two imports and the sorted
    // copy. The fixed number catches a file that was neither written nor listed, which the
    // comparison above would let pass.
    QCOMPARE(listed.size(), 10);
}

void TestCrossCheck::generatedCardsHoldOddBytes_data()
{
    QTest::addColumn<Field>("where");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("NEC row 13 code in a name") << Field::HorseName << QByteArray("\x87\x40");
    QTest::newRow("NEC-selected IBM code in a name") << Field::HorseName << QByteArray("\xED\x40");
    QTest::newRow("IBM extension code in a name") << Field::HorseName << QByteArray("\xFA\x5C");
    QTest::newRow("trail byte 0x5C in a name") << Field::HorseName << QByteArray("\x83\x5C");
    QTest::newRow("single byte 0xFF in a name") << Field::HorseName << QByteArray("\xFF");
    QTest::newRow("single byte 0xFD in a name") << Field::HorseName << QByteArray("\xFD");
    QTest::newRow("unassigned pair in a name") << Field::HorseName << QByteArray("\x85\x40");
    // The length is given because the literal holds a zero byte, where a plain C string would end
    // after two of the five bytes.
    QTest::newRow("zero byte inside a name")
        << Field::HorseName << QByteArray("\x83\x43\0\x83\x45", 5);
    QTest::newRow("double quote in a name") << Field::HorseName << QByteArray("\"");
    QTest::newRow("CR LF in a password") << Field::Pass << QByteArray("\r\n");
    QTest::newRow("odd bytes in an owner") << Field::OwnerName << QByteArray("\xFA\x40");
}

void TestCrossCheck::generatedCardsHoldOddBytes()
{
    QFETCH(Field, where);
    QFETCH(QByteArray, bytes);
    // A plain search of the field's bytes, which takes no notice of where characters begin.
    const auto holds = [&](const HorseRec &r) { return field(r, where).contains(bytes); };
    QVERIFY(std::count_if(m_generated.begin(), m_generated.end(), holds) >= 5);
}

void TestCrossCheck::generatedCardsHoldEveryKind()
{
    int zeroRecords = 0, spaceNames = 0, wideSpaceNames = 0, loneLeadEnds = 0, changedNames = 0,
        marked = 0, markInPass = 0;
    // Each condition adds 0 or 1, and one card may count under several kinds.
    for (const HorseRec &r : m_generated) {
        const QByteArray name = field(r, Field::HorseName);
        zeroRecords += r == HorseRec();
        // Blank, but not as a deleted card's padding is: spaces, then zeros.
        spaceNames += name.startsWith(' ') && name.endsWith('\0') && !isNamed(r);
        wideSpaceNames += withoutPadding(r.text(Field::HorseName)) == QStringLiteral("　");
        loneLeadEnds += endsInLoneLead(name);
        // Cards of this kind are what oddlyStoredCard looks for; without a named one left after
        // the sort, the run would edit the middle card instead.
        changedNames += storedAgain(r) != name;
        marked += r.text(Field::KfMark).startsWith(mark);
        markInPass += r.text(Field::Pass).contains(mark);
    }
    const std::pair<const char *, int> kinds[] = {
        {"all-zero records", zeroRecords},
        {"blank names of spaces and zeros", spaceNames},
        {"names of one full-width space", wideSpaceNames},
        {"names ending in a lone lead byte", loneLeadEnds},
        {"names stored again otherwise", changedNames},
        {"KF marks in the password", markInPass},
    };
    for (const auto &[what, count] : kinds)
        QVERIFY2(count >= 20, qPrintable(QStringLiteral("%1 %2").arg(count).arg(what)));
    // About one card in seven is registered, and some blank cards are there
    // for the sort to drop.
    QVERIFY2(marked > CrossCheckCards / 9 && marked < CrossCheckCards / 5,
             qPrintable(QString::number(marked)));
    // Puts the blank cards between 301 and 2999. Their number is also how many generated records
    // each import keeps in front of the cards it adds.
    QVERIFY(m_named < CrossCheckCards - 300 && m_named > CrossCheckCards - 3000);
}

void TestCrossCheck::kfTxtHasALineForEveryRecord()
{
    const QByteArray txt = readFile(path(QString::fromLatin1(KfTxtName)));
    // Checked before the loop, so that every slice below is a full line and the fixed offsets stay
    // inside it.
    QCOMPARE(txt.size(), qsizetype(CrossCheckCards) * TextLineRecSize);
    for (qsizetype at = 0; at < txt.size(); at += TextLineRecSize) {
        const QByteArray line = txt.mid(at, TextLineRecSize);
        // Each line has tabs at offsets 20 and 25, zero bytes from 60 to 160 and CR LF at its end.
        // A line that differs is printed in hex, since its zero bytes and code page text would not
        // be readable as they are.
        if (line[20] != '\t' || line[25] != '\t' || !line.endsWith("\r\n")
            || line.mid(60, 101) != QByteArray(101, '\0'))
            QFAIL(qPrintable(QStringLiteral("line %1: %2")
                                 .arg(at / TextLineRecSize + 1)
                                 .arg(QString::fromLatin1(line.toHex(' ')))));
    }
}

// The list finds the mark in any field it searches: between the cards whose
// mark field or password holds it and those where any field does.
void TestCrossCheck::kfListHasTheMarkedCards()
{
    // Both counters count cards, not hits: a card with the mark in its mark field and its password
    // adds one to each.
    int byMarkOrPass = 0, anywhere = 0;
    for (const HorseRec &r : m_generated) {
        byMarkOrPass += r.text(Field::KfMark).contains(mark) || r.text(Field::Pass).contains(mark);
        anywhere += std::any_of(Fields.begin(), Fields.end(),
                                [&](const FieldInfo &f) { return r.text(f.field).contains(mark); });
    }
    QVERIFY2(m_run.kfListed >= byMarkOrPass && m_run.kfListed <= anywhere,
             qPrintable(QStringLiteral("%1 listed, %2 by mark or password, %3 anywhere")
                            .arg(m_run.kfListed)
                            .arg(byMarkOrPass)
                            .arg(anywhere)));
    // The text file holds one line for each listed card and nothing else.
    QCOMPARE(lineCount(readFile(path(QString::fromUtf16(KfListTxtName)))), m_run.kfListed);
    // Six lines of notice and an empty line before the cards.
    QCOMPARE(lineCount(readFile(path(QString::fromUtf16(KfListCsvName)))), m_run.kfListed + 7);
}

void TestCrossCheck::cardCsvHasARowPerNamedCard_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<CsvEncoding>("encoding");
    QTest::newRow("UTF-8") << QString::fromUtf16(CardCsvName) << CsvEncoding::Utf8Bom;
    QTest::newRow("code page 932")
        << QString::fromUtf16(CrossCheckFiles::CsvCp932) << CsvEncoding::Cp932;
}

void TestCrossCheck::cardCsvHasARowPerNamedCard()
{
    QFETCH(QString, name);
    QFETCH(CsvEncoding, encoding);
    QCOMPARE(m_run.csvCards, m_named);
    const QByteArray csv = readFile(path(name));
    // The header is compared in the bytes of the encoding under test, so a file written in the
    // wrong one fails at its start.
    QVERIFY(csv.startsWith(cardCsvHeaderBytes(encoding)));
    // Rows end with CR LF, and so do the line breaks inside quoted values.
    QVERIFY(lineCount(csv) > m_named);
    QVERIFY(csv.endsWith("\r\n"));
}

void TestCrossCheck::importFillsTheFileWithTheNamedCards_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("from the UTF-8 CSV") << QString::fromUtf16(CrossCheckFiles::ImportUtf8);
    QTest::newRow("from the code-page CSV") << QString::fromUtf16(CrossCheckFiles::ImportCp932);
}

void TestCrossCheck::importFillsTheFileWithTheNamedCards()
{
    QFETCH(QString, name);
    QCOMPARE(m_run.imported, m_named);
    const std::vector<HorseRec> cards = cardsIn(readFile(path(name)));
    QCOMPARE(int(cards.size()), CrossCheckCards);
    // The blank cards' number, but the records kept are simply the first ones in the file, named
    // or not. They must come through the import byte for byte.
    const int kept = CrossCheckCards - m_named;
    QVERIFY(std::equal(cards.begin(), cards.begin() + kept, m_generated.begin()));
    int at = kept;
    for (const HorseRec &g : m_generated) {
        if (!isNamed(g))
            continue;
        // `at` is an index here and, once raised, the number of the record just taken, which is
        // what the message prints: with 2000 kept, the first card is at index 2000 and is record
        // 2001.
        const HorseRec &r = cards[size_t(at++)];
        // The name has passed through text in the CSV, so it is compared with the name stored
        // again, not with the generated bytes. ED 40 and FA 5C, for example, are the same
        // character, and text cannot tell which of them it came from.
        if (field(r, Field::HorseName) != storedAgain(g)
            || r.text(Field::ModDate) != QString::fromUtf16(CrossCheckDayText))
            QFAIL(qPrintable(QStringLiteral("record %1: %2, modified %3")
                                 .arg(at)
                                 .arg(r.text(Field::HorseName), r.text(Field::ModDate))));
    }
}

void TestCrossCheck::sortKeepsEveryNamedCardOnce()
{
    const std::vector<HorseRec> sorted =
        cardsIn(readFile(path(QString::fromUtf16(CrossCheckFiles::Sorted))));
    QCOMPARE(int(sorted.size()), m_named);
    QCOMPARE(m_run.sorted, m_named);
    // Multisets, because equal cards may occur and each must survive as often as it was there;
    // plain sets would hide a lost or doubled copy.
    std::multiset<QByteArray> want, got;
    for (const HorseRec &r : m_generated) {
        // The size is passed so that the whole record is copied, zero bytes included.
        if (isNamed(r))
            want.insert(QByteArray(r.data(), HorseRec::Size));
    }
    for (const HorseRec &r : sorted)
        got.insert(QByteArray(r.data(), HorseRec::Size));
    QVERIFY(want == got);
    std::vector<HorseRec> inFileOrder;
    // The named cards in their old order. A sort that only dropped the blank ones would pass the
    // comparison above but not this one.
    std::copy_if(m_generated.begin(), m_generated.end(), std::back_inserter(inFileOrder), isNamed);
    QVERIFY(sorted != inFileOrder);
}

void TestCrossCheck::savesChangeOnlyTheirTwoCards()
{
    const std::vector<HorseRec> sorted =
        cardsIn(readFile(path(QString::fromUtf16(CrossCheckFiles::Sorted))));
    const std::vector<HorseRec> saved = cardsIn(readFile(path(QStringLiteral("KF.DAT"))));
    QCOMPARE(int(saved.size()), m_run.sorted + 1);
    QCOMPARE(m_run.added, m_run.sorted + 1);
    QVERIFY(m_run.edited >= 1 && m_run.edited <= m_run.sorted);
    // Record numbers start at 1 and vector indexes at 0, hence n - 1. The added card lies past the
    // loop's end and is checked further down.
    for (int n = 1; n <= m_run.sorted; ++n) {
        if (n != m_run.edited && saved[size_t(n - 1)] != sorted[size_t(n - 1)])
            QFAIL(qPrintable(QStringLiteral("record %1 changed").arg(n)));
    }
    const QString today = QString::fromUtf16(CrossCheckDayText);

    // The edited card is one whose stored name changes when it is shown and
    // saved again; its registration date stays.
    const HorseRec &before = sorted[size_t(m_run.edited - 1)];
    const HorseRec &edited = saved[size_t(m_run.edited - 1)];
    // Shows that oddlyStoredCard really found such a card and did not fall back on the middle one.
    QVERIFY(storedAgain(before) != field(before, Field::HorseName));
    // Nothing was typed into the name, so its bytes changed only through being shown and stored
    // again.
    QCOMPARE(field(edited, Field::HorseName), storedAgain(before));
    QCOMPARE(withoutPadding(edited.text(Field::OwnerName)).toString(), QStringLiteral("髙橋 一郎"));
    QCOMPARE(edited.text(Field::RegDate), before.text(Field::RegDate));
    QCOMPARE(edited.text(Field::ModDate), today);

    // A new card is appended, so it is the last record.
    const HorseRec &added = saved.back();
    QCOMPARE(withoutPadding(added.text(Field::HorseName)).toString(),
             QStringLiteral("ケルファ新馬"));
    QCOMPARE(withoutPadding(added.text(Field::KfMark)).toString(), mark);
    QCOMPARE(added.text(Field::RegDate), today);
    QCOMPARE(added.text(Field::ModDate), today);
    // Nothing was typed here, yet the field holds spaces and not the zero bytes of an empty
    // record, because saveCard stores every field but the dates again, even from empty text.
    QCOMPARE(field(added, Field::Comment0), QByteArray(fieldInfo(Field::Comment0).width, ' '));
}

void TestCrossCheck::folderThatIsNotEmptyIsRefused()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    writeFile(dir.filePath(QStringLiteral("left.txt")), "left");
    const CrossCheckRun run = runCrossCheck(dir.path());
    QVERIFY(!run.ok());
    // The refusal comes before generate, so no file is listed, and below the folder must still
    // hold just the one that was there.
    QVERIFY(run.files.isEmpty());
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("left.txt")});
}

// The tests need an event-less core application at most, so no display is required on the machine
// that runs them.
QTEST_GUILESS_MAIN(TestCrossCheck)
#include "tst_crosscheck.moc"
