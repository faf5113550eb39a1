// The question before a command drops edits that were not saved: asked by
// every command that replaces the card on screen, answered Yes (save, then
// go on), No (drop them and go on, as the commands were designed), or Cancel
// (stay, edits and focus kept); its check box, which keeps the answer given
// for the commands after it, and the menu's three choices (ask, save without
// asking, drop without asking), kept in kelpha.ini whatever state that file
// is in.

#include "common/Fixtures.h"
#include "common/WindowHarness.h"
#include "mainwin/Form1.h"
#include "widgets/AppSetup.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

const QString Question = u"表示中のカードに保存していない変更があります。\n変更を保存しますか？"_s;
const QString DontAsk = u"今後この確認をしない"_s;

// Five cards in name order (a sort keeps their places), owners o1 to o5,
// cards 2 and 4 registered for KF.
std::vector<HorseRec> fiveCards()
{
    const QStringList names = {u"Avalon"_s, u"Bering"_s, u"Capote"_s, u"Danzig"_s, u"Eclipse"_s};
    std::vector<HorseRec> out;
    for (int i = 0; i < names.size(); ++i) {
        HorseRec r = card(names.at(i), u"o%1"_s.arg(i + 1));
        r.setText(Field::RegDate, u"1998/08/31"_s);
        if (i == 1 || i == 3)
            r.setText(Field::KfMark, registeredMark);
        out.push_back(r);
    }
    return out;
}

QString ownerOf(const QByteArray &file, int n)
{
    return recordAt(file, n).text(Field::OwnerName).trimmed();
}

enum class Reply { Yes, No, Cancel, Off };

} // namespace

class TestUnsavedEdits : public QObject, protected WindowHarness
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void everyCommandAsks_data();
    void everyCommandAsks();
    void noQuestionWithoutEdits_data();
    void noQuestionWithoutEdits();
    void foalViewButtonsAreEdits_data();
    void foalViewButtonsAreEdits();
    void yesOnACardWithoutANameStays();
    void yesWhenTheSaveFailsStays();
    void questionInARealMessageBox();
    void cancelInARealMessageBox();
    void checkBoxKeepsTheAnswer_data();
    void checkBoxKeepsTheAnswer();
    void menuChoosesWithoutAsking_data();
    void menuChoosesWithoutAsking();
    void saveWithoutAskingOnACardWithoutAName();
    void checkBoxWithCancelChangesNothing();
    void settingsFileThatIsNoGood_data();
    void settingsFileThatIsNoGood();

private:
    // Starts on the five cards with card 3 on show and its owner edited;
    // the focus is in the owner box, as the user left it.
    bool startWithAnEdit();
    // Runs a command by its name in the table; the list window's
    // double-click opens the line of card 1.
    void run(const QString &command);
};

void TestUnsavedEdits::initTestCase()
{
    registerFontSubstitutions();
    // The buttons in Japanese, as the program shows them.
    QVERIFY(installJapaneseTranslation(*qApp));
}

void TestUnsavedEdits::init()
{
    setUpWindowTest();
    m_today = pinnedDay;
}

void TestUnsavedEdits::cleanup()
{
    tearDownWindowTest();
}

bool TestUnsavedEdits::startWithAnEdit()
{
    if (!startActive(fiveCards()))
        return false;
    showCard(3);
    QWidget *owner = box(u"Text2"_s);
    owner->setFocus();
    typeInto(owner, u"edited"_s);
    return label14() == u"3/5"_s && QApplication::focusWidget() == owner;
}

void TestUnsavedEdits::run(const QString &command)
{
    if (command.startsWith(u"Command"_s)) {
        click(command);
    } else if (command == u"List1") {
        QVERIFY(trigger(u"M_Hyoitiran"_s));
        QWidget *form5 = visibleWindow(u"Form5"_s);
        QVERIFY(form5);
        auto *list = child<QListView>(form5, u"List1"_s);
        const QPoint at = list->visualRect(list->model()->index(0, 0)).center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
    } else {
        QVERIFY(trigger(command));
    }
}

