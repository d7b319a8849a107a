// The progress overlay of X: its geometry over the flags and the four orientations, the start,
// stop, fade and text-change states on the virtual clock, the cancel action, and a screenshot.
#include <cmath>
#include <tuple>

#include <gtest/gtest.h>

#include "core/X.h"
#include "kit/ScreenDirectory.h"
#include "platform/animation/Layer.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/LocalizedStrings.h"
#include "platform/graphics/TextLayout.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/DeviceOrientation.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "tests/support/TestSupport.h"

namespace {

using geometry::Rect;
using ui::Orientation;

// The application delegate as the kit sees it: a window, a root view controller and a camera
// screen that turns its interface or not.
class Screens final : public ui::ApplicationDelegate, public kit::ScreenDirectory {
public:
    // The three getters hand out plain pointers to what this object owns, and each gives null
    // until a test fills the member behind it. A null camera is a state the tests use on purpose.
    ui::Window* window() const override { return m_window.get(); }
    ui::ViewController* rootViewController() const override { return m_root.get(); }
    ui::View* camInterfaceView() const override { return m_camera.get(); }

    std::shared_ptr<ui::Window> m_window;
    std::shared_ptr<ui::ViewController> m_root;
    std::shared_ptr<ui::View> m_camera;
};

class CameraScreen final : public ui::View, public kit::InterfaceRotating {
public:
    static std::shared_ptr<CameraScreen> make(bool rotates) { return adopt(new CameraScreen(rotates)); }
    bool rotateInterface() const override { return m_rotates; }

private:
    explicit CameraScreen(bool rotates)
        : View({ 0, 0, 320, 480 })
        , m_rotates(rotates)
    {
    }
    bool m_rotates;
};

// Turns to every interface orientation the device takes.
class TurningController final : public ui::ViewController {
public:
    static std::shared_ptr<TurningController> make() { return std::shared_ptr<TurningController>(new TurningController); }
    bool shouldAutorotateToInterfaceOrientation(Orientation) override { return true; }
};

// The device orientation and the application are shared by the process, so both are reset before
// and after a test. Otherwise a test that ends in landscape would change the panel frames of the
// next one.
class ProgressOverlayTest : public testing_support::AppTest {
protected:
    void SetUp() override
    {
        ui::Application::shared().resetForTesting();
        ui::DeviceOrientation::current().setOrientation(Orientation::Portrait);
        screens = std::make_shared<Screens>();
        screens->m_window = ui::Window::create({ 0, 0, 320, 480 });
        screens->m_window->makeKeyAndVisible();
        ui::Application::shared().setDelegate(screens);
        // X comes last, once the window and the delegate are in place. The two size checks guard
        // expectedPanelFrame, whose 320 and 480 are written out as numbers: with another screen
        // size the geometry checks would fail for a misleading reason.
        x = core::X::create();
        ASSERT_EQ(x->deviceW(), 320);
        ASSERT_EQ(x->deviceH(), 480);
    }
    void TearDown() override
    {
        ui::DeviceOrientation::current().setOrientation(Orientation::Portrait);
        ui::Application::shared().resetForTesting();
    }

    // Dereferences without a check, so call it only after a first startSpinnerWithText. Before
    // that the panel pointer is null, as OperationsBeforeTheFirstStartDoNothing shows.
    ui::ImageView& panel() { return *x->spinnerPanelForTesting(); }
    // The opacity at the current moment of the virtual clock, with a running or held animation
    // applied. The view's own alpha would not tell how far a fade has come.
    double opacityShown() { return panel().layer().presentationOpacity(); }

