// The card table window driven as a user drives it: opened from the main
// window's menu, sorted by a click on a header, filtered as the text is
// typed, following the main window's saves and sorts with the selected card
// kept, opening a card with Enter, keeping its columns in kelpha.ini, and the
// progeny and sire's card commands.

#include "common/Fixtures.h"
#include "common/GeneratedKfDat.h"
#include "common/ScriptedPrompter.h"
#include "common/WindowHarness.h"
#include "mainwin/Form1.h"
#include "records/Settings.h"
#include "tablewin/TablePrint.h"
#include "tablewin/frmTable.h"
#include "widgets/AppSetup.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>

using namespace Qt::StringLiterals;

// Each test fills KF.DAT through start(), opens the table from the main window's menu and reads
// the result back through the grid's model. Answers, replies and file choices are queued in
// m_prompter before the action that asks for them, because the question comes up while that action
// is still running.
class TestCardTableWindow : public QObject, protected WindowHarness
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void opensFromTheMenuWithEveryCard();
    void everyControlHasAJapaneseName();
    void escapeClosesTheWindow();
    void exitClosesTheWindow();
    void headerClickSortsAndSortsBack();
    void filterFollowsTheTyping();
    void tableFollowsASave();
    void selectedCardStaysSelectedAfterTheSort();
    void tableFollowsADelete();
    void enterOpensTheSelectedCard();
    void enterAsksAboutUnsavedEdits();
    void cardMovedByAnotherProgramIsFound();
    void columnsAreKept();
    void groupsFilterTheTable();
    void progenyListsTheCardsNamingTheHorse();
    void sireCardIsShown();
    void noSireCardIsSaid();

    void pdfOfAFilteredSortedTable();
    void pdfKeepsShortCellsWhole();
    void pdfOfTheGroupFigures();
    void previewShowsEveryPage();
    void stoppedPdfIsNotWritten();
    void progressWindowStopsTheExport();
    void cardPdfIsUprightWithEveryField();

private:
    frmTable *openTable();
    // Grid1 holds the cards; the list of groups is a second view, Grid2, so a lookup by type alone
    // would not tell the two apart.
    QTableView *grid(frmTable *t) { return child<QTableView>(t, u"Grid1"_s); }
    QStringList column(frmTable *t, TableColumn c);
    void selectName(frmTable *t, const QString &name);
    QString selectedName(frmTable *t);
    void typeFilter(frmTable *t, const QString &text);
    void clickHeader(frmTable *t, TableColumn c);
};

void TestCardTableWindow::initTestCase()
{
    // Qt Test runs this once before the first test, so the substitutions are in place before a
    // window measures its text.
    registerFontSubstitutions();
}

void TestCardTableWindow::init()
{
    setUpWindowTest();
    // Set before a test calls start(), so that the date a save puts on a card and the date printed
    // in the PDF can both be compared with the fixed pinnedText.
    m_today = pinnedDay;
}

void TestCardTableWindow::cleanup()
{
    tearDownWindowTest();
}

frmTable *TestCardTableWindow::openTable()
{
    // Failures are handed back as nullptr, since QVERIFY returns without a value and cannot stand
    // in a function with a result. The callers check the pointer themselves.
    if (!trigger(u"M_Itiranhyo"_s))
        return nullptr;
    auto *t = qobject_cast<frmTable *>(visibleWindow(u"frmTable"_s));
    // Clicks are aimed by the rectangles of cells and header sections, which are settled once the
    // window is on the screen. The wait is left out when no table window was found.
    if (t && !QTest::qWaitForWindowExposed(t))
        return nullptr;
    return t;
}

QStringList TestCardTableWindow::column(frmTable *t, TableColumn c)
{
    // Rows are read from the model the grid shows, so the list comes out sorted and filtered as on
    // the screen. The column number is the logical one, so moving or hiding a column in the header
    // does not change it.
    QStringList out;
    const QAbstractItemModel *m = grid(t)->model();
    for (int r = 0; r < m->rowCount(); ++r)
        out << m->index(r, int(c)).data().toString();
    return out;
}

void TestCardTableWindow::selectName(frmTable *t, const QString &name)
{
    // The first row with the name is taken, so a test that uses this needs names that differ from
    // each other.
    const int row = column(t, TableColumn::HorseName).indexOf(name);
    // A failed check here leaves this helper and not the calling test, which runs on with the
    // failure already recorded.
    QVERIFY(row >= 0);
    QTableView *g = grid(t);
    const QModelIndex item = g->model()->index(row, int(TableColumn::HorseName));
    // visualRect() of a row scrolled out of view lies outside the viewport, and the click would
    // miss it.
    g->scrollTo(item);
    QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, g->visualRect(item).center());
    QCOMPARE(selectedName(t), name);
}

QString TestCardTableWindow::selectedName(frmTable *t)
{
    const QModelIndexList rows =
        grid(t)->selectionModel()->selectedRows(int(TableColumn::HorseName));
    // No row and several rows both give (none), which no test uses as a horse's name, so a
    // comparison fails with a readable text in place of a crash on first().
    return rows.size() == 1 ? rows.first().data().toString() : u"(none)"_s;
}

void TestCardTableWindow::typeFilter(frmTable *t, const QString &text)
{
    auto *box = child<QLineEdit>(t, u"Text1"_s);
    auto *pause = child<QTimer>(t, u"pauseTimer"_s);
    // The spy is set up before the first key, so the pause timer is already watched when the
    // typing starts it.
    QSignalSpy paused(pause, &QTimer::timeout);
    box->setFocus();
    box->selectAll();
    // The selected old text is deleted first, so the new text replaces it and is not added to it.
    // With an empty text this leaves the box empty, which is how a test takes the filter away.
    QTest::keyClick(box, Qt::Key_Delete);
    commitText(box, text);
    // The table is filtered once the typing has paused, so the rows are read only after the timer
    // has run out. Without the wait a test would see the rows of the previous filter.
    QVERIFY(paused.wait(5000));
}

void TestCardTableWindow::clickHeader(frmTable *t, TableColumn c)
{
    QHeaderView *h = grid(t)->horizontalHeader();
    // The middle of the section is hit, away from its edges, where a press would start a resize.
    // The column must be shown and scrolled into view: for a hidden one Qt gives position -1 and
    // size 0, and the click lands outside the header.
    const int x = h->sectionViewportPosition(int(c)) + h->sectionSize(int(c)) / 2;
    QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, QPoint(x, h->height() / 2));
}

