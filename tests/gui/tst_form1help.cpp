// The help and edit menus of the main window, driven through its menu
// commands: the edit commands on the boxes, the Readme viewer, the about box,
// the help page and the exit command with those windows open.

#include "common/FaultyDisk.h"
#include "common/Fixtures.h"
#include "common/ScriptedPrompter.h"
#include "common/WindowHarness.h"
#include "mainwin/Form1.h"
#include "widgets/AppSetup.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

#include <functional>
#include <memory>

using namespace Qt::StringLiterals;

class TestForm1Help : public QObject, protected WindowHarness
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void copyAndPasteBetweenBoxes_data();
    void copyAndPasteBetweenBoxes();
    void cutAndUndo_data();
    void cutAndUndo();
    void commandsHaveNoShortcut();

    void readmeViewerReadsOncePerOpening();
    void aboutBox();
    void helpPageWithoutTheFileSaysNothing();
    void dataFolderAndDocumentsOpenFromTheirOwnFolders();
    void exitClosesTheViewerAndTheAboutBox();

private:
    QLineEdit *lineEdit(const char *name) { return find<QLineEdit>(name); }
    // The edit command, triggered, or chosen as a user does from the
    // keyboard: Alt+E, then its access letter.
    bool choose(const char *command, Qt::Key accessLetter, bool throughTheMenu);
    // The offscreen desktop with every window on it, for a person to look at.
    void saveScreen(const QString &fileName);

    UrlCatcher m_urls;
};

namespace {

// Puts the focus in `box`, as a click in it would: its window comes to the
// front first.
bool focus(QWidget *box)
{
    box->activateWindow();
    if (!QTest::qWaitForWindowActive(box->window()))
        return false;
    box->setFocus();
    return QTest::qWaitFor([box] { return QApplication::focusWidget() == box; });
}

// A box of the main window, reached the same way for every kind.
struct EditBox
{
    QWidget *widget;
    std::function<QString()> text;
    std::function<QString()> selected;
    std::function<int()> cursor;
    // Selects from `anchor` to `position`, where the cursor is left.
    std::function<void(int anchor, int position)> select;
};

EditBox editBox(QWidget *w)
{
    if (auto *t = qobject_cast<QPlainTextEdit *>(w)) {
        return {t, [t] { return t->toPlainText(); }, [t] { return t->textCursor().selectedText(); },
                [t] { return t->textCursor().position(); },
                [t](int anchor, int position) {
                    QTextCursor c = t->textCursor();
                    c.setPosition(anchor);
                    c.setPosition(position, QTextCursor::KeepAnchor);
                    t->setTextCursor(c);
                }};
    }
    auto *combo = qobject_cast<QComboBox *>(w);
    QLineEdit *e = combo ? combo->lineEdit() : qobject_cast<QLineEdit *>(w);
    return {w, [e] { return e->text(); }, [e] { return e->selectedText(); },
            [e] { return e->cursorPosition(); },
            [e](int anchor, int position) { e->setSelection(anchor, position - anchor); }};
}

QString viewerText(QWidget *viewer)
{
    return viewer->findChild<QPlainTextEdit *>(u"Text1"_s)->toPlainText();
}

} // namespace

void TestForm1Help::initTestCase()
{
    registerFontSubstitutions();
}

void TestForm1Help::init()
{
    setUpWindowTest();
    QApplication::clipboard()->setText(u"before"_s);
    m_urls.urls.clear();
}

void TestForm1Help::cleanup()
{
    QDesktopServices::unsetUrlHandler(u"file"_s);
    tearDownWindowTest();
}

bool TestForm1Help::choose(const char *command, Qt::Key accessLetter, bool throughTheMenu)
{
    if (!throughTheMenu)
        return trigger(command);
    // The offscreen platform leaves no window active once a menu has
    // closed, where a desktop gives the activation back to the main window.
    m_w->activateWindow();
    if (!QTest::qWaitFor([this] { return QApplication::activeWindow() == m_w; }))
        return false;
    // Alt+E opens 編集(&E) and hands the keyboard to the menu bar; the
    // command's letter then chooses it and closes the menu.
    QTest::keyClick(m_w, Qt::Key_E, Qt::AltModifier);
    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    if (!menu || menu->objectName() != u"M_Hensyu"_s || !find<QAction>(command)->isEnabled())
        return false;
    QSignalSpy chosen(find<QAction>(command), &QAction::triggered);
    QTest::keyClick(menu, accessLetter);
    return chosen.count() == 1 && !QApplication::activePopupWidget();
}

