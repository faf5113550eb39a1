// Every command that writes KF.DAT, cut short by a power cut after each of
// its calls to the disk: every state the disk could be left in is opened as
// the program starts, and must give the cards before the command or the
// cards after it, byte for byte, never a mix, a torn card or half a command.

#include "common/Fixtures.h"
#include "common/RecordingDisk.h"
#include "common/ScriptedPrompter.h"
#include "common/WindowHarness.h"
#include "mainwin/Form1.h"
#include "records/Backups.h"
#include "records/DataFile.h"
#include "records/Session.h"
#include "records/WriteJournal.h"
#include "widgets/AppSetup.h"

#include <QDir>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// What one command does on the window.
using Command = std::function<void()>;

// 12 cards, unsorted, every second one registered for KF. Record 8 lies
// across the first 4 KiB page boundary (bytes 3,808 to 4,351).
std::vector<HorseRec> twelveCards()
{
    // The owner text is the card's number, so a card that ends up in the wrong place or half
    // written differs from its neighbours in more than the name.
    std::vector<HorseRec> cards;
    const QStringList names{u"Nureyev"_s,   u"Bering"_s,  u"Danzig"_s, u"アラジ"_s,
                            u"Caerleon"_s,  u"Zafonic"_s, u"Alydar"_s, u"サンデー"_s,
                            u"Kingmambo"_s, u"Sadler"_s,  u"Halo"_s,   u"Riverman"_s};
    // i counts from 0, so an odd i is an even card number: i = 3 gives card 4, "アラジ" with owner
    // "4", made by kfCard.
    for (int i = 0; i < names.size(); ++i)
        cards.push_back(i % 2 ? kfCard(names[i], QString::number(i + 1))
                              : card(names[i], QString::number(i + 1)));
    return cards;
}

// The running result of one row over its crash states. The loop goes on after a bad state, so one
// run gives the totals, while firstBad keeps the first case for the failure message.
struct Tally
{
    int states = 0;
    int bad = 0;
    int leftovers = 0;
    QString firstBad;
    QStringList leftNames;
};

} // namespace

// Lets a Command travel through a QTest data column and QFETCH. The macro specialises a Qt
// template, so it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Command)

class TestCrashStates : public QObject, protected WindowHarness
{
    Q_OBJECT

private slots:
    void initTestCase() { registerFontSubstitutions(); }
    // QTest runs init() and cleanup() around each data row, so a row starts from a new set-up and
    // not from what the row before it left.
    void init() { setUpWindowTest(); }
    void cleanup() { tearDownWindowTest(); }

    void everyCutGivesTheOldOrTheNewCards_data();
    void everyCutGivesTheOldOrTheNewCards();
    void startSaysOnceWhatItUndid_data();
    void startSaysOnceWhatItUndid();

private:
    // Opens the state as the program starts on it, and says what KF.DAT
    // then holds; `leftover` names the program's temporary files still there.
    QByteArray startOn(const FolderImage &state, QStringList *leftover);
};

// Each state gets a folder of its own, so what a start repairs in one cannot affect the next.
// DatOpen() does the start's work on the data file without a window, and the bytes returned are
// read after it.
QByteArray TestCrashStates::startOn(const FolderImage &state, QStringList *leftover)
{
    QTemporaryDir tmp;
    const QString folder = tmp.path() + u'/';
    // QVERIFY returns without a value and cannot be used in a function that returns one, so a
    // failure here ends the whole run.
    if (!state.writeTo(folder))
        qFatal("cannot write a state");
    LocalDisk disk;
    {
        // The inner scope ends the session before the folder is listed and KF.DAT is read, so both
        // show what is there once it has closed.
        Session s(disk, folder);
        s.DatOpen();
    }
    leftover->clear();
    const QDir dir(folder);
    // Names that may rightly be there after a start. Anything else counts as a leftover, so a
    // command that comes to keep a new permanent file needs its name added here.
    for (const QString &name : dir.entryList(QDir::Files))
        if (name != DataFile::FileName && name != DataFile::SortCopyName && name != u"kelpha.ini"_s
            && name != u"kelpha.lock"_s && name != u"cards.csv"_s)
            leftover->append(name);
    // A finished generation ends in .DAT; one still being written has more after it, as in
    // "KF-20261220-153012-sort.DAT.a1B2c3.part", and is reported. With no backup folder the list
    // is empty.
    for (const QString &name : QDir(folder + Backups::FolderName).entryList(QDir::Files))
        if (!name.endsWith(u".DAT"_s))
            leftover->append(Backups::FolderName + u'/' + name);
    return readFile(folder + DataFile::FileName);
}

