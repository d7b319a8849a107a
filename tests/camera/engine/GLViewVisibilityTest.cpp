// X's showGLView and hideGLView: on main at once, from another thread passed to main.
#include "camera/engine/GLViewVisibility.h"

#include <thread>

#include <gtest/gtest.h>

#include "camera/engine/EAGLView.h"
#include "tests/camera/engine/EngineFixture.h"

namespace {

using camera::engine::EAGLView;

class GLViewVisibilityTest : public testing_support::engine::EngineTest { };

// The view is hidden by hand first, so that a show has something to do. After showGLView only the
// flag showAfterUpdating is set; the view itself stays hidden.
TEST_F(GLViewVisibilityTest, ShowIsPendingUntilTheNextFrameAndHideIsAtOnce)
{
    camera::engine::showGLView(x.get()); // no GL view: nothing to do
    camera::engine::hideGLView(nullptr);
    auto view = EAGLView::create({ 0, 0, 10, 10 });
    x->setGlView(view);
    view->setHidden(true);
    camera::engine::showGLView(x.get());
    EXPECT_TRUE(view->showAfterUpdating());
    EXPECT_TRUE(view->isHidden()) << "shown only once it has drawn";
    // Without this line the view would still be hidden from above, and the check after hideGLView
    // would pass even if that call did nothing.
    view->setHidden(false);
    camera::engine::hideGLView(x.get());
    EXPECT_TRUE(view->isHidden());
}

TEST_F(GLViewVisibilityTest, CallsFromAnotherThreadRunOnMain)
{
    auto view = EAGLView::create({ 0, 0, 10, 10 });
    x->setGlView(view);
    std::thread([&] {
        camera::engine::showGLView(x.get());
        camera::engine::hideGLView(x.get());
    }).join();
    // Both calls have returned by now, yet neither has touched the view: their work waits for the
    // main loop to turn.
    EXPECT_FALSE(view->showAfterUpdating());
    EXPECT_FALSE(view->isHidden());
    mainLoop.advance(0);
    EXPECT_TRUE(view->showAfterUpdating());
    EXPECT_TRUE(view->isHidden());
}

} // namespace
