#include "records/DataSort.h"

#include "records/Session.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cstring>

namespace {

// Records written to the temporary file per call: about half a megabyte, so
// that a full file takes a few dozen writes rather than one per card.
constexpr int BatchRecords = 1024;

const QString TempName = QStringLiteral("Addkari.DAT");

QString shown(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

// The two texts on separate lines, either of which may be empty.
QString lines(const QString &first, const QString &second)
{
    if (first.isEmpty())
        return second;
    if (second.isEmpty())
        return first;
    return first + QLatin1Char('\n') + second;
}

// The heap works on positions 1..n as the sort was designed; position i is
// element i - 1 of the vectors. Every position is an int: 2 * c for c near
// 32,767 does not fit in 16 bits.
class Heap
{
public:
    Heap(std::vector<QString> &k, std::vector<qint16> &r) : m_k(k), m_r(r) {}

    // K[x] compared with K[y].
    int cmp(int x, int y) const { return compareKeys(m_k[size_t(x - 1)], m_k[size_t(y - 1)]); }

    // A key and its record number always move together.
    void exchange(int x, int y)
    {
        Swap(m_k[size_t(x - 1)], m_k[size_t(y - 1)]);
        Swap(m_r[size_t(x - 1)], m_r[size_t(y - 1)]);
    }

    void sort()
    {
        const int n = int(m_k.size());

        // Build the heap by sifting each key up: a child rises only past a
        // parent that is strictly smaller.
        for (int j = 2; j <= n; ++j) {
            int k = j;
            do {
                const int p = k / 2;
                if (cmp(p, k) >= 0)
                    break;
                exchange(p, k);
                k = p;
            } while (k > 1);
        }

        // Take it apart down to two keys. On equal children the right one is
        // chosen; the order among equal names in existing files depends on it.
        for (int j = n - 1; j >= 2; --j) {
            exchange(1, j + 1);
            int a = 1;
            int l = 2;
            do {
                int c;
                if (l == j)
                    c = l;
                else
                    c = cmp(l, l + 1) > 0 ? l : l + 1;
                if (cmp(a, c) >= 0)
                    break;
                exchange(a, c);
                a = c;
                l = 2 * c;
            } while (l <= j);
        }

        // The last two are left as a pair.
        if (n >= 2 && cmp(1, 2) > 0)
            exchange(1, 2);
    }

private:
    std::vector<QString> &m_k;
    std::vector<qint16> &m_r;
};

const QString notSorted = QStringLiteral("カードを並べ替えられませんでした。"
                                         "データファイルは並べ替える前のままです。");

} // namespace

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
    Heap(keys, recs).sort();
}

std::vector<qint16> sortOrder(std::vector<QString> keys)
{
    std::vector<qint16> recs(keys.size());
    for (size_t i = 0; i < recs.size(); ++i)
        recs[i] = qint16(i + 1);
    heapSort(keys, recs);
    return recs;
}

