// The main window's paging, new card, sort, delete and erase-all-KF
// commands, and the start-up that takes back the cards of an interrupted sort.

#include "common/FaultyDisk.h"
#include "common/Fixtures.h"
#include "common/ScriptedPrompter.h"
#include "common/WindowHarness.h"
#include "mainwin/Form1.h"
#include "records/DataFile.h"
#include "records/Session.h"
#include "widgets/AppSetup.h"

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QWindow>
#include <qpa/qwindowsysteminterface.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// The name of card n in a numbered file, as Text1 shows it: padded to the
// field's 20 bytes.
QString numbered(int n)
{
    return u"No.%1"_s.arg(n).leftJustified(20);
}

// KF.DAT of `count` cards named No.1, No.2, ... Built from one record whose
// name bytes are patched, so that 32,767 cards take no time.
void writeNumbered(const QString &path, int count, bool withMarks = false)
{
    const HorseRec first = withMarks ? kfCard(QString()) : card(QString());
    QByteArray bytes;
    bytes.reserve(qsizetype(count) * HorseRec::Size);
    for (int n = 1; n <= count; ++n) {
        const QByteArray name = QByteArray("No.") + QByteArray::number(n);
        bytes.append(first.data(), HorseRec::Size);
        bytes.replace((n - 1) * HorseRec::Size, name.size(), name);
    }
    writeFile(path, bytes);
}

// Notes when a posted event reaches it.
class EventProbe : public QObject
{
public:
    bool delivered = false;

protected:
    bool event(QEvent *e) override
    {
        if (e->type() == QEvent::User) {
            delivered = true;
            return true;
        }
        return QObject::event(e);
    }
};

} // namespace

class TestForm1Records : public QObject, protected WindowHarness
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void paging_data();
    void paging();
    void newCardRefusedWhenTheFileIsFull_data();
    void newCardRefusedWhenTheFileIsFull();

    void sort_data();
    void sort();
    void deleteOnThreeCards();
    void deleteAnsweredNo();
    void deleteAnsweredNoAppliesTheRule();
    void deleteOnTheNewCardPosition();
    void deleteWhoseSortFailsKeepsTheCard_data();
    void deleteWhoseSortFailsKeepsTheCard();
    void questionsInARealMessageBox_data();
    void questionsInARealMessageBox();

    void eraseEveryKfMark();
    void eraseIsMadeInTheSortsCopy();
    void eraseWhoseSortFailsKeepsEveryMark();

    void failedSort_data();
    void failedSort();
    void readErrorSaysNothingWasSorted();
    void dataFileThatCannotBeReopened();
    void cardThatCannotBeShownAfterTheSort();
    void waitCursorDuringTheSort_data();
    void waitCursorDuringTheSort();
    void clickQueuedBeforeTheSortWaitsForIt();

    void startupRecovery_data();
    void startupRecovery();
    void startupBesideWhatCannotBeTheCards_data();
    void startupBesideWhatCannotBeTheCards();

    void recordCommandsAfterAnotherProgramChangedTheFile_data();
    void recordCommandsAfterAnotherProgramChangedTheFile();
    void deleteAfterAnotherProgramAddedACard_data();
    void deleteAfterAnotherProgramAddedACard();
    void deleteAfterAnotherProgramPutAnotherCardThere();

private:
    QStringList filesInDir() const { return QDir(dir()).entryList(QDir::Files, QDir::Name); }
    QLineEdit *edit(const char *name) { return find<QLineEdit>(name); }
    bool recordCommandsEnabled();
    bool recordCommandsDisabled();
};

void TestForm1Records::initTestCase()
{
    registerFontSubstitutions();
}

void TestForm1Records::init()
{
    setUpWindowTest();
}

void TestForm1Records::cleanup()
{
    tearDownWindowTest();
}

bool TestForm1Records::recordCommandsEnabled()
{
    return find<QAction>("M_Delete")->isEnabled() && find<QAction>("M_Sort")->isEnabled()
           && find<QAction>("M_KfC")->isEnabled();
}

bool TestForm1Records::recordCommandsDisabled()
{
    return !find<QAction>("M_Delete")->isEnabled() && !find<QAction>("M_Sort")->isEnabled()
           && !find<QAction>("M_KfC")->isEnabled();
}

// ---- Paging and the new card -------------------------------------------------

void TestForm1Records::paging_data()
{
    QTest::addColumn<int>("cards");
    QTest::addColumn<int>("from");
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("to");
    const QString back = u"Command4"_s, previous = u"Command2"_s, next = u"Command3"_s,
                  forward = u"Command5"_s, newCard = u"Command6"_s, menuNew = u"M_Sinki"_s;

    QTest::newRow("empty file: Previous shows record 1") << 0 << 1 << previous << 1;
    QTest::newRow("empty file: Next gives 0, shown as record 1") << 0 << 1 << next << 1;
    QTest::newRow("empty file: Jump back by 0") << 0 << 1 << back << 1;
    QTest::newRow("empty file: Jump forward gives 0, shown as record 1") << 0 << 1 << forward << 1;
    QTest::newRow("empty file: New card is position 1") << 0 << 1 << newCard << 1;

    QTest::newRow("one card: Jump back by 0") << 1 << 1 << back << 1;
    QTest::newRow("one card: Jump forward by 0") << 1 << 1 << forward << 1;
    QTest::newRow("one card: Next stays on the last card") << 1 << 1 << next << 1;
    QTest::newRow("one card: New card") << 1 << 1 << newCard << 2;

    QTest::newRow("ten cards: Previous") << 10 << 5 << previous << 4;
    QTest::newRow("ten cards: Previous stops at 1") << 10 << 1 << previous << 1;
    QTest::newRow("ten cards: Next") << 10 << 5 << next << 6;
    QTest::newRow("ten cards: Next stops at the last card") << 10 << 10 << next << 10;
    QTest::newRow("ten cards: Jump back from 3 stops at 1") << 10 << 3 << back << 1;
    QTest::newRow("ten cards: Jump back from 7 by 5") << 10 << 7 << back << 2;
    QTest::newRow("ten cards: Jump forward from 8 stops at 10") << 10 << 8 << forward << 10;
    QTest::newRow("ten cards: Jump forward from 4 by 5") << 10 << 4 << forward << 9;
    QTest::newRow("ten cards: New card from the menu") << 10 << 3 << menuNew << 11;

    QTest::newRow("998 cards jump by 499: back from 501") << 998 << 501 << back << 2;
    QTest::newRow("998 cards jump by 499: back from 499") << 998 << 499 << back << 1;
    QTest::newRow("998 cards jump by 499: forward from 1") << 998 << 1 << forward << 500;
    QTest::newRow("998 cards jump by 499: forward from 500") << 998 << 500 << forward << 998;
    QTest::newRow("999 cards jump by 20: back from 15") << 999 << 15 << back << 1;
    QTest::newRow("999 cards jump by 20: back from 22") << 999 << 22 << back << 2;
    QTest::newRow("999 cards jump by 20: forward from 1") << 999 << 1 << forward << 21;
    QTest::newRow("999 cards jump by 20: forward from 978") << 999 << 978 << forward << 998;
    QTest::newRow("999 cards jump by 20: forward from 990") << 999 << 990 << forward << 999;

    QTest::newRow("new-card position: Previous goes to the last card")
        << 10 << 11 << previous << 10;
    QTest::newRow("new-card position: Next goes to the last card") << 10 << 11 << next << 10;
    QTest::newRow("new-card position: Jump forward goes to the last card")
        << 10 << 11 << forward << 10;
    QTest::newRow("new-card position: Jump back by 5") << 10 << 11 << back << 6;
    QTest::newRow("new-card position: Jump back by 20") << 999 << 1000 << back << 980;
    QTest::newRow("new-card position: Jump back by 1") << 3 << 4 << back << 3;
    QTest::newRow("new-card position: Jump back by 0 stays") << 1 << 2 << back << 2;
    QTest::newRow("new-card position: New card stays") << 10 << 11 << newCard << 11;

    // 32,767 + 1 and 32,767 + 20 do not fit in 16 bits.
    QTest::newRow("full file: Next from the last card") << 32767 << 32767 << next << 32767;
    QTest::newRow("full file: Jump forward from the last card")
        << 32767 << 32767 << forward << 32767;
    QTest::newRow("full file: Jump forward from 32760") << 32767 << 32760 << forward << 32767;
    QTest::newRow("full file: Jump back from the last card") << 32767 << 32767 << back << 32747;
    QTest::newRow("one below full: New card is 32767") << 32766 << 5 << menuNew << 32767;
    QTest::newRow("one below full: Next from the new card") << 32766 << 32767 << next << 32766;
    QTest::newRow("one below full: Jump forward from the new card")
        << 32766 << 32767 << forward << 32766;
    QTest::newRow("one below full: Jump back from the new card") << 32766 << 32767 << back << 32747;
}