    std::shared_ptr<Screens> screens;
    std::shared_ptr<core::X> x;
};

// What the rule gives for a panel of W x H turned to an orientation code.
Rect expectedPanelFrame(int W, int H, int code)
{
    // The integer division drops a half point before the conversion to double. For 50 x 49 it
    // gives x = 270 / 2 = 135 and y = 431 / 2 = 215, where a division in double would give 215.5.
    Rect upright { double((320 - W) / 2), double((480 - H) / 2), double(W), double(H) };
    if (code != 3 && code != 4)
        return upright;
    // A quarter turn swaps the sides about the same centre, and the origin is then rounded, halves
    // away from zero. For 50 x 49 the centre is (160, 239.5), so x = round(135.5) = 136, y =
    // round(214.5) = 215 and the size is 49 x 50. Code 2, upside down, covers the upright
    // rectangle and has returned above.
    auto c = upright.center();
    return { std::round(c.x - H / 2.0), std::round(c.y - W / 2.0), double(H), double(W) };
}

// One X runs through all 24 combinations, so a start also has to undo what the one before left: a
// bar or button shown for one row must be hidden again for a row that lacks it.
TEST_F(ProgressOverlayTest, GeometryOverFlagsAndOrientations)
{
    // No text, so every number is the layout rule's alone.
    const struct {
        // The rows add up from the top. The label's top is 24, or 77 below an indicator; the bar
        // follows 17 points under the label and the button 17 under what precedes it. The panel
        // ends 25 points below a label or bar and 16 below a button. For the last row that is 77 +
        // 17 = 94 for the bar, 94 + 16 + 17 = 127 for the button and 127 + 40 + 16 = 183 for the
        // height.
        bool spinner, progress, cancel;
        // Without text the width is 50, raised to 140 by a button and to 160 by a bar, the bar
        // winning when both are there. The button keeps 18 points on either side (140 - 36 = 104)
        // and the bar 22 (160 - 44 = 116).
        int W, H;
        double labelTop;
        Rect track;  // only with a bar
        Rect button; // only with a button
    } kCases[] = {
        { false, false, false, 50, 49, 24, {}, {} },
        { true, false, false, 50, 102, 77, {}, {} },
        { false, true, false, 160, 82, 24, { 22, 41, 116, 16 }, {} },
        { false, false, true, 140, 97, 24, {}, { 18, 41, 104, 40 } },
        { false, true, true, 160, 130, 24, { 22, 41, 116, 16 }, { 18, 74, 124, 40 } },
        { true, true, true, 160, 183, 77, { 22, 94, 116, 16 }, { 18, 127, 124, 40 } },
    };
    for (int code = 1; code <= 4; ++code) {
        ui::DeviceOrientation::current().setOrientation(static_cast<Orientation>(code));
        for (auto const& c : kCases) {
            SCOPED_TRACE(testing::Message() << "orientation " << code << " spinner " << c.spinner << " progress " << c.progress
                                            << " cancel " << c.cancel);
            x->startSpinnerWithText(std::nullopt, c.spinner, 12, c.progress, c.cancel);
            EXPECT_EQ(panel().bounds().size, (geometry::Size { double(c.W), double(c.H) }));
            EXPECT_EQ(panel().frame(), expectedPanelFrame(c.W, c.H, code));
            auto t = panel().transform();
            double turn = std::atan2(t.b, t.a) * 180 / M_PI;
            double expectedTurn = code == 4 ? -90 : code == 3 ? 90 : code == 2 ? 180 : 0;
            // A half turn can come out as 180 or as -180. The remainder modulo 360 makes both
            // count as equal: -180 - 180 = -360 leaves 0.
            EXPECT_NEAR(std::remainder(turn - expectedTurn, 360), 0, 1e-9);

            EXPECT_EQ(x->spinnerLabelForTesting()->frame(), (Rect { c.W / 2.0, c.labelTop, 0, 0 }));
            auto* indicator = x->spinnerIndicatorForTesting();
            EXPECT_EQ(indicator->isHidden(), !c.spinner);
            EXPECT_EQ(indicator->isAnimating(), c.spinner);
            if (c.spinner) {
                EXPECT_EQ(indicator->frame(), (Rect { (c.W - 40) / 2.0, 25, 40, 40 }));
            }
            EXPECT_EQ(x->spinnerProgressTrackForTesting()->isHidden(), !c.progress);
            EXPECT_EQ(x->spinnerProgressClipForTesting()->isHidden(), !c.progress);
            if (c.progress) {
                EXPECT_EQ(x->spinnerProgressTrackForTesting()->frame(), c.track);
                // The clip starts with no width, so a start shows an empty bar, while the bar
                // inside already has the track's full width. Progress later widens the clip and
                // leaves the bar alone.
                EXPECT_EQ(x->spinnerProgressClipForTesting()->frame(), (Rect { c.track.x(), c.track.y(), 0, 16 }));
                EXPECT_EQ(x->spinnerProgressBarForTesting()->frame(), (Rect { 0, 0, c.track.width(), 16 }));
            }
            EXPECT_EQ(x->spinnerButtonForTesting()->isHidden(), !c.cancel);
            if (c.cancel) {
                EXPECT_EQ(x->spinnerButtonForTesting()->frame(), c.button);
            }
        }
    }
}

TEST_F(ProgressOverlayTest, TextSetsTheLabelAndThePanelWidth)
{
    const struct {
        std::string text;
        float fontSize;
        bool spinner;
    } kCases[] = {
        { "Saving", 12, false },
        { "Rendering the recorded zoom, please wait", 12, true },
        { "Big", 20, true },
    };
    for (auto const& c : kCases) {
        SCOPED_TRACE(c.text);
        x->startSpinnerWithText(c.text, c.spinner, c.fontSize);
        auto font = *graphics::Font::fontWithName("TrebuchetMS-Bold", c.fontSize);
        // Measured with the label's own line break mode and the 200 x 160 limit, because the
        // frames below are compared exactly and a different mode or limit could wrap a long text
        // elsewhere.
        auto size = graphics::sizeWithFont(c.text, font, { 200, 160 }, x->spinnerLabelForTesting()->lineBreakMode());
        // The panel's sides are cut to whole points but the label keeps its fractions. A text 40.6
        // wide would give W = int(90.6) = 90 and a label at (90 - 40.6) / 2 = 24.7.
        int W = int(size.width + 50);
        double top = c.spinner ? 77 : 24;
        EXPECT_EQ(panel().bounds().size, (geometry::Size { double(W), double(int(top + size.height + 25)) }));
        EXPECT_EQ(x->spinnerLabelForTesting()->frame(), (Rect { (W - size.width) / 2, top, size.width, size.height }));
        EXPECT_EQ(x->spinnerLabelForTesting()->text(), c.text);
        EXPECT_EQ(x->spinnerLabelForTesting()->font().pointSize(), c.fontSize);
    }
}

TEST_F(ProgressOverlayTest, ShortFormsFillInTheRest)
{
    // The translation table is shared by the process, so the key gets its plain text back at the
    // end. The test uses no ASSERT, hence no early return can skip that last line.
    foundation::LocalizedStrings::shared().setForTesting("Cancel", "Abbrechen");
    x->startSpinnerWithText("a", false, 12, true, true, "Stop");
    EXPECT_EQ(x->spinnerButtonForTesting()->titleForState(ui::ControlState::Normal), "Stop");
    x->startSpinnerWithText("a", false, 12, true, true);
    EXPECT_EQ(x->spinnerButtonForTesting()->titleForState(ui::ControlState::Normal), "Abbrechen");
    x->startSpinnerWithText("a", true);
    EXPECT_EQ(x->spinnerLabelForTesting()->font().pointSize(), 12);
    EXPECT_TRUE(x->spinnerButtonForTesting()->isHidden());
    EXPECT_TRUE(x->spinnerProgressTrackForTesting()->isHidden());
    foundation::LocalizedStrings::shared().setForTesting("Cancel", "Cancel");
}

TEST_F(ProgressOverlayTest, TheRootControllerOrTheDeviceDecidesTheTurn)
{
    // The panel follows the root controller's orientation when the camera screen says it rotates,
    // and the device's orientation otherwise, also when there is no camera screen. In each row the
    // two sources differ, so the wrong one would give a different frame.
    const struct {
        bool controllerTurns;
        Orientation deviceAfter; // the device's orientation once the controller has turned (or not) to 3
        char const* camera;
        int code; // the turn the panel gets
    } kCases[] = {
        { false, Orientation::LandscapeLeft, "none", 3 },     // the device decides
        { false, Orientation::LandscapeLeft, "rotating", 1 }, // the upright controller decides
        { false, Orientation::LandscapeLeft, "fixed", 3 },    // the device decides
        { true, Orientation::FaceUp, "none", 1 },             // lying flat counts as portrait
        { true, Orientation::FaceUp, "rotating", 3 },         // the turned controller decides
        { true, Orientation::FaceUp, "fixed", 1 },
    };
    for (auto const& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.controllerTurns << " " << c.camera);
        // Back to portrait before the new controller is installed, so that it starts upright and
        // the turn to LandscapeLeft is a real change, whatever the row before left behind.
        ui::DeviceOrientation::current().setOrientation(Orientation::Portrait);
        std::shared_ptr<ui::ViewController> root = c.controllerTurns ? TurningController::make() : ui::ViewController::create();
        screens->m_root = root;
        screens->m_window->setRootViewController(root);
        ui::DeviceOrientation::current().setOrientation(Orientation::LandscapeLeft);
        ui::DeviceOrientation::current().setOrientation(c.deviceAfter);
        ASSERT_EQ(x->getOrientation(), c.controllerTurns ? 3 : 1);
        std::string kind = c.camera;
        screens->m_camera = kind == "none" ? nullptr : CameraScreen::make(kind == "rotating");
        x->startSpinnerWithText(std::nullopt, false);
        EXPECT_EQ(panel().frame(), expectedPanelFrame(50, 49, c.code));
    }
}

