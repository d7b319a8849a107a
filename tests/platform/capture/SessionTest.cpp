/*
 * Checks the rules around a capture session: which devices a hardware profile offers, which
 * inputs, outputs and presets a session accepts, when device modes may change, and how
 * reconfiguring and unplugging take effect. The tests mostly ask getters and can... queries, and
 * use the frame count to see whether and how fast frames flow. Hardware::current() is shared by
 * sessions and devices, and its switches for refusals and failing locks stay set until turned
 * back, so the order of the steps matters.
 */
#include <atomic>

#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "tests/platform/capture/CaptureFixture.h"

namespace {

using namespace capture;
using testing_support::capture::CaptureTest;

class SessionTest : public CaptureTest { };

TEST_F(SessionTest, TheProfileGivesCamerasMicrophoneAndPresets)
{
    auto back = camera(DevicePosition::Back);
    auto front = camera(DevicePosition::Front);
    // Both pointers are dereferenced below, so a missing camera must end the test here.
    ASSERT_TRUE(back && front);
    EXPECT_EQ(CaptureDevice::devicesWithMediaType(MediaType::Video).size(), 2u);
    EXPECT_TRUE(CaptureDevice::defaultDeviceWithMediaType(MediaType::Audio));
    EXPECT_EQ(back->stillSize(), (geometry::Size { 3264, 2448 }));
    EXPECT_EQ(back->frameSizeForPreset(Preset::Photo), (geometry::Size { 852, 640 }));
    EXPECT_TRUE(back->supportsSessionPreset(Preset::HD1280x720));
    EXPECT_FALSE(front->supportsSessionPreset(Preset::HD1280x720));
    EXPECT_TRUE(back->hasFlash());
    EXPECT_FALSE(front->hasFlash());
    EXPECT_TRUE(back->isFocusPointOfInterestSupported());
    EXPECT_FALSE(front->isFocusPointOfInterestSupported());
    EXPECT_TRUE(front->isExposurePointOfInterestSupported());
    EXPECT_FALSE(back->isExposureModeSupported(ExposureMode::AutoExpose));
    EXPECT_FALSE(back->isWhiteBalanceModeSupported(WhiteBalanceMode::AutoWhiteBalance));

    // A profile to configure, with the number of cameras and the back camera's sizes expected from
    // it.
    struct Case {
        char const* model;
        double scale;
        bool backCamera, frontCamera;
        std::size_t cameras;
        geometry::Size still, photoFrames, high;
    };
    // The flags decide which cameras exist, while the model decides the sizes. The last entry has
    // both flags off, so it must yield no camera whatever its model.
    for (auto const& c : { Case { "iPhone3,1", 2, true, true, 2, { 2592, 1936 }, { 852, 640 }, { 1280, 720 } },
             Case { "iPhone2,1", 1, true, false, 1, { 2048, 1536 }, { 640, 480 }, { 640, 480 } },
             Case { "iPod4,1", 2, true, true, 2, { 960, 720 }, { 960, 720 }, { 1280, 720 } },
             Case { "iPhone4,1", 2, false, false, 0, {}, {}, {} } }) {
        ui::DeviceProfile profile;
        profile.model = c.model;
        profile.scale = c.scale;
        profile.hasBackCamera = c.backCamera;
        profile.hasFrontCamera = c.frontCamera;
        Hardware::current().configure(profile);
        EXPECT_EQ(CaptureDevice::devicesWithMediaType(MediaType::Video).size(), c.cameras) << c.model;
        // Looked up again after each configure(). Without a back camera the size checks are
        // skipped, so the empty sizes of the last case are never compared.
        if (auto b = camera(DevicePosition::Back)) {
            EXPECT_EQ(b->stillSize(), c.still) << c.model;
            EXPECT_EQ(b->frameSizeForPreset(Preset::Photo), c.photoFrames) << c.model;
            EXPECT_EQ(b->frameSizeForPreset(Preset::High), c.high) << c.model;
        }
    }
}

TEST_F(SessionTest, InputsOutputsAndPresetsFollowTheDevicesAndTheRefusals)
{
    auto session = Session::create();
    auto front = MUST(DeviceInput::deviceInputWithDevice(camera(DevicePosition::Front)));
    // With no input yet there is no camera to object, so the session takes the preset.
    session->setSessionPreset(Preset::HD1280x720);
    EXPECT_EQ(session->sessionPreset(), Preset::HD1280x720);
    // The front camera lacks the preset: it cannot join until the preset changes.
    EXPECT_FALSE(session->canAddInput(front));
    session->setSessionPreset(Preset::High);
    EXPECT_TRUE(session->canAddInput(front));
    session->addInput(front);
    EXPECT_FALSE(session->canSetSessionPreset(Preset::HD1280x720));
    // Setting a preset that the attached camera lacks is ignored, and the session stays at High.
    session->setSessionPreset(Preset::HD1280x720);
    EXPECT_EQ(session->sessionPreset(), Preset::High);
    // A name that is no known preset is refused like an unsupported one.
    EXPECT_FALSE(session->canSetSessionPreset("Cinema"));
    EXPECT_EQ(front->ports().front().formatDescription.cleanAperture.size, (geometry::Size { 640, 480 }));
    // A second camera input is refused while one is there.
    auto back = MUST(DeviceInput::deviceInputWithDevice(camera(DevicePosition::Back)));
    EXPECT_FALSE(session->canAddInput(back));
    // Removing the front input frees the place for a camera, so the input refused just above is
    // now accepted unchanged.
    session->removeInput(front);
    EXPECT_TRUE(session->canAddInput(back));

    // The refusal is set per position: making an input for the back camera fails with a message,
    // while the front camera still gives one.
    Hardware::current().setRefuseInput(DevicePosition::Back, true);
    auto refused = DeviceInput::deviceInputWithDevice(camera(DevicePosition::Back));
    ASSERT_FALSE(refused.has_value());
    EXPECT_FALSE(refused.error().message.empty());
    EXPECT_TRUE(DeviceInput::deviceInputWithDevice(camera(DevicePosition::Front)).has_value());

    // The same output object is refused and then accepted, so the answer comes from the switch and
    // not from the output.
    Hardware::current().setRefuseOutputs(true);
    auto still = StillImageOutput::create();
    EXPECT_FALSE(session->canAddOutput(still));
    Hardware::current().setRefuseOutputs(false);
    EXPECT_TRUE(session->canAddOutput(still));
    session->addOutput(still);
    // An output that is already attached is refused by its own session and by a new one alike.
    EXPECT_FALSE(session->canAddOutput(still));
    EXPECT_FALSE(Session::create()->canAddOutput(still)); // one session at a time
}

TEST_F(SessionTest, ModesNeedTheLockAndAFailingLockChangesNothing)
{
    auto back = camera(DevicePosition::Back);
    {
        // Collects the log for this block, because a setter called without the lock reports the
        // problem there and returns nothing.
        foundation::LogCapture log;
        back->setFlashMode(FlashMode::On);
        EXPECT_EQ(back->flashMode(), FlashMode::Off);
        EXPECT_TRUE(log.contains("without lockForConfiguration"));
    }
    configureDevice(*back, [&] {
        back->setFlashMode(FlashMode::Auto);
        back->setTorchMode(TorchMode::On);
        back->setFocusMode(FocusMode::AutoFocus);
        back->setExposureMode(ExposureMode::AutoExpose); // not supported: kept
        back->setWhiteBalanceMode(WhiteBalanceMode::Locked);
        // Coordinates are clamped to the range 0 to 1, so y = 2.0 is stored as 1.0 while x stays
        // 0.25.
        back->setFocusPointOfInterest({ 0.25, 2.0 });
    });
    EXPECT_EQ(back->flashMode(), FlashMode::Auto);
    EXPECT_EQ(back->torchMode(), TorchMode::On);
    EXPECT_EQ(back->focusMode(), FocusMode::AutoFocus);
    // The unsupported mode was requested while the lock was held, so it is the support check that
    // keeps the previous mode.
    EXPECT_EQ(back->exposureMode(), ExposureMode::ContinuousAutoExposure);
    EXPECT_EQ(back->whiteBalanceMode(), WhiteBalanceMode::Locked);
    EXPECT_EQ(back->focusPointOfInterest(), (geometry::Point { 0.25, 1.0 }));

    // From here the lock cannot be taken. The torch setter that follows therefore acts as one
    // without the lock, and the torch stays on.
    Hardware::current().setLockFails(true);
    auto locked = back->lockForConfiguration();
    ASSERT_FALSE(locked.has_value());
    back->setTorchMode(TorchMode::Off);
    EXPECT_EQ(back->torchMode(), TorchMode::On);

    auto front = camera(DevicePosition::Front);
    // Must be off again before configureDevice, or the front camera's setters would be ignored for
    // want of the lock rather than for want of the feature.
    Hardware::current().setLockFails(false);
    configureDevice(*front, [&] {
        front->setFocusPointOfInterest({ 0.1, 0.1 }); // fixed focus: nothing
        front->setFlashMode(FlashMode::On);           // no flash: nothing
    });
    // The centre is the value the point had before, so the request left no trace and started no
    // adjustment.
    EXPECT_EQ(front->focusPointOfInterest(), (geometry::Point { 0.5, 0.5 }));
    EXPECT_EQ(front->flashMode(), FlashMode::Off);
    EXPECT_FALSE(front->isAdjustingFocus());
}

TEST_F(SessionTest, ABatchTakesEffectAtItsCommit)
{
    auto session = runningSession(Preset::Photo);
    auto frames30 = VideoDataOutput::create();
    // Three changes go into one batch: a new output, a lower frame rate and another preset.
    session->beginConfiguration();
    session->addOutput(frames30);
    // The connection is used at once, so addOutput has to create it already inside the batch. A
    // minimum duration of 1/15 s caps the rate at 15 frames a second.
    frames30->connectionWithMediaType(MediaType::Video)->setVideoMinFrameDuration(MediaTime::make(1, 15));
    session->setSessionPreset(Preset::High);
    session->commitConfiguration();
    // Counted after the commit, so frames from the earlier settings do not enter the difference.
    std::uint64_t const before = session->frameCount();
    mainLoop.advance(1);
    // One second gives 15 frames instead of the 30 that come at 1/30 s each, and the width of 1920
    // shows that the preset changed too.
    EXPECT_EQ(session->frameCount() - before, 15u);
    EXPECT_EQ(session->latestFrame()->imageBuffer()->width(), 1920);
}

TEST_F(SessionTest, ConnectAndDisconnectPostNotificationsOnThePostingThread)
{
    auto& center = foundation::NotificationCenter::defaultCenter();
    std::vector<std::string> heard;
    // The null sender lets the observer hear the notification for any device; the device itself
    // arrives as n.sender.
    auto connected = center.observe(kDeviceWasConnectedNotification, nullptr, [&](auto const& n) {
        EXPECT_TRUE(foundation::isMainThread());
        heard.push_back(std::string("connected ") + static_cast<CaptureDevice const*>(n.sender)->localizedName());
    });
    auto disconnected = center.observe(kDeviceWasDisconnectedNotification, nullptr, [&](auto const& n) {
        heard.push_back(std::string("disconnected ") + static_cast<CaptureDevice const*>(n.sender)->localizedName());
    });
    auto mic = CaptureDevice::defaultDeviceWithMediaType(MediaType::Audio);
    // Made while the microphone is still connected, so that an input which outlives its device can
    // be tried below.
    auto input = MUST(DeviceInput::deviceInputWithDevice(mic));
    Hardware::current().disconnectDevice(mic);
    EXPECT_FALSE(mic->isConnected());
    EXPECT_FALSE(CaptureDevice::defaultDeviceWithMediaType(MediaType::Audio));
    EXPECT_FALSE(DeviceInput::deviceInputWithDevice(mic).has_value());
    // Holding a valid input is not enough: the session also looks at whether its device is
    // connected now.
    EXPECT_FALSE(Session::create()->canAddInput(input));
    Hardware::current().connectDevice(mic);
    EXPECT_TRUE(mic->isConnected());
    // The exact list also proves that each event was posted once and in the order it happened.
    EXPECT_EQ(heard, (std::vector<std::string> { "disconnected Microphone", "connected Microphone" }));
}

TEST_F(SessionTest, WithoutACameraThereAreNoFramesAndNoInput)
{
    ui::DeviceProfile profile;
    profile.hasBackCamera = profile.hasFrontCamera = false;
    Hardware::current().configure(profile);
    EXPECT_FALSE(CaptureDevice::defaultDeviceWithMediaType(MediaType::Video));
    // A null device is answered with an error, so the result of a failed lookup can be passed on
    // directly.
    EXPECT_FALSE(DeviceInput::deviceInputWithDevice(nullptr).has_value());
    auto session = Session::create();
    session->startRunning();
    // With a camera this second would bring 30 frames. Starting a session without inputs is
    // allowed and simply yields none.
    mainLoop.advance(1);
    EXPECT_EQ(session->frameCount(), 0u);
    EXPECT_FALSE(session->latestFrame());
}

} // namespace
