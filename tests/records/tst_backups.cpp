// The backup generations: each a byte-for-byte copy of KF.DAT made before a
// command that rewrites it, the newest ten kept, damaged ones recognised and
// refused, and the restore that puts a copy of one in KF.DAT's place. A
// failure at any step leaves KF.DAT, and every complete generation, as they
// were.
#include "common/FaultyDisk.h"
#include "common/Fixtures.h"
#include "records/Backups.h"
#include "records/DataFile.h"
#include "records/Session.h"
#include "records/SortFixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// The name aside, this is 15:30:12, which is why the expected file names below carry
// 20261220-153012. It has whole seconds, and tests that need a later moment add to it.
const QDateTime noon(QDate(2026, 12, 20), QTime(15, 30, 12));

// Lists hidden files as well, so a leftover temporary file cannot escape a comparison, and sorts
// by name so that the order is fixed. Subfolders are left out, and a folder that does not exist
// gives an empty list.
QStringList filesIn(const QString &dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// A KF.DAT whose cards say which state of the file they are: the first
// card's owner is `state`.
QByteArray fileInState(int state, int cards = 3)
{
    // The cards share one name and only the owner of the first tells states apart. `cards` must be
    // at least 1, because recs[0] is written without a check. Three cards make 3 * 544 = 1632
    // bytes.
    std::vector<HorseRec> recs = numberedCards(QStringList(cards, u"Card"_s));
    recs[0].setText(Field::OwnerName, u"state %1"_s.arg(state));
    return cardBytes(recs);
}

} // namespace

class TestBackups : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void generationIsTheFileByteForByte_data();
    void generationIsTheFileByteForByte();
    void generationsWithinOneSecondAreNumbered();
    void theEleventhGenerationRemovesTheOldest();
    void aClockSetBackNeverRemovesTheNewGeneration();
    void failedBackupLeavesNothingBehind_data();
    void failedBackupLeavesNothingBehind();
    void noBackupOfAFileThatIsNoLongerKfDat();
    void leftoversOfInterruptedWorkAreRemoved();
    void identicalFileKeepsNoNewGeneration_data();
    void identicalFileKeepsNoNewGeneration();
    void anEmptyFileIsNeverKept();
    void sortsNeverPushOutTheGenerationBeforeAnotherCommand_data();
    void sortsNeverPushOutTheGenerationBeforeAnotherCommand();
    void lackOfSpaceSaysWhatTheGenerationsTake_data();
    void lackOfSpaceSaysWhatTheGenerationsTake();

    void namesOfGenerations_data();
    void namesOfGenerations();
    void listShowsDamage_data();
    void listShowsDamage();
    void unreadableFolder();

    void restoreGivesBackTheChosenFile();
    void tryingEveryGenerationInTurnRemovesNone();
    void restoresKeptApartUntilTheNextCommand();
    void restoringTheGenerationKfDatAlreadyIs();
    void restoreRefusesADamagedGeneration();
    void failedRestoreKeepsTheOldFile_data();
    void failedRestoreKeepsTheOldFile();

private:
    QString dir() const { return m_tmp->path() + u'/'; }
    QString kfDat() const { return dir() + u"KF.DAT"_s; }
    QString folder() const { return dir() + u"backup/"_s; }
    // KF.DAT with `bytes`, opened by a fresh session on the faulty disk.
    Session &open(const QByteArray &bytes);
    // Rewrites the open file in place, as a save would.
    void rewrite(const QByteArray &bytes);
    // The path of the generation whose name says it was made at `made`,
    // whatever commands its name lists; empty when there is none.
    QString madeAt(const QDateTime &made) const;

    // The three members depend on each other in this order: the session is built on the disk and
    // works on files in the folder. Declared this way, they are also destroyed in reverse.
    std::unique_ptr<QTemporaryDir> m_tmp;
    std::unique_ptr<FaultyDisk> m_disk;
    std::unique_ptr<Session> m_session;
};

void TestBackups::init()
{
    m_tmp = std::make_unique<QTemporaryDir>();
    QVERIFY(m_tmp->isValid());
    m_disk = std::make_unique<FaultyDisk>();
}

void TestBackups::cleanup()
{
    // The session goes first because it was built on *m_disk and has KF.DAT open. The disk
    // follows, and the folder is removed last.
    m_session.reset();
    m_disk.reset();
    // Gives the owner full access to the backup folder again before the temporary folder is
    // removed, since a folder that cannot be read or entered could not be emptied.
    if (QFileInfo::exists(folder()))
        QFile::setPermissions(folder(), QFileDevice::Permissions(0x7700));
    m_tmp.reset();
}

// Replaces KF.DAT and the current session together. The reference returned holds until the next
// open() or cleanup(). Faults are to be injected after this call, or the session's own disk calls
// would count towards them.
Session &TestBackups::open(const QByteArray &bytes)
{
    writeFile(kfDat(), bytes);
    m_session = std::make_unique<Session>(*m_disk, dir());
    // A failure ends the process: QVERIFY works by returning from a void function, and this one
    // has to return a reference.
    if (!m_session->DatOpen())
        qFatal("%s", qPrintable(m_session->errorString()));
    return *m_session;
}

void TestBackups::rewrite(const QByteArray &bytes)
{
    // ReadWrite does not truncate or replace the file, so it stays the one the session has open.
    // The resize cuts off the old tail when the new content is shorter, as when 5 cards (2720
    // bytes) become 3 (1632). The session is not told, so a test that looks at RecCount calls
    // recount() afterwards.
    QFile f(kfDat());
    if (!f.open(QIODevice::ReadWrite) || f.write(bytes) != bytes.size() || !f.resize(bytes.size()))
        qFatal("cannot rewrite KF.DAT");
}

QString TestBackups::madeAt(const QDateTime &made) const
{
    const QString stamp = u"KF-"_s + made.toString(u"yyyyMMdd-HHmmss"_s);
    for (const QString &name : filesIn(folder())) {
        if (name.startsWith(stamp) && Backups::parseName(name))
            return folder() + name;
    }
    return QString();
}

