#include "listwindows/ListWindow.h"

#include "lists/ListLine.h"
#include "widgets/AppSetup.h"
#include "widgets/Modeless.h"
#include "widgets/Place.h"
#include "widgets/Twips.h"

#include <QApplication>
#include <QKeyEvent>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTextOption>

#include <cmath>
#include <functional>

namespace {

// A list box that reports every double-click of the left button, on a line
// or below the last one, as the older list boxes did; what it opens depends
// only on the selection.
class CardList : public QListWidget
{
public:
    using QListWidget::QListWidget;
    std::function<void()> onDoubleClick;

protected:
    void mouseDoubleClickEvent(QMouseEvent *event) override
    {
        QListWidget::mouseDoubleClickEvent(event);
        if (event->button() == Qt::LeftButton && onDoubleClick)
            onDoubleClick();
    }
};

// Draws each line with tab stops every 8 average character widths of the
// list's face, as the older list boxes set them; Qt's own stops are 80
// pixels apart and push the owner and the record number out of sight. The
// width a line asks for follows the same stops, so the horizontal scroll
// bar shows only for a line wider than the box. Works for any item view.
class TabStopDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override
    {
        QStyleOptionViewItem o(option);
        initStyleOption(&o, index);
        const QString text = o.text;
        o.text.clear();
        const QWidget *w = o.widget;
        QStyle *style = w ? w->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &o, painter, w);

        QTextOption textOption(Qt::AlignLeft | Qt::AlignVCenter);
        textOption.setWrapMode(QTextOption::NoWrap);
        textOption.setTabStopDistance(tabStop(o.font));
        const QPalette::ColorGroup group = !(o.state & QStyle::State_Enabled) ? QPalette::Disabled
                                           : (o.state & QStyle::State_Active) ? QPalette::Active
                                                                              : QPalette::Inactive;
        painter->save();
        painter->setFont(o.font);
        painter->setPen(o.palette.color(group, (o.state & QStyle::State_Selected)
                                                   ? QPalette::HighlightedText
                                                   : QPalette::Text));
        const int margin = textMargin(w);
        painter->drawText(QRectF(o.rect.adjusted(margin, 0, -margin, 0)), text, textOption);
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem o(option);
        initStyleOption(&o, index);
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.setWidth(int(std::ceil(tabbedWidth(o.font, o.text))) + 2 * textMargin(o.widget));
        return size;
    }

    static qreal tabStop(const QFont &font) { return 8 * QFontMetricsF(font).averageCharWidth(); }

    // The width of `text` drawn with those stops: a tab moves on to the
    // next stop beyond the text before it.
    static qreal tabbedWidth(const QFont &font, const QString &text)
    {
        const QFontMetricsF fm(font);
        const qreal stop = tabStop(font);
        qreal x = 0;
        qsizetype from = 0;
        for (;;) {
            const qsizetype tab = text.indexOf(u'\t', from);
            x += fm.horizontalAdvance(text.mid(from, tab < 0 ? -1 : tab - from));
            if (tab < 0)
                return x;
            x = (std::floor(x / stop) + 1) * stop;
            from = tab + 1;
        }
    }

private:
    // The space the style leaves on each side of an item's text.
    static int textMargin(const QWidget *w)
    {
        QStyle *style = w ? w->style() : QApplication::style();
        return style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, w) + 1;
    }
};

QListWidget *configure(QListWidget *list)
{
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setSortingEnabled(false);
    // Every line has the height of one line of text: without this the view
    // measures each of up to 32,767 entries when it is filled.
    list->setUniformItemSizes(true);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setTextElideMode(Qt::ElideNone);
    // Each column is fitted to a width in CP932 bytes; in a face where a
    // full-width character is two half-width ones wide, the tabs after them
    // fall on the same stops in every line.
    list->setFont(designFont(GothicFamily, 9));
    list->setItemDelegate(new TabStopDelegate(list));
    return list;
}

} // namespace

const QString ListWindow::DoubleClickCaption = QStringLiteral("馬名をダブルクリックして下さい ");

ListWindow::ListWindow(const QString &name, int width, int height)
    // A fixed single border with minimise and close buttons, no maximise.
    : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                           | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                           | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(name);
    // Closing discards the window and its list; the next one starts fresh.
    setAttribute(Qt::WA_DeleteOnClose);
    setFont(designFont(PGothicFamily, 9));
    setFixedSize(px(width), px(height));
}

QListWidget *ListWindow::createList1(int left, int top, int width, int height)
{
    auto *list = place<CardList>(this, QStringLiteral("List1"), left, top, width, height);
    configure(list);
    list->onDoubleClick = [this] { List1_DblClick(); };
    List1 = list;
    return list;
}

void ListWindow::bringForward()
{
    // A minimised window is brought back, or "to the front" would show nothing.
    if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    showModeless(this);
}

void ListWindow::List1_DblClick()
{
    for (int i = 0; i < List1->count(); ++i) {
        if (List1->item(i)->isSelected()) {
            // Only lines this program built are in the list, so every one
            // ends with its record number.
            if (const std::optional<qint16> n = listLineRecord(List1->item(i)->text()))
                emit cardChosen(*n);
            return;
        }
    }
    // Nothing selected: nothing to open, and nothing is said.
}

void ListWindow::showInList1(const QStringList &lines)
{
    if (List1->count() == lines.size() && listBoxLines(List1) == lines)
        return;
    fillListBox(List1, lines);
}

void ListWindow::showEvent(QShowEvent *event)
{
    // The window system places a new window, as it would any other; QDialog
    // would centre it on the screen.
    QWidget::showEvent(event);
}

void ListWindow::keyPressEvent(QKeyEvent *event)
{
    // The windows have no cancel button: Escape does not close them.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

QListWidget *listBox(QWidget *parent, const QString &name, int left, int top, int width, int height)
{
    return configure(place<QListWidget>(parent, name, left, top, width, height));
}

void fillListBox(QListWidget *list, const QStringList &lines)
{
    list->clear();
    list->addItems(lines);
}

QStringList listBoxLines(const QListWidget *list)
{
    QStringList lines;
    lines.reserve(list->count());
    for (int i = 0; i < list->count(); ++i)
        lines.append(list->item(i)->text());
    return lines;
}
