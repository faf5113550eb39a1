#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

class QLabel;
class QListWidget;

// What the three list windows (Form5, Form2, Form3) have in common: a fixed
// window that deletes itself when closed, a List1 of card lines and the
// double-click on it that asks the main window to open a card.
//
// The windows have no parent. The main window comes to the front when a card
// is opened from a list, and an owned window would stay on top of it.
class ListWindow : public QDialog
{
    Q_OBJECT

public:
    // Shows the window, or brings it to the front when it is already open.
    void bringForward();

signals:
    // The user double-clicked the line of record `n`.
    void cardChosen(qint16 n);

protected:
    // What Label1 says once List1 is filled; the blank at its end is part of
    // the caption.
    static const QString DoubleClickCaption;

    // `width` × `height` is the inner size in twips.
    ListWindow(const QString &name, int width, int height);

    // Creates List1, the list of card lines, at its place in twips.
    QListWidget *createList1(int left, int top, int width, int height);

    // The DblClick handler of List1: the first selected line opens its card;
    // with nothing selected nothing happens.
    void List1_DblClick();

    // Puts `lines` in List1. When List1 already holds exactly these lines
    // it is left alone, so its selection and scroll position stay.
    void showInList1(const QStringList &lines);

    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

    QListWidget *List1 = nullptr;
};

// Helpers for the controls of the list windows, in twips.

// A list box: entries kept in the order added, one selected at most, plain
// text with the tabs drawn at tab stops.
QListWidget *listBox(QWidget *parent, const QString &name, int left, int top, int width,
                     int height);

// Replaces every entry in one step: a line at a time would take the better
// part of a second for 32,767 cards.
void fillListBox(QListWidget *list, const QStringList &lines);

// Every entry's text, in list order.
QStringList listBoxLines(const QListWidget *list);
