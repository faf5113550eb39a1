// The card's boxes show each field with its padding spaces. What a user
// types, pastes or commits must end up stored as it shows: the boxes keep to
// the field's width and never hold text the save would cut off.

#include "common/Fixtures.h"
#include "common/WindowHarness.h"
#include "records/Cp932.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// A card whose every field is blank.
HorseRec blankCard()
{
    HorseRec card;
    for (const FieldInfo &fi : Fields)
        card.setBlank(fi.field);
    return card;
}

// The line edit of a line edit or a combo box.
QLineEdit *lineOf(QWidget *box)
{
    if (auto *c = qobject_cast<QComboBox *>(box))
        return c->lineEdit();
    return qobject_cast<QLineEdit *>(box);
}

} // namespace

class TestCardBoxes : public QObject, protected WindowHarness
{
    Q_OBJECT

private slots:
    void init()
    {
        setUpWindowTest();
        m_today = pinnedDay;
    }
    void cleanup() { tearDownWindowTest(); }

    void typedAfterThePaddingIsStored_data();
    void typedAfterThePaddingIsStored();
    void overflowIsRefused_data();
    void overflowIsRefused();
    void pasteKeepsWhatFits();
    void pasteIntoAOneLineBoxStopsAtTheLineBreak_data();
    void pasteIntoAOneLineBoxStopsAtTheLineBreak();
    void altGrTextTakesThePaddingsPlace();
    void undoGivesThePaddingBack();
    void endInThePassword();
    void lineBreakInThePassword_data();
    void lineBreakInThePassword();
    void untouchedCardStillSavesItsBytes();
    void numberBoxesTakeHalfWidthDigits_data();
    void numberBoxesTakeHalfWidthDigits();
    void storedFullWidthDigitsStayUntilEdited();
};

// A card shown with its padding; the user clicks in the padding (or presses
// End) and types. The text goes right after what the field holds.
void TestCardBoxes::typedAfterThePaddingIsStored_data()
{
    QTest::addColumn<int>("field");
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("held");
    QTest::addColumn<QString>("how"); // "click", "end", "ctrl+end"
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored");

    const int name = int(Field::HorseName);
    QTest::newRow("name: a click in the padding, then kana")
        << name << u"Text1"_s << u"ゴールド"_s << u"click"_s << u"テイオー"_s
        << u"ゴールドテイオー"_s;
    QTest::newRow("name: End, then letters")
        << name << u"Text1"_s << u"Gold"_s << u"end"_s << u"Ship"_s << u"GoldShip"_s;
    QTest::newRow("owner: Ctrl+End, then letters")
        << int(Field::OwnerName) << u"Text2"_s << u"Sato"_s << u"ctrl+end"_s << u" Taro"_s
        << u"Sato Taro"_s;
    QTest::newRow("sire combo box: a click in the padding")
        << int(Field::Sire) << u"Combo6"_s << u"サンデー"_s << u"click"_s << u"サイレンス"_s
        << u"サンデーサイレンス"_s;
    QTest::newRow("password: a click in an empty-looking box")
        << int(Field::Pass) << u"Text12"_s << QString() << u"click"_s << u"あいうえお"_s
        << u"あいうえお"_s;
    QTest::newRow("password: Ctrl+End after two lines")
        << int(Field::Pass) << u"Text12"_s << u"あい\r\nう"_s << u"ctrl+end"_s << u"えお"_s
        << u"あい\r\nうえお"_s;
    QTest::newRow("name filled to the last byte takes nothing more")
        << name << u"Text1"_s << u"ABCDEFGHIJKLMNOPQRST"_s << u"end"_s << u"U"_s
        << u"ABCDEFGHIJKLMNOPQRST"_s;
}

