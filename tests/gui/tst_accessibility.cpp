// What a screen reader is told, read through QAccessible as an assistive
// technology reads it (AT-SPI on Linux, UI Automation on Windows): every box
// of the card named after its field and labelled by its caption, and no
// interactive control of any window without a name, or named by the value
// it holds.

#include "common/Fixtures.h"
#include "common/WindowHarness.h"
#include "widgets/AppSetup.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

// The roles of the controls a user works: what must carry a name. Scroll
// bars are left out, as every toolkit leaves them unnamed; list lines and
// menu items are named by their own text.
bool interactive(QAccessible::Role role)
{
    switch (role) {
    case QAccessible::EditableText:
    case QAccessible::ComboBox:
    case QAccessible::List:
    case QAccessible::Table:
    case QAccessible::Tree:
    case QAccessible::PushButton:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::SpinBox:
    case QAccessible::Slider:
    case QAccessible::PageTab:
    case QAccessible::MenuItem: return true;
    default: return false;
    }
}

QString describe(QAccessibleInterface *a)
{
    QObject *o = a->object();
    return u"%1 (%2, role %3)"_s
        .arg(o ? o->objectName() : u"?"_s,
             o ? QString::fromLatin1(o->metaObject()->className()) : u"?"_s)
        .arg(int(a->role()));
}

// Every visible interactive control under `a` that has no name, or is
// named by what it holds. The lines of a list are its data, not controls.
void findNameless(QAccessibleInterface *a, QStringList &faults, int &checked)
{
    if (!a || a->state().invisible)
        return;
    const QAccessible::Role role = a->role();
    if (interactive(role)) {
        ++checked;
        const QString name = a->text(QAccessible::Name).trimmed();
        // What a box holds; a list gives its name again as its value.
        const bool holds = role == QAccessible::EditableText || role == QAccessible::ComboBox;
        const QString value = holds ? a->text(QAccessible::Value).trimmed() : QString();
        if (name.isEmpty())
            faults << u"nameless: "_s + describe(a);
        else if (!value.isEmpty() && name == value)
            faults << u"named by its value \"%1\": "_s.arg(value) + describe(a);
    }
    if (role == QAccessible::List || role == QAccessible::Table || role == QAccessible::Tree)
        return;
    for (int i = 0; i < a->childCount(); ++i)
        findNameless(a->child(i), faults, checked);
}

// Checks one window; returns how many controls it looked at.
int checkWindow(QWidget *window)
{
    QStringList faults;
    int checked = 0;
    findNameless(QAccessible::queryAccessibleInterface(window), faults, checked);
    if (!faults.isEmpty())
        QTest::qFail(qPrintable(window->objectName() + u": "_s + faults.join(u"; "_s)), __FILE__,
                     __LINE__);
    return checked;
}

} // namespace

class TestAccessibility : public QObject, protected WindowHarness
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init() { setUpWindowTest(); }
    void cleanup() { tearDownWindowTest(); }

    void boxesAreNamedAfterTheirFields_data();
    void boxesAreNamedAfterTheirFields();
    void counterAndMarkReadAsText();
    void everyControlOfEveryWindowIsNamed_data();
    void everyControlOfEveryWindowIsNamed();
    void fileDialogsAreNamed();
};

void TestAccessibility::initTestCase()
{
    registerFontSubstitutions();
}

void TestAccessibility::boxesAreNamedAfterTheirFields_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<bool>("foal");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption"); // the label that labels it; empty for none

    const struct
    {
        const char *box;
        bool foal;
        const char16_t *name;
        const char *caption;
    } rows[] = {
        {"Text1", false, u"馬名", "Label1"},
        {"Combo6", false, u"父", "Label6"},
        {"Combo7", false, u"母（父）", "Label7"},
        {"Combo1", false, u"性齢", "Label5(0)"},
        {"Combo2", false, u"脚質", "Label5(1)"},
        {"Combo3", false, u"騎手", "Label5(2)"},
        {"Text5", false, u"馬体重", "Label5(3)"},
        {"Text12", false, u"パス", "Label5(4)"},
        {"Combo4", false, u"生産", "Label5(5)"},
        {"Text6", false, u"戦績（/ の左）", "Label5(6)"},
        {"Text7", false, u"戦績（/ の右）", ""},
        {"Text8", false, u"コード", "Label5(7)"},
        {"Combo10", false, u"装着品", "Label5(9)"},
        {"Text24", false, u"ＫＦ登録の状態", ""},
        {"Combo5", true, u"入厩許可週（歳）", "Label21(2)"},
        {"Combo8", true, u"入厩許可週（月）", ""},
        {"Combo9", true, u"入厩許可週（週）", ""},
        {"Text9", true, u"入厩馬体重", "Label21(3)"},
        {"Text10", true, u"売却価格", "Label21(1)"},
        {"Text11", false, u"当歳コメント", "Label21(9)"},
        {"Text13", false, u"二歳コメント 1 段目", "Label21(10)"},
        {"Text14", false, u"二歳コメント 2 段目", ""},
        {"Text15", false, u"二歳コメント 3 段目", ""},
        {"Text16", false, u"三歳コメント 1 段目", "Label21(11)"},
        {"Text19", false, u"三歳コメント 4 段目", ""},
        {"Text22", false, u"三歳コメント 7 段目", ""},
        {"Text2", false, u"馬主名", "Label2"},
        {"Text23", false, u"馬主NO", "Label8"},
        {"Text3", false, u"E-Mail", "Label3"},
        {"Text4", false, u"URL", "Label4"},
    };
    for (const auto &r : rows)
        QTest::newRow(r.box) << QString::fromLatin1(r.box) << r.foal << QString::fromUtf16(r.name)
                             << QString::fromLatin1(r.caption);
}

