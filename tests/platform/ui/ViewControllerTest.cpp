// View controllers: lazy loading and the rotation sequence driven by the device orientation.
#include "platform/ui/ViewController.h"

#include <gtest/gtest.h>

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/DeviceOrientation.h"
#include "platform/ui/Window.h"
#include "tests/support/TestSupport.h"

namespace {

using ui::Orientation;

// Writes each call into one log, with the state seen at that moment, so a test can check the order
// and the values together.
struct RecordingController : ui::ViewController {
    static std::shared_ptr<RecordingController> make() { return std::shared_ptr<RecordingController>(new RecordingController()); }
    std::vector<std::string> log;
    // Decides the answer to the rotation question. It allows everything until a test replaces it.
    std::function<bool(Orientation)> policy = [](Orientation) { return true; };
    std::shared_ptr<ui::View> child;

    void viewDidLoad() override
    {
        log.push_back("viewDidLoad");
        child = ui::View::create({ 0, 0, 320, 40 });
        // The child stretches with its parent, so its width in the last log entry shows whether
        // the layout had been done by then.
        child->setAutoresizingMask(ui::Autoresizing::FlexibleWidth);
        // The view already exists at this point, so asking for it here does not start a second
        // load.
        view()->addSubview(child);
    }
    bool shouldAutorotateToInterfaceOrientation(Orientation o) override
    {
        log.push_back("should " + std::to_string(static_cast<int>(o)));
        return policy(o);
    }
    void willRotateToInterfaceOrientation(Orientation o, double duration) override
    {
        // The duration is cut to three characters, so 0.300000 is logged as 0.3. Width and
        // orientation are those from before the turn.
        log.push_back("will " + std::to_string(static_cast<int>(o)) + " " + std::to_string(duration).substr(0, 3) + " bounds "
            + std::to_string(static_cast<int>(view()->bounds().width())) + " now "
            + std::to_string(static_cast<int>(interfaceOrientation())));
    }
    void didRotateFromInterfaceOrientation(Orientation old) override
    {
        // Called after the turn, so width, orientation and child width must all be the new ones
        // here; only the argument is old.
        log.push_back("did from " + std::to_string(static_cast<int>(old)) + " bounds "
            + std::to_string(static_cast<int>(view()->bounds().width())) + " now "
            + std::to_string(static_cast<int>(interfaceOrientation())) + " child "
            + std::to_string(static_cast<int>(child->frame().width())));
    }
};

class ViewControllerTest : public ::testing::Test {
protected:
    ViewControllerTest()
    {
        // The device orientation is shared by the whole process. It has to be upright before the
        // controller joins the window, so that each test starts from portrait.
        ui::DeviceOrientation::current().setOrientation(Orientation::Portrait);
        window->setRootViewController(controller);
        // Joining the window has already caused calls such as viewDidLoad. Clearing the log leaves
        // only what the test itself sets off.
        controller->log.clear();
    }
    ~ViewControllerTest() override { ui::DeviceOrientation::current().setOrientation(Orientation::Portrait); }

