#include "auxiliary/EditKeys.h"
#include "auxiliary/Form7.h"
#include "common/FaultyDisk.h"
#include "common/Fixtures.h"
#include "common/ScriptedPrompter.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

class TestForm7 : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void showsTheReadmeAsDesigned();
    void readsTheFileOnceWhileOpen();
    void missingReadmeGivesAnEmptyBoxAndAMessage();
    void realMessageBoxForAMissingReadme();

private:
    // What the main window's "Readmeテキスト(&R)" does: a new viewer when
    // none is open, otherwise the open one comes forward.
    Form7 *openViewer(Disk &disk, Prompter &prompter);
    QString dir() const { return m_tmp->path() + QLatin1Char('/'); }

    std::unique_ptr<QTemporaryDir> m_tmp;
    QPointer<Form7> m_viewer;
    QIcon m_icon;
};

void TestForm7::init()
{
    m_tmp = std::make_unique<QTemporaryDir>();
    QVERIFY(m_tmp->isValid());
    QPixmap pm(32, 32);
    pm.fill(Qt::darkGreen);
    m_icon = QIcon(pm);
}

void TestForm7::cleanup()
{
    delete m_viewer;
    QTRY_VERIFY(QApplication::topLevelWidgets().isEmpty());
}

Form7 *TestForm7::openViewer(Disk &disk, Prompter &prompter)
{
    if (!m_viewer)
        m_viewer = new Form7(disk, dir(), prompter, m_icon);
    showModeless(m_viewer);
    return m_viewer;
}

void TestForm7::showsTheReadmeAsDesigned()
{
    // "ケルファ", a line with a lone LF in it, a line ended by CR alone and
    // a last line without an ending.
    writeFile(dir() + "Readme.txt",
              QByteArray("\x83\x50\x83\x8b\x83\x74\x83\x40\r\nA\nB\r\nC\rlast"));
    LocalDisk disk;
    ScriptedPrompter prompter;
    Form7 *w = openViewer(disk, prompter);
    QVERIFY(QTest::qWaitForWindowExposed(w));
    QVERIFY(prompter.asked.isEmpty());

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

    w->grab().save(QDir::current().filePath("Form7.png"));
}

void TestForm7::readsTheFileOnceWhileOpen()
{
    writeFile(dir() + "Readme.txt", QByteArray("first\r\n"));
    FaultyDisk disk; // counts the opens
    ScriptedPrompter prompter;
    Form7 *first = openViewer(disk, prompter);
    QVERIFY(QTest::qWaitForWindowExposed(first));
    auto text = [&] { return m_viewer->findChild<QPlainTextEdit *>("Text1")->toPlainText(); };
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
    LocalDisk disk;
    ScriptedPrompter prompter;
    Form7 *w = openViewer(disk, prompter);
    QVERIFY(QTest::qWaitForWindowExposed(w));
    QVERIFY(w->isVisible());
    QVERIFY(w->findChild<QPlainTextEdit *>("Text1")->toPlainText().isEmpty());
    QCOMPARE(prompter.asked.size(), 1);
    QCOMPARE(prompter.asked[0].icon, Prompter::Icon::Warning);
    QCOMPARE(prompter.asked[0].title, QStringLiteral("ケルファ"));
    QCOMPARE(prompter.asked[0].text,
             QStringLiteral("%1 を読み込めません。理由: ファイルまたはフォルダーが見つかりません（%2）")
                 .arg(QDir::toNativeSeparators(dir() + "Readme.txt"), qt_error_string(ENOENT)));
}

void TestForm7::realMessageBoxForAMissingReadme()
{
    LocalDisk disk;
    MessageBoxPrompter prompter;
    bool seen = false;
    QTimer::singleShot(0, this, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        QVERIFY(box);
        QCOMPARE(box->windowTitle(), QStringLiteral("ケルファ"));
        QVERIFY(box->text().startsWith(QDir::toNativeSeparators(dir() + "Readme.txt")));
        QCOMPARE(box->icon(), QMessageBox::Warning);
        seen = true;
        QTest::keyClick(box, Qt::Key_Return);
    });
    Form7 *w = openViewer(disk, prompter);
    QVERIFY(seen);
    QVERIFY(QTest::qWaitForWindowExposed(w));
    QVERIFY(w->findChild<QPlainTextEdit *>("Text1")->toPlainText().isEmpty());
}

QTEST_MAIN(TestForm7)
#include "tst_form7.moc"
