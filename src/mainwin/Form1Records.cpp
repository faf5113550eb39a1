// Form1: paging through the cards, the new card, and the commands that
// rewrite the file as a whole (sort, delete, erase every KF mark).

#include "mainwin/Form1.h"

#include "records/DataSort.h"
#include "widgets/Prompter.h"
#include "widgets/WaitCursor.h"

#include <QAction>
#include <QApplication>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Cards skipped by the jump buttons: 20 from 999 cards on, half the count
// (rounded down) below, so one or no card gives 0.
int jumpStep(int count)
{
    return count >= 999 ? 20 : count / 2;
}

// What the sort command says when it did not sort.
const QString notSorted = u"カードは並べ替えていません。"_s;

} // namespace

void Form1::connectRecordCommands()
{
    connect(Command2, &QPushButton::clicked, this, &Form1::Command2_Click);
    connect(Command3, &QPushButton::clicked, this, &Form1::Command3_Click);
    connect(Command4, &QPushButton::clicked, this, &Form1::Command4_Click);
    connect(Command5, &QPushButton::clicked, this, &Form1::Command5_Click);
    connect(Command6, &QPushButton::clicked, this, &Form1::Command6_Click);
    connect(M_Sinki, &QAction::triggered, this, &Form1::Command6_Click);
    connect(M_Sort, &QAction::triggered, this, &Form1::M_Sort_Click);
    connect(M_Delete, &QAction::triggered, this, &Form1::M_Delete_Click);
    connect(M_KfC, &QAction::triggered, this, &Form1::M_KfC_Click);
}

// Positions are worked out in int and clamped before they are stored:
// CurRec + 1 or CurRec + 20 near 32,767 does not fit in 16 bits.
void Form1::showRecord(int n)
{
    Q_ASSERT(n >= 0 && n <= DataFile::MaxRecords);
    m_session.CurRec = qint16(n);
    Hyoji();
}

// Previous card, never before record 1.
void Form1::Command2_Click()
{
    if (!mayReplaceCard())
        return;
    showRecord(std::max(int(m_session.CurRec) - 1, 1));
}

// Next card, never beyond the last one: from the new-card position it goes
// back to the last card. On an empty file this gives 0, which shows record 1.
void Form1::Command3_Click()
{
    if (!mayReplaceCard())
        return;
    showRecord(std::min(int(m_session.CurRec) + 1, int(m_session.RecCount)));
}

void Form1::Command4_Click()
{
    if (!mayReplaceCard())
        return;
    showRecord(std::max(int(m_session.CurRec) - jumpStep(m_session.RecCount), 1));
}

void Form1::Command5_Click()
{
    if (!mayReplaceCard())
        return;
    showRecord(
        std::min(int(m_session.CurRec) + jumpStep(m_session.RecCount), int(m_session.RecCount)));
}

// The new card, one past the last record; it is appended when saved. With
// the file full its record number would not fit in 16 bits, so it is refused
// and the card on show stays: before the question about edits, and again
// after it, since saving them may have filled the file.
void Form1::Command6_Click()
{
    auto full = [this] {
        if (int(m_session.RecCount) + 1 <= DataFile::MaxRecords)
            return false;
        m_prompter.warning(
            this, u"カードは %1 件までしか登録できません。これ以上新しいカードは作れません。"_s.arg(
                      DataFile::MaxRecords));
        return true;
    };
    if (full() || !mayReplaceCard() || full())
        return;
    const int next = int(m_session.RecCount) + 1;
    showRecord(next);
    // Ready for the new horse's name.
    if (m_shownRec == next)
        Text1->setFocus(Qt::OtherFocusReason);
}

bool Form1::DataSort(const SortEdits &edits, const QString &notDone)
{
    Session &s = m_session;
    QString error;
    bool sorted = false;
    bool shown = true;
    bool replaced = false;
    {
        const WaitCursor wait;
        // One pass of the pending events, so that the cursor is seen to
        // change before the window stops responding. User input waits: a
        // queued click on Save would otherwise run here, while the sort
        // copies the cards, and write a card the sort then leaves behind.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        DataSorter sorter(s, edits);
        sorted = sorter.run();
        replaced = sorter.replaced();
        error = sorter.errorString();
        if (!sorted && !replaced && !notDone.isEmpty())
            error += u'\n' + notDone;
        // The sort may have renumbered the cards.
        shown = showFirstAfterReplace();
    }
    emit cardsChanged();
    // The cursor is back before any message shows.
    if (!sorted && !offerWriteBack(notSorted))
        m_prompter.error(this, error);
    if (!shown)
        m_prompter.error(this, s.file.errorString(),
                         (replaced ? u"並べ替えた後の 1 番のカードを表示できません。"_s
                                   : u"1 番のカードを表示できません。"_s)
                             + u"画面のカードを保存すると、新しいカードとして追加されます。"_s);
    return sorted;
}

