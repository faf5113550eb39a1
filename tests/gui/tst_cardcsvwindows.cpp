// The spreadsheet CSV through the main window: the export and the import
// chosen from the File menu, their file dialogs answered through the
// prompter, and once each the real dialogs.

#include "common/FaultyDisk.h"
#include "common/Fixtures.h"
#include "common/ScriptedPrompter.h"
#include "common/WindowHarness.h"
#include "export/CardCsv.h"
#include "export/CardCsvFixtures.h"
#include "export/CardCsvImport.h"
#include "mainwin/Form1.h"
#include "records/DataFile.h"
#include "widgets/AppSetup.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Titles and filters are compared whole, once against what the scripted prompter was handed and
// once against the real dialogs, so a changed word in the program has to be changed here too.
const QString OutTitle = u"表計算用 CSV に書き出す"_s;
const QString InTitle = u"CSV から取り込む"_s;
// The order matters: the position in this list is the filter number that the prompter answers
// with, 0 for UTF-8 with a BOM and 1 for the code page.
const QStringList OutFilters{u"CSV UTF-8 BOM 付き・LibreOffice や Excel 用 (*.csv)"_s,
                             u"CSV Shift-JIS・古い Excel 用 (*.csv)"_s};
const QStringList InFilters{u"CSV ファイル (*.csv *.CSV)"_s, u"すべてのファイル (*)"_s};

// Three cards to export and a blank-named one that stays out.
std::vector<HorseRec> cardsWithABlank()
{
    // The blank name sits second, so the rows exported must carry the numbers 1, 3 and 4. The
    // other values are awkward for CSV: a comma inside a value and a name that looks like a
    // formula.
    return {card(u"Zeta"_s, u"z"_s), card(QString(), u"blank"_s),
            card(u"アルファ"_s, u"山田, 太郎"_s), card(u"=1+1"_s)};
}

// The bytes the export gives for these cards.
QByteArray exported(const std::vector<HorseRec> &cards, CsvEncoding encoding)
{
    // The header comes out even when there are no cards or none has a name.
    QByteArray out = cardCsvHeaderBytes(encoding);
    for (size_t i = 0; i < cards.size(); ++i) {
        // Skipping a card does not close the gap in the numbers: a row carries the card's place in
        // the file, i + 1, not the count of rows written. With the second of four cards blank, the
        // rows are 1, 3 and 4.
        if (!isBlankName(cards[i].text(Field::HorseName)))
            appendCardCsvRow(out, int(i) + 1, cards[i], encoding);
    }
    return out;
}

// Answers the modal windows that come up one after another, each by its
// own handler, polling for the next one: a file dialog and the message box
// after it share no event loop that a single zero timer could wait in.
// No window is left waiting: one whose handler failed is closed at once,
// one that nobody expected too, and one still up a while after its handler
// ran (the handler's keys went somewhere the test did not foresee) fails
// the test and is closed.
class ModalSequence
{
public:
    // Must be built before the command is triggered and outlive it, since the windows come up
    // while trigger() is still running. The handlers run from the timer inside the event loop of
    // the window they answer, and may hold references to the test's locals.
    explicit ModalSequence(QList<std::function<void(QWidget *)>> handlers)
        : m_handlers(std::move(handlers))
    {
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { poll(); });
        // The timer repeats, so a tick that finds nothing to answer costs nothing and the next one
        // looks again 20 ms later.
        m_timer.start(20);
    }
    // How many handlers were started. Tests compare it with the number they passed in, because a
    // window that never came up would otherwise go unnoticed.
    int handled() const { return m_done; }

private:
    static constexpr int LeftOpenMs = 10000;

    void poll()
    {
        QWidget *w = QApplication::activeModalWidget();
        if (!w || !w->isVisible())
            return;
        if (w == m_last) {
            if (m_since.elapsed() > LeftOpenMs) {
                QTest::qFail(qPrintable(u"window left open: "_s + w->windowTitle()), __FILE__,
                             __LINE__);
                close(w);
            }
            return;
        }
        m_last = w;
        m_since.start();
        if (m_done >= m_handlers.size())
            QTest::qFail(qPrintable(u"unexpected window "_s + w->windowTitle()), __FILE__,
                         __LINE__);
        else
            m_handlers[m_done++](w);
        // A handler that failed has returned early, without answering.
        if (m_last && m_last->isVisible() && QTest::currentTestFailed())
            close(m_last);
    }

    static void close(QWidget *w)
    {
        if (auto *d = qobject_cast<QDialog *>(w))
            d->reject();
        else
            w->close();
    }

    QTimer m_timer;
    QElapsedTimer m_since; // since m_last was handed to its handler
    QList<std::function<void(QWidget *)>> m_handlers;
    // Guarded: one message box after another can take the same address.
    QPointer<QWidget> m_last;
    // Both the index of the next handler and the count of those started. It goes up before the
    // handler is entered, so a window met during the handler gets the following one.
    int m_done = 0;
};

// Puts `name` into the dialog's name box, whole, as an input method or a
// paste would. Typed key by key, Qt's own dialog takes over as soon as the
// letters so far name a file in its list (in any letter case on Windows):
// it puts that file's name in the box and the keys still to come are added
// after it ("link.csv.csv"). Then presses Enter.
void enterFileName(QFileDialog *fd, const QString &name)
{
    auto *edit = fd->findChild<QLineEdit *>(u"fileNameEdit"_s);
    QVERIFY(edit);
    edit->clear();
    commitText(edit, name);
#ifdef Q_OS_WIN
    // A name that is a file there in another letter case is that file, and
    // the dialog shows it as the file spells it.
    QVERIFY2(edit->text().compare(name, Qt::CaseInsensitive) == 0, qPrintable(edit->text()));
#else
    QCOMPARE(edit->text(), name);
#endif
    // Pressed once the handler that typed it has returned: the dialog's own
    // question comes up inside the press, and the next handler must be free
    // to answer it.
    QMetaObject::invokeMethod(
        edit, [edit] { QTest::keyClick(edit, Qt::Key_Return); }, Qt::QueuedConnection);
}

} // namespace