TEST_F(ProgressOverlayTest, UpdateSpinnerPositionTurnsAboutTheCentreOverHalfASecond)
{
    screens->m_camera = CameraScreen::make(true);
    x->startSpinnerWithText(std::nullopt, false);
    auto centre = panel().center();
    x->updateSpinnerPosition(4);
    EXPECT_NEAR(panel().transform().b, -1, 1e-9);
    // Half a point is the shift that the rounding causes: the turned frame starts at 136, 215 and
    // has its centre at (160.5, 240), against (160, 239.5) before.
    EXPECT_NEAR(panel().center().x, centre.x, 0.5);
    EXPECT_NEAR(panel().center().y, centre.y, 0.5);
    EXPECT_EQ(panel().frame(), expectedPanelFrame(50, 49, 4));
    // The turn is shown under way, then done.
    mainLoop.advance(0.25);
    auto shown = panel().layer().presentationTransform();
    EXPECT_GT(std::abs(shown.b), 0.1);
    EXPECT_LT(std::abs(shown.b), 0.99);
    mainLoop.advance(0.26);
    EXPECT_NEAR(panel().layer().presentationTransform().b, -1, 1e-9);

    // A camera screen that does not turn: the device's orientation replaces the code passed.
    screens->m_camera = CameraScreen::make(false);
    ui::DeviceOrientation::current().setOrientation(Orientation::LandscapeLeft);
    x->updateSpinnerPosition(4);
    EXPECT_NEAR(panel().transform().b, 1, 1e-9);
}

