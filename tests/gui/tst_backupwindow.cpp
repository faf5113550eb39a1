// The backups through the main window: a generation before each command
// that rewrites KF.DAT, a command that is not carried out when its backup
// cannot be made, and the restore window (バックアップから戻す) that lists the
// generations and gives back the file from before a command.

#include "common/Fixtures.h"
#include "common/WindowHarness.h"
#include "mainwin/Form1.h"
#include "records/Backups.h"
#include "widgets/AppSetup.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

using namespace Qt::StringLiterals;

namespace {

// Six cards out of name order, owners numbered, two blank-named (which a
// sort drops), cards 1 and 3 registered for KF.
std::vector<HorseRec> sixCards()
{
    // The order and the two blanks give the other tests their numbers: card 2 is the one
    // runCommand deletes, card 4 is Bering, and a sort leaves 4 of the 6 cards, which is where a
    // later "2/4" comes from.
    const QStringList names = {u"Gulch"_s,  u"Avalon"_s, QString(),
                               u"Bering"_s, u"Danzig"_s, QString()};
    std::vector<HorseRec> out;
    for (int i = 0; i < names.size(); ++i) {
        // The owner is the card's number in the file, counted from 1, so the two blank-named cards
        // still differ from each other in their bytes.
        HorseRec r = card(names.at(i), QString::number(i + 1));
        if (i == 0 || i == 2)
            r.setText(Field::KfMark, registeredMark);
        out.push_back(r);
    }
    return out;
}

// Names of the files in a folder that Backups::parseName accepts as generations, in name order. A
// folder that does not exist gives an empty list, so the tests can ask before a first backup has
// made it, and a stray file such as notes.txt is not counted.
QStringList generationsIn(const QString &folder)
{
    QStringList out;
    for (const QString &name : QDir(folder).entryList(QDir::Files, QDir::Name)) {
        if (Backups::parseName(name))
            out << name;
    }
    return out;
}

// Each of these texts is compared as the start of the message, followed by a line break and then
// the reason the backup failed. They have to match the program's wording character for character.
const QString NoBackupNoSort =
    u"バックアップを作れないため、並べ替えはしていません。データファイルは元のままです。"_s;
const QString NoBackupNoDelete =
    u"バックアップを作れないため、カードは削除していません。データファイルは元のままです。"_s;
const QString NoBackupNoErase =
    u"バックアップを作れないため、ＫＦ登録は抹消していません。データファイルは元のままです。"_s;

} // namespace

class TestBackupWindow : public QObject, protected WindowHarness
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void generationBeforeEachCommand_data();
    void generationBeforeEachCommand();
    void commandNotCarriedOutWithoutItsBackup_data();
    void commandNotCarriedOutWithoutItsBackup();
    void listSaysWhichCommandsAGenerationStandsBefore();
    void nineSortsKeepTheDeleteGeneration();
    void tryingEachGenerationInTurn();
    void fullDiskOffersToRemoveTheOldest_data();
    void fullDiskOffersToRemoveTheOldest();
    void fullDiskWithTooLittleInTheGenerations();
    void restoreOnAFullDiskNeverRemovesTheChosenOne();

    void windowListsTheGenerations();
    void windowWithNoGenerations();
    void openWindowListsTheNewGeneration_data();
    void openWindowListsTheNewGeneration();
    void restoreGivesBackTheFileBeforeTheCommand_data();
    void restoreGivesBackTheFileBeforeTheCommand();
    void restoreAnsweredNo();
    void restoreAsksAboutUnsavedEdits();
    void damagedGenerationIsRefused();
    void restoreWithoutItsBackupChangesNothing();

private:
    // Ends in a slash, so a generation's name is appended to it directly.
    QString backupFolder() const { return dir() + u"backup/"_s; }
    // Runs sort, delete (of card 2) or erase-all, answering its question Yes.
    void runCommand(const QString &command);
    // Opens the restore window on the harness's window.
    QWidget *openRestoreWindow();
    QTreeWidget *list(QWidget *w) { return child<QTreeWidget>(w, u"List1"_s); }
};

void TestBackupWindow::initTestCase()
{
    // Needed before a window is made: windowListsTheGenerations checks the font family that is
    // really in use, not the one asked for.
    registerFontSubstitutions();
}

void TestBackupWindow::init()
{
    setUpWindowTest();
}

void TestBackupWindow::cleanup()
{
    tearDownWindowTest();
}

// The answer is queued before the command is triggered, because the question comes up while
// trigger is still running. A sort asks nothing, so nothing is queued for it; an answer left in
// the queue would be taken by the next question of the test.
void TestBackupWindow::runCommand(const QString &command)
{
    if (command == u"M_Delete") {
        // Delete works on the card on show, so the window has to stand on card 2 first.
        showCard(2);
        m_prompter->answers << Prompter::Answer::Yes;
    } else if (command == u"M_KfC") {
        m_prompter->answers << Prompter::Answer::Yes;
    }
    QVERIFY(trigger(command));
}