void TestForm1Records::paging()
{
    QFETCH(int, cards);
    QFETCH(int, from);
    QFETCH(QString, command);
    QFETCH(int, to);
    writeNumbered(kfDat(), cards);
    QVERIFY(start());
    if (from != 1)
        showCard(from);
    QCOMPARE(label14(), u"%1/%2"_s.arg(from).arg(cards));

    if (command.startsWith(u"M_"_s))
        QVERIFY(trigger(qPrintable(command)));
    else
        click(qPrintable(command));

    QCOMPARE(m_w->session().CurRec, qint16(to));
    QCOMPARE(label14(), u"%1/%2"_s.arg(to).arg(cards));
    // The new-card position shows an empty card.
    QCOMPARE(edit("Text1")->text(), to <= cards ? numbered(to) : QString());
    QVERIFY(m_prompter->asked.isEmpty());
    QCOMPARE(QFileInfo(kfDat()).size(), qint64(cards) * HorseRec::Size);
}

void TestForm1Records::newCardRefusedWhenTheFileIsFull_data()
{
    QTest::addColumn<QString>("command");
    QTest::newRow("the new-card button") << u"Command6"_s;
    QTest::newRow("the menu command") << u"M_Sinki"_s;
}

void TestForm1Records::newCardRefusedWhenTheFileIsFull()
{
    QFETCH(QString, command);
    writeNumbered(kfDat(), DataFile::MaxRecords);
    QVERIFY(start());
    showCard(5);
    typeInto(edit("Text2"), u"edited"_s);

    if (command.startsWith(u"M_"_s))
        QVERIFY(trigger(qPrintable(command)));
    else
        click(qPrintable(command));

    // Record 32,768 cannot exist: the card on show stays, edits and all.
    QCOMPARE(m_prompter->asked.size(), 1);
    const auto &msg = m_prompter->asked.first();
    QCOMPARE(msg.icon, Prompter::Icon::Warning);
    QVERIFY2(msg.text.contains(u"32767"_s), qPrintable(msg.text));
    QCOMPARE(m_w->session().CurRec, qint16(5));
    QCOMPARE(label14(), u"5/32767"_s);
    QCOMPARE(edit("Text1")->text(), numbered(5));
    QCOMPARE(edit("Text2")->text(), u"edited"_s);
    QCOMPARE(QFileInfo(kfDat()).size(), qint64(DataFile::MaxRecords) * HorseRec::Size);
}

// ---- Sort and delete -------------------------------------------------------------

void TestForm1Records::sort_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("sorted");
    QTest::newRow("blank names dropped, the rest in name order")
        << QStringList{u"Nureyev"_s, QString(), u"Bering"_s, u"  "_s, u"Danzig"_s}
        << QStringList{u"Bering"_s, u"Danzig"_s, u"Nureyev"_s};
    QTest::newRow("down to two cards: the commands stay enabled")
        << QStringList{u"ダンジグ"_s, QString(), u"アーティアス"_s, QString()}
        << QStringList{u"アーティアス"_s, u"ダンジグ"_s};
    QTest::newRow("no named card left")
        << QStringList{QString(), u" "_s, QString()} << QStringList{};
}

void TestForm1Records::sort()
{
    QFETCH(QStringList, names);
    QFETCH(QStringList, sorted);
    std::vector<HorseRec> recs;
    for (const QString &n : names)
        recs.push_back(card(n, u"owner of "_s + n));
    writeRecords(dir(), recs);
    QVERIFY(start());
    showCard(int(names.size()));
    typeInto(edit("Text2"), u"unsaved"_s);
    QVERIFY(recordCommandsEnabled());
    // The edit is dropped once the question about it is answered No.
    m_prompter->replies = {{Prompter::Choice::No}};

    QVERIFY(trigger("M_Sort"));

    QCOMPARE(namesIn(readFile(kfDat())), sorted);
    QCOMPARE(m_w->session().RecCount, qint16(sorted.size()));
    QCOMPARE(m_w->session().CurRec, qint16(1));
    QCOMPARE(label14(), u"1/%1"_s.arg(sorted.size()));
    // Record 1 on show; the unsaved edit is gone.
    const QString first = sorted.value(0);
    QCOMPARE(edit("Text1")->text().trimmed(), first);
    QCOMPARE(edit("Text2")->text().trimmed(), first.isEmpty() ? QString() : u"owner of "_s + first);
    // The sort does not apply the record-command rule.
    QVERIFY(recordCommandsEnabled());
    QCOMPARE(m_prompter->asked.size(), 1);
    QCOMPARE(filesInDir(), QStringList{u"KF.DAT"_s});
    QVERIFY(!QApplication::overrideCursor());
}