TEST_F(ProgressOverlayTest, StopHidesAtOnceAndClearsTheFlagAfterAHundredthOfASecond)
{
    x->startSpinnerWithText("Working", true);
    EXPECT_TRUE(x->isSpinnerAnimating());
    EXPECT_FALSE(panel().isHidden());
    EXPECT_TRUE(panel().isUserInteractionEnabled());
    x->stopSpinner();
    EXPECT_TRUE(panel().isHidden());
    EXPECT_FALSE(panel().isUserInteractionEnabled());
    EXPECT_FALSE(x->spinnerIndicatorForTesting()->isAnimating());
    // 0.009 s stops just short of the hundredth and the next step reaches 0.011 s. The flag
    // outlives the visible panel for that moment, so right after a stop isSpinnerAnimating does
    // not tell whether the panel can be seen.
    mainLoop.advance(0.009);
    EXPECT_TRUE(x->isSpinnerAnimating());
    mainLoop.advance(0.002);
    EXPECT_FALSE(x->isSpinnerAnimating());
}

// Regression: the clearing left pending by a stop used to clear the flag of a start made within
// its 0.01 s, so the shown panel claimed to be hidden and no smooth stop could fade it.
TEST_F(ProgressOverlayTest, StartRightAfterStopKeepsItsFlag)
{
    x->startSpinnerWithText("One", false);
    x->stopSpinner();
    mainLoop.advance(0.005);
    // The clearing from the stop is due at 0.01 s and this start comes at 0.005 s. The advance to
    // 0.025 s passes the due time, so a clearing that still took effect would show in the flag.
    x->startSpinnerWithText("Two", false);
    mainLoop.advance(0.02);
    EXPECT_TRUE(x->isSpinnerAnimating());
    x->stopSpinnerSmooth(0.5);
    EXPECT_NE(panel().layer().animationForKey("alphaAnimation"), nullptr);
    mainLoop.advance(0.6);
    EXPECT_TRUE(panel().isHidden());
}

