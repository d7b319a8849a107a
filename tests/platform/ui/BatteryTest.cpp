// The device's battery: the monitoring switch, the level in steps of 0.05 (-1 while off), the
// state, the level notification while monitoring, and injected values that are refused.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Device.h"
#include "tests/support/TestSupport.h"

using ui::BatteryState;
using ui::Device;

namespace {

// Injects battery levels and states into the device and compares what its readings, its level
// notification and its log then show. The device is one object shared by the whole process, so the
// fixture resets its battery on both sides of a test. An observer in the fixture counts level
// notifications in posts, and the tests compare that count with the changes they made. Monitoring
// gates the readings: switched off, the level reads -1 whatever charge was injected.
class BatteryTest : public ::testing::Test {
protected:
    void SetUp() override { device.resetBatteryForTesting(); }
    void TearDown() override { device.resetBatteryForTesting(); }
    Device& device = Device::current();
    // Declared before the subscription, so the counter is initialised before the handler that
    // increments it can exist.
    int posts = 0;
    // The observer is in place before SetUp runs its reset, so the tests that expect posts to be 0
    // also need that reset to post nothing.
    foundation::NotificationCenter::Subscription subscription = foundation::NotificationCenter::defaultCenter().observe(
        ui::kDeviceBatteryLevelDidChangeNotification, &Device::current(), [this](foundation::Notification const& n) {
            EXPECT_EQ(n.sender, &Device::current());
            ++posts;
        });
};

} // namespace

TEST_F(BatteryTest, OffReadsUnknownAndOnReadsTheDefaultCharge)
{
    EXPECT_FALSE(device.isBatteryMonitoringEnabled());
    EXPECT_EQ(device.batteryLevel(), -1.0f);
    EXPECT_EQ(device.batteryState(), BatteryState::Unknown);
    device.setBatteryMonitoringEnabled(true);
    EXPECT_TRUE(device.isBatteryMonitoringEnabled());
    EXPECT_EQ(device.batteryLevel(), 0.8f);
    EXPECT_EQ(device.batteryState(), BatteryState::Unplugged);
    EXPECT_EQ(posts, 0) << "switching on is not a change of the charge";
    device.setBatteryMonitoringEnabled(false);
    EXPECT_EQ(device.batteryLevel(), -1.0f);
}

TEST_F(BatteryTest, LevelsComeInStepsAndPostOnlyOnAChangeWhileMonitoring)
{
    // The rows run in order on one device and posts is a running total, so a row depends on those
    // before it. A level goes to the nearest multiple of 0.05: 0.79 is 15.8 steps and gives 16, or
    // 0.8; 0.76 is 15.2 steps and gives 15, or 0.75, which is the first change.
    const struct {
        double injected;
        float reported;
        int posts;
    } kCases[] = {
        { 0.8, 0.8f, 0 },   // as it was
        { 0.79, 0.8f, 0 },  // the same step
        { 0.76, 0.75f, 1 }, // the next step down
        { 0.2, 0.2f, 2 },
        { 0.201, 0.2f, 2 },
        { 0.05, 0.05f, 3 },
        { 0.0, 0.0f, 4 },
        { 1.0, 1.0f, 5 },
    };
    device.setBatteryMonitoringEnabled(true);
    for (auto const& c : kCases) {
        SCOPED_TRACE(c.injected);
        ASSERT_TRUE(device.injectBatteryLevel(c.injected).has_value());
        EXPECT_FLOAT_EQ(device.batteryLevel(), c.reported);
        EXPECT_EQ(posts, c.posts);
    }
    // The 20 % warning of a recording compares within 0.199 and 0.201.
    ASSERT_TRUE(device.injectBatteryLevel(0.21).has_value());
    // 0.21 is 4.2 steps and reads as 0.2, inside the window; the raw value would fall outside it.
    EXPECT_TRUE(device.batteryLevel() >= 0.199f && device.batteryLevel() <= 0.201f);

    device.setBatteryMonitoringEnabled(false);
    ASSERT_TRUE(device.injectBatteryLevel(0.5).has_value());
    // Taken as a reference because the 0.21 above also moved the level, down from 1.0.
    int before = posts;
    EXPECT_EQ(device.batteryLevel(), -1.0f);
    device.setBatteryMonitoringEnabled(true);
    EXPECT_EQ(device.batteryLevel(), 0.5f) << "the charge moved while nobody looked";
    EXPECT_EQ(posts, before);
}

TEST_F(BatteryTest, StatesAndRefusedInjections)
{
    device.setBatteryMonitoringEnabled(true);
    // Unplugged comes last so that the refused states below have a known value to leave untouched.
    for (auto state : { BatteryState::Charging, BatteryState::Full, BatteryState::Unplugged }) {
        ASSERT_TRUE(device.injectBatteryState(state).has_value());
        EXPECT_EQ(device.batteryState(), state);
    }
    foundation::LogCapture log;
    EXPECT_FALSE(device.injectBatteryState(BatteryState::Unknown).has_value());
    EXPECT_FALSE(device.injectBatteryState(static_cast<BatteryState>(7)).has_value());
    EXPECT_EQ(device.batteryState(), BatteryState::Unplugged);

    // NaN compares false with any bound, so a test for "below 0 or above 1" alone would let it
    // through.
    for (double bad : { -0.01, 1.01, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
             -std::numeric_limits<double>::infinity() }) {
        SCOPED_TRACE(bad);
        auto refused = device.injectBatteryLevel(bad);
        ASSERT_FALSE(refused.has_value());
        EXPECT_NE(refused.error().message.find("from 0 to 1"), std::string::npos) << refused.error().message;
        EXPECT_EQ(device.batteryLevel(), 0.8f) << "never clamped into a level";
    }
    EXPECT_EQ(posts, 0);
    // One line per refusal: two states and five levels.
    EXPECT_EQ(log.lines().size(), 7u);
}
