// The two views of a card in the main window, the temperament options and
// comment buttons of the foal view, and the KF buttons.

#include "common/FaultyDisk.h"
#include "common/Fixtures.h"
#include "common/ScriptedPrompter.h"
#include "common/WindowHarness.h"
#include "mainwin/Form1.h"
#include "records/Cp932.h"
#include "records/Session.h"
#include "widgets/AppSetup.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>

#include <map>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// The controls of each view as the window is meant to show them; kept apart
// from the window's own table so that a slip there shows up here.
const QStringList registeredOnly{
    u"Label5(0)"_s, u"Label5(1)"_s, u"Label5(2)"_s, u"Label5(3)"_s, u"Label5(4)"_s,
    u"Label5(5)"_s, u"Label5(6)"_s, u"Label5(7)"_s, u"Label5(8)"_s, u"Label5(9)"_s,
    u"Text5"_s,     u"Text6"_s,     u"Text7"_s,     u"Text8"_s,     u"Text12"_s,
    u"Combo1"_s,    u"Combo2"_s,    u"Combo3"_s,    u"Combo4"_s,    u"Combo10"_s,
    u"Frame5"_s,    u"Command26"_s, u"Command27"_s, u"Text24"_s,    u"Command7"_s,
};
// The two switch buttons sit in opposite lists: Command7 opens the foal view and belongs to
// registeredOnly, Command8 leads back and belongs here. Label21(0) to (8) come and go with the
// foal view, while (9) to (11) stay on screen and are listed in bothViews, so the array is split
// on purpose.
const QStringList foalOnly{
    u"Label21(0)"_s, u"Label21(1)"_s, u"Label21(2)"_s, u"Label21(3)"_s, u"Label21(4)"_s,
    u"Label21(5)"_s, u"Label21(6)"_s, u"Label21(7)"_s, u"Label21(8)"_s, u"Option1(0)"_s,
    u"Option1(1)"_s, u"Option1(2)"_s, u"Combo5"_s,     u"Combo8"_s,     u"Combo9"_s,
    u"Text9"_s,      u"Text10"_s,     u"Command8"_s,   u"Command9"_s,   u"Command10"_s,
    u"Command11"_s,  u"Command12"_s,  u"Command13"_s,  u"Command14"_s,  u"Command15"_s,
    u"Command16"_s,  u"Command17"_s,  u"Command18"_s,  u"Command19"_s,  u"Command20"_s,
    u"Command21"_s,  u"Command22"_s,  u"Command23"_s,  u"Command24"_s,  u"Command25"_s,
};
// The frames are listed with their contents because isVisible() is true only when each parent is
// visible too. The comment boxes Text11 and Text13 to Text22 belong here; Text12, though numbered
// among them, is in registeredOnly.
const QStringList bothViews{
    u"Frame1"_s,      u"Frame4"_s,   u"Label1"_s,   u"Text1"_s,      u"Label6"_s,
    u"Combo6"_s,      u"Label7"_s,   u"Combo7"_s,   u"Label14"_s,    u"Label15"_s,
    u"Label16"_s,     u"Label17"_s,  u"Label18"_s,  u"Frame2"_s,     u"Label2"_s,
    u"Text2"_s,       u"Label8"_s,   u"Text23"_s,   u"Label3"_s,     u"Text3"_s,
    u"Label4"_s,      u"Text4"_s,    u"Frame3"_s,   u"Label21(9)"_s, u"Label21(10)"_s,
    u"Label21(11)"_s, u"Text11"_s,   u"Text13"_s,   u"Text14"_s,     u"Text15"_s,
    u"Text16"_s,      u"Text17"_s,   u"Text18"_s,   u"Text19"_s,     u"Text20"_s,
    u"Text21"_s,      u"Text22"_s,   u"Command1"_s, u"Command2"_s,   u"Command3"_s,
    u"Command4"_s,    u"Command5"_s, u"Command6"_s,
};

// The full card without a KF mark: the KF buttons put it there.
HorseRec unmarkedCard()
{
    return fullCard(QString());
}

// Gives the stored bytes of a field with their padding, so that a comparison also catches wrong
// trailing spaces. The result is a QByteArray of its own, which a caller can keep after the
// temporary record from recordAt() is gone.
QByteArray fieldBytes(const HorseRec &r, Field f)
{
    return r.bytes(f).toByteArray();
}

// Counts the widgets that get the focus while it is installed.
class FocusLog : public QObject
{
public:
    // In order of arrival, with repeats kept, so a detour through another widget shows up. The
    // pointers are only compared, never followed.
    QList<QObject *> focused;
    bool eventFilter(QObject *o, QEvent *e) override
    {
        // A filter on the application object also sees events sent to windows that are not
        // widgets, and these get FocusIn as well; without the isWidgetType() test they would be
        // logged between the boxes.
        if (e->type() == QEvent::FocusIn && o->isWidgetType())
            focused.append(o);
        // False passes the event on; true would swallow it and change the very focus handling
        // being watched.
        return false;
    }
};

} // namespace

