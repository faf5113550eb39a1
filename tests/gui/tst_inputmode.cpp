// The input-method modes the boxes ask for, as Windows' input method takes
// them: the name box full-width katakana, the others hiragana, the user's
// romaji or kana typing kept, and the mail and URL boxes and the number
// boxes without an input context at all. Only Windows lets a program
// choose the mode, and its input contexts are those of Windows' own
// platform: under the offscreen platform (and elsewhere than on Windows)
// the tests are skipped with the reason. Under Wine they run with
// QT_QPA_PLATFORM=windows on a desktop (Xvfb will do).

#include "common/Fixtures.h"
#include "common/WindowHarness.h"
#include "mainwin/InputMode.h"

#include <QApplication>
#include <QGuiApplication>
#include <QTest>
#include <QWidget>

#ifdef Q_OS_WIN
// mingw's <imm.h> needs <windows.h> before it.
#include <windows.h>

#include <imm.h>
#endif

using namespace Qt::StringLiterals;
using InputMode::Mode;

Q_DECLARE_METATYPE(InputMode::Mode)

class TestInputMode : public QObject, protected WindowHarness
{
    Q_OBJECT

private slots:
    void init() { setUpWindowTest(); }
    void cleanup() { tearDownWindowTest(); }

    void contextTakesTheMode_data();
    void contextTakesTheMode();
    void boxesSetTheirModes_data();
    void boxesSetTheirModes();
};

void TestInputMode::contextTakesTheMode_data()
{
    QTest::addColumn<quint32>("before");
    QTest::addColumn<Mode>("mode");
    QTest::addColumn<quint32>("after");
#ifdef Q_OS_WIN
    const quint32 hiragana = IME_CMODE_NATIVE | IME_CMODE_FULLSHAPE;
    const quint32 katakana = hiragana | IME_CMODE_KATAKANA;
    QTest::newRow("half-width letters to katakana")
        << quint32(IME_CMODE_ALPHANUMERIC) << Mode::FullWidthKatakana << katakana;
    QTest::newRow("katakana to hiragana") << katakana << Mode::Hiragana << hiragana;
    QTest::newRow("half-width katakana to full-width hiragana")
        << quint32(IME_CMODE_NATIVE | IME_CMODE_KATAKANA) << Mode::Hiragana << hiragana;
    QTest::newRow("romaji typing is kept") << quint32(IME_CMODE_ROMAN) << Mode::FullWidthKatakana
                                           << quint32(katakana | IME_CMODE_ROMAN);
#endif
}

void TestInputMode::contextTakesTheMode()
{
#ifdef Q_OS_WIN
    QFETCH(quint32, before);
    QFETCH(Mode, mode);
    QFETCH(quint32, after);
    // A context of the test's own, or else (Wine makes none) a window's.
    HIMC imc = ImmCreateContext();
    const bool own = imc;
    QWidget window;
    HWND hwnd{};
    if (!imc && QGuiApplication::platformName() == u"windows"_s) {
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        hwnd = reinterpret_cast<HWND>(window.winId());
        imc = ImmGetContext(hwnd);
    }
    if (!imc)
        QSKIP("no input context: ImmCreateContext makes none (Wine), and the offscreen platform "
              "has no window of Windows' own; run with QT_QPA_PLATFORM=windows");
    QVERIFY(ImmSetOpenStatus(imc, FALSE));
    QVERIFY(ImmSetConversionStatus(imc, before, IME_SMODE_PHRASEPREDICT));
    QVERIFY(InputMode::setContextMode(imc, mode));
    DWORD conversion = 0;
    DWORD sentence = 0;
    QVERIFY(ImmGetConversionStatus(imc, &conversion, &sentence));
    QCOMPARE(quint32(conversion), after);
    QCOMPARE(quint32(sentence), quint32(IME_SMODE_PHRASEPREDICT));
    QVERIFY(ImmGetOpenStatus(imc));
    if (own)
        ImmDestroyContext(imc);
    else
        ImmReleaseContext(hwnd, imc);
#else
    QVERIFY(!InputMode::setContextMode(nullptr, Mode::Hiragana));
    QSKIP("only Windows lets a program choose the input method's mode");
#endif
}

void TestInputMode::boxesSetTheirModes_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("context"); // false: the box switches the input method off
    QTest::addColumn<bool>("katakana");
    QTest::newRow("the name box: katakana") << u"Text1"_s << true << true;
    QTest::newRow("the password box: hiragana") << u"Text12"_s << true << false;
    QTest::newRow("the code box: hiragana") << u"Text8"_s << true << false;
    QTest::newRow("the sex and age box: hiragana") << u"Combo1"_s << true << false;
    QTest::newRow("the mail box: no input method") << u"Text3"_s << false << false;
    QTest::newRow("the body weight box: no input method") << u"Text5"_s << false << false;
    QTest::newRow("the owner number box: no input method") << u"Text23"_s << false << false;
    QTest::newRow("the race record box: no input method") << u"Text6"_s << false << false;
}

// The real window on Windows' own platform (QT_QPA_PLATFORM=windows, with
// a desktop): each box given the focus sets the window's context.
void TestInputMode::boxesSetTheirModes()
{
    QFETCH(QString, name);
    QFETCH(bool, context);
    QFETCH(bool, katakana);
    // Every run in the offscreen platform starts the window and focuses the
    // box, so that a request there is seen to do no harm.
    QVERIFY(startActive());
    // The other mode first, so that the box is seen to change it.
    QWidget *before = find<QWidget>(katakana ? u"Text12"_s : u"Text1"_s);
    before->setFocus();
    QWidget *box = find<QWidget>(name);
    box->setFocus();
    QTRY_VERIFY(box->hasFocus() || box->isAncestorOf(QApplication::focusWidget()));
#ifdef Q_OS_WIN
    if (QGuiApplication::platformName() != u"windows"_s)
        QSKIP("the input context is Windows' own platform's; run with QT_QPA_PLATFORM=windows");
    const HWND hwnd = reinterpret_cast<HWND>(m_w->winId());
    const HIMC imc = ImmGetContext(hwnd);
    if (!context) {
        QVERIFY(!imc);
        return;
    }
    if (!imc)
        QSKIP("Windows gives the window no input context: no input method is installed");
    DWORD conversion = 0;
    DWORD sentence = 0;
    QVERIFY(ImmGetConversionStatus(imc, &conversion, &sentence));
    QVERIFY(ImmGetOpenStatus(imc));
    QVERIFY(conversion & IME_CMODE_NATIVE);
    QVERIFY(conversion & IME_CMODE_FULLSHAPE);
    QCOMPARE(bool(conversion & IME_CMODE_KATAKANA), katakana);
    ImmReleaseContext(hwnd, imc);
#else
    Q_UNUSED(context);
    QSKIP("only Windows lets a program choose the input method's mode");
#endif
}

QTEST_MAIN(TestInputMode)
#include "tst_inputmode.moc"
