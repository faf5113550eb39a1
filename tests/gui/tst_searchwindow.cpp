#include "common/Fixtures.h"
#include "common/WindowHarness.h"
#include "lists/ListLine.h"
#include "lists/ListLineSeams.h"
#include "listwindows/Form2.h"
#include "records/Settings.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QInputMethodEvent>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <vector>

using namespace Qt::StringLiterals;

namespace {

QStringList linesIn(const QListView *list)
{
    QStringList out;
    const QAbstractItemModel *model = list->model();
    for (int i = 0; i < model->rowCount(); ++i)
        out << model->index(i, 0).data().toString();
    return out;
}

// The pause the window waits for after a key before it searches.
QTimer *pauseTimer(const QWidget *window)
{
    return window->findChild<QTimer *>(u"pauseTimer"_s);
}

int rowsIn(const QListView *list)
{
    return list->model()->rowCount();
}

QStringList linesOf(const std::vector<HorseRec> &cards, const QList<int> &numbers)
{
    QStringList out;
    for (int n : numbers)
        out << listLine(cards[size_t(n - 1)], n);
    return out;
}

// What an input method sends while a text is being composed: the text
// shown under the cursor, nothing committed.
void composeText(QWidget *box, const QString &preedit)
{
    QInputMethodEvent compose(preedit, {});
    QApplication::sendEvent(box, &compose);
}

} // namespace

// The search window as the player types: the list follows the text after a
// pause, the count, the input method's composition, the tolerant search and
// its setting.
class TestSearchWindow : public QObject, protected WindowHarness
{
    Q_OBJECT

private slots:
    void init() { setUpWindowTest(); }
    void cleanup() { tearDownWindowTest(); }

    void listFollowsTheTextAfterAPause();
    void quickTypingSearchesOnceAtTheEnd();
    void pauseDoesNotTakeTheFocusFromAnotherWindow();
    void buttonAndEnterSearchAtOnce();
    void countSaysHowManyCardsAreListed();
    void compositionDoesNotSearch();
    void unchangedResultsKeepSelectionAndScroll();
    void tolerantSearchIsAChoice();
    void tolerantSettingIsKeptAcrossARestart();
    void settingsThatCannotBeWrittenAreSaidOnce();
    void unreadableSettingsFileMeansOff();

private:
    struct Parts
    {
        QWidget *window = nullptr;
        QLineEdit *text1 = nullptr;
        QListView *list1 = nullptr;
        QLabel *label3 = nullptr;
        QCheckBox *check1 = nullptr;
        QPushButton *command1 = nullptr;
    };
    // Opens the search window (検索表示) and finds its controls.
    Parts openSearch();
};

TestSearchWindow::Parts TestSearchWindow::openSearch()
{
    Parts p;
    if (!trigger(u"M_Kensaku"_s))
        return p;
    p.window = visibleWindow(u"Form2"_s);
    if (!p.window)
        return p;
    p.text1 = child<QLineEdit>(p.window, u"Text1"_s);
    p.list1 = child<QListView>(p.window, u"List1"_s);
    p.label3 = child<QLabel>(p.window, u"Label3"_s);
    p.check1 = child<QCheckBox>(p.window, u"Check1"_s);
    p.command1 = child<QPushButton>(p.window, u"Command1"_s);
    return p;
}

void TestSearchWindow::listFollowsTheTextAfterAPause()
{
    const std::vector<HorseRec> cards{card(u"Bering"_s), card(u"Danzig"_s), card(u"Belmez"_s)};
    QVERIFY(start(cards));
    const Parts p = openSearch();
    QVERIFY(p.window);

    QElapsedTimer typed;
    typed.start();
    commitText(p.text1, u"Be"_s);
    // Not at the key itself: the search waits for the pause.
    QCOMPARE(rowsIn(p.list1), 0);
    QCOMPARE(p.label3->text(), QString());
    QTRY_COMPARE(linesIn(p.list1), linesOf(cards, {1, 3}));
    QVERIFY2(typed.elapsed() >= Form2::PauseMs - 10, qPrintable(QString::number(typed.elapsed())));
    QCOMPARE(child<QLabel>(p.window, u"Label1"_s)->text(), u"馬名をダブルクリックして下さい "_s);

    // Deleting the text lists every card, as the empty search does.
    p.text1->selectAll();
    QTest::keyClick(p.text1, Qt::Key_Delete);
    QTRY_COMPARE(linesIn(p.list1), linesOf(cards, {1, 2, 3}));
}