void TestCardTableWindow::opensFromTheMenuWithEveryCard()
{
    QVERIFY(start({card(u"ウマ"_s, u"鈴木"_s, {{Field::Sire, u"サンデー"_s}}), card(u"アオ"_s),
                   card(u"イロ"_s)}));
    QAction *a = action(u"M_Itiranhyo"_s);
    QCOMPARE(a->text(), u"カード一覧表(&L)"_s);
    QCOMPARE(a->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_L));
    frmTable *t = openTable();
    QVERIFY(t);
    QCOMPARE(t->windowTitle(), u"カード一覧表"_s);
    QCOMPARE(column(t, TableColumn::HorseName), (QStringList{u"ウマ"_s, u"アオ"_s, u"イロ"_s}));
    // The number is the card's place in KF.DAT counted from 1, and a newly opened table keeps the
    // file's order.
    QCOMPARE(column(t, TableColumn::Number), (QStringList{u"1"_s, u"2"_s, u"3"_s}));
    QCOMPARE(column(t, TableColumn::Sire).first(), u"サンデー"_s);
    QCOMPARE(column(t, TableColumn::OwnerName).first(), u"鈴木"_s);
    QCOMPARE(child<QLabel>(t, u"Label4"_s)->text(), u"3 件 / 全 3 件"_s);
    QStringList headers;
    // The headers are read by logical index, so the list below follows the order of TableColumn; a
    // column added there needs its header added here as well.
    for (int c = 0; c < TableColumnCount; ++c)
        headers << grid(t)->model()->headerData(c, Qt::Horizontal).toString();
    QCOMPARE(headers,
             (QStringList{u"番号"_s, u"馬名"_s, u"性齢"_s, u"父"_s, u"母（父）"_s, u"脚質"_s,
                          u"騎手"_s, u"馬体重"_s, u"戦績"_s, u"生産"_s, u"コード"_s, u"装着品"_s,
                          u"馬主名"_s, u"馬主NO"_s, u"登録日"_s, u"修正日"_s, u"ＫＦ"_s}));
    // The command again brings the same window forward.
    QVERIFY(trigger(u"M_Itiranhyo"_s));
    // The same pointer is counted, so a second window put in place of the first would fail as
    // well.
    QCOMPARE(visibleWindows().count(t), 1);
    t->grab().save(picturePath(dir(), u"cardtable.png"_s));
}

void TestCardTableWindow::everyControlHasAJapaneseName()
{
    QVERIFY(start({card(u"ア"_s)}));
    frmTable *t = openTable();
    QVERIFY(t);
    const QList<QWidget *> controls = t->findChildren<QWidget *>();
    int named = 0;
    for (QWidget *w : controls) {
        // Passed over are widgets that take no focus, those without a name, and Qt's own inner
        // parts, whose names begin with qt_.
        if (w->focusPolicy() == Qt::NoFocus || w->objectName().isEmpty()
            || w->objectName().startsWith(u"qt_"_s))
            continue;
        QString name = w->accessibleName();
        QVERIFY2(!name.isEmpty(), qPrintable(w->objectName()));
        // Japanese: at least one character beyond ASCII.
        QVERIFY2(std::any_of(name.begin(), name.end(), [](QChar c) { return c.unicode() > 0x7F; }),
                 qPrintable(w->objectName()));
        ++named;
    }
    // A lower bound, so that the loop cannot pass by having skipped everything.
    QVERIFY(named >= 7);
    // The labels lead to their boxes by their access keys.
    QCOMPARE(child<QLabel>(t, u"Label1"_s)->buddy(), child<QWidget>(t, u"Text1"_s));
    QCOMPARE(child<QLabel>(t, u"Label2"_s)->buddy(), child<QWidget>(t, u"Combo1"_s));
}

void TestCardTableWindow::escapeClosesTheWindow()
{
    QVERIFY(start({card(u"ア"_s)}));
    // QPointer turns null when the window is destroyed, so the test sees a deleted window and not
    // merely a hidden one.
    QPointer<frmTable> t = openTable();
    QVERIFY(t);
    // The key goes to the grid, where the focus is in normal use, so the grid has to let Escape
    // through to the window.
    QTest::keyClick(grid(t), Qt::Key_Escape);
    // Retried, because the deletion may wait for the event loop after the key has been handled.
    QTRY_VERIFY(!t);
}

void TestCardTableWindow::exitClosesTheWindow()
{
    QVERIFY(start({card(u"ア"_s)}));
    QPointer<frmTable> t = openTable();
    QVERIFY(t);
    // This is the main window's command, and the table, a window of its own, has to go with it.
    QVERIFY(trigger(u"M_End"_s));
    QTRY_VERIFY(!t);
}

void TestCardTableWindow::headerClickSortsAndSortsBack()
{
    // The names mix half-width katakana, full-width katakana and hiragana, and the weights mix
    // half-width digits, full-width digits and an empty text, so that a plain comparison of
    // character codes gives the wrong order in both columns.
    const std::vector<HorseRec> cards{
        card(u"ガリレオ"_s, {}, {{Field::BodyWeight, u"480"_s}}),
        card(u"アオバ"_s, {}, {{Field::BodyWeight, u""_s}}),
        card(u"かいうん"_s, {}, {{Field::BodyWeight, u"96"_s}}),
        card(u"ｱｲｽ"_s, {}, {{Field::BodyWeight, u"５００"_s}}),
    };
    QVERIFY(start(cards));
    const QByteArray before = readFile(kfDat());
    frmTable *t = openTable();
    QVERIFY(t);
    // The expected order goes by sound, whatever the width or kana: アイス, アオバ, カイウン, ガリレオ. By
    // character codes ｱｲｽ would come last and かいうん first.
    clickHeader(t, TableColumn::HorseName);
    QCOMPARE(column(t, TableColumn::HorseName),
             (QStringList{u"ｱｲｽ"_s, u"アオバ"_s, u"かいうん"_s, u"ガリレオ"_s}));
    clickHeader(t, TableColumn::HorseName);
    QCOMPARE(column(t, TableColumn::HorseName),
             (QStringList{u"ガリレオ"_s, u"かいうん"_s, u"アオバ"_s, u"ｱｲｽ"_s}));
    // Weights are compared as numbers: 96, 480, 500. As text, 480 would come before 96. The card
    // without a weight goes to the end.
    clickHeader(t, TableColumn::BodyWeight);
    QCOMPARE(column(t, TableColumn::BodyWeight),
             (QStringList{u"96"_s, u"480"_s, u"５００"_s, u""_s}));
    // A click on a header orders the view alone; the bytes of KF.DAT stay as they were. The main
    // window's M_Sort is the one that renumbers the cards.
    QCOMPARE(readFile(kfDat()), before);
}