class TestCardCsvWindows : public QObject, protected WindowHarness
{
    Q_OBJECT

private slots:
    // Runs once before the first test: fonts and translation are set on the application and not on
    // a window, so they must be in place before any window is made.
    void initTestCase();
    void init();
    void cleanup();

    void menuCommands();
    void exportWritesTheChosenFile_data();
    void exportWritesTheChosenFile();
    void cancelledExportWritesNothing();
    void failedExportKeepsTheEarlierFile();
    void exportTakesTheCardsAnotherProgramAdded();
    void importAddsTheCardsAfterTheLast();
    void importAfterAnotherProgramAddedACard();
    void importAnsweredNoWritesNothing();
    void badFileIsRefusedBeforeTheQuestion();
    void fileWithoutNamesAddsNothing();
    void importOverTheLimitIsRefused();
    void failedImportLeavesTheDataFile();
    void realDialogsExportAndImport();
    void importUpdatesTheExportedCards();
    void typedNameNeverReplacesTheProgramsFiles_data();
    void typedNameNeverReplacesTheProgramsFiles();
    void typedNameInAnotherLetterCase_data();
    void typedNameInAnotherLetterCase();

private:
    // No separator is added, so this relies on dir() ending in one, as do the other paths built
    // here.
    QString csvPath() const { return dir() + u"cards.csv"_s; }
};

void TestCardCsvWindows::initTestCase()
{
    registerFontSubstitutions();
    installJapaneseTranslation(*QCoreApplication::instance());
}

void TestCardCsvWindows::init()
{
    setUpWindowTest();
    // Imported cards are stamped with the day's date, so the day is fixed before the window
    // starts; the expected bytes use the matching pinnedText.
    m_today = pinnedDay;
}

void TestCardCsvWindows::cleanup()
{
    tearDownWindowTest();
}

void TestCardCsvWindows::menuCommands()
{
    QVERIFY(start());
    QCOMPARE(action(u"M_CsvOut"_s)->text(), u"表計算用 CSV に書き出す(&C)…"_s);
    QCOMPARE(action(u"M_CsvIn"_s)->text(), u"CSV から取り込む(&I)…"_s);
    // On an empty file both work: the export gives the header alone.
    QVERIFY(action(u"M_CsvOut"_s)->isEnabled());
    QVERIFY(action(u"M_CsvIn"_s)->isEnabled());
}

void TestCardCsvWindows::exportWritesTheChosenFile_data()
{
    // The index of the file type picked in the dialog; the test derives the expected encoding from
    // the same number.
    QTest::addColumn<int>("filter");
    QTest::addColumn<bool>("suggestedName");
    QTest::newRow("UTF-8 under the suggested name") << 0 << true;
    QTest::newRow("code page under another name") << 1 << false;
}

void TestCardCsvWindows::exportWritesTheChosenFile()
{
    QFETCH(int, filter);
    QFETCH(bool, suggestedName);
    const std::vector<HorseRec> cards = cardsWithABlank();
    QVERIFY(start(cards));
    const QString suggested = dir() + QString::fromUtf16(CardCsvName);
    const QString path = suggestedName ? suggested : csvPath();
    m_prompter->files = {{path, filter}};
    QVERIFY(trigger(u"M_CsvOut"_s));

    QCOMPARE(m_prompter->dialogs.size(), 1);
    const ScriptedPrompter::Dialog &d = m_prompter->dialogs[0];
    QCOMPARE(d.title, OutTitle);
    // The suggestion is the same in both rows: the dialog opens on the standard name even when the
    // user then answers with another.
    QCOMPARE(d.path, suggested);
    QCOMPARE(d.filters, OutFilters);
    QVERIFY(d.save);

    QCOMPARE(readFile(path),
             exported(cards, filter == 1 ? CsvEncoding::Cp932 : CsvEncoding::Utf8Bom));
    QCOMPARE(m_prompter->asked.size(), 1);
    QCOMPARE(m_prompter->asked[0].icon, Prompter::Icon::Information);
    // Three, not four: the card with the blank name is left out of the count as it is of the file.
    QCOMPARE(m_prompter->asked[0].text,
             u"3 枚のカードを %1 に書き出しました。"_s.arg(QDir::toNativeSeparators(path)));
    // KF.DAT is read, never written.
    QCOMPARE(readFile(kfDat()), cardBytes(cards));
}

void TestCardCsvWindows::cancelledExportWritesNothing()
{
    QVERIFY(start(cardsWithABlank()));
    // An empty path is how the prompter reports a dialog that was cancelled.
    m_prompter->files = {{}};
    QVERIFY(trigger(u"M_CsvOut"_s));
    QCOMPARE(m_prompter->dialogs.size(), 1);
    QVERIFY(m_prompter->asked.isEmpty());
    // The whole folder is listed, so a half-written or temporary file left behind would show up
    // too.
    QCOMPARE(QDir(dir()).entryList(QDir::Files), QStringList{u"KF.DAT"_s});
}