TEST_F(ProgressOverlayTest, SmoothStopFadesThenHides)
{
    x->startSpinnerWithText("Working", true);
    x->stopSpinnerSmooth();
    // The order is the reverse of stopSpinner's: here the flag goes at once and the panel is
    // hidden later, when the fade ends.
    EXPECT_FALSE(x->isSpinnerAnimating());
    EXPECT_FALSE(panel().isUserInteractionEnabled());
    EXPECT_FALSE(panel().isHidden());
    auto fade = panel().layer().animationForKey("alphaAnimation");
    ASSERT_NE(fade, nullptr);
    EXPECT_EQ(fade->keyPath(), "opacity");
    EXPECT_EQ(fade->valueForKey("Animation"), foundation::Value("SpinnerOpacity"));
    // Kept on the layer and filling forwards, the fade holds opacity 0 after its end. If it were
    // removed, the layer's own opacity would show again.
    EXPECT_FALSE(fade->isRemovedOnCompletion());
    EXPECT_EQ(fade->fillMode(), animation::FillMode::Forwards);

    mainLoop.advance(0.5);
    EXPECT_GT(opacityShown(), 0.05);
    EXPECT_LT(opacityShown(), 0.95);
    mainLoop.advance(0.49);
    EXPECT_FALSE(panel().isHidden());
    mainLoop.advance(0.02);
    EXPECT_TRUE(panel().isHidden());
    EXPECT_FALSE(x->spinnerIndicatorForTesting()->isAnimating());
    EXPECT_EQ(opacityShown(), 0); // fills forwards
}

TEST_F(ProgressOverlayTest, OnlyTheFirstSmoothStopFades)
{
    x->startSpinnerWithText("Working", false);
    // This first stop clears the flag, so the second one finds nothing to fade and leaves the
    // running fade with its end at 1.0 s.
    x->stopSpinnerSmooth(1.0);
    mainLoop.advance(0.5);
    x->stopSpinnerSmooth(1.0); // would end at 1.5 s if it started a new fade
    mainLoop.advance(0.51);
    EXPECT_TRUE(panel().isHidden());
}

TEST_F(ProgressOverlayTest, SmoothStopDoesNothingUnlessShown)
{
    const struct {
        char const* name;
        std::function<void(core::X&, ui::View&)> setUp;
    } kCases[] = {
        { "hidden", [](core::X&, ui::View& p) { p.setHidden(true); } },
        { "alpha below 0.01", [](core::X&, ui::View& p) { p.setAlpha(0.009); } },
        { "opacity below 0.01", [](core::X&, ui::View& p) { p.layer().setOpacity(0.009); } },
        { "stopped", [](core::X& x, ui::View&) { x.stopSpinner(); } },
    };
    for (auto const& c : kCases) {
        SCOPED_TRACE(c.name);
        x->startSpinnerWithText("Working", false);
        c.setUp(*x, panel());
        // Long enough for the 0.01 s clearing of the stopped row. The flag is settled before it is
        // read, so a difference afterwards would come from the smooth stop.
        mainLoop.advance(0.02);
        bool flag = x->isSpinnerAnimating();
        x->stopSpinnerSmooth(1.0);
        EXPECT_EQ(panel().layer().animationForKey("alphaAnimation"), nullptr);
        EXPECT_EQ(x->isSpinnerAnimating(), flag);
    }
}

