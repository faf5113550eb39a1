/*
 * Drives the three text exports through the main window and Form3, then checks the prompts shown,
 * the bytes written and the number of files left in the data directory. A typical test starts the
 * window on the cards from someCards(), queues an answer in m_prompter and calls startExport().
 * Answers, callbacks and disk faults must be in place before that call, because the question is
 * asked and the file written inside it. The failure tests also hand m_faulty to start(), so that
 * the session's disk calls can be made to fail. One test uses real message boxes in place of the
 * scripted prompter.
 */
#include "common/FaultyDisk.h"
#include "common/Fixtures.h"
#include "common/ScriptedPrompter.h"
#include "common/WindowHarness.h"
#include "export/KfList.h"
#include "export/KfTxt.h"
#include "lists/ListLine.h"
#include "lists/ListLineSeams.h"
#include "mainwin/Form1.h"
#include "records/DataFile.h"
#include "records/Session.h"
#include "widgets/AppSetup.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Storing this text in Field::KfMark registers a card. No length is passed, so fromUtf16 reads up
// to a terminating zero.
const QString Mark = QString::fromUtf16(KfFilterText);
const QString Title = u"ファイル作成確認"_s;

// The values index Questions and FileNames, so all three must keep the same order. They travel
// through the data tables as int and are cast back.
enum ExportFile { AllCards, KfText, KfCsv };

// Compared in full with the prompt, so the space before each \r\n counts.
const QString Questions[] = {
    u"ケルファのデーターをテキストファイルに \r\nファイル名＝ Kf.txt で書き出します。"_s,
    u"ＫＦ登録馬一覧をテキストファイルに \r\nファイル名＝ KF登録馬.TXT で書き出します。"_s,
    u"ＫＦ登録馬一覧をＣＳＶ形式ファイルに \r\nファイル名＝ KF登録馬.CSV で書き出します。"_s,
};

// Names as found on disk. Their case differs from the names in the questions, which matters on a
// case-sensitive file system.
const QString FileNames[] = {u"KF.TXT"_s, u"KF登録馬.txt"_s, u"KF登録馬.csv"_s};

// Cards 1 and 3 are registered for KF; card 2 has an empty name.
std::vector<HorseRec> someCards()
{
    // The vector is in record order: index i is record i + 1, so cards[2] is card 3.
    const FieldTexts mare = {{Field::SexAge, u"牝５"_s}};
    return {kfCard(u"ネシドルリィー"_s, u"Pako"_s, mare), card(QString(), u"誰か"_s, mare),
            kfCard(u"Bering"_s, u"山田太郎"_s, mare)};
}

} // namespace

// Qt Test calls init() and cleanup() around each data row, and a slot ending in _data supplies the
// rows for the slot it is named after. QObject must stay the first base, as moc requires.
class TestExportWindows : public QObject, protected WindowHarness
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void yesWritesTheFile_data();
    void yesWritesTheFile();
    void noLeavesEveryFileAlone_data();
    void noLeavesEveryFileAlone();
    void realQuestionBoxTakesEnterAsYes();
    void failedExportKeepsTheEarlierFile_data();
    void failedExportKeepsTheEarlierFile();
    void unreadCardIsReportedAfterTheExport();

private:
    // The name is appended directly, so dir() has to end in a separator.
    QString path(ExportFile e) const { return dir() + FileNames[e]; }
    QWidget *form3() const { return visibleWindow(u"Form3"_s); }
    // Opens the KF list (once) and presses the button, or chooses the menu
    // command, that starts export `e`.
    void startExport(ExportFile e);
    void writeEarlierFiles();
};

void TestExportWindows::initTestCase()
{
    registerFontSubstitutions();
}

void TestExportWindows::init()
{
    setUpWindowTest();
}

void TestExportWindows::cleanup()
{
    tearDownWindowTest();
}

