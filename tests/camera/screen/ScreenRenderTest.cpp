// Pictures of the camera screen over the simulated camera, for every device class, mode and
// orientation, written to the test output folder and probed.
#include <functional>
#include <set>

#include <gtest/gtest.h>

#include "camera/engine/AVCamCaptureManager.h"
#include "camera/engine/AVCamViewController.h"
#include "kit/ExpandyButton.h"
#include "kit/UIVideoSwitch.h"
#include "platform/capture/DispatchQueue.h"
#include "platform/capture/Session.h"
#include "platform/graphics/Image.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Slider.h"
#include "tests/camera/screen/ScreenFixture.h"

namespace {

using namespace testing_support::screen;

// The order is tied to the names array in modeName(), so a new mode needs its name at the same
// position.
enum class Mode { Normal, Burst, Timer, HDR, SlowShutter, Video };

char const* modeName(Mode mode)
{
    // Indexed by the enum's value: Mode::HDR is 3 and gives "hdr". The text becomes part of the
    // picture's file name.
    static char const* const names[] = { "normal", "burst", "timer", "hdr", "slow-shutter", "video" };
    return names[int(mode)];
}

// Every image a view of the tree asked for and the bundle lacks.
void collectMissing(ui::View const& view, std::set<std::string>& missing)
{
    // A hidden view ends the walk for its whole subtree, so an image lacking below it is not
    // reported until that view is shown.
    if (view.isHidden())
        return;
    auto note = [&](ui::ImageRef const& ref) {
        // An empty missing name means there is nothing to report. The set keeps a name once,
        // however many views ask for it.
        if (!ref.missingName().empty())
            missing.insert(ref.missingName());
    };
    if (auto const* image = dynamic_cast<ui::ImageView const*>(&view))
        note(image->image());
    if (auto const* button = dynamic_cast<ui::Button const*>(&view)) {
        // Three states are looked at, not just the current one, so a lacking highlighted or
        // disabled picture is found without pressing or disabling the button.
        for (auto state : { ui::ControlState::Normal, ui::ControlState::Highlighted, ui::ControlState::Disabled }) {
            note(button->imageForState(state));
            note(button->backgroundImageForState(state));
        }
    }
    for (auto const& child : view.subviews())
        collectMissing(*child, missing);
}

// Uses the base fixture without its recording controller. The real controller runs over the
// simulated camera, so frames arrive on another queue and have to be stopped in order.
class ScreenRenderTest : public ScreenTest {
protected:
    std::shared_ptr<camera::engine::AVCamViewController> camera;

    void TearDown() override
    {
        // Before the base class, which resets the capture hardware that the running session works
        // on.
        stopCamera();
        ScreenTest::TearDown();
    }
    void stopCamera()
    {
        // The checks let this run when no camera was ever made, as on the first makeCamera() of a
        // test, and again after it has already stopped one.
        if (camera && camera->captureManager() && camera->captureManager()->session()) {
            camera->captureManager()->session()->stopRunning();
            if (auto queue = camera->captureManager()->videoDataOutput()->sampleBufferCallbackQueue()) {
                // A marker block is queued behind the sample callbacks already waiting, and the
                // main loop runs until it has been reached, for at most 60 s. The flag is shared
                // because the block may still run after a wait that timed out has returned.
                auto done = std::make_shared<std::atomic<bool>>(false);
                queue->async([done] { *done = true; });
                mainLoop.loop().runUntil([done] { return done->load(); }, 60.0);
            }
        }
        // Released only after the wait above, so that callbacks queued before the stop do not meet
        // a controller that is gone.
        camera.reset();
        screen.reset();
        delegate->m_screen.reset();
    }

    void makeCamera(char const* model, bool rotate)
    {
        // One test calls this repeatedly, so the previous camera has to end before configure()
        // changes the device under it.
        stopCamera();
        configure(model, rotate);
        // Stored between configure(), which creates a new service object, and makeScreen(), so the
        // screen finds them from its first layout.
        x->setSetting(true, "grid");
        x->setSetting(true, "zoomSliderVisible");
        x->setSetting(true, "virtualHorizonVisible");
        x->setSetting(true, "whiteBalanceVisible");
        makeScreen(false);
        camera = camera::engine::AVCamViewController::create();
        // The delegate and the screen both get a raw pointer. The camera member is the owner and
        // must outlive their use of it.
        delegate->m_controller = camera.get();
        screen->setCamViewController(camera.get());
        camera->addViewToWindow(*delegate->m_window);
        camera->startRunning();
        mainLoop.advance(0.6);
        screen->showExpandiesAction(); // the row open, so its buttons show
        mainLoop.advance(1.2);
    }

