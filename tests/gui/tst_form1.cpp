/*
 * Drives the real main window and checks what a user would find: what its controls show, what the
 * prompter was asked and which bytes KF.DAT holds. Most tests write cards into a folder of their
 * own, start the window, type into boxes and save, then read the file back; the order matters,
 * because the window counts the cards when it loads. Faults are injected on the disk just before
 * the step that is to meet them, so that earlier reads and writes do not use them up. The shared
 * window, prompter and folder come from the harness and are set up afresh for each data row. The
 * last tests run a copy of the built program instead, since the lock between two running copies
 * needs real processes.
 */
#include "common/FaultyDisk.h"
#include "common/Fixtures.h"
#include "common/ScriptedPrompter.h"
#include "common/WindowHarness.h"
#include "mainwin/Form1.h"
#include "records/DataFile.h"
#include "records/Session.h"
#include "records/SingleInstance.h"
#include "widgets/AppSetup.h"
#include "widgets/Pictures.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGroupBox>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QtTest/qtestspontaneevent.h>

#include <memory>

using namespace Qt::StringLiterals;

// The table of unchangedSaveWritesTheSameBytes carries whole records as a column, and Qt Test
// keeps its column values by metatype.
Q_DECLARE_METATYPE(HorseRec)

class TestForm1 : public QObject, protected WindowHarness
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void startupVisibility_data();
    void startupVisibility();
    void menuTree();
    void menuCommands_data();
    void menuCommands();
    void startupState();
    void designFaces_data();
    void designFaces();
    void recordCommandsAtStartup_data();
    void recordCommandsAtStartup();
    void comboBoxes_data();
    void comboBoxes();
    void typingNeverAddsToTheList();
    void tabOrder();
    void pictures();
    void japaneseTranslation();

    void loadFailure_data();
    void loadFailure();
    void displayShowsFieldsAsStored();
    void unchangedSaveWritesTheSameBytes_data();
    void unchangedSaveWritesTheSameBytes();
    void typedCardIsStored();
    void textIsCutAtTheFieldWidth_data();
    void textIsCutAtTheFieldWidth();
    void blankNameSavesNothing_data();
    void blankNameSavesNothing();
    void thirdSaveEnablesRecordCommands();
    void registrationDateIsKept();
    void labelsShowMarkupAsText();
    void unreadableCardKeepsTheScreen();

    void failedSaveKeepsFileAndScreen_data();
    void failedSaveKeepsFileAndScreen();
    void failedFlushKeepsTheWrittenCardOnShow_data();
    void failedFlushKeepsTheWrittenCardOnShow();
    void saveErrorInARealMessageBox();
    void failedRecountIsReported();
    void appendBeyondTheLimitIsRefused();
    void lastRecordBelowTheLimitIsAppended();
    void saveAfterAnotherProgramChangedTheFile_data();
    void saveAfterAnotherProgramChangedTheFile();
    void saveWhereAnotherProgramPutAnotherCard_data();
    void saveWhereAnotherProgramPutAnotherCard();

    void enterInTheBoxes_data();
    void enterInTheBoxes();
    void inputMethodPerBox_data();
    void inputMethodPerBox();

    void closeBoxIsRefused();
    void exitClosesEverythingAndDiscardsEdits();
    void secondInstanceBringsTheFirstForward();
    void comeForwardRestoresAndActivates();
    void lockLeftByACrashIsTakenOver_data();
    void lockLeftByACrashIsTakenOver();
};

// Runs once, before the first test, so the substitutions are in place before a window is made;
// startupState checks the faces that its labels and boxes resolve to.
void TestForm1::initTestCase()
{
    registerFontSubstitutions();
}

// Runs before each data row, not once per test function, so a row never sees the file or window of
// the row before it. With the day pinned, the save tests can compare the stored RegDate and
// ModDate with pinnedText whatever day they run on.
void TestForm1::init()
{
    setUpWindowTest();
    m_today = pinnedDay;
}

void TestForm1::cleanup()
{
    tearDownWindowTest();
}

// ---- The window at start-up ------------------------------------------------

void TestForm1::startupVisibility_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("visible");
    const QStringList shown{
        u"Frame4"_s,   u"Label1"_s,     u"Text1"_s,       u"Command4"_s,    u"Command2"_s,
        u"Command3"_s, u"Command5"_s,   u"Command7"_s,    u"Frame1"_s,      u"Frame3"_s,
        u"Frame2"_s,   u"Command6"_s,   u"Command1"_s,    u"Label6"_s,      u"Combo6"_s,
        u"Label7"_s,   u"Combo7"_s,     u"Label15"_s,     u"Label16"_s,     u"Label17"_s,
        u"Label18"_s,  u"Label14"_s,    u"Combo1"_s,      u"Combo2"_s,      u"Combo3"_s,
        u"Text5"_s,    u"Text12"_s,     u"Combo4"_s,      u"Text6"_s,       u"Text7"_s,
        u"Text8"_s,    u"Combo10"_s,    u"Frame5"_s,      u"Command26"_s,   u"Command27"_s,
        u"Text24"_s,   u"Label21(9)"_s, u"Label21(10)"_s, u"Label21(11)"_s, u"Text11"_s,
        u"Text13"_s,   u"Text14"_s,     u"Text15"_s,      u"Text16"_s,      u"Text17"_s,
        u"Text18"_s,   u"Text19"_s,     u"Text20"_s,      u"Text21"_s,      u"Text22"_s,
        u"Label2"_s,   u"Text2"_s,      u"Label8"_s,      u"Text23"_s,      u"Label3"_s,
        u"Text3"_s,    u"Label4"_s,     u"Text4"_s,
    };
    // Names of the foal view's boxes and its way back, Command8. The loops below add the members
    // of the control arrays, whose names carry an index.
    QStringList hidden{u"Command8"_s, u"Combo5"_s, u"Combo8"_s,
                       u"Combo9"_s,   u"Text9"_s,  u"Text10"_s};
    for (int i = 0; i <= 9; ++i)
        QTest::addRow("Label5(%d) shown", i) << u"Label5(%1)"_s.arg(i) << true;
    // The array is split between the two views: Label21(0) to Label21(8) belong to the foal view
    // and start hidden, while Label21(9) to Label21(11) stand in the list of shown controls above.
    for (int i = 0; i <= 8; ++i)
        hidden << u"Label21(%1)"_s.arg(i);
    for (int i = 0; i <= 2; ++i)
        hidden << u"Option1(%1)"_s.arg(i);
    // Command9 to Command25 start hidden, 17 rows; Command26 and Command27 are in the shown list,
    // so the range must stop at 25.
    for (int i = 9; i <= 25; ++i)
        hidden << u"Command%1"_s.arg(i);
    for (const QString &n : shown)
        QTest::addRow("%s shown", qPrintable(n)) << n << true;
    for (const QString &n : hidden)
        QTest::addRow("%s hidden", qPrintable(n)) << n << false;
}

void TestForm1::startupVisibility()
{
    QFETCH(QString, name);
    QFETCH(bool, visible);
    QVERIFY(start());
    // The harness has the window make a foal view control that does not exist yet. A row such as
    // Combo5 therefore checks that the control, once made, stays hidden while the registered-horse
    // view is up; it does not check that start-up left it unmade.
    QCOMPARE(find<QWidget>(name)->isVisible(), visible);
}

// Checks the order of the menus by object name, one level deep. The entries under M_UnsavedEdits,
// such as M_AskSave, are not walked here; only menuCommands looks them up, so a change to that
// submenu's order goes unnoticed by this test.
void TestForm1::menuTree()
{
    QVERIFY(start());
    const QList<std::pair<QString, QStringList>> expected{
        {u"M_File"_s,
         {u"M_kakidasi"_s, u"M_CsvOut"_s, u"M_CsvIn"_s, u"M_DataFolder"_s, u"M_Restore"_s,
          u"M_Insatu"_s, u"M_CardPdf"_s, u"M_Dmy1"_s, u"M_UnsavedEdits"_s, u"M_Dmy10"_s,
          u"M_End"_s}},
        {u"M_Hyoji"_s,
         {u"M_Hyoitiran"_s, u"M_Kensaku"_s, u"M_Itiranhyo"_s, u"M_Sanku"_s, u"M_TitiCard"_s,
          u"M_Dmy7"_s, u"M_Kf"_s, u"M_KfC"_s, u"M_Dmy9"_s, u"M_kouma"_s, u"M_touroku"_s}},
        {u"M_Hensyu"_s,
         {u"M_Return"_s, u"M_Dmy2"_s, u"M_Cut"_s, u"M_Copy"_s, u"M_Paste"_s, u"M_Dmy5"_s,
          u"M_Sort"_s}},
        {u"M_Sakusei"_s, {u"M_Sinki"_s, u"M_Dmy3"_s, u"M_Delete"_s}},
        {u"M_Help"_s, {u"M_AddHelp"_s, u"M_AddRead"_s, u"M_Dmy8"_s, u"M_Ver"_s}},
    };
    const QList<QAction *> bar = m_w->menuBar()->actions();
    // Checked before the loop because expected is indexed with the menu bar's own positions: a
    // surplus menu would read past the end of the list. A failed QCOMPARE leaves the function, so
    // the loop is not reached.
    QCOMPARE(bar.size(), expected.size());
    for (int i = 0; i < bar.size(); ++i) {
        QCOMPARE(bar[i]->objectName(), expected[i].first);
        QStringList names;
        for (QAction *a : bar[i]->menu()->actions()) {
            names << a->objectName();
            // Holds in both directions: a separator must have a name beginning with M_Dmy, and an
            // entry with such a name must be a separator. A new separator left unnamed fails here
            // before the list of names is compared.
            QCOMPARE(a->isSeparator(), a->objectName().startsWith(u"M_Dmy"_s));
        }
        QCOMPARE(names, expected[i].second);
    }
}

