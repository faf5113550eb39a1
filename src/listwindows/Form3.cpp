#include "listwindows/Form3.h"

#include "export/KfList.h"
#include "lists/ListLine.h"
#include "records/Session.h"
#include "widgets/ExportRun.h"
#include "widgets/Place.h"
#include "widgets/Prompter.h"

#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>

namespace {

const QString QuestionTitle = QStringLiteral("ファイル作成確認");

} // namespace

Form3::Form3(Session &session, Prompter &prompter)
    : ListWindow(QStringLiteral("Form3"), 6120, 3735, session, prompter)
{
    createList1(180, 360, 5775, 2760);
    // White text on black, the selection still marked in the usual colours.
    QPalette pal = List1->palette();
    pal.setColor(QPalette::Base, Qt::black);
    pal.setColor(QPalette::Text, Qt::white);
    List1->setPalette(pal);

    Command1 = button(this, QStringLiteral("Command1"), QStringLiteral("ＴＸＴ出力"), 2640, 3240,
                      1215, 375);
    Command1->setDefault(true);
    Command2 =
        button(this, QStringLiteral("Command2"), QStringLiteral("CSV出力"), 4320, 3240, 1215, 375);
    Label1 = autoSizeLabel(this, QStringLiteral("Label1"), 240, 120);
    // The two buttons keep to the list's right edge.
    keepToTheRight(Command1);
    keepToTheRight(Command2);

    Text1 = place<QLineEdit>(this, QStringLiteral("Text1"), 360, 3360, 1215, 270);
    List2 = listBox(this, QStringLiteral("List2"), 480, 3360, 855, 210);
    List2->hide();
    // Named for a screen reader, the two hidden ones too.
    nameControl(List1, QStringLiteral("ＫＦ登録馬一覧"), Label1);
    nameControl(Text1, QStringLiteral("絞り込む文字"));
    nameControl(List2, QStringLiteral("書き出す行"));

    setTabOrder(List1, Command1);
    setTabOrder(Command1, Command2);

    connect(Command1, &QPushButton::clicked, this, &Form3::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &Form3::Command2_Click);

    Form_Load();
}

void Form3::Form_Load()
{
    Text1->setText(QString::fromUtf16(KfFilterText));
    Text1->hide();
    setLabelText(Label1, DoubleClickCaption);
    setWindowTitle(QStringLiteral("ＫＦ登録馬一覧"));

    // The filter is the box's text. The search rules apply, so a card whose
    // Pass (or any other searched field) holds the mark is listed too.
    KfList list;
    const bool read = kfListLines(m_session, Text1->text(), list);
    fillListBox(List1, std::move(list.lines));
    fillListBox(List2, std::move(list.exportLines));
    listsRead(read);
}

void Form3::refresh()
{
    KfList list;
    HorseRec rec;
    const bool read = kfListLines(m_session.file, cardsNow(), Text1->text(), rec, list);
    refillList1(std::move(list.lines));
    fillListBox(List2, std::move(list.exportLines));
    listsRead(read);
}

void Form3::listsRead(bool read)
{
    // An empty list written out would replace the files an earlier export
    // made from the cards.
    Command1->setEnabled(read);
    Command2->setEnabled(read);
    if (!read)
        m_prompter.error(this, m_session.file.errorString(),
                         QStringLiteral("カードを読み込めないため、一覧は空のままです。"
                                        "ファイルへの書き出しもできません。"));
}

void Form3::Command1_Click()
{
    const QString text = QStringLiteral("ＫＦ登録馬一覧を") + QStringLiteral("テキストファイルに ")
                         + QStringLiteral("\r\n")
                         + QStringLiteral("ファイル名＝ KF登録馬.TXT で書き出します。");
    if (m_prompter.ask(this, QuestionTitle, text, Prompter::Answer::Yes) == Prompter::Answer::Yes)
        kakidasu();
}

void Form3::Command2_Click()
{
    const QString text = QStringLiteral("ＫＦ登録馬一覧を")
                         + QStringLiteral("ＣＳＶ形式ファイルに ") + QStringLiteral("\r\n")
                         + QStringLiteral("ファイル名＝ KF登録馬.CSV で書き出します。");
    if (m_prompter.ask(this, QuestionTitle, text, Prompter::Answer::Yes) == Prompter::Answer::Yes)
        kakidaso();
}

void Form3::kakidasu()
{
    KfListTxtExport exported(m_session.disk, m_session.DataDir, listBoxLines(List1));
    runExport(this, m_prompter, exported);
}

void Form3::kakidaso()
{
    KfListCsvExport exported(m_session.disk, m_session.DataDir, listBoxLines(List1),
                             listBoxLines(List2));
    runExport(this, m_prompter, exported);
}
