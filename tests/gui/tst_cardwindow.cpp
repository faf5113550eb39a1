// The main window's smaller manners: the counter and the dates after a save,
// the focus after a new card, the lists opening at the card's entry, a
// readable KF mark and counter, the foal view's Tab order, Enter on a
// button, and the picture buttons' tooltips and shortcuts.

#include "common/Fixtures.h"
#include "common/WindowHarness.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

HorseRec namedCard(const QString &name)
{
    HorseRec r;
    for (const FieldInfo &fi : Fields)
        r.setBlank(fi.field);
    r.setText(Field::HorseName, name);
    return r;
}

void writeSparse(const QString &path, qint64 n)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || !f.resize(n * HorseRec::Size))
        qFatal("cannot make %s", qPrintable(path));
}

double luminance(const QColor &c)
{
    auto channel = [](double v) {
        v /= 255.0;
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

double contrast(const QColor &a, const QColor &b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace

class TestCardWindow : public QObject, protected WindowHarness
{
    Q_OBJECT

private slots:
    void init()
    {
        setUpWindowTest();
        m_today = pinnedDay;
    }
    void cleanup() { tearDownWindowTest(); }

    void saveShowsCounterAndDates_data();
    void saveShowsCounterAndDates();
    void newCardPutsFocusInTheName_data();
    void newCardPutsFocusInTheName();
    void listOpensAtTheCardsEntry_data();
    void listOpensAtTheCardsEntry();
    void kfMarkIsReadable();
    void counterShowsWhole_data();
    void counterShowsWhole();
};

// ---- After a save ---------------------------------------------------------------------

void TestCardWindow::saveShowsCounterAndDates_data()
{
    QTest::addColumn<int>("cards");
    QTest::addColumn<int>("shown");
    QTest::addColumn<QString>("counter");
    QTest::addColumn<QString>("registered");
    QTest::newRow("the first card of an empty file") << 0 << 1 << u"1/1"_s << pinnedText;
    QTest::newRow("a new card after 300") << 300 << 301 << u"301/301"_s << pinnedText;
    QTest::newRow("a card already stored keeps its date")
        << 3 << 2 << u"2/3"_s << u"2001/02/03"_s;
}

void TestCardWindow::saveShowsCounterAndDates()
{
    QFETCH(int, cards);
    QFETCH(int, shown);
    QFETCH(QString, counter);
    QFETCH(QString, registered);
    std::vector<HorseRec> file;
    for (int i = 0; i < cards; ++i) {
        HorseRec r = namedCard(u"Horse%1"_s.arg(i + 1));
        r.setText(Field::RegDate, u"2001/02/03"_s);
        r.setText(Field::ModDate, u"2001/02/03"_s);
        file.push_back(r);
    }
    QVERIFY(start(file));
    if (shown > cards)
        click(u"Command6"_s);
    else
        showCard(shown);
    typeInto(box(u"Text1"_s), u"Gold"_s);
    save();
    QVERIFY(m_prompter->asked.isEmpty());
    QCOMPARE(label14(), counter);
    QCOMPARE(find<QLabel>(u"Label16"_s)->text(), registered);
    QCOMPARE(find<QLabel>(u"Label18"_s)->text(), pinnedText);
    const HorseRec r = recordAt(readFile(kfDat()), shown);
    QCOMPARE(r.text(Field::RegDate), registered);
    QCOMPARE(r.text(Field::ModDate), pinnedText);
}

// ---- The new card ---------------------------------------------------------------------

void TestCardWindow::newCardPutsFocusInTheName_data()
{
    QTest::addColumn<QString>("command");
    QTest::newRow("the new-card button") << u"Command6"_s;
    QTest::newRow("the menu command") << u"M_Sinki"_s;
}

void TestCardWindow::newCardPutsFocusInTheName()
{
    QFETCH(QString, command);
    QVERIFY(start({namedCard(u"Gold"_s)}));
    m_w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_w));
    auto *newCard = find<QPushButton>(u"Command6"_s);
    newCard->setFocus();
    if (command == u"Command6")
        QTest::mouseClick(newCard, Qt::LeftButton);
    else
        QVERIFY(trigger(command));
    QCOMPARE(label14(), u"2/1"_s);
    QCOMPARE(QApplication::focusWidget(), box(u"Text1"_s));
    QTest::keyClicks(QApplication::focusWidget(), u"Ship"_s);
    QCOMPARE(find<QLineEdit>(u"Text1"_s)->text(), u"Ship"_s);
}

// ---- The lists open at the card's entry ----------------------------------------------

void TestCardWindow::listOpensAtTheCardsEntry_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<int>("field");
    QTest::addColumn<QString>("held");
    QTest::addColumn<bool>("listed");
    QTest::newRow("the sire") << u"Combo6"_s << int(Field::Sire) << u"サンデーサイレンス"_s << true;
    QTest::newRow("the dam's sire") << u"Combo7"_s << int(Field::DamSire) << u"ノーザンテースト"_s << true;
    QTest::newRow("a sire not in the list") << u"Combo6"_s << int(Field::Sire) << u"ゴールド"_s << false;
    QTest::newRow("the running style") << u"Combo2"_s << int(Field::RunStyle) << u"先行"_s << true;
}