// The lambdas are only stored here. They run later in the test function, once start() has made the
// window, so m_w and the boxes must be looked up inside them and not in this function.
void TestCrashStates::everyCutGivesTheOldOrTheNewCards_data()
{
    QTest::addColumn<int>("cards");
    QTest::addColumn<Command>("command");

    QTest::newRow("save of a card across a page boundary") << 12 << Command([this] {
        showCard(8);
        typeInto(box(u"Text2"_s), u"新しい馬主"_s);
        save();
    });
    QTest::newRow("KF mark") << 12 << Command([this] {
        showCard(4);
        typeInto(box(u"Text24"_s), registeredMark);
        save();
    });
    // Seven cards end at byte 3,808: the new one lies across the page boundary.
    QTest::newRow("new card") << 7 << Command([this] {
        click(u"Command6"_s);
        typeInto(box(u"Text1"_s), u"Newcomer"_s);
        save();
    });
    QTest::newRow("delete") << 12 << Command([this] {
        showCard(5);
        // The answer is queued before the trigger, because the question comes up while the command
        // is still running.
        m_prompter->answers = {Prompter::Answer::Yes};
        QVERIFY(trigger(u"M_Delete"_s));
    });
    QTest::newRow("erase every KF mark") << 12 << Command([this] {
        m_prompter->answers = {Prompter::Answer::Yes};
        QVERIFY(trigger(u"M_KfC"_s));
    });
    QTest::newRow("sort") << 12 << Command([this] { QVERIFY(trigger(u"M_Sort"_s)); });
    QTest::newRow("import") << 7 << Command([this] {
        writeFile(dir() + u"cards.csv"_s,
                  u"馬名,馬主名\r\nImport1,csv\r\nImport2,csv\r\nImport3,csv\r\n"_s.toUtf8());
        m_prompter->files = {{dir() + u"cards.csv"_s, 0}};
        m_prompter->answers = {Prompter::Answer::Yes};
        QVERIFY(trigger(u"M_CsvIn"_s));
    });
    QTest::newRow("restore") << 12 << Command([this] {
        // Works on the session's own disk, so that the calls of the restore are recorded like
        // those of the other commands. The file name must match the generation the test function
        // writes.
        Backups backups(m_w->session().disk, dir());
        QVERIFY2(backups.restore(m_w->session(), u"KF-20261219-120000-sort.DAT"_s,
                                 QDateTime(QDate(2026, 12, 20), QTime(9, 0))),
                 qPrintable(backups.errorString()));
    });
}