// Returns null when the command could not be triggered or no visible window came of it, so callers
// check the result before using it. If the window is already open the same one comes back, its
// list read again.
QWidget *TestBackupWindow::openRestoreWindow()
{
    if (!trigger(u"M_Restore"_s))
        return nullptr;
    // The lookup among the visible windows comes first; the second one goes through the main
    // window's children, and a window found there still counts only if it is visible.
    QWidget *w = visibleWindow(u"frmBackup"_s);
    if (!w)
        w = m_w->findChild<QWidget *>(u"frmBackup"_s);
    return w && w->isVisible() ? w : nullptr;
}

// ---- A generation before each command --------------------------------------------

void TestBackupWindow::generationBeforeEachCommand_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("word");
    QTest::newRow("sort") << u"M_Sort"_s << u"sort"_s;
    QTest::newRow("delete") << u"M_Delete"_s << u"delete"_s;
    // The second column is the word that ends the generation's file name, as in "-erasekf.DAT".
    // Two other tests reuse these rows and fetch the command alone.
    QTest::newRow("erase every KF mark") << u"M_KfC"_s << u"erasekf"_s;
}

void TestBackupWindow::generationBeforeEachCommand()
{
    QFETCH(QString, command);
    QFETCH(QString, word);
    QVERIFY(start(sixCards()));
    const QByteArray before = readFile(kfDat());

    runCommand(command);
    // The file has to have changed, or the comparison below could not tell a copy taken before the
    // command from one taken after it.
    QVERIFY(readFile(kfDat()) != before);

    const QStringList made = generationsIn(backupFolder());
    QCOMPARE(made.size(), 1);
    QVERIFY2(made.first().endsWith(u"-"_s + word + u".DAT"_s), qPrintable(made.first()));
    QCOMPARE(readFile(backupFolder() + made.first()), before);
    // The command went on as it always did; nothing was said.
    QCOMPARE(label14().section(u'/', 0, 0), u"1"_s);
    for (const auto &a : m_prompter->asked)
        QCOMPARE(a.icon, Prompter::Icon::Question);

    // A second command keeps a second generation, of the file as it was then.
    const QByteArray second = readFile(kfDat());
    // In the sort row the file is already sorted by now, and a generation is still expected: one
    // is kept for each run, whether or not the run has anything to change.
    runCommand(u"M_Sort"_s);
    QCOMPARE(generationsIn(backupFolder()).size(), 2);
    QVERIFY(generationsIn(backupFolder()).contains(made.first()));
    // The second generation is looked for by its contents, not by its place in the list. Two
    // commands within one second differ by a counter in the name, and "-2-sort" comes before
    // "-sort" in name order, so the last name need not be the newest.
    bool found = false;
    for (const QString &g : generationsIn(backupFolder()))
        found = found || (g != made.first() && readFile(backupFolder() + g) == second);
    QVERIFY(found);
}

void TestBackupWindow::commandNotCarriedOutWithoutItsBackup_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("outcome");
    // The two enums travel as int, a type Qt Test can store in a column without registration, and
    // are cast back in the test.
    QTest::addColumn<int>("op");
    QTest::addColumn<int>("fault");
    using Op = FaultyDisk::Op;
    using Fault = FaultyDisk::Fault;
    const std::tuple<const char *, const char *, QString> commands[] = {
        {"sort", "M_Sort", NoBackupNoSort},
        {"delete", "M_Delete", NoBackupNoDelete},
        {"erase every KF mark", "M_KfC", NoBackupNoErase},
    };
    // One fault for each step of making a backup: the folder, the write, the flush and the rename
    // into place. With the three commands this gives 12 rows.
    const std::tuple<const char *, Op, Fault> faults[] = {
        {"its folder cannot be made", Op::MakeFolder, Fault::Fail},
        {"the copy written short", Op::Write, Fault::ShortWrite},
        {"the copy not flushed", Op::Sync, Fault::Fail},
        {"the copy not renamed into place", Op::Replace, Fault::Fail},
    };
    for (const auto &[name, command, outcome] : commands) {
        for (const auto &[why, op, fault] : faults)
            QTest::addRow("%s, %s", name, why)
                << QString::fromLatin1(command) << outcome << int(op) << int(fault);
    }
}

