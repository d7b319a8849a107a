// The camera-controller interface: one list of operations, the answers of the base, the
// capture-session and the picker controller side by side, and the base's life-cycle steps.
#include <functional>
#include <set>

#include "camera/engine/AVCamViewController.h"
#include "camera/engine/PickerCamViewController.h"
#include "tests/camera/engine/EngineFixture.h"

using camera::engine::AVCamViewController;
using camera::engine::CamViewController;
using camera::engine::PickerCamViewController;
using testing_support::engine::EngineTest;

namespace {

// The same calls go through the common controller interface to the base, the capture-session and
// the picker controller, so virtual dispatch decides which answer comes back. The text() overloads
// turn each kind of answer into a string, which lets a single table hold the expected values of
// all three. The fixture's screen and main loop are the shared state: the screen counts calls and
// remembers the latest controller, and the loop shows whether an operation left a timer behind.
// Whether linkScreen() runs before or after a controller is created decides if the controller
// registers itself.
std::string text(bool b) { return b ? "YES" : "NO"; }
std::string text(int i) { return std::to_string(i); }
// Cuts the six decimals of to_string and does not round: 1.0 becomes "1.00", and 1.999 would
// become "1.99".
std::string text(float f) { return std::to_string(f).substr(0, 4); }
// A missing value reads "none", just as a string with that text would. Pass a std::string and not
// a literal: a literal converts to bool first and would come out as "YES".
std::string text(std::optional<std::string> const& s) { return s ? *s : "none"; }

class ControllerDefaultsTest : public EngineTest { };

} // namespace

TEST_F(ControllerDefaultsTest, OneRowPerOperationEachSelectorOnce)
{
    auto const& operations = CamViewController::operations();
    std::set<std::string_view> selectors;
    std::set<std::string_view> tables;
    for (auto const& op : operations) {
        // insert() reports false for a selector already in the set, so a duplicate row fails and
        // names itself.
        EXPECT_TRUE(selectors.insert(op.selector).second) << op.selector;
        tables.insert(op.table);
    }
    // The five tables of the interface plus the capture layer's delegate operations.
    // The five tables of the interface, the capture layer's delegate operations and the steps of
    // the families that come later.
    EXPECT_EQ(tables,
        (std::set<std::string_view> { "LifeCycle", "Capture", "Controls", "Boxes", "HdrSlowShutterGL", "CaptureDelegate",
            "ShotQueue", "Processing", "GLPreview", "SlowShutter" }));
    // Each colon marks one argument, so "zoom:" and "zoom" are two operations, the setter and the
    // getter, and "tapToExpose::::" is the call with four arguments.
    for (char const* selector : { "tapToExpose::::", "setSessionPreset::", "zoom:", "zoom", "getPreviewFrame",
             "allowThumbnail:", "takePhotoStartedActionWithSampleBuffer::", "takePhotoStartedActionWithUIImage:",
             "videoRecordedActionWithFileURL::" })
        EXPECT_TRUE(selectors.count(selector)) << selector;
}

// Nothing is set before the questions are asked, so the table holds starting values. The picker
// differs from the base only in having a zoom; the other differences belong to the capture
// session.
TEST_F(ControllerDefaultsTest, DefaultsOfTheThreeControllers)
{
    // Comes before the three controllers, so that each finds a screen to register with when it is
    // created.
    linkScreen();
    auto base = CamViewController::create();
    auto av = AVCamViewController::create();
    auto picker = PickerCamViewController::create();

    // The lambdas take the base type by reference, so one function per row serves all three
    // controllers. The last row is a comparison and not an operation: only the capture session has
    // a preview view apart from its own view.
    const struct {
        char const* selector;
        std::function<std::string(CamViewController&)> ask;
        char const *base, *av, *picker;
    } kCases[] = {
        { "canChangeOrientation", [](auto& c) { return text(c.canChangeOrientation()); }, "NO", "YES", "NO" },
        { "isRecording", [](auto& c) { return text(c.isRecording()); }, "NO", "NO", "NO" },
        { "isProcessingRunning", [](auto& c) { return text(c.isProcessingRunning()); }, "NO", "NO", "NO" },
        { "hasFlash", [](auto& c) { return text(c.hasFlash()); }, "NO", "YES", "NO" },
        { "hasWhiteBalance", [](auto& c) { return text(c.hasWhiteBalance()); }, "NO", "YES", "NO" },
        { "hasExposure", [](auto& c) { return text(c.hasExposure()); }, "NO", "YES", "NO" },
        { "hasFocus", [](auto& c) { return text(c.hasFocus()); }, "NO", "YES", "NO" },
        { "hasZoom", [](auto& c) { return text(c.hasZoom()); }, "NO", "YES", "YES" },
        { "cameraCount", [](auto& c) { return text(c.cameraCount()); }, "1", "2", "1" },
        { "getCameraPosition", [](auto& c) { return text(c.getCameraPosition()); }, "1", "1", "1" },
        { "zoom", [](auto& c) { return text(c.zoom()); }, "1.00", "1.00", "1.00" },
        { "getSessionPreset", [](auto& c) { return text(c.getSessionPreset()); }, "none", "Photo", "none" },
        { "getSessionFPS", [](auto& c) { return text(c.getSessionFPS()); }, "0", "0", "0" },
        { "exposeBoxIsBig", [](auto& c) { return text(c.exposeBoxIsBig()); }, "NO", "NO", "NO" },
        { "focusBoxIsBig", [](auto& c) { return text(c.focusBoxIsBig()); }, "NO", "NO", "NO" },
        { "hdrStep", [](auto& c) { return text(c.hdrStep()); }, "0", "0", "0" },
        { "hdr", [](auto& c) { return text(c.hdr()); }, "NO", "NO", "NO" },
        { "hdrImagesTaken", [](auto& c) { return text(c.hdrImagesTaken()); }, "0", "0", "0" },
        { "slowShutterCapturing", [](auto& c) { return text(c.slowShutterCapturing()); }, "NO", "NO", "NO" },
        { "openGLExists", [](auto& c) { return text(c.openGLExists()); }, "NO", "NO", "NO" },
        { "getFinalImage", [](auto& c) { return text(c.getFinalImage() != nullptr); }, "NO", "NO", "NO" },
        { "getFinalBytes", [](auto& c) { return text(c.getFinalBytes() != nullptr); }, "NO", "NO", "NO" },
        { "auxSize", [](auto& c) { return text(int(c.auxSize().width)); }, "0", "0", "0" },
        { "getPreviewView is the own view", [](auto& c) { return text(c.getPreviewView() == c.view().get()); }, "YES", "NO",
            "YES" },
    };
    for (auto const& c : kCases) {
        EXPECT_EQ(c.ask(*base), c.base) << c.selector << " base";
        EXPECT_EQ(c.ask(*av), c.av) << c.selector << " capture session";
        EXPECT_EQ(c.ask(*picker), c.picker) << c.selector << " picker";
    }
}

