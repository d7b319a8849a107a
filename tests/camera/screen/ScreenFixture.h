// The camera-screen tests' setting: a fresh home on the virtual clock, the service object on a
// chosen device, an application delegate with a window and a turning root view controller, and
// a camera controller that records what the screen asks of it (or the real one over the
// simulated camera).
#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "camera/engine/CamViewController.h"
#include "camera/engine/CameraAppDelegate.h"
#include "camera/screen/CamInterfaceView.h"
#include "core/X.h"
#include "core/persistence/SQLiteInstanceManager.h"
#include "kit/ScreenDirectory.h"
#include "kit/ScreenInterfaces.h"
#include "platform/capture/Hardware.h"
#include "platform/ui/Accelerometer.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/DeviceOrientation.h"
#include "platform/ui/ViewAnimation.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "tests/support/TestSupport.h"

namespace testing_support::screen {

using camera::screen::CamInterfaceView;

// A camera controller that answers as told and records the calls it gets (main thread).
class RecordingController : public camera::engine::CamViewController {
public:
    // The constructor is protected, so std::make_shared cannot reach it and the object is built
    // with new here. init() runs only once the shared_ptr owns the object.
    static std::shared_ptr<RecordingController> make()
    {
        std::shared_ptr<RecordingController> controller(new RecordingController());
        controller->init();
        return controller;
    }

    // These fields are the answers the screen gets. A test writes them before the action it
    // checks, for instance processing = true just before settingsAction().
    bool flash = true, whiteBalance = true, zoomable = true, exposure = true, focus = true;
    int cameras = 2;
    int position = 1;
    bool processing = false, recording = false, capturing = false;
    // Empty until setSessionPreset() has been called or a test fills it, so the screen can meet a
    // session without a preset.
    std::optional<std::string> preset;
    int fps = 0;
    bool glExists = false;
    // Calls in the order they came, an argument following the name after a colon. Changing the
    // preset to "p" at 30 frames gives "setSessionPreset:p,30".
    std::vector<std::string> calls;

    // Whole entries are compared, so the argument belongs in the text: after setHdr(true),
    // count("setHdr:YES") is 1 and count("setHdr") is 0.
    int count(std::string const& call) const { return int(std::count(calls.begin(), calls.end(), call)); }
    // Only the log is emptied. The preset, the frame rate, glExists and the other answers keep
    // their values.
    void clear() { calls.clear(); }

