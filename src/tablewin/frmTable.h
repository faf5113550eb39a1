#pragma once

#include "tablewin/CardTable.h"

#include <QDialog>
#include <QString>

class Prompter;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSplitter;
class QTableView;
class QTimer;
class QToolButton;
struct Session;

// カード一覧表: every card as a row of the fields a player compares, sorted
// by any column, filtered as the search window finds cards, and grouped by
// sire, broodmare sire, their cross, owner, running style or production with
// each group's figures. It follows KF.DAT: the main window tells it when a
// command has written the file, and the card selected stays selected.
//
// Like the list windows it has no parent, and it asks the main window to
// open a card through cardChosen.
class frmTable : public QDialog
{
    Q_OBJECT

public:
    // How long typing must pause before the table follows the filter text,
    // in milliseconds (as in the search window).
    static constexpr int PauseMs = 150;

    frmTable(Session &session, Prompter &prompter);
    ~frmTable() override;

    // Shows the window, or brings it to the front when it is already open.
    void bringForward();

    // Reads the cards again, keeping the order, the filters and the card
    // selected (by the card, not by its number).
    void reload();

    // Shows only the progeny of `name`: the cards that name it as sire or
    // broodmare sire.
    void showProgeny(const QString &name);

    // The table as it is shown, for print and PDF: the group figures when
    // they are shown, then the shown columns of the shown rows in their order.
    struct PrintJob printJob() const;

    // The status line's text: "N 件 / 全 M 件".
    QString statusText() const;

    CardTableModel &model() { return *m_model; }

signals:
    // The user chose to open the card of record `n`.
    void cardChosen(qint16 n);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void createControls();
    void createGrids();
    void layOutControls();
    void connectControls();
    // Opens the card of the selected row; with none selected nothing happens.
    void openSelected();
    // The filter text has changed or the pause is over.
    void Text1_Change();
    void applyFilter();
    void Check1_Click();
    void Combo1_Click();
    void groupChosen();
    void clearKeyFilter();
    void showStatus();
    void refreshGroups();
    // Widens the group list's columns to their figures and the list to
    // its columns.
    void fitGroupColumns();
    // Gives the group list its model, the first time groups are shown.
    void showGroupModel();
    // The card selected, and putting the selection back on it.
    CardIdentity selectedCard() const;
    void select(const CardIdentity &card);
    void tellReadError();
    int fileCount();

    // The columns' order, widths and shown state, kept in kelpha.ini.
    void restoreColumns();
    void saveColumns();
    void columnsMenu();

    void Command3_Click(); // 印刷
    void Command4_Click(); // PDF に書き出す

    QLabel *Label1 = nullptr;
    QLineEdit *Text1 = nullptr;
    QCheckBox *Check1 = nullptr;
    QLabel *Label2 = nullptr;
    QComboBox *Combo1 = nullptr;
    QToolButton *Command1 = nullptr;
    QLabel *Label3 = nullptr;
    QPushButton *Command2 = nullptr;
    QSplitter *Splitter1 = nullptr;
    QTableView *Grid2 = nullptr;
    QTableView *Grid1 = nullptr;
    QLabel *Label4 = nullptr;
    QPushButton *Command3 = nullptr;
    QPushButton *Command4 = nullptr;
    QPushButton *Command5 = nullptr;
    QTimer *m_pause = nullptr;
    QTimer *m_saveColumns = nullptr;

    CardTableModel *m_model = nullptr;
    CardGroupsModel *m_groups = nullptr;
    bool m_composing = false;
    bool m_restoring = false;
    std::array<int, TableColumnCount> m_widths{};
    Session &m_session;
    Prompter &m_prompter;
};
