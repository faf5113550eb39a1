// What the main window makes or sizes only when it is first used, so that
// the first frame comes sooner: the combo boxes' drop-down lists, and the
// sizes of the foal view's labels. A list built late must be the list Qt
// builds at once for setEditable(true), and every way of first reaching it
// must open it and put the chosen entry in the box, as stored by the save;
// every way to the foal view must show its labels at the size of their text.
// The foal view itself is made when it is first shown: until then the card
// on show keeps its foal fields as read, for the boxes, the save and the
// question about edits not saved alike.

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
    void foalViewIsMadeWhenFirstShown_data();
    void foalViewIsMadeWhenFirstShown();
    void saveBeforeTheFoalViewKeepsItsFields_data();
    void saveBeforeTheFoalViewKeepsItsFields();
    void editsStayEditsAcrossTheFoalViewsMaking();

private:
    void showFoalView(const QString &how)
    {
        if (how.startsWith(u"M_"_s))
            QVERIFY(trigger(how));
        else
            click(how);
    }
};

namespace {

// The foal view's boxes, with their fields.
const std::pair<Field, QString> foalBoxes[] = {
    {Field::AdmitAge, u"Combo5"_s},  {Field::AdmitMonth, u"Combo8"_s},
    {Field::AdmitWeek, u"Combo9"_s}, {Field::AdmitWeight, u"Text9"_s},
    {Field::SalePrice, u"Text10"_s},
};

// Foal fields that differ card from card: an entry of the lists, a text
// that is none, padding and a half-width kana.
HorseRec foalCard(const QString &name, const QString &age, const QString &month,
                  const QString &week, const QString &weight, const QString &price)
{
    return card(name, QString(),
                {{Field::AdmitAge, age},
                 {Field::AdmitMonth, month},
                 {Field::AdmitWeek, week},
                 {Field::AdmitWeight, weight},
                 {Field::SalePrice, price}});
}

} // namespace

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

void TestFirstUse::foalViewIsMadeWhenFirstShown_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("仔馬情報 button") << u"Command7"_s;
    QTest::newRow("仔馬情報 menu command") << u"M_kouma"_s;
}

void TestFirstUse::foalViewIsMadeWhenFirstShown()
{
    QFETCH(QString, how);
    const HorseRec first = foalCard(u"イチ"_s, u"3"_s, u"12"_s, u"4"_s, u"450"_s, u"1000"_s);
    const HorseRec second = foalCard(u"ニ"_s, u"5"_s, u"ｷｭｳ"_s, u" 2"_s, u"５１２"_s, QString());
    QVERIFY(start({first, second}));
    // Start-up made none of it (looked for directly: the harness would
    // have the window make it).
    for (const char *name : {"Combo5", "Text10", "Option1(0)", "Command9", "Label21(0)"})
        QVERIFY2(!m_w->findChild<QWidget *>(QString::fromLatin1(name)), name);
    // A card shown before the view is made is the one it shows.
    click(u"Command3"_s);
    QCOMPARE(label14(), u"2/2"_s);
    QVERIFY(!m_w->findChild<QWidget *>(u"Combo5"_s));

    showFoalView(how);
    for (const auto &[field, name] : foalBoxes) {
        QWidget *b = m_w->findChild<QWidget *>(name);
        QVERIFY2(b && b->isVisible(), qPrintable(name));
        QCOMPARE(shownText(b), second.text(field));
    }
    // The list of a combo box opens at the entry held, none for a text
    // that is no entry.
    QCOMPARE(find<QComboBox>(u"Combo5"_s)->currentIndex(),
             find<QComboBox>(u"Combo5"_s)->findText(u"5"_s));
    QCOMPARE(find<QComboBox>(u"Combo8"_s)->currentIndex(), -1);
    QVERIFY(!m_w->hasUnsavedEdits());
    QVERIFY(m_prompter->asked.isEmpty());

    // Made once: back and there again, and the next card, show in it.
    click(u"Command8"_s);
    showFoalView(how);
    click(u"Command2"_s);
    QCOMPARE(label14(), u"1/2"_s);
    for (const auto &[field, name] : foalBoxes)
        QCOMPARE(shownText(box(name)), first.text(field));
    QCOMPARE(m_w->findChildren<QComboBox *>(u"Combo5"_s).size(), 1);
}