    void choose(Mode mode)
    {
        // Normal needs no action because the caller has reset the modes beforehand. The other
        // modes go through the screen's own actions.
        switch (mode) {
        case Mode::Normal:
            break;
        case Mode::Burst:
            screen->changeModeToBurstAction();
            break;
        case Mode::Timer:
            screen->changeModeToTimerAction();
            break;
        case Mode::HDR:
            screen->changeModeToHDRAction();
            break;
        case Mode::SlowShutter:
            screen->changeModeToSlowShutterAction();
            break;
        case Mode::Video:
            // A failed ASSERT leaves only this helper. The calling test goes on and takes its
            // pictures in the mode that was there before.
            ASSERT_NE(screen->videoModeSwitch(), nullptr);
            // The switch is set first because the action is called by hand here, not by a touch on
            // the switch. Alerts shown on the way are then cleared.
            screen->videoModeSwitch()->setOn(true);
            screen->switchVideoAction2();
            ui::AlertView::resetForTesting();
            break;
        }
        // The clock moves both before and after the refresh, so the mode change and the new
        // visibility each get time to play out before a picture.
        mainLoop.advance(0.31);
        screen->updateButtonVisibility();
        mainLoop.advance(0.31);
    }

    void orient(ui::Orientation orientation)
    {
        // The device and the root controller turn first. Then the camera and the screen are told
        // that the rotation ended, and only after that are the controls turned and their
        // visibility worked out again.
        turn(orientation);
        camera->rotationDidEnd(int(orientation));
        screen->rotationDidEnd(int(orientation));
        screen->rotateControls();
        screen->updateButtonVisibility();
        mainLoop.advance(0.31);
    }

    void render(std::string const& name)
    {
        // For example, "4-inch-hdr-landscape-fixed" ends up as
        // camera-screen-4-inch-hdr-landscape-fixed.png. A repeated name would overwrite the
        // earlier picture.
        std::string const path = testing_support::testOutputDirectory() + "/camera-screen-" + name + ".png";
        EXPECT_TRUE(ui::Renderer::renderToPNG(*delegate->m_window, path, { 1.0 }).has_value()) << path;
    }

