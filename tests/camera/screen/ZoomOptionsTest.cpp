// The zoom controls and the top row's options, on the virtual clock.
#include "tests/camera/screen/OptionsFixture.h"

#include "kit/ExpandyButton.h"
#include "kit/UIVideoSwitch.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Slider.h"
#include "platform/ui/Touch.h"

namespace testing_support::screen {
namespace {

// The zoom tests build the camera screen with makeCam, call the screen's touch actions by hand and
// move mainLoop's virtual clock to run the timed steps and fades. Results are read from three
// places: the slider's value, the factors recorded in cam->zooms and the spinner readout on x. A
// test has to call makeCam before it touches screen, and has to advance the clock before a timed
// effect can be seen.
class ZoomTest : public Cam2Test {
protected:
    void toVideo(bool on)
    {
        // The action is called by hand after the switch is set, because it reads the new state.
        // The second on the clock then lets the mode change finish before a test goes on.
        screen->videoModeSwitch()->setOn(on);
        screen->switchVideoAction();
        mainLoop.advance(1);
    }
    std::string readout() const
    {
        // Without a spinner label the result is an empty string, so a comparison such as "x5.0"
        // fails normally instead of dereferencing null.
        auto* label = x->spinnerLabelForTesting();
        return label ? label->text() : "";
    }
    // A press on a button as the button's events carry it: the finger at x in the button's space.
    ui::Event pressAt(ui::Button& button, double fingerX)
    {
        // fingerX may lie outside the button: 30 - 100 = -70 is a finger 70 points left of its
        // edge. The point leaves the button's space here because the touch is built with the
        // window and a converted location.
        auto location = button.convertPointToView({ fingerX, 20 }, nullptr);
        // shared_from_this needs the button to be owned by a shared_ptr already, as the screen's
        // own buttons are.
        auto touch = std::make_shared<ui::Touch>(handOff->m_window.get(), button.shared_from_this(), location, 1, 0);
        return ui::Event(ui::TouchSet { touch }, 0);
    }
};

TEST_F(ZoomTest, PlusHeldFrom498EndsAtFiveAtTwoAndAHalfPerSecond)
{
    makeCam();
    // The step at the press is 0.05, so 4.98 would become 5.03; the value has to stop at 5.0. The
    // 0.1 s that follows is time for more steps, which must not push past the limit either.
    screen->zoomSlider()->setValue(4.98);
    screen->zoomPlusActionDown(*screen->zoomPlusButton(), nullptr);
    mainLoop.advance(0.1);
    EXPECT_DOUBLE_EQ(screen->zoomSlider()->value(), 5.0);
    EXPECT_FLOAT_EQ(cam->zooms.back(), 5.0f);
    EXPECT_EQ(readout(), "x5.0");
    EXPECT_TRUE(x->isSpinnerAnimating());
    screen->zoomPlusActionUp();

    // From 1.0: one step at the press and one every 0.02 s.
    screen->zoomSlider()->setValue(1.0);
    // Two seconds let the first press's chain and readout run out, so nothing of it is counted in
    // the next measurement.
    mainLoop.advance(2);
    screen->zoomPlusActionDown(*screen->zoomPlusButton(), nullptr);
    // Stopping just short of 0.4 s leaves out the step due at that instant. The press gives 1 step
    // and 0.02 s to 0.38 s give 19, so 20 steps of 0.05 take 1.0 to 2.0.
    mainLoop.advance(0.4 - 1e-6);
    EXPECT_NEAR(screen->zoomSlider()->value(), 1.0 + 0.05 * 20, 1e-4);
    screen->zoomPlusActionUp();
    // A step already queued at the release gets time to come due before the resting value is
    // recorded.
    mainLoop.advance(0.1);
    double const held = screen->zoomSlider()->value();
    mainLoop.advance(0.5);
    EXPECT_DOUBLE_EQ(screen->zoomSlider()->value(), held) << "the chain ends with the release";
}

TEST_F(ZoomTest, InVideoTheFingerSetsTheSpeed)
{
    makeCam();
    // The mode has to change before the press, since the same button steps by a fixed 0.05 in
    // photo mode and follows the finger in video.
    toVideo(true);
    ASSERT_TRUE(screen->video());
    screen->zoomSlider()->setValue(2.0);
    auto& plus = *screen->zoomPlusButton();
    // This press at x = 30 is the origin from which the later drags are measured.
    auto down = pressAt(plus, 30);
    screen->zoomPlusActionDown(plus, &down);
    mainLoop.advance(0.2);
    EXPECT_DOUBLE_EQ(screen->zoomSlider()->value(), 2.0) << "a still finger moves nothing";
    EXPECT_EQ(readout(), "x2.0");
    EXPECT_FALSE(screen->zoomSpeedInfoView()->isHidden());

    // 100 points left of the press: 80 beyond the 20-point dead band give 80 / 4000 = 0.02 a step.
    auto drag = pressAt(plus, 30 - 100);
    screen->zoomPlusActionDrag(plus, &drag);
    // The value is taken after the drag is reported, so the ten step times that follow are
    // measured at the new speed alone.
    double const before = screen->zoomSlider()->value();
    mainLoop.advance(0.02 * 10);
    double const moved = screen->zoomSlider()->value() - before;
    EXPECT_NEAR(moved / 0.02, std::round(moved / 0.02), 1e-3) << "whole steps of 0.02";
    // Ten steps of 0.02 make 0.2. The tolerance is one step plus rounding, because the running
    // chain's ticks need not line up with the moment of the drag.
    EXPECT_NEAR(moved, 0.02 * 10, 0.0201);
    // x = 60 is 30 points right of the press, the direction that gives the plus button no speed.
    auto right = pressAt(plus, 60);
    screen->zoomPlusActionDrag(plus, &right);
    double const stopped = screen->zoomSlider()->value();
    mainLoop.advance(0.2);
    // One more step of 0.02 is tolerated after the stop.
    EXPECT_NEAR(screen->zoomSlider()->value(), stopped, 0.021) << "moving right stops it";
    screen->zoomPlusActionUp();
}

TEST_F(ZoomTest, SliderTouchShowsTheReadoutWithoutSendingAFactor)
{
    makeCam();
    // Factors sent while the screen was set up are dropped, so an empty list later means that the
    // touch itself sent none.
    cam->zooms.clear();
    screen->zoomSlider()->setValue(3.4);
    screen->zoomActionDown();
    EXPECT_TRUE(cam->zooms.empty());
    EXPECT_EQ(readout(), "x3.4");
    EXPECT_TRUE(x->isSpinnerAnimating());
    // 1.9 s and then 0.2 s bracket the 2 s limit: at 1.9 s the readout is still up, at 2.1 s it
    // has begun to go, without any lift in between.
    mainLoop.advance(1.9);
    EXPECT_TRUE(x->isSpinnerAnimating());
    mainLoop.advance(0.2);
    EXPECT_FALSE(x->isSpinnerAnimating()) << "hidden 2 s after the touch while the finger stays";

    // The first readout finishes fading here, so the second touch starts from a hidden one.
    mainLoop.advance(2);
    screen->zoomActionDown();
    // No time passes between touch and lift, so the fade has to start in the lift itself. The plus
    // button differs: its readout stays for a tenth of a second after release.
    screen->zoomActionUp();
    EXPECT_FALSE(x->isSpinnerAnimating()) << "fading at the lift";
    EXPECT_TRUE(cam->zooms.empty());
}

TEST_F(ZoomTest, ReleaseFadesAfterATenthAndTheFade)
{
    makeCam();
    screen->zoomPlusActionDown(*screen->zoomPlusButton(), nullptr);
    mainLoop.advance(0.05);
    screen->zoomPlusActionUp();
    // 0.09 s and then 0.02 s bracket the 0.1 s delay after the release. isSpinnerAnimating turns
    // false when the fade starts, while the panel counts as hidden only once the fade is over.
    mainLoop.advance(0.09);
    EXPECT_TRUE(x->isSpinnerAnimating());
    mainLoop.advance(0.02);
    EXPECT_FALSE(x->isSpinnerAnimating());
    EXPECT_FALSE(x->spinnerPanelForTesting()->isHidden()) << "still fading";
    mainLoop.advance(1.1);
    EXPECT_TRUE(x->spinnerPanelForTesting()->isHidden());
}

// A release and a press within one step: the step left pending must not run beside the new chain.
TEST_F(ZoomTest, QuickReleaseAndPressKeepsOneChain)
{
    makeCam();
    screen->zoomSlider()->setValue(1.0);
    screen->zoomPlusActionDown(*screen->zoomPlusButton(), nullptr);
    // 0.005 s is shorter than the 0.02 s between steps, so the first press's next step is still
    // queued when the second press comes.
    mainLoop.advance(0.005);
    screen->zoomPlusActionUp();
    screen->zoomPlusActionDown(*screen->zoomPlusButton(), nullptr);
    // Read after the second press, so the immediate steps of both presses are already in the
    // starting value and only timed steps are counted.
    double const start = screen->zoomSlider()->value();
    // Steps at 0.02 s, 0.04 s, ... after the press: nine before 0.2 s, not eighteen.
    mainLoop.advance(0.2 - 1e-6);
    EXPECT_NEAR(screen->zoomSlider()->value() - start, 0.05 * 9, 1e-4);
    screen->zoomPlusActionUp();
}

// -- Options. --

class OptionsTest : public Cam2Test {
protected:
    void toVideo(bool on)
    {
        screen->videoModeSwitch()->setOn(on);
        screen->switchVideoAction();
        mainLoop.advance(1);
    }
    // A tap on a stepper's item: a change of the chosen item reports itself; the same item again
    // reports as a tap does.
    static void choose(kit::ExpandyButton* button, int item)
    {
        if (button->selectedItem() != item)
            button->setSelectedItem(item);
        else
            button->sendActionsForControlEvents(ui::ControlEvent::ValueChanged);
    }
};

TEST_F(OptionsTest, StepperTable)
{
    makeCam();
    struct Case {
        int start, item, value;
        char const* label;
    };
    auto* button = screen->brightnessExpandy();
    ASSERT_NE(button, nullptr);
    // Item 3 raises the value, item 2 lowers it, item 1 resets it to 0 and item 0 leaves it alone.
    // The range ends at 5 and -5, so 5 with item 3 stays 5. Positive values carry a plus sign in
    // the label.
    for (auto c : { Case { 5, 3, 5, "+5" }, Case { 5, 1, 0, "0" }, Case { -4, 2, -5, "-5" }, Case { -5, 2, -5, "-5" },
             Case { 0, 3, 1, "+1" }, Case { 2, 0, 2, "+2" } }) {
        screen->setBrightness(c.start);
        choose(button, c.item);
        EXPECT_EQ(screen->brightness(), c.value) << c.start << " item " << c.item;
        EXPECT_EQ(button->labels().front()->text(), c.label) << c.start << " item " << c.item;
    }
}

TEST_F(OptionsTest, PreviewFollowsTheAdjustments)
{
    makeCam();
    cam->clear();
    choose(screen->contrastExpandy(), 3);
    // Contrast goes from 0 to +1, and the whole list is compared, so one adjustment causes exactly
    // one call.
    EXPECT_EQ(cam->calls, (std::vector<std::string> { "hideAVPreview" }));
    choose(screen->temperatureExpandy(), 2);
    choose(screen->contrastExpandy(), 1);
    EXPECT_EQ(cam->calls.back(), "hideAVPreview") << "temperature is still -1";
    // With contrast already back at 0, this resets the last adjustment, and only then does the
    // preview return.
    choose(screen->temperatureExpandy(), 1);
    EXPECT_EQ(cam->calls.back(), "showAVPreview");
}

TEST_F(OptionsTest, VideoLightBlinkStoresStrobeAndOnStoresTorch)
{
    makeCam();
    toVideo(true);
    ASSERT_TRUE(screen->video());
    auto* light = screen->flashVideoExpandy();
    ASSERT_NE(light, nullptr);
    cam->clear();
    // The video light's items are not stored by their index: item 2 becomes flash mode 4 and item
    // 1 becomes 3. The photo flash below stores the index itself.
    light->setSelectedItem(2); // sends its value-changed action, flashVideoChangeAction
    EXPECT_EQ(x->getSetting("flashMode").intValue(), 4);
    EXPECT_EQ(cam->calls, (std::vector<std::string> { "flashChange:4" }));
    light->setSelectedItem(1);
    EXPECT_EQ(x->getSetting("flashMode").intValue(), 3);
}

TEST_F(OptionsTest, PhotoFlashStoresItsItem)
{
    makeCam();
    cam->clear();
    for (int item : { 2, 3, 0 }) {
        screen->flashExpandy()->setSelectedItem(item);
        screen->flashChangeAction();
        EXPECT_EQ(screen->flashMode(), item);
        EXPECT_EQ(x->getSetting("flashMode").intValue(), item);
        // Just the last call is compared, since changing the item may already have reported once
        // before the explicit action does.
        EXPECT_EQ(cam->calls.back(), "flashChange:" + std::to_string(item));
    }
}

TEST_F(OptionsTest, UnfoldingTheFlashInPortraitCoversOnlyItsRowNeighbours)
{
    // Set before makeCam, so the screen is built with the focus lock among its buttons.
    x->setSetting(true, "focusLockVisible");
    makeCam();
    screen->showExpandiesAction();
    mainLoop.advance(1);
    // These three must be showing first; otherwise finding them hidden after the unfolding would
    // prove nothing.
    ASSERT_FALSE(screen->whiteBalanceExpandy()->isHidden());
    ASSERT_FALSE(screen->cameraToggleExpandy()->isHidden());
    ASSERT_FALSE(screen->focusLockExpandy()->isHidden());
    screen->flashShowAction();
    mainLoop.advance(0.31);
    EXPECT_TRUE(screen->whiteBalanceExpandy()->isHidden());
    EXPECT_TRUE(screen->cameraToggleExpandy()->isHidden());
    // The covered button ends hidden but with its opacity restored, so clearing the hidden flag is
    // enough to show it again.
    EXPECT_EQ(screen->whiteBalanceExpandy()->alpha(), 1);
    EXPECT_FALSE(screen->focusLockExpandy()->isHidden()) << "the locks keep their column";

    cam->whiteBalance = false; // white balance is no longer available
    screen->flashHideAction();
    mainLoop.advance(0.31);
    // Folding works out visibility afresh instead of restoring what was showing before, so the
    // button whose feature went away stays hidden.
    EXPECT_TRUE(screen->whiteBalanceExpandy()->isHidden());
    EXPECT_FALSE(screen->cameraToggleExpandy()->isHidden());
    EXPECT_EQ(screen->cameraToggleExpandy()->alpha(), 1);
}

TEST_F(OptionsTest, UnfoldingInTurnedLandscapeCoversTheLocksToo)
{
    setUpFor("iPhone4,1", true);
    x->setSetting(true, "focusLockVisible");
    makeCam();
    // The turn and the end of the rotation are reported separately, and both come before the row
    // is opened so that it is laid out for landscape.
    turn(ui::Orientation::LandscapeRight);
    screen->rotationDidEnd(x->getOrientation());
    screen->showExpandiesAction();
    mainLoop.advance(1);
    ASSERT_EQ(x->getOrientation(), 4);
    ASSERT_FALSE(screen->focusLockExpandy()->isHidden());
    screen->flashShowAction();
    mainLoop.advance(0.31);
    EXPECT_TRUE(screen->focusLockExpandy()->isHidden());
    EXPECT_TRUE(screen->whiteBalanceExpandy()->isHidden());
}

TEST_F(OptionsTest, FocusLockTwiceEndsUnlocked)
{
    x->setSetting(true, "focusLockVisible");
    x->setSetting(true, "exposureLockVisible");
    makeCam();
    cam->clear();
    screen->focusLockChangeAction();
    EXPECT_TRUE(screen->focusLockMode());
    EXPECT_EQ(screen->focusLockExpandy()->titleImageView()->image(), ui::ImageRef::named("CamFocusLocked.png"));
    screen->focusLockChangeAction();
    EXPECT_FALSE(screen->focusLockMode());
    EXPECT_EQ(screen->focusLockExpandy()->titleImageView()->image(), ui::ImageRef::named("CamFocusAuto.png"));
    auto const& calls = cam->calls;
    // Entries are counted because other calls may lie between the two changes; the second change
    // must not send YES again.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "focusLockChange:YES"), 1);
    EXPECT_EQ(std::find(calls.begin(), calls.end(), "focusLockChange:YES")
            < std::find(calls.begin(), calls.end(), "focusLockChange:NO"),
        true);

    // Both locks are on before the reset, so one call has to clear both and put the automatic
    // picture back.
    screen->lockFocus();
    screen->exposureLockChangeAction();
    screen->resetFocusExposureLock();
    EXPECT_FALSE(screen->focusLockMode());
    EXPECT_FALSE(screen->exposureLockMode());
    EXPECT_EQ(screen->exposureLockExpandy()->titleImageView()->image(), ui::ImageRef::named("CamExposureAuto.png"));
}

TEST_F(OptionsTest, AdjustmentsAvailableTruthTable)
{
    // With three adjustments switched off and temperature left on, a single visible one must be
    // enough.
    for (char const* key : { "brightnessVisible", "contrastVisible", "saturationVisible" })
        x->setSetting(false, key);
    x->setSetting(true, "temperatureVisible");
    makeCam();
    struct Case {
        char const* mode;
        // A member function pointer lets the table run the screen's real mode actions; the rows
        // run in order on one screen, so each starts from the mode before it.
        void (CamInterfaceView::*change)();
        bool expected;
    };
    for (auto c : { Case { "burst", &CamInterfaceView::changeModeToBurstAction, true },
             Case { "HDR", &CamInterfaceView::changeModeToHDRAction, true },
             Case { "slow shutter", &CamInterfaceView::changeModeToSlowShutterAction, false },
             Case { "normal", &CamInterfaceView::changeModeToNormalAction, true } }) {
        (screen.get()->*c.change)();
        mainLoop.advance(1);
        EXPECT_EQ(screen->adjustmentsAvailable(), c.expected) << c.mode;
    }
    toVideo(true);
    EXPECT_FALSE(screen->adjustmentsAvailable()) << "video";
    // Leaving video first makes the hidden temperature setting the sole reason for the last false.
    // The setting takes effect without building the screen again.
    toVideo(false);
    x->setSetting(false, "temperatureVisible");
    EXPECT_FALSE(screen->adjustmentsAvailable()) << "none visible";
}

TEST_F(OptionsTest, NoAdjustmentsBeforeTheThreeGS)
{
    setUpFor("iPhone1,2");
    // The adjustment is made visible, so a false result can come only from the device model.
    x->setSetting(true, "temperatureVisible");
    makeCam();
    EXPECT_FALSE(screen->adjustmentsAvailable());
}

} // namespace
} // namespace testing_support::screen