void TestForm1Help::saveScreen(const QString &fileName)
{
    // Each window painted at its place on the screen, the active one last.
    QScreen *screen = m_w->screen();
    QImage image(screen->geometry().size(), QImage::Format_RGB32);
    image.fill(QColor(0x3a, 0x6e, 0xa5));
    QPainter p(&image);
    QList<QWidget *> windows = visibleWindows();
    std::stable_partition(windows.begin(), windows.end(),
                          [](QWidget *w) { return !w->isActiveWindow(); });
    std::stable_partition(windows.begin(), windows.end(), [this](QWidget *w) { return w == m_w; });
    // The offscreen platform draws no frames: a dark outline stands in.
    for (QWidget *w : windows) {
        p.drawPixmap(w->geometry().topLeft(), w->grab());
        p.setPen(QColor(0x20, 0x20, 0x20));
        p.drawRect(w->geometry().adjusted(-1, -1, 0, 0));
    }
    p.end();
    QVERIFY(image.save(picturePath(KELPHA_BUILD_DIR, fileName)));
}

// ---- Edit menu ---------------------------------------------------------------

void TestForm1Help::copyAndPasteBetweenBoxes_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<bool>("throughTheMenu");
    QTest::newRow("horse name, commands triggered") << u"Text1"_s << false;
    QTest::newRow("horse name, chosen in the open Edit menu by their letters")
        << u"Text1"_s << true;
    QTest::newRow("sire combo box, chosen in the open menu") << u"Combo6"_s << true;
    QTest::newRow("password box of two lines, chosen in the open menu") << u"Text12"_s << true;
}

void TestForm1Help::copyAndPasteBetweenBoxes()
{
    QFETCH(QString, source);
    QFETCH(bool, throughTheMenu);
    QVERIFY(startActive(m_faulty.get()));
    EditBox from = editBox(m_w->findChild<QWidget *>(source));
    QLineEdit *owner = lineEdit("Text2");

    QVERIFY(focus(from.widget));
    commitText(from.widget, u"ネシドルリィー"_s);
    from.select(5, 2); // "ドルリ", selected from its end back to its start
    QVERIFY(choose("M_Copy", Qt::Key_C, throughTheMenu));
    QTRY_COMPARE(QApplication::clipboard()->text(), u"ドルリ"_s);
    // The menu left the focus and the selection as they were.
    QCOMPARE(m_w->focusWidget(), from.widget);
    QCOMPARE(from.selected(), u"ドルリ"_s);
    QCOMPARE(from.cursor(), 2);
    QCOMPARE(from.text(), u"ネシドルリィー"_s);

    QVERIFY(focus(owner));
    QTest::keyClicks(owner, "Pako ");
    QVERIFY(choose("M_Paste", Qt::Key_P, throughTheMenu));
    QTRY_COMPARE(owner->text(), u"Pako ドルリ"_s);
    QCOMPARE(from.text(), u"ネシドルリィー"_s);
    QCOMPARE(m_w->focusWidget(), owner);
    QVERIFY(m_prompter->asked.isEmpty());
}

void TestForm1Help::cutAndUndo_data()
{
    QTest::addColumn<bool>("throughTheMenu");
    QTest::newRow("commands triggered") << false;
    QTest::newRow("chosen in the open Edit menu by their letters") << true;
}

void TestForm1Help::cutAndUndo()
{
    QFETCH(bool, throughTheMenu);
    writeCards(dir(), {u"Bering"_s});
    QVERIFY(startActive(m_faulty.get()));
    const QByteArray before = readFile(dir() + u"KF.DAT"_s);
    QLineEdit *name = lineEdit("Text1");
    QVERIFY(focus(name));
    QVERIFY(name->text().startsWith(u"Bering"_s));
    const QString shown = name->text();

    name->setSelection(3, 3); // "ing"
    QVERIFY(choose("M_Cut", Qt::Key_T, throughTheMenu));
    QTRY_COMPARE(QApplication::clipboard()->text(), u"ing"_s);
    QCOMPARE(name->text(), shown.left(3) + shown.mid(6));

    QVERIFY(choose("M_Return", Qt::Key_U, throughTheMenu));
    QTRY_COMPARE(name->text(), shown);
    QCOMPARE(QApplication::clipboard()->text(), u"ing"_s);

    // Cutting into the clipboard and undoing it wrote nothing to the file.
    QCOMPARE(readFile(dir() + u"KF.DAT"_s), before);
}

void TestForm1Help::commandsHaveNoShortcut()
{
    // Only the access letters of the captions: Ctrl+Z, X, C and V typed in a
    // box reach the box alone.
    QVERIFY(startActive(m_faulty.get()));
    for (const char *name :
         {"M_Return", "M_Cut", "M_Copy", "M_Paste", "M_AddHelp", "M_AddRead", "M_Ver"})
        QVERIFY2(find<QAction>(name)->shortcuts().isEmpty(), name);
}