// Whatever stops the backup, KF.DAT and the screen are as they were and the
// message says why; once the disk is well the command works.
void TestBackupWindow::commandNotCarriedOutWithoutItsBackup()
{
    QFETCH(QString, command);
    QFETCH(QString, outcome);
    QFETCH(int, op);
    QFETCH(int, fault);
    QVERIFY(start(sixCards(), m_faulty.get()));
    // Away from card 1, so that a command which wrongly went on and showed the first card would be
    // noticed in the label check below.
    showCard(4);
    const QByteArray before = readFile(kfDat());
    // Armed after the start and the move to card 4, with 1 meaning the next operation of that
    // kind, so the fault meets the backup and not the loading of the file.
    m_faulty->inject(FaultyDisk::Op(op), 1, FaultyDisk::Fault(fault));
    // Delete and erase ask their question before the backup is tried, so it has to be answered Yes
    // for the fault to be reached at all.
    if (command != u"M_Sort")
        m_prompter->answers << Prompter::Answer::Yes;

    QVERIFY(trigger(command));

    // The last prompt, since for delete and erase the question stands before it in the list.
    const auto &msg = m_prompter->asked.last();
    QCOMPARE(msg.icon, Prompter::Icon::Critical);
    QVERIFY2(msg.text.startsWith(outcome + u'\n'), qPrintable(msg.text));
    QVERIFY2(msg.text.contains(u"injected fault"_s), qPrintable(msg.text));
    QCOMPARE(readFile(kfDat()), before);
    QCOMPARE(label14(), u"4/6"_s);
    QCOMPARE(shownText(box(u"Text1"_s)).trimmed(), u"Bering"_s);
    QCOMPARE(generationsIn(backupFolder()), QStringList());
    // Nothing half-written is left beside the data file either. Folders are not listed, so a
    // backup folder that was already made does not matter here.
    QCOMPARE(QDir(dir()).entryList(QDir::Files), QStringList{u"KF.DAT"_s});
    // A wait cursor set for the command must be taken off on the failing path too.
    QVERIFY(!QApplication::overrideCursor());

    // The fault strikes once, so the same command now gets through without the disk being reset.
    // Card 4 is still on show, so the delete row deletes Bering this time.
    if (command != u"M_Sort")
        m_prompter->answers << Prompter::Answer::Yes;
    QVERIFY(trigger(command));
    QCOMPARE(generationsIn(backupFolder()).size(), 1);
    QVERIFY(readFile(kfDat()) != before);
}

// ---- What is kept -------------------------------------------------------------------

// Commands that find KF.DAT as the newest generation holds it keep no copy of
// their own; the list says which commands the generation stands before.
void TestBackupWindow::listSaysWhichCommandsAGenerationStandsBefore()
{
    QVERIFY(start(sixCards()));
    const QByteArray unsorted = readFile(kfDat());
    runCommand(u"M_Sort"_s);
    const QByteArray sorted = readFile(kfDat());
    runCommand(u"M_Sort"_s);   // keeps the sorted file
    runCommand(u"M_Sort"_s);   // finds it unchanged
    runCommand(u"M_Delete"_s); // the same

    QWidget *w = openRestoreWindow();
    QVERIFY(w);
    QTreeWidget *l = list(w);
    QCOMPARE(l->topLevelItemCount(), 2);
    QCOMPARE(l->topLevelItem(0)->text(2), u"ソート（2 回）、削除"_s);
    QCOMPARE(l->topLevelItem(1)->text(2), u"ソート"_s);
    QCOMPARE(l->topLevelItem(0)->text(1), u"4 件"_s);
    QStringList names = generationsIn(backupFolder());
    QCOMPARE(names.size(), 2);
    QCOMPARE(readFile(backupFolder() + names.filter(u"-sort2-delete.DAT"_s).value(0)), sorted);
    QCOMPARE(readFile(backupFolder() + names.filter(u"-sort.DAT"_s).value(0)), unsorted);

    // The question names them too.
    m_prompter->answers << Prompter::Answer::No;
    clickButton(w, u"Command1"_s);
    QVERIFY2(m_prompter->asked.last().text.contains(u"「ソート（2 回）、削除」の前、カード 4 件"_s),
             qPrintable(m_prompter->asked.last().text));
}

// Nine sorts with no edit between them after a delete: the file from before
// the delete is still there to be restored.
void TestBackupWindow::nineSortsKeepTheDeleteGeneration()
{
    QVERIFY(start(sixCards()));
    const QByteArray beforeDelete = readFile(kfDat());
    runCommand(u"M_Delete"_s);
    for (int i = 0; i < 9; ++i)
        runCommand(u"M_Sort"_s);

    QWidget *w = openRestoreWindow();
    QVERIFY(w);
    QTreeWidget *l = list(w);
    QCOMPARE(l->topLevelItemCount(), 2);
    QCOMPARE(l->topLevelItem(0)->text(2), u"ソート（9 回）"_s);
    QCOMPARE(l->topLevelItem(1)->text(2), u"削除"_s);
    l->setCurrentItem(l->topLevelItem(1));
    m_prompter->answers << Prompter::Answer::Yes;
    clickButton(w, u"Command1"_s);
    QCOMPARE(readFile(kfDat()), beforeDelete);
    QCOMPARE(label14(), u"1/6"_s);
}