// ---- Each command, each answer ------------------------------------------------

void TestUnsavedEdits::everyCommandAsks_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("reply");
    QTest::addColumn<QString>("shownAfter"); // Label14 once the command went on
    QTest::addColumn<QString>("ownerAfter"); // and the owner box
    QTest::addColumn<bool>("confirms");      // the command asks a question of its own
    QTest::addColumn<int>("storedAs");       // where card 3 is found afterwards: 0 in the backup

    const struct
    {
        const char *name;
        const char *command;
        const char *shownAfter;
        const char *ownerAfter;
        bool confirms;
        int storedAs;
    } commands[] = {
        {"previous", "Command2", "2/5", "o2", false, 3},
        {"next", "Command3", "4/5", "o4", false, 3},
        {"jump back", "Command4", "1/5", "o1", false, 3},
        {"jump forward", "Command5", "5/5", "o5", false, 3},
        {"new card button", "Command6", "6/5", "", false, 3},
        {"new card menu", "M_Sinki", "6/5", "", false, 3},
        {"a list's double-click", "List1", "1/5", "o1", false, 3},
        {"sort", "M_Sort", "1/5", "o1", false, 3},
        {"delete", "M_Delete", "1/4", "o1", true, 0},
        {"erase every KF mark", "M_KfC", "1/5", "o1", true, 3},
        {"exit", "M_End", "", "", false, 3},
    };
    const std::pair<Reply, const char *> replies[] = {
        {Reply::Yes, "Yes: saved, then on"},
        {Reply::No, "No: dropped, then on"},
        {Reply::Cancel, "Cancel: nothing happens"},
        {Reply::Off, "question off: dropped without a word"},
    };
    for (const auto &c : commands) {
        for (const auto &[reply, what] : replies)
            QTest::addRow("%s, %s", c.name, what)
                << QString::fromLatin1(c.command) << int(reply) << QString::fromLatin1(c.shownAfter)
                << QString::fromLatin1(c.ownerAfter) << c.confirms << c.storedAs;
    }
}

