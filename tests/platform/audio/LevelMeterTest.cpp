// The microphone level meter: on OpenAL Soft's null driver there is no capture device, so a meter
// does not listen and says why; on the injected input it reports the loudest peak since the
// last read; injected peaks outside 0 to 1 are refused.
#include "platform/audio/LevelMeter.h"

#include <cstdlib>
#include <limits>

#include <gtest/gtest.h>

#include "platform/foundation/Log.h"

using audio::LevelMeter;

namespace {

class LevelMeterTest : public ::testing::Test {
protected:
    void SetUp() override { setenv("ALSOFT_DRIVERS", "null", 0); }
    void TearDown() override { LevelMeter::useInjectedInput(false); }
};

} // namespace

TEST_F(LevelMeterTest, TheNullDriverHasNoMicrophone)
{
    auto meter = LevelMeter::create();
    foundation::LogCapture log;
    EXPECT_FALSE(meter->start());
    EXPECT_FALSE(meter->isListening());
    EXPECT_TRUE(log.contains("not listening")) << "says why";
    EXPECT_EQ(meter->peakPower(), 0);
    meter->stop();
}

TEST_F(LevelMeterTest, InjectedInputGivesTheLoudestPeakSinceTheLastRead)
{
    LevelMeter::useInjectedInput(true);
    auto meter = LevelMeter::create();
    ASSERT_TRUE(LevelMeter::injectPeak(0.4).has_value());
    EXPECT_EQ(meter->peakPower(), 0) << "not listening yet";
    ASSERT_TRUE(meter->start());
    EXPECT_TRUE(meter->isListening());
    EXPECT_TRUE(meter->start()) << "a second start keeps listening";

    const struct {
        std::vector<double> peaks; // injected between two reads
        float read;
    } kReads[] = {
        { {}, 0.0f },             // what came before the start is not heard
        { { 0.9 }, 0.9f },        // a loud first poll
        { { 0.05 }, 0.05f },      // quiet
        { { 0.9, 0.1 }, 0.9f },   // a clap and the room between two reads
        { {}, 0.0f },             // silence
        { { 0.3, 0.35 }, 0.35f }, // the louder of the two
        { { 0.0, 1.0 }, 1.0f },
    };
    for (auto const& r : kReads) {
        for (double peak : r.peaks)
            ASSERT_TRUE(LevelMeter::injectPeak(peak).has_value());
        EXPECT_FLOAT_EQ(meter->peakPower(), r.read);
    }

    auto other = LevelMeter::create();
    ASSERT_TRUE(other->start());
    ASSERT_TRUE(LevelMeter::injectPeak(0.6).has_value());
    meter->stop();
    EXPECT_FALSE(meter->isListening());
    EXPECT_EQ(meter->peakPower(), 0);
    EXPECT_FLOAT_EQ(other->peakPower(), 0.6f) << "the other one still listens";
    EXPECT_TRUE(meter->start());
    EXPECT_EQ(meter->peakPower(), 0) << "a new start hears nothing old";
}

TEST_F(LevelMeterTest, InjectedPeaksOutsideTheRangeAreRefused)
{
    LevelMeter::useInjectedInput(true);
    auto meter = LevelMeter::create();
    ASSERT_TRUE(meter->start());
    foundation::LogCapture log;
    for (double bad : { -0.01, 1.01, 3.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
             -std::numeric_limits<double>::infinity() }) {
        SCOPED_TRACE(bad);
        auto refused = LevelMeter::injectPeak(bad);
        ASSERT_FALSE(refused.has_value());
        EXPECT_NE(refused.error().message.find("from 0 to 1"), std::string::npos) << refused.error().message;
    }
    EXPECT_EQ(log.lines().size(), 6u);
    EXPECT_EQ(meter->peakPower(), 0) << "never clamped into a trigger";
}
