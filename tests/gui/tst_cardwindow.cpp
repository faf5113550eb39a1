// The main window's smaller manners: the counter and the dates after a save,
// the focus after a new card, the lists opening at the card's entry, a
// readable KF mark and counter, the foal view's Tab order, Enter on a
// button, and the picture buttons' tooltips and shortcuts.

#include "common/Fixtures.h"
#include "common/WindowHarness.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// Relative luminance of a colour, 0 for black to 1 for white. Each channel is turned from its 0 to
// 255 value into linear light, then weighted by how bright the eye finds it; the three weights add
// up to 1. Alpha plays no part.
double luminance(const QColor &c)
{
    auto channel = [](double v) {
        v /= 255.0;
        // Very dark values follow a straight line, the rest a power curve. 10 gives 0.0392 and
        // takes the line, about 0.003; 11 gives 0.0431 and takes the curve.
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

// Contrast ratio of two colours, from 1 for equal ones to 21 for black and white: (1 + 0.05) / (0
// + 0.05). The lighter one is always put on top, so the order of the arguments does not matter.
double contrast(const QColor &a, const QColor &b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace

// Tests of the main window, driven through the harness by the names of its widgets. QtTest calls
// init() and cleanup() around every data row, so each row sets up its own test, starts its own
// window and must not count on what an earlier row left behind.
class TestCardWindow : public QObject, protected WindowHarness
{
    Q_OBJECT

private slots:
    void init()
    {
        setUpWindowTest();
        // Dates stamped by a save are compared with pinnedText, so the day must be fixed here,
        // before a test starts the window.
        m_today = pinnedDay;
    }
    void cleanup() { tearDownWindowTest(); }

    // A slot ending in _data is no test itself: QtTest runs it before the test of the same name,
    // which then runs once for each row and reads its columns with QFETCH.
    void saveShowsCounterAndDates_data();
    void saveShowsCounterAndDates();
    void newCardPutsFocusInTheName_data();
    void newCardPutsFocusInTheName();
    void listOpensAtTheCardsEntry_data();
    void listOpensAtTheCardsEntry();
    void kfMarkIsReadable();
    void counterShowsWhole_data();
    void counterShowsWhole();

    void tabFollowsTheView_data();
    void tabFollowsTheView();
    void enterPressesTheFocusedButton_data();
    void enterPressesTheFocusedButton();
    void pictureButtonsAreDescribed_data();
    void pictureButtonsAreDescribed();
    void shortcutsReachTheCommandsFromEveryBox_data();
    void shortcutsReachTheCommandsFromEveryBox();
    void saveKeyIsDoneBeforeTheNextKey_data();
    void saveKeyIsDoneBeforeTheNextKey();
    void pagingKeyIsDoneBeforeTheNextKey_data();
    void pagingKeyIsDoneBeforeTheNextKey();
    void accessKeysReachTheirBoxes_data();
    void accessKeysReachTheirBoxes();
    void f10OpensTheMenus();
    void leftBoxShowsItsStart_data();
    void leftBoxShowsItsStart();
    void commitWithAltHeldLeavesTheFocusInTheBox();
};

// ---- After a save ---------------------------------------------------------------------

void TestCardWindow::saveShowsCounterAndDates_data()
{
    QTest::addColumn<int>("cards");
    QTest::addColumn<int>("shown");
    QTest::addColumn<QString>("counter");
    QTest::addColumn<QString>("registered");
    // Card 1 of 0 does not exist yet, so the test makes it; after the save both halves of the
    // counter have grown to 1.
    QTest::newRow("the first card of an empty file") << 0 << 1 << u"1/1"_s << pinnedText;
    QTest::newRow("a new card after 300") << 300 << 301 << u"301/301"_s << pinnedText;
    // Card 2 of 3 is there already: its registration date must survive the save, while its
    // modification date moves to the pinned day.
    QTest::newRow("a card already stored keeps its date") << 3 << 2 << u"2/3"_s << u"2001/02/03"_s;
}

// Brings up a new or a stored card, gives it a name and saves it, then checks the same result
// twice: in the window's labels and in the record read back from the file.
void TestCardWindow::saveShowsCounterAndDates()
{
    QFETCH(int, cards);
    QFETCH(int, shown);
    QFETCH(QString, counter);
    QFETCH(QString, registered);
    std::vector<HorseRec> file;
    for (int i = 0; i < cards; ++i) {
        HorseRec r = card(u"Horse%1"_s.arg(i + 1));
        // Both dates start out equal and old, so that after the save a date that was kept can be
        // told from one that was stamped.
        r.setText(Field::RegDate, u"2001/02/03"_s);
        r.setText(Field::ModDate, u"2001/02/03"_s);
        file.push_back(r);
    }
    // QVERIFY leaves the test when it fails, so the steps below run only with a started window.
    QVERIFY(start(file));
    // A number past the end of the file stands for a new card: 301 of 300 goes through the
    // new-card button, 2 of 3 is simply shown.
    if (shown > cards)
        click(u"Command6"_s);
    else
        showCard(shown);
    typeInto(box(u"Text1"_s), u"Gold"_s);
    save();
    // Saving must not have put any question to the user.
    QVERIFY(m_prompter->asked.isEmpty());
    QCOMPARE(label14(), counter);
    QCOMPARE(find<QLabel>(u"Label16"_s)->text(), registered);
    QCOMPARE(find<QLabel>(u"Label18"_s)->text(), pinnedText);
    // Records count from 1 here, like the counter, so the number shown also finds the record in
    // the file.
    const HorseRec r = recordAt(readFile(kfDat()), shown);
    QCOMPARE(r.text(Field::RegDate), registered);
    QCOMPARE(r.text(Field::ModDate), pinnedText);
}

// ---- The new card ---------------------------------------------------------------------

void TestCardWindow::newCardPutsFocusInTheName_data()
{
    QTest::addColumn<QString>("command");
    QTest::newRow("the new-card button") << u"Command6"_s;
    QTest::newRow("the menu command") << u"M_Sinki"_s;
}

// Starts a new card by button or by menu and checks where the focus ends up, first by asking for
// the focus widget and then by typing.
void TestCardWindow::newCardPutsFocusInTheName()
{
    QFETCH(QString, command);
    QVERIFY(start({card(u"Gold"_s)}));
    // QApplication has a focus widget only while one of its windows is active, so the test has to
    // wait for that before it looks at the focus.
    m_w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_w));
    auto *newCard = find<QPushButton>(u"Command6"_s);
    // The focus starts on the button for both rows, so finding it in the name box later shows that
    // the command moved it.
    newCard->setFocus();
    if (command == u"Command6")
        QTest::mouseClick(newCard, Qt::LeftButton);
    else
        QVERIFY(trigger(command));
    // The new card is number 2 while the file still holds 1: the total grows with the save, not
    // before.
    QCOMPARE(label14(), u"2/1"_s);
    QCOMPARE(QApplication::focusWidget(), box(u"Text1"_s));
    // The keys go to whatever widget has the focus, not to Text1 by name, so the text arrives
    // there only if the focus is right.
    QTest::keyClicks(QApplication::focusWidget(), u"Ship"_s);
    QCOMPARE(find<QLineEdit>(u"Text1"_s)->text(), u"Ship"_s);
}

// ---- The lists open at the card's entry ----------------------------------------------

void TestCardWindow::listOpensAtTheCardsEntry_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<int>("field");
    QTest::addColumn<QString>("held");
    QTest::addColumn<bool>("listed");
    QTest::newRow("the sire") << u"Combo6"_s << int(Field::Sire) << u"サンデーサイレンス"_s << true;
    QTest::newRow("the dam's sire")
        << u"Combo7"_s << int(Field::DamSire) << u"ノーザンテースト"_s << true;
    // This sire is missing from the list: the box must show it all the same, with no entry
    // current.
    QTest::newRow("a sire not in the list")
        << u"Combo6"_s << int(Field::Sire) << u"ゴールド"_s << false;
    QTest::newRow("the running style") << u"Combo2"_s << int(Field::RunStyle) << u"先行"_s << true;
}

