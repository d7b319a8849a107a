// The main run loop on the virtual clock: ordering, calls scheduled by calls, deadlines,
// cancellation, sleeping, and main-thread calls from workers.
#include "platform/foundation/RunLoop.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/TestSupport.h"

using foundation::CallTag;
using foundation::RunLoop;
using foundation::Value;
using foundation::Wait;

namespace {

// Drives a run loop on a virtual clock and checks which calls run, in what order and at what clock
// reading. Most tests schedule closures that append labels to m_ran, move time with advance() and
// compare the whole vector, so a missing, extra or misplaced call fails alike. Where real worker
// threads post work, the test thread pumps with runUntil(), whose limit turns lost work into a
// failure. The last two tests build a loop of their own, because they destroy it while calls are
// pending.
class RunLoopTest : public ::testing::Test {
protected:
    RunLoop& loop() { return m_main.loop(); }
    double now() { return m_main.clock().now(); }
    void advance(double seconds) { m_main.advance(seconds); }

    // A call that appends its label to m_ran.
    std::function<void()> record(std::string label)
    {
        // The label is moved into the closure, so it does not depend on the caller's string. The
        // fixture is captured by raw pointer, so the closure must not run after the fixture is
        // gone.
        return [this, label = std::move(label)] { m_ran.push_back(label); };
    }