// ---- Readme viewer -------------------------------------------------------------

void TestForm1Help::readmeViewerReadsOncePerOpening()
{
    // "ケルファ" and a second line without an ending.
    writeFile(dir() + u"Readme.txt"_s, QByteArray("\x83\x50\x83\x8b\x83\x74\x83\x40\r\nVer.2.0.0"));
    QVERIFY(startActive(m_faulty.get()));
    const int opensAtStart = m_faulty->calls(FaultyDisk::Op::Open);

    QVERIFY(trigger("M_AddRead"));
    QPointer<QDialog> viewer = m_w->findChild<QDialog *>(u"Form7"_s);
    QVERIFY(viewer);
    QVERIFY(QTest::qWaitForWindowExposed(viewer));
    QVERIFY(!viewer->isModal());
    QCOMPARE(viewer->windowTitle(), u"Readme.txt"_s);
    QCOMPARE(viewerText(viewer), u"ケルファ\nVer.2.0.0\n"_s);
    QCOMPARE(m_faulty->calls(FaultyDisk::Op::Open), opensAtStart + 1);
    QTRY_COMPARE(QApplication::activeWindow(), viewer.data());
    saveScreen(u"form1-readme.png"_s);

    // Changed while the viewer is open: the command brings the same viewer
    // forward and does not read the file again.
    writeFile(dir() + u"Readme.txt"_s, QByteArray("second\r\n"));
    m_w->activateWindow();
    QTRY_COMPARE(QApplication::activeWindow(), m_w);
    QVERIFY(trigger("M_AddRead"));
    QTRY_COMPARE(QApplication::activeWindow(), viewer.data());
    QCOMPARE(m_w->findChildren<QDialog *>(u"Form7"_s).size(), 1);
    QCOMPARE(viewerText(viewer), u"ケルファ\nVer.2.0.0\n"_s);
    QCOMPARE(m_faulty->calls(FaultyDisk::Op::Open), opensAtStart + 1);

    // The main window stays usable while the viewer is open.
    QVERIFY(focus(lineEdit("Text1")));
    QTest::keyClicks(lineEdit("Text1"), "x");
    QCOMPARE(lineEdit("Text1")->text(), u"x"_s);

    // Closed, the viewer is gone; the next one reads the file anew.
    QVERIFY(viewer->close());
    QTRY_VERIFY(viewer.isNull());
    QVERIFY(trigger("M_AddRead"));
    viewer = m_w->findChild<QDialog *>(u"Form7"_s);
    QVERIFY(viewer);
    QVERIFY(QTest::qWaitForWindowExposed(viewer));
    QCOMPARE(viewerText(viewer), u"second\n"_s);
    QCOMPARE(m_faulty->calls(FaultyDisk::Op::Open), opensAtStart + 2);
    QVERIFY(m_prompter->asked.isEmpty());
}

// ---- About box -----------------------------------------------------------------

void TestForm1Help::aboutBox()
{
    const QString account = accountName();
    if (account.isEmpty())
        QSKIP("this user id has no entry in the account database");
    const QString login = account;
    writeFile(dir() + u"Readme.txt"_s, QByteArray("Readme\r\n"));
    QVERIFY(startActive(m_faulty.get()));

    QVERIFY(trigger("M_Ver"));
    QPointer<QDialog> about = m_w->findChild<QDialog *>(u"frmVer"_s);
    QVERIFY(about);
    QVERIFY(QTest::qWaitForWindowExposed(about));
    QVERIFY(!about->isModal());
    QCOMPARE(about->findChild<QLabel *>(u"Label8"_s)->text(), u"Username："_s + login);
    QTRY_COMPARE(QApplication::activeWindow(), about.data());
    // Shown with no window of its own to centre on, it opens centred on the
    // main window.
    const QPoint offset = about->frameGeometry().center() - m_w->frameGeometry().center();
    QVERIFY2(offset.manhattanLength() <= 2,
             qPrintable(u"off by %1, %2"_s.arg(offset.x()).arg(offset.y())));
    // The same picture as the main window's icon.
    QCOMPARE(about->findChild<QLabel *>(u"Picture1"_s)->pixmap().toImage(),
             m_w->windowIcon().pixmap(32, 32).toImage());
    saveScreen(u"form1-about.png"_s);

    // Chosen again while open, the same box comes forward.
    m_w->activateWindow();
    QTRY_COMPARE(QApplication::activeWindow(), m_w);
    QVERIFY(trigger("M_Ver"));
    QTRY_COMPARE(QApplication::activeWindow(), about.data());
    QCOMPARE(m_w->findChildren<QDialog *>(u"frmVer"_s).size(), 1);

    // With the Readme viewer in front, OK still brings the main window
    // forward: nothing but the about box itself can hand it the activation.
    QVERIFY(trigger("M_AddRead"));
    QPointer<QDialog> viewer = m_w->findChild<QDialog *>(u"Form7"_s);
    QVERIFY(viewer);
    QTRY_COMPARE(QApplication::activeWindow(), viewer.data());
    QTest::mouseClick(about->findChild<QPushButton *>(u"Command1"_s), Qt::LeftButton);
    QTRY_VERIFY(about.isNull());
    QTRY_COMPARE(QApplication::activeWindow(), m_w);
    QVERIFY(viewer && viewer->isVisible());

    // A new box after OK, with the login name read again.
    QVERIFY(trigger("M_Ver"));
    about = m_w->findChild<QDialog *>(u"frmVer"_s);
    QVERIFY(about);
    QCOMPARE(about->findChild<QLabel *>(u"Label8"_s)->text(), u"Username："_s + login);
    QVERIFY(m_prompter->asked.isEmpty());
}

