#include "listwindows/Form2.h"

#include "lists/ListLine.h"
#include "records/Session.h"
#include "widgets/Place.h"
#include "widgets/Prompter.h"

#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>

const QString Form2::Label2Text = QStringLiteral(
    "馬名・性齢・父母名・脚質・騎手\r生産機種・装着品・コード・パス\r"
    "馬主名・メールアドレス・URL\r馬主NO別の検索が可能です");

Form2::Form2(Session &session, Prompter &prompter)
    : ListWindow(QStringLiteral("Form2"), 6120, 3360), m_session(session), m_prompter(prompter)
{
    setWindowTitle(QStringLiteral("検索"));
    createList1(173, 360, 5775, 1860);

    Text1 = place<QLineEdit>(this, QStringLiteral("Text1"), 3480, 2400, 2415, 270);

    Command1 = button(this, QStringLiteral("Command1"), QStringLiteral("検索"), 3480, 2880, 1215, 375);
    Command1->setDefault(true);

    Label2 = autoSizeLabel(this, QStringLiteral("Label2"), 240, 2400);
    Label1 = label(this, QStringLiteral("Label1"), QString(), 360, 120, 2895, 180);

    // The search box comes first, so the window opens ready for typing.
    setTabOrder(Text1, Command1);
    setTabOrder(Command1, List1);

    connect(Command1, &QPushButton::clicked, this, &Form2::Command1_Click);
}

void Form2::readyForSearch()
{
    bringForward();
    Text1->setFocus();
    setLabelText(Label1, QString());
    // A label shows a lone CR as a blank: it is given line feeds to show the
    // four lines.
    setLabelText(Label2, QString(Label2Text).replace(u'\r', u'\n'));
}

void Form2::Command1_Click()
{
    // Exactly as typed: blanks at either end are part of the search.
    SearchText = Text1->text();
    if (SearchText.isEmpty())
        Text1->setFocus();
    fillListBox(List1, QStringList());
    itiranhyoji();
}

void Form2::itiranhyoji()
{
    CardLines lines;
    const bool read = searchListLines(m_session, SearchText, lines);
    fillListBox(List1, std::move(lines));
    setLabelText(Label1, DoubleClickCaption);
    bringForward();
    if (!read)
        m_prompter.error(this, m_session.file.errorString()
                                   + QStringLiteral("\n\nカードを読み込めないため、検索できませんでした。"));
}
