#include "common/FaultyDisk.h"
#include "common/Fixtures.h"
#include "common/ScriptedPrompter.h"
#include "common/WindowHarness.h"
#include "export/KfList.h"
#include "lists/ListLine.h"
#include "lists/ListLineSeams.h"
#include "lists/SearchedFields.h"
#include "listwindows/Form2.h"
#include "listwindows/ListWindow.h"
#include "mainwin/Form1.h"
#include "records/Session.h"
#include "widgets/AppSetup.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QSet>
#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

using Places = QList<std::pair<QString, QRect>>;
// Lets a table of widget names and rectangles travel as one column of test data. The alias is
// needed because the comma inside the template type would split the macro's argument.
Q_DECLARE_METATYPE(Places)

namespace {

// Written into a card's KfMark field, this text puts the card on the KF list. The hidden Text1 of
// Form3 must hold the same text.
const QString Mark = QString::fromUtf16(KfFilterText);
const QString Prompt = u"馬名をダブルクリックして下さい "_s;

// The list lines the program should show for these records, numbered from 1.
QStringList linesOf(const std::vector<HorseRec> &cards, const QList<int> &numbers)
{
    QStringList out;
    for (int n : numbers)
        out << listLine(cards[size_t(n - 1)], n);
    return out;
}

QStringList linesIn(const QListView *list)
{
    // Reads the model and not the screen, so lines scrolled out of view are included.
    QStringList out;
    for (int i = 0; i < list->model()->rowCount(); ++i)
        out << list->model()->index(i, 0).data().toString();
    return out;
}

// What a user does to open a line: click it, then double-click it.
void doubleClickLine(QListView *list, int row)
{
    // The scroll must come before visualRect, which gives viewport coordinates: the centre of a
    // line still out of view would lie outside the viewport, and the clicks would miss it.
    const QModelIndex item = list->model()->index(row, 0);
    list->scrollTo(item);
    const QPoint at = list->visualRect(item).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
}

// Replaces what a box holds, as an input method commits text.
void replaceText(QLineEdit *box, const QString &text)
{
    // The old text goes by a key press of its own, so the new text is committed into an empty box.
    box->setFocus();
    box->selectAll();
    QTest::keyClick(box, Qt::Key_Delete);
    commitText(box, text);
}

} // namespace

class TestListWindows : public QObject, protected WindowHarness
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void windowsAsDesigned_data();
    void windowsAsDesigned();

    void doubleClickOpensTheNumberedCard_data();
    void doubleClickOpensTheNumberedCard();
    void doubleClickWithoutSelectionDoesNothing();
    void lineWhoseCardChangedUnderTheListOpensNothing();
    void numberPastTheEndOpensTheNewCard();
    void afterASortTheFirstLineOpensTheHorseItNames();
    void openListsFollowEveryWrite_data();
    void openListsFollowEveryWrite();
    void refreshKeepsTheSelectionOnTheSameCard();
    void keyboardOpensTheNumberedCard_data();
    void keyboardOpensTheNumberedCard();
    void focusedLineIsFramedInTheListsTextColour_data();
    void focusedLineIsFramedInTheListsTextColour();
    void doubleClickBringsBackAMinimisedMainWindow();
    void listingLeavesTheMainWindowAlone();

    void allCardsListIsRefilledEachTime();
    void columnsLineUp();
    void tabStopsEveryEightCharacters();
    void recordNumberIsInSight_data();
    void recordNumberIsInSight();
    void closedWindowComesBackEmpty();
    void searchWindowReopenClearsOnlyLabel1();
    void emptySearchListsEveryCardWithFocusInTheBox();
    void typedSearch_data();
    void typedSearch();
    void enterInTheSearchBoxSearches();

    void kfListIsBuiltWhenTheWindowLoads();
    void readErrorIsReportedAndTheListLeftEmpty_data();
    void readErrorIsReportedAndTheListLeftEmpty();
    void unreadKfListWritesNoFile();

    void exitClosesTheListWindows();

    void listModelsPassTheModelTester();

private:
    // Looks the window up by name on each call, so after a close and reopen it gives the list of
    // the new window instead of a pointer into the deleted one.
    QListView *list1(const QString &window)
    {
        return child<QListView>(visibleWindow(window), "List1");
    }
    void search(const QString &text);
};

void TestListWindows::initTestCase()
{
    // Done once, before the first window exists, because the label sizes and column widths checked
    // below are measured with the fonts in use.
    registerFontSubstitutions();
}

void TestListWindows::init()
{
    setUpWindowTest();
}

void TestListWindows::cleanup()
{
    // The list windows have no parent: they must still go with the main window.
    tearDownWindowTest();
}

// Opens the search window, or brings the open one forward, replaces what is in its box and clicks
// the button. Opening it clears Label1, so a prompt found there afterwards comes from this search.
// An empty text is a search as well and lists every card.
void TestListWindows::search(const QString &text)
{
    trigger("M_Kensaku");
    QWidget *form2 = visibleWindow(u"Form2"_s);
    QVERIFY(form2);
    replaceText(child<QLineEdit>(form2, "Text1"), text);
    QTest::mouseClick(child<QPushButton>(form2, "Command1"), Qt::LeftButton);
}

// ---- Layout ------------------------------------------------------------------

void TestListWindows::windowsAsDesigned_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QSize>("inner");
    QTest::addColumn<Places>("places");
    QTest::addColumn<QString>("firstInTabOrder");
    QTest::addColumn<QString>("defaultButton");
    // Controls that move right with List1 where it is made wider.
    QTest::addColumn<QStringList>("keptRight");

    // Twips converted by hand: 15 to a pixel, rounded to the nearest.
    QTest::newRow("all cards") << QByteArray("M_Hyoitiran") << u"Form5"_s << u"一覧表示"_s
                               << QSize(406, 167)
                               << Places{{u"List1"_s, QRect(11, 24, 385, 124)},
                                         {u"Label1"_s, QRect(24, 8, 0, 0)}}
                               << u"List1"_s << QString() << QStringList();
    QTest::newRow("search")
        << QByteArray("M_Kensaku") << u"Form2"_s << u"検索"_s << QSize(408, 248)
        << Places{{u"List1"_s, QRect(12, 24, 385, 124)},    {u"Label3"_s, QRect(296, 8, 97, 12)},
                  {u"Check1"_s, QRect(16, 228, 377, 17)},   {u"Text1"_s, QRect(232, 160, 161, 18)},
                  {u"Command1"_s, QRect(232, 192, 81, 25)}, {u"Label2"_s, QRect(16, 160, 0, 0)},
                  {u"Label1"_s, QRect(24, 8, 193, 12)}}
        << u"Text1"_s << u"Command1"_s << QStringList{u"Label3"_s, u"Text1"_s, u"Command1"_s};
    QTest::newRow("KF list") << QByteArray("M_Kf") << u"Form3"_s << u"ＫＦ登録馬一覧"_s
                             << QSize(408, 249) << Places{{u"List1"_s, QRect(12, 24, 385, 184)},
                                                          {u"Command1"_s, QRect(176, 216, 81, 25)},
                                                          {u"Command2"_s, QRect(288, 216, 81, 25)},
                                                          {u"Label1"_s, QRect(16, 8, 0, 0)},
                                                          {u"Text1"_s, QRect(24, 224, 81, 18)},
                                                          {u"List2"_s, QRect(32, 224, 57, 14)}}
                             << u"List1"_s << u"Command1"_s
                             << QStringList{u"Command1"_s, u"Command2"_s};
}

