/*
 * Runs the main window for tests and works its controls by object name. setUpWindowTest() has to
 * come first, since the start functions use the folder and prompter it makes; all of them end in
 * startWith(), which builds, loads and shows Form1 and keeps it in m_w. The finding, clicking and
 * triggering members then work on m_w until tearDownWindowTest() deletes it. backupCalls() needs
 * no window, just a KF.DAT in the test's folder.
 */
#include "common/WindowHarness.h"

#include "common/Fixtures.h"
#include "records/Backups.h"
#include "records/Session.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <cstring>
#include <utility>

bool isLatin1(const QString &text)
{
    for (QChar c : text) {
        if (c.unicode() > 0xFF)
            return false;
    }
    return true;
}

void commitText(QWidget *box, const QString &text)
{
    QInputMethodEvent commit;
    commit.setCommitString(text);
    QApplication::sendEvent(box, &commit);
}

void typeInto(QWidget *box, const QString &text)
{
    // The selection is what makes the next step a replacement: keys, a commit or Delete all act on
    // it. Empty text needs its own branch, as typing nothing would leave the old text in place.
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    if (text.isEmpty())
        QTest::keyClick(box, Qt::Key_Delete);
    else if (isLatin1(text))
        QTest::keyClicks(box, text);
    else
        commitText(box, text);
}

QString shownText(QWidget *box)
{
    if (auto *e = qobject_cast<QLineEdit *>(box))
        return e->text();
    if (auto *c = qobject_cast<QComboBox *>(box))
        return c->currentText();
    if (auto *t = qobject_cast<QPlainTextEdit *>(box))
        return t->toPlainText();
    if (auto *l = qobject_cast<QLabel *>(box))
        return l->text();
    // qFatal does not return, so no value is needed for other kinds of widget.
    qFatal("%s shows no text", qPrintable(box->objectName()));
}

QWidget *visibleWindow(const QString &name)
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w->objectName() == name && w->isVisible())
            return w;
    }
    return nullptr;
}

QList<QWidget *> visibleWindows()
{
    QList<QWidget *> out;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w->isVisible())
            out.append(w);
    }
    return out;
}

void clickButton(QWidget *window, const QString &name)
{
    QTest::mouseClick(child<QPushButton>(window, name), Qt::LeftButton);
}

void deleteAndCheckNoWindowLeft(QWidget *window)
{
    delete window;
    // Retries while events run, because windows deleted through deleteLater() go a little later.
    // Hidden windows count too, as topLevelWidgets() lists them.
    QTRY_VERIFY(QApplication::topLevelWidgets().isEmpty());
}

QIcon testIcon()
{
    QPixmap pm(32, 32);
    pm.fill(Qt::darkGreen);
    return QIcon(pm);
}

NextMessageBox::NextMessageBox(std::function<void(QMessageBox *)> check) : m_check(std::move(check))
{
    // A zero timer fires from the event loop of the box's exec().
    m_timer.setSingleShot(true);
    QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { answer(); });
    m_timer.start(0);
}

void NextMessageBox::answer()
{
    // The timer may fire with no modal message box up; QVERIFY then fails the test and returns,
    // and seen() stays false.
    auto *mb = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    QVERIFY(mb);
    m_seen = true;
    m_check(mb);
    QTest::keyClick(mb, Qt::Key_Return);
}

void WindowHarness::setUpWindowTest()
{
    m_tmp = std::make_unique<QTemporaryDir>();
    QVERIFY(m_tmp->isValid());
    m_prompter = std::make_unique<ScriptedPrompter>();
    m_faulty = std::make_unique<FaultyDisk>();
}

void WindowHarness::tearDownWindowTest()
{
    // m_w is null before the deletion starts, so no dangling pointer stays behind, and a test that
    // never started a window passes through as well.
    deleteAndCheckNoWindowLeft(std::exchange(m_w, nullptr));
}

Form1 *WindowHarness::startWith(Prompter &prompter, Disk *disk, const QString &folder)
{
    // Kept in m_w before load() can fail, so that a window that did not load is still deleted at
    // teardown.
    m_w = new Form1(folder, prompter, disk ? *disk : m_disk);
    // Set before load(), so that loading already sees the pinned day. The lambda holds its own
    // copy: changing m_today later does not reach a window that has started.
    if (m_today.isValid())
        m_w->session().today = [day = m_today] { return day; };
    if (!m_w->load())
        return nullptr;
    m_w->show();
    if (!QTest::qWaitForWindowExposed(m_w))
        return nullptr;
    return m_w;
}

Form1 *WindowHarness::start(Disk *disk)
{
    return startWith(*m_prompter, disk, dir());
}

Form1 *WindowHarness::start(const std::vector<HorseRec> &cards, Disk *disk)
{
    // The file has to be there before Form1 is built and loaded on the folder.
    writeRecords(dir(), cards);
    return start(disk);
}

Form1 *WindowHarness::startActive(Disk *disk)
{
    if (!start(disk))
        return nullptr;
    m_w->activateWindow();
    if (!QTest::qWaitForWindowActive(m_w))
        return nullptr;
    return m_w;
}

Form1 *WindowHarness::startActive(const std::vector<HorseRec> &cards, Disk *disk)
{
    writeRecords(dir(), cards);
    return startActive(disk);
}

Form1 *WindowHarness::startWithMessageBoxes(Disk *disk)
{
    return startWith(m_messageBoxes, disk, dir());
}

Form1 *WindowHarness::startOn(const QString &folder, Disk *disk)
{
    return startWith(*m_prompter, disk, folder);
}

QAction *WindowHarness::action(const QString &name)
{
    return find<QAction>(name);
}

QString WindowHarness::label14()
{
    return find<QLabel>(QStringLiteral("Label14"))->text();
}

void WindowHarness::click(const QString &name)
{
    clickButton(m_w, name);
}

void WindowHarness::save()
{
    click(QStringLiteral("Command1"));
}

bool WindowHarness::trigger(const QString &name)
{
    QAction *a = action(name);
    if (!a->isEnabled()) {
        QTest::qFail(qPrintable(name + QStringLiteral(" is disabled")), __FILE__, __LINE__);
        return false;
    }
    a->trigger();
    return true;
}

void WindowHarness::showCard(int n)
{
    // Hyoji() runs after CurRec is set, to show the new card. CurRec takes a qint16, so n must not
    // go beyond 32,767.
    m_w->session().CurRec = qint16(n);
    m_w->Hyoji();
}

int WindowHarness::backupCalls(FaultyDisk::Op op)
{
    // A folder of its own, holding nothing but the copied KF.DAT, so the backup is a first one and
    // the test's files stay untouched.
    QTemporaryDir copy;
    if (!copy.isValid())
        qFatal("no folder for the copy");
    const QString folder = copy.path() + u'/';
    writeFile(folder + QStringLiteral("KF.DAT"), readFile(kfDat()));
    FaultyDisk disk;
    Session s(disk, folder);
    if (!s.DatOpen())
        qFatal("%s", qPrintable(s.errorString()));
    // Opening the data makes calls as well, so they are subtracted: with 3 calls before and 10
    // after, the backup made 7, and a fault for the command's own first call is injected as the
    // 8th.
    const int before = disk.calls(op);
    Backups backups(disk, folder);
    if (!backups.make(s.file, BackupCause::Sort, QDateTime::currentDateTime()))
        qFatal("%s", qPrintable(backups.errorString()));
    return disk.calls(op) - before;
}
