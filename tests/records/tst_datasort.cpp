#include "common/FaultyDisk.h"
#include "common/Fixtures.h"
#include "records/DataSort.h"
#include "records/Session.h"
#include "records/SortFixtures.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

class TestDataSort : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void swapExchanges();
    void equalNames_data();
    void equalNames();
    void anyInputComesOutInOrder();
    void equalNamesComeOutAsTheExchangingHeapLeavesThem();
    void nameOrder_data();
    void nameOrder();

    void blankNamesAreDropped();
    void onlyBlankNamesGiveAnEmptyFile();
    void recordsBeyondTheCount_data();
    void recordsBeyondTheCount();
    void fileGrownBeyondTheLimitIsNotSorted();
    void sortedFileIsLockedBeforeItTakesThePlace();
    void leftoverTempFileIsNotResurrected_data();
    void leftoverTempFileIsNotResurrected();
    void lowerCaseDataFileStaysOneFile();
    void replacedFileIsClosed();
    void tempNameTakenByALinkOrAFolder_data();
    void tempNameTakenByALinkOrAFolder();
    void linkedDataFileStaysALink_data();
    void linkedDataFileStaysALink();
    void fullFile();
    void largeFileInAnyOrder_data();
    void largeFileInAnyOrder();
    void readingCopyGivesTheSameFile_data();
    void readingCopyGivesTheSameFile();
    void partialLastRecordIsCopiedWhole();
    void partialLastRecordInALargeFile_data();
    void partialLastRecordInALargeFile();
    void fileCutShortDuringTheCopy_data();
    void fileCutShortDuringTheCopy();
    void cardAddedDuringTheCopy();

    void failedStepLeavesACompleteFile_data();
    void failedStepLeavesACompleteFile();

    void startUpAfterAnInterruptedReplace_data();
    void startUpAfterAnInterruptedReplace();
    void startUpRecoveryRenameRefused();
    void startUpLeavesWhatCannotBeTheCards_data();
    void startUpLeavesWhatCannotBeTheCards();

private:
    std::unique_ptr<QTemporaryDir> m_tmp;
    QString dir() const { return m_tmp->path() + QLatin1Char('/'); }
    QString kfDat() const { return dir() + QStringLiteral("KF.DAT"); }
    QStringList filesInDir() const { return QDir(dir()).entryList(QDir::Files, QDir::Name); }
    // Every entry of a folder: links (dangling ones too) and folders as well.
    static QStringList entriesIn(const QString &folder)
    {
        return QDir(folder).entryList(
            QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }
};

namespace {

// A POSIX link; a test that makes one skips on Windows first
// (SKIP_WITHOUT_POSIX_LINKS).
void makeLink(const QString &target, const QString &link)
{
#ifdef Q_OS_WIN
    qFatal("no POSIX link on Windows: %s -> %s", qPrintable(link), qPrintable(target));
#else
    if (::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()) != 0)
        qFatal("cannot make the link %s", qPrintable(link));
#endif
}

// The real disk, but its files make every copy and read the plain way every
// file but the real one makes them (DiskFile's own copyFrom and readPieces,
// reads one by one, then one write; no reads shared among threads), for the
// sort to be set against the copy straight from the file's pages.
class ReadingDisk : public LocalDisk
{
public:
    std::unique_ptr<DiskFile> open(const QString &path, Mode mode) override
    {
        std::unique_ptr<DiskFile> real = LocalDisk::open(path, mode);
        if (!real)
            return nullptr;
        return std::make_unique<PlainFile>(std::move(real));
    }
};

// Bytes this process has read through read(2) and its kin so far.
qint64 bytesReadSoFar()
{
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : io.readAll().split('\n')) {
        if (line.startsWith("rchar:"))
            return line.mid(6).trimmed().toLongLong();
    }
    return 0;
}

// The heap sort as written in older programs, one exchange at a time: the
// record numbers (from 1) of `keys` in the order it leaves them.
std::vector<qint16> exchangingHeapOrder(std::vector<QString> k)
{
    const int n = int(k.size());
    std::vector<qint16> r(k.size());
    for (int i = 0; i < n; ++i)
        r[size_t(i)] = qint16(i + 1);
    auto cmp = [&](int x, int y) { return compareKeys(k[size_t(x - 1)], k[size_t(y - 1)]); };
    auto exchange = [&](int x, int y) {
        std::swap(k[size_t(x - 1)], k[size_t(y - 1)]);
        std::swap(r[size_t(x - 1)], r[size_t(y - 1)]);
    };
    for (int j = 2; j <= n; ++j) {
        for (int c = j; c > 1 && cmp(c / 2, c) < 0; c /= 2)
            exchange(c / 2, c);
    }
    for (int j = n - 1; j >= 2; --j) {
        exchange(1, j + 1);
        int a = 1;
        for (int l = 2; l <= j; l = 2 * a) {
            const int c = (l < j && cmp(l, l + 1) <= 0) ? l + 1 : l;
            if (cmp(a, c) >= 0)
                break;
            exchange(a, c);
            a = c;
        }
    }
    if (n >= 2 && cmp(1, 2) > 0)
        exchange(1, 2);
    return r;
}

} // namespace

void TestDataSort::init()
{
    m_tmp = std::make_unique<QTemporaryDir>();
    QVERIFY(m_tmp->isValid());
}

// Swap takes two values of one type only: Swap(QString&, qint16&) does not
// compile (it once compiled and silently did nothing).
void TestDataSort::swapExchanges()
{
    QString a = "A", b = "B";
    Swap(a, b);
    QCOMPARE(a, QString("B"));
    QCOMPARE(b, QString("A"));

    qint16 x = 3, y = 32767;
    Swap(x, y);
    QCOMPARE(x, qint16(32767));
    QCOMPARE(y, qint16(3));
}

void TestDataSort::equalNames_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QList<int>>("order"); // old record numbers, in new order

    QTest::newRow("no card") << QStringList() << QList<int>();
    QTest::newRow("one card") << QStringList{"B"} << QList<int>{1};
    QTest::newRow("two equal names keep their order") << QStringList{"B", "B"} << QList<int>{1, 2};
    QTest::newRow("A, B, B come out 1, 3, 2") << QStringList{"A", "B", "B"} << QList<int>{1, 3, 2};
    QTest::newRow("B, B, A come out 3, 2, 1") << QStringList{"B", "B", "A"} << QList<int>{3, 2, 1};
    QTest::newRow("B, A, B come out 2, 3, 1") << QStringList{"B", "A", "B"} << QList<int>{2, 3, 1};
    // A sift-down that takes the left child on equal keys turns these into
    // 1, 3, 4, 2 and 1, 3, 2, 4.
    QTest::newRow("A, B, B, B come out 1, 4, 3, 2")
        << QStringList{"A", "B", "B", "B"} << QList<int>{1, 4, 3, 2};
    QTest::newRow("A, B, B, C come out 1, 2, 3, 4")
        << QStringList{"A", "B", "B", "C"} << QList<int>{1, 2, 3, 4};
    QTest::newRow("three equal names come out 3, 2, 1")
        << QStringList{"B", "B", "B"} << QList<int>{3, 2, 1};
    QTest::newRow("four equal names come out 3, 2, 4, 1")
        << QStringList{"B", "B", "B", "B"} << QList<int>{3, 2, 4, 1};
    QTest::newRow("seven equal names come out 3, 2, 4, 5, 6, 7, 1")
        << QStringList(7, "B") << QList<int>{3, 2, 4, 5, 6, 7, 1};

    QList<int> many{3, 2};
    for (int i = 4; i <= 40; ++i)
        many << i;
    many << 1;
    QTest::newRow("forty equal names come out 3, 2, 4, ..., 40, 1") << QStringList(40, "B") << many;

    QTest::newRow("five distinct names in reverse")
        << QStringList{"E", "D", "C", "B", "A"} << QList<int>{5, 4, 3, 2, 1};
}