// Shows a card and compares the combo box's current entry with the one that matches the card's
// field, then opens the list to see that it stands at that row.
void TestCardWindow::listOpensAtTheCardsEntry()
{
    QFETCH(QString, box);
    QFETCH(int, field);
    QFETCH(QString, held);
    QFETCH(bool, listed);
    HorseRec listedCard = card(u"A"_s);
    listedCard.setText(Field(field), held);
    // The first card holds other entries in the same three fields, so a list left standing at that
    // card's entry would fail the comparison for card 2.
    HorseRec other = card(u"B"_s);
    other.setText(Field::Sire, u"アーティアス"_s);
    other.setText(Field::DamSire, u"アーティアス"_s);
    other.setText(Field::RunStyle, u"逃げ"_s);
    QVERIFY(start({other, listedCard}));
    auto *combo = find<QComboBox>(box);
    showCard(2);
    // findText() gives -1 when no entry matches, which is also the index of a combo box with no
    // current entry. One expected value therefore serves listed and unlisted rows alike.
    const int expected = combo->findText(held);
    QCOMPARE(expected >= 0, listed);
    QCOMPARE(combo->currentIndex(), expected);
    // The box still shows the field as stored, padding and all.
    QCOMPARE(combo->currentText(), listedCard.text(Field(field)));
    // An unlisted value has no row at which the list could open.
    if (listed) {
        combo->showPopup();
        QCOMPARE(combo->view()->currentIndex().row(), expected);
        combo->hidePopup();
    }
}