// The states are those of a window on an empty file. M_KfC, M_Sort and M_Delete are off because
// there are too few cards, and recordCommandsAtStartup shows the same three turn on at three
// cards. M_touroku is off as well but does not follow the count in that test.
void TestForm1::menuCommands_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<bool>("enabled");
    const std::tuple<const char *, QString, bool> rows[] = {
        {"M_File", u"ファイル(&F)"_s, true},
        {"M_kakidasi", u"テキスト出力(&T)"_s, true},
        {"M_CsvOut", u"表計算用 CSV に書き出す(&C)…"_s, true},
        {"M_CsvIn", u"CSV から取り込む(&I)…"_s, true},
        {"M_DataFolder", u"データフォルダを開く(&O)"_s, true},
        {"M_Restore", u"バックアップから戻す(&B)…"_s, true},
        {"M_Insatu", u"カードを印刷(&P)…"_s, true},
        {"M_CardPdf", u"カードを PDF に書き出す(&D)…"_s, true},
        {"M_UnsavedEdits", u"保存していない変更(&K)"_s, true},
        {"M_AskSave", u"確認する(&A)"_s, true},
        {"M_SaveUnasked", u"確認せずに保存する(&S)"_s, true},
        {"M_DropUnasked", u"確認せずに破棄する(&D)"_s, true},
        {"M_End", u"終了(&X)"_s, true},
        {"M_Hyoji", u"表示(&V)"_s, true},
        {"M_Hyoitiran", u"一覧表示(&I)"_s, true},
        {"M_Kensaku", u"検索表示(&F)"_s, true},
        {"M_Itiranhyo", u"カード一覧表(&L)"_s, true},
        {"M_Sanku", u"産駒(&S)"_s, true},
        {"M_TitiCard", u"父のカード(&P)"_s, true},
        {"M_Kf", u"KF登録馬表示(&B)"_s, true},
        {"M_KfC", u"KF登録馬全抹消(&C)"_s, false},
        {"M_kouma", u"仔馬情報(&K)"_s, true},
        {"M_touroku", u"登録馬情報(&T)"_s, false},
        {"M_Hensyu", u"編集(&E)"_s, true},
        {"M_Return", u"元に戻す(&U)"_s, true},
        {"M_Cut", u"切り取り(&T)"_s, true},
        {"M_Copy", u"コピー(&C)"_s, true},
        {"M_Paste", u"貼付け(&P)"_s, true},
        {"M_Sort", u"ソート(&S)"_s, false},
        {"M_Sakusei", u"作成(&C)"_s, true},
        {"M_Sinki", u"新規登録(&N)"_s, true},
        {"M_Delete", u"削除(&D)"_s, false},
        {"M_Help", u"ヘルプ(&H)"_s, true},
        {"M_AddHelp", u"ヘルプ(&H)"_s, true},
        {"M_AddRead", u"Readmeテキスト(&R)"_s, true},
        {"M_Ver", u"バージョン情報(&V)"_s, true},
    };
    for (const auto &[name, caption, enabled] : rows)
        QTest::newRow(name) << QString::fromLatin1(name) << caption << enabled;
}

void TestForm1::menuCommands()
{
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QFETCH(bool, enabled);
    QVERIFY(start());
    QAction *a = action(qPrintable(name));
    QCOMPARE(a->text(), caption);
    QCOMPARE(a->isEnabled(), enabled);
}

void TestForm1::startupState()
{
    QVERIFY(start());
    // The application has no focus widget until one of its windows is active, so the focus check
    // below would fail at random if it did not wait for this.
    m_w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_w));

    QCOMPARE(m_w->windowTitle(), u"ケルファ"_s);
    QCOMPARE(QApplication::focusWidget(), box("Text1"));
    // The counter reads card on show / cards in the file. With an empty file the window stands at
    // the new-card position, one past the last card: CurRec 1 and RecCount 0 give 1/0.
    QCOMPARE(find<QLabel>("Label14")->text(), u"1/0"_s);
    QCOMPARE(m_w->session().CurRec, qint16(1));
    QCOMPARE(m_w->session().RecCount, qint16(0));
    // Nothing wrote a data file before start(), so finding one shows that loading makes an empty
    // KF.DAT in a folder without it.
    QVERIFY(QFile::exists(kfDat()));
    for (const auto &[field, name] : boundBoxes)
        QVERIFY2(shownText(box(name)).isEmpty(), name);
    QVERIFY(find<QLabel>("Label16")->text().isEmpty());
    QVERIFY(find<QLabel>("Label18")->text().isEmpty());
    for (QRadioButton *o : m_w->findChildren<QRadioButton *>())
        QVERIFY(!o->isChecked());

    // The designed client area under the menu bar; fixed, with no maximise
    // button, at the screen's top left corner.
    QCOMPARE(m_w->centralWidget()->size(), QSize(504, 436));
    QCOMPARE(m_w->minimumSize(), m_w->maximumSize());
    QVERIFY(!(m_w->windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(m_w->windowFlags() & Qt::WindowMinimizeButtonHint);
    QVERIFY(m_w->windowFlags() & Qt::WindowCloseButtonHint);
    QCOMPARE(m_w->frameGeometry().topLeft(), m_w->screen()->availableGeometry().topLeft());
    QCOMPARE(box("Command4")->geometry(), QRect(248, 8, 33, 33));
    QCOMPARE(box("Label14")->geometry(), QRect(296, 80, 72, 17));
    QCOMPARE(box("Text4")->geometry(), QRect(80, 64, 305, 18));
    QCOMPARE(box("Text4")->parentWidget(), box("Frame2"));
    QCOMPARE(box("Text24")->parentWidget(), box("Frame5"));
    QVERIFY(!box("Text24")->isEnabled());

    // The designed faces resolve to their stand-ins, not to a Latin face.
    QCOMPARE(QFontInfo(box("Label1")->font()).family(), u"IPAMincho"_s);
    QCOMPARE(QFontInfo(box("Text1")->font()).family(), u"IPAPGothic"_s);
    QVERIFY(QFontInfo(box("Label14")->font()).bold());
    // Each asks for an installed face: one asked for by a name that is not
    // installed makes Qt search fontconfig's whole list for every script of
    // its texts, most of the start-up.
    const QStringList installed = QFontDatabase::families();
    for (QWidget *w : m_w->findChildren<QWidget *>()) {
        const QString family = w->font().family();
#ifdef Q_OS_WIN
        // The menus are windows of their own and take the platform's menu
        // font, not the main window's; on Windows that may be an alias
        // ("Sans Serif" under the offscreen platform, the system's menu
        // face under its own). Windows finds its fonts without fontconfig's
        // search, and the program asks for none of these.
        if (w->isWindow() && family == QApplication::font(w).family())
            continue;
#endif
        QVERIFY2(installed.contains(family, Qt::CaseInsensitive),
                 qPrintable(w->objectName() + u": "_s + family));
    }

    // Every label shows its text as plain characters.
    for (QLabel *l : m_w->findChildren<QLabel *>())
        QVERIFY2(l->textFormat() == Qt::PlainText, qPrintable(l->objectName()));

    // A picture for a human to compare with the design.
    QVERIFY(m_w->grab().save(picturePath(KELPHA_BUILD_DIR, QStringLiteral("form1.png"))));
}

void TestForm1::designFaces_data()
{
    QTest::addColumn<QString>("family");
    QTest::addColumn<QString>("face");
    QTest::newRow("ＭＳ 明朝 stands as IPAMincho") << MinchoFamily << u"IPAMincho"_s;
    QTest::newRow("ＭＳ Ｐゴシック stands as IPAPGothic") << PGothicFamily << u"IPAPGothic"_s;
    QTest::newRow("ＭＳ ゴシック stands as IPAGothic") << GothicFamily << u"IPAGothic"_s;
    QTest::newRow("the vertical face stands as IPAPGothic")
        << PGothicVerticalFamily << u"IPAPGothic"_s;
    QTest::newRow("an installed face is kept") << u"DejaVu Sans"_s << u"DejaVu Sans"_s;
    QTest::newRow("a face without stand-ins is kept") << u"Nowhere Sans"_s << u"Nowhere Sans"_s;
}

void TestForm1::designFaces()
{
    QFETCH(QString, family);
    QFETCH(QString, face);
    // Nowhere Sans is a name that no system is expected to have, and its row wants the asked name
    // back unchanged. Without the exemption that row would be skipped everywhere; the other rows
    // need their face installed to mean anything.
    if (!QFontDatabase::families().contains(face) && face != u"Nowhere Sans"_s)
        QSKIP("the face is not installed here");
    QCOMPARE(designFace(family), face);
    // A size with a fraction is used on purpose: pointSizeF() below must give 9.75 back, where a
    // size kept in whole points would have lost the quarter.
    const QFont font = designFont(family, 9.75, true);
    QCOMPARE(font.family(), face);
    QCOMPARE(font.pointSizeF(), 9.75);
    QVERIFY(font.bold());
}

void TestForm1::recordCommandsAtStartup_data()
{
    QTest::addColumn<int>("cards");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("one card") << 1 << false;
    QTest::newRow("two cards are not enough") << 2 << false;
    QTest::newRow("three cards") << 3 << true;
}

void TestForm1::recordCommandsAtStartup()
{
    QFETCH(int, cards);
    QFETCH(bool, enabled);
    QStringList names;
    // The names count from zero, so the first card is Horse0, which the test expects in Text1
    // after loading. Three cards make the counter 1/3.
    for (int i = 0; i < cards; ++i)
        names << u"Horse%1"_s.arg(i);
    writeCards(dir(), names);
    QVERIFY(start());
    QCOMPARE(find<QLabel>("Label14")->text(), u"1/%1"_s.arg(cards));
    QCOMPARE(shownText(box("Text1")).trimmed(), u"Horse0"_s);
    for (const char *name : {"M_Delete", "M_Sort", "M_KfC"})
        QCOMPARE(action(name)->isEnabled(), enabled);
}

void TestForm1::comboBoxes_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("last");
    QTest::newRow("Combo1") << u"Combo1"_s << 18 << u"牡４"_s << u"騙９"_s;
    QTest::newRow("Combo2") << u"Combo2"_s << 5 << u"逃げ"_s << u"自在"_s;
    QTest::newRow("Combo3") << u"Combo3"_s << 42 << u"岡部"_s << u"勅使河原"_s;
    QTest::newRow("Combo4") << u"Combo4"_s << 4 << u"ＰＳ"_s << u"ＳＳ"_s;
    QTest::newRow("Combo5") << u"Combo5"_s << 4 << u"3"_s << u"6"_s;
    QTest::newRow("Combo6") << u"Combo6"_s << 240 << u"アーティアス"_s << u"Woodman"_s;
    QTest::newRow("Combo7") << u"Combo7"_s << 240 << u"アーティアス"_s << u"Woodman"_s;
    QTest::newRow("Combo8") << u"Combo8"_s << 12 << u"1"_s << u"12"_s;
    QTest::newRow("Combo9") << u"Combo9"_s << 4 << u"1"_s << u"4"_s;
    QTest::newRow("Combo10") << u"Combo10"_s << 2 << u"シャドーロール"_s << u"ブリンカー"_s;
}

