// The capture manager on the simulated hardware: configurations by frame-rate value, camera
// toggles, device setters, the delayed re-lock, the frame router and the still counter, the crop
// factor by system, recording after the focus wait, and what never reaches the shot queue.
#include "camera/engine/AVCamCaptureManager.h"

#include <algorithm>
#include <thread>

#include "core/FrameRing.h"
#include "platform/capture/DispatchQueue.h"
#include "platform/capture/Sensor.h"
#include "platform/foundation/AppPaths.h"
#include "platform/foundation/Files.h"
#include "tests/camera/engine/EngineFixture.h"

using camera::engine::AVCamCaptureManager;
using camera::engine::AVCamCaptureManagerDelegate;
using capture::MediaTime;
using testing_support::engine::EngineTest;

namespace {

// Only a bound on a hang: encoding a full-size still under the sanitizers on a busy machine takes
// seconds.
constexpr double kWorkerTimeout = 60;

// What the manager reports, in order (any thread).
class RecordingDelegate : public AVCamCaptureManagerDelegate {
public:
    // record() locks m_mutex itself, so it has to return before this method takes the lock for
    // shots; a std::mutex can't be locked twice by the same thread.
    void takePhotoStartedActionWithSampleBuffer(std::shared_ptr<capture::SampleBuffer> const& buffer, int position) override
    {
        record("photo " + std::to_string(position));
        std::lock_guard lock(m_mutex);
        shots.push_back(buffer);
    }
    void videoRecordedActionWithFileURL(std::string const& url, int position) override
    {
        record("video " + std::to_string(position) + " " + url);
    }
    void captureVideoDataWithSampleBuffer(std::shared_ptr<capture::SampleBuffer> const&) override { record("slow"); }
    void captureVideoDataForAdjustmentsWithSampleBuffer(std::shared_ptr<capture::SampleBuffer> const&) override
    {
        record("adjust");
    }
    void recordingBegan() override { record("began"); }
    void recordingFinished() override { record("finished"); }
    void captureStillImageFailedWithError(foundation::Error const&) override { record("still failed"); }
    void acquiringDeviceLockFailedWithError(foundation::Error const&) override { record("lock failed"); }
    void someOtherError(foundation::Error const&) override { record("other error"); }
    void deviceCountChanged() override { record("devices"); }

    // Hands out a copy made under the lock, so a test can compare it while a worker thread goes on
    // recording.
    std::vector<std::string> calls() const
    {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }
    // Matches by prefix, so "photo" counts shots from either camera, and "video" counts movies
    // whatever their position and path.
    int count(std::string const& prefix) const
    {
        std::lock_guard lock(m_mutex);
        return int(std::count_if(m_calls.begin(), m_calls.end(), [&](auto const& c) { return c.rfind(prefix, 0) == 0; }));
    }
    void clear()
    {
        std::lock_guard lock(m_mutex);
        m_calls.clear();
        shots.clear();
    }
    // Kept in step with the "photo" entries: each one adds its buffer here, and clear() empties
    // both.
    std::vector<std::shared_ptr<capture::SampleBuffer>> shots;

private:
    // The one place that appends to m_calls; the callbacks come through here, so their order in
    // the list is the order in which they got the lock.
    void record(std::string call)
    {
        std::lock_guard lock(m_mutex);
        m_calls.push_back(std::move(call));
    }
    mutable std::mutex m_mutex;
    std::vector<std::string> m_calls;
};

// A controller whose zoom the tests set (the base leaves it alone).
class ZoomController : public camera::engine::CamViewController {
public:
    // init() runs only once the shared_ptr owns the object, not from the constructor.
    static std::shared_ptr<ZoomController> make()
    {
        std::shared_ptr<ZoomController> c(new ZoomController());
        c->init();
        return c;
    }
    void zoom(float factor) override { m_zoom = factor; }
    float zoom() override { return CamViewController::zoom(); }
};

// Compares addresses, not contents, so the list may hold pointers to a base type of T. A null item
// is never contained, which lets hasAudio() answer false when there is no microphone input.
template <typename List, typename T>
bool contains(List const& list, std::shared_ptr<T> const& item)
{
    return item && std::any_of(list.begin(), list.end(), [&](auto const& e) { return e.get() == item.get(); });
}

class AVCamCaptureManagerTest : public EngineTest {
protected:
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    std::shared_ptr<AVCamCaptureManager> manager;
    std::shared_ptr<ZoomController> controller;

    // The manager has to be quiet before the base fixture takes its parts down, as frames may
    // still be on their way to it.
    void TearDown() override
    {
        settle();
        EngineTest::TearDown();
    }
    // Stops the session first and drains the frame queue second. The other way round, a running
    // session could queue more frames after the drain. Does nothing before the first
    // makeManager().
    void settle()
    {
        if (!manager)
            return;
        if (manager->session())
            manager->session()->stopRunning();
        drain(manager->videoDataOutput()->sampleBufferCallbackQueue());
    }