    // Declared first, so it is destroyed after m_ran. Calls still pending at that point must be
    // dropped and not run, since they would append to a vector that no longer exists.
    testing_support::VirtualLoop m_main;
    std::vector<std::string> m_ran;
};

TEST_F(RunLoopTest, RunsByDueTimeThenPostingOrder)
{
    // Due times repeat and are out of order: a stable sort by due time gives d g, then b e, then a
    // c, then f. The -1.0 of h tells a clamped delay from a raw one, which would put h first.
    const struct {
        double delay;
        char const* label;
    } kCalls[] = {
        { 0.5, "a" },
        { 0.2, "b" },
        { 0.5, "c" },
        { 0.0, "d" },
        { 0.2, "e" },
        { 1.0, "f" },
        { 0.0, "g" },
        { -1.0, "h" },
    };
    for (auto const& call : kCalls)
        loop().performAfterDelay(call.delay, record(call.label));
    loop().post(record("posted"));
    advance(2.0);
    // A negative delay counts as 0; posted work is due now, after the 0-delay calls before it.
    EXPECT_EQ(m_ran, (std::vector<std::string> { "d", "g", "h", "posted", "b", "e", "a", "c", "f" }));
}

TEST_F(RunLoopTest, ZeroDelayCallRunsOnTheNextTurnNeverInline)
{
    loop().performAfterDelay(0, record("zero"));
    // Checked before any pumping: a loop that ran zero-delay calls inline would already have
    // filled m_ran.
    EXPECT_TRUE(m_ran.empty());
    // Advancing by 0 leaves the clock where it is but still runs what is due now.
    advance(0);
    EXPECT_EQ(m_ran, std::vector<std::string> { "zero" });
}

TEST_F(RunLoopTest, CallScheduledByACallRunsInTheSameAdvance)
{
    // Both outer calls are due at 0.5. The first queues calls due at 0.8, 1.1 and 0.5; the last of
    // these ties with "second at 0.5" but was posted later, so it runs after it. The advance ends
    // at 1.0, which takes in 0.8 and leaves 1.1 pending.
    loop().performAfterDelay(0.5, [this] {
        m_ran.push_back("first");
        loop().performAfterDelay(0.3, record("scheduled 0.3 later"));
        loop().performAfterDelay(0.6, record("scheduled 0.6 later"));
        loop().performAfterDelay(0, [this] {
            m_ran.push_back("scheduled now");
            // Queued by a call that was itself queued during the advance, and still due at 0.5.
            // The loop has to look at its queue again after a call and cannot work from a list
            // taken at the start.
            loop().performAfterDelay(0, record("scheduled now by now"));
        });
    });
    loop().performAfterDelay(0.5, record("second at 0.5"));
    advance(1.0);
    EXPECT_EQ(m_ran,
        (std::vector<std::string> { "first", "second at 0.5", "scheduled now", "scheduled now by now", "scheduled 0.3 later" }));
    m_ran.clear();
    // Brings the clock to 1.1, the due time 0.5 + 0.6 of the remaining call.
    advance(0.1);
    EXPECT_EQ(m_ran, std::vector<std::string> { "scheduled 0.6 later" });
}

TEST_F(RunLoopTest, CallSeesTheClockAtItsDueTime)
{
    std::vector<double> seen;
    // Each closure reads the clock while it runs, so seen holds the due times and not 3.0, where
    // the advance ends.
    for (double delay : { 0.25, 1.5, 0.01 })
        loop().performAfterDelay(delay, [&] { seen.push_back(now()); });
    advance(3.0);
    // Exact comparison works because the clock starts at 0, so each due time is the delay itself
    // with no rounding.
    EXPECT_EQ(seen, (std::vector<double> { 0.01, 0.25, 1.5 }));
    EXPECT_DOUBLE_EQ(now(), 3.0);
    // The free functions follow the fixture's clock too: three seconds of advance move both the
    // time and the date by three seconds.
    EXPECT_DOUBLE_EQ(foundation::currentTime(), 3.0);
    EXPECT_DOUBLE_EQ(foundation::currentDate().secondsSince1970, 1338552000.0 + 3.0);
}

TEST_F(RunLoopTest, DeadlineFromBothSides)
{
    // The delays the app uses, and a computed one.
    for (double delay : { 0.01, 0.02, 0.1, 0.15, 0.21, 0.25, 0.3, 1.0, 1.4, 2.5, 5.0, 0.11 - 0.037 }) {
        int runs = 0;
        loop().performAfterDelay(delay, [&] { ++runs; });
        // Each round looks at three moments after posting. For 0.01 they are 0.009, 0.011 and
        // 10.011. The clock is not reset between rounds, so later delays start from a time that is
        // not 0.
        advance(delay - 0.001);
        EXPECT_EQ(runs, 0) << "just before " << delay;
        advance(0.002);
        EXPECT_EQ(runs, 1) << "just after " << delay;
        // Shows that a call is used up once it has run: a repeat within the next 10 seconds would
        // raise runs to 2.
        advance(10);
        EXPECT_EQ(runs, 1) << "long after " << delay;
    }
}

TEST_F(RunLoopTest, StepsThatAddUpToTheDelayReachIt)
{
    // Steps summed in floating point land a hair beside the delay; the call still runs.
    const struct {
        // Step times steps equals the delay on paper but not always in doubles. Counted from 0,
        // three steps of 0.1 sum to slightly more than 0.3, and ten sum to slightly less than 1.0.
        // The short sums matter most, since a strict comparison of due time and clock would leave
        // the call waiting.
        double delay;
        double step;
        int steps;
    } kCases[] = {
        { 0.3, 0.1, 3 },
        { 0.6, 0.2, 3 },
        { 0.7, 0.1, 7 },
        { 1.0, 0.1, 10 },
        { 0.3, 0.03, 10 },
        { 2.0, 0.02, 100 },
    };
    for (auto const& c : kCases) {
        advance(0.1); // the call is scheduled at a time that is not a whole number
        int runs = 0;
        loop().performAfterDelay(c.delay, [&] { ++runs; });
        for (int i = 0; i < c.steps; ++i)
            advance(c.step);
        EXPECT_EQ(runs, 1) << c.delay << " in " << c.steps << " steps of " << c.step;
        // Moves well past the due time, so a call that missed its steps cannot stay queued into
        // the next round, where the counter it refers to is gone.
        advance(1);
    }
}

TEST_F(RunLoopTest, CancelsByIdTargetSelectorAndArgument)
{
    // Only the addresses matter. Targets are compared as pointers, so two ints of equal value are
    // still two targets.
    int const targetA = 0, targetB = 0;
    void const* a = &targetA;
    void const* b = &targetB;
    enum class How { Id, Target, Selector, SelectorAndArgument };
    const struct {
        char const* name;
        // Picks the cancelling call to make; the fields which that call does not take are left at
        // their null or empty values.
        How how;
        void const* target;
        char const* selector;
        Value argument;
        // Labels that should still run, used as a set: their order here has no meaning, because
        // the expected order is rebuilt below.
        std::vector<std::string> survivors;
    } kCases[] = {
        { "by id", How::Id, nullptr, "", {}, { "a.tap(1)", "a.tap(2)", "a.tap", "a.hide", "b.tap(1)", "untagged" } },
        { "every call of a", How::Target, a, "", {}, { "b.tap(1)", "untagged" } },
        { "every call of b", How::Target, b, "", {}, { "a.tap(1)", "a.tap(2)", "a.tap", "a.hide", "first", "untagged" } },
        { "a null target", How::Target, nullptr, "", {},
            { "a.tap(1)", "a.tap(2)", "a.tap", "a.hide", "b.tap(1)", "first", "untagged" } },
        { "a.tap whatever the argument", How::Selector, a, "tap", {}, { "a.hide", "b.tap(1)", "first", "untagged" } },
        { "a.hide", How::Selector, a, "hide", {}, { "a.tap(1)", "a.tap(2)", "a.tap", "b.tap(1)", "first", "untagged" } },
        { "an unknown selector", How::Selector, a, "show", {},
            { "a.tap(1)", "a.tap(2)", "a.tap", "a.hide", "b.tap(1)", "first", "untagged" } },
        { "a.tap(1)", How::SelectorAndArgument, a, "tap", Value(1),
            { "a.tap(2)", "a.tap", "a.hide", "b.tap(1)", "first", "untagged" } },
        { "a.tap(1.0) is not a.tap(1)", How::SelectorAndArgument, a, "tap", Value(1.0),
            { "a.tap(1)", "a.tap(2)", "a.tap", "a.hide", "b.tap(1)", "first", "untagged" } },
        // A call without an argument carries nil, and a nil argument cancels it.
        { "a.tap(nil)", How::SelectorAndArgument, a, "tap", Value(),
            { "a.tap(1)", "a.tap(2)", "a.hide", "b.tap(1)", "first", "untagged" } },
    };
    for (auto const& c : kCases) {
        m_ran.clear();
        loop().performAfterDelay(0.1, record("a.tap(1)"), CallTag { a, "tap", Value(1) });
        loop().performAfterDelay(0.2, record("a.tap(2)"), CallTag { a, "tap", Value(2) });
        loop().performAfterDelay(0.2, record("a.tap"), CallTag { a, "tap", {} });
        loop().performAfterDelay(0.3, record("a.hide"), CallTag { a, "hide", {} });
        loop().performAfterDelay(0.1, record("b.tap(1)"), CallTag { b, "tap", Value(1) });
        // Carries target a, so cancelling by target takes it, while the selectors named in the
        // cases leave it alone. Its id is the one used by the by-id case.
        auto first = loop().performAfterDelay(0.4, record("first"), CallTag { a, "", {} });
        // Has no tag and survives in each case, the null target included: cancelling for null must
        // not sweep up untagged calls.
        loop().performAfterDelay(0.5, record("untagged"));
        switch (c.how) {
        case How::Id:
            loop().cancel(first);
            loop().cancel(first); // twice, and an unknown id, do nothing
            loop().cancel(987654);
            break;
        case How::Target:
            loop().cancelPreviousPerformRequests(c.target);
            break;
        case How::Selector:
            loop().cancelPreviousPerformRequests(c.target, c.selector);
            break;
        case How::SelectorAndArgument:
            // Giving an argument narrows the match even when it is nil. Value() takes only the tap
            // call without an argument, while the form with target and selector takes all three
            // tap calls of a.
            loop().cancelPreviousPerformRequests(c.target, c.selector, c.argument);
            break;
        }
        advance(1.0);
        std::vector<std::string> expected;
        // All labels in run order, by due time and then by posting order: b.tap(1) is posted fifth
        // but due at 0.1, so it comes second. Keeping only the survivors gives the order to
        // expect.
        for (auto const* label : { "a.tap(1)", "b.tap(1)", "a.tap(2)", "a.tap", "a.hide", "first", "untagged" })
            if (std::find(c.survivors.begin(), c.survivors.end(), label) != c.survivors.end())
                expected.push_back(label);
        EXPECT_EQ(m_ran, expected) << c.name;
        // Nothing may stay behind, cancelled or run, so the next case starts with an empty queue.
        EXPECT_EQ(loop().pendingCountForTesting(), 0u) << c.name;
    }
}

TEST_F(RunLoopTest, CallCancelledByAnEarlierCallInTheSameAdvanceNeverRuns)
{
    int const target = 0;
    // Runs first at 0.5 by posting order and removes two calls: one due at that same moment and
    // one due at 0.7. It shares their target but has another selector, so it does not match its
    // own request.
    loop().performAfterDelay(
        0.5, [&] { loop().cancelPreviousPerformRequests(&target, "later"); }, CallTag { &target, "canceller", {} });
    loop().performAfterDelay(0.5, record("later at the same time"), CallTag { &target, "later", {} });
    loop().performAfterDelay(0.7, record("later"), CallTag { &target, "later", {} });
    auto byId = loop().performAfterDelay(0.9, record("by id"));
    // Posted after the call it cancels but due earlier, at 0.8 against 0.9, so it gets there in
    // time.
    loop().performAfterDelay(0.8, [&] { loop().cancel(byId); });
    advance(2.0);
    EXPECT_TRUE(m_ran.empty());
}

TEST_F(RunLoopTest, CancelReleasesTheClosure)
{
    auto captured = std::make_shared<int>(0);
    int const target = 0;
    loop().performAfterDelay(
        1.0, [captured] {}, CallTag { &target, "hold", {} });
    // One count is the test's own, the other is the copy inside the pending closure.
    EXPECT_EQ(captured.use_count(), 2);
    loop().cancelPreviousPerformRequests(&target);
    // No time passes between the two checks. Cancelling has to destroy the closure at once, or
    // whatever it holds would live on until the due time.
    EXPECT_EQ(captured.use_count(), 1);
}

TEST_F(RunLoopTest, SleepMovesTimeWithoutRunningDueCalls)
{
    loop().performAfterDelay(0.3, record("0.3"));
    loop().performAfterDelay(0.1, record("0.1"));
    loop().sleep(0.8);
    EXPECT_TRUE(m_ran.empty());
    EXPECT_DOUBLE_EQ(now(), 0.8);
    // The clock already stands at 0.8, past both calls, so a zero advance runs them. They still go
    // by due time, 0.1 before 0.3, although they were posted the other way round.
    advance(0);
    EXPECT_EQ(m_ran, (std::vector<std::string> { "0.1", "0.3" }));
}

TEST_F(RunLoopTest, PendingCallsNameWhereTheyWerePosted)
{
    loop().performAfterDelay(1.0, [] {});
    auto origins = loop().pendingOriginsForTesting();
    ASSERT_EQ(origins.size(), 1u);
    // The call above passes no location, yet its origin names this file. The text searched for has
    // to change if the file is renamed.
    EXPECT_NE(origins[0].find("RunLoopTest.cpp"), std::string::npos) << origins[0];
}

TEST_F(RunLoopTest, WorkPostedFromManyThreadsRunsInEachThreadsOrder)
{
    constexpr int kThreads = 8, kCalls = 200;
    std::vector<std::vector<int>> seen(kThreads);
    std::atomic<int> total { 0 };
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t) {
        workers.emplace_back([&, t] {
            for (int i = 0; i < kCalls; ++i)
                loop().post([&, t, i] {
                    // Runs on the thread that pumps the loop and not on worker t, so the vectors
                    // need no lock.
                    seen[static_cast<std::size_t>(t)].push_back(i);
                    ++total;
                });
        });
    }
    // Pumps while the workers are still posting and stops once 8 * 200 = 1600 calls have run.
    EXPECT_TRUE(loop().runUntil([&] { return total == kThreads * kCalls; }, 30));
    for (auto& worker : workers)
        worker.join();
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(seen[static_cast<std::size_t>(t)].size(), static_cast<std::size_t>(kCalls));
        // Each worker posts i in rising order, so a sorted vector means its order was kept. How
        // the eight threads interleave is left open.
        EXPECT_TRUE(std::is_sorted(seen[static_cast<std::size_t>(t)].begin(), seen[static_cast<std::size_t>(t)].end()));
    }
}