TEST_F(ControllerDefaultsTest, BaseStoresOnlyWhatItsTableSays)
{
    auto base = CamViewController::create();
    base->zoom(2.5f);
    // The setter is called with 2.5 and the getter still says 1, so a controller that can zoom
    // must override both.
    EXPECT_EQ(base->zoom(), 1.0f); // the base leaves the factor alone
    base->whiteBalanceChange(1);
    EXPECT_EQ(base->wbMode(), 1);
    base->setHdrStep(3);
    base->setHdr(true);
    base->setHdrImagesTaken(2);
    base->setDontHideExposureBox(true);
    EXPECT_EQ(base->hdrStep(), 3);
    EXPECT_TRUE(base->hdr());
    EXPECT_EQ(base->hdrImagesTaken(), 2);
    EXPECT_TRUE(base->dontHideExposureBox());
    // Only the flag for the exposure box was set; this shows that the two boxes do not share one.
    EXPECT_FALSE(base->dontHideFocusBox());
}

// The idle timer belongs to the shared application and not to the controller, so showing and
// hiding have to come in pairs. The test ends with the timer running again and leaves nothing
// behind for the next one.
TEST_F(ControllerDefaultsTest, VisibilityDrivesTheIdleTimer)
{
    auto base = CamViewController::create();
    auto& application = ui::Application::shared();
    base->readdAllViews();
    EXPECT_TRUE(base->visible());
    EXPECT_TRUE(application.isIdleTimerDisabled());
    base->removeAllViews();
    EXPECT_FALSE(base->visible());
    EXPECT_FALSE(application.isIdleTimerDisabled());
}

TEST_F(ControllerDefaultsTest, ControllerBeforeTheScreenIsLinkedLater)
{
    auto base = CamViewController::create(); // no screen yet: nothing to register with
    EXPECT_EQ(base->camInterfaceView(), nullptr);
    // The fixture's screen exists already but is not linked, so the creation above could not reach
    // it.
    EXPECT_EQ(screen.count("setCamViewController"), 0);
    linkScreen();
    // Linking alone does not reach controllers made earlier; this call makes up for the
    // registration missed at creation.
    base->addCamInterfaceToCamViewController();
    EXPECT_EQ(base->camInterfaceView(), &screen);
    // The first request for the view loads it, and that is when the screen gets its single
    // did-load call.
    base->view(); // view loading: the screen again, its did-load, visible
    EXPECT_EQ(screen.count("camViewControllerDidLoad"), 1);
    EXPECT_TRUE(base->visible());

    auto second = CamViewController::create(); // with a screen: it hears of the new controller
    // The screen now points to the newer controller although the first is still alive: the latest
    // one created wins.
    EXPECT_EQ(screen.controller, second.get());
}

// Each call here would change something in the capture-session controller: choice 4 starts the
// strobe, and taps draw boxes that blink and hide by timer. The picker must accept them all
// without effect, so that the screen can call any controller without asking its kind.
TEST_F(ControllerDefaultsTest, PickerIgnoresEveryCaptureSessionOperation)
{
    linkScreen();
    auto picker = PickerCamViewController::create();
    picker->startRunning();
    picker->checkSession();
    picker->setSessionPreset("High", 30);
    picker->tapToExpose({ 10, 10 }, true, true, true);
    picker->tapToFocus({ 10, 10 }, true, true, true);
    picker->showExposureBox();
    picker->flashChange(4);
    picker->startRecording();
    picker->stopRecording();
    picker->cameraToggle();
    // Still empty after "High" was set above, so the picker does not even remember a preset it
    // cannot use.
    EXPECT_EQ(picker->getSessionPreset(), std::nullopt);
    EXPECT_EQ(picker->getSessionFPS(), 0);
    EXPECT_FALSE(picker->isRecording());
    // Catches side effects that no getter would show: a strobe switch, a blink or a delayed hide
    // would still be waiting in the loop.
    EXPECT_EQ(mainLoop.loop().pendingCountForTesting(), 0u);
    EXPECT_TRUE(picker->shotQueueForTesting().empty());
}