void TestCardCsvWindows::failedExportKeepsTheEarlierFile()
{
    // The window is given the faulty disk, or the fault injected below would never reach its
    // writes.
    QVERIFY(start(cardsWithABlank(), m_faulty.get()));
    writeFile(csvPath(), "earlier");
    // The failure comes at the first replace, the step that would put the new file in the earlier
    // one's place.
    m_faulty->inject(FaultyDisk::Op::Replace, 1);
    m_prompter->files = {{csvPath(), 0}};
    QVERIFY(trigger(u"M_CsvOut"_s));
    QCOMPARE(m_prompter->asked.size(), 1);
    QCOMPARE(m_prompter->asked[0].icon, Prompter::Icon::Critical);
    QCOMPARE(m_prompter->asked[0].text,
             u"%1 を書き出せませんでした。前に書き出したファイルはそのまま残っています。\n"
             "injected fault"_s.arg(QDir::toNativeSeparators(csvPath())));
    QCOMPARE(readFile(csvPath()), QByteArray("earlier"));
    // Two files, KF.DAT and the earlier CSV: the failed export leaves no temporary file.
    QCOMPARE(QDir(dir()).entryList(QDir::Files).size(), 2);
}

// Another program adds a card to KF.DAT after the count was taken: the
// export still writes every named card the file holds, that one too.
void TestCardCsvWindows::exportTakesTheCardsAnotherProgramAdded()
{
    std::vector<HorseRec> cards = cardsWithABlank();
    QVERIFY(start(cards));
    // Kept in the same vector, so that it describes both the CSV expected (the new card is row 5)
    // and KF.DAT as it must stay.
    cards.push_back(card(u"Other"_s, u"another program"_s));
    {
        // The inner block closes the file before the export is triggered, so the appended record
        // is on disk by the time it is read.
        QFile f(kfDat());
        QVERIFY(f.open(QIODevice::Append));
        QCOMPARE(f.write(cards.back().data(), HorseRec::Size), qint64(HorseRec::Size));
    }
    m_prompter->files = {{csvPath(), 0}};
    QVERIFY(trigger(u"M_CsvOut"_s));

    QCOMPARE(readFile(csvPath()), exported(cards, CsvEncoding::Utf8Bom));
    QCOMPARE(m_prompter->asked.size(), 1);
    QCOMPARE(m_prompter->asked[0].text,
             u"4 枚のカードを %1 に書き出しました。"_s.arg(QDir::toNativeSeparators(csvPath())));
    QCOMPARE(readFile(kfDat()), cardBytes(cards));
}

void TestCardCsvWindows::importAddsTheCardsAfterTheLast()
{
    const std::vector<HorseRec> before{card(u"Alpha"_s), card(u"Beta"_s)};
    QVERIFY(start(before));
    // Text typed on the new card and not saved: after the import that
    // record number belongs to the first card added.
    click(u"Command6"_s);
    QCOMPARE(label14(), u"3/2"_s);
    typeInto(box(u"Text1"_s), u"Unsaved"_s);

    const std::vector<HorseRec> incoming = awkwardCards();
    const QByteArray csv = exported(incoming, CsvEncoding::Utf8Bom);
    writeFile(csvPath(), csv);
    m_prompter->files = {{csvPath(), 0}};
    // Asked about the edit first (dropped: No), then how to take the file
    // in (it has the export's numbers: 追加), then about the import.
    m_prompter->replies = {{Prompter::Choice::No}};
    m_prompter->choices = {1};
    m_prompter->answers = {Prompter::Answer::Yes};
    QVERIFY(trigger(u"M_CsvIn"_s));

    QCOMPARE(m_prompter->dialogs.size(), 1);
    const ScriptedPrompter::Dialog &d = m_prompter->dialogs[0];
    QCOMPARE(d.title, InTitle);
    QCOMPARE(d.path, dir());
    QCOMPARE(d.filters, InFilters);
    QVERIFY(!d.save);

    QCOMPARE(m_prompter->asked.size(), 4);
    QCOMPARE(m_prompter->asked[0].checkText, u"今後この確認をしない"_s);
    const ScriptedPrompter::Asked &how = m_prompter->asked[1];
    QCOMPARE(how.title, u"取り込み方法"_s);
    QCOMPARE(how.icon, Prompter::Icon::Question);
    QCOMPARE(how.buttons, (QStringList{u"更新(&U)"_s, u"追加(&A)"_s, u"キャンセル"_s}));
    QCOMPARE(how.defaultButton, 0);
    QVERIFY2(how.text.startsWith(
                 u"%1 には「番号」の列があります。"_s.arg(QDir::toNativeSeparators(csvPath()))),
             qPrintable(how.text));
    const ScriptedPrompter::Asked &q = m_prompter->asked[2];
    QCOMPARE(q.title, u"取り込み確認"_s);
    QCOMPARE(q.icon, Prompter::Icon::Question);
    QCOMPARE(q.defaultAnswer, Prompter::Answer::Yes);
    const ResultOf<CardCsvImport> parsed = parseCardCsv(csv, pinnedText);
    QCOMPARE(q.text,
             cardCsvSummary(*parsed, appendPlan(*parsed, 2), QDir::toNativeSeparators(csvPath()))
                 + u"\n\n取り込みますか？"_s);
    QVERIFY(q.text.startsWith(
        u"%1 から 4 枚のカードを取り込みます"_s.arg(QDir::toNativeSeparators(csvPath()))));
    QCOMPARE(m_prompter->asked[3].icon, Prompter::Icon::Information);
    QCOMPARE(m_prompter->asked[3].text, u"4 枚のカードを取り込みました（3 番から 6 番）。"_s);

    std::vector<HorseRec> expected = before;
    for (const HorseRec &r : incoming)
        expected.push_back(withModDate(r, pinnedText));
    QCOMPARE(sha1Hex(readFile(kfDat())), sha1Hex(cardBytes(expected)));
    // The file as it was before the import is kept as a backup generation.
    const QStringList generations = QDir(dir() + u"backup"_s).entryList(QDir::Files);
    QCOMPARE(generations.size(), 1);
    QVERIFY2(generations.first().endsWith(u"-import.DAT"_s), qPrintable(generations.first()));
    QCOMPARE(readFile(dir() + u"backup/"_s + generations.first()), cardBytes(before));
    QCOMPARE(label14(), u"3/6"_s);
    QCOMPARE(shownText(box(u"Text1"_s)), incoming[0].text(Field::HorseName));
    // Six cards: delete, sort and erase-all are there now.
    QVERIFY(action(u"M_Sort"_s)->isEnabled());
}

