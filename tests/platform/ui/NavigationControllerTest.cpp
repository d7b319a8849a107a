// Navigation stacks: the order and timing of the appearance calls on the clock, popping to the
// root, detaching from another stack, the bar's title and back button, and the drawn bar.
#include "platform/ui/NavigationController.h"

#include <gtest/gtest.h>

#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Window.h"
#include "tests/platform/ui/PixelProbe.h"
#include "tests/support/TestSupport.h"

namespace {

// Points into the running fixture and is null at other times, so a callback that arrives with no
// fixture alive is dropped by note() instead of being written somewhere.
std::vector<std::string>* g_events = nullptr;

void note(std::string event)
{
    if (g_events)
        g_events->push_back(std::move(event));
}

// Logs three of the appearance calls under its own title. viewWillDisappear is not overridden, so
// the expected lists have no entry for it whether or not the stack makes that call.
class Screen final : public ui::ViewController {
public:
    static std::shared_ptr<Screen> make(std::string title, graphics::Color color = graphics::Color::white(0.31))
    {
        // The constructor is private, which make_shared cannot reach, hence the plain new handed
        // straight to a shared_ptr.
        auto screen = std::shared_ptr<Screen>(new Screen);
        screen->setTitle(std::move(title));
        // loadView() reads the colour when it builds the view, so it has to be set before anyone
        // asks for the view.
        screen->m_color = color;
        return screen;
    }
    void loadView() override
    {
        // The size here is not the one on screen: the push test expects the stack to have resized
        // the view to 304 x 364.
        auto view = ui::View::create({ 0, 0, 320, 480 });
        view->setBackgroundColor(m_color);
        setView(view);
    }
    void viewWillAppear(bool) override { note(title() + " will appear"); }
    void viewDidAppear(bool) override { note(title() + " did appear"); }
    void viewDidDisappear(bool) override { note(title() + " did disappear"); }

private:
    Screen() = default;
    graphics::Color m_color;
};

// Writes to the same log as the screens, so one comparison checks the order of the delegate's
// calls against the appearance calls.
struct Delegate : ui::NavigationControllerDelegate {
    void navigationControllerWillShowViewController(ui::NavigationController&, ui::ViewController& c, bool) override
    {
        note("will show " + c.title());
    }
    void navigationControllerDidShowViewController(ui::NavigationController&, ui::ViewController& c, bool) override
    {
        note("did show " + c.title());
    }
};

class NavigationControllerTest : public testing_support::AppTest {
protected:
    // The members are already built when this body runs, so whatever creating the stack calls back
    // is not logged. The first test compares the whole log without clearing it, so the set-up
    // after this must not log anything either.
    NavigationControllerTest()
    {
        g_events = &events;
        stack->setDelegate(&delegate);
        // With the 44 point bar taken off the height of 408, 364 points are left for the top
        // screen. The offset of 8 matters to the pixel probes of the drawing test.
        stack->view()->setFrame({ 8, 8, 304, 408 });
        window->addSubview(stack->view());
        window->layoutIfNeeded();
    }
    // Runs before the members are destroyed, so callbacks made while the stack and the window go
    // away are dropped, and no pointer to the dead vector is left for the next test.
    ~NavigationControllerTest() override { g_events = nullptr; }
    std::vector<std::string> events;
    // Handed to the stack by plain address. Being declared before the stack, it is destroyed after
    // the fixture lets go of it.
    Delegate delegate;
    std::shared_ptr<ui::Window> window = ui::Window::create({ 0, 0, 320, 480 });
    // Has to stay above the stack, whose initialiser takes it as the root.
    std::shared_ptr<Screen> root = Screen::make("Settings");
    std::shared_ptr<ui::NavigationController> stack = ui::NavigationController::create(root);
};

TEST_F(NavigationControllerTest, APushShowsWillFirstAndDidAfterThreeTenths)
{
    auto list = Screen::make("Quality");
    stack->pushViewController(list, true);
    EXPECT_EQ(events, (std::vector<std::string> { "will show Quality", "Quality will appear" }));
    // The stack's own record changes inside the push; only the calls that report the end wait for
    // the clock.
    EXPECT_EQ(stack->topViewController(), list.get());
    EXPECT_EQ(list->navigationController(), stack.get());
    EXPECT_TRUE(stack->isTransitioning());
    // Probes both sides of the 0.3 second end: at 0.29 the log still has its two entries, at 0.31
    // the other three have been added.
    mainLoop.advance(0.29);
    EXPECT_EQ(events.size(), 2u);
    mainLoop.advance(0.02);
    EXPECT_EQ(events,
        (std::vector<std::string> { "will show Quality", "Quality will appear", "Settings did disappear", "Quality did appear",
            "did show Quality" }));
    EXPECT_EQ(list->view()->frame(), (geometry::Rect { 0, 0, 304, 408 - 44 }));
    // The covered screen stays on the stack, but its view is taken out of the tree once the
    // transition ends.
    EXPECT_EQ(root->view()->superview(), nullptr);
    EXPECT_EQ(stack->navigationBar().titleLabel().text(), "Quality");
    EXPECT_FALSE(stack->navigationBar().backButton().isHidden());
    EXPECT_EQ(stack->navigationBar().backButton().currentTitle(), "Settings");
}

TEST_F(NavigationControllerTest, PopAndPopToRootReturnTheControllersAndShowTheOneBelow)
{
    auto a = Screen::make("A"), b = Screen::make("B"), c = Screen::make("C");
    // Without animation the transition completes inside the call, so no clock step is needed
    // before the next push.
    stack->pushViewController(a, false);
    stack->pushViewController(b, false);
    EXPECT_EQ(stack->viewControllers().size(), 3u);
    events.clear();
    EXPECT_EQ(stack->popViewControllerAnimated(false), b);
    EXPECT_EQ(events,
        (std::vector<std::string> { "will show A", "A will appear", "B did disappear", "A did appear", "did show A" }));
    // The popped controller's link to the stack is cleared, and it can be pushed again just below.
    EXPECT_EQ(b->navigationController(), nullptr);

    stack->pushViewController(b, false);
    stack->pushViewController(c, false);
    events.clear();
    auto popped = stack->popToRootViewControllerAnimated(true);
    // The popped controllers come in stack order, the lowest first and the former top last.
    EXPECT_EQ(popped, (std::vector<std::shared_ptr<ui::ViewController>> { a, b, c }));
    EXPECT_EQ(stack->topViewController(), root.get());
    mainLoop.advance(0.3);
    // Only the screen that was on top and the root get appearance calls. A and B were covered
    // already, so leaving the stack logs nothing for them.
    EXPECT_EQ(events,
        (std::vector<std::string> { "will show Settings", "Settings will appear", "C did disappear", "Settings did appear",
            "did show Settings" }));
    EXPECT_TRUE(stack->navigationBar().backButton().isHidden());
    EXPECT_EQ(stack->popViewControllerAnimated(true), nullptr); // nothing under the root
    EXPECT_TRUE(stack->popToRootViewControllerAnimated(true).empty());
}

TEST_F(NavigationControllerTest, ANewTransitionFinishesTheRunningOneFirst)
{
    auto a = Screen::make("A"), b = Screen::make("B");
    stack->pushViewController(a, true);
    mainLoop.advance(0.1);
    stack->pushViewController(b, true);
    // Checked before the clock moves again: the second push itself has to complete the first one,
    // although only 0.1 of its 0.3 seconds had passed.
    EXPECT_EQ(std::count(events.begin(), events.end(), "A did appear"), 1);
    mainLoop.advance(0.3);
    EXPECT_EQ(events.back(), "did show B");
    // The clock is now at 0.4, past the 0.3 at which A's transition would have ended by itself,
    // and its end must not be reported a second time.
    EXPECT_EQ(std::count(events.begin(), events.end(), "did show A"), 1);
    EXPECT_NE(b->view()->superview(), nullptr);
    EXPECT_EQ(a->view()->superview(), nullptr);
}

TEST_F(NavigationControllerTest, AControllerOfAnotherStackIsDetachedBeforeItIsPushed)
{
    auto folders = Screen::make("Folders");
    auto galleryRoot = Screen::make("Gallery");
    auto gallery = ui::NavigationController::create(galleryRoot);
    // This stack is put in no window, so its view is asked for by hand before the push.
    gallery->view();
    gallery->pushViewController(folders, false);
    ASSERT_EQ(folders->navigationController(), gallery.get());

    stack->pushViewController(folders, true);
    EXPECT_EQ(folders->navigationController(), stack.get());
    // The push took the controller out of the old stack as well; otherwise two stacks would both
    // list it.
    EXPECT_EQ(gallery->viewControllers().size(), 1u);
    EXPECT_EQ(gallery->topViewController(), galleryRoot.get());
    EXPECT_NE(galleryRoot->view()->superview(), nullptr); // the gallery's stack shows its root again
    mainLoop.advance(0.3);
    EXPECT_NE(folders->view()->superview(), nullptr);
    EXPECT_EQ(root->view()->superview(), nullptr);

    // Pushing it again onto the stack that holds it changes nothing.
    stack->pushViewController(folders, false);
    EXPECT_EQ(stack->viewControllers().size(), 2u);
}

TEST_F(NavigationControllerTest, TheBackButtonPopsAndATitleChangeShowsAtOnce)
{
    auto list = Screen::make("");
    stack->pushViewController(list, false);
    // Lays out the bar after the push, so that the tap further down finds the back button in its
    // place.
    window->layoutIfNeeded();
    EXPECT_EQ(stack->navigationBar().backButton().currentTitle(), "Settings");
    list->setTitle("FAQ");
    EXPECT_EQ(stack->navigationBar().titleLabel().text(), "FAQ");
    window->tapView(stack->navigationBar().backButton());
    // The tap changes the stack at once; the clock is then run so that the root's view is checked
    // after the transition.
    EXPECT_EQ(stack->topViewController(), root.get());
    mainLoop.advance(0.3);
    EXPECT_NE(root->view()->superview(), nullptr);
}

TEST_F(NavigationControllerTest, DrawsTheBarInItsTintOverTheTopScreen)
{
    stack->navigationBar().setBarStyle(ui::BarStyle::Black);
    stack->navigationBar().setTintColor(graphics::Color::white(0.1, 0.5));
    // Must be clear, or the half transparent bar would blend with the stack's own background and
    // not with the window's colour.
    stack->view()->setBackgroundColor(graphics::Color::clear());
    window->setBackgroundColor(graphics::Color::rgb(0.2, 0.4, 0.6));
    stack->pushViewController(Screen::make("Quality in Burst mode", graphics::Color::white(0.31)), false);
    auto image = ui::Renderer::render(*window, 2.0);
    ASSERT_TRUE(image);
    ASSERT_TRUE(ui::Renderer::renderToPNG(*window, testing_support::testOutputDirectory() + "/NavigationController.png", { 2.0 })
                    .has_value());
    using testing_support::ui::isColor;
    // Half of white 0.1 over the window's blue.
    auto bar = testing_support::ui::pixelAt(*image, 300, 10, 2);
    // Red is 0.5 * 0.1 + 0.5 * 0.2 = 0.15; green and blue follow the same way from 0.4 and 0.6.
    // The point is 12 points inside the stack's right edge at 312.
    EXPECT_TRUE(isColor(bar, 0.15, 0.25, 0.35)) << bar;
    // The stack starts at y 8 and the bar takes 44, so this is 100 points down the content, read
    // at pixel (600, 304).
    auto content = testing_support::ui::pixelAt(*image, 300, 8 + 44 + 100, 2);
    EXPECT_TRUE(isColor(content, 0.31, 0.31, 0.31)) << content;
}

} // namespace