    // Replaces the current manager, so a test can call it once per table row. The old one is
    // settled first. The app delegate gets only a raw pointer to the controller, so the member
    // must keep the controller alive. Hardware or profile changes belong before this call, since
    // setup picks its devices here.
    void makeManager(int fps = 0)
    {
        settle();
        controller = ZoomController::make();
        appDelegate->controller = controller.get();
        manager = AVCamCaptureManager::create();
        manager->setDelegate(delegate);
        std::optional<foundation::Error> error;
        ASSERT_TRUE(manager->setupSessionWithPreset("Photo", fps, error));
    }

    // These four ask the session what is attached, not the manager what it has made; an input or
    // output can exist without being part of the session.
    bool hasVideoFrames() const { return contains(manager->session()->outputs(), manager->videoDataOutput()); }
    bool hasMovie() const { return contains(manager->session()->outputs(), manager->movieFileOutput()); }
    bool hasAudio() const { return contains(manager->session()->inputs(), manager->audioInput()); }
    bool hasCamera() const { return contains(manager->session()->inputs(), manager->videoInput()); }
    // Callers that depend on the frame output being attached check the result for null before they
    // use it.
    std::shared_ptr<capture::Connection> frameConnection() const
    {
        return AVCamCaptureManager::connectionWithMediaType(capture::MediaType::Video, manager->videoDataOutput()->connections());
    }
    std::shared_ptr<capture::Connection> stillConnection() const
    {
        return AVCamCaptureManager::connectionWithMediaType(capture::MediaType::Video,
            manager->stillImageOutput()->connections());
    }

    // Times are in units of 1/600 s, so frame(300) is stamped half a second. The small default
    // size keeps the tests quick; the routing doesn't need real pictures.
    std::shared_ptr<capture::SampleBuffer> frame(std::int64_t time, int width = 64, int height = 48)
    {
        return capture::SampleBuffer::makeFrame(capture::PixelBuffer::create(width, height), MediaTime::make(time, 600));
    }
    // Calls the manager's frame callback directly on the test's thread, so its effects can be
    // checked as soon as this returns, without a running session. The connection lives only for
    // the length of the call.
    void deliver(std::shared_ptr<capture::SampleBuffer> const& buffer)
    {
        capture::Connection connection(manager->videoDataOutput().get(), capture::MediaType::Video);
        manager->captureOutputDidOutputSampleBufferFromConnection(*manager->videoDataOutput(), buffer, connection);
    }
};

} // namespace

// Value 0, the default of makeManager(), is the configuration for stills: camera and still output,
// with no frame, movie or audio parts.
TEST_F(AVCamCaptureManagerTest, FirstConfigurationIsStillsOnly)
{
    makeManager();
    EXPECT_TRUE(hasCamera());
    EXPECT_TRUE(contains(manager->session()->outputs(), manager->stillImageOutput()));
    EXPECT_FALSE(hasVideoFrames());
    EXPECT_FALSE(hasMovie());
    EXPECT_FALSE(hasAudio());
    EXPECT_NE(manager->audioInput(), nullptr); // made, but only added for video
    EXPECT_EQ(manager->sessionPreset(), "Photo");
    EXPECT_FALSE(manager->videoDataOutput()->alwaysDiscardsLateVideoFrames());
    // Setup itself reports the device count once; tests that compare the full list of calls must
    // clear the delegate after makeManager().
    EXPECT_EQ(delegate->count("devices"), 1);
}

// The value selects the outputs: -1 attaches movie and microphone, 0 neither those nor frames, and
// the positive values here attach frames. The table crosses the values with an unchanged and a
// changed preset.
TEST_F(AVCamCaptureManagerTest, FrameRateValuesOnTheSameOrANewPreset)
{
    // An empty MediaTime stands for no limit. The values 15 and 30 share one window, from 1/24 to
    // 1/15 s, while 4 leaves the camera its own rate. newQueue tells whether the frame callback
    // queue is replaced.
    const struct {
        int fps;
        char const* preset;
        bool frames, movie, audio;
        MediaTime minDuration, maxDuration;
        bool newQueue;
    } kCases[] = {
        { -1, "Photo", false, true, true, {}, {}, true },
        { -1, "High", false, true, true, {}, {}, true },
        { 0, "Photo", false, false, false, {}, {}, false }, // nothing changed: no new queue
        { 0, "High", false, false, false, {}, {}, false },  // value 0 never re-attaches
        { 4, "Photo", true, false, false, {}, {}, true },
        { 4, "Medium", true, false, false, {}, {}, true },
        { 15, "Photo", true, false, false, MediaTime::make(1, 24), MediaTime::make(1, 15), true },
        { 30, "High", true, false, false, MediaTime::make(1, 24), MediaTime::make(1, 15), true },
    };
    // A new manager for each row makes every case start from "Photo" at value 0, so no row depends
    // on the one before it.
    for (auto const& c : kCases) {
        makeManager();
        auto const oldQueue = manager->videoDataOutput()->sampleBufferCallbackQueue();
        manager->setSessionPreset(c.preset, c.fps);
        SCOPED_TRACE(std::to_string(c.fps) + " " + c.preset);
        EXPECT_EQ(hasVideoFrames(), c.frames);
        EXPECT_EQ(hasMovie(), c.movie);
        EXPECT_EQ(hasAudio(), c.audio);
        EXPECT_TRUE(hasCamera());
        EXPECT_EQ(manager->sessionPreset(), c.preset);
        EXPECT_EQ(manager->getSessionFPS(), c.fps);
        // Read again after the change; comparing it with the queue from before shows whether the
        // preset call replaced it.
        auto const queue = manager->videoDataOutput()->sampleBufferCallbackQueue();
        EXPECT_EQ(queue != oldQueue, c.newQueue);
        if (c.newQueue) {
            ASSERT_NE(queue, nullptr);
            EXPECT_EQ(queue->label(), "MY QUEUE");
        }
        if (c.frames) {
            auto connection = frameConnection();
            ASSERT_NE(connection, nullptr);
            // Durations are the inverse of rates: the minimum of 1/24 s caps the rate at 24 frames
            // per second, and the maximum of 1/15 s keeps it from falling below 15.
            EXPECT_EQ(connection->videoMinFrameDuration(), c.minDuration);
            EXPECT_EQ(connection->videoMaxFrameDuration(), c.maxDuration);
        }
        if (c.movie) { // mirroring mode 3: the back camera records unmirrored
            EXPECT_EQ(manager->mirroringMode(), 3);
        }
    }
}

