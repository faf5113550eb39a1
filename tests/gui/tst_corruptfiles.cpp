// Odd KF.DAT files through the real main window: a length that is not whole
// records, fields that end in a lone lead byte or hold zero bytes, the
// single bytes only Windows can read, an all-zero record, and a file too
// large for 16-bit record numbers. Each file is paged through card by card,
// one card is saved untouched, and the lists, a search, the KF list with its
// two exports, the all-cards export and the sort all run over it. None of
// it may crash, ask anything but the three export questions, or say
// anything; each row says what the window shows and what the files hold
// afterwards.
//
// An untouched card is saved as its boxes show it: every field as the text
// it reads as, stored back by the usual rule (cut or padded to its width),
// and today's date as the modification date (and as the registration date
// when the card had none). So bytes that read as text come back unchanged,
// and only what cannot be shown changes: a lone lead byte becomes '?', the
// bytes after a field's first zero byte become blanks.

#include "common/Fixtures.h"
#include "common/WindowHarness.h"
#include "lists/ListLine.h"
#include "mainwin/Form1.h"
#include "records/HorseRec.h"
#include "widgets/AppSetup.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QListView>
#include <QTest>

#include <cstring>

using namespace Qt::StringLiterals;

namespace {

constexpr int Size = HorseRec::Size;
constexpr int TxtLine = 163;

// The dates every card of these files was saved with.
const FieldTexts Dated = {{Field::RegDate, u"1998/08/31"_s}, {Field::ModDate, u"1999/01/02"_s}};

// `r` with these bytes laid over the start of field `f`, the rest of the
// field as it was.
HorseRec withBytes(HorseRec r, Field f, const QByteArray &bytes)
{
    putBytes(r, f, bytes);
    return r;
}

// Field `f` of `r` set to exactly these bytes, padded with blanks.
HorseRec withField(HorseRec r, Field f, const QByteArray &bytes)
{
    r.setBlank(f);
    return withBytes(r, f, bytes);
}

// `r` as an untouched save writes it today.
HorseRec savedToday(HorseRec r)
{
    r.setText(Field::ModDate, pinnedText);
    return r;
}

// Record n of a file image as the program reads it: zeros after the end.
QByteArray recordOf(const QByteArray &file, int n)
{
    QByteArray r = file.mid(qsizetype(n - 1) * Size, Size);
    r.append(Size - r.size(), '\0');
    return r;
}

// A name column of 20 bytes: the bytes, then blanks.
QByteArray name20(const QByteArray &b)
{
    return b + QByteArray(20 - b.size(), ' ');
}

// A name as Text1 shows it: the text, then the blanks of its 20 bytes.
QString shownName(const QString &text, int bytes)
{
    return text + QString(20 - bytes, u' ');
}

// The record numbers ending the lines of a list box.
QList<int> numbersIn(const QListView *list)
{
    QList<int> out;
    for (int i = 0; i < list->model()->rowCount(); ++i)
        out << listLineRecord(list->model()->index(i, 0).data().toString()).value_or(-1);
    return out;
}

QList<QByteArray> linesOf(const QByteArray &file)
{
    QList<QByteArray> out = file.split('\n');
    if (!out.isEmpty() && out.last().isEmpty())
        out.removeLast();
    return out;
}

} // namespace

class TestCorruptFiles : public QObject, protected WindowHarness
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void oddFileEndToEnd_data();
    void oddFileEndToEnd();
    void newCardAfterAPartialRecord_data();
    void newCardAfterAPartialRecord();
    void fileTooLargeForRecordNumbers_data();
    void fileTooLargeForRecordNumbers();
};

void TestCorruptFiles::initTestCase()
{
    registerFontSubstitutions();
}

void TestCorruptFiles::init()
{
    setUpWindowTest();
    m_today = pinnedDay;
}

void TestCorruptFiles::cleanup()
{
    tearDownWindowTest();
}