bool Form1::showFirstAfterReplace()
{
    Session &s = m_session;
    // Should record 1 fail to show, the boxes keep the old card while its
    // number now belongs to another one: CurRec then falls back to the
    // new-card position, so a save appends it rather than writing it over
    // someone else's card.
    m_shownRec = int(s.RecCount) < DataFile::MaxRecords ? qint16(s.RecCount + 1) : qint16(0);
    // A data file that could not be opened again is closed: every command
    // that reads or writes it then fails with a message of its own.
    if (!s.file.isOpen())
        return true;
    s.CurRec = 1;
    return display();
}

void Form1::M_Sort_Click()
{
    if (!mayReplaceCard())
        return;
    QString changed;
    if (!recountBeforeWriting(notSorted, &changed))
        return;
    if (!changed.isEmpty())
        m_prompter.info(this, changed
                                  + u"\nファイルにある %1 件のカードをすべて並べ替えます。"_s.arg(
                                      m_session.RecCount));
    // A KF.DAT that another program deleted cannot be backed up: its cards,
    // still open here, are offered to be written back instead.
    if (offerWriteBack(notSorted))
        return;
    if (backUpBefore(BackupCause::Sort, u"バックアップを作れないため、並べ替えはしていません。"
                                        "データファイルは元のままです。"_s))
        DataSort();
}

void Form1::M_Delete_Click()
{
    if (!mayReplaceCard())
        return;
    const QString text = u"現在表示されている "_s + QString::number(m_session.CurRec)
                         + u" 番のレコードを削除しますか？"_s;
    if (m_prompter.ask(this, u"削除確認"_s, text, Prompter::Answer::No) == Prompter::Answer::Yes)
        deleteShownRecord();
    // Whatever the answer, and with RecCount as the sort left it.
    applyRecordCommandRule();
}

void Form1::deleteShownRecord()
{
    Session &s = m_session;
    // The number asked about is the one of the count held. When another
    // program has changed the file since, it may now be another card (the
    // new-card position, say, holds one of the cards added), so nothing is
    // deleted and the user asks again from the new count.
    const QString notDeleted = u"カードは削除していません。"_s;
    QString changed;
    if (!recountBeforeWriting(notDeleted, &changed))
        return;
    if (!changed.isEmpty()) {
        m_prompter.info(this, changed + u'\n' + notDeleted
                                  + u"削除するカードを確かめてから、もう一度削除してください。"_s);
        return;
    }
    // The same count, but another program may have put another horse at
    // the number (it sorted the file, say): that card is not deleted.
    if (s.CurRec >= 1 && s.CurRec <= s.RecCount) {
        QString moved;
        if (!shownCardMoved(notDeleted, &moved))
            return;
        if (!moved.isEmpty()) {
            m_prompter.info(this, moved + u'\n' + notDeleted
                                      + u"削除するカードを表示し直してから、もう一度削除して"
                                        "ください。"_s);
            return;
        }
    }
    if (offerWriteBack(notDeleted)
        || !backUpBefore(BackupCause::Delete,
                         u"バックアップを作れないため、カードは削除していません。"
                         "データファイルは元のままです。"_s))
        return;
    // The card as stored is deleted; edits on screen play no part. The
    // sort leaves it out of its copy, so that a delete happens whole or not
    // at all: KF.DAT is never written before the sort replaces it. On the
    // new-card position there is no card to leave out, and it only sorts.
    SortEdits edits;
    edits.deleted = s.CurRec;
    DataSort(edits, notDeleted);
}

// Leaves the record commands as they were, even when the sort shrank the file.
void Form1::M_KfC_Click()
{
    if (!mayReplaceCard())
        return;
    if (m_prompter.ask(this, u"抹消確認"_s, u"ＫＦ登録を全馬抹消しますか？"_s, Prompter::Answer::No)
        != Prompter::Answer::Yes)
        return;
    // Every card of the file, those another program has added included.
    const QString notErased = u"ＫＦ登録の抹消は済んでいません。"_s;
    QString changed;
    if (!recountBeforeWriting(notErased, &changed))
        return;
    if (!changed.isEmpty())
        m_prompter.info(this,
                        changed
                            + u"\nファイルにある %1 件のカードすべてのＫＦ登録を抹消します。"_s.arg(
                                m_session.RecCount));
    if (offerWriteBack(notErased))
        return;
    if (!backUpBefore(BackupCause::EraseKf,
                      u"バックアップを作れないため、ＫＦ登録は抹消していません。"
                      "データファイルは元のままです。"_s))
        return;
    // The marks are erased in the sort's copy: until it replaces KF.DAT,
    // every mark is still there.
    SortEdits edits;
    edits.eraseKf = true;
    DataSort(edits, notErased);
}