void TestCardTableWindow::filterFollowsTheTyping()
{
    QVERIFY(start({card(u"サンデー"_s), card(u"ｻﾝﾃﾞｰ"_s), card(u"アオ"_s), card(u"さんでー"_s)}));
    frmTable *t = openTable();
    QVERIFY(t);
    auto *tolerant = child<QCheckBox>(t, u"Check1"_s);
    QVERIFY(!tolerant->isChecked());
    // With the box unchecked the text must match as written, so the half-width and hiragana
    // spellings of the same name stay out.
    typeFilter(t, u"サンデー"_s);
    QCOMPARE(column(t, TableColumn::HorseName), QStringList{u"サンデー"_s});
    QCOMPARE(child<QLabel>(t, u"Label4"_s)->text(), u"1 件 / 全 4 件"_s);
    QTest::mouseClick(tolerant, Qt::LeftButton);
    // Read directly after the click with no wait for the pause timer: the check box has to filter
    // at once. Three of the four cards now match, and アオ stays out.
    QCOMPARE(column(t, TableColumn::HorseName),
             (QStringList{u"サンデー"_s, u"ｻﾝﾃﾞｰ"_s, u"さんでー"_s}));
    QCOMPARE(child<QLabel>(t, u"Label4"_s)->text(), u"3 件 / 全 4 件"_s);
    // The choice is the search window's own.
    QVERIFY(Settings(dir()).tolerantSearch());
    typeFilter(t, QString());
    QCOMPARE(child<QLabel>(t, u"Label4"_s)->text(), u"4 件 / 全 4 件"_s);
}

void TestCardTableWindow::tableFollowsASave()
{
    QVERIFY(start({card(u"アオ"_s), card(u"イロ"_s), card(u"ウマ"_s)}));
    frmTable *t = openTable();
    QVERIFY(t);
    selectName(t, u"イロ"_s);
    showCard(2);
    typeInto(box(u"Combo3"_s), u"武"_s);
    save();
    // The table is in file order, so card 2 is the middle row, and the other two rows must stay
    // empty.
    QCOMPARE(column(t, TableColumn::Jockey), (QStringList{QString(), u"武"_s, QString()}));
    QCOMPARE(column(t, TableColumn::ModDate)[1], pinnedText);
    // The selection was made before the save and has to outlive the table's update.
    QCOMPARE(selectedName(t), u"イロ"_s);
    // A new card comes in as a row of its own.
    click(u"Command6"_s);
    typeInto(box(u"Text1"_s), u"エン"_s);
    save();
    // The new card is added at the end of the file, and with no sort chosen in the table it shows
    // as the last row.
    QCOMPARE(column(t, TableColumn::HorseName),
             (QStringList{u"アオ"_s, u"イロ"_s, u"ウマ"_s, u"エン"_s}));
    QCOMPARE(child<QLabel>(t, u"Label4"_s)->text(), u"4 件 / 全 4 件"_s);
}

void TestCardTableWindow::selectedCardStaysSelectedAfterTheSort()
{
    QVERIFY(start({card(u"ウマ"_s), card(u"イロ"_s), card(u"アオ"_s)}));
    frmTable *t = openTable();
    QVERIFY(t);
    selectName(t, u"アオ"_s);
    QCOMPARE(column(t, TableColumn::Number)[2], u"3"_s);
    // M_Sort puts the cards themselves into a new order, so アオ goes from number 3 to number 1
    // while its row moves from the bottom to the top.
    QVERIFY(trigger(u"M_Sort"_s));
    QCOMPARE(column(t, TableColumn::HorseName), (QStringList{u"アオ"_s, u"イロ"_s, u"ウマ"_s}));
    // The selection has to follow the card. Kept by row or by the old number 3, it would now be on
    // ウマ.
    QCOMPARE(selectedName(t), u"アオ"_s);
    const QModelIndex at =
        grid(t)->selectionModel()->selectedRows(int(TableColumn::Number)).first();
    QCOMPARE(at.data().toString(), u"1"_s);
    // Enter now opens its new number.
    QTest::keyClick(grid(t), Qt::Key_Return);
    QTRY_COMPARE(shownText(box(u"Text1"_s)).trimmed(), u"アオ"_s);
    QCOMPARE(label14(), u"1/3"_s);
}

void TestCardTableWindow::tableFollowsADelete()
{
    QVERIFY(start({card(u"アオ"_s), card(u"イロ"_s), card(u"ウマ"_s)}));
    frmTable *t = openTable();
    QVERIFY(t);
    selectName(t, u"ウマ"_s);
    showCard(2);
    // Deleting asks first, so the Yes is queued before the command is triggered.
    m_prompter->answers << Prompter::Answer::Yes;
    QVERIFY(trigger(u"M_Delete"_s));
    QCOMPARE(column(t, TableColumn::HorseName), (QStringList{u"アオ"_s, u"ウマ"_s}));
    // ウマ moves up from number 3 to number 2 when イロ goes, so the selection cannot be kept by
    // number here either.
    QCOMPARE(selectedName(t), u"ウマ"_s);
    QCOMPARE(child<QLabel>(t, u"Label4"_s)->text(), u"2 件 / 全 2 件"_s);
}

void TestCardTableWindow::enterOpensTheSelectedCard()
{
    QVERIFY(start({card(u"ウマ"_s), card(u"イロ"_s), card(u"アオ"_s)}));
    frmTable *t = openTable();
    QVERIFY(t);
    // Sorted by name the rows read アオ, イロ, ウマ, while their numbers in the file are 3, 2, 1.
    clickHeader(t, TableColumn::HorseName);
    selectName(t, u"イロ"_s);
    QTest::keyClick(grid(t), Qt::Key_Return);
    QCOMPARE(shownText(box(u"Text1"_s)).trimmed(), u"イロ"_s);
    QCOMPARE(label14(), u"2/3"_s);
    // A double-click opens too.
    QTableView *g = grid(t);
    // ウマ is the last row of the sorted view but card 1 of the file, so the label 1/3 below shows
    // that the card is opened by its place in the file and not by the row clicked.
    const int row = column(t, TableColumn::HorseName).indexOf(u"ウマ"_s);
    const QPoint at = g->visualRect(g->model()->index(row, 1)).center();
    QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(g->viewport(), Qt::LeftButton, {}, at);
    QCOMPARE(shownText(box(u"Text1"_s)).trimmed(), u"ウマ"_s);
    QCOMPARE(label14(), u"1/3"_s);
    // The card on show had no edits, so neither change of card may ask a question.
    QVERIFY(m_prompter->asked.isEmpty());
}