// ---- What the labels show -------------------------------------------------------------

void TestCardWindow::kfMarkIsReadable()
{
    // The full card is used because its KF field carries the registered mark; a plain card might
    // leave the box without text to measure.
    QVERIFY(start({fullCard()}));
    auto *mark = find<QLineEdit>(u"Text24"_s);
    QCOMPARE(mark->text().trimmed(), registeredMark);
    // Nothing can be typed into it, and it is drawn black on white, whatever
    // the theme's text colour: easily readable.
    QVERIFY(!mark->isEnabled() || mark->isReadOnly());
    // Qt draws a disabled widget from the palette's Disabled group, so the colours are taken from
    // the group that is really on screen.
    const QPalette::ColorGroup group = mark->isEnabled() ? QPalette::Active : QPalette::Disabled;
    const QColor text = mark->palette().color(group, QPalette::Text);
    const QColor base = mark->palette().color(group, QPalette::Base);
    QCOMPARE(base, QColor(Qt::white));
    QCOMPARE(text, QColor(Qt::black));
    // Black on white gives 21, well over the 7 asked for here; the message prints the ratio that
    // was found.
    QVERIFY2(contrast(text, base) >= 7.0, qPrintable(QString::number(contrast(text, base))));
    QVERIFY(mark->grab().save(picturePath(KELPHA_BUILD_DIR, QStringLiteral("form1-kfmark.png"))));
}

void TestCardWindow::counterShowsWhole_data()
{
    QTest::addColumn<int>("cards");
    QTest::addColumn<int>("shown");
    QTest::addColumn<QString>("counter");
    QTest::newRow("a short counter") << 2 << 1 << u"1/2"_s;
    // Eleven characters, against three in the short counter: the label must still hold them in
    // full.
    QTest::newRow("five digits over five") << 32767 << 20640 << u"20640/32767"_s;
    QTest::newRow("the widest: the last card") << 32767 << 32767 << u"32767/32767"_s;
    QTest::newRow("eights are wide too") << 28888 << 28888 << u"28888/28888"_s;
}

// Measures the counter's text in the label's own font and compares it with the room inside the
// label. The label is centred, so text that is too wide would lose something at both ends.
void TestCardWindow::counterShowsWhole()
{
    QFETCH(int, cards);
    QFETCH(int, shown);
    QFETCH(QString, counter);
    // The file is written before the window starts, and start() gets no cards of its own, so the
    // counter's total comes from this file.
    writeSparse(kfDat(), cards);
    QVERIFY(start());
    showCard(shown);
    auto *label = find<QLabel>(u"Label14"_s);
    QCOMPARE(label->text(), counter);
    QCOMPARE(label->alignment(), Qt::AlignCenter);
    const QFont font = label->font();
    QVERIFY(font.bold());
    QVERIFY2(QFontMetrics(font).horizontalAdvance(counter) <= label->contentsRect().width(),
             qPrintable(u"%1 px in %2 px"_s.arg(QFontMetrics(font).horizontalAdvance(counter))
                            .arg(label->contentsRect().width())));
    // Longer counters may use a narrower or smaller font to fit, so face and size are pinned down
    // for short ones alone, such as "1/2" with 3 characters.
    if (counter.size() <= 5) {
        // A short counter keeps the face and size it was drawn in.
        QCOMPARE(font.stretch() == 0 || font.stretch() == 100, true);
        QCOMPARE(font.pointSizeF(), 9.0);
    }
    QVERIFY(label->grab().save(
        picturePath(KELPHA_BUILD_DIR, QStringLiteral("form1-counter-%1.png").arg(shown))));
}

// ---- The keyboard ---------------------------------------------------------------------