void TestSearchWindow::quickTypingSearchesOnceAtTheEnd()
{
    const std::vector<HorseRec> cards{card(u"Bering"_s), card(u"Danzig"_s)};
    QVERIFY(start(cards));
    const Parts p = openSearch();
    QVERIFY(p.window);
    QTimer *const pause = pauseTimer(p.window);
    QVERIFY(pause);
    QSignalSpy pauses(pause, &QTimer::timeout);
    QSignalSpy fills(p.list1->model(), &QAbstractItemModel::modelReset);

    // Keys half the pause apart, the three of them longer than one pause:
    // each key starts the pause again, and no search comes until the typing
    // stops.
    QElapsedTimer gap;
    for (QChar key : u"Dan"_s) {
        if (gap.isValid()) {
            QTRY_VERIFY(pause->remainingTime() <= Form2::PauseMs / 2);
            // A coarse timer may end up to 5% early.
            if (gap.elapsed() >= Form2::PauseMs * 95 / 100)
                QSKIP("the machine was too busy to type quickly");
            QCOMPARE(pauses.count(), 0);
            QCOMPARE(fills.count(), 0);
        }
        commitText(p.text1, QString(key));
        gap.start();
        QVERIFY(pause->remainingTime() > Form2::PauseMs / 2);
    }
    QVERIFY(pauses.wait());
    QCOMPARE(linesIn(p.list1), linesOf(cards, {2}));
    QCOMPARE(fills.count(), 1);
    // Nothing more comes: no pause is left to end.
    QTRY_VERIFY(!pause->isActive());
    QCOMPARE(pauses.count(), 1);
    QCOMPARE(fills.count(), 1);
}

void TestSearchWindow::pauseDoesNotTakeTheFocusFromAnotherWindow()
{
    const std::vector<HorseRec> cards{card(u"Bering"_s), card(u"Danzig"_s), card(u"Belmez"_s)};
    QVERIFY(startActive(cards));
    const Parts p = openSearch();
    QVERIFY(p.window);
    QVERIFY(QTest::qWaitForWindowActive(p.window));

    // The player types, then goes back to the card before the pause is over
    // and types there.
    commitText(p.text1, u"Be"_s);
    m_w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_w));
    QTRY_COMPARE(linesIn(p.list1), linesOf(cards, {1, 3}));
    QCOMPARE(p.label3->text(), u"2 件"_s);
    // A window brought forward by the search would be activated once the
    // event loop runs.
    QCoreApplication::processEvents();
    QCOMPARE(QApplication::activeWindow(), m_w);
    QCOMPARE(QApplication::focusWidget(), QApplication::activeWindow()->focusWidget());
}

void TestSearchWindow::buttonAndEnterSearchAtOnce()
{
    const std::vector<HorseRec> cards{card(u"Bering"_s), card(u"Danzig"_s)};
    QVERIFY(start(cards));
    const Parts p = openSearch();
    QVERIFY(p.window);
    QTimer *const pause = pauseTimer(p.window);
    QVERIFY(pause);
    QSignalSpy pauses(pause, &QTimer::timeout);
    QSignalSpy fills(p.list1->model(), &QAbstractItemModel::modelReset);

    commitText(p.text1, u"Ber"_s);
    QTest::mouseClick(p.command1, Qt::LeftButton);
    QCOMPARE(linesIn(p.list1), linesOf(cards, {1}));
    QCOMPARE(p.label3->text(), u"1 件"_s);

    p.text1->selectAll();
    QTest::keyClicks(p.text1, u"Danzig"_s);
    QTest::keyClick(p.text1, Qt::Key_Return);
    QCOMPARE(linesIn(p.list1), linesOf(cards, {2}));

    // The pause the typing started is answered by those searches: it does
    // not end in a third search.
    QTRY_VERIFY(!pause->isActive());
    QCOMPARE(pauses.count(), 0);
    QCOMPARE(fills.count(), 2);
}