TEST_F(RunLoopTest, RunUntilDoesNotMoveTheVirtualClock)
{
    loop().performAfterDelay(1.0, record("later"));
    // The condition never holds, so the call returns false when its limit runs out. That limit is
    // not measured on the virtual clock, which stays at 0, so the call due at 1.0 does not run.
    EXPECT_FALSE(loop().runUntil([] { return false; }, 0.05));
    EXPECT_TRUE(m_ran.empty());
    EXPECT_EQ(now(), 0.0);
}

TEST_F(RunLoopTest, DueEventsAndTheCountOfEventsRun)
{
    // Later counts are compared with this one, so events run before the test do not matter.
    auto const before = loop().eventsRun();
    loop().performAfterDelay(1.0, record("later"));
    EXPECT_FALSE(loop().hasDueEvents()) << "a timer still to come is not due";
    loop().post(record("now"));
    EXPECT_TRUE(loop().hasDueEvents());
    // Even with a limit of 0 the loop serves what is due: "now" runs, and the timer due at 1.0
    // stays.
    loop().runUntil([] { return false; }, 0);
    EXPECT_FALSE(loop().hasDueEvents());
    EXPECT_EQ(loop().eventsRun(), before + 1);
    loop().advance(1.0);
    EXPECT_EQ(loop().eventsRun(), before + 2);
    EXPECT_EQ(m_ran, (std::vector<std::string> { "now", "later" }));
}