// Ten generations, the oldest restored first and then each of the others in
// turn: each restore gives back its generation byte for byte, and none of
// them is removed by the restores.
void TestBackupWindow::tryingEachGenerationInTurn()
{
    QVERIFY(QDir().mkdir(backupFolder()));
    QList<QByteArray> kept;
    QStringList madeTexts;
    for (int i = 0; i < Backups::Kept; ++i) {
        const QDateTime made(QDate(2026, 12, 10 + i), QTime(9, 0));
        std::vector<HorseRec> cards = sixCards();
        cards.resize(size_t(3 + i % 3));
        cards[0].setText(Field::OwnerName, u"kept %1"_s.arg(i));
        kept << cardBytes(cards);
        madeTexts << made.toString(u"yyyy/MM/dd HH:mm:ss"_s);
        writeFile(backupFolder() + Backups::nameFor(made, 1, BackupCause::Sort), kept.last());
    }
    QVERIFY(start(sixCards()));
    const QByteArray original = readFile(kfDat());

    for (int i = 0; i < Backups::Kept; ++i) {
        QWidget *w = openRestoreWindow();
        QVERIFY(w);
        QTreeWidget *l = list(w);
        const QList<QTreeWidgetItem *> rows = l->findItems(madeTexts.at(i), Qt::MatchExactly, 0);
        QCOMPARE(rows.size(), 1);
        l->setCurrentItem(rows.first());
        m_prompter->answers << Prompter::Answer::Yes;
        clickButton(w, u"Command1"_s);

        QCOMPARE(readFile(kfDat()), kept.at(i));
        QCOMPARE(m_prompter->asked.last().icon, Prompter::Icon::Information);
        QTRY_VERIFY(!m_w->findChild<QWidget *>(u"frmBackup"_s));
        // All ten, and the file from before the first restore.
        const QStringList names = generationsIn(backupFolder());
        QCOMPARE(names.size(), Backups::Kept + 1);
        for (int k = 0; k < Backups::Kept; ++k) {
            const QString stamp =
                QDateTime(QDate(2026, 12, 10 + k), QTime(9, 0)).toString(u"yyyyMMdd-HHmmss"_s);
            const QStringList matching = names.filter(stamp);
            QCOMPARE(matching.size(), 1);
            QCOMPARE(readFile(backupFolder() + matching.first()), kept.at(k));
        }
        bool originalKept = false;
        for (const QString &name : names)
            originalKept = originalKept || readFile(backupFolder() + name) == original;
        QVERIFY(originalKept);
    }
}

void TestBackupWindow::fullDiskOffersToRemoveTheOldest_data()
{
    QTest::addColumn<bool>("yes");
    QTest::newRow("answered No") << false;
    QTest::newRow("answered Yes") << true;
}

// The backup folder's disk fills up: the sort is refused, the question says
// how much room the generations take and offers to remove the oldest two,
// which would make room; No is the default.
void TestBackupWindow::fullDiskOffersToRemoveTheOldest()
{
    QFETCH(bool, yes);
    QVERIFY(QDir().mkdir(backupFolder()));
    QStringList old;
    for (int i = 0; i < 3; ++i) {
        const QDateTime made(QDate(2026, 12, 17 + i), QTime(8, 0));
        old << Backups::nameFor(made, 1, BackupCause::Sort);
        // 70 cards: 38,080 bytes.
        writeFile(backupFolder() + old.last(), cardBytes(numberedCards(70)));
    }
    QVERIFY(start(sixCards(), m_faulty.get()));
    showCard(4);
    const QByteArray before = readFile(kfDat());
    // 2,000 bytes free: KF.DAT's 3,264 and 64 KiB to spare need two of the
    // three generations removed.
    m_faulty->limitSpace(dir(), before.size() + 3 * 38080 + 2000);
    m_prompter->answers << (yes ? Prompter::Answer::Yes : Prompter::Answer::No);

    QVERIFY(trigger(u"M_Sort"_s));

    QVERIFY(!m_prompter->asked.isEmpty());
    const auto &q = m_prompter->asked.first();
    QCOMPARE(q.icon, Prompter::Icon::Question);
    QCOMPARE(q.defaultAnswer, Prompter::Answer::No);
    QVERIFY2(q.text.startsWith(NoBackupNoSort + u'\n'), qPrintable(q.text));
    QVERIFY2(q.text.contains(u"ディスクの空き領域が足りません"_s), qPrintable(q.text));
    QVERIFY2(q.text.contains(u"今あるバックアップ 3 個が、合わせて 112 KB を使っています。"_s),
             qPrintable(q.text));
    QVERIFY2(q.text.contains(u"古いものから 2 個（2026/12/17 08:00:00 から 2026/12/18 08:00:00 "
                             "までに作ったもの、75 KB）を消す"_s),
             qPrintable(q.text));
    if (!yes) {
        QCOMPARE(m_prompter->asked.size(), 1);
        QCOMPARE(readFile(kfDat()), before);
        QCOMPARE(label14(), u"4/6"_s);
        QCOMPARE(generationsIn(backupFolder()), old);
        return;
    }
    // The two oldest gone, the backup made, the sort done.
    QCOMPARE(m_prompter->asked.size(), 1);
    const QStringList now = generationsIn(backupFolder());
    QCOMPARE(now.size(), 2);
    QVERIFY(now.contains(old.at(2)));
    QVERIFY(!now.contains(old.at(0)) && !now.contains(old.at(1)));
    QCOMPARE(readFile(backupFolder() + now.filter(u"-sort.DAT"_s).last()), before);
    QVERIFY(readFile(kfDat()) != before);
    QCOMPARE(label14(), u"1/4"_s);
}