// Qt Test runs each private slot as a test, except the init and cleanup pairs, and calls a slot
// named with _data first to get the rows for the test of the same name. init() and cleanup()
// surround every row, so no row sees the window or card file of another. QObject has to be the
// first base for moc.
class TestViews : public QObject, protected WindowHarness
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void visibilityInEachView_data();
    void visibilityInEachView();
    void switchKeepsEveryBoxAndSavesFromEitherView_data();
    void switchKeepsEveryBoxAndSavesFromEitherView();
    void otherCardsAndSavesLeaveTheViewAndOption();
    void focusAfterASwitch_data();
    void focusAfterASwitch();
    void enterInTheFoalViewDoesNothing_data();
    void enterInTheFoalViewDoesNothing();
    void foalViewPicture();

    void commentButtonWritesItsWord_data();
    void commentButtonWritesItsWord();
    void laterCommentButtonWins_data();
    void laterCommentButtonWins();
    void temperamentOption_data();
    void temperamentOption();
    void noSelectedOptionEmptiesTheComment();
    void unsavedCommentsChangeOnlyTheWindow();

    void kfButtons_data();
    void kfButtons();
    void kfButtonOnANewCardAppendsIt();
    void kfButtonOnABlankNameStoresNothing_data();
    void kfButtonOnABlankNameStoresNothing();
    void kfButtonWriteFailureIsReported();

private:
    QPushButton *button(const QString &name) { return find<QPushButton>(name); }
    // The index is part of the object name: option(2) looks up "Option1(2)". The tests use 0 to 2,
    // in the order of the words list in temperamentOption().
    QRadioButton *option(int i) { return find<QRadioButton>(u"Option1(%1)"_s.arg(i)); }
    // A button by its click, a menu command (M_...) by its action, which must
    // be enabled.
    bool run(const QString &name);
    // Command8 is shown in the foal view alone, so its visibility stands for the view. The window
    // must already be open, since isVisible() is false for everything in a hidden window.
    bool inFoalView() { return box(u"Command8"_s)->isVisible(); }
    std::map<QString, QString> boxTexts();
};

void TestViews::initTestCase()
{
    registerFontSubstitutions();
}

void TestViews::init()
{
    setUpWindowTest();
    // The day is fixed before a test opens its window; the tests that compare RegDate and ModDate
    // with pinnedText rely on that.
    m_today = pinnedDay;
}

void TestViews::cleanup()
{
    tearDownWindowTest();
}

// Returns false without acting when the control is disabled or hidden. Triggering a disabled
// action does nothing and reports nothing, so without this check a step that could not be used
// would surface later as a puzzling wrong view.
bool TestViews::run(const QString &name)
{
    if (name.startsWith(u"M_"_s)) {
        auto *a = find<QAction>(name);
        if (!a->isEnabled())
            return false;
        a->trigger();
        return true;
    }
    QPushButton *b = button(name);
    if (!b->isVisible())
        return false;
    QTest::mouseClick(b, Qt::LeftButton);
    return true;
}

// Takes a snapshot of the boxes bound to record fields, keyed by control name. Tests copy it,
// change the entries they expect to differ and compare the whole map, which also catches a change
// in an unrelated box. Only names from boundBoxes may be set in such a copy: operator[] would add
// any other name as a new entry and the maps could no longer be equal.
std::map<QString, QString> TestViews::boxTexts()
{
    std::map<QString, QString> out;
    for (const auto &[field, name] : boundBoxes)
        out[QString::fromLatin1(name)] = shownText(box(QString::fromLatin1(name)));
    return out;
}

// ---- The two views -----------------------------------------------------------

void TestViews::visibilityInEachView_data()
{
    // The steps run in order and foal tells which view must be showing after the last one. The
    // rows mix button and menu both ways, because either route must leave the window in the same
    // state.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<bool>("foal");
    QTest::newRow("after start-up") << QStringList() << false;
    QTest::newRow("仔馬情報 button") << QStringList{u"Command7"_s} << true;
    QTest::newRow("仔馬情報 menu command") << QStringList{u"M_kouma"_s} << true;
    QTest::newRow("button there, button back")
        << QStringList{u"Command7"_s, u"Command8"_s} << false;
    QTest::newRow("menu there, menu back") << QStringList{u"M_kouma"_s, u"M_touroku"_s} << false;
    QTest::newRow("button there, menu back") << QStringList{u"Command7"_s, u"M_touroku"_s} << false;
    QTest::newRow("menu there, button back") << QStringList{u"M_kouma"_s, u"Command8"_s} << false;
    QTest::newRow("there, back and there again")
        << QStringList{u"Command7"_s, u"M_touroku"_s, u"M_kouma"_s} << true;
}

