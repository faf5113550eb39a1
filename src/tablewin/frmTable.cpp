/*
 * Shows the cards of the open file in a grid that can be narrowed by typed text, by group or by
 * one horse's progeny, and prints what is shown or saves it as a PDF. The filters go to the card
 * model, which Grid1 displays; the group list beside it is computed from that model's table, so it
 * is refreshed after each reading of the cards. Rows move whenever the model changes, so a
 * selection is carried across as a card identity: selectedCard() before the change, select() after
 * it. Typing and column changes pass through single-shot timers, so a burst of events leads to one
 * action. Column order, widths and hidden state are kept in the settings and also decide what is
 * printed.
 */
#include "tablewin/frmTable.h"

#include "records/Session.h"
#include "records/Settings.h"
#include "tablewin/TablePrint.h"
#include "widgets/AppSetup.h"
#include "widgets/Modeless.h"
#include "widgets/Prompter.h"

#include <QAction>
#include <QBoxLayout>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QHeaderView>
#include <QInputMethodEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QTableView>
#include <QTimer>
#include <QToolButton>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Both grids are built here, so they select, sort and size their rows alike. No model is set yet;
// the callers do that.
QTableView *gridView(QWidget *parent, const QString &name, const QString &accessibleName)
{
    auto *v = new QTableView(parent);
    v->setObjectName(name);
    v->setAccessibleName(accessibleName);
    v->setSelectionBehavior(QAbstractItemView::SelectRows);
    v->setSelectionMode(QAbstractItemView::SingleSelection);
    v->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab leaves the grid for the next control instead of walking from cell to cell.
    v->setTabKeyNavigation(false);
    v->setWordWrap(false);
    v->verticalHeader()->hide();
    // Every row is one line high: the view does not measure 32,767 rows.
    v->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // The height comes from the view's own font, so rows follow a larger face. The four pixels
    // keep the lines apart.
    v->verticalHeader()->setDefaultSectionSize(v->fontMetrics().height() + 4);
    v->horizontalHeader()->setHighlightSections(false);
    v->horizontalHeader()->setSortIndicatorShown(true);
    v->horizontalHeader()->setSectionsMovable(true);
    // A click on a header sorts; no order until the first click.
    v->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    // Enabling sorting sorts at once by the header's current indicator, so the indicator has to be
    // set to no column before this.
    v->setSortingEnabled(true);
    return v;
}

// A label with an access key that moves the focus to `buddy`.
QLabel *buddyLabel(QWidget *parent, const QString &name, const QString &caption, QWidget *buddy)
{
    auto *l = new QLabel(caption, parent);
    l->setObjectName(name);
    l->setBuddy(buddy);
    return l;
}

QPushButton *pushButton(QWidget *parent, const QString &name, const QString &caption,
                        const QString &accessibleName)
{
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(name);
    b->setAccessibleName(accessibleName);
    // Push buttons in a dialog are auto-default unless told otherwise, and Enter in another
    // control could then press one of them.
    b->setAutoDefault(false);
    return b;
}

// Default widths in characters of the list face, by column.
int defaultChars(TableColumn c)
{
    switch (c) {
    case TableColumn::Number: return 6;
    case TableColumn::HorseName: return 12;
    case TableColumn::SexAge: return 5;
    case TableColumn::Sire:
    case TableColumn::DamSire: return 12;
    case TableColumn::OwnerName: return 14;
    case TableColumn::Result: return 8;
    case TableColumn::RegDate:
    case TableColumn::ModDate: return 10;
    default: return 8;
    }
}

} // namespace

// The order of the calls matters: restoreColumns() needs Grid1 with its model, and the signals are
// connected last, so that restoring the columns starts no save.
frmTable::frmTable(Session &session, Prompter &prompter)
    : QDialog(nullptr), m_session(session), m_prompter(prompter)
{
    setObjectName(u"frmTable"_s);
    setWindowTitle(u"カード一覧表"_s);
    // The window deletes itself when closed, so it has to be created with new, and a plain pointer
    // to it is dangling after the close.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    setSizeGripEnabled(true);
    createControls();
    restoreColumns();
    connectControls();
    resize(900, 520);
}

