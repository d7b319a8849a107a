// What the mode, the device and the settings show, the capture preset, and the layout after a
// rotation.
#include <cmath>
#include <thread>

#include <gtest/gtest.h>

#include "kit/ExpandyButton.h"
#include "kit/UIVideoSwitch.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Slider.h"
#include "tests/camera/screen/ScreenFixture.h"

namespace {

using namespace testing_support::screen;
using geometry::Rect;

// The shooting modes that choose() can switch to. The number behind a name is used only in the
// failure text of the preset table.
enum class Shot { Normal, Burst, HDR, SlowShutter, Video };

class VisibilityTest : public ScreenTest {
protected:
    // Brings a screen that has just been made into the wanted mode through the same actions the
    // controls use. Normal returns at once without moving the clock, as a new screen is already in
    // that mode.
    void choose(Shot shot)
    {
        switch (shot) {
        case Shot::Normal:
            return;
        case Shot::Burst:
            screen->changeModeToBurstAction();
            break;
        case Shot::HDR:
            screen->changeModeToHDRAction();
            break;
        case Shot::SlowShutter:
            screen->changeModeToSlowShutterAction();
            break;
        case Shot::Video:
            // A failure leaves only this helper; the test that called it goes on.
            ASSERT_NE(screen->videoModeSwitch(), nullptr);
            screen->videoModeSwitch()->setOn(true);
            screen->switchVideoAction2();
            break;
        }
        // Just past the 0.3 seconds a fade takes, so views on their way out are hidden when the
        // test looks.
        mainLoop.advance(0.31);
    }
    // Picks the preset orders out of the controller's log in their order. Repeats are kept, which
    // is how the tests notice a preset that is applied twice.
    std::vector<std::string> presetCalls() const
    {
        std::vector<std::string> out;
        for (auto const& call : controller->calls) {
            if (call.starts_with("setSessionPreset:"))
                out.push_back(call);
        }
        return out;
    }
};

// One row of the preset table: a device, a mode, one stored quality and a camera, with the single
// order they should lead to.
struct PresetCase {
    char const* model;
    Shot shot;
    char const* key; // the quality setting of the case
    int quality;
    // The table uses 1 and 2. At quality 0 the second camera gets 640x480 in the burst and slow
    // shutter rows of the iPhone4,1, where the first gets Photo.
    int position;
    // The preset's name, a comma and the frame value. %N and %H stand for values that depend on
    // the running screen and are filled in by the test.
    char const* expected; // empty: nothing applied
};

// Each row builds a new screen and runs the visibility pass twice: the first must give the
// expected order, the second none, because the preset has not changed.
TEST_F(VisibilityTest, CapturePresetTableAppliedOnlyOnAChange)
{
    // The same quality means different presets on different devices: video quality 1 is Medium on
    // the iPhone2,1, 640x480 on the iPhone3,1 and 1280x720 on the iPhone4,1. Burst quality 2 is
    // still Photo on the iPhone4,1 but 640x480 on the iPad3,1. Video quality 7 is in no table and
    // orders nothing.
    for (auto const& c : std::initializer_list<PresetCase> {
             { "iPhone2,1", Shot::Video, "qualityVideo", 0, 1, "setSessionPreset:High,-1" },
             { "iPhone2,1", Shot::Video, "qualityVideo", 1, 1, "setSessionPreset:Medium,-1" },
             { "iPhone2,1", Shot::Video, "qualityVideo", 2, 1, "setSessionPreset:Low,-1" },
             { "iPhone3,1", Shot::Video, "qualityVideo", 1, 1, "setSessionPreset:640x480,-1" },
             { "iPhone3,1", Shot::Video, "qualityVideo", 2, 1, "setSessionPreset:Medium,-1" },
             { "iPhone4,1", Shot::Video, "qualityVideo", 1, 1, "setSessionPreset:1280x720,-1" },
             { "iPhone4,1", Shot::Video, "qualityVideo", 2, 1, "setSessionPreset:640x480,-1" },
             { "iPad3,1", Shot::Video, "qualityVideo", 1, 1, "setSessionPreset:1280x720,-1" },
             { "iPhone4,1", Shot::Video, "qualityVideo", 7, 1, "" },
             { "iPhone4,1", Shot::Burst, "qualityBurst", 0, 1, "setSessionPreset:Photo,4" },
             { "iPhone4,1", Shot::Burst, "qualityBurst", 0, 2, "setSessionPreset:640x480,4" },
             { "iPhone4,1", Shot::Burst, "qualityBurst", 2, 1, "setSessionPreset:Photo,4" },
             { "iPhone4,1", Shot::Burst, "qualityBurst", 3, 1, "setSessionPreset:640x480,4" },
             { "iPad3,1", Shot::Burst, "qualityBurst", 1, 1, "setSessionPreset:Photo,4" },
             { "iPad3,1", Shot::Burst, "qualityBurst", 2, 1, "setSessionPreset:640x480,4" },
             { "iPod4,1", Shot::Burst, "qualityBurst", 0, 1, "setSessionPreset:Photo,4" },
             { "iPod4,1", Shot::Burst, "qualityBurst", 3, 1, "setSessionPreset:640x480,4" },
             { "iPhone4,1", Shot::SlowShutter, "quality", 0, 1, "setSessionPreset:Photo,15" },
             { "iPhone4,1", Shot::SlowShutter, "quality", 0, 2, "setSessionPreset:640x480,15" },
             { "iPhone2,1", Shot::SlowShutter, "quality", 0, 1, "setSessionPreset:640x480,15" },
             { "iPhone4,1", Shot::Normal, "quality", 3, 1, "setSessionPreset:640x480,%N" },
             { "iPhone4,1", Shot::Normal, "quality", 0, 1, "setSessionPreset:Photo,%N" },
             { "iPhone2,1", Shot::Normal, "quality", 0, 1, "setSessionPreset:Photo,%N" },
             { "iPhone2,1", Shot::Normal, "quality", 3, 1, "setSessionPreset:640x480,%N" },
             { "iPhone2,1", Shot::HDR, "quality", 0, 1, "setSessionPreset:Photo,%H" },
         }) {
        std::string const name = std::string(c.model) + " " + c.key + " " + std::to_string(c.quality) + " camera "
            + std::to_string(c.position) + " shot " + std::to_string(int(c.shot));
        // The device and the quality are in place before the screen is made, so the screen meets
        // them from its first pass on.
        configure(c.model);
        x->setSetting(c.quality, c.key);
        makeFullScreen();
        controller->position = c.position;
        // Making the screen can log presets of its own; they are dropped so that only the mode and
        // the pass below count.
        controller->clear();
        // A mode change ends in the visibility pass only through the popover; video through it.
        choose(c.shot);
        // Where the mode change has already run the pass, this call finds the preset unchanged and
        // adds nothing, so a single order is expected either way.
        screen->updateButtonVisibility();
        std::vector<std::string> expected;
        // With an empty text the list stays empty, which asks for no order at all.
        if (std::string e = c.expected; !e.empty()) {
            // Live adjustments take the camera's frames (4) wherever they are available.
            bool const adjusted = screen->adjustmentsAvailable();
            // The placeholder is two characters long, hence the 2. With adjustments available,
            // "setSessionPreset:Photo,%N" becomes "setSessionPreset:Photo,4"; otherwise the normal
            // frame rate from the settings goes in.
            if (auto at = e.find("%N"); at != std::string::npos)
                e.replace(at, 2, std::to_string(adjusted ? 4 : x->getNormalFPS()));
            // HDR falls back to 0 rather than to the normal frame rate.
            if (auto at = e.find("%H"); at != std::string::npos)
                e.replace(at, 2, adjusted ? "4" : "0");
            expected.push_back(e);
        }
        EXPECT_EQ(presetCalls(), expected) << name;
        // The log is emptied so that an order found afterwards can only come from the repeated
        // pass.
        controller->clear();
        screen->updateButtonVisibility();
        EXPECT_TRUE(presetCalls().empty()) << name << ": applied again without a change";
        // The fixture and the delegate both hold the screen, so both let go before the next row
        // sets up another device.
        screen.reset();
        delegate->m_screen.reset();
    }
}

// On the iPhone1,2 the rule of ordering only on a change does not hold: two passes give two equal
// orders. Without AVFoundation there is no order, even on a device that has its own rows in the
// table.
TEST_F(VisibilityTest, OldDeviceGetsPhotoOnEveryCallAndNoSessionNothing)
{
    configure("iPhone1,2");
    x->setAVFoundationAvailable(true);
    makeFullScreen();
    screen->updateButtonVisibility();
    screen->updateButtonVisibility();
    EXPECT_EQ(presetCalls(), (std::vector<std::string> { "setSessionPreset:Photo,0", "setSessionPreset:Photo,0" }));

    configure("iPhone4,1");
    x->setAVFoundationAvailable(false);
    // The log is not cleared between the two halves, so the last check relies on makeFullScreen()
    // starting with an empty one.
    makeFullScreen();
    screen->updateButtonVisibility();
    EXPECT_TRUE(presetCalls().empty());
}

TEST_F(VisibilityTest, TheRowFadesByItsMarks)
{
    x->setSetting(true, "whiteBalanceVisible");
    makeFullScreen();
    auto* wb = screen->whiteBalanceExpandy();
    auto* toggle = screen->cameraToggleExpandy();
    auto* flash = screen->flashExpandy();
    screen->updateButtonVisibility();
    // Collapsed: marked, then everything fades to 0 and is hidden at the end.
    EXPECT_FALSE(wb->isHidden());
    // Already the end value, although the fade has only begun.
    EXPECT_EQ(wb->alpha(), 0);
    mainLoop.advance(0.29);
    EXPECT_FALSE(wb->isHidden());
    // 0.29 and 0.02 make 0.31, just past the end of the fade.
    mainLoop.advance(0.02);
    EXPECT_TRUE(wb->isHidden());
    EXPECT_TRUE(toggle->isHidden());
    EXPECT_TRUE(flash->isHidden());

    // Expanded: the marks of 0.01 turn into 1.
    screen->showExpandiesAction();
    EXPECT_TRUE(screen->expandiesVisible());
    EXPECT_EQ(wb->alpha(), 1);
    mainLoop.advance(0.31);
    for (auto* button : { wb, toggle, flash }) {
        EXPECT_FALSE(button->isHidden());
        EXPECT_EQ(button->alpha(), 1);
    }
    // A button at rest at another alpha is no mark: it keeps it.
    toggle->setAlpha(0.5);
    // 0.5 is neither of the two marks, so the pass and its fade must leave it alone.
    screen->updateButtonVisibility();
    mainLoop.advance(0.31);
    EXPECT_EQ(toggle->alpha(), 0.5);

    // A button that must go gets 0.99, then 0 and hidden.
    x->setSetting(false, "whiteBalanceVisible");
    screen->updateButtonVisibility();
    EXPECT_EQ(wb->alpha(), 0);
    // Still there while it fades; hiding it now would cut the fade off.
    EXPECT_FALSE(wb->isHidden());
    mainLoop.advance(0.31);
    EXPECT_TRUE(wb->isHidden());

    // Collapsing hides the whole row, the flash included.
    screen->showExpandiesAction();
    mainLoop.advance(0.31);
    for (auto* button : { wb, toggle, flash })
        EXPECT_TRUE(button->isHidden());
    // The button that opens the row has to stay, as the row could not be brought back without it.
    EXPECT_FALSE(screen->showExpandy()->isHidden());
}

// Repeats the removal of a button with animations off. The alpha then reaches 0 within the pass,
// but the hiding still arrives through the main loop.
TEST_F(VisibilityTest, MarksAreSetBeforeTheFade)
{
    x->setSetting(true, "whiteBalanceVisible");
    makeFullScreen();
    screen->showExpandiesAction();
    mainLoop.advance(0.31);
    auto* wb = screen->whiteBalanceExpandy();
    // Without animations the marks themselves can be read.
    ui::ViewAnimation::setAnimationsEnabled(false);
    x->setSetting(false, "whiteBalanceVisible");
    // The setting and the camera both say no here, so neither gives a reason to keep the button.
    controller->whiteBalance = false;
    screen->updateButtonVisibility();
    // The switch applies to all views, so it is turned on again before anything is checked.
    ui::ViewAnimation::setAnimationsEnabled(true);
    EXPECT_EQ(wb->alpha(), 0); // the fade ran at once from 0.99
    // No time passes, but work that is already due runs, including the end of the fade that hides
    // the button.
    mainLoop.advance(0);
    EXPECT_TRUE(wb->isHidden());
}

// Follows what the pass does besides showing and hiding: a feature whose control goes away is also
// put back to its resting value, so no lock or zoom stays on without a control to undo it.
TEST_F(VisibilityTest, AvailabilitySideEffects)
{
    x->setSetting(true, "brightnessVisible");
    x->setSetting(true, "zoomSliderVisible");
    makeFullScreen();
    screen->showExpandiesAction();
    mainLoop.advance(0.31);

    // Turning the focus lock's button off releases the lock.
    x->setSetting(false, "focusLockVisible");
    // Only the release caused by this pass should be counted.
    controller->clear();
    screen->updateButtonVisibility();
    EXPECT_EQ(controller->count("focusLockChange:NO"), 1);
    EXPECT_FALSE(screen->focusLockMode());

    // Video resets the adjustments at once and the strobe speed.
    screen->setBrightness(3);
    // 9 differs from the starting speed of 4, so the reset in video mode can be seen.
    screen->setStroboSpeed(9);
    ASSERT_NE(screen->videoModeSwitch(), nullptr);
    screen->videoModeSwitch()->setOn(true);
    screen->switchVideoAction2();
    screen->updateButtonVisibility();
    // Read before the clock moves: the values are reset within the calls, not at the end of a
    // fade.
    EXPECT_EQ(screen->brightness(), 0);
    EXPECT_EQ(screen->stroboSpeed(), 4);

    // While recording the camera toggle fades out.
    mainLoop.advance(0.31);
    // Video mode alone keeps the toggle; only the recording takes it away.
    auto* toggle = screen->cameraToggleExpandy();
    EXPECT_FALSE(toggle->isHidden());
    // No recording is ordered here. The visible background of the time display is enough for the
    // pass to treat the screen as recording.
    screen->videoTimeBgImageView()->setHidden(false);
    screen->updateButtonVisibility();
    mainLoop.advance(0.31);
    EXPECT_TRUE(toggle->isHidden());

    // The zoom slider: shown by its setting, and back at 1 when turned off.
    EXPECT_FALSE(screen->zoomSlider()->isHidden());
    // Away from 1, so that the return to 1 is a real change.
    screen->zoomSlider()->setValue(2.5);
    x->setSetting(false, "zoomSliderVisible");
    screen->updateButtonVisibility();
    EXPECT_EQ(screen->zoomSlider()->value(), 1);
    // Unlike the buttons of the row, the slider and its background are hidden without a fade, so
    // the clock need not move.
    EXPECT_TRUE(screen->zoomSlider()->isHidden());
    EXPECT_TRUE(screen->zoomSliderBgImageView()->isHidden());
}

// A screen that is out of the window must not touch the camera. The log is cleared after the
// removal, so that only the pass itself is judged.
TEST_F(VisibilityTest, NothingChangesWithoutASuperview)
{
    makeFullScreen();
    screen->removeFromSuperview();
    controller->clear();
    screen->updateButtonVisibility();
    EXPECT_TRUE(controller->calls.empty());
}

// Called from a worker, the pass does none of its work there but posts itself to the main loop.
// The log is therefore still empty after the join and fills when the loop runs.
TEST_F(VisibilityTest, AnotherThreadHandsOverBeforeLooking)
{
    makeFullScreen();
    controller->clear();
    std::thread worker([&] { screen->updateButtonVisibility(); });
    // The log is read only after the worker has ended, so the two threads never use it at the same
    // time.
    worker.join();
    EXPECT_TRUE(controller->calls.empty());
    mainLoop.advance(0);
    EXPECT_FALSE(controller->calls.empty());
}

// Checks the parts of the pass that simply follow a setting, in both directions for the grid, the
// big button and the flag that keeps the exposure box.
TEST_F(VisibilityTest, GridBigButtonAndBoxes)
{
    x->setSetting(true, "grid");
    x->setSetting(true, "fullScreenShootButton");
    x->setSetting(true, "exposureBoxVisible");
    x->setSetting(false, "focusBoxVisible");
    makeFullScreen();
    controller->clear();
    screen->updateButtonVisibility();
    EXPECT_FALSE(screen->gridImageView()->isHidden());
    EXPECT_FALSE(screen->bigButtonImageView()->isHidden());
    EXPECT_TRUE(controller->dontHideExposureBox());
    // The two box settings are opposed on purpose, so a mix-up of exposure and focus would be
    // noticed.
    EXPECT_EQ(controller->count("showExposureBox"), 1);
    EXPECT_EQ(controller->count("hideFocusBox"), 1);
    // The pass also tells the controller about the layout, once and with orientation 0.
    EXPECT_EQ(controller->count("rotationDidEnd:0"), 1);
    // The root view comes last in the window, over the screen's controls.
    auto const& subviews = delegate->m_window->subviews();
    // The last subview is the one drawn on top.
    EXPECT_EQ(subviews.back().get(), delegate->m_root->view().get());

    x->setSetting(false, "grid");
    x->setSetting(false, "fullScreenShootButton");
    screen->updateButtonVisibility();
    EXPECT_TRUE(screen->gridImageView()->isHidden());
    EXPECT_TRUE(screen->bigButtonImageView()->isHidden());
    EXPECT_FALSE(controller->dontHideExposureBox());
}

// -- Layout. --

class LayoutTest : public ScreenTest { };

// The two 90 point buttons leave 320 - 180 = 140 points, shared equally by three gaps of 46.67.
// The second button starts at 2 * 46.67 + 90 = 183.33. The tolerance is too small for positions
// rounded to whole points.
TEST_F(LayoutTest, AcceptAndCancelInTrueThirds)
{
    makeFullScreen();
    screen->updateCancelAcceptExpandy();
    EXPECT_NEAR(screen->acceptExpandy()->getFixedFrame().origin.x, 46.67, 0.005);
    EXPECT_NEAR(screen->cancelExpandy()->getFixedFrame().origin.x, 183.33, 0.005);
    EXPECT_EQ(screen->acceptExpandy()->getFixedFrame().origin.y, 8);
    EXPECT_EQ(screen->bottomSliderView()->frame(), (Rect { 0, 360, 320, 54 }));

    // Face up lays them out as in portrait.
    ui::DeviceOrientation::current().setOrientation(ui::Orientation::FaceUp);
    screen->updateCancelAcceptExpandy();
    EXPECT_NEAR(screen->acceptExpandy()->getFixedFrame().origin.x, 46.67, 0.005);

    // The flag changes how the interface turns, but in portrait the same thirds must come out.
    configure("iPhone4,1", true);
    makeFullScreen();
    screen->updateCancelAcceptExpandy();
    EXPECT_NEAR(screen->acceptExpandy()->getFixedFrame().origin.x, 46.67, 0.005);
    EXPECT_NEAR(screen->cancelExpandy()->getFixedFrame().origin.x, 183.33, 0.005);
}

// With a fixed interface the window keeps its portrait coordinates, so the controls are turned
// inside it.
TEST_F(LayoutTest, FixedInterfaceTurnsAcceptCancelAndStripWithTheDevice)
{
    makeFullScreen();
    // gl = (480 - 54 - 180) / 3 = 82.
    ui::DeviceOrientation::current().setOrientation(ui::Orientation::LandscapeRight);
    screen->updateCancelAcceptExpandy();
    // The b of a rotation is the sine of its angle, so -1 is a quarter turn.
    EXPECT_NEAR(screen->acceptExpandy()->transform().b, -1, 1e-9);
    // Width and height have changed places. The right edge is at 256 + 54 = 310, which leaves 10
    // points to the side of the screen, the same gap as at the top when upside down.
    EXPECT_EQ(screen->bottomSliderView()->frame(), (Rect { 256, 54, 54, 320 }));
    ui::DeviceOrientation::current().setOrientation(ui::Orientation::PortraitUpsideDown);
    screen->updateCancelAcceptExpandy();
    EXPECT_EQ(screen->bottomSliderView()->frame(), (Rect { 0, 10, 320, 54 }));
}

// Checks the slider's frame before the turn together with the turn itself. On the iPhone2,1 in
// landscape the width of 125 is odd, and there the turn carries a shift of half a point.
TEST_F(LayoutTest, ZoomSliderOnThreeAndAHalfInchScreens)
{
    struct Case {
        char const* model;
        ui::Orientation orientation;
        Rect upright;
        double tx, ty;
    };
    for (auto const& c : std::initializer_list<Case> {
             { "iPhone2,1", ui::Orientation::LandscapeLeft, { 399, 137, 125, 40 }, 0.5, -0.5 },
             { "iPhone4,1", ui::Orientation::LandscapeLeft, { 397, 136, 128, 40 }, 0, 0 },
             { "iPhone2,1", ui::Orientation::Portrait, { 191, 215, 220, 40 }, 0, 0 },
             { "iPhone4,1", ui::Orientation::Portrait, { 189, 215, 224, 40 }, 0, 0 },
         }) {
        configure(c.model, true);
        makeFullScreen();
        turn(c.orientation);
        screen->rotationDidEnd(int(c.orientation));
        auto* slider = screen->zoomSlider();
        auto const t = slider->transform();
        // The frame set before the turn: its size is the bounds, its centre stays (shifted by the
        // translation of the turn).
        EXPECT_EQ(slider->bounds().size, c.upright.size) << c.model;
        // Bounds and centre are compared because the frame of a turned view is the box around it.
        // In the third row the centre is (301, 235), so the turned slider covers 281 to 321 across
        // and 125 to 345 down.
        geometry::Point const centre { c.upright.origin.x + c.upright.size.width / 2,
            c.upright.origin.y + c.upright.size.height / 2 };
        EXPECT_EQ(slider->center(), centre) << c.model;
        // The slider is a horizontal control that stands upright at the screen's edge, so it has a
        // quarter turn in portrait as well.
        EXPECT_NEAR(t.b, -1, 1e-9) << c.model;
        EXPECT_NEAR(t.tx, c.tx, 1e-9) << c.model;
        EXPECT_NEAR(t.ty, c.ty, 1e-9) << c.model;
    }
}

// In portrait the toolbar is 568 wide and starts at -124, which centres it on the 320 points: -124
// + 284 = 160. It ends at 426 + 142 = 568, the bottom of the screen. The folder line sits right on
// it in both directions: 386 + 40 = 426 and 226 + 40 = 266.
TEST_F(LayoutTest, FourInchTable)
{
    configure("iPhone5,1", true);
    makeFullScreen();
    // Portrait.
    EXPECT_EQ(screen->toolbarBg()->frame(), (Rect { -124, 426, 568, 142 }));
    EXPECT_EQ(screen->takePictureButton()->frame().origin.y, 470);
    EXPECT_EQ(screen->thumbnailImageView()->frame().origin.y, 480);
    EXPECT_EQ(screen->camModesPopoverImageView()->frame().origin.y, 253);
    EXPECT_EQ(screen->stabilizerView()->frame().origin.y, 396);
    EXPECT_EQ(screen->zoomSliderBgImageView()->frame(), (Rect { 289, 93, 24, 284 }));
    EXPECT_EQ(screen->zoomPlusButton()->frame(), (Rect { 280, 88, 40, 40 }));
    EXPECT_EQ(screen->zoomMinusButton()->frame(), (Rect { 280, 342, 40, 40 }));
    EXPECT_EQ(screen->folderInfoView()->frame(), (Rect { 0, 386, 320, 40 }));
    EXPECT_EQ(screen->videoTimeBgImageView()->frame(), (Rect { 224, 10, 92, 54 }));

    // Landscape: the screen is turned by the root view controller.
    turn(ui::Orientation::LandscapeLeft);
    // The test plays the root view controller's part. The new size must be set before
    // rotationDidEnd(), which lays the controls out for it.
    screen->setFrame({ 0, 0, 568, 320 });
    screen->rotationDidEnd(3);
    // In landscape the bar is only 54 high, so it starts at 320 - 54 = 266.
    EXPECT_EQ(screen->getBottomToolbarHeight(), 54);
    EXPECT_EQ(screen->toolbarBg()->frame(), (Rect { 0, 266, 568, 54 }));
    EXPECT_EQ(screen->takePictureButton()->frame().origin.y, 266);
    EXPECT_EQ(screen->thumbnailImageView()->frame().origin.y, 276);
    EXPECT_EQ(screen->camModesPopoverImageView()->frame().origin.y, 49);
    EXPECT_EQ(screen->stabilizerView()->frame().origin.y, 236);
    EXPECT_EQ(screen->zoomSliderBgImageView()->frame(), (Rect { 537, 65, 24, 180 }));
    EXPECT_EQ(screen->zoomPlusButton()->frame(), (Rect { 528, 60, 40, 40 }));
    EXPECT_EQ(screen->zoomMinusButton()->frame(), (Rect { 528, 215, 40, 40 }));
    EXPECT_EQ(screen->folderInfoView()->frame(), (Rect { 0, 226, 568, 40 }));
    EXPECT_EQ(screen->videoTimeBgImageView()->frame(), (Rect { 466, 4, 92, 54 }));
}

// The frames are noted before the turn and compared afterwards, so the test does not depend on
// their actual numbers. Both boxes are reset once, and the slider still has its quarter turn.
TEST_F(LayoutTest, FixedThreeAndAHalfInchMovesNothingButTheBoxesAndTheSlider)
{
    makeFullScreen();
    auto const toolbar = screen->toolbarBg()->frame();
    auto const video = screen->videoTimeBgImageView()->frame();
    controller->clear();
    turn(ui::Orientation::LandscapeRight);
    screen->rotationDidEnd(4);
    EXPECT_EQ(screen->toolbarBg()->frame(), toolbar);
    EXPECT_EQ(screen->videoTimeBgImageView()->frame(), video);
    EXPECT_EQ(controller->count("resetExpose"), 1);
    EXPECT_EQ(controller->count("resetFocus"), 1);
    EXPECT_NEAR(screen->zoomSlider()->transform().b, -1, 1e-9);
}

// The grid covers the picture, not the whole screen. Upright, 320 points of width give a height of
// 426 at 4:3, beginning at 0 or, upside down, after 54. Sideways the width is 320 - 54 = 266: with
// panscan it fills all 480 points, without it the height is 354, centred by (480 - 354) / 2 = 63.
TEST_F(LayoutTest, GridTable)
{
    struct Case {
        ui::Orientation orientation;
        bool panscan;
        Rect frame;
        char const* picture;
    };
    configure("iPhone4,1", true);
    makeFullScreen();
    for (auto const& c : std::initializer_list<Case> {
             { ui::Orientation::Portrait, false, { 0, 0, 320, 426 }, "CamGrid.png" },
             { ui::Orientation::PortraitUpsideDown, false, { 0, 54, 320, 426 }, "CamGrid.png" },
             { ui::Orientation::LandscapeLeft, true, { 54, 0, 266, 480 }, "CamGridHorizontal.png" },
             { ui::Orientation::LandscapeLeft, false, { 54, 63, 266, 354 }, "CamGridHorizontalFit.png" },
             { ui::Orientation::LandscapeRight, true, { 0, 0, 266, 480 }, "CamGridHorizontal.png" },
             { ui::Orientation::LandscapeRight, false, { 0, 63, 266, 354 }, "CamGridHorizontalFit.png" },
         }) {
        x->setSetting(c.panscan, "panscan");
        turn(c.orientation);
        screen->updateGrid();
        EXPECT_EQ(screen->gridImageView()->frame(), c.frame) << int(c.orientation) << c.panscan;
        EXPECT_EQ(screen->gridImageView()->image(), ui::ImageRef::named(c.picture)) << int(c.orientation) << c.panscan;
    }
}

// The frame is asked for right after the turn, with no call of rotationDidEnd() by the test, so it
// has to follow from the orientation itself.
TEST_F(LayoutTest, ThumbnailFrameForTheReturningScreens)
{
    struct Case {
        ui::Orientation orientation;
        Rect frame;
    };
    makeFullScreen();
    for (auto const& c : std::initializer_list<Case> {
             { ui::Orientation::Portrait, { 17, 436, 34, 34 } },
             { ui::Orientation::PortraitUpsideDown, { 269, 470, 34, 34 } },
             { ui::Orientation::LandscapeLeft, { 436, 276, 34, 34 } },
             { ui::Orientation::LandscapeRight, { 17, 10, 34, 34 } },
         }) {
        turn(c.orientation);
        EXPECT_EQ(screen->getThumbnailFrame(), c.frame) << int(c.orientation);
    }
    configure("iPhone4,1", true);
    makeFullScreen();
    turn(ui::Orientation::LandscapeLeft);
    // With the flag set there is nothing to convert: the answer is the thumbnail view's own frame.
    EXPECT_EQ(screen->getThumbnailFrame(), screen->thumbnailImageView()->frame());
}

// Leaves the camera with a zoom set and the gate closed, turns the device meanwhile and comes
// back. The screen must return in the new orientation, at zoom 1 and ready to shoot.
TEST_F(LayoutTest, ReturningToTheCamera)
{
    configure("iPhone4,1", true);
    makeFullScreen();
    screen->zoomSlider()->setValue(2.0);
    screen->disableShooting();
    screen->removeAllViews();
    // While the camera is away the screen must not receive accelerometer values; readdAllViews()
    // signs it up again.
    EXPECT_EQ(ui::Accelerometer::shared().delegate(), nullptr);
    turn(ui::Orientation::LandscapeRight);
    screen->readdAllViews();
    // The cast gives the address of the delegate part of the screen, which can differ from the
    // address of the screen object.
    EXPECT_EQ(ui::Accelerometer::shared().delegate().get(), static_cast<ui::AccelerometerDelegate*>(screen.get()));
    // The device turned while the views were away, so the size has to be taken from the
    // orientation on return.
    EXPECT_EQ(screen->frame(), (Rect { 0, 0, 480, 320 }));
    EXPECT_EQ(screen->zoomSlider()->value(), 1.0);
    EXPECT_TRUE(screen->shootingEnabled());
    // The folder line is looked at a second later, when the delayed steps of the return have had
    // their time.
    mainLoop.advance(1.0);
    EXPECT_FALSE(screen->folderInfoView()->isHidden());
}

// The horizon is hidden and the rotating flag set as soon as the turn is announced; the flag stays
// until rotationDidEnd().
TEST_F(LayoutTest, RotationWillStartHidesTheHorizon)
{
    makeFullScreen();
    screen->rotationWillStart(3);
    EXPECT_TRUE(screen->isRotating());
    EXPECT_TRUE(screen->horizonImageView()->isHidden());
    EXPECT_TRUE(screen->horizonBgImageView()->isHidden());
    screen->rotationDidEnd(3);
    EXPECT_FALSE(screen->isRotating());
}

} // namespace