void TestForm1Records::deleteOnThreeCards()
{
    const HorseRec c = card(u"Caerleon"_s, u"oc"_s), a = card(u"Alydar"_s, u"oa"_s),
                   b = card(u"Bering"_s, u"ob"_s);
    writeRecords(dir(), {c, a, b});
    QVERIFY(start());
    showCard(2);
    // Edits on screen, dropped (answered No), play no part: the card as
    // stored is deleted.
    typeInto(edit("Text1"), u"Zafonic"_s);
    m_prompter->replies = {{Prompter::Choice::No}};
    m_prompter->answers = {Prompter::Answer::Yes};

    QVERIFY(trigger("M_Delete"));

    QCOMPARE(m_prompter->asked.size(), 2);
    QCOMPARE(m_prompter->asked.last().text, u"現在表示されている 2 番のレコードを削除しますか？"_s);
    QCOMPARE(readFile(kfDat()), cardBytes({b, c}));
    QCOMPARE(m_w->session().RecCount, qint16(2));
    QCOMPARE(label14(), u"1/2"_s);
    QCOMPARE(edit("Text1")->text().trimmed(), u"Bering"_s);
    QVERIFY(recordCommandsDisabled());
}

void TestForm1Records::deleteAnsweredNo()
{
    writeNumbered(kfDat(), 6);
    const QByteArray before = readFile(kfDat());
    QVERIFY(start());
    showCard(5);
    typeInto(edit("Text2"), u"edited"_s);
    // The edit may go (No to the question about it), but the card stays on
    // screen when the delete is answered No.
    m_prompter->replies = {{Prompter::Choice::No}};
    m_prompter->answers = {Prompter::Answer::No};

    QVERIFY(trigger("M_Delete"));

    QCOMPARE(m_prompter->asked.size(), 2);
    const auto &q = m_prompter->asked.last();
    QCOMPARE(q.title, u"削除確認"_s);
    QCOMPARE(q.text, u"現在表示されている 5 番のレコードを削除しますか？"_s);
    QCOMPARE(q.icon, Prompter::Icon::Question);
    QCOMPARE(q.defaultAnswer, Prompter::Answer::No);
    QCOMPARE(readFile(kfDat()), before);
    QCOMPARE(m_w->session().CurRec, qint16(5));
    QCOMPARE(label14(), u"5/6"_s);
    QCOMPARE(edit("Text2")->text(), u"edited"_s);
    QVERIFY(recordCommandsEnabled());
}

void TestForm1Records::deleteAnsweredNoAppliesTheRule()
{
    writeCards(dir(), {u"Danzig"_s, QString(), u"Bering"_s, QString()});
    QVERIFY(start());
    QVERIFY(trigger("M_Sort"));
    // Two cards now, but the sort left the commands as they were.
    QCOMPARE(m_w->session().RecCount, qint16(2));
    QVERIFY(recordCommandsEnabled());
    const QByteArray before = readFile(kfDat());
    m_prompter->answers = {Prompter::Answer::No};

    QVERIFY(trigger("M_Delete"));

    QCOMPARE(readFile(kfDat()), before);
    QVERIFY(recordCommandsDisabled());
}

void TestForm1Records::deleteOnTheNewCardPosition()
{
    const HorseRec c = card(u"Caerleon"_s, u"oc"_s), a = card(u"Alydar"_s, u"oa"_s),
                   b = card(u"Bering"_s, u"ob"_s);
    writeRecords(dir(), {c, a, b});
    QVERIFY(start());
    click("Command6");
    QCOMPARE(label14(), u"4/3"_s);
    m_prompter->answers = {Prompter::Answer::Yes};

    QVERIFY(trigger("M_Delete"));

    // A blank card is written at 4, which the sort does not collect: the
    // three cards come out sorted and unchanged.
    QCOMPARE(m_prompter->asked.first().text,
             u"現在表示されている 4 番のレコードを削除しますか？"_s);
    QCOMPARE(readFile(kfDat()), cardBytes({a, b, c}));
    QCOMPARE(label14(), u"1/3"_s);
    QCOMPARE(edit("Text1")->text().trimmed(), u"Alydar"_s);
    QVERIFY(recordCommandsEnabled());
}

// A delete happens whole or not at all: the card is left out of the sort's
// copy, so when the sort fails before KF.DAT is replaced, KF.DAT is byte for
// byte as it was and the message says the card is kept.
void TestForm1Records::deleteWhoseSortFailsKeepsTheCard_data()
{
    QTest::addColumn<int>("shown");
    QTest::addColumn<QList<int>>("faults"); // op, nth, fault, ...
    QTest::addColumn<QString>("outcome");   // "kept" or "deleted"
    QTest::addColumn<QString>("says");

    using Op = FaultyDisk::Op;
    using F = FaultyDisk::Fault;
    auto fault = [](Op op, int nth, F f = F::Fail) { return QList<int>{int(op), nth, int(f)}; };
    const QString kept = u"カードは削除していません。"_s;
    // After the backup's, every call is the sort's.
    QTest::newRow("the sort's copy cannot be created")
        << 2 << fault(Op::Open, 1) << u"kept"_s << kept;
    QTest::newRow("the sort's copy written short")
        << 2 << fault(Op::Write, 1, F::ShortWrite) << u"kept"_s << kept;
    QTest::newRow("the rename refused") << 2 << fault(Op::Replace, 1) << u"kept"_s << kept;
    QTest::newRow("on the new-card position: no blank card is left behind")
        << 4 << fault(Op::Replace, 1) << u"kept"_s << kept;
    // After the rename the card is gone.
    QTest::newRow("the folder not flushed after the rename: the card is deleted")
        << 2 << fault(Op::SyncFolder, 1) << u"deleted"_s
        << u"並べ替える前のファイルに戻ることがあります。"_s;
}

