// Worker threads carry their name (cut to what Linux keeps) and a priority hint, counted from the
// process's own nice value so that it holds under `nice` too.
#include "platform/foundation/Thread.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// Checks worker threads against what the system reports: each thread reads back its own name and
// nice value, and the test compares them with the request. A detached thread cannot be joined, so
// it reports through a condition variable. The last test polls the query that tells whether all
// other threads are asleep.
TEST(ThreadTest, NameAndPriority)
{
    const struct {
        char const* name;
        double priority;
        char const* seenName;
        // Follows (1 - priority) * 10: priority 0.5 gives 5 and 0.9 gives 1. A priority of 7.0
        // acts as 1.0, and NaN acts as 0.0.
        int nicer; // than the process
    } kCases[] = {
        { "MY QUEUE", 1.0, "MY QUEUE", 0 },
        { "thumbnails", 0.5, "thumbnails", 5 },
        { "a very long worker name", 0.9, "a very long wor", 1 }, // 15 characters
        { "out of range", 7.0, "out of range", 0 },
        { "lowest", 0.0, "lowest", 10 },
        { "not a number", std::nan(""), "not a number", 10 },
    };
    int const base = getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));
    for (auto const& c : kCases) {
        std::string name;
        int nice = 0;
        auto thread = foundation::startThread(c.name, c.priority, [&] {
            char buffer[32] = {};
            pthread_getname_np(pthread_self(), buffer, sizeof buffer);
            name = buffer;
            // Linux keeps a nice value for each thread, so the thread id is needed; getpid() would
            // ask about the main thread.
            nice = getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
        });
        thread.join();
        EXPECT_EQ(name, c.seenName);
        // 19 is the highest nice value: from a base of 12, ten more would be 22 and stays at 19.
        EXPECT_EQ(nice, std::min(base + c.nicer, 19)) << c.name << " under nice " << base;
    }
}

TEST(ThreadTest, DetachedThreadRuns)
{
    std::mutex mutex;
    std::condition_variable done;
    bool ran = false;
    foundation::startDetachedThread("detached", 0.5, [&] {
        std::lock_guard lock(mutex);
        ran = true;
        done.notify_all();
    });
    std::unique_lock lock(mutex);
    // Waits on the flag and not on the notification alone, so a thread that finishes before the
    // wait begins is still seen.
    EXPECT_TRUE(done.wait_for(lock, std::chrono::seconds(30), [&] { return ran; }));
}

TEST(ThreadTest, OtherThreadsAsleepOnlyWhenNoneRuns)
{
    std::atomic<bool> spin { true };
    std::mutex mutex;
    std::condition_variable wake;
    bool release = false;
    std::thread other([&] {
        while (spin.load())
            ; // running: never asleep
        std::unique_lock lock(mutex);
        wake.wait(lock, [&] { return release; });
    });
    EXPECT_FALSE(foundation::otherThreadsAsleep()) << "a spinning thread counts as running";
    EXPECT_FALSE(foundation::otherThreadsAsleep());
    spin = false;
    // Waiting on the condition, it is asleep as soon as the kernel has it there.
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    bool asleep = false;
    // Polls, because the other thread still runs for a while between seeing spin cleared and
    // blocking.
    while (!asleep && std::chrono::steady_clock::now() < deadline) {
        asleep = foundation::otherThreadsAsleep();
        if (!asleep)
            std::this_thread::yield();
    }
    EXPECT_TRUE(asleep);
    {
        std::lock_guard lock(mutex);
        release = true;
    }
    wake.notify_all();
    other.join();
}

} // namespace
