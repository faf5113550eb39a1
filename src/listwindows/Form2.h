#pragma once

#include "listwindows/ListWindow.h"

#include "lists/Folding.h"

class Prompter;
class QCheckBox;
class QLineEdit;
class QPushButton;
class QTimer;
struct Session;

// 検索: the cards whose searched fields contain a text, one line each, in
// record order. The list follows the text as it is typed, after a short
// pause; 検索 and Enter search at once.
class Form2 : public ListWindow
{
    Q_OBJECT

public:
    // What the window says can be searched, four lines joined by CR alone.
    static const QString Label2Text;
    // The caption of Check1, the tolerant search.
    static const QString Check1Text;
    // How long typing must pause before the list follows the text, in
    // milliseconds: long enough that a search does not run at every key of
    // quick typing.
    static constexpr int PauseMs = 150;

    Form2(Session &session, Prompter &prompter);

    // Ready for a search text (the 検索表示 command): brings the window
    // forward with the focus in Text1, clears Label1 and sets Label2. The
    // list and the text of an open window stay as they were.
    void readyForSearch();

    // The Click handler of Command1 (検索): searches for Text1's text as
    // typed, at once. An empty text lists every card and leaves the focus
    // in Text1.
    void Command1_Click();

    // Searches again for the text last searched, when there was a search.
    void refresh() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Lists the cards in which SearchText occurs, says how many in Label3
    // and, unless `toFront` is false, brings the window forward.
    void itiranhyoji(bool toFront = true);
    // The search itself, from the file: `refill` keeps the selection on the
    // same card (after a refresh).
    void showFound(bool toFront, bool refill);
    // Text1 changed: the search waits for the typing to pause.
    void Text1_Change();
    // The pause is over: the list follows the text typed so far, unless
    // the input method is still composing.
    void pauseOver();
    // The tolerant search was turned on or off: kept for the next start, and
    // a list already shown is searched again the new way.
    void Check1_Click();

    SearchMode searchMode() const;

    QLabel *Label1;
    QLabel *Label2;
    QLabel *Label3;
    QLineEdit *Text1;
    QPushButton *Command1;
    QCheckBox *Check1;
    QTimer *m_pause;

    QString SearchText;
    bool m_composing = false;
    bool m_searched = false;
};
