// The two views of a card in Form1 (registered horse and foal), the
// temperament options and comment buttons of the foal view, and the KF
// buttons of the registered-horse view.

#include "mainwin/Form1.h"

#include "export/KfList.h"

#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>

#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;

void Form1::connectViewCommands()
{
    connect(Command7, &QPushButton::clicked, this, &Form1::Command7_Click);
    connect(Command8, &QPushButton::clicked, this, &Form1::Command8_Click);
    connect(M_kouma, &QAction::triggered, this, &Form1::Command7_Click);
    connect(M_touroku, &QAction::triggered, this, &Form1::Command8_Click);

    connect(Command26, &QPushButton::clicked, this, &Form1::Command26_Click);
    connect(Command27, &QPushButton::clicked, this, &Form1::Command27_Click);
}

void Form1::buildFoalView()
{
    if (Combo5)
        return;
    // Made while the window is on show: its controls stay hidden until
    // showView shows them.
    createFoalView();
    const std::vector<QWidget *> boxes = bindFields();
    watchBoxes(boxes);
    keepMenuSelection(boxes);
    connectFoalCommands();
    // The boxes show what the card on show holds, as they would had they
    // been there when it was shown; edits not saved stay as they are.
    for (const FieldInfo &f : Fields) {
        QWidget *box = m_fieldBox[size_t(f.field)];
        if (std::find(boxes.begin(), boxes.end(), box) != boxes.end())
            setFieldText(f.field, std::exchange(m_unmadeText[size_t(f.field)], QString()));
    }
}

void Form1::connectFoalCommands()
{
    // `clicked` comes with every mouse click (on the option already selected
    // too), with Space, and with the arrow keys that move the selection
    // within the group; `toggled` would come twice for one change of
    // selection and never for a click on the selected option.
    for (size_t i = 0; i < Option1.size(); ++i)
        connect(Option1[i], &QRadioButton::clicked, this, [this, i] { Option1_Click(int(i)); });

    for (const auto &[button, box] : commentTargets()) {
        // Enter on a focused button presses it, as on the window's others.
        button->setAutoDefault(true);
        connect(button, &QPushButton::clicked, box,
                [button = button, box = box] { box->setText(button->text()); });
    }
}

std::vector<std::pair<QWidget *, Form1::View>> Form1::viewControls() const
{
    std::vector<std::pair<QWidget *, View>> out;
    auto add = [&out](std::initializer_list<QWidget *> controls, View view) {
        for (QWidget *w : controls)
            out.emplace_back(w, view);
    };
    // Label21 items 9 to 11 head the comment column and stay in both views.
    for (size_t i = 0; i <= 8; ++i)
        out.emplace_back(Label21[i], View::Foal);
    for (QLabel *l : Label5)
        out.emplace_back(l, View::Registered);
    for (QRadioButton *o : Option1)
        out.emplace_back(o, View::Foal);
    add({Text5, Text6, Text7, Text8, Text12, Combo1, Combo2, Combo3, Combo4, Combo10, Frame5},
        View::Registered);
    add({Combo5, Combo8, Combo9, Text9, Text10}, View::Foal);
    // Each view hides the button that would show it; both stand in one place.
    add({Command7}, View::Registered);
    add({Command8}, View::Foal);
    for (const auto &[button, box] : commentTargets())
        out.emplace_back(button, View::Foal);
    // Until the foal view is made its controls are not there.
    out.erase(std::remove_if(out.begin(), out.end(), [](const auto &c) { return !c.first; }),
              out.end());
    return out;
}

std::vector<std::pair<QPushButton *, QLineEdit *>> Form1::commentTargets() const
{
    // Buttons that share a box are alternatives for one comment; the later
    // click wins.
    return {
        {Command9, Text13},  {Command10, Text13}, {Command11, Text14}, {Command12, Text14},
        {Command13, Text15}, {Command14, Text15}, {Command15, Text16}, {Command16, Text17},
        {Command17, Text18}, {Command18, Text19}, {Command19, Text19}, {Command20, Text20},
        {Command21, Text20}, {Command22, Text21}, {Command23, Text21}, {Command24, Text22},
        {Command25, Text22},
    };
}

void Form1::hideFoalView()
{
    for (const auto &[w, in] : viewControls()) {
        if (in == View::Foal)
            w->hide();
    }
}

void Form1::showView(View view)
{
    if (view == View::Foal)
        buildFoalView();
    const auto controls = viewControls();

    // The new view is shown before the old one is hidden, and the focus is
    // moved off a control that is about to go: hiding the focused control
    // would make Qt pass the focus down the tab chain, through boxes that
    // ask the input method for their mode on the way. The switch button of
    // the new view stands where the old one stood.
    for (const auto &[w, in] : controls) {
        if (in == view)
            w->show();
    }
    if (QWidget *focus = focusWidget()) {
        const bool goes = std::any_of(controls.begin(), controls.end(), [&](const auto &c) {
            return c.second != view && (c.first == focus || c.first->isAncestorOf(focus));
        });
        if (goes)
            (view == View::Foal ? Command8 : Command7)->setFocus(Qt::OtherFocusReason);
    }
    for (const auto &[w, in] : controls) {
        if (in != view)
            w->hide();
    }

    setTabOrders(view);

    // The menu command of the view on show is greyed out.
    M_kouma->setEnabled(view != View::Foal);
    M_touroku->setEnabled(view != View::Registered);
}

void Form1::Command7_Click()
{
    showView(View::Foal);
}

void Form1::Command8_Click()
{
    showView(View::Registered);
}

void Form1::Option1_Click(int index)
{
    // The word is that of the first selected option, not of `index`. The
    // options exclude each other, so after a user's selection the two agree.
    Q_UNUSED(index);
    QString word;
    for (QRadioButton *o : Option1) {
        if (o && o->isChecked()) {
            word = o->text();
            break;
        }
    }
    Text11->setText(word);
}

void Form1::Command26_Click()
{
    Text24->setText(QString::fromUtf16(KfFilterText));
    // On a blank name the save stores nothing and says nothing: the box then
    // shows the mark, and the file keeps the card's old one.
    Command1_Click();
}

void Form1::Command27_Click()
{
    Text24->setText(QString());
    Command1_Click();
}