TEST_F(AVCamCaptureManagerTest, SameValueKeepsTheQueueAndANewValueReplacesIt)
{
    makeManager();
    manager->setSessionPreset("Photo", 15);
    // The first change, from 0 to 15, has already made a queue. What follows shows that the value
    // decides about a new one: 15 again keeps it, and 30 replaces it although the frame window is
    // the same.
    auto first = manager->videoDataOutput()->sampleBufferCallbackQueue();
    manager->setSessionPreset("Photo", 15); // same preset and value: outputs re-applied, queue kept
    EXPECT_EQ(manager->videoDataOutput()->sampleBufferCallbackQueue(), first);
    manager->setSessionPreset("Photo", 30);
    EXPECT_NE(manager->videoDataOutput()->sampleBufferCallbackQueue(), first);
    // Leaving slow shutter for the camera's own rate clears the 1/24 to 1/15 s window.
    manager->setSessionPreset("Photo", 4);
    EXPECT_FALSE(frameConnection()->videoMinFrameDuration().isValid());
    EXPECT_FALSE(frameConnection()->videoMaxFrameDuration().isValid());
}

// On system 4.3 the limit is a single minimum duration on the output, in place of the window on
// the connection. Value 4 must clear it again, or the slow-shutter limit would stay on in normal
// shooting.
TEST_F(AVCamCaptureManagerTest, OlderSystemLimitsTheOutputInstead)
{
    auto profile = ui::DeviceProfile {};
    profile.systemVersion = "4.3";
    configureDevice(profile);
    makeManager();
    manager->setSessionPreset("Photo", 15);
    EXPECT_EQ(manager->videoDataOutput()->minFrameDuration(), MediaTime::make(1, 15));
    manager->setSessionPreset("Photo", 4);
    EXPECT_FALSE(manager->videoDataOutput()->minFrameDuration().isValid());
}

// Value -1 needs the movie output and the microphone. Both are taken out behind the manager's
// back, and checkSession() has to start the session and attach them again from the value it
// remembers.
TEST_F(AVCamCaptureManagerTest, CheckSessionRestartsAndPutsBackWhatTheValueNeeds)
{
    makeManager();
    manager->setSessionPreset("High", -1);
    manager->session()->removeOutput(manager->movieFileOutput());
    manager->session()->removeInput(manager->audioInput());
    EXPECT_FALSE(manager->session()->isRunning());
    manager->checkSession();
    EXPECT_TRUE(manager->session()->isRunning());
    EXPECT_TRUE(hasMovie());
    EXPECT_TRUE(hasAudio());
    // Only what the current value needs comes back; frames don't belong to -1.
    EXPECT_FALSE(hasVideoFrames());
    manager->session()->stopRunning();
}

// A camera is required and a microphone is not. Both managers are made by hand, because
// makeManager() asserts that setup succeeds.
TEST_F(AVCamCaptureManagerTest, SetUpWithoutACameraFailsAndWithoutAMicrophoneGoesOn)
{
    auto profile = ui::DeviceProfile {};
    profile.hasBackCamera = false;
    profile.hasFrontCamera = false;
    configureDevice(profile);
    auto lonely = AVCamCaptureManager::create();
    std::optional<foundation::Error> error;
    EXPECT_FALSE(lonely->setupSessionWithPreset("Photo", 0, error));
    EXPECT_TRUE(error.has_value());

    configureDevice(ui::DeviceProfile {});
    capture::Hardware::current().setRefuseAudioInput(true);
    auto quiet = AVCamCaptureManager::create();
    // Drops the error left by the failed setup above, so the second manager starts with an empty
    // one.
    error.reset();
    EXPECT_TRUE(quiet->setupSessionWithPreset("Photo", 0, error));
    EXPECT_EQ(quiet->audioInput(), nullptr);
    quiet->setSessionPreset("High", -1); // video without sound
    EXPECT_TRUE(contains(quiet->session()->outputs(), quiet->movieFileOutput()));
}