// The pure order and the order of a real sorted file must both match.
void TestDataSort::equalNames()
{
    QFETCH(QStringList, names);
    QFETCH(QList<int>, order);

    const std::vector<HorseRec> cards = numberedCards(names);
    std::vector<QString> keys;
    for (const HorseRec &r : cards)
        keys.push_back(r.text(Field::HorseName));
    const std::vector<qint16> pure = sortOrder(keys);
    QCOMPARE(QList<int>(pure.begin(), pure.end()), order);

    writeRecords(dir(), cards);
    LocalDisk disk;
    Session s(disk, dir());
    QVERIFY(s.DatOpen());
    QString error;
    QVERIFY2(sortCards(s, &error), qPrintable(error));
    QCOMPARE(ownerNumbers(readFile(kfDat())), order);
    QCOMPARE(int(s.RecCount), names.size());
}

// A heap sort that gets one exchange wrong still sorts most small inputs;
// random keys from a small alphabet (so with many ties) at many lengths
// find it.
void TestDataSort::anyInputComesOutInOrder()
{
    QRandomGenerator rng(1998);
    const QString alphabet = QStringLiteral("AaBｱア亜 ");
    for (int round = 0; round < 400; ++round) {
        const int n = round < 100 ? round : int(rng.bounded(100, 2000));
        std::vector<QString> keys;
        for (int i = 0; i < n; ++i) {
            QString k;
            const int len = int(rng.bounded(1, 4));
            for (int c = 0; c < len; ++c)
                k += alphabet.at(int(rng.bounded(alphabet.size())));
            keys.push_back(k);
        }
        const std::vector<qint16> order = sortOrder(keys);
        QCOMPARE(int(order.size()), n);
        std::vector<bool> seen(size_t(n), false);
        for (int i = 0; i < n; ++i) {
            const int pos = order[size_t(i)];
            QVERIFY(pos >= 1 && pos <= n);
            QVERIFY2(!seen[size_t(pos - 1)], "a card is copied twice");
            seen[size_t(pos - 1)] = true;
            if (i > 0)
                QVERIFY2(compareKeys(keys[size_t(order[size_t(i - 1)] - 1)], keys[size_t(pos - 1)])
                             <= 0,
                         qPrintable(QStringLiteral("out of order at %1 of %2").arg(i).arg(n)));
        }
    }
}

// Existing files were sorted by a heap sort that exchanged two cards at a
// time; among equal names the order must stay the one it left, for the pure
// order and for a file (where most names share their first characters with
// others, so that the comparison goes past them).
void TestDataSort::equalNamesComeOutAsTheExchangingHeapLeavesThem()
{
    QRandomGenerator rng(20261220);
    const QStringList stems = {"サクラ", "サクラバクシン", "Storm Cat", "ｱｲ", "A"};
    for (int round = 0; round < 60; ++round) {
        const int n = round < 30 ? round + 2 : int(rng.bounded(100, 3000));
        std::vector<QString> keys;
        for (int i = 0; i < n; ++i)
            keys.push_back(stems.at(int(rng.bounded(stems.size())))
                           + QString::number(rng.bounded(round % 3 ? 4 : 40)));
        const std::vector<qint16> expected = exchangingHeapOrder(keys);
        QVERIFY2(sortOrder(keys) == expected, qPrintable(QStringLiteral("round %1").arg(round)));
    }

    QStringList names;
    for (int i = 0; i < 5000; ++i)
        names << stems.at(int(rng.bounded(stems.size()))) + QString::number(rng.bounded(30));
    const std::vector<HorseRec> cards = numberedCards(names);
    std::vector<QString> keys;
    for (const HorseRec &r : cards)
        keys.push_back(r.text(Field::HorseName));
    const std::vector<qint16> expected = exchangingHeapOrder(keys);
    writeRecords(dir(), cards);
    LocalDisk disk;
    Session s(disk, dir());
    QVERIFY(s.DatOpen());
    QString error;
    QVERIFY2(sortCards(s, &error), qPrintable(error));
    QCOMPARE(ownerNumbers(readFile(kfDat())), QList<int>(expected.begin(), expected.end()));
}

void TestDataSort::nameOrder_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");

    QTest::newRow("half-width letters before kana") << "Zeus"
                                                    << "アイ";
    QTest::newRow("capitals before small letters") << "Zeta"
                                                   << "alpha";
    QTest::newRow("hiragana before katakana") << "ひかり"
                                              << "アイ";
    QTest::newRow("katakana before kanji") << "ヴィクトリー"
                                           << "一番星";
    QTest::newRow("full-width letters after kanji") << "龍王"
                                                    << "ＡＢＣ";
    QTest::newRow("half-width katakana after kanji") << "龍王"
                                                     << "ｱｲ";
    QTest::newRow("the long vowel mark after every katakana letter") << "アイシーグルーム"
                                                                     << "アーティアス";
    QTest::newRow("a name before the same name with a further letter") << "Bering"
                                                                       << "Beringa";
    QTest::newRow("a kana name before its longer form") << "ダイワ"
                                                        << "ダイワメジャー";
    QTest::newRow("a space inside a name sorts low") << "Mr Z"
                                                     << "MrA";
    // Keys keep their padding: a tab is below the space that pads "AB".
    QTest::newRow("a tab after a name sorts before the padding") << "AB\t"
                                                                 << "AB";
}

void TestDataSort::nameOrder()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    const QString firstKey = card(first).text(Field::HorseName);
    const QString secondKey = card(second).text(Field::HorseName);
    QVERIFY(compareKeys(firstKey, secondKey) < 0);
    QVERIFY(compareKeys(secondKey, firstKey) > 0);

    // Through the file the keys carry their padding spaces.
    writeCards(dir(), {second, first});
    LocalDisk disk;
    Session s(disk, dir());
    QVERIFY(s.DatOpen());
    QString error;
    QVERIFY2(sortCards(s, &error), qPrintable(error));
    QCOMPARE(namesIn(readFile(kfDat())), QStringList({first, second}));
}

void TestDataSort::blankNamesAreDropped()
{
    std::vector<HorseRec> cards = numberedCards({"Bering", "", "   ", "x", "　　", "Avalon", ""});
    cards[3] = HorseRec(); // all zeros: the name ends at once, so it is blank
    cards[4].setText(Field::OwnerName, QStringLiteral("full-width spaces"));
    writeRecords(dir(), cards);

    LocalDisk disk;
    Session s(disk, dir());
    QVERIFY(s.DatOpen());
    QCOMPARE(s.RecCount, qint16(7));
    s.CurRec = 5;
    QString error;
    QVERIFY2(sortCards(s, &error), qPrintable(error));

    const QByteArray expected = cardBytes({cards[5], cards[0], cards[4]});
    QCOMPARE(readFile(kfDat()), expected);
    QCOMPARE(sortedBytes(cards), expected);
    QCOMPARE(s.RecCount, qint16(3));
    QCOMPARE(s.CurRec, qint16(1));
    QCOMPARE(s.SortRec, cards[4]); // the last card copied
    QCOMPARE(filesInDir(), QStringList({"KF.DAT"}));

    // The reopened file is the sorted one.
    HorseRec rec;
    QVERIFY(s.file.read(1, rec));
    QCOMPARE(rec, cards[5]);
    QVERIFY(s.file.write(4, card("Zed")));
}