void TestFirstUse::saveBeforeTheFoalViewKeepsItsFields_data()
{
    QTest::addColumn<HorseRec>("card");
    QTest::newRow("every field filled") << fullCard();
    QTest::newRow("entries, padding and half-width kana")
        << foalCard(u"サン"_s, u"4"_s, u" 1 "_s, u"ｼ"_s, u"４８０kg"_s, u"100万"_s);
    HorseRec odd = foalCard(u"ヨン"_s, u"3"_s, u"1"_s, u"1"_s, u"400"_s, u"9"_s);
    // Bytes no text stores: a zero inside a field and a lone lead byte at
    // its end.
    putBytes(odd, Field::AdmitWeight,
             QByteArray("4\0"
                        "0",
                        3));
    putBytes(odd, Field::SalePrice, QByteArray("9\x82", 2));
    QTest::newRow("bytes no text stores") << odd;
}

void TestFirstUse::saveBeforeTheFoalViewKeepsItsFields()
{
    QFETCH(HorseRec, card);
    QVERIFY(start({card}));
    // An edit in the registered-horse view, saved with the foal view never
    // made.
    typeInto(box(u"Text2"_s), u"Owner"_s);
    QVERIFY(m_w->findChild<QWidget *>(u"Combo5"_s) == nullptr);
    save();
    const HorseRec saved = recordAt(readFile(kfDat()), 1);
    QCOMPARE(saved.text(Field::OwnerName).trimmed(), u"Owner"_s);

    // The same card saved again from the foal view, made now: the same
    // bytes, foal fields and all, as the boxes would have stored had they
    // been made at start-up.
    showFoalView(u"Command7"_s);
    QVERIFY(!m_w->hasUnsavedEdits());
    save();
    const QByteArray again = readFile(kfDat());
    QCOMPARE(cardsIn(again).size(), size_t(1));
    QCOMPARE(cardBytes({recordAt(again, 1)}), cardBytes({saved}));
    // A field whose text stores as the bytes it was read from keeps them.
    for (const auto &[field, name] : foalBoxes) {
        HorseRec roundTrip;
        roundTrip.setText(field, card.text(field));
        if (roundTrip.bytes(field) == card.bytes(field))
            QCOMPARE(saved.bytes(field).toByteArray(), card.bytes(field).toByteArray());
    }
}

void TestFirstUse::editsStayEditsAcrossTheFoalViewsMaking()
{
    const HorseRec c = foalCard(u"ゴ"_s, u"3"_s, u"12"_s, u"4"_s, u"450"_s, u"1000"_s);
    QVERIFY(start({c}));
    typeInto(box(u"Text1"_s), u"Changed"_s);
    QVERIFY(m_w->hasUnsavedEdits());
    click(u"Command7"_s);
    QVERIFY(m_w->hasUnsavedEdits());
    QCOMPARE(shownText(box(u"Text1"_s)), u"Changed"_s);
    QCOMPARE(shownText(box(u"Text9"_s)), c.text(Field::AdmitWeight));
    // Typed back, it is no edit: the foal boxes made since hold the card's.
    typeInto(box(u"Text1"_s), c.text(Field::HorseName));
    QVERIFY(!m_w->hasUnsavedEdits());
    // And an edit in the foal view is one.
    typeInto(box(u"Text9"_s), u"451"_s);
    QVERIFY(m_w->hasUnsavedEdits());
}

QTEST_MAIN(TestFirstUse)
#include "tst_firstuse.moc"