void TestSearchWindow::countSaysHowManyCardsAreListed()
{
    const std::vector<HorseRec> cards{card(u"Bering"_s), card(QString()), card(u"Belmez"_s)};
    QVERIFY(start(cards));
    const Parts p = openSearch();
    QVERIFY(p.window);
    QCOMPARE(p.label3->text(), QString());

    const QList<std::pair<QString, QString>> searches{
        {u"Be"_s, u"2 件"_s}, {u"Nothing"_s, u"0 件"_s}, {QString(), u"3 件"_s}};
    for (const auto &[text, count] : searches) {
        p.text1->selectAll();
        QTest::keyClick(p.text1, Qt::Key_Delete);
        if (!text.isEmpty())
            QTest::keyClicks(p.text1, text);
        QTest::mouseClick(p.command1, Qt::LeftButton);
        QCOMPARE(p.label3->text(), count);
        QCOMPARE(rowsIn(p.list1), count.section(u' ', 0, 0).toInt());
    }
}

void TestSearchWindow::compositionDoesNotSearch()
{
    const std::vector<HorseRec> cards{card(u"ベーリング"_s), card(u"Danzig"_s)};
    QVERIFY(start(cards));
    const Parts p = openSearch();
    QVERIFY(p.window);
    QTimer *const pause = pauseTimer(p.window);
    QVERIFY(pause);
    p.text1->setFocus();

    // A key typed before the composition starts: its pause is held too.
    QTest::keyClicks(p.text1, u"D"_s);
    composeText(p.text1, u"べー"_s);
    QTRY_VERIFY(!pause->isActive());
    QCOMPARE(rowsIn(p.list1), 0);
    QCOMPARE(p.label3->text(), QString());

    // The committed text is searched.
    p.text1->selectAll();
    QTest::keyClick(p.text1, Qt::Key_Delete);
    composeText(p.text1, u"べー"_s);
    commitText(p.text1, u"ベー"_s);
    QTRY_COMPARE(linesIn(p.list1), linesOf(cards, {1}));

    // A composition given up without a change still gets the search it held.
    commitText(p.text1, u"z"_s);
    composeText(p.text1, u"り"_s);
    QTRY_VERIFY(!pause->isActive());
    QCOMPARE(linesIn(p.list1), linesOf(cards, {1}));
    composeText(p.text1, QString());
    QTRY_COMPARE(p.label3->text(), u"0 件"_s);
}

void TestSearchWindow::unchangedResultsKeepSelectionAndScroll()
{
    std::vector<HorseRec> cards;
    for (int i = 1; i <= 200; ++i)
        cards.push_back(card(u"Horse %1"_s.arg(i)));
    QVERIFY(start(cards));
    const Parts p = openSearch();
    QVERIFY(p.window);
    QTest::mouseClick(p.command1, Qt::LeftButton);
    QCOMPARE(rowsIn(p.list1), 200);
    const QModelIndex line150 = p.list1->model()->index(150, 0);
    p.list1->setCurrentIndex(line150);
    p.list1->scrollTo(line150);
    const int scrolled = p.list1->verticalScrollBar()->value();
    QVERIFY(scrolled > 0);
    QTimer *const pause = pauseTimer(p.window);
    QVERIFY(pause);
    QSignalSpy pauses(pause, &QTimer::timeout);
    QSignalSpy fills(p.list1->model(), &QAbstractItemModel::modelReset);

    // Every card holds "Horse": the results are the same lines.
    QTest::keyClicks(p.text1, u"Horse"_s);
    QTRY_COMPARE(pauses.count(), 1);
    QVERIFY(!pause->isActive());
    QCOMPARE(p.label3->text(), u"200 件"_s);
    QCOMPARE(fills.count(), 0);
    QTest::mouseClick(p.command1, Qt::LeftButton);
    QCOMPARE(fills.count(), 0);
    QCOMPARE(p.list1->currentIndex().row(), 150);
    QVERIFY(p.list1->selectionModel()->isSelected(p.list1->model()->index(150, 0)));
    QCOMPARE(p.list1->verticalScrollBar()->value(), scrolled);

    // Other results are another list.
    QTest::keyClicks(p.text1, u" 1"_s);
    QTRY_COMPARE(p.label3->text(), u"111 件"_s);
    QCOMPARE(p.list1->selectionModel()->selectedIndexes().size(), 0);
}