void TestViews::visibilityInEachView()
{
    QFETCH(QStringList, steps);
    QFETCH(bool, foal);
    // The steps need a window that is really shown, and it opens in the registered-horse view; the
    // row without steps checks just that.
    QVERIFY(startActive());
    for (const QString &step : steps)
        QVERIFY2(run(step), qPrintable(step + u" cannot be used"_s));

    for (const QString &name : registeredOnly)
        QVERIFY2(box(name)->isVisible() == !foal, qPrintable(name));
    for (const QString &name : foalOnly)
        QVERIFY2(box(name)->isVisible() == foal, qPrintable(name));
    for (const QString &name : bothViews)
        QVERIFY2(box(name)->isVisible(), qPrintable(name));
    // The command for the view already on screen is disabled, which is also why run() refuses to
    // choose the same view twice. In the loop below 12 is left out because Text12 is hidden in the
    // foal view.
    QCOMPARE(find<QAction>(u"M_kouma"_s)->isEnabled(), !foal);
    QCOMPARE(find<QAction>(u"M_touroku"_s)->isEnabled(), foal);
    // The comment column can be typed into in either view.
    for (int i : {11, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22})
        QVERIFY(box(u"Text%1"_s.arg(i))->isEnabled());
}

void TestViews::switchKeepsEveryBoxAndSavesFromEitherView_data()
{
    QTest::addColumn<bool>("saveInFoalView");
    QTest::newRow("saved in the foal view") << true;
    QTest::newRow("saved back in the registered-horse view") << false;
}

void TestViews::switchKeepsEveryBoxAndSavesFromEitherView()
{
    QFETCH(bool, saveInFoalView);
    // A second card that nobody edits, to show at the end that saving record 1 leaves its
    // neighbour as it was.
    const HorseRec second = card(u"Bering"_s, u"other"_s);
    QVERIFY(startActive({unmarkedCard(), second}));
    // Starts from what the window shows rather than from the record, so the padding of untouched
    // boxes is already right. Each edit below is entered here too, and the map is compared again
    // after each switch.
    std::map<QString, QString> expected = boxTexts();

    // Typed in the registered-horse view, then the view is switched away.
    typeInto(box(u"Text5"_s), u"502"_s);
    typeInto(box(u"Combo3"_s), u"武豊"_s);
    expected[u"Text5"_s] = u"502"_s;
    expected[u"Combo3"_s] = u"武豊"_s;
    click(u"Command7"_s);
    QVERIFY(inFoalView());
    QVERIFY(boxTexts() == expected);

    // Typed in the foal view, into its own boxes and the comment column.
    typeInto(box(u"Text9"_s), u"471"_s);
    typeInto(box(u"Combo8"_s), u"7"_s);
    typeInto(box(u"Text14"_s), u"うるさい"_s);
    expected[u"Text9"_s] = u"471"_s;
    expected[u"Combo8"_s] = u"7"_s;
    expected[u"Text14"_s] = u"うるさい"_s;
    QVERIFY(boxTexts() == expected);
    // The second row goes back first, so that values typed into boxes which are by now hidden have
    // to survive and be saved as well.
    if (!saveInFoalView) {
        click(u"Command8"_s);
        QVERIFY(!inFoalView());
        QVERIFY(boxTexts() == expected);
    }
    // Still two records: switching views has not appended one.
    QCOMPARE(readFile(kfDat()).size(), 2 * HorseRec::Size);

    QTest::mouseClick(button(u"Command1"_s), Qt::LeftButton);
    // Built from the original card plus the five typed values, each under the field its box is
    // bound to, such as Text9 under AdmitWeight. ModDate has to be set as well because saving
    // stamps the day. Comparing whole records then shows that no other field moved.
    HorseRec want = unmarkedCard();
    want.setText(Field::BodyWeight, u"502"_s);
    want.setText(Field::Jockey, u"武豊"_s);
    want.setText(Field::AdmitWeight, u"471"_s);
    want.setText(Field::AdmitMonth, u"7"_s);
    want.setText(Field::Comment2b, u"うるさい"_s);
    want.setText(Field::ModDate, pinnedText);
    const QByteArray file = readFile(kfDat());
    QCOMPARE(file.size(), 2 * HorseRec::Size);
    QVERIFY(recordAt(file, 1) == want);
    QVERIFY(recordAt(file, 2) == second);
    QCOMPARE(inFoalView(), saveInFoalView);
    QVERIFY(m_prompter->asked.isEmpty());
}

void TestViews::otherCardsAndSavesLeaveTheViewAndOption()
{
    QVERIFY(startActive({unmarkedCard(), card(u"Bering"_s)}));
    click(u"Command7"_s);
    // Selects やんちゃ and writes it into card 1's comment box. It is not saved before card 2 is
    // shown, so the end of the test can check that card 1 still has its stored comment.
    QTest::mouseClick(option(0), Qt::LeftButton);

    showCard(2);
    QVERIFY(inFoalView());
    QVERIFY(!find<QAction>(u"M_kouma"_s)->isEnabled());
    QVERIFY(find<QAction>(u"M_touroku"_s)->isEnabled());
    // The option belongs to the window; the box shows the card's own comment.
    QVERIFY(option(0)->isChecked());
    // An empty comment is shown at its full field width of 10 spaces, not as an empty string.
    QCOMPARE(shownText(box(u"Text11"_s)), QString(10, u' '));

    QTest::mouseClick(button(u"Command1"_s), Qt::LeftButton);
    showCard(3); // the new-card position
    QVERIFY(inFoalView());
    QVERIFY(option(0)->isChecked());
    // Saving card 2 rewrote it in place, and merely showing position 3 creates no record.
    QCOMPARE(m_w->session().RecCount, qint16(2));

    click(u"Command8"_s);
    showCard(1);
    QVERIFY(!inFoalView());
    // Option and comment now disagree on purpose: the option still says やんちゃ from the click, while
    // the box shows the stored おとなしい. Showing a card must neither write the option's word nor move
    // the option to match the card.
    QVERIFY(option(0)->isChecked());
    QCOMPARE(shownText(box(u"Text11"_s)), u"おとなしい"_s);
}

