#include "listwindows/ListWindow.h"

#include "lists/ListLine.h"
#include "records/Session.h"
#include "widgets/AppSetup.h"
#include "widgets/Modeless.h"
#include "widgets/Place.h"
#include "widgets/Prompter.h"
#include "widgets/Twips.h"

#include <QApplication>
#include <QKeyEvent>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTextOption>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>

namespace {

// A list box that reports every double-click of the left button, on a line
// or below the last one, as the older list boxes did; what it opens depends
// only on the selection. Enter and Space open the line from the keyboard.
class CardList : public QListView
{
public:
    using QListView::QListView;
    std::function<void()> onDoubleClick;

protected:
    void mouseDoubleClickEvent(QMouseEvent *event) override
    {
        QListView::mouseDoubleClickEvent(event);
        if (event->button() == Qt::LeftButton && onDoubleClick)
            onDoubleClick();
    }

    void keyPressEvent(QKeyEvent *event) override
    {
        const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
        const int key = event->key();
        if (mods != Qt::NoModifier
            || (key != Qt::Key_Return && key != Qt::Key_Enter && key != Qt::Key_Space)) {
            QListView::keyPressEvent(event);
            return;
        }
        // The line with the focus rectangle is the one the user means: a
        // list entered with Tab has it on its first line, not yet selected.
        if (selectionModel()->selectedIndexes().isEmpty() && currentIndex().isValid())
            selectionModel()->select(currentIndex(), QItemSelectionModel::ClearAndSelect);
        // Taken here: left to the view, Enter would go on to the window's
        // default button (ＴＸＴ出力 would ask to write a file).
        event->accept();
        if (onDoubleClick)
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
        // The style's focus frame is a faint line in the highlight colour,
        // all but lost on the KF list's black: the line with the focus gets
        // a dotted frame in the list's own text colour as well.
        if (o.state & QStyle::State_HasFocus) {
            QPen pen(o.palette.color(group, QPalette::Text), 1, Qt::DotLine);
            if (o.state & QStyle::State_Selected)
                pen.setColor(o.palette.color(group, QPalette::HighlightedText));
            painter->setPen(pen);
            painter->setBrush(Qt::NoBrush);
            painter->drawRect(o.rect.adjusted(0, 0, -1, -1));
        }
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

    // The space the style leaves on each side of an item's text.
    static int textMargin(const QWidget *w)
    {
        QStyle *style = w ? w->style() : QApplication::style();
        return style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, w) + 1;
    }
};

// The width a list needs to show the widest line whole: the name, sex-age
// and owner fitted to their bytes (a byte takes one average character, as
// the columns are fitted in a face of fixed width), the record number 32767,
// the text's margins, the frame and a vertical scroll bar.
int wholeLineWidth(const QListView *list)
{
    const QString widest = QString(20, u'0') + u'\t' + QString(4, u'0') + u'\t' + QString(34, u'0')
                           + QStringLiteral("\t 32767");
    const int text = int(std::ceil(TabStopDelegate::tabbedWidth(list->font(), widest)))
                     + 2 * TabStopDelegate::textMargin(list);
    const QStyle *style = list->style();
    return text + 2 * list->frameWidth()
           + style->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list);
}