void TestDataSort::onlyBlankNamesGiveAnEmptyFile()
{
    std::vector<HorseRec> cards = numberedCards({"", "  ", ""});
    cards.push_back(HorseRec());
    writeRecords(dir(), cards);
    LocalDisk disk;
    Session s(disk, dir());
    QVERIFY(s.DatOpen());
    QString error;
    QVERIFY2(sortCards(s, &error), qPrintable(error));
    QCOMPARE(QFileInfo(kfDat()).size(), 0);
    QCOMPARE(s.RecCount, qint16(0));
    QCOMPARE(s.CurRec, qint16(1));
    QCOMPARE(filesInDir(), QStringList({"KF.DAT"}));
}

void TestDataSort::recordsBeyondTheCount_data()
{
    QTest::addColumn<QStringList>("appended");
    QTest::addColumn<QList<int>>("owners");
    // Delete on the new-card position writes a blank record one past the
    // count and sorts without recounting.
    QTest::newRow("delete's blank card one past the count: dropped with the blank names")
        << QStringList{""} << QList<int>({2, 3, 1});
    QTest::newRow("a card another program appended: sorted in, not dropped")
        << QStringList{"AA"} << QList<int>({2, 4, 3, 1});
    QTest::newRow("three cards appended, one blank among them: every named one sorted in")
        << QStringList{"D", "", "AB"} << QList<int>({2, 6, 3, 1, 4});
}

// The sort collects every record the file holds when it starts, not only
// the count the program took earlier: a card left out of the copy is gone.
void TestDataSort::recordsBeyondTheCount()
{
    QFETCH(QStringList, appended);
    QFETCH(QList<int>, owners);
    writeRecords(dir(), numberedCards({"C", "A", "B"}));
    LocalDisk disk;
    Session s(disk, dir());
    QVERIFY(s.DatOpen());
    QCOMPARE(s.RecCount, qint16(3));
    for (int i = 0; i < appended.size(); ++i)
        QVERIFY(s.file.write(4 + i, card(appended.at(i), QString::number(4 + i))));
    QCOMPARE(QFileInfo(kfDat()).size(), (3 + appended.size()) * 544);
    QCOMPARE(s.RecCount, qint16(3));
    QString error;
    QVERIFY2(sortCards(s, &error), qPrintable(error));
    QCOMPARE(ownerNumbers(readFile(kfDat())), owners);
    QCOMPARE(int(s.RecCount), owners.size());
}

// Another program has taken the file past the last record number: the sort
// is refused with the start-up's words, before anything is written, and
// the card beyond the limit is still there.
void TestDataSort::fileGrownBeyondTheLimitIsNotSorted()
{
    {
        QFile f(kfDat());
        QVERIFY(f.open(QIODevice::WriteOnly));
        QVERIFY(f.resize(qint64(DataFile::MaxRecords) * 544));
    }
    LocalDisk disk;
    Session s(disk, dir());
    QVERIFY(s.DatOpen());
    QCOMPARE(s.RecCount, qint16(32767));
    const HorseRec last = card("Beyond", "32768");
    {
        QFile f(kfDat());
        QVERIFY(f.open(QIODevice::Append));
        QCOMPARE(f.write(last.data(), 544), qint64(544));
    }
    QString error;
    QVERIFY(!sortCards(s, &error));
    QVERIFY2(
        error.contains(
            QStringLiteral("データファイル %1 は 32768 件分の大きさがあり、扱える上限の 32767 件を"
                           "超えています。")
                .arg(QDir::toNativeSeparators(kfDat()))),
        qPrintable(error));
    QVERIFY2(error.contains("データファイルは並べ替える前のままです。"), qPrintable(error));
    QCOMPARE(QFileInfo(kfDat()).size(), qint64(32768) * 544);
    QFile f(kfDat());
    QVERIFY(f.open(QIODevice::ReadOnly));
    QVERIFY(f.seek(qint64(32767) * 544));
    QCOMPARE(f.read(544), QByteArray(last.data(), 544));
    QCOMPARE(filesInDir(), QStringList({"KF.DAT"}));
    QVERIFY(s.file.isOpen());
    QCOMPARE(s.RecCount, qint16(32767));
}

// The data file is locked so that a second copy of the program cannot open
// it. The sort puts another file in its place: at every disk call of the
// sort, whichever file KF.DAT is then, a second open of it is refused.
void TestDataSort::sortedFileIsLockedBeforeItTakesThePlace()
{
    writeRecords(dir(), numberedCards({"C", "", "A", "B"}));
    FaultyDisk disk;
    Session s(disk, dir());
    QVERIFY(s.DatOpen());
    LocalDisk other;
    int calls = 0;
    QStringList openedAt;
    disk.onCall = [&](FaultyDisk::Op op) {
        ++calls;
        DataFile second(other);
        if (second.open(dir()))
            openedAt << QString::number(int(op));
    };
    QString error;
    const bool sorted = sortCards(s, &error);
    disk.onCall = nullptr;
    QVERIFY2(sorted, qPrintable(error));
    QVERIFY(calls > 5);
    QVERIFY2(openedAt.isEmpty(), qPrintable("a second open got in at ops " + openedAt.join(", ")));
    QCOMPARE(namesIn(readFile(kfDat())), QStringList({"A", "B", "C"}));
    DataFile second(other);
    QVERIFY(!second.open(dir()));
    QVERIFY(s.file.isInPlace());
}

void TestDataSort::leftoverTempFileIsNotResurrected_data()
{
    QTest::addColumn<QString>("tempName");
    QTest::addColumn<int>("leftoverBytes");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("sorted");

    const QStringList none;
    QTest::newRow("one-record leftover, no card kept")
        << "Addkari.DAT" << 544 << QStringList{"", " "} << none;
    QTest::newRow("one-record leftover, cards kept")
        << "Addkari.DAT" << 544 << QStringList{"B", "", "A"} << QStringList{"A", "B"};
    QTest::newRow("three-record leftover, one card kept")
        << "Addkari.DAT" << 3 * 544 << QStringList{"", "A"} << QStringList{"A"};
    QTest::newRow("one-record leftover in lower case")
        << "addkari.dat" << 544 << QStringList{"", ""} << none;
    QTest::newRow("leftover of a partial record in capitals")
        << "ADDKARI.DAT" << 300 << QStringList{"A", ""} << QStringList{"A"};
}

void TestDataSort::leftoverTempFileIsNotResurrected()
{
    QFETCH(QString, tempName);
    QFETCH(int, leftoverBytes);
    QFETCH(QStringList, names);
    QFETCH(QStringList, sorted);

    writeCards(dir(), names);
    writeFile(dir() + tempName,
              cardBytes(std::vector<HorseRec>(4, card("Stale", "old"))).left(leftoverBytes));

    LocalDisk disk;
    Session s(disk, dir());
    QVERIFY(s.DatOpen());
    QVERIFY(!s.recoveredFromTemp);
    QString error;
    QVERIFY2(sortCards(s, &error), qPrintable(error));
    QCOMPARE(namesIn(readFile(kfDat())), sorted);
    QCOMPARE(QFileInfo(kfDat()).size(), qint64(sorted.size()) * 544);
    QCOMPARE(int(s.RecCount), sorted.size());
    QCOMPARE(filesInDir(), QStringList({"KF.DAT"}));
}

void TestDataSort::lowerCaseDataFileStaysOneFile()
{
    const std::vector<HorseRec> cards = numberedCards({"C", "", "A", "B"});
    writeRecords(dir(), cards, "kf.dat");
    LocalDisk disk;
    Session s(disk, dir());
    QVERIFY(s.DatOpen());
    QCOMPARE(s.RecCount, qint16(4));
    QString error;
    QVERIFY2(sortCards(s, &error), qPrintable(error));
    QCOMPARE(filesInDir(), QStringList({"kf.dat"}));
    QCOMPARE(readFile(dir() + "kf.dat"), sortedBytes(cards));
    QCOMPARE(ownerNumbers(readFile(dir() + "kf.dat")), QList<int>({3, 4, 1}));
    QCOMPARE(s.RecCount, qint16(3));
    QVERIFY(s.file.path().endsWith("/kf.dat"));
}