void TestCardTableWindow::enterAsksAboutUnsavedEdits()
{
    QVERIFY(start({card(u"ウマ"_s), card(u"イロ"_s)}));
    frmTable *t = openTable();
    QVERIFY(t);
    // Typed into card 1 and not saved, so leaving that card has to ask.
    typeInto(box(u"Combo3"_s), u"武"_s);
    selectName(t, u"イロ"_s);
    // Cancel keeps card 1 on show with its edit untouched; the text typed must not be lost by the
    // question itself.
    m_prompter->replies << ScriptedPrompter::Reply{Prompter::Choice::Cancel};
    QTest::keyClick(grid(t), Qt::Key_Return);
    QCOMPARE(m_prompter->asked.size(), 1);
    QCOMPARE(label14(), u"1/2"_s);
    QCOMPARE(shownText(box(u"Combo3"_s)), u"武"_s);
    // Yes saves card 1 and then goes on to card 2. The selection in the table is still on イロ from
    // before, so pressing Enter again is enough.
    m_prompter->replies << ScriptedPrompter::Reply{Prompter::Choice::Yes};
    QTest::keyClick(grid(t), Qt::Key_Return);
    QCOMPARE(label14(), u"2/2"_s);
    // The save went in, and the table shows it.
    QCOMPARE(withoutPadding(recordAt(readFile(kfDat()), 1).text(Field::Jockey)), u"武"_s);
    // The table is unsorted, so its first row is card 1, the one just saved.
    QCOMPARE(column(t, TableColumn::Jockey).first(), u"武"_s);
}

void TestCardTableWindow::cardMovedByAnotherProgramIsFound()
{
    const std::vector<HorseRec> cards{card(u"アオ"_s), card(u"イロ"_s), card(u"ウマ"_s)};
    QVERIFY(start(cards));
    frmTable *t = openTable();
    QVERIFY(t);
    selectName(t, u"アオ"_s);
    // Another program swaps the first two cards, and then removes the third.
    writeFile(kfDat(), cardBytes({cards[1], cards[0], cards[2]}));
    // The table was read before the swap and still has アオ as card 1, where イロ now stands. Opening
    // by number alone would show the wrong horse; the card has to be looked up again, and is found
    // as 2/3.
    QTest::keyClick(grid(t), Qt::Key_Return);
    QCOMPARE(shownText(box(u"Text1"_s)).trimmed(), u"アオ"_s);
    QCOMPARE(label14(), u"2/3"_s);
    // Finding the card elsewhere also makes the table take up the file's new order.
    QCOMPARE(column(t, TableColumn::HorseName), (QStringList{u"イロ"_s, u"アオ"_s, u"ウマ"_s}));
    selectName(t, u"ウマ"_s);
    // エン takes the third place, so the file still has three cards. A check of the count would
    // notice nothing; the contents have to be compared.
    HorseRec other = card(u"エン"_s);
    writeFile(kfDat(), cardBytes({cards[1], cards[0], other}));
    QTest::keyClick(grid(t), Qt::Key_Return);
    QCOMPARE(m_prompter->asked.size(), 1);
    QCOMPARE(m_prompter->asked.first().text,
             u"選んだカードは KF.DAT にもうありません。一覧表を読み直しました。"_s);
    // A card that is gone leaves the main window on the card it was showing.
    QCOMPARE(label14(), u"2/3"_s);
    QCOMPARE(column(t, TableColumn::HorseName), (QStringList{u"イロ"_s, u"アオ"_s, u"エン"_s}));
}

void TestCardTableWindow::columnsAreKept()
{
    QVERIFY(start({card(u"ア"_s)}));
    QPointer<frmTable> t = openTable();
    QVERIFY(t);
    QHeaderView *h = grid(t)->horizontalHeader();
    // 騎手 hidden from the menu of 列, 馬名 made wide and moved first.
    auto *columns = child<QToolButton>(t, u"Command1"_s);
    // The menu is not popped up here, so its signal is sent by hand before the menu's actions are
    // looked up, as they would be for a user opening it.
    emit columns->menu()->aboutToShow();
    QAction *jockey = child<QAction>(columns->menu(), u"Column_Jockey"_s);
    QVERIFY(jockey->isChecked());
    jockey->trigger();
    QVERIFY(h->isSectionHidden(int(TableColumn::Jockey)));
    h->resizeSection(int(TableColumn::HorseName), 222);
    // moveSection() takes places on the screen, not column numbers, so the logical index is turned
    // into a visual one first.
    h->moveSection(h->visualIndex(int(TableColumn::HorseName)), 0);
    t->close();
    // The settings are read only after the window is gone, when its closing is over.
    QTRY_VERIFY(!t);
    // One entry for each column, in the order on the screen: the column's name, a colon and the
    // width, with a minus sign in front when it is hidden. A 馬名 222 wide and moved to the front
    // gives HorseName:222 as the first entry.
    const QStringList kept = Settings(dir()).tableColumns();
    QCOMPARE(kept.size(), TableColumnCount);
    QCOMPARE(kept.first(), u"HorseName:222"_s);
    const QStringList hidden = kept.filter(u"-"_s);
    QCOMPARE(hidden.size(), 1);
    QVERIFY(hidden.first().startsWith(u"-Jockey:"_s));

    t = openTable();
    QVERIFY(t);
    // The old header died with the first window, so the pointer must be fetched again before it is
    // used.
    h = grid(t)->horizontalHeader();
    QCOMPARE(h->logicalIndex(0), int(TableColumn::HorseName));
    QCOMPARE(h->sectionSize(int(TableColumn::HorseName)), 222);
    QVERIFY(h->isSectionHidden(int(TableColumn::Jockey)));
    QVERIFY(!h->isSectionHidden(int(TableColumn::Sire)));
    t->close();
    QTRY_VERIFY(!t);

    // A damaged entry is passed over; the others hold.
    Settings(dir()).setTableColumns({u"Nonsense:12"_s, u"Sire:abc"_s, u"-OwnerName:90"_s});
    t = openTable();
    QVERIFY(t);
    h = grid(t)->horizontalHeader();
    // Nonsense is no column and takes no place. Sire is one, so it keeps its place at the front
    // although its width abc cannot be read.
    QCOMPARE(h->logicalIndex(0), int(TableColumn::Sire));
    QVERIFY(h->isSectionHidden(int(TableColumn::OwnerName)));
    // Qt gives a hidden section the size 0, so the column has to be shown before its kept width
    // can be read.
    h->showSection(int(TableColumn::OwnerName));
    QCOMPARE(h->sectionSize(int(TableColumn::OwnerName)), 90);
}

