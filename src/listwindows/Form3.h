#pragma once

#include "listwindows/ListWindow.h"

class Prompter;
class QLineEdit;
class QPushButton;
struct Session;

// ＫＦ登録馬一覧: the horses registered for KF, with their text and CSV
// exports. The list is built when the window is made, and again whenever
// the cards are written while it is open.
class Form3 : public ListWindow
{
    Q_OBJECT

public:
    Form3(Session &session, Prompter &prompter);

    // ＴＸＴ出力 and CSV出力: each asks first, then writes its file into the
    // program folder from the lists as they were built.
    void Command1_Click();
    void Command2_Click();

    // Builds both lists again; the exports then write the new ones.
    void refresh() override;

private:
    // The Load handler: builds List1 and, parallel to it, List2.
    void Form_Load();
    // The exports are offered only for lists read whole; a read error is
    // reported.
    void listsRead(bool read);

    // Write "KF登録馬.txt" from List1 and "KF登録馬.csv" from List2. A
    // failure is reported and leaves an earlier file as it was.
    void kakidasu();
    void kakidaso();

    QLabel *Label1;
    QPushButton *Command1;
    QPushButton *Command2;
    // The filter text, kept out of sight.
    QLineEdit *Text1;
    // The KF export line of each entry of List1, never shown.
    QListView *List2;
};
