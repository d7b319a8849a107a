// Shared fixture of the camera-engine tests: a fresh home on the virtual clock, the service
// object, simulated hardware from the default profile, and an application delegate and camera
// screen that record what the engine asks of them.
#pragma once

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "camera/engine/CamViewController.h"
#include "camera/engine/CameraAppDelegate.h"
#include "camera/engine/CameraScreen.h"
#include "core/X.h"
#include "kit/ScreenDirectory.h"
#include "platform/capture/DispatchQueue.h"
#include "platform/capture/Hardware.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "tests/support/TestSupport.h"

namespace testing_support::engine {

// The camera screen: flags the tests set, calls it records (any thread).
class FakeScreen : public camera::engine::CameraScreen {
public:
    // Atomic because a test changes these modes on its own thread while the engine may read them
    // on another. Each getter below loads the current value, so two reads in a row can see a
    // change in between.
    std::atomic<bool> burstMode { false }, slowShutterMode { false }, hdrMode { false }, videoMode { false };
    std::atomic<bool> rotates { false };
    std::atomic<bool> adjustments { false };
    std::atomic<int> brightnessValue { 0 };
    std::atomic<int> speed { 4 };
    // Stays at -1 until a test sets it or updateLastShootTime() stores the current time.
    std::atomic<double> lastShot { -1 };
    // Not atomic, unlike the flags above, so set it before another thread can read it. Both height
    // getters return it, whatever the orientation.
    double toolbar = 54;
    // Not owned: simply the last pointer handed to setCamViewController(), null before the first
    // call.
    camera::engine::CamViewController* controller = nullptr;

    bool burst() const override { return burstMode; }
    bool slowShutter() const override { return slowShutterMode; }
    bool hdr() const override { return hdrMode; }
    bool video() const override { return videoMode; }
    bool rotateInterface() const override { return rotates; }
    double lastShootTime() const override { return lastShot; }
    int strobeSpeed() const override { return speed; }
    bool adjustmentsAvailable() const override { return adjustments; }
    int brightness() const override { return brightnessValue; }
    double getBottomToolbarHeight() const override { return toolbar; }
    double getBottomToolbarHeightForOrientation(int) const override { return toolbar; }

    void setCamViewController(camera::engine::CamViewController* c) override
    {
        controller = c;
        record("setCamViewController");
    }
    void camViewControllerDidLoad() override { record("camViewControllerDidLoad"); }
    void playShutterSound() override { record("playShutterSound"); }
    void updateLastShootTime() override
    {
        // Stored before the call is recorded, so a test that has seen the call counted also reads
        // the new time.
        lastShot = foundation::currentTime();
        record("updateLastShootTime");
    }
    void lockFocus() override { record("lockFocus"); }
    void unlockFocus() override { record("unlockFocus"); }
    void focusDidChange() override { record("focusDidChange"); }
    void exposureDidChange() override { record("exposureDidChange"); }
    void recordingBegan() override { record("recordingBegan"); }
    void recordingFinished() override { record("recordingFinished"); }
    void updateButtonVisibility() override { record("updateButtonVisibility"); }

    // The shot queue's and processing's calls.
    std::atomic<bool> shutterDown { false };
    // Guarded by m_mutex although it is public: change it through setZoomTrack() once another
    // thread may be calling videoZoomValues().
    foundation::Value zoomTrack;
    bool takePictureButtonDown() const override { return shutterDown; }
    foundation::Value videoZoomValues() const override
    {
        std::lock_guard lock(m_mutex);
        return zoomTrack;
    }
    void setZoomTrack(foundation::Value track)
    {
        std::lock_guard lock(m_mutex);
        zoomTrack = std::move(track);
    }
    // This call and the others that go through recordOnMain() also check their thread; those that
    // use record() directly may come from any thread and leave allOnMain() unchanged.
    void disableShooting() override { recordOnMain("disableShooting"); }
    void enableShooting() override { recordOnMain("enableShooting"); }
    void startThumbnailSpinner() override { recordOnMain("startThumbnailSpinner"); }
    void stopThumbnailSpinner() override { recordOnMain("stopThumbnailSpinner"); }
    void setProgress(float value) override
    {
        // Progress goes to its own list and not to m_calls, so count("setProgress") stays 0; read
        // it with progress(). The thread check is done here because recordOnMain() is not used.
        std::lock_guard lock(m_mutex);
        progressValues.push_back(value);
        onMainThread = onMainThread && foundation::isMainThread();
    }
    void thumbnailIsReady(std::shared_ptr<graphics::Image> const&) override { recordOnMain("thumbnailIsReady"); }
    void thumbnailIsReadyNoAnimation() override { recordOnMain("thumbnailIsReadyNoAnimation"); }
    void HDRFirstImageReady() override { recordOnMain("HDRFirstImageReady"); }
    void HDRSecondImageReady() override { recordOnMain("HDRSecondImageReady"); }
    void HDRThirdImageReady() override { recordOnMain("HDRThirdImageReady"); }
    void endHDRSeriesEarly() override { recordOnMain("endHDRSeriesEarly"); }
    std::vector<float> progress() const
    {
        std::lock_guard lock(m_mutex);
        return progressValues;
    }
    // Every screen call of the shot queue and processing came on main.
    bool allOnMain() const
    {
        // Also true when no checked call has come at all, so it says something only beside a count
        // that shows calls were made.
        std::lock_guard lock(m_mutex);
        return onMainThread;
    }