void TestForm1::comboBoxes()
{
    QFETCH(QString, name);
    QFETCH(int, count);
    QFETCH(QString, first);
    QFETCH(QString, last);
    QVERIFY(start());
    // Combo5, Combo8 and Combo9 are foal view boxes, so looking them up here has them made, and
    // their lists are checked although that view is never shown.
    auto *c = find<QComboBox>(qPrintable(name));
    QVERIFY(c->isEditable());
    QCOMPARE(c->insertPolicy(), QComboBox::NoInsert);
    QVERIFY(!c->completer());
    QCOMPARE(c->count(), count);
    QCOMPARE(c->itemText(0), first);
    // Entries are numbered from zero: Combo1 with 18 entries has its last at 17. The count is
    // compared first, so a list with a wrong length fails there and not on a text that happens to
    // differ.
    QCOMPARE(c->itemText(count - 1), last);
}

// Types a beginning of a listed name, then a whole name in another case, and confirms it with
// Return and Tab, the two keys at which an editable combo box could complete, swap or insert the
// text. The count of 240 must not move.
void TestForm1::typingNeverAddsToTheList()
{
    QVERIFY(start());
    m_w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_w));
    auto *c = find<QComboBox>("Combo6");
    c->setFocus();
    // The first letters of a listed name are not completed to it, and a
    // case-insensitive match is not swapped for the listed spelling.
    typeInto(QApplication::focusWidget(), u"Ber"_s);
    QCOMPARE(c->currentText(), u"Ber"_s);
    // The helper replaces what the box holds, as the check below shows: the text becomes "bering"
    // and not "Berbering".
    typeInto(QApplication::focusWidget(), u"bering"_s);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(c->currentText(), u"bering"_s);
    QCOMPARE(c->count(), 240);
    // That Enter pressed the default button, 仔馬情報: back to the view that
    // holds the running style.
    QTest::mouseClick(find<QPushButton>("Command8"), Qt::LeftButton);

    // Picking from the list with the keyboard is what the list is for.
    c->setFocus();
    typeInto(QApplication::focusWidget(), QString());
    auto *runStyle = find<QComboBox>("Combo2");
    runStyle->setFocus();
    // Nothing is chosen in Combo2 at first. The first Down picks entry 0, 逃げ, and the second entry
    // 1, 先行, which is the text expected below.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    QCOMPARE(runStyle->currentText(), u"先行"_s);
    QCOMPARE(runStyle->count(), 5);
}

void TestForm1::tabOrder()
{
    QVERIFY(start());
    m_w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_w));
    // Only the boxes and buttons that are visible at start-up can take part, so foal view boxes
    // are absent from the sequence. The walk ends at Text4; what Tab reaches after it is not
    // checked.
    const char *order[] = {"Text1",  "Combo6",  "Combo7", "Combo1",    "Combo2",
                           "Combo3", "Text5",   "Combo4", "Text6",     "Text7",
                           "Text8",  "Combo10", "Text12", "Command26", "Command27",
                           "Text2",  "Text23",  "Text3",  "Text4"};
    QCOMPARE(QApplication::focusWidget(), box(order[0]));
    for (size_t i = 1; i < std::size(order); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget *expected = box(order[i]);
        QWidget *f = QApplication::focusWidget();
        // An editable combo box contains a line edit that may be the widget holding the focus, so
        // a descendant of the expected box counts as the box itself. The row's name is printed on
        // failure, because the two pointers would tell a reader nothing.
        QVERIFY2(f == expected || expected->isAncestorOf(f), order[i]);
    }
}

// Checks each picture button for an icon without text, for a picture drawn at the pixels of a
// screen with ratio 2, and for a disabled look. The arrows are then told apart by where their ink
// lies, which does not depend on the exact drawing.
void TestForm1::pictures()
{
    QVERIFY(start());
    const std::tuple<const char *, ButtonPicture, QSize> buttons[] = {
        {"Command4", ButtonPicture::JumpBack, QSize(32, 32)},
        {"Command2", ButtonPicture::Previous, QSize(32, 32)},
        {"Command3", ButtonPicture::Next, QSize(32, 32)},
        {"Command5", ButtonPicture::JumpForward, QSize(32, 32)},
        {"Command6", ButtonPicture::NewCard, QSize(25, 25)},
        {"Command1", ButtonPicture::Save, QSize(42, 29)},
    };
    for (const auto &[name, picture, size] : buttons) {
        auto *b = find<QPushButton>(name);
        QVERIFY(b->text().isEmpty());
        QCOMPARE(b->iconSize(), size);
        QVERIFY(!b->icon().isNull());

        // Drawn at the device's pixels on a high-DPI screen, not scaled up.
        const QPixmap hi = buttonPicture(picture).pixmap(size, 2.0);
        // A ratio of 2 doubles the pixels but not the size in the layout: NewCard's 25 by 25 gives
        // a pixmap of 50 by 50 that still counts as 25 by 25 in device-independent units.
        QCOMPARE(hi.size(), size * 2);
        QCOMPARE(hi.deviceIndependentSize().toSize(), size);
        const QImage img = hi.toImage();
        int opaque = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                opaque += qAlpha(img.pixel(x, y)) == 255;
        // At least a twentieth of the picture must be fully opaque, which catches a blank or
        // nearly blank drawing. For a 32 by 32 button at ratio 2 that is 64 * 64 / 20 = 204, so
        // 205 such pixels are enough.
        QVERIFY2(opaque > img.width() * img.height() / 20, name);
        // A disabled button shows a different, greyed picture.
        QVERIFY(buttonPicture(picture).pixmap(size, 1.0, QIcon::Disabled).toImage()
                != buttonPicture(picture).pixmap(size, 1.0).toImage());
    }
    // A triangle pointing left has its broad side, and so most of its ink,
    // in the right half.
    auto inkLeftAndRight = [](ButtonPicture picture) {
        // Adds up alpha values and does not count pixels, so a smoothed edge weighs only as much
        // as it covers. Columns 0 to 15 are left and 16 to 31 right. A full half is at most 16 *
        // 32 * 255 = 130560, well within an int.
        const QImage img = buttonPicture(picture).pixmap(QSize(32, 32), 1.0).toImage();
        std::pair<int, int> ink{0, 0};
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                (x < img.width() / 2 ? ink.first : ink.second) += qAlpha(img.pixel(x, y));
        return ink;
    };
    for (ButtonPicture left : {ButtonPicture::JumpBack, ButtonPicture::Previous}) {
        const auto [l, r] = inkLeftAndRight(left);
        QVERIFY(l < r);
    }
    for (ButtonPicture right : {ButtonPicture::JumpForward, ButtonPicture::Next}) {
        const auto [l, r] = inkLeftAndRight(right);
        QVERIFY(l > r);
    }

    QVERIFY(!m_w->windowIcon().isNull());
    QVERIFY(kelphaIcon().availableSizes().contains(QSize(32, 32)));
    // QIcon does not enlarge a pixmap it holds to reach the size asked for, so getting the full
    // 256 by 256 back shows that the icon really supplies a picture that large.
    const QPixmap large = kelphaIcon().pixmap(QSize(256, 256), 1.0);
    QCOMPARE(large.size(), QSize(256, 256));
    QVERIFY(large.save(picturePath(KELPHA_BUILD_DIR, QStringLiteral("kelpha-icon.png"))));
}

void TestForm1::japaneseTranslation()
{
    if (!QFile::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) + u"/qtbase_ja.qm"_s))
        QSKIP("Qt's Japanese translation is not installed here");
    QVERIFY(installJapaneseTranslation(*qApp));
    // Qt takes the captions of its standard message box buttons from the QPlatformTheme context,
    // so these two lookups stand for what the Yes and No buttons will say, mnemonics included.
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "&Yes"), u"はい(&Y)"_s);
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "&No"), u"いいえ(&N)"_s);
}

// ---- Start-up failures -------------------------------------------------------

void TestForm1::loadFailure_data()
{
    // In the records column, -1 means that no data file is written at all; the missing folder
    // could not hold one. 32768 is one record more than the limit of 32767.
    QTest::addColumn<QString>("subdir");
    QTest::addColumn<qint64>("records");
    QTest::addColumn<bool>("readFails");
    QTest::newRow("the program folder is gone") << u"missing/"_s << qint64(-1) << false;
    QTest::newRow("the file is too large for record numbers")
        << QString() << qint64(32768) << false;
    QTest::newRow("the first card cannot be read") << QString() << qint64(2) << true;
}

void TestForm1::loadFailure()
{
    QFETCH(QString, subdir);
    QFETCH(qint64, records);
    QFETCH(bool, readFails);
    const QString folder = dir() + subdir;
    if (records >= 0)
        writeSparse(folder + u"KF.DAT"_s, records);
    // Injected before the window exists, because load() itself is to meet the fault: the first
    // read it makes is that of the first card.
    if (readFails)
        m_faulty->inject(FaultyDisk::Op::Read, 1);
    // Built by hand and not through start(), since load() has to return false here and the test
    // needs to see that result. The window must have told the user why, once, before it returns.
    m_w = new Form1(folder, *m_prompter, *m_faulty);
    QVERIFY(!m_w->load());
    QCOMPARE(m_prompter->asked.size(), 1);
    const auto &msg = m_prompter->asked.first();
    QCOMPARE(msg.icon, Prompter::Icon::Critical);
    QVERIFY2(msg.text.contains(QDir::toNativeSeparators(folder + u"KF.DAT"_s)),
             qPrintable(msg.text));
    QVERIFY(msg.text.contains(u"ケルファを終了します。"_s));
    // A refused file must be left at its size: 32768 records are neither cut to the limit nor
    // replaced by an empty file. The row with the missing folder has no file to measure.
    if (records >= 0)
        QCOMPARE(QFileInfo(folder + u"KF.DAT"_s).size(), records * HorseRec::Size);
}

// ---- Display and save --------------------------------------------------------