TEST_F(ProgressOverlayTest, StartCutsAFadeShort)
{
    x->startSpinnerWithText("One", false);
    x->stopSpinnerSmooth(1.0);
    mainLoop.advance(0.5);
    // Comes halfway through the fade. At 1.5 s the fade's own end has gone by, and neither its
    // hiding of the panel nor its held opacity 0 may reach the restarted overlay.
    x->startSpinnerWithText("Two", false);
    EXPECT_TRUE(x->isSpinnerAnimating());
    mainLoop.advance(1.0);
    EXPECT_FALSE(panel().isHidden());
    EXPECT_EQ(opacityShown(), 1);
    EXPECT_TRUE(x->isSpinnerAnimating());
}

// Regression: a text change during a fade showed the panel again at full opacity but left the
// flag clear and touches off, so callers started over it and no smooth stop could end it.
TEST_F(ProgressOverlayTest, TextChangeDuringAFadeShowsThePanelAsShown)
{
    x->startSpinnerWithText("Zoom 1.0x", false);
    auto frame = panel().frame();
    auto labelFrame = x->spinnerLabelForTesting()->frame();
    x->stopSpinnerSmooth(1.0);
    mainLoop.advance(0.5);
    x->setSpinnerText("Zoom 2.0x");
    EXPECT_EQ(x->spinnerLabelForTesting()->text(), "Zoom 2.0x");
    EXPECT_EQ(panel().frame(), frame);
    EXPECT_EQ(x->spinnerLabelForTesting()->frame(), labelFrame);
    EXPECT_EQ(opacityShown(), 1);
    EXPECT_TRUE(x->isSpinnerAnimating());
    EXPECT_TRUE(panel().isUserInteractionEnabled());
    mainLoop.advance(1.0);
    EXPECT_FALSE(panel().isHidden());

    // A second smooth stop has to fade again, which it does only because the text change set the
    // flag back.
    x->stopSpinnerSmooth(0.5);
    mainLoop.advance(0.51);
    EXPECT_TRUE(panel().isHidden());
    EXPECT_FALSE(x->isSpinnerAnimating());

    // On a hidden panel a text change stays a text change.
    x->setSpinnerText("later");
    EXPECT_TRUE(panel().isHidden());
    EXPECT_FALSE(x->isSpinnerAnimating());
}

TEST_F(ProgressOverlayTest, OperationsBeforeTheFirstStartDoNothing)
{
    // X is new from SetUp and builds its panel at the first start. These calls have to cope with
    // the missing views, and the second on the clock would bring out a delayed action left pending
    // by one of them.
    x->stopSpinner();
    x->stopSpinnerSmooth();
    x->setSpinnerText("x");
    x->setSpinnerProgress(0.5);
    x->updateSpinnerPosition(3);
    x->setSpinnerAction({ "cancel", [](ui::Control&, ui::Event const*) {} }, nullptr);
    mainLoop.advance(1);
    EXPECT_EQ(x->spinnerPanelForTesting(), nullptr);
    EXPECT_FALSE(x->isSpinnerAnimating());
}