void TestCardTableWindow::groupsFilterTheTable()
{
    QVERIFY(start({
        card(u"a"_s, {},
             {{Field::Sire, u"サンデー"_s}, {Field::ResultA, u"3"_s}, {Field::ResultB, u"5"_s}}),
        card(u"b"_s, {},
             {{Field::Sire, u"ガリレオ"_s}, {Field::ResultA, u"1"_s}, {Field::ResultB, u"2"_s}}),
        card(u"c"_s, {},
             {{Field::Sire, u"サンデー"_s}, {Field::ResultA, u"2"_s}, {Field::ResultB, u"？"_s}}),
    }));
    frmTable *t = openTable();
    QVERIFY(t);
    auto *groupBy = child<QComboBox>(t, u"Combo1"_s);
    auto *groups = child<QTableView>(t, u"Grid2"_s);
    QVERIFY(!groups->isVisible());
    groupBy->setFocus();
    // One step down from the first entry, which means no grouping, picks the grouping by sire and
    // brings up the list of groups.
    QTest::keyClick(groupBy, Qt::Key_Down);
    QCOMPARE(groupBy->currentText(), u"父"_s);
    QVERIFY(groups->isVisible());
    const QAbstractItemModel *m = groups->model();
    QCOMPARE(m->rowCount(), 2);
    QCOMPARE(m->index(0, 0).data().toString(), u"ガリレオ"_s);
    QCOMPARE(m->index(1, 0).data().toString(), u"サンデー"_s);
    // サンデー has two cards, a with 3 and 5 and c with 2 and ？. The group counts both cards, but c's
    // result is not a number and stays out of the sums altogether: 3 / 5 and not 5 / 5, and 3 ÷ 5
    // gives 0.600. The last figure, 1, counts the cards left out.
    QCOMPARE(m->index(1, 1).data().toString(), u"2"_s);
    QCOMPARE(m->index(1, 2).data().toString(), u"3 / 5"_s);
    QCOMPARE(m->index(1, 3).data().toString(), u"0.600"_s);
    QCOMPARE(m->index(1, 4).data().toString(), u"1"_s);
    QVERIFY(child<QLabel>(t, u"Label4"_s)->text().contains(u"戦績が数字でない 1 頭"_s));
    // Every figure is read whole, without scrolling the list sideways.
    int right = 0;
    for (int c = 0; c < m->columnCount(); ++c) {
        for (int row = 0; row < m->rowCount(); ++row)
            QVERIFY2(groups->fontMetrics().horizontalAdvance(m->index(row, c).data().toString())
                         < groups->columnWidth(c),
                     qPrintable(m->index(row, c).data().toString()));
        // The furthest right edge of the columns so far; it must not pass the viewport's width, or
        // a scroll bar would be needed.
        right = std::max(right, groups->columnViewportPosition(c) + groups->columnWidth(c));
    }
    QVERIFY2(right <= groups->viewport()->width(),
             qPrintable(u"%1 > %2"_s.arg(right).arg(groups->viewport()->width())));
    // A click on a group's row narrows the card table to that group, while the list of groups
    // keeps both rows.
    QTest::mouseClick(groups->viewport(), Qt::LeftButton, {},
                      groups->visualRect(m->index(1, 0)).center());
    QCOMPARE(column(t, TableColumn::HorseName), (QStringList{u"a"_s, u"c"_s}));
    QVERIFY(child<QLabel>(t, u"Label4"_s)->text().startsWith(u"2 件 / 全 3 件"_s));
    // A save changes the figures, and the group stays chosen.
    showCard(3);
    // This gives card c a readable result of 2 and 4, so it now joins the sums: 3 + 2 = 5 and 5 +
    // 4 = 9.
    typeInto(box(u"Text7"_s), u"4"_s);
    save();
    // m is the model fetched before the save, so the figures have to change within the same model.
    QCOMPARE(m->index(1, 2).data().toString(), u"5 / 9"_s);
    QCOMPARE(column(t, TableColumn::HorseName), (QStringList{u"a"_s, u"c"_s}));
    // No grouping: every card again.
    QTest::keyClick(groupBy, Qt::Key_Up);
    QVERIFY(!groups->isVisible());
    QCOMPARE(column(t, TableColumn::HorseName).size(), 3);
}

void TestCardTableWindow::progenyListsTheCardsNamingTheHorse()
{
    QVERIFY(start({
        card(u"サンデー"_s),
        card(u"a"_s, {}, {{Field::Sire, u"サンデー"_s}}),
        card(u"b"_s, {}, {{Field::DamSire, u"サンデー  "_s}}),
        card(u"c"_s, {}, {{Field::Sire, u"サンデーズ"_s}}),
        card(u"d"_s, {}, {{Field::Sire, u"ガリレオ"_s}, {Field::DamSire, u"サンデー"_s}}),
    }));
    // A table already open with a group chosen and a text typed: the
    // progeny are shown alone.
    frmTable *t = openTable();
    QVERIFY(t);
    // Grouping and text are both set on purpose, so that the command has something to clear away.
    QTest::keyClick(child<QComboBox>(t, u"Combo1"_s), Qt::Key_Down);
    typeFilter(t, u"c"_s);
    QCOMPARE(column(t, TableColumn::HorseName), QStringList{u"c"_s});
    showCard(1);
    QCOMPARE(action(u"M_Sanku"_s)->text(), u"産駒(&S)"_s);
    QVERIFY(trigger(u"M_Sanku"_s));
    // The open window is used again, not a second one put beside it.
    QCOMPARE(visibleWindow(u"frmTable"_s), t);
    QVERIFY(child<QLineEdit>(t, u"Text1"_s)->text().isEmpty());
    QCOMPARE(child<QComboBox>(t, u"Combo1"_s)->currentIndex(), 0);
    // A horse belongs to the progeny when サンデー is its sire (a) or its dam's sire (b, d). Blanks at
    // the end are ignored, as in b, but the whole name must match, so サンデーズ in c does not count.
    // サンデー's own card is not listed.
    QCOMPARE(column(t, TableColumn::HorseName), (QStringList{u"a"_s, u"b"_s, u"d"_s}));
    QVERIFY(child<QLabel>(t, u"Label3"_s)->isVisible());
    QVERIFY(child<QLabel>(t, u"Label3"_s)->text().contains(u"「サンデー」の産駒"_s));
    // This button lifts the limit to the progeny: all five cards return and the label naming the
    // horse is hidden.
    clickButton(t, u"Command2"_s);
    QCOMPARE(column(t, TableColumn::HorseName).size(), 5);
    QVERIFY(!child<QLabel>(t, u"Label3"_s)->isVisible());
}