void TestSearchWindow::tolerantSearchIsAChoice()
{
    const std::vector<HorseRec> cards{card(u"キタサンブラック"_s), card(u"きたさん"_s),
                                      card(u"KITASAN"_s), card(u"クラス"_s), card(u"くらす"_s)};
    QVERIFY(start(cards));
    const Parts p = openSearch();
    QVERIFY(p.window);
    QCOMPARE(p.check1->text(), u"全角・半角、かな、大文字・小文字を区別しない"_s);
    QVERIFY(!p.check1->isChecked());

    commitText(p.text1, u"ｷﾀｻﾝ"_s);
    QTest::mouseClick(p.command1, Qt::LeftButton);
    QCOMPARE(p.label3->text(), u"0 件"_s);

    // Turned on, the list shown is searched again at once.
    QTest::mouseClick(p.check1, Qt::LeftButton);
    QVERIFY(p.check1->isChecked());
    QCOMPARE(linesIn(p.list1), linesOf(cards, {1, 2}));

    p.text1->selectAll();
    QTest::keyClicks(p.text1, u"kitasan"_s);
    QTest::keyClick(p.text1, Qt::Key_Return);
    QCOMPARE(linesIn(p.list1), linesOf(cards, {3}));

    // The false friend the choice is there for: on, くらす finds クラス
    // too; off, only itself.
    typeInto(p.text1, u"くらす"_s);
    QTest::keyClick(p.text1, Qt::Key_Return);
    QCOMPARE(linesIn(p.list1), linesOf(cards, {4, 5}));
    QTest::mouseClick(p.check1, Qt::LeftButton);
    QVERIFY(!p.check1->isChecked());
    QCOMPARE(linesIn(p.list1), linesOf(cards, {5}));
}

void TestSearchWindow::tolerantSettingIsKeptAcrossARestart()
{
    const std::vector<HorseRec> cards{card(u"ＡＢＣ"_s)};
    QVERIFY(start(cards));
    Parts p = openSearch();
    QVERIFY(p.window);
    QVERIFY(!QFile::exists(dir() + u"kelpha.ini"_s));
    QTest::mouseClick(p.check1, Qt::LeftButton);
    QCOMPARE(QSettings(dir() + u"kelpha.ini"_s, QSettings::IniFormat)
                 .value(u"search/tolerant"_s)
                 .toBool(),
             true);

    // A window opened later, and the program started again, begin with it on.
    p.window->close();
    QTRY_VERIFY(!visibleWindow(u"Form2"_s));
    p = openSearch();
    QVERIFY(p.window);
    QVERIFY(p.check1->isChecked());

    delete m_w;
    m_w = nullptr;
    QTRY_VERIFY(visibleWindows().isEmpty());
    QVERIFY(start());
    p = openSearch();
    QVERIFY(p.window);
    QVERIFY(p.check1->isChecked());
    commitText(p.text1, u"abc"_s);
    QTRY_COMPARE(p.label3->text(), u"1 件"_s);

    // Turned off again, it stays off.
    QTest::mouseClick(p.check1, Qt::LeftButton);
    QCOMPARE(p.label3->text(), u"0 件"_s);
    delete m_w;
    m_w = nullptr;
    QTRY_VERIFY(visibleWindows().isEmpty());
    QVERIFY(start());
    p = openSearch();
    QVERIFY(p.window);
    QVERIFY(!p.check1->isChecked());
}