void TestCardBoxes::typedAfterThePaddingIsStored()
{
    QFETCH(int, field);
    QFETCH(QString, box);
    QFETCH(QString, held);
    QFETCH(QString, how);
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    const Field f = Field(field);
    const int width = fieldInfo(f).width;

    HorseRec card = blankCard();
    card.setText(Field::HorseName, u"ゴールド"_s);
    card.setText(f, held);
    QVERIFY(startActive({card}));

    QWidget *target = this->box(box);
    target->setFocus();
    if (how == u"click") {
        QWidget *area = target;
        if (auto *pass = qobject_cast<QPlainTextEdit *>(target))
            area = pass->viewport();
        else
            area = lineOf(target);
        QTest::mouseClick(area, Qt::LeftButton, {}, QPoint(area->width() - 4, area->height() - 4));
    } else {
        QTest::keyClick(target, Qt::Key_End, how == u"end" ? Qt::NoModifier : Qt::ControlModifier);
    }
    if (isLatin1(typed))
        QTest::keyClicks(target, typed);
    else
        commitText(target, typed);

    save();
    const HorseRec r = recordAt(readFile(kfDat()), 1);
    QCOMPARE(r.text(f), padded(stored, width));
    // What the box shows is what the file holds.
    QString shown = shownText(target);
    shown.replace(u'\n', u"\r\n"_s);
    QCOMPARE(shown, r.text(f));
}

// More than a field holds, typed or committed into an empty box: the box
// keeps what fits and shows what is stored.
void TestCardBoxes::overflowIsRefused_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<int>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("kept");
    const int name = int(Field::HorseName);
    QTest::newRow("25 letters typed into the name keep 20")
        << u"Text1"_s << name << u"ABCDEFGHIJKLMNOPQRSTUVWXY"_s << u"ABCDEFGHIJKLMNOPQRST"_s;
    QTest::newRow("eleven full-width characters committed keep ten")
        << u"Text1"_s << name << u"アイウエオカキクケコサ"_s << u"アイウエオカキクケコ"_s;
    QTest::newRow("a two-byte character that would cross the end is left out")
        << u"Text1"_s << name << u"Aアイウエオカキクケコ"_s << u"Aアイウエオカキクケ"_s;
    QTest::newRow("a comment box of 8 bytes")
        << u"Text13"_s << int(Field::Comment2a) << u"素質脚元疲れ"_s << u"素質脚元"_s;
    QTest::newRow("the sex and age combo box of 4 bytes")
        << u"Combo1"_s << int(Field::SexAge) << u"abcdef"_s << u"abcd"_s;
}

void TestCardBoxes::overflowIsRefused()
{
    QFETCH(QString, box);
    QFETCH(int, field);
    QFETCH(QString, typed);
    QFETCH(QString, kept);
    QVERIFY(startActive());
    typeInto(this->box(u"Text1"_s), u"X"_s);
    QWidget *target = this->box(box);
    target->setFocus();
    if (box != u"Text1")
        QTest::keyClick(target, Qt::Key_End);
    typeInto(target, typed);
    QCOMPARE(shownText(target), kept);
    save();
    QCOMPARE(recordAt(readFile(kfDat()), 1).text(Field(field)),
             padded(kept, fieldInfo(Field(field)).width));
}