void TestCardWindow::tabFollowsTheView_data()
{
    QTest::addColumn<bool>("foal");
    QTest::addColumn<QStringList>("order");
    // The stops both views share. Each row puts its own left column before them and its own view
    // button, Command7 or Command8, after them. Both orders end with Text1 again, to check that
    // Tab wraps round.
    const QStringList tail{u"Text2"_s,    u"Text23"_s,   u"Text3"_s,    u"Text4"_s,   u"Text11"_s,
                           u"Text13"_s,   u"Text14"_s,   u"Text15"_s,   u"Text16"_s,  u"Text17"_s,
                           u"Text18"_s,   u"Text19"_s,   u"Text20"_s,   u"Text21"_s,  u"Text22"_s,
                           u"Command4"_s, u"Command2"_s, u"Command3"_s, u"Command5"_s};
    QTest::newRow("the registered-horse view")
        << false
        << (QStringList{u"Text1"_s, u"Combo6"_s, u"Combo7"_s, u"Combo1"_s, u"Combo2"_s, u"Combo3"_s,
                        u"Text5"_s, u"Combo4"_s, u"Text6"_s, u"Text7"_s, u"Text8"_s, u"Combo10"_s,
                        u"Text12"_s, u"Command26"_s, u"Command27"_s}
            + tail + QStringList{u"Command7"_s, u"Command6"_s, u"Command1"_s, u"Text1"_s});
    // The foal view's left column, then its buttons row by row. The three
    // options are one stop (the arrow keys move among them).
    QTest::newRow("the foal view")
        << true
        << (QStringList{u"Text1"_s,      u"Combo6"_s,    u"Combo7"_s,    u"Combo5"_s,
                        u"Combo8"_s,     u"Combo9"_s,    u"Text9"_s,     u"Text10"_s,
                        u"Option1(0)"_s, u"Command9"_s,  u"Command11"_s, u"Command13"_s,
                        u"Command10"_s,  u"Command12"_s, u"Command14"_s, u"Command15"_s,
                        u"Command16"_s,  u"Command17"_s, u"Command18"_s, u"Command20"_s,
                        u"Command22"_s,  u"Command19"_s, u"Command21"_s, u"Command23"_s,
                        u"Command24"_s,  u"Command25"_s}
            + tail + QStringList{u"Command8"_s, u"Command6"_s, u"Command1"_s, u"Text1"_s});
}

// Walks the window with real Tab presses and compares the focus after each one with the expected
// order, so the first wrong stop is reported with its number.
void TestCardWindow::tabFollowsTheView()
{
    QFETCH(bool, foal);
    QFETCH(QStringList, order);
    QVERIFY(startActive());
    if (foal) {
        click(u"Command7"_s);
        click(u"Command8"_s);
        click(u"Command7"_s); // there and back and there again: the order follows each time
    }
    box(u"Text1"_s)->setFocus();
    // Entry 0 is the box that has the focus already, so press 1 must lead to entry 1.
    for (qsizetype i = 1; i < order.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget *expected = box(order[i]);
        QWidget *f = QApplication::focusWidget();
        // The focus may sit in a child of the named widget, which counts as having reached it.
        QVERIFY2(f == expected || expected->isAncestorOf(f),
                 qPrintable(u"press %1: %2 instead of %3"_s.arg(i).arg(
                     f ? f->objectName() : u"none"_s, order[i])));
    }
}

void TestCardWindow::enterPressesTheFocusedButton_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("foal");
    // QFETCH needs the exact type of the column, so the key travels as an int and is cast back to
    // Qt::Key where it is pressed.
    QTest::addColumn<int>("key");
    const int ret = Qt::Key_Return;
    QTest::newRow("Return on the next-card button") << u"Command3"_s << false << ret;
    QTest::newRow("keypad Enter on the previous-card button")
        << u"Command2"_s << false << int(Qt::Key_Enter);
    QTest::newRow("Return on the new-card button") << u"Command6"_s << false << ret;
    QTest::newRow("Return on 仔馬情報") << u"Command7"_s << false << ret;
    QTest::newRow("Return on ＫＦ登録") << u"Command26"_s << false << ret;
    QTest::newRow("Return on 登録馬情報 in the foal view") << u"Command8"_s << true << ret;
    QTest::newRow("Return on a comment button") << u"Command9"_s << true << ret;
}

// Focuses a button, presses Return or Enter once and counts the clicks: one for that button, none
// for Command7 unless it is the button under test.
void TestCardWindow::enterPressesTheFocusedButton()
{
    QFETCH(QString, button);
    QFETCH(bool, foal);
    QFETCH(int, key);
    QVERIFY(start({card(u"A"_s), card(u"B"_s), card(u"C"_s)}));
    m_w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_w));
    showCard(2);
    // Command7 brings up the foal view. This click comes before the spies are set up, so it is not
    // counted.
    if (foal)
        click(u"Command7"_s);
    auto *target = find<QPushButton>(button);
    target->setFocus();
    QCOMPARE(QApplication::focusWidget(), target);
    QSignalSpy pressed(target, &QPushButton::clicked);
    // Watched in every row, so that a key meant for another button cannot press this one as well
    // without being noticed.
    QSignalSpy seven(find<QPushButton>(u"Command7"_s), &QPushButton::clicked);
    // Enter on the keypad arrives with the keypad modifier, as from a real keyboard; Return comes
    // without one.
    QTest::keyClick(target, Qt::Key(key),
                    key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
    QCOMPARE(pressed.count(), 1);
    QCOMPARE(seven.count(), button == u"Command7" ? 1 : 0);
}