void TestExportWindows::startExport(ExportFile e)
{
    // A failing QVERIFY in this helper returns from the helper alone; the caller carries on with
    // the failure recorded.
    if (e == AllCards) {
        QVERIFY(trigger(u"M_kakidasi"_s));
        return;
    }
    // An open Form3 is used as it stands. yesWritesTheFile() depends on this: it opens the list,
    // changes card 2, and expects the list from before the change.
    if (!form3())
        QVERIFY(trigger(u"M_Kf"_s));
    QVERIFY(form3());
    QTest::mouseClick(child<QPushButton>(form3(), e == KfText ? u"Command1"_s : u"Command2"_s),
                      Qt::LeftButton);
}

void TestExportWindows::writeEarlierFiles()
{
    // Each file gets different content, so an export that touches the wrong one shows up.
    for (ExportFile e : {AllCards, KfText, KfCsv})
        writeFile(path(e), QByteArray("earlier export of ") + FileNames[e].toUtf8());
}

void TestExportWindows::yesWritesTheFile_data()
{
    QTest::addColumn<int>("which");
    QTest::addColumn<bool>("anyRegistered");
    QTest::newRow("all cards") << int(AllCards) << true;
    QTest::newRow("KF list as text") << int(KfText) << true;
    QTest::newRow("KF list as CSV") << int(KfCsv) << true;
    QTest::newRow("empty KF list as text") << int(KfText) << false;
    QTest::newRow("empty KF list as CSV") << int(KfCsv) << false;
}

void TestExportWindows::yesWritesTheFile()
{
    QFETCH(int, which);
    QFETCH(bool, anyRegistered);
    const auto e = ExportFile(which);

    std::vector<HorseRec> cards = someCards();
    if (!anyRegistered) {
        for (HorseRec &r : cards)
            r.setBlank(Field::KfMark);
    }
    QVERIFY(start(cards));
    // An earlier, longer export is replaced, not written over.
    writeFile(path(e), QByteArray(4000, 'x'));

    // The KF lists go out as the window built them: card 2 registered after
    // the window opened is not in them.
    if (e != AllCards) {
        QVERIFY(trigger(u"M_Kf"_s));
        HorseRec late = cards[1];
        late.setText(Field::KfMark, Mark);
        // In the rows with no registered cards, this makes card 2 the only one registered on file,
        // yet the text export is still expected to be 0 bytes.
        QVERIFY(m_w->session().file.write(2, late));
        QVERIFY(m_w->session().file.sync());
    }
    m_prompter->answers = {Prompter::Answer::Yes};
    startExport(e);

    // Exactly one prompt means success brings no further message. The check also guards the
    // asked[0] below, since QCOMPARE returns on failure.
    QCOMPARE(m_prompter->asked.size(), 1);
    const ScriptedPrompter::Asked &q = m_prompter->asked[0];
    QCOMPARE(q.title, Title);
    QCOMPARE(q.text, Questions[e]);
    QCOMPARE(q.icon, Prompter::Icon::Question);
    QCOMPARE(q.defaultAnswer, Prompter::Answer::Yes);

    QByteArray expected;
    if (e == AllCards) {
        // Through the window's own data file: a second open of KF.DAT is
        // refused while the window holds it.
        HorseRec rec;
        Session &s = m_w->session();
        expected = *KfTxtExport(s.disk, s.DataDir, s.file, 3, rec).bytes();
        // Ties the computed bytes to one record per card, with the unregistered card 2 included.
        QCOMPARE(expected.size(), 3 * TextLineRecSize);
    } else {
        QStringList lines;
        QStringList exportLines;
        if (anyRegistered) {
            // List lines carry the record number, not the position in the list, so the second line
            // has 3.
            lines = QStringList{listLine(cards[0], 1), listLine(cards[2], 3)};
            exportLines = QStringList{kfExportLine(cards[0]), kfExportLine(cards[2])};
        }
        expected = e == KfText ? kfListTxtBytes(lines) : kfListCsvBytes(lines, exportLines);
        if (e == KfText && !anyRegistered)
            QCOMPARE(expected.size(), 0);
    }
    // The two files counted below are KF.DAT and the export itself.
    QCOMPARE(readFile(path(e)), expected);
    // Nothing left over from the temporary file.
    QCOMPARE(QDir(dir()).entryList(QDir::Files).size(), 2);
}

