/*
 * Builds the box for each test and checks its layout, the user name it shows and which ways of
 * closing it work. Most tests go through open(), which keeps the box in m_box and hands it back
 * once it is on screen. A box that closes is also destroyed, so the tests wait for m_box to turn
 * null, and they count closedByOk to tell a close through OK from another one. cleanup() then
 * takes whatever m_box still holds, so a test that stops halfway leaves its box to be deleted
 * there.
 */
#include "auxiliary/frmVer.h"
#include "common/WindowHarness.h"
#include "widgets/AppSetup.h"

#include <QApplication>
#include <QFontInfo>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>
#include <QtTest/qtestspontaneevent.h>

class TestFrmVer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void showsTheDesignedBox();
    void userNameIsTheAccountsByDefault();
    void userNameIsShownAsPlainText();
    void okClosesTheBox_data();
    void okClosesTheBox();
    void windowManagerDoesNotClose();
    void theProgramCanCloseIt();

private:
    // The fixed default name keeps the label's text the same on every machine. The result is null
    // when the box does not get on screen, so callers check it before use.
    frmVer *open(std::function<QString()> userName = [] { return QStringLiteral("kelpha"); });

    QPointer<frmVer> m_box;
    QIcon m_icon;
};

// Runs once, before any box is built, because the title's font check depends on these
// substitutions.
void TestFrmVer::initTestCase()
{
    registerFontSubstitutions();
}

void TestFrmVer::init()
{
    m_icon = testIcon();
}

void TestFrmVer::cleanup()
{
    deleteAndCheckNoWindowLeft(m_box);
}

frmVer *TestFrmVer::open(std::function<QString()> userName)
{
    // Stored before the wait, so that cleanup() can still reach the box when the null return below
    // is taken.
    m_box = new frmVer(m_icon, nullptr, std::move(userName));
    m_box->show();
    if (!QTest::qWaitForWindowExposed(m_box))
        return nullptr;
    return m_box;
}