void TestListWindows::windowsAsDesigned()
{
    QFETCH(QByteArray, command);
    QFETCH(QString, window);
    QFETCH(QString, caption);
    QFETCH(QSize, inner);
    QFETCH(Places, places);
    QFETCH(QString, firstInTabOrder);
    QFETCH(QString, defaultButton);
    QFETCH(QStringList, keptRight);

    const std::vector<HorseRec> cards{
        card(u"アーティアス"_s, u"Pako"_s, {{Field::SexAge, u"牡４"_s}, {Field::KfMark, Mark}}),
        card(u"Bering"_s, u"山田"_s, {{Field::KfMark, Mark}})};
    QVERIFY(start(cards));
    trigger(command.constData());
    QWidget *w = visibleWindow(window);
    QVERIFY(w);
    QVERIFY(QTest::qWaitForWindowActive(w));
    if (window == u"Form2")
        search(QString());

    QCOMPARE(w->windowTitle(), caption);
    // List1 is made wider than designed so that its lines show whole
    // (recordNumberIsInSight), and the window with it.
    const int widened = child<QWidget>(w, "List1")->width() - places.front().second.width();
    QVERIFY(widened >= 0);
    QCOMPARE(w->size(), inner + QSize(widened, 0));
    QCOMPARE(w->minimumSize(), w->maximumSize());
    QVERIFY(!(w->windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(w->windowFlags() & Qt::WindowCloseButtonHint);
    QVERIFY(!w->parentWidget());
    for (const auto &[name, rect] : places) {
        QWidget *c = child<QWidget>(w, name.toLatin1().constData());
        if (rect.size().isEmpty()) {
            // Sized to its text: the designed corner, and all of the text.
            auto *l = qobject_cast<QLabel *>(c);
            QVERIFY(l);
            QCOMPARE(c->pos(), rect.topLeft());
            QCOMPARE(c->size(), l->sizeHint());
        } else if (name == u"List1") {
            QCOMPARE(c->geometry(), rect.adjusted(0, 0, widened, 0));
        } else {
            QCOMPARE(c->geometry(), rect.translated(keptRight.contains(name) ? widened : 0, 0));
        }
    }

    // Label1 says what to do in each window once the list is there.
    QCOMPARE(child<QLabel>(w, "Label1")->text(), Prompt);
    for (QLabel *l : w->findChildren<QLabel *>())
        QCOMPARE(l->textFormat(), Qt::PlainText);

    QListView *list = child<QListView>(w, "List1");
    QCOMPARE(list->selectionMode(), QAbstractItemView::SingleSelection);
    QVERIFY(list->uniformItemSizes());
    QCOMPARE(linesIn(list), linesOf(cards, {1, 2}));
    for (int i = 0; i < list->model()->rowCount(); ++i)
        QCOMPARE(list->model()->flags(list->model()->index(i, 0)) & Qt::ItemIsEditable,
                 Qt::ItemFlags());

    QCOMPARE(QApplication::focusWidget(),
             child<QWidget>(w, firstInTabOrder.toLatin1().constData()));
    for (QPushButton *b : w->findChildren<QPushButton *>())
        QCOMPARE(b->isDefault(), b->objectName() == defaultButton);

    // Escape puts the window away, as its close box does.
    QPointer<QWidget> open(w);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QTRY_VERIFY(open.isNull());
    trigger(command.constData());
    w = visibleWindow(window);
    QVERIFY(w);
    if (window == u"Form2")
        search(QString());
    list = child<QListView>(w, "List1");

    if (window == u"Form2") {
        // Four lines shown, one under the other.
        auto *label2 = child<QLabel>(w, "Label2");
        QCOMPARE(label2->text(), QString(Form2::Label2Text).replace(u'\r', u'\n'));
        QCOMPARE(Form2::Label2Text.count(u'\r'), 4 - 1);
        // It names every field the search looks in.
        const QList<std::pair<Field, QString>> named{
            {Field::HorseName, u"馬名"_s},
            {Field::OwnerName, u"馬主名"_s},
            {Field::EMail, u"メールアドレス"_s},
            {Field::Url, u"URL"_s},
            {Field::SexAge, u"性齢"_s},
            {Field::Sire, u"父母名"_s},
            {Field::DamSire, u"父母名"_s},
            {Field::RunStyle, u"脚質"_s},
            {Field::Code, u"コード"_s},
            {Field::Jockey, u"騎手"_s},
            {Field::Platform, u"生産機種"_s},
            {Field::Pass, u"パス"_s},
            {Field::RegDate, u"登録日"_s},
            {Field::ModDate, u"修正日"_s},
            {Field::Equipment, u"装着品"_s},
            {Field::Comment3a, u"三歳コメント1〜3段目"_s},
            {Field::Comment3b, u"三歳コメント1〜3段目"_s},
            {Field::Comment3c, u"三歳コメント1〜3段目"_s},
            {Field::OwnerNo, u"馬主NO"_s},
            {Field::KfMark, u"ＫＦ登録"_s},
        };
        for (Field f : SearchedFields) {
            const auto it = std::find_if(named.begin(), named.end(),
                                         [f](const auto &n) { return n.first == f; });
            QVERIFY2(it != named.end(), fieldInfo(f).name);
            QVERIFY2(Form2::Label2Text.contains(it->second), qPrintable(it->second));
        }
        QVERIFY(!Form2::Label2Text.contains(u'\n'));
        QVERIFY(label2->height() >= 4 * QFontMetrics(label2->font()).height());
        QVERIFY(label2->geometry().right() < child<QWidget>(w, "Text1")->x());
    }
    if (window == u"Form3") {
        QCOMPARE(list->palette().color(QPalette::Base), QColor(Qt::black));
        QCOMPARE(list->palette().color(QPalette::Text), QColor(Qt::white));
        QVERIFY(!child<QWidget>(w, "Text1")->isVisible());
        QVERIFY(!child<QWidget>(w, "List2")->isVisible());
    }

    // A picture for a human to compare with the design.
    QVERIFY(w->grab().save(picturePath(KELPHA_BUILD_DIR, window.toLower() + u".png"_s)));
}

// ---- Opening a card from a list ----------------------------------------------

void TestListWindows::doubleClickOpensTheNumberedCard_data()
{
    QTest::addColumn<QString>("window");
    // The row counts lines from 0 and the record counts cards from 1, so the first line of a full
    // list is row 0 and record 1.
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("record");

    // Cards 1 to 4; 2 and 4 are KF-registered and hold "Be" in their names.
    QTest::newRow("all cards, last line") << u"Form5"_s << 3 << 4;
    QTest::newRow("all cards, owner column full of digits") << u"Form5"_s << 2 << 3;
    // The matches are cards 2 and 4, so row 1 must open record 4. Taking the row for the record
    // number would open card 2.
    QTest::newRow("search, second match") << u"Form2"_s << 1 << 4;
    QTest::newRow("KF list, first line") << u"Form3"_s << 0 << 2;
}

void TestListWindows::doubleClickOpensTheNumberedCard()
{
    QFETCH(QString, window);
    QFETCH(int, row);
    QFETCH(int, record);

    const std::vector<HorseRec> cards{
        card(u"アーティアス"_s, u"Pako"_s),
        card(u"Bering"_s, u"Owner"_s, {{Field::KfMark, Mark}}),
        // An owner that looks like the end of a line: only the last tab counts.
        card(u"Danzig"_s, u"\t 1\t 2"_s),
        card(u"Belmez"_s, u"Kei"_s, {{Field::KfMark, Mark}}),
    };
    QVERIFY(start(cards));
    // Kept to show at the end that answering No, and opening another card, wrote nothing to the
    // file.
    const QByteArray before = readFile(dir() + u"KF.DAT"_s);
    // Unsaved edits on the card on show are replaced once the question
    // about them is answered No.
    auto *name = child<QLineEdit>(m_w, "Text1");
    replaceText(name, u"書きかけ"_s);
    m_prompter->replies = {{Prompter::Choice::No}};

    if (window == u"Form5")
        trigger("M_Hyoitiran");
    else if (window == u"Form2")
        search(u"Be"_s);
    else
        trigger("M_Kf");
    QListView *list = list1(window);
    QVERIFY(QTest::qWaitForWindowActive(list->window()));
    // The signal belongs to the base class ListWindow, so one spy serves all three windows.
    QSignalSpy chosen(qobject_cast<ListWindow *>(list->window()), &ListWindow::cardChosen);

    doubleClickLine(list, row);

    // The single click before the double-click must only select the line: two signals here would
    // mean the card was opened twice.
    QCOMPARE(chosen.count(), 1);
    QCOMPARE(chosen.at(0).at(0).value<qint16>(), qint16(record));
    QCOMPARE(m_w->session().CurRec, qint16(record));
    QCOMPARE(name->text(), cards[size_t(record - 1)].text(Field::HorseName));
    // The label shows the current record and the number of cards, so record 4 of these four reads
    // 4/4.
    QCOMPARE(child<QLabel>(m_w, "Label14")->text(), QString::number(record) + u"/4"_s);
    // Activation arrives from the window system as an event, so it is waited for and not read at
    // once.
    QTRY_VERIFY(m_w->isActiveWindow());
    // The list window stays open behind the main window, its list as it was.
    QVERIFY(visibleWindow(window));
    // Exactly one question was asked, and the No prepared for it has been used up.
    QCOMPARE(m_prompter->asked.size(), 1);
    QVERIFY(m_prompter->replies.isEmpty());
    QCOMPARE(readFile(dir() + u"KF.DAT"_s), before);
}

void TestListWindows::keyboardOpensTheNumberedCard_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<int>("downs"); // Down presses after Tab has put the focus on the list
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("record");

    // Cards 1 to 4; 2 and 4 are KF-registered and hold "Be" in their names.
    // A list entered with Tab has its first line framed, not yet selected.
    QTest::newRow("all cards, Enter on the framed first line")
        << u"Form5"_s << 0 << int(Qt::Key_Return) << 1;
    QTest::newRow("all cards, Down twice and Enter") << u"Form5"_s << 2 << int(Qt::Key_Return) << 3;
    QTest::newRow("all cards, keypad Enter") << u"Form5"_s << 3 << int(Qt::Key_Enter) << 4;
    QTest::newRow("all cards, Space") << u"Form5"_s << 1 << int(Qt::Key_Space) << 2;
    QTest::newRow("search, Down and Enter") << u"Form2"_s << 1 << int(Qt::Key_Return) << 4;
    QTest::newRow("search, Space on the first match") << u"Form2"_s << 0 << int(Qt::Key_Space) << 2;
    QTest::newRow("KF list, Enter, not the default button")
        << u"Form3"_s << 1 << int(Qt::Key_Return) << 4;
    QTest::newRow("KF list, Space") << u"Form3"_s << 0 << int(Qt::Key_Space) << 2;
}

// Without a mouse: the command's key, Tab to the list, the arrows, Enter.
void TestListWindows::keyboardOpensTheNumberedCard()
{
    QFETCH(QString, window);
    QFETCH(int, downs);
    QFETCH(int, key);
    QFETCH(int, record);

    const std::vector<HorseRec> cards{
        card(u"アーティアス"_s, u"Pako"_s),
        card(u"Bering"_s, u"Owner"_s, {{Field::KfMark, Mark}}),
        card(u"Danzig"_s, u"\t 1\t 2"_s),
        card(u"Belmez"_s, u"Kei"_s, {{Field::KfMark, Mark}}),
    };
    QVERIFY(startActive(cards));
    const char *command = window == u"Form5"   ? "M_Hyoitiran"
                          : window == u"Form2" ? "M_Kensaku"
                                               : "M_Kf";
    trigger(command);
    QWidget *w = visibleWindow(window);
    QVERIFY(w);
    QVERIFY(QTest::qWaitForWindowActive(w));
    auto *list = child<QListView>(w, "List1");
    if (window == u"Form2") {
        // Enter in the search box still presses 検索.
        auto *text1 = child<QLineEdit>(w, "Text1");
        QTRY_COMPARE(QApplication::focusWidget(), text1);
        QTest::keyClicks(text1, "Be");
        QTest::keyClick(text1, Qt::Key_Return);
        QCOMPARE(list->model()->rowCount(), 2);
        // Text1, 検索, the check box, the list.
        for (int i = 0; i < 3; ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    } else {
        // The list is first in the tab order; the window opens on it. Tab
        // round the window and back gives it the focus as a user would.
        QTRY_COMPARE(QApplication::focusWidget(), list);
        list->clearFocus();
        QTest::keyClick(w, Qt::Key_Tab);
        for (int i = 0; QApplication::focusWidget() != list && i < 4; ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    QCOMPARE(QApplication::focusWidget(), list);
    QVERIFY(list->currentIndex().isValid());
    QSignalSpy chosen(qobject_cast<ListWindow *>(w), &ListWindow::cardChosen);
    for (int i = 0; i < downs; ++i)
        QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key(key));

    QCOMPARE(chosen.count(), 1);
    QCOMPARE(chosen.at(0).at(0).value<qint16>(), qint16(record));
    QCOMPARE(child<QLineEdit>(m_w, "Text1")->text(),
             cards[size_t(record - 1)].text(Field::HorseName));
    QCOMPARE(label14(), QString::number(record) + u"/4"_s);
    QTRY_VERIFY(m_w->isActiveWindow());
    // Enter went to the list alone: the KF list's default button asked nothing.
    QVERIFY(m_prompter->asked.isEmpty());
    QVERIFY(visibleWindow(window));
}

void TestListWindows::focusedLineIsFramedInTheListsTextColour_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QColor>("text");
    QTest::newRow("all cards, dark text on light") << u"Form5"_s << QColor();
    QTest::newRow("KF list, white on black") << u"Form3"_s << QColor(Qt::white);
}

// The line with the focus, not selected, is framed in the colour of the
// list's text: plain to see on the KF list's black too.
void TestListWindows::focusedLineIsFramedInTheListsTextColour()
{
    QFETCH(QString, window);
    QFETCH(QColor, text);
    QVERIFY(startActive({card(u"Bering"_s, u"o"_s, {{Field::KfMark, Mark}}),
                         card(u"Danzig"_s, u"o"_s, {{Field::KfMark, Mark}})}));
    trigger(window == u"Form5" ? "M_Hyoitiran" : "M_Kf");
    QWidget *w = visibleWindow(window);
    QVERIFY(w);
    QVERIFY(QTest::qWaitForWindowActive(w));
    auto *list = child<QListView>(w, "List1");
    list->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(list->hasFocus());
    QVERIFY(list->selectionModel()->selectedIndexes().isEmpty());
    const QModelIndex first = list->model()->index(0, 0);
    QCOMPARE(list->currentIndex(), first);
    if (!text.isValid())
        text = list->palette().color(QPalette::Active, QPalette::Text);

    auto framedShare = [&](const QImage &image) {
        const QRect r = list->visualRect(first).intersected(image.rect());
        int inText = 0;
        for (int x = r.left(); x <= r.right(); ++x)
            inText += QColor(image.pixel(x, r.top())) == text;
        return double(inText) / r.width();
    };
    const QImage focused = list->viewport()->grab().toImage();
    // A dotted line: one pixel in three of the top edge.
    QVERIFY2(framedShare(focused) > 0.25, qPrintable(QString::number(framedShare(focused))));
    // Without the focus the line has no frame.
    child<QWidget>(w, window == u"Form5" ? "List1" : "Command1")->clearFocus();
    if (window == u"Form3")
        child<QWidget>(w, "Command1")->setFocus();
    QTRY_VERIFY(!list->hasFocus());
    QVERIFY(framedShare(list->viewport()->grab().toImage()) < 0.05);
}

void TestListWindows::doubleClickWithoutSelectionDoesNothing()
{
    QVERIFY(start({card(u"Bering"_s), card(u"Danzig"_s)}));
    trigger("M_Hyoitiran");
    QListView *list = list1(u"Form5"_s);
    QVERIFY(QTest::qWaitForWindowActive(list->window()));
    QSignalSpy chosen(qobject_cast<ListWindow *>(list->window()), &ListWindow::cardChosen);
    // A freshly filled list has no line selected, so the double-click below has no earlier
    // selection to fall back on.
    QCOMPARE(list->selectionModel()->selectedIndexes().size(), 0);

    // Below the last line: there is nothing to select there.
    const QPoint below(list->viewport()->width() / 2, list->viewport()->height() - 3);
    QVERIFY(!list->indexAt(below).isValid());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, below);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, below);

    QCOMPARE(chosen.count(), 0);
    QCOMPARE(m_w->session().CurRec, qint16(1));
    // The name comes back from the file padded to its 20 bytes: Bering and 14 blanks.
    QCOMPARE(child<QLineEdit>(m_w, "Text1")->text(), u"Bering"_s.leftJustified(20));
    QVERIFY(m_prompter->asked.isEmpty());
}

