#include "common/Fixtures.h"
#include "common/ScriptedPrompter.h"
#include "common/WindowHarness.h"
#include "lists/ListLine.h"
#include "lists/ListLineSeams.h"
#include "mainwin/Form1.h"
#include "widgets/AppSetup.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace Qt::StringLiterals;

// A Linux input method types some characters in forms that code page 932
// stores under another one (Mozc types U+301C for 〜; Windows types U+FF5E,
// and both are stored as 81 60). What the user typed must be stored, shown
// after the next display as what the file holds, and found again when typed
// the same way in a search.
class TestLinuxInput : public QObject, protected WindowHarness
{
    Q_OBJECT

private slots:
    void initTestCase() { registerFontSubstitutions(); }
    void init();
    void cleanup();
    void typedFormsAreStoredShownAndFound_data();
    void typedFormsAreStoredShownAndFound();
};

void TestLinuxInput::init()
{
    setUpWindowTest();
}

void TestLinuxInput::cleanup()
{
    tearDownWindowTest();
}

void TestLinuxInput::typedFormsAreStoredShownAndFound_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("foundAsTyped");

    QTest::newRow("wave dash as Mozc types it")
        << u"ナイス\u301C"_s << QByteArray("\x83\x69\x83\x43\x83\x58\x81\x60") << u"ナイス\uFF5E"_s
        << true;
    QTest::newRow("full-width tilde as Windows types it")
        << u"ナイス\uFF5E"_s << QByteArray("\x83\x69\x83\x43\x83\x58\x81\x60") << u"ナイス\uFF5E"_s
        << true;
    QTest::newRow("minus sign") << u"A\u2212B"_s
                                << QByteArray("A\x81\x7c"
                                              "B")
                                << u"A\uFF0DB"_s << true;
    QTest::newRow("double vertical line") << u"A\u2016B"_s
                                          << QByteArray("A\x81\x61"
                                                        "B")
                                          << u"A\u2225B"_s << true;
    QTest::newRow("cent sign") << u"\u00A2"_s << QByteArray("\x81\x91") << u"\uFFE0"_s << true;
    QTest::newRow("pound sign") << u"\u00A3"_s << QByteArray("\x81\x92") << u"\uFFE1"_s << true;
    QTest::newRow("not sign") << u"\u00AC"_s << QByteArray("\x81\xca") << u"\uFFE2"_s << true;
    QTest::newRow("a character the code page cannot hold")
        << u"Caf\u00E9"_s << QByteArray("Caf?") << u"Caf?"_s << false;
}

void TestLinuxInput::typedFormsAreStoredShownAndFound()
{
    QFETCH(QString, typed);
    QFETCH(QByteArray, stored);
    QFETCH(QString, shown);
    QFETCH(bool, foundAsTyped);

    QVERIFY(start());

    auto *text1 = find<QLineEdit>(u"Text1"_s);
    text1->setFocus();
    commitText(text1, typed);
    QCOMPARE(text1->text(), typed);
    save();

    const QByteArray file = readFile(kfDat());
    QCOMPARE(file.size(), 544);
    QCOMPARE(file.left(20), stored + QByteArray(20 - stored.size(), ' '));

    // The next display shows what the file holds, padding and all.
    Session &s = m_w->session();
    s.CurRec = 1;
    m_w->Hyoji();
    QCOMPARE(text1->text(), shown + QString(20 - stored.size(), u' '));
    QVERIFY(m_prompter->asked.isEmpty());

    // Typed the same way in a search, the card is found, unless the code
    // page could not hold a character: typed, it stays itself and finds no
    // '?'. What the card shows always finds it.
    QStringList lines;
    QVERIFY(searchListLines(s, typed, lines));
    QCOMPARE(lines.size(), foundAsTyped ? 1 : 0);
    QVERIFY(searchListLines(s, shown, lines));
    QCOMPARE(lines.size(), 1);
    QVERIFY(lines.first().endsWith(u"\t 1"_s));
}

QTEST_MAIN(TestLinuxInput)
#include "tst_linuxinput.moc"