void TestForm1::displayShowsFieldsAsStored()
{
    const HorseRec full = fullCard();
    writeRecords(dir(), {card(u"First"_s), full});
    QVERIFY(start());
    // Moving to a card takes two steps in this order: CurRec is set first, then Hyoji() reads that
    // record and fills the boxes. Setting the number alone leaves the old card on screen.
    m_w->session().CurRec = 2;
    m_w->Hyoji();

    for (const auto &[field, name] : boundBoxes) {
        QString expected = full.text(field);
        // The record stores line breaks as CR LF, while the plain text box gives back its lines
        // parted by a single LF. The expected text is converted so that only this difference is
        // allowed.
        if (field == Field::Pass)
            expected.replace(u"\r\n"_s, u"\n"_s);
        QCOMPARE(shownText(box(name)), expected);
    }
    // Trailing spaces are part of the text: the name's 12 bytes leave 8.
    QCOMPARE(shownText(box("Text1")), u"アーティアス        "_s);
    QCOMPARE(find<QPlainTextEdit>("Text12")->document()->blockCount(), 2);
    QCOMPARE(find<QLabel>("Label16")->text(), u"98/08/31  "_s);
    QCOMPARE(find<QLabel>("Label18")->text(), u"99/01/02  "_s);
    QCOMPARE(find<QLabel>("Label14")->text(), u"2/2"_s);
    // A padded text wider than its box shows its start, not its padding.
    QCOMPARE(find<QComboBox>("Combo7")->lineEdit()->cursorPosition(), 0);
    QCOMPARE(find<QLineEdit>("Text1")->cursorPosition(), 0);

    // The new-card position empties every box and both dates.
    m_w->session().CurRec = 3;
    m_w->Hyoji();
    for (const auto &[field, name] : boundBoxes)
        QVERIFY2(shownText(box(name)).isEmpty(), name);
    QVERIFY(find<QLabel>("Label16")->text().isEmpty());
    QVERIFY(find<QLabel>("Label18")->text().isEmpty());
    QCOMPARE(find<QLabel>("Label14")->text(), u"3/2"_s);
    QVERIFY(m_prompter->asked.isEmpty());
}

void TestForm1::unchangedSaveWritesTheSameBytes_data()
{
    QTest::addColumn<HorseRec>("card");
    QTest::addColumn<QByteArray>("storedName");
    HorseRec name14 = card(u"ネシドルリィー"_s);
    name14.setText(Field::RegDate, u"98/08/31"_s);
    QTest::newRow("a 14-byte name and its six spaces")
        << name14 << QByteArray("\x83\x6c\x83\x56\x83\x68\x83\x8b\x83\x8a\x83\x42\x81\x5b      ");
    HorseRec ascii = card(u"  Bering"_s, u"  spaced owner  "_s);
    // Ten characters fill the date field exactly, whereas 98/08/31 leaves two padding spaces.
    // Between them the rows show that neither form is altered by a save.
    ascii.setText(Field::RegDate, u"2001/02/03"_s);
    QTest::newRow("ASCII with leading and trailing spaces")
        << ascii << QByteArray("  Bering            ");
    const HorseRec full = fullCard();
    QTest::newRow("every field filled") << full << full.bytes(Field::HorseName).toByteArray();
    // Older files may end a field in a lone lead byte. It shows as a
    // replacement character and is stored as one '?': the name keeps its
    // width and the next field is untouched.
    HorseRec odd = fullCard();
    // The horse's name is the first field of the record, so the copy to the start of its data
    // replaces just that field: 19 letters and one lead byte make its 20 bytes. Writing past 20
    // would spill into the next field.
    memcpy(odd.data(), "ABCDEFGHIJKLMNOPQRS\x83", 20);
    QTest::newRow("a name ending in a lone lead byte") << odd << QByteArray("ABCDEFGHIJKLMNOPQRS?");
}

// Loads a card and saves it untouched, so each field goes through its box and back into bytes.
// Whatever the conversion to text and back loses would show up as a difference from the record
// written at the start.
void TestForm1::unchangedSaveWritesTheSameBytes()
{
    QFETCH(HorseRec, card);
    QFETCH(QByteArray, storedName);
    writeRecords(dir(), {card});
    QVERIFY(start());
    save();
    QVERIFY(m_prompter->asked.isEmpty());

    const QByteArray file = readFile(kfDat());
    QCOMPARE(file.size(), HorseRec::Size);
    const HorseRec stored = recordAt(file, 1);
    QCOMPARE(stored.bytes(Field::HorseName).toByteArray(), storedName);
    QCOMPARE(stored.text(Field::ModDate), pinnedText);
    // The name has been compared with its own expected bytes, since the lone lead byte changes,
    // and ModDate is stamped with the day of the save. The other fields, RegDate included, must
    // match byte for byte.
    for (const FieldInfo &f : Fields) {
        if (f.field != Field::HorseName && f.field != Field::ModDate)
            QVERIFY2(stored.bytes(f.field) == card.bytes(f.field), f.name);
    }
}

void TestForm1::typedCardIsStored()
{
    QVERIFY(start());
    m_w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_w));

    typeInto(box("Text1"), u"ネシドルリィー"_s);
    typeInto(box("Text3"), u"kf@example.jp"_s);
    typeInto(box("Combo6"), u"サンデーサイレンス"_s);
    typeInto(box("Text6"), u"12 "_s);
    auto *pass = find<QPlainTextEdit>("Text12");
    pass->setFocus();
    typeInto(pass, u"あいうえお"_s);
    // Only Ctrl+Return breaks the line in this box. A plain Return would press Command7 and bring
    // up the foal view instead, as enterInTheBoxes checks.
    QTest::keyClick(pass, Qt::Key_Return, Qt::ControlModifier);
    commitText(pass, u"かきく"_s);
    auto *runStyle = find<QComboBox>("Combo2");
    runStyle->setFocus();
    QTest::keyClick(runStyle, Qt::Key_Down);
    QTest::keyClick(runStyle, Qt::Key_Down);
    save();

    QVERIFY(m_prompter->asked.isEmpty());
    const QByteArray file = readFile(kfDat());
    QCOMPARE(file.size(), HorseRec::Size);
    const HorseRec r = recordAt(file, 1);
    QCOMPARE(r.bytes(Field::HorseName).toByteArray(),
             QByteArray("\x83\x6c\x83\x56\x83\x68\x83\x8b\x83\x8a\x83\x42\x81\x5b      "));
    QCOMPARE(r.text(Field::EMail), padded(u"kf@example.jp"_s, 48));
    QCOMPARE(r.text(Field::Sire), padded(u"サンデーサイレンス"_s, 30));
    QCOMPARE(r.text(Field::RunStyle), padded(u"先行"_s, 16));
    // The typed text was "12" and one space. The field is four bytes wide, so one more space is
    // added; the typed one is kept and cannot be told from the padding afterwards.
    QCOMPARE(r.text(Field::ResultA), u"12  "_s);
    // Line breaks are stored as CR LF, as the older program wrote them.
    QCOMPARE(r.text(Field::Pass), padded(u"あいうえお\r\nかきく"_s, 100));
    QCOMPARE(r.text(Field::RegDate), pinnedText);
    QCOMPARE(r.text(Field::ModDate), pinnedText);
    // Fields that nobody typed into are stored as spaces and not as zero bytes. That goes for one
    // without an input here, KfMark, and for AdmitMonth, whose box belongs to the foal view that
    // was never shown.
    QCOMPARE(r.bytes(Field::KfMark).toByteArray(), QByteArray(14, ' '));
    QCOMPARE(r.bytes(Field::AdmitMonth).toByteArray(), QByteArray(2, ' '));

    // Counted, and the counter says so at once.
    QCOMPARE(m_w->session().RecCount, qint16(1));
    QCOMPARE(find<QLabel>("Label14")->text(), u"1/1"_s);

    // A second save of the new card before moving on writes the same record.
    save();
    // After the first save the window stands on record 1 of 1, so the second save overwrites it.
    // If the card still counted as new, the file would now hold two records.
    QCOMPARE(readFile(kfDat()).size(), HorseRec::Size);
}

void TestForm1::textIsCutAtTheFieldWidth_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QByteArray>("stored");
    QTest::newRow("25 half-width characters keep 20")
        << u"ABCDEFGHIJKLMNOPQRSTUVWXY"_s << QByteArray("ABCDEFGHIJKLMNOPQRST");
    QTest::newRow("eleven full-width characters keep ten")
        << u"アイウエオカキクケコサ"_s
        << QByteArray(
               "\x83\x41\x83\x43\x83\x45\x83\x47\x83\x49\x83\x4a\x83\x4c\x83\x4e\x83\x50\x83\x52");
    // The width is counted in bytes. A takes one and nine kana take 18, which makes 19; the tenth
    // kana needs two bytes and only one is left. Half a character must not be stored, so that byte
    // becomes a space.
    QTest::newRow("a two-byte character across the end leaves a space")
        << u"Aアイウエオカキクケコ"_s
        << QByteArray("A\x83\x41\x83\x43\x83\x45\x83\x47\x83\x49\x83\x4a\x83\x4c\x83\x4e\x83\x50 ");
}

void TestForm1::textIsCutAtTheFieldWidth()
{
    QFETCH(QString, typed);
    QFETCH(QByteArray, stored);
    QVERIFY(start());
    typeInto(box("Text1"), typed);
    save();
    QCOMPARE(recordAt(readFile(kfDat()), 1).bytes(Field::HorseName).toByteArray(), stored);
}

void TestForm1::blankNameSavesNothing_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("saved");
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("half-width spaces only") << u"   "_s << false;
    // Only the half-width space counts as blank. U+3000 is a character of its own in the file, two
    // bytes wide, so a name made of it is a name and the card is saved.
    QTest::newRow("full-width spaces are a name") << u"\u3000\u3000"_s << true;
}

void TestForm1::blankNameSavesNothing()
{
    QFETCH(QString, name);
    QFETCH(bool, saved);
    writeCards(dir(), {u"Bering"_s});
    QVERIFY(start());
    m_w->session().CurRec = 2;
    m_w->Hyoji();
    const QByteArray before = readFile(kfDat());

    // Other boxes are filled to show that the name alone decides: a card with an owner, a mail
    // address and comments but no name still is not stored.
    for (const char *other : {"Text2", "Text3", "Text5", "Text23", "Text11"})
        typeInto(box(other), u"filled"_s);
    typeInto(box("Text1"), name);
    save();

    // Silent either way: a blank name is how a card is left unsaved.
    QVERIFY(m_prompter->asked.isEmpty());
    const QByteArray after = readFile(kfDat());
    QCOMPARE(after.size(), saved ? 2 * HorseRec::Size : HorseRec::Size);
    QCOMPARE(after.left(HorseRec::Size), before);
    QCOMPARE(m_w->session().RecCount, qint16(saved ? 2 : 1));
    // The edits stay on screen.
    QCOMPARE(shownText(box("Text2")), u"filled"_s);
    // The stored field is the two full-width spaces followed by half-width padding, so only the
    // first two characters are compared. Trimming is no use here, as it would take the full-width
    // spaces away too.
    if (saved)
        QCOMPARE(recordAt(after, 2).text(Field::HorseName).left(2), name);
}