void TestCardWindow::pictureButtonsAreDescribed_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("key");
    QTest::newRow("jump back") << u"Command4"_s << u"大きく前に戻る"_s << u"Alt+PgUp"_s;
    QTest::newRow("previous") << u"Command2"_s << u"前のカード"_s << u"Alt+Left"_s;
    QTest::newRow("next") << u"Command3"_s << u"次のカード"_s << u"Alt+Right"_s;
    QTest::newRow("jump forward") << u"Command5"_s << u"大きく先に進む"_s << u"Alt+PgDown"_s;
    QTest::newRow("new card") << u"Command6"_s << u"新規登録"_s << u"Ctrl+N"_s;
    QTest::newRow("save") << u"Command1"_s << u"保存"_s << u"Ctrl+S"_s;
}

// Checks that a button with no caption to read still tells its name and key: through its
// accessible name, its tooltip and the help page.
void TestCardWindow::pictureButtonsAreDescribed()
{
    QFETCH(QString, button);
    QFETCH(QString, name);
    QFETCH(QString, key);
    QVERIFY(start());
    auto *b = find<QPushButton>(button);
    QCOMPARE(b->accessibleName(), name);
    // The table writes keys in Qt's portable form, while the tooltip is in the form the platform
    // shows, so the key is converted before comparing.
    const QString shown =
        QKeySequence(key, QKeySequence::PortableText).toString(QKeySequence::NativeText);
    // Name, then the key in full-width brackets: 前のカード（Alt+Left） where the platform writes the key
    // that way.
    QCOMPARE(b->toolTip(), key.isEmpty() ? name : name + u"（"_s + shown + u"）"_s);
    // The help page lists every key.
    if (!key.isEmpty()) {
        const QByteArray help = readFile(QStringLiteral(KELPHA_SOURCE_DIR "/dist/help.htm"));
        QVERIFY2(QString::fromUtf8(help).contains(shown), qPrintable(shown));
    }
}

void TestCardWindow::shortcutsReachTheCommandsFromEveryBox_data()
{
    QTest::addColumn<QString>("focused");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("counter");
    QTest::addColumn<bool>("saved");
    // A plain box, a combo box, the password box and a button: each may treat keys in its own way,
    // so every shortcut is tried from each of them.
    const QStringList boxes{u"Text1"_s, u"Combo6"_s, u"Text12"_s, u"Command26"_s};
    for (const QString &b : boxes) {
        QTest::addRow("Alt+Left in %s", qPrintable(b)) << b << u"Alt+Left"_s << u"1/3"_s << false;
        QTest::addRow("Alt+Right in %s", qPrintable(b)) << b << u"Alt+Right"_s << u"3/3"_s << false;
        // With three cards a jump from card 2 ends at the first or the last card, so these rows
        // expect the same counters as the single steps.
        QTest::addRow("Alt+PgUp in %s", qPrintable(b)) << b << u"Alt+PgUp"_s << u"1/3"_s << false;
        QTest::addRow("Alt+PgDown in %s", qPrintable(b))
            << b << u"Alt+PgDown"_s << u"3/3"_s << false;
        // The new card is number 4 while the file still holds 3.
        QTest::addRow("Ctrl+N in %s", qPrintable(b)) << b << u"Ctrl+N"_s << u"4/3"_s << false;
        QTest::addRow("Ctrl+S in %s", qPrintable(b)) << b << u"Ctrl+S"_s << u"2/3"_s << true;
        // The control row: with no key pressed, neither the counter nor the file may change.
        QTest::addRow("no key in %s", qPrintable(b)) << b << QString() << u"2/3"_s << false;
    }
}

// Every key works wherever the focus is, and none of them is one of the
// box's own: the combo box's entry and the box's text stay as they were.
void TestCardWindow::shortcutsReachTheCommandsFromEveryBox()
{
    QFETCH(QString, focused);
    QFETCH(QString, key);
    QFETCH(QString, counter);
    QFETCH(bool, saved);
    QVERIFY(start({card(u"A"_s), card(u"B"_s), card(u"C"_s)}));
    m_w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_w));
    showCard(2);
    // The file as it was before the key; comparing all its bytes shows whether anything was
    // written.
    const QByteArray before = readFile(kfDat());
    auto *sire = find<QComboBox>(u"Combo6"_s);
    QWidget *target = box(focused);
    target->setFocus();
    // The key goes to the widget that has the focus, which can be a child of the target.
    if (!key.isEmpty())
        QTest::keySequence(QApplication::focusWidget(),
                           QKeySequence(key, QKeySequence::PortableText));
    else
        QTest::qWait(200); // what a late click would have done, it has done by now
    // A button's key clicks it at once, before the next key is read.
    QTRY_COMPARE(label14(), counter);
    // These cards leave the sire box without a current entry. Had the combo box used the key
    // itself to step through its list, the index would no longer be -1.
    QCOMPARE(sire->currentIndex(), -1);
    if (saved) {
        // The counter is "2/3" before and after Ctrl+S, so it cannot tell when the save is done;
        // the test waits for the file to change instead.
        QTRY_VERIFY(readFile(kfDat()) != before);
        QCOMPARE(recordAt(readFile(kfDat()), 2).text(Field::ModDate), pinnedText);
    } else {
        QCOMPARE(readFile(kfDat()), before);
    }
}