void TestSearchWindow::settingsThatCannotBeWrittenAreSaidOnce()
{
    // A folder where kelpha.ini should be: no choice can be kept.
    QVERIFY(QDir().mkdir(dir() + u"kelpha.ini"_s));
    QVERIFY(start({card(u"ＡＢＣ"_s)}));
    Parts p = openSearch();
    QVERIFY(p.window);
    commitText(p.text1, u"abc"_s);
    QTRY_COMPARE(p.label3->text(), u"0 件"_s);

    // Said as the choice is made, and the choice holds.
    QTest::mouseClick(p.check1, Qt::LeftButton);
    QCOMPARE(m_prompter->asked.size(), 1);
    QCOMPARE(m_prompter->asked[0].icon, Prompter::Icon::Warning);
    QCOMPARE(m_prompter->asked[0].text,
             u"設定ファイル %1 と同じ名前のフォルダーなどがあるため、設定を書き込めません。\n\n"
             "この設定は今回だけ使われ、次に起動したときは元に戻ります。"_s.arg(
                 QDir::toNativeSeparators(dir() + u"kelpha.ini"_s)));
    QVERIFY(p.check1->isChecked());
    QCOMPARE(p.label3->text(), u"1 件"_s);

    // Once a run: not again for this choice, nor for the main window's.
    QTest::mouseClick(p.check1, Qt::LeftButton);
    QTest::mouseClick(p.check1, Qt::LeftButton);
    QVERIFY(trigger(u"M_SaveUnasked"_s));
    QVERIFY(action(u"M_SaveUnasked"_s)->isChecked());
    QCOMPARE(m_prompter->asked.size(), 1);

    // For this run the choice holds in a window opened again too.
    p.window->close();
    QTRY_VERIFY(!visibleWindow(u"Form2"_s));
    p = openSearch();
    QVERIFY(p.window);
    QVERIFY(p.check1->isChecked());

    // The next start has the defaults, and says it again when a choice is
    // made: the main window's this time.
    delete m_w;
    m_w = nullptr;
    QTRY_VERIFY(visibleWindows().isEmpty());
    m_prompter->asked.clear();
    QVERIFY(start());
    QVERIFY(action(u"M_AskSave"_s)->isChecked());
    p = openSearch();
    QVERIFY(p.window);
    QVERIFY(!p.check1->isChecked());
    QVERIFY(m_prompter->asked.isEmpty());
    QVERIFY(trigger(u"M_DropUnasked"_s));
    QCOMPARE(m_prompter->asked.size(), 1);
    QCOMPARE(m_prompter->asked[0].text,
             m_prompter->asked[0].text.section(u'\n', 0, 0) + u"\n\n"_s + Settings::NotKept);
    QVERIFY(m_prompter->asked[0].text.contains(u"kelpha.ini"_s));
    QVERIFY(QFileInfo(dir() + u"kelpha.ini"_s).isDir());
}

void TestSearchWindow::unreadableSettingsFileMeansOff()
{
    // Not a settings file: the key is nowhere to be read, so it is off.
    const QByteArray junk("\xff\xfe[search\ntolerant=true\n\0\0\x01", 26);
    QFile ini(dir() + u"kelpha.ini"_s);
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write(junk);
    ini.close();
    QVERIFY(start({card(u"ABC"_s)}));
    const Parts p = openSearch();
    QVERIFY(p.window);
    QVERIFY(!p.check1->isChecked());
    QTest::mouseClick(p.check1, Qt::LeftButton);
    QVERIFY(p.check1->isChecked());
    // Turned on, it is kept from then on.
    QCOMPARE(QSettings(dir() + u"kelpha.ini"_s, QSettings::IniFormat)
                 .value(u"search/tolerant"_s)
                 .toBool(),
             true);
}

QTEST_MAIN(TestSearchWindow)
#include "tst_searchwindow.moc"