void TestForm1Records::deleteWhoseSortFailsKeepsTheCard()
{
    QFETCH(int, shown);
    QFETCH(QList<int>, faults);
    QFETCH(QString, outcome);
    QFETCH(QString, says);
    const HorseRec c = card(u"Caerleon"_s, u"oc"_s), a = card(u"Alydar"_s, u"oa"_s),
                   b = card(u"Bering"_s, u"ob"_s);
    writeRecords(dir(), {c, a, b});
    const QByteArray before = readFile(kfDat());
    QVERIFY(start(m_faulty.get()));
    if (shown == 4)
        click("Command6");
    else
        showCard(shown);
    m_prompter->answers = {Prompter::Answer::Yes};
    // Counted from after the backup that delete makes first.
    for (int i = 0; i + 2 < faults.size(); i += 3) {
        const auto op = FaultyDisk::Op(faults[i]);
        m_faulty->inject(op, backupCalls(op) + faults[i + 1], FaultyDisk::Fault(faults[i + 2]));
    }

    QVERIFY(trigger("M_Delete"));

    QCOMPARE(m_prompter->asked.size(), 2);
    const auto &msg = m_prompter->asked.last();
    QCOMPARE(msg.icon, Prompter::Icon::Critical);
    QVERIFY2(msg.text.contains(says), qPrintable(msg.text));
    QVERIFY2(msg.text.contains(u"injected fault"_s), qPrintable(msg.text));
    QCOMPARE(filesInDir(), QStringList{u"KF.DAT"_s});
    if (outcome == u"deleted"_s) {
        QVERIFY2(!msg.text.contains(u"削除していません"_s), qPrintable(msg.text));
        QCOMPARE(readFile(kfDat()), cardBytes({b, c}));
        QCOMPARE(label14(), u"1/2"_s);
        QCOMPARE(edit("Text1")->text().trimmed(), u"Bering"_s);
        return;
    }
    QVERIFY2(msg.text.startsWith(
                 u"カードを並べ替えられませんでした。データファイルは並べ替える前のままです。"_s),
             qPrintable(msg.text));
    QCOMPARE(readFile(kfDat()), before);
    QCOMPARE(m_w->session().RecCount, qint16(3));
    QCOMPARE(label14(), u"1/3"_s);
    QCOMPARE(edit("Text1")->text().trimmed(), u"Caerleon"_s);
    QVERIFY(recordCommandsEnabled());

    // The card is there to see, and a later sort keeps it.
    if (outcome == u"kept"_s) {
        showCard(2);
        QCOMPARE(edit("Text1")->text().trimmed(), u"Alydar"_s);
        QVERIFY(trigger("M_Sort"));
        QCOMPARE(readFile(kfDat()), cardBytes({a, b, c}));
        QCOMPARE(m_prompter->asked.size(), 2);
    }
}

void TestForm1Records::questionsInARealMessageBox_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    QTest::newRow("delete") << u"M_Delete"_s << u"削除確認"_s
                            << u"現在表示されている 5 番のレコードを削除しますか？"_s;
    QTest::newRow("erase every KF mark")
        << u"M_KfC"_s << u"抹消確認"_s << u"ＫＦ登録を全馬抹消しますか？"_s;
}

void TestForm1Records::questionsInARealMessageBox()
{
    QFETCH(QString, command);
    QFETCH(QString, title);
    QFETCH(QString, text);
    writeNumbered(kfDat(), 6, true);
    const QByteArray before = readFile(kfDat());
    QVERIFY(startWithMessageBoxes());
    showCard(5);

    // Answered with Enter: the default answer, which must be No.
    NextMessageBox question([&](QMessageBox *mb) {
        QCOMPARE(mb->windowTitle(), title);
        QCOMPARE(mb->text(), text);
        QCOMPARE(mb->icon(), QMessageBox::Question);
        QCOMPARE(mb->standardButtons(), QMessageBox::Yes | QMessageBox::No);
    });
    QVERIFY(trigger(qPrintable(command)));

    QVERIFY(question.seen());
    QVERIFY(!QApplication::activeModalWidget());
    QCOMPARE(readFile(kfDat()), before);
    QCOMPARE(m_w->session().CurRec, qint16(5));
    QCOMPARE(label14(), u"5/6"_s);
}

// ---- Erase every KF mark ---------------------------------------------------------

void TestForm1Records::eraseEveryKfMark()
{
    const HorseRec c = kfCard(u"Caerleon"_s, u"oc"_s), a = kfCard(u"Alydar"_s, u"oa"_s);
    writeRecords(dir(), {c, kfCard(QString(), u"gone"_s), a, card(u"  "_s, u"gone"_s)});
    QVERIFY(start());
    QVERIFY(recordCommandsEnabled());
    showCard(3);
    QCOMPARE(edit("Text24")->text().trimmed(), registeredMark);
    m_prompter->answers = {Prompter::Answer::Yes};

    QVERIFY(trigger("M_KfC"));

    QCOMPARE(m_prompter->asked.size(), 1);
    const auto &q = m_prompter->asked.first();
    QCOMPARE(q.title, u"抹消確認"_s);
    QCOMPARE(q.text, u"ＫＦ登録を全馬抹消しますか？"_s);
    QCOMPARE(q.icon, Prompter::Icon::Question);
    QCOMPARE(q.defaultAnswer, Prompter::Answer::No);

    // No mark left, the blank-named cards gone, the rest sorted and
    // otherwise as they were.
    std::vector<HorseRec> expected{a, c};
    for (HorseRec &r : expected)
        r.setBlank(Field::KfMark);
    QCOMPARE(readFile(kfDat()), cardBytes(expected));
    QCOMPARE(label14(), u"1/2"_s);
    QCOMPARE(edit("Text1")->text().trimmed(), u"Alydar"_s);
    QCOMPARE(edit("Text24")->text(), QString(14, u' '));
    QCOMPARE(filesInDir(), QStringList{u"KF.DAT"_s});
    // Two cards are left, but the erase leaves the commands as they were.
    QVERIFY(recordCommandsEnabled());
}

void TestForm1Records::eraseIsMadeInTheSortsCopy()
{
    // More cards than a window of the sort's copy goes across; the erase
    // and the sort together flush a handful of times, not once a card, and
    // KF.DAT is never written in place.
    writeNumbered(kfDat(), 5000, true);
    QVERIFY(start(m_faulty.get()));
    m_prompter->answers = {Prompter::Answer::Yes};
    const int writes = m_faulty->calls(FaultyDisk::Op::Write);
    const int syncs = m_faulty->calls(FaultyDisk::Op::Sync);

    QVERIFY(trigger("M_KfC"));

    QVERIFY2(m_faulty->calls(FaultyDisk::Op::Sync) - syncs <= 3,
             qPrintable(QString::number(m_faulty->calls(FaultyDisk::Op::Sync) - syncs)));
    QVERIFY2(m_faulty->calls(FaultyDisk::Op::Write) - writes <= 10,
             qPrintable(QString::number(m_faulty->calls(FaultyDisk::Op::Write) - writes)));
    const QByteArray after = readFile(kfDat());
    QCOMPARE(after.size(), qint64(5000) * HorseRec::Size);
    QStringList names = namesIn(after);
    QStringList inOrder = names;
    inOrder.sort();
    QCOMPARE(names, inOrder);
    QCOMPARE(names.first(), u"No.1"_s);
    QCOMPARE(names.last(), u"No.999"_s);
    for (int n = 1; n <= 5000; ++n) {
        if (recordAt(after, n).text(Field::KfMark) != QString(14, u' '))
            QFAIL(qPrintable(u"record %1 keeps its mark"_s.arg(n)));
    }
    QCOMPARE(m_prompter->asked.size(), 1);
}