void TestCorruptFiles::oddFileEndToEnd_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("shown"); // Text1 on each card, paging with Next
    QTest::addColumn<int>("saveAt");        // the card saved untouched
    QTest::addColumn<QByteArray>("saved");  // its 544 bytes afterwards; empty: nothing written
    QTest::addColumn<QString>("search");
    QTest::addColumn<QList<int>>("found");           // the cards the search lists
    QTest::addColumn<QList<int>>("kf");              // the cards the KF list holds
    QTest::addColumn<QList<QByteArray>>("txtNames"); // KF.TXT's name column, line by line
    QTest::addColumn<QList<int>>("sortedFrom");      // the sorted file: these records, whole

    const HorseRec capote = kfCard(u"Capote"_s, u"1"_s, Dated);
    const HorseRec artias = card(u"アーティアス"_s, u"2"_s, Dated);
    const HorseRec bering = kfCard(u"Bering"_s, u"Pako"_s, Dated);
    const HorseRec avalon = kfCard(u"Avalon"_s, u"Avalon's owner"_s, Dated);
    const QByteArray three = cardBytes({capote, artias, bering});
    const QString capoteShown = shownName(u"Capote"_s, 6);
    const QString artiasShown = shownName(u"アーティアス"_s, 12);
    const QString beringShown = shownName(u"Bering"_s, 6);
    const QString avalonShown = shownName(u"Avalon"_s, 6);
    const QList<QByteArray> threeNames = {
        name20("Capote"), name20("\x83\x41\x81\x5b\x83\x65\x83\x42\x83\x41\x83\x58"),
        name20("Bering")};

    // Lengths that are not whole records: a partial last record counts as a
    // card when at least half of it is there, ties going to the even count.
    QTest::newRow("271 bytes past three cards: no card; a save keeps them, the sort drops them")
        << three + cardBytes({avalon}).left(271)
        << QStringList{capoteShown, artiasShown, beringShown} << 2
        << cardBytes({savedToday(artias)}) << u"Avalon"_s << QList<int>{} << QList<int>{1, 3}
        << threeNames << QList<int>{3, 1, 2};

    // The missing bytes read as zeros, so every field from offset 273 on is
    // empty: saved, they become blanks, and the card gets today's date as
    // its registration date, having shown none.
    HorseRec avalonCut;
    std::memcpy(avalonCut.data(), avalon.data(), 273);
    HorseRec avalonSaved = avalonCut;
    std::memset(avalonSaved.data() + 273, ' ', Size - 273);
    avalonSaved.setText(Field::RegDate, pinnedText);
    avalonSaved.setText(Field::ModDate, pinnedText);
    QTest::newRow(
        "273 bytes past three cards: a fourth card, saved whole with blanks and today's dates")
        << three + cardBytes({avalon}).left(273)
        << QStringList{capoteShown, artiasShown, beringShown, avalonShown} << 4
        << cardBytes({avalonSaved}) << u"Avalon's"_s << QList<int>{4} << QList<int>{1, 3}
        << threeNames + QList{name20("Avalon")} << QList<int>{4, 3, 1, 2};

    // Left unsaved, the half record goes into the sorted file as it reads:
    // its 272 bytes, then 272 zeros.
    QTest::newRow(
        "272 bytes past three cards: 3.5 rounds to 4, the sort writes the half card with zeros")
        << three + cardBytes({avalon}).left(272)
        << QStringList{capoteShown, artiasShown, beringShown, avalonShown} << 1
        << cardBytes({savedToday(capote)}) << u"Avalon"_s << QList<int>{4} << QList<int>{1, 3}
        << threeNames + QList{name20("Avalon")} << QList<int>{4, 3, 1, 2};

    QTest::newRow(
        "272 bytes past four cards: 4.5 rounds to 4, the half is no card and the sort drops it")
        << three + cardBytes({avalon}) + cardBytes({card(u"Danzig"_s, u"5"_s, Dated)}).left(272)
        << QStringList{capoteShown, artiasShown, beringShown, avalonShown} << 4
        << cardBytes({savedToday(avalon)}) << u"Danzig"_s << QList<int>{} << QList<int>{1, 3, 4}
        << threeNames + QList{name20("Avalon")} << QList<int>{4, 3, 1, 2};

    // Each field is decoded on its own: the lead byte at the end of the name
    // and of the owner cannot take the 'P' or the 'a' that follows.
    const HorseRec lone = withBytes(
        withBytes(card(QString(), u"Pako"_s, Dated), Field::HorseName, "ABCDEFGHIJKLMNOPQRS\x83"),
        Field::OwnerName, QByteArray(33, ' ') + "\x83");
    const HorseRec loneFull =
        withField(withBytes(lone, Field::OwnerName, "Pako"), Field::EMail, "abc@example.jp");
    HorseRec loneSaved = savedToday(loneFull);
    loneSaved = withBytes(loneSaved, Field::HorseName, "ABCDEFGHIJKLMNOPQRS?");
    loneSaved =
        withBytes(loneSaved, Field::OwnerName, QByteArray("Pako") + QByteArray(29, ' ') + "?");
    QTest::newRow("a name and an owner ending in a lone lead byte: shown as U+FFFD, saved as '?'")
        << cardBytes({capote, loneFull, bering})
        << QStringList{capoteShown, u"ABCDEFGHIJKLMNOPQRS\uFFFD"_s, beringShown} << 2
        << cardBytes({loneSaved}) << u"abc@"_s << QList<int>{2} << QList<int>{1, 3}
        << QList<QByteArray>{name20("Capote"), "ABCDEFGHIJKLMNOPQRS?", name20("Bering")}
        << QList<int>{2, 3, 1};

    // A field's text ends at its first zero byte: what follows is neither
    // shown nor searched, and an untouched save writes blanks there.
    const HorseRec nul = withField(withField(withField(card(QString(), QString(), Dated),
                                                       Field::HorseName, QByteArray("AB\0CD", 5)),
                                             Field::OwnerName, QByteArray("\0Hidden", 7)),
                                   Field::Pass, QByteArray("pass\0word", 9));
    HorseRec nulSaved = savedToday(nul);
    nulSaved.setText(Field::HorseName, u"AB"_s);
    nulSaved.setBlank(Field::OwnerName);
    nulSaved.setText(Field::Pass, u"pass"_s);
    QTest::newRow(
        "zero bytes inside fields: each ends at its first zero, saved with blanks after it")
        << cardBytes({capote, nul, bering}) << QStringList{capoteShown, u"AB"_s, beringShown} << 2
        << cardBytes({nulSaved}) << u"word"_s << QList<int>{} << QList<int>{1, 3}
        << QList<QByteArray>{name20("Capote"), name20("AB"), name20("Bering")}
        << QList<int>{2, 3, 1};

    // Windows reads 0x80, 0xA0 and 0xFD-0xFF as U+0080 and U+F8F0-U+F8F3;
    // they go back as the same bytes from a line edit, a combo box and the
    // password box alike.
    const QByteArray odd = "\x80\xa0\xfd\xfe\xff";
    const HorseRec windows =
        withField(withField(withField(withField(withField(kfCard(QString(), QString(), Dated),
                                                          Field::HorseName, odd + "Gulch"),
                                                Field::OwnerName, "Own" + odd),
                                      Field::Sire, "\xa0Sire\xff"),
                            Field::Pass, odd + "\xfd"),
                  Field::EMail, "\xfe@example.jp");
    const QString oddText = u"\u0080\uF8F0\uF8F1\uF8F2\uF8F3"_s;
    QTest::newRow("the bytes 0x80, 0xA0, 0xFD-0xFF: shown as Windows reads them, saved unchanged")
        << cardBytes({capote, windows, bering})
        << QStringList{capoteShown, shownName(oddText + u"Gulch"_s, 10), beringShown} << 2
        << cardBytes({savedToday(windows)}) << u"Own"_s + oddText << QList<int>{2}
        << QList<int>{1, 2, 3}
        << QList<QByteArray>{name20("Capote"), name20(odd + "Gulch"), name20("Bering")}
        << QList<int>{3, 1, 2};

    // The password box breaks lines at a lone CR or LF as at CR LF; left
    // untouched, the password is saved as it was read. Control bytes in the
    // one-line boxes stay as they are.
    const HorseRec controls = withField(
        withField(withField(withField(card(u"Gulch"_s, QString(), Dated), Field::OwnerName,
                                      "a\tb\x01"
                                      "c\x1f\x7f"),
                            Field::Sire, "s\tt\x02"),
                  Field::Pass, "line1\nline2\rline3\r\nline4"),
        Field::EMail, "e\re\nf");
    QTest::newRow("a lone CR and LF in the password, control bytes in other boxes: saved unchanged")
        << cardBytes({capote, controls, bering})
        << QStringList{capoteShown, shownName(u"Gulch"_s, 5), beringShown} << 2
        << cardBytes({savedToday(controls)}) << u"line2\rline3"_s << QList<int>{2}
        << QList<int>{1, 3}
        << QList<QByteArray>{name20("Capote"), name20("Gulch"), name20("Bering")}
        << QList<int>{3, 1, 2};

    // A record of zero bytes reads as an empty card. Saving it with its
    // empty name writes nothing, as any blank-named card; the lists show it
    // and the sort drops it.
    QTest::newRow(
        "an all-zero record between named ones: shown empty, not saved, dropped by the sort")
        << cardBytes({capote, HorseRec(), artias, bering})
        << QStringList{capoteShown, QString(), artiasShown, beringShown} << 2 << QByteArray()
        << u"Capote"_s << QList<int>{1} << QList<int>{1, 4}
        << QList<QByteArray>{name20("Capote"), name20(""), threeNames[1], name20("Bering")}
        << QList<int>{4, 1, 3};
}