void TestCardTableWindow::sireCardIsShown()
{
    // A card without any link stands first, so that 2/3 can come only from finding the sire and
    // not from falling back on the first card.
    QVERIFY(start({card(u"x"_s), card(u"サンデー"_s, u"owner"_s),
                   card(u"a"_s, {}, {{Field::Sire, u"サンデー"_s}})}));
    showCard(3);
    QCOMPARE(action(u"M_TitiCard"_s)->text(), u"父のカード(&P)"_s);
    QVERIFY(trigger(u"M_TitiCard"_s));
    QCOMPARE(label14(), u"2/3"_s);
    QCOMPARE(shownText(box(u"Text2"_s)).trimmed(), u"owner"_s);
    QVERIFY(m_prompter->asked.isEmpty());
}

void TestCardTableWindow::noSireCardIsSaid()
{
    // ガリレオズ begins with the sire's name, so a search by the beginning of the name would wrongly
    // find it.
    QVERIFY(start({card(u"a"_s, {}, {{Field::Sire, u"ガリレオ"_s}}), card(u"ガリレオズ"_s)}));
    showCard(1);
    QVERIFY(trigger(u"M_TitiCard"_s));
    // With no card found, the main window stays on the card it had.
    QCOMPARE(label14(), u"1/2"_s);
    QCOMPARE(m_prompter->asked.size(), 1);
    QCOMPARE(m_prompter->asked.first().text, u"父「ガリレオ」のカードはありません。"_s);
}