void TestListWindows::lineWhoseCardChangedUnderTheListOpensNothing()
{
    const std::vector<HorseRec> cards{card(u"Bering"_s), card(u"Danzig"_s), card(u"Nureyev"_s)};
    QVERIFY(start(cards));
    trigger("M_Hyoitiran");
    QListView *list = list1(u"Form5"_s);
    QCOMPARE(list->model()->rowCount(), 3);
    QSignalSpy chosen(qobject_cast<ListWindow *>(list->window()), &ListWindow::cardChosen);

    // The file changes behind the list's back (no command of this program
    // wrote it): record 2 is another horse, then record 2 is gone.
    const std::vector<std::vector<HorseRec>> changes{{cards[0], card(u"Gulch"_s)}, {cards[0]}};
    for (const std::vector<HorseRec> &now : changes) {
        writeRecords(dir(), now);
        m_prompter->asked.clear();
        doubleClickLine(list, 1);
        QCOMPARE(chosen.count(), 0);
        QCOMPARE(m_w->session().CurRec, qint16(1));
        QCOMPARE(child<QLineEdit>(m_w, "Text1")->text(), u"Bering"_s.leftJustified(20));
        // Said plainly, and the list is made again from the file.
        QCOMPARE(m_prompter->asked.size(), 1);
        QCOMPARE(m_prompter->asked[0].icon, Prompter::Icon::Information);
        QCOMPARE(m_prompter->asked[0].text,
                 u"この行のカードは、一覧を作ったあとで書き換えられていました。\n"
                 "一覧を作り直しました。開くカードをもう一度選んで下さい。"_s);
        QList<int> numbers;
        for (int n = 1; n <= int(now.size()); ++n)
            numbers << n;
        QCOMPARE(linesIn(list), linesOf(now, numbers));
    }

    // A line that still names its card opens it.
    doubleClickLine(list, 0);
    QCOMPARE(chosen.count(), 1);
    QCOMPARE(m_w->session().CurRec, qint16(1));
    QVERIFY(m_prompter->asked.size() == 1);
}

