// Touches on the preview: taps, box grabs and drags, double taps, the HDR rules and the
// full-screen shutter, on the virtual clock.
#include "tests/camera/screen/OptionsFixture.h"

#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Touch.h"

namespace testing_support::screen {
namespace {

using geometry::Point;

// Shows both boxes in each test, so a tap that misses them normally moves exposure and focus
// together. Tests that need one box alone hide the other themselves.
class TouchesTest : public Cam2Test {
protected:
    // Where resetFocusAndExpose puts both points. Tests compare against it to tell a point that
    // stayed from one that moved.
    Point const centre { 160, 213 };

    void SetUp() override
    {
        Cam2Test::SetUp();
        x->setSetting(true, "exposureBoxVisible");
        x->setSetting(true, "focusBoxVisible");
    }
    ui::Window& window() { return *handOff->m_window; }
    // Returns copies in the order they were made, so the result stays valid when the camera's list
    // is cleared.
    std::vector<Cam2Controller::Tap> tapsOf(std::string const& what) const
    {
        std::vector<Cam2Controller::Tap> out;
        for (auto const& t : cam->taps)
            if (t.what == what)
                out.push_back(t);
        return out;
    }
};

// The grab area is half open on each axis. Around x = 160 it runs from 124, which grabs, up to but
// not including 196: 195 grabs, while 123 and 196 miss.
TEST_F(TouchesTest, HitSquareFromMinus36InclusiveToPlus36Exclusive)
{
    makeCam();
    struct Case {
        Point offset;
        bool grabs;
    };
    for (auto c : { Case { { 35, 0 }, true }, Case { { 36, 0 }, false }, Case { { -36, 0 }, true }, Case { { -37, 0 }, false },
             Case { { 0, 35 }, true }, Case { { 0, 36 }, false }, Case { { 0, -36 }, true } }) {
        // A miss moves the exposure point to the finger, so each pass has to start from the centre
        // again for its offset to mean anything.
        screen->resetFocusAndExpose();
        x->setSetting(false, "focusBoxVisible"); // the exposure box alone
        cam->taps.clear();
        Point const p { centre.x + c.offset.x, centre.y + c.offset.y };
        screen->handleSingleTap(p);
        auto const taps = tapsOf("expose");
        ASSERT_EQ(taps.size(), 1u);
        EXPECT_EQ(screen->exposeBoxDraging(), c.grabs) << c.offset.x << "," << c.offset.y;
        // A grab sends the box's own point without animation, so the box doesn't jump by the
        // finger's offset. A miss sends the finger's point with animation.
        EXPECT_EQ(taps[0].point, c.grabs ? centre : p);
        EXPECT_EQ(taps[0].animate, !c.grabs);
        EXPECT_EQ(screen->exposePoint(), c.grabs ? centre : p);
        window().tap({ 5, 5 }); // ends the touch, and any drag
    }
}

TEST_F(TouchesTest, BothBoxesCentredGrabTheExposureAndReapplyFocus)
{
    makeCam();
    screen->resetFocusAndExpose();
    ASSERT_EQ(screen->exposePoint(), centre);
    ASSERT_EQ(screen->focusPoint(), centre);
    cam->taps.clear();
    auto touch = window().touchDown(centre);
    // Just past the single tap's delay of 0.01 s, so the touch has been acted on while the finger
    // is still down.
    mainLoop.advance(0.02);
    EXPECT_TRUE(screen->exposeBoxDraging());
    EXPECT_FALSE(screen->focusBoxDraging());
    // With both boxes under the finger the exposure box wins the drag. The focus is still sent,
    // second and at its unchanged place.
    ASSERT_EQ(cam->taps.size(), 2u);
    EXPECT_EQ(cam->taps[0].what, "expose");
    EXPECT_EQ(cam->taps[1].what, "focus");
    EXPECT_EQ(cam->taps[1].point, centre);
    // From here the exposure point follows the finger exactly, while focus stays at the centre.
    window().touchMove(touch, { 100, 150 });
    EXPECT_EQ(screen->exposePoint(), (Point { 100, 150 }));
    EXPECT_EQ(screen->focusPoint(), centre);
    window().touchUp(touch);
    EXPECT_FALSE(screen->exposeBoxDraging());
}

TEST_F(TouchesTest, DoubleTapEitherSideOfTheSingleTapsDelay)
{
    makeCam();
    // 80 to the left of the centre and 93 above it, so outside both boxes: a single tap here would
    // move both points.
    Point const p { 80, 120 };
    // The second touch within 0.01 s: the single tap never acts.
    screen->resetFocusAndExpose();
    cam->taps.clear();
    cam->clear();
    window().tap(p, 1);
    // Half of the single tap's delay, so the second touch arrives while the first is still
    // waiting.
    mainLoop.advance(0.005);
    window().tap(p, 2);
    // Far longer than the delay, so a single tap that had not been cancelled would show up in the
    // taps.
    mainLoop.advance(0.2);
    EXPECT_TRUE(cam->taps.empty());
    EXPECT_EQ(cam->count("resetExpose"), 1);
    EXPECT_EQ(cam->count("resetFocus"), 1);

    // Later than 0.01 s: the single tap moved the points before the double tap put them back.
    cam->taps.clear();
    cam->clear();
    // Keeps this pair of taps apart from the one before it.
    mainLoop.advance(1);
    window().tap(p, 1);
    mainLoop.advance(0.02);
    EXPECT_EQ(screen->exposePoint(), p);
    window().tap(p, 2);
    mainLoop.advance(0.2);
    // Both taps come from the first touch, one for exposure and one for focus. The double tap adds
    // none, because it goes through the reset calls.
    EXPECT_EQ(cam->taps.size(), 2u);
    EXPECT_EQ(screen->exposePoint(), centre);
    EXPECT_EQ(screen->focusPoint(), centre);

    // A double tap on the exposure box away from the focus box resets only the exposure.
    screen->resetFocusAndExpose();
    // Hidden for one tap so that the exposure point moves to 60, 60 alone and the two boxes come
    // apart. It is shown again before the double tap, so the missing focus reset is due to
    // position and not to a hidden box.
    x->setSetting(false, "focusBoxVisible");
    screen->handleSingleTap({ 60, 60 }); // the exposure point alone moves there
    window().tap({ 5, 5 });
    x->setSetting(true, "focusBoxVisible");
    cam->clear();
    screen->handleDoubleTap({ 60, 60 });
    EXPECT_EQ(cam->count("resetExpose"), 1);
    EXPECT_EQ(cam->count("resetFocus"), 0);
}

TEST_F(TouchesTest, HdrRules)
{
    makeCam();
    screen->changeModeToHDRAction();
    mainLoop.advance(1);
    ASSERT_TRUE(screen->hdr());
    Point const p { 70, 90 };
    // In HDR a tap sets only one of the two: focus when HDRAutoManual is 0, exposure when it is 1.
    for (auto [manual, exposes, focuses] : { std::tuple { 0, false, true }, std::tuple { 1, true, false } }) {
        x->setSetting(manual, "HDRAutoManual");
        // Back to the centre for each setting, or a point moved in the first pass would still
        // equal p in the second.
        screen->resetFocusAndExpose();
        cam->taps.clear();
        screen->handleSingleTap(p);
        EXPECT_EQ(!tapsOf("expose").empty(), exposes) << "HDRAutoManual " << manual;
        EXPECT_EQ(!tapsOf("focus").empty(), focuses) << "HDRAutoManual " << manual;
        EXPECT_EQ(screen->exposePoint() == p, exposes);
        EXPECT_EQ(screen->focusPoint() == p, focuses);
    }
    // Manual HDR at its first step keeps the areas on a double tap.
    cam->setHdrStep(1);
    cam->clear();
    screen->handleDoubleTap(p);
    EXPECT_EQ(cam->count("resetExpose"), 0);
    cam->setHdrStep(0);
}

TEST_F(TouchesTest, FullScreenShutterPressesAndReleases)
{
    makeCam();
    x->setSetting(true, "fullScreenShootButton");
    // The setting alone doesn't bring up the big button. The update does, and settle lets it
    // finish before the check.
    screen->updateButtonVisibility();
    settle();
    ASSERT_FALSE(screen->bigButtonImageView()->isHidden());
    screen->resetFocusAndExpose();
    cam->clear();
    cam->taps.clear();
    // A touch on the preview, away from the shutter button itself. It must press that button and
    // show its pressed image, yet leave exposure and focus alone.
    auto touch = window().touchDown({ 60, 300 });
    mainLoop.advance(0.02);
    EXPECT_TRUE(screen->takePictureButtonDown());
    EXPECT_EQ(screen->takePictureButton()->backgroundImageForState(ui::ControlState::Normal),
        ui::ImageRef::named("CamButtonTakePicturePressed.png"));
    EXPECT_TRUE(cam->taps.empty()) << "the points stay";
    window().touchUp(touch);
    // The picture is taken on release; until then the button is only held down.
    EXPECT_EQ(cam->count("takePicture"), 1);
    EXPECT_EQ(screen->exposePoint(), centre);
}

TEST_F(TouchesTest, CountdownSurvivesADoubleTap)
{
    makeCam();
    x->setSetting(1, "timerSeconds");
    screen->changeModeToTimerAction();
    mainLoop.advance(1);
    // A whole press is sent to the button directly, down and then up inside, and this starts the
    // countdown.
    screen->takePictureButton()->sendActionsForControlEvents(ui::ControlEvent::TouchDown);
    screen->takePictureButton()->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
    ASSERT_TRUE(screen->isTimerRunning());
    // Clears the calls made so far, so the counts below cover only what happens during the
    // countdown.
    cam->clear();
    window().tap({ 80, 120 }, 1);
    mainLoop.advance(0.005);
    window().tap({ 80, 120 }, 2);
    mainLoop.advance(0.2);
    EXPECT_EQ(cam->count("resetExpose"), 1);
    EXPECT_TRUE(screen->isTimerRunning());
    // Long enough for the countdown to run out. Exactly one picture shows it was neither cancelled
    // nor started twice by the taps.
    mainLoop.advance(6);
    EXPECT_EQ(cam->count("takePicture"), 1) << "the countdown went on";
}

TEST_F(TouchesTest, TwoFingersDoNothing)
{
    makeCam();
    screen->resetFocusAndExpose();
    cam->taps.clear();
    cam->clear();
    auto first = window().touchDown({ 80, 120 });
    auto second = window().touchDown({ 200, 300 });
    mainLoop.advance(0.2);
    window().touchUp(first);
    window().touchUp(second);
    mainLoop.advance(0.2);
    // Two outcomes are accepted: no taps at all, or the exposure and focus pair at the first
    // finger's place.
    EXPECT_TRUE(cam->taps.empty() || (cam->taps.size() == 2 && cam->taps[0].point == (Point { 80, 120 })))
        << "only the first finger, while it was alone, may tap";
    // The second finger's place must not become the focus point in either case.
    EXPECT_EQ(screen->focusPoint() == (Point { 200, 300 }), false);
}

TEST_F(TouchesTest, TouchesOnTheToolbarAreNotPreviewTaps)
{
    makeCam();
    cam->taps.clear();
    // An empty set of touches must be taken without a tap, so touchesBegan can't count on there
    // being a first touch.
    screen->touchesBegan({}, ui::Event({}, 0));
    auto touch = window().touchDown({ 30, 440 });
    mainLoop.advance(0.05);
    window().touchUp(touch);
    EXPECT_TRUE(cam->taps.empty());
}

} // namespace
} // namespace testing_support::screen
