// The worker pool: every part once, the caller taking part, several callers and nested jobs,
// sleeping workers woken, and workers named and prioritised as threads are; with workers and
// callers that sleep at once as well as ones that stay awake a while.
#include "platform/foundation/WorkerPool.h"

#include <algorithm>
#include <atomic>
#include <latch>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/foundation/Thread.h"

namespace {

int niceOfThisThread() { return getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid))); }

TEST(WorkerPoolTest, RunsEveryPartExactlyOnce)
{
    const struct {
        int workers;
        int parts;
    } kCases[] = { { 0, 0 }, { 0, 1 }, { 0, 9 }, { 3, 0 }, { 3, 1 }, { 3, 2 }, { 3, 4 }, { 3, 500 }, { 8, 3 } };
    for (int spin : { 0, foundation::WorkerPool::kSpinMicroseconds })
        for (auto const& c : kCases) {
            foundation::WorkerPool pool(c.workers, "pool-test", 1.0, spin);
            EXPECT_EQ(pool.threadCount(), c.workers + 1);
            // Back-to-back jobs on the same pool, as the kernels' passes come.
            for (int round = 0; round < 3; ++round) {
                std::vector<std::atomic<int>> runs(std::size_t(c.parts) + 1);
                pool.run(c.parts, [&](int part) { ++runs[std::size_t(part)]; });
                for (int i = 0; i < c.parts; ++i)
                    EXPECT_EQ(runs[std::size_t(i)], 1)
                        << c.workers << " workers, part " << i << " of " << c.parts << ", spin " << spin;
                EXPECT_EQ(runs[std::size_t(c.parts)], 0);
            }
        }
}

// Each part waits until as many parts have begun as it needs threads, so the job ends only when
// that many threads each hold one: the workers asleep when it came were all woken, whether the
// job wanted every one of them or fewer.
TEST(WorkerPoolTest, SleepingWorkersAreWokenForAJob)
{
    const struct {
        int workers;
        int parts;
    } kCases[] = { { 8, 9 }, { 8, 3 }, { 4, 5 }, { 1, 2 } };
    for (int spin : { 0, foundation::WorkerPool::kSpinMicroseconds })
        for (auto const& c : kCases) {
            foundation::WorkerPool pool(c.workers, "pool-test", 1.0, spin);
            for (int round = 0; round < 20; ++round) {
                std::latch together(c.parts);
                std::atomic<int> runs = 0;
                pool.run(c.parts, [&](int) {
                    together.arrive_and_wait();
                    ++runs;
                });
                EXPECT_EQ(runs, c.parts) << c.workers << " workers, " << c.parts << " parts, spin " << spin;
            }
        }
}

TEST(WorkerPoolTest, WithoutWorkersTheCallerRunsEveryPartInOrder)
{
    foundation::WorkerPool pool(0);
    std::vector<int> order;
    auto const caller = std::this_thread::get_id();
    bool elsewhere = false;
    pool.run(5, [&](int part) {
        order.push_back(part);
        elsewhere = elsewhere || std::this_thread::get_id() != caller;
    });
    EXPECT_EQ(order, (std::vector<int> { 0, 1, 2, 3, 4 }));
    EXPECT_FALSE(elsewhere);
}

TEST(WorkerPoolTest, PartsRunOnNamedWorkersWithThePriorityHint)
{
    foundation::WorkerPool pool(3, "pool-test-workers", 0.5);
    auto const caller = std::this_thread::get_id();
    // The nice value a thread started with the same hint gets.
    int hinted = 0;
    foundation::startThread("hinted", 0.5, [&] { hinted = niceOfThisThread(); }).join();
    std::mutex mutex;
    std::set<std::string> names;
    bool asHinted = true;
    // Parts wait for a worker to have taken one, so that not all run on the caller.
    std::atomic<bool> workerRan = false;
    pool.run(64, [&](int) {
        if (std::this_thread::get_id() == caller) {
            while (!workerRan)
                std::this_thread::yield();
            return;
        }
        char buffer[32] = {};
        pthread_getname_np(pthread_self(), buffer, sizeof buffer);
        std::lock_guard lock(mutex);
        names.insert(buffer);
        asHinted = asHinted && niceOfThisThread() == hinted;
        workerRan = true;
    });
    EXPECT_EQ(names, std::set<std::string> { "pool-test-worke" }); // 15 characters
    EXPECT_TRUE(asHinted);
}

TEST(WorkerPoolTest, SeveralCallersAndNestedJobsAllFinish)
{
    for (int spin : { 0, foundation::WorkerPool::kSpinMicroseconds }) {
        foundation::WorkerPool pool(4, "pool-test", 1.0, spin);
        std::atomic<long> sum = 0;
        std::vector<std::thread> callers;
        for (int t = 0; t < 4; ++t)
            callers.emplace_back([&] {
                for (int round = 0; round < 20; ++round)
                    pool.run(8, [&](int part) {
                        // A part may hand out a job of its own on the same pool.
                        pool.run(3, [&](int inner) { sum += part * 3 + inner; });
                    });
            });
        for (auto& caller : callers)
            caller.join();
        // Each nested job adds 0 .. 23 once: 276, for 4 callers times 20 rounds.
        EXPECT_EQ(sum, 276L * 4 * 20) << "spin " << spin;
    }
}

TEST(WorkerPoolTest, TheSharedPoolHasAThreadPerProcessor)
{
    auto& pool = foundation::WorkerPool::shared();
    EXPECT_EQ(&pool, &foundation::WorkerPool::shared());
    int const processors = std::max(1, int(std::thread::hardware_concurrency()));
    EXPECT_EQ(pool.threadCount(), std::min(processors, 64));
}

} // namespace