// ---- Making a generation ----------------------------------------------------

void TestBackups::generationIsTheFileByteForByte_data()
{
    // The cause travels through the table as an int and is cast back to BackupCause in the test.
    QTest::addColumn<int>("cause");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("name");
    // The first generation of a second has no number in its name: date, time and the word for the
    // cause are enough.
    QTest::newRow("before a sort")
        << int(BackupCause::Sort) << fileInState(1) << u"KF-20261220-153012-sort.DAT"_s;
    QTest::newRow("before a delete")
        << int(BackupCause::Delete) << fileInState(1) << u"KF-20261220-153012-delete.DAT"_s;
    QTest::newRow("before erasing every KF mark")
        << int(BackupCause::EraseKf) << fileInState(1) << u"KF-20261220-153012-erasekf.DAT"_s;
    QTest::newRow("before a restore")
        << int(BackupCause::Restore) << fileInState(1) << u"KF-20261220-153012-restore.DAT"_s;
    // The copy is of the bytes, not of the cards: half a record at the end
    // is kept as it is.
    QTest::newRow("a file that ends in half a card")
        << int(BackupCause::Sort) << fileInState(1).append(QByteArray(272, 'x'))
        << u"KF-20261220-153012-sort.DAT"_s;
    // More than one copy block of half a megabyte.
    QTest::newRow("2,500 cards, copied in several blocks")
        << int(BackupCause::Sort) << fileInState(1, 2500) << u"KF-20261220-153012-sort.DAT"_s;
}

// Makes one generation in a folder that has no backup folder yet, then compares the copy, its name
// and the source with what went in.
void TestBackups::generationIsTheFileByteForByte()
{
    QFETCH(int, cause);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, name);
    Session &s = open(bytes);

    Backups backups(*m_disk, dir());
    QVERIFY2(backups.make(s.file, BackupCause(cause), noon), qPrintable(backups.errorString()));

    QCOMPARE(filesIn(folder()), QStringList{name});
    QCOMPARE(backups.lastMade(), folder() + name);
    QCOMPARE(readFile(folder() + name), bytes);
    QCOMPARE(readFile(kfDat()), bytes);
    // Only files are listed, so the new backup subfolder does not show here, but a temporary file
    // left beside KF.DAT would.
    QCOMPARE(filesIn(dir()), QStringList{u"KF.DAT"_s});
    // The data file is still open and in place for the command that follows.
    QVERIFY(s.file.isInPlace());
}

// Names resolve to one second, so three backups at the same time must be told apart by a sequence
// number.
void TestBackups::generationsWithinOneSecondAreNumbered()
{
    Session &s = open(fileInState(1));
    Backups backups(*m_disk, dir());
    QVERIFY(backups.make(s.file, BackupCause::Sort, noon));
    rewrite(fileInState(2));
    // The 400 milliseconds do not reach the name, so this is the second backup of 15:30:12. The
    // number counts across causes: this delete takes 2, and the sort after it takes 3 although it
    // is only the second sort.
    QVERIFY(backups.make(s.file, BackupCause::Delete, noon.addMSecs(400)));
    rewrite(fileInState(3));
    QVERIFY(backups.make(s.file, BackupCause::Sort, noon));

    const auto list = backups.list();
    QVERIFY(list);
    QStringList names;
    for (const BackupGeneration &g : *list)
        names << g.fileName;
    // Newest first goes by the sequence number, not by the text of the name. In reverse text order
    // the unnumbered "-sort" would come before "-3-sort", because a letter ranks above a digit.
    QCOMPARE(names,
             (QStringList{u"KF-20261220-153012-3-sort.DAT"_s, u"KF-20261220-153012-2-delete.DAT"_s,
                          u"KF-20261220-153012-sort.DAT"_s}));
    QCOMPARE(readFile(folder() + names[0]), fileInState(3));
    QCOMPARE(readFile(folder() + names[1]), fileInState(2));
    QCOMPARE(readFile(folder() + names[2]), fileInState(1));
    QCOMPARE(list->at(1).cause, BackupCause::Delete);
    QCOMPARE(list->at(1).cards, 3);
    // A generation's time is the digits of its name marked as UTC. Comparing with `noon` itself,
    // which is local time, would fail wherever the local zone is not UTC.
    QCOMPARE(list->at(1).made, QDateTime(noon.date(), noon.time(), Qt::UTC));
}

// The content is rewritten before each backup, so a surviving file can be matched to the pass that
// made it, not only counted.
void TestBackups::theEleventhGenerationRemovesTheOldest()
{
    Session &s = open(fileInState(0));
    // Files that are not generations are never touched.
    QVERIFY(QDir().mkdir(folder()));
    writeFile(folder() + u"notes.txt"_s, "mine");
    // Looks like a generation at both ends of its name but has no date or time, so it must be
    // neither counted among the ten nor removed.
    writeFile(folder() + u"KF-copy.DAT"_s, fileInState(99));
    Backups backups(*m_disk, dir());
    for (int i = 1; i <= 11; ++i) {
        rewrite(fileInState(i));
        // Steps of one minute give each pass its own time and therefore an unnumbered name.
        QVERIFY(backups.make(s.file, BackupCause::Sort, noon.addSecs(60 * i)));
        const auto list = backups.list();
        QVERIFY(list);
        // The count grows from 1 to 10 and stays at 10 when i is 11, so the oldest goes in the
        // same call that makes the new one.
        QCOMPARE(int(list->size()), std::min(i, Backups::Kept));
    }

    const auto list = backups.list();
    QVERIFY(list);
    // The newest ten, newest first, each the file it was made of.
    for (int k = 0; k < Backups::Kept; ++k) {
        const BackupGeneration &g = list->at(size_t(k));
        // For k = 0 this expects pass 11, at 15:41:12, and for k = 9 pass 2, at 15:32:12. Only the
        // time of day is compared, because the two values differ in time zone.
        QCOMPARE(g.made.time(), noon.addSecs(60 * (11 - k)).time());
        QCOMPARE(readFile(g.path), fileInState(11 - k));
    }
    // Pass 1, made at 15:31:12, is the one that had to go.
    QVERIFY(
        !QFileInfo::exists(folder() + Backups::nameFor(noon.addSecs(60), 1, BackupCause::Sort)));
    QCOMPARE(readFile(folder() + u"notes.txt"_s), QByteArray("mine"));
    QCOMPARE(readFile(folder() + u"KF-copy.DAT"_s), fileInState(99));
}