TEST_F(AVCamCaptureManagerTest, Toggles)
{
    makeManager();
    // Position 1 is the back camera and 2 the front one, the same numbers the delegate receives
    // with photos and movies.
    ASSERT_EQ(manager->getCameraPosition(), 1);
    manager->setSessionPreset("1280x720", 4);
    // The front camera lacks 1280 x 720: the session falls back to High and keeps it.
    EXPECT_TRUE(manager->cameraToggle());
    EXPECT_EQ(manager->getCameraPosition(), 2);
    EXPECT_EQ(manager->sessionPreset(), "High");
    EXPECT_TRUE(hasCamera());
    EXPECT_TRUE(manager->cameraToggle());
    EXPECT_EQ(manager->getCameraPosition(), 1);

    // A refused input answers NO and leaves the back camera.
    capture::Hardware::current().setRefuseInput(capture::DevicePosition::Front, true);
    // The input object is kept for comparison: a failed toggle must leave this very input in the
    // session, not a new one for the same camera.
    auto before = manager->videoInput();
    EXPECT_FALSE(manager->cameraToggle());
    EXPECT_EQ(manager->videoInput(), before);
    EXPECT_TRUE(hasCamera());
    EXPECT_EQ(delegate->count("other error"), 1);

    // One camera: NO, nothing changes.
    auto profile = ui::DeviceProfile {};
    profile.hasFrontCamera = false;
    configureDevice(profile);
    makeManager();
    // Taken again, because makeManager() has just built another manager with an input of its own.
    before = manager->videoInput();
    EXPECT_EQ(manager->cameraCount(), 1);
    EXPECT_FALSE(manager->cameraToggle());
    EXPECT_EQ(manager->videoInput(), before);
    EXPECT_EQ(manager->getCameraPosition(), 1);
}

// Mode 3 lets the camera decide, 1 forces mirroring off, 2 forces it on, and 0 leaves things as
// they are.
TEST_F(AVCamCaptureManagerTest, MirroringFollowsModeAndCamera)
{
    makeManager();
    manager->setSessionPreset("High", -1); // mode 3
    // This connection is fetched once and read through to the end, so the toggle and the mode
    // changes have to act on the live connection.
    auto movie = AVCamCaptureManager::connectionWithMediaType(capture::MediaType::Video,
        manager->movieFileOutput()->connections());
    ASSERT_NE(movie, nullptr);
    EXPECT_FALSE(movie->isVideoMirrored());
    ASSERT_TRUE(manager->cameraToggle());
    EXPECT_TRUE(movie->isVideoMirrored()); // the front camera records mirrored
    manager->setMirroringMode(1);
    EXPECT_FALSE(movie->isVideoMirrored());
    manager->setMirroringMode(2);
    EXPECT_TRUE(movie->isVideoMirrored());
    // The connection was mirrored by mode 2, so staying mirrored shows that 0 isn't treated as
    // off.
    manager->setMirroringMode(0); // unchanged
    EXPECT_TRUE(movie->isVideoMirrored());
}

TEST_F(AVCamCaptureManagerTest, SetterRules)
{
    makeManager();
    auto device = manager->videoInput()->device();
    // Changes the device directly, past the manager, to set up a starting state. A device accepts
    // changes between lock and unlock, as the manager itself has to do.
    auto lockAnd = [&](auto change) {
        ASSERT_TRUE(device->lockForConfiguration().has_value());
        change();
        device->unlockForConfiguration();
    };
    // Flash turns the torch off, also when the flash already had that mode.
    lockAnd([&] { device->setTorchMode(capture::TorchMode::On); });
    // The torch was just turned on while the flash is set to off, so this covers the path where
    // the flash mode has nothing to change but the torch still has to go out.
    manager->setFlashMode(0);
    EXPECT_EQ(device->flashMode(), capture::FlashMode::Off);
    EXPECT_EQ(device->torchMode(), capture::TorchMode::Off);
    manager->setTorchMode(1);
    EXPECT_EQ(device->torchMode(), capture::TorchMode::On);

    // Exposure 1 and white balance 1 mean continuous.
    manager->setExposureMode(1);
    // The stored mode is the translated one: asking for 1 leaves 2 here, so code that reads it
    // back must not expect the number it passed in.
    EXPECT_EQ(manager->exposureModeSet(), 2);
    EXPECT_EQ(device->exposureMode(), capture::ExposureMode::ContinuousAutoExposure);
    manager->setExposureMode(0);
    EXPECT_EQ(device->exposureMode(), capture::ExposureMode::Locked);
    manager->setWhiteBalanceMode(0);
    EXPECT_EQ(device->whiteBalanceMode(), capture::WhiteBalanceMode::Locked);
    manager->setWhiteBalanceMode(1);
    EXPECT_EQ(device->whiteBalanceMode(), capture::WhiteBalanceMode::ContinuousAutoWhiteBalance);

    // Lock focus sets focus once and hold (not locked); unlock is continuous again.
    manager->lockFocus();
    // The hold is the manager's own flag. The device is in AutoFocus, which focuses once and then
    // stays, so its mode alone doesn't tell that focus is held.
    EXPECT_TRUE(manager->focusLocked());
    EXPECT_EQ(device->focusMode(), capture::FocusMode::AutoFocus);
    manager->unlockFocus();
    EXPECT_FALSE(manager->focusLocked());
    EXPECT_EQ(device->focusMode(), capture::FocusMode::ContinuousAutoFocus);

    // A failing lock is reported and the mode stays.
    capture::Hardware::current().setLockFails(true);
    // The device still has flash mode Off from above; with the lock failing, On never reaches it
    // and the delegate hears of the failure once.
    manager->setFlashMode(1);
    EXPECT_EQ(device->flashMode(), capture::FlashMode::Off);
    EXPECT_EQ(delegate->count("lock failed"), 1);
    capture::Hardware::current().setLockFails(false);

    // The front camera has no focus: the mode is stored all the same, and taps do nothing.
    ASSERT_TRUE(manager->cameraToggle());
    // The toggle replaced the input, so the front device has to be fetched anew; the earlier
    // pointer still means the back camera.
    auto front = manager->videoInput()->device();
    manager->setFocusMode(1);
    EXPECT_EQ(manager->focusModeSet(), 1);
    EXPECT_FALSE(manager->hasFlash());
    manager->focusAtPoint({ 0.2, 0.2 });
    // The point stays at the centre, 0.5 by 0.5, although the tap was at 0.2 by 0.2.
    EXPECT_EQ(front->focusPointOfInterest(), (geometry::Point { 0.5, 0.5 }));
}

