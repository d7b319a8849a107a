// Scheduled timers on the virtual clock: one-shot and repeating, invalidation from outside and
// from inside the callback, a timer destroyed by its own callback, and late timers.
#include "platform/foundation/RunLoop.h"

#include <memory>
#include <optional>

#include <gtest/gtest.h>

#include "tests/support/TestSupport.h"

using foundation::Repeats;
using foundation::Timer;

namespace {

// Checks when timers fire by moving a virtual clock and looking at what their callbacks counted or
// recorded. Timer::scheduled() is given no loop, so the fixture's VirtualLoop has to exist before
// a timer is made. The returned Timer controls the schedule: invalidating, destroying or
// overwriting it stops the firing, so each test keeps it in a variable for as long as it expects
// fires.
class TimerTest : public ::testing::Test {
protected:
    void advance(double seconds) { m_main.advance(seconds); }
    double now() { return m_main.clock().now(); }

    testing_support::VirtualLoop m_main;
};

TEST_F(TimerTest, OneShotFiresOnceAtItsDeadline)
{
    for (double interval : { 0.02, 0.1, 0.5, 2.0, 4.0 }) {
        int fired = 0;
        auto timer = Timer::scheduled(interval, Repeats::No, [&] { ++fired; });
        EXPECT_TRUE(timer.isValid());
        EXPECT_EQ(timer.interval(), interval);
        advance(interval - 0.001);
        EXPECT_EQ(fired, 0) << "just before " << interval;
        EXPECT_TRUE(timer.isValid());
        advance(0.002);
        EXPECT_EQ(fired, 1) << "just after " << interval;
        EXPECT_FALSE(timer.isValid());
        // For an interval of 0.02 the checks fall at 0.019, 0.021 and now 0.221, enough time for
        // ten more fires if the timer repeated.
        advance(10 * interval);
        EXPECT_EQ(fired, 1) << "long after " << interval;
    }
}

TEST_F(TimerTest, RepeatingFiresEveryIntervalAtItsDueTime)
{
    // Level meter, export progress, strobe and zoom step intervals over two seconds.
    const struct {
        double interval;
        // Whole intervals that fit into 2 seconds, the end included: 0.03 fits 66 times (1.98),
        // 2.0 fires right at the end, and 4.0 does not fire.
        int firesIn2s;
    } kCases[] = {
        { 0.02, 100 },
        { 0.03, 66 },
        { 0.04, 50 },
        { 0.05, 40 },
        { 0.1, 20 },
        { 0.2, 10 },
        { 0.3, 6 },
        { 0.5, 4 },
        { 2.0, 1 },
        { 4.0, 0 },
    };
    for (auto const& c : kCases) {
        double start = now();
        std::vector<double> times;
        auto timer = Timer::scheduled(c.interval, Repeats::Yes, [&] { times.push_back(now() - start); });
        advance(2.0);
        ASSERT_EQ(static_cast<int>(times.size()), c.firesIn2s) << c.interval;
        for (std::size_t i = 0; i < times.size(); ++i)
            EXPECT_NEAR(times[i], c.interval * static_cast<double>(i + 1), 1e-9) << c.interval << " fire " << i;
        EXPECT_TRUE(timer.isValid());
        timer.invalidate();
        EXPECT_FALSE(timer.isValid());
        advance(2.0 * c.interval + 1);
        EXPECT_EQ(static_cast<int>(times.size()), c.firesIn2s) << c.interval << " after invalidate";
    }
}

TEST_F(TimerTest, RepeatingFiresInTheSameAdvanceAsACallThatSchedulesIt)
{
    int fired = 0;
    Timer timer;
    // Made at 0.5 within the advance, the timer fires at 0.6, 0.7, 0.8, 0.9 and 1.0. It is stored
    // outside the closure, since a local Timer would stop when the call returned.
    m_main.loop().performAfterDelay(0.5, [&] { timer = Timer::scheduled(0.1, Repeats::Yes, [&] { ++fired; }); });
    advance(1.0);
    EXPECT_EQ(fired, 5);
}

TEST_F(TimerTest, InvalidateFromInsideTheCallback)
{
    int fired = 0;
    Timer timer;
    timer = Timer::scheduled(0.2, Repeats::Yes, [&] {
        // The third fire comes at 0.6; without the invalidation the advance to 5.0 would bring 25.
        if (++fired == 3)
            timer.invalidate();
    });
    advance(5.0);
    EXPECT_EQ(fired, 3);
    EXPECT_FALSE(timer.isValid());
    EXPECT_EQ(m_main.loop().pendingCountForTesting(), 0u);
}

TEST_F(TimerTest, TimerDestroyedInItsOwnCallback)
{
    for (auto repeats : { Repeats::No, Repeats::Yes }) {
        int fired = 0;
        auto owner = std::make_unique<Timer>();
        *owner = Timer::scheduled(0.1, repeats, [&] {
            ++fired;
            owner.reset(); // the object the timer serves goes away while its timer runs
        });
        advance(1.0);
        EXPECT_EQ(fired, 1);
        EXPECT_EQ(owner, nullptr);
        // For the repeating timer this shows that no next fire is queued once the callback has
        // destroyed its Timer, although it was valid when the callback began.
        EXPECT_EQ(m_main.loop().pendingCountForTesting(), 0u);
    }
}

TEST_F(TimerTest, DestroyingOrReplacingATimerStopsIt)
{
    int first = 0, second = 0;
    {
        auto scoped = Timer::scheduled(0.1, Repeats::Yes, [&] { ++first; });
        // Takes in the fires at 0.1 and 0.2; the end of the scope stops the one at 0.3.
        advance(0.25);
    }
    advance(1.0);
    EXPECT_EQ(first, 2);

    auto timer = Timer::scheduled(0.1, Repeats::Yes, [&] { ++first; });
    // The assignment stops the timer it replaces, so first stays at 2. The new one fires at 0.3,
    // 0.6 and 0.9 within the next 0.95.
    timer = Timer::scheduled(0.3, Repeats::Yes, [&] { ++second; });
    advance(0.95);
    EXPECT_EQ(first, 2);
    EXPECT_EQ(second, 3);

    Timer moved(std::move(timer));
    EXPECT_FALSE(timer.isValid());
    EXPECT_TRUE(moved.isValid());
    // Goes from 0.95 to 1.25 after scheduling, past the fire at 1.2, so the schedule carried on
    // under its new owner.
    advance(0.3);
    EXPECT_EQ(second, 4);
}

TEST_F(TimerTest, LateRepeatingTimerFiresOnceThenKeepsItsSchedule)
{
    std::vector<double> times;
    auto timer = Timer::scheduled(0.5, Repeats::Yes, [&] { times.push_back(now()); });
    m_main.loop().sleep(1.8); // a blocking sleep on main: three fire times pass unserved
    advance(0);
    ASSERT_EQ(times.size(), 1u);
    EXPECT_DOUBLE_EQ(times[0], 1.8);
    // Reaches 1.99. The next fire is expected at 2.0; a schedule restarted from the late fire
    // would give 2.3 instead.
    advance(0.19);
    EXPECT_EQ(times.size(), 1u);
    advance(0.02); // the next fire time of the original schedule, 2.0
    ASSERT_EQ(times.size(), 2u);
    EXPECT_DOUBLE_EQ(times[1], 2.0);
}

TEST_F(TimerTest, DefaultTimerIsInvalidAndInvalidateIsSafe)
{
    Timer timer;
    EXPECT_FALSE(timer.isValid());
    EXPECT_EQ(timer.interval(), 0);
    timer.invalidate();
    timer.invalidate();
}

TEST(TimerLifetimeTest, TimerOutlivingItsLoopIsSafeToInvalidateAndDestroy)
{
    int fired = 0;
    // Declared outside the scope so that it outlives the loop; the optional lets the test destroy
    // it at a chosen point.
    std::optional<Timer> timer;
    {
        testing_support::VirtualLoop main;
        timer = Timer::scheduled(0.1, Repeats::Yes, [&] { ++fired; });
        main.advance(0.15);
    }
    EXPECT_EQ(fired, 1);
    timer->invalidate();
    timer.reset();
}

} // namespace