void TestBackups::aClockSetBackNeverRemovesTheNewGeneration()
{
    Session &s = open(fileInState(0));
    Backups backups(*m_disk, dir());
    const QDateTime later(QDate(2030, 1, 1), QTime(9, 0));
    for (int i = 1; i <= Backups::Kept; ++i) {
        rewrite(fileInState(100 + i));
        QVERIFY(backups.make(s.file, BackupCause::Sort, later.addSecs(i)));
    }
    rewrite(fileInState(1));

    // Made "in 2026", it sorts as the oldest of all, but it is the newest.
    QVERIFY(backups.make(s.file, BackupCause::Sort, noon));

    QCOMPARE(readFile(backups.lastMade()), fileInState(1));
    const auto list = backups.list();
    QVERIFY(list);
    QCOMPARE(int(list->size()), Backups::Kept);
    QCOMPARE(list->back().fileName, u"KF-20261220-153012-sort.DAT"_s);
    QVERIFY(
        !QFileInfo::exists(folder() + Backups::nameFor(later.addSecs(1), 1, BackupCause::Sort)));
}

void TestBackups::failedBackupLeavesNothingBehind_data()
{
    using Op = FaultyDisk::Op;
    using Fault = FaultyDisk::Fault;
    // `op` and `nth` pick the disk call that fails, counted per kind of call from the moment of
    // injection. A change in the order or number of disk calls in make() shifts these numbers.
    QTest::addColumn<int>("op");
    QTest::addColumn<int>("nth");
    QTest::addColumn<int>("fault");
    QTest::addColumn<QString>("what");

    // %1 stands for the backup folder, %2 for the copy, %3 for KF.DAT.
    // With no backup folder yet: the folder is made and its parent flushed;
    // leftovers are looked for in both folders, then the folder is listed
    // for the name; KF.DAT and the copy are opened, copied, flushed,
    // measured and renamed; the folder is flushed.
    QTest::newRow("the folder cannot be made") << int(Op::MakeFolder) << 1 << int(Fault::Fail)
                                               << u"バックアップ用のフォルダー %1 を作れません。"_s;
    QTest::newRow("the new folder cannot be flushed")
        << int(Op::SyncFolder) << 1 << int(Fault::Fail)
        << u"バックアップ用のフォルダー %1 をディスクに書き出せません。"_s;
    // The first two listings look for leftovers, so the third is the one that finds a free name.
    QTest::newRow("the folder cannot be listed")
        << int(Op::Entries) << 3 << int(Fault::Fail)
        << u"バックアップ用のフォルダー %1 を読み込めません。"_s;
    QTest::newRow("KF.DAT cannot be opened for the copy")
        << int(Op::Open) << 1 << int(Fault::Fail) << u"データファイル %3 を読み込めません。"_s;
    QTest::newRow("the size of KF.DAT cannot be had")
        << int(Op::Size) << 1 << int(Fault::Fail)
        << u"データファイル %3 の大きさを調べられません。"_s;
    // The first open is KF.DAT, the second the copy.
    QTest::newRow("the copy cannot be created")
        << int(Op::Open) << 2 << int(Fault::Fail) << u"バックアップ %2 を作れません。"_s;
    QTest::newRow("KF.DAT cannot be read")
        << int(Op::Read) << 1 << int(Fault::Fail) << u"データファイル %3 を読み込めません。"_s;
    QTest::newRow("the copy cannot be written")
        << int(Op::Write) << 1 << int(Fault::Fail) << u"バックアップ %2 に書き込めません。"_s;
    // Here the disk reports the failure itself, unlike the lost write in the next row, so the
    // message is the same as for a write that fails outright.
    QTest::newRow("the copy is written short")
        << int(Op::Write) << 1 << int(Fault::ShortWrite) << u"バックアップ %2 に書き込めません。"_s;
    // The device says all was written; only the length shows it was not.
    QTest::newRow("the copy loses bytes behind the program's back")
        << int(Op::Write) << 1 << int(Fault::LostWrite)
        << u"バックアップ %2 の大きさが 1632 バイトになるはずが、816 バイトです。"_s;
    QTest::newRow("the copy cannot be flushed")
        << int(Op::Sync) << 1 << int(Fault::Fail)
        << u"バックアップ %2 をディスクに書き出せません。"_s;
    QTest::newRow("the copy cannot be renamed into place")
        << int(Op::Replace) << 1 << int(Fault::Fail) << u"バックアップ %2 を作れません。"_s;
    // The first folder flush was for the parent when the backup folder was made. By the second the
    // copy already has its final name, so make() has to take a finished file away again for the
    // folder to end up empty.
    QTest::newRow("the folder cannot be flushed after the rename")
        << int(Op::SyncFolder) << 2 << int(Fault::Fail)
        << u"バックアップ用のフォルダー %1 をディスクに書き出せません。"_s;
}