    void expectNothingMissing(std::string const& name)
    {
        std::set<std::string> missing;
        // Starts at the window, so the camera's preview and whatever else is visible there count
        // as well as the screen.
        collectMissing(*delegate->m_window, missing);
        EXPECT_TRUE(missing.empty()) << name << ": " << ::testing::PrintToString(missing);
    }
};

// front and flash are what the test expects of the model. They configure nothing, as the device's
// real abilities come from the profile looked up by model.
struct DeviceClass {
    char const* model;
    char const* name;
    bool front, flash;
};

// Three phones with a turning and a fixed interface plus the turning tablet make seven setups.
// With six modes and two orientations each, that is 84 pictures.
TEST_F(ScreenRenderTest, EveryDeviceClassModeAndOrientation)
{
    for (auto const& device :
        std::initializer_list<DeviceClass> { { "iPhone4,1", "3.5-inch", true, true }, { "iPhone5,1", "4-inch", true, true },
            { "iPad3,1", "tablet", true, false }, { "iPhone2,1", "no-front-camera-or-flash", false, false } }) {
        bool const tablet = std::string(device.model).starts_with("iPad");
        for (bool rotate : { true, false }) {
            if (tablet && !rotate)
                continue; // a tablet's interface turns
            // Built once per device and interface kind. The six modes share it, which is why each
            // begins with a reset.
            makeCamera(device.model, rotate);
            for (Mode mode : { Mode::Normal, Mode::Burst, Mode::Timer, Mode::HDR, Mode::SlowShutter, Mode::Video }) {
                screen->resetCameraModes();
                screen->updateTakePictureActions();
                screen->updateTakePictureImages();
                screen->showExpandiesAction(); // the reset folds the row; open it again
                choose(mode);
                for (auto orientation : { ui::Orientation::Portrait, ui::Orientation::LandscapeRight }) {
                    // The "-fixed" suffix keeps the two runs of a phone from writing the same file
                    // names.
                    std::string const name = std::string(device.name) + "-" + modeName(mode) + "-"
                        + (orientation == ui::Orientation::Portrait ? "portrait" : "landscape") + (rotate ? "" : "-fixed");
                    orient(orientation);
                    render(name);
                    expectNothingMissing(name);

                    // The shutter sits in its frame with the mode's icon (red in video).
                    auto* shutter = screen->takePictureButton();
                    EXPECT_FALSE(shutter->isHidden()) << name;
                    EXPECT_EQ(shutter->frame().size, (geometry::Size { 84, 54 })) << name;
                    // In every mode but video the frame has the same picture, so only the video
                    // mode tells the two images apart.
                    EXPECT_EQ(shutter->backgroundImageForState(ui::ControlState::Normal),
                        ui::ImageRef::named(mode == Mode::Video ? "CamButtonTakePictureRed.png" : "CamButtonTakePicture.png"))
                        << name;
                    // The 4-inch portrait toolbar is 142 points.
                    if (std::string(device.model) == "iPhone5,1" && (orientation == ui::Orientation::Portrait || !rotate)) {
                        // A fixed interface keeps its portrait layout when the device turns, so
                        // there the height is checked in landscape too.
                        EXPECT_EQ(screen->toolbarBg()->frame().size.height, 142) << name;
                    }
                    // Grid and zoom slider as their settings say.
                    EXPECT_FALSE(screen->gridImageView()->isHidden()) << name;
                    // makeCamera() switched the slider's setting on, so only the camera's ability
                    // to zoom decides here.
                    EXPECT_EQ(screen->zoomSlider()->isHidden(), !camera->hasZoom()) << name;
                    // No camera toggle or flash where the device lacks them.
                    EXPECT_EQ(screen->cameraToggleExpandy()->isHidden(), !device.front) << name;
                    if (!device.flash) {
                        EXPECT_TRUE(screen->flashExpandy()->isHidden()) << name;
                        // The video flash control may not exist at all, and that counts as hidden.
                        EXPECT_TRUE(!screen->flashVideoExpandy() || screen->flashVideoExpandy()->isHidden()) << name;
                    }
                }
                // The next mode is then chosen from portrait, the same starting point for each.
                orient(ui::Orientation::Portrait);
            }
        }
    }
}

// makeCamera() has switched both settings on, so this also checks that a screen already built
// takes up the change at its next visibility update.
TEST_F(ScreenRenderTest, SettingsOffHideGridAndZoom)
{
    makeCamera("iPhone4,1", false);
    x->setSetting(false, "grid");
    x->setSetting(false, "zoomSliderVisible");
    screen->updateButtonVisibility();
    mainLoop.advance(0.5);
    render("3.5-inch-plain");
    EXPECT_TRUE(screen->gridImageView()->isHidden());
    EXPECT_TRUE(screen->zoomSlider()->isHidden());
}

TEST_F(ScreenRenderTest, ModesPopoverOpen)
{
    for (auto [model, name] : { std::pair { "iPhone4,1", "3.5-inch" }, std::pair { "iPhone5,1", "4-inch" } }) {
        makeCamera(model, false);
        // A mode other than normal is picked first, so the popover opens over a choice already
        // made.
        screen->changeModeToHDRAction();
        mainLoop.advance(0.31);
        screen->changeModeAction();
        mainLoop.advance(0.31);
        ASSERT_FALSE(screen->camModesPopoverImageView()->isHidden());
        render(std::string(name) + "-modes-popover");
        expectNothingMissing(name);
    }
}

TEST_F(ScreenRenderTest, CountdownNumber)
{
    makeCamera("iPhone4,1", false);
    choose(Mode::Timer);
    // Down and then the action, the order in which a finger's press and release reach the button.
    screen->takePictureActionDown();
    screen->takePictureAction();
    // Short enough that the countdown is still running when the picture is taken, as the check
    // below confirms.
    mainLoop.advance(0.3);
    EXPECT_TRUE(screen->isTimerRunning());
    render("3.5-inch-countdown");
    mainLoop.advance(3);
}

} // namespace
