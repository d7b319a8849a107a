// The location manager: fixes arrive on main while updating, stopping keeps the last one.
#include "platform/location/LocationManager.h"

#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/TestSupport.h"

using location::Location;
using location::LocationManager;

namespace {

// Keeps each delivery as a pair, the new fix first and the old one second. onMain starts true and
// is and-ed on every call, so one call from another thread leaves it false for good; with no calls
// it stays true, so it means something only beside a count of calls.
struct RecordingDelegate : location::LocationManagerDelegate {
    std::vector<std::pair<Location, std::optional<Location>>> calls;
    bool onMain = true;
    void locationManagerDidUpdateToLocationFromLocation(LocationManager&, Location const& newLocation,
        std::optional<Location> const& oldLocation) override
    {
        onMain = onMain && foundation::RunLoop::main().isLoopThread();
        calls.emplace_back(newLocation, oldLocation);
    }
};

// The last value is the same 10 in each fix, so calling this again with the same three arguments
// gives the value to compare a delivered fix with.
Location fix(double latitude, double longitude, double time) { return { { latitude, longitude }, { time }, 10 }; }

class LocationManagerTest : public testing_support::AppTest { };

} // namespace

TEST_F(LocationManagerTest, FixesArriveOnMainWhileUpdatingAndStoppingKeepsTheLast)
{
    auto manager = LocationManager::create();
    auto delegate = std::make_shared<RecordingDelegate>();
    manager->setDelegate(delegate);
    manager->setDesiredAccuracy(location::kAccuracyNearestTenMeters);
    EXPECT_EQ(manager->desiredAccuracy(), 10);
    EXPECT_FALSE(manager->location());

    location::injectFix(fix(1, 2, 100)); // not updating: not delivered
    mainLoop.advance(0);
    EXPECT_FALSE(manager->location());

    manager->startUpdatingLocation();
    EXPECT_TRUE(manager->isUpdating());
    // Joined at once, so the injection is over before the list is checked; an empty list then
    // shows that delivery waits for the loop, not that the thread was late.
    std::thread([] { location::injectFix(fix(-33.8688, 151.2093, 200)); }).join();
    EXPECT_TRUE(delegate->calls.empty()); // posted, never inline
    mainLoop.advance(0);
    ASSERT_EQ(delegate->calls.size(), 1u);
    EXPECT_EQ(delegate->calls[0].first, fix(-33.8688, 151.2093, 200));
    // The first delivery has no old fix: the one injected before the start was not remembered
    // either.
    EXPECT_FALSE(delegate->calls[0].second);

    location::injectFix(fix(5, 6, 300));
    mainLoop.advance(0);
    ASSERT_EQ(delegate->calls.size(), 2u);
    EXPECT_EQ(delegate->calls[1].second, fix(-33.8688, 151.2093, 200));
    EXPECT_TRUE(delegate->onMain);

    manager->stopUpdatingLocation();
    location::injectFix(fix(7, 8, 400));
    mainLoop.advance(0);
    EXPECT_EQ(delegate->calls.size(), 2u);
    ASSERT_TRUE(manager->location());
    // 300 and not 400, the last fix delivered before the stop.
    EXPECT_EQ(manager->location()->timestamp.secondsSince1970, 300);
}

TEST_F(LocationManagerTest, AFixPostedBeforeStopIsDropped)
{
    auto manager = LocationManager::create();
    manager->startUpdatingLocation();
    // Injected while updating, but the stop comes before the loop turns, so being started at
    // injection is not enough for a fix to be kept.
    location::injectFix(fix(1, 1, 1));
    manager->stopUpdatingLocation();
    mainLoop.advance(0);
    EXPECT_FALSE(manager->location());
}

TEST_F(LocationManagerTest, AManagerGoneBeforeDeliveryIsSkipped)
{
    auto manager = LocationManager::create();
    auto delegate = std::make_shared<RecordingDelegate>();
    manager->setDelegate(delegate);
    manager->startUpdatingLocation();
    location::injectFix(fix(1, 1, 1));
    // The delegate is still held by the test, so its empty list can be read after the manager has
    // gone.
    manager.reset();
    mainLoop.advance(0);
    EXPECT_TRUE(delegate->calls.empty());
}
