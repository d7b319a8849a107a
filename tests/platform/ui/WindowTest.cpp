// Touches injected through the window: hit testing, delivery, tap counts, the root controller.
#include "platform/ui/Window.h"

#include <gtest/gtest.h>

#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ViewController.h"
#include "tests/support/TestSupport.h"

namespace {

using geometry::Point;
using geometry::Rect;
using ui::View;

// Overrides all four touch handlers without passing them on, so a touch that reaches this view
// stops here. The three vectors grow together: the same index in each describes the same event.
struct TouchLog : View {
    static std::shared_ptr<TouchLog> make(Rect frame, std::string name)
    {
        auto v = adopt(new TouchLog(frame));
        v->setName(std::move(name));
        return v;
    }
    std::vector<std::string> phases;
    std::vector<int> tapCounts;
    std::vector<Point> locations;
    void touchesBegan(ui::TouchSet const& t, ui::Event const&) override { record("began", t); }
    void touchesMoved(ui::TouchSet const& t, ui::Event const&) override { record("moved", t); }
    void touchesEnded(ui::TouchSet const& t, ui::Event const&) override { record("ended", t); }
    void touchesCancelled(ui::TouchSet const& t, ui::Event const&) override { record("cancelled", t); }

private:
    explicit TouchLog(Rect frame)
        : View(frame)
    {
    }
    // Logs only the first touch of the set, which is enough for tests that send one at a time. The
    // location is taken during the call, in this view's own coordinates, because the touch moves
    // on afterwards.
    void record(char const* phase, ui::TouchSet const& t)
    {
        phases.push_back(phase);
        tapCounts.push_back(t.front()->tapCount());
        locations.push_back(t.front()->locationInView(this));
    }
};

class WindowTest : public ::testing::Test {
protected:
    // Declared before the window, so it is built first and is still there when the window is
    // destroyed.
    testing_support::VirtualLoop mainLoop;
    std::shared_ptr<ui::Window> window = ui::Window::create({ 0, 0, 320, 480 });
};

TEST_F(WindowTest, HitTestingSkipsWhatCannotBeTouched)
{
    const struct {
        char const* name;
        // Runs when the target is already in the tree, because one of the cases reaches for its
        // superview.
        std::function<void(View&)> setUp;
        bool hitsTarget;
    } kCases[] = {
        { "plain", [](View&) {}, true },
        { "hidden", [](View& v) { v.setHidden(true); }, false },
        { "alpha 0.009", [](View& v) { v.setAlpha(0.009); }, false },
        { "alpha 0.01 counts", [](View& v) { v.setAlpha(0.01); }, true },
        { "no user interaction", [](View& v) { v.setUserInteractionEnabled(false); }, false },
        { "parked 10000 points right", [](View& v) { v.setFrame(v.frame().offsetBy(10000, 0)); }, false },
        { "outside the parent's bounds",
            [](View& v) {
                // The parent is 200 wide, so the target's centre, at x 180 + 50 = 230, lies
                // outside it. Hit testing does not go into a parent that does not contain the
                // point, even though the target itself does.
                v.setFrame({ 180, 10, 100, 100 });
            },
            false },
        { "parent clips nothing but bounds still count",
            [](View& v) {
                // Clipping affects drawing only: with it off the target's overhang can be seen,
                // but it still takes no touches.
                v.superview()->setClipsToBounds(false), v.setFrame({ 180, 10, 100, 100 });
            },
            false },
    };
    for (auto const& c : kCases) {
        // A window of its own for each case, so no view of an earlier case can take the tap.
        auto w = ui::Window::create({ 0, 0, 320, 480 });
        auto parent = TouchLog::make({ 0, 0, 200, 200 }, "parent");
        auto target = TouchLog::make({ 10, 10, 100, 100 }, "target");
        w->addSubview(parent);
        parent->addSubview(target);
        c.setUp(*target);
        // Aim at the target's centre in window coordinates, wherever it now lies.
        Point aim = target->convertPointToView({ 50, 50 }, w.get());
        View* hit = w->tap(aim);
        EXPECT_EQ(hit == target.get(), c.hitsTarget) << c.name;
        // Checks the delivery as well as the answer: a view that was not hit must not have heard
        // of the touch either.
        EXPECT_EQ(target->phases.empty(), !c.hitsTarget) << c.name;
    }
}

TEST_F(WindowTest, TopmostSubviewWinsAndTouchesStayWithTheirView)
{
    auto below = TouchLog::make({ 0, 0, 100, 100 }, "below");
    auto above = TouchLog::make({ 50, 50, 100, 100 }, "above");
    window->addSubview(below);
    window->addSubview(above);
    // The point (60, 60) lies in both views, and `above` wins because it was added last.
    auto touch = window->touchDown({ 60, 60 });
    EXPECT_EQ(touch->view(), above.get());
    window->touchMove(touch, { 10, 10 }); // over `below` now, still delivered to `above`
    window->touchUp(touch);
    EXPECT_EQ(above->phases, (std::vector<std::string> { "began", "moved", "ended" }));
    EXPECT_TRUE(below->phases.empty());
    // The move to (10, 10) in a view whose origin is (50, 50) gives -40 on each axis: a touch
    // keeps reporting to its first view even outside its bounds.
    EXPECT_EQ(above->locations[1], (Point { -40, -40 }));
    EXPECT_EQ(window->activeTouchCountForTesting(), 0u);
}

TEST_F(WindowTest, TapViewAimsAtTheCentreThroughTransforms)
{
    // The holder's centre is (150, 125). The target's centre (10, 25) lies 40 left of the holder's
    // middle, which the quarter turn makes 40 above it, so the tap must land at (150, 85). That is
    // outside the holder's frame as it was before the turn, so an aim that ignored the transform
    // would miss.
    auto holder = View::create({ 100, 100, 100, 50 });
    holder->setTransform(geometry::AffineTransform::makeRotation(M_PI / 2));
    auto target = TouchLog::make({ 0, 0, 20, 50 }, "doneButton");
    holder->addSubview(target);
    window->addSubview(holder);
    EXPECT_EQ(window->tapView(*window->findDescendant<TouchLog>("doneButton")), target.get());
    EXPECT_EQ(target->locations.front(), (Point { 10, 25 }));
}

TEST_F(WindowTest, TouchesPassUpFromViewsThatDoNotHandleThem)
{
    auto handler = TouchLog::make({ 0, 0, 200, 200 }, "handler");
    auto plain = View::create({ 0, 0, 50, 50 });
    handler->addSubview(plain);
    window->addSubview(handler);
    // The hit view and the handling view differ: the tap returns the plain view, while the phases
    // reach the nearest ancestor that handles them.
    EXPECT_EQ(window->tap({ 10, 10 }), plain.get());
    EXPECT_EQ(handler->phases, (std::vector<std::string> { "began", "ended" }));
}

TEST_F(WindowTest, TapCountGrowsWithinIntervalAndRadius)
{
    auto v = TouchLog::make({ 0, 0, 320, 480 }, "v");
    window->addSubview(v);
    // The steps build on each other, so their order matters: each wait and distance is measured
    // from the tap before. The second and third taps are near and soon enough to count 2 and 3,
    // the fourth comes too late and starts again at 1, and the fifth is soon enough but one point
    // beyond the radius.
    const struct {
        double wait;
        Point at;
        int expected;
    } kSteps[] = {
        { 0, { 100, 100 }, 1 }, { ui::Touch::kMultiTapInterval - 0.01, { 110, 100 }, 2 }, { 0.1, { 110, 120 }, 3 },
        { ui::Touch::kMultiTapInterval + 0.01, { 110, 120 }, 1 },  // too late
        { 0.1, { 110 + ui::Touch::kMultiTapRadius + 1, 120 }, 1 }, // too far
    };
    for (auto const& s : kSteps) {
        // Tap times come from the virtual clock, so the interval can be tested to a hundredth of a
        // second without waiting.
        mainLoop.advance(s.wait);
        window->tap(s.at);
        EXPECT_EQ(v->tapCounts.back(), s.expected) << s.wait;
    }
    // A count passed in replaces the computed one, although this spot is far from the last tap.
    window->tap({ 0, 0 }, 5); // injected count
    EXPECT_EQ(v->tapCounts.back(), 5);
}

// A view whose handler for one phase runs a given call.
struct Reacting : View {
    static std::shared_ptr<Reacting> make(Rect frame) { return adopt(new Reacting(frame)); }
    // May be left empty, in which case the view only logs. It is called after "ended" is logged,
    // so whatever it sets off shows up later in the list.
    std::function<void(ui::Touch&)> onEnded;
    std::vector<std::string> phases;
    void touchesBegan(ui::TouchSet const&, ui::Event const&) override { phases.push_back("began"); }
    void touchesEnded(ui::TouchSet const& t, ui::Event const&) override
    {
        phases.push_back("ended");
        if (onEnded)
            onEnded(*t.front());
    }
    void touchesCancelled(ui::TouchSet const&, ui::Event const&) override { phases.push_back("cancelled"); }

private:
    explicit Reacting(Rect frame)
        : View(frame)
    {
    }
};

TEST_F(WindowTest, TouchCancelledByItsOwnEndHandlerLeavesOtherTouchesAlone)
{
    auto first = Reacting::make({ 0, 0, 100, 100 });
    auto second = Reacting::make({ 200, 0, 100, 100 });
    window->addSubview(first);
    window->addSubview(second);
    // Declared ahead of the handler, which captures it by reference and reads it only when the
    // touch ends, after it has been filled in.
    std::shared_ptr<ui::Touch> ending;
    first->onEnded = [&](ui::Touch&) { window->touchCancel(ending); };
    auto held = window->touchDown({ 250, 50 });
    ending = window->touchDown({ 50, 50 });
    // The cancel arrives while touchUp is still delivering "ended", so the touch is already gone
    // when the handler returns. If touchUp then removed by a position found earlier, it could drop
    // the held touch, which the count of 1 below rules out.
    window->touchUp(ending);
    EXPECT_EQ(first->phases, (std::vector<std::string> { "began", "ended", "cancelled" }));
    EXPECT_EQ(window->activeTouchCountForTesting(), 1u); // the held touch is still down
    window->touchUp(held);
    EXPECT_EQ(second->phases, (std::vector<std::string> { "began", "ended" }));
    EXPECT_EQ(window->activeTouchCountForTesting(), 0u);
}

TEST_F(WindowTest, HandlerDroppingTheWindowFinishesTheTap)
{
    auto closer = Reacting::make({ 0, 0, 100, 100 });
    window->addSubview(closer);
    // Goes down on the closer and stays down, so there is an unfinished touch when the window goes
    // away.
    std::shared_ptr<ui::Touch> held = window->touchDown({ 60, 60 }); // outlives the window
    // Drops the fixture's reference to the window in the middle of the tap, while the window's own
    // code is still running.
    closer->onEnded = [&](ui::Touch&) { window.reset(); };
    // The call goes through a plain pointer because `window` is emptied before the tap returns. Do
    // not use it after that call.
    ui::Window* raw = window.get();
    EXPECT_EQ(raw->tap({ 50, 50 }), closer.get());
    EXPECT_EQ(window, nullptr);
    // A touch does not keep its window alive; once the window is gone it reports null.
    EXPECT_EQ(held->window(), nullptr);
    EXPECT_EQ(held->locationInView(closer.get()), (Point { 60, 60 })); // window coordinates now
}

TEST_F(WindowTest, KeyWindowAndRootController)
{
    window->makeKeyAndVisible();
    EXPECT_TRUE(window->isKeyWindow());
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(ui::Window::keyWindow(), window.get());
    auto controller = ui::ViewController::create();
    window->setRootViewController(controller);
    // Checked before the first call to view() here, so it shows that setting the root controller
    // is enough to load the view.
    ASSERT_TRUE(controller->isViewLoaded());
    EXPECT_EQ(controller->view()->superview(), window.get());
    // The root view is fitted to the window's bounds as well as added to it.
    EXPECT_EQ(controller->view()->frame(), window->bounds());
    EXPECT_EQ(controller->view()->window(), window.get());
}

} // namespace