// Adds three cards in one session and looks at the record commands after each save. They must turn
// on at the third save itself, without a restart; recordCommandsAtStartup covers the same
// threshold for a file that already has its cards.
void TestForm1::thirdSaveEnablesRecordCommands()
{
    QVERIFY(start());
    for (int i = 1; i <= 3; ++i) {
        Session &s = m_w->session();
        // One past the count is the new-card position. Without this step the next save would
        // overwrite the card just stored, because a saved card stays the one on show.
        s.CurRec = qint16(s.RecCount + 1);
        m_w->Hyoji();
        typeInto(box("Text1"), u"Horse%1"_s.arg(i));
        save();
        QCOMPARE(s.RecCount, qint16(i));
        for (const char *name : {"M_Delete", "M_Sort", "M_KfC"})
            QCOMPARE(action(name)->isEnabled(), i == 3);
    }
    QCOMPARE(namesIn(readFile(kfDat())), (QStringList{u"Horse1"_s, u"Horse2"_s, u"Horse3"_s}));
}

void TestForm1::registrationDateIsKept()
{
    HorseRec first = card(u"First"_s);
    first.setText(Field::RegDate, u"98/08/31"_s);
    first.setText(Field::ModDate, u"98/09/01"_s);
    HorseRec second = card(u"Second"_s);
    second.setText(Field::RegDate, u"99/12/31"_s);
    writeRecords(dir(), {first, second});
    QVERIFY(start());

    // A list window walks the file through the same working record.
    Session &s = m_w->session();
    // Puts card 2 into the session's working record while card 1 stays on screen. A save that took
    // RegDate from that record would store 99/12/31 in card 1; it must keep 98/08/31, the date of
    // the card on show.
    QVERIFY(s.file.read(2, s.Rec));
    typeInto(box("Text2"), u"New owner"_s);
    save();

    const QByteArray file = readFile(kfDat());
    const HorseRec r = recordAt(file, 1);
    QCOMPARE(r.text(Field::RegDate), u"98/08/31  "_s);
    QCOMPARE(r.text(Field::ModDate), pinnedText);
    QCOMPARE(r.text(Field::HorseName).trimmed(), u"First"_s);
    QCOMPARE(r.text(Field::OwnerName).trimmed(), u"New owner"_s);
    // Compares the whole record, so nothing of card 1, its owner or its new ModDate, may have
    // reached card 2.
    QCOMPARE(recordAt(file, 2), second);
}

void TestForm1::labelsShowMarkupAsText()
{
    HorseRec markup = card(u"<b>Bold</b>"_s);
    markup.setText(Field::RegDate, u"<i>x</i>"_s);
    writeRecords(dir(), {markup});
    QVERIFY(start());
    auto *reg = find<QLabel>("Label16");
    QCOMPARE(reg->text(), u"<i>x</i>  "_s);
    // A label left at Qt's default guesses from the text whether it is rich text and would show an
    // italic x. The format has to be plain, because the dates come from a file that can hold
    // anything.
    QCOMPARE(reg->textFormat(), Qt::PlainText);
    QCOMPARE(shownText(box("Text1")), u"<b>Bold</b>         "_s);
}

void TestForm1::unreadableCardKeepsTheScreen()
{
    writeCards(dir(), {u"First"_s, u"Second"_s});
    QVERIFY(start(m_faulty.get()));
    typeInto(box("Text2"), u"edited"_s);
    // Injected after the window has loaded, so the next read is the one Hyoji() makes for card 2.
    // Before start() it would have hit the first card and ended the program, as in loadFailure.
    m_faulty->inject(FaultyDisk::Op::Read, 1);
    m_w->session().CurRec = 2;
    m_w->Hyoji();

    QCOMPARE(m_prompter->asked.size(), 1);
    QCOMPARE(m_prompter->asked.first().icon, Prompter::Icon::Critical);
    QVERIFY(m_prompter->asked.first().text.contains(QDir::toNativeSeparators(kfDat())));
    // The card on screen and its number stay together, so a save cannot
    // write card 1's text over card 2.
    QCOMPARE(m_w->session().CurRec, qint16(1));
    QCOMPARE(shownText(box("Text1")).trimmed(), u"First"_s);
    QCOMPARE(shownText(box("Text2")), u"edited"_s);
    QCOMPARE(find<QLabel>("Label14")->text(), u"1/2"_s);
    // The save writes to card 1, whose text is on screen. Had CurRec stayed at 2, the file would
    // hold First twice and Second would be gone.
    save();
    QCOMPARE(namesIn(readFile(kfDat())), (QStringList{u"First"_s, u"Second"_s}));
}

// ---- Failed saves --------------------------------------------------------------

void TestForm1::failedSaveKeepsFileAndScreen_data()
{
    QTest::addColumn<bool>("existing");
    QTest::addColumn<int>("op");
    QTest::addColumn<int>("fault");
    QTest::addColumn<bool>("fileUnchanged");
    const int write = int(FaultyDisk::Op::Write);
    const int fail = int(FaultyDisk::Fault::Fail);
    // A short write leaves part of a record in the file. The rows that use it still expect the old
    // bytes back, so the save has to undo what was written: over a card the old contents return,
    // at the end the added piece is cut off.
    const int shortWrite = int(FaultyDisk::Fault::ShortWrite);
    QTest::newRow("write refused over a card") << true << write << fail << true;
    QTest::newRow("short write over a card") << true << write << shortWrite << true;
    QTest::newRow("write refused when appending") << false << write << fail << true;
    QTest::newRow("short write when appending") << false << write << shortWrite << true;
    // The first flush of a save is that of its journal, before the card is
    // written.
    QTest::newRow("journal not flushed, over a card")
        << true << int(FaultyDisk::Op::Sync) << fail << true;
    QTest::newRow("journal not flushed, when appending")
        << false << int(FaultyDisk::Op::Sync) << fail << true;
}

// Saves a changed or a new card onto a disk that fails once. The file must keep its old bytes, the
// screen must keep the typed text and its position, and the same save must succeed afterwards
// without the user typing anything again.
void TestForm1::failedSaveKeepsFileAndScreen()
{
    QFETCH(bool, existing);
    QFETCH(int, op);
    QFETCH(int, fault);
    QFETCH(bool, fileUnchanged);
    writeCards(dir(), {u"Bering"_s, u"Caerleon"_s});
    QVERIFY(start(m_faulty.get()));
    if (!existing) {
        m_w->session().CurRec = 3;
        m_w->Hyoji();
    }
    const QString position = find<QLabel>("Label14")->text();
    const QByteArray before = readFile(kfDat());
    typeInto(box("Text1"), u"ダンジグ"_s);
    typeInto(box("Text2"), u"owner"_s);

    // Comes after the file has been read into before and the boxes are filled, so the first
    // matching operation from here on belongs to the save. The fault strikes once, and for that
    // reason the second save below goes through.
    m_faulty->inject(FaultyDisk::Op(op), 1, FaultyDisk::Fault(fault));
    save();

    QCOMPARE(m_prompter->asked.size(), 1);
    const auto &msg = m_prompter->asked.first();
    QCOMPARE(msg.icon, Prompter::Icon::Critical);
    QCOMPARE(msg.title, u"ケルファ"_s);
    QVERIFY2(msg.text.contains(QDir::toNativeSeparators(kfDat())), qPrintable(msg.text));
    QVERIFY2(msg.text.contains(u"injected fault"_s), qPrintable(msg.text));
    QVERIFY(msg.text.contains(u"保存されていません"_s));
    if (fileUnchanged)
        QCOMPARE(readFile(kfDat()), before);
    // Still the two cards of the start: a failed append must not be counted, or the counter would
    // promise a third card that the file does not hold.
    QCOMPARE(m_w->session().RecCount, qint16(2));
    QCOMPARE(shownText(box("Text1")), u"ダンジグ"_s);
    QCOMPARE(shownText(box("Text2")), u"owner"_s);
    QCOMPARE(find<QLabel>("Label14")->text(), position);
    QVERIFY(m_w->isVisible());

    // Once the disk is well again, the same card saves.
    save();
    // Still one message: the second save succeeds in silence. Neither the count nor the length of
    // the file moved at the failure, so it has nothing to report about another program either.
    QCOMPARE(m_prompter->asked.size(), 1);
    const QStringList expected = existing ? QStringList{u"ダンジグ"_s, u"Caerleon"_s}
                                          : QStringList{u"Bering"_s, u"Caerleon"_s, u"ダンジグ"_s};
    QCOMPARE(namesIn(readFile(kfDat())), expected);
    QCOMPARE(m_w->session().RecCount, qint16(expected.size()));
}

void TestForm1::failedFlushKeepsTheWrittenCardOnShow_data()
{
    QTest::addColumn<bool>("existing");
    QTest::newRow("over a card") << true;
    QTest::newRow("a new card") << false;
}