void TestListWindows::numberPastTheEndOpensTheNewCard()
{
    const std::vector<HorseRec> cards{card(u"Bering"_s), card(u"Danzig"_s), card(u"Nureyev"_s)};
    QVERIFY(start(cards));
    trigger("M_Hyoitiran");
    auto *form5 = qobject_cast<ListWindow *>(list1(u"Form5"_s)->window());
    writeRecords(dir(), {cards[0]});
    QVERIFY(m_w->session().recount());

    // Should a number past the end reach the main window, it opens the new
    // card after the last one, not record 3, whose save would leave an
    // empty record at 2.
    emit form5->cardChosen(3);
    QCOMPARE(m_w->session().CurRec, qint16(2));
    QCOMPARE(child<QLabel>(m_w, "Label14")->text(), u"2/1"_s);
    QCOMPARE(child<QLineEdit>(m_w, "Text1")->text(), QString());
}

void TestListWindows::afterASortTheFirstLineOpensTheHorseItNames()
{
    const std::vector<HorseRec> cards{card(u"Nureyev"_s), card(u"Danzig"_s), card(u"Bering"_s),
                                      card(u"Gulch"_s)};
    QVERIFY(start(cards));
    trigger("M_Hyoitiran");
    QListView *list = list1(u"Form5"_s);
    QCOMPARE(list->model()->index(0, 0).data().toString(), listLine(cards[0], 1));

    m_w->activateWindow();
    QVERIFY(trigger("M_Sort"));
    QCOMPARE(namesIn(readFile(kfDat())),
             (QStringList{u"Bering"_s, u"Danzig"_s, u"Gulch"_s, u"Nureyev"_s}));

    // The open list follows the sort: its first line names the horse that
    // record 1 holds now, and opens it.
    const QString first = list->model()->index(0, 0).data().toString();
    QCOMPARE(first, listLine(cards[2], 1));
    showCard(3);
    doubleClickLine(list, 0);
    QCOMPARE(m_w->session().CurRec, qint16(1));
    QCOMPARE(child<QLineEdit>(m_w, "Text1")->text(), first.section(u'\t', 0, 0));
    QCOMPARE(child<QLineEdit>(m_w, "Text1")->text(), u"Bering"_s.leftJustified(20));
}

void TestListWindows::openListsFollowEveryWrite_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QStringList>("after"); // the names in record order

    QTest::newRow("sort") << u"M_Sort"_s
                          << QStringList{u"Bering"_s, u"Danzig"_s, u"Gulch"_s, u"Nureyev"_s};
    QTest::newRow("delete") << u"M_Delete"_s << QStringList{u"Bering"_s, u"Danzig"_s, u"Gulch"_s};
    QTest::newRow("save") << u"Command1"_s
                          << QStringList{u"Nureyev II"_s, u"Danzig"_s, u"Bering"_s, u"Gulch"_s};
}