TEST_F(ProgressOverlayTest, ProgressUncoversTheBarFromTheLeft)
{
    x->startSpinnerWithText(std::nullopt, false, 12, true);
    const struct {
        float progress;
        // The clip is 116 points wide at full progress: 116 x 0.25 = 29 and 116 x 1.5 = 174, which
        // reaches past the 160-point panel. The fractions are exact in float, so the frames can be
        // compared for equality.
        double width;
    } kCases[] = { { 0, 0 }, { 0.25f, 29 }, { 1, 116 }, { 1.5f, 174 } }; // not clamped
    for (auto const& c : kCases) {
        x->setSpinnerProgress(c.progress);
        EXPECT_EQ(x->spinnerProgressClipForTesting()->frame(), (Rect { 22, 41, c.width, 16 })) << c.progress;
        EXPECT_EQ(x->spinnerProgressBarForTesting()->frame(), (Rect { 0, 0, 116, 16 }));
    }
    x->setSpinnerProgressWithNSNumber(foundation::Value(0.5));
    EXPECT_EQ(x->spinnerProgressClipForTesting()->frame().width(), 58);
    x->startSpinnerWithText(std::nullopt, false, 12, true);
    EXPECT_EQ(x->spinnerProgressClipForTesting()->frame().width(), 0);
}

TEST_F(ProgressOverlayTest, TheLastInstalledCancelActionIsTheOnlyOne)
{
    x->startSpinnerWithText("Uploading", false, 12, true, true);
    auto* button = x->spinnerButtonForTesting();
    EXPECT_EQ(button->actionsForControlEvent(ui::ControlEvent::TouchUpInside),
        std::vector<std::string> { "spinnerButtonAction" });
    std::vector<std::string> sent;
    // These only lend two distinct addresses as targets, so the replacement of an action must not
    // depend on the target being the same.
    int first = 0, second = 0;
    x->setSpinnerAction({ "cancelUpload", [&](ui::Control&, ui::Event const*) { sent.push_back("cancelUpload"); } }, &first);
    x->setSpinnerAction({ "cancelExport", [&](ui::Control&, ui::Event const*) { sent.push_back("cancelExport"); } }, &second);
    x->startSpinnerWithText("Exporting", false, 12, true, true); // a start keeps the action
    EXPECT_EQ(button->actionsForControlEvent(ui::ControlEvent::TouchUpInside), std::vector<std::string> { "cancelExport" });

    auto centre = button->convertPointToView({ button->bounds().midX(), button->bounds().midY() }, nullptr);
    EXPECT_EQ(screens->m_window->tap(centre), button);
    EXPECT_EQ(sent, std::vector<std::string> { "cancelExport" });

    // While fading, touches pass through the panel.
    x->stopSpinnerSmooth(1.0);
    // The fade has only begun and the button is not hidden yet. The tap misses it because
    // stopSpinnerSmooth turned the panel's touches off, and sent stays at one entry.
    EXPECT_NE(screens->m_window->tap(centre), button);
    EXPECT_EQ(sent.size(), 1u);
}

struct Rgba {
    int r, g, b, a;
};

std::ostream& operator<<(std::ostream& os, Rgba const& c)
{
    return os << "rgba(" << c.r << ", " << c.g << ", " << c.b << ", " << c.a << ")";
}

// Takes pixels, not points, and checks no bounds, so callers must stay inside the image. The rows
// are bytesPerRow apart, which may exceed width x 4, and the bytes lie in the order blue, green,
// red, alpha.
Rgba probe(graphics::Image const& image, int px, int py)
{
    auto const* p = image.bytes() + std::size_t(py) * image.bytesPerRow() + std::size_t(px) * 4;
    return { p[2], p[1], p[0], p[3] };
}

