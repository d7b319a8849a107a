// The accelerometer on the virtual clock: samples on main at the update interval while a delegate
// is set, gravity of a steady device per orientation, injected samples, held tilts and sequences,
// and the non-finite values refused where they come in.
#include "platform/ui/Accelerometer.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "platform/foundation/Log.h"
#include "tests/support/TestSupport.h"

using ui::Acceleration;
using ui::AccelerationVector;
using ui::Accelerometer;
using ui::Orientation;

namespace {

// Keeps the samples in the order they arrive, and checks on each delivery that the sender is the
// shared accelerometer and the thread is main.
struct Recorder : ui::AccelerometerDelegate {
    void accelerometerDidAccelerate(Accelerometer& sender, Acceleration const& sample) override
    {
        EXPECT_EQ(&sender, &Accelerometer::shared());
        EXPECT_TRUE(foundation::isMainThread());
        samples.push_back(sample);
    }
    // Needs at least one sample, since back() on an empty vector is undefined. The timestamp is
    // dropped so that the result can be compared with a plain vector.
    AccelerationVector last() const { return { samples.back().x, samples.back().y, samples.back().z }; }
    std::vector<Acceleration> samples;
};

class AccelerometerTest : public testing_support::AppTest {
protected:
    // The accelerometer and the device orientation are shared by the whole process, so both are
    // put back before and after each test; a held tilt or a turned device would otherwise reach
    // the next one.
    void SetUp() override
    {
        Accelerometer::shared().resetForTesting();
        ui::DeviceOrientation::current().setOrientation(Orientation::Portrait);
    }
    void TearDown() override
    {
        Accelerometer::shared().resetForTesting();
        ui::DeviceOrientation::current().setOrientation(Orientation::Portrait);
    }
    // The caller must keep the returned pointer: the accelerometer does not keep its delegate
    // alive, and the samples end when the last owner lets go.
    std::shared_ptr<Recorder> listen(double interval = 0.04)
    {
        auto recorder = std::make_shared<Recorder>();
        accelerometer.setUpdateInterval(interval);
        accelerometer.setDelegate(recorder);
        return recorder;
    }
    // Moves the virtual clock one interval at a time. The interval must match the one set on the
    // accelerometer for a tick to mean one sample.
    void ticks(int count, double interval = 0.04)
    {
        for (int i = 0; i < count; ++i)
            mainLoop.advance(interval);
    }
    Accelerometer& accelerometer = Accelerometer::shared();
};

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

} // namespace

TEST_F(AccelerometerTest, SamplesArriveOnMainAtTheIntervalWhileADelegateIsSet)
{
    auto recorder = listen(0.04);
    EXPECT_TRUE(recorder->samples.empty()) << "never inline";
    // One millisecond short of the interval, so nothing is due yet; the next step reaches 0.04
    // exactly.
    mainLoop.advance(0.039);
    EXPECT_TRUE(recorder->samples.empty());
    mainLoop.advance(0.001);
    ASSERT_EQ(recorder->samples.size(), 1u);
    ticks(24);
    ASSERT_EQ(recorder->samples.size(), 25u) << "25 Hz";
    double start = recorder->samples.front().timestamp;
    // 25 samples span 24 intervals, 0.96 seconds. The small tolerance allows for adding 0.04
    // repeatedly in floating point.
    EXPECT_NEAR(recorder->samples.back().timestamp - start, 24 * 0.04, 1e-9);

    accelerometer.setDelegate({});
    EXPECT_FALSE(accelerometer.isDelivering());
    ticks(10);
    EXPECT_EQ(recorder->samples.size(), 25u);
}

TEST_F(AccelerometerTest, AnExpiredDelegateStopsTheTicks)
{
    auto recorder = listen();
    ticks(1);
    // This drops the last strong reference. Delivery has to end by itself, without a call to
    // setDelegate.
    recorder.reset();
    ticks(2);
    EXPECT_FALSE(accelerometer.isDelivering());
}

TEST_F(AccelerometerTest, IntervalChangesTakeEffectAndBadOnesAreRefused)
{
    auto recorder = listen(0.1);
    ticks(2, 0.1);
    EXPECT_EQ(recorder->samples.size(), 2u);
    accelerometer.setUpdateInterval(0.02);
    // Five steps of 0.02 make 0.1 seconds. Under the old interval they would bring one sample and
    // a total of 3, not 7.
    ticks(5, 0.02);
    EXPECT_EQ(recorder->samples.size(), 7u);

    // Too short an interval is raised to the minimum, whereas the zero, negative and non-finite
    // ones below are refused and leave the interval as it was.
    accelerometer.setUpdateInterval(0.001);
    EXPECT_EQ(accelerometer.updateInterval(), Accelerometer::kMinimumUpdateInterval);
    foundation::LogCapture log;
    for (double bad : { 0.0, -1.0, kNaN, kInf }) {
        accelerometer.setUpdateInterval(bad);
        EXPECT_EQ(accelerometer.updateInterval(), Accelerometer::kMinimumUpdateInterval) << bad;
    }
    // One line for each refused value. The capture began after the raised interval, so that call
    // is not counted.
    EXPECT_EQ(log.lines().size(), 4u);
}

