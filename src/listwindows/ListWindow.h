#pragma once

#include "lists/ListLine.h"

#include <QAbstractListModel>
#include <QDialog>
#include <QString>
#include <QStringList>

class Prompter;
class QLabel;
class QListView;
struct Session;

// What the three list windows (Form5, Form2, Form3) have in common: a fixed
// window that deletes itself when closed (Escape closes it too), a List1 of
// card lines and the double-click on it (or Enter, or Space) that asks the
// main window to open a card.
//
// The windows have no parent. The main window comes to the front when a card
// is opened from a list, and an owned window would stay on top of it.
class ListWindow : public QDialog
{
    Q_OBJECT

public:
    // Shows the window, or brings it to the front when it is already open.
    void bringForward();

    // The cards have been written (a save, a sort, an import, a restore):
    // the list is made again from the file as it is now, the selection kept
    // on the same card where its line is still there. Nothing is brought
    // forward, and the working record is left alone.
    virtual void refresh() = 0;

signals:
    // The user double-clicked the line of record `n`, or pressed Enter or
    // Space on it.
    void cardChosen(qint16 n);

protected:
    // What Label1 says once List1 is filled; the blank at its end is part of
    // the caption.
    static const QString DoubleClickCaption;

    // `width` × `height` is the inner size in twips.
    ListWindow(const QString &name, int width, int height, Session &session, Prompter &prompter);

    // Creates List1, the list of card lines, at its place in twips. Where
    // that is too narrow for a whole line with its record number (the
    // designed tab stops put the number some 78 characters in), List1 and
    // the window are made wider by the same amount.
    QListView *createList1(int left, int top, int width, int height);
    // Moves a control placed in twips on by what List1 was widened, so that
    // it keeps to the right edge of the list as designed.
    void keepToTheRight(QWidget *control);

    // The DblClick handler of List1: the first selected line opens its card;
    // with nothing selected nothing happens. A line whose card is no longer
    // the one it names (the file was changed under the list) opens nothing:
    // the list is made again and the user is told.
    void List1_DblClick();

    // The cards the file holds now, for a refresh: the main window tells of
    // a write before it counts the cards again.
    int cardsNow();

    // True when record `n` of the file still reads as `line`, the list line
    // it was listed with. A read error is reported and gives false.
    bool lineStillNamesItsCard(const QString &line, qint16 n);

    // Puts `lines` in List1. When List1 already holds exactly these lines
    // it is left alone, so its selection and scroll position stay.
    void showInList1(CardLines lines);
    // Puts `lines` in List1 after a refresh: the line selected before, or
    // one of the same horse (the same text before its number), stays
    // selected, else the list keeps its scroll position.
    void refillList1(CardLines lines);
    void refillList1(QStringList lines);

    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

    QListView *List1 = nullptr;

    Session &m_session;
    Prompter &m_prompter;

private:
    int m_widened = 0; // pixels List1 was made wider than designed

    // The line selected in List1 now (empty for none), and after List1 was
    // filled again, selects the line of the same card.
    struct Kept
    {
        QString line;
        int row = -1;
        int scroll = 0;
    };
    Kept keptSelection() const;
    void restoreSelection(const Kept &kept);
};

// The lines of a list box: plain text, kept in the order given, selectable
// and never editable. A view asks only for the lines it shows, so filling it
// with 32,767 lines costs no more than handing them over.
class CardLinesModel : public QAbstractListModel
{
    Q_OBJECT

public:
    using QAbstractListModel::QAbstractListModel;

    void setLines(QStringList lines);
    void setLines(CardLines lines);
    // True when the model shows exactly these lines.
    bool holds(const CardLines &lines) const;
    QStringList lines() const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    // One of the two holds the lines.
    QStringList m_lines;
    CardLines m_cards;
};

// Helpers for the controls of the list windows, in twips.

// A list box: a view on its own CardLinesModel, one line selected at most,
// plain text with the tabs drawn at tab stops.
QListView *listBox(QWidget *parent, const QString &name, int left, int top, int width, int height);

// Replaces every line in one step.
void fillListBox(QListView *list, QStringList lines);
void fillListBox(QListView *list, CardLines lines);

// Every line, in list order.
QStringList listBoxLines(const QListView *list);