void TestUnsavedEdits::everyCommandAsks()
{
    QFETCH(QString, command);
    QFETCH(int, reply);
    QFETCH(QString, shownAfter);
    QFETCH(QString, ownerAfter);
    QFETCH(bool, confirms);
    QFETCH(int, storedAs);
    QVERIFY(startWithAnEdit());
    const QByteArray before = readFile(kfDat());
    if (Reply(reply) == Reply::Off) {
        QVERIFY(trigger(u"M_DropUnasked"_s));
        QVERIFY(!action(u"M_AskSave"_s)->isChecked());
    } else {
        const Prompter::Choice choice = Reply(reply) == Reply::Yes  ? Prompter::Choice::Yes
                                        : Reply(reply) == Reply::No ? Prompter::Choice::No
                                                                    : Prompter::Choice::Cancel;
        m_prompter->replies = {{choice}};
    }
    if (confirms && Reply(reply) != Reply::Cancel)
        m_prompter->answers = {Prompter::Answer::Yes};
    QSignalSpy ended(m_w, &Form1::ended);

    run(command);

    QVERIFY(m_prompter->replies.isEmpty());
    QVERIFY(m_prompter->answers.isEmpty());
    if (Reply(reply) == Reply::Off) {
        for (const auto &a : m_prompter->asked)
            QVERIFY2(a.text != Question, "asked with the question off");
    } else {
        const auto &q = m_prompter->asked.first();
        QCOMPARE(q.title, u"ケルファ"_s);
        QCOMPARE(q.text, Question);
        QCOMPARE(q.icon, Prompter::Icon::Question);
        QCOMPARE(q.checkText, DontAsk);
        QVERIFY(!q.checked);
        QCOMPARE(q.defaultChoice, Prompter::Choice::Yes);
    }
    // Nothing but the questions: no message.
    for (const auto &a : m_prompter->asked)
        QCOMPARE(a.icon, Prompter::Icon::Question);

    if (Reply(reply) == Reply::Cancel) {
        // Nothing happened: the same card, the edit and the focus where
        // they were, the file as it was, and no backup.
        QCOMPARE(m_prompter->asked.size(), 1);
        QCOMPARE(ended.count(), 0);
        QVERIFY(m_w->isVisible());
        QCOMPARE(label14(), u"3/5"_s);
        QCOMPARE(shownText(box(u"Text2"_s)), u"edited"_s);
        QCOMPARE(QApplication::focusWidget(), box(u"Text2"_s));
        QCOMPARE(readFile(kfDat()), before);
        QVERIFY(!QFileInfo::exists(dir() + u"backup"_s));
        QVERIFY(m_w->hasUnsavedEdits());
        return;
    }

    // The command went on.
    if (command == u"M_End") {
        QCOMPARE(ended.count(), 1);
        QVERIFY(!m_w->isVisible());
    } else {
        QCOMPARE(label14(), shownAfter);
        QCOMPARE(shownText(box(u"Text2"_s)).trimmed(), ownerAfter);
        QVERIFY(!m_w->hasUnsavedEdits());
    }
    // Card 3 as saved by Yes, or as it was: in KF.DAT, or for a delete (which
    // removes it) in the backup kept before it.
    const QString expected = Reply(reply) == Reply::Yes ? u"edited"_s : u"o3"_s;
    QByteArray holder = readFile(kfDat());
    if (storedAs == 0) {
        const QStringList generations = QDir(dir() + u"backup"_s).entryList(QDir::Files);
        QCOMPARE(generations.size(), 1);
        holder = readFile(dir() + u"backup/"_s + generations.first());
        storedAs = 3;
    }
    QCOMPARE(recordAt(holder, storedAs).text(Field::HorseName).trimmed(), u"Capote"_s);
    QCOMPARE(ownerOf(holder, storedAs), expected);
    if (Reply(reply) == Reply::Yes) {
        QCOMPARE(recordAt(holder, storedAs).text(Field::ModDate), pinnedText);
    } else if (storedAs == 3 && command.startsWith(u"Command"_s)) {
        QCOMPARE(readFile(kfDat()), before);
    }
}

void TestUnsavedEdits::noQuestionWithoutEdits_data()
{
    QTest::addColumn<QString>("edit");
    QTest::newRow("nothing typed") << u"none"_s;
    QTest::newRow("a change typed back as it was") << u"typed back"_s;
    QTest::newRow("the name typed again without its padding") << u"retyped"_s;
    QTest::newRow("a letter typed after the padding and taken back") << u"taken back"_s;
    QTest::newRow("a letter typed in a combo box and taken back") << u"combo"_s;
    QTest::newRow("the edit saved") << u"saved"_s;
    QTest::newRow("the card just shown after a sort") << u"sorted"_s;
}

void TestUnsavedEdits::noQuestionWithoutEdits()
{
    QFETCH(QString, edit);
    writeRecords(dir(), fiveCards());
    QVERIFY(start());
    showCard(3);
    if (edit == u"typed back") {
        typeInto(box(u"Text1"_s), u"Capote II"_s);
        QVERIFY(m_w->hasUnsavedEdits());
        // The box held the name padded to its 20 bytes.
        typeInto(box(u"Text1"_s), u"Capote"_s.leftJustified(20));
    } else if (edit == u"retyped") {
        // As a player types it: the box showed the name and its padding.
        typeInto(box(u"Text1"_s), u"Capote"_s);
        QCOMPARE(shownText(box(u"Text1"_s)), u"Capote"_s);
    } else if (edit == u"taken back" || edit == u"combo") {
        QWidget *b = box(edit == u"combo" ? u"Combo6"_s : u"Text2"_s);
        b->setFocus();
        QWidget *f = QApplication::focusWidget();
        QTest::keyClick(f, Qt::Key_End);
        QTest::keyClicks(f, "x");
        QVERIFY(m_w->hasUnsavedEdits());
        QTest::keyClick(f, Qt::Key_Backspace);
    } else if (edit == u"saved") {
        typeInto(box(u"Text2"_s), u"edited"_s);
        save();
        QCOMPARE(ownerOf(readFile(kfDat()), 3), u"edited"_s);
    } else if (edit == u"sorted") {
        QVERIFY(trigger(u"M_Sort"_s));
    }
    QVERIFY(!m_w->hasUnsavedEdits());

    click(u"Command3"_s);

    QVERIFY(m_prompter->asked.isEmpty());
    QCOMPARE(label14(), edit == u"sorted" ? u"2/5"_s : u"4/5"_s);
}

