// Form1: the question before edits that were not saved are dropped, the
// backup generation kept before each command that rewrites KF.DAT as a
// whole, and the restore from one of them.

#include "mainwin/Form1.h"

#include "backupwin/frmBackup.h"
#include "records/Backups.h"
#include "records/HorseRec.h"
#include "records/Settings.h"
#include "widgets/Modeless.h"
#include "widgets/Prompter.h"
#include "widgets/WaitCursor.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

using namespace Qt::StringLiterals;

void Form1::createSafetyCommands()
{
    m_settings = std::make_unique<Settings>(m_session.DataDir);

    // In the File menu, by the export: restoring replaces the data file, and
    // the question is about what the commands do with the card on show.
    QAction *dmy1 = M_File->findChild<QAction *>(u"M_Dmy1"_s, Qt::FindDirectChildrenOnly);
    M_Restore = new QAction(u"バックアップから戻す(&B)…"_s, M_File);
    M_Restore->setObjectName(u"M_Restore"_s);
    M_File->insertAction(dmy1, M_Restore);
    // What becomes of edits not saved: one of three, shown as a radio
    // group in a menu of its own.
    M_UnsavedEdits = new QMenu(u"保存していない変更(&K)"_s, M_File);
    M_UnsavedEdits->setObjectName(u"M_UnsavedEdits"_s);
    M_UnsavedEdits->menuAction()->setObjectName(u"M_UnsavedEdits"_s);
    M_File->insertMenu(M_End, M_UnsavedEdits);
    auto *group = new QActionGroup(M_UnsavedEdits);
    auto choice = [&](const QString &name, const QString &caption, Settings::UnsavedEdits edits) {
        auto *a = new QAction(caption, M_UnsavedEdits);
        a->setObjectName(name);
        a->setCheckable(true);
        group->addAction(a);
        M_UnsavedEdits->addAction(a);
        connect(a, &QAction::triggered, this, [this, edits] { setUnsavedEdits(edits); });
        return a;
    };
    M_AskSave = choice(u"M_AskSave"_s, u"確認する(&A)"_s, Settings::UnsavedEdits::Ask);
    M_SaveUnasked =
        choice(u"M_SaveUnasked"_s, u"確認せずに保存する(&S)"_s, Settings::UnsavedEdits::Save);
    M_DropUnasked =
        choice(u"M_DropUnasked"_s, u"確認せずに破棄する(&D)"_s, Settings::UnsavedEdits::Discard);
    showUnsavedEdits();
    QAction *dmy10 = M_File->insertSeparator(M_End);
    dmy10->setObjectName(u"M_Dmy10"_s);

    connect(M_Restore, &QAction::triggered, this, &Form1::M_Restore_Click);
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        if (now && isAncestorOf(now) && !qobject_cast<QPushButton *>(now))
            m_lastBox = now;
    });
}

namespace {

// What a box would store, as far as an edit goes: the save pads every field
// with spaces to its width, so the spaces a box shows after its text are not
// part of it. A letter typed at the end and taken back, or a name typed again
// without the padding the box showed, is no edit.
QString storedPart(const QString &shown)
{
    return withoutPadding(shown).toString();
}

// A command that does not go on leaves the focus where it was before the
// question or the button took it; returns false, for the command to stop.
bool stayOnCard(const QPointer<QWidget> &focus)
{
    if (focus && focus->isVisible() && focus->isEnabled())
        focus->setFocus(Qt::OtherFocusReason);
    return false;
}

} // namespace

// The boxes are compared with what they showed, not with the file.
void Form1::rememberShownCard()
{
    m_shownTexts.clear();
    for (const FieldInfo &f : Fields)
        m_shownTexts.append(storedPart(fieldShownText(f.field)));
}

bool Form1::hasUnsavedEdits() const
{
    if (m_shownTexts.size() != qsizetype(Fields.size()))
        return false;
    for (size_t i = 0; i < Fields.size(); ++i) {
        if (storedPart(fieldShownText(Fields[i].field)) != m_shownTexts.at(qsizetype(i)))
            return true;
    }
    return false;
}

bool Form1::mayReplaceCard()
{
    if (!hasUnsavedEdits())
        return true;
    switch (m_settings->unsavedEdits()) {
    case Settings::UnsavedEdits::Discard:
        // The question off: the commands drop the edits without a word, as
        // they were designed to.
        return true;
    case Settings::UnsavedEdits::Save:
        return saveBeforeReplace(
            m_lastBox, u"馬名のないカードは保存できません。\n馬名を入力するか、ファイル メニューの"
                       "「保存していない変更」で「確認する」を選んで下さい。"_s);
    case Settings::UnsavedEdits::Ask: break;
    }

    const QPointer<QWidget> focus = m_lastBox;
    bool dontAskAgain = false;
    const Prompter::Choice choice = m_prompter.askWithCheckBox(
        this, Prompter::Title,
        u"表示中のカードに保存していない変更があります。\n変更を保存しますか？"_s,
        u"今後この確認をしない"_s, dontAskAgain, Prompter::Choice::Yes);
    if (choice == Prompter::Choice::Cancel)
        return stayOnCard(focus); // the check box goes with the answer it came with
    // Not asked again: what was answered is done from now on.
    if (dontAskAgain)
        setUnsavedEdits(choice == Prompter::Choice::Yes ? Settings::UnsavedEdits::Save
                                                        : Settings::UnsavedEdits::Discard);
    if (choice == Prompter::Choice::No)
        return true;
    return saveBeforeReplace(focus,
                             u"馬名のないカードは保存できません。\n馬名を入力してから保存するか、"
                             "保存しないで続けて下さい。"_s);
}