bool near(Rgba a, Rgba b, int tolerance)
{
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

// The overlay over a light screen at the device's scale, with the bundle's own pictures.
TEST_F(ProgressOverlayTest, ScreenshotShowsTheRoundedPanelAndTheFilledShare)
{
    screens->m_window->setBackgroundColor(graphics::Color::white(0.8));
    Rgba const screen { 204, 204, 204, 255 };
    x->startSpinnerWithText("Exporting video", true, 12, true, true);
    auto frame = panel().frame();
    auto* trackView = x->spinnerProgressTrackForTesting();
    auto track = trackView->convertRectToView(trackView->bounds(), nullptr);

    for (float progress : { 0.75f, 0.3f }) {
        SCOPED_TRACE(testing::Message() << "progress " << progress);
        x->setSpinnerProgress(progress);
        auto image = ui::Renderer::render(*screens->m_window);
        ASSERT_NE(image, nullptr);
        ASSERT_EQ(image->width(), 640);
        ASSERT_EQ(image->height(), 960);
        double const s = image->scale();
        auto at = [&](double xPt, double yPt) { return probe(*image, int(xPt * s), int(yPt * s)); };

        // Rounded corners: the screen shows at each corner of the frame and one point in from it
        // along the diagonal, the dark body a few points further along the edges.
        int const x0 = int(frame.minX() * s), y0 = int(frame.minY() * s);
        int const x1 = int(frame.maxX() * s) - 1, y1 = int(frame.maxY() * s) - 1;
        int const in = int(s);
        for (auto [px, py, dx, dy] : { std::tuple { x0, y0, 1, 1 }, { x1, y0, -1, 1 }, { x0, y1, 1, -1 }, { x1, y1, -1, -1 } }) {
            EXPECT_TRUE(near(probe(*image, px, py), screen, 2)) << px << ", " << py << ": " << probe(*image, px, py);
            EXPECT_TRUE(near(probe(*image, px + dx * in, py + dy * in), screen, 12))
                << "one point in: " << probe(*image, px + dx * in, py + dy * in);
            auto body = probe(*image, px + dx * 12 * in, py + dy * 3 * in);
            EXPECT_LT(body.r, 90) << "the body along the edge: " << body;
        }
        // Centred: the panel's straight sides start on the frame, the screen just outside.
        int const midY = int(frame.midY() * s);
        EXPECT_LT(probe(*image, x0, midY).r, 120) << probe(*image, x0, midY);
        EXPECT_TRUE(near(probe(*image, x0 - 1, midY), screen, 2));
        EXPECT_LT(probe(*image, x1, midY).r, 120) << probe(*image, x1, midY);
        EXPECT_TRUE(near(probe(*image, x1 + 1, midY), screen, 2));
        // Equal margins: x0 pixels lie to the left of the panel and 640 - (x1 + 1) to the right of
        // it.
        EXPECT_EQ(x0 + x1 + 1, 640);

        // The bar: white from the left up to the filled share of the track, the dark track after
        // it up to its white outline.
        int const barY = int(track.midY() * s);
        // Starts 4 points in, past the white outline, and walks right over the white fill to the
        // first darker pixel. The loop's first condition stops it at the track's end if the fill
        // never ends.
        int end = int((track.minX() + 4) * s);
        while (end < int(track.maxX() * s) && probe(*image, end, barY).r > 200)
            ++end;
        EXPECT_NEAR(end, (track.minX() + progress * track.width()) * s, 2.0);
        auto unfilled = at(track.minX() + (progress + 1) / 2 * track.width(), track.midY());
        EXPECT_LT(unfilled.r, 90) << unfilled;
        EXPECT_GT(at(track.maxX() - 0.5, track.midY()).r, 180) << "the track's outline";
        EXPECT_GT(at(track.minX() + 5, track.minY() + 0.5).r, 180) << "its top edge";

        // The indicator and the text are white on the panel.
        auto* label = x->spinnerLabelForTesting();
        auto text = label->convertRectToView(label->bounds(), nullptr);
        // Counts the bright pixels along the label's middle row, since a single probe could fall
        // between two letters.
        int lit = 0;
        for (int px = int(text.minX() * s); px < int(text.maxX() * s); ++px)
            lit += probe(*image, px, int(text.midY() * s)).r > 200;
        EXPECT_GT(lit, 10) << "the text";
        // The cancel button's dark face under its title.
        auto* button = x->spinnerButtonForTesting();
        auto buttonRect = button->convertRectToView(button->bounds(), nullptr);
        EXPECT_LT(at(buttonRect.minX() + 4, buttonRect.maxY() - 6).r, 100);
    }
    auto path = foundation::joinPath(testing_support::testOutputDirectory(), "ProgressOverlay.png");
    auto written = ui::Renderer::renderToPNG(*screens->m_window, path);
    ASSERT_TRUE(written.has_value()) << written.error().message;
}

} // namespace