void TestBackups::failedBackupLeavesNothingBehind()
{
    QFETCH(int, op);
    QFETCH(int, nth);
    QFETCH(int, fault);
    QFETCH(QString, what);
    what =
        what.replace(u"%1"_s, QDir::toNativeSeparators(folder()))
            .replace(u"%2"_s, QDir::toNativeSeparators(folder() + u"KF-20261220-153012-sort.DAT"_s))
            .replace(u"%3"_s, QDir::toNativeSeparators(kfDat()));
    const QByteArray before = fileInState(1);
    Session &s = open(before);
    m_disk->inject(FaultyDisk::Op(op), nth, FaultyDisk::Fault(fault));

    Backups backups(*m_disk, dir());
    QVERIFY(!backups.make(s.file, BackupCause::Sort, noon));

    QVERIFY2(backups.errorString().startsWith(what), qPrintable(backups.errorString()));
    if (FaultyDisk::Fault(fault) != FaultyDisk::Fault::LostWrite)
        QVERIFY2(backups.errorString().contains(u"injected fault"_s),
                 qPrintable(backups.errorString()));
    QVERIFY(backups.lastMade().isEmpty());
    QCOMPARE(filesIn(folder()), QStringList());
    QCOMPARE(filesIn(dir()), QStringList{u"KF.DAT"_s});
    QCOMPARE(readFile(kfDat()), before);
    QVERIFY(s.file.isInPlace());
    // With the disk's room to spare, it was not for want of it.
    QVERIFY(!backups.lackOfSpace());

    // Once the disk is well, the next one is made.
    QVERIFY2(backups.make(s.file, BackupCause::Sort, noon), qPrintable(backups.errorString()));
    QCOMPARE(readFile(backups.lastMade()), before);
}

void TestBackups::noBackupOfAFileThatIsNoLongerKfDat()
{
    Session &s = open(fileInState(1));
    // The session's open file follows the rename to KF.old, while the name KF.DAT now belongs to a
    // different file. A backup of either would not be the state the user is about to change.
    QVERIFY(QFile::rename(kfDat(), dir() + u"KF.old"_s));
    writeFile(kfDat(), fileInState(2));

    Backups backups(*m_disk, dir());
    QVERIFY(!backups.make(s.file, BackupCause::Delete, noon));
    QVERIFY2(backups.errorString().contains(u"別のファイルに置き換えられています"_s),
             qPrintable(backups.errorString()));
    // The check comes before the folder is made, so a refusal leaves no trace on the disk.
    QVERIFY(!QFileInfo::exists(folder()));
}

void TestBackups::leftoversOfInterruptedWorkAreRemoved()
{
    Session &s = open(fileInState(1));
    QVERIFY(QDir().mkdir(folder()));
    // A temporary file has the name of its generation plus a random part and ".part". The finished
    // generation of the same name, written next, must survive the clearing.
    writeFile(folder() + u"KF-20261219-101010-sort.DAT.Ab3xYz.part"_s, "half a backup");
    writeFile(folder() + u"KF-20261219-101010-sort.DAT"_s, fileInState(0));
    // What an interrupted restore leaves lies beside KF.DAT, not in the backup folder, so make()
    // has to clear both places.
    writeFile(dir() + u"~KF-restore-Q1w2E3.part"_s, "half a restore");
    // Not of our making.
    writeFile(dir() + u"notes.part"_s, "mine");
    writeFile(folder() + u"copy.part"_s, "mine");

    Backups backups(*m_disk, dir());
    QVERIFY(backups.make(s.file, BackupCause::Sort, noon));

    QCOMPARE(filesIn(folder()), (QStringList{u"KF-20261219-101010-sort.DAT"_s,
                                             u"KF-20261220-153012-sort.DAT"_s, u"copy.part"_s}));
    QCOMPARE(filesIn(dir()), (QStringList{u"KF.DAT"_s, u"notes.part"_s}));
}

void TestBackups::identicalFileKeepsNoNewGeneration_data()
{
    QTest::addColumn<QList<int>>("causes");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("before");
    const auto sort = int(BackupCause::Sort);
    QTest::newRow("a second sort")
        << QList<int>{sort, sort} << u"KF-20261220-153012-sort2.DAT"_s << u"ソート（2 回）"_s;
    QTest::newRow("a sort, then a delete")
        << QList<int>{sort, int(BackupCause::Delete)} << u"KF-20261220-153012-sort-delete.DAT"_s
        << u"ソート、削除"_s;
    QTest::newRow("sorts with the marks erased between them")
        << QList<int>{sort, int(BackupCause::EraseKf), sort, sort}
        << u"KF-20261220-153012-sort3-erasekf.DAT"_s << u"ソート（3 回）、KF登録馬全抹消"_s;
}

// The commands that find KF.DAT as the newest generation holds it keep no
// copy of their own: the generation says it stands before each of them.
void TestBackups::identicalFileKeepsNoNewGeneration()
{
    QFETCH(QList<int>, causes);
    QFETCH(QString, name);
    QFETCH(QString, before);
    Session &s = open(fileInState(1));
    Backups backups(*m_disk, dir());
    for (int i = 0; i < causes.size(); ++i) {
        QVERIFY2(backups.make(s.file, BackupCause(causes.at(i)), noon.addSecs(10 * i)),
                 qPrintable(backups.errorString()));
        // The command goes on knowing which generation holds the file.
        QCOMPARE(readFile(backups.lastMade()), fileInState(1));
    }

    QCOMPARE(filesIn(folder()), QStringList{name});
    QCOMPARE(backups.lastMade(), folder() + name);
    const auto list = backups.list();
    QVERIFY(list);
    QCOMPARE(list->front().cause, BackupCause(causes.first()));
    QCOMPARE(Backups::causesText(list->front().causes), before);

    // One card changed since: a new generation.
    rewrite(fileInState(2));
    QVERIFY(backups.make(s.file, BackupCause::Sort, noon.addSecs(100)));
    QCOMPARE(filesIn(folder()).size(), 2);
    QCOMPARE(readFile(backups.lastMade()), fileInState(2));
    QCOMPARE(readFile(folder() + name), fileInState(1));
}