// The file the sorted one replaced is closed (on a thread of its own, so
// that the sort need not wait for its blocks to be freed), and nothing of it
// stays open in the program.
void TestDataSort::replacedFileIsClosed()
{
#ifdef Q_OS_WIN
    QSKIP("no /proc/self/fd");
#else
    if (!QFileInfo(QStringLiteral("/proc/self/fd")).isDir())
        QSKIP("no /proc/self/fd");
    // The descriptors of this process that lead to a file no longer in any
    // folder.
    auto openDeleted = [] {
        int n = 0;
        const QDir fds(QStringLiteral("/proc/self/fd"));
        for (const QString &fd :
             fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
            char target[4096];
            const ssize_t len =
                ::readlink(QFile::encodeName(fds.filePath(fd)).constData(), target, sizeof target);
            if (len > 0 && QByteArray(target, int(len)).endsWith(" (deleted)"))
                ++n;
        }
        return n;
    };
    writeRecords(dir(), numberedCards({"C", "A", "B"}));
    LocalDisk disk;
    Session s(disk, dir());
    QVERIFY(s.DatOpen());
    const int before = openDeleted();
    QString error;
    QVERIFY2(sortCards(s, &error), qPrintable(error));
    QTRY_COMPARE(openDeleted(), before);
    // The sorted file is the one open, and takes a save.
    QVERIFY(s.file.isOpen());
    HorseRec rec;
    QVERIFY(s.file.read(1, rec));
    QVERIFY(s.file.write(1, rec));
#endif
}

// Whatever has the temporary file's name is out of the way before the copy
// starts: a link is removed, never followed, so no file it leads to is
// emptied or filled with cards; a folder stops the sort with KF.DAT as it
// was.
void TestDataSort::tempNameTakenByALinkOrAFolder_data()
{
    QTest::addColumn<QString>("entry");   // the name taken
    QTest::addColumn<QString>("leadsTo"); // for a link: "other", "missing" or "KF.DAT"
    QTest::addColumn<bool>("sorted");

    QTest::newRow("a link to another file") << "Addkari.DAT"
                                            << "other" << true;
    QTest::newRow("a link in lower case to another file") << "addkari.dat"
                                                          << "other" << true;
    QTest::newRow("a link to KF.DAT itself") << "Addkari.DAT"
                                             << "KF.DAT" << true;
    QTest::newRow("a link to a file that does not exist") << "Addkari.DAT"
                                                          << "missing" << true;
    QTest::newRow("a folder") << "Addkari.DAT" << QString() << false;
}

void TestDataSort::tempNameTakenByALinkOrAFolder()
{
    QFETCH(QString, entry);
    QFETCH(QString, leadsTo);
    QFETCH(bool, sorted);

    const std::vector<HorseRec> cards = numberedCards({"Cedar", "", "Alder", "Birch"});
    writeRecords(dir(), cards);
    const QByteArray before = readFile(kfDat());
    QTemporaryDir elsewhere;
    QVERIFY(elsewhere.isValid());
    const QString other = elsewhere.path() + "/notes.txt";
    const QByteArray notes = "a file of the user's, not a card file\n";
    writeFile(other, notes);
    const QString missing = elsewhere.path() + "/new.dat";
    if (leadsTo.isEmpty()) {
        QVERIFY(QDir(dir()).mkdir(entry));
    } else {
        SKIP_WITHOUT_POSIX_LINKS();
        makeLink(leadsTo == "other"     ? other
                 : leadsTo == "missing" ? missing
                                        : kfDat(),
                 dir() + entry);
    }

    LocalDisk disk;
    Session s(disk, dir());
    QVERIFY(s.DatOpen());
    QString error;
    const bool ok = sortCards(s, &error);

    QCOMPARE(readFile(other), notes);
    QCOMPARE(entriesIn(elsewhere.path()), QStringList({"notes.txt"}));
    QVERIFY(!QFileInfo(kfDat()).isSymLink());
    if (sorted) {
        QVERIFY2(ok, qPrintable(error));
        QCOMPARE(readFile(kfDat()), sortedBytes(cards));
        QCOMPARE(entriesIn(dir()), QStringList({"KF.DAT"}));
        QCOMPARE(s.RecCount, qint16(3));
    } else {
        QVERIFY(!ok);
        QVERIFY2(error.contains(QDir::toNativeSeparators(dir() + entry)), qPrintable(error));
        QVERIFY2(error.contains("データファイルは並べ替える前のままです。"), qPrintable(error));
        QCOMPARE(readFile(kfDat()), before);
        QCOMPARE(entriesIn(dir()), QStringList({entry, "KF.DAT"}));
        QVERIFY(QFileInfo(dir() + entry).isDir());
        QCOMPARE(s.RecCount, qint16(4));
    }
}

// Saves go through a KF.DAT that is a link, so the sort must put its cards
// where they go too: the file the link leads to is replaced, by way of a
// temporary file in that file's folder, and the link stays as it was.
void TestDataSort::linkedDataFileStaysALink_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("renameRefused");

    QTest::newRow("a link to a file in another folder") << "absolute" << false;
    QTest::newRow("a relative link to a file in a subfolder") << "relative" << false;
    QTest::newRow("a link to a link to the file") << "chain" << false;
    QTest::newRow("the rename refused: the link's file as it was, nothing left behind")
        << "absolute" << true;
}

void TestDataSort::linkedDataFileStaysALink()
{
    QFETCH(QString, how);
    QFETCH(bool, renameRefused);
    SKIP_WITHOUT_POSIX_LINKS();

    QTemporaryDir elsewhere;
    QVERIFY(elsewhere.isValid());
    const QString realDir = how == "relative" ? dir() + "cards" : elsewhere.path();
    QVERIFY(QDir().mkpath(realDir));
    const QString real = realDir + "/horses.dat";
    const std::vector<HorseRec> cards = numberedCards({"Cedar", "", "Alder", "Birch"});
    writeRecords(realDir, cards, "horses.dat");
    const QByteArray before = readFile(real);
    QString linkText = real;
    if (how == "relative") {
        linkText = "cards/horses.dat";
    } else if (how == "chain") {
        makeLink(real, elsewhere.path() + "/middle.lnk");
        linkText = elsewhere.path() + "/middle.lnk";
    }
    makeLink(linkText, kfDat());
    const QStringList entriesBefore = entriesIn(dir());
    const QStringList realEntriesBefore = entriesIn(realDir);

    FaultyDisk disk;
    Session s(disk, dir());
    QVERIFY(s.DatOpen());
    if (renameRefused)
        disk.inject(FaultyDisk::Op::Replace, 1);
    QString error;
    const bool ok = sortCards(s, &error);

    QVERIFY(QFileInfo(kfDat()).isSymLink());
    QCOMPARE(
        QFile::encodeName(QFileInfo(kfDat()).symLinkTarget()),
        QFile::encodeName(
            QFileInfo(linkText.startsWith('/') ? linkText : dir() + linkText).absoluteFilePath()));
    QCOMPARE(entriesIn(dir()), entriesBefore);
    QCOMPARE(entriesIn(realDir), realEntriesBefore);
    if (renameRefused) {
        QVERIFY(!ok);
        QVERIFY2(error.contains(QDir::toNativeSeparators(real)), qPrintable(error));
        QCOMPARE(readFile(real), before);
    } else {
        QVERIFY2(ok, qPrintable(error));
        QCOMPARE(readFile(real), sortedBytes(cards));
        QCOMPARE(s.RecCount, qint16(3));
    }

    // The open file is the one the link leads to, and a save goes there.
    QVERIFY2(s.file.isInPlace(), qPrintable(s.file.errorString()));
    QVERIFY(s.file.write(s.RecCount + 1, card("Dogwood")));
    QVERIFY(s.file.sync());
    QCOMPARE(namesIn(readFile(real)).last(), QStringLiteral("Dogwood"));
    QVERIFY(QFileInfo(kfDat()).isSymLink());
}

