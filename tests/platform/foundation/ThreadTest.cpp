// Worker threads carry their name (cut to what Linux keeps) and a priority hint.
#include "platform/foundation/Thread.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

TEST(ThreadTest, NameAndPriority)
{
    const struct {
        char const* name;
        double priority;
        char const* seenName;
        bool nicer;
    } kCases[] = {
        { "MY QUEUE", 1.0, "MY QUEUE", false },
        { "thumbnails", 0.5, "thumbnails", true },
        { "a very long worker name", 0.9, "a very long wor", true }, // 15 characters
        { "out of range", 7.0, "out of range", false },
    };
    int const base = getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
    for (auto const& c : kCases) {
        std::string name;
        int nice = 0;
        auto thread = foundation::startThread(c.name, c.priority, [&] {
            char buffer[32] = {};
            pthread_getname_np(pthread_self(), buffer, sizeof buffer);
            name = buffer;
            nice = getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
        });
        thread.join();
        EXPECT_EQ(name, c.seenName);
        EXPECT_EQ(nice > base, c.nicer) << c.name;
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
    EXPECT_TRUE(done.wait_for(lock, std::chrono::seconds(30), [&] { return ran; }));
}

} // namespace