// Erase-all whose sort fails has erased nothing: the marks are erased in the
// sort's copy, and the message says so.
void TestForm1Records::eraseWhoseSortFailsKeepsEveryMark()
{
    writeNumbered(kfDat(), 2500, true);
    const QByteArray before = readFile(kfDat());
    QVERIFY(start(m_faulty.get()));
    showCard(7);
    m_prompter->answers = {Prompter::Answer::Yes};
    // The sort's copy, after the backup's writes.
    m_faulty->inject(FaultyDisk::Op::Write, backupCalls(FaultyDisk::Op::Write) + 1,
                     FaultyDisk::Fault::ShortWrite);

    QVERIFY(trigger("M_KfC"));

    QCOMPARE(m_prompter->asked.size(), 2);
    const auto &msg = m_prompter->asked.last();
    QCOMPARE(msg.icon, Prompter::Icon::Critical);
    QVERIFY2(msg.text.startsWith(
                 u"カードを並べ替えられませんでした。データファイルは並べ替える前のままです。"_s),
             qPrintable(msg.text));
    QVERIFY2(msg.text.endsWith(u"ＫＦ登録の抹消は済んでいません。"_s), qPrintable(msg.text));
    QVERIFY2(msg.text.contains(u"injected fault"_s), qPrintable(msg.text));
    QCOMPARE(readFile(kfDat()), before);
    QCOMPARE(filesInDir(), QStringList{u"KF.DAT"_s});

    // The window goes on with the file as it was.
    QCOMPARE(label14(), u"1/2500"_s);
    QCOMPARE(edit("Text24")->text().trimmed(), registeredMark);
}

// ---- A sort that fails -----------------------------------------------------------

void TestForm1Records::failedSort_data()
{
    QTest::addColumn<int>("op");
    QTest::addColumn<int>("fault");
    QTest::addColumn<bool>("replaced");
    QTest::newRow("the rename refused")
        << int(FaultyDisk::Op::Replace) << int(FaultyDisk::Fault::Fail) << false;
    QTest::newRow("the temporary file written short")
        << int(FaultyDisk::Op::Write) << int(FaultyDisk::Fault::ShortWrite) << false;
    QTest::newRow("the temporary file not flushed")
        << int(FaultyDisk::Op::Sync) << int(FaultyDisk::Fault::Fail) << false;
    // The sorted file is in place; only the folder entry may not be on disk.
    QTest::newRow("the folder not flushed after the rename")
        << int(FaultyDisk::Op::SyncFolder) << int(FaultyDisk::Fault::Fail) << true;
}

void TestForm1Records::failedSort()
{
    QFETCH(int, op);
    QFETCH(int, fault);
    QFETCH(bool, replaced);
    const HorseRec c = card(u"Caerleon"_s, u"oc"_s), a = card(u"Alydar"_s, u"oa"_s),
                   b = card(u"Bering"_s, u"ob"_s);
    writeRecords(dir(), {c, a, b});
    const QByteArray before = readFile(kfDat());
    QVERIFY(start(m_faulty.get()));
    showCard(2);
    // The sort's own call, after those of the backup before it.
    m_faulty->inject(FaultyDisk::Op(op), backupCalls(FaultyDisk::Op(op)) + 1,
                     FaultyDisk::Fault(fault));
    bool cursorSetAtMessage = true;
    m_prompter->onPrompt = [&] { cursorSetAtMessage = QApplication::overrideCursor() != nullptr; };

    QVERIFY(trigger("M_Sort"));

    QCOMPARE(m_prompter->asked.size(), 1);
    const auto &msg = m_prompter->asked.first();
    QCOMPARE(msg.icon, Prompter::Icon::Critical);
    QVERIFY2(msg.text.contains(u"injected fault"_s), qPrintable(msg.text));
    QVERIFY(!cursorSetAtMessage);
    QVERIFY(!QApplication::overrideCursor());
    // Every card is still in KF.DAT, and record 1 of it is on show.
    QCOMPARE(readFile(kfDat()), replaced ? cardBytes({a, b, c}) : before);
    QCOMPARE(filesInDir(), QStringList{u"KF.DAT"_s});
    QCOMPARE(m_w->session().RecCount, qint16(3));
    QCOMPARE(label14(), u"1/3"_s);
    QCOMPARE(edit("Text1")->text().trimmed(), replaced ? u"Alydar"_s : u"Caerleon"_s);

    // The window goes on: paging, a save, and a sort once the disk is well.
    click("Command3");
    QCOMPARE(label14(), u"2/3"_s);
    typeInto(edit("Text2"), u"new owner"_s);
    QTest::mouseClick(find<QPushButton>("Command1"), Qt::LeftButton);
    QCOMPARE(recordAt(readFile(kfDat()), 2).text(Field::OwnerName).trimmed(), u"new owner"_s);
    QVERIFY(trigger("M_Sort"));
    QCOMPARE(namesIn(readFile(kfDat())), (QStringList{u"Alydar"_s, u"Bering"_s, u"Caerleon"_s}));
    QCOMPARE(m_prompter->asked.size(), 1);
}

// A read error stops the sort before anything is written; the card that
// cannot be shown afterwards is record 1 of the file as it was, and no
// message speaks of a sorted file.
void TestForm1Records::readErrorSaysNothingWasSorted()
{
    writeCards(dir(), {u"Caerleon"_s, u"Alydar"_s, u"Bering"_s});
    const QByteArray before = readFile(kfDat());
    QVERIFY(start(m_faulty.get()));
    showCard(2);
    // The sort's read of the names, then the read of record 1 to show it.
    const int reads = backupCalls(FaultyDisk::Op::Read);
    m_faulty->inject(FaultyDisk::Op::Read, reads + 1);
    m_faulty->inject(FaultyDisk::Op::Read, reads + 2);

    QVERIFY(trigger("M_Sort"));

    QCOMPARE(m_prompter->asked.size(), 2);
    QVERIFY2(m_prompter->asked[0].text.startsWith(
                 u"カードを並べ替えられませんでした。データファイルは並べ替える前のままです。"_s),
             qPrintable(m_prompter->asked[0].text));
    const QString shown = m_prompter->asked[1].text;
    QVERIFY2(shown.contains(u"1 番のカードを表示できません。"_s), qPrintable(shown));
    QVERIFY2(!shown.contains(u"並べ替えた後"_s), qPrintable(shown));
    QCOMPARE(readFile(kfDat()), before);
}

