/*
 * Drives the simulated camera sensor and checks the pixel bytes, frame counts and device state
 * that come out of it. Two tests own a SimulatedSensor and call step and render themselves; the
 * others take a running session from the fixture and let its main loop produce the frames. A
 * device change shows in later frames, so the tests run some frames between a change and its
 * check. Brightness is compared as a mean level over small rectangles, given as x, y, width and
 * height in pixels.
 */
#include <cstring>
#include <optional>
#include <vector>

#include "tests/platform/capture/CaptureFixture.h"

namespace {

using namespace capture;
using testing_support::capture::CaptureTest;
using testing_support::capture::meanLevel;

class SensorTest : public CaptureTest { };

// Copies the latest frame's bytes, row padding included, so that two frames can be compared after
// the session has moved on.
std::vector<std::uint8_t> frameBytes(Session& session)
{
    auto frame = session.latestFrame();
    // EXPECT rather than ASSERT, because GoogleTest's fatal assertions need a function returning
    // void. The early return below then gives an empty vector instead of dereferencing a missing
    // frame.
    EXPECT_TRUE(frame);
    if (!frame)
        return {};
    auto pixels = frame->imageBuffer();
    return { pixels->baseAddress(), pixels->baseAddress() + pixels->dataSize() };
}

TEST_F(SensorTest, TheSameSeedGivesTheSameBytesAndAnotherSeedOthers)
{
    auto device = camera(DevicePosition::Back);
    std::vector<std::vector<std::uint8_t>> runs;
    for (std::uint32_t seed : { 7u, 7u, 8u }) {
        // A new sensor for each run, so that nothing but the seed can make two runs differ.
        SimulatedSensor sensor;
        sensor.setSeed(seed);
        sensor.setHandShake(0.005);
        auto pixels = PixelBuffer::create(852, 640);
        // Steps at 1/30, 2/30 and 3/30 s render into the same buffer, so the bytes kept are those
        // after the third frame.
        for (int i = 1; i <= 3; ++i)
            sensor.render(sensor.step(*device, i / 30.0), *pixels);
        runs.emplace_back(pixels->baseAddress(), pixels->baseAddress() + pixels->dataSize());
    }
    // A row holds 852 * 4 = 3408 bytes, rounded up to the next multiple of 64, which is 3456.
    ASSERT_EQ(runs[0].size(), std::size_t(3456) * 640);
    EXPECT_TRUE(runs[0] == runs[1]);
    EXPECT_FALSE(runs[0] == runs[2]);
}

TEST_F(SensorTest, APreparedSceneRendersTheSameBytesAndASeedChangedMeanwhileWins)
{
    // Frames of a sensor that prepared its scene ahead match those of one that made it on the
    // first frame; a seed set while the helper works is the one the frame shows.
    auto device = camera(DevicePosition::Back);
    auto frame = [&](std::uint32_t seed, bool prepare, std::optional<std::uint32_t> thenSeed = {}) {
        SimulatedSensor sensor;
        sensor.setSeed(seed);
        if (prepare) {
            sensor.prepare(852, 640);
            sensor.prepare(852, 640); // once is enough
        }
        // Comes straight after prepare(), when the helper may still be building the scene for the
        // first seed.
        if (thenSeed)
            sensor.setSeed(*thenSeed);
        auto pixels = PixelBuffer::create(852, 640);
        sensor.render(sensor.step(*device, 1 / 30.0), *pixels);
        return std::vector<std::uint8_t>(pixels->baseAddress(), pixels->baseAddress() + pixels->dataSize());
    };
    auto const plain7 = frame(7, false), plain8 = frame(8, false);
    // If both seeds gave the same picture, the comparisons below could not tell which seed was
    // used, so the test stops here.
    ASSERT_FALSE(plain7 == plain8);
    EXPECT_TRUE(frame(7, true) == plain7);
    EXPECT_TRUE(frame(7, true, 8u) == plain8);
    // A sensor ended while its helper still works waits for it.
    SimulatedSensor ended;
    ended.prepare(852, 640);
    ended.prepare(0, 640); // nothing to prepare
}

TEST_F(SensorTest, RowsAreAlignedTo64BytesAndPaddingCanBeAdded)
{
    // One preset with the extra padding asked for, and the frame size and row length that must
    // result.
    struct Case {
        std::string_view preset;
        std::size_t extra;
        int width, height;
        std::size_t bytesPerRow;
    };
    // Row length is width * 4 plus the extra, rounded up to a multiple of 64. For 640 pixels and
    // 100 extra bytes that is 2560 + 100 = 2660, which becomes 2688; for 852 and 64 it is 3408 +
    // 64 = 3472, which becomes 3520.
    for (auto const& c : { Case { Preset::Photo, 0, 852, 640, 3456 }, Case { Preset::Photo, 64, 852, 640, 3520 },
             Case { Preset::High, 0, 1920, 1080, 7680 }, Case { Preset::VGA640x480, 0, 640, 480, 2560 },
             Case { Preset::VGA640x480, 100, 640, 480, 2688 } }) {
        Hardware::current().setExtraRowPadding(c.extra);
        auto session = runningSession(c.preset);
        frames(1);
        auto frame = session->latestFrame();
        ASSERT_TRUE(frame) << c.preset;
        auto pixels = frame->imageBuffer();
        EXPECT_EQ(pixels->width(), c.width) << c.preset;
        EXPECT_EQ(pixels->height(), c.height) << c.preset;
        EXPECT_EQ(pixels->bytesPerRow(), c.bytesPerRow) << c.preset << " + " << c.extra;
        EXPECT_EQ(frame->formatDescription().cleanAperture.size, (geometry::Size { double(c.width), double(c.height) }));
        // Padding is written (zero), never left as whatever memory held.
        std::uint8_t const* row = pixels->baseAddress() + 5 * pixels->bytesPerRow();
        // With the first case this walks the 48 bytes from 3408 to 3455. Where the row length
        // equals width * 4, as for 1920 pixels, the loop has no turns.
        for (std::size_t i = std::size_t(c.width) * 4; i < pixels->bytesPerRow(); ++i)
            ASSERT_EQ(row[i], 0) << c.preset << " + " << c.extra << " at " << i;
        session->stopRunning();
    }
}

TEST_F(SensorTest, OneFramePerThirtiethOfASecond)
{
    auto session = runningSession();
    EXPECT_EQ(session->frameCount(), 0u);
    for (int i = 1; i <= 31; ++i) {
        mainLoop.advance(1.0 / 30);
        // Checked at each tick, so a frame that is late and one that comes double both fail, even
        // if the total would even out.
        ASSERT_EQ(session->frameCount(), std::uint64_t(i));
    }
    auto stamp = session->latestFrame()->presentationTimeStamp();
    EXPECT_NEAR(stamp.seconds(), 31.0 / 30, 1e-6);
    // Reconfiguring between frames, again and again, holds no frame back.
    for (int i = 0; i < 6; ++i) {
        // Six steps of 1/90 s make 1/15 s, which is two frames: 31 + 2 = 33. If a commit restarted
        // the frame interval, no step would be long enough to complete one.
        mainLoop.advance(1.0 / 90);
        session->beginConfiguration();
        session->setSessionPreset(Preset::Photo);
        session->commitConfiguration();
    }
    EXPECT_EQ(session->frameCount(), 33u);
    session->stopRunning();
    mainLoop.advance(1);
    EXPECT_EQ(session->frameCount(), 33u);
    // A new run waits one whole frame.
    session->startRunning();
    // Half a frame interval brings nothing and the second half brings frame 34. The count goes on
    // from the earlier run instead of starting again at zero.
    mainLoop.advance(1.0 / 60);
    EXPECT_EQ(session->frameCount(), 33u);
    mainLoop.advance(1.0 / 60);
    EXPECT_EQ(session->frameCount(), 34u);
}

TEST_F(SensorTest, MeteringTheWindowDarkensTheCornersAndMeteringACornerClipsTheWindow)
{
    auto device = camera(DevicePosition::Back);
    auto session = runningSession();
    // Moves the metering point, lets the exposure settle and hands back the newest buffer. The
    // first buffer is read after ten more frames have come, so the test relies on delivered
    // buffers not being overwritten.
    auto meterAt = [&](geometry::Point point) {
        configureDevice(*device, [&] { device->setExposurePointOfInterest(point); });
        frames(10); // the adjustment settles in five
        return session->latestFrame()->imageBuffer();
    };
    // The window spans 36-64 % across and 10-40 % down; a corner is the first 5 %.
    auto windowMetered = meterAt({ 0.5, 0.2 });
    auto cornerMetered = meterAt({ 0.03, 0.03 });
    // In an 852 by 640 frame this block covers about 40-47 % across and 14-20 % down, well inside
    // the window.
    auto window = [](PixelBuffer& p) { return meanLevel(p.baseAddress(), p.bytesPerRow(), 340, 90, 60, 40); };
    auto corner = [](PixelBuffer& p) { return meanLevel(p.baseAddress(), p.bytesPerRow(), 0, 0, 40, 30); };
    EXPECT_LT(corner(*windowMetered), 12);
    EXPECT_GT(window(*windowMetered), 60);
    EXPECT_LT(window(*windowMetered), 250);
    // A mean of exactly 255 needs every sample in the block to be at the maximum.
    EXPECT_EQ(window(*cornerMetered), 255);
    EXPECT_GT(corner(*cornerMetered), 60);
}

TEST_F(SensorTest, ALockedExposureHoldsAndBiasBrightens)
{
    auto device = camera(DevicePosition::Back);
    auto session = runningSession();
    frames(2);
    // Samples a wide band below the window, so the level follows the exposure of the room rather
    // than the bright pane.
    auto level = [&] {
        auto p = session->latestFrame()->imageBuffer();
        return meanLevel(p->baseAddress(), p->bytesPerRow(), 100, 400, 600, 100);
    };
    double const before = level();
    // The lock comes before the metering point moves. In the other order the exposure could start
    // adjusting to the corner before it is held.
    configureDevice(*device, [&] { device->setExposureMode(ExposureMode::Locked); });
    configureDevice(*device, [&] { device->setExposurePointOfInterest({ 0.03, 0.03 }); });
    frames(10);
    EXPECT_NEAR(level(), before, 3);
    configureDevice(*device, [&] { device->setExposureMode(ExposureMode::ContinuousAutoExposure); });
    device->setExposureBias(0);
    configureDevice(*device, [&] { device->setExposurePointOfInterest({ 0.5, 0.5 }); });
    frames(10);
    // The reference is taken with bias 0 and the same metering point, so the rise checked below
    // comes from the bias alone.
    double const centred = level();
    device->setExposureBias(1);
    frames(10);
    EXPECT_GT(level(), centred + 15);
}

TEST_F(SensorTest, AdjustingFocusStaysOnForTheSettleFramesAndObserversHearBothChanges)
{
    auto device = camera(DevicePosition::Back);
    auto session = runningSession();
    frames(2);
    std::vector<bool> heard;
    // Its address identifies the observer, so the removal below must pass the same one; the value
    // does not matter.
    int const token = 0;
    device->addObserver(&token, "adjustingFocus", [&](foundation::Value const& v) {
        EXPECT_TRUE(foundation::isMainThread());
        heard.push_back(v.boolValue());
    });
    // Averages the step between horizontal neighbours over 400 pixels of row 500. a[1] and a[5]
    // are the same channel of two adjacent pixels, four bytes apart.
    auto blurMeasure = [&] {
        // Neighbour differences in the textured band: high when sharp.
        auto p = session->latestFrame()->imageBuffer();
        double sum = 0;
        for (int x = 200; x < 600; ++x) {
            std::uint8_t const* a = p->baseAddress() + 500 * p->bytesPerRow() + x * 4;
            sum += std::abs(int(a[1]) - int(a[5]));
        }
        return sum / 400;
    };
    double const sharp = blurMeasure();
    configureDevice(*device, [&] { device->setFocusPointOfInterest({ 0.3, 0.7 }); });
    std::vector<bool> states;
    std::vector<double> blur;
    for (int i = 0; i < 8; ++i) {
        frames(1);
        states.push_back(device->isAdjustingFocus());
        blur.push_back(blurMeasure());
    }
    // Five frames report adjusting and the sixth is the first settled one. Sharpness is therefore
    // compared at index 0, while adjusting, and at index 6, after it.
    EXPECT_EQ(states, (std::vector<bool> { true, true, true, true, true, false, false, false }));
    EXPECT_LT(blur[0], sharp / 2);
    EXPECT_NEAR(blur[6], sharp, 0.5);
    // One call per change of value, not one per frame.
    EXPECT_EQ(heard, (std::vector<bool> { true, false }));
    device->removeObserver(&token, "adjustingFocus");
    EXPECT_EQ(device->observerCountForTesting(), 0u);
}

TEST_F(SensorTest, TorchAndHandShakeChangeTheFrame)
{
    auto device = camera(DevicePosition::Back);
    auto session = runningSession();
    // With automatic exposure the sensor could darken the frame to make up for the torch, which
    // would hide the gain measured here.
    configureDevice(*device, [&] { device->setExposureMode(ExposureMode::Locked); });
    frames(1);
    auto dark = frameBytes(*session);
    configureDevice(*device, [&] { device->setTorchMode(TorchMode::On); });
    frames(1);
    auto lit = frameBytes(*session);
    auto p = session->latestFrame()->imageBuffer();
    double const litCorner = meanLevel(p->baseAddress(), p->bytesPerRow(), 0, 0, 40, 30);
    double const darkCorner = meanLevel(dark.data(), p->bytesPerRow(), 0, 0, 40, 30);
    EXPECT_GT(litCorner, darkCorner + 10);

    // With shake, consecutive frames are shifted copies: the best alignment is not at zero.
    configureDevice(*device, [&] { device->setTorchMode(TorchMode::Off); });
    Hardware::current().sensor().setHandShake(0.01);
    frames(1);
    auto a = frameBytes(*session);
    frames(1);
    auto b = frameBytes(*session);
    EXPECT_FALSE(a == b);
}

TEST_F(SensorTest, AKeyObservationFollowsTheDeviceItIsBoundTo)
{
    auto back = camera(DevicePosition::Back);
    auto front = camera(DevicePosition::Front);
    auto session = runningSession();
    std::vector<bool> heard;
    DeviceKeyObservation observation("adjustingFocus", [&](foundation::Value const& v) { heard.push_back(v.boolValue()); });
    observation.bind(back);
    EXPECT_EQ(back->observerCountForTesting(), 1u);
    // Binding to another device has to drop the first registration as well as add the new one,
    // which the two counts below confirm.
    observation.bind(front);
    EXPECT_EQ(back->observerCountForTesting(), 0u);
    EXPECT_EQ(front->observerCountForTesting(), 1u);
    // A change on the old device is not heard any more.
    configureDevice(*back, [&] { back->setFocusPointOfInterest({ 0.2, 0.2 }); });
    // Eight frames outlast the five of a focus adjustment, so both its start and its end would
    // have been heard.
    frames(8);
    EXPECT_TRUE(heard.empty());
    // Removing what was never added does nothing.
    int const stranger = 0;
    front->removeObserver(&stranger, "adjustingFocus");
    back->removeObserver(&stranger, "adjustingExposure");
    EXPECT_EQ(front->observerCountForTesting(), 1u);
}

} // namespace