// Another program adds a card after the count was taken: the cards
// imported go after it, and the card shown is the first of them, not the
// other program's card at the old new-card position.
void TestCardCsvWindows::importAfterAnotherProgramAddedACard()
{
    std::vector<HorseRec> expected{card(u"Alpha"_s), card(u"Beta"_s)};
    QVERIFY(start(expected));
    expected.push_back(card(u"Other"_s, u"another program"_s));
    {
        QFile f(kfDat());
        QVERIFY(f.open(QIODevice::Append));
        QCOMPARE(f.write(expected.back().data(), HorseRec::Size), qint64(HorseRec::Size));
    }
    const std::vector<HorseRec> incoming = awkwardCards();
    writeFile(csvPath(), exported(incoming, CsvEncoding::Utf8Bom));
    m_prompter->files = {{csvPath(), 0}};
    m_prompter->choices = {1};
    m_prompter->answers = {Prompter::Answer::Yes};
    QVERIFY(trigger(u"M_CsvIn"_s));

    QCOMPARE(m_prompter->asked.last().text, u"4 枚のカードを取り込みました（4 番から 7 番）。"_s);
    for (const HorseRec &r : incoming)
        expected.push_back(withModDate(r, pinnedText));
    QCOMPARE(sha1Hex(readFile(kfDat())), sha1Hex(cardBytes(expected)));
    QCOMPARE(label14(), u"4/7"_s);
    QCOMPARE(shownText(box(u"Text1"_s)), incoming[0].text(Field::HorseName));
}

void TestCardCsvWindows::importAnsweredNoWritesNothing()
{
    QVERIFY(start({card(u"Alpha"_s)}));
    writeFile(csvPath(), exported(awkwardCards(), CsvEncoding::Cp932));
    const QByteArray before = readFile(kfDat());
    m_prompter->files = {{csvPath(), 0}};
    m_prompter->choices = {1};
    m_prompter->answers = {Prompter::Answer::No};
    QVERIFY(trigger(u"M_CsvIn"_s));
    QCOMPARE(m_prompter->asked.size(), 2);
    QCOMPARE(readFile(kfDat()), before);
    QCOMPARE(label14(), u"1/1"_s);

    // Cancelled at the choice between update and append: nothing more is
    // asked, nothing written.
    m_prompter->asked.clear();
    m_prompter->files = {{csvPath(), 0}};
    m_prompter->choices = {2};
    QVERIFY(trigger(u"M_CsvIn"_s));
    QCOMPARE(m_prompter->asked.size(), 1);
    QCOMPARE(readFile(kfDat()), before);
    QVERIFY(!QDir(dir() + u"backup"_s).exists());
}

void TestCardCsvWindows::badFileIsRefusedBeforeTheQuestion()
{
    QVERIFY(start({card(u"Alpha"_s)}));
    writeFile(csvPath(), u"馬名,馬主名\r\nA,b\r\nB,c,d\r\n"_s.toUtf8());
    const QByteArray before = readFile(kfDat());
    m_prompter->files = {{csvPath(), 0}};
    QVERIFY(trigger(u"M_CsvIn"_s));
    // The refusal is the only box: no question was put, and none is scripted.
    QCOMPARE(m_prompter->asked.size(), 1);
    QCOMPARE(m_prompter->asked[0].icon, Prompter::Icon::Critical);
    QCOMPARE(
        m_prompter->asked[0].text,
        u"%1 を取り込めません。\n3 行目には値が 3 個あり、見出しの列の数（2）より多くなっています。"
        "値の中の区切り（,）が引用符（\"）で囲まれていないようです。\n\nカードは取り込んでいません。"_s
            .arg(QDir::toNativeSeparators(csvPath())));
    QCOMPARE(readFile(kfDat()), before);
}

void TestCardCsvWindows::fileWithoutNamesAddsNothing()
{
    QVERIFY(start({card(u"Alpha"_s)}));
    // One name is empty and the other is only spaces; neither row counts as a card, although both
    // hold an owner.
    writeFile(csvPath(), u"馬名,馬主名\r\n,b\r\n  ,c\r\n"_s.toUtf8());
    const QByteArray before = readFile(kfDat());
    m_prompter->files = {{csvPath(), 0}};
    QVERIFY(trigger(u"M_CsvIn"_s));
    QCOMPARE(m_prompter->asked.size(), 1);
    QCOMPARE(m_prompter->asked[0].icon, Prompter::Icon::Warning);
    QCOMPARE(m_prompter->asked[0].text,
             u"%1 には、馬名のある行がありません。取り込めるカードはありません。"_s.arg(
                 QDir::toNativeSeparators(csvPath())));
    QCOMPARE(readFile(kfDat()), before);
}