using PerformOnMainThreadTest = RunLoopTest;

TEST_F(PerformOnMainThreadTest, WorkerWaitCompletesWhileTheTestPumps)
{
    std::atomic<bool> workerDone { false };
    std::atomic<bool> ranOnMain { false };
    std::atomic<bool> workerStillWaiting { false };
    int value = 0; // written on main, read by the worker after its wait
    // Differs from both 0 and 42: a worker that went on too early would leave 0 here, and one that
    // never got this far would leave -1.
    int seenByWorker = -1;
    std::thread worker([&] {
        EXPECT_FALSE(foundation::isMainThread());
        foundation::performOnMainThread(
            [&] {
                ranOnMain = foundation::isMainThread();
                // workerDone is set only after performOnMainThread() returns, so reading false
                // here shows that the worker is held while the call runs.
                workerStillWaiting = !workerDone.load();
                value = 42;
            },
            Wait::Yes);
        // A plain int is enough: the wait ends only after the closure has finished, which puts the
        // write of 42 before this read.
        seenByWorker = value;
        workerDone = true;
    });
    // Pumping has to come before the join. The worker is blocked until its call runs, and only
    // this thread can run it.
    EXPECT_TRUE(loop().runUntil([&] { return workerDone.load(); }, 30));
    worker.join();
    EXPECT_TRUE(ranOnMain);
    EXPECT_TRUE(workerStillWaiting);
    EXPECT_EQ(seenByWorker, 42);
}

