/*
 * Builds the window that lists backup generations and reports which one the user picks; it
 * restores nothing itself. The constructor lays out the controls and wires the signals but leaves
 * the list empty, so fill must run before there is anything to choose. Each row carries its file
 * name and damage text as hidden item data, which showSelected and Command1_Click read back from
 * the selected row. A choice leaves through the restoreChosen signal, and the window stays open
 * after it.
 */
#include "backupwin/frmBackup.h"

#include "records/Backups.h"
#include "records/Session.h"
#include "widgets/AppSetup.h"
#include "widgets/Place.h"
#include "widgets/Prompter.h"
#include "widgets/Twips.h"

#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>

namespace {

// The columns of List1 and their widths in twips.
enum Column { Made, Cards, Cause, State };
// Indexed by Column, so both must keep the same order. The widths add up to 6780 twips, within the
// 6960 of List1.
const int columnWidths[] = {2040, 1080, 2520, 1140};

// The file name of a line and why it cannot be restored, kept with it.
constexpr int FileNameRole = Qt::UserRole;
// Item data is kept per column: the file name is stored under Made and this under State, and
// readers must use the same pairs.
constexpr int DamageRole = Qt::UserRole + 1;

} // namespace

frmBackup::frmBackup(Session &session, Prompter &prompter, QWidget *parent)
    // A fixed single border with a close button, no maximise.
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                          | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint
                          | Qt::MSWindowsFixedSizeDialogHint),
      m_session(session), m_prompter(prompter)
{
    setObjectName(QStringLiteral("frmBackup"));
    setWindowTitle(QStringLiteral("バックアップから戻す"));
    // Closing discards the window; the next one lists the folder afresh.
    setAttribute(Qt::WA_DeleteOnClose);
    setFont(designFont(PGothicFamily, 9));
    // Positions below are in twips with a margin of 120: List1 spans 120 + 6960 + 120 = 7200, and
    // Command2 ends at 5865 + 1215 = 7080.
    setFixedSize(px(7200), px(4080));

    Label1 =
        label(this, QStringLiteral("Label1"),
              QStringLiteral("戻すバックアップを選んで下さい（新しい順）"), 120, 120, 6960, 240);

    List1 = place<QTreeWidget>(this, QStringLiteral("List1"), 120, 420, 6960, 2400);
    List1->setColumnCount(4);
    List1->setHeaderLabels({QStringLiteral("作成日時"), QStringLiteral("カード数"),
                            QStringLiteral("どのコマンドの前か"), QStringLiteral("状態")});
    List1->setRootIsDecorated(false);
    List1->setItemsExpandable(false);
    List1->setUniformRowHeights(true);
    List1->setSelectionMode(QAbstractItemView::SingleSelection);
    List1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Rows must stay in the order backups.list() gives them, because fill selects row 0 as the
    // newest.
    List1->setSortingEnabled(false);
    List1->header()->setSectionsMovable(false);
    List1->header()->setSectionResizeMode(QHeaderView::Fixed);
    for (int c = 0; c < 4; ++c)
        List1->setColumnWidth(c, px(columnWidths[c]));
    nameControl(List1, QStringLiteral("バックアップの一覧"), Label1);

    // Two lines for the state of the chosen generation: a damaged one says why.
    Label2 = label(this, QStringLiteral("Label2"), QString(), 120, 2940, 6960, 480);
    Label2->setWordWrap(true);
    Label2->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    Command1 =
        button(this, QStringLiteral("Command1"), QStringLiteral("戻す"), 4440, 3540, 1215, 375);
    Command1->setDefault(true);
    Command2 =
        button(this, QStringLiteral("Command2"), QStringLiteral("閉じる"), 5865, 3540, 1215, 375);

    connect(Command1, &QPushButton::clicked, this, &frmBackup::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &frmBackup::close);
    connect(List1, &QTreeWidget::itemSelectionChanged, this, &frmBackup::showSelected);
    // A double-click does not pass through the button, so it reaches the slot even while Command1
    // is disabled.
    connect(List1, &QTreeWidget::itemDoubleClicked, this, &frmBackup::Command1_Click);
}

void frmBackup::fill()
{
    List1->clear();
    Backups backups(m_session.disk, m_session.DataDir);
    const ResultOf<std::vector<BackupGeneration>> generations = backups.list();
    if (generations) {
        for (const BackupGeneration &g : *generations) {
            auto *item = new QTreeWidgetItem(List1);
            item->setData(Made, FileNameRole, g.fileName);
            item->setText(Made, g.made.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")));
            item->setText(Cards, g.restorable() ? QStringLiteral("%1 件").arg(g.cards) : QString());
            item->setTextAlignment(Cards, Qt::AlignRight | Qt::AlignVCenter);
            // Every command that found the file as it holds it.
            item->setText(Cause, Backups::causesText(g.causes));
            item->setToolTip(Cause, item->text(Cause));
            item->setText(State, g.restorable() ? QStringLiteral("戻せます")
                                                : QStringLiteral("壊れています"));
            // showSelected goes by whether this text is empty, not by restorable().
            item->setData(State, DamageRole, g.damage);
            item->setToolTip(State, g.damage);
        }
    }
    if (List1->topLevelItemCount() > 0)
        List1->setCurrentItem(List1->topLevelItem(0));
    // Called directly because an empty list may cause no selection change, and the button and
    // label would then keep their earlier state.
    showSelected();
    if (!generations)
        m_prompter.error(this, backups.errorString());
}

void frmBackup::showSelected()
{
    const QList<QTreeWidgetItem *> selected = List1->selectedItems();
    // Selection alone decides: a damaged row enables the button too.
    Command1->setEnabled(!selected.isEmpty());
    // Tested before the empty selection, since an empty list has no selection either and its
    // explanation would never appear.
    if (List1->topLevelItemCount() == 0) {
        Label2->setText(
            QStringLiteral("バックアップはまだありません。ソート・削除・KF登録馬全抹消・"
                           "CSV からの取り込みの前に作られます。"));
        return;
    }
    if (selected.isEmpty()) {
        Label2->clear();
        return;
    }
    const QString damage = selected.first()->data(State, DamageRole).toString();
    Label2->setText(damage.isEmpty()
                        ? QStringLiteral("データファイルをこのバックアップの内容に戻します。"
                                         "今のデータファイルもバックアップとして残ります。")
                        : damage);
}

void frmBackup::Command1_Click()
{
    const QList<QTreeWidgetItem *> selected = List1->selectedItems();
    if (selected.isEmpty())
        return;
    emit restoreChosen(selected.first()->data(Made, FileNameRole).toString());
}