bool DataSort(Session &s, QString *error)
{
    auto report = [&](const QString &text) {
        if (error)
            *error = text;
        return false;
    };
    if (!s.file.isOpen())
        return report(lines(notSorted, QStringLiteral("データファイルが開かれていません。")));

    const QString dataPath = s.file.path();
    const QString dataName = QFileInfo(dataPath).fileName();

    // A failure before the rename: the data file is still open and untouched.
    auto keepOld = [&](const QString &what, const QString &reason) {
        s.recount();
        return report(lines(notSorted, lines(what, reason)));
    };

    // Only keys and record numbers are kept, never the cards themselves.
    // The count is the one known before the call: a record just written
    // beyond it (delete on the new-card position) is not collected.
    const int count = s.RecCount;
    std::vector<QString> keys;
    std::vector<qint16> recs;
    keys.reserve(size_t(std::max(count, 0)));
    recs.reserve(size_t(std::max(count, 0)));
    const bool collected = s.file.forEach(1, count, [&](int n, const HorseRec &rec) {
        s.Rec = rec;
        QString key = s.Rec.text(Field::HorseName);
        // Padding spaces stay in the key: they put "ABC" before "ABCD".
        if (!isBlankName(key)) {
            keys.push_back(std::move(key));
            recs.push_back(qint16(n));
        }
        return true;
    });
    if (!collected)
        return keepOld(s.file.errorString(), QString());

    heapSort(keys, recs);
    keys = std::vector<QString>();

    // The temporary file always starts empty: a leftover of an interrupted
    // sort must not bring a stale card back.
    const QString tempPath = s.DataDir + s.disk.entryName(s.DataDir, TempName);
    const QString tempShown = shown(tempPath);
    auto temp = s.disk.open(tempPath, Disk::Mode::CreateNew);
    if (!temp)
        return keepOld(QStringLiteral("一時ファイル %1 を作れません。").arg(tempShown),
                       s.disk.errorString());
    auto dropTemp = [&](const QString &what, const QString &reason) {
        temp.reset();
        s.disk.remove(tempPath);
        return keepOld(what, reason);
    };

    const int n = int(recs.size());
    std::vector<char> batch(size_t(std::min(n, BatchRecords)) * HorseRec::Size);
    int filled = 0;
    qint64 pos = 0;
    auto flushBatch = [&]() -> bool {
        const qint64 len = qint64(filled) * HorseRec::Size;
        if (len == 0)
            return true;
        if (temp->writeAt(pos, batch.data(), len) != len)
            return false;
        pos += len;
        filled = 0;
        return true;
    };
    auto writeFailed = [&]() {
        QString reason = temp->errorString();
        if (reason.isEmpty())
            reason = QStringLiteral("書き込みが途中で止まりました。");
        return dropTemp(QStringLiteral("一時ファイル %1 に書き込めません。").arg(tempShown), reason);
    };
    for (int j = 0; j < n; ++j) {
        if (!s.file.read(recs[size_t(j)], s.Rec))
            return dropTemp(s.file.errorString(), QString());
        s.SortRec = s.Rec;
        std::memcpy(batch.data() + size_t(filled) * HorseRec::Size, s.SortRec.data(),
                    HorseRec::Size);
        if (++filled == BatchRecords && !flushBatch())
            return writeFailed();
    }
    if (!flushBatch())
        return writeFailed();

    // Only a file that is on the device and whole may take KF.DAT's place.
    if (!temp->sync())
        return dropTemp(QStringLiteral("一時ファイル %1 をディスクに書き出せません。").arg(tempShown),
                        temp->errorString());
    const qint64 expected = qint64(n) * HorseRec::Size;
    const qint64 size = temp->size();
    if (size < 0)
        return dropTemp(QStringLiteral("一時ファイル %1 の大きさを調べられません。").arg(tempShown),
                        temp->errorString());
    if (size != expected)
        return dropTemp(QStringLiteral("一時ファイル %1 の大きさが %2 バイトになるはずが、%3 バイトです。")
                            .arg(tempShown)
                            .arg(expected)
                            .arg(size),
                        QString());
    temp.reset();

    // Windows cannot rename over an open file, so the data file is closed
    // first. The rename replaces the file under its name as it stands on
    // disk, so a "kf.dat" stays one file.
    s.file.close();
    if (!s.disk.replace(tempPath, dataPath)) {
        const QString reason = s.disk.errorString();
        s.disk.remove(tempPath);
        const QString what = QStringLiteral("一時ファイル %1 を %2 に置き換えられません。")
                                 .arg(tempShown, shown(dataPath));
        if (s.file.open(s.DataDir, dataName))
            return keepOld(what, reason);
        return report(lines(QStringLiteral("カードを並べ替えられませんでした。データファイル %1 は"
                                           "並べ替える前のままですが、開き直せません。"
                                           "プログラムを終了して、起動し直してください。")
                                .arg(shown(dataPath)),
                            lines(lines(what, reason), s.file.errorString())));
    }

    // From here KF.DAT is the sorted file whatever else fails.
    s.CurRec = 1;
    QString problem;
    if (!s.disk.syncFolder(s.DataDir))
        problem = lines(QStringLiteral("カードは並べ替えましたが、フォルダー %1 をディスクに書き出せません。"
                                       "停電などで電源が切れると、並べ替える前のファイルに戻ることが"
                                       "あります。")
                            .arg(shown(s.DataDir)),
                        s.disk.errorString());
    if (!s.file.open(s.DataDir, dataName)) {
        // Nothing is open now; the count is that of the file on disk.
        s.RecCount = qint16(n);
        return report(lines(problem,
                            lines(QStringLiteral("並べ替えたカードは %1 に保存しましたが、"
                                                 "開き直せません。このままではカードの表示も"
                                                 "保存もできません。プログラムを終了して、"
                                                 "起動し直してください。")
                                      .arg(shown(dataPath)),
                                  s.file.errorString())));
    }
    if (!s.recount()) {
        s.RecCount = qint16(n);
        problem = lines(problem, lines(QStringLiteral("並べ替えたカードは %1 に保存しましたが、"
                                                      "件数を数え直せません。")
                                           .arg(shown(dataPath)),
                                       s.file.errorString()));
    }
    if (!problem.isEmpty())
        return report(problem);
    return true;
}