// The flush after the write fails (a failing disk, a pulled stick): the card
// is in the file all the same. It is said so, it stays the card on show at
// its number, and saving again writes that record again: one card, never a
// second copy of it.
void TestForm1::failedFlushKeepsTheWrittenCardOnShow()
{
    QFETCH(bool, existing);
    writeCards(dir(), {u"Bering"_s, u"Caerleon"_s});
    QVERIFY(start(m_faulty.get()));
    // The number the card is expected to keep: 1 when it replaces Bering, 3 when it is added after
    // the two cards. The message and the counter must both name it.
    const int n = existing ? 1 : 3;
    if (!existing) {
        m_w->session().CurRec = 3;
        m_w->Hyoji();
    }
    typeInto(box("Text1"), u"ダンジグ"_s);
    typeInto(box("Text2"), u"first"_s);
    // The journal's flush, then the data file's.
    m_faulty->inject(FaultyDisk::Op::Sync, 2);
    save();

    QCOMPARE(m_prompter->asked.size(), 1);
    const auto &msg = m_prompter->asked.first();
    QCOMPARE(msg.icon, Prompter::Icon::Critical);
    QVERIFY2(msg.text.contains(u"injected fault"_s), qPrintable(msg.text));
    QVERIFY2(msg.text.contains(
                 u"カードは %1 番に書き込みましたが、ディスクに書き出せたかどうか"_s.arg(n)),
             qPrintable(msg.text));
    // The wording separates the two kinds of failure. Here the card is in the file and only its
    // flush is in doubt, so the text that failedSaveKeepsFileAndScreen requires must not appear.
    QVERIFY2(!msg.text.contains(u"保存されていません"_s), qPrintable(msg.text));
    const QStringList expected = existing ? QStringList{u"ダンジグ"_s, u"Caerleon"_s}
                                          : QStringList{u"Bering"_s, u"Caerleon"_s, u"ダンジグ"_s};
    QCOMPARE(namesIn(readFile(kfDat())), expected);
    // The count has to follow the written record although the save reported an error. Left at 2,
    // it would make the third record look like a card added by another program, and the next save
    // would put a second copy after it.
    QCOMPARE(m_w->session().RecCount, qint16(expected.size()));
    QCOMPARE(find<QLabel>("Label14")->text(), u"%1/%2"_s.arg(n).arg(expected.size()));

    // Saved again once the disk is well: the same record, and no word of a
    // card another program added.
    typeInto(box("Text2"), u"second"_s);
    save();
    QCOMPARE(m_prompter->asked.size(), 1);
    const QByteArray after = readFile(kfDat());
    QCOMPARE(namesIn(after), expected);
    QCOMPARE(recordAt(after, n).text(Field::OwnerName).trimmed(), u"second"_s);
    QCOMPARE(m_w->session().RecCount, qint16(expected.size()));
    // Nothing of the write's journal is left.
    QCOMPARE(QDir(dir()).entryList(QDir::Files).filter(u"journal"_s), QStringList());
}

void TestForm1::saveErrorInARealMessageBox()
{
    writeCards(dir(), {u"Bering"_s});
    QVERIFY(startWithMessageBoxes(m_faulty.get()));
    typeInto(box("Text1"), u"Danzig"_s);
    m_faulty->inject(FaultyDisk::Op::Write, 1);

    // Must be set up before save(): the message box is modal, so save() does not return while it
    // is open and the checks have to run from inside. A failed check leaves only this function,
    // not the test; seen() below tells whether a box appeared at all.
    NextMessageBox message([&](QMessageBox *mb) {
        QCOMPARE(mb->windowTitle(), u"ケルファ"_s);
        QCOMPARE(mb->icon(), QMessageBox::Critical);
        QCOMPARE(mb->textFormat(), Qt::PlainText);
        QVERIFY2(mb->text().contains(QDir::toNativeSeparators(kfDat())), qPrintable(mb->text()));
    });
    save();
    QVERIFY(message.seen());
    QVERIFY(!QApplication::activeModalWidget());
    QCOMPARE(shownText(box("Text1")), u"Danzig"_s);
    QCOMPARE(namesIn(readFile(kfDat())), QStringList{u"Bering"_s});
}

void TestForm1::failedRecountIsReported()
{
    writeCards(dir(), {u"Bering"_s});
    QVERIFY(start(m_faulty.get()));
    m_w->session().CurRec = 2;
    m_w->Hyoji();
    typeInto(box("Text1"), u"Danzig"_s);
    // The length is asked three times: the count taken again before the
    // write, the write's own look, and the recount after it.
    m_faulty->inject(FaultyDisk::Op::Size, 3);
    // The third question falls after the write, so the card is already stored when the count
    // fails. The message is an error but must say that the card was saved; otherwise the user
    // might enter the same horse again.
    save();

    QCOMPARE(namesIn(readFile(kfDat())), (QStringList{u"Bering"_s, u"Danzig"_s}));
    QCOMPARE(m_prompter->asked.size(), 1);
    QCOMPARE(m_prompter->asked.first().icon, Prompter::Icon::Critical);
    QVERIFY(m_prompter->asked.first().text.contains(QDir::toNativeSeparators(kfDat())));
    QVERIFY(m_prompter->asked.first().text.contains(u"カードは保存しました"_s));
}

void TestForm1::appendBeyondTheLimitIsRefused()
{
    writeSparse(kfDat(), DataFile::MaxRecords);
    QVERIFY(start());
    Session &s = m_w->session();
    QCOMPARE(s.RecCount, qint16(32767));
    // One past the last card does not fit a 16-bit record number.
    s.CurRec = qint16(int(s.RecCount) + 1);
    // CurRec is now -32768, because 32767 + 1 wraps when cast to 16 bits. Hyoji() must take this
    // for the new-card position, and the save must refuse it by the limit and not work out a file
    // offset from it.
    m_w->Hyoji();
    typeInto(box("Text1"), u"Overflow"_s);
    save();

    QCOMPARE(m_prompter->asked.size(), 1);
    QVERIFY2(m_prompter->asked.first().text.contains(u"32767"_s),
             qPrintable(m_prompter->asked.first().text));
    QCOMPARE(QFileInfo(kfDat()).size(), qint64(DataFile::MaxRecords) * HorseRec::Size);
    QCOMPARE(s.RecCount, qint16(32767));
    QCOMPARE(shownText(box("Text1")), u"Overflow"_s);
}

// The other side of the limit: with 32766 cards the new one gets 32767, the largest number that
// fits, and must be accepted without a message. Together with the test above, this fixes the limit
// to the exact record.
void TestForm1::lastRecordBelowTheLimitIsAppended()
{
    writeSparse(kfDat(), DataFile::MaxRecords - 1);
    QVERIFY(start());
    Session &s = m_w->session();
    s.CurRec = qint16(int(s.RecCount) + 1);
    m_w->Hyoji();
    QCOMPARE(find<QLabel>("Label14")->text(), u"32767/32766"_s);
    typeInto(box("Text1"), u"Last"_s);
    save();
    QVERIFY(m_prompter->asked.isEmpty());
    QCOMPARE(QFileInfo(kfDat()).size(), qint64(DataFile::MaxRecords) * HorseRec::Size);
    QCOMPARE(s.RecCount, qint16(32767));
}

void TestForm1::saveAfterAnotherProgramChangedTheFile_data()
{
    QTest::addColumn<int>("cards");   // in KF.DAT at start-up
    QTest::addColumn<bool>("sparse"); // empty cards, written as a hole
    QTest::addColumn<int>("shown");   // the card on show; cards + 1 is a new card
    QTest::addColumn<int>("change");  // cards another program adds (or cuts off, below 0)
    QTest::addColumn<int>("savedAt"); // 0: refused
    QTest::addColumn<QString>("says");

    // The %1 is left open here and filled with the path of KF.DAT by the test, since a data
    // function runs before the init() that prepares the folder for its rows.
    const QString added = u"ほかのプログラムがデータファイル %1 にカードを追加しました。"_s;
    const QString cut = u"ほかのプログラムがデータファイル %1 を短くしました。"_s;
    QTest::newRow("a new card after another program added one: saved after it, not over it")
        << 3 << false << 4 << 1 << 5 << added + u"件数は 3 件から 4 件になりました。"_s;
    QTest::newRow("a new card after another program added two: saved after both")
        << 3 << false << 4 << 2 << 6 << added + u"件数は 3 件から 5 件になりました。"_s;
    QTest::newRow("a card on show after another program added one: saved in its place")
        << 3 << false << 2 << 1 << 2 << added;
    QTest::newRow("a new card after the last card was cut off: saved at the end, no gap")
        << 3 << false << 4 << -1 << 3 << cut + u"件数は 3 件から 2 件になりました。"_s;
    // Card 3 is on show and two of the three cards are cut off, which leaves one. Record 3 would
    // lie past the end with a gap before it, so the card becomes record 2.
    QTest::newRow("a card the shortened file no longer holds: saved at its end")
        << 3 << false << 3 << -2 << 2 << cut;
    QTest::newRow("a card the shortened file still holds: saved in its place")
        << 3 << false << 1 << -1 << 1 << cut;
    // The file grows from 32766 to 32767 cards, so the new card would need number 32768. The file
    // is sparse because writing that many real cards would add nothing to the check.
    QTest::newRow("a new card with the file filled to 32,767 by another program: refused")
        << 32766 << true << 32767 << 1 << 0 << u"カードは 32767 件までしか登録できません。"_s;
    QTest::newRow(
        "a card on show with the file taken past 32,767: refused with the start-up's words")
        << 32767 << true << 5 << 1 << 0
        << u"データファイル %1 は 32768 件分の大きさがあり、扱える上限の 32767 件を超えています。"_s;
}