void TestFrmVer::showsTheDesignedBox()
{
    frmVer *w = open();
    QVERIFY(w);
    // An empty title bar. The title itself must not be empty, or the
    // platform shows the program's name in its place.
    QVERIFY(w->windowHandle());
    QVERIFY(!w->windowHandle()->title().isEmpty());
    QVERIFY(w->windowHandle()->title().trimmed().isEmpty());
    QCOMPARE(w->size(), QSize(312, 134));
    // Equal minimum and maximum sizes mean that the user cannot resize the box.
    QCOMPARE(w->minimumSize(), w->maximumSize());
    QVERIFY(!(w->windowFlags() & Qt::WindowCloseButtonHint));
    QVERIFY(!(w->windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(!w->isModal());

    auto label = [&](const char *name) { return w->findChild<QLabel *>(name); };
    for (const char *name :
         {"Picture1", "Label1", "Label2", "Label8", "Label5", "Label6", "Label4", "Image1"})
        QVERIFY2(label(name), name);

    QCOMPARE(label("Label1")->text(), QStringLiteral("★Kelpha★"));
    // The version is project()'s, the one the package carries.
    QCOMPARE(label("Label2")->text(), QStringLiteral("ケルファ　　Ver." KELPHA_VERSION));
    QCOMPARE(label("Label8")->text(), QStringLiteral("Username：kelpha"));
    for (const char *name : {"Label5", "Label6", "Label4"})
        QVERIFY2(!label(name)->text().isEmpty(), name);

    // The title's vertical-writing face stands as IPA P Gothic.
    const QFont title = label("Label1")->font();
    QCOMPARE(title.pointSizeF(), 14.25);
    QVERIFY(title.bold());
    // QFontInfo gives the family really used for drawing, whereas the QFont would only repeat the
    // name that was asked for.
    QCOMPARE(QFontInfo(title).family(), QStringLiteral("IPAPGothic"));

    // Places in twips / 15.
    QCOMPARE(label("Picture1")->geometry(), QRect(24, 8, 36, 36));
    QCOMPARE(label("Picture1")->pixmap().size(), QSize(32, 32));
    QCOMPARE(label("Label1")->pos(), QPoint(88, 10));
    QCOMPARE(label("Label2")->pos(), QPoint(128, 32));
    QCOMPARE(child<QFrame>(w, QStringLiteral("Line1"))->geometry(), QRect(8, 48, 297, 1));
    QCOMPARE(label("Label8")->pos(), QPoint(16, 56));
    QCOMPARE(label("Label5")->pos(), QPoint(24, 72));
    QCOMPARE(label("Label6")->pos(), QPoint(24, 88));
    QCOMPARE(label("Label4")->pos(), QPoint(16, 112));
    QCOMPARE(label("Image1")->geometry(), QRect(184, 112, 39, 12));
    auto *ok = w->findChild<QPushButton *>("Command1");
    QVERIFY(ok);
    QCOMPARE(ok->text(), QStringLiteral("OK"));
    QCOMPARE(ok->geometry(), QRect(232, 112, 73, 17));
    QVERIFY(ok->isDefault());

    // Every label fits in the box, and the third contact line ends before
    // the picture beside it.
    for (QLabel *l : w->findChildren<QLabel *>())
        QVERIFY2(w->rect().contains(l->geometry()), qPrintable(l->objectName()));
    // right() is x + width - 1, so with Label4 at x 16 and Image1 at x 184 the label may be at
    // most 168 wide: 16 + 168 - 1 = 183.
    QVERIFY(label("Label4")->geometry().right() < label("Image1")->x());

    QTemporaryDir pictures;
    QVERIFY(pictures.isValid());
    QVERIFY(w->grab().save(picturePath(pictures.path(), QStringLiteral("frmVer.png"))));
}

void TestFrmVer::userNameIsTheAccountsByDefault()
{
    const QString account = accountName();
    if (account.isEmpty())
        QSKIP("this user id has no entry in the account database");
    // No name function is passed, so the box looks the name up itself. It is never shown: the
    // label must have its text as soon as the constructor returns.
    m_box = new frmVer(m_icon);
    QCOMPARE(child<QLabel>(m_box, QStringLiteral("Label8"))->text(),
             QStringLiteral("Username：") + account);
}

void TestFrmVer::userNameIsShownAsPlainText()
{
    frmVer *w = open([] { return QStringLiteral("<b>x</b>"); });
    QVERIFY(w);
    auto *l = child<QLabel>(w, QStringLiteral("Label8"));
    QCOMPARE(l->text(), QStringLiteral("Username：<b>x</b>"));
    // text() returns the tags unchanged even for a label that would draw them as bold, so only the
    // format proves that they appear literally.
    QCOMPARE(l->textFormat(), Qt::PlainText);

    // A failed lookup leaves the label with the caption alone.
    delete m_box;
    // open() overwrites m_box, so the first box has to be deleted before this call or nothing
    // would track it.
    w = open([] { return QString(); });
    QVERIFY(w);
    QCOMPARE(child<QLabel>(w, QStringLiteral("Label8"))->text(), QStringLiteral("Username："));
}

void TestFrmVer::okClosesTheBox_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("mouse click on OK") << "click";
    QTest::newRow("Enter presses the default button") << "enter";
    QTest::newRow("keypad Enter too") << "keypad";
    QTest::newRow("Escape does what OK does") << "escape";
}

void TestFrmVer::okClosesTheBox()
{
    QFETCH(QString, how);
    frmVer *w = open();
    QVERIFY(w);
    // The spy has to exist before the click or key, since it counts only signals sent after it is
    // made.
    QSignalSpy ok(w, &frmVer::closedByOk);
    if (how == "click")
        clickButton(w, QStringLiteral("Command1"));
    else if (how == "escape")
        QTest::keyClick(child<QPushButton>(w, QStringLiteral("Command1")), Qt::Key_Escape);
    else
        QTest::keyClick(w, how == "enter" ? Qt::Key_Return : Qt::Key_Enter);
    // The signal is expected at once, while the destruction may come later from the event loop and
    // is therefore waited for. After that w dangles.
    QCOMPARE(ok.count(), 1);
    QTRY_VERIFY(m_box.isNull());
}

void TestFrmVer::windowManagerDoesNotClose()
{
    frmVer *w = open();
    QVERIFY(w);
    QSignalSpy ok(w, &frmVer::closedByOk);

    // The window manager's close, as Alt+F4 asks for it.
    QCloseEvent wmClose;
    // Marks the event as coming from the window system; one made by a program is not spontaneous,
    // and that is what sets this case apart from close() in theProgramCanCloseIt().
    QSpontaneKeyEvent::setSpontaneous(&wmClose);
    QCoreApplication::sendEvent(w->windowHandle(), &wmClose);
    // A close event starts out accepted, so this shows that it was actively refused.
    QVERIFY(!wmClose.isAccepted());

    QCoreApplication::processEvents();
    QVERIFY(!m_box.isNull());
    QVERIFY(w->isVisible());
    QCOMPARE(ok.count(), 0);
}

void TestFrmVer::theProgramCanCloseIt()
{
    // The exit command unloads every window: a close from the program passes.
    frmVer *w = open();
    QVERIFY(w);
    QSignalSpy ok(w, &frmVer::closedByOk);
    QVERIFY(w->close());
    QTRY_VERIFY(m_box.isNull());
    // The box went away without OK, so the signal must not have been sent.
    QCOMPARE(ok.count(), 0);
}

QTEST_MAIN(TestFrmVer)
#include "tst_frmver.moc"