// A paste takes the padding's place and what still does not fit is left out;
// the edit menu's paste goes the same way as Ctrl+V.
void TestCardBoxes::pasteKeepsWhatFits()
{
    HorseRec card = blankCard();
    card.setText(Field::HorseName, u"ゴールド"_s);
    QVERIFY(startActive({card}));
    auto *name = find<QLineEdit>(u"Text1"_s);
    name->setFocus();
    QTest::keyClick(name, Qt::Key_End);
    QGuiApplication::clipboard()->setText(u"シップアイウエオ"_s);
    QTest::keyClick(name, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(name->text(), u"ゴールドシップアイウ"_s);

    auto *pass = find<QPlainTextEdit>(u"Text12"_s);
    pass->setFocus();
    QTest::keyClick(pass, Qt::Key_End, Qt::ControlModifier);
    // 110 bytes for a field of 100: the last five kana are left out.
    QGuiApplication::clipboard()->setText(QString(24, u'あ') + u"\r\n"_s + QString(30, u'い'));
    QVERIFY(trigger(u"M_Paste"_s));
    QTRY_VERIFY(!pass->toPlainText().startsWith(u' '));
    QCOMPARE(pass->toPlainText(), QString(24, u'あ') + u'\n' + QString(25, u'い'));

    save();
    const HorseRec r = recordAt(readFile(kfDat()), 1);
    QCOMPARE(r.text(Field::HorseName), u"ゴールドシップアイウ"_s);
    QCOMPARE(r.text(Field::Pass), QString(24, u'あ') + u"\r\n"_s + QString(25, u'い'));
}

void TestCardBoxes::pasteIntoAOneLineBoxStopsAtTheLineBreak_data()
{
    QTest::addColumn<int>("field");
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("clip");
    QTest::addColumn<bool>("byMenu"); // 貼付け, or Ctrl+V in the box
    QTest::addColumn<QString>("stored");
    const int name = int(Field::HorseName);
    QTest::newRow("name, two lines ending in CR LF")
        << name << u"Text1"_s << u"シップ\r\nアイ"_s << false << u"ゴールドシップ"_s;
    QTest::newRow("name, a lone LF, through the edit menu")
        << name << u"Text1"_s << u"Ship\nTwo"_s << true << u"ゴールドShip"_s;
    QTest::newRow("owner, a lone CR")
        << int(Field::OwnerName) << u"Text2"_s << u"Sato\rTaro"_s << false << u"Sato"_s;
    QTest::newRow("sire combo box, a line break first")
        << int(Field::Sire) << u"Combo6"_s << u"\nサンデー"_s << false << QString();
    QTest::newRow("comment, one line and its break")
        << int(Field::Comment2a) << u"Text13"_s << u"賢い\r\n"_s << true << u"賢い"_s;
}

// Text copied from several lines: a one-line box takes the first line.
void TestCardBoxes::pasteIntoAOneLineBoxStopsAtTheLineBreak()
{
    QFETCH(int, field);
    QFETCH(QString, box);
    QFETCH(QString, clip);
    QFETCH(bool, byMenu);
    QFETCH(QString, stored);
    const Field f = Field(field);
    HorseRec card = blankCard();
    card.setText(Field::HorseName, u"ゴールド"_s);
    QVERIFY(startActive({card}));
    QWidget *target = this->box(box);
    target->setFocus();
    QTest::keyClick(target, Qt::Key_End);
    QGuiApplication::clipboard()->setText(clip);
    const QString before = shownText(target);
    if (byMenu) {
        QVERIFY(trigger(u"M_Paste"_s));
        QTRY_VERIFY(shownText(target) != before);
    } else {
        QTest::keyClick(target, Qt::Key_V, Qt::ControlModifier);
    }
    QVERIFY(!shownText(target).contains(u'\n') && !shownText(target).contains(u'\r'));

    save();
    const QString read = recordAt(readFile(kfDat()), 1).text(f);
    QCOMPARE(read, padded(stored, fieldInfo(f).width));
}

// Some keyboards type characters with AltGr, which comes as Ctrl+Alt: the
// box takes it as text, so the padding makes way for it as for any key.
void TestCardBoxes::altGrTextTakesThePaddingsPlace()
{
    HorseRec card = blankCard();
    card.setText(Field::HorseName, u"Gold"_s);
    QVERIFY(startActive({card}));
    auto *name = find<QLineEdit>(u"Text1"_s);
    name->setFocus();
    QTest::keyClick(name, Qt::Key_End);
    QTest::sendKeyEvent(QTest::KeyAction::Click, name, Qt::Key_At, u"@"_s,
                        Qt::ControlModifier | Qt::AltModifier);
    save();
    QCOMPARE(recordAt(readFile(kfDat()), 1).text(Field::HorseName), padded(u"Gold@"_s, 20));
    QCOMPARE(name->text(), padded(u"Gold@"_s, 20));
}

// Undo takes the typing back and gives the padding back with it: the card
// then saves as it was.
void TestCardBoxes::undoGivesThePaddingBack()
{
    HorseRec card = blankCard();
    card.setText(Field::HorseName, u"Gold"_s);
    QVERIFY(startActive({card}));
    auto *name = find<QLineEdit>(u"Text1"_s);
    const QString before = name->text();
    name->setFocus();
    QTest::keyClick(name, Qt::Key_End);
    QTest::keyClicks(name, u"Ship"_s);
    QCOMPARE(name->text(), padded(u"GoldShip"_s, 20));
    for (int i = 0; i < 10 && name->text() != before; ++i) {
        QTest::keyClick(name, Qt::Key_Z, Qt::ControlModifier);
        QVERIFY(Cp932::byteLength(name->text()) <= 20);
    }
    QCOMPARE(name->text(), before);
}

// End keeps to its line in the password box: only on the last line does it
// stop short of the padding.
void TestCardBoxes::endInThePassword()
{
    HorseRec card = blankCard();
    card.setText(Field::HorseName, u"ゴールド"_s);
    card.setText(Field::Pass, u"abc\r\nde"_s);
    QVERIFY(startActive({card}));
    auto *pass = find<QPlainTextEdit>(u"Text12"_s);
    pass->setFocus();
    QTextCursor c = pass->textCursor();
    c.setPosition(1);
    pass->setTextCursor(c);
    QTest::keyClick(pass, Qt::Key_End);
    QCOMPARE(pass->textCursor().position(), 3);
    QTest::keyClick(pass, Qt::Key_Down);
    QTest::keyClick(pass, Qt::Key_End);
    QCOMPARE(pass->textCursor().position(), 6);
}

// Ctrl+Enter breaks the password's line: the break is stored as CR LF, two
// bytes, which the padding makes way for; without two bytes left it is
// refused.
void TestCardBoxes::lineBreakInThePassword_data()
{
    QTest::addColumn<int>("modifier");
    QTest::addColumn<QString>("held");
    QTest::addColumn<QString>("typed"); // before the break
    QTest::addColumn<QString>("stored");
    const int ctrl = int(Qt::ControlModifier);
    const int shift = int(Qt::ShiftModifier);
    QTest::newRow("Ctrl+Enter: a break and a kana after two kana")
        << ctrl << u"あい"_s << QString() << u"あい\r\nう"_s;
    QTest::newRow("Ctrl+Enter: one byte left: no break, and no room for the kana either")
        << ctrl << QString(99, u'a') << QString() << QString(99, u'a');
    QTest::newRow("Ctrl+Enter after letters typed")
        << ctrl << u"あい"_s << u"ab"_s << u"あいab\r\nう"_s;
    // Shift+Enter breaks the line the same way; the padding makes way for it
    // too, and what was typed before it stays.
    QTest::newRow("Shift+Enter: a break and a kana after two kana")
        << shift << u"あい"_s << QString() << u"あい\r\nう"_s;
    QTest::newRow("Shift+Enter after letters typed")
        << shift << u"あい"_s << u"ab"_s << u"あいab\r\nう"_s;
    QTest::newRow("Shift+Enter: one byte left: no break, the letters stay")
        << shift << QString(97, u'a') << u"bc"_s << QString(97, u'a') + u"bc"_s;
}

void TestCardBoxes::lineBreakInThePassword()
{
    QFETCH(int, modifier);
    QFETCH(QString, held);
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    HorseRec card = blankCard();
    card.setText(Field::HorseName, u"ゴールド"_s);
    card.setText(Field::Pass, held);
    QVERIFY(startActive({card}));
    auto *pass = find<QPlainTextEdit>(u"Text12"_s);
    pass->setFocus();
    QTest::keyClick(pass, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(pass, typed);
    QTest::keyClick(pass, Qt::Key_Return, Qt::KeyboardModifiers(modifier));
    commitText(pass, u"う"_s);
    // The break is a break, not the default button.
    QVERIFY(find<QPushButton>(u"Command7"_s)->isVisible());
    save();
    const QString read = recordAt(readFile(kfDat()), 1).text(Field::Pass);
    QCOMPARE(read, padded(stored, 100));
    QString shown = pass->toPlainText();
    shown.replace(u'\n', u"\r\n"_s);
    QCOMPARE(shown, read);
}

// Nothing typed: every field keeps its bytes, padding and all.
void TestCardBoxes::untouchedCardStillSavesItsBytes()
{
    HorseRec card = fullCard();
    card.setText(Field::ModDate, pinnedText);
    QVERIFY(start({card}));
    save();
    QCOMPARE(readFile(kfDat()), cardBytes({card}));
}

void TestCardBoxes::numberBoxesTakeHalfWidthDigits_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>(
        "how"); // commit, key, paste (Ctrl+V) or menu (the context menu's paste)
    QTest::addColumn<QString>("input");
    QTest::addColumn<QByteArray>("stored");

    // The input method on, in spite of the box: what it commits.
    QTest::newRow("body weight, 480 committed in full width")
        << u"Text5"_s << u"commit"_s << u"４８０"_s << QByteArray("480   ");
    QTest::newRow("owner number, five digits no longer cut to three")
        << u"Text23"_s << u"commit"_s << u"８９３９２"_s << QByteArray("89392 ");
    QTest::newRow("race record left")
        << u"Text6"_s << u"commit"_s << u"２１"_s << QByteArray("21  ");
    QTest::newRow("admission age, a combo box")
        << u"Combo5"_s << u"commit"_s << u"６"_s << QByteArray("6 ");
    QTest::newRow("admission month, a combo box")
        << u"Combo8"_s << u"commit"_s << u"１２"_s << QByteArray("12");
    QTest::newRow("a full-width digit key")
        << u"Text9"_s << u"key"_s << u"５"_s << QByteArray("5     ");
    // Everything but the digits goes in as it came.
    QTest::newRow("sale price pasted with Ctrl+V, its kanji kept")
        << u"Text10"_s << u"paste"_s << u"１２００万"_s << QByteArray("1200\x96\x9c    ");
    QTest::newRow("race record right pasted from the context menu")
        << u"Text7"_s << u"menu"_s << u"３４"_s << QByteArray("34  ");
    QTest::newRow("owner number pasted from the context menu, six digits")
        << u"Text23"_s << u"menu"_s << u"１２３４５６"_s << QByteArray("123456");
    // A box of words keeps full-width digits as typed.
    QTest::newRow("owner's name keeps its full-width digits")
        << u"Text2"_s << u"commit"_s << u"４８０"_s
        << QByteArray("\x82\x53\x82\x57\x82\x4f").append(QByteArray(28, ' '));
}

void TestCardBoxes::numberBoxesTakeHalfWidthDigits()
{
    QFETCH(QString, box);
    QFETCH(QString, how);
    QFETCH(QString, input);
    QFETCH(QByteArray, stored);
    QVERIFY(startActive({card(u"Horse"_s)}));
    const bool foal = box == u"Combo5" || box == u"Combo8" || box == u"Text9" || box == u"Text10";
    if (foal)
        click(u"Command7"_s);
    QWidget *w = find<QWidget>(box);
    w->setFocus();
    QTest::keyClick(w, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(w, Qt::Key_Delete);
    if (how == u"commit") {
        commitText(w, input);
    } else if (how == u"key") {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, input);
        QApplication::sendEvent(w, &press);
    } else {
        QGuiApplication::clipboard()->setText(input);
        if (how == u"paste")
            QTest::keyClick(w, Qt::Key_V, Qt::ControlModifier);
        else
            lineOf(w)->paste();
    }
    save();
    Field field{};
    for (const auto &[f, name] : boundBoxes) {
        if (box == QLatin1String(name))
            field = f;
    }
    const HorseRec r = recordAt(readFile(kfDat()), 1);
    QCOMPARE(r.bytes(field).toByteArray(), stored);
}

// A card saved by an older program keeps its full-width digits while the
// box is not edited; the first edit turns them.
void TestCardBoxes::storedFullWidthDigitsStayUntilEdited()
{
    HorseRec old = card(u"Horse"_s, QString(), {{Field::BodyWeight, u"４８０"_s}});
    old.setText(Field::ModDate, pinnedText);
    QVERIFY(startActive({old}));
    auto *weight = find<QLineEdit>(u"Text5"_s);
    QCOMPARE(weight->text(), u"４８０"_s);
    save();
    QCOMPARE(readFile(kfDat()), cardBytes({old}));

    weight->setFocus();
    QTest::keyClick(weight, Qt::Key_End);
    QTest::keyClicks(weight, "1");
    save();
    QCOMPARE(recordAt(readFile(kfDat()), 1).bytes(Field::BodyWeight).toByteArray(),
             QByteArray("4801  "));
}

QTEST_MAIN(TestCardBoxes)
#include "tst_cardboxes.moc"
