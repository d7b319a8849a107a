// X's screen lookups through the application delegate, the visibility tests, the orientation
// readings, view parking and frame centring.
#include <gtest/gtest.h>

#include "core/X.h"
#include "kit/ScreenDirectory.h"
#include "platform/ui/Application.h"
#include "platform/ui/DeviceOrientation.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "tests/support/TestSupport.h"

namespace {

using geometry::Rect;
using geometry::Size;
using ui::Orientation;

// Plays two parts at once: it is the view that gets attached to the tree, and it is the
// StudioScreens object asked for the viewer and editor. The two pointers are public and start
// empty. A test fills one to make that screen exist, which is a separate step from adding it to a
// tree.
class Studio final : public ui::View, public kit::StudioScreens {
public:
    // The constructor is private, so instances come from here, already held by a shared pointer as
    // addSubview is given them below.
    static std::shared_ptr<Studio> make() { return adopt(new Studio); }
    ui::View* viewerView() const override { return m_viewer.get(); }
    ui::View* editorView() const override { return m_editor.get(); }
    std::shared_ptr<ui::View> m_viewer, m_editor;

private:
    Studio()
        : View({ 0, 0, 320, 480 })
    {
    }
};

// Application delegate and screen directory in one object. Each getter reads its public pointer at
// the moment of the call, so a test can fill, swap or clear a screen after setDelegate and the
// next lookup sees the change. An empty pointer answers nullptr.
class Screens final : public ui::ApplicationDelegate, public kit::ScreenDirectory {
public:
    ui::ViewController* rootViewController() const override { return m_root.get(); }
    ui::View* studioView() const override { return m_studio.get(); }
    ui::View* camInterfaceView() const override { return m_camera.get(); }
    std::shared_ptr<ui::ViewController> m_root;
    std::shared_ptr<Studio> m_studio;
    std::shared_ptr<ui::View> m_camera;
};

class ViewLookupsTest : public testing_support::AppTest {
protected:
    void SetUp() override
    {
        // The application and the device orientation are shared by the whole process, so both are
        // put into a known state before X is created. TearDown does the same again, so a delegate
        // or a turned device does not leak into the next test.
        ui::Application::shared().resetForTesting();
        ui::DeviceOrientation::current().setOrientation(Orientation::Portrait);
        x = core::X::create();
    }
    void TearDown() override
    {
        ui::DeviceOrientation::current().setOrientation(Orientation::Portrait);
        ui::Application::shared().resetForTesting();
    }
    std::shared_ptr<core::X> x;
};

TEST_F(ViewLookupsTest, WithoutAScreenDirectoryEverythingIsAbsent)
{
    EXPECT_EQ(x->getStudioView(), nullptr);
    EXPECT_EQ(x->getCamInterfaceView(), nullptr);
    EXPECT_EQ(x->getRootViewController(), nullptr);
    EXPECT_FALSE(x->isStudioViewVisible());
    EXPECT_FALSE(x->isViewerViewVisible());
    EXPECT_FALSE(x->isEditorViewVisible());
    // With no root controller to ask, the answer falls back to 1, the code for portrait.
    EXPECT_EQ(x->getOrientation(), 1);
    // A delegate that is no directory answers nothing either.
    ui::Application::shared().setDelegate(std::make_shared<ui::ApplicationDelegate>());
    EXPECT_EQ(x->getStudioView(), nullptr);
}

TEST_F(ViewLookupsTest, ScreensCountAsVisibleInsideTheRootViewAtAnyDepth)
{
    auto screens = std::make_shared<Screens>();
    ui::Application::shared().setDelegate(screens);
    screens->m_root = ui::ViewController::create();
    screens->m_studio = Studio::make();
    screens->m_camera = ui::View::create();
    EXPECT_EQ(x->getStudioView(), screens->m_studio.get());
    EXPECT_EQ(x->getCamInterfaceView(), screens->m_camera.get());
    EXPECT_EQ(x->getRootViewController(), screens->m_root.get());

    auto& rootView = *screens->m_root->view();
    // An extra level between the root view and the gallery. A check that compared just the direct
    // parent with the root would fail here, so the lookup has to climb the whole chain of
    // superviews.
    auto holder = ui::View::create();
    rootView.addSubview(holder);

    // The steps build on each other, so their order matters; the flags give the state after each
    // change. When the gallery is taken out, the viewer goes with it because its chain now ends at
    // the detached gallery, while the editor hangs from the root and still counts. When the
    // gallery pointer is cleared, the editor stops counting too, although nothing removed it from
    // the root view, because it is reached through the gallery.
    const struct {
        char const* name;
        std::function<void()> change;
        bool studio, viewer, editor;
    } kSteps[] = {
        { "nothing in the tree", [] {}, false, false, false },
        { "gallery in the tree", [&] { holder->addSubview(screens->m_studio); }, true, false, false },
        { "viewer made, not added", [&] { screens->m_studio->m_viewer = ui::View::create(); }, true, false, false },
        { "viewer inside the gallery", [&] { screens->m_studio->addSubview(screens->m_studio->m_viewer); }, true, true, false },
        { "hidden still counts",
            [&] {
                // Both views are hidden and the expected flags stay true: visibility here means a
                // place in the tree, not the hidden flag.
                screens->m_studio->setHidden(true);
                screens->m_studio->m_viewer->setHidden(true);
            },
            true, true, false },
        { "editor in the root view",
            [&] {
                // The editor goes directly under the root view, not inside the gallery, so the
                // next step can detach the gallery and leave the editor's own chain whole.
                screens->m_studio->m_editor = ui::View::create();
                rootView.addSubview(screens->m_studio->m_editor);
            },
            true, true, true },
        { "gallery taken out", [&] { screens->m_studio->removeFromSuperview(); }, false, false, true },
        { "no gallery", [&] { screens->m_studio = nullptr; }, false, false, false },
    };
    for (auto const& step : kSteps) {
        step.change();
        EXPECT_EQ(x->isStudioViewVisible(), step.studio) << step.name;
        EXPECT_EQ(x->isViewerViewVisible(), step.viewer) << step.name;
        EXPECT_EQ(x->isEditorViewVisible(), step.editor) << step.name;
    }
}

TEST_F(ViewLookupsTest, DeviceOrientationCountsOnlyTheUprightAndSideways)
{
    // The four upright and sideways positions have codes 1 to 4. Unknown, face up and face down
    // say nothing about which way is up, so they all read as 1.
    const struct {
        Orientation device;
        int code;
    } kCases[] = {
        { Orientation::Unknown, 1 },
        { Orientation::Portrait, 1 },
        { Orientation::PortraitUpsideDown, 2 },
        { Orientation::LandscapeLeft, 3 },
        { Orientation::LandscapeRight, 4 },
        { Orientation::FaceUp, 1 },
        { Orientation::FaceDown, 1 },
    };
    for (auto const& c : kCases) {
        ui::DeviceOrientation::current().setOrientation(c.device);
        EXPECT_EQ(x->getDeviceOrientation(), c.code) << static_cast<int>(c.device);
    }
}

TEST_F(ViewLookupsTest, GetOrientationIsTheRootControllersInterfaceOrientation)
{
    // Accepts every orientation, so the interface follows the device when it turns.
    struct Turning : ui::ViewController {
        bool shouldAutorotateToInterfaceOrientation(Orientation) override { return true; }
    };
    auto screens = std::make_shared<Screens>();
    ui::Application::shared().setDelegate(screens);
    auto window = ui::Window::create({ 0, 0, 320, 480 });
    screens->m_root = std::make_shared<Turning>();
    // The controller is in the window before the device turns, so the turn can reach it and change
    // its interface orientation.
    window->setRootViewController(screens->m_root);
    ui::DeviceOrientation::current().setOrientation(Orientation::LandscapeRight);
    EXPECT_EQ(x->getOrientation(), 4);
    ui::DeviceOrientation::current().setOrientation(Orientation::FaceUp); // does not turn the interface
    EXPECT_EQ(x->getOrientation(), 4);
    // Face up separates the two readings: the interface stays at 4 from the last turn, while the
    // device itself falls back to 1.
    EXPECT_EQ(x->getDeviceOrientation(), 1);
}

TEST_F(ViewLookupsTest, ParkingMovesAViewOutOfSightOnceAndBack)
{
    // Hiding adds 10000 to x when x is below 7999, and showing subtracts 10000 when x is above
    // 7999. So 12 hides to 10012, and 10012 shows as 12. At exactly 7999 neither condition holds
    // and both calls leave the view alone. A negative x is treated like any other small one: -40
    // becomes 9960.
    const struct {
        char const* name;
        double x;
        double afterHide, afterShow; // x after hideFrame, and after showFrame on the original
    } kCases[] = {
        { "on screen", 12, 10012, 12 },
        { "just below the mark", 7998.5, 17998.5, 7998.5 },
        { "at the mark", 7999, 7999, 7999 }, // counts as parked for hiding, not for showing
        { "parked", 10012, 10012, 12 },
        { "negative", -40, 9960, -40 },
    };
    for (auto const& c : kCases) {
        SCOPED_TRACE(c.name);
        auto view = ui::View::create({ c.x, 30, 50, 60 });
        x->hideFrame(view.get());
        EXPECT_EQ(view->frame(), (Rect { c.afterHide, 30, 50, 60 }));
        // A second view at the original x, so that afterShow measures showFrame alone and not the
        // undoing of the hideFrame above.
        auto other = ui::View::create({ c.x, 30, 50, 60 });
        x->showFrame(other.get());
        EXPECT_EQ(other->frame(), (Rect { c.afterShow, 30, 50, 60 }));
    }
    auto view = ui::View::create({ 5, 5, 10, 10 });
    x->hideFrame(view.get());
    // The first call left x at 10005, which is past the mark, so this one changes nothing. Without
    // that guard x would be 20005 and a single showFrame could not bring the view back.
    x->hideFrame(view.get()); // twice moves once
    EXPECT_EQ(view->frame().x(), 10005);
    x->showFrame(view.get());
    x->showFrame(view.get());
    EXPECT_EQ(view->frame().x(), 5);
    // Both calls must accept a null view and simply return.
    x->hideFrame(nullptr);
    x->showFrame(nullptr);
}

TEST_F(ViewLookupsTest, CenterFrameInBoundsPerAxis)
{
    // Each axis is handled alone: (bounds - size) / 2 when the frame is smaller than the bounds,
    // otherwise 0. The first row gives (320 - 100) / 2 = 110 and (480 - 50) / 2 = 215. The last
    // gives 109.5 and 214.5, so results are not rounded to whole points. The size itself comes
    // back unchanged, even when it exceeds the bounds.
    const struct {
        Rect frame;
        Size bounds;
        Rect expected;
    } kCases[] = {
        { { 7, 9, 100, 50 }, { 320, 480 }, { 110, 215, 100, 50 } },     // own origin ignored
        { { 0, 0, 400, 50 }, { 320, 480 }, { 0, 215, 400, 50 } },       // wider: x at 0
        { { 0, 0, 100, 600 }, { 320, 480 }, { 110, 0, 100, 600 } },     // taller: y at 0
        { { 0, 0, 320, 480 }, { 320, 480 }, { 0, 0, 320, 480 } },       // equal is not smaller
        { { 0, 0, 101, 51 }, { 320, 480 }, { 109.5, 214.5, 101, 51 } }, // halves kept
    };
    for (auto const& c : kCases)
        EXPECT_EQ(core::X::centerFrameInBounds(c.frame, c.bounds), c.expected) << c.frame;
}

} // namespace