// Another program adds cards to KF.DAT, or cuts it short, while a card is
// on show. The save takes the count again first: a new card goes after the
// last card the file holds now and never over one the window did not read,
// nothing is written beyond the end, and the user is told.
void TestForm1::saveAfterAnotherProgramChangedTheFile()
{
    QFETCH(int, cards);
    QFETCH(bool, sparse);
    QFETCH(int, shown);
    QFETCH(int, change);
    QFETCH(int, savedAt);
    QFETCH(QString, says);
    if (sparse) {
        writeSparse(kfDat(), cards);
    } else {
        QStringList names;
        for (int i = 1; i <= cards; ++i)
            names << u"Card%1"_s.arg(i);
        writeCards(dir(), names);
    }
    QVERIFY(start());
    showCard(shown);
    typeInto(box("Text1"), u"Eclipse"_s);

    {
        // The block ends before the file is read back, so the file object is destroyed and its
        // buffered writes are in the file by then. Without it, changed could lack the added cards.
        QFile f(kfDat());
        if (change > 0) {
            QVERIFY(f.open(QIODevice::Append));
            for (int i = 1; i <= change; ++i) {
                const HorseRec r = card(u"Other%1"_s.arg(i), u"another program"_s);
                QCOMPARE(f.write(r.data(), HorseRec::Size), qint64(HorseRec::Size));
            }
        } else {
            QVERIFY(f.resize(qint64(cards + change) * HorseRec::Size));
        }
    }
    const QByteArray changed = readFile(kfDat());
    const int now = cards + change;
    save();

    QCOMPARE(m_prompter->asked.size(), 1);
    const auto &msg = m_prompter->asked.first();
    const QString text = msg.text;
    QVERIFY2(text.contains(says.arg(QDir::toNativeSeparators(kfDat()))), qPrintable(text));
    if (savedAt == 0) {
        QCOMPARE(msg.icon, Prompter::Icon::Critical);
        QVERIFY2(text.endsWith(u"カードは保存されていません。入力した内容は画面に残っています。"_s),
                 qPrintable(text));
        // A refusal leaves the other program's version exactly as it was; it is compared with
        // changed and not with the file as it stood at start-up.
        QCOMPARE(readFile(kfDat()), changed);
        QCOMPARE(shownText(box("Text1")), u"Eclipse"_s);
        return;
    }
    QCOMPARE(msg.icon, Prompter::Icon::Information);
    QVERIFY2(text.endsWith(u"入力したカードは %1 番に保存しました。"_s.arg(savedAt)),
             qPrintable(text));
    const QByteArray after = readFile(kfDat());
    const qint64 at = qint64(savedAt - 1) * HorseRec::Size;
    // The file grows only if the card lands past its end. Saved as 5 in a file of 4 cards, it ends
    // at 5 records; saved as 2 in a file of 4, the size stays at 4.
    QCOMPARE(after.size(), std::max<qint64>(changed.size(), at + HorseRec::Size));
    QCOMPARE(recordAt(after, savedAt).text(Field::HorseName).trimmed(), u"Eclipse"_s);
    // Every other card, those added by the other program among them, as it was.
    QCOMPARE(after.left(at), changed.left(at));
    QCOMPARE(after.mid(at + HorseRec::Size), changed.mid(at + HorseRec::Size));
    // Of the same two cases, the first gives max(4, 5) = 5 and the second max(4, 2) = 4: the
    // window must count the other program's cards too, not only the one it wrote.
    QCOMPARE(m_w->session().RecCount, qint16(std::max(now, savedAt)));
    // The counter shows the count after the save.
    QCOMPARE(label14(), u"%1/%2"_s.arg(savedAt).arg(std::max(now, savedAt)));

    // The window now holds that card as record savedAt: the next save
    // writes it there again, with nothing more to say.
    typeInto(box("Text2"), u"owner"_s);
    save();
    QCOMPARE(m_prompter->asked.size(), 1);
    const QByteArray again = readFile(kfDat());
    QCOMPARE(again.size(), after.size());
    QCOMPARE(recordAt(again, savedAt).text(Field::OwnerName).trimmed(), u"owner"_s);
}

void TestForm1::saveWhereAnotherProgramPutAnotherCard_data()
{
    QTest::addColumn<int>("shown");          // Card1..Card3 at start-up
    QTest::addColumn<QStringList>("before"); // what another program leaves in KF.DAT
    QTest::addColumn<QStringList>("after");  // the names once the card on show is saved
    QTest::addColumn<QString>("says");       // empty: saved without a word
    // Both placeholders are filled in one call in the rows below, with %1 replaced by the text %1
    // itself. Two calls in a row would put the record number into the path's place; this way the
    // path's marker survives for the test to fill in.
    const QString moved =
        u"データファイル %1 の %2 番は、ケルファがカードを表示した後で別のカードに"
        "なりました。そのカードには書き込まず、入力したカードを新しいカードとして"
        "追加します。"_s;
    // Card2 was on show and is gone, so number 2 now holds Card3. The count fell from 3 to 2, but
    // the message asked for is the one about another card at that number, since that is what keeps
    // the save from using it.
    QTest::newRow("a card before it deleted, the later ones moved up: saved at the end")
        << 2 << QStringList{u"Card1"_s, u"Card3"_s}
        << QStringList{u"Card1"_s, u"Card3"_s, u"Eclipse"_s} << moved.arg(u"%1"_s, u"2"_s);
    QTest::newRow("the file sorted another way, the count the same: saved at the end")
        << 1 << QStringList{u"Card3"_s, u"Card2"_s, u"Card1"_s}
        << QStringList{u"Card3"_s, u"Card2"_s, u"Card1"_s, u"Eclipse"_s}
        << moved.arg(u"%1"_s, u"1"_s);
    // The test rewrites the records with another second text, so record 2 need not match the old
    // one byte for byte. That it still holds Card2 is enough to save over it without a word.
    QTest::newRow("the same card rewritten in its place: saved over it")
        << 2 << QStringList{u"Card1"_s, u"Card2"_s, u"Card3"_s}
        << QStringList{u"Card1"_s, u"Eclipse"_s, u"Card3"_s} << QString();
}

// Another program rewrites KF.DAT while a card is on show, and the card's
// number now holds another horse: the save must not write over that card.
// The card on show goes in as a new card and the user is told; a record
// that still holds the horse shown is written in its place.
void TestForm1::saveWhereAnotherProgramPutAnotherCard()
{
    QFETCH(int, shown);
    QFETCH(QStringList, before);
    QFETCH(QStringList, after);
    QFETCH(QString, says);
    writeCards(dir(), {u"Card1"_s, u"Card2"_s, u"Card3"_s});
    QVERIFY(start());
    showCard(shown);
    typeInto(box("Text1"), u"Eclipse"_s);
    {
        QFile f(kfDat());
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        for (const QString &name : before) {
            const HorseRec r = card(name, u"another program"_s);
            QCOMPARE(f.write(r.data(), HorseRec::Size), qint64(HorseRec::Size));
        }
    }
    const QByteArray changed = readFile(kfDat());
    save();

    const QByteArray stored = readFile(kfDat());
    QCOMPARE(namesIn(stored), after);
    // Worked out from the expected names: in Card1, Card3, Eclipse the new card is at index 2 and
    // so is record 3. Record numbers start at 1.
    const int savedAt = int(after.indexOf(u"Eclipse"_s)) + 1;
    // Every card the other program wrote is there byte for byte.
    const qint64 at = qint64(savedAt - 1) * HorseRec::Size;
    QCOMPARE(stored.left(at), changed.left(at));
    // For a card added at the end, both sides are empty here, and the line above has already
    // compared the whole of the other program's file. For a card saved in its place, this covers
    // the records that follow it.
    QCOMPARE(stored.mid(at + HorseRec::Size), changed.mid(at + HorseRec::Size));
    QCOMPARE(label14(), u"%1/%2"_s.arg(savedAt).arg(after.size()));
    if (says.isEmpty()) {
        QVERIFY(m_prompter->asked.isEmpty());
    } else {
        QCOMPARE(m_prompter->asked.size(), 1);
        const QString text = m_prompter->asked.first().text;
        QVERIFY2(text.contains(says.arg(QDir::toNativeSeparators(kfDat()))), qPrintable(text));
        QVERIFY2(text.endsWith(u"入力したカードは %1 番に保存しました。"_s.arg(savedAt)),
                 qPrintable(text));
    }

    // The card is record savedAt now: saved again, it stays there.
    typeInto(box("Text2"), u"owner"_s);
    save();
    const QByteArray again = readFile(kfDat());
    QCOMPARE(again.size(), stored.size());
    QCOMPARE(recordAt(again, savedAt).text(Field::OwnerName).trimmed(), u"owner"_s);
    // The second save must treat the card as record savedAt. If the window still held the old
    // number, it would find another horse there again and add Eclipse a second time.
    QCOMPARE(namesIn(again), after);
}

// ---- Keys and input methods ----------------------------------------------------

void TestForm1::enterInTheBoxes_data()
{
    // The clicks column counts presses of Command7, the default button. Plain Return and keypad
    // Enter press it from each kind of box, while a Return with Shift or Ctrl does not count as
    // Enter.
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("hideCommand7");
    QTest::addColumn<int>("clicks");
    const int ret = Qt::Key_Return;
    const int none = Qt::NoModifier;
    QTest::newRow("Return in Text1") << u"Text1"_s << ret << none << false << 1;
    QTest::newRow("keypad Enter in Text1")
        << u"Text1"_s << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << false << 1;
    QTest::newRow("Return in a combo box") << u"Combo6"_s << ret << none << false << 1;
    QTest::newRow("Return in the owner's mail box") << u"Text3"_s << ret << none << false << 1;
    QTest::newRow("Return in a comment box") << u"Text16"_s << ret << none << false << 1;
    QTest::newRow("Return in the password box") << u"Text12"_s << ret << none << false << 1;
    QTest::newRow("Ctrl+Return in the password box breaks the line")
        << u"Text12"_s << ret << int(Qt::ControlModifier) << false << 0;
    QTest::newRow("Shift+Return is not Enter")
        << u"Text1"_s << ret << int(Qt::ShiftModifier) << false << 0;
    QTest::newRow("Return while Command7 is hidden does nothing")
        << u"Text1"_s << ret << none << true << 0;
    QTest::newRow("Return in a combo box while Command7 is hidden")
        << u"Combo6"_s << ret << none << true << 0;
}

void TestForm1::enterInTheBoxes()
{
    QFETCH(QString, name);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(bool, hideCommand7);
    QFETCH(int, clicks);
    QVERIFY(start());
    m_w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_w));
    auto *command7 = find<QPushButton>("Command7");
    if (hideCommand7)
        command7->hide();
    // Counts the button's clicks and does not look at the view that comes up, so a key handled
    // twice, once by the box and once by the window, would show as 2.
    QSignalSpy clicked(command7, &QPushButton::clicked);
    QWidget *target = box(qPrintable(name));
    target->setFocus();
    QCOMPARE(QApplication::focusWidget(), target);

    QTest::keyClick(target, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(clicked.count(), clicks);
    if (auto *pass = qobject_cast<QPlainTextEdit *>(target)) {
        // Return in the password box must not both press the button and break the line. One block
        // means that the text is still a single line; only the Ctrl row may have two.
        const bool lineBreak = modifiers == Qt::ControlModifier;
        QCOMPARE(pass->document()->blockCount(), lineBreak ? 2 : 1);
    }
}