void TestCorruptFiles::oddFileEndToEnd()
{
    QFETCH(QByteArray, file);
    QFETCH(QStringList, shown);
    QFETCH(int, saveAt);
    QFETCH(QByteArray, saved);
    QFETCH(QString, search);
    QFETCH(QList<int>, found);
    QFETCH(QList<int>, kf);
    QFETCH(QList<QByteArray>, txtNames);
    QFETCH(QList<int>, sortedFrom);
    const int count = int(shown.size());

    writeFile(kfDat(), file);
    QVERIFY(start());
    QCOMPARE(m_w->session().RecCount, qint16(count));

    // Display: every card in turn, with Next.
    auto *text1 = find<QLineEdit>(u"Text1"_s);
    for (int n = 1; n <= count; ++n) {
        if (n > 1)
            click(u"Command3"_s);
        QCOMPARE(label14(), u"%1/%2"_s.arg(n).arg(count));
        QCOMPARE(text1->text(), shown.at(n - 1));
    }
    click(u"Command3"_s);
    QCOMPARE(label14(), u"%1/%1"_s.arg(count));

    // The all-cards list: every card, in record order; a double-click on a
    // line opens its card.
    QVERIFY(trigger(u"M_Hyoitiran"_s));
    QWidget *form5 = visibleWindow(u"Form5"_s);
    QVERIFY(form5);
    auto *list = child<QListView>(form5, u"List1"_s);
    QList<int> all;
    for (int n = 1; n <= count; ++n)
        all << n;
    QCOMPARE(numbersIn(list), all);
    const QPoint at = list->visualRect(list->model()->index(saveAt - 1, 0)).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
    QCOMPARE(label14(), u"%1/%2"_s.arg(saveAt).arg(count));
    QCOMPARE(text1->text(), shown.at(saveAt - 1));

    // The save of that card, untouched.
    const QByteArray before = readFile(kfDat());
    save();
    const QByteArray after = readFile(kfDat());
    if (saved.isEmpty()) {
        QCOMPARE(after, before);
    } else {
        const qsizetype at = qsizetype(saveAt - 1) * Size;
        QCOMPARE(after.mid(at, Size), saved);
        QCOMPARE(after.left(at), before.left(at));
        QCOMPARE(after.mid(at + Size), before.mid(at + Size));
    }

    // A search.
    QVERIFY(trigger(u"M_Kensaku"_s));
    QWidget *form2 = visibleWindow(u"Form2"_s);
    QVERIFY(form2);
    auto *searchBox = child<QLineEdit>(form2, u"Text1"_s);
    commitText(searchBox, search);
    QCOMPARE(searchBox->text(), search);
    clickButton(form2, u"Command1"_s);
    QCOMPARE(numbersIn(child<QListView>(form2, u"List1"_s)), found);

    // The KF list and its two exports.
    QVERIFY(trigger(u"M_Kf"_s));
    QWidget *form3 = visibleWindow(u"Form3"_s);
    QVERIFY(form3);
    QCOMPARE(numbersIn(child<QListView>(form3, u"List1"_s)), kf);
    m_prompter->answers << Prompter::Answer::Yes << Prompter::Answer::Yes;
    clickButton(form3, u"Command1"_s);
    clickButton(form3, u"Command2"_s);
    const QList<QByteArray> kfTxt = linesOf(readFile(dir() + u"KF登録馬.txt"_s));
    QCOMPARE(kfTxt.size(), kf.size());
    for (int i = 0; i < kf.size(); ++i)
        QVERIFY(kfTxt.at(i).endsWith("\t " + QByteArray::number(kf.at(i)) + '\r'));
    QCOMPARE(linesOf(readFile(dir() + u"KF登録馬.csv"_s)).size(), 7 + kf.size());

    // The all-cards export: one 163-byte line per card.
    m_prompter->answers << Prompter::Answer::Yes;
    QVERIFY(trigger(u"M_kakidasi"_s));
    const QByteArray txt = readFile(dir() + u"KF.TXT"_s);
    QCOMPARE(txt.size(), qsizetype(count) * TxtLine);
    for (int n = 1; n <= count; ++n) {
        const QByteArray line = txt.mid(qsizetype(n - 1) * TxtLine, TxtLine);
        QCOMPARE(line.left(20), txtNames.at(n - 1));
        QCOMPARE(line.at(20), '\t');
        QCOMPARE(line.at(25), '\t');
        QCOMPARE(line.mid(60, 101), QByteArray(101, '\0'));
        QVERIFY(line.endsWith("\r\n"));
    }

    // The sort: the named cards, whole, in name order, and nothing else.
    const QByteArray unsorted = readFile(kfDat());
    QByteArray expected;
    for (int n : sortedFrom)
        expected += recordOf(unsorted, n);
    QVERIFY(trigger(u"M_Sort"_s));
    QCOMPARE(readFile(kfDat()), expected);
    QCOMPARE(label14(), u"1/%1"_s.arg(sortedFrom.size()));
    HorseRec first;
    std::memcpy(first.data(), expected.constData(), Size);
    QCOMPARE(text1->text(), first.text(Field::HorseName));

    // Not one question beyond the three exports, and not one message.
    QCOMPARE(m_prompter->asked.size(), 3);
    for (const auto &a : m_prompter->asked)
        QCOMPARE(a.icon, Prompter::Icon::Question);
    QStringList files = QDir(dir()).entryList(QDir::Files, QDir::Name);
    QCOMPARE(files, QStringList({u"KF.DAT"_s, u"KF.TXT"_s, u"KF登録馬.csv"_s, u"KF登録馬.txt"_s}));
}

