// What the main window makes or sizes only when it is first used, so that
// the first frame comes sooner: the combo boxes' drop-down lists, and the
// sizes of the foal view's labels. A list built late must be the list Qt
// builds at once for setEditable(true), and every way of first reaching it
// must open it and put the chosen entry in the box, as stored by the save;
// every way to the foal view must show its labels at the size of their text.

#include "common/Fixtures.h"
#include "common/WindowHarness.h"
#include "records/HorseRec.h"
#include "widgets/Twips.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// A combo box made as Qt's setEditable(true) makes one, in `original`'s
// place with its entries and its text, for comparison.
QComboBox *eagerTwin(QComboBox *original)
{
    auto *twin = new QComboBox(original->parentWidget());
    twin->setGeometry(original->geometry());
    twin->setEditable(true);
    twin->setInsertPolicy(QComboBox::NoInsert);
    twin->setCompleter(nullptr);
    for (int i = 0; i < original->count(); ++i)
        twin->addItem(original->itemText(i));
    twin->setCurrentIndex(original->currentIndex());
    twin->setEditText(original->currentText());
    twin->lineEdit()->setCursorPosition(original->lineEdit()->cursorPosition());
    twin->show();
    return twin;
}

struct OpenList
{
    QImage picture;
    QRect geometry;
    QString delegate;
    bool mouseTracking;
    Qt::ScrollBarPolicy vertical;
    Qt::ScrollBarPolicy horizontal;
    int currentRow;
};

OpenList openList(QComboBox *c)
{
    c->showPopup();
    QAbstractItemView *view = c->view();
    QWidget *popup = view->parentWidget();
    QTest::qWait(0);
    OpenList seen{popup->grab().toImage(),
                  popup->geometry(),
                  QString::fromLatin1(view->itemDelegate()->metaObject()->className()),
                  view->hasMouseTracking(),
                  view->verticalScrollBarPolicy(),
                  view->horizontalScrollBarPolicy(),
                  view->currentIndex().row()};
    c->hidePopup();
    return seen;
}

// The centre of the combo box's arrow.
QPoint arrowOf(QComboBox *c)
{
    QStyleOptionComboBox option;
    option.initFrom(c);
    option.editable = true;
    option.subControls = QStyle::SC_All;
    return c->style()
        ->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, c)
        .center();
}

} // namespace

class TestFirstUse : public QObject, protected WindowHarness
{
    Q_OBJECT

private slots:
    void init()
    {
        // Windows' own platform rolls an opening list out over a few frames:
        // the lists are compared as they stand, not part way through.
        QApplication::setEffectEnabled(Qt::UI_AnimateCombo, false);
        setUpWindowTest();
        m_today = pinnedDay;
    }
    void cleanup() { tearDownWindowTest(); }

    void listIsTheOneSetEditableBuilds_data();
    void listIsTheOneSetEditableBuilds();
    void firstOpeningChoosesAnEntry_data();
    void firstOpeningChoosesAnEntry();
    void foalLabelsFitTheirTexts_data();
    void foalLabelsFitTheirTexts();
};

void TestFirstUse::listIsTheOneSetEditableBuilds_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("field");
    QTest::addColumn<bool>("foal");
    QTest::addColumn<QString>("held");
    // A box with more entries than the list shows, one with few, an entry
    // held and a text that is no entry; and boxes of the foal view.
    QTest::newRow("sire, long list, entry held")
        << u"Combo6"_s << int(Field::Sire) << false << u"アーティアス"_s;
    QTest::newRow("dam's sire, nothing held")
        << u"Combo7"_s << int(Field::DamSire) << false << QString();
    QTest::newRow("run style, short list")
        << u"Combo2"_s << int(Field::RunStyle) << false << u"逃げ"_s;
    QTest::newRow("equipment, text not listed")
        << u"Combo10"_s << int(Field::Equipment) << false << u"鈴"_s;
    QTest::newRow("admit age, foal view")
        << u"Combo5"_s << int(Field::AdmitAge) << true << QString();
    QTest::newRow("admit month, foal view")
        << u"Combo8"_s << int(Field::AdmitMonth) << true << u"4"_s;
}

