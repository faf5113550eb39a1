#include "records/DataSort.h"
#include "records/DataSortSeams.h"

#include "records/Cp932.h"
#include "records/Paths.h"
#include "records/Result.h"
#include "records/Session.h"
#include "records/SharedWalk.h"
#include "records/WorkerPool.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <atomic>
#include <optional>
#include <thread>

namespace {

QString shown(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

// A horse name as the sort keeps it, in one array rather than one string
// allocation per card: 42 bytes a card. The field's 20 bytes never decode to more than 20 UTF-16
// units (one byte gives at most one unit).
struct NameKey
{
    static constexpr int Capacity = 20;
    std::array<char16_t, Capacity> units;
    quint8 size;

    QStringView view() const { return QStringView(units.data(), size); }
};
static_assert(fieldInfo(Field::HorseName).width == NameKey::Capacity,
              "a name key holds one unit per byte of the name field");

// What the file sort moves about for each card: the first four code units
// of the name packed into a number, so that comparing two numbers compares
// those units (a missing unit is 0, below every character; a name holds no
// U+0000, as it ends at its first zero byte), and the card's record number,
// which also says which name it stands for. Most comparisons end at the
// number; a small item keeps the heap in the processor's cache.
struct NameRef
{
    quint64 head;
    qint16 rec;
};

quint64 headOf(const NameKey &k)
{
    quint64 head = 0;
    for (int i = 0; i < 4; ++i)
        head = head << 16 | (i < k.size ? k.units[size_t(i)] : 0);
    return head;
}

// The heap sort as the sort was designed, on positions 1..n (position i is
// element i - 1); every position is an int: 2 * c for c near 32,767 does
// not fit in 16 bits. `compare` orders two items like strcmp. An item
// being sifted is held aside and the others moved over it rather than
// exchanged with it: the same comparisons in the same order, so the same
// order among equal keys, with fewer moves.
//
// The heap is built by sifting each item up in turn (siftUp for j = 2 .. n);
// takeApart then orders it from the last place to the first: once it has
// called final(p), places p to n hold their items for good and it touches
// them no more.
template <typename Item, typename Compare>
void siftUp(std::vector<Item> &v, int j, Compare compare)
{
    auto at = [&v](int i) -> Item & { return v[size_t(i - 1)]; };
    // A child rises only past a parent that is strictly smaller.
    Item x = std::move(at(j));
    int k = j;
    while (k > 1) {
        const int p = k / 2;
        if (compare(at(p), x) >= 0)
            break;
        at(k) = std::move(at(p));
        k = p;
    }
    at(k) = std::move(x);
}

template <typename Item, typename Compare, typename Final>
void takeApart(std::vector<Item> &v, Compare compare, Final final)
{
    const int n = int(v.size());
    auto at = [&v](int i) -> Item & { return v[size_t(i - 1)]; };

    // Take it apart down to two items. On equal children the right one is
    // chosen; the order among equal names in existing files depends on it.
    for (int j = n - 1; j >= 2; --j) {
        // The top goes to position j + 1; the item there sinks from the top.
        Item x = std::move(at(j + 1));
        at(j + 1) = std::move(at(1));
        int a = 1;
        int l = 2;
        do {
            // c = l when K[l] > K[l + 1], else l + 1 (written so that the
            // compiler need not branch on it).
            const int c = l == j ? l : l + int(compare(at(l), at(l + 1)) <= 0);
            if (compare(x, at(c)) >= 0)
                break;
            at(a) = std::move(at(c));
            a = c;
            l = 2 * c;
        } while (l <= j);
        at(a) = std::move(x);
        final(j + 1);
    }

    // The last two are left as a pair.
    if (n >= 2 && compare(at(1), at(2)) > 0)
        Swap(at(1), at(2));
    final(1);
}

template <typename Item, typename Compare>
void heapSortItems(std::vector<Item> &v, Compare compare)
{
    for (int j = 2; j <= int(v.size()); ++j)
        siftUp(v, j, compare);
    takeApart(v, compare, [](int) {});
}

const QString notSorted = QStringLiteral("カードを並べ替えられませんでした。"
                                         "データファイルは並べ替える前のままです。");

} // namespace

struct DataSorter::Keys
{
    std::vector<NameKey> names; // by record number, from 1
    std::vector<NameRef> heap;  // in record order, then a heap, then in name order