frmTable::~frmTable() = default;

void frmTable::createControls()
{
    m_model = new CardTableModel(this);
    m_groups = new CardGroupsModel(this);

    Text1 = new QLineEdit(this);
    Text1->setObjectName(u"Text1"_s);
    Text1->setAccessibleName(u"絞り込み"_s);
    Text1->setClearButtonEnabled(true);
    Label1 = buddyLabel(this, u"Label1"_s, u"絞り込み(&F):"_s, Text1);
    Check1 = new QCheckBox(u"全角・半角、かな、大文字・小文字を区別しない(&T)"_s, this);
    Check1->setObjectName(u"Check1"_s);
    Check1->setAccessibleName(u"全角・半角、かな、大文字・小文字を区別しない"_s);
    // The search window's choice: one way of finding cards for both.
    Check1->setChecked(Settings(m_session.DataDir).tolerantSearch());

    Combo1 = new QComboBox(this);
    Combo1->setObjectName(u"Combo1"_s);
    Combo1->setAccessibleName(u"グループ"_s);
    Combo1->addItems(groupByCaptions());
    Label2 = buddyLabel(this, u"Label2"_s, u"グループ(&G):"_s, Combo1);

    Command1 = new QToolButton(this);
    Command1->setObjectName(u"Command1"_s);
    Command1->setText(u"列(&C)"_s);
    Command1->setAccessibleName(u"列の表示"_s);
    Command1->setPopupMode(QToolButton::InstantPopup);
    // The menu stays empty here; columnsMenu() fills it each time it is about to open.
    Command1->setMenu(new QMenu(Command1));

    Label3 = new QLabel(this);
    Label3->setObjectName(u"Label3"_s);
    Label3->setTextFormat(Qt::PlainText);
    Command2 = pushButton(this, u"Command2"_s, u"絞り込みを解除(&R)"_s, u"絞り込みを解除"_s);
    // These two belong to the progeny view: showProgeny() shows them, and choosing a grouping or
    // clearing the filter hides them again.
    Label3->hide();
    Command2->hide();

    createGrids();

    Label4 = new QLabel(this);
    Label4->setObjectName(u"Label4"_s);
    Label4->setAccessibleName(u"件数"_s);
    Command3 = pushButton(this, u"Command3"_s, u"印刷(&P)…"_s, u"印刷"_s);
    Command4 = pushButton(this, u"Command4"_s, u"PDF に書き出す(&D)…"_s, u"PDF に書き出す"_s);
    Command5 = pushButton(this, u"Command5"_s, u"閉じる"_s, u"閉じる"_s);

    layOutControls();

    // Starting a running single-shot timer begins its interval again. Dragging a column edge sends
    // many resize signals, yet the columns are saved once, 500 ms after the last of them.
    m_pause = new QTimer(this);
    m_pause->setObjectName(u"pauseTimer"_s);
    m_pause->setSingleShot(true);
    m_pause->setInterval(PauseMs);
    m_saveColumns = new QTimer(this);
    m_saveColumns->setSingleShot(true);
    m_saveColumns->setInterval(500);

    setTabOrder(Text1, Check1);
    setTabOrder(Check1, Combo1);
    setTabOrder(Combo1, Command1);
    setTabOrder(Command1, Command2);
    setTabOrder(Command2, Grid2);
    setTabOrder(Grid2, Grid1);
    setTabOrder(Grid1, Command3);
    setTabOrder(Command3, Command4);
    setTabOrder(Command4, Command5);
}

void frmTable::createGrids()
{
    Splitter1 = new QSplitter(Qt::Horizontal, this);
    Splitter1->setObjectName(u"Splitter1"_s);
    // Children join the splitter in the order they are created, so Grid2 is the left pane, index
    // 0, and Grid1 the right one, index 1. The stretch factors below rely on this.
    Grid2 = gridView(Splitter1, u"Grid2"_s, u"グループの一覧"_s);
    // Its model is given when a grouping is first chosen: most openings
    // show no groups.
    Grid2->hide();
    Grid1 = gridView(Splitter1, u"Grid1"_s, u"カード一覧表"_s);
    Grid1->setModel(m_model);
    Splitter1->setStretchFactor(0, 2);
    Splitter1->setStretchFactor(1, 5);
    const int ch = Grid1->fontMetrics().averageCharWidth();
    for (int c = 0; c < TableColumnCount; ++c) {
        // With an average character 7 pixels wide, a horse name column gets 7 * 12 + 12 = 96
        // pixels. The width is also kept in m_widths, from which saveColumns() writes it.
        m_widths[size_t(c)] = ch * defaultChars(TableColumn(c)) + 12;
        Grid1->setColumnWidth(c, m_widths[size_t(c)]);
    }
}