void TestFirstUse::listIsTheOneSetEditableBuilds()
{
    QFETCH(QString, name);
    QFETCH(int, field);
    QFETCH(bool, foal);
    QFETCH(QString, held);
    HorseRec c = card(u"アイ"_s);
    if (!held.isEmpty())
        c.setText(Field(field), held);
    QVERIFY(start({c}));
    if (foal)
        QVERIFY(trigger(u"M_kouma"_s));
    auto *combo = find<QComboBox>(name);
    QVERIFY(combo->isVisible());
    QCOMPARE(combo->completer(), nullptr);

    const OpenList late = openList(combo);
    QComboBox *twin = eagerTwin(combo);
    QCOMPARE(twin->currentIndex(), combo->currentIndex());
    // Windows' own style fades a box from one state to the next: a foal
    // view box, painted for the first time when the view came up, is still
    // fading from the open list's pressed arrow. The two are the same once
    // it has ended.
    QTRY_COMPARE_WITH_TIMEOUT(twin->grab().toImage(), combo->grab().toImage(), 3000);
    const OpenList eager = openList(twin);
    QCOMPARE(late.geometry, eager.geometry);
    QCOMPARE(late.delegate, eager.delegate);
    QCOMPARE(late.mouseTracking, eager.mouseTracking);
    QCOMPARE(late.vertical, eager.vertical);
    QCOMPARE(late.horizontal, eager.horizontal);
    QCOMPARE(late.currentRow, eager.currentRow);
    QCOMPARE(late.picture, eager.picture);
    delete twin;
}

void TestFirstUse::firstOpeningChoosesAnEntry_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("F4") << u"F4"_s;
    QTest::newRow("Alt+Down") << u"Alt+Down"_s;
    QTest::newRow("click on the arrow") << u"click"_s;
}

void TestFirstUse::firstOpeningChoosesAnEntry()
{
    QFETCH(QString, how);
    HorseRec c = card(u"アイ"_s);
    c.setText(Field::RunStyle, u"逃げ"_s);
    QVERIFY(startActive({c}));
    auto *combo = find<QComboBox>(u"Combo2"_s);
    const int held = combo->findText(u"逃げ"_s);
    QVERIFY(held >= 0 && held + 1 < combo->count());
    const QString next = combo->itemText(held + 1);

    if (how == u"click"_s) {
        QTest::mouseClick(combo, Qt::LeftButton, {}, arrowOf(combo));
    } else {
        combo->setFocus();
        if (how == u"F4"_s)
            QTest::keyClick(combo, Qt::Key_F4);
        else
            QTest::keyClick(combo, Qt::Key_Down, Qt::AltModifier);
    }
    QAbstractItemView *view = combo->view();
    QTRY_VERIFY(view->isVisible());
    QCOMPARE(view->model()->rowCount(), combo->count());
    QCOMPARE(view->currentIndex().row(), held);
    QTest::keyClick(view, Qt::Key_Down);
    QTest::keyClick(view, Qt::Key_Return);
    QTRY_VERIFY(!view->isVisible());
    QCOMPARE(combo->currentText(), next);

    save();
    QVERIFY(m_prompter->asked.isEmpty());
    const HorseRec stored = recordAt(readFile(kfDat()), 1);
    QCOMPARE(stored.text(Field::RunStyle).trimmed(), next);
}

void TestFirstUse::foalLabelsFitTheirTexts_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("仔馬情報 button") << u"Command7"_s;
    QTest::newRow("仔馬情報 menu command") << u"M_kouma"_s;
}

void TestFirstUse::foalLabelsFitTheirTexts()
{
    QFETCH(QString, how);
    QVERIFY(start({card(u"アイ"_s)}));
    if (how.startsWith(u"M_"_s))
        QVERIFY(trigger(how));
    else
        click(how);
    for (int i = 0; i <= 8; ++i) {
        auto *label = find<QLabel>(u"Label21(%1)"_s.arg(i));
        QVERIFY(label->isVisible());
        // The size of its text, as a label sized at once would have, at its
        // place in the design.
        QCOMPARE(label->size(), label->sizeHint());
        QVERIFY(label->width() >= label->fontMetrics().horizontalAdvance(label->text()));
    }
    QCOMPARE(find<QLabel>(u"Label21(0)"_s)->pos(), twipRect(120, 2760, 0, 0).topLeft());
}

QTEST_MAIN(TestFirstUse)
#include "tst_firstuse.moc"
