/*
 * Builds a window whose list stays empty until fill() or refresh() reads the cards; both end in
 * labelAfterFill().
 */
#include "listwindows/Form5.h"

#include "lists/ListLine.h"
#include "records/Session.h"
#include "widgets/Place.h"
#include "widgets/Prompter.h"

#include <QLabel>
#include <QListView>

Form5::Form5(Session &session, Prompter &prompter)
    : ListWindow(QStringLiteral("Form5"), 6090, 2505, session, prompter)
{
    setWindowTitle(QStringLiteral("一覧表示"));
    createList1(158, 360, 5775, 1860);
    Label1 = autoSizeLabel(this, QStringLiteral("Label1"), 360, 120);
    nameControl(List1, QStringLiteral("カードの一覧"), Label1);
}

void Form5::fill()
{
    CardLines lines;
    const bool read = allListLines(m_session, lines);
    // Resets the model, so an earlier selection is lost here, unlike in refresh().
    fillListBox(List1, std::move(lines));
    labelAfterFill(read);
}

void Form5::refresh()
{
    CardLines lines;
    HorseRec rec;
    // Takes the count from the file, since RecCount can lag behind a write, and reads into a local
    // record.
    const bool read = allListLines(m_session.file, cardsNow(), rec, lines);
    refillList1(std::move(lines));
    labelAfterFill(read);
}

void Form5::labelAfterFill(bool read)
{
    setLabelText(Label1, DoubleClickCaption);
    setWindowTitle(QStringLiteral("一覧表示"));
    // Reported last, when the list, label and caption are already set.
    if (!read)
        m_prompter.error(this, m_session.file.errorString(),
                         QStringLiteral("カードを読み込めないため、一覧は空のままです。"));
}
