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

    // Lists every card again (the file as it is now), sets Label1 and the
    // caption. The card on show in the main window
    // is not touched. A read error leaves the list empty and is reported.
    void fill();

    void refresh() override;

private:
    // Label1 and the caption once List1 is filled, and the error of a fill
    // that could not read the cards.
    void labelAfterFill(bool read);

    QLabel *Label1;
};