// A tap on a locked exposure unlocks it for a while so that it can adapt, then locks it again. A
// second tap must restart that wait, or the first timer would lock the exposure while it is still
// adapting to the new point.
TEST_F(AVCamCaptureManagerTest, TwoTapsLeaveOneReLockAfterTheSecond)
{
    makeManager();
    auto device = manager->videoInput()->device();
    manager->setExposureMode(0); // the user locked the exposure
    ASSERT_EQ(device->exposureMode(), capture::ExposureMode::Locked);

    manager->exposureAtPoint({ 0.2, 0.3 });
    EXPECT_EQ(device->exposureMode(), capture::ExposureMode::ContinuousAutoExposure);
    mainLoop.advance(0.5);
    manager->exposureAtPoint({ 0.7, 0.6 });
    EXPECT_EQ(device->exposurePointOfInterest(), (geometry::Point { 0.7, 0.6 }));
    // The clock is now at 0.5 + 1.1 = 1.6 s. The first tap's lock was due at 1.2 s and the
    // second's is due at 0.5 + 1.2 = 1.7 s, so the exposure must still be moving.
    mainLoop.advance(1.1); // 1.6 s after the first tap: the first timer would have fired
    EXPECT_EQ(device->exposureMode(), capture::ExposureMode::ContinuousAutoExposure);
    EXPECT_TRUE(manager->exposureRelockPendingForTesting());
    mainLoop.advance(0.11); // 1.2 s after the second tap on a retina phone
    EXPECT_EQ(device->exposureMode(), capture::ExposureMode::Locked);
    EXPECT_FALSE(manager->exposureRelockPendingForTesting());
    // Nothing waits in the loop, which shows that the first timer was cancelled and not merely
    // ignored when due.
    EXPECT_EQ(mainLoop.loop().pendingCountForTesting(), 0u);
}

// Looks 0.01 s before and 0.01 s after the expected moment: for a delay of 1.2 s the lock is
// pending at 1.19 s and gone at 1.21 s. No exposure mode is set beforehand, so the tap starts the
// timer in the default state as well.
TEST_F(AVCamCaptureManagerTest, ReLockDelayByDevice)
{
    const struct {
        char const* model;
        double delay;
    } kCases[] = {
        { "iPad3,1", 1.2 },
        { "iPad2,1", 1.0 },
        { "iPhone4,1", 1.2 },
        { "iPhone2,1", 2.0 },
    };
    for (auto const& c : kCases) {
        configureDevice(ui::DeviceProfile::forModel(c.model));
        makeManager();
        manager->exposureAtPoint({ 0.3, 0.3 });
        mainLoop.advance(c.delay - 0.01);
        EXPECT_TRUE(manager->exposureRelockPendingForTesting()) << c.model;
        mainLoop.advance(0.02);
        EXPECT_FALSE(manager->exposureRelockPendingForTesting()) << c.model;
    }
}

