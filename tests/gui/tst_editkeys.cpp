/*
 * Checks that sendEditKey() makes copy, cut, paste and undo act on the box that has the focus, and
 * that openHelpPage() hands the desktop a single file URL. The editing tests put boxes into the
 * fresh window from init(), give one the focus through focus(), send a key and wait, because keys
 * are posted and take effect only once events run. The clipboard is shared by the whole
 * application, so init() sets its text again before each test.
 */
#include "auxiliary/EditKeys.h"
#include "auxiliary/HelpPage.h"
#include "common/WindowHarness.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QVBoxLayout>

#include <functional>
#include <memory>

class TestEditKeys : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void editsTheFocusedBox_data();
    void editsTheFocusedBox();
    void copyFromOneBoxPasteIntoAnother();
    void buttonWithTheFocusIgnoresTheKeys();
    void helpPageIsHandedToTheDesktop_data();
    void helpPageIsHandedToTheDesktop();

private:
    bool focus(QWidget *box);

    std::unique_ptr<QWidget> m_window;
};

namespace {
// One kind of box, reached the same way for every kind.
struct Box
{
    // Owned by its parent. The functions below hold the bare pointer, so a Box must not be used
    // once the parent is deleted.
    QWidget *widget;
    std::function<QString()> text;
    std::function<void(const QString &)> setText;
    std::function<void(int start, int length)> select;
    std::function<void()> toEnd;
};

// Any kind other than the two named gives a QPlainTextEdit, so a misspelt kind in the data table
// would quietly test the multi-line box.
Box makeBox(const QString &kind, QWidget *parent)
{
    if (kind == "QLineEdit") {
        auto *e = new QLineEdit(parent);
        return {e, [e] { return e->text(); }, [e](const QString &t) { e->setText(t); },
                [e](int s, int n) { e->setSelection(s, n); }, [e] { e->end(false); }};
    }
    if (kind == "QComboBox") {
        auto *c = new QComboBox(parent);
        c->setEditable(true);
        c->addItems({QStringLiteral("逃げ"), QStringLiteral("先行")});
        // A combo box has no selection calls of its own, so selecting and moving to the end go to
        // its inner line edit.
        QLineEdit *e = c->lineEdit();
        return {c, [c] { return c->currentText(); }, [c](const QString &t) { c->setEditText(t); },
                [e](int s, int n) { e->setSelection(s, n); }, [e] { e->end(false); }};
    }
    auto *p = new QPlainTextEdit(parent);
    return {p, [p] { return p->toPlainText(); }, [p](const QString &t) { p->setPlainText(t); },
            [p](int s, int n) {
                QTextCursor c = p->textCursor();
                c.setPosition(s);
                // KeepAnchor leaves the anchor at s, so select(2, 2) spans positions 2 to 4. The
                // cursor is a copy and changes nothing until setTextCursor().
                c.setPosition(s + n, QTextCursor::KeepAnchor);
                p->setTextCursor(c);
            },
            [p] { p->moveCursor(QTextCursor::End); }};
}
} // namespace

void TestEditKeys::init()
{
    m_window = std::make_unique<QWidget>();
    new QVBoxLayout(m_window.get());
    QApplication::clipboard()->setText(QStringLiteral("before"));
}

void TestEditKeys::cleanup()
{
    // The window goes first and takes its boxes with it, so the last check finds any top-level
    // widget a test left behind. The handler is removed here because its catcher is local to a
    // test and is gone by now, even when the test stopped at a failed check.
    m_window.reset();
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    QTRY_VERIFY(QApplication::topLevelWidgets().isEmpty());
}

bool TestEditKeys::focus(QWidget *box)
{
    // Only the first call in a test shows the window and waits for it to become active; later
    // calls just move the focus. False means a wait timed out.
    if (!m_window->isVisible()) {
        m_window->show();
        if (!QTest::qWaitForWindowActive(m_window.get()))
            return false;
    }
    box->setFocus();
    return QTest::qWaitFor([&] { return m_window->focusWidget() == box; });
}

void TestEditKeys::editsTheFocusedBox_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("text box") << "QLineEdit";
    QTest::newRow("editable combo box") << "QComboBox";
    QTest::newRow("multi-line text box") << "QPlainTextEdit";
}

