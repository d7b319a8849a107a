// The horizon, its calibration and the steadiness test, from injected accelerometer samples.
#include "tests/camera/screen/OptionsFixture.h"

#include <limits>

#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace testing_support::screen {
namespace {

// Checks how the screen turns accelerometer samples into the width of the steadiness bar, the
// horizon angle and the calibration offsets. Samples reach it either by direct calls or through
// the shared accelerometer, where a test sets a tilt or a sequence and then lets a number of
// samples arrive. A held tilt stays in force until another replaces it, so the order of these
// calls matters. Stored offsets are set before makeCam wherever a test expects the new screen to
// start with them.
class HorizonTest : public Cam2Test { };

// A still Retina device: S falls by 0.93 a sample, the bar narrows from 204 to 44.
TEST_F(HorizonTest, SteadyBarReachesItsNarrowestOnTheSampleOfItsSensitivity)
{
    // A higher setting asks for more steadiness: 54 samples for 0, 66 for 1 and 73 for 2.
    for (auto [sensitivity, sample] : { std::pair { 1, 66 }, std::pair { 2, 73 }, std::pair { 0, 54 } }) {
        x->setSetting(sensitivity, "stabilizerSensitivity");
        makeCam(false); // before the second stage: no samples of its own
        // This sample comes before the count starts, so n = 1 is the second one the screen
        // receives.
        screen->accelerometerDidAccelerate(0, -1, 0);
        int first44 = 0;
        std::vector<int> widths;
        // Ends at the first width of 44. If 100 samples do not get there, first44 stays 0 and the
        // comparison below fails.
        for (int n = 1; n <= 100 && !first44; ++n) {
            screen->accelerometerDidAccelerate(0, -1, 0);
            widths.push_back(screen->stabilizerBarWidth());
            if (screen->stabilizerBarWidth() == 44)
                first44 = n;
        }
        EXPECT_EQ(widths.front(), 204) << sensitivity;
        EXPECT_EQ(first44, sample) << "sensitivity " << sensitivity;
        // Read from the back the widths must rise, so from the front they never grow. Equal
        // neighbours are allowed: 204, 204, 44 passes.
        EXPECT_TRUE(std::is_sorted(widths.rbegin(), widths.rend())) << "the bar only narrows";
        screen.reset();
        // The hand-off holds the screen as well, so both references go before the next round
        // builds its own.
        handOff->m_screen.reset();
    }
}

TEST_F(HorizonTest, BarBoundsAndMarkerFollowTheWidth)
{
    makeCam();
    // Shaking: every sample jumps by 0.5 g on x.
    std::vector<ui::AccelerationVector> shaking;
    for (int i = 0; i < 40; ++i)
        shaking.push_back({ i % 2 ? 0.5 : 0.0, -1, 0 });
    ASSERT_TRUE(ui::Accelerometer::shared().playSequence(shaking).has_value());
    samples(40);
    EXPECT_EQ(screen->stabilizerBarWidth(), 204);
    // The bar keeps its middle at 100 and shrinks from both ends: -2 + 204 / 2 = 100 here, and 78
    // + 44 / 2 = 100 for the narrow bar below.
    EXPECT_EQ(screen->stabilizerView()->bounds(), (geometry::Rect { -2, 0, 204, 22 }));
    // Marker 2 belongs to the widest bar and marker 0 to the narrowest; the two swap once the
    // device is steady.
    EXPECT_FALSE(screen->stabilizerMarker(2)->isHidden());
    EXPECT_TRUE(screen->stabilizerMarker(0)->isHidden());
    ui::Accelerometer::shared().followOrientation();
    // Well above the 73 samples that the slowest sensitivity needs in the test before.
    samples(200);
    EXPECT_EQ(screen->stabilizerBarWidth(), 44);
    EXPECT_EQ(screen->stabilizerView()->bounds(), (geometry::Rect { 78, 0, 44, 22 }));
    EXPECT_FALSE(screen->stabilizerMarker(0)->isHidden());
    EXPECT_TRUE(screen->stabilizerMarker(2)->isHidden());
}

// The platform refuses a non-finite sample; one handed in directly changes nothing either.
TEST_F(HorizonTest, NonFiniteSamplesAreRefused)
{
    makeCam();
    samples(10);
    // Taken after ten good samples, so there is a running state that a bad one could spoil.
    auto const before = screen->accelerometerState();
    int const width = screen->stabilizerBarWidth();
    double const nan = std::numeric_limits<double>::quiet_NaN();
    double const inf = std::numeric_limits<double>::infinity();
    // The accelerometer reports the refusal in its result. The direct calls below go past it and
    // reach the screen's own check.
    EXPECT_FALSE(ui::Accelerometer::shared().injectSample({ nan, -1, 0 }).has_value());
    EXPECT_FALSE(ui::Accelerometer::shared().holdTilt({ 0, inf, 0 }).has_value());
    screen->accelerometerDidAccelerate(nan, -1, 0);
    screen->accelerometerDidAccelerate(0, -inf, 0);
    EXPECT_EQ(screen->accelerometerState(), before);
    EXPECT_EQ(screen->stabilizerBarWidth(), width);
    // A NaN that had got into the running values would survive further arithmetic, so a few good
    // samples must still give finite numbers.
    samples(5);
    for (double v : screen->accelerometerState())
        EXPECT_TRUE(std::isfinite(v));
}

TEST_F(HorizonTest, AWaitingShotFiresOnlyAfterTheBarWasUpASecond)
{
    makeCam();
    // With the bar already at its narrowest, only the minimum time on show can hold the shot back.
    samples(100); // steady: the bar is at 44 already
    ASSERT_EQ(screen->stabilizerBarWidth(), 44);
    screen->changeModeToStabilizerAction();
    mainLoop.advance(1);
    ASSERT_TRUE(screen->stabilizer());
    // Clears the log so that the counts below start at the press.
    cam->clear();
    screen->takePictureButton()->sendActionsForControlEvents(ui::ControlEvent::TouchDown);
    screen->takePictureButton()->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
    ASSERT_TRUE(screen->waitForStabilizer());
    mainLoop.advance(0.96);
    EXPECT_EQ(cam->count("takePicture"), 0) << "not within the first second";
    // The two advances make 1.08 s, so the shot falls between 0.96 and 1.08 s after the press.
    mainLoop.advance(0.12);
    EXPECT_EQ(cam->count("takePicture"), 1);
    EXPECT_FALSE(screen->waitForStabilizer());
    mainLoop.advance(1.1);
    EXPECT_TRUE(screen->stabilizerView()->isHidden());
}

TEST_F(HorizonTest, CalibrationCapturesStoresAndResets)
{
    makeCam();
    screen->calibrateAction();
    ASSERT_NE(screen->calibrateView(), nullptr);
    // The step tells how far the calibration is: 1 with the panel open, 2 after an offset was
    // stored, 0 once it is closed.
    EXPECT_EQ(screen->saveHorizonCalibrationStep(), 1);
    EXPECT_EQ(screen->calibrateView()->frame(), (geometry::Rect { 50, 130, 220, 220 }));
    ASSERT_NE(screen->calibrateButton(), nullptr);
    EXPECT_TRUE(screen->calibrateButton()->isHidden());

    // Held at -1.60 rad: within pi/16 of portrait; the button waits 2 s.
    ASSERT_TRUE(ui::Accelerometer::shared().holdTilt(tilt(-1.60)).has_value());
    // After 49 samples the 2 s wait is still running; after 60 more it is over.
    samples(49);
    EXPECT_TRUE(screen->calibrateButton()->isHidden());
    samples(60);
    EXPECT_FALSE(screen->calibrateButton()->isHidden());
    // The offset is the tilt's distance from upright portrait: 1.60 - 1.5708 = 0.0292, inside the
    // limit of pi/16, about 0.196.
    EXPECT_NEAR(screen->calibrationOffset(), 1.60 - M_PI / 2, 1e-4);

    // -1.80 rad is more than pi/16 off: the button goes at once.
    ASSERT_TRUE(ui::Accelerometer::shared().holdTilt(tilt(-1.80)).has_value());
    // Here the distance is 1.80 - 1.5708 = 0.229, beyond 0.196.
    samples(60);
    EXPECT_TRUE(screen->calibrateButton()->isHidden());
    ASSERT_TRUE(ui::Accelerometer::shared().holdTilt(tilt(-1.60)).has_value());
    // Coming back into range starts a new wait, so enough samples for the full 2 s are needed
    // again.
    samples(120);
    ASSERT_FALSE(screen->calibrateButton()->isHidden());
    // Only this press writes the setting; until then the offset lives in the screen's field.
    screen->calibrateButton()->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
    EXPECT_NEAR(x->getSetting("calibrationOffset").doubleValue(), 0.0292, 1e-4);
    EXPECT_EQ(screen->saveHorizonCalibrationStep(), 2);
    EXPECT_TRUE(screen->calibrateButton()->isHidden());

    // Reset: the panel goes and every offset is stored as 0.
    x->setSetting(0.01, "calibrationOffsetHorizontalLeft");
    screen->calibrateResetAction();
    EXPECT_EQ(screen->calibrateView(), nullptr);
    EXPECT_EQ(screen->saveHorizonCalibrationStep(), 0);
    for (char const* key : { "calibrationOffset", "calibrationOffsetHorizontalLeft", "calibrationOffsetHorizontalRight" })
        EXPECT_EQ(x->getSetting(key).doubleValue(), 0) << key;
    EXPECT_EQ(screen->calibrationOffset(), 0);
}

TEST_F(HorizonTest, ClosingThePanelStoresNothingAndReadsTheOffsetsBack)
{
    x->setSetting(0.02, "calibrationOffset");
    makeCam();
    screen->calibrateAction();
    ASSERT_TRUE(ui::Accelerometer::shared().holdTilt(tilt(-1.50)).has_value());
    samples(80);
    // Gives 1.50 - 1.5708 = -0.0708, clearly apart from the stored 0.02, so the checks after
    // closing can tell which of the two is in use.
    EXPECT_NEAR(screen->calibrationOffset(), 1.50 - M_PI / 2, 1e-4) << "the field follows the device";
    screen->closeCalibrationPanel();
    EXPECT_EQ(screen->calibrateView(), nullptr);
    EXPECT_NEAR(screen->calibrationOffset(), 0.02, 1e-6);
    // The live value must never have been written to the setting.
    EXPECT_NEAR(x->getSetting("calibrationOffset").doubleValue(), 0.02, 1e-9);
}

TEST_F(HorizonTest, CalibratedAngleByOrientation)
{
    setUpFor("iPhone4,1", true);
    // Three different values, so an offset used for the wrong orientation shows in the sum.
    x->setSetting(0.1, "calibrationOffset");
    x->setSetting(0.2, "calibrationOffsetHorizontalLeft");
    x->setSetting(0.3, "calibrationOffsetHorizontalRight");
    makeCam();
    struct Case {
        ui::Orientation o;
        float offset;
    };
    // The setting named Left goes with LandscapeRight and the one named Right with LandscapeLeft.
    // Upside down has no offset, so 1.0 stays 1.0.
    for (auto c : { Case { ui::Orientation::Portrait, 0.1f }, Case { ui::Orientation::LandscapeRight, 0.2f },
             Case { ui::Orientation::LandscapeLeft, 0.3f }, Case { ui::Orientation::PortraitUpsideDown, 0 } }) {
        turn(c.o);
        EXPECT_FLOAT_EQ(screen->calibratedAngleFromAngle(1.0f), 1.0f + c.offset) << int(c.o);
    }
    // Face up leaves the interface where it was; the angle keeps that orientation's offset.
    turn(ui::Orientation::LandscapeRight);
    turn(ui::Orientation::FaceUp);
    EXPECT_FLOAT_EQ(screen->calibratedAngleFromAngle(1.0f), 1.2f);
}

// The plate turns with the device in bands a quarter turn wide.
TEST_F(HorizonTest, PlateBands)
{
    makeCam();
    auto const turned = geometry::AffineTransform::makeRotation(M_PI / 2);
    auto const upright = geometry::AffineTransform::identity();
    struct Case {
        double angle;
        bool turns;
    };
    // The edges lie at pi/4, about 0.785, and 3 pi/4, about 2.356, on both sides of zero. So 0.77
    // turns the plate, 0.80 and 2.30 leave it upright and 2.40 turns it again.
    for (auto c : { Case { -3.0, true }, Case { -2.40, true }, Case { -2.30, false }, Case { -0.80, false }, Case { -0.77, true },
             Case { 0, true }, Case { 0.77, true }, Case { 0.80, false }, Case { 2.30, false }, Case { 2.40, true } }) {
        ASSERT_TRUE(ui::Accelerometer::shared().holdTilt(tilt(c.angle)).has_value());
        // Enough samples for the angle to settle on the new tilt before it is compared.
        samples(150);
        EXPECT_NEAR(screen->horizonAngle(), c.angle, 1e-3);
        EXPECT_EQ(screen->horizonBgImageView()->transform(), c.turns ? turned : upright) << c.angle;
    }
}

TEST_F(HorizonTest, RotateHorizonLaysOutLineAndPlate)
{
    setUpFor("iPhone4,1", true);
    x->setSetting(true, "virtualHorizonVisible");
    makeCam();
    turn(ui::Orientation::LandscapeRight);
    screen->rotationDidEnd(4);
    EXPECT_FALSE(screen->horizonImageView()->isHidden());
    EXPECT_EQ(screen->horizonBgImageView()->frame(), (geometry::Rect { 125, 127.5, 230, 11 }));
    EXPECT_EQ(screen->horizonImageView()->frame(), (geometry::Rect { 18, 234, 230, 11 }));
    turn(ui::Orientation::LandscapeLeft);
    screen->rotationDidEnd(3);
    // Between the two landscape positions only the line's x changes, from 18 to 72; its height and
    // size stay.
    EXPECT_EQ(screen->horizonImageView()->frame(), (geometry::Rect { 72, 234, 230, 11 }));
}

TEST_F(HorizonTest, HidingTheSettingsClosesAnOpenCalibrationWithItsTimer)
{
    x->setSetting(0.02, "calibrationOffset");
    makeCam();
    screen->calibrateAction();
    ASSERT_TRUE(ui::Accelerometer::shared().holdTilt(tilt(-1.60)).has_value());
    samples(10); // the button's 2 s wait has begun
    ASSERT_NE(screen->calibrateView(), nullptr);
    // Closes the calibration from outside its own panel, and has to do all that the panel's close
    // does: remove the views, reset the step and read the stored offset back.
    screen->hideSettingsPopover();
    EXPECT_EQ(screen->calibrateView(), nullptr);
    EXPECT_EQ(screen->calibrateButton(), nullptr);
    EXPECT_EQ(screen->saveHorizonCalibrationStep(), 0);
    EXPECT_NEAR(screen->calibrationOffset(), 0.02, 1e-6);
    // Moves past the end of the 2 s wait, when a timer still running would try to show a button
    // that is gone.
    mainLoop.advance(3); // the wait's end finds nothing to show
    EXPECT_EQ(screen->calibrateView(), nullptr);
    EXPECT_NEAR(x->getSetting("calibrationOffset").doubleValue(), 0.02, 1e-9);
}

} // namespace
} // namespace testing_support::screen