void TestCardWindow::listOpensAtTheCardsEntry()
{
    QFETCH(QString, box);
    QFETCH(int, field);
    QFETCH(QString, held);
    QFETCH(bool, listed);
    HorseRec listedCard = namedCard(u"A"_s);
    listedCard.setText(Field(field), held);
    HorseRec other = namedCard(u"B"_s);
    other.setText(Field::Sire, u"アーティアス"_s);
    other.setText(Field::DamSire, u"アーティアス"_s);
    other.setText(Field::RunStyle, u"逃げ"_s);
    QVERIFY(start({other, listedCard}));
    auto *combo = find<QComboBox>(box);
    showCard(2);
    const int expected = combo->findText(held);
    QCOMPARE(expected >= 0, listed);
    QCOMPARE(combo->currentIndex(), expected);
    // The box still shows the field as stored, padding and all.
    QCOMPARE(combo->currentText(), listedCard.text(Field(field)));
    if (listed) {
        combo->showPopup();
        QCOMPARE(combo->view()->currentIndex().row(), expected);
        combo->hidePopup();
    }
}

// ---- What the labels show -------------------------------------------------------------

void TestCardWindow::kfMarkIsReadable()
{
    QVERIFY(start({fullCard()}));
    auto *mark = find<QLineEdit>(u"Text24"_s);
    QCOMPARE(mark->text().trimmed(), registeredMark);
    // Nothing can be typed into it, and it is drawn in the ordinary text
    // colour on white: easily readable.
    QVERIFY(!mark->isEnabled() || mark->isReadOnly());
    const QPalette::ColorGroup group = mark->isEnabled() ? QPalette::Active : QPalette::Disabled;
    const QColor text = mark->palette().color(group, QPalette::Text);
    const QColor base = mark->palette().color(group, QPalette::Base);
    QCOMPARE(base, QColor(Qt::white));
    QCOMPARE(text, m_w->palette().color(QPalette::Active, QPalette::Text));
    QVERIFY2(contrast(text, base) >= 7.0, qPrintable(QString::number(contrast(text, base))));
    QVERIFY(mark->grab().save(QStringLiteral(KELPHA_BUILD_DIR "/form1-kfmark.png")));
}

void TestCardWindow::counterShowsWhole_data()
{
    QTest::addColumn<int>("cards");
    QTest::addColumn<int>("shown");
    QTest::addColumn<QString>("counter");
    QTest::newRow("a short counter") << 2 << 1 << u"1/2"_s;
    QTest::newRow("five digits over five") << 32767 << 20640 << u"20640/32767"_s;
    QTest::newRow("the widest: the last card") << 32767 << 32767 << u"32767/32767"_s;
    QTest::newRow("eights are wide too") << 28888 << 28888 << u"28888/28888"_s;
}

void TestCardWindow::counterShowsWhole()
{
    QFETCH(int, cards);
    QFETCH(int, shown);
    QFETCH(QString, counter);
    writeSparse(kfDat(), cards);
    QVERIFY(start());
    showCard(shown);
    auto *label = find<QLabel>(u"Label14"_s);
    QCOMPARE(label->text(), counter);
    QCOMPARE(label->alignment(), Qt::AlignCenter);
    const QFont font = label->font();
    QVERIFY(font.bold());
    QVERIFY2(QFontMetrics(font).horizontalAdvance(counter) <= label->contentsRect().width(),
             qPrintable(u"%1 px in %2 px"_s.arg(QFontMetrics(font).horizontalAdvance(counter))
                            .arg(label->contentsRect().width())));
    if (counter.size() <= 5) {
        // A short counter keeps the face and size it was drawn in.
        QCOMPARE(font.stretch() == 0 || font.stretch() == 100, true);
        QCOMPARE(font.pointSizeF(), 9.0);
    }
    QVERIFY(label->grab().save(QStringLiteral(KELPHA_BUILD_DIR "/form1-counter-%1.png").arg(shown)));
}

QTEST_MAIN(TestCardWindow)
#include "tst_cardwindow.moc"