QListView *configure(QListView *list)
{
    list->setModel(new CardLinesModel(list));
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    // Every line has the height of one line of text: without this the view
    // measures each of up to 32,767 lines when it is filled.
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

ListWindow::ListWindow(const QString &name, int width, int height, Session &session,
                       Prompter &prompter)
    // A fixed single border with minimise and close buttons, no maximise.
    : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                           | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                           | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      m_session(session), m_prompter(prompter)
{
    setObjectName(name);
    // Closing discards the window and its list; the next one starts fresh.
    setAttribute(Qt::WA_DeleteOnClose);
    setFont(designFont(PGothicFamily, 9));
    setFixedSize(px(width), px(height));
}

QListView *ListWindow::createList1(int left, int top, int width, int height)
{
    auto *list = place<CardList>(this, QStringLiteral("List1"), left, top, width, height);
    configure(list);
    // As designed, the tab stops put the record number past the list's
    // right edge, out of sight unless the list is scrolled.
    m_widened = std::max(0, wholeLineWidth(list) - list->width());
    list->resize(list->width() + m_widened, list->height());
    setFixedSize(this->width() + m_widened, this->height());
    list->onDoubleClick = [this] { List1_DblClick(); };
    List1 = list;
    return list;
}

void ListWindow::keepToTheRight(QWidget *control)
{
    control->move(control->x() + m_widened, control->y());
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
    // One line is selected at most.
    const QModelIndexList selected = List1->selectionModel()->selectedIndexes();
    if (selected.isEmpty())
        return; // nothing to open, and nothing is said
    // Only lines this program built are in the list, so every one ends with
    // its record number.
    const QString line = selected.first().data().toString();
    const std::optional<qint16> n = listLineRecord(line);
    if (!n)
        return;
    // The number alone would open whatever card has it now.
    if (!lineStillNamesItsCard(line, *n)) {
        refresh();
        m_prompter.info(this, QStringLiteral("この行のカードは、一覧を作ったあとで書き換えられて"
                                             "いました。\n一覧を作り直しました。開くカードを"
                                             "もう一度選んで下さい。"));
        return;
    }
    emit cardChosen(*n);
}

int ListWindow::cardsNow()
{
    return m_session.file.count().value_or(m_session.RecCount);
}

bool ListWindow::lineStillNamesItsCard(const QString &line, qint16 n)
{
    // A record of its own: the working record may be in use by the main
    // window.
    HorseRec rec;
    if (!m_session.file.read(n, rec)) {
        m_prompter.error(this, m_session.file.errorString(),
                         QStringLiteral("カードを読み込めないため、開けませんでした。"));
        return false;
    }
    return listLine(rec, n) == line;
}

void ListWindow::refillList1(CardLines lines)
{
    const Kept kept = keptSelection();
    fillListBox(List1, std::move(lines));
    restoreSelection(kept);
}

void ListWindow::refillList1(QStringList lines)
{
    const Kept kept = keptSelection();
    fillListBox(List1, std::move(lines));
    restoreSelection(kept);
}

ListWindow::Kept ListWindow::keptSelection() const
{
    Kept kept;
    kept.scroll = List1->verticalScrollBar()->value();
    const QModelIndexList selected = List1->selectionModel()->selectedIndexes();
    if (!selected.isEmpty()) {
        kept.row = selected.first().row();
        kept.line = selected.first().data().toString();
    }
    return kept;
}

void ListWindow::restoreSelection(const Kept &kept)
{
    const QAbstractItemModel *model = List1->model();
    const int rows = model->rowCount();
    auto lineAt = [&](int row) { return model->index(row, 0).data().toString(); };
    int found = -1;
    if (!kept.line.isEmpty()) {
        // The same line where it was, else the same line anywhere (the same
        // card under the same number), else the nearest line of the same
        // horse: the name, sex-age and owner before the number, which a
        // sort or a delete changes.
        if (kept.row < rows && lineAt(kept.row) == kept.line)
            found = kept.row;
        const QStringView horse = QStringView(kept.line).first(kept.line.lastIndexOf(u'\t') + 1);
        int sameHorse = -1;
        for (int row = 0; found < 0 && row < rows; ++row) {
            const QString line = lineAt(row);
            if (line == kept.line)
                found = row;
            else if (line.startsWith(horse) && line.lastIndexOf(u'\t') + 1 == horse.size()
                     && (sameHorse < 0
                         || std::abs(row - kept.row) < std::abs(sameHorse - kept.row)))
                sameHorse = row;
        }
        if (found < 0)
            found = sameHorse;
    }
    if (found < 0) {
        // The view lays its new lines out later; the scroll bar has its
        // range only once they are.
        List1->doItemsLayout();
        List1->verticalScrollBar()->setValue(kept.scroll);
        return;
    }
    const QModelIndex index = model->index(found, 0);
    List1->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    List1->scrollTo(index);
}

void ListWindow::showInList1(CardLines lines)
{
    // The same lines again keep the selection and the scroll position.
    if (static_cast<const CardLinesModel *>(List1->model())->holds(lines))
        return;
    fillListBox(List1, std::move(lines));
}

void ListWindow::showEvent(QShowEvent *event)
{
    // The window system places a new window, as it would any other; QDialog
    // would centre it on the screen.
    QWidget::showEvent(event);
}

void ListWindow::keyPressEvent(QKeyEvent *event)
{
    // Escape closes the window, as the close box does: a keyboard user has
    // no other way to put it away.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        close();
        return;
    }
    QDialog::keyPressEvent(event);
}

void CardLinesModel::setLines(QStringList lines)
{
    beginResetModel();
    m_lines = std::move(lines);
    m_cards.clear();
    endResetModel();
}

void CardLinesModel::setLines(CardLines lines)
{
    beginResetModel();
    m_lines.clear();
    m_cards = std::move(lines);
    endResetModel();
}

bool CardLinesModel::holds(const CardLines &lines) const
{
    return m_lines.isEmpty() && m_cards == lines;
}

QStringList CardLinesModel::lines() const
{
    return m_cards.isEmpty() ? m_lines : m_cards.toStringList();
}

int CardLinesModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_lines.size() + m_cards.size());
}

QVariant CardLinesModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return QVariant();
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return m_cards.isEmpty() ? m_lines.at(index.row()) : m_cards.at(index.row());
    return QVariant();
}

Qt::ItemFlags CardLinesModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
}

QListView *listBox(QWidget *parent, const QString &name, int left, int top, int width, int height)
{
    return configure(place<QListView>(parent, name, left, top, width, height));
}

void fillListBox(QListView *list, QStringList lines)
{
    static_cast<CardLinesModel *>(list->model())->setLines(std::move(lines));
}

void fillListBox(QListView *list, CardLines lines)
{
    static_cast<CardLinesModel *>(list->model())->setLines(std::move(lines));
}

QStringList listBoxLines(const QListView *list)
{
    return static_cast<const CardLinesModel *>(list->model())->lines();
}