void TestCardCsvWindows::importOverTheLimitIsRefused()
{
    {
        // Sets the size to one record below the limit without building 32766 cards. It is done
        // before start(), which is called without cards and so takes the file as it finds it.
        QFile f(kfDat());
        QVERIFY(f.open(QIODevice::WriteOnly));
        QVERIFY(f.resize(qint64(DataFile::MaxRecords - 1) * HorseRec::Size));
    }
    QVERIFY(start());
    // Two cards, since one would still fit: 32766 + 1 is exactly the limit, 32766 + 2 is one over.
    writeFile(csvPath(), u"馬名\r\nA\r\nB\r\n"_s.toUtf8());
    m_prompter->files = {{csvPath(), 0}};
    QVERIFY(trigger(u"M_CsvIn"_s));
    QCOMPARE(m_prompter->asked.size(), 1);
    QCOMPARE(
        m_prompter->asked[0].text,
        u"今ある 32766 枚に 2 枚を加えると 32768 枚になり、記録できる上限の 32767 枚を超えます。"
        "\n\nカードは取り込んでいません。"_s);
    QCOMPARE(QFileInfo(kfDat()).size(), qint64(DataFile::MaxRecords - 1) * HorseRec::Size);
}

void TestCardCsvWindows::failedImportLeavesTheDataFile()
{
    QVERIFY(start({card(u"Alpha"_s), card(u"Beta"_s)}, m_faulty.get()));
    showCard(2);
    writeFile(csvPath(), u"馬名\r\nA\r\nB\r\n"_s.toUtf8());
    const QByteArray before = readFile(kfDat());
    m_prompter->files = {{csvPath(), 0}};
    m_prompter->answers = {Prompter::Answer::Yes};
    // The first write after those of the backup that the import makes first.
    m_faulty->inject(FaultyDisk::Op::Write, backupCalls(FaultyDisk::Op::Write) + 1,
                     FaultyDisk::Fault::ShortWrite);
    QVERIFY(trigger(u"M_CsvIn"_s));
    QCOMPARE(m_prompter->asked.size(), 2);
    QCOMPARE(m_prompter->asked[1].icon, Prompter::Icon::Critical);
    const QString said = m_prompter->asked[1].text;
    QVERIFY2(said.startsWith(u"一時ファイル %1~KF-import-"_s.arg(QDir::toNativeSeparators(dir()))),
             qPrintable(said));
    QVERIFY2(
        said.endsWith(u".part に書き込めません。\ninjected fault\n\nカードは取り込んでいません。"
                      "データファイルは取り込む前のままです。"_s),
        qPrintable(said));
    QCOMPARE(readFile(kfDat()), before);
    QVERIFY(QDir(dir()).entryList({u"~KF-import-*"_s}, QDir::Files | QDir::Hidden).isEmpty());
    // The card on show stays.
    QCOMPARE(label14(), u"2/2"_s);
}