void frmTable::layOutControls()
{
    auto *top = new QHBoxLayout;
    top->addWidget(Label1);
    top->addWidget(Text1, 1);
    top->addWidget(Check1);
    top->addSpacing(12);
    top->addWidget(Label2);
    top->addWidget(Combo1);
    top->addWidget(Command1);
    auto *filterRow = new QHBoxLayout;
    filterRow->addWidget(Label3, 1);
    filterRow->addWidget(Command2);
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(Label4, 1);
    bottom->addWidget(Command3);
    bottom->addWidget(Command4);
    bottom->addWidget(Command5);
    auto *all = new QVBoxLayout(this);
    all->addLayout(top);
    all->addLayout(filterRow);
    all->addWidget(Splitter1, 1);
    all->addLayout(bottom);
}

void frmTable::connectControls()
{
    // The filters let eventFilter() see composing in the text box, and Enter and Down, before the
    // controls handle them.
    Text1->installEventFilter(this);
    Grid1->installEventFilter(this);
    Grid2->installEventFilter(this);
    connect(Text1, &QLineEdit::textChanged, this, &frmTable::Text1_Change);
    connect(m_pause, &QTimer::timeout, this, &frmTable::applyFilter);
    // The signals clicked and activated come from the user alone. Setting the check box or the
    // combo box from code, as showProgeny() does, therefore runs neither handler.
    connect(Check1, &QCheckBox::clicked, this, &frmTable::Check1_Click);
    connect(Combo1, &QComboBox::activated, this, &frmTable::Combo1_Click);
    connect(Command1->menu(), &QMenu::aboutToShow, this, &frmTable::columnsMenu);
    connect(Command2, &QPushButton::clicked, this, &frmTable::clearKeyFilter);
    connect(Command3, &QPushButton::clicked, this, &frmTable::Command3_Click);
    connect(Command4, &QPushButton::clicked, this, &frmTable::Command4_Click);
    connect(Command5, &QPushButton::clicked, this, &frmTable::close);
    connect(Grid1, &QTableView::doubleClicked, this, &frmTable::openSelected);
    // The counts are refreshed on each model reset, whichever call caused it.
    connect(m_model, &QAbstractItemModel::modelReset, this, &frmTable::showStatus);
    QHeaderView *header = Grid1->horizontalHeader();
    auto later = [this] {
        if (!m_restoring)
            m_saveColumns->start();
    };
    connect(header, &QHeaderView::sectionMoved, this, later);
    connect(header, &QHeaderView::sectionResized, this, [this, later](int logical, int, int size) {
        // A hidden column reads as 0 wide; the width it comes back with is
        // kept here.
        if (size > 0)
            m_widths[size_t(logical)] = size;
        later();
    });
    connect(m_saveColumns, &QTimer::timeout, this, &frmTable::saveColumns);
}

void frmTable::bringForward()
{
    showModeless(this);
}

void frmTable::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    Text1->setFocus();
}

void frmTable::closeEvent(QCloseEvent *event)
{
    // A column change may still be waiting for its timer, which is destroyed with the window, so
    // the columns are saved now.
    saveColumns();
    QDialog::closeEvent(event);
}

// When the file cannot be counted, the session's own count is used instead.
int frmTable::fileCount()
{
    // The file as it is now: the main window tells of a new card as soon as
    // it is written, before it takes the count again.
    return m_session.file.count().value_or(m_session.RecCount);
}

