#include "records/WorkerPool.h"

#include <QTest>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

// The helper threads every walk, copy and sort shares: each share runs once
// and the call returns after the last; helpers are kept for the next call;
// a helper kept busy by one piece of work is not handed another.
class TestWorkerPool : public QObject
{
    Q_OBJECT

private slots:
    void everyShareRunsOnceBeforeTheCallReturns_data();
    void everyShareRunsOnceBeforeTheCallReturns();
    void helpersAreKeptForTheNextCall();
    void busyHelperIsNotHandedMoreWork();
    void detachedWorkRunsOnAHelper();
};

void TestWorkerPool::everyShareRunsOnceBeforeTheCallReturns_data()
{
    QTest::addColumn<int>("threads");
    QTest::newRow("none") << 0;
    QTest::newRow("the caller alone") << 1;
    QTest::newRow("a walk's four") << 4;
    QTest::newRow("more than the pool keeps") << 20;
}

void TestWorkerPool::everyShareRunsOnceBeforeTheCallReturns()
{
    QFETCH(int, threads);
    std::vector<std::atomic<int>> runs(size_t(std::max(threads, 1)));
    std::vector<std::thread::id> ranOn(runs.size());
    runOnThreads(threads, [&](int t) {
        // Long enough for every share to be under way at once.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ranOn[size_t(t)] = std::this_thread::get_id();
        ++runs[size_t(t)];
    });
    for (int t = 0; t < threads; ++t)
        QCOMPARE(runs[size_t(t)].load(), 1);
    if (threads > 0)
        QCOMPARE(ranOn[0], std::this_thread::get_id());
    if (threads > 1)
        QVERIFY(ranOn[1] != std::this_thread::get_id());
}

// A thread started anew for each call would run one share of all the calls
// (its own count starts again at zero, whatever id it gets); the pool keeps
// at most a few helpers, so over many calls one of them runs several.
thread_local int sharesHere = 0;

void TestWorkerPool::helpersAreKeptForTheNextCall()
{
    std::atomic<int> most{0};
    for (int call = 0; call < 50; ++call) {
        runOnThreads(4, [&](int t) {
            if (t == 0)
                return;
            const int n = ++sharesHere;
            int seen = most.load();
            while (n > seen && !most.compare_exchange_weak(seen, n)) {
            }
        });
    }
    QVERIFY2(most.load() > 1, qPrintable(QString::number(most.load())));
}

void TestWorkerPool::busyHelperIsNotHandedMoreWork()
{
    // The sort's ordering holds a helper for the whole copy, while the copy
    // shares its reads among others.
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    std::atomic<bool> ordered{false};
    BackgroundJob ordering([&] {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return release; });
        ordered = true;
    });
    std::atomic<int> shares{0};
    runOnThreads(4, [&](int) { ++shares; });
    QCOMPARE(shares.load(), 4);
    QVERIFY(!ordered);
    {
        std::lock_guard<std::mutex> lock(m);
        release = true;
    }
    cv.notify_all();
    ordering.wait();
    QVERIFY(ordered);
}

void TestWorkerPool::detachedWorkRunsOnAHelper()
{
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    std::thread::id ranOn;
    runDetached([&] {
        std::lock_guard<std::mutex> lock(m);
        ranOn = std::this_thread::get_id();
        done = true;
        cv.notify_all();
    });
    std::unique_lock<std::mutex> lock(m);
    QVERIFY(cv.wait_for(lock, std::chrono::seconds(10), [&] { return done; }));
    QVERIFY(ranOn != std::this_thread::get_id());
}

QTEST_GUILESS_MAIN(TestWorkerPool)
#include "tst_workerpool.moc"