void TestUnsavedEdits::foalViewButtonsAreEdits_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("boxName");
    QTest::addColumn<QString>("word");
    QTest::newRow("a temperament option") << u"Option1(0)"_s << u"Text11"_s << u"やんちゃ"_s;
    QTest::newRow("a comment button") << u"Command9"_s << u"Text13"_s << u"素質"_s;
}

void TestUnsavedEdits::foalViewButtonsAreEdits()
{
    QFETCH(QString, button);
    QFETCH(QString, boxName);
    QFETCH(QString, word);
    writeRecords(dir(), fiveCards());
    QVERIFY(start());
    click(u"Command7"_s);
    QTest::mouseClick(find<QAbstractButton>(button), Qt::LeftButton);
    QCOMPARE(shownText(box(boxName)), word);
    m_prompter->replies = {{Prompter::Choice::Yes}};

    click(u"Command3"_s);

    QCOMPARE(m_prompter->asked.size(), 1);
    QCOMPARE(label14(), u"2/5"_s);
    const Field field = boxName == u"Text11" ? Field::Comment0 : Field::Comment2a;
    QCOMPARE(recordAt(readFile(kfDat()), 1).text(field).trimmed(), word);
}

// ---- Yes that cannot save -------------------------------------------------------

void TestUnsavedEdits::yesOnACardWithoutANameStays()
{
    QVERIFY(startWithAnEdit());
    const QByteArray before = readFile(kfDat());
    box(u"Text1"_s)->setFocus();
    typeInto(box(u"Text1"_s), QString());
    m_prompter->replies = {{Prompter::Choice::Yes}};

    click(u"Command3"_s);

    QCOMPARE(m_prompter->asked.size(), 2);
    const auto &msg = m_prompter->asked.last();
    QCOMPARE(msg.icon, Prompter::Icon::Warning);
    QCOMPARE(msg.title, u"ケルファ"_s);
    QVERIFY2(msg.text.startsWith(u"馬名のないカードは保存できません。"_s), qPrintable(msg.text));
    QCOMPARE(label14(), u"3/5"_s);
    QCOMPARE(shownText(box(u"Text2"_s)), u"edited"_s);
    QCOMPARE(shownText(box(u"Text1"_s)), QString());
    QCOMPARE(QApplication::focusWidget(), box(u"Text1"_s));
    QCOMPARE(readFile(kfDat()), before);
}

void TestUnsavedEdits::yesWhenTheSaveFailsStays()
{
    writeRecords(dir(), fiveCards());
    QVERIFY(start(m_faulty.get()));
    showCard(3);
    typeInto(box(u"Text2"_s), u"edited"_s);
    const QByteArray before = readFile(kfDat());
    m_prompter->replies = {{Prompter::Choice::Yes}};
    m_faulty->inject(FaultyDisk::Op::Write, 1);

    QVERIFY(trigger(u"M_Sort"_s));

    // The save's own message, and neither a backup nor a sort.
    QCOMPARE(m_prompter->asked.size(), 2);
    const auto &msg = m_prompter->asked.last();
    QCOMPARE(msg.icon, Prompter::Icon::Critical);
    QVERIFY2(msg.text.endsWith(u"カードは保存されていません。入力した内容は画面に残っています。"_s),
             qPrintable(msg.text));
    QCOMPARE(label14(), u"3/5"_s);
    QCOMPARE(shownText(box(u"Text2"_s)), u"edited"_s);
    QCOMPARE(readFile(kfDat()), before);
    QVERIFY(!QFileInfo::exists(dir() + u"backup"_s));

    // Asked again, it saves now.
    m_prompter->replies = {{Prompter::Choice::Yes}};
    QVERIFY(trigger(u"M_Sort"_s));
    QCOMPARE(ownerOf(readFile(kfDat()), 3), u"edited"_s);
    QCOMPARE(label14(), u"1/5"_s);
}