void TestForm1Records::dataFileThatCannotBeReopened()
{
    writeCards(dir(), {u"Caerleon"_s, u"Alydar"_s, u"Bering"_s});
    const QByteArray before = readFile(kfDat());
    QVERIFY(start(m_faulty.get()));
    // The sort keeps the data file open (through its rename too): it is
    // closed here by hand, for the window to meet a data file that is not
    // open.
    m_w->session().file.close();
    QVERIFY(!m_w->session().file.isOpen());

    // Every command that needs the file says so and changes nothing.
    auto failsWithAMessage = [&](const char *what, const std::function<void()> &command) {
        const qsizetype asked = m_prompter->asked.size();
        command();
        if (m_prompter->asked.size() <= asked
            || m_prompter->asked.last().icon != Prompter::Icon::Critical)
            QTest::qFail(what, __FILE__, __LINE__);
    };
    failsWithAMessage("Next", [&] { click("Command3"); });
    failsWithAMessage("Jump back", [&] { click("Command4"); });
    failsWithAMessage("New card", [&] { click("Command6"); });
    failsWithAMessage("Save", [&] {
        typeInto(edit("Text2"), u"owner"_s);
        QTest::mouseClick(find<QPushButton>("Command1"), Qt::LeftButton);
    });
    // The owner typed for the save is still on screen: each command asks
    // about it first (dropped: No).
    failsWithAMessage("Sort", [&] {
        m_prompter->replies = {{Prompter::Choice::No}};
        trigger("M_Sort");
    });
    failsWithAMessage("Delete", [&] {
        m_prompter->replies = {{Prompter::Choice::No}};
        m_prompter->answers = {Prompter::Answer::Yes};
        trigger("M_Delete");
    });
    failsWithAMessage("Erase every KF mark", [&] {
        m_prompter->replies = {{Prompter::Choice::No}};
        m_prompter->answers = {Prompter::Answer::Yes};
        trigger("M_KfC");
    });
    QVERIFY(m_w->isVisible());
    QCOMPARE(readFile(kfDat()), before);
    QCOMPARE(filesInDir(), QStringList{u"KF.DAT"_s});
}

void TestForm1Records::cardThatCannotBeShownAfterTheSort()
{
    const HorseRec b = card(u"Bering"_s, u"ob"_s), a = card(u"Alydar"_s, u"oa"_s),
                   c = card(u"Caerleon"_s, u"oc"_s);
    writeRecords(dir(), {b, a, c});
    QVERIFY(start(m_faulty.get()));
    // After the backup's reads, the sort reads the file twice (collect,
    // copy); the third read is the display of record 1.
    m_faulty->inject(FaultyDisk::Op::Read, backupCalls(FaultyDisk::Op::Read) + 3);

    QVERIFY(trigger("M_Sort"));

    QCOMPARE(readFile(kfDat()), cardBytes({a, b, c}));
    QCOMPARE(m_prompter->asked.size(), 1);
    QVERIFY2(m_prompter->asked.first().text.contains(u"新しいカードとして追加"_s),
             qPrintable(m_prompter->asked.first().text));
    // Bering is still on screen but record 1 is now Alydar: a save must add
    // Bering again, not write it over Alydar.
    QCOMPARE(edit("Text1")->text().trimmed(), u"Bering"_s);
    QTest::mouseClick(find<QPushButton>("Command1"), Qt::LeftButton);
    const QByteArray after = readFile(kfDat());
    QCOMPARE(namesIn(after), (QStringList{u"Alydar"_s, u"Bering"_s, u"Caerleon"_s, u"Bering"_s}));
    QCOMPARE(after.left(3 * HorseRec::Size), cardBytes({a, b, c}));
}

void TestForm1Records::waitCursorDuringTheSort_data()
{
    QTest::addColumn<QString>("command");
    QTest::newRow("sort") << u"M_Sort"_s;
    QTest::newRow("delete") << u"M_Delete"_s;
    QTest::newRow("erase every KF mark") << u"M_KfC"_s;
}

void TestForm1Records::waitCursorDuringTheSort()
{
    QFETCH(QString, command);
    writeCards(dir(), {u"Caerleon"_s, u"Alydar"_s, u"Bering"_s});
    QVERIFY(start(m_faulty.get()));
    m_prompter->answers = {Prompter::Answer::Yes};

    // Looked at when the sort renames its file over KF.DAT.
    int shape = -1;
    bool pendingEventRan = false;
    EventProbe probe;
    m_faulty->onCall = [&](FaultyDisk::Op op) {
        if (op != FaultyDisk::Op::Replace)
            return;
        const QCursor *c = QApplication::overrideCursor();
        shape = c ? int(c->shape()) : -1;
        pendingEventRan = probe.delivered;
    };
    QCoreApplication::postEvent(&probe, new QEvent(QEvent::User));

    QVERIFY(trigger(qPrintable(command)));
    m_faulty->onCall = nullptr;

    QCOMPARE(shape, int(Qt::WaitCursor));
    QVERIFY(pendingEventRan);
    QVERIFY(!QApplication::overrideCursor());
    QCOMPARE(m_w->session().CurRec, qint16(1));
    QCOMPARE(edit("Text1")->text().trimmed(), u"Alydar"_s);
}

// The sort's one pass of pending events lets the wait cursor show, but no
// user input: a click on Save queued while delete was busy would otherwise
// write the card on show back over the record delete had just blanked, and
// the sort would keep it.
void TestForm1Records::clickQueuedBeforeTheSortWaitsForIt()
{
    const HorseRec c = card(u"Caerleon"_s, u"oc"_s), a = card(u"Alydar"_s, u"oa"_s),
                   b = card(u"Bering"_s, u"ob"_s);
    writeRecords(dir(), {c, a, b});
    m_today = pinnedDay;
    QVERIFY(start());
    showCard(2);
    m_prompter->answers = {Prompter::Answer::Yes};

    // Queued as a platform queues the user's input; a posted QMouseEvent
    // would skip the window system's queue and its filter.
    QWindow *window = m_w->windowHandle();
    QVERIFY(window);
    auto *save = find<QPushButton>("Command1");
    const QPointF at = save->mapTo(m_w, save->rect().center());
    using WSI = QWindowSystemInterface;
    WSI::handleMouseEvent<WSI::AsynchronousDelivery>(window, at, window->mapToGlobal(at),
                                                     Qt::LeftButton, Qt::LeftButton,
                                                     QEvent::MouseButtonPress);
    WSI::handleMouseEvent<WSI::AsynchronousDelivery>(window, at, window->mapToGlobal(at),
                                                     Qt::NoButton, Qt::LeftButton,
                                                     QEvent::MouseButtonRelease);

    QVERIFY(trigger("M_Delete"));

    QCOMPARE(readFile(kfDat()), cardBytes({b, c}));
    QCOMPARE(label14(), u"1/2"_s);

    // Held, not lost: once the command is over the click saves the card now
    // on show, record 1. (The event loop is woken by hand: the pass took the
    // wake-up that came with the click.)
    QAbstractEventDispatcher::instance()->wakeUp();
    QTRY_COMPARE(recordAt(readFile(kfDat()), 1).text(Field::ModDate), pinnedText);
    QCOMPARE(namesIn(readFile(kfDat())), (QStringList{u"Bering"_s, u"Caerleon"_s}));
    QCOMPARE(m_prompter->asked.size(), 1);
}

// ---- Start-up after an interrupted sort ------------------------------------------

void TestForm1Records::startupRecovery_data()
{
    QTest::addColumn<bool>("withKfDat");
    QTest::newRow("KF.DAT missing, the sort's file there") << false;
    QTest::newRow("both there: KF.DAT stands") << true;
}