void TestCardCsvWindows::realDialogsExportAndImport()
{
    const std::vector<HorseRec> cards = cardsWithABlank();
    writeRecords(dir(), cards);
    QVERIFY(startWithMessageBoxes());
    const QString suggested = dir() + QString::fromUtf16(CardCsvName);

    // The save dialog starts in the data folder with the suggested name
    // and both file types; the second is chosen.
    {
        ModalSequence modals({
            [&](QWidget *w) {
                auto *fd = qobject_cast<QFileDialog *>(w);
                QVERIFY(fd);
                QCOMPARE(fd->windowTitle(), OutTitle);
                QCOMPARE(fd->acceptMode(), QFileDialog::AcceptSave);
                QCOMPARE(fd->nameFilters(), OutFilters);
                QCOMPARE(fd->selectedNameFilter(), OutFilters[0]);
                QCOMPARE(QDir(fd->directory()).absolutePath(), QDir(dir()).absolutePath());
                QCOMPARE(child<QLineEdit>(fd, u"fileNameEdit"_s)->text(),
                         QString::fromUtf16(CardCsvName));
                fd->selectNameFilter(OutFilters[1]);
                QTest::keyClick(child<QLineEdit>(fd, u"fileNameEdit"_s), Qt::Key_Return);
            },
            [&](QWidget *w) {
                auto *mb = qobject_cast<QMessageBox *>(w);
                QVERIFY(mb);
                QCOMPARE(mb->text(), u"3 枚のカードを %1 に書き出しました。"_s.arg(
                                         QDir::toNativeSeparators(suggested)));
                QTest::keyClick(mb, Qt::Key_Return);
            },
        });
        QVERIFY(trigger(u"M_CsvOut"_s));
        QCOMPARE(modals.handled(), 2);
    }
    QCOMPARE(readFile(suggested), exported(cards, CsvEncoding::Cp932));

    // One cell changed in the spreadsheet.
    QByteArray csv = readFile(suggested);
    QVERIFY(csv.contains("\r\n1,Zeta,z,"));
    csv.replace("\r\n1,Zeta,z,", "\r\n1,Zeta,zz,");
    writeFile(suggested, csv);

    // The open dialog starts in the data folder; the choice between update
    // and append takes Enter as update, the question as Yes; the message
    // says what was written.
    {
        ModalSequence modals({
            [&](QWidget *w) {
                auto *fd = qobject_cast<QFileDialog *>(w);
                QVERIFY(fd);
                QCOMPARE(fd->windowTitle(), InTitle);
                QCOMPARE(fd->acceptMode(), QFileDialog::AcceptOpen);
                QCOMPARE(fd->fileMode(), QFileDialog::ExistingFile);
                QCOMPARE(fd->nameFilters(), InFilters);
                QCOMPARE(QDir(fd->directory()).absolutePath(), QDir(dir()).absolutePath());
                // The name typed as an input method commits it.
                auto *edit = child<QLineEdit>(fd, u"fileNameEdit"_s);
                commitText(edit, QString::fromUtf16(CardCsvName));
                QTest::keyClick(edit, Qt::Key_Return);
            },
            [&](QWidget *w) {
                auto *mb = qobject_cast<QMessageBox *>(w);
                QVERIFY(mb);
                QCOMPARE(mb->windowTitle(), u"取り込み方法"_s);
                QCOMPARE(mb->icon(), QMessageBox::Question);
                QStringList captions;
                for (QAbstractButton *b : mb->buttons())
                    captions << b->text();
                captions.sort();
                QCOMPARE(captions, (QStringList{u"キャンセル"_s, u"更新(&U)"_s, u"追加(&A)"_s}));
                QCOMPARE(mb->defaultButton()->text(), u"更新(&U)"_s);
                QCOMPARE(mb->escapeButton()->text(), u"キャンセル"_s);
                QTest::keyClick(mb, Qt::Key_Return);
            },
            [&](QWidget *w) {
                auto *mb = qobject_cast<QMessageBox *>(w);
                QVERIFY(mb);
                QCOMPARE(mb->windowTitle(), u"取り込み確認"_s);
                QCOMPARE(mb->icon(), QMessageBox::Question);
                QVERIFY2(mb->text().contains(u"　更新するカード: 1 枚\n"_s),
                         qPrintable(mb->text()));
                QTest::keyClick(mb, Qt::Key_Return);
            },
            [&](QWidget *w) {
                auto *mb = qobject_cast<QMessageBox *>(w);
                QVERIFY(mb);
                QCOMPARE(mb->text(), u"1 枚のカードを更新しました。"_s);
                QTest::keyClick(mb, Qt::Key_Return);
            },
        });
        QVERIFY(trigger(u"M_CsvIn"_s));
        QCOMPARE(modals.handled(), 4);
    }
    std::vector<HorseRec> expected = cards;
    expected[0] = withModDate(card(u"Zeta"_s, u"zz"_s), pinnedText);
    QCOMPARE(readFile(kfDat()), cardBytes(expected));
    QCOMPARE(label14(), u"1/4"_s);
}

// The file exported, two cards edited in the spreadsheet and one of those
// in the program too, a row added: the update writes one card and adds
// one, says beforehand what it will do and afterwards what it did, and
// shows the card it changed.
void TestCardCsvWindows::importUpdatesTheExportedCards()
{
    const std::vector<HorseRec> cards{card(u"Alpha"_s, u"a"_s), card(u"Beta"_s, u"b"_s),
                                      card(u"Chi"_s, u"c"_s)};
    QVERIFY(start(cards));
    QByteArray csv = exported(cards, CsvEncoding::Utf8Bom);
    csv.replace("\r\n2,Beta,b,", "\r\n2,Beta,b2,");
    csv.replace("\r\n3,Chi,c,", "\r\n3,Chi,c2,");
    csv += u",New,n"_s.toUtf8() + QByteArray(35, ',') + "\r\n";
    writeFile(csvPath(), csv);
    // Card 2 edited in the program after the export.
    showCard(2);
    typeInto(box(u"Text2"_s), u"x"_s);
    click(u"Command1"_s);
    const HorseRec beta = recordAt(readFile(kfDat()), 2);
    QVERIFY(beta != cards[1]);

    m_prompter->files = {{csvPath(), 0}};
    m_prompter->choices = {0};
    m_prompter->answers = {Prompter::Answer::Yes};
    m_prompter->asked.clear();
    QVERIFY(trigger(u"M_CsvIn"_s));
    QVERIFY2(m_prompter->asked.size() == 3, qPrintable(m_prompter->asked.last().text));
    const QString shown = QDir::toNativeSeparators(csvPath());
    QCOMPARE(m_prompter->asked[1].text,
             u"%1 の 4 行で、書き出したカードを更新します（文字コード UTF-8）。\n"
             "　更新するカード: 1 枚\n"
             "　変わりのないカード: 1 枚（そのままにします）\n"
             "　追加するカード: 1 枚（番号がないか、そのカードがもうない行。今ある 3 枚の後に、"
             "4 番から 4 番）\n"
             "　取り込まない行: 1 行\n\n"
             "書き出した後にカードが変わったか動いたため、次の行は取り込みません（カードは"
             "ケルファにあるままです）:\n"
             "　3 行目 2 番 Beta: 書き出した後に修正されたか、並べ替えなどで別のカードになって"
             "います\n\n"
             "取り込みますか？"_s.arg(shown));
    QCOMPARE(m_prompter->asked[2].text,
             u"1 枚のカードを更新しました。\n1 枚のカードを取り込みました（4 番から 4 番）。\n"
             "書き出した後にカードが変わったか動いたため、1 行は取り込んでいません。"_s);
    const QByteArray after = readFile(kfDat());
    QCOMPARE(after.size(), 4 * HorseRec::Size);
    QCOMPARE(recordAt(after, 1), cards[0]);
    QCOMPARE(recordAt(after, 2), beta);
    QCOMPARE(recordAt(after, 3), withModDate(card(u"Chi"_s, u"c2"_s), pinnedText));
    QCOMPARE(recordAt(after, 4).text(Field::HorseName).trimmed(), u"New"_s);
    QCOMPARE(label14(), u"3/4"_s);
    QCOMPARE(shownText(box(u"Text2"_s)), recordAt(after, 3).text(Field::OwnerName));
    QCOMPARE(QDir(dir() + u"backup"_s).entryList(QDir::Files).size(), 1);

    // The same file again but for the row without a number, which would be
    // added again: the card it changed is not the one exported any more,
    // and nothing is left to write.
    csv.chop(43);
    writeFile(csvPath(), csv);
    m_prompter->asked.clear();
    m_prompter->files = {{csvPath(), 0}};
    m_prompter->choices = {0};
    const QByteArray before = readFile(kfDat());
    QVERIFY(trigger(u"M_CsvIn"_s));
    QCOMPARE(m_prompter->asked.size(), 2);
    QCOMPARE(m_prompter->asked[1].icon, Prompter::Icon::Information);
    QVERIFY2(m_prompter->asked[1].text.endsWith(
                 u"\n\n書き込むカードがないため、データファイルはそのままです。"_s),
             qPrintable(m_prompter->asked[1].text));
    QCOMPARE(readFile(kfDat()), before);
}