// When removing every generation would not make room, nothing is offered:
// the message says what they take and that the disk needs room elsewhere.
void TestBackupWindow::fullDiskWithTooLittleInTheGenerations()
{
    QVERIFY(QDir().mkdir(backupFolder()));
    const QString old =
        Backups::nameFor(QDateTime(QDate(2026, 12, 17), QTime(8, 0)), 1, BackupCause::Sort);
    writeFile(backupFolder() + old, cardBytes(numberedCards(3)));
    QVERIFY(start(sixCards(), m_faulty.get()));
    const QByteArray before = readFile(kfDat());
    m_faulty->limitSpace(dir(), before.size() + 3 * 544 + 1000);
    m_prompter->answers << Prompter::Answer::Yes;

    QVERIFY(trigger(u"M_Delete"_s));

    QCOMPARE(m_prompter->asked.size(), 2); // the delete's question, then the message
    const auto &msg = m_prompter->asked.last();
    QCOMPARE(msg.icon, Prompter::Icon::Critical);
    QVERIFY2(msg.text.startsWith(NoBackupNoDelete + u'\n'), qPrintable(msg.text));
    QVERIFY2(msg.text.contains(u"今あるバックアップ 1 個が、合わせて 2 KB を使っています。"
                               "全部消しても空きが足りません。"_s),
             qPrintable(msg.text));
    QCOMPARE(readFile(kfDat()), before);
    QCOMPARE(generationsIn(backupFolder()), QStringList{old});
}

// No room to keep the current file before a restore: removing the oldest
// generations is offered, never the one chosen, even when it is the oldest.
void TestBackupWindow::restoreOnAFullDiskNeverRemovesTheChosenOne()
{
    QVERIFY(QDir().mkdir(backupFolder()));
    QStringList old;
    QList<QByteArray> bytes;
    for (int i = 0; i < 3; ++i) {
        old << Backups::nameFor(QDateTime(QDate(2026, 12, 17 + i), QTime(8, 0)), 1,
                                BackupCause::Sort);
        std::vector<HorseRec> cards = numberedCards(70); // 38,080 bytes
        cards[0].setText(Field::OwnerName, u"kept %1"_s.arg(i));
        bytes << cardBytes(cards);
        writeFile(backupFolder() + old.last(), bytes.last());
    }
    QVERIFY(start(sixCards(), m_faulty.get()));
    const QByteArray before = readFile(kfDat());
    m_faulty->limitSpace(dir(), before.size() + 3 * 38080 + 2000);
    QWidget *w = openRestoreWindow();
    QVERIFY(w);
    QTreeWidget *l = list(w);
    l->setCurrentItem(l->topLevelItem(2)); // the oldest
    m_prompter->answers << Prompter::Answer::Yes << Prompter::Answer::Yes;

    clickButton(w, u"Command1"_s);

    QCOMPARE(m_prompter->asked.size(), 3); // restore?, remove?, restored
    const auto &q = m_prompter->asked.at(1);
    QCOMPARE(q.defaultAnswer, Prompter::Answer::No);
    QVERIFY2(q.text.startsWith(u"今のデータファイルのバックアップを作れないため"_s),
             qPrintable(q.text));
    QVERIFY2(q.text.contains(u"古いものから 2 個（2026/12/18 08:00:00 から 2026/12/19 08:00:00 "
                             "までに作ったもの、75 KB）を消す"_s),
             qPrintable(q.text));
    QCOMPARE(m_prompter->asked.last().icon, Prompter::Icon::Information);
    QCOMPARE(readFile(kfDat()), bytes.at(0));
    const QStringList now = generationsIn(backupFolder());
    QCOMPARE(now.size(), 2);
    QCOMPARE(readFile(backupFolder() + old.at(0)), bytes.at(0));
    QCOMPARE(readFile(backupFolder() + now.filter(u"-restore.DAT"_s).value(0)), before);
}

// ---- The restore window ----------------------------------------------------------