void TestCorruptFiles::newCardAfterAPartialRecord_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("expected"); // before the new card's record

    const QByteArray three =
        cardBytes({card(u"Capote"_s, u"1"_s, Dated), card(u"Bering"_s, u"2"_s, Dated),
                   card(u"Avalon"_s, u"3"_s, Dated)});
    const QByteArray fourth = cardBytes({card(u"Danzig"_s, u"4"_s, Dated)});
    QTest::newRow("271 stray bytes: the new card takes their place")
        << three + fourth.left(271) << three;
    QTest::newRow("272 bytes past four cards (4.5 counts 4): the new card takes their place")
        << three + fourth + fourth.left(272) << three + fourth;
    QTest::newRow(
        "273 bytes of a fourth card: the new card is the fifth, the fourth filled with zeros")
        << three + fourth.left(273) << three + fourth.left(273) + QByteArray(271, '\0');
}

// The new card goes at the record after the last one counted: over bytes
// too few to count, or after a partial record counted as a card, whose
// missing bytes then read as they did before, as zeros.
void TestCorruptFiles::newCardAfterAPartialRecord()
{
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, expected);
    writeFile(kfDat(), file);
    QVERIFY(start());
    const int count = m_w->session().RecCount;

    click(u"Command6"_s);
    QCOMPARE(label14(), u"%1/%2"_s.arg(count + 1).arg(count));
    auto *name = find<QLineEdit>(u"Text1"_s);
    QTest::keyClicks(name, u"Zenith"_s);
    save();
    QVERIFY(m_prompter->asked.isEmpty());
    QCOMPARE(m_w->session().RecCount, qint16(count + 1));

    HorseRec typed = card(u"Zenith"_s);
    typed.setText(Field::RegDate, pinnedText);
    typed.setText(Field::ModDate, pinnedText);
    QCOMPARE(readFile(kfDat()), expected + cardBytes({typed}));
}