    bool hasFlash() override { return flash; }
    bool hasWhiteBalance() override { return whiteBalance; }
    bool hasZoom() override { return zoomable; }
    bool hasExposure() override { return exposure; }
    bool hasFocus() override { return focus; }
    int cameraCount() override { return cameras; }
    int getCameraPosition() override { return position; }
    bool isProcessingRunning() override { return processing; }
    bool isRecording() override { return recording; }
    bool slowShutterCapturing() override { return capturing; }
    std::optional<std::string> getSessionPreset() override { return preset; }
    int getSessionFPS() override { return fps; }
    // Besides logging, the values are kept so that getSessionPreset() and getSessionFPS() answer
    // with what was last set.
    void setSessionPreset(std::string const& p, int f) override
    {
        preset = p;
        fps = f;
        calls.push_back("setSessionPreset:" + p + "," + std::to_string(f));
    }
    bool openGLExists() override { return glExists; }
    // Both create calls set the one flag that destroyOpenGL() clears. openGLExists() therefore
    // follows the screen's own calls, while the log tells which kind was asked for.
    void createNormalOpenGL() override
    {
        glExists = true;
        calls.push_back("createNormalOpenGL");
    }
    void createSlowShutterOpenGL() override
    {
        glExists = true;
        calls.push_back("createSlowShutterOpenGL");
    }
    void destroyOpenGL() override
    {
        glExists = false;
        calls.push_back("destroyOpenGL");
    }
    void takePicture() override { calls.push_back("takePicture"); }
    void takeBurstPicture() override { calls.push_back("takeBurstPicture"); }
    void takePictureFlare() override { calls.push_back("takePictureFlare"); }
    void startSlowShutter() override { calls.push_back("startSlowShutter"); }
    // m_hdr is inherited, so the base class's own state follows the call as well as the log.
    void setHdr(bool on) override
    {
        m_hdr = on;
        calls.push_back(std::string("setHdr:") + (on ? "YES" : "NO"));
    }
    void flashChange(int choice) override { calls.push_back("flashChange:" + std::to_string(choice)); }
    void whiteBalanceChange(int choice) override { calls.push_back("whiteBalanceChange:" + std::to_string(choice)); }
    void focusLockChange(bool locked) override { calls.push_back(std::string("focusLockChange:") + (locked ? "YES" : "NO")); }
    void exposureLockChange(bool locked) override
    {
        calls.push_back(std::string("exposureLockChange:") + (locked ? "YES" : "NO"));
    }
    void resetExpose() override { calls.push_back("resetExpose"); }
    void resetFocus() override { calls.push_back("resetFocus"); }
    void showExposureBox() override { calls.push_back("showExposureBox"); }
    void hideExposureBox() override { calls.push_back("hideExposureBox"); }
    void showFocusBox() override { calls.push_back("showFocusBox"); }
    void hideFocusBox() override { calls.push_back("hideFocusBox"); }
    void showAVPreview() override { calls.push_back("showAVPreview"); }
    void rotationDidEnd(int o) override { calls.push_back("rotationDidEnd:" + std::to_string(o)); }
    // Not logged: a test reads the factor back through zoom(), and count() finds no entry for it.
    void zoom(float factor) override { m_zoom = factor; }
    float zoom() override { return m_zoom.load(); }

protected:
    RecordingController() = default;
};

// Agrees to every orientation, so the root controller itself never vetoes a turn that a test asks
// for.
struct TurningRoot : ui::ViewController {
    static std::shared_ptr<TurningRoot> make() { return std::shared_ptr<TurningRoot>(new TurningRoot()); }
    bool shouldAutorotateToInterfaceOrientation(ui::Orientation) override { return true; }
};

// One object plays all three roles through which the application, the kit and the camera engine
// look things up. The accessors hand out raw pointers that stay valid only as long as the members
// below hold their objects.
class Delegate final : public ui::ApplicationDelegate, public kit::ScreenDirectory, public camera::engine::CameraAppDelegate {
public:
    std::shared_ptr<ui::Window> m_window;
    std::shared_ptr<TurningRoot> m_root;
    std::shared_ptr<CamInterfaceView> m_screen;
    // Not owned. Whoever sets it keeps the controller alive: the fixture's controller member for
    // the recording one, the render tests' camera member for the real one.
    camera::engine::CamViewController* m_controller = nullptr;

    ui::Window* window() const override { return m_window.get(); }
    ui::ViewController* rootViewController() const override { return m_root.get(); }
    ui::View* camInterfaceView() const override { return m_screen.get(); }
    // The same object as camInterfaceView(), seen through the engine's interface. Both are null
    // until makeScreen() has filled m_screen.
    camera::engine::CameraScreen* cameraScreen() const override { return m_screen.get(); }
    camera::engine::CamViewController* camViewController() const override { return m_controller; }
};

class ScreenTest : public testing_support::AppTest {
protected:
    // configure() replaces this object, so a pointer taken from it earlier must not be used after
    // a second configure().
    std::shared_ptr<Delegate> delegate = std::make_shared<Delegate>();
    std::shared_ptr<core::X> x;
    std::shared_ptr<CamInterfaceView> screen;
    std::shared_ptr<RecordingController> controller;

    // Every test starts on this phone. One that needs another device calls configure() again
    // before it makes the screen.
    void SetUp() override { configure("iPhone4,1"); }

