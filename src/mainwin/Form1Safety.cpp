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
#include <QFileInfo>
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

// What the generations take and what removing the oldest would give, for
// a backup refused for want of room.
QString roomText(const BackupRoom &room)
{
    auto when = [](const BackupGeneration &g) { return g.made.toString(u"yyyy/MM/dd HH:mm:ss"_s); };
    QString text = u"バックアップには %1 ほどの空きが要りますが、%2 しかありません。"_s.arg(
        Backups::sizeText(room.needed + Backups::Slack), Backups::sizeText(room.free));
    if (room.generations == 0)
        return text
               + u"\nバックアップはまだ一つもありません。ほかのファイルを消すなどして、"
                 "ディスクに空きを作って下さい。"_s;
    text += u"\n今あるバックアップ %1 個が、合わせて %2 を使っています。"_s.arg(room.generations)
                .arg(Backups::sizeText(room.generationBytes));
    if (room.oldest.empty())
        return text
               + u"全部消しても空きが足りません。ほかのファイルを消すなどして、"
                 "ディスクに空きを作って下さい。"_s;
    qint64 bytes = 0;
    for (const BackupGeneration &g : room.oldest)
        bytes += std::max<qint64>(0, g.bytes);
    const QString which = room.oldest.size() == 1
                              ? u"%1 に作ったもの"_s.arg(when(room.oldest.front()))
                              : u"%1 から %2 までに作ったもの"_s.arg(when(room.oldest.front()),
                                                                     when(room.oldest.back()));
    return text
           + u"古いものから %1 個（%2、%3）を消すと、バックアップを作れるだけの空きができます。"_s
                 .arg(room.oldest.size())
                 .arg(which, Backups::sizeText(bytes));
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

bool Form1::mayReplaceCard(const QString &question)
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
        question.isEmpty()
            ? u"表示中のカードに保存していない変更があります。\n変更を保存しますか？"_s
            : question,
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
    auto make = [&] {
        const WaitCursor wait;
        return backups.make(m_session.file, cause, m_session.now());
    };
    // The cursor is back before any message shows.
    bool made = make();
    if (!made) {
        const QString failed = notDone + u'\n' + backups.errorString();
        if (!backups.lackOfSpace()) {
            m_prompter.error(this, failed);
        } else if (madeRoom(backups, this, failed)) {
            made = make();
            if (!made)
                m_prompter.error(this, notDone + u'\n' + backups.errorString());
        }
    }
    // An open restore window lists the new generation at once (and no
    // longer those the pruning, or the user, took away), so that what a
    // command just did can be taken back from it.
    if (m_backupWindow && m_backupWindow->isVisible())
        m_backupWindow->fill();
    return made;
}

bool Form1::madeRoom(Backups &backups, QWidget *parent, const QString &failed)
{
    const std::optional<BackupRoom> room = backups.lackOfSpace();
    Q_ASSERT(room);
    const QString told = failed + u"\n\n"_s + roomText(*room);
    if (room->oldest.empty()) {
        m_prompter.error(parent, told);
        return false;
    }
    // Removing generations is never the default: they may hold the one
    // card the user is after.
    if (m_prompter.ask(parent, Prompter::Title,
                       told + u"\n\n古いバックアップを消して、続けますか？"_s, Prompter::Answer::No)
        != Prompter::Answer::Yes)
        return false;
    if (!backups.remove(room->oldest)) {
        m_prompter.error(parent, failed + u'\n' + backups.errorString());
        return false;
    }
    return true;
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

QString Form1::confirmRestore(QWidget *window, Backups &backups, const QString &fileName)
{
    const std::optional<BackupGeneration> g = backups.examine(fileName);
    if (!g || !g->restorable()) {
        m_prompter.error(window, u"このバックアップは壊れているため、戻せません。\n"_s
                                     + QDir::toNativeSeparators(backups.folder() + fileName)
                                     + (g ? u'\n' + g->damage : QString()));
        return QString();
    }
    const QString before =
        g->causes.empty() ? QString() : u"「%1」の前、"_s.arg(Backups::causesText(g->causes));
    const QString which = u"%1 に作ったバックアップ（%2カード %3 件）"_s
                              .arg(g->made.toString(u"yyyy/MM/dd HH:mm:ss"_s), before)
                              .arg(g->cards);
    if (m_prompter.ask(window, u"バックアップから戻す"_s,
                       u"データファイルを、次のバックアップの内容に戻しますか？\n\n"_s + which
                           + u"\n\n今のデータファイルも、戻す前にバックアップとして残します。"_s,
                       Prompter::Answer::No)
        != Prompter::Answer::Yes)
        return QString();
    return which;
}

void Form1::restoreGeneration(const QString &fileName)
{
    Session &s = m_session;
    QWidget *window = m_backupWindow ? static_cast<QWidget *>(m_backupWindow.data()) : this;
    Backups backups(s.disk, s.DataDir);
    const QString which = confirmRestore(window, backups, fileName);
    if (which.isEmpty())
        return;
    // A saved edit goes into the file being replaced: it is kept only in the
    // generation the restore keeps of that file, and the user is told so
    // before and after.
    const bool edited = hasUnsavedEdits();
    if (!mayReplaceCard(u"表示中のカードに保存していない変更があります。\n"
                        "「はい」を選ぶと、変更を今のデータファイルに保存してから戻します。"
                        "保存した変更は、戻す前のデータファイルを残すバックアップにだけ入り、"
                        "戻したデータファイルにはありません。\n変更を保存しますか？"_s))
        return;
    const bool saved = edited && !hasUnsavedEdits();

    bool restored = false;
    bool shown = true;
    auto restore = [&] {
        const WaitCursor wait;
        return backups.restore(s, fileName, s.now());
    };
    restored = restore();
    // No room for the generation of the current file: nothing has changed,
    // and removing old generations (never the chosen one) may make it.
    if (!restored && !backups.replacedDataFile() && backups.lackOfSpace()) {
        if (!madeRoom(backups, window, backups.errorString())) {
            if (m_backupWindow)
                m_backupWindow->fill();
            return;
        }
        restored = restore();
    }
    {
        const WaitCursor wait;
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
        QString keptEdit;
        if (const auto kept = Backups::parseName(QFileInfo(backups.lastMade()).fileName());
            saved && kept)
            keptEdit =
                u"\n\n保存した変更は、%1 に作ったバックアップ（「%2」の前）にあります。"_s.arg(
                    kept->made.toString(u"yyyy/MM/dd HH:mm:ss"_s),
                    Backups::causesText(kept->causes));
        m_prompter.info(this, u"データファイルを、次のバックアップの内容に戻しました。\n\n"_s
                                  + which + keptEdit);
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