bool Form1::saveBeforeReplace(const QPointer<QWidget> &focus, const QString &whyNot)
{
    // The save button itself says nothing on a blank name; saving for a
    // command, the user is told why nothing was saved.
    if (isBlankName(Text1->text())) {
        m_prompter.warning(this, whyNot);
        return stayOnCard(focus);
    }
    Command1_Click();
    // A save that failed has told why, and leaves the edits on screen.
    if (hasUnsavedEdits())
        return stayOnCard(focus);
    return true;
}

void Form1::setUnsavedEdits(Settings::UnsavedEdits choice)
{
    // A settings file that cannot be written keeps the choice for this run;
    // the user is told so once, as the choice is made.
    if (!m_settings->setUnsavedEdits(choice) && !m_session.settingsNotWrittenSaid) {
        m_session.settingsNotWrittenSaid = true;
        m_prompter.warning(this,
                           Prompter::paragraphs(m_settings->errorString(), Settings::NotKept));
    }
    showUnsavedEdits();
}

void Form1::showUnsavedEdits()
{
    switch (m_settings->unsavedEdits()) {
    case Settings::UnsavedEdits::Ask: M_AskSave->setChecked(true); break;
    case Settings::UnsavedEdits::Save: M_SaveUnasked->setChecked(true); break;
    case Settings::UnsavedEdits::Discard: M_DropUnasked->setChecked(true); break;
    }
}

bool Form1::backUpBefore(BackupCause cause, const QString &notDone)
{
    Backups backups(m_session.disk, m_session.DataDir);
    bool made = false;
    {
        const WaitCursor wait;
        made = backups.make(m_session.file, cause, m_session.now());
    }
    // The cursor is back before the message shows.
    if (!made)
        m_prompter.error(this, notDone + u'\n' + backups.errorString());
    // An open restore window lists the new generation at once (and no
    // longer one the pruning took away), so that what a command just did
    // can be taken back from it.
    else if (m_backupWindow && m_backupWindow->isVisible())
        m_backupWindow->fill();
    return made;
}

void Form1::M_Restore_Click()
{
    if (!m_backupWindow) {
        m_backupWindow = new frmBackup(m_session, m_prompter, this);
        connect(m_backupWindow, &frmBackup::restoreChosen, this, &Form1::restoreGeneration);
    }
    showModeless(m_backupWindow);
    m_backupWindow->fill();
}

void Form1::restoreGeneration(const QString &fileName)
{
    Session &s = m_session;
    QWidget *window = m_backupWindow ? static_cast<QWidget *>(m_backupWindow.data()) : this;
    Backups backups(s.disk, s.DataDir);
    const std::optional<BackupGeneration> g = backups.examine(fileName);
    if (!g || !g->restorable()) {
        m_prompter.error(window, u"このバックアップは壊れているため、戻せません。\n"_s
                                     + QDir::toNativeSeparators(backups.folder() + fileName)
                                     + (g ? u'\n' + g->damage : QString()));
        return;
    }
    const QString before =
        g->cause == BackupCause::Unknown ? QString() : Backups::causeText(g->cause) + u"の前、"_s;
    const QString which = u"%1 に作ったバックアップ（%2カード %3 件）"_s
                              .arg(g->made.toString(u"yyyy/MM/dd HH:mm:ss"_s), before)
                              .arg(g->cards);
    if (m_prompter.ask(window, u"バックアップから戻す"_s,
                       u"データファイルを、次のバックアップの内容に戻しますか？\n\n"_s + which
                           + u"\n\n今のデータファイルも、戻す前にバックアップとして残します。"_s,
                       Prompter::Answer::No)
        != Prompter::Answer::Yes)
        return;
    if (!mayReplaceCard())
        return;

    bool restored = false;
    bool shown = true;
    {
        const WaitCursor wait;
        restored = backups.restore(s, fileName, s.now());
        // A restore that stopped before its rename changed nothing, the card
        // on screen included.
        if (backups.replacedDataFile())
            shown = showFirstAfterReplace();
    }
    if (backups.replacedDataFile())
        emit cardsChanged();
    // The file may have more or fewer cards now, as after the start-up.
    applyRecordCommandRule();
    if (restored) {
        // Its work is done; the main window shows the cards brought back.
        if (m_backupWindow)
            m_backupWindow->close();
        m_prompter.info(this,
                        u"データファイルを、次のバックアップの内容に戻しました。\n\n"_s + which);
    } else {
        m_prompter.error(window, backups.errorString());
        // The current file may have been kept as a generation before the
        // failure: the list shows it.
        if (m_backupWindow)
            m_backupWindow->fill();
    }
    if (!shown)
        m_prompter.error(this, s.file.errorString(),
                         u"戻した後の 1 番のカードを表示できません。画面のカードを"
                         "保存すると、新しいカードとして追加されます。"_s);
}