// The largest file a card number can address, with names that repeat (ties
// everywhere) and blank cards among them.
void TestDataSort::fullFile()
{
    std::vector<HorseRec> cards;
    cards.reserve(32767);
    QRandomGenerator rng(32767);
    const QString letters = QStringLiteral("アイウエオカキクケコサシスセソーABCabc");
    int blanks = 0;
    for (int i = 1; i <= 32767; ++i) {
        QString name;
        if (i % 97 == 0) {
            ++blanks;
        } else {
            const int len = int(rng.bounded(1, 5));
            for (int c = 0; c < len; ++c)
                name += letters.at(int(rng.bounded(letters.size())));
        }
        cards.push_back(card(name, QString::number(i)));
    }
    writeRecords(dir(), cards);

    LocalDisk disk;
    Session s(disk, dir());
    QVERIFY(s.DatOpen());
    QCOMPARE(s.RecCount, qint16(32767));
    QElapsedTimer t;
    t.start();
    QString error;
    QVERIFY2(sortCards(s, &error), qPrintable(error));
    qInfo("sorted 32,767 cards in %lld ms", t.elapsed());

    const QByteArray after = readFile(kfDat());
    QCOMPARE(after, sortedBytes(cards));
    QCOMPARE(int(s.RecCount), 32767 - blanks);

    // Every kept card is there exactly once, and in name order.
    QList<int> numbers = ownerNumbers(after);
    QCOMPARE(numbers.size(), 32767 - blanks);
    const QStringList names = namesIn(after);
    for (int i = 1; i < names.size(); ++i)
        QVERIFY(compareKeys(names.at(i - 1), names.at(i)) <= 0);
    std::sort(numbers.begin(), numbers.end());
    for (int i = 0, expected = 1; i < numbers.size(); ++i, ++expected) {
        if (expected % 97 == 0)
            ++expected;
        QCOMPARE(numbers.at(i), expected);
    }
}

// Names with 0 for a blank card, so that a table row can say which order
// the old file is in.
void TestDataSort::largeFileInAnyOrder_data()
{
    QTest::addColumn<QList<int>>("keys");

    auto range = [](int n, auto key) {
        QList<int> out;
        for (int i = 0; i < n; ++i)
            out << key(i);
        return out;
    };
    QTest::newRow("already in order") << range(20000, [](int i) { return i + 1; });
    QTest::newRow("in reverse order") << range(20000, [](int i) { return 20000 - i; });
    QTest::newRow("every other card blank")
        << range(20001, [](int i) { return i % 2 ? 0 : i + 1; });
    QTest::newRow("exactly one batch")
        << range(SortBatchRecords, [](int i) { return (i * 37) % 5000 + 1; });
    QTest::newRow("one batch and one card")
        << range(SortBatchRecords + 1, [](int i) { return (i * 37) % 5000 + 1; });
    // Runs of 700 cards that stay together, in another order: runs end
    // inside a batch and cross from one batch into the next.
    QTest::newRow("runs of cards in another order")
        << range(12000, [](int i) { return ((i / 700) * 7 % 18) * 700 + i % 700 + 1; });
    QTest::newRow("sorted but for the last card") << [] {
        QList<int> k;
        for (int i = 0; i < 9000; ++i)
            k << i + 2;
        k << 1;
        return k;
    }();
}

// Whatever the old order, every card lands in its place, and the sort reads
// the file twice at most (the names, then the copy), however many batches
// the copy takes.
void TestDataSort::largeFileInAnyOrder()
{
    QFETCH(QList<int>, keys);
    std::vector<HorseRec> cards;
    for (int i = 0; i < keys.size(); ++i) {
        const QString name =
            keys.at(i) ? QStringLiteral("N%1").arg(keys.at(i), 6, 10, QLatin1Char('0')) : QString();
        cards.push_back(card(name, QString::number(i + 1)));
    }
    writeRecords(dir(), cards);
    LocalDisk disk;
    Session s(disk, dir());
    QVERIFY(s.DatOpen());
    QString error;
    const qint64 readBefore = bytesReadSoFar();
    QVERIFY2(sortCards(s, &error), qPrintable(error));
    const qint64 read = bytesReadSoFar() - readBefore;
    const qint64 fileBytes = qint64(cards.size()) * HorseRec::Size;
    QVERIFY2(
        read <= 2 * fileBytes + 65536,
        qPrintable(QStringLiteral("read %1 bytes of a %2-byte file").arg(read).arg(fileBytes)));
    const QByteArray after = readFile(kfDat());
    QCOMPARE(after, sortedBytes(cards));
    const QStringList names = namesIn(after);
    for (int i = 1; i < names.size(); ++i)
        QVERIFY(names.at(i - 1) <= names.at(i));
}

// The copy that reads the cards and writes them (every file but the real
// one) and the copy straight from the file's pages give the same file, the
// model's: equal names, blank ones, a window exactly full and one card
// over, runs of cards that stay together across windows, cards in reverse
// order (next to each other in the old file, not in the new), and a partial
// last record.
void TestDataSort::readingCopyGivesTheSameFile_data()
{
    QTest::addColumn<int>("cards");
    QTest::addColumn<int>("partial"); // bytes of the last record, 544 when whole

    QTest::newRow("three windows and a bit") << 3 * SortBatchRecords + 37 << 544;
    QTest::newRow("exactly one window") << SortBatchRecords << 544;
    QTest::newRow("one window and one card") << SortBatchRecords + 1 << 544;
    QTest::newRow("a partial last record") << 2 * SortBatchRecords + 5 << 400;
}

void TestDataSort::readingCopyGivesTheSameFile()
{
    QFETCH(int, cards);
    QFETCH(int, partial);

    // Runs of 300 cards in reverse order, each run holding equal names in
    // pairs and every 41st card blank; the runs themselves in an order of
    // their own.
    std::vector<HorseRec> recs;
    for (int i = 0; i < cards; ++i) {
        const int run = i / 300;
        const int key = ((run * 7) % 13) * 300 + (299 - i % 300);
        const QString name =
            i % 41 == 0 ? QString() : QStringLiteral("R%1").arg(key / 2, 5, 10, QLatin1Char('0'));
        recs.push_back(card(name, QString::number(i + 1)));
    }
    std::memset(recs.back().data() + partial, 0, size_t(HorseRec::Size - partial));
    QByteArray bytes = cardBytes(recs);
    bytes.chop(HorseRec::Size - partial);
    const QByteArray expected = sortedBytes(recs);

    QByteArray sorted[2];
    for (int reading = 0; reading < 2; ++reading) {
        writeFile(kfDat(), bytes);
        LocalDisk local;
        ReadingDisk readingDisk;
        Disk &disk = reading ? static_cast<Disk &>(readingDisk) : local;
        Session s(disk, dir());
        QVERIFY(s.DatOpen());
        QString error;
        QVERIFY2(sortCards(s, &error), qPrintable(error));
        sorted[reading] = readFile(kfDat());
        QCOMPARE(QByteArray(s.Rec.data(), HorseRec::Size), expected.right(HorseRec::Size));
    }
    QCOMPARE(sorted[0], expected);
    QCOMPARE(sorted[1], expected);
}