// A filled card on show, so that a box named by its text would show up:
// an editable combo box is otherwise announced by the sire it holds.
void TestAccessibility::boxesAreNamedAfterTheirFields()
{
    QFETCH(QString, box);
    QFETCH(bool, foal);
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QVERIFY(start({fullCard()}));
    if (foal)
        click(u"Command7"_s);
    QWidget *w = find<QWidget>(box);
    QVERIFY(w->isVisible());
    QAccessibleInterface *a = QAccessible::queryAccessibleInterface(w);
    QVERIFY(a);
    QCOMPARE(a->text(QAccessible::Name), name);
    if (auto *combo = qobject_cast<QComboBox *>(w)) {
        QVERIFY(!combo->currentText().isEmpty());
        QCOMPARE(a->text(QAccessible::Value), combo->currentText());
        // Its line edit is a control of its own to a screen reader.
        QAccessibleInterface *edit = QAccessible::queryAccessibleInterface(combo->lineEdit());
        QCOMPARE(edit->text(QAccessible::Name), name);
    }
    if (caption.isEmpty())
        return;
    // The caption is the box's buddy, and says so as a relation.
    auto *label = find<QLabel>(caption);
    QCOMPARE(label->buddy(), w);
    bool labelled = false;
    for (const auto &[other, relation] : a->relations(QAccessible::Label))
        labelled = labelled || other->object() == label;
    QVERIFY(labelled);
}

void TestAccessibility::counterAndMarkReadAsText()
{
    QVERIFY(start({fullCard(), card(u"Bering"_s)}));
    QAccessibleInterface *counter = QAccessible::queryAccessibleInterface(find<QWidget>("Label14"));
    QCOMPARE(counter->role(), QAccessible::StaticText);
    QCOMPARE(counter->text(QAccessible::Name), u"1/2"_s);
    QVERIFY(!counter->text(QAccessible::Description).isEmpty());
    QAccessibleInterface *mark = QAccessible::queryAccessibleInterface(find<QWidget>("Text24"));
    QCOMPARE(mark->text(QAccessible::Value).trimmed(), registeredMark);
    QVERIFY(mark->state().disabled);
}

void TestAccessibility::everyControlOfEveryWindowIsNamed_data()
{
    QTest::addColumn<QString>("command"); // what opens the window; empty for the main window
    QTest::addColumn<QString>("window");
    QTest::addColumn<int>("least"); // controls at least, so that a walk that sees none fails

    QTest::newRow("main window, registered-horse view") << QString() << u"Form1"_s << 40;
    QTest::newRow("main window, foal view") << u"Command7"_s << u"Form1"_s << 50;
    QTest::newRow("all cards") << u"M_Hyoitiran"_s << u"Form5"_s << 1;
    QTest::newRow("search") << u"M_Kensaku"_s << u"Form2"_s << 4;
    QTest::newRow("KF list") << u"M_Kf"_s << u"Form3"_s << 3;
    QTest::newRow("restore") << u"M_Restore"_s << u"frmBackup"_s << 3;
    QTest::newRow("about box") << u"M_Ver"_s << u"frmVer"_s << 1;
    QTest::newRow("Readme") << u"M_AddRead"_s << u"Form7"_s << 1;
    QTest::newRow("card table") << u"M_Itiranhyo"_s << u"frmTable"_s << 4;
}

void TestAccessibility::everyControlOfEveryWindowIsNamed()
{
    QFETCH(QString, command);
    QFETCH(QString, window);
    QFETCH(int, least);
    writeFile(dir() + u"Readme.txt"_s, QByteArray("Readme\r\n"));
    QVERIFY(start({fullCard(), kfCard(u"Bering"_s)}));
    if (command.startsWith(u"Command"))
        click(command);
    else if (!command.isEmpty())
        QVERIFY(trigger(command));
    QWidget *w = window == u"Form1" ? m_w : visibleWindow(window);
    QVERIFY(w);
    QVERIFY(QTest::qWaitForWindowExposed(w));
    if (window == u"Form2") {
        typeInto(child<QLineEdit>(w, u"Text1"_s), u"Be"_s);
        QTest::keyClick(child<QLineEdit>(w, u"Text1"_s), Qt::Key_Return);
    }
    const int checked = checkWindow(w);
    QVERIFY2(checked >= least, qPrintable(QString::number(checked)));
}

// Qt's own file dialogs of the CSV commands, as the real prompter shows
// them: looked at once up, then cancelled.
void TestAccessibility::fileDialogsAreNamed()
{
    QVERIFY(startWithMessageBoxes());
    for (const QString &command : {u"M_CsvOut"_s, u"M_CsvIn"_s}) {
        int checked = 0;
        bool seen = false;
        QTimer::singleShot(0, this, [&] {
            auto *fd = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            if (fd && QTest::qWaitForWindowExposed(fd)) {
                seen = true;
                checked = checkWindow(fd);
                fd->reject();
            }
        });
        QVERIFY(trigger(command));
        QVERIFY2(seen, qPrintable(command));
        QVERIFY2(checked >= 8, qPrintable(QString::number(checked)));
    }
}

QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