void TestExportWindows::noLeavesEveryFileAlone_data()
{
    QTest::addColumn<int>("which");
    QTest::newRow("all cards") << int(AllCards);
    QTest::newRow("KF list as text") << int(KfText);
    QTest::newRow("KF list as CSV") << int(KfCsv);
}

void TestExportWindows::noLeavesEveryFileAlone()
{
    QFETCH(int, which);
    QVERIFY(start(someCards()));
    writeEarlierFiles();
    const QByteArray kfDat = readFile(dir() + u"KF.DAT"_s);
    QMap<QString, QByteArray> before;
    for (ExportFile e : {AllCards, KfText, KfCsv})
        before[FileNames[e]] = readFile(path(ExportFile(e)));

    m_prompter->answers = {Prompter::Answer::No};
    startExport(ExportFile(which));

    QCOMPARE(m_prompter->asked.size(), 1);
    QCOMPARE(m_prompter->asked[0].text, Questions[which]);
    for (ExportFile e : {AllCards, KfText, KfCsv})
        QCOMPARE(readFile(path(e)), before[FileNames[e]]);
    QCOMPARE(readFile(dir() + u"KF.DAT"_s), kfDat);
    // KF.DAT and the three earlier exports.
    QCOMPARE(QDir(dir()).entryList(QDir::Files).size(), 4);
}

void TestExportWindows::realQuestionBoxTakesEnterAsYes()
{
    writeRecords(dir(), someCards());
    QVERIFY(startWithMessageBoxes());

    // Set up before trigger(), because the checks after that call take the question as already
    // answered.
    NextMessageBox question([&](QMessageBox *mb) {
        QCOMPARE(mb->windowTitle(), Title);
        QCOMPARE(mb->text(), Questions[AllCards]);
        QCOMPARE(mb->icon(), QMessageBox::Question);
        QCOMPARE(mb->standardButtons(), QMessageBox::Yes | QMessageBox::No);
        QCOMPARE(mb->defaultButton(), mb->button(QMessageBox::Yes));
    });
    QVERIFY(trigger(u"M_kakidasi"_s));
    QVERIFY(question.seen());
    QVERIFY(!QApplication::activeModalWidget());
    // The size alone shows that the answer counted as Yes; yesWritesTheFile() compares the
    // content.
    QCOMPARE(readFile(path(AllCards)).size(), 3 * TextLineRecSize);
}

// The rows put a fault at opening, writing and replacing, and all expect the same outcome. The
// LostWrite rows need the export to notice the damage before it replaces the earlier file.
void TestExportWindows::failedExportKeepsTheEarlierFile_data()
{
    QTest::addColumn<int>("which");
    QTest::addColumn<int>("op");
    QTest::addColumn<int>("fault");

    const int replace = int(FaultyDisk::Op::Replace);
    const int write = int(FaultyDisk::Op::Write);
    const int open = int(FaultyDisk::Op::Open);
    const int fail = int(FaultyDisk::Fault::Fail);
    const int lost = int(FaultyDisk::Fault::LostWrite);
    QTest::newRow("all cards, rename refused") << int(AllCards) << replace << fail;
    QTest::newRow("all cards, half written behind our back") << int(AllCards) << write << lost;
    QTest::newRow("KF text, cannot be created") << int(KfText) << open << fail;
    QTest::newRow("KF text, write fails") << int(KfText) << write << fail;
    QTest::newRow("KF CSV, rename refused") << int(KfCsv) << replace << fail;
    QTest::newRow("KF CSV, half written behind our back") << int(KfCsv) << write << lost;
}