void TestListWindows::openListsFollowEveryWrite()
{
    QFETCH(QString, command);
    QFETCH(QStringList, after);

    const std::vector<HorseRec> cards{
        card(u"Nureyev"_s, u"Kei"_s, {{Field::KfMark, Mark}}), card(u"Danzig"_s, u"Pako"_s),
        card(u"Bering"_s, u"Kei"_s, {{Field::KfMark, Mark}}), card(u"Gulch"_s, u"Kei"_s)};
    QVERIFY(start(cards));
    trigger("M_Hyoitiran");
    search(u"Kei"_s);
    trigger("M_Kf");
    QCOMPARE(list1(u"Form2"_s)->model()->rowCount(), 3);

    m_w->activateWindow();
    if (command == u"Command1") {
        replaceText(child<QLineEdit>(m_w, "Text1"), u"Nureyev II"_s);
        save();
    } else {
        m_prompter->answers << Prompter::Answer::Yes; // delete asks first
        QVERIFY(trigger(command));
    }
    QCOMPARE(namesIn(readFile(kfDat())), after);

    // Each window shows the file as it is now, from records read afresh.
    std::vector<HorseRec> now;
    for (int n = 1; n <= after.size(); ++n) {
        HorseRec rec;
        QVERIFY(m_w->session().file.read(n, rec));
        now.push_back(rec);
    }
    QList<int> all, byKei, marked;
    for (int n = 1; n <= after.size(); ++n) {
        const HorseRec &rec = now[size_t(n - 1)];
        all << n;
        if (rec.text(Field::OwnerName).startsWith(u"Kei"))
            byKei << n;
        if (rec.text(Field::KfMark).startsWith(Mark))
            marked << n;
    }
    QCOMPARE(linesIn(list1(u"Form5"_s)), linesOf(now, all));
    QCOMPARE(linesIn(list1(u"Form2"_s)), linesOf(now, byKei));
    QCOMPARE(child<QLabel>(visibleWindow(u"Form2"_s), "Label3")->text(),
             u"%1 件"_s.arg(byKei.size()));
    QCOMPARE(linesIn(list1(u"Form3"_s)), linesOf(now, marked));
    auto *list2 = child<QListView>(visibleWindow(u"Form3"_s), "List2");
    QCOMPARE(list2->model()->rowCount(), marked.size());
    QCOMPARE(list2->model()->index(0, 0).data().toString(),
             kfExportLine(now[size_t(marked[0] - 1)]));
    // Not one of them came to the front, and the card on show is the one
    // the command left there.
    QTRY_VERIFY(m_w->isActiveWindow());
}

void TestListWindows::refreshKeepsTheSelectionOnTheSameCard()
{
    const std::vector<HorseRec> cards{card(u"Nureyev"_s), card(u"Danzig"_s), card(u"Bering"_s),
                                      card(u"Gulch"_s)};
    QVERIFY(start(cards));
    trigger("M_Hyoitiran");
    QListView *list = list1(u"Form5"_s);
    list->setCurrentIndex(list->model()->index(1, 0)); // Danzig, 2
    search(QString());
    QListView *found = list1(u"Form2"_s);
    found->setCurrentIndex(found->model()->index(0, 0)); // Nureyev, 1

    m_w->activateWindow();
    QVERIFY(trigger("M_Sort")); // Bering, Danzig, Gulch, Nureyev
    auto selectedLine = [](QListView *view) {
        const QModelIndexList s = view->selectionModel()->selectedIndexes();
        return s.size() == 1 ? s.first().data().toString() : QString();
    };
    QCOMPARE(selectedLine(list), listLine(cards[1], 2));
    QCOMPARE(list->currentIndex().row(), 1);
    QCOMPARE(selectedLine(found), listLine(cards[0], 4));
    QCOMPARE(found->currentIndex().row(), 3);

    // A horse that is gone leaves nothing selected.
    showCard(4);
    m_prompter->answers << Prompter::Answer::Yes;
    QVERIFY(trigger("M_Delete"));
    QCOMPARE(namesIn(readFile(kfDat())), (QStringList{u"Bering"_s, u"Danzig"_s, u"Gulch"_s}));
    QCOMPARE(selectedLine(found), QString());
    QCOMPARE(selectedLine(list), listLine(cards[1], 2));
}

void TestListWindows::doubleClickBringsBackAMinimisedMainWindow()
{
    const std::vector<HorseRec> cards{card(u"Bering"_s), card(u"Danzig"_s)};
    QVERIFY(start(cards));
    trigger("M_Hyoitiran");
    QListView *list = list1(u"Form5"_s);
    QVERIFY(QTest::qWaitForWindowActive(list->window()));
    // The main window is minimised while the list stays usable, so the double-click is the only
    // thing that can bring it back.
    m_w->showMinimized();
    QVERIFY(m_w->isMinimized());

    // The card is opened where it can be seen, not in a window left as an
    // icon.
    doubleClickLine(list, 1);
    QCOMPARE(m_w->session().CurRec, qint16(2));
    QCOMPARE(child<QLineEdit>(m_w, "Text1")->text(), u"Danzig"_s.leftJustified(20));
    QVERIFY(!m_w->isMinimized());
    QVERIFY(m_w->isVisible());
    QTRY_VERIFY(m_w->isActiveWindow());
}

void TestListWindows::listingLeavesTheMainWindowAlone()
{
    const std::vector<HorseRec> cards{card(u"Bering"_s, u"Kei"_s, {{Field::KfMark, Mark}}),
                                      card(u"Danzig"_s, u"Pako"_s, {{Field::KfMark, Mark}})};
    QVERIFY(start(cards));
    // The session calls this function for the date; a fixed answer keeps the run the same on any
    // day.
    m_w->session().today = [] { return QDate(2024, 5, 17); };
    auto *name = child<QLineEdit>(m_w, "Text1");
    replaceText(name, u"Bering Sea"_s);
    const QString shown = child<QLabel>(m_w, "Label14")->text();

    // Both cards are marked and the search text is empty, so each of the three fills goes through
    // both records and ends on Danzig.
    trigger("M_Hyoitiran");
    search(QString());
    trigger("M_Kf");
    QCOMPARE(list1(u"Form5"_s)->model()->rowCount(), 2);
    QCOMPARE(list1(u"Form2"_s)->model()->rowCount(), 2);
    QCOMPARE(list1(u"Form3"_s)->model()->rowCount(), 2);

    // Every fill read the cards into the working record; the screen and the
    // card on show are as they were, and saving stores what is on screen.
    QCOMPARE(name->text(), u"Bering Sea"_s);
    QCOMPARE(child<QLabel>(m_w, "Label14")->text(), shown);
    QCOMPARE(m_w->session().CurRec, qint16(1));
    m_w->activateWindow();
    QTest::mouseClick(child<QPushButton>(m_w, "Command1"), Qt::LeftButton);
    QCOMPARE(namesIn(readFile(dir() + u"KF.DAT"_s)), (QStringList{u"Bering Sea"_s, u"Danzig"_s}));
    HorseRec saved;
    // The owner was not edited on screen. Kei shows that the save kept card 1's own data and not
    // that of Danzig, the card listed last, whose owner is Pako.
    QVERIFY(m_w->session().file.read(1, saved));
    QCOMPARE(saved.text(Field::OwnerName).trimmed(), u"Kei"_s);
}

// ---- The three windows ---------------------------------------------------------

void TestListWindows::columnsLineUp()
{
    // Katakana, ASCII and half-width names fitted to 20 bytes take the same
    // width on screen, so the tab after them falls on the same stop.
    QVERIFY(start({card(u"アーティアス"_s, u"山田"_s), card(u"Bering"_s, u"Pako"_s),
                   card(u"ｱｲｳｴｵｶｷｸｹｺ"_s, u"ｻﾄｳ"_s)}));
    trigger("M_Hyoitiran");
    QListView *list = list1(u"Form5"_s);
    QCOMPARE(list->model()->rowCount(), 3);
    const QFontMetrics metrics(list->font());
    // Sets keep each width once, so a size of 1 means that all three rows are equally wide. The
    // names reach 20 bytes with different padding: アーティアス takes 12 bytes and 8 blanks, Bering 6
    // and 14, the half-width name 10 and 10.
    QSet<int> nameWidths, ownerWidths;
    for (int i = 0; i < list->model()->rowCount(); ++i) {
        const QStringList columns = list->model()->index(i, 0).data().toString().split(u'\t');
        // Three tabs separate the name, sex and age, the owner and the record number.
        QCOMPARE(columns.size(), 4);
        nameWidths.insert(metrics.horizontalAdvance(columns[0]));
        ownerWidths.insert(metrics.horizontalAdvance(columns[2]));
    }
    QCOMPARE(nameWidths.size(), 1);
    QCOMPARE(ownerWidths.size(), 1);
}