// A player typing card after card presses Ctrl+S and at once Ctrl+N: the
// card is saved first, whether or not the question about edits is on, and
// the new card comes after it.
void TestCardWindow::saveKeyIsDoneBeforeTheNextKey_data()
{
    QTest::addColumn<int>("edited"); // the card edited before Ctrl+S: 4 is the new card
    QTest::addColumn<bool>("ask");
    for (const bool ask : {true, false}) {
        const char *question = ask ? "question on" : "question off";
        // Two cards by two settings, four rows; addRow() formats the name, so each row can be told
        // apart in the output.
        QTest::addRow("a new card, %s", question) << 4 << ask;
        QTest::addRow("a stored card, %s", question) << 2 << ask;
    }
}

void TestCardWindow::saveKeyIsDoneBeforeTheNextKey()
{
    QFETCH(int, edited);
    QFETCH(bool, ask);
    QVERIFY(startActive({card(u"A"_s), card(u"B"_s), card(u"C"_s)}));
    // The menu command switches the question about edits off; rows with the question on keep the
    // setting the window starts with.
    if (!ask)
        QVERIFY(trigger(u"M_DropUnasked"_s));
    if (edited == 4) {
        click(u"Command6"_s);
        typeInto(box(u"Text1"_s), u"New"_s);
    } else {
        showCard(edited);
    }
    // The owner's name marks the card that Ctrl+S has to save, and is looked for in that card's
    // record at the end.
    typeInto(box(u"Text2"_s), u"Gold"_s);
    box(u"Text2"_s)->setFocus();
    // The two shortcuts follow each other with no wait between them. If the save were put off,
    // Ctrl+N would find the card still unsaved.
    QTest::keySequence(QApplication::focusWidget(), QKeySequence(u"Ctrl+S"_s));
    QTest::keySequence(QApplication::focusWidget(), QKeySequence(u"Ctrl+N"_s));
    // Compared at once, without QTRY: the new card must have come up, with the focus in its name
    // box, before the next key is sent.
    QCOMPARE(QApplication::focusWidget(), box(u"Text1"_s));
    QTest::keyClicks(QApplication::focusWidget(), "Iron");
    QTest::keySequence(QApplication::focusWidget(), QKeySequence(u"Ctrl+S"_s));
    QTest::qWait(300); // a late click would have come by now
    QVERIFY(m_prompter->asked.isEmpty());
    // Three stored cards, plus the new card if that was the one edited, plus "Iron": 5 or 4.
    const int count = edited == 4 ? 5 : 4;
    const QByteArray file = readFile(kfDat());
    // The file is nothing but records of one fixed size, so its length shows that no card was lost
    // or stored twice.
    QCOMPARE(file.size(), count * HorseRec::Size);
    QCOMPARE(recordAt(file, edited).text(Field::OwnerName).trimmed(), u"Gold"_s);
    QCOMPARE(recordAt(file, count).text(Field::HorseName).trimmed(), u"Iron"_s);
    // "Iron" is stored by now, so it is the last card and both halves agree: "5/5" or "4/4".
    QCOMPARE(label14(), u"%1/%1"_s.arg(count));
}

// What is typed right after Alt+Left or Alt+Right goes into the card the
// key brought up, not into the card it left.
void TestCardWindow::pagingKeyIsDoneBeforeTheNextKey_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("ask");
    QTest::addColumn<QString>("counter");
    for (const bool ask : {true, false}) {
        const char *question = ask ? "question on" : "question off";
        QTest::addRow("Alt+Left, %s", question) << u"Alt+Left"_s << ask << u"1/3"_s;
        QTest::addRow("Alt+Right, %s", question) << u"Alt+Right"_s << ask << u"3/3"_s;
    }
}