void TestViews::focusAfterASwitch_data()
{
    // fromFoal is the view the row starts in, focused the control that has the focus, via the
    // button or menu command that switches, and expected the control that must have the focus
    // afterwards. A control that is hidden hands the focus to the switch button of the new view;
    // one that stays visible keeps it.
    QTest::addColumn<bool>("fromFoal");
    QTest::addColumn<QString>("focused");
    QTest::addColumn<QString>("via");
    QTest::addColumn<QString>("expected");
    const QString toFoal = u"M_kouma"_s;
    const QString toReg = u"M_touroku"_s;
    QTest::newRow("body weight box goes") << false << u"Text5"_s << toFoal << u"Command8"_s;
    QTest::newRow("sex-age combo box goes") << false << u"Combo1"_s << toFoal << u"Command8"_s;
    QTest::newRow("password box goes") << false << u"Text12"_s << toFoal << u"Command8"_s;
    QTest::newRow("ＫＦ登録 goes with its frame")
        << false << u"Command26"_s << toFoal << u"Command8"_s;
    // Text1 stays visible, yet the focus does not remain there as in the menu row below: the click
    // moves it to Command7, which the switch then hides.
    QTest::newRow("仔馬情報 clicked") << false << u"Text1"_s << u"Command7"_s << u"Command8"_s;
    QTest::newRow("name box stays") << false << u"Text1"_s << toFoal << u"Text1"_s;
    QTest::newRow("sire combo box stays") << false << u"Combo6"_s << toFoal << u"Combo6"_s;
    QTest::newRow("comment box stays") << false << u"Text16"_s << toFoal << u"Text16"_s;
    QTest::newRow("admission age combo box goes") << true << u"Combo5"_s << toReg << u"Command7"_s;
    QTest::newRow("admission weight box goes") << true << u"Text9"_s << toReg << u"Command7"_s;
    QTest::newRow("temperament option goes") << true << u"Option1(1)"_s << toReg << u"Command7"_s;
    QTest::newRow("comment button goes") << true << u"Command9"_s << toReg << u"Command7"_s;
    QTest::newRow("登録馬情報 clicked") << true << u"Text1"_s << u"Command8"_s << u"Command7"_s;
    QTest::newRow("owner box stays") << true << u"Text2"_s << toReg << u"Text2"_s;
    QTest::newRow("last comment box stays") << true << u"Text22"_s << toReg << u"Text22"_s;
}

void TestViews::focusAfterASwitch()
{
    QFETCH(bool, fromFoal);
    QFETCH(QString, focused);
    QFETCH(QString, via);
    QFETCH(QString, expected);
    QVERIFY(startActive());
    if (fromFoal)
        click(u"Command7"_s);
    QWidget *before = box(focused);
    before->setFocus();
    // Checked first, because a setFocus() that had no effect would make the rest of the test
    // meaningless.
    QCOMPARE(QApplication::focusWidget(), before);

    FocusLog log;
    // Installed after the starting focus is set, so the log holds only what the switch itself
    // causes.
    qApp->installEventFilter(&log);
    QVERIFY(run(via));
    qApp->removeEventFilter(&log);

    QCOMPARE(inFoalView(), !fromFoal);
    QCOMPARE(QApplication::focusWidget(), box(expected));
    QVERIFY(box(expected)->isVisible());
    // The focus goes straight there: no box on the way asks the input method
    // for its mode. A clicked switch button takes the focus itself first.
    QList<QObject *> want;
    // Builds the exact sequence expected. Text5 with the menu gives just Command8; Text1 with a
    // click on Command7 gives Command7, then Command8; Text1 with the menu gives an empty list,
    // since the focus never moves.
    if (via.startsWith(u"Command"_s))
        want << box(via);
    if (expected != focused)
        want << box(expected);
    QCOMPARE(log.focused, want);
}

void TestViews::enterInTheFoalViewDoesNothing_data()
{
    QTest::addColumn<QString>("focused");
    QTest::addColumn<int>("key");
    QTest::newRow("Return in the name box") << u"Text1"_s << int(Qt::Key_Return);
    QTest::newRow("keypad Enter in the name box") << u"Text1"_s << int(Qt::Key_Enter);
    QTest::newRow("Return in a foal combo box") << u"Combo5"_s << int(Qt::Key_Return);
    QTest::newRow("Return in a comment box") << u"Text11"_s << int(Qt::Key_Return);
    // Enter on a focused button presses that button (tst_cardwindow).
    QTest::newRow("Return on an option") << u"Option1(0)"_s << int(Qt::Key_Return);
}