// ---- The real message box ---------------------------------------------------------

void TestUnsavedEdits::questionInARealMessageBox()
{
    writeRecords(dir(), fiveCards());
    QVERIFY(startWithMessageBoxes());
    showCard(3);
    typeInto(box(u"Text2"_s), u"edited"_s);

    // Enter gives the default answer, which must be Yes: the edit is saved.
    NextMessageBox question([&](QMessageBox *mb) {
        QCOMPARE(mb->windowTitle(), u"ケルファ"_s);
        QCOMPARE(mb->text(), Question);
        QCOMPARE(mb->icon(), QMessageBox::Question);
        QCOMPARE(mb->standardButtons(), QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        QCOMPARE(mb->button(QMessageBox::Yes)->text(), u"はい(&Y)"_s);
        QCOMPARE(mb->button(QMessageBox::No)->text(), u"いいえ(&N)"_s);
        QCOMPARE(mb->button(QMessageBox::Cancel)->text(), u"キャンセル"_s);
        QVERIFY(mb->checkBox());
        QCOMPARE(mb->checkBox()->text(), DontAsk);
        QVERIFY(!mb->checkBox()->isChecked());
        // A picture for a human to compare with the program's other questions.
        QVERIFY(
            mb->grab().save(picturePath(KELPHA_BUILD_DIR, QStringLiteral("unsaved-question.png"))));
    });
    click(u"Command3"_s);

    QVERIFY(question.seen());
    QCOMPARE(label14(), u"4/5"_s);
    QCOMPARE(ownerOf(readFile(kfDat()), 3), u"edited"_s);
}

void TestUnsavedEdits::cancelInARealMessageBox()
{
    writeRecords(dir(), fiveCards());
    QVERIFY(startWithMessageBoxes());
    showCard(3);
    typeInto(box(u"Text2"_s), u"edited"_s);
    const QByteArray before = readFile(kfDat());

    // Escape answers Cancel, even with the box ticked.
    bool seen = false;
    QTimer::singleShot(0, [&] {
        auto *mb = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        QVERIFY(mb);
        seen = true;
        mb->checkBox()->setChecked(true);
        QTest::keyClick(mb, Qt::Key_Escape);
    });
    click(u"Command3"_s);

    QVERIFY(seen);
    QCOMPARE(label14(), u"3/5"_s);
    QCOMPARE(shownText(box(u"Text2"_s)), u"edited"_s);
    QCOMPARE(readFile(kfDat()), before);
    QVERIFY(action(u"M_AskSave"_s)->isChecked());
}

// ---- Turning the question off and on ------------------------------------------------

void TestUnsavedEdits::checkBoxKeepsTheAnswer_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("ticked"); // the menu item ticked after it
    QTest::addColumn<QByteArray>("ini");
    QTest::newRow("Yes: saved without asking from then on")
        << int(Prompter::Choice::Yes) << u"M_SaveUnasked"_s << QByteArray("withoutAsking=save");
    QTest::newRow("No: dropped without asking from then on")
        << int(Prompter::Choice::No) << u"M_DropUnasked"_s << QByteArray("withoutAsking=discard");
}