void TestCardWindow::pagingKeyIsDoneBeforeTheNextKey()
{
    QFETCH(QString, key);
    QFETCH(bool, ask);
    QFETCH(QString, counter);
    // Each card has its own owner, so the text in the owner box tells which card it belongs to.
    QVERIFY(startActive({card(u"A"_s, u"o1"_s), card(u"B"_s, u"o2"_s), card(u"C"_s, u"o3"_s)}));
    if (!ask)
        QVERIFY(trigger(u"M_DropUnasked"_s));
    showCard(2);
    const QByteArray before = readFile(kfDat());
    auto *owner = find<QLineEdit>(u"Text2"_s);
    owner->setFocus();
    QTest::keySequence(owner, QKeySequence(key));
    // End takes the cursor behind the owner's name, so the "x" lands there: "o1" becomes "o1x".
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_End);
    QTest::keyClicks(QApplication::focusWidget(), "x");
    QTest::qWait(300);
    // Card 2 was left without an edit, so there was nothing to ask about. Had the "x" gone into
    // it, it would have been an edited card.
    QVERIFY(m_prompter->asked.isEmpty());
    QCOMPARE(label14(), counter);
    // An "x" typed into the card that was left would be missing here: the box would read "o1" or
    // "o3".
    QCOMPARE(owner->text().trimmed(), (key == u"Alt+Left" ? u"o1x"_s : u"o3x"_s));
    // Paging and typing alone write nothing; the edit stays in the window until a save.
    QCOMPARE(readFile(kfDat()), before);
}

void TestCardWindow::accessKeysReachTheirBoxes_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("foal");
    QTest::addColumn<QString>("box");
    QTest::newRow("Alt+N: the name") << u"Alt+N"_s << false << u"Text1"_s;
    QTest::newRow("Alt+S: the sire") << u"Alt+S"_s << false << u"Combo6"_s;
    QTest::newRow("Alt+A: sex and age") << u"Alt+A"_s << false << u"Combo1"_s;
    // Alt+A, Alt+W and Alt+P each come twice, once for each view, and must reach a different box
    // each time.
    QTest::newRow("Alt+A in the foal view: the admission age") << u"Alt+A"_s << true << u"Combo5"_s;
    QTest::newRow("Alt+W: the body weight") << u"Alt+W"_s << false << u"Text5"_s;
    QTest::newRow("Alt+W in the foal view: the admission weight")
        << u"Alt+W"_s << true << u"Text9"_s;
    QTest::newRow("Alt+P: the password") << u"Alt+P"_s << false << u"Text12"_s;
    QTest::newRow("Alt+P in the foal view: the sale price") << u"Alt+P"_s << true << u"Text10"_s;
    QTest::newRow("Alt+2: the two-year-old comments") << u"Alt+2"_s << false << u"Text13"_s;
    QTest::newRow("Alt+O: the owner, 15 Tabs away") << u"Alt+O"_s << false << u"Text2"_s;
    QTest::newRow("Alt+U: the URL") << u"Alt+U"_s << true << u"Text4"_s;
}

// Each key reaches its box from the name box, its text selected; a key
// two views share reaches the box of the view on show. The box's
// description names the key.
void TestCardWindow::accessKeysReachTheirBoxes()
{
    QFETCH(QString, key);
    QFETCH(bool, foal);
    QFETCH(QString, box);
    QVERIFY(startActive({fullCard()}));
    if (foal)
        click(u"Command7"_s);
    auto *name = find<QLineEdit>(u"Text1"_s);
    name->setFocus();
    // For the name box itself the focus has to start elsewhere, or the test would pass without the
    // key doing anything.
    if (box == u"Text1")
        find<QWidget>(u"Text2"_s)->setFocus();
    const QKeySequence sequence(key, QKeySequence::PortableText);
    QTest::keySequence(QApplication::focusWidget(), sequence);
    QWidget *target = find<QWidget>(box);
    QTRY_VERIFY(target->hasFocus() || target->isAncestorOf(QApplication::focusWidget()));
    // The cast gives null for a combo box, which skips the check on the selection. An empty line
    // edit has nothing to select and passes too.
    if (auto *edit = qobject_cast<QLineEdit *>(target))
        QVERIFY(edit->hasSelectedText() || edit->text().isEmpty());
    QVERIFY2(target->accessibleDescription().contains(sequence.toString(QKeySequence::NativeText)),
             qPrintable(target->accessibleDescription()));
    // The help page lists the key's letter.
    const QString help =
        QString::fromUtf8(readFile(QStringLiteral(KELPHA_SOURCE_DIR "/dist/help.htm")));
    // Cutting the first four characters, "Alt+", leaves the letter: for "Alt+N" the page must have
    // a table row that begins with "N".
    QVERIFY(help.contains(u"<tr><td>"_s + key.mid(4)));
}

// Opens the menus from the name box with F10, steps to the next menu and leaves again, checking
// that the focus returns to where it was.
void TestCardWindow::f10OpensTheMenus()
{
    QVERIFY(startActive());
    auto *name = find<QLineEdit>(u"Text1"_s);
    name->setFocus();
    QTest::keyClick(name, Qt::Key_F10);
    QMenuBar *bar = m_w->menuBar();
    QCOMPARE(bar->activeAction(), action(u"M_File"_s));
    // QTRY_VERIFY keeps the event loop running until the menu shows, so the arrow key below has an
    // open menu to go to.
    QTRY_VERIFY(bar->activeAction()->menu()->isVisible());
    // The arrows go on to the next menu, Escape twice back to the box.
    QTest::keyClick(bar->activeAction()->menu(), Qt::Key_Right);
    QTRY_COMPARE(bar->activeAction(), action(u"M_Hyoji"_s));
    // The first Escape closes the open menu, the second leaves the menu bar, so each is sent to
    // the widget that has to handle it.
    QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
    QTest::keyClick(bar, Qt::Key_Escape);
    QTRY_COMPARE(QApplication::focusWidget(), name);
}