TEST_F(AccelerometerTest, SteadyDeviceGravityFollowsTheOrientation)
{
    // A device at rest reads 1 along a single axis, with the sign telling which way it faces. An
    // unknown orientation reads like portrait.
    const struct {
        Orientation orientation;
        AccelerationVector gravity;
    } kCases[] = {
        { Orientation::Portrait, { 0, -1, 0 } },
        { Orientation::PortraitUpsideDown, { 0, 1, 0 } },
        { Orientation::LandscapeLeft, { -1, 0, 0 } },
        { Orientation::LandscapeRight, { 1, 0, 0 } },
        { Orientation::FaceUp, { 0, 0, -1 } },
        { Orientation::FaceDown, { 0, 0, 1 } },
        { Orientation::Unknown, { 0, -1, 0 } },
    };
    auto recorder = listen();
    for (auto const& c : kCases) {
        SCOPED_TRACE(static_cast<int>(c.orientation));
        ui::DeviceOrientation::current().setOrientation(c.orientation);
        // A new orientation shows in the very next sample, with no need to set the delegate or
        // interval again.
        ticks(1);
        EXPECT_EQ(recorder->last(), c.gravity);
        EXPECT_EQ(Accelerometer::gravityFor(c.orientation), c.gravity);
    }
}

TEST_F(AccelerometerTest, InjectedSampleHeldTiltAndSequence)
{
    auto recorder = listen();
    // An injected sample is used for one tick only and does not replace the source behind it.
    ASSERT_TRUE(accelerometer.injectSample({ 0.1, -0.9, 0.2 }).has_value());
    ticks(2);
    EXPECT_EQ(recorder->samples[0].x, 0.1);
    EXPECT_EQ(recorder->last(), (AccelerationVector { 0, -1, 0 })) << "one sample, then the steady device";

    ASSERT_TRUE(accelerometer.holdTilt({ 0.5, -0.5, -0.7 }).has_value());
    ticks(3);
    // Two samples came before the tilt, so the three held ones have indices 2 to 4.
    for (int i = 2; i < 5; ++i)
        EXPECT_EQ(recorder->samples[i].x, 0.5);

    // The sequence takes over from the held tilt. The injection is made after it but goes out
    // first without using up a step: six ticks give 9, then 1, 2, 3, then 3 twice more as the held
    // end.
    ASSERT_TRUE(accelerometer.playSequence({ { 1, 0, 0 }, { 2, 0, 0 }, { 3, 0, 0 } }).has_value());
    ASSERT_TRUE(accelerometer.injectSample({ 9, 9, 9 }).has_value());
    ticks(6);
    std::vector<double> xs;
    for (std::size_t i = 5; i < recorder->samples.size(); ++i)
        xs.push_back(recorder->samples[i].x);
    EXPECT_EQ(xs, (std::vector<double> { 9, 1, 2, 3, 3, 3 })) << "the injection first, the last sample held";

    // Without this the last sample of the sequence would stay held and the new orientation would
    // not show.
    accelerometer.followOrientation();
    ui::DeviceOrientation::current().setOrientation(Orientation::FaceUp);
    ticks(1);
    EXPECT_EQ(recorder->last(), (AccelerationVector { 0, 0, -1 }));
}

TEST_F(AccelerometerTest, NonFiniteSamplesAreRefusedAtTheSource)
{
    auto recorder = listen();
    ASSERT_TRUE(accelerometer.holdTilt({ 0.2, -0.8, 0 }).has_value());
    // Each axis is bad once on its own, so a check that skipped one would be found.
    AccelerationVector const bad[] = { { kNaN, 0, 0 }, { 0, kInf, 0 }, { 0, 0, -kInf }, { kNaN, kNaN, kNaN } };
    foundation::LogCapture log;
    for (auto v : bad) {
        // The sequence begins with a good sample, so one bad entry must refuse all of it.
        for (int source = 0; source < 3; ++source) {
            auto refused = source == 0 ? accelerometer.injectSample(v)
                : source == 1          ? accelerometer.holdTilt(v)
                                       : accelerometer.playSequence({ { 0, -1, 0 }, v });
            ASSERT_FALSE(refused.has_value());
            EXPECT_NE(refused.error().message.find("finite"), std::string::npos) << refused.error().message;
        }
    }
    // Four bad vectors through three entry points, one line each.
    EXPECT_EQ(log.lines().size(), 12u);
    ticks(3);
    for (auto const& s : recorder->samples) {
        EXPECT_TRUE(std::isfinite(s.x) && std::isfinite(s.y) && std::isfinite(s.z));
        // A refused call leaves the earlier source in place, so no sample turns to the steady
        // device either.
        EXPECT_EQ(s.x, 0.2) << "the held tilt stays";
    }
    EXPECT_FALSE(accelerometer.playSequence({}).has_value());
}
