/*
 * Builds the windows' controls: each builder has place create, name and position one, then adds
 * its text, font or picture. Labels can take their size from their text in different ways: once
 * when built, again at each setLabelText if made by autoSizeLabel, or at their first showing.
 */
#include "widgets/Place.h"

#include "widgets/AppSetup.h"
#include "widgets/Pictures.h"

#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

namespace {

const char AutoSizeProperty[] = "kelphaAutoSize";

// Sizes its label to its text on the label's first Show event (before the
// label is first painted), then goes.
class SizeOnFirstShow : public QObject
{
public:
    // The label is the filter's parent, so a label destroyed without ever being shown takes the
    // filter with it.
    explicit SizeOnFirstShow(QLabel *label) : QObject(label) { label->installEventFilter(this); }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show) {
            static_cast<QLabel *>(watched)->adjustSize();
            watched->removeEventFilter(this);
            // The filter is still running its own eventFilter here, so it must not be deleted on
            // the spot; deleteLater waits for the event loop.
            deleteLater();
        }
        // False passes the event on, so the label still handles its own Show.
        return false;
    }
};

} // namespace

QLabel *label(QWidget *parent, const QString &name, const QString &caption, int left, int top,
              int width, int height)
{
    auto *l = place<QLabel>(parent, name, left, top, width, height);
    l->setTextFormat(Qt::PlainText);
    l->setText(caption);
    return l;
}

QLabel *autoSizeLabel(QWidget *parent, const QString &name, int left, int top,
                      const QString &caption)
{
    QLabel *l = label(parent, name, caption, left, top, 0, 0);
    // The mark setLabelText looks for. On a label without it the property reads as false, and the
    // label keeps its size.
    l->setProperty(AutoSizeProperty, true);
    // Without a text there is nothing to take the size of yet.
    if (!caption.isEmpty())
        l->adjustSize();
    return l;
}

void setLabelText(QLabel *label, const QString &text)
{
    label->setText(text);
    if (label->property(AutoSizeProperty).toBool())
        label->adjustSize();
}

void sizeToTextWhenShown(QLabel *label)
{
    new SizeOnFirstShow(label);
}

QLabel *designLabel(QWidget *parent, const QString &name, const QString &caption, int left, int top,
                    int width, int height, qreal points, bool sizeToText, Qt::Alignment alignment)
{
    QLabel *l = label(parent, name, caption, left, top, width, height);
    l->setFont(designFont(MinchoFamily, points));
    l->setAlignment(alignment);
    // Must follow setFont, since the text is measured in the current font. The given width and
    // height are then replaced, while left and top stay.
    if (sizeToText)
        l->adjustSize();
    return l;
}

QGroupBox *frame(QWidget *parent, const QString &name, int left, int top, int width, int height)
{
    auto *f = place<QGroupBox>(parent, name, left, top, width, height);
    f->setTitle(QString());
    return f;
}

QPushButton *button(QWidget *parent, const QString &name, const QString &caption, int left, int top,
                    int width, int height)
{
    auto *b = place<QPushButton>(parent, name, left, top, width, height);
    b->setText(caption);
    return b;
}

QPushButton *pictureButton(QWidget *parent, const QString &name, ButtonPicture picture, int left,
                           int top, int width, int height)
{
    auto *b = place<QPushButton>(parent, name, left, top, width, height);
    b->setIcon(buttonPicture(picture));
    b->setIconSize(buttonPictureSize(picture));
    return b;
}