void TestViews::enterInTheFoalViewDoesNothing()
{
    QFETCH(QString, focused);
    QFETCH(int, key);
    QVERIFY(startActive({unmarkedCard()}));
    click(u"Command7"_s);
    const std::map<QString, QString> before = boxTexts();
    QWidget *target = box(focused);
    target->setFocus();
    QCOMPARE(QApplication::focusWidget(), target);
    // These watch both switch buttons and the first comment button, so that Enter acting as a
    // click on one of them is noticed even if the boxes end up looking the same.
    QSignalSpy seven(button(u"Command7"_s), &QPushButton::clicked);
    QSignalSpy eight(button(u"Command8"_s), &QPushButton::clicked);
    QSignalSpy nine(button(u"Command9"_s), &QPushButton::clicked);

    // A real keypad Enter arrives with the keypad modifier, so the simulated key carries it too.
    const auto mods = key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier;
    QTest::keyClick(target, Qt::Key(key), mods);

    QCOMPARE(seven.count(), 0);
    QCOMPARE(eight.count(), 0);
    QCOMPARE(nine.count(), 0);
    QVERIFY(inFoalView());
    QVERIFY(boxTexts() == before);
    // No option is selected when the window opens, and Return on an option must not select it.
    for (int i = 0; i < 3; ++i)
        QVERIFY(!option(i)->isChecked());
    QCOMPARE(QApplication::focusWidget(), target);
    QVERIFY(m_prompter->asked.isEmpty());
}

void TestViews::foalViewPicture()
{
    QVERIFY(startActive({unmarkedCard()}));
    click(u"Command7"_s);
    QTest::mouseClick(option(2), Qt::LeftButton);

    // Every control of the foal view lies whole inside the card frame.
    auto *frame1 = box(u"Frame1"_s);
    // geometry() is in the coordinates of the parent, so it can be compared with the frame's
    // rectangle only for direct children. Controls with another parent are passed over.
    for (const QString &name : foalOnly) {
        QWidget *w = box(name);
        if (w->parentWidget() == frame1)
            QVERIFY2(frame1->rect().contains(w->geometry()), qPrintable(name));
    }
    // A picture for a human to compare with the design. The window paints
    // the switch first: a grab straight after the click leaves out the
    // button just shown in the clicked one's place.
    QCoreApplication::processEvents();
    // save() returns false when the picture cannot be written, which fails the test.
    QVERIFY(m_w->grab().save(picturePath(KELPHA_BUILD_DIR, QStringLiteral("form1-foal.png"))));
}

// ---- Comment buttons and temperament options -----------------------------------------

void TestViews::commentButtonWritesItsWord_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("field");
    QTest::addColumn<QString>("word");
    // The numbers become control names below: the first row gives Command9 and Text13. Each of the
    // buttons 9 to 25 has a row, and several targets have two buttons, which
    // laterCommentButtonWins() builds on.
    const struct
    {
        int button;
        int target;
        Field field;
        QString word;
    } rows[] = {
        {9, 13, Field::Comment2a, u"素質"_s},      {10, 13, Field::Comment2a, u"脚元疲れ"_s},
        {11, 14, Field::Comment2b, u"賢い"_s},     {12, 14, Field::Comment2b, u"うるさい"_s},
        {13, 15, Field::Comment2c, u"食欲旺盛"_s}, {14, 15, Field::Comment2c, u"きゃしゃ"_s},
        {15, 16, Field::Comment3a, u"スピード"_s}, {16, 17, Field::Comment3b, u"スタミナ"_s},
        {17, 18, Field::Comment3c, u"勝負根性"_s}, {18, 19, Field::Comment3d, u"丈夫"_s},
        {19, 19, Field::Comment3d, u"脚元不安"_s}, {20, 20, Field::Comment3e, u"落ち着き"_s},
        {21, 20, Field::Comment3e, u"気性難"_s},   {22, 21, Field::Comment3f, u"早熟型"_s},
        {23, 21, Field::Comment3f, u"晩成型"_s},   {24, 22, Field::Comment3g, u"父親似"_s},
        {25, 22, Field::Comment3g, u"母親似"_s},
    };
    for (const auto &r : rows) {
        // The field travels as an int, a type Qt Test can store in a column as it is; the test
        // casts it back to Field.
        QTest::addRow("%s writes %s", qPrintable(r.word), fieldInfo(r.field).name)
            << u"Command%1"_s.arg(r.button) << u"Text%1"_s.arg(r.target) << int(r.field) << r.word;
    }
}