void TestForm1::inputMethodPerBox_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("the mail box types plain keys") << u"Text3"_s << false;
    QTest::newRow("the URL box types plain keys") << u"Text4"_s << false;
    QTest::newRow("the name box") << u"Text1"_s << true;
    QTest::newRow("the owner's name") << u"Text2"_s << true;
    // Boxes for numbers and addresses switch the input method off, so that keys arrive as typed
    // and not as kana waiting to be converted. Names, comments and the combo boxes need it on.
    QTest::newRow("the owner number types plain keys") << u"Text23"_s << false;
    QTest::newRow("the body weight types plain keys") << u"Text5"_s << false;
    QTest::newRow("the race record types plain keys") << u"Text6"_s << false;
    QTest::newRow("the password box") << u"Text12"_s << true;
    QTest::newRow("a combo box") << u"Combo6"_s << true;
    QTest::newRow("a comment box") << u"Text11"_s << true;
}

void TestForm1::inputMethodPerBox()
{
    QFETCH(QString, name);
    QFETCH(bool, enabled);
    QVERIFY(start());
    m_w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_w));
    QWidget *target = box(qPrintable(name));
    target->setFocus();
    // Asked the way the platform's input context asks the focus object.
    QInputMethodQueryEvent query(Qt::ImEnabled);
    QApplication::sendEvent(QGuiApplication::focusObject(), &query);
    QCOMPARE(query.value(Qt::ImEnabled).toBool(), enabled);
}

// ---- Closing and ending ----------------------------------------------------------

void TestForm1::closeBoxIsRefused()
{
    writeCards(dir(), {u"Bering"_s});
    QVERIFY(start());
    const QByteArray before = readFile(kfDat());
    typeInto(box("Text2"), u"unsaved"_s);

    // As the window manager sends it for the close box and Alt+F4.
    QCloseEvent userClose;
    QSpontaneKeyEvent::setSpontaneous(&userClose);
    // Sent through notify() because sendEvent() would clear the spontaneous flag set above, and
    // the window would take the close for one made by the program.
    QApplication::instance()->notify(m_w, &userClose);

    QVERIFY(!userClose.isAccepted());
    QVERIFY(m_w->isVisible());
    QVERIFY(m_prompter->asked.isEmpty());
    QCOMPARE(shownText(box("Text2")), u"unsaved"_s);
    QCOMPARE(readFile(kfDat()), before);

    // A close that is not the user's (the session manager ending the
    // session) goes through.
    QVERIFY(m_w->close());
    // The flag makes the whole difference: close() sends an event without it, and the window
    // accepts that although the typed owner is still unsaved. The file must not change in either
    // case.
    QVERIFY(!m_w->isVisible());
    QCOMPARE(readFile(kfDat()), before);
}

void TestForm1::exitClosesEverythingAndDiscardsEdits()
{
    writeCards(dir(), {u"Bering"_s});
    QVERIFY(start());
    const QByteArray before = readFile(kfDat());
    typeInto(box("Text1"), u"unsaved"_s);

    // Each window logs its close; destroying them all is checked apart.
    QStringList closed;
    // Watches the close events without taking part in them: returning false passes each event on
    // to its window. The order of the names in the log is the order of the closes.
    struct CloseLog : QObject
    {
        QStringList *log;
        bool eventFilter(QObject *o, QEvent *e) override
        {
            if (e->type() == QEvent::Close)
                log->append(o->objectName());
            return false;
        }
    } closeLog;
    closeLog.log = &closed;
    // Gives back a guarded pointer, which turns null when the window is destroyed. That is how the
    // test can ask later whether a window is gone without touching a deleted object.
    auto track = [&closeLog](QWidget *w, const QString &name) {
        w->setObjectName(name);
        w->installEventFilter(&closeLog);
        return QPointer<QWidget>(w);
    };
    QPointer<QWidget> list = track(new QDialog(m_w), u"list"_s);
    list->show();
    // Never shown, yet its name is expected in the log: ending must close hidden windows as well,
    // and not only those on screen.
    QPointer<QWidget> hidden = track(new QWidget(m_w, Qt::Window), u"hidden"_s);
    QPointer<QWidget> readme = track(new QDialog(m_w), u"readme"_s);
    // This window destroys itself as a result of its close. The code that ends the program must
    // therefore not keep using a pointer to it after closing it.
    readme->setAttribute(Qt::WA_DeleteOnClose);
    readme->show();
    // Has no parent, so destroying the main window would not take it along. It has to be closed
    // and destroyed in its own right.
    QPointer<QWidget> loose = track(new QWidget(nullptr, Qt::Window), u"loose"_s);
    loose->show();

    QSignalSpy ended(m_w, &Form1::ended);
    QAction *end = action("M_End");
    QVERIFY(end->isEnabled());
    // Asked whether to save the edit, and told No: dropped, as designed.
    m_prompter->replies = {{Prompter::Choice::No}};
    end->trigger();

    QCOMPARE(ended.count(), 1);
    QVERIFY(!m_w->isVisible());
    // Waits and does not check at once, because Qt may put off a window's deletion until the event
    // loop runs again.
    QTRY_VERIFY(!list && !hidden && !readme && !loose);
    QCOMPARE(closed, (QStringList{u"list"_s, u"hidden"_s, u"readme"_s, u"loose"_s}));
    QCOMPARE(m_prompter->asked.size(), 1);
    // The prepared No was used up, so the one question asked was the one it answers. The file
    // below is unchanged, which shows that the answer dropped the edit.
    QVERIFY(m_prompter->replies.isEmpty());
    QCOMPARE(readFile(kfDat()), before);
}

namespace {

// A copy of the program folder: the program looks for its lock and its data
// next to itself. Each start() runs it there, offscreen.
class ProgramCopy
{
public:
    // The folder has to end in a separator, since the program's name is simply appended. The
    // environment is the test's own with the platform replaced, so no screen is needed for the
    // copies that run.
    explicit ProgramCopy(const QString &dir) : m_program(dir + u"kelpha"_s)
    {
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    }
    // Copying fails if the target exists, so this works once per folder. The permissions are set
    // explicitly, because the copy must be executable by its owner to be started.
    bool install()
    {
        return QFile::copy(QStringLiteral(KELPHA_BINARY), m_program)
               && QFile::setPermissions(m_program,
                                        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // True only says that the process was started, not that it has its lock or its window. Callers
    // must wait for a sign of that, such as the lock's holder or the data file. The process object
    // stays the caller's, to watch and to kill.
    bool start(QProcess &p)
    {
        p.setProcessEnvironment(m_env);
        p.setProgram(m_program);
        p.start();
        return p.waitForStarted(10000);
    }

private:
    QString m_program;
    QProcessEnvironment m_env;
};

} // namespace

// The second start ends at once without a word, and the running copy takes
// its request (and brings its window forward: see the next test).
void TestForm1::secondInstanceBringsTheFirstForward()
{
    ProgramCopy program(dir());
    QVERIFY(program.install());
    // Zero stands for a lock without a holder. It cannot equal the id of a started process, so the
    // waits below simply go on until the lock is taken.
    auto lockOwner = [&] { return SingleInstance::holder(dir()).value_or(0); };

    QProcess first;
    QVERIFY(program.start(first));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(kfDat()), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(lockOwner(), first.processId(), 20000);

    QProcess second;
    QVERIFY(program.start(second));
    QVERIFY(second.waitForFinished(20000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    // The second copy leaves its request as a file in the program's folder. Its disappearance,
    // while the first copy still runs and holds the lock, shows that the request was taken.
    QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(dir() + SingleInstance::forwardFileName()), 20000);
    QCOMPARE(first.state(), QProcess::Running);
    QCOMPARE(lockOwner(), first.processId());

    // A copy that died leaves its lock file behind, naming it; the next
    // start takes it over.
    first.kill();
    QVERIFY(first.waitForFinished(10000));
    // The process was killed and so had no chance to tidy up. The check makes sure that the third
    // start really meets a lock left behind; without it, the takeover could pass for want of a
    // file.
    QVERIFY(QFile::exists(dir() + SingleInstance::lockFileName()));
    QProcess third;
    QVERIFY(program.start(third));
    QTRY_COMPARE_WITH_TIMEOUT(lockOwner(), third.processId(), 20000);
    QCOMPARE(third.state(), QProcess::Running);
    third.kill();
    QVERIFY(third.waitForFinished(10000));
}

void TestForm1::comeForwardRestoresAndActivates()
{
    QVERIFY(start());
    // A second window takes the activation first, so that the main window is neither active nor,
    // after the next step, on screen. Both must then be brought about by comeForward().
    QWidget other;
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    m_w->showMinimized();
    QTRY_VERIFY(m_w->isMinimized());
    m_w->comeForward();
    QTRY_VERIFY(!m_w->isMinimized());
    QTRY_VERIFY(m_w->isActiveWindow());
    QVERIFY(m_w->isVisible());
}

void TestForm1::lockLeftByACrashIsTakenOver_data()
{
    QTest::addColumn<QByteArray>("left");

    // Killed between making the file and writing it.
    QTest::newRow("empty") << QByteArray("");
    // A power cut that kept the size but not the data.
    QTest::newRow("86 zero bytes") << QByteArray(86, '\0');
    // The process id of the copy that died, since given to a process that
    // runs (this test, and pid 1).
    QTest::newRow("pid of a running test")
        << QByteArray::number(QCoreApplication::applicationPid()) + "\nkelpha\nhost\n";
    // Holds the number alone, without the two lines that follow it in the row above. The takeover
    // must not depend on the file having all its lines.
    QTest::newRow("pid 1") << QByteArray("1\n");
}

void TestForm1::lockLeftByACrashIsTakenOver()
{
    QFETCH(QByteArray, left);
    writeRecords(dir(), {card(u"Alpha"_s), card(u"Beta"_s)});
    const QByteArray cards = readFile(kfDat());
    writeFile(dir() + SingleInstance::lockFileName(), left);
    ProgramCopy program(dir());
    QVERIFY(program.install());

    // It starts, takes the lock and stays up with the cards; nothing was
    // written.
    QProcess p;
    QVERIFY(program.start(p));
    // Stops waiting as soon as the program ends, too. A copy that gives up at the lock is then
    // reported by the check below with its error output, and not by a timeout after 20 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(
        SingleInstance::holder(dir()) == p.processId() || p.state() != QProcess::Running, 20000);
    // Gives the program time to fail after it has taken the lock; looking at once would miss a
    // copy that ends a moment later.
    QTest::qWait(300);
    QVERIFY2(p.state() == QProcess::Running, p.readAllStandardError().constData());
    QCOMPARE(readFile(kfDat()), cards);
    p.kill();
    QVERIFY(p.waitForFinished(10000));
}

QTEST_MAIN(TestForm1)
#include "tst_form1.moc"