void TestForm1Records::startupRecovery()
{
    QFETCH(bool, withKfDat);
    const std::vector<HorseRec> sorted{card(u"Alydar"_s, u"oa"_s), card(u"Bering"_s, u"ob"_s)};
    writeRecords(dir(), sorted, u"Addkari.DAT"_s);
    const std::vector<HorseRec> current{card(u"Zafonic"_s, u"oz"_s), card(u"Caerleon"_s, u"oc"_s),
                                        card(u"Danzig"_s, u"od"_s)};
    if (withKfDat)
        writeRecords(dir(), current);

    QVERIFY(start());

    if (withKfDat) {
        QVERIFY(m_prompter->asked.isEmpty());
        QCOMPARE(readFile(kfDat()), cardBytes(current));
        QCOMPARE(readFile(dir() + u"Addkari.DAT"_s), cardBytes(sorted));
        QCOMPARE(label14(), u"1/3"_s);
        QCOMPARE(edit("Text1")->text().trimmed(), u"Zafonic"_s);
        return;
    }
    // Told once; the cards are on show, and no empty KF.DAT stands beside
    // the only copy of them.
    QCOMPARE(m_prompter->asked.size(), 1);
    const auto &msg = m_prompter->asked.first();
    QCOMPARE(msg.icon, Prompter::Icon::Information);
    QVERIFY2(msg.text.contains(QDir::toNativeSeparators(kfDat())), qPrintable(msg.text));
    QVERIFY2(msg.text.contains(u"Addkari.DAT"_s), qPrintable(msg.text));
    QCOMPARE(filesInDir(), QStringList{u"KF.DAT"_s});
    QCOMPARE(readFile(kfDat()), cardBytes(sorted));
    QCOMPARE(label14(), u"1/2"_s);
    QCOMPARE(edit("Text1")->text().trimmed(), u"Alydar"_s);
    QCOMPARE(edit("Text2")->text().trimmed(), u"oa"_s);
}

// A folder where the sorted copy would be is not taken for the cards: the
// user is told what was found and decides whether to start with no cards.
void TestForm1Records::startupBesideWhatCannotBeTheCards_data()
{
    QTest::addColumn<bool>("startEmpty");
    QTest::newRow("answered Yes: an empty KF.DAT beside the folder") << true;
    QTest::newRow("answered No: the program ends, nothing is made") << false;
}

void TestForm1Records::startupBesideWhatCannotBeTheCards()
{
    QFETCH(bool, startEmpty);
    QVERIFY(QDir(dir()).mkdir(u"Addkari.DAT"_s));
    m_prompter->answers = {startEmpty ? Prompter::Answer::Yes : Prompter::Answer::No};

    const bool started = start() != nullptr;

    QCOMPARE(started, startEmpty);
    QCOMPARE(m_prompter->asked.size(), 1);
    const auto &q = m_prompter->asked.first();
    QCOMPARE(q.title, u"ケルファ"_s);
    QCOMPARE(q.icon, Prompter::Icon::Question);
    QCOMPARE(q.defaultAnswer, Prompter::Answer::No);
    QVERIFY2(q.text.startsWith(
                 u"データファイル %1 がありません。"_s.arg(QDir::toNativeSeparators(kfDat()))),
             qPrintable(q.text));
    QVERIFY2(q.text.contains(QDir::toNativeSeparators(dir() + u"Addkari.DAT"_s)),
             qPrintable(q.text));
    QVERIFY2(q.text.contains(u"フォルダーです。"_s), qPrintable(q.text));
    QVERIFY2(
        q.text.endsWith(
            u"\n\n空のデータファイルを作って起動しますか？「いいえ」を選ぶと、ケルファを終了します。"_s),
        qPrintable(q.text));
    QVERIFY(QFileInfo(dir() + u"Addkari.DAT"_s).isDir());
    if (!startEmpty) {
        QVERIFY(!QFileInfo::exists(kfDat()));
        return;
    }
    QCOMPARE(QFileInfo(kfDat()).size(), 0);
    QCOMPARE(label14(), u"1/0"_s);
    QVERIFY(recordCommandsDisabled());
}

// ---- Another program writing to KF.DAT while the window is open ----------------

void TestForm1Records::recordCommandsAfterAnotherProgramChangedTheFile_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("change");        // cards added (or cut off, below 0)
    QTest::addColumn<QStringList>("names"); // KF.DAT afterwards
    QTest::addColumn<QString>("says");

    const QString added = u"ほかのプログラムがデータファイル %1 にカードを追加しました。"_s;
    QTest::newRow("sort after another program added two cards: every card sorted, the user told")
        << u"M_Sort"_s << 2
        << QStringList{u"Alydar"_s, u"Bering"_s, u"Caerleon"_s, u"Other1"_s, u"Other2"_s}
        << added
               + u"件数は 3 件から 5 件になりました。\nファイルにある 5 件のカードをすべて並べ替えます。"_s;
    QTest::newRow("sort after another program cut the last card off: the cards left sorted")
        << u"M_Sort"_s << -1 << QStringList{u"Bering"_s, u"Caerleon"_s}
        << u"ほかのプログラムがデータファイル %1 を短くしました。件数は 3 件から 2 件になりました。"_s;
    QTest::newRow("erase after another program added a marked card: its mark erased as well")
        << u"M_KfC"_s << 1 << QStringList{u"Alydar"_s, u"Bering"_s, u"Caerleon"_s, u"Other1"_s}
        << added
               + u"件数は 3 件から 4 件になりました。\nファイルにある 4 件のカードすべてのＫＦ登録を抹消します。"_s;
    QTest::newRow("sort with the file taken past 32,767: refused with the start-up's words")
        << u"M_Sort"_s << 0 << QStringList()
        << u"データファイル %1 は 32768 件分の大きさがあり、扱える上限の 32767 件を超えています。"_s
           "\n\nカードは並べ替えていません。";
    QTest::newRow("erase with the file taken past 32,767: refused with the start-up's words")
        << u"M_KfC"_s << 0 << QStringList()
        << u"データファイル %1 は 32768 件分の大きさがあり、扱える上限の 32767 件を超えています。"_s
           "\n\nＫＦ登録の抹消は済んでいません。";
}

