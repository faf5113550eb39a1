#pragma once

#include "records/DataFile.h"
#include "records/HorseRec.h"
#include "records/WorkerPool.h"

#include <QString>

#include <algorithm>
#include <vector>

// The whole-file walk behind the list windows and the exports, shared among
// the threads DataFile::walkThreads() gives: records 1..recCount are split
// into contiguous ranges, one a thread, each read in blocks of its own.

// The records [first, last] of range `t` of `threads` over 1..recCount
// (empty, last < first, when there are more ranges than records).
struct WalkRange
{
    int first;
    int last;
};

inline WalkRange walkRange(int recCount, int threads, int t)
{
    return {1 + int(qint64(recCount) * t / threads), int(qint64(recCount) * (t + 1) / threads)};
}

// Records per block of a walk on `threads` threads.
inline int walkBlockRecords(int threads)
{
    return threads > 1 ? DataFile::SharedBlockRecords : DataFile::BlockRecords;
}

// The blocks of a walk, one a thread, allocated on the calling thread (the
// threads' own allocations would stay with their arenas).
class WalkBlocks
{
public:
    WalkBlocks(int recCount, int threads)
        : m_per(size_t(std::min(std::max(recCount, 0), walkBlockRecords(threads)))),
          m_recs(m_per * size_t(std::max(threads, 1)))
    {
    }
    HorseRec *of(int t) { return m_recs.data() + m_per * size_t(t); }

private:
    size_t m_per;
    std::vector<HorseRec> m_recs;
};

// Reads records 1..recCount of `file` on `threads` threads (from
// file.walkThreads(recCount)) and hands each record to visit(t, n, rec) on
// the thread of its range t, in record order within the range; range 0 is
// walked on the calling thread. With one thread the records are read in
// blocks of DataFile::BlockRecords from record 1 on, one call after another.
// `rec` (the working record) is left holding the last record; with no
// records it is left alone. On a read error each range stops at its first
// failing block, `rec` is all zeros and false is returned with the reason
// for the first failure in record order in file.errorString(), as a walk on
// one thread reports it: what was visited is then not to be used.
template <typename Visit>
bool sharedWalk(DataFile &file, int recCount, int threads, HorseRec &rec, Visit &&visit)
{
    if (recCount <= 0)
        return true;
    threads = std::max(threads, 1);
    const int blockRecords = walkBlockRecords(threads);
    WalkBlocks blocks(recCount, threads);
    std::vector<Result> results(static_cast<size_t>(threads));
    runOnThreads(threads, [&](int t) {
        const WalkRange r = walkRange(recCount, threads, t);
        HorseRec *block = blocks.of(t);
        for (int first = r.first; first <= r.last; first += blockRecords) {
            const int count = std::min(blockRecords, r.last - first + 1);
            results[size_t(t)] = file.readBlockShared(first, count, block);
            if (!results[size_t(t)].ok())
                return;
            for (int i = 0; i < count; ++i)
                visit(t, first + i, block[i]);
        }
    });
    for (const Result &read : results) {
        if (!read.ok()) {
            rec.reset();
            return file.failRead(read.errorString());
        }
    }
    // The last block of the last range holds the last record.
    const WalkRange r = walkRange(recCount, threads, threads - 1);
    const int lastBlock = r.first + (r.last - r.first) / blockRecords * blockRecords;
    rec = blocks.of(threads - 1)[recCount - lastBlock];
    return true;
}
