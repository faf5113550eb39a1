#pragma once

#include "lists/ListLine.h"

#include <QAbstractListModel>
#include <QDialog>
#include <QString>
#include <QStringList>

class QLabel;
class QListView;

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

signals:
    // The user double-clicked the line of record `n`, or pressed Enter or
    // Space on it.
    void cardChosen(qint16 n);

protected:
    // What Label1 says once List1 is filled; the blank at its end is part of
    // the caption.
    static const QString DoubleClickCaption;

    // `width` × `height` is the inner size in twips.
    ListWindow(const QString &name, int width, int height);

    // Creates List1, the list of card lines, at its place in twips.
    QListView *createList1(int left, int top, int width, int height);

    // The DblClick handler of List1: the first selected line opens its card;
    // with nothing selected nothing happens.
    void List1_DblClick();

    // Puts `lines` in List1. When List1 already holds exactly these lines
    // it is left alone, so its selection and scroll position stay.
    void showInList1(CardLines lines);

    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

    QListView *List1 = nullptr;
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
