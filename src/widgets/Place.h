#pragma once

#include "widgets/Twips.h"

#include <QRect>
#include <QString>
#include <Qt>

class QGroupBox;
class QKeySequence;
class QLabel;
class QPushButton;
class QWidget;
enum class ButtonPicture;

// Every control of the windows is made here: created inside `parent`, named
// (tests and pictures find it by that name) and put at its place. Places are
// in twips, as the windows were designed, except where a rectangle in pixels
// is given.

// Creates a control, names it and puts it at `pixels` inside `parent`;
// nothing more.
template <typename T>
T *place(QWidget *parent, const QString &name, const QRect &pixels)
{
    auto *w = new T(parent);
    w->setObjectName(name);
    w->setGeometry(pixels);
    return w;
}

// The same at its place in twips.
template <typename T>
T *place(QWidget *parent, const QString &name, int left, int top, int width, int height)
{
    return place<T>(parent, name, twipRect(left, top, width, height));
}

// Every label shows its text as the characters it holds: a card field or a
// login name that happens to look like markup must not be rendered as
// markup.
QLabel *label(QWidget *parent, const QString &name, const QString &caption, int left, int top,
              int width, int height);

// A label at a fixed place that takes the size of its text now and
// whenever the text is set through setLabelText.
QLabel *autoSizeLabel(QWidget *parent, const QString &name, int left, int top,
                      const QString &caption = QString());
void setLabelText(QLabel *label, const QString &text);

// Makes `label` take the size of its text when it is first shown rather
// than now. For a label of a view that starts hidden: sizing it lays its
// text out, which loads every glyph of it in its face, for a frame that
// does not show it.
void sizeToTextWhenShown(QLabel *label);

// A caption in ＭＳ 明朝, centred unless told otherwise.
QLabel *designLabel(QWidget *parent, const QString &name, const QString &caption, int left, int top,
                    int width, int height, qreal points, bool sizeToText,
                    Qt::Alignment alignment = Qt::AlignCenter);

// A frame: a group box without a title.
QGroupBox *frame(QWidget *parent, const QString &name, int left, int top, int width, int height);

QPushButton *button(QWidget *parent, const QString &name, const QString &caption, int left, int top,
                    int width, int height);

// A button showing one of the program's pictures at the size it was drawn
// for.
QPushButton *pictureButton(QWidget *parent, const QString &name, ButtonPicture picture, int left,
                           int top, int width, int height);

// Names a control for a screen reader (its accessible name): the name of
// its field, without the spacing the design puts into a caption. An
// editable combo box would otherwise be announced by the text it holds,
// and a box by nothing. `caption`, the label beside it, becomes its buddy,
// so that the label is announced as labelling it.
void nameControl(QWidget *control, const QString &name, QLabel *caption = nullptr);

// Names every control of `window` that a label is the buddy of and that has
// no name of its own after that label's text (its access key's "&" and a
// closing colon left out): for windows made by Qt, such as its file
// dialogs, whose combo boxes would be announced by the text they hold.
void nameByCaptions(QWidget *window);

// `key` puts the focus in `control`, its text selected, while the control
// is visible (the same key may serve a control of each view); the key is
// added to the control's accessible description.
void giveAccessKey(QWidget *control, const QKeySequence &key);
