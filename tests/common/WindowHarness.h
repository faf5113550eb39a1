#pragma once

// What the window tests share: the main window built on a fresh folder with
// a scripted prompter, controls found by their object names, text typed as a
// user types it, menu commands that must be enabled to be chosen, a look at
// a real message box, and the field table the tests compare against. The
// cards and files are those of every test (common/Fixtures.h).

#include "common/FaultyDisk.h"
#include "common/Fixtures.h"
#include "common/ScriptedPrompter.h"
#include "mainwin/Form1.h"
#include "records/Disk.h"
#include "records/HorseRec.h"
#include "widgets/Prompter.h"

#include <QByteArray>
#include <QDate>
#include <QIcon>
#include <QList>
#include <QObject>
#include <QString>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

class QAction;
class QMessageBox;

// ---- The field table ---------------------------------------------------------

// Field to box, as the window is meant to bind them; kept apart from the
// window's own table so that a wrong binding there shows up in the tests.
inline constexpr std::pair<Field, const char *> boundBoxes[] = {
    {Field::HorseName, "Text1"},   {Field::OwnerName, "Text2"},   {Field::EMail, "Text3"},
    {Field::Url, "Text4"},         {Field::SexAge, "Combo1"},     {Field::Sire, "Combo6"},
    {Field::DamSire, "Combo7"},    {Field::RunStyle, "Combo2"},   {Field::BodyWeight, "Text5"},
    {Field::Jockey, "Combo3"},     {Field::Platform, "Combo4"},   {Field::Pass, "Text12"},
    {Field::Code, "Text8"},        {Field::ResultA, "Text6"},     {Field::ResultB, "Text7"},
    {Field::Equipment, "Combo10"}, {Field::AdmitAge, "Combo5"},   {Field::AdmitMonth, "Combo8"},
    {Field::AdmitWeek, "Combo9"},  {Field::AdmitWeight, "Text9"}, {Field::SalePrice, "Text10"},
    {Field::Comment0, "Text11"},   {Field::Comment2a, "Text13"},  {Field::Comment2b, "Text14"},
    {Field::Comment2c, "Text15"},  {Field::Comment3a, "Text16"},  {Field::Comment3b, "Text17"},
    {Field::Comment3c, "Text18"},  {Field::Comment3d, "Text19"},  {Field::Comment3e, "Text20"},
    {Field::Comment3f, "Text21"},  {Field::Comment3g, "Text22"},  {Field::OwnerNo, "Text23"},
    {Field::KfMark, "Text24"},
};

// ---- Typing into boxes and reading them -------------------------------------

bool isLatin1(const QString &text);

// Sends `text` to `box` as an input method commits it. Japanese cannot go in
// as keys: QTest::keyClicks aborts on text beyond Latin-1 in Qt 6.4.
void commitText(QWidget *box, const QString &text);

// Replaces what a box holds as a user would: select all, then type. Latin-1
// goes in as keystrokes, anything else as an input method commits it, and
// empty text deletes what was selected.
void typeInto(QWidget *box, const QString &text);

// What a line edit, combo box, multi-line box or label shows.
QString shownText(QWidget *box);

// ---- Finding windows and controls -------------------------------------------

// The child of `parent` with this object name. A missing one ends the run,
// naming it: a test must not go on with a null control, nor pass without it.
template <typename T>
T *child(QWidget *parent, const QString &name)
{
    T *c = parent->findChild<T *>(name);
    if (!c)
        qFatal("no control %s in %s", qPrintable(name), qPrintable(parent->objectName()));
    return c;
}

// The visible top-level window with this object name, or null. The list
// windows have no parent, so they are found this way.
QWidget *visibleWindow(const QString &name);
QList<QWidget *> visibleWindows();

// Clicks the button of `window` with this object name; see child() for a
// missing one.
void clickButton(QWidget *window, const QString &name);

// Deletes `window` (null is fine) and checks that no top-level window is
// left: every window it opened must go with it. For a test's cleanup().
void deleteAndCheckNoWindowLeft(QWidget *window);

// A plain 32 by 32 icon for the windows that are handed the program's icon.
QIcon testIcon();

// ---- A real message box -----------------------------------------------------