// ---- Help page -----------------------------------------------------------------

void TestForm1Help::helpPageWithoutTheFileSaysNothing()
{
    QVERIFY(startActive(m_faulty.get()));
    QVERIFY(!QFile::exists(dir() + u"help.htm"_s));
    QDesktopServices::setUrlHandler(u"file"_s, &m_urls, "open");

    QVERIFY(trigger("M_AddHelp"));
    QCOMPARE(m_urls.urls, QList<QUrl>{QUrl::fromLocalFile(dir() + u"help.htm"_s)});
    QCoreApplication::processEvents();
    QVERIFY(m_prompter->asked.isEmpty());
    QCOMPARE(visibleWindows(), QList<QWidget *>{m_w});
}

// An installed program keeps the user's cards in one folder and reads its
// help page and Readme from another; each command goes to its own.
void TestForm1Help::dataFolderAndDocumentsOpenFromTheirOwnFolders()
{
    const QString documents = dir() + u"share/kelpha/"_s;
    QVERIFY(QDir().mkpath(documents));
    writeFile(documents + u"help.htm"_s, "<html></html>");
    writeFile(documents + u"Readme.txt"_s, "installed Readme\r\n");
    // A Readme in the data folder is the user's file, not the program's.
    writeFile(dir() + u"Readme.txt"_s, "user's own file\r\n");
    QVERIFY(startActive(m_faulty.get()));
    m_w->setDocumentFolder(documents);
    QDesktopServices::setUrlHandler(u"file"_s, &m_urls, "open");

    QVERIFY(trigger("M_DataFolder"));
    QCOMPARE(m_urls.urls, QList<QUrl>{QUrl::fromLocalFile(dir())});
    QVERIFY(trigger("M_AddHelp"));
    QCOMPARE(m_urls.urls, (QList<QUrl>{QUrl::fromLocalFile(dir()),
                                       QUrl::fromLocalFile(documents + u"help.htm"_s)}));

    QVERIFY(trigger("M_AddRead"));
    QPointer<QDialog> viewer = m_w->findChild<QDialog *>(u"Form7"_s);
    QVERIFY(viewer);
    QCOMPARE(viewerText(viewer), u"installed Readme\n"_s);
    QCoreApplication::processEvents();
    QVERIFY(m_prompter->asked.isEmpty());
}

// ---- Exit ------------------------------------------------------------------------

void TestForm1Help::exitClosesTheViewerAndTheAboutBox()
{
    writeFile(dir() + u"Readme.txt"_s, QByteArray("Readme\r\n"));
    QVERIFY(startActive(m_faulty.get()));
    QVERIFY(trigger("M_AddRead"));
    QVERIFY(trigger("M_Ver"));
    QPointer<QDialog> viewer = m_w->findChild<QDialog *>(u"Form7"_s);
    QPointer<QDialog> about = m_w->findChild<QDialog *>(u"frmVer"_s);
    QVERIFY(viewer && about);
    QVERIFY(QTest::qWaitForWindowExposed(viewer));
    QVERIFY(QTest::qWaitForWindowExposed(about));

    QSignalSpy ended(m_w, &Form1::ended);
    QVERIFY(trigger("M_End"));
    QCOMPARE(ended.count(), 1);
    // The about box refuses only the user's close; the program's goes through.
    QTRY_VERIFY(viewer.isNull() && about.isNull());
    QVERIFY(visibleWindows().isEmpty());
    QVERIFY(m_prompter->asked.isEmpty());
}

QTEST_MAIN(TestForm1Help)
#include "tst_form1help.moc"