// The columns start at tab stops 8 average character widths apart, as the
// designed list box sets them: the 20-byte name ends before the third stop,
// sex and age before the fourth, the 34-byte owner before the ninth, where
// the record number starts.
void TestListWindows::tabStopsEveryEightCharacters()
{
    QVERIFY(start({card(u"アーティアス"_s, u"山田"_s)}));
    trigger("M_Hyoitiran");
    QListView *list = list1(u"Form5"_s);
    const QFontMetricsF metrics(list->font());
    const qreal stop = 8 * metrics.averageCharWidth();
    QVERIFY(stop > 0);
    const qreal line = 9 * stop + metrics.horizontalAdvance(u" 1"_s);
    const int asked = list->sizeHintForIndex(list->model()->index(0, 0)).width();
    QVERIFY2(asked >= line && asked <= line + 10,
             qPrintable(u"%1 px asked for a line of %2 px"_s.arg(asked).arg(line)));
}

// The designed list box is narrower than a line: the record number at its
// end, what a double-click opens, would be out of sight. The list is wide
// enough for the widest line, with the scroll bar of a long list.
void TestListWindows::recordNumberIsInSight_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QString>("window");
    QTest::newRow("all cards") << QByteArray("M_Hyoitiran") << u"Form5"_s;
    QTest::newRow("search") << QByteArray("M_Kensaku") << u"Form2"_s;
    QTest::newRow("KF list") << QByteArray("M_Kf") << u"Form3"_s;
}

void TestListWindows::recordNumberIsInSight()
{
    QFETCH(QByteArray, command);
    QFETCH(QString, window);

    // Every column full: ten full-width characters of name, sex-age, 17 of
    // owner, and five digits of number.
    const HorseRec widest = card(u"アイウエオカキクケコ"_s, u"山田太郎山田太郎山田太郎山田太郎山"_s,
                                 {{Field::SexAge, u"牡１０"_s}});
    QCOMPARE(widest.text(Field::HorseName).size(), 10);
    QCOMPARE(widest.text(Field::OwnerName).size(), 17);
    QVERIFY(start({widest}));
    trigger(command.constData());
    QWidget *w = visibleWindow(window);
    QVERIFY(w);
    QListView *list = child<QListView>(w, "List1");
    QStringList lines;
    for (int n = 32767 - 199; n <= 32767; ++n)
        lines << listLine(widest, n);
    fillListBox(list, lines);
    list->scrollToBottom();
    QTRY_VERIFY(list->verticalScrollBar()->isVisible());

    // Nothing to scroll sideways, and the last line's number ends inside
    // the list.
    QCOMPARE(list->horizontalScrollBar()->maximum(), 0);
    const QModelIndex last = list->model()->index(199, 0);
    QVERIFY(list->sizeHintForIndex(last).width() <= list->viewport()->width());
    QVERIFY(list->geometry().right() < w->width());
    QVERIFY(
        w->grab().save(picturePath(KELPHA_BUILD_DIR, window.toLower() + u"-widest-lines.png"_s)));
}

void TestListWindows::allCardsListIsRefilledEachTime()
{
    // A blank-named card is listed like any other.
    std::vector<HorseRec> cards{card(u"Bering"_s), card(QString(), u"誰か"_s)};
    QVERIFY(start(cards));
    trigger("M_Hyoitiran");
    QPointer<QWidget> form5 = visibleWindow(u"Form5"_s);
    QVERIFY(form5);
    QCOMPARE(linesIn(list1(u"Form5"_s)), linesOf(cards, {1, 2}));

    // A card saved meanwhile shows at once, before the count is taken again.
    m_w->session().CurRec = 3;
    m_w->Hyoji();
    replaceText(child<QLineEdit>(m_w, "Text1"), u"ナイスネイチャ"_s);
    QTest::mouseClick(child<QPushButton>(m_w, "Command1"), Qt::LeftButton);
    QCOMPARE(m_w->session().RecCount, qint16(3));
    QCOMPARE(list1(u"Form5"_s)->model()->rowCount(), 3);

    form5->setWindowTitle(u"changed"_s);
    list1(u"Form5"_s)->setCurrentIndex(list1(u"Form5"_s)->model()->index(1, 0));
    m_w->activateWindow();
    QTRY_VERIFY(m_w->isActiveWindow());
    trigger("M_Hyoitiran");
    QCOMPARE(visibleWindow(u"Form5"_s), form5.data()); // the same window, brought forward
    QTRY_VERIFY(form5->isActiveWindow());
    QCOMPARE(form5->windowTitle(), u"一覧表示"_s);
    HorseRec third;
    QVERIFY(m_w->session().file.read(3, third));
    cards.push_back(third);
    QCOMPARE(linesIn(list1(u"Form5"_s)), linesOf(cards, {1, 2, 3}));
    QCOMPARE(list1(u"Form5"_s)->selectionModel()->selectedIndexes().size(), 0);
}

void TestListWindows::closedWindowComesBackEmpty()
{
    QVERIFY(start({card(u"Bering"_s), card(u"Danzig"_s)}));
    search(u"Dan"_s);
    QPointer<QWidget> form2 = visibleWindow(u"Form2"_s);
    QCOMPARE(list1(u"Form2"_s)->model()->rowCount(), 1);

    form2->close();
    // The deletion happens only once events are processed, so it is waited for. The QPointer turns
    // null when the window is gone.
    QTRY_VERIFY(!form2); // discarded, not hidden

    // Opened by the command alone, because the search helper would type a text and fill the list.
    trigger("M_Kensaku");
    QWidget *fresh = visibleWindow(u"Form2"_s);
    QVERIFY(fresh);
    QCOMPARE(list1(u"Form2"_s)->model()->rowCount(), 0);
    QCOMPARE(child<QLineEdit>(fresh, "Text1")->text(), QString());
    QCOMPARE(child<QLabel>(fresh, "Label1")->text(), QString());
}

void TestListWindows::searchWindowReopenClearsOnlyLabel1()
{
    const std::vector<HorseRec> cards{card(u"Bering"_s), card(u"Danzig"_s), card(u"Belmez"_s)};
    QVERIFY(start(cards));
    search(u"Be"_s);
    QWidget *form2 = visibleWindow(u"Form2"_s);
    auto *text1 = child<QLineEdit>(form2, "Text1");
    auto *label1 = child<QLabel>(form2, "Label1");
    QCOMPARE(linesIn(list1(u"Form2"_s)), linesOf(cards, {1, 3}));
    QCOMPARE(label1->text(), Prompt);

    m_w->activateWindow();
    QTRY_VERIFY(m_w->isActiveWindow());
    // Choosing the command again must not search: the typed text and the two found lines stay, and
    // only the prompt goes.
    trigger("M_Kensaku");
    QCOMPARE(visibleWindow(u"Form2"_s), form2);
    QCOMPARE(label1->text(), QString());
    QCOMPARE(text1->text(), u"Be"_s);
    QCOMPARE(linesIn(list1(u"Form2"_s)), linesOf(cards, {1, 3}));
    QTRY_COMPARE(QApplication::focusWidget(), text1);
}