void TestViews::commentButtonWritesItsWord()
{
    QFETCH(QString, name);
    QFETCH(QString, target);
    QFETCH(int, field);
    QFETCH(QString, word);
    QVERIFY(startActive({unmarkedCard()}));
    click(u"Command7"_s);
    // Some text is put in first, so that a button which appended its word instead of replacing the
    // text would be caught.
    typeInto(box(target), u"typed"_s);
    std::map<QString, QString> expected = boxTexts();
    const QByteArray before = readFile(kfDat());

    QPushButton *b = button(name);
    QCOMPARE(b->text(), word);
    QTest::mouseClick(b, Qt::LeftButton);

    // The whole box is replaced, nothing else changes, nothing is stored.
    expected[target] = word;
    QVERIFY(boxTexts() == expected);
    QCOMPARE(readFile(kfDat()), before);

    // Every word fits its 8-byte field whole.
    QTest::mouseClick(button(u"Command1"_s), Qt::LeftButton);
    const QByteArray bytes = fieldBytes(recordAt(readFile(kfDat()), 1), Field(field));
    // 素質 takes 4 bytes and is followed by 4 spaces, while スピード fills all 8. leftJustified() pads
    // but does not cut, so a word longer than the field would make the comparison fail.
    QCOMPARE(bytes, Cp932::encode(word).leftJustified(8, ' '));
    // The expected bytes come from the encoder themselves, so an encoder that dropped characters
    // could agree with a blank field. The length check rules that out.
    QVERIFY(Cp932::byteLength(word) >= 4);
}

void TestViews::laterCommentButtonWins_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("word");
    QTest::newRow("素質 then 脚元疲れ")
        << u"Command9"_s << u"Command10"_s << u"Text13"_s << u"脚元疲れ"_s;
    QTest::newRow("脚元疲れ then 素質")
        << u"Command10"_s << u"Command9"_s << u"Text13"_s << u"素質"_s;
    QTest::newRow("丈夫 then 脚元不安")
        << u"Command18"_s << u"Command19"_s << u"Text19"_s << u"脚元不安"_s;
    QTest::newRow("母親似 then 父親似")
        << u"Command25"_s << u"Command24"_s << u"Text22"_s << u"父親似"_s;
    // Pressing the same button twice must leave the word once, not doubled.
    QTest::newRow("スピード twice")
        << u"Command15"_s << u"Command15"_s << u"Text16"_s << u"スピード"_s;
}

void TestViews::laterCommentButtonWins()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(QString, target);
    QFETCH(QString, word);
    QVERIFY(startActive());
    click(u"Command7"_s);
    typeInto(box(target), u"typed"_s);
    click(first);
    click(second);
    QCOMPARE(shownText(box(target)), word);
}

void TestViews::temperamentOption_data()
{
    // `before`: the option selected first, by a click (-1: none). `key`: 0
    // for a mouse click on option `pressed`, otherwise the key pressed on it.
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("pressed");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("selected");
    QTest::addColumn<QByteArray>("stored");
    // Each value is the full 10-byte field: 8 bytes and 2 spaces, 4 bytes and 6 spaces, and 10
    // bytes with no padding at all.
    const QByteArray yancha("\x82\xe2\x82\xf1\x82\xbf\x82\xe1  ");
    const QByteArray genki("\x8c\xb3\x8b\x43      ");
    const QByteArray otonashii("\x82\xa8\x82\xc6\x82\xc8\x82\xb5\x82\xa2");
    QTest::newRow("click やんちゃ") << -1 << 0 << 0 << 0 << yancha;
    QTest::newRow("click 元気") << -1 << 1 << 0 << 1 << genki;
    QTest::newRow("click おとなしい, all 10 bytes") << -1 << 2 << 0 << 2 << otonashii;
    QTest::newRow("click another option") << 0 << 2 << 0 << 2 << otonashii;
    // A radio button that is already selected does not toggle when clicked, yet its word must
    // still replace the typed text.
    QTest::newRow("click the selected option again") << 1 << 1 << 0 << 1 << genki;
    QTest::newRow("Space on 元気") << -1 << 1 << int(Qt::Key_Space) << 1 << genki;
    // Arrow keys move the selection within the group, so in these rows the option that gets the
    // key differs from the one selected afterwards: Down on option 0 selects option 1.
    QTest::newRow("Down from やんちゃ") << 0 << 0 << int(Qt::Key_Down) << 1 << genki;
    QTest::newRow("Up from おとなしい") << 2 << 2 << int(Qt::Key_Up) << 1 << genki;
    QTest::newRow("Up from 元気") << 1 << 1 << int(Qt::Key_Up) << 0 << yancha;
}

void TestViews::temperamentOption()
{
    QFETCH(int, before);
    QFETCH(int, pressed);
    QFETCH(int, key);
    QFETCH(int, selected);
    QFETCH(QByteArray, stored);
    const QStringList words{u"やんちゃ"_s, u"元気"_s, u"おとなしい"_s};
    HorseRec full = unmarkedCard();
    // The full card comes with おとなしい as its comment; blanking it makes sure a word found in the
    // box or the file was put there by this test.
    full.setBlank(Field::Comment0);
    QVERIFY(startActive({full}));
    click(u"Command7"_s);
    auto *text11 = find<QLineEdit>(u"Text11"_s);
    if (before >= 0) {
        QTest::mouseClick(option(before), Qt::LeftButton);
        QCOMPARE(text11->text(), words[before]);
    }
    // The option's word replaces whatever the box holds.
    typeInto(text11, u"typed"_s);
    const QByteArray file = readFile(kfDat());
    QRadioButton *o = option(pressed);
    QCOMPARE(o->text(), words[pressed]);

    // Created after the typing, so it counts only the option's own write. Exactly one change is
    // expected: clearing the box before filling it, or handling the selection twice with different
    // texts, would count more.
    QSignalSpy written(text11, &QLineEdit::textChanged);
    if (key == 0) {
        QTest::mouseClick(o, Qt::LeftButton);
    } else {
        o->setFocus();
        QTest::keyClick(o, Qt::Key(key));
    }

    QCOMPARE(text11->text(), words[selected]);
    QCOMPARE(written.count(), 1);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(option(i)->isChecked(), i == selected);
    QCOMPARE(readFile(kfDat()), file);

    QTest::mouseClick(button(u"Command1"_s), Qt::LeftButton);
    QCOMPARE(fieldBytes(recordAt(readFile(kfDat()), 1), Field::Comment0), stored);
}

