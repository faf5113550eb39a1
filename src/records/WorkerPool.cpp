#include "records/WorkerPool.h"

#include <QtGlobal>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#ifndef Q_OS_WIN
#include <pthread.h>
#endif

namespace {

using Job = BackgroundJob::Job;

// More than the program ever asks for at once (a walk's three helpers, the
// reads of the sort's copy beside its ordering, a file being closed): a
// limit only against a fault that would start threads without end.
constexpr int MaxHelpers = 16;

#ifndef Q_OS_WIN
// A helper's stack: its work goes a few calls deep, never into recursion.
constexpr size_t HelperStack = 1024 * 1024;
#endif

class Pool
{
public:
    // Never destroyed: helpers still waiting when the program ends are
    // ended with it, as a thread of its own would be.
    static Pool &instance()
    {
        static Pool *pool = new Pool;
        return *pool;
    }

    // Hands `job` to a free helper, or to a new one; false when no thread
    // can be had (the caller then runs it).
    bool start(Job *job) { return start(job, 1) == 1; }

    // Hands the `count` jobs at `jobs` to helpers, in one go so that the
    // helpers woken for the first do not wait for the lock while the rest
    // are queued. Returns how many of the first jobs were handed over; the
    // caller runs the others.
    int start(Job *jobs, int count)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        int queued = 0;
        for (; queued < count; ++queued) {
            if (m_free == 0) {
                if (m_helpers == MaxHelpers || !startHelper())
                    break;
                ++m_helpers;
                ++m_free;
            }
            --m_free;
            Job *job = jobs + queued;
            job->next = nullptr;
            *m_tail = job;
            m_tail = &job->next;
        }
        lock.unlock();
        if (queued == 1)
            m_wake.notify_one();
        else if (queued > 1)
            m_wake.notify_all();
        return queued;
    }

    void wait(Job *job)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_finished.wait(lock, [job] { return job->done; });
    }

private:
    Pool() = default;

    bool startHelper()
    {
#ifndef Q_OS_WIN
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        pthread_attr_setstacksize(&attr, HelperStack);
        pthread_t thread;
        const bool started = pthread_create(&thread, &attr, runHelper, this) == 0;
        if (started)
            pthread_detach(thread);
        pthread_attr_destroy(&attr);
        return started;
#else
        try {
            std::thread([this] { helperLoop(); }).detach();
            return true;
        } catch (const std::system_error &) {
            return false;
        }
#endif
    }

#ifndef Q_OS_WIN
    static void *runHelper(void *pool)
    {
        static_cast<Pool *>(pool)->helperLoop();
        return nullptr;
    }
#endif

    void helperLoop()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_head != nullptr; });
            Job *job = m_head;
            m_head = job->next;
            if (!m_head)
                m_tail = &m_head;
            lock.unlock();
            job->work();
            const bool detached = job->detached;
            if (detached)
                delete job;
            lock.lock();
            if (!detached) {
                job->done = true;
                m_finished.notify_all();
            }
            ++m_free;
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;     // a job is queued
    std::condition_variable m_finished; // a job has ended
    Job *m_head = nullptr;
    Job **m_tail = &m_head;
    int m_helpers = 0;
    // Helpers that will take a queued job: those waiting, less the jobs
    // queued for them.
    int m_free = 0;
};

} // namespace

void runOnThreads(int threads, const std::function<void(int)> &work)
{
    // jobs[i] is work(i + 1).
    std::vector<Job> jobs(size_t(std::max(threads - 1, 0)));
    for (size_t i = 0; i < jobs.size(); ++i)
        jobs[i].work = [&work, t = int(i) + 1] { work(t); };
    Pool &pool = Pool::instance();
    const int started = pool.start(jobs.data(), int(jobs.size()));
    // No thread to be had for the rest: this one does those shares too.
    for (int t = started + 1; t < threads; ++t)
        work(t);
    if (threads > 0)
        work(0);
    for (int i = 0; i < started; ++i)
        pool.wait(&jobs[size_t(i)]);
}

void runDetached(std::function<void()> work)
{
    auto *job = new Job;
    job->work = std::move(work);
    job->detached = true;
    if (!Pool::instance().start(job)) {
        job->work();
        delete job;
    }
}

BackgroundJob::BackgroundJob(std::function<void()> work)
{
    m_job.work = std::move(work);
    m_started = Pool::instance().start(&m_job);
    if (!m_started)
        m_job.work(); // no thread to be had: done here, before the caller goes on
}

BackgroundJob::~BackgroundJob()
{
    wait();
}

void BackgroundJob::wait()
{
    if (m_started)
        Pool::instance().wait(&m_job);
    m_started = false;
}