    int compare(const NameRef &a, const NameRef &b) const
    {
        if (a.head != b.head)
            return int(a.head > b.head) - int(a.head < b.head);
        return compareKeys(names[size_t(a.rec - 1)].view(), names[size_t(b.rec - 1)].view());
    }
};

int compareKeys(QStringView a, QStringView b)
{
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t x = a[i].unicode();
        const char16_t y = b[i].unicode();
        if (x != y)
            return x < y ? -1 : 1;
    }
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

void heapSort(std::vector<QString> &keys, std::vector<qint16> &recs)
{
    Q_ASSERT(keys.size() == recs.size());
    struct Item
    {
        QString key;
        qint16 rec;
    };
    std::vector<Item> items(keys.size());
    for (size_t i = 0; i < items.size(); ++i)
        items[i] = {std::move(keys[i]), recs[i]};
    heapSortItems(items, [](const Item &a, const Item &b) { return compareKeys(a.key, b.key); });
    for (size_t i = 0; i < items.size(); ++i) {
        keys[i] = std::move(items[i].key);
        recs[i] = items[i].rec;
    }
}

std::vector<qint16> sortOrder(std::vector<QString> keys)
{
    std::vector<qint16> recs(keys.size());
    for (size_t i = 0; i < recs.size(); ++i)
        recs[i] = qint16(i + 1);
    heapSort(keys, recs);
    return recs;
}

DataSorter::DataSorter(Session &s, const SortEdits &edits) : m_s(s), m_edits(edits) {}

bool DataSorter::keepOld(const QString &what, const QString &reason)
{
    m_s.recount();
    return fail(joinLines(notSorted, joinLines(what, reason)));
}

bool DataSorter::dropTemp(const QString &what, const QString &reason)
{
    m_temp.reset();
    m_s.disk.remove(m_tempPath);
    return keepOld(what, reason);
}

bool DataSorter::run()
{
    clearError();
    m_replaced = false;
    if (!m_s.file.isOpen())
        return fail(joinLines(notSorted, QStringLiteral("データファイルが開かれていません。")));
    // A save whose flush failed is flushed now, and its journal removed:
    // played back at the next start, it would write the old card into the
    // sorted file.
    if (!m_s.file.settle())
        return fail(joinLines(notSorted, QStringLiteral("データファイル %1 の前回の書き込みを、"
                                                        "まだディスクに書き出せていません。")
                                             .arg(shown(m_s.file.path()))));
    Keys keys;
    return collectKeys(keys) && writeCopy(keys) && replaceFile();
}

bool DataSorter::collectKeys(Keys &k)
{
    Session &s = m_s;
    m_dataPath = s.file.path();

    // Only keys and record numbers are kept, never the cards themselves.
    // Every record the file holds now is collected, not only the RecCount
    // known before the call: another program may have added cards since,
    // and a card left out of the copy would be gone. The blank card that
    // delete writes at the new-card position is collected too, and dropped
    // with the other blank names. A file grown beyond the limit is refused
    // before anything is written.
    const ResultOf<qint16> inFile = s.file.count();
    if (!inFile.ok())
        return keepOld(inFile.errorString(), QString());
    m_count = *inFile;
    const int count = m_count;
    // The names are decoded where they are read, on several threads at
    // once, each into its record's place; the kept ones are then taken in
    // record order.
    std::vector<NameKey> &names = k.names;
    names.resize(size_t(std::max(count, 0)));
    std::vector<quint8> blank(names.size());
    // The walk leaves the last record in m_lastOld.
    const bool collected = sharedWalk(
        s.file, count, s.file.walkThreads(count), m_lastOld, [&](int, int n, const HorseRec &rec) {
            // The name ends at its first zero byte; padding spaces stay in the
            // key, which puts "ABC" before "ABCD".
            NameKey &key = names[size_t(n - 1)];
            key.size = quint8(Cp932::decodeInto(rec.textBytes(Field::HorseName), key.units.data()));
            blank[size_t(n - 1)] = isBlankName(key.view()) || n == m_edits.deleted;
        });
    if (!collected)
        return keepOld(s.file.errorString(), QString());

    std::vector<NameRef> &heap = k.heap;
    heap.reserve(names.size());
    for (int n = 1; n <= count; ++n) {
        if (!blank[size_t(n - 1)])
            heap.push_back({headOf(names[size_t(n - 1)]), qint16(n)});
    }
    m_kept = int(heap.size());
    return true;
}

bool DataSorter::writeCopy(Keys &k)
{
    // The heap is built, and taken apart from the last place of the new
    // file to the first, on a helper thread, while this one makes the
    // temporary file and copies the cards of each window of places as it
    // becomes final. No card is copied before its place is final, and the
    // disk is used from this thread only.
    const int n = m_kept;
    std::atomic<int> finalFrom{n + 1}; // places finalFrom to n are final
    auto order = [&k, &finalFrom] {
        auto compare = [&k](const NameRef &a, const NameRef &b) { return k.compare(a, b); };
        for (int j = 2; j <= int(k.heap.size()); ++j)
            siftUp(k.heap, j, compare);
        takeApart(k.heap, compare,
                  [&finalFrom](int p) { finalFrom.store(p, std::memory_order_release); });
    };
    // Without a thread to be had, ordered here, then copied. Every way out
    // of this function waits for the ordering to end.
    std::optional<BackgroundJob> orderer;
    if (n > 0)
        orderer.emplace(order);
    // The places become final a few microseconds apart: the copy looks
    // again at once rather than sleeping on a wake-up.
    auto waitFor = [&finalFrom](int place) {
        while (finalFrom.load(std::memory_order_acquire) > place)
            std::this_thread::yield();
    };

    return makeTemp() && copyCards(k, waitFor) && checkTemp();
}

bool DataSorter::makeTemp()
{
    Session &s = m_s;
    // A KF.DAT that is a symbolic link stays one: the sort replaces the file
    // it points to (through every link on the way), with its copy beside
    // that file so that the rename stays on one file system. Saves go
    // through the link, so replacing the link itself by a plain file would
    // leave them with the old cards.
    const ResultOf<QString> target = DataFile::replaceTarget(m_dataPath);
    if (!target)
        return keepOld(target.errorString(), QString());
    m_targetPath = *target;
    m_targetDir = withTrailingSeparator(QFileInfo(m_targetPath).absolutePath());

    // The temporary file always starts empty, and is made here and now: a
    // leftover of an interrupted sort must not bring a stale card back, and
    // a link of that name must not lead the cards into another file. So
    // whatever has the name is removed first (a link itself, never the file
    // it points to), and the file is then created exclusively. There is
    // usually nothing to remove.
    m_tempPath = m_targetDir + s.disk.entryName(m_targetDir, DataFile::SortCopyName);
    const QString tempShown = shown(m_tempPath);
    s.disk.remove(m_tempPath);
    m_temp = s.disk.open(m_tempPath, Disk::Mode::CreateExclusive);
    if (!m_temp)
        return keepOld(QStringLiteral("一時ファイル %1 を作れません。").arg(tempShown),
                       s.disk.errorString());
    // The copy becomes KF.DAT, and its lock is taken now, not after the
    // rename: at no moment may a second copy of the program open it.
    if (const Result locked = m_temp->lock(); !locked)
        return dropTemp(QStringLiteral("一時ファイル %1 をロックできません。").arg(tempShown),
                        locked.errorString());
    return true;
}

bool DataSorter::copyCards(Keys &k, const std::function<void(int)> &waitFor)
{
    // The copy fills the new file a window of cards at a time, each window
    // written with one call and handed to the device at once, so that the
    // device writes one window while the next is gathered. A window's cards
    // go from KF.DAT to the copy in the system's hands (copyTo), in runs of
    // cards that lie next to each other in both files: each kept card is
    // taken once, and no card passes through the program. The old file's
    // last record comes from the collection's own read of it instead, which
    // gives a partial last record whole, its missing bytes zero: the file
    // does not hold those.
    //
    // The windows are written as their places become final, from the one
    // before the last down to the first; the last window, final first, is
    // written last all the same, so that, as when they are written in
    // order, the file reaches its full length only with the last write: a
    // write that went missing at the end shows in the length checked below.
    Session &s = m_s;
    const int n = m_kept;
    const QString tempShown = shown(m_tempPath);
    HorseRec lastCard;
    if (n > 0) {
        waitFor(n);
        const int r = k.heap.back().rec;
        if (r == m_count)
            lastCard = m_lastOld;
        else if (!s.file.read(r, lastCard))
            return dropTemp(s.file.errorString(), QString());
        if (m_edits.eraseKf)
            lastCard.setBlank(Field::KfMark);
    }
    // Cards whose marks are erased pass through here, a window at a time.
    std::vector<HorseRec> edited;
    struct EndCopies
    {
        DataFile &file;
        ~EndCopies() { file.endCopies(); }
    } endCopies{s.file};
    const int windows = (n + SortBatchRecords - 1) / SortBatchRecords;
    std::vector<DataFile::RecordRun> runs;
    for (int i = 0; i < windows; ++i) {
        const int w = i < windows - 1 ? windows - 2 - i : windows - 1;
        const int first = w * SortBatchRecords + 1;
        const int last = std::min(n, first + SortBatchRecords - 1);
        waitFor(first);
        if (!windowRuns(k, first, last, edited, runs))
            return false;
        const Result copied = s.file.copyTo(
            *m_temp, QStringLiteral("一時ファイル %1 に書き込めません。").arg(tempShown), first,
            runs.data(), qsizetype(runs.size()));
        if (!copied.ok())
            return dropTemp(copied.errorString(), QString());
        m_temp->startWriteback(qint64(first - 1) * HorseRec::Size,
                               qint64(last - first + 1) * HorseRec::Size);
    }
    // Rec and SortRec hold the last card of the new file.
    if (n > 0) {
        s.SortRec = lastCard;
        s.Rec = lastCard;
    }
    return true;
}

bool DataSorter::windowRuns(const Keys &k, int first, int last, std::vector<HorseRec> &edited,
                            std::vector<DataFile::RecordRun> &runs)
{
    Session &s = m_s;
    runs.clear();
    if (m_edits.eraseKf) {
        edited.resize(size_t(last - first + 1));
        for (int j = first; j <= last; ++j) {
            const int r = k.heap[size_t(j - 1)].rec;
            HorseRec &rec = edited[size_t(j - first)];
            if (r == m_count)
                rec = m_lastOld;
            else if (!s.file.read(r, rec))
                return dropTemp(s.file.errorString(), QString());
            rec.setBlank(Field::KfMark);
        }
        runs.push_back({first, last - first + 1, edited.data()});
        return true;
    }
    for (int j = first; j <= last; ++j) {
        const int r = k.heap[size_t(j - 1)].rec;
        if (r == m_count)
            runs.push_back({r, 1, &m_lastOld});
        else if (!runs.empty() && !runs.back().recs && runs.back().first + runs.back().count == r)
            ++runs.back().count;
        else
            runs.push_back({r, 1, nullptr});
    }
    return true;
}

bool DataSorter::checkTemp()
{
    // Only a file that is on the device and whole may take KF.DAT's place.
    const QString tempShown = shown(m_tempPath);
    if (const Result synced = m_temp->sync(); !synced)
        return dropTemp(
            QStringLiteral("一時ファイル %1 をディスクに書き出せません。").arg(tempShown),
            synced.errorString());
    const qint64 expected = qint64(m_kept) * HorseRec::Size;
    const ResultOf<qint64> size = m_temp->size();
    if (!size)
        return dropTemp(QStringLiteral("一時ファイル %1 の大きさを調べられません。").arg(tempShown),
                        size.errorString());
    if (*size != expected)
        return dropTemp(
            QStringLiteral("一時ファイル %1 の大きさが %2 バイトになるはずが、%3 バイトです。")
                .arg(tempShown)
                .arg(expected)
                .arg(*size),
            QString());
    return true;
}

bool DataSorter::replaceFile()
{
    Session &s = m_s;
    const QString dataName = QFileInfo(m_dataPath).fileName();
    const int n = m_kept;

    // Another program may have deleted KF.DAT or put another file in its
    // place since it was opened: the cards just copied are those of a file
    // that is gone, and renaming over the newcomer would destroy it.
    if (!s.file.isInPlace())
        return dropTemp(s.file.errorString(), QString());
    // Nor may a card another program added while the copy was made: the
    // copy holds only the cards counted before it.
    const ResultOf<qint16> now = s.file.count();
    if (!now.ok())
        return dropTemp(now.errorString(), QString());
    if (*now != m_count)
        return dropTemp(QStringLiteral("並べ替えている間に、ほかのプログラムがデータファイル %1 の"
                                       "件数を %2 件から %3 件に変えました。もう一度並べ替えて"
                                       "ください。")
                            .arg(shown(m_dataPath))
                            .arg(m_count)
                            .arg(*now),
                        QString());

    // The old file stays open, and locked, until the sorted one, locked
    // already, takes its place (where the system cannot rename over an open
    // file, only for the rename itself: see Disk::replaceHeld). The rename
    // replaces the file under its name as it stands on disk, so a "kf.dat"
    // stays one file; through a link it replaces the link's target and the
    // link stays.
    if (!s.disk.replaceHeld(m_tempPath, m_targetPath, [&s] { s.file.close(); })) {
        const QString reason = s.disk.errorString();
        m_temp.reset();
        s.disk.remove(m_tempPath);
        const QString what = QStringLiteral("一時ファイル %1 を %2 に置き換えられません。")
                                 .arg(shown(m_tempPath), shown(m_targetPath));
        if (s.file.isOpen() || s.file.open(s.DataDir, dataName))
            return keepOld(what, reason);
        return fail(
            joinLines(QStringLiteral("カードを並べ替えられませんでした。データファイル %1 は"
                                     "並べ替える前のままですが、開き直せません。"
                                     "プログラムを終了して、起動し直してください。")
                          .arg(shown(m_dataPath)),
                      joinLines(joinLines(what, reason), s.file.errorString())));
    }

    // From here KF.DAT is the sorted file whatever else fails.
    m_replaced = true;
    s.CurRec = 1;
    QString problem;
    if (!s.disk.syncFolder(m_targetDir))
        problem = joinLines(
            QStringLiteral("カードは並べ替えましたが、フォルダー %1 をディスクに書き出せません。"
                           "停電などで電源が切れると、並べ替える前のファイルに戻ることが"
                           "あります。")
                .arg(shown(m_targetDir)),
            s.disk.errorString());
    s.file.adopt(std::move(m_temp), m_dataPath);
    if (!s.recount()) {
        s.RecCount = qint16(n);
        problem =
            joinLines(problem, joinLines(QStringLiteral("並べ替えたカードは %1 に保存しましたが、"
                                                        "件数を数え直せません。")
                                             .arg(shown(m_dataPath)),
                                         s.file.errorString()));
    }
    if (!problem.isEmpty())
        return fail(problem);
    return true;
}