void TestExportWindows::failedExportKeepsTheEarlierFile()
{
    QFETCH(int, which);
    QFETCH(int, op);
    QFETCH(int, fault);
    const auto e = ExportFile(which);

    QVERIFY(start(someCards(), m_faulty.get()));
    writeEarlierFiles();
    const QByteArray earlier = readFile(path(e));
    // The list is opened before the fault is injected, so that no disk call made while opening it
    // can use the fault up.
    if (e != AllCards) {
        QVERIFY(trigger(u"M_Kf"_s));
        QCOMPARE(form3()->findChild<QListView *>(u"List1"_s)->model()->rowCount(), 2);
    }
    m_faulty->inject(FaultyDisk::Op(op), 1, FaultyDisk::Fault(fault));
    m_prompter->answers = {Prompter::Answer::Yes};
    // The hourglass is up while the file is written and gone before the
    // message comes, which it would otherwise sit over.
    bool cursorAtWrite = false;
    // Both flags start at the value that fails the test, so a callback that never runs is caught.
    bool cursorAtMessage = true;
    m_faulty->onCall = [&](FaultyDisk::Op called) {
        if (called == FaultyDisk::Op(op))
            cursorAtWrite = QApplication::overrideCursor() != nullptr;
    };
    // Runs at the question and again at the failure message; the last value is the one checked.
    m_prompter->onPrompt = [&] { cursorAtMessage = QApplication::overrideCursor() != nullptr; };
    startExport(e);
    // The callbacks hold references to locals, so they are cleared before the first check that
    // could return early.
    m_faulty->onCall = nullptr;
    m_prompter->onPrompt = nullptr;
    QVERIFY(cursorAtWrite);
    QVERIFY(!cursorAtMessage);
    QVERIFY(!QApplication::overrideCursor());

    // The question, then one message at the end naming the file.
    QCOMPARE(m_prompter->asked.size(), 2);
    const ScriptedPrompter::Asked &m = m_prompter->asked[1];
    QCOMPARE(m.icon, Prompter::Icon::Critical);
    QVERIFY2(m.text.contains(QDir::toNativeSeparators(path(e))), qPrintable(m.text));
    QVERIFY2(m.text.contains(u"書き出せませんでした"_s), qPrintable(m.text));
    QCOMPARE(readFile(path(e)), earlier);
    QCOMPARE(QDir(dir()).entryList(QDir::Files).size(), 4);
}

void TestExportWindows::unreadCardIsReportedAfterTheExport()
{
    const std::vector<HorseRec> cards = someCards();
    QVERIFY(start(cards, m_faulty.get()));
    // The block read fails, and so does card 1 read on its own.
    m_faulty->inject(FaultyDisk::Op::Read, 1);
    // Reads 1 and 2 must be the export's own, so nothing may read the disk between here and
    // startExport().
    m_faulty->inject(FaultyDisk::Op::Read, 2);
    m_prompter->answers = {Prompter::Answer::Yes};
    startExport(AllCards);

    QCOMPARE(m_prompter->asked.size(), 2);
    QCOMPARE(m_prompter->asked[1].icon, Prompter::Icon::Critical);
    QVERIFY2(m_prompter->asked[1].text.contains(u"レコード番号 1"_s),
             qPrintable(m_prompter->asked[1].text));
    // The other cards are exported; card 1's line is blank.
    QByteArray expected;
    // The blank line is a full record, which keeps the later cards in place: card 3 still starts
    // at 2 * TextLineRecSize.
    appendTextLineRec(card(QString()), expected);
    appendTextLineRec(cards[1], expected);
    appendTextLineRec(cards[2], expected);
    QCOMPARE(readFile(path(AllCards)), expected);
    // The card on show is as it was.
    QCOMPARE(m_w->session().CurRec, qint16(1));
}

// The class is declared in a .cpp file, so its moc output has to be included here, after the
// class.
QTEST_MAIN(TestExportWindows)
#include "tst_exportwindows.moc"