// Runs the command once on a recording disk, then rebuilds the folder as it could be after each
// number of completed calls and starts on every such state. KF.DAT must then equal the file before
// or after the command, with no temporary file left.
void TestCrashStates::everyCutGivesTheOldOrTheNewCards()
{
    QFETCH(int, cards);
    QFETCH(Command, command);
    std::vector<HorseRec> recs = twelveCards();
    recs.resize(size_t(cards));
    writeRecords(dir(), recs);
    // A backup generation of fewer cards, for the restore.
    QVERIFY(QDir(dir()).mkdir(Backups::FolderName));
    // Five cards are fewer than the 7 or 12 in KF.DAT, so a restore is sure to change the file.
    writeRecords(dir() + Backups::FolderName, std::vector<HorseRec>(recs.begin(), recs.begin() + 5),
                 u"KF-20261219-120000-sort.DAT"_s);

    RecordingDisk disk(dir());
    QVERIFY(start(&disk));
    // Recording begins after start(), so the calls made while the window opens are not among those
    // cut.
    disk.record();
    command();
    // A QVERIFY that fails inside the lambda leaves the lambda alone, so the failure has to be
    // looked for here.
    if (QTest::currentTestFailed())
        return;
    const QByteArray before = disk.start().files.at(DataFile::FileName);
    const QByteArray after = readFile(kfDat());
    // If both images were equal, the comparison below could not tell a finished command from one
    // that never ran.
    QVERIFY2(after != before, "the command changed nothing");
    delete m_w;
    m_w = nullptr;

    Tally t;
    const auto &events = disk.events();
    // k is the number of calls made before the cut. It runs from 0, before the first call, up to
    // and including events.size(), after the last. One k can give several states.
    for (size_t k = 0; k <= events.size(); ++k) {
        for (const FolderImage &state : crashStates(disk.start(), events, k)) {
            ++t.states;
            QStringList leftover;
            const QByteArray got = startOn(state, &leftover);
            if (got != before && got != after) {
                ++t.bad;
                if (t.firstBad.isEmpty())
                    t.firstBad = u"after call %1 of %2: KF.DAT of %3 bytes, names %4"_s.arg(k)
                                     .arg(events.size())
                                     .arg(got.size())
                                     .arg(namesIn(got).join(u','));
            }
            if (!leftover.isEmpty()) {
                ++t.leftovers;
                for (const QString &name : leftover)
                    if (!t.leftNames.contains(name))
                        t.leftNames.append(name);
            }
        }
    }
    // Printed before the checks, so the counts are there for a failing row too.
    qInfo("%s: %zu calls, %d states, %d bad, %d with leftovers", QTest::currentDataTag(),
          events.size(), t.states, t.bad, t.leftovers);
    QVERIFY2(t.bad == 0, qPrintable(t.firstBad));
    QVERIFY2(t.leftovers == 0, qPrintable(t.leftNames.join(u", "_s)));
}

void TestCrashStates::startSaysOnceWhatItUndid_data()
{
    QTest::addColumn<int>("record");  // the card a save wrote: 8 of 8, or 9, a new one; 0: none
    QTest::addColumn<int>("applied"); // bytes of it that reached KF.DAT
    QTest::addColumn<bool>("journalWhole");
    QTest::addColumn<QString>("leftover"); // a temporary file another command left
    QTest::addColumn<QString>("said");
    // Card 8 starts at byte 3,808, so 288 bytes of it end at 4,096, the page boundary: the first
    // page is new and the other 256 bytes are old.
    QTest::newRow("a save cut in the middle of its card")
        << 8 << 288 << true << QString()
        << u"前回ケルファがデータファイル %1 の 8 番のカードを書き込んでいる途中で止まったため、"
           "そのカードを書き込む前の内容に戻しました。"_s;
    // Card 9 would start at 4,352, the end of the eight cards. With 288 bytes of it the file is
    // 4,640 long, and undoing the save means cutting it back to 4,352.
    QTest::newRow("a new card cut short")
        << 9 << 288 << true << QString()
        << u"前回ケルファがデータファイル %1 にカードを追加している途中で止まったため、"
           "追加する前の 8 件に戻しました。"_s;
    QTest::newRow("stopped before the card was written")
        << 8 << 0 << false << QString()
        << u"前回ケルファはデータファイル %1 に書き込む前に止まりました。"
           "データファイルは前回の書き込みの前のままです。"_s;
    QTest::newRow("a restore cut before its rename")
        << 0 << 0 << false << u"~KF-restore-a1B2c3.part"_s
        << u"前回ケルファがバックアップから戻している途中で止まったため、データファイル %1 は"
           "戻す前のままです。"_s;
    QTest::newRow("an import cut before its rename")
        << 0 << 0 << false << u"~KF-import-a1B2c3D4.part"_s
        << u"前回ケルファが CSV から取り込んでいる途中で止まったため、データファイル %1 は"
           "取り込む前のままです。"_s;
    QTest::newRow("a backup cut before its rename")
        << 0 << 0 << false << u"backup/KF-20261220-153012-sort.DAT.a1B2c3.part"_s
        << u"前回ケルファがバックアップを作っている途中で止まったため、作りかけのバックアップを"
           "削除しました。データファイル %1 には手を加えていません。"_s;
}