void TestUnsavedEdits::checkBoxKeepsTheAnswer()
{
    QFETCH(int, answer);
    QFETCH(QString, ticked);
    QFETCH(QByteArray, ini);
    const bool saves = Prompter::Choice(answer) == Prompter::Choice::Yes;
    QVERIFY(startWithAnEdit());
    QAction *ask = action(u"M_AskSave"_s);
    QVERIFY(ask->isCheckable());
    QVERIFY(ask->isChecked());
    m_prompter->replies = {{Prompter::Choice(answer), true}};

    click(u"Command3"_s);

    QCOMPARE(label14(), u"4/5"_s);
    QCOMPARE(ownerOf(readFile(kfDat()), 3), saves ? u"edited"_s : u"o3"_s);
    QVERIFY(!ask->isChecked());
    QVERIFY(action(ticked)->isChecked());
    QVERIFY(readFile(dir() + u"kelpha.ini"_s).contains("askToSave=false"));
    QVERIFY(readFile(dir() + u"kelpha.ini"_s).contains(ini));
    // Not asked again: the edit is done as answered.
    typeInto(box(u"Text2"_s), u"again"_s);
    click(u"Command3"_s);
    QCOMPARE(label14(), u"5/5"_s);
    QCOMPARE(m_prompter->asked.size(), 1);
    QCOMPARE(ownerOf(readFile(kfDat()), 4), saves ? u"again"_s : u"o4"_s);

    // The next start reads the choice and does the same.
    deleteAndCheckNoWindowLeft(std::exchange(m_w, nullptr));
    QVERIFY(start());
    QVERIFY(!action(u"M_AskSave"_s)->isChecked());
    QVERIFY(action(ticked)->isChecked());
    typeInto(box(u"Text2"_s), u"restarted"_s);
    click(u"Command3"_s);
    QCOMPARE(m_prompter->asked.size(), 1);
    QCOMPARE(ownerOf(readFile(kfDat()), 1), saves ? u"restarted"_s : u"o1"_s);

    // The menu command turns the question on again, for this run and the
    // next.
    QVERIFY(trigger(u"M_AskSave"_s));
    QVERIFY(action(u"M_AskSave"_s)->isChecked());
    QVERIFY(!action(ticked)->isChecked());
    QVERIFY(readFile(dir() + u"kelpha.ini"_s).contains("askToSave=true"));
    typeInto(box(u"Text2"_s), u"edited"_s);
    m_prompter->replies = {{Prompter::Choice::Cancel}};
    click(u"Command3"_s);
    QCOMPARE(m_prompter->asked.size(), 2);
    QCOMPARE(m_prompter->asked.last().text, Question);
}

void TestUnsavedEdits::menuChoosesWithoutAsking_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("saves");
    QTest::newRow("確認せずに保存する") << u"M_SaveUnasked"_s << true;
    QTest::newRow("確認せずに破棄する") << u"M_DropUnasked"_s << false;
}

// The choice made in the menu, kept for the next start, with the edit made
// before it.
void TestUnsavedEdits::menuChoosesWithoutAsking()
{
    QFETCH(QString, command);
    QFETCH(bool, saves);
    QVERIFY(startWithAnEdit());
    QMenu *menu = find<QMenu>(u"M_UnsavedEdits"_s);
    QCOMPARE(menu->title(), u"保存していない変更(&K)"_s);
    QStringList captions;
    for (QAction *a : menu->actions()) {
        captions << a->text();
        QVERIFY(a->isCheckable());
    }
    QCOMPARE(captions, (QStringList{u"確認する(&A)"_s, u"確認せずに保存する(&S)"_s,
                                    u"確認せずに破棄する(&D)"_s}));

    QVERIFY(trigger(command));
    QVERIFY(action(command)->isChecked());
    QVERIFY(!action(u"M_AskSave"_s)->isChecked());
    click(u"Command3"_s);

    QVERIFY(m_prompter->asked.isEmpty());
    QCOMPARE(label14(), u"4/5"_s);
    QCOMPARE(ownerOf(readFile(kfDat()), 3), saves ? u"edited"_s : u"o3"_s);
    deleteAndCheckNoWindowLeft(std::exchange(m_w, nullptr));
    QVERIFY(start());
    QVERIFY(action(command)->isChecked());
}