// A partial last record counts when at least half of it is there; the sort
// keeps it as a whole record, its missing bytes zero.
void TestDataSort::partialLastRecordIsCopiedWhole()
{
    const HorseRec z = card("Z", "3");
    writeFile(kfDat(), cardBytes(numberedCards({"B", "A"})) + QByteArray(z.data(), 300));
    LocalDisk disk;
    Session s(disk, dir());
    QVERIFY(s.DatOpen());
    QCOMPARE(s.RecCount, qint16(3));
    QString error;
    QVERIFY2(sortCards(s, &error), qPrintable(error));
    const QByteArray after = readFile(kfDat());
    QCOMPARE(after.size(), 3 * 544);
    QCOMPARE(ownerNumbers(after.left(2 * 544)), QList<int>({2, 1}));
    QCOMPARE(after.mid(2 * 544), QByteArray(z.data(), 300) + QByteArray(244, '\0'));
}

// In a file of several windows the old file's last record, partial, lands
// anywhere: first, last, or right after the card before it in the old file
// (the two then lie next to each other in both files, yet the last one's
// missing bytes are not in the file to be copied). It comes out whole, its
// missing bytes zero, the rest as the model has it, and Rec and SortRec hold
// the last card of the new file.
void TestDataSort::partialLastRecordInALargeFile_data()
{
    QTest::addColumn<QString>("beforeName"); // the name of the card before it, if not the usual
    QTest::addColumn<QString>("lastName");   // the name of the partial last record
    QTest::addColumn<int>("kept");           // bytes of it in the file (at least half)
    QTest::addColumn<int>("place");          // 0 first, 1 right after card 4999, 2 last

    QTest::newRow("its name first") << QString() << "A" << 300 << 0;
    QTest::newRow("right after the card before it") << "N0025005"
                                                    << "N0025006" << 272 << 1;
    QTest::newRow("its name last, so it ends the new file") << QString() << "Z" << 543 << 2;
}

void TestDataSort::partialLastRecordInALargeFile()
{
    QFETCH(QString, beforeName);
    QFETCH(QString, lastName);
    QFETCH(int, kept);
    QFETCH(int, place);

    // Names in order but for runs of 500 cards in reverse order, a few equal
    // and a few blank.
    std::vector<HorseRec> cards;
    for (int i = 0; i < 5000; ++i) {
        const int key = (i / 500) * 500 + (i % 3 == 0 ? i % 500 : 499 - i % 500);
        const QString name =
            i % 97 == 0 ? QString()
                        : QStringLiteral("N%1").arg(key - key % 2, 6, 10, QLatin1Char('0'));
        cards.push_back(card(name, QString::number(i + 1)));
    }
    if (!beforeName.isEmpty())
        cards[4998] = card(beforeName, QStringLiteral("4999"));
    cards.back() = card(lastName, QStringLiteral("5000"));
    std::memset(cards.back().data() + kept, 0, size_t(HorseRec::Size - kept));
    QByteArray bytes = cardBytes(cards);
    bytes.chop(HorseRec::Size - kept);
    writeFile(kfDat(), bytes);

    LocalDisk disk;
    Session s(disk, dir());
    QVERIFY(s.DatOpen());
    QCOMPARE(s.RecCount, qint16(5000));
    QString error;
    QVERIFY2(sortCards(s, &error), qPrintable(error));
    const QByteArray after = readFile(kfDat());
    QCOMPARE(after, sortedBytes(cards));
    const QList<int> owners = ownerNumbers(after);
    const int at = int(owners.indexOf(5000));
    QCOMPARE(at, place == 0   ? 0
                 : place == 2 ? int(owners.size()) - 1
                              : int(owners.indexOf(4999)) + 1);
    QCOMPARE(QByteArray(s.Rec.data(), HorseRec::Size), after.right(HorseRec::Size));
    QCOMPARE(QByteArray(s.SortRec.data(), HorseRec::Size), after.right(HorseRec::Size));
}

// Another program cuts KF.DAT short while the sort copies it (here as the
// copy of the second window begins): the sort fails with a Japanese message
// that names KF.DAT and says it was cut, puts nothing in its place, leaves no
// temporary file and goes on running, KF.DAT as the other program left it.
// Cut far below the cards still to be copied, or inside a card whose page is
// still in the file, where a mapping of the file reads zeros for the bytes
// cut off and only a look at the length afterwards can tell.
void TestDataSort::fileCutShortDuringTheCopy_data()
{
    QTest::addColumn<qint64>("cutTo"); // bytes

    const qint64 cards = 3 * SortBatchRecords + 100;
    QTest::newRow("cut to a tenth") << qint64(cards / 10 * HorseRec::Size);
    QTest::newRow("ten bytes off the card before the last")
        << qint64((cards - 1) * HorseRec::Size - 10);
}

void TestDataSort::fileCutShortDuringTheCopy()
{
    QFETCH(qint64, cutTo);

    QStringList names;
    const int count = 3 * SortBatchRecords + 100;
    for (int i = 0; i < count; ++i)
        names << QStringLiteral("H%1").arg((i * 7919) % count, 5, 10, QLatin1Char('0'));
    // The card before the last sorts last, so that its window is copied
    // after the cut whatever the order the windows are written in.
    names[count - 2] = QStringLiteral("Z");
    writeRecords(dir(), numberedCards(names));

    FaultyDisk disk;
    Session s(disk, dir());
    QVERIFY(s.DatOpen());
    const int writesBefore = disk.calls(FaultyDisk::Op::Write);
    bool cut = false;
    disk.onCall = [&](FaultyDisk::Op op) {
        if (op == FaultyDisk::Op::Write && !cut
            && disk.calls(FaultyDisk::Op::Write) == writesBefore + 1) {
            QVERIFY(QFile::resize(kfDat(), cutTo));
            cut = true;
        }
    };
    QString error;
    bool replaced = true;
    QVERIFY(!sortCards(s, &error, &replaced));
    disk.onCall = nullptr;
    QVERIFY(cut);
    QVERIFY(!replaced);
    QVERIFY2(error.contains(QDir::toNativeSeparators(kfDat())), qPrintable(error));
    QVERIFY2(error.contains(QStringLiteral("並べ替える前のままです。")), qPrintable(error));
    QVERIFY2(error.contains(QStringLiteral("短くなりました")), qPrintable(error));
    QCOMPARE(QFileInfo(kfDat()).size(), cutTo);
    QCOMPARE(filesInDir(), QStringList({"KF.DAT"}));
    QVERIFY(s.file.isOpen());
    QCOMPARE(qint64(s.RecCount), DataFile::countFor(cutTo));
}

// Another program appends a card while the sort copies the cards it
// counted: renaming the copy over KF.DAT would drop that card, so the sort
// stops, KF.DAT keeps every card and the user is told.
void TestDataSort::cardAddedDuringTheCopy()
{
    writeRecords(dir(), numberedCards({"Caerleon", "Bering", "Alydar"}));
    FaultyDisk disk;
    Session s(disk, dir());
    QVERIFY(s.DatOpen());
    const HorseRec other = numberedCards({"Other"}).front();
    const QByteArray expected = readFile(kfDat()) + QByteArray(other.data(), HorseRec::Size);
    // The first write is the copy's.
    bool added = false;
    disk.onCall = [&](FaultyDisk::Op op) {
        if (op == FaultyDisk::Op::Write && !added) {
            QFile f(kfDat());
            QVERIFY(f.open(QIODevice::Append));
            QCOMPARE(f.write(other.data(), HorseRec::Size), qint64(HorseRec::Size));
            added = true;
        }
    };
    QString error;
    bool replaced = true;
    QVERIFY(!sortCards(s, &error, &replaced));
    disk.onCall = nullptr;
    QVERIFY(added);
    QVERIFY(!replaced);
    QVERIFY2(error.contains(QStringLiteral("並べ替える前のままです。")), qPrintable(error));
    QVERIFY2(error.contains(QStringLiteral("ほかのプログラム")), qPrintable(error));
    QCOMPARE(readFile(kfDat()), expected);
    QCOMPARE(filesInDir(), QStringList({"KF.DAT"}));
    QVERIFY(s.file.isOpen());
    QCOMPARE(int(s.RecCount), 4);
}