// The sort and erase-all take the count again before they write: the
// cards another program added are sorted (and erased) with the others, a
// file past the last record number is left alone, and the user is told.
void TestForm1Records::recordCommandsAfterAnotherProgramChangedTheFile()
{
    QFETCH(QString, command);
    QFETCH(int, change);
    QFETCH(QStringList, names);
    QFETCH(QString, says);
    // change 0 stands for a full file that another program takes one past.
    const bool full = change == 0;
    if (full)
        writeNumbered(kfDat(), DataFile::MaxRecords, true);
    else
        writeRecords(dir(), {kfCard(u"Caerleon"_s, u"oc"_s), card(u"Bering"_s, u"ob"_s),
                             kfCard(u"Alydar"_s, u"oa"_s)});
    QVERIFY(start());
    {
        QFile f(kfDat());
        if (change >= 0) {
            QVERIFY(f.open(QIODevice::Append));
            for (int i = 1; i <= std::max(change, 1); ++i) {
                const HorseRec r = kfCard(u"Other%1"_s.arg(i), u"another program"_s);
                QCOMPARE(f.write(r.data(), HorseRec::Size), qint64(HorseRec::Size));
            }
        } else {
            QVERIFY(f.resize(qint64(3 + change) * HorseRec::Size));
        }
    }
    const QByteArray changed = readFile(kfDat());
    if (command == u"M_KfC")
        m_prompter->answers = {Prompter::Answer::Yes};

    QVERIFY(trigger(command));

    QStringList messages;
    for (const auto &a : m_prompter->asked) {
        if (a.icon != Prompter::Icon::Question)
            messages << a.text;
    }
    QCOMPARE(messages.size(), 1);
    QVERIFY2(messages.first().contains(says.arg(QDir::toNativeSeparators(kfDat()))),
             qPrintable(messages.first()));
    if (full) {
        QCOMPARE(readFile(kfDat()), changed);
        QCOMPARE(filesInDir(), QStringList{u"KF.DAT"_s});
        return;
    }
    const QByteArray after = readFile(kfDat());
    QCOMPARE(namesIn(after), names);
    QCOMPARE(m_w->session().RecCount, qint16(names.size()));
    QCOMPARE(label14(), u"1/%1"_s.arg(names.size()));
    // Each card whole; erase-all blanked every mark, the added cards' too.
    for (int n = 1; n <= names.size(); ++n) {
        const HorseRec r = recordAt(after, n);
        const QString name = r.text(Field::HorseName).trimmed();
        const bool other = name.startsWith(u"Other"_s);
        const bool wasMarked = name != u"Bering"_s;
        QCOMPARE(r.text(Field::KfMark).trimmed(),
                 wasMarked && command != u"M_KfC" ? registeredMark : QString());
        QCOMPARE(r.text(Field::OwnerName).trimmed(),
                 other ? u"another program"_s : u"o"_s + name.at(0).toLower());
    }
}

void TestForm1Records::deleteAfterAnotherProgramAddedACard_data()
{
    QTest::addColumn<int>("shown");
    QTest::addColumn<QStringList>("afterSecond");
    QTest::newRow("the card on show: kept until deleted again")
        << 2 << QStringList{u"Alydar"_s, u"Caerleon"_s, u"Other1"_s};
    // The number asked about, one past the count held, is now the card the
    // other program added: deleting it would drop a card nobody has seen.
    QTest::newRow("the new-card position: the card added there is never deleted")
        << 4 << QStringList{u"Alydar"_s, u"Bering"_s, u"Caerleon"_s, u"Other1"_s};
}

// The number in the delete question may no longer stand for the card on
// show once another program has changed the file: nothing is deleted, the
// user is told, and a second delete, from the new count, deletes the card
// on show and only that.
void TestForm1Records::deleteAfterAnotherProgramAddedACard()
{
    QFETCH(int, shown);
    QFETCH(QStringList, afterSecond);
    writeRecords(dir(), {card(u"Caerleon"_s, u"oc"_s), card(u"Bering"_s, u"ob"_s),
                         card(u"Alydar"_s, u"oa"_s)});
    QVERIFY(start());
    showCard(shown);
    {
        QFile f(kfDat());
        QVERIFY(f.open(QIODevice::Append));
        const HorseRec r = card(u"Other1"_s, u"another program"_s);
        QCOMPARE(f.write(r.data(), HorseRec::Size), qint64(HorseRec::Size));
    }
    const QByteArray changed = readFile(kfDat());
    m_prompter->answers = {Prompter::Answer::Yes};

    QVERIFY(trigger("M_Delete"));

    QCOMPARE(m_prompter->asked.size(), 2);
    const auto &msg = m_prompter->asked.last();
    QCOMPARE(msg.icon, Prompter::Icon::Information);
    QVERIFY2(msg.text.contains(u"件数は 3 件から 4 件になりました。\nカードは削除していません。"_s),
             qPrintable(msg.text));
    QCOMPARE(readFile(kfDat()), changed);
    QCOMPARE(filesInDir(), QStringList{u"KF.DAT"_s});
    // The counter shows the new count; the new-card position has moved on.
    const int at = shown == 4 ? 5 : shown;
    QCOMPARE(label14(), u"%1/4"_s.arg(at));

    m_prompter->answers = {Prompter::Answer::Yes};
    QVERIFY(trigger("M_Delete"));
    QCOMPARE(m_prompter->asked.size(), 3);
    QCOMPARE(m_prompter->asked.last().text,
             u"現在表示されている %1 番のレコードを削除しますか？"_s.arg(at));
    QCOMPARE(namesIn(readFile(kfDat())), afterSecond);
}

// Another program sorts KF.DAT its own way while a card is on show: the
// count is the same, but the number in the delete question now holds
// another horse. Nothing is deleted and the user is told; shown again, the
// card is deleted, and only it.
void TestForm1Records::deleteAfterAnotherProgramPutAnotherCardThere()
{
    writeRecords(dir(), {card(u"Caerleon"_s, u"oc"_s), card(u"Bering"_s, u"ob"_s),
                         card(u"Alydar"_s, u"oa"_s)});
    QVERIFY(start());
    showCard(2);
    writeRecords(dir(), {card(u"Alydar"_s, u"oa"_s), card(u"Caerleon"_s, u"oc"_s),
                         card(u"Bering"_s, u"ob"_s)});
    const QByteArray changed = readFile(kfDat());
    m_prompter->answers = {Prompter::Answer::Yes};

    QVERIFY(trigger("M_Delete"));

    QCOMPARE(m_prompter->asked.size(), 2);
    const auto &msg = m_prompter->asked.last();
    QCOMPARE(msg.icon, Prompter::Icon::Information);
    QVERIFY2(msg.text.contains(u"データファイル %1 の 2 番は、ケルファがカードを表示した後で別の"
                               "カードになりました。\nカードは削除していません。"_s.arg(
                                   QDir::toNativeSeparators(kfDat()))),
             qPrintable(msg.text));
    QCOMPARE(readFile(kfDat()), changed);
    QCOMPARE(filesInDir(), QStringList{u"KF.DAT"_s});

    showCard(3);
    m_prompter->answers = {Prompter::Answer::Yes};
    QVERIFY(trigger("M_Delete"));
    QCOMPARE(m_prompter->asked.size(), 3);
    QCOMPARE(namesIn(readFile(kfDat())), (QStringList{u"Alydar"_s, u"Caerleon"_s}));
}

QTEST_MAIN(TestForm1Records)
#include "tst_form1records.moc"
