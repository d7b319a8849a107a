// Scroll views with paging (a drag settles on the nearest page, a step at a time), nested
// scrolling (a drag in a view that does not scroll moves the one around it, taps still arrive),
// zooming (limits, the content following the scale, zoomToRect, the delegate calls) and pinches
// of two injected touches, on the virtual clock.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/ui/ScrollView.h"
#include "platform/ui/Window.h"
#include "tests/support/TestSupport.h"

namespace {

using geometry::Point;
using geometry::Rect;

struct Log : ui::ScrollViewDelegate {
    std::vector<double> xs;
    std::vector<std::string> calls;
    ui::View* zoomed = nullptr;
    std::vector<double> endScales;
    int layoutsAtZoom = 0;
    void scrollViewDidScroll(ui::ScrollView& v) override { xs.push_back(v.contentOffset().x); }
    void scrollViewWillBeginDragging(ui::ScrollView&) override { calls.push_back("willBeginDragging"); }
    void scrollViewDidEndDraggingWillDecelerate(ui::ScrollView&, bool d) override
    {
        calls.push_back(d ? "didEndDragging decelerate" : "didEndDragging");
    }
    void scrollViewDidEndDecelerating(ui::ScrollView&) override { calls.push_back("didEndDecelerating"); }
    void scrollViewDidEndScrollingAnimation(ui::ScrollView&) override { calls.push_back("didEndScrollingAnimation"); }
    ui::View* viewForZoomingInScrollView(ui::ScrollView&) override { return zoomed; }
    void scrollViewWillBeginZooming(ui::ScrollView&, ui::View*) override { calls.push_back("willBeginZooming"); }
    void scrollViewDidEndZooming(ui::ScrollView&, ui::View*, double scale) override
    {
        calls.push_back("didEndZooming");
        endScales.push_back(scale);
    }
};

// A view that notes the touch calls it gets and passes them on, as a page does.
class Inner final : public ui::ScrollView {
public:
    static std::shared_ptr<Inner> make(Rect frame) { return adopt(new Inner(frame)); }
    std::vector<std::string> calls;
    std::vector<std::size_t> counts;
    std::vector<int> tapCounts;
    int layouts = 0;
    void touchesBegan(ui::TouchSet const& t, ui::Event const& e) override
    {
        calls.push_back("began");
        counts.push_back(t.size());
        tapCounts.push_back(t.front()->tapCount());
        ScrollView::touchesBegan(t, e);
    }
    void touchesEnded(ui::TouchSet const& t, ui::Event const& e) override
    {
        calls.push_back("ended");
        ScrollView::touchesEnded(t, e);
    }
    void touchesCancelled(ui::TouchSet const& t, ui::Event const& e) override
    {
        calls.push_back("cancelled");
        ScrollView::touchesCancelled(t, e);
    }
    void layoutSubviews() override { ++layouts; }

private:
    explicit Inner(Rect frame)
        : ScrollView(frame)
    {
    }
};

class PagingTest : public testing_support::AppTest {
protected:
    void SetUp() override
    {
        window = ui::Window::create({ 0, 0, 320, 480 });
        window->makeKeyAndVisible();
        pager = ui::ScrollView::create({ -10, 0, 340, 480 });
        pager->setPagingEnabled(true);
        pager->setContentSize({ 340 * 5, 480 });
        pager->setDelegate(&log);
        window->addSubview(pager);
    }
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::ScrollView> pager;
    Log log;
};

TEST_F(PagingTest, ADragSettlesOnTheNearestPageAStepAtATime)
{
    struct Case {
        double startPage, dragBy, settlesOn;
    } const cases[] = {
        { 0, -200, 1 },                              // past half of a page
        { 0, -160, 0 },                              // short of half
        { 2, 180, 1 }, { 2, 150, 2 }, { 0, 100, 0 }, // before the first page: back to it
        { 4, -120, 4 },                              // past the last
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(testing::Message() << c.startPage << " by " << c.dragBy);
        pager->setContentOffset({ c.startPage * 340, 0 });
        log.xs.clear();
        log.calls.clear();
        window->drag({ 200, 240 }, { 200 + c.dragBy, 240 }, 4);
        EXPECT_EQ(log.xs.size(), 4u);
        mainLoop.advance(0.15);
        EXPECT_TRUE(pager->isDecelerating());
        mainLoop.advance(0.2);
        EXPECT_EQ(pager->contentOffset().x, c.settlesOn * 340);
        EXPECT_GE(log.xs.size(), 4u + 15);
        ASSERT_EQ(log.calls.size(), 3u);
        EXPECT_EQ(log.calls[0], "willBeginDragging");
        EXPECT_EQ(log.calls[1], "didEndDragging decelerate");
        EXPECT_EQ(log.calls[2], "didEndDecelerating");
    }
}

TEST_F(PagingTest, AnAnimatedScrollAcrossPagesReportsEveryStep)
{
    pager->setContentOffset({ 4 * 340, 0 }, true);
    mainLoop.advance(0.31);
    ASSERT_GE(log.xs.size(), 17u);
    // No step jumps a whole page in the middle of the scroll.
    for (std::size_t i = 1; i < log.xs.size(); ++i)
        EXPECT_LT(log.xs[i] - log.xs[i - 1], 340) << i;
    EXPECT_EQ(log.xs.back(), 4 * 340);
    EXPECT_EQ(log.calls.back(), "didEndScrollingAnimation");
}

TEST_F(PagingTest, ADragInAViewThatDoesNotScrollMovesTheOneAroundIt)
{
    auto inner = Inner::make({ 10, 0, 320, 480 });
    inner->setScrollEnabled(false);
    inner->setContentSize({ 640, 480 });
    pager->addSubview(inner);
    window->drag({ 200, 240 }, { 20, 240 }, 6);
    EXPECT_EQ(inner->contentOffset(), (Point { 0, 0 }));
    EXPECT_EQ(inner->calls, (std::vector<std::string> { "began", "cancelled", "ended" }));
    mainLoop.advance(0.4);
    EXPECT_EQ(pager->contentOffset().x, 340);

    // A tap reaches the inner view and moves nothing.
    pager->setContentOffset({ 0, 0 });
    inner->calls.clear();
    window->tap({ 100, 100 });
    EXPECT_EQ(inner->calls, (std::vector<std::string> { "began", "ended" }));
    EXPECT_EQ(pager->contentOffset().x, 0);
    // A double tap is a tap with tap count 2.
    window->tap({ 100, 100 }, 2);
    EXPECT_EQ(inner->tapCounts.back(), 2);

    // Scrolling on, the inner view takes the drag itself.
    inner->setScrollEnabled(true);
    inner->calls.clear();
    window->drag({ 200, 240 }, { 100, 240 }, 4);
    EXPECT_EQ(inner->contentOffset().x, 100);
    EXPECT_EQ(pager->contentOffset().x, 0);
    EXPECT_EQ(inner->calls, (std::vector<std::string> { "began", "ended" }));
}

class ZoomTest : public testing_support::AppTest {
protected:
    void SetUp() override
    {
        window = ui::Window::create({ 0, 0, 320, 480 });
        window->makeKeyAndVisible();
        view = Inner::make({ 0, 0, 320, 480 });
        picture = ui::View::create({ 0, 0, 320, 240 });
        view->addSubview(picture);
        view->setContentSize({ 320, 240 });
        log.zoomed = picture.get();
        view->setDelegate(&log);
        view->setMinimumZoomScale(1);
        view->setMaximumZoomScale(4);
        window->addSubview(view);
        ui::View::layoutPendingViews();
    }
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<Inner> view;
    std::shared_ptr<ui::View> picture;
    Log log;
};

TEST_F(ZoomTest, TheZoomScaleStaysInItsLimitsAndTheContentFollowsIt)
{
    struct Case {
        double asked, got;
    } const cases[] = { { 2, 2 }, { 9, 4 }, { 0.2, 1 }, { NAN, 1 }, { 3.5, 3.5 } };
    for (auto const& c : cases) {
        view->setZoomScale(c.asked);
        EXPECT_EQ(view->zoomScale(), c.got) << c.asked;
        EXPECT_EQ(view->contentSize().width, 320 * c.got);
        EXPECT_EQ(view->contentSize().height, 240 * c.got);
        EXPECT_EQ(picture->frame().size.width, 320 * c.got);
        EXPECT_EQ(picture->bounds().size.width, 320);
    }
    // Not animated: no end call.
    EXPECT_TRUE(log.endScales.empty());

    int layouts = view->layouts;
    view->setZoomScale(1, true);
    mainLoop.advance(0.31);
    EXPECT_EQ(view->zoomScale(), 1);
    EXPECT_GE(view->layouts - layouts, 17);
    EXPECT_EQ(log.endScales, (std::vector<double> { 1 }));
}

TEST_F(ZoomTest, ZoomToRectFillsTheBoundsWithTheRectangleWithinTheMaximum)
{
    view->zoomToRect({ 80, 60, 160, 120 }, true);
    mainLoop.advance(0.31);
    EXPECT_EQ(view->zoomScale(), 2);
    // The rectangle's centre is in the middle of the view, as far as the content allows.
    EXPECT_EQ(view->contentOffset(), (Point { 160, 0 }));
    EXPECT_EQ(log.endScales, (std::vector<double> { 2 }));

    view->zoomToRect({ 100, 100, 10, 10 }, false);
    EXPECT_EQ(view->zoomScale(), 4);
    EXPECT_EQ(view->contentOffset(), (Point { 260, 180 }));
    EXPECT_EQ(log.endScales.size(), 1u);
}

TEST_F(ZoomTest, APinchFollowsTheFingersAndSpringsBackToTheLimits)
{
    // Apart from 100 to 200 points: twice the scale, about the midpoint.
    window->pinch({ 110, 120 }, { 210, 120 }, { 60, 120 }, { 260, 120 });
    EXPECT_EQ(view->counts.back(), 2u);
    EXPECT_NEAR(view->zoomScale(), 2, 1e-9);
    EXPECT_NEAR(view->contentOffset().x, 160 * 2 - 160, 1e-9);
    EXPECT_EQ(log.calls, (std::vector<std::string> { "willBeginZooming", "didEndZooming" }));
    EXPECT_EQ(log.endScales, (std::vector<double> { 2 }));

    // Past the maximum it springs back on release, then ends.
    log.calls.clear();
    log.endScales.clear();
    window->pinch({ 140, 200 }, { 180, 200 }, { 1, 200 }, { 319, 200 });
    EXPECT_GT(view->zoomScale(), 4);
    EXPECT_TRUE(view->isZoomBouncing());
    EXPECT_TRUE(log.endScales.empty());
    mainLoop.advance(0.31);
    EXPECT_EQ(view->zoomScale(), 4);
    EXPECT_EQ(log.endScales, (std::vector<double> { 4 }));

    // Below the minimum likewise; without bouncing it stops at the limit.
    log.endScales.clear();
    view->setBouncesZoom(false);
    window->pinch({ 1, 200 }, { 319, 200 }, { 150, 200 }, { 170, 200 });
    EXPECT_EQ(view->zoomScale(), 1);
    EXPECT_EQ(log.endScales, (std::vector<double> { 1 }));

    // A fixed zoom with bouncing still pinches and comes back.
    view->setBouncesZoom(true);
    view->setMaximumZoomScale(1);
    log.endScales.clear();
    window->pinch({ 100, 200 }, { 200, 200 }, { 50, 200 }, { 250, 200 });
    mainLoop.advance(0.31);
    EXPECT_EQ(view->zoomScale(), 1);
    EXPECT_EQ(log.endScales, (std::vector<double> { 1 }));
    EXPECT_EQ(window->activeTouchCountForTesting(), 0u);
}

} // namespace