    // Matches the whole name and counts from the screen's construction. To wait for a new call,
    // take the count first and wait for a larger one: with 1 "enableShooting" already recorded,
    // wait until the count exceeds 1.
    int count(std::string const& call) const
    {
        std::lock_guard lock(m_mutex);
        return int(std::count(m_calls.begin(), m_calls.end(), call));
    }
    // Returns a copy in order of arrival, so a test can search it or compare positions while other
    // threads go on recording.
    std::vector<std::string> calls() const
    {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }

private:
    void recordOnMain(std::string call)
    {
        {
            // The inner scope releases m_mutex before record() locks it again; std::mutex is not
            // recursive, so holding it across that call would deadlock. Updating the flag first
            // means that a test which has seen the call counted also sees its thread verdict.
            std::lock_guard lock(m_mutex);
            onMainThread = onMainThread && foundation::isMainThread();
        }
        record(std::move(call));
    }
    std::vector<float> progressValues; // guarded by m_mutex
    // Sticky: one checked call off the main thread makes it false for the rest of the screen's
    // life.
    bool onMainThread = true;          // guarded by m_mutex
    void record(std::string call)
    {
        std::lock_guard lock(m_mutex);
        m_calls.push_back(std::move(call));
    }
    // Mutable so that the const getters can lock it too.
    mutable std::mutex m_mutex;
    std::vector<std::string> m_calls;
};

// One object answers for three interfaces from plain fields that the tests fill in. Its raw
// pointers own nothing, so whoever sets one must keep the target alive or set the field again
// before the target goes.
class FakeAppDelegate : public ui::ApplicationDelegate, public camera::engine::CameraAppDelegate, public kit::ScreenDirectory {
public:
    camera::engine::CameraScreen* screen = nullptr;
    ui::ViewController* root = nullptr; // its interface orientation is X's
    ui::ViewController* rootViewController() const override { return root; }
    // Tests may switch this to another controller; it has to be pointed back before that
    // controller is destroyed, or camViewController() would return a dangling pointer.
    camera::engine::CamViewController* controller = nullptr;
    std::atomic<bool> updating { false };

    camera::engine::CameraScreen* cameraScreen() const override { return screen; }
    camera::engine::CamViewController* camViewController() const override { return controller; }
    bool updatingDatabase() const override { return updating; }
};

class EngineTest : public testing_support::AppTest {
protected:
    std::shared_ptr<FakeAppDelegate> appDelegate = std::make_shared<FakeAppDelegate>();
    FakeScreen screen;
    std::shared_ptr<core::X> x;

    void SetUp() override
    {
        // Replaces x and installs it as the shared object, so settings a test wants must be made
        // after this. The screen is not linked here: cameraScreen() returns null until
        // linkScreen() is called.
        configureDevice(ui::DeviceProfile {});
        ui::Application::shared().resetForTesting();
        ui::Application::shared().setDelegate(appDelegate);
        ui::AlertView::resetForTesting();
    }

    void TearDown() override
    {
        // The delegate and the shared object are detached while the fixture's members still exist,
        // since those are destroyed only after TearDown() returns. Resetting the hardware keeps
        // one test's profile from reaching the next.
        ui::Application::shared().setDelegate(nullptr);
        core::X::setShared(nullptr);
        capture::Hardware::current().configure(ui::DeviceProfile {});
    }

    // The device and its cameras, and a service object that has seen them.
    void configureDevice(ui::DeviceProfile profile)
    {
        // Device and hardware take the profile before the service object is created, so it never
        // starts from the previous one. A test may call this again for another profile, but x is
        // then a new object and settings made on the old one are not carried over by this code.
        ui::Device::current().configure(profile);
        capture::Hardware::current().configure(profile);
        x = core::X::create();
        x->setAVFoundationAvailable(profile.captureSessionAvailable);
        core::X::setShared(x);
        // Set explicitly so that tests start from known values and do not depend on defaults.
        x->setSetting(true, "focusBoxVisible");
        x->setSetting(true, "exposureBoxVisible");
        x->setSetting(false, "panscan");
    }

    void linkScreen() { appDelegate->screen = &screen; }

    // Waits until the frame queue has finished every handler it was given, so nothing the
    // fixture owns is used after the test (a stopped session sends no more).
    void drain(std::shared_ptr<capture::DispatchQueue> const& queue)
    {
        if (!queue)
            return;
        // Shared with the handler, because the wait below can give up first; a flag on the stack
        // would then be written after this function had returned.
        auto done = std::make_shared<std::atomic<bool>>(false);
        // On a serial queue this marker runs only after the handlers queued earlier have finished,
        // so seeing it set means they are done.
        queue->async([done] { *done = true; });
        // Keeps the main loop running while it waits, so work posted to it can proceed. Reaching
        // the limit is not reported.
        mainLoop.loop().runUntil([done] { return done->load(); }, 60.0);
    }

    // Runs the main loop's clock forward in frame-sized steps, letting "MY QUEUE" finish each.
    void advanceFrames(int frames, std::function<bool()> settled = {})
    {
        for (int i = 0; i < frames; ++i) {
            // 30 frames move the clock by one second; a count of zero or less does nothing.
            mainLoop.advance(1.0 / 30);
            // An empty function tests false, so without a condition the clock just advances. With
            // one, each frame is given time to settle before the next step; a condition still
            // unmet at the limit is not reported, so the test must check the outcome itself.
            if (settled)
                mainLoop.loop().runUntil(settled, 5.0);
        }
    }
};

} // namespace testing_support::engine