// Sends one frame through the manager for each combination of screen state, and checks both where
// it went: which delegate calls it caused, and whether it was saved in the ring held by x.
TEST_F(AVCamCaptureManagerTest, RoutingTable)
{
    x->setSetting(3, "qualityBurst"); // rapid burst at 4 frames per second
    x->setSetting(0, "quality");
    linkScreen();
    // The early rows set several flags at once to fix the precedence: a preview rebuild beats
    // everything, and slow shutter beats a burst shot. Adjustments don't compete; their call comes
    // in addition, after the slow-shutter one. Zoom keeps frames out of the ring, even as little
    // as 1.02.
    const struct {
        char const* name;
        bool updating, slow, burst, shooting, hdr, adjust;
        float zoom;
        bool still;
        std::vector<std::string> expected;
        bool stored;
    } kCases[] = {
        { "preview rebuild drops it", true, true, true, true, false, true, 1, true, {}, false },
        { "slow shutter", false, true, true, true, false, false, 1, true, { "slow" }, false },
        { "burst shot", false, false, true, true, false, false, 1, true, { "photo 1" }, false },
        { "burst zoomed: ring instead", false, false, true, true, false, false, 1.5f, true, {}, false },
        { "rapid burst takes no still", false, false, true, false, false, false, 1, true, {}, false },
        { "ring around a still", false, false, false, false, false, false, 1, true, {}, true },
        { "no still: nothing", false, false, false, false, false, false, 1, false, {}, false },
        { "HDR keeps the ring empty", false, false, false, false, true, false, 1, true, {}, false },
        { "zoomed still: not kept", false, false, false, false, false, false, 1.02f, true, {}, false },
        { "adjustments as well", false, false, false, false, false, true, 1, false, { "adjust" }, false },
        { "slow shutter with adjustments", false, true, false, false, false, true, 1, false, { "slow", "adjust" }, false },
    };
    // Grows with each delivered frame and never repeats, so the lookup by time below can't find a
    // frame from an earlier row.
    std::int64_t time = 100;
    for (auto const& c : kCases) {
        SCOPED_TRACE(c.name);
        makeManager();
        // Removes the "devices" call made during setup, which would otherwise appear in front of
        // the expected ones.
        delegate->clear();
        // x outlives the managers made in this loop, so its ring has to be emptied between rows.
        x->clearSavedSampleBuffer();
        appDelegate->updating = c.updating;
        screen.slowShutterMode = c.slow;
        screen.burstMode = c.burst;
        screen.hdrMode = c.hdr;
        screen.adjustments = c.adjust;
        screen.brightnessValue = c.adjust ? 2 : 0;
        // A second in the past, because a burst shot is taken only when the frame comes after the
        // screen's last shot.
        screen.lastShot = foundation::currentTime() - 1;
        controller->zoom(c.zoom);
        if (c.shooting)
            manager->takeBurstPicture();
        if (c.still)
            manager->captureStillImage(); // the request itself waits 0.1 s, which never passes here
        deliver(frame(++time));
        EXPECT_EQ(delegate->calls(), c.expected);
        // The saved frame is asked for by its own time; null means that this frame wasn't kept.
        EXPECT_EQ(x->getUIImageFromSavedSampleBuffer(time, 0) != nullptr, c.stored);
        // The still request is waiting on the main loop for its 0.1 s. Cancelling it keeps it from
        // firing later for a manager that the next row replaces.
        foundation::RunLoop::main().cancelPreviousPerformRequests(manager.get());
    }
}

// A press asks for a single picture: the first of the four frames takes it and clears the request,
// and the other three find nothing to do.
TEST_F(AVCamCaptureManagerTest, OneBurstPressGivesOneFrame)
{
    x->setSetting(3, "qualityBurst");
    linkScreen();
    makeManager();
    screen.burstMode = true;
    manager->takeBurstPicture();
    for (int i = 0; i < 4; ++i)
        deliver(frame(i));
    EXPECT_EQ(delegate->count("photo"), 1);
    EXPECT_EQ(screen.count("playShutterSound"), 1);
    EXPECT_FALSE(manager->burstShooting());
    // Not before the screen's last shot.
    screen.lastShot = foundation::currentTime() + 10;
    manager->takeBurstPicture();
    deliver(frame(9));
    EXPECT_EQ(delegate->count("photo"), 1);
    EXPECT_TRUE(manager->burstShooting());
}

// capturingStillImage() is a counter, not a flag. It is 1 after the request, rises with each
// frame, and falls back to 0 on its own if the still is slow. When the still arrives it goes to -2
// and climbs back to 0.
TEST_F(AVCamCaptureManagerTest, StillCounterSequence)
{
    linkScreen();
    makeManager();
    manager->session()->startRunning();
    controller->zoom(2.0f); // frames are not kept, but still counted
    manager->captureStillImage();
    // Starts with the value right after the request; the loop adds one value per frame, 16 in all.
    std::vector<int> seen { manager->capturingStillImage() };
    for (int i = 0; i < 15; ++i) {
        deliver(frame(i));
        seen.push_back(manager->capturingStillImage());
    }
    // Fourteen frames bring the counter from 1 to 15, and the fifteenth resets it to 0 instead of
    // 16.
    EXPECT_EQ(seen, (std::vector<int> { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0 }));
    // A width of 0 marks a slot that was never filled, so counting went on without any frame being
    // kept.
    EXPECT_EQ(x->frameRingForTesting().slotForTesting(0).width, 0);

    // The still arrives: -2, then two frames more.
    mainLoop.advance(0.1 + 1.0 / 30);
    // The still is finished on a worker thread, which the simulated clock doesn't drive, so the
    // loop runs until the delegate has it.
    ASSERT_TRUE(mainLoop.loop().runUntil([&] { return delegate->count("photo") == 1; }, kWorkerTimeout));
    EXPECT_EQ(manager->capturingStillImage(), -2);
    deliver(frame(100));
    EXPECT_EQ(manager->capturingStillImage(), -1);
    deliver(frame(101));
    EXPECT_EQ(manager->capturingStillImage(), 0);
    deliver(frame(102));
    // Zero is the resting value: a further frame must not start the count again.
    EXPECT_EQ(manager->capturingStillImage(), 0);
    manager->session()->stopRunning();
}