enum class Outcome { Old, New };
Q_DECLARE_METATYPE(Outcome)

void TestDataSort::failedStepLeavesACompleteFile_data()
{
    QTest::addColumn<int>("cards");
    QTest::addColumn<QList<int>>("faults"); // op, nth, fault, ...
    QTest::addColumn<Outcome>("outcome");
    QTest::addColumn<bool>("stillOpen");
    QTest::addColumn<QString>("names"); // the file the message names
    QTest::addColumn<QString>("says");

    using Op = FaultyDisk::Op;
    using F = FaultyDisk::Fault;
    auto fault = [](Op op, int nth, F f = F::Fail) { return QList<int>{int(op), nth, int(f)}; };
    const QString temp = "Addkari.DAT";
    const QString data = "KF.DAT";
    const QString untouched = "データファイルは並べ替える前のままです。";
    const QString restart = "プログラムを終了して、起動し直してください。";

    QTest::newRow("temporary file cannot be created")
        << 9 << fault(Op::Open, 1) << Outcome::Old << true << temp << untouched;
    QTest::newRow("a card cannot be read while collecting")
        << 9 << fault(Op::Read, 1) << Outcome::Old << true << data << untouched;
    QTest::newRow("a card cannot be read while copying")
        << 9 << fault(Op::Read, 2) << Outcome::Old << true << data << untouched;
    QTest::newRow("write refused")
        << 9 << fault(Op::Write, 1) << Outcome::Old << true << temp << untouched;
    QTest::newRow("write short") << 9 << fault(Op::Write, 1, F::ShortWrite) << Outcome::Old << true
                                 << temp << untouched;
    // Two thirds of the cards are kept: enough for three batches.
    const int big = 3 * SortBatchRecords + 100;
    QTest::newRow("a later batch refused")
        << big << fault(Op::Write, 2) << Outcome::Old << true << temp << untouched;
    QTest::newRow("the last batch written short")
        << big << fault(Op::Write, 3, F::ShortWrite) << Outcome::Old << true << temp << untouched;
    // The last write is the one at the end of the file, whatever order the
    // batches take, so that its loss shows in the length.
    QTest::newRow("the device dropped bytes of the last write yet reported them written")
        << big << fault(Op::Write, 3, F::LostWrite) << Outcome::Old << true << temp << untouched;
    QTest::newRow("flush to the device refused")
        << 9 << fault(Op::Sync, 1) << Outcome::Old << true << temp << untouched;
    QTest::newRow("the data file's length unknown")
        << 9 << fault(Op::Size, 1) << Outcome::Old << true << data << untouched;
    QTest::newRow("the temporary file cannot be locked")
        << 9 << fault(Op::Lock, 1) << Outcome::Old << true << temp << untouched;
    QTest::newRow("size of the temporary file unknown")
        << 9 << fault(Op::Size, 2) << Outcome::Old << true << temp << untouched;
    QTest::newRow("device dropped bytes yet reported them written")
        << 9 << fault(Op::Write, 1, F::LostWrite) << Outcome::Old << true << temp << untouched;
    QTest::newRow("rename refused")
        << 9 << fault(Op::Replace, 1) << Outcome::Old << true << data << untouched;
    // The old file stays open through the rename and the sorted file is kept
    // open from its creation: nothing is opened again.
    QTest::newRow("rename refused: the old file is still open, nothing to reopen")
        << 9 << fault(Op::Replace, 1) + fault(Op::Open, 2) << Outcome::Old << true << data
        << untouched;
    QTest::newRow("folder flush refused")
        << 9 << fault(Op::SyncFolder, 1) << Outcome::New << true << QString()
        << "並べ替える前のファイルに戻ることがあります。";
    QTest::newRow("sorted file cannot be counted")
        << 9 << fault(Op::Size, 4) << Outcome::New << true << data << "件数を数え直せません。";
}

void TestDataSort::failedStepLeavesACompleteFile()
{
    QFETCH(int, cards);
    QFETCH(QList<int>, faults);
    QFETCH(Outcome, outcome);
    QFETCH(bool, stillOpen);
    QFETCH(QString, names);
    QFETCH(QString, says);

    QStringList list;
    for (int i = 0; i < cards; ++i)
        list << (i % 3 == 1 ? QString() : QStringLiteral("H%1").arg((i * 7919) % cards));
    const std::vector<HorseRec> recs = numberedCards(list);
    writeRecords(dir(), recs);
    const QByteArray before = readFile(kfDat());
    const QByteArray sorted = sortedBytes(recs);
    QVERIFY(before != sorted);

    FaultyDisk disk;
    Session s(disk, dir());
    QVERIFY(s.DatOpen());
    s.CurRec = 2;
    for (int i = 0; i + 2 < faults.size(); i += 3)
        disk.inject(FaultyDisk::Op(faults[i]), faults[i + 1], FaultyDisk::Fault(faults[i + 2]));
    QString error;
    bool replaced = outcome == Outcome::Old;
    QVERIFY(!sortCards(s, &error, &replaced));
    QCOMPARE(replaced, outcome == Outcome::New);

    QVERIFY(!error.isEmpty());
    const QString named = QDir::toNativeSeparators(names.isEmpty() ? dir() : dir() + names);
    QVERIFY2(error.contains(named), qPrintable(error));
    QVERIFY2(error.contains(says), qPrintable(error));
    QVERIFY2(QFileInfo::exists(kfDat()), "KF.DAT is gone");
    QCOMPARE(readFile(kfDat()), outcome == Outcome::Old ? before : sorted);
    QCOMPARE(filesInDir(), QStringList({"KF.DAT"}));
    QCOMPARE(s.file.isOpen(), stillOpen);
    QCOMPARE(qint64(s.RecCount), DataFile::countFor(QFileInfo(kfDat()).size()));
    if (outcome == Outcome::New)
        QCOMPARE(s.CurRec, qint16(1));

    // The program carries on: with the file open it sorts again at once,
    // otherwise after a start-up.
    disk.clear();
    if (!stillOpen)
        QVERIFY(s.DatOpen());
    HorseRec rec;
    QVERIFY(s.file.read(1, rec));
    replaced = false;
    QVERIFY2(sortCards(s, &error, &replaced), qPrintable(error));
    QVERIFY(replaced);
    QCOMPARE(readFile(kfDat()), sorted);
    QCOMPARE(filesInDir(), QStringList({"KF.DAT"}));
}

void TestDataSort::startUpAfterAnInterruptedReplace_data()
{
    QTest::addColumn<bool>("dataPresent");
    QTest::addColumn<QString>("tempName");
    QTest::addColumn<bool>("recovered");

    QTest::newRow("KF.DAT missing, Addkari.DAT there") << false << "Addkari.DAT" << true;
    QTest::newRow("KF.DAT missing, addkari.dat in lower case") << false << "addkari.dat" << true;
    QTest::newRow("both there: KF.DAT stands") << true << "Addkari.DAT" << false;
    QTest::newRow("neither there: an empty KF.DAT") << false << QString() << false;
}