void TestViews::noSelectedOptionEmptiesTheComment()
{
    QVERIFY(startActive({unmarkedCard()}));
    QCOMPARE(shownText(box(u"Text11"_s)), u"おとなしい"_s);
    // The handler is called directly because a real click would select the option first. Index 1
    // is passed while nothing is selected, and the box must end up empty: the selected option
    // decides the text, not the argument.
    m_w->Option1_Click(1);
    QCOMPARE(shownText(box(u"Text11"_s)), QString());
}

void TestViews::unsavedCommentsChangeOnlyTheWindow()
{
    const HorseRec first = unmarkedCard();
    QVERIFY(startActive({first, card(u"Bering"_s)}));
    const QByteArray before = readFile(kfDat());
    click(u"Command7"_s);
    click(u"Command10"_s);
    click(u"Command25"_s);
    QTest::mouseClick(option(0), Qt::LeftButton);
    QCOMPARE(shownText(box(u"Text13"_s)), u"脚元疲れ"_s);
    QCOMPARE(shownText(box(u"Text22"_s)), u"母親似"_s);
    QCOMPARE(shownText(box(u"Text11"_s)), u"やんちゃ"_s);
    QCOMPARE(readFile(kfDat()), before);

    showCard(2);
    // Card 2 shows its own blank 8-byte field as 8 spaces; the word put in by the button does not
    // carry over to it.
    QCOMPARE(shownText(box(u"Text13"_s)), QString(8, u' '));
    showCard(1);
    // Coming back to card 1 reads the stored comments again, so the unsaved words are dropped
    // without a question.
    QCOMPARE(shownText(box(u"Text13"_s)), first.text(Field::Comment2a));
    QCOMPARE(shownText(box(u"Text22"_s)), first.text(Field::Comment3g));
    QCOMPARE(shownText(box(u"Text11"_s)), u"おとなしい"_s);
    QCOMPARE(readFile(kfDat()), before);
    QVERIFY(m_prompter->asked.isEmpty());
}

// ---- KF buttons ----------------------------------------------------------------------

void TestViews::kfButtons_data()
{
    // mark is what the card holds at the start, shown the text in Text24 after the presses, and
    // stored the raw bytes of the field. Shown and stored differ by padding: the mark takes 12
    // bytes and is stored with 2 spaces, and a removed mark is an empty box but 14 spaces on disk.
    QTest::addColumn<QString>("kfButton");
    QTest::addColumn<QString>("mark");
    QTest::addColumn<int>("presses");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QByteArray>("stored");
    const QString registered = u"ＫＦ登録済み"_s;
    const QByteArray markBytes("\x82\x6a\x82\x65\x93\x6f\x98\x5e\x8d\xcf\x82\xdd  ");
    const QByteArray blank(14, ' ');
    QTest::newRow("ＫＦ登録 on a card never registered")
        << u"Command26"_s << QString() << 1 << registered << markBytes;
    // The second press saves the card again; it must neither append a record nor change the mark.
    QTest::newRow("ＫＦ登録 pressed twice")
        << u"Command26"_s << QString() << 2 << registered << markBytes;
    QTest::newRow("ＫＦ登録 on a registered card")
        << u"Command26"_s << registered << 1 << registered << markBytes;
    QTest::newRow("ＫＦ登録抹消 on a registered card")
        << u"Command27"_s << registered << 1 << QString() << blank;
    QTest::newRow("ＫＦ登録抹消 on a card never registered")
        << u"Command27"_s << QString() << 1 << QString() << blank;
}

void TestViews::kfButtons()
{
    QFETCH(QString, kfButton);
    QFETCH(QString, mark);
    QFETCH(int, presses);
    QFETCH(QString, shown);
    QFETCH(QByteArray, stored);
    HorseRec full = unmarkedCard();
    full.setText(Field::KfMark, mark);
    const HorseRec second = card(u"Bering"_s);
    QVERIFY(startActive({full, second}));
    // The button saves the whole card, this edit too.
    typeInto(box(u"Text2"_s), u"new owner"_s);

    for (int i = 0; i < presses; ++i)
        click(kfButton);

    QCOMPARE(shownText(box(u"Text24"_s)), shown);
    const QByteArray file = readFile(kfDat());
    QCOMPARE(file.size(), 2 * HorseRec::Size);
    const HorseRec saved = recordAt(file, 1);
    QCOMPARE(fieldBytes(saved, Field::KfMark), stored);
    QCOMPARE(saved.text(Field::ModDate), pinnedText);
    // Starts from the card as it was written and changes only the mark, the typed owner and the
    // day, so any other field touched by the button makes the records differ.
    HorseRec want = full;
    want.setText(Field::KfMark, shown);
    want.setText(Field::OwnerName, u"new owner"_s);
    want.setText(Field::ModDate, pinnedText);
    QVERIFY(saved == want);
    QVERIFY(recordAt(file, 2) == second);
    QCOMPARE(m_w->session().RecCount, qint16(2));
    QVERIFY(m_prompter->asked.isEmpty());
}