void TestListWindows::emptySearchListsEveryCardWithFocusInTheBox()
{
    const std::vector<HorseRec> cards{card(u"Bering"_s), card(QString()), card(u"Danzig"_s)};
    QVERIFY(start(cards));
    search(u"Dan"_s);
    QCOMPARE(list1(u"Form2"_s)->model()->rowCount(), 1);

    // The window is still open with one line from the search before, so this also shows that a new
    // search replaces the old result.
    search(QString());
    QWidget *form2 = visibleWindow(u"Form2"_s);
    QCOMPARE(linesIn(list1(u"Form2"_s)), linesOf(cards, {1, 2, 3}));
    QCOMPARE(child<QLabel>(form2, "Label1")->text(), Prompt);
    QTRY_COMPARE(QApplication::focusWidget(), child<QWidget>(form2, "Text1"));
}

void TestListWindows::typedSearch_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QList<int>>("found");

    // Card 1 was saved with the wave dash a Linux input method types; the
    // file holds 81 60, which reads back as the full-width tilde.
    QTest::newRow("wave dash as typed on Linux") << u"ナイス\u301C"_s << QList<int>{1};
    QTest::newRow("full-width tilde as typed on Windows") << u"ナイス\uFF5E"_s << QList<int>{1};
    // The text is found in the middle of サンデーサイレンス, the sire of card 2, so the search is not
    // limited to the horse's name.
    QTest::newRow("katakana in the sire's name") << u"サンデー"_s << QList<int>{2};
    QTest::newRow("hiragana does not find katakana") << u"さんでー"_s << QList<int>{};
    QTest::newRow("lower case does not find upper") << u"bering"_s << QList<int>{};
    QTest::newRow("full-width does not find half-width") << u"Ｂｅｒｉｎｇ"_s << QList<int>{};
    // Blanks typed are searched for: the name field is padded with them.
    QTest::newRow("trailing blank kept") << u"Bering "_s << QList<int>{3};
    QTest::newRow("leading blank kept") << u" Bering"_s << QList<int>{};
    // Card 2 has the mark in its KfMark field and card 3 in its password after other text; both
    // are found.
    QTest::newRow("the KF mark") << Mark << QList<int>{2, 3};
}

void TestListWindows::typedSearch()
{
    QFETCH(QString, typed);
    QFETCH(QList<int>, found);

    const std::vector<HorseRec> cards{
        card(u"ナイス\u301C"_s),
        card(u"ダンス"_s, u"Kei"_s,
             {{Field::Sire, u"サンデーサイレンス"_s}, {Field::KfMark, Mark}}),
        card(u"Bering"_s, QString(), {{Field::Pass, u"あいう"_s + Mark}}),
    };
    QVERIFY(start(cards));
    trigger("M_Kensaku");
    QWidget *form2 = visibleWindow(u"Form2"_s);
    auto *text1 = child<QLineEdit>(form2, "Text1");
    QTRY_COMPARE(QApplication::focusWidget(), text1);
    // Committed as an input method does it, so characters such as the wave dash reach the box in
    // the form under test.
    commitText(text1, typed);
    QCOMPARE(text1->text(), typed);
    QTest::mouseClick(child<QPushButton>(form2, "Command1"), Qt::LeftButton);

    QCOMPARE(linesIn(list1(u"Form2"_s)), linesOf(cards, found));
    // The search must leave the box alone: a typed wave dash stays U+301C there, although the card
    // holds the full-width tilde.
    QCOMPARE(text1->text(), typed);
}

void TestListWindows::enterInTheSearchBoxSearches()
{
    QVERIFY(start({card(u"Bering"_s), card(u"Danzig"_s)}));
    trigger("M_Kensaku");
    QWidget *form2 = visibleWindow(u"Form2"_s);
    auto *text1 = child<QLineEdit>(form2, "Text1");
    QTRY_COMPARE(QApplication::focusWidget(), text1);
    QTest::keyClicks(text1, u"Danzig"_s);
    // The key goes to the text box and the button is never clicked, so the single line found must
    // come from Return.
    QTest::keyClick(text1, Qt::Key_Return);
    QCOMPARE(list1(u"Form2"_s)->model()->rowCount(), 1);
    QVERIFY(list1(u"Form2"_s)->model()->index(0, 0).data().toString().endsWith(u"\t 2"_s));
}

void TestListWindows::kfListIsBuiltWhenTheWindowLoads()
{
    std::vector<HorseRec> cards{
        card(u"Bering"_s, u"Kei"_s, {{Field::KfMark, Mark}}),
        card(u"Danzig"_s),
        // Registered by its password text alone: the search rules list it.
        card(u"Belmez"_s, u"Pako"_s, {{Field::Pass, u"ＫＦ登録済み？"_s}}),
    };
    QVERIFY(start(cards));
    trigger("M_Kf");
    QPointer<QWidget> form3 = visibleWindow(u"Form3"_s);
    QVERIFY(form3);
    auto *list2 = child<QListView>(form3, "List2");
    QCOMPARE(linesIn(list1(u"Form3"_s)), linesOf(cards, {1, 3}));
    QCOMPARE(linesIn(list2), (QStringList{kfExportLine(cards[0]), kfExportLine(cards[2])}));
    QCOMPARE(child<QLineEdit>(form3, "Text1")->text(), Mark);

    // Card 2 is registered while the window is open, by another program
    // (this one would have made the list again): choosing the command again
    // only brings the window forward.
    cards[1].setText(Field::KfMark, Mark);
    QVERIFY(m_w->session().file.write(2, cards[1]));
    m_w->activateWindow();
    QTRY_VERIFY(m_w->isActiveWindow());
    trigger("M_Kf");
    QCOMPARE(visibleWindow(u"Form3"_s), form3.data());
    QTRY_VERIFY(form3->isActiveWindow());
    QCOMPARE(list1(u"Form3"_s)->model()->rowCount(), 2);

    // Closed and opened again, the window builds the list anew.
    form3->close();
    QTRY_VERIFY(!form3);
    trigger("M_Kf");
    QCOMPARE(linesIn(list1(u"Form3"_s)), linesOf(cards, {1, 2, 3}));
    list2 = child<QListView>(visibleWindow(u"Form3"_s), "List2");
    QCOMPARE(list2->model()->rowCount(), 3);
    QCOMPARE(list2->model()->index(1, 0).data().toString(), kfExportLine(cards[1]));
    QVERIFY(!list2->isVisible());
}

void TestListWindows::readErrorIsReportedAndTheListLeftEmpty_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QString>("window");
    // The last part of the message differs by window: an empty list, a search that could not be
    // made, or an empty list that cannot be exported either.
    QTest::addColumn<QString>("consequence");
    const QString leftEmpty = u"カードを読み込めないため、一覧は空のままです。"_s;
    QTest::newRow("all cards") << QByteArray("M_Hyoitiran") << u"Form5"_s << leftEmpty;
    QTest::newRow("search") << QByteArray("M_Kensaku") << u"Form2"_s
                            << u"カードを読み込めないため、検索できませんでした。"_s;
    QTest::newRow("KF list") << QByteArray("M_Kf") << u"Form3"_s
                             << leftEmpty + u"ファイルへの書き出しもできません。"_s;
}