void TestBackups::anEmptyFileIsNeverKept()
{
    Session &s = open(fileInState(0));
    Backups backups(*m_disk, dir());
    for (int i = 1; i <= Backups::Kept; ++i) {
        rewrite(fileInState(i));
        QVERIFY(backups.make(s.file, BackupCause::Sort, noon.addSecs(i)));
    }
    rewrite(QByteArray());
    QVERIFY(s.recount());

    // Nothing to keep, so nothing stops the command.
    QVERIFY2(backups.make(s.file, BackupCause::Import, noon.addSecs(30)),
             qPrintable(backups.errorString()));
    QVERIFY(backups.lastMade().isEmpty());
    QCOMPARE(filesIn(folder()).size(), Backups::Kept);

    // Restoring into the empty file keeps no 0-byte generation, and so
    // removes no real one.
    QVERIFY2(backups.restore(s, QFileInfo(madeAt(noon.addSecs(1))).fileName(), noon.addSecs(60)),
             qPrintable(backups.errorString()));
    QCOMPARE(readFile(kfDat()), fileInState(1));
    QCOMPARE(filesIn(folder()).size(), Backups::Kept);
    for (int i = 1; i <= Backups::Kept; ++i)
        QCOMPARE(readFile(madeAt(noon.addSecs(i))), fileInState(i));
}

void TestBackups::sortsNeverPushOutTheGenerationBeforeAnotherCommand_data()
{
    QTest::addColumn<int>("cause");
    QTest::addColumn<bool>("edits");
    QTest::addColumn<int>("sorts");
    QTest::newRow("nine sorts after a delete, no edit between them")
        << int(BackupCause::Delete) << false << 9;
    QTest::newRow("twelve sorts after a delete, each after an edit")
        << int(BackupCause::Delete) << true << 12;
    QTest::newRow("twelve sorts after erasing the marks, each after an edit")
        << int(BackupCause::EraseKf) << true << 12;
    QTest::newRow("twelve sorts after an import, each after an edit")
        << int(BackupCause::Import) << true << 12;
}

void TestBackups::sortsNeverPushOutTheGenerationBeforeAnotherCommand()
{
    QFETCH(int, cause);
    QFETCH(bool, edits);
    QFETCH(int, sorts);
    Session &s = open(fileInState(0));
    Backups backups(*m_disk, dir());
    QVERIFY(backups.make(s.file, BackupCause(cause), noon));
    const QString before = backups.lastMade();
    rewrite(fileInState(1)); // what the command did

    for (int i = 1; i <= sorts; ++i) {
        if (edits)
            rewrite(fileInState(1 + i));
        QVERIFY(backups.make(s.file, BackupCause::Sort, noon.addSecs(60 * i)));
    }

    QCOMPARE(readFile(before), fileInState(0));
    const auto list = backups.list();
    QVERIFY(list);
    QCOMPARE(list->back().path, before);
    QCOMPARE(list->back().cause, BackupCause(cause));
    // The sorts keep their own newest ten.
    QCOMPARE(int(list->size()), 1 + (edits ? Backups::Kept : 1));
    QCOMPARE(readFile(list->front().path), fileInState(edits ? 1 + sorts : 1));
}

void TestBackups::lackOfSpaceSaysWhatTheGenerationsTake_data()
{
    QTest::addColumn<int>("cards");
    QTest::addColumn<qint64>("free");
    QTest::addColumn<int>("toRemove");
    // Three generations of 200 cards (108,800 bytes each) are there; a copy
    // needs the file's bytes and 64 KiB to spare.
    QTest::newRow("two of the three make room") << 200 << qint64(10000) << 2;
    QTest::newRow("the oldest makes room") << 200 << qint64(100000) << 1;
    QTest::newRow("not even all three would") << 800 << qint64(10000) << 0;
}

void TestBackups::lackOfSpaceSaysWhatTheGenerationsTake()
{
    QFETCH(int, cards);
    QFETCH(qint64, free);
    QFETCH(int, toRemove);
    Session &s = open(fileInState(0, 200));
    Backups backups(*m_disk, dir());
    for (int i = 1; i <= 3; ++i) {
        rewrite(fileInState(i, 200));
        QVERIFY(backups.make(s.file, BackupCause::Sort, noon.addSecs(i)));
    }
    const QByteArray current = fileInState(9, cards);
    rewrite(current);
    QVERIFY(s.recount());
    qint64 used = current.size() + 3 * 108800;
    m_disk->limitSpace(dir(), used + free);

    QVERIFY(!backups.make(s.file, BackupCause::Sort, noon.addSecs(60)));

    QVERIFY2(backups.errorString().contains(u"ディスクの空き領域が足りません"_s),
             qPrintable(backups.errorString()));
    const std::optional<BackupRoom> room = backups.lackOfSpace();
    QVERIFY(room);
    QCOMPARE(room->needed, qint64(current.size()));
    QCOMPARE(room->free, free);
    QCOMPARE(room->generations, 3);
    QCOMPARE(room->generationBytes, qint64(3 * 108800));
    QCOMPARE(int(room->oldest.size()), toRemove);
    for (int k = 0; k < toRemove; ++k)
        QCOMPARE(room->oldest.at(size_t(k)).path, madeAt(noon.addSecs(1 + k)));
    QCOMPARE(readFile(kfDat()), current);
    QCOMPARE(filesIn(folder()).size(), 3);
    QCOMPARE(filesIn(dir()), QStringList{u"KF.DAT"_s});
    if (toRemove == 0)
        return;

    QVERIFY2(backups.remove(room->oldest), qPrintable(backups.errorString()));
    QCOMPARE(filesIn(folder()).size(), 3 - toRemove);
    QCOMPARE(readFile(madeAt(noon.addSecs(3))), fileInState(3, 200));
    QVERIFY2(backups.make(s.file, BackupCause::Sort, noon.addSecs(60)),
             qPrintable(backups.errorString()));
    QCOMPARE(readFile(backups.lastMade()), current);
    QVERIFY(!backups.lackOfSpace());
}

// ---- Listing ----------------------------------------------------------------