void TestBackupWindow::windowListsTheGenerations()
{
    writeRecords(dir(), sixCards());
    QVERIFY(QDir().mkdir(backupFolder()));
    writeFile(backupFolder() + u"KF-20261218-091500-delete-sort9-erasekf.DAT"_s,
              cardBytes(sixCards()));
    writeFile(backupFolder() + u"KF-20261220-153012-sort.DAT"_s, cardBytes({card(u"A"_s)}));
    writeFile(backupFolder() + u"KF-20261220-153012-2-erasekf.DAT"_s,
              cardBytes({card(u"A"_s), card(u"B"_s)}));
    writeFile(backupFolder() + u"KF-20261219-120000-restore.DAT"_s, QByteArray(600, 'x'));
    writeFile(backupFolder() + u"KF-20261217-080000.DAT"_s, QByteArray());
    writeFile(backupFolder() + u"notes.txt"_s, "not a generation");
    QVERIFY(start());

    QWidget *w = openRestoreWindow();
    QVERIFY(w);
    QVERIFY(QTest::qWaitForWindowExposed(w));
    QCOMPARE(w->windowTitle(), u"バックアップから戻す"_s);
    QCOMPARE(QFontInfo(w->font()).family(), u"IPAPGothic"_s);
    QCOMPARE(w->size(), QSize(480, 272));
    QCOMPARE(child<QLabel>(w, u"Label1"_s)->text(),
             u"戻すバックアップを選んで下さい（新しい順）"_s);
    QCOMPARE(child<QPushButton>(w, u"Command1"_s)->text(), u"戻す"_s);
    QCOMPARE(child<QPushButton>(w, u"Command2"_s)->text(), u"閉じる"_s);

    QTreeWidget *l = list(w);
    QCOMPARE(l->headerItem()->text(0), u"作成日時"_s);
    QCOMPARE(l->headerItem()->text(1), u"カード数"_s);
    QCOMPARE(l->headerItem()->text(2), u"どのコマンドの前か"_s);
    QCOMPARE(l->headerItem()->text(3), u"状態"_s);
    const QList<QStringList> expected = {
        {u"2026/12/20 15:30:12"_s, u"2 件"_s, u"KF登録馬全抹消"_s, u"戻せます"_s},
        {u"2026/12/20 15:30:12"_s, u"1 件"_s, u"ソート"_s, u"戻せます"_s},
        {u"2026/12/19 12:00:00"_s, QString(), u"バックアップから戻す"_s, u"壊れています"_s},
        {u"2026/12/18 09:15:00"_s, u"6 件"_s, u"削除、ソート（9 回）、KF登録馬全抹消"_s,
         u"戻せます"_s},
        {u"2026/12/17 08:00:00"_s, u"0 件"_s, u"不明"_s, u"戻せます"_s},
    };
    QCOMPARE(l->topLevelItemCount(), int(expected.size()));
    for (int i = 0; i < l->topLevelItemCount(); ++i) {
        QStringList texts;
        for (int c = 0; c < 4; ++c)
            texts << l->topLevelItem(i)->text(c);
        QCOMPARE(texts, expected.at(i));
    }
    // The newest is chosen; a damaged one says why.
    QCOMPARE(l->currentItem(), l->topLevelItem(0));
    QVERIFY(child<QLabel>(w, u"Label2"_s)
                ->text()
                .startsWith(u"データファイルをこのバックアップの内容に戻します。"_s));
    l->setCurrentItem(l->topLevelItem(2));
    QVERIFY2(child<QLabel>(w, u"Label2"_s)->text().contains(u"割り切れません"_s),
             qPrintable(child<QLabel>(w, u"Label2"_s)->text()));

    // A picture for a human to compare with the design of the other windows.
    l->setCurrentItem(l->topLevelItem(0));
    QVERIFY(w->grab().save(picturePath(KELPHA_BUILD_DIR, QStringLiteral("frmbackup.png"))));

    // Chosen again, the window comes forward with the list read afresh.
    QFile::remove(backupFolder() + u"KF-20261220-153012-sort.DAT"_s);
    QCOMPARE(openRestoreWindow(), w);
    QCOMPARE(list(w)->topLevelItemCount(), 4);
    QVERIFY(m_prompter->asked.isEmpty());
}

void TestBackupWindow::windowWithNoGenerations()
{
    QVERIFY(start(sixCards()));
    QWidget *w = openRestoreWindow();
    QVERIFY(w);
    QCOMPARE(list(w)->topLevelItemCount(), 0);
    // With nothing to choose, the restore button is disabled, so the window cannot ask about a
    // generation that does not exist.
    QVERIFY(!child<QPushButton>(w, u"Command1"_s)->isEnabled());
    // Every command that keeps one is named, the import too.
    QCOMPARE(child<QLabel>(w, u"Label2"_s)->text(),
             u"バックアップはまだありません。ソート・削除・KF登録馬全抹消・CSV からの取り込みの"
             "前に作られます。"_s);
    clickButton(w, u"Command2"_s);
    // Retried, because a closed window may be destroyed only once the event loop has run.
    QTRY_VERIFY(!m_w->findChild<QWidget *>(u"frmBackup"_s));
    // Looking at the list must not make the folder; a command that keeps a generation does that.
    QVERIFY(!QFileInfo::exists(backupFolder()));
    QVERIFY(m_prompter->asked.isEmpty());
}

void TestBackupWindow::openWindowListsTheNewGeneration_data()
{
    generationBeforeEachCommand_data();
}

// The restore window stays open beside the main window: a command run
// meanwhile keeps a generation, which the window lists at once, ready to be
// restored.
void TestBackupWindow::openWindowListsTheNewGeneration()
{
    QFETCH(QString, command);
    QVERIFY(start(sixCards()));
    const QByteArray before = readFile(kfDat());
    QWidget *w = openRestoreWindow();
    QVERIFY(w);
    QCOMPARE(list(w)->topLevelItemCount(), 0);

    runCommand(command);
    // The command ran with the window open, so the window must not block the main one, and the
    // command must not close it.
    QVERIFY(w->isVisible());
    // Checked at once and without retrying: the list has to be up to date by the time the command
    // returns.
    QCOMPARE(list(w)->topLevelItemCount(), 1);
    QCOMPARE(list(w)->currentItem(), list(w)->topLevelItem(0));
    QVERIFY(child<QPushButton>(w, u"Command1"_s)->isEnabled());
    QVERIFY(child<QLabel>(w, u"Label2"_s)
                ->text()
                .startsWith(u"データファイルをこのバックアップの内容に戻します。"_s));

    m_prompter->answers << Prompter::Answer::Yes;
    clickButton(w, u"Command1"_s);
    QCOMPARE(readFile(kfDat()), before);
}

