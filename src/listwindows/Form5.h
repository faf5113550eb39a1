#pragma once

#include "listwindows/ListWindow.h"

class Prompter;
struct Session;

// 一覧表示: every card of the data file, one line each, in record order.
class Form5 : public ListWindow
{
    Q_OBJECT

public:
    Form5(Session &session, Prompter &prompter);

    // Lists every card again (the list is a snapshot of the file as it is
    // now), sets Label1 and the caption. The card on show in the main window
    // is not touched. A read error leaves the list empty and is reported.
    void fill();

private:
    QLabel *Label1;

    Session &m_session;
    Prompter &m_prompter;
};