// The card is noted before the reading, because its row may differ afterwards. The groups come
// next, since they are made from the fresh table and may drop the group filter, and only then is
// the card looked up. A failure is reported last, when the grids already agree with the model.
void frmTable::reload()
{
    const CardIdentity card = selectedCard();
    const bool read = m_model->reload(m_session.file, fileCount());
    refreshGroups();
    select(card);
    if (!read)
        tellReadError();
}

void frmTable::tellReadError()
{
    m_prompter.error(this, m_session.file.errorString(),
                     u"カードを読み込めないため、一覧表に表示できませんでした。"_s);
}

// Puts away the other ways of narrowing the list before the progeny filter is set, so that the
// caption in Label3 describes the whole filter.
void frmTable::showProgeny(const QString &name)
{
    // The horse's progeny alone: no group, no text typed before.
    Combo1->setCurrentIndex(0);
    m_groups->setGroups(GroupBy::None, {});
    Grid2->hide();
    {
        // Clearing the text would emit textChanged and start the pause, and the cards would be
        // filtered a second time a moment later.
        const QSignalBlocker quiet(Text1);
        Text1->clear();
    }
    // A pause begun by earlier typing may still be running.
    m_pause->stop();
    m_model->clearKeyFilters();
    if (!m_model->setTextFilter(m_session.file, fileCount(), QString(), SearchMode::Exact))
        tellReadError();
    // The model gets the name as it was passed in; for the caption below, the padding is taken
    // off.
    m_model->setProgenyFilter(name);
    Label3->setText(
        u"「%1」の産駒（父または母（父）が「%1」のカード）"_s.arg(withoutPadding(name).toString()));
    Label3->show();
    Command2->show();
    showStatus();
    if (m_model->shownRows() > 0)
        Grid1->selectRow(0);
}

QString frmTable::statusText() const
{
    return u"%1 件 / 全 %2 件"_s.arg(m_model->shownRows()).arg(m_model->totalRows());
}

void frmTable::showStatus()
{
    QString text = statusText();
    // With a grouping, the status also gives the number of groups and the sum of their uncounted
    // horses: groups with 2, 0 and 3 give 5.
    if (m_groups->groupBy() != GroupBy::None) {
        int notCounted = 0;
        for (int g = 0; g < m_groups->groups(); ++g)
            notCounted += m_groups->group(g).notCounted;
        text += u"　（%1 グループ。戦績が数字でない %2 頭は合計に入れていません）"_s
                    .arg(m_groups->groups())
                    .arg(notCounted);
    }
    Label4->setText(text);
}