void TestListWindows::readErrorIsReportedAndTheListLeftEmpty()
{
    QFETCH(QByteArray, command);
    QFETCH(QString, window);
    QFETCH(QString, consequence);

    QVERIFY(
        start({card(u"Bering"_s, {}, {{Field::KfMark, Mark}}), card(u"Danzig"_s)}, m_faulty.get()));
    // Every read from now on fails.
    for (int i = 1; i <= 8; ++i)
        m_faulty->inject(FaultyDisk::Op::Read, i);
    // The faults are set only after the start, which has to read the first card. Form5 and Form3
    // read as they open, Form2 only when its button is clicked.
    trigger(command.constData());
    if (window == u"Form2")
        QTest::mouseClick(child<QPushButton>(visibleWindow(window), "Command1"), Qt::LeftButton);

    // Not an empty list passed off as "no cards": the user is told why.
    QCOMPARE(m_prompter->asked.size(), 1);
    QCOMPARE(m_prompter->asked[0].icon, Prompter::Icon::Critical);
    QVERIFY2(m_prompter->asked[0].text.contains(QDir::toNativeSeparators(dir() + u"KF.DAT"_s)),
             qPrintable(m_prompter->asked[0].text));
    // The data file's reason, a blank line, then what it means here.
    QCOMPARE(m_prompter->asked[0].text,
             m_w->session().file.errorString() + u"\n\n"_s + consequence);
    QVERIFY(visibleWindow(window));
    QCOMPARE(list1(window)->model()->rowCount(), 0);
    // The failed listing does not disturb the main window, which still shows the first card.
    QCOMPARE(child<QLineEdit>(m_w, "Text1")->text(), u"Bering"_s.leftJustified(20));
}

// The KF list could not be read: its buttons cannot write the empty list over
// the files an earlier export made.
void TestListWindows::unreadKfListWritesNoFile()
{
    QVERIFY(start({card(u"Bering"_s, {}, {{Field::KfMark, Mark}})}, m_faulty.get()));
    const QString txt = dir() + QString::fromUtf16(KfListTxtName);
    const QString csv = dir() + QString::fromUtf16(KfListCsvName);
    // Both files hold known bytes beforehand, so any write to them shows in the comparison at the
    // end.
    writeFile(txt, "earlier list\r\n");
    writeFile(csv, "earlier,list\r\n");
    for (int i = 1; i <= 8; ++i)
        m_faulty->inject(FaultyDisk::Op::Read, i);
    trigger("M_Kf");
    QWidget *form3 = visibleWindow(u"Form3"_s);
    QCOMPARE(m_prompter->asked.size(), 1);

    auto *txtButton = child<QPushButton>(form3, "Command1");
    auto *csvButton = child<QPushButton>(form3, "Command2");
    QVERIFY(!txtButton->isEnabled());
    QVERIFY(!csvButton->isEnabled());
    // Should a click get through, its question would be answered Yes and the export would go on,
    // so the unchanged files below prove more than a refusal would.
    m_prompter->answers << Prompter::Answer::Yes << Prompter::Answer::Yes;
    QTest::mouseClick(txtButton, Qt::LeftButton);
    QTest::mouseClick(csvButton, Qt::LeftButton);
    // Return is tried as well, because Command1 is this window's default button and could be
    // pressed without the mouse.
    QTest::keyClick(form3, Qt::Key_Return);
    // Still only the report of the read error: neither the clicks nor the key led to a question.
    QCOMPARE(m_prompter->asked.size(), 1);
    QCOMPARE(readFile(txt), QByteArray("earlier list\r\n"));
    QCOMPARE(readFile(csv), QByteArray("earlier,list\r\n"));
}

// ---- The end ---------------------------------------------------------------------

void TestListWindows::exitClosesTheListWindows()
{
    QVERIFY(start({card(u"Bering"_s, {}, {{Field::KfMark, Mark}})}));
    trigger("M_Hyoitiran");
    // The one card is marked and its name contains Ber, so each window has a line to show when the
    // program ends.
    search(u"Ber"_s);
    trigger("M_Kf");
    QPointer<QWidget> form5 = visibleWindow(u"Form5"_s);
    QPointer<QWidget> form2 = visibleWindow(u"Form2"_s);
    QPointer<QWidget> form3 = visibleWindow(u"Form3"_s);
    QVERIFY(form5 && form2 && form3);

    QSignalSpy ended(m_w, &Form1::ended);
    trigger("M_End");
    QCOMPARE(ended.count(), 1);
    // The windows are hidden as soon as the command returns, but deleted only when events are
    // processed, hence the wait after this check.
    QVERIFY(!form5->isVisible() && !form2->isVisible() && !form3->isVisible());
    QTRY_VERIFY(!form5 && !form2 && !form3);
    // Nothing was edited, so ending the program asks nothing about unsaved changes.
    QVERIFY(m_prompter->asked.isEmpty());
}

QTEST_MAIN(TestListWindows)
// ---- The list model ----------------------------------------------------------

// Every list box's model through Qt's own model checker, filled, changed and
// emptied the way the windows do it. The checker looks the model over when
// it is attached and again at every change the model announces; what it
// finds fails the test.
void TestListWindows::listModelsPassTheModelTester()
{
    std::vector<HorseRec> cards{card(u"Bering"_s, {}, {{Field::KfMark, Mark}}), card(u"Danzig"_s),
                                card(u"Belmez"_s)};
    QVERIFY(start(cards, m_faulty.get()));
    const auto checked = [](QListView *list) {
        QAbstractItemModel *model = list->model();
        new QAbstractItemModelTester(model, QAbstractItemModelTester::FailureReportingMode::QtTest,
                                     model);
        return list;
    };

    // The all-cards list: filled, filled again with a card changed, then
    // emptied by a read that fails.
    trigger("M_Hyoitiran");
    QListView *all = checked(list1(u"Form5"_s));
    QCOMPARE(linesIn(all), linesOf(cards, {1, 2, 3}));
    cards[1].setText(Field::HorseName, u"ダンジグ"_s);
    QVERIFY(m_w->session().file.write(2, cards[1]));
    trigger("M_Hyoitiran");
    QCOMPARE(linesIn(all), linesOf(cards, {1, 2, 3}));
    for (int i = 1; i <= 8; ++i)
        m_faulty->inject(FaultyDisk::Op::Read, i);
    trigger("M_Hyoitiran");
    QCOMPARE(m_prompter->asked.size(), 1);
    QCOMPARE(all->model()->rowCount(), 0);
    m_faulty->clear();

    // The search list: empty when opened, then each search in turn, down to
    // none found and back to every card; the tolerant search redoes the last.
    trigger("M_Kensaku");
    QListView *found = checked(list1(u"Form2"_s));
    QCOMPARE(found->model()->rowCount(), 0);
    search(u"Be"_s);
    QCOMPARE(linesIn(found), linesOf(cards, {1, 3}));
    search(u"ダン"_s);
    QCOMPARE(linesIn(found), linesOf(cards, {2}));
    search(u"bering"_s);
    QCOMPARE(found->model()->rowCount(), 0);
    QTest::mouseClick(child<QCheckBox>(visibleWindow(u"Form2"_s), "Check1"), Qt::LeftButton);
    QCOMPARE(linesIn(found), linesOf(cards, {1}));
    search(QString());
    QCOMPARE(linesIn(found), linesOf(cards, {1, 2, 3}));

    // The KF list's two boxes, filled when the window loads: the card lines
    // and the lines of the export.
    trigger("M_Kf");
    QWidget *form3 = visibleWindow(u"Form3"_s);
    QCOMPARE(linesIn(checked(list1(u"Form3"_s))), linesOf(cards, {1}));
    QCOMPARE(linesIn(checked(child<QListView>(form3, "List2"))),
             QStringList{kfExportLine(cards[0])});
}

#include "tst_listwindows.moc"