// Made before the command that brings up a message box: once the box is up,
// `check` looks at it and Enter is pressed in it, so that the default button
// gives the answer. The box is answered even when a check fails, so a failed
// check cannot leave the test waiting on it. The timer goes with this object,
// so a box that never came up leaves nothing to fire later.
class NextMessageBox
{
public:
    explicit NextMessageBox(std::function<void(QMessageBox *)> check);
    // True once a message box came up and was answered.
    bool seen() const { return m_seen; }

private:
    void answer();

    QTimer m_timer;
    std::function<void(QMessageBox *)> m_check;
    bool m_seen = false;
};

// ---- The help page ----------------------------------------------------------

// Receives what QDesktopServices would hand to the desktop, so that no
// browser starts: QDesktopServices::setUrlHandler(u"file"_s, &catcher, "open").
class UrlCatcher : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> urls;

public slots:
    void open(const QUrl &url) { urls.append(url); }
};

// ---- The main window on a fresh folder --------------------------------------

// A base for the window test classes, next to QObject:
//
//     class TestViews : public QObject, protected WindowHarness
//
// init() calls setUpWindowTest() and cleanup() calls tearDownWindowTest().
class WindowHarness
{
protected:
    // A fresh folder, scripted prompter and faulty disk for each test.
    void setUpWindowTest();
    // Deletes the main window and checks that no top-level window is left:
    // every other window must go with the main one.
    void tearDownWindowTest();

    // The test's folder, ending in a separator, and its KF.DAT.
    QString dir() const { return m_tmp->path() + u'/'; }
    QString kfDat() const { return dir() + QStringLiteral("KF.DAT"); }

    // Form1 on the test's folder with the scripted prompter and `disk` (the
    // real disk when null): built, loaded, shown and exposed. Null when the
    // load or the wait fails; the load's message is in the prompter.
    Form1 *start(Disk *disk = nullptr);
    // The same, after writing KF.DAT with `cards`.
    Form1 *start(const std::vector<HorseRec> &cards, Disk *disk = nullptr);
    // The same as start(disk) on another data folder (ending in a
    // separator), for tests that need the test's folder for more than that.
    Form1 *startOn(const QString &folder, Disk *disk = nullptr);
    // The same as start(disk), and the active window, for tests of the focus
    // and the keyboard.
    Form1 *startActive(Disk *disk = nullptr);
    // The same, after writing KF.DAT with `cards`.
    Form1 *startActive(const std::vector<HorseRec> &cards, Disk *disk = nullptr);
    // Form1 that asks and tells through real message boxes, on `disk` (the
    // real disk when null), shown and exposed.
    Form1 *startWithMessageBoxes(Disk *disk = nullptr);

    // A control or menu command of the main window by its object name; see
    // child() for a missing one. The window makes its foal view when that
    // view is first shown: a control not there yet is looked for again once
    // the window has made it, hidden, as that first showing does. So a test
    // that looks at the foal view's controls before then sees what the view
    // would show.
    template <typename T>
    T *find(const QString &name)
    {
        if (!m_w->findChild<QObject *>(name))
            m_w->buildFoalView();
        return child<T>(m_w, name);
    }
    QWidget *box(const QString &name) { return find<QWidget>(name); }
    QAction *action(const QString &name);
    // What the record counter Label14 shows: "card/count".
    QString label14();
    // Clicks a button of the main window; save() clicks Command1.
    void click(const QString &name);
    void save();
    // Chooses a menu command. A disabled one fails the test and returns
    // false, rather than passing on a command that did nothing.
    bool trigger(const QString &name);
    // Shows card n as a list window's double-click does.
    void showCard(int n);
    // How many calls of `op` the backup that comes before a sort, delete or
    // erase makes on the test's KF.DAT as it stands, with no backup folder
    // yet (measured on a copy): a fault meant for the command itself is
    // injected after them.
    int backupCalls(FaultyDisk::Op op);

    std::unique_ptr<QTemporaryDir> m_tmp;
    std::unique_ptr<ScriptedPrompter> m_prompter;
    std::unique_ptr<FaultyDisk> m_faulty;
    LocalDisk m_disk;
    Form1 *m_w = nullptr;
    // The day the window takes for today; the system's date when null.
    QDate m_today;

private:
    Form1 *startWith(Prompter &prompter, Disk *disk, const QString &folder);

    MessageBoxPrompter m_messageBoxes;
};