void TestCorruptFiles::fileTooLargeForRecordNumbers_data()
{
    QTest::addColumn<qint64>("length");
    QTest::addColumn<bool>("opens");
    QTest::newRow(
        "32,768 whole records: refused at the start, the file untouched, the program ends")
        << qint64(32768) * Size << false;
    QTest::newRow("32,767 records and 273 bytes: rounds to 32,768, refused and untouched")
        << qint64(32767) * Size + 273 << false;
    QTest::newRow("32,767 records and 271 bytes: 32,767 cards, opens")
        << qint64(32767) * Size + 271 << true;
}

// A file that would need record numbers beyond 16 bits is refused before
// anything is read into the window: not a byte of it changes, not even its
// modification time, and nothing is made beside it.
void TestCorruptFiles::fileTooLargeForRecordNumbers()
{
    QFETCH(qint64, length);
    QFETCH(bool, opens);

    // Sparse: the file takes no room but its first card and its last bytes.
    {
        QFile f(kfDat());
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(cardBytes({card(u"Bering"_s, u"Pako"_s, Dated)})), qint64(Size));
        QVERIFY(f.resize(length));
        QVERIFY(f.seek(length - 16));
        QCOMPARE(f.write("end of the file!"), qint64(16));
    }
    const QDateTime stamp(QDate(2001, 2, 3), QTime(4, 5, 6));
    {
        QFile f(kfDat());
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.setFileTime(stamp, QFileDevice::FileModificationTime));
    }
    const QString before = sha1Hex(readFile(kfDat()));

    m_w = new Form1(dir(), *m_prompter, m_disk);
    QCOMPARE(m_w->load(), opens);
    if (opens) {
        QVERIFY(m_prompter->asked.isEmpty());
        QCOMPARE(label14(), u"1/32767"_s);
        QCOMPARE(find<QLineEdit>(u"Text1"_s)->text(), shownName(u"Bering"_s, 6));
    } else {
        QCOMPARE(m_prompter->asked.size(), 1);
        const auto &msg = m_prompter->asked.first();
        QCOMPARE(msg.icon, Prompter::Icon::Critical);
        QCOMPARE(
            msg.text,
            u"データファイル %1 は 32768 件分の大きさがあり、扱える上限の 32767 件を超えています。\n"
            "ファイルには手を加えていません。\n\nケルファを終了します。"_s.arg(
                QDir::toNativeSeparators(kfDat())));
    }
    delete m_w;
    m_w = nullptr;

    QCOMPARE(QFileInfo(kfDat()).size(), length);
    QCOMPARE(QFileInfo(kfDat()).lastModified(), stamp);
    QCOMPARE(sha1Hex(readFile(kfDat())), before);
    QCOMPARE(QDir(dir()).entryList(QDir::Files), QStringList{u"KF.DAT"_s});
}

QTEST_MAIN(TestCorruptFiles)
#include "tst_corruptfiles.moc"