    void TearDown() override
    {
        // The fixture and the delegate each hold a reference to the screen. Both are dropped while
        // the shared service object is still set.
        screen.reset();
        delegate->m_screen.reset();
        ui::Application::shared().setDelegate(nullptr);
        core::X::setShared(nullptr);
        core::persistence::SQLiteInstanceManager::sharedManager().resetForTesting();
        ui::DeviceOrientation::current().setOrientation(ui::Orientation::Portrait);
        // The device, the hardware, the alerts and the accelerometer are process-wide, so without
        // these resets the next test would inherit this one's model and leftovers.
        ui::Device::current().configure(ui::DeviceProfile {});
        capture::Hardware::current().configure(ui::DeviceProfile {});
        ui::AlertView::resetForTesting();
        ui::Accelerometer::shared().resetForTesting();
        ui::Device::current().resetBatteryForTesting();
    }

    // The device, a service object that has seen it, the window and the root controller.
    void configure(std::string const& model, bool rotate = false)
    {
        // One profile feeds both the interface's device and the capture hardware, so the two
        // cannot disagree about the model.
        auto profile = ui::DeviceProfile::forModel(model);
        ui::Device::current().configure(profile);
        capture::Hardware::current().configure(profile);
        ui::Application::shared().resetForTesting();
        ui::AlertView::resetForTesting();
        ui::DeviceOrientation::current().setOrientation(ui::Orientation::Portrait);
        core::persistence::SQLiteInstanceManager::sharedManager().resetForTesting();
        x = core::X::create();
        x->setAVFoundationAvailable(profile.captureSessionAvailable);
        core::X::setShared(x);
        // Must be stored before the screen is made: a screen that already exists keeps its layout
        // when this setting changes.
        x->setSetting(rotate, "rotateInterface");
        // A new delegate starts with no screen and no controller, so nothing from an earlier
        // configure() can be looked up through it.
        delegate = std::make_shared<Delegate>();
        delegate->m_window = ui::Window::create({ 0, 0, profile.screenWidth, profile.screenHeight });
        delegate->m_root = TurningRoot::make();
        delegate->m_window->setRootViewController(delegate->m_root);
        delegate->m_window->makeKeyAndVisible();
        // Set last, when the window and the root controller that the delegate answers with are in
        // place.
        ui::Application::shared().setDelegate(delegate);
    }

    // The screen made as the application delegate makes it, with the recording controller, and
    // put where it lives (the root view when it turns, else the window).
    void makeScreen(bool withController = true)
    {
        // Needs configure() to have run, since the screen is attached below to the window or root
        // view made there.
        screen = CamInterfaceView::create();
        delegate->m_screen = screen;
        // With false no controller is attached and the delegate's pointer is left alone. The
        // render tests use that to attach the real one themselves.
        if (withController) {
            controller = RecordingController::make();
            // The screen gets a raw pointer, and the controller member keeps the object alive
            // behind it.
            screen->setCamViewController(controller.get());
            delegate->m_controller = controller.get();
        }
        // Index 0 in the window puts a fixed screen behind whatever the window already holds.
        if (screen->rotateInterface())
            delegate->m_root->view()->addSubview(screen);
        else
            delegate->m_window->insertSubview(screen, 0);
    }

    // Both stages and the folder hint's chain, with every fade run out.
    void makeFullScreen(bool withController = true)
    {
        makeScreen(withController);
        // Together with settle() this moves the virtual clock 1.6 s, without a real wait of that
        // length.
        mainLoop.advance(0.6);
        settle();
    }

    void settle() { mainLoop.advance(1.0); }

    void turn(ui::Orientation o)
    {
        // The device's orientation is set first, so code that reads it during the root
        // controller's rotation already sees the new value.
        ui::DeviceOrientation::current().setOrientation(o);
        delegate->m_root->rotateToDeviceOrientation(o);
    }
};

} // namespace testing_support::screen