    // Declared first, so the loop exists before the window and controller are made and outlives
    // them on destruction.
    testing_support::VirtualLoop mainLoop;
    std::shared_ptr<ui::Window> window = ui::Window::create({ 0, 0, 320, 480 });
    std::shared_ptr<RecordingController> controller = RecordingController::make();
};

TEST_F(ViewControllerTest, ViewLoadsOnceOnFirstUse)
{
    auto c = RecordingController::make();
    // Asking whether the view is loaded must not load it; the first call of view() does that, and
    // the second returns the same object.
    EXPECT_FALSE(c->isViewLoaded());
    auto first = c->view();
    auto second = c->view();
    EXPECT_EQ(first, second);
    EXPECT_EQ(c->log, (std::vector<std::string> { "viewDidLoad" }));
}

TEST_F(ViewControllerTest, AllowedTurnRunsInOrder)
{
    ui::DeviceOrientation::current().setOrientation(Orientation::LandscapeLeft);
    // No advance of the clock is needed, as the whole sequence runs within setOrientation. The old
    // width of 320 and orientation 1 hold in the will call, and 480 and 3 in the did call.
    EXPECT_EQ(controller->log,
        (std::vector<std::string> {
            "should 3",
            "will 3 0.3 bounds 320 now 1",
            "did from 1 bounds 480 now 3 child 480",
        }));
    EXPECT_EQ(controller->interfaceOrientation(), Orientation::LandscapeLeft);
    auto view = controller->view();
    EXPECT_EQ(view->frame(), window->bounds()); // turned, it covers the portrait window
    EXPECT_EQ(window->bounds(), (geometry::Rect { 0, 0, 320, 480 }));
    EXPECT_EQ(view->transform(), ui::transformForInterfaceOrientation(Orientation::LandscapeLeft));
}

TEST_F(ViewControllerTest, OnlyInterfaceOrientationsAreAsked)
{
    const struct {
        Orientation device;
        bool asked;
    } kCases[] = {
        { Orientation::Unknown, false },
        { Orientation::FaceUp, false },
        { Orientation::FaceDown, false },
        { Orientation::PortraitUpsideDown, true },
        { Orientation::LandscapeRight, true },
    };
    // Refusing every turn keeps the interface in portrait, so each case starts from the same
    // state.
    controller->policy = [](Orientation) { return false; };
    for (auto const& c : kCases) {
        controller->log.clear();
        ui::DeviceOrientation::current().setOrientation(c.device);
        // An entry in the log means that the controller was consulted. Lying flat or unknown gives
        // no direction to turn to, so the log must stay empty there.
        EXPECT_EQ(!controller->log.empty(), c.asked) << static_cast<int>(c.device);
        EXPECT_EQ(controller->interfaceOrientation(), Orientation::Portrait);
    }
}

TEST_F(ViewControllerTest, RefusedTurnCanBeForcedLater)
{
    bool allowLandscape = false;
    // Captures the flag by reference, so the answer changes later without setting a new policy.
    controller->policy = [&](Orientation o) { return o == Orientation::Portrait || allowLandscape; };
    ui::DeviceOrientation::current().setOrientation(Orientation::LandscapeRight);
    EXPECT_EQ(controller->interfaceOrientation(), Orientation::Portrait);
    allowLandscape = true;
    // The device is still held in landscape, but no new change arrives to trigger the question.
    // This call asks again with the present orientation and returns true because the turn was
    // made.
    EXPECT_TRUE(controller->attemptRotationToDeviceOrientation());
    EXPECT_EQ(controller->interfaceOrientation(), Orientation::LandscapeRight);
}

TEST(DeviceOrientationTest, ChangesPostTheNotificationOnce)
{
    testing_support::VirtualLoop loop;
    auto& device = ui::DeviceOrientation::current();
    // Sets a known start before observing, so this change is not counted.
    device.setOrientation(Orientation::Portrait);
    int posts = 0;
    auto subscription = foundation::NotificationCenter::defaultCenter().observe("UIDeviceOrientationDidChangeNotification",
        &device, [&](foundation::Notification const&) { ++posts; });
    device.setOrientation(Orientation::FaceUp);
    // Setting the same orientation again is no change and must not post.
    device.setOrientation(Orientation::FaceUp);
    EXPECT_EQ(posts, 1);
    // A value outside the known orientations is stored as Unknown. That differs from FaceUp, so it
    // counts as the second change.
    device.setOrientation(static_cast<Orientation>(9));
    EXPECT_EQ(device.orientation(), Orientation::Unknown);
    EXPECT_EQ(posts, 2);
    // Puts the shared device back to portrait for the tests that follow.
    device.setOrientation(Orientation::Portrait);
}

} // namespace
