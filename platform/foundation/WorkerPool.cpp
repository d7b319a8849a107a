#include "platform/foundation/WorkerPool.h"

#include <algorithm>
#include <chrono>
#include <mutex>

#include "platform/foundation/Thread.h"

namespace foundation {

namespace {

inline void relax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

} // namespace

// Polls `ready` for up to m_spinMicroseconds; true as soon as it holds.
template <typename Ready>
bool WorkerPool::spinUntil(Ready const& ready) const
{
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::microseconds(m_spinMicroseconds);
    for (;;) {
        for (int i = 0; i < 16; ++i) {
            if (ready())
                return true;
            relax();
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return ready();
    }
}

void WorkerPool::SpinLock::lock()
{
    for (int tries = 0; m_held.exchange(true, std::memory_order_acquire);)
        while (m_held.load(std::memory_order_relaxed)) {
            // A holder that lost its processor is waited for without burning this one.
            if (++tries < 256)
                relax();
            else
                std::this_thread::yield();
        }
}

WorkerPool::WorkerPool(int workers, std::string name, double priority, int spinMicroseconds)
    : m_spinMicroseconds(std::max(0, spinMicroseconds))
{
    for (int i = 0; i < std::max(0, workers); ++i)
        m_threads.push_back(startThread(name, priority, [this] { serve(); }));
}

WorkerPool::~WorkerPool()
{
    {
        std::lock_guard lock(m_lock);
        m_stopping = true;
    }
    m_posted.fetch_add(1);
    m_posted.notify_all();
    for (auto& thread : m_threads)
        thread.join();
}

WorkerPool& WorkerPool::shared()
{
    static WorkerPool* pool = new WorkerPool(std::clamp(int(std::thread::hardware_concurrency()) - 1, 0, 63));
    return *pool;
}

void WorkerPool::run(int parts, std::function<void(int)> const& work)
{
    if (parts <= 1 || m_threads.empty()) {
        for (int i = 0; i < parts; ++i)
            work(i);
        return;
    }
    Job job { &work, parts };
    {
        std::lock_guard lock(m_lock);
        m_jobs.push_back(&job);
    }
    // Workers still awake from the last job see the count move; the sleeping ones are woken, all
    // in one call when the job has work for each of them. A worker counts itself asleep before it
    // reads the count, and the count is raised before the sleepers are read, so none is missed.
    m_posted.fetch_add(1);
    int const wanted = std::min(parts, threadCount()) - 1;
    int const sleeping = m_sleeping.load();
    if (sleeping > 0 && wanted >= sleeping)
        m_posted.notify_all();
    else
        for (int i = 0; i < std::min(wanted, sleeping); ++i)
            m_posted.notify_one();
    int done = 0;
    for (int i; (i = job.next.fetch_add(1)) < parts; ++done)
        work(i);
    job.finished.fetch_add(done);
    {
        std::lock_guard lock(m_lock);
        std::erase(m_jobs, &job);
    }
    // No worker joins the job from here on, and those inside hold its address until they leave;
    // the last parts are usually about to end.
    auto const over = [&] { return job.users.load() == 0 && job.finished.load() == parts; };
    if (spinUntil(over))
        return;
    // As with the workers' count: a worker leaves, then raises the count, then reads the sleepers.
    for (;;) {
        std::uint32_t const leaves = m_leaves.load();
        m_callersAsleep.fetch_add(1);
        bool const ended = over();
        if (!ended)
            m_leaves.wait(leaves);
        m_callersAsleep.fetch_sub(1);
        if (ended || over())
            return;
    }
}

void WorkerPool::serve()
{
    // Only a worker that has just run parts stays awake for the next job: one woken too late for
    // its job would most likely be too late for the next as well.
    bool stayAwake = false;
    for (;;) {
        std::uint32_t const seen = m_posted.load();
        Job* job = nullptr;
        {
            std::lock_guard lock(m_lock);
            if (m_stopping)
                return;
            // Jobs whose parts are all taken go, so that those behind them are served.
            while (!m_jobs.empty() && m_jobs.front()->next.load() >= m_jobs.front()->parts)
                m_jobs.pop_front();
            if (!m_jobs.empty()) {
                job = m_jobs.front();
                job->users.fetch_add(1);
            }
        }
        if (!job) {
            if (!stayAwake || !spinUntil([&] { return m_posted.load(std::memory_order_relaxed) != seen; })) {
                m_sleeping.fetch_add(1);
                m_posted.wait(seen);
                m_sleeping.fetch_sub(1);
            }
            stayAwake = false;
            continue;
        }
        int done = 0;
        for (int i; (i = job->next.fetch_add(1)) < job->parts; ++done)
            (*job->work)(i);
        stayAwake = done > 0;
        job->finished.fetch_add(done);
        job->users.fetch_sub(1); // the job is not touched from here on: its caller may return
        m_leaves.fetch_add(1);
        if (m_callersAsleep.load() > 0)
            m_leaves.notify_all();
    }
}

} // namespace foundation