// Sees the keys of Text1, Grid1 and Grid2 first. Returning true ends the event here, so Enter does
// not go on to the dialog; everything else reaches the control as usual.
bool frmTable::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == Text1 && event->type() == QEvent::InputMethod) {
        const auto *im = static_cast<QInputMethodEvent *>(event);
        // A preedit string means the input method is still composing, and half-finished kana are
        // not searched for. Once it is empty the pause starts here too, because an abandoned
        // composition may leave the text unchanged and send no textChanged.
        m_composing = !im->preeditString().isEmpty();
        if (m_composing)
            m_pause->stop();
        else
            m_pause->start();
    }
    if (event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (enter && watched == Grid1) {
            openSelected();
            return true;
        }
        if (enter && watched == Grid2) {
            Grid1->setFocus();
            return true;
        }
        if (enter && watched == Text1) {
            // Enter filters at once, without waiting for the pause.
            applyFilter();
            return true;
        }
        // Down leads from the text into the cards, taking the first row when the grid has no
        // current one.
        if (watched == Text1 && key->key() == Qt::Key_Down) {
            Grid1->setFocus();
            if (!Grid1->currentIndex().isValid() && m_model->shownRows() > 0)
                Grid1->selectRow(0);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void frmTable::Text1_Change()
{
    if (!m_composing)
        m_pause->start();
}

// Reached from the pause timer, from Enter and from the check box. The selected card stays
// selected if it passes the new filter; otherwise select() leaves nothing selected.
void frmTable::applyFilter()
{
    // After Enter or a click the pause may still be running and would filter the same text again.
    m_pause->stop();
    // Nothing is lost by leaving here: the end of the composition starts the pause again in
    // eventFilter().
    if (m_composing)
        return;
    const CardIdentity card = selectedCard();
    const bool read =
        m_model->setTextFilter(m_session.file, fileCount(), Text1->text(),
                               Check1->isChecked() ? SearchMode::Tolerant : SearchMode::Exact);
    select(card);
    if (!read)
        tellReadError();
}

void frmTable::Check1_Click()
{
    // The choice is stored even when there is no text; the cards are filtered again only when
    // there is text for it to act on.
    Settings(m_session.DataDir).setTolerantSearch(Check1->isChecked());
    if (!Text1->text().isEmpty())
        applyFilter();
}

// A new grouping starts with no progeny or group filter. refreshGroups() has to run before the
// columns are fitted, since it gives Grid2 its model and the figures to be measured.
void frmTable::Combo1_Click()
{
    Label3->hide();
    Command2->hide();
    m_model->clearKeyFilters();
    refreshGroups();
    Grid2->setVisible(m_groups->groupBy() != GroupBy::None);
    // isHidden() tells Grid2's own state. isVisible() would also be false while the window itself
    // is not shown.
    if (!Grid2->isHidden())
        fitGroupColumns();
    showStatus();
}

void frmTable::fitGroupColumns()
{
    // The figures are read whole: each column of numbers as wide as its
    // header or the largest figure any group has (measured once, from a
    // group made of the largest of each), the names sixteen characters,
    // and the group list as wide as its columns, at most half the window;
    // the cards' table has the rest.
    CardGroup widest;
    // The largest ratio is tracked apart from the other figures, because a ratio worked out from
    // the largest sums need not be one that a group has. A group without a ratio counts as 0.
    double ratio = 0;
    for (const CardGroup &g : m_groups->allGroups()) {
        widest.horses = std::max(widest.horses, g.horses);
        widest.sumA = std::max(widest.sumA, g.sumA);
        widest.sumB = std::max(widest.sumB, g.sumB);
        widest.notCounted = std::max(widest.notCounted, g.notCounted);
        ratio = std::max(ratio, g.ratio().value_or(0));
    }
    const QFontMetrics fm = Grid2->fontMetrics();
    const QFontMetrics header = Grid2->horizontalHeader()->fontMetrics();
    // Room for the padding and the header's sort mark.
    const int pad = 3 * fm.averageCharWidth() + 16;
    for (int c = CardGroupsModel::Horses; c < CardGroupsModel::ColumnCount; ++c) {
        QString text = groupCellText(widest, GroupBy::None, c);
        if (c == CardGroupsModel::Ratio)
            text = QString::number(ratio, 'f', 3);
        const QString caption = m_groups->headerData(c, Qt::Horizontal).toString();
        Grid2->setColumnWidth(
            c, std::max(fm.horizontalAdvance(text), header.horizontalAdvance(caption)) + pad);
    }
    Grid2->setColumnWidth(CardGroupsModel::Name, fm.averageCharWidth() * 16);
    // The columns alone are not the full width: the frame on both sides and the vertical scroll
    // bar need room too.
    int wide = 2 * Grid2->frameWidth() + Grid2->verticalScrollBar()->sizeHint().width();
    for (int c = 0; c < CardGroupsModel::ColumnCount; ++c)
        wide += Grid2->columnWidth(c);
    const int all = Splitter1->width();
    // In a splitter 900 wide, a list needing 380 gets 380, while one needing 520 is held to 450.
    // The cards get the rest less the handle, and max() keeps that from going below 0 in a very
    // narrow splitter.
    const int groups = std::min(wide, all / 2);
    Splitter1->setSizes({groups, std::max(0, all - groups - Splitter1->handleWidth())});
}

void frmTable::showGroupModel()
{
    // setModel() creates a new selection model, so groupChosen can be connected only after it.
    // Leaving early on later calls keeps that connection single.
    if (Grid2->model() == m_groups)
        return;
    Grid2->setModel(m_groups);
    connect(Grid2->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &frmTable::groupChosen);
}

// Rebuilds the group list from the model's table while keeping the chosen group and the sort
// order. The chosen key is read before setGroups() replaces the groups, and the row is looked up
// after sorting, which moves the rows.
void frmTable::refreshGroups()
{
    // A combo box with nothing chosen has index -1, which is taken as the first entry, no
    // grouping.
    const GroupBy by = GroupBy(std::max(0, Combo1->currentIndex()));
    if (by != GroupBy::None)
        showGroupModel();
    // The group chosen stays chosen when the cards are read again.
    QByteArray chosen;
    const QModelIndex current = Grid2->currentIndex();
    // A key is carried over only within the same grouping; one from another grouping would name
    // nothing in the new list.
    if (current.isValid() && m_groups->groupBy() == by)
        chosen = m_groups->group(current.row()).key();
    const QHeaderView *header = Grid2->horizontalHeader();
    const int sortColumn = header->sortIndicatorSection();
    const Qt::SortOrder sortOrder = header->sortIndicatorOrder();
    {
        // Selecting the row again must not run groupChosen() while the list is being rebuilt.
        // Until a grouping has been chosen Grid2 has no selection model; QSignalBlocker accepts
        // the null pointer.
        const QSignalBlocker quiet(Grid2->selectionModel());
        m_groups->setGroups(by, groupCards(m_model->table(), by));
        // The groups arrive unsorted by the header, so its order is applied again. Section -1
        // means that no header has been clicked.
        if (sortColumn >= 0 && sortColumn < CardGroupsModel::ColumnCount)
            m_groups->sort(sortColumn, sortOrder);
        // A null key stands for no chosen group, which is why isNull() is asked here and below.
        const int row = chosen.isNull() ? -1 : m_groups->rowOf(chosen);
        if (row >= 0)
            Grid2->selectRow(row);
    }
    // The chosen group has no cards left. Without this the cards would stay limited to a group
    // that is no longer in the list.
    if (!chosen.isNull() && m_groups->rowOf(chosen) < 0)
        m_model->setGroupFilter(GroupBy::None, {});
    showStatus();
}

// Runs on a change of the current row, so the arrow keys narrow the cards just as a click does.
void frmTable::groupChosen()
{
    const QModelIndex current = Grid2->currentIndex();
    if (!current.isValid() || m_groups->groupBy() == GroupBy::None)
        return;
    const CardIdentity card = selectedCard();
    m_model->setGroupFilter(m_groups->groupBy(), m_groups->group(current.row()).key());
    select(card);
    showStatus();
}

// Ends the progeny view. The selected card is looked up again, since its row changes when the
// other cards come back.
void frmTable::clearKeyFilter()
{
    const CardIdentity card = selectedCard();
    Label3->hide();
    Command2->hide();
    m_model->clearKeyFilters();
    select(card);
    // The button just pressed is hidden now and cannot keep the focus.
    Text1->setFocus();
}

CardIdentity frmTable::selectedCard() const
{
    const QModelIndex current = Grid1->currentIndex();
    // clearSelection() leaves the current index in place, so a valid index alone does not mean a
    // selected card. Without the second test, a card that select() had just let go would be taken
    // as selected.
    if (!current.isValid() || !Grid1->selectionModel()->isRowSelected(current.row()))
        return {};
    return m_model->table().identity(m_model->tableRow(current.row()));
}

// Goes from identity to table row to view row. A card may be missing from the table, or be in it
// but filtered out; either way the selection is cleared, so no other card looks chosen.
void frmTable::select(const CardIdentity &card)
{
    const std::optional<int> row = m_model->table().find(card);
    const int at = row ? m_model->viewRow(*row) : -1;
    if (at < 0) {
        Grid1->clearSelection();
        return;
    }
    Grid1->selectRow(at);
    Grid1->scrollTo(m_model->index(at, 0));
}

// Opens the card by its record number, on Enter or a double click. If the record no longer
// matches, the cards are read again and the card is looked for once more by identity, as it may
// now be in another record.
void frmTable::openSelected()
{
    const CardIdentity card = selectedCard();
    if (card.isNull())
        return;
    const int row = m_model->tableRow(Grid1->currentIndex().row());
    const int n = CardTable::recordOf(row);
    // Another program may have written KF.DAT since it was read: the record
    // is opened only while it still holds the card shown.
    HorseRec rec;
    // The count is tested first, so that a record past the end of a file that has become shorter
    // is not read.
    if (n <= fileCount() && m_session.file.read(n, rec) && m_model->table().holds(row, rec)) {
        emit cardChosen(qint16(n));
        return;
    }
    reload();
    const std::optional<int> now = m_model->table().find(card);
    // The record is compared again after the reload, because the file can change between that
    // reading and this one.
    if (now && m_session.file.read(CardTable::recordOf(*now), rec)
        && m_model->table().holds(*now, rec)) {
        emit cardChosen(qint16(CardTable::recordOf(*now)));
        return;
    }
    m_prompter.info(this, u"選んだカードは KF.DAT にもうありません。一覧表を読み直しました。"_s);
}

// ---- Columns -----------------------------------------------------------------

void frmTable::restoreColumns()
{
    // What cannot be read is left as it was: an unknown name, a width that
    // is no number, a column named twice.
    QHeaderView *header = Grid1->horizontalHeader();
    m_restoring = true;
    int visual = 0;
    std::array<bool, TableColumnCount> placed{};
    for (const QString &entry : Settings(m_session.DataDir).tableColumns()) {
        // An entry is a column's key, with a leading minus if hidden and a colon before the width:
        // -key:80 is a hidden column 80 wide. saveColumns() writes the same form.
        QStringView e(entry);
        const bool hidden = e.startsWith(u'-');
        if (hidden)
            e = e.sliced(1);
        const qsizetype colon = e.indexOf(u':');
        const auto column = tableColumnByKey(colon < 0 ? e : e.first(colon));
        if (!column || placed[size_t(*column)])
            continue;
        const int logical = int(*column);
        placed[size_t(logical)] = true;
        // Each accepted entry takes the next place from the left, and columns not named drift
        // right in their old order: A B C D with the entries C, A becomes C A B D.
        header->moveSection(header->visualIndex(logical), visual++);
        bool ok = false;
        // Without a colon ok stays false, so the column keeps its default width.
        const int width = colon < 0 ? 0 : e.sliced(colon + 1).toInt(&ok);
        if (ok && width >= 16 && width <= 2000) {
            header->resizeSection(logical, width);
            // The resize signal is not connected yet while the window is being built, so the width
            // has to be noted here as well.
            m_widths[size_t(logical)] = width;
        }
        // Every column may be hidden but the last one shown.
        header->setSectionHidden(logical,
                                 hidden && header->hiddenSectionCount() < TableColumnCount - 1);
    }
    m_restoring = false;
}

// Writes the columns from left to right as they stand on the screen, since restoreColumns() takes
// the places from the order of the entries.
void frmTable::saveColumns()
{
    // A direct call, from the menu or on closing, makes a waiting save needless.
    m_saveColumns->stop();
    const QHeaderView *header = Grid1->horizontalHeader();
    QStringList entries;
    for (int visual = 0; visual < TableColumnCount; ++visual) {
        const int logical = header->logicalIndex(visual);
        // The width comes from m_widths because a hidden section would give 0, and the column
        // would lose its width by the next opening.
        const QString name = QLatin1StringView(tableColumnInfo(logical).key) + u':'
                             + QString::number(m_widths[size_t(logical)]);
        entries.append(header->isSectionHidden(logical) ? u'-' + name : name);
    }
    Settings settings(m_session.DataDir);
    // Settings that already hold these entries are not written again.
    if (settings.tableColumns() != entries)
        settings.setTableColumns(entries);
}

void frmTable::columnsMenu()
{
    QMenu *menu = Command1->menu();
    // The menu is built anew for each opening, because columns may have been dragged to other
    // places. Clearing it deletes the old actions and their connections with them.
    menu->clear();
    QHeaderView *header = Grid1->horizontalHeader();
    for (int visual = 0; visual < TableColumnCount; ++visual) {
        const int logical = header->logicalIndex(visual);
        QAction *a = menu->addAction(QString::fromUtf16(tableColumnInfo(logical).caption));
        a->setObjectName(u"Column_"_s + QLatin1StringView(tableColumnInfo(logical).key));
        a->setCheckable(true);
        // The mark is set before the connection is made, so filling the menu hides and saves
        // nothing.
        a->setChecked(!header->isSectionHidden(logical));
        connect(a, &QAction::toggled, this, [this, header, logical](bool on) {
            // The last column shown stays.
            if (!on && header->hiddenSectionCount() >= TableColumnCount - 1)
                return;
            header->setSectionHidden(logical, !on);
            // Hiding or showing has also started the save timer through the resize signal; this
            // call stops it and saves at once.
            saveColumns();
        });
    }
}

// ---- Print and PDF -------------------------------------------------------------

PrintJob frmTable::printJob() const
{
    // Gathers what the window shows: the filters go into the title, and hidden columns are left
    // out. The groups, if shown, come before the cards.
    PrintJob job;
    job.title = u"カード一覧表"_s;
    if (!Label3->isHidden())
        job.title += u"　"_s + Label3->text();
    if (!Text1->text().isEmpty())
        job.title += u"　絞り込み「%1」"_s.arg(Text1->text());
    job.date = m_session.today().toString(u"yyyy/MM/dd"_s);
    if (!Grid2->isHidden() && m_groups->groupBy() != GroupBy::None) {
        PrintTable groups;
        // The cell function outlives this method, so it shares ownership of a copy of the groups.
        // Copying the function then copies a pointer, not the list.
        auto g = std::make_shared<const std::vector<CardGroup>>(m_groups->allGroups());
        const GroupBy by = m_groups->groupBy();
        const QHeaderView *h = Grid2->horizontalHeader();
        std::vector<int> columns;
        for (int v = 0; v < CardGroupsModel::ColumnCount; ++v) {
            const int logical = h->logicalIndex(v);
            if (h->isSectionHidden(logical))
                continue;
            // Maps a printed column to the grid's logical one. With the visual order 2, 0, 1 and
            // column 0 hidden, this holds 2, 1, so printed column 1 reads logical column 1.
            columns.push_back(logical);
            groups.headers << m_groups->headerData(logical, Qt::Horizontal).toString();
            groups.right.push_back(logical != CardGroupsModel::Name);
        }
        groups.rows = int(g->size());
        groups.cell = [g, by, columns](int row, int c) {
            return groupCellText((*g)[size_t(row)], by, columns[size_t(c)]);
        };
        job.tables.push_back(std::move(groups));
    }
    PrintTable cards;
    const QHeaderView *h = Grid1->horizontalHeader();
    std::vector<TableColumn> columns;
    for (int v = 0; v < TableColumnCount; ++v) {
        const int logical = h->logicalIndex(v);
        if (h->isSectionHidden(logical))
            continue;
        const TableColumnInfo &info = tableColumnInfo(logical);
        columns.push_back(info.column);
        cards.headers << QString::fromUtf16(info.caption);
        cards.right.push_back(info.order == ColumnOrder::Record || info.order == ColumnOrder::Value
                              || info.order == ColumnOrder::Result);
    }
    // The pages are made from a copy of what is shown: a command of the
    // main window may read the cards again meanwhile.
    auto shown = std::make_shared<const CardTable>(m_model->table());
    // The rows in their filtered and sorted order, as numbers into the table. If it holds 5, 2,
    // the first printed row is table row 5.
    auto rows = std::make_shared<const std::vector<int>>(m_model->shownOrder());
    cards.rows = int(rows->size());
    // The column list is captured by copy, so it can still be counted below for the orientation.
    cards.cell = [shown, rows, columns](int row, int c) {
        return shown->columnText((*rows)[size_t(row)], columns[size_t(c)]);
    };
    // A few columns fit across a page held upright; more need it on its side.
    job.landscape = columns.size() > 6;
    job.tables.push_back(std::move(cards));
    return job;
}

void frmTable::Command3_Click()
{
    // The preview paints from this job whenever it needs pages. The temporary lasts until the call
    // returns, which is after the preview is closed.
    printWithPreview(this, printJob());
}

void frmTable::Command4_Click()
{
    // The file name is joined straight to DataDir, which therefore has to end in a separator. It
    // is only where the dialog starts; the user chooses the final path.
    exportPdf(this, m_prompter, m_session.disk, m_session.DataDir + u"カード一覧表.pdf"_s,
              printJob());
}
