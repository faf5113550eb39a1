#pragma once

#include "listwindows/ListWindow.h"

class Prompter;
class QLineEdit;
class QPushButton;
struct Session;

// 検索: the cards whose searched fields contain a text, one line each, in
// record order.
class Form2 : public ListWindow
{
    Q_OBJECT

public:
    // What the window says can be searched, four lines joined by CR alone.
    static const QString Label2Text;

    Form2(Session &session, Prompter &prompter);

    // Ready for a search text (the 検索表示 command): brings the window
    // forward with the focus in Text1, clears Label1 and sets Label2. The
    // list and the text of an open window stay as they were.
    void readyForSearch();

    // The Click handler of Command1 (検索): searches for Text1's text as
    // typed. An empty text lists every card and leaves the focus in Text1.
    void Command1_Click();

private:
    // Lists the cards in which SearchText occurs and brings the window
    // forward.
    void itiranhyoji();

    QLabel *Label1;
    QLabel *Label2;
    QLineEdit *Text1;
    QPushButton *Command1;

    QString SearchText;

    Session &m_session;
    Prompter &m_prompter;
};