TEST_F(PerformOnMainThreadTest, WorkerWithoutWaitReturnsBeforeTheCallRuns)
{
    std::atomic<bool> ran { false };
    std::thread worker([&] { foundation::performOnMainThread([&] { ran = true; }, Wait::No); });
    // Joined without any pumping, so a Wait::No that did wait would hang here. The call is then
    // queued but has not run.
    worker.join();
    EXPECT_FALSE(ran);
    EXPECT_TRUE(loop().runUntil([&] { return ran.load(); }, 30));
}

TEST_F(PerformOnMainThreadTest, FromTheMainThread)
{
    const struct {
        Wait wait;
        bool inline_;
    } kCases[] = {
        { Wait::Yes, true }, // as the platform does: no deadlock, no reordering
        { Wait::No, false },
    };
    for (auto const& c : kCases) {
        bool ran = false;
        foundation::performOnMainThread([&] { ran = true; }, c.wait);
        // Checked before pumping, so true can only mean that the call ran inside
        // performOnMainThread(). After advance(0) it must have run either way.
        EXPECT_EQ(ran, c.inline_);
        advance(0);
        EXPECT_TRUE(ran);
    }
}

TEST(PerformOnMainThreadLifetimeTest, WaitingWorkerIsReleasedWhenTheLoopIsDestroyed)
{
    auto clock = std::make_shared<foundation::VirtualClock>();
    auto loop = std::make_unique<RunLoop>(clock);
    // performOnMainThread() uses the installed main loop, so this local one is installed, and the
    // previous one is kept to be put back at the end.
    RunLoop* previous = RunLoop::setMain(loop.get());
    std::atomic<bool> ran { false }, released { false };
    std::thread worker([&] {
        foundation::performOnMainThread([&] { ran = true; }, Wait::Yes);
        released = true;
    });
    // Wait for the worker's call to be pending without pumping it.
    while (loop->pendingCountForTesting() == 0)
        std::this_thread::yield();
    // Destroys the loop with the call queued and the worker blocked on it. Destruction has to wake
    // the worker, or the join below never returns.
    loop.reset();
    worker.join();
    EXPECT_TRUE(released);
    // The wait ended although the call never ran, so a return from Wait::Yes does not prove that
    // the closure was executed.
    EXPECT_FALSE(ran);
    // A destroyed loop uninstalls itself, so no stale pointer is left. It does not bring back the
    // earlier loop, hence the setMain() that follows.
    EXPECT_EQ(RunLoop::mainIfInstalled(), nullptr);
    RunLoop::setMain(previous);
}

TEST(RunLoopLifetimeTest, DestroyingTheLoopDropsPendingCallsWithoutRunningThem)
{
    auto captured = std::make_shared<int>(0);
    bool ran = false;
    {
        RunLoop loop(std::make_shared<foundation::VirtualClock>());
        loop.performAfterDelay(1.0, [captured, &ran] { ran = true; });
        EXPECT_EQ(captured.use_count(), 2);
    }
    EXPECT_FALSE(ran);
    // Back to the test's own count: the closure was destroyed together with the loop, though its
    // due time never came.
    EXPECT_EQ(captured.use_count(), 1);
}

} // namespace