void TestBackupWindow::restoreGivesBackTheFileBeforeTheCommand_data()
{
    generationBeforeEachCommand_data();
}

void TestBackupWindow::restoreGivesBackTheFileBeforeTheCommand()
{
    QFETCH(QString, command);
    QVERIFY(start(sixCards()));
    const QByteArray before = readFile(kfDat());
    runCommand(command);
    const QByteArray after = readFile(kfDat());
    // The prompts so far depend on the row, so the restore's own are counted from here. After a
    // sort this is 0, and the restore's question is entry 0 and its closing message entry 1.
    const qsizetype asked = m_prompter->asked.size();

    QWidget *w = openRestoreWindow();
    QVERIFY(w);
    QCOMPARE(list(w)->topLevelItemCount(), 1);
    m_prompter->answers << Prompter::Answer::Yes;
    clickButton(w, u"Command1"_s);

    // Asked first, with No as the default; told afterwards.
    QCOMPARE(m_prompter->asked.size(), asked + 2);
    const auto &q = m_prompter->asked.at(asked);
    QCOMPARE(q.title, u"バックアップから戻す"_s);
    QVERIFY2(q.text.startsWith(u"データファイルを、次のバックアップの内容に戻しますか？"_s),
             qPrintable(q.text));
    // The count is that of the generation, 6, not that of the shorter file the command left
    // behind.
    QVERIFY2(q.text.contains(u"カード 6 件"_s), qPrintable(q.text));
    QCOMPARE(q.defaultAnswer, Prompter::Answer::No);
    QCOMPARE(m_prompter->asked.last().icon, Prompter::Icon::Information);

    // The file before the command, byte for byte, shown from record 1.
    QCOMPARE(readFile(kfDat()), before);
    QCOMPARE(label14(), u"1/6"_s);
    QCOMPARE(shownText(box(u"Text1"_s)).trimmed(), u"Gulch"_s);
    // The session's count has to follow the file back up to 6, or the next-card button below would
    // work with the shorter file's count.
    QCOMPARE(m_w->session().RecCount, qint16(6));
    QVERIFY(action(u"M_Sort"_s)->isEnabled());
    QTRY_VERIFY(!m_w->findChild<QWidget *>(u"frmBackup"_s));
    // The generation stays; the file it replaced is one of its own.
    const QStringList made = generationsIn(backupFolder());
    // One generation from the command and one from the restore, which keeps the current file
    // before replacing it. That makes a restore reversible in its turn.
    QCOMPARE(made.size(), 2);
    QCOMPARE(made.filter(u"-restore.DAT"_s).size(), 1);
    QCOMPARE(readFile(backupFolder() + made.filter(u"-restore.DAT"_s).first()), after);
    QCOMPARE(QDir(dir()).entryList(QDir::Files), QStringList{u"KF.DAT"_s});

    // The window goes on with the restored file.
    click(u"Command3"_s);
    QCOMPARE(label14(), u"2/6"_s);
}