void TestCardWindow::leftBoxShowsItsStart_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<int>("reason");
    QTest::addColumn<bool>("start"); // whether the box goes back to its start
    QTest::newRow("Tab out of the platform box") << u"Combo4"_s << int(Qt::TabFocusReason) << true;
    QTest::newRow("Tab out of the owner") << u"Text2"_s << int(Qt::TabFocusReason) << true;
    QTest::newRow("a click elsewhere") << u"Text2"_s << int(Qt::MouseFocusReason) << true;
    // The edit menu's commands work on the selection and the cursor.
    QTest::newRow("the menu bar takes the focus a while")
        << u"Text2"_s << int(Qt::MenuBarFocusReason) << false;
    QTest::newRow("another window takes it a while")
        << u"Text2"_s << int(Qt::ActiveWindowFocusReason) << false;
}

// A box narrower than its padded text, the cursor left in the padding:
// once the box is left it shows its text from the start ("98" in the
// platform box read "8" after a round of Tab).
void TestCardWindow::leftBoxShowsItsStart()
{
    QFETCH(QString, box);
    QFETCH(int, reason);
    QFETCH(bool, start);
    QVERIFY(startActive({fullCard()}));
    QWidget *w = find<QWidget>(box);
    auto *edit = qobject_cast<QLineEdit *>(w);
    // A combo box keeps its cursor in its inner line edit, while the focus events go to the combo
    // box itself.
    if (auto *c = qobject_cast<QComboBox *>(w))
        edit = c->lineEdit();
    w->setFocus();
    edit->setCursorPosition(int(edit->text().size()));
    // With an empty box the cursor would be at 0 from the start, and the rows that expect 0 would
    // prove nothing.
    QVERIFY(edit->cursorPosition() > 0);
    // Tab can be pressed for real. For the other reasons the box is sent a focus-out event that
    // carries the reason, with no need for a second window or an open menu.
    if (reason == Qt::TabFocusReason) {
        QTest::keyClick(w, Qt::Key_Tab);
        QTRY_VERIFY(!w->hasFocus());
    } else {
        QFocusEvent out(QEvent::FocusOut, Qt::FocusReason(reason));
        QApplication::sendEvent(w, &out);
    }
    // Checks both ways: where the box is not to go back to its start, the cursor must have stayed
    // away from 0.
    QCOMPARE(edit->cursorPosition() == 0, start);
}

// An input method that commits its text on a key with Alt held keeps the
// key: the menu bar then sees Alt pressed and released alone. It must not
// take the focus as if the user had asked for the menus.
void TestCardWindow::commitWithAltHeldLeavesTheFocusInTheBox()
{
    // First finds out whether Alt alone opens the menus in this style, then repeats the same press
    // and release with a commit in between and expects the menus to stay closed.
    QVERIFY(startActive());
    auto *name = find<QLineEdit>(u"Text1"_s);
    name->setFocus();
    QMenuBar *bar = m_w->menuBar();
    // Alt alone opens the menus, where the style says so: else there is
    // nothing to keep from happening.
    QTest::keyPress(name, Qt::Key_Alt, Qt::AltModifier);
    QTest::keyRelease(name, Qt::Key_Alt);
    if (!bar->hasFocus() && !bar->activeAction())
        QSKIP("Alt alone does not open the menus in this style");
    // The trial may have left the menu bar active. It is closed and the focus put back, so the
    // second part starts from the same state as the first.
    QTest::keyClick(bar, Qt::Key_Escape);
    name->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), name);

    QTest::keyPress(name, Qt::Key_Alt, Qt::AltModifier);
    // The text arrives between press and release without a key event of its own, so the key events
    // alone look just like the trial above.
    commitText(name, u"ナ"_s);
    QTest::keyRelease(name, Qt::Key_Alt);
    QCOMPARE(QApplication::focusWidget(), name);
    QVERIFY(!bar->activeAction());
    // The commit itself must still work: the text is in the box.
    QCOMPARE(name->text().trimmed(), u"ナ"_s);
}

// Supplies main() with a QApplication, which widgets need, and runs the test slots. The class has
// Q_OBJECT and lives in a .cpp file, so the moc output has to be included below it.
QTEST_MAIN(TestCardWindow)
#include "tst_cardwindow.moc"