void TestBackups::namesOfGenerations_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("generation");
    QTest::addColumn<QDateTime>("made");
    QTest::addColumn<int>("sequence");
    QTest::addColumn<int>("cause");
    // What the restore window says it stands before.
    QTest::addColumn<QString>("before");
    const QDateTime at(QDate(2026, 12, 20), QTime(15, 30, 12), Qt::UTC);
    QTest::newRow("made before a sort") << u"KF-20261220-153012-sort.DAT"_s << true << at << 1
                                        << int(BackupCause::Sort) << u"ソート"_s;
    QTest::newRow("the third within a second, before erasing the marks")
        << u"KF-20261220-153012-3-erasekf.DAT"_s << true << at << 3 << int(BackupCause::EraseKf)
        << u"KF登録馬全抹消"_s;
    QTest::newRow("copied back from Windows in lower case")
        << u"kf-20261220-153012-delete.dat"_s << true << at << 1 << int(BackupCause::Delete)
        << u"削除"_s;
    // Commands that found the file as the generation holds it add to its
    // name: a count after a word, a new word after the others.
    QTest::newRow("before three sorts and then a delete, the file unchanged")
        << u"KF-20261220-153012-2-sort3-delete.DAT"_s << true << at << 2 << int(BackupCause::Sort)
        << u"ソート（3 回）、削除"_s;
    QTest::newRow("before an import and two restores")
        << u"KF-20261220-153012-import-restore2.DAT"_s << true << at << 1
        << int(BackupCause::Import) << u"CSV から取り込む、バックアップから戻す（2 回）"_s;
    QTest::newRow("named by hand, without a command")
        << u"KF-20261220-153012.DAT"_s << true << at << 1 << int(BackupCause::Unknown) << u"不明"_s;
    QTest::newRow("a command this program does not know")
        << u"KF-20261220-153012-merge.DAT"_s << true << at << 1 << int(BackupCause::Unknown)
        << u"不明"_s;
    QTest::newRow("no such day") << u"KF-20261340-153012-sort.DAT"_s << false << QDateTime() << 0
                                 << 0 << QString();
    QTest::newRow("no such time") << u"KF-20261220-253012-sort.DAT"_s << false << QDateTime() << 0
                                  << 0 << QString();
    QTest::newRow("the temporary file of a backup") << u"KF-20261220-153012-sort.DAT.Ab3xYz.part"_s
                                                    << false << QDateTime() << 0 << 0 << QString();
    QTest::newRow("some other file") << u"KF.DAT"_s << false << QDateTime() << 0 << 0 << QString();
}

void TestBackups::namesOfGenerations()
{
    QFETCH(QString, name);
    QFETCH(bool, generation);
    QFETCH(QDateTime, made);
    QFETCH(int, sequence);
    QFETCH(int, cause);
    QFETCH(QString, before);
    const std::optional<BackupGeneration> g = Backups::parseName(name);
    QCOMPARE(bool(g), generation);
    if (!g)
        return;
    QCOMPARE(g->made, made);
    QCOMPARE(g->sequence, sequence);
    QCOMPARE(g->cause, BackupCause(cause));
    QCOMPARE(Backups::causesText(g->causes), before);
    // A name made for those commands reads back as the same commands.
    if (g->cause != BackupCause::Unknown)
        QCOMPARE(Backups::nameFor(g->made, g->sequence, g->causes).toLower(), name.toLower());
}

void TestBackups::listShowsDamage_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<bool>("unreadable");
    QTest::addColumn<int>("cards");
    QTest::addColumn<QString>("damage");
    QTest::newRow("three whole cards") << qint64(3 * 544) << false << 3 << QString();
    QTest::newRow("an empty file: no cards, but whole") << qint64(0) << false << 0 << QString();
    // 32767 is the largest value of qint16, the type of the session's record count.
    QTest::newRow("the limit, 32,767 cards") << qint64(32767) * 544 << false << 32767 << QString();
    // 1904 bytes are three and a half cards. A damaged generation reports 0 cards, not the 3 that
    // are whole.
    QTest::newRow("half a card more: not a whole number of records")
        << qint64(3 * 544 + 272) << false << 0 << u"で割り切れません"_s;
    QTest::newRow("one card over the limit")
        << qint64(32768) * 544 << false << 0
        << u"32768 件分の大きさがあり、扱える上限の 32767 件を超えています"_s;
    // The size is that of three whole cards, so only the failing open can mark this one as
    // damaged.
    QTest::newRow("a file that cannot be read")
        << qint64(3 * 544) << true << 0 << u"読み込めません"_s;
}

void TestBackups::listShowsDamage()
{
    QFETCH(qint64, bytes);
    QFETCH(bool, unreadable);
    QFETCH(int, cards);
    QFETCH(QString, damage);
    QVERIFY(QDir().mkdir(folder()));
    const QString name = u"KF-20261220-153012-sort.DAT"_s;
    {
        QFile f(folder() + name);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QVERIFY(f.resize(bytes)); // sparse: a huge file costs nothing
    }
    // Left out, and never opened.
    writeFile(folder() + u"readme.txt"_s, "not a generation");
    if (unreadable)
        m_disk->inject(FaultyDisk::Op::Open, 1);

    Backups backups(*m_disk, dir());
    const auto list = backups.list();
    // One bad file does not fail the list. The damage is noted on its entry, and the call still
    // returns a value.
    QVERIFY2(list, qPrintable(backups.errorString()));
    QCOMPARE(int(list->size()), 1);
    const BackupGeneration &g = list->at(0);
    QCOMPARE(g.fileName, name);
    QCOMPARE(g.path, folder() + name);
    QCOMPARE(g.restorable(), damage.isEmpty());
    // With an empty `damage` this is true for any text, so for the undamaged rows it is the
    // restorable() check that counts.
    QVERIFY2(g.damage.contains(damage), qPrintable(g.damage));
    QCOMPARE(g.cards, cards);
}

