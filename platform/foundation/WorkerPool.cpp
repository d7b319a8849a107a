#include "platform/foundation/WorkerPool.h"

#include <algorithm>

#include "platform/foundation/Thread.h"

namespace foundation {

WorkerPool::WorkerPool(int workers, std::string name, double priority)
{
    for (int i = 0; i < std::max(0, workers); ++i)
        m_threads.push_back(startThread(name, priority, [this] { serve(); }));
}

WorkerPool::~WorkerPool()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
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
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(&job);
    }
    // As many workers as there are parts besides the caller's first.
    for (int i = 1; i < std::min(parts, threadCount()); ++i)
        m_wake.notify_one();
    int done = 0;
    for (int i; (i = job.next.fetch_add(1)) < parts; ++done)
        work(i);
    std::unique_lock lock(m_mutex);
    std::erase(m_jobs, &job);
    job.finished += done;
    // Workers still inside the job hold its address until they leave.
    m_done.wait(lock, [&] { return job.finished == parts && job.users == 0; });
}

void WorkerPool::serve()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [&] { return m_stopping || !m_jobs.empty(); });
        if (m_stopping)
            return;
        Job* job = m_jobs.front();
        ++job->users;
        lock.unlock();
        int done = 0;
        for (int i; (i = job->next.fetch_add(1)) < job->parts; ++done)
            (*job->work)(i);
        lock.lock();
        std::erase(m_jobs, job); // every part is taken
        job->finished += done;
        --job->users;
        m_done.notify_all();
    }
}

} // namespace foundation