TEST_F(AVCamCaptureManagerTest, CropFactorBySystem)
{
    for (char const* version : { "6.1", "4.3" }) {
        SCOPED_TRACE(version);
        auto profile = ui::DeviceProfile {};
        profile.systemVersion = version;
        configureDevice(profile);
        linkScreen();
        makeManager();
        // The delegate is shared by both passes. Without this, the photo of the first would
        // satisfy the wait in the second and spoil the count of shots.
        delegate->clear();
        manager->session()->startRunning();
        controller->zoom(2.0f);
        manager->captureStillImage();
        // Just long enough for the delayed request to go out. The factor has to be read here,
        // while the still is under way, because it is put back afterwards.
        mainLoop.advance(0.1);
        bool const five = std::string(version) == "6.1";
        EXPECT_EQ(stillConnection()->videoScaleAndCropFactor(), five ? 2.0 : 1.0);
        mainLoop.advance(1.0 / 30);
        ASSERT_TRUE(mainLoop.loop().runUntil([&] { return delegate->count("photo") == 1; }, kWorkerTimeout));
        // Back at 1 once the still has arrived, so the zoom of one shot doesn't carry over to the
        // next.
        EXPECT_EQ(stillConnection()->videoScaleAndCropFactor(), 1.0);
        ASSERT_EQ(delegate->shots.size(), 1u);
        EXPECT_EQ(delegate->shots[0]->mediaSubType(), capture::kCodecJPEG);
        manager->session()->stopRunning();
    }
}

// Recording waits for the focus, but not for ever. The test makes the focus hang and pins down the
// limit, the effect of a second press, and the clean-up after stopping.
TEST_F(AVCamCaptureManagerTest, RecordingStartsWithinTwoPointFourSecondsWhenFocusNeverSettles)
{
    linkScreen();
    makeManager();
    manager->setSessionPreset("Low", -1);
    manager->session()->startRunning();
    // So many frames that the focus can't settle within the test; only the time limit can end the
    // wait.
    capture::Hardware::current().sensor().setSettleFrames(100000);
    mainLoop.advance(2.0 / 30);
    manager->setFocusMode(2);
    manager->focusAtPoint({ 0.3, 0.3 });
    mainLoop.advance(2.0 / 30);
    // The wait exists only while the focus is moving, so without this the rest would prove nothing
    // about the limit.
    ASSERT_TRUE(manager->videoInput()->device()->isAdjustingFocus());

    manager->startRecording();
    EXPECT_EQ(screen.count("lockFocus"), 1);
    manager->startRecording(); // a second press while the wait runs starts no second wait
    // At 2.35 s the recording is still held back; the next step of 0.06 s reaches 2.41 s, just
    // past the limit of 2.4 s.
    mainLoop.advance(2.35);
    EXPECT_FALSE(manager->isRecording());
    mainLoop.advance(0.06);
    EXPECT_TRUE(manager->isRecording());
    // One background task belongs to the recording, and it must be gone once the movie has been
    // handed over.
    EXPECT_EQ(ui::Application::shared().runningBackgroundTasks().size(), 1u);
    mainLoop.advance(0.5);
    manager->stopRecording();
    ASSERT_TRUE(mainLoop.loop().runUntil([&] { return delegate->count("video") == 1; }, kWorkerTimeout));
    EXPECT_EQ(delegate->count("began"), 1);
    EXPECT_EQ(delegate->count("finished"), 1);
    EXPECT_EQ(screen.count("unlockFocus"), 1);
    EXPECT_TRUE(ui::Application::shared().runningBackgroundTasks().empty());
    auto calls = delegate->calls();
    // The movie is the last thing reported, so by the time the delegate gets the file the
    // recording has already been announced as finished.
    EXPECT_EQ(calls.back(), "video 1 " + foundation::AppPaths::shared().temporaryDirectory() + "output.mov");
    // Longer than the full 2.4 s wait, so a second wait left over from the double press would have
    // started a recording by now.
    mainLoop.advance(3);
    EXPECT_FALSE(manager->isRecording()); // one recording, not two
    manager->session()->stopRunning();
}