void TestViews::kfButtonOnANewCardAppendsIt()
{
    writeCards(dir(), {u"Bering"_s});
    QVERIFY(startActive());
    // With one stored card, position 2 is the new-card position, so the button has to append a
    // record instead of rewriting one.
    showCard(2);
    typeInto(box(u"Text1"_s), u"ダンジグ"_s);
    click(u"Command26"_s);

    const QByteArray file = readFile(kfDat());
    QCOMPARE(file.size(), 2 * HorseRec::Size);
    const HorseRec saved = recordAt(file, 2);
    QCOMPARE(saved.text(Field::HorseName).trimmed(), u"ダンジグ"_s);
    // Text read from a record keeps its padding, hence the two trailing spaces that the box does
    // not show after a press.
    QCOMPARE(saved.text(Field::KfMark), u"ＫＦ登録済み  "_s);
    // An appended card gets both dates; the rewritten card in kfButtons() keeps its RegDate and
    // gets only a new ModDate.
    QCOMPARE(saved.text(Field::RegDate), pinnedText);
    QCOMPARE(saved.text(Field::ModDate), pinnedText);
    QCOMPARE(m_w->session().RecCount, qint16(2));
}

void TestViews::kfButtonOnABlankNameStoresNothing_data()
{
    QTest::addColumn<bool>("newCard");
    QTest::addColumn<QString>("name");
    QTest::newRow("new card without a name") << true << QString();
    QTest::newRow("stored card with its name erased") << false << QString();
    QTest::newRow("stored card with spaces for a name") << false << u"   "_s;
}

void TestViews::kfButtonOnABlankNameStoresNothing()
{
    QFETCH(bool, newCard);
    QFETCH(QString, name);
    writeCards(dir(), {u"Bering"_s, u"Caerleon"_s});
    QVERIFY(startActive());
    // Position 3 follows the two stored cards. The other rows stay on card 1, which is showing
    // when the window opens.
    if (newCard)
        showCard(3);
    typeInto(box(u"Text1"_s), name);
    const QByteArray before = readFile(kfDat());

    click(u"Command26"_s);

    // The mark appears in the window even though the save is refused for want of a name. The box
    // alone therefore does not tell that the mark was stored.
    QCOMPARE(shownText(box(u"Text24"_s)), u"ＫＦ登録済み"_s);
    QCOMPARE(readFile(kfDat()), before);
    QCOMPARE(m_w->session().RecCount, qint16(2));
    QVERIFY(m_prompter->asked.isEmpty());
    // Showing the card again brings back its stored mark.
    showCard(newCard ? 3 : 1);
    // The new-card position shows an empty box, a stored card its blank field of 14 spaces.
    QCOMPARE(shownText(box(u"Text24"_s)), QString(newCard ? 0 : 14, u' '));
}

void TestViews::kfButtonWriteFailureIsReported()
{
    writeCards(dir(), {u"Bering"_s});
    QVERIFY(startActive(m_faulty.get()));
    const QByteArray before = readFile(kfDat());
    // Armed only once the window is open and the file has been read for comparison, so the fault
    // hits the write made by the button.
    m_faulty->inject(FaultyDisk::Op::Write, 1);

    click(u"Command26"_s);

    QCOMPARE(m_prompter->asked.size(), 1);
    const auto &msg = m_prompter->asked.first();
    QCOMPARE(msg.icon, Prompter::Icon::Critical);
    // The message must name the file the way the platform writes paths, with backslashes on
    // Windows.
    QVERIFY2(msg.text.contains(QDir::toNativeSeparators(kfDat())), qPrintable(msg.text));
    QVERIFY(msg.text.contains(u"保存されていません"_s));
    QCOMPARE(readFile(kfDat()), before);
    // After the failure the window keeps the mark while the file does not have it, so pressing the
    // button again is enough to retry.
    QCOMPARE(shownText(box(u"Text24"_s)), u"ＫＦ登録済み"_s);

    // Pressed again once the disk is well, the mark is stored.
    click(u"Command26"_s);
    // The count is still 1, so the second press succeeded without another message.
    QCOMPARE(m_prompter->asked.size(), 1);
    QCOMPARE(recordAt(readFile(kfDat()), 1).text(Field::KfMark), u"ＫＦ登録済み  "_s);
}

// Supplies main() with a QApplication, which widgets need. The moc file is included below because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestViews)
#include "tst_views.moc"