void TestCardCsvWindows::typedNameNeverReplacesTheProgramsFiles_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("throughALink");
    QTest::addColumn<QString>("refusal"); // %1: the typed path

    const QString dataFile = u"%1 はケルファのデータファイル（KF.DAT）です。表計算用 CSV は別の"
                             "名前で書き出して下さい。"_s;
    QTest::newRow("kf.dat") << u"kf.dat"_s << false << dataFile;
    QTest::newRow("Kf.Dat") << u"Kf.Dat"_s << false << dataFile;
    QTest::newRow("KF.DAT itself") << u"KF.DAT"_s << false << dataFile;
    QTest::newRow("a link to KF.DAT") << u"link.csv"_s << true << dataFile;
    QTest::newRow("the sort's copy")
        << u"addkari.dat"_s << false
        << u"%1 はケルファのデータファイル（Addkari.DAT）です。表計算用 CSV は別の名前で"
           "書き出して下さい。"_s;
    QTest::newRow("the settings file")
        << u"Kelpha.INI"_s << false
        << u"%1 はケルファが使うファイル（kelpha.ini）です。表計算用 CSV は別の名前で"
           "書き出して下さい。"_s;
    QTest::newRow("the settings file as it is spelt")
        << u"kelpha.ini"_s << false
        << u"%1 はケルファが使うファイル（kelpha.ini）です。表計算用 CSV は別の名前で"
           "書き出して下さい。"_s;
    QTest::newRow("the save's journal")
        << u"Kelpha.Journal"_s << false
        << u"%1 はケルファが使うファイル（kelpha.journal）です。表計算用 CSV は別の名前で"
           "書き出して下さい。"_s;
    QTest::newRow("a second start's note")
        << u"KELPHA.FORWARD"_s << false
        << u"%1 はケルファが使うファイル（kelpha.forward）です。表計算用 CSV は別の名前で"
           "書き出して下さい。"_s;
    const QString backups = u"%1 はケルファのバックアップを置く場所です。表計算用 CSV は別の場所に"
                            "書き出して下さい。"_s;
    QTest::newRow("a name in the backup folder") << u"backup/cards.csv"_s << false << backups;
    QTest::newRow("the backup folder in capitals") << u"BACKUP/cards.csv"_s << false << backups;
    QTest::newRow("a name in the backup folder, Windows' separator")
        << u"backup\\x.csv"_s << false << backups;
    QTest::newRow("a link to the backup folder") << u"saved/cards.csv"_s << true << backups;
}