// Covers two separate endings: the background task is ended by its expiry while the recording is
// on, and a movie that ends with an error is reported as finished but never passed on as a video.
TEST_F(AVCamCaptureManagerTest, UnusableMovieNeverReachesTheQueueAndExpiryEndsTheTask)
{
    linkScreen();
    makeManager();
    manager->setSessionPreset("Low", -1);
    manager->session()->startRunning();
    capture::Hardware::current().setRecordingError(foundation::Error::make("capture", 5, "disk full"));
    manager->startRecording();
    // Comes before the loop has run at all, so the task must already exist when startRecording()
    // returns or be handled when the loop next runs.
    ui::Application::shared().expireBackgroundTasks();
    mainLoop.advance(0.01);
    EXPECT_TRUE(ui::Application::shared().runningBackgroundTasks().empty());
    mainLoop.advance(1.0);
    manager->stopRecording();
    // "finished" is the signal to wait for, since "video" must not come; checking its absence
    // earlier would pass too soon.
    ASSERT_TRUE(mainLoop.loop().runUntil([&] { return delegate->count("finished") == 1; }, kWorkerTimeout));
    EXPECT_EQ(delegate->count("video"), 0);
    manager->session()->stopRunning();
}

// The movie goes to a fixed file name, so an older file there must be removed first. If that
// fails, the error is reported and no video may follow.
TEST_F(AVCamCaptureManagerTest, OldMovieThatCannotBeRemovedKeepsTheRecordingOut)
{
    linkScreen();
    makeManager();
    manager->setSessionPreset("Low", -1);
    manager->session()->startRunning();
    std::string const tmp = foundation::AppPaths::shared().temporaryDirectory();
    // Three bytes stand in for the earlier movie. Handing over this path would pass off the old
    // file as the new recording, which the count of 0 at the end rules out.
    ASSERT_TRUE(foundation::writeFile(tmp + "output.mov", std::vector<std::uint8_t> { 1, 2, 3 }).has_value());
    manager->setRemoveItemForTesting([](std::string const& path) -> foundation::Result<void> {
        return foundation::Error::make("posix", 13, "cannot remove " + path + ": permission denied");
    });
    manager->startRecording();
    mainLoop.advance(0.5);
    EXPECT_EQ(delegate->count("other error"), 1);
    mainLoop.advance(0.5);
    manager->stopRecording();
    ASSERT_TRUE(mainLoop.loop().runUntil([&] { return delegate->count("finished") == 1; }, kWorkerTimeout));
    EXPECT_EQ(delegate->count("video"), 0);
    manager->session()->stopRunning();
}

// Device notices may come from any thread, but the manager changes its session only on the main
// loop.
TEST_F(AVCamCaptureManagerTest, DeviceNotificationsReconfigureOnMain)
{
    makeManager();
    manager->setSessionPreset("High", -1);
    auto microphone = AVCamCaptureManager::audioDevice();
    ASSERT_NE(microphone, nullptr);
    delegate->clear();
    std::thread poster([&] { capture::Hardware::current().disconnectDevice(microphone); });
    // After the join the notice has certainly been sent, so the untouched input below shows that
    // the work was put off, not that it hadn't begun.
    poster.join();
    EXPECT_NE(manager->audioInput(), nullptr); // nothing happened on the posting thread
    mainLoop.advance(0.001);
    EXPECT_EQ(manager->audioInput(), nullptr);
    EXPECT_EQ(delegate->count("devices"), 1);
    // The test never started the session; handling the device change did.
    EXPECT_TRUE(manager->session()->isRunning());

    // A disconnection that leaves the microphone keeps it.
    manager->setSessionPreset("High", -1);
    capture::Hardware::current().connectDevice(microphone);
    mainLoop.advance(0.001);
    // Plugging the microphone in brings back both the input and its place in the session, since
    // the value -1 asks for sound.
    ASSERT_NE(manager->audioInput(), nullptr);
    EXPECT_TRUE(hasAudio());
    auto front = AVCamCaptureManager::frontFacingCamera();
    capture::Hardware::current().disconnectDevice(front);
    mainLoop.advance(0.001);
    // Losing the front camera must not cost the microphone or the back camera in use.
    EXPECT_NE(manager->audioInput(), nullptr);
    EXPECT_TRUE(hasCamera());
    manager->session()->stopRunning();
}

// Such a camera has to ignore both kinds of tap completely: no moved point, and no timer to lock
// the exposure again.
TEST_F(AVCamCaptureManagerTest, CameraWithoutPointsOfInterestIgnoresTaps)
{
    // Built by hand and given straight to the simulated hardware, to get a camera lacking both
    // focus and an exposure point.
    capture::CameraDescription fixed;
    fixed.position = capture::DevicePosition::Back;
    fixed.stillSize = { 640, 480 };
    fixed.presets = { { "Photo", { 640, 480 } }, { "High", { 640, 480 } } };
    fixed.hasFocus = false;
    fixed.hasExposurePoint = false;
    capture::Hardware::current().configure({ fixed }, true, 6.1);
    makeManager();
    auto device = manager->videoInput()->device();
    manager->exposureAtPoint({ 0.1, 0.9 });
    manager->focusAtPoint({ 0.1, 0.9 });
    EXPECT_FALSE(manager->exposureRelockPendingForTesting());
    EXPECT_EQ(device->exposurePointOfInterest(), (geometry::Point { 0.5, 0.5 }));
    EXPECT_EQ(device->focusPointOfInterest(), (geometry::Point { 0.5, 0.5 }));
    EXPECT_EQ(mainLoop.loop().pendingCountForTesting(), 0u);
}