namespace {

// The pages of a PDF written by Qt, by its page objects.
int pdfPages(const QByteArray &pdf)
{
    // The line end is part of the pattern because the page tree is marked /Type /Pages, which the
    // shorter text would count as one more page.
    return int(pdf.count("/Type /Page\n") + pdf.count("/Type /Page\r"));
}

// What poppler reads of a PDF, laid out as on the page; empty when poppler's
// tools are not there (the Windows run), where the PDF is checked by its
// bytes alone.
QString pdfText(const QString &path, const QString &tool = u"pdftotext"_s)
{
    const QString program = QStandardPaths::findExecutable(tool);
    if (program.isEmpty())
        return QString();
    QProcess p;
    // -layout keeps the cells of a row on one line, which the row patterns rely on, and the last -
    // sends the text to standard output. The other tool in use, pdfinfo, takes the path alone.
    if (tool == u"pdftotext")
        p.start(program, {u"-layout"_s, path, u"-"_s});
    else
        p.start(program, {path});
    // A tool that is there but fails gives a text that is not empty. The callers skip on an empty
    // text, so a failure shows up as a failed check and not as a skipped test.
    if (!p.waitForFinished(20000) || p.exitCode() != 0)
        return u"(failed)"_s;
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The first line of `text` that matches, -1 for none.
int lineOf(const QStringList &lines, const QString &pattern)
{
    const QRegularExpression re(pattern);
    // Each line is matched by itself, so ^ and $ in a pattern stand for the ends of that line.
    for (int i = 0; i < lines.size(); ++i) {
        if (re.match(lines[i]).hasMatch())
            return i;
    }
    return -1;
}

} // namespace

void TestCardTableWindow::pdfOfAFilteredSortedTable()
{
    QVERIFY(
        start({card(u"サンデー"_s), card(u"ガリレオ"_s, u"鈴木"_s, {{Field::Sire, u"サンデー"_s}}),
               card(u"アオ"_s), card(u"サンデーズ"_s)}));
    frmTable *t = openTable();
    QVERIFY(t);
    typeFilter(t, u"サンデー"_s);
    // The first click sorts upwards and the second downwards, so the PDF has to follow an order
    // that is neither the file's nor the first one a click gives.
    clickHeader(t, TableColumn::HorseName);
    clickHeader(t, TableColumn::HorseName);
    // The filter looks beyond the name: ガリレオ stays in because its sire is サンデー, and サンデーズ because
    // it contains the text.
    QCOMPARE(column(t, TableColumn::HorseName),
             (QStringList{u"サンデーズ"_s, u"サンデー"_s, u"ガリレオ"_s}));
    const QString path = dir() + u"一覧.pdf"_s;
    m_prompter->files << Prompter::FileChoice{path, 0};
    clickButton(t, u"Command4"_s);
    QCOMPARE(m_prompter->dialogs.size(), 1);
    // The offered name is that of the window; the queued choice then puts the file elsewhere, and
    // the message has to name the chosen path.
    QCOMPARE(m_prompter->dialogs.first().path, dir() + u"カード一覧表.pdf"_s);
    QCOMPARE(m_prompter->dialogs.first().filters, QStringList{u"PDF ファイル (*.pdf)"_s});
    QCOMPARE(m_prompter->asked.size(), 1);
    QCOMPARE(m_prompter->asked.first().text,
             u"PDF を %1 に書き出しました。"_s.arg(QDir::toNativeSeparators(path)));
    const QByteArray pdf = readFile(path);
    // For a person to look at (pdftoppm -png makes its first page a picture).
    QFile::copy(path, picturePath(dir(), u"cardtable.pdf"_s));
    QVERIFY(pdf.startsWith("%PDF-"));
    QCOMPARE(pdfPages(pdf), 1);
    const QString text = pdfText(path);
    // The checks above need the bytes alone, so they have already run where poppler is missing.
    if (text.isEmpty())
        QSKIP("no pdftotext here: the PDF was checked by its bytes only");
    const QStringList lines = text.split(u'\n');
    QVERIFY2(text.contains(u"カード一覧表"_s), qPrintable(text));
    QVERIFY(text.contains(u"絞り込み「サンデー」"_s));
    QVERIFY(text.contains(pinnedText));
    // pdftotext closes up the blanks around a slash.
    QVERIFY(text.contains(QRegularExpression(u"1\\s*/\\s*1"_s)));
    QVERIFY(lineOf(lines, u"番号\\s+馬名\\s+性齢\\s+父"_s) >= 0);
    // The shown rows in the shown order, the others not at all.
    const int first = lineOf(lines, u"^\\s*4\\s*サンデーズ"_s);
    // The $ keeps this pattern off the サンデーズ line. The numbers 4, 1 and 2 are the cards' places in
    // the file, not a count of the printed rows.
    const int second = lineOf(lines, u"^\\s*1\\s*サンデー\\s*$"_s);
    const int third = lineOf(lines, u"^\\s*2\\s*ガリレオ\\s+サンデー\\s+鈴木"_s);
    // One test of first is enough: if second or third were missing, its -1 would break the rising
    // order.
    QVERIFY2(first >= 0 && first < second && second < third, qPrintable(text));
    QVERIFY(!text.contains(u"アオ"_s));
    const QString info = pdfText(path, u"pdfinfo"_s);
    // A4 on its side, in points.
    QVERIFY2(info.contains(QRegularExpression(u"Page size:\\s+842 x 595"_s)), qPrintable(info));
    QVERIFY(info.contains(QRegularExpression(u"Title:\\s+カード一覧表　絞り込み「サンデー」"_s)));
}

// Every column shown, a card with every compared field filled and long
// names: the page is too narrow for all of it whole, and the long texts
// give way, never the dates, numbers or the mark.
void TestCardTableWindow::pdfKeepsShortCellsWhole()
{
    const FieldTexts filled{{Field::Sire, u"マークオブディスティンクション"_s},
                            {Field::DamSire, u"サンデーサイレンスジュニアＩＩ"_s},
                            {Field::RunStyle, u"先行差し逃げ自在"_s},
                            {Field::Jockey, u"武　豊騎手"_s},
                            {Field::BodyWeight, u"512"_s},
                            {Field::ResultA, u"21"_s},
                            {Field::ResultB, u"34"_s},
                            {Field::Platform, u"ＰＳプレステ版２"_s},
                            {Field::Code, u"ほしぞら"_s},
                            {Field::Equipment, u"ブリンカーシャドー"_s},
                            {Field::OwnerNo, u"89392"_s},
                            {Field::RegDate, u"1998/08/31"_s},
                            {Field::ModDate, u"2024/05/17"_s}};
    QVERIFY(start({kfCard(u"アイシーグルームＩＩ"_s, u"ケルファ牧場オーナーズ"_s, filled)}));
    frmTable *t = openTable();
    QVERIFY(t);
    const QString path = dir() + u"whole.pdf"_s;
    m_prompter->files << Prompter::FileChoice{path, 0};
    clickButton(t, u"Command4"_s);
    QVERIFY(readFile(path).startsWith("%PDF-"));
    const QString text = pdfText(path);
    if (text.isEmpty())
        QSKIP("no pdftotext here: the PDF was checked by its bytes only");
    // Only what must come through uncut is looked for. The long sire, dam's sire, equipment and
    // owner texts are left out of the list, since they may be shortened to make room.
    for (const QString &whole : {u"1998/08/31"_s, u"2024/05/17"_s, u"89392"_s, u"512"_s,
                                 registeredMark, u"アイシーグルームＩＩ"_s})
        QVERIFY2(text.contains(whole), qPrintable(whole + u"\n"_s + text));
    QVERIFY(text.contains(QRegularExpression(u"21\\s*/\\s*34"_s)));
}

void TestCardTableWindow::pdfOfTheGroupFigures()
{
    QVERIFY(start({
        card(u"a"_s, {},
             {{Field::Sire, u"サンデー"_s}, {Field::ResultA, u"3"_s}, {Field::ResultB, u"5"_s}}),
        card(u"b"_s, {},
             {{Field::Sire, u"ガリレオ"_s}, {Field::ResultA, u"1"_s}, {Field::ResultB, u"2"_s}}),
    }));
    frmTable *t = openTable();
    QVERIFY(t);
    QTest::keyClick(child<QComboBox>(t, u"Combo1"_s), Qt::Key_Down);
    const QString path = dir() + u"groups.pdf"_s;
    m_prompter->files << Prompter::FileChoice{path, 0};
    clickButton(t, u"Command4"_s);
    QFile::copy(path, picturePath(dir(), u"groups.pdf"_s));
    const QByteArray pdf = readFile(path);
    // The figures on a page of their own, then the cards.
    QCOMPARE(pdfPages(pdf), 2);
    const QString text = pdfText(path);
    if (text.isEmpty())
        QSKIP("no pdftotext here: the PDF was checked by its bytes only");
    // pdftotext ends each page with a form feed, so two pages give three pieces, the last one
    // empty; hence at least 2 and not exactly 2.
    const QStringList pages = text.split(u'\f');
    QVERIFY(pages.size() >= 2);
    // The row for サンデー reads: one card, 3 / 5, 0.600, and no card with an unreadable result.
    QVERIFY2(
        pages[0].contains(QRegularExpression(u"サンデー\\s+1\\s+3\\s*/\\s*5\\s+0\\.600\\s+0"_s)),
        qPrintable(pages[0]));
    QVERIFY(pages[0].contains(QRegularExpression(u"1\\s*/\\s*2"_s)));
    QVERIFY(pages[1].contains(QRegularExpression(u"2\\s*/\\s*2"_s)));
    QVERIFY2(pages[1].contains(QRegularExpression(u"1\\s*a\\s+サンデー"_s)), qPrintable(pages[1]));
}

void TestCardTableWindow::previewShowsEveryPage()
{
    QVERIFY(start(numberedCards(150)));
    frmTable *t = openTable();
    QVERIFY(t);
    QPrinter printer(QPrinter::HighResolution);
    setUp(printer, t->printJob());
    // The same job is run on a printer set up in the same way, and its page count is what the
    // preview has to show. At least three pages are asked for, so that a preview of the first page
    // alone would be noticed.
    const int expected = printPages(printer, t->printJob());
    QVERIFY(expected >= 3);
    int shown = -1;
    QString title;
    QTimer poll;
    poll.setInterval(20);
    // The preview is modal, so the click further down does not return until it is closed. This
    // timer runs inside the dialog's own event loop, reads what is needed and closes it; it has to
    // be started before the click.
    connect(&poll, &QTimer::timeout, this, [&] {
        auto *preview = qobject_cast<QPrintPreviewDialog *>(QApplication::activeModalWidget());
        if (!preview)
            return;
        auto *widget = preview->findChild<QPrintPreviewWidget *>();
        // The pages may not be laid out yet on an early tick; the next one looks again.
        if (!widget || widget->pageCount() == 0)
            return;
        shown = widget->pageCount();
        title = preview->windowTitle();
        preview->reject();
        poll.stop();
    });
    poll.start();
    clickButton(t, u"Command3"_s);
    // shown is still -1 if no preview with pages was ever seen, so that case fails here.
    QCOMPARE(shown, expected);
    QCOMPARE(title, u"印刷プレビュー"_s);
}

void TestCardTableWindow::stoppedPdfIsNotWritten()
{
    QVERIFY(start(numberedCards(200)));
    frmTable *t = openTable();
    QVERIFY(t);
    const PrintJob job = t->printJob();
    int total = 0, calls = 0;
    // The callback hears of each page with the number done and the total, and its result says
    // whether to go on. This one lets every page through, so it must be called as many times as
    // the PDF has pages.
    const QByteArray whole = pdfBytes(job, [&](int done, int pages) {
        ++calls;
        total = pages;
        return done <= pages;
    });
    QCOMPARE(pdfPages(whole), total);
    QCOMPARE(calls, total);
    // Enough pages that the stop at the second one below falls in the middle of the work.
    QVERIFY(total >= 4);
    // Refusing at page 2 has to give no bytes at all, not a PDF cut short.
    QVERIFY(pdfBytes(job, [](int done, int) { return done < 2; }).isEmpty());
}

void TestCardTableWindow::progressWindowStopsTheExport()
{
    // Enough full cards that the pages take a while.
    QVERIFY(start(cardsIn(generatedKfDat(8000, 5u))));
    frmTable *t = openTable();
    QVERIFY(t);
    const QString path = dir() + u"stopped.pdf"_s;
    m_prompter->files << Prompter::FileChoice{path, 0};
    bool stopped = false;
    QTimer poll;
    poll.setInterval(10);
    // The export has to let events through while it works, or this timer would not run and the
    // stop button could not be pressed.
    connect(&poll, &QTimer::timeout, this, [&] {
        auto *progress = t->findChild<QProgressDialog *>(u"printProgress"_s);
        // QProgressDialog shows itself only after a while, so it may exist before it can be
        // clicked.
        if (!progress || !progress->isVisible())
            return;
        // A failed check in here leaves only this lambda. stopped then remains false, and the test
        // fails after the click as well.
        QCOMPARE(progress->labelText(), u"PDF を作っています…"_s);
        auto *cancel = progress->findChild<QPushButton *>();
        QVERIFY(cancel);
        QCOMPARE(cancel->text(), u"中止"_s);
        QTest::mouseClick(cancel, Qt::LeftButton);
        stopped = true;
        poll.stop();
    });
    poll.start();
    clickButton(t, u"Command4"_s);
    QVERIFY(stopped);
    // Stopping leaves nothing behind: no file under the chosen name, no message that a PDF was
    // written, and no half-made .pdf or .tmp file in the folder.
    QVERIFY(!QFile::exists(path));
    QVERIFY(m_prompter->asked.isEmpty());
    QVERIFY(QDir(dir()).entryList({u"*.pdf"_s, u"*.tmp"_s}, QDir::Files).isEmpty());
}

void TestCardTableWindow::cardPdfIsUprightWithEveryField()
{
    QVERIFY(start({card(u"サンデー"_s, u"鈴木"_s,
                        {{Field::Sire, u"ヘイロー"_s},
                         {Field::ResultA, u"9"_s},
                         {Field::ResultB, u"11"_s},
                         {Field::Comment2a, u"素質"_s},
                         {Field::Comment2c, u"食欲旺盛"_s},
                         {Field::AdmitAge, u"3"_s},
                         {Field::AdmitMonth, u"4"_s},
                         {Field::AdmitWeek, u"2"_s}})}));
    showCard(1);
    // What is on show goes to paper, edits not saved included.
    typeInto(box(u"Combo3"_s), u"武"_s);
    const QString path = dir() + u"card.pdf"_s;
    m_prompter->files << Prompter::FileChoice{path, 0};
    QVERIFY(trigger(u"M_CardPdf"_s));
    QFile::copy(path, picturePath(dir(), u"card.pdf"_s));
    // The offered file name is taken from the horse on the card, unlike the table's fixed one.
    QCOMPARE(m_prompter->dialogs.first().path, dir() + u"サンデー.pdf"_s);
    const QByteArray pdf = readFile(path);
    QCOMPARE(pdfPages(pdf), 1);
    const QString text = pdfText(path);
    if (text.isEmpty())
        QSKIP("no pdftotext here: the PDF was checked by its bytes only");
    QVERIFY2(text.contains(QRegularExpression(u"カード\\s+サンデー"_s)), qPrintable(text));
    // Several fields share one printed line: 9 and 11 become 9 / 11, the two comments are joined
    // by ・, and age, month and week become 3歳 4月 2週. The jockey 武 exists only as the edit typed
    // above.
    for (const QString &line :
         {u"父\\s+ヘイロー"_s, u"騎手\\s+武"_s, u"戦績\\s+9\\s*/\\s*11"_s,
          u"二歳コメント\\s+素質・食欲旺盛"_s, u"入厩許可週\\s+3歳 4月 2週"_s, u"馬主名\\s+鈴木"_s})
        QVERIFY2(text.contains(QRegularExpression(line)), qPrintable(line));
    // A4 upright, where the table's PDF lies on its side.
    QVERIFY(pdfText(path, u"pdfinfo"_s).contains(QRegularExpression(u"Page size:\\s+595 x 842"_s)));
    // The box still holds the edit: printing saves nothing.
    QCOMPARE(withoutPadding(recordAt(readFile(kfDat()), 1).text(Field::Jockey)), QString());
}

// The class with Q_OBJECT stands in this .cpp file, so the generated .moc has to be included after
// it; without that the test slots would not link.
QTEST_MAIN(TestCardTableWindow)
#include "tst_cardtablewindow.moc"