// The name is typed into the real save dialog, as a user would: whatever it
// is, the data file, the settings and the backups stay byte for byte. On
// Linux a folder "BACKUP" beside "backup" is another folder; on Windows the
// two are one, and a name in any letter case is the file of that name.
void TestCardCsvWindows::typedNameNeverReplacesTheProgramsFiles()
{
    QFETCH(QString, typed);
    QFETCH(bool, throughALink);
    QFETCH(QString, refusal);
#ifdef Q_OS_WIN
    // Windows has no link a user makes in passing: QFile::link makes a
    // shortcut file (link.csv.lnk), and a name typed beside it is a file of
    // its own. The native dialog takes a chosen shortcut to the file it
    // points at, which the other rows refuse.
    if (throughALink)
        QSKIP("Windows: QFile::link makes a shortcut file, not a link");
    const bool caseBlind = true;
#else
    // A backslash is a character of a name on Linux, not a separator.
    if (typed.contains(u'\\'))
        QSKIP("Linux: a backslash is part of a file name");
    const bool caseBlind = false;
#endif
    writeRecords(dir(), cardsWithABlank());
    writeFile(dir() + u"kelpha.ini"_s, "[search]\ntolerant=true\n");
    QVERIFY(QDir(dir()).mkdir(u"backup"_s));
    if (!caseBlind) {
        QVERIFY(QDir(dir()).mkdir(u"BACKUP"_s));
        QVERIFY(QFile::link(kfDat(), dir() + u"link.csv"_s));
        QVERIFY(QFile::link(dir() + u"backup"_s, dir() + u"saved"_s));
    }
    // The name's first part is the link the row goes through.
    QCOMPARE(QFileInfo(dir() + typed.section(u'/', 0, 0)).isSymLink(), throughALink);
    QVERIFY(startWithMessageBoxes());
    const QByteArray cards = readFile(kfDat());
    const QStringList before = QDir(dir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    // The dialog asks first where a file of the name is there (in any
    // letter case on Windows; through a link on Linux).
    const bool replaceAsked = QFileInfo::exists(dir() + typed);

    QList<std::function<void(QWidget *)>> handlers{[&](QWidget *w) {
        auto *fd = qobject_cast<QFileDialog *>(w);
        QVERIFY(fd);
        enterFileName(fd, typed);
    }};
    if (replaceAsked) {
        handlers << [&](QWidget *w) {
            auto *mb = qobject_cast<QMessageBox *>(w);
            QVERIFY(mb);
            mb->button(QMessageBox::Yes)->click();
        };
    }
    handlers << [&](QWidget *w) {
        auto *mb = qobject_cast<QMessageBox *>(w);
        QVERIFY(mb);
        QCOMPARE(mb->icon(), QMessageBox::Critical);
        QCOMPARE(mb->text(), refusal.arg(QDir::toNativeSeparators(dir() + typed)));
        QTest::keyClick(mb, Qt::Key_Return);
    };
    {
        ModalSequence modals(handlers);
        QVERIFY(trigger(u"M_CsvOut"_s));
        QCOMPARE(modals.handled(), handlers.size());
    }

    QCOMPARE(readFile(kfDat()), cards);
    QCOMPARE(readFile(dir() + u"kelpha.ini"_s), QByteArray("[search]\ntolerant=true\n"));
    QCOMPARE(QDir(dir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
    QVERIFY(QDir(dir() + u"backup"_s).isEmpty());
    if (!caseBlind) {
        QVERIFY(QFileInfo(dir() + u"link.csv"_s).isSymLink());
        QVERIFY(QDir(dir() + u"BACKUP"_s).isEmpty());
    }
}

// A name typed in small letters beside a file of capitals. On Linux that is
// a new file and the other is left as it was; on Windows it is the same
// file, so the dialog asks before it is replaced, and only Yes replaces it.
void TestCardCsvWindows::typedNameInAnotherLetterCase_data()
{
    QTest::addColumn<bool>("replace");
    QTest::newRow("the replacement taken") << true;
    QTest::newRow("the replacement refused") << false;
}

void TestCardCsvWindows::typedNameInAnotherLetterCase()
{
    QFETCH(bool, replace);
    const std::vector<HorseRec> cards = cardsWithABlank();
    writeRecords(dir(), cards);
    const QByteArray memo("the user's own memo\r\n");
    writeFile(dir() + u"Memo.CSV"_s, memo);
    QVERIFY(startWithMessageBoxes());
    const bool caseBlind = QFileInfo::exists(dir() + u"memo.csv"_s);
#ifdef Q_OS_WIN
    QVERIFY(caseBlind);
#else
    if (!replace)
        QSKIP("Linux: memo.csv is a file of its own, and nothing asks before it is written");
#endif

    QList<std::function<void(QWidget *)>> handlers{[&](QWidget *w) {
        auto *fd = qobject_cast<QFileDialog *>(w);
        QVERIFY(fd);
        enterFileName(fd, u"memo.csv"_s);
    }};
    if (caseBlind) {
        handlers << [&](QWidget *w) {
            auto *mb = qobject_cast<QMessageBox *>(w);
            QVERIFY(mb);
            QVERIFY2(mb->text().contains(u"memo.csv"_s, Qt::CaseInsensitive),
                     qPrintable(mb->text()));
            mb->button(replace ? QMessageBox::Yes : QMessageBox::No)->click();
        };
    }
    if (replace) {
        handlers << [&](QWidget *w) {
            auto *mb = qobject_cast<QMessageBox *>(w);
            QVERIFY(mb);
            const QString said = u"3 枚のカードを %1 に書き出しました。"_s.arg(
                QDir::toNativeSeparators(dir() + u"memo.csv"_s));
            // Qt's dialog gives the name as the file there spells it, where
            // the file system takes both for one.
            if (caseBlind)
                QCOMPARE(mb->text().toLower(), said.toLower());
            else
                QCOMPARE(mb->text(), said);
            QTest::keyClick(mb, Qt::Key_Return);
        };
    } else {
        // Back in the dialog after No: it is cancelled.
        handlers << [&](QWidget *w) {
            auto *fd = qobject_cast<QFileDialog *>(w);
            QVERIFY(fd);
            fd->reject();
        };
    }
    ModalSequence modals(handlers);
    QVERIFY(trigger(u"M_CsvOut"_s));
    QCOMPARE(modals.handled(), handlers.size());

    const QStringList csvs = QDir(dir()).entryList({u"*.csv"_s}, QDir::Files);
    if (!caseBlind) {
        QCOMPARE(readFile(dir() + u"Memo.CSV"_s), memo);
        QCOMPARE(readFile(dir() + u"memo.csv"_s), exported(cards, CsvEncoding::Utf8Bom));
        QCOMPARE(csvs.size(), 2);
    } else {
        // One file, whichever spelling it keeps.
        QCOMPARE(csvs.size(), 1);
        QCOMPARE(readFile(dir() + csvs.first()),
                 replace ? exported(cards, CsvEncoding::Utf8Bom) : memo);
    }
}

// Supplies main() with a QApplication, which the windows need. The moc output is included after it
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestCardCsvWindows)
#include "tst_cardcsvwindows.moc"