void TestEditKeys::editsTheFocusedBox()
{
    QFETCH(QString, kind);
    Box box = makeBox(kind, m_window.get());
    m_window->layout()->addWidget(box.widget);
    QVERIFY(focus(box.widget));
    QClipboard *clipboard = QApplication::clipboard();

    box.setText(QStringLiteral("牡４abcd"));
    box.select(2, 2); // "ab"
    sendEditKey(m_window.get(), EditKey::Copy);
    // Posted: nothing has happened yet when the command returns.
    QCOMPARE(clipboard->text(), QStringLiteral("before"));
    QTRY_COMPARE(clipboard->text(), QStringLiteral("ab"));
    QCOMPARE(box.text(), QStringLiteral("牡４abcd"));

    box.select(0, 2); // "牡４"
    sendEditKey(m_window.get(), EditKey::Cut);
    QTRY_COMPARE(box.text(), QStringLiteral("abcd"));
    QCOMPARE(clipboard->text(), QStringLiteral("牡４"));

    // After the cut the cursor stands at 0; without this step the paste would give 牡４abcd, the
    // starting text again.
    box.toEnd();
    sendEditKey(m_window.get(), EditKey::Paste);
    QTRY_COMPARE(box.text(), QStringLiteral("abcd牡４"));

    // One undo takes back the paste alone and leaves the cut in place.
    sendEditKey(m_window.get(), EditKey::Undo);
    QTRY_COMPARE(box.text(), QStringLiteral("abcd"));
}

void TestEditKeys::copyFromOneBoxPasteIntoAnother()
{
    auto *name = new QLineEdit(m_window.get());
    auto *owner = new QComboBox(m_window.get());
    owner->setEditable(true);
    m_window->layout()->addWidget(name);
    m_window->layout()->addWidget(owner);

    QVERIFY(focus(name));
    commitText(name, QStringLiteral("ネシドルリィー"));
    name->selectAll();
    sendEditKey(m_window.get(), EditKey::Copy);
    QTRY_COMPARE(QApplication::clipboard()->text(), QStringLiteral("ネシドルリィー"));

    QVERIFY(focus(owner));
    QTest::keyClicks(owner, "Pako ");
    sendEditKey(m_window.get(), EditKey::Paste);
    QTRY_COMPARE(owner->currentText(), QStringLiteral("Pako ネシドルリィー"));
    QCOMPARE(name->text(), QStringLiteral("ネシドルリィー"));
}

void TestEditKeys::buttonWithTheFocusIgnoresTheKeys()
{
    auto *text = new QLineEdit(QStringLiteral("abc"), m_window.get());
    auto *button = new QPushButton(QStringLiteral("ＫＦ登録"), m_window.get());
    m_window->layout()->addWidget(text);
    m_window->layout()->addWidget(button);
    QVERIFY(focus(button));
    // Differs from the line edit's text, so a paste that strayed into that box would show.
    QApplication::clipboard()->setText(QStringLiteral("xyz"));

    for (EditKey key : {EditKey::Paste, EditKey::Cut, EditKey::Undo})
        sendEditKey(m_window.get(), key);
    // No change is expected, so there is no condition to wait for; the posted keys are delivered
    // here, before the checks.
    QCoreApplication::processEvents();
    QCOMPARE(text->text(), QStringLiteral("abc"));
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("xyz"));
    QCOMPARE(m_window->focusWidget(), button);
}

void TestEditKeys::helpPageIsHandedToTheDesktop_data()
{
    QTest::addColumn<bool>("pageThere");
    QTest::addColumn<bool>("trailingSeparator");
    QTest::newRow("help.htm in the program folder") << true << true;
    QTest::newRow("no help.htm: handed over all the same") << false << true;
    QTest::newRow("folder given without its separator") << true << false;
}

void TestEditKeys::helpPageIsHandedToTheDesktop()
{
    QFETCH(bool, pageThere);
    QFETCH(bool, trailingSeparator);
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString page = tmp.path() + QStringLiteral("/help.htm");
    if (pageThere) {
        QFile f(page);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");

    // Both spellings of the folder must lead to the same page: /tmp/x and /tmp/x/ each give
    // /tmp/x/help.htm.
    openHelpPage(trailingSeparator ? tmp.path() + QLatin1Char('/') : tmp.path());
    QCOMPARE(catcher.urls, QList<QUrl>{QUrl::fromLocalFile(page)});
    // Nothing of the program's own comes up, found or not.
    QCoreApplication::processEvents();
    QVERIFY(QApplication::topLevelWidgets().size() == 1); // the test's window
    QVERIFY(!m_window->isVisible());
}

QTEST_MAIN(TestEditKeys)
#include "tst_editkeys.moc"
