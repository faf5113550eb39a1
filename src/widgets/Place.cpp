#include "widgets/Place.h"

#include "widgets/AppSetup.h"
#include "widgets/Pictures.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>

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

#ifdef Q_OS_UNIX
// Qt's own interface of a combo box gives the box's text as its name on
// Linux, its accessible name left unused (a screen reader is to take the
// name from a relation, which few do): an editable box is announced as
// "モガミ", never as 父. Every combo box gets this one instead: its
// accessible name as its name (its text when it has none, as Qt's), the
// text as its value, and the list opened as Qt's opens it. It is made for
// a box before the box has a name (Qt asks while the box is being built)
// and kept, so the name is read each time.
class NamedComboBox : public QAccessibleWidget
{
public:
    explicit NamedComboBox(QComboBox *box) : QAccessibleWidget(box, QAccessible::ComboBox) {}

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value
            || (t == QAccessible::Name && box()->accessibleName().isEmpty()))
            return box()->currentText();
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.expandable = true;
        s.editable = box()->isEditable();
        return s;
    }

    QStringList actionNames() const override
    {
        return QStringList{showMenuAction()} + QAccessibleWidget::actionNames();
    }

    void doAction(const QString &action) override
    {
        if (action == showMenuAction())
            box()->showPopup();
        else
            QAccessibleWidget::doAction(action);
    }

private:
    QComboBox *box() const { return static_cast<QComboBox *>(object()); }
};

QAccessibleInterface *namedComboBoxes(const QString &className, QObject *object)
{
    if (className == QLatin1String("QComboBox") && object && object->isWidgetType())
        return new NamedComboBox(static_cast<QComboBox *>(object));
    return nullptr;
}
#endif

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

void nameControl(QWidget *control, const QString &name, QLabel *caption)
{
#ifdef Q_OS_UNIX
    // Once is enough; a second install adds nothing.
    QAccessible::installFactory(namedComboBoxes);
#endif
    control->setAccessibleName(name);
    // The line edit of an editable combo box is a control of its own to a
    // screen reader.
    if (auto *c = qobject_cast<QComboBox *>(control); c && c->lineEdit())
        c->lineEdit()->setAccessibleName(name);
    if (caption)
        caption->setBuddy(control);
}

void nameByCaptions(QWidget *window)
{
    for (QLabel *caption : window->findChildren<QLabel *>()) {
        QWidget *control = caption->buddy();
        if (!control || !control->accessibleName().isEmpty())
            continue;
        QString name = caption->text();
        name.remove(u'&');
        while (name.endsWith(u':') || name.endsWith(u'：') || name.endsWith(u' '))
            name.chop(1);
        if (!name.isEmpty())
            nameControl(control, name);
    }
}

void giveAccessKey(QWidget *control, const QKeySequence &key)
{
    // Owned by the control, in its window: a hidden control's key is not
    // live, so the two views can share a letter.
    auto *shortcut = new QShortcut(key, control);
    shortcut->setContext(Qt::WindowShortcut);
    QObject::connect(shortcut, &QShortcut::activated, control,
                     [control] { control->setFocus(Qt::ShortcutFocusReason); });
    const QString said = key.toString(QKeySequence::NativeText) + QStringLiteral(" で移動");
    const QString before = control->accessibleDescription();
    control->setAccessibleDescription(before.isEmpty() ? said
                                                       : before + QStringLiteral("。") + said);
}