void TestBackups::unreadableFolder()
{
    Backups backups(*m_disk, dir());
    // No folder yet: no generations, and no error.
    auto none = backups.list();
    // An empty list and no list are different answers: the first means there are no backups, the
    // second that the folder could not be read.
    QVERIFY(none && none->empty());

    QVERIFY(QDir().mkdir(folder()));
    m_disk->inject(FaultyDisk::Op::Entries, 1);
    QVERIFY(!backups.list());
    QVERIFY2(
        backups.errorString().startsWith(u"バックアップ用のフォルダー %1 を読み込めません。"_s.arg(
            QDir::toNativeSeparators(folder()))),
        qPrintable(backups.errorString()));
}

// ---- Restoring --------------------------------------------------------------

void TestBackups::restoreGivesBackTheChosenFile()
{
    // The chosen file has five cards and the current one three, so the record count shows which of
    // them the session is on.
    const QByteArray chosen = fileInState(1, 5);
    Session &s = open(chosen);
    Backups backups(*m_disk, dir());
    QVERIFY(backups.make(s.file, BackupCause::Sort, noon));
    const QString name = QFileInfo(backups.lastMade()).fileName();
    const QByteArray current = fileInState(2, 3);
    rewrite(current);
    // rewrite() works behind the session's back. Without a recount it would still hold the 5 cards
    // of the first file.
    QVERIFY(s.recount());
    // Moved off the first record so that the return to record 1 after the restore can be seen.
    s.CurRec = 3;

    QVERIFY2(backups.restore(s, name, noon.addSecs(60)), qPrintable(backups.errorString()));

    QCOMPARE(readFile(kfDat()), chosen);
    // The chosen one stays, to be restored again; the file it replaced is a
    // generation of its own.
    QCOMPARE(readFile(folder() + name), chosen);
    // 60 seconds after 15:30:12 gives 153112 in the name.
    QCOMPARE(backups.lastMade(), folder() + u"KF-20261220-153112-restore.DAT"_s);
    QCOMPARE(readFile(backups.lastMade()), current);
    QCOMPARE(filesIn(dir()), QStringList{u"KF.DAT"_s});
    // The restored file is open, counted and shown from record 1.
    QCOMPARE(s.RecCount, qint16(5));
    QCOMPARE(s.CurRec, qint16(1));
    QVERIFY(s.file.isInPlace());
    HorseRec first;
    // Read through the session, not from the path, to show that its open file is the restored one
    // and not the file that was replaced.
    QVERIFY(s.file.read(1, first));
    QCOMPARE(first.text(Field::OwnerName).trimmed(), u"state 1"_s);
}

// Looking for a lost card, the user restores the oldest generation, then
// each of the others in turn: every one is given back as it was kept, and
// none is removed on the way, nor the file from before the first restore.
void TestBackups::tryingEveryGenerationInTurnRemovesNone()
{
    Session &s = open(fileInState(0));
    Backups backups(*m_disk, dir());
    for (int i = 1; i <= Backups::Kept; ++i) {
        rewrite(fileInState(i));
        QVERIFY(backups.make(s.file, BackupCause::Sort, noon.addSecs(i)));
    }
    rewrite(fileInState(50));
    QVERIFY(s.recount());

    for (int i = 1; i <= Backups::Kept; ++i) {
        const QString chosen = madeAt(noon.addSecs(i));
        QVERIFY(!chosen.isEmpty());
        QVERIFY2(backups.restore(s, QFileInfo(chosen).fileName(), noon.addSecs(100 + i)),
                 qPrintable(backups.errorString()));

        QCOMPARE(readFile(kfDat()), fileInState(i));
        QCOMPARE(s.RecCount, qint16(3));
        for (int k = 1; k <= Backups::Kept; ++k)
            QCOMPARE(readFile(madeAt(noon.addSecs(k))), fileInState(k));
        // The file before the first restore is the one generation more; the
        // later restores found KF.DAT as the generation restored before.
        QCOMPARE(readFile(madeAt(noon.addSecs(101))), fileInState(50));
        QCOMPARE(filesIn(folder()).size(), Backups::Kept + 1);
    }
    const auto list = backups.list();
    QVERIFY(list);
    QCOMPARE(Backups::causesText(list->back().causes), u"ソート、バックアップから戻す"_s);
}

// A restore removes no generation. The ones kept before restores go once a
// later command keeps its own generation, the newest ten of them staying.
void TestBackups::restoresKeptApartUntilTheNextCommand()
{
    Session &s = open(fileInState(0));
    Backups backups(*m_disk, dir());
    QVERIFY(backups.make(s.file, BackupCause::Sort, noon));
    const QString chosen = QFileInfo(backups.lastMade()).fileName();
    for (int i = 1; i <= 12; ++i) {
        rewrite(fileInState(i));
        QVERIFY(s.recount());
        QVERIFY2(backups.restore(s, chosen, noon.addSecs(10 * i)),
                 qPrintable(backups.errorString()));
        QCOMPARE(readFile(backups.lastMade()), fileInState(i));
    }
    QCOMPARE(filesIn(folder()).filter(u"-restore.DAT"_s).size(), 12);

    rewrite(fileInState(99));
    QVERIFY(backups.make(s.file, BackupCause::Sort, noon.addSecs(500)));

    const QStringList restores = filesIn(folder()).filter(u"-restore.DAT"_s);
    QCOMPARE(restores.size(), Backups::Kept);
    for (int i = 3; i <= 12; ++i)
        QCOMPARE(readFile(madeAt(noon.addSecs(10 * i))), fileInState(i));
    QCOMPARE(readFile(folder() + chosen), fileInState(0));
    QCOMPARE(readFile(backups.lastMade()), fileInState(99));
}

