#pragma once

#include <functional>

// The program's helper threads, one pool shared by everything that runs
// work beside the thread that asks for it: the whole-file walks and the
// reads of a copy (runOnThreads), the sort's ordering (BackgroundJob) and
// the closing of a replaced file (runDetached). A helper thread is made
// the first time no other is free and then kept, waiting, for the next
// work, so that a walk does not pay for starting threads. Where no thread
// can be had, the work runs on the thread that asked for it.
//
// A helper is started with a small stack and allocates nothing of its own:
// in glibc, the first allocation on a thread gives it a heap arena whose
// pages stay with the process, so only the work a helper runs may allocate
// there (the walks allocate their blocks on the calling thread).

// Runs work(0) to work(threads - 1), work(0) on the calling thread and each
// other on a helper thread (on the calling thread too when no thread can
// be had), and returns once all have ended.
void runOnThreads(int threads, const std::function<void(int)> &work);

// Runs `work` on a helper thread and forgets it: nobody waits for it, and
// what it owns it must free itself. Runs it here when no thread can be had.
void runDetached(std::function<void()> work);

// Work that runs on a helper thread while the thread that started it goes
// on; wait(), or the destructor, waits for it to end. When no thread can
// be had, the constructor runs the work before it returns.
class BackgroundJob
{
public:
    explicit BackgroundJob(std::function<void()> work);
    ~BackgroundJob();
    BackgroundJob(const BackgroundJob &) = delete;
    BackgroundJob &operator=(const BackgroundJob &) = delete;

    void wait();

    // One piece of work handed to a helper thread, linked into the pool's
    // queue without an allocation.
    struct Job
    {
        std::function<void()> work;
        Job *next = nullptr;
        bool done = false;
        bool detached = false; // freed by the helper that ran it
    };

private:
    Job m_job;
    bool m_started = false;
};
