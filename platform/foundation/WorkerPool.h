// One pool of named worker threads for the pixel work that splits into independent parts (the
// blur's passes now; the processing thread, HDR, thumbnails and effects later), so that the
// process does not grow a set of threads per kernel.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace foundation {

// Guarantees:
// - run() calls work(0) .. work(parts - 1) exactly once each, on the workers and on the calling
//   thread, and returns after the last has returned. The caller always takes parts itself, so a
//   pool without workers, or one whose workers are all busy, still finishes every job.
// - Several threads may call run() at once, and a part may itself call run(); jobs are served in
//   the order they were posted.
// - Parts must not wait for one another: which thread runs which part, and in which order, is
//   not fixed.
// - The destructor joins the workers; no run() may be in progress then.
// - A worker that has run parts of a job, and a caller whose last parts are still running
//   elsewhere, wait a few tens of microseconds awake before they sleep, so that back-to-back jobs
//   start without a wake-up; an idle pool sleeps.
class WorkerPool {
public:
    // How long a worker that has run parts and found no more, or a caller waiting for its job's
    // last parts, stays awake before it sleeps.
    static constexpr int kSpinMicroseconds = 50;

    // `workers` threads besides the callers (0 runs every part on the caller), each named `name`
    // (Linux keeps 15 characters) and given the priority hint of startThread(); they and the
    // callers stay awake `spinMicroseconds` as above (0: they sleep at once).
    explicit WorkerPool(int workers, std::string name = "quillo-worker", double priority = 1.0,
        int spinMicroseconds = kSpinMicroseconds);
    ~WorkerPool();
    WorkerPool(WorkerPool const&) = delete;
    WorkerPool& operator=(WorkerPool const&) = delete;

    // The process's pool: one thread per processor, the caller counted. Made on first use and
    // never destroyed, since other threads may still run parts while statics go away at exit.
    static WorkerPool& shared();

    // The threads that may run parts of one job: the workers and the caller.
    int threadCount() const { return int(m_threads.size()) + 1; }

    void run(int parts, std::function<void(int part)> const& work);

private:
    struct Job {
        std::function<void(int)> const* work;
        int parts;
        std::atomic<int> next { 0 };
        std::atomic<int> finished { 0 };
        std::atomic<int> users { 0 }; // workers inside the job; raised under m_lock
    };

    // For the job list's few instructions at a time: a sleeping lock would put the workers that
    // arrive together for one job to sleep behind each other.
    class SpinLock {
    public:
        void lock();
        void unlock() { m_held.store(false, std::memory_order_release); }

    private:
        std::atomic<bool> m_held { false };
    };

    void serve();
    template <typename Ready>
    bool spinUntil(Ready const& ready) const;

    SpinLock m_lock;
    std::deque<Job*> m_jobs; // jobs that may have parts left to take; guarded by m_lock
    bool m_stopping = false; // guarded by m_lock
    // Raised for every job posted and at the end; the idle workers sleep on it.
    std::atomic<std::uint32_t> m_posted { 0 };
    std::atomic<int> m_sleeping { 0 };
    // Raised whenever a worker leaves a job; callers waiting for their last parts sleep on it.
    std::atomic<std::uint32_t> m_leaves { 0 };
    std::atomic<int> m_callersAsleep { 0 };
    int const m_spinMicroseconds;
    std::vector<std::thread> m_threads;
};

} // namespace foundation