void TestBackupWindow::restoreAnsweredNo()
{
    QVERIFY(start(sixCards()));
    runCommand(u"M_Sort"_s);
    const QByteArray sorted = readFile(kfDat());
    QWidget *w = openRestoreWindow();
    QVERIFY(w);
    m_prompter->answers << Prompter::Answer::No;

    // A double-click is the same as 戻す.
    QTreeWidget *l = list(w);
    // visualItemRect is in the viewport's coordinates, so the mouse events go to the viewport and
    // not to the tree itself.
    const QPoint at = l->visualItemRect(l->topLevelItem(0)).center();
    QTest::mouseClick(l->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(l->viewport(), Qt::LeftButton, {}, at);

    // Exactly one question: the click alone asks nothing, the double-click asks once, and the sort
    // before them asked nothing.
    QCOMPARE(m_prompter->asked.size(), 1);
    QCOMPARE(m_prompter->asked.first().title, u"バックアップから戻す"_s);
    QCOMPARE(readFile(kfDat()), sorted);
    // The sort's generation is still the only one: the current file is kept after the Yes, not
    // while the question is open.
    QCOMPARE(generationsIn(backupFolder()).size(), 1);
    QVERIFY(w->isVisible());
}

void TestBackupWindow::restoreAsksAboutUnsavedEdits()
{
    QVERIFY(start(sixCards()));
    runCommand(u"M_Sort"_s);
    const QByteArray sorted = readFile(kfDat());
    typeInto(box(u"Text2"_s), u"edited"_s);
    QWidget *w = openRestoreWindow();
    QVERIFY(w);
    m_prompter->answers << Prompter::Answer::Yes;
    m_prompter->replies = {{Prompter::Choice::Cancel}};

    clickButton(w, u"Command1"_s);

    // Confirmed, then Cancel to the edits: nothing is restored. The
    // question says where a saved edit goes.
    QCOMPARE(m_prompter->asked.size(), 2);
    QCOMPARE(m_prompter->asked.last().checkText, u"今後この確認をしない"_s);
    QCOMPARE(m_prompter->asked.last().text,
             u"表示中のカードに保存していない変更があります。\n"
             "「はい」を選ぶと、変更を今のデータファイルに保存してから戻します。保存した変更は、"
             "戻す前のデータファイルを残すバックアップにだけ入り、戻したデータファイルには"
             "ありません。\n変更を保存しますか？"_s);
    QCOMPARE(readFile(kfDat()), sorted);
    QCOMPARE(shownText(box(u"Text2"_s)), u"edited"_s);
    QCOMPARE(generationsIn(backupFolder()).size(), 1);

    // Yes saves the edit first: the file restored over it keeps it in its
    // own generation.
    m_prompter->answers << Prompter::Answer::Yes;
    m_prompter->replies = {{Prompter::Choice::Yes}};
    clickButton(w, u"Command1"_s);
    QCOMPARE(readFile(kfDat()), cardBytes(sixCards()));
    const QStringList kept = generationsIn(backupFolder()).filter(u"-restore.DAT"_s);
    QCOMPARE(kept.size(), 1);
    QCOMPARE(recordAt(readFile(backupFolder() + kept.first()), 1).text(Field::OwnerName).trimmed(),
             u"edited"_s);
    // And the message after the restore names that generation.
    const auto made = Backups::parseName(kept.first());
    QVERIFY(made);
    const QString told = m_prompter->asked.last().text;
    QVERIFY2(
        told.contains(u"保存した変更は、%1 に作ったバックアップ（「バックアップから戻す」の前）に"
                      "あります。"_s.arg(made->made.toString(u"yyyy/MM/dd HH:mm:ss"_s))),
        qPrintable(told));
}

void TestBackupWindow::damagedGenerationIsRefused()
{
    QVERIFY(start(sixCards()));
    const QByteArray before = readFile(kfDat());
    QVERIFY(QDir().mkdir(backupFolder()));
    const QString name = u"KF-20261220-153012-sort.DAT"_s;
    // Three whole cards and 100 bytes: 3 × 544 + 100 = 1732, the size the message is expected to
    // name below.
    writeFile(backupFolder() + name, cardBytes(sixCards()).left(3 * HorseRec::Size + 100));
    QWidget *w = openRestoreWindow();
    QVERIFY(w);
    QCOMPARE(list(w)->topLevelItem(0)->text(3), u"壊れています"_s);

    // No answer is queued: the refusal comes before the restore question, and the single prompt
    // checked next is the message itself.
    clickButton(w, u"Command1"_s);

    QCOMPARE(m_prompter->asked.size(), 1);
    const auto &msg = m_prompter->asked.first();
    QCOMPARE(msg.icon, Prompter::Icon::Critical);
    QVERIFY2(msg.text.startsWith(u"このバックアップは壊れているため、戻せません。"_s),
             qPrintable(msg.text));
    QVERIFY2(msg.text.contains(QDir::toNativeSeparators(backupFolder() + name)),
             qPrintable(msg.text));
    QVERIFY2(msg.text.contains(u"1732 バイトで、カード 1 件の 544 バイトで割り切れません"_s),
             qPrintable(msg.text));
    QCOMPARE(readFile(kfDat()), before);
    // Refused before anything is kept, so no "-restore" generation appears beside the damaged one.
    QCOMPARE(generationsIn(backupFolder()), QStringList{name});
    QVERIFY(w->isVisible());
}

void TestBackupWindow::restoreWithoutItsBackupChangesNothing()
{
    QVERIFY(start(sixCards(), m_faulty.get()));
    runCommand(u"M_Sort"_s);
    const QByteArray sorted = readFile(kfDat());
    showCard(2);
    QWidget *w = openRestoreWindow();
    QVERIFY(w);
    m_prompter->answers << Prompter::Answer::Yes;
    // The window and then the restore look at the chosen one (two opens)
    // before the current file is kept (the third open is KF.DAT's, the
    // fourth the one generation's to compare it with, the fifth its copy's).
    m_faulty->inject(FaultyDisk::Op::Open, 5);

    clickButton(w, u"Command1"_s);

    const auto &msg = m_prompter->asked.last();
    QCOMPARE(msg.icon, Prompter::Icon::Critical);
    QVERIFY2(
        msg.text.startsWith(
            u"今のデータファイルのバックアップを作れないため、バックアップから戻していません。"_s),
        qPrintable(msg.text));
    QVERIFY2(msg.text.contains(u"injected fault"_s), qPrintable(msg.text));
    QCOMPARE(readFile(kfDat()), sorted);
    QCOMPARE(label14(), u"2/4"_s);
    QCOMPARE(generationsIn(backupFolder()).size(), 1);
    // The window stays, its list as it is.
    QVERIFY(w->isVisible());
    QCOMPARE(list(w)->topLevelItemCount(), 1);
}

// Supplies a main with a QApplication, which the widgets need, and runs the class's tests. The moc
// include after it is needed because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestBackupWindow)
#include "tst_backupwindow.moc"