// A command cut short is said once, in one sentence, as the window starts
// on the cards as they were before it; the next start says nothing.
void TestCrashStates::startSaysOnceWhatItUndid()
{
    QFETCH(int, record);
    QFETCH(int, applied);
    QFETCH(bool, journalWhole);
    QFETCH(QString, leftover);
    QFETCH(QString, said);
    std::vector<HorseRec> recs = twelveCards();
    recs.resize(8);
    writeRecords(dir(), recs);
    const QByteArray before = readFile(kfDat());
    if (record > 0) {
        const qint64 pos = qint64(record - 1) * HorseRec::Size;
        {
            // The journal is begun and never finished, as when the program stops during the write.
            // begin() gets the old size, the position, the new size and the old bytes from there
            // on: for card 8 these are 4,352, 3,808, 4,352 and 544 bytes, for card 9 they are
            // 4,352, 4,352, 4,896 and none.
            WriteJournal journal(m_disk);
            journal.setFolder(dir());
            QVERIFY(journal
                        .begin(before.size(), pos,
                               std::max<qint64>(before.size(), pos + HorseRec::Size),
                               QByteArrayView(before).sliced(std::min<qint64>(pos, before.size())))
                        .ok());
        }
        if (!journalWhole) {
            const QString path = dir() + WriteJournal::FileName;
            // Twenty bytes stand for a journal cut while it was being written; this row has 0
            // bytes applied, so KF.DAT is still the old one.
            writeFile(path, readFile(path).left(20));
        }
        QByteArray torn = before;
        const HorseRec written = card(u"Torn"_s, u"half"_s);
        // Needed for the new card, whose bytes lie past the end. For card 8 the file is long
        // enough and the bytes are replaced in place.
        if (torn.size() < pos + applied)
            torn.resize(pos + applied);
        torn.replace(pos, applied, QByteArray(written.data(), applied));
        writeFile(kfDat(), torn);
    } else {
        QVERIFY(QDir(dir()).mkpath(Backups::FolderName));
        writeFile(dir() + leftover, before.left(1000));
    }

    QVERIFY(start());
    QCOMPARE(m_prompter->asked.size(), 1);
    QCOMPARE(m_prompter->asked.first().icon, Prompter::Icon::Information);
    QCOMPARE(m_prompter->asked.first().text, said.arg(QDir::toNativeSeparators(kfDat())));
    QCOMPARE(label14(), u"1/8"_s);
    QCOMPARE(readFile(kfDat()), before);
    // The exact list also proves that the journal or the temporary file is gone.
    QCOMPARE(QDir(dir()).entryList(QDir::Files), QStringList{u"KF.DAT"_s});
    QCOMPARE(QDir(dir() + Backups::FolderName).entryList(QDir::Files), QStringList());

    delete m_w;
    m_w = nullptr;
    // Drops the first start's message, so the count below is that of the second start alone.
    m_prompter->asked.clear();
    QVERIFY(start());
    QCOMPARE(m_prompter->asked.size(), 0);
}

QTEST_MAIN(TestCrashStates)
#include "tst_crashstates.moc"