// KF.DAT is the chosen generation already: the generation takes the
// restore into its name and is still the one restored from.
void TestBackups::restoringTheGenerationKfDatAlreadyIs()
{
    Session &s = open(fileInState(1, 4));
    Backups backups(*m_disk, dir());
    QVERIFY(backups.make(s.file, BackupCause::Sort, noon));
    const QString name = QFileInfo(backups.lastMade()).fileName();

    QVERIFY2(backups.restore(s, name, noon.addSecs(60)), qPrintable(backups.errorString()));

    QCOMPARE(readFile(kfDat()), fileInState(1, 4));
    QCOMPARE(filesIn(folder()), QStringList{u"KF-20261220-153012-sort-restore.DAT"_s});
    QCOMPARE(backups.lastMade(), folder() + u"KF-20261220-153012-sort-restore.DAT"_s);
    QCOMPARE(s.RecCount, qint16(4));
    QCOMPARE(filesIn(dir()), QStringList{u"KF.DAT"_s});
}

void TestBackups::restoreRefusesADamagedGeneration()
{
    const QByteArray current = fileInState(2);
    Session &s = open(current);
    QVERIFY(QDir().mkdir(folder()));
    const QString name = u"KF-20261220-153012-sort.DAT"_s;
    // Seven extra bytes make 1639, which 544 does not divide.
    writeFile(folder() + name, fileInState(1).append("partial"));

    Backups backups(*m_disk, dir());
    QVERIFY(!backups.restore(s, name, noon));

    const QString msg = backups.errorString();
    QVERIFY2(
        msg.startsWith(u"バックアップから戻せませんでした。データファイルは戻す前のままです。"_s),
        qPrintable(msg));
    QVERIFY2(msg.contains(u"割り切れません"_s), qPrintable(msg));
    QCOMPARE(readFile(kfDat()), current);
    // Not even the backup of the current file was made.
    QCOMPARE(filesIn(folder()), QStringList{name});
    QVERIFY(s.file.isInPlace());
}

void TestBackups::failedRestoreKeepsTheOldFile_data()
{
    using Op = FaultyDisk::Op;
    using Fault = FaultyDisk::Fault;
    QTest::addColumn<int>("op");
    QTest::addColumn<int>("nth");
    QTest::addColumn<int>("fault");
    QTest::addColumn<bool>("restored");
    QTest::addColumn<QString>("what");
    // The chosen generation is looked at first (one open), then the current
    // file is kept: its open, the open of the one generation there to
    // compare it with, the copy's open, one write, one flush, one rename and
    // one folder flush (its folder is there).
    QTest::newRow("the current file cannot be kept")
        << int(Op::Write) << 1 << int(Fault::Fail) << false
        << u"今のデータファイルのバックアップを作れないため"_s;
    QTest::newRow("the chosen generation cannot be opened")
        << int(Op::Open) << 5 << int(Fault::Fail) << false << u"を読み込めません。"_s;
    QTest::newRow("the copy beside KF.DAT cannot be created")
        << int(Op::Open) << 6 << int(Fault::Fail) << false << u"を作れません。"_s;
    QTest::newRow("the copy is written short")
        << int(Op::Write) << 2 << int(Fault::ShortWrite) << false << u"に書き込めません。"_s;
    QTest::newRow("the copy loses bytes behind the program's back")
        << int(Op::Write) << 2 << int(Fault::LostWrite) << false << u"の大きさが"_s;
    QTest::newRow("the copy cannot be flushed")
        << int(Op::Sync) << 2 << int(Fault::Fail) << false << u"をディスクに書き出せません。"_s;
    QTest::newRow("the copy cannot be renamed over KF.DAT")
        << int(Op::Replace) << 2 << int(Fault::Fail) << false << u"に置き換えられません。"_s;
    // The rename happened: KF.DAT is the restored file, but the folder entry
    // may not survive a power cut.
    QTest::newRow("the folder not flushed after the rename")
        << int(Op::SyncFolder) << 2 << int(Fault::Fail) << true
        << u"カードはバックアップから戻しましたが"_s;
}

void TestBackups::failedRestoreKeepsTheOldFile()
{
    QFETCH(int, op);
    QFETCH(int, nth);
    QFETCH(int, fault);
    QFETCH(bool, restored);
    QFETCH(QString, what);
    const QByteArray chosen = fileInState(1, 4);
    Session &s = open(chosen);
    Backups backups(*m_disk, dir());
    QVERIFY(backups.make(s.file, BackupCause::Sort, noon));
    const QString name = QFileInfo(backups.lastMade()).fileName();
    const QByteArray current = fileInState(2, 3);
    rewrite(current);
    QVERIFY(s.recount());
    // Injected after the first backup, so its disk calls are not counted and the numbers in the
    // table start with restore().
    m_disk->inject(FaultyDisk::Op(op), nth, FaultyDisk::Fault(fault));

    QVERIFY(!backups.restore(s, name, noon.addSecs(60)));

    const QString msg = backups.errorString();
    QVERIFY2(msg.contains(what), qPrintable(msg));
    // A refusal opens in one of two ways, depending on whether the restore or the backup before it
    // failed. Where the file was already replaced, neither may appear, and `what` holds the
    // opening for that case.
    if (!restored)
        QVERIFY2(msg.startsWith(
                     u"バックアップから戻せませんでした。データファイルは戻す前のままです。"_s)
                     || msg.startsWith(u"今のデータファイルの"_s),
                 qPrintable(msg));
    QCOMPARE(readFile(kfDat()), restored ? chosen : current);
    // The count has to agree with the file now in place even after a failure: 4 cards if the
    // rename happened, 3 if it did not.
    QCOMPARE(s.RecCount, qint16(restored ? 4 : 3));
    QVERIFY(s.file.isInPlace());
    QCOMPARE(readFile(folder() + name), chosen);
    // No temporary file is left beside KF.DAT or among the generations.
    QCOMPARE(filesIn(dir()), QStringList{u"KF.DAT"_s});
    // parseName() rejects names ending in ".part", so a leftover copy fails here. How many
    // generations there are is left open, since it depends on the step that failed.
    for (const QString &f : filesIn(folder()))
        QVERIFY2(Backups::parseName(f), qPrintable(f));
}

// The guiless main creates a QCoreApplication, so the tests run without a display.
QTEST_GUILESS_MAIN(TestBackups)
#include "tst_backups.moc"
