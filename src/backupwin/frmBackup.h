#pragma once

#include <QDialog>
#include <QString>

class Prompter;
class QLabel;
class QPushButton;
class QTreeWidget;
struct Session;

// バックアップから戻す: the backup generations of the data folder, newest
// first, with the date and time each was made, its number of cards and the
// command it was made before. A damaged one says so. The window only lists
// and chooses; the main window asks, restores and shows the result.
//
// It belongs to the main window and deletes itself when closed.
class frmBackup : public QDialog
{
    Q_OBJECT

public:
    frmBackup(Session &session, Prompter &prompter, QWidget *parent);

    // Lists the generations again and selects the newest. A folder that
    // cannot be read is told and leaves the list empty.
    void fill();

signals:
    // 戻す (or a double-click) on the generation of this file name.
    void restoreChosen(const QString &fileName);

private:
    void Command1_Click();
    void showSelected();

    Session &m_session;
    Prompter &m_prompter;

    QLabel *Label1 = nullptr;
    QTreeWidget *List1 = nullptr;
    QLabel *Label2 = nullptr;
    QPushButton *Command1 = nullptr;
    QPushButton *Command2 = nullptr;
};
