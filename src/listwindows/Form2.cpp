#include "listwindows/Form2.h"

#include "lists/ListLine.h"
#include "records/Session.h"
#include "records/Settings.h"
#include "widgets/Place.h"
#include "widgets/Prompter.h"

#include <QCheckBox>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTimer>

// Every field the search looks in (lists/SearchedFields.h) is named.
const QString Form2::Label2Text =
    QStringLiteral("馬名・性齢・父母名・脚質・騎手・生産機種\r"
                   "装着品・コード・パス・登録日・修正日・ＫＦ登録\r"
                   "馬主名・メールアドレス・URL・三歳コメント1〜3段目\r"
                   "馬主NO別の検索が可能です");

const QString Form2::Check1Text = QStringLiteral("全角・半角、かな、大文字・小文字を区別しない");

Form2::Form2(Session &session, Prompter &prompter)
    // The window is taller than the list windows' design by the row of
    // Check1.
    : ListWindow(QStringLiteral("Form2"), 6120, 3720, session, prompter)
{
    setWindowTitle(QStringLiteral("検索"));
    createList1(173, 360, 5775, 1860);

    Text1 = place<QLineEdit>(this, QStringLiteral("Text1"), 3480, 2400, 2415, 270);

    Command1 =
        button(this, QStringLiteral("Command1"), QStringLiteral("検索"), 3480, 2880, 1215, 375);
    Command1->setDefault(true);

    Label2 = autoSizeLabel(this, QStringLiteral("Label2"), 240, 2400);
    Label1 = label(this, QStringLiteral("Label1"), QString(), 360, 120, 2895, 180);
    // How many cards the list shows.
    Label3 = label(this, QStringLiteral("Label3"), QString(), 4440, 120, 1455, 180);
    Label3->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The count, the search box and its button keep to the list's right
    // edge.
    for (QWidget *w : {static_cast<QWidget *>(Label3), static_cast<QWidget *>(Text1),
                       static_cast<QWidget *>(Command1)})
        keepToTheRight(w);

    Check1 = place<QCheckBox>(this, QStringLiteral("Check1"), 240, 3420, 5655, 255);
    Check1->setText(Check1Text);

    // Named for a screen reader; the box is told what it searches.
    nameControl(List1, QStringLiteral("検索結果"), Label1);
    nameControl(Text1, QStringLiteral("検索する文字"));
    Text1->setAccessibleDescription(QString(Label2Text).replace(u'\r', u'、'));
    // Off, the designed exact search, unless it was left on (in this run, or
    // in kelpha.ini before).
    Check1->setChecked(
        m_session.tolerantSearch.value_or(Settings(m_session.DataDir).tolerantSearch()));

    m_pause = new QTimer(this);
    // Named so that the window's tests can wait for the pause to end.
    m_pause->setObjectName(QStringLiteral("pauseTimer"));
    m_pause->setSingleShot(true);
    m_pause->setInterval(PauseMs);

    // The search box comes first, so the window opens ready for typing.
    setTabOrder(Text1, Command1);
    setTabOrder(Command1, Check1);
    setTabOrder(Check1, List1);

    // The text an input method is still composing is not in text(); its
    // events are watched to hold the search until the text is committed.
    Text1->installEventFilter(this);

    connect(Command1, &QPushButton::clicked, this, &Form2::Command1_Click);
    connect(Text1, &QLineEdit::textChanged, this, &Form2::Text1_Change);
    connect(m_pause, &QTimer::timeout, this, &Form2::pauseOver);
    connect(Check1, &QCheckBox::clicked, this, &Form2::Check1_Click);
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
    itiranhyoji();
}

bool Form2::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == Text1 && event->type() == QEvent::InputMethod) {
        const auto *im = static_cast<QInputMethodEvent *>(event);
        m_composing = !im->preeditString().isEmpty();
        // A composition that ends without a change of the text (cancelled)
        // still owes the search it held up.
        if (m_composing)
            m_pause->stop();
        else
            m_pause->start();
    }
    return ListWindow::eventFilter(watched, event);
}

void Form2::Text1_Change()
{
    if (!m_composing)
        m_pause->start();
}

void Form2::pauseOver()
{
    if (m_composing)
        return;
    SearchText = Text1->text();
    // The list follows the typing where the window stands: a player who has
    // gone on to another window before the pause ended keeps the focus
    // there, and the keys typed there stay there.
    itiranhyoji(false);
}

void Form2::Check1_Click()
{
    // A settings file that cannot be written keeps the choice for this run
    // (this window's Check1); the user is told so once.
    m_session.tolerantSearch = Check1->isChecked();
    Settings settings(m_session.DataDir);
    if (!settings.setTolerantSearch(Check1->isChecked()) && !m_session.settingsNotWrittenSaid) {
        m_session.settingsNotWrittenSaid = true;
        m_prompter.warning(this, Prompter::paragraphs(settings.errorString(), Settings::NotKept));
    }
    if (m_searched) {
        SearchText = Text1->text();
        itiranhyoji();
    }
}

SearchMode Form2::searchMode() const
{
    return Check1->isChecked() ? SearchMode::Tolerant : SearchMode::Exact;
}

void Form2::itiranhyoji(bool toFront)
{
    // Whatever started this search, a pause still pending is now answered.
    m_pause->stop();
    showFound(toFront, false);
}

void Form2::refresh()
{
    // A pause still pending searches for the newer text once it ends.
    if (m_searched)
        showFound(false, true);
}

void Form2::showFound(bool toFront, bool refill)
{
    CardLines lines;
    bool read;
    if (refill) {
        HorseRec rec;
        read = searchListLines(m_session.file, cardsNow(), SearchText, rec, lines, searchMode());
    } else {
        read = searchListLines(m_session, SearchText, lines, searchMode());
    }
    const qsizetype found = lines.size();
    if (refill)
        refillList1(std::move(lines));
    else
        showInList1(std::move(lines));
    m_searched = true;
    setLabelText(Label1, DoubleClickCaption);
    // No count when the cards could not be read: none were searched.
    Label3->setText(read ? QStringLiteral("%1 件").arg(found) : QString());
    if (toFront)
        bringForward();
    if (!read)
        m_prompter.error(this, m_session.file.errorString(),
                         QStringLiteral("カードを読み込めないため、検索できませんでした。"));
}