void TestDataSort::startUpAfterAnInterruptedReplace()
{
    QFETCH(bool, dataPresent);
    QFETCH(QString, tempName);
    QFETCH(bool, recovered);

    const QByteArray data = cardBytes(numberedCards({"Data", "", "Cards"}));
    const QByteArray temp = cardBytes(numberedCards({"Sorted", "Temp"}));
    if (dataPresent)
        writeFile(kfDat(), data);
    if (!tempName.isEmpty())
        writeFile(dir() + tempName, temp);

    LocalDisk disk;
    Session s(disk, dir());
    QVERIFY2(s.DatOpen(), qPrintable(s.errorString()));
    QCOMPARE(s.recoveredFromTemp, recovered);
    if (recovered) {
        QCOMPARE(readFile(kfDat()), temp);
        QCOMPARE(filesInDir(), QStringList({"KF.DAT"}));
        QCOMPARE(s.RecCount, qint16(2));
        QVERIFY(s.recoveredMessage().contains(QDir::toNativeSeparators(kfDat())));
        QVERIFY(s.recoveredMessage().contains("Addkari.DAT"));
    } else if (dataPresent) {
        QCOMPARE(readFile(kfDat()), data);
        QCOMPARE(readFile(dir() + tempName), temp);
        QCOMPARE(s.RecCount, qint16(3));
        // The leftover goes with the next sort.
        QString error;
        QVERIFY2(sortCards(s, &error), qPrintable(error));
        QCOMPARE(namesIn(readFile(kfDat())), QStringList({"Cards", "Data"}));
        QCOMPARE(filesInDir(), QStringList({"KF.DAT"}));
    } else {
        QCOMPARE(filesInDir(), QStringList({"KF.DAT"}));
        QCOMPARE(QFileInfo(kfDat()).size(), 0);
    }
}

// Never an empty KF.DAT beside the only copy of the cards.
void TestDataSort::startUpRecoveryRenameRefused()
{
    const QByteArray temp = cardBytes(numberedCards({"Sorted", "Temp"}));
    writeFile(dir() + "Addkari.DAT", temp);
    FaultyDisk disk;
    disk.inject(FaultyDisk::Op::Replace, 1);
    Session s(disk, dir());
    QVERIFY(!s.DatOpen());
    QVERIFY(!s.file.isOpen());
    QVERIFY(!s.recoveredFromTemp);
    QVERIFY2(s.errorString().contains(QDir::toNativeSeparators(dir() + "Addkari.DAT")),
             qPrintable(s.errorString()));
    QVERIFY(s.errorString().contains(QDir::toNativeSeparators(kfDat())));
    QCOMPARE(filesInDir(), QStringList({"Addkari.DAT"}));
    QCOMPARE(readFile(dir() + "Addkari.DAT"), temp);

    disk.clear();
    QVERIFY(s.DatOpen());
    QVERIFY(s.recoveredFromTemp);
    QCOMPARE(readFile(kfDat()), temp);
}

// Only a plain file of a size a sort writes becomes KF.DAT. Anything else
// of the name is left as it is, with what was found said, and an empty
// KF.DAT is made beside it only when asked for.
void TestDataSort::startUpLeavesWhatCannotBeTheCards_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<qint64>("bytes"); // of the file, or of the file a link leads to
    QTest::addColumn<bool>("recovered");
    QTest::addColumn<QString>("found"); // what the message says was found
    QTest::addColumn<QString>("then");  // and what the sort will do about it

    const QString removed = "次にカードを並べ替えるとき、Addkari.DAT は削除されます。";
    QTest::newRow("a folder") << "folder" << qint64(0) << false << "Addkari.DAT はフォルダーです。"
                              << "このフォルダーがある間は、カードを並べ替えられません。";
    QTest::newRow("a link to a card file elsewhere")
        << "link" << qint64(2 * 544) << false << "Addkari.DAT はシンボリックリンクです。"
        << removed;
    QTest::newRow("a file of two and a half records")
        << "file" << qint64(2 * 544 + 272) << false
        << "Addkari.DAT の大きさは 1360 バイトで、カード 1 件の 544 バイトで割り切れません。"
        << removed;
    QTest::newRow("a file of more records than a data file holds")
        << "file" << qint64(32768) * 544 << false
        << "Addkari.DAT は 32768 件分の大きさがあり、扱える上限の 32767 件を超えています。"
        << removed;
    QTest::newRow("32,767 whole records are taken")
        << "file" << qint64(32767) * 544 << true << QString() << QString();
    // An older sort left a one-record leftover longer than one card as it was.
    QTest::newRow("one card and the rest of an older leftover are taken")
        << "file" << qint64(700) << true << QString() << QString();
    QTest::newRow("an empty file is taken")
        << "file" << qint64(0) << true << QString() << QString();
}

void TestDataSort::startUpLeavesWhatCannotBeTheCards()
{
    QFETCH(QString, what);
    QFETCH(qint64, bytes);
    QFETCH(bool, recovered);
    QFETCH(QString, found);
    QFETCH(QString, then);

    const QString temp = dir() + "Addkari.DAT";
    QTemporaryDir elsewhere;
    QVERIFY(elsewhere.isValid());
    const QString linked = elsewhere.path() + "/cards.dat";
    QByteArray content = cardBytes(numberedCards({"Sorted", "Temp"}));
    if (what == "folder") {
        QVERIFY(QDir(dir()).mkdir("Addkari.DAT"));
        QVERIFY(QFile::copy(QFINDTESTDATA("tst_datasort.cpp"), temp + "/kept.txt"));
    } else {
        if (what == "link")
            SKIP_WITHOUT_POSIX_LINKS();
        const QString file = what == "link" ? linked : temp;
        // Large files are left sparse; only their size matters.
        if (bytes > 4 * 544) {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly) && f.resize(bytes));
            content = QByteArray();
        } else {
            content = content.leftJustified(bytes, 'x', true);
            writeFile(file, content);
        }
        if (what == "link")
            makeLink(linked, temp);
    }
    const QStringList entriesBefore = entriesIn(dir());

    LocalDisk disk;
    Session s(disk, dir());
    if (recovered) {
        QVERIFY2(s.DatOpen(), qPrintable(s.errorString()));
        QVERIFY(s.recoveredFromTemp);
        QVERIFY(!s.tempRefused);
        QCOMPARE(entriesIn(dir()), QStringList({"KF.DAT"}));
        QCOMPARE(QFileInfo(kfDat()).size(), bytes);
        if (!content.isEmpty())
            QCOMPARE(readFile(kfDat()), content);
        QCOMPARE(qint64(s.RecCount), DataFile::countFor(bytes));
        return;
    }
    QVERIFY(!s.DatOpen());
    QVERIFY(s.tempRefused);
    QVERIFY(!s.recoveredFromTemp);
    QVERIFY(!s.file.isOpen());
    QVERIFY2(s.errorString().contains(QDir::toNativeSeparators(kfDat())),
             qPrintable(s.errorString()));
    QVERIFY2(s.errorString().contains(QDir::toNativeSeparators(temp)), qPrintable(s.errorString()));
    QVERIFY2(s.errorString().contains(found), qPrintable(s.errorString()));
    QVERIFY2(s.errorString().contains(QDir::toNativeSeparators(temp) + " には手を加えていません。"),
             qPrintable(s.errorString()));
    QVERIFY2(s.errorString().endsWith(then), qPrintable(s.errorString()));
    QCOMPARE(entriesIn(dir()), entriesBefore);

    // With the user's word: an empty KF.DAT beside what stays.
    QVERIFY2(s.DatOpen(true), qPrintable(s.errorString()));
    QVERIFY(!s.tempRefused);
    QVERIFY(!s.recoveredFromTemp);
    QCOMPARE(s.RecCount, qint16(0));
    QCOMPARE(QFileInfo(kfDat()).size(), 0);
    QCOMPARE(QFileInfo(kfDat()).isSymLink(), false);
    QStringList expected = entriesBefore + QStringList({"KF.DAT"});
    expected.sort();
    QCOMPARE(entriesIn(dir()), expected);
    if (what == "folder")
        QVERIFY(QFileInfo::exists(temp + "/kept.txt"));
    else if (what == "link")
        QCOMPARE(readFile(linked), content);
    else
        QCOMPARE(QFileInfo(temp).size(), bytes);
}

QTEST_GUILESS_MAIN(TestDataSort)
#include "tst_datasort.moc"
