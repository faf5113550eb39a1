#include "auxiliary/Form7.h"
#include "common/Fixtures.h"
#include "common/WindowHarness.h"
#include "widgets/Modeless.h"

#include <QDir>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>
#include <QTest>

using namespace Qt::StringLiterals;

class TestForm7 : public QObject, protected WindowHarness
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void showsTheReadmeAsDesigned();
    void readsTheFileOnceWhileOpen();
    void escapeClosesTheViewer();
    void missingReadmeGivesAnEmptyBoxAndAMessage();
    void realMessageBoxForAMissingReadme();

private:
    // What the main window's "Readmeテキスト(&R)" does: a new viewer when
    // none is open, otherwise the open one comes forward.
    Form7 *openViewer(Disk &disk, Prompter &prompter);

    QPointer<Form7> m_viewer;
    QIcon m_icon;
};

void TestForm7::init()
{
    setUpWindowTest();
    m_icon = testIcon();
}

// The viewer is the only window: no main window is made here.
void TestForm7::cleanup()
{
    delete m_viewer;
    tearDownWindowTest();
}

Form7 *TestForm7::openViewer(Disk &disk, Prompter &prompter)
{
    if (!m_viewer)
        m_viewer = new Form7(disk, dir(), prompter, m_icon);
    showModeless(m_viewer);
    return m_viewer;
}

// From the text box, where the focus is: the box has no use for Escape,
// and the next open reads the file again.
void TestForm7::escapeClosesTheViewer()
{
    writeFile(dir() + "Readme.txt", QByteArray("one\r\n"));
    Form7 *w = openViewer(m_disk, *m_prompter);
    QVERIFY(QTest::qWaitForWindowExposed(w));
    auto *text = w->findChild<QPlainTextEdit *>("Text1");
    QVERIFY(text);
    text->setFocus();
    QTest::keyClick(text, Qt::Key_Escape);
    QTRY_VERIFY(m_viewer.isNull());
    writeFile(dir() + "Readme.txt", QByteArray("two\r\n"));
    w = openViewer(m_disk, *m_prompter);
    QCOMPARE(w->findChild<QPlainTextEdit *>("Text1")->toPlainText(), u"two\n"_s);
}

void TestForm7::showsTheReadmeAsDesigned()
{
    // "ケルファ", a line with a lone LF in it, a line ended by CR alone and
    // a last line without an ending.
    writeFile(dir() + "Readme.txt",
              QByteArray("\x83\x50\x83\x8b\x83\x74\x83\x40\r\nA\nB\r\nC\rlast"));
    Form7 *w = openViewer(m_disk, *m_prompter);
    QVERIFY(QTest::qWaitForWindowExposed(w));
    QVERIFY(m_prompter->asked.isEmpty());

    auto *text = w->findChild<QPlainTextEdit *>("Text1");
    QVERIFY(text);
    // The box shows every break, the lone LF too, and keeps the empty line
    // that the CR LF after the last line makes.
    QCOMPARE(text->toPlainText(), QStringLiteral("ケルファ\nA\nB\nC\nlast\n"));

    QCOMPARE(w->windowTitle(), QStringLiteral("Readme.txt"));
    QCOMPARE(w->size(), QSize(473, 248));
    QCOMPARE(w->minimumSize(), w->maximumSize());
    QCOMPARE(text->geometry(), QRect(8, 8, 457, 225));
    QVERIFY(!(w->windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(w->windowFlags() & Qt::WindowCloseButtonHint);
    QVERIFY(!w->windowIcon().isNull());
    QVERIFY(text->horizontalScrollBar()->isVisible());
    QVERIFY(text->verticalScrollBar()->isVisible());

    // Not read-only: the user may write in it (it is never saved).
    text->moveCursor(QTextCursor::End);
    text->setFocus();
    QTest::keyClicks(text, "xy");
    QVERIFY(text->toPlainText().endsWith(QStringLiteral("xy")));

    QVERIFY(w->grab().save(picturePath(dir(), u"Form7.png"_s)));
}

void TestForm7::readsTheFileOnceWhileOpen()
{
    writeFile(dir() + "Readme.txt", QByteArray("first\r\n"));
    FaultyDisk &disk = *m_faulty; // counts the opens
    ScriptedPrompter &prompter = *m_prompter;
    Form7 *first = openViewer(disk, prompter);
    QVERIFY(QTest::qWaitForWindowExposed(first));
    auto text = [&] { return child<QPlainTextEdit>(m_viewer, u"Text1"_s)->toPlainText(); };
    QCOMPARE(text(), QStringLiteral("first\n"));

    // Changed behind the open viewer: choosing the command again only
    // brings the same window forward.
    writeFile(dir() + "Readme.txt", QByteArray("second\r\n"));
    QCOMPARE(openViewer(disk, prompter), first);
    QCOMPARE(text(), QStringLiteral("first\n"));
    QCOMPARE(disk.calls(FaultyDisk::Op::Open), 1);

    // The close box discards the window; the next one reads the file anew.
    QVERIFY(first->close());
    QTRY_VERIFY(m_viewer.isNull());
    Form7 *second = openViewer(disk, prompter);
    QVERIFY(QTest::qWaitForWindowExposed(second));
    QCOMPARE(text(), QStringLiteral("second\n"));
    QCOMPARE(disk.calls(FaultyDisk::Op::Open), 2);
    QVERIFY(prompter.asked.isEmpty());
}

void TestForm7::missingReadmeGivesAnEmptyBoxAndAMessage()
{
    Form7 *w = openViewer(m_disk, *m_prompter);
    QVERIFY(QTest::qWaitForWindowExposed(w));
    QVERIFY(w->isVisible());
    QVERIFY(child<QPlainTextEdit>(w, u"Text1"_s)->toPlainText().isEmpty());
    const auto &asked = m_prompter->asked;
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked[0].icon, Prompter::Icon::Warning);
    QCOMPARE(asked[0].title, QStringLiteral("ケルファ"));
    QCOMPARE(
        asked[0].text,
        QStringLiteral("%1 を読み込めません。理由: ファイルまたはフォルダーが見つかりません（%2）")
            .arg(QDir::toNativeSeparators(dir() + "Readme.txt"), systemWords(fileNotFoundError())));
}

void TestForm7::realMessageBoxForAMissingReadme()
{
    MessageBoxPrompter prompter;
    NextMessageBox message([&](QMessageBox *box) {
        QCOMPARE(box->windowTitle(), QStringLiteral("ケルファ"));
        QVERIFY(box->text().startsWith(QDir::toNativeSeparators(dir() + "Readme.txt")));
        QCOMPARE(box->icon(), QMessageBox::Warning);
    });
    Form7 *w = openViewer(m_disk, prompter);
    QVERIFY(message.seen());
    QVERIFY(QTest::qWaitForWindowExposed(w));
    QVERIFY(child<QPlainTextEdit>(w, u"Text1"_s)->toPlainText().isEmpty());
}

QTEST_MAIN(TestForm7)
#include "tst_form7.moc"