// Saving without asking cannot save a card without a name: the user is told
// how to go on, and the card stays on show with its edits.
void TestUnsavedEdits::saveWithoutAskingOnACardWithoutAName()
{
    QVERIFY(startWithAnEdit());
    QVERIFY(trigger(u"M_SaveUnasked"_s));
    const QByteArray before = readFile(kfDat());
    auto *name = find<QLineEdit>(u"Text1"_s);
    name->selectAll();
    QTest::keyClick(name, Qt::Key_Delete);
    box(u"Text2"_s)->setFocus();

    click(u"Command3"_s);

    QCOMPARE(m_prompter->asked.size(), 1);
    QCOMPARE(m_prompter->asked.first().icon, Prompter::Icon::Warning);
    QCOMPARE(m_prompter->asked.first().text,
             u"馬名のないカードは保存できません。\n馬名を入力するか、ファイル メニューの"
             "「保存していない変更」で「確認する」を選んで下さい。"_s);
    QCOMPARE(label14(), u"3/5"_s);
    QCOMPARE(shownText(box(u"Text2"_s)), u"edited"_s);
    QCOMPARE(readFile(kfDat()), before);
    QCOMPARE(QApplication::focusWidget(), box(u"Text2"_s));
}

void TestUnsavedEdits::checkBoxWithCancelChangesNothing()
{
    QVERIFY(startWithAnEdit());
    m_prompter->replies = {{Prompter::Choice::Cancel, true}};

    click(u"Command3"_s);

    QVERIFY(action(u"M_AskSave"_s)->isChecked());
    QVERIFY(!QFileInfo::exists(dir() + u"kelpha.ini"_s));
    m_prompter->replies = {{Prompter::Choice::No}};
    click(u"Command3"_s);
    QCOMPARE(m_prompter->asked.size(), 2);
}

void TestUnsavedEdits::settingsFileThatIsNoGood_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("no settings file") << 0;
    QTest::newRow("an empty settings file") << 1;
    QTest::newRow("garbage in the settings file") << 2;
    QTest::newRow("a folder where the settings file should be") << 3;
}

// Whatever state kelpha.ini is in, the program starts without a word and
// the question is on.
void TestUnsavedEdits::settingsFileThatIsNoGood()
{
    QFETCH(int, kind);
    const QString ini = dir() + u"kelpha.ini"_s;
    if (kind == 1)
        writeFile(ini, QByteArray());
    if (kind == 2) {
        static const char garbage[] = "\x00\x01\xfe\xff[[[ askToSave\n=\n";
        writeFile(ini, QByteArray(garbage, sizeof garbage - 1));
    }
    if (kind == 3)
        QVERIFY(QDir().mkdir(ini));
    QVERIFY(startWithAnEdit());
    QVERIFY(m_prompter->asked.isEmpty());
    QVERIFY(action(u"M_AskSave"_s)->isChecked());
    m_prompter->replies = {{Prompter::Choice::No, true}};

    click(u"Command3"_s);

    // Ticked: off for this run, even where it cannot be written; a file
    // that cannot be written is said once, as the choice is made.
    const int said = kind == 3 ? 2 : 1;
    QCOMPARE(m_prompter->asked.size(), said);
    QCOMPARE(m_prompter->asked.first().text, Question);
    if (kind == 3) {
        QCOMPARE(m_prompter->asked[1].icon, Prompter::Icon::Warning);
        QVERIFY(m_prompter->asked[1].text.startsWith(
            u"設定ファイル %1 と同じ名前のフォルダー"_s.arg(QDir::toNativeSeparators(ini))));
    }
    QVERIFY(!action(u"M_AskSave"_s)->isChecked());
    QVERIFY(action(u"M_DropUnasked"_s)->isChecked());
    typeInto(box(u"Text2"_s), u"again"_s);
    click(u"Command3"_s);
    QCOMPARE(m_prompter->asked.size(), said);
    QCOMPARE(label14(), u"5/5"_s);
}

QTEST_MAIN(TestUnsavedEdits)
#include "tst_unsavededits.moc"
