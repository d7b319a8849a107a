// View animations: model values at once, completions on the virtual clock, interruptions.
#include "platform/ui/ViewAnimation.h"

#include <gtest/gtest.h>

#include "platform/ui/View.h"
#include "tests/support/TestSupport.h"

namespace {

using ui::View;
using ui::ViewAnimation;

class ViewAnimationTest : public ::testing::Test {
protected:
    // The switch is global to all animations, so it is turned on again here even if a test stops
    // while it is off.
    ~ViewAnimationTest() override { ViewAnimation::setAnimationsEnabled(true); }
    testing_support::VirtualLoop mainLoop;
    std::shared_ptr<View> view = View::create({ 0, 0, 100, 100 });
    std::vector<std::string> log;
    // Builds a completion that appends the name and the outcome: record("fade") called with true
    // adds "fade YES". The name is copied, but the fixture is captured by pointer, so the
    // completion must not run after the test ends.
    ViewAnimation::Completion record(std::string name)
    {
        return [this, name](bool finished) { log.push_back(name + (finished ? " YES" : " NO")); };
    }
};

TEST_F(ViewAnimationTest, ModelChangesAtOnceCompletionAfterTheDuration)
{
    ViewAnimation::animateWithDuration(
        0.3,
        [&] {
            view->setAlpha(0);
            view->setCenter({ 10, 10 });
        },
        record("fade"));
    // The view's own values jump to the target at once. Only the layer's presentation value, read
    // below, follows the clock.
    EXPECT_EQ(view->alpha(), 0);
    EXPECT_EQ(view->center(), (geometry::Point { 10, 10 }));
    mainLoop.advance(0.15);
    EXPECT_NEAR(view->layer().presentationOpacity(), 0.5, 1e-9); // shown half way
    // This brings the clock to 0.299, just before the end. The next step of 0.002 crosses 0.3 and
    // must release the completion.
    mainLoop.advance(0.149);
    EXPECT_TRUE(log.empty());
    mainLoop.advance(0.002);
    EXPECT_EQ(log, (std::vector<std::string> { "fade YES" }));
    // Running on for another second shows that the completion is not called again.
    mainLoop.advance(1);
    EXPECT_EQ(log.size(), 1u);
    EXPECT_EQ(view->layer().presentationOpacity(), 0);
}

TEST_F(ViewAnimationTest, DelayAndDurationBothCount)
{
    ViewAnimation::animateWithDuration(
        0.5, 0.3, ui::AnimationCurve::Linear, [&] { view->setAlpha(0.5); }, record("late"));
    mainLoop.advance(0.1);
    EXPECT_EQ(view->layer().presentationOpacity(), 1); // waiting: the old value shows
    // The clock is now at 0.799, just short of the sum of both times, 0.5 + 0.3. Counting only one
    // of them would have fired the completion already.
    mainLoop.advance(0.699);
    EXPECT_TRUE(log.empty());
    mainLoop.advance(0.002);
    EXPECT_EQ(log, (std::vector<std::string> { "late YES" }));
}

TEST_F(ViewAnimationTest, AnimatingAgainInterruptsTheEarlierGroup)
{
    ViewAnimation::animateWithDuration(
        1.0, [&] { view->setAlpha(0); }, record("first"));
    mainLoop.advance(0.5);
    // Animating the same property again replaces the running animation. The first group is told it
    // did not finish, while the second gets its full second from here.
    ViewAnimation::animateWithDuration(
        1.0, [&] { view->setAlpha(1); }, record("second"));
    EXPECT_TRUE(log.empty()); // never inline
    // Advancing by zero runs what is due on the next turn without moving the time.
    mainLoop.advance(0);
    EXPECT_EQ(log, (std::vector<std::string> { "first NO" }));
    mainLoop.advance(1.0);
    EXPECT_EQ(log, (std::vector<std::string> { "first NO", "second YES" }));
}

TEST_F(ViewAnimationTest, RemovingTheLayerAnimationReportsNotFinished)
{
    ViewAnimation::animateWithDuration(
        1.0, [&] { view->setAlpha(0); }, record("fade"));
    mainLoop.advance(0.2);
    // Taking the animation off the layer directly must still reach the group's completion,
    // otherwise a caller would wait for it forever.
    view->layer().removeAllAnimations();
    mainLoop.advance(0);
    EXPECT_EQ(log, (std::vector<std::string> { "fade NO" }));
    // Goes past the original end at 1.0 to show that the group does not report twice.
    mainLoop.advance(2);
    EXPECT_EQ(log.size(), 1u);
}

TEST_F(ViewAnimationTest, DisabledOrZeroLengthCompletesNextTurn)
{
    const struct {
        char const* name;
        bool enabled;
        double duration;
    } kCases[] = { { "disabled", false, 0.5 }, { "zero length", true, 0 } };
    for (auto const& c : kCases) {
        log.clear();
        ViewAnimation::setAnimationsEnabled(c.enabled);
        ViewAnimation::animateWithDuration(
            c.duration, [&] { view->setAlpha(0.3); }, record(c.name));
        EXPECT_TRUE(log.empty()) << c.name;
        // Neither case puts an animation on the layer. The completion still says finished, and it
        // comes on the next turn as it would after a real animation.
        EXPECT_TRUE(view->layer().animationKeys().empty()) << c.name;
        mainLoop.advance(0);
        EXPECT_EQ(log, (std::vector<std::string> { std::string(c.name) + " YES" }));
        // Restored within the loop, so the next case starts with animations enabled.
        ViewAnimation::setAnimationsEnabled(true);
    }
}

TEST_F(ViewAnimationTest, BeginCommitFormWithWeakDelegate)
{
    auto delegate = std::make_shared<int>(0);
    std::vector<std::string> stops;
    // Only the address is handed over. The variable has to live until the stop call reads it
    // through the pointer.
    int context = 42;
    ViewAnimation::beginAnimations("spin", &context);
    ViewAnimation::setAnimationDuration(0.5);
    // The delegate serves only as a sign of life: the callback runs as long as this object exists.
    // Its value is not used.
    ViewAnimation::setAnimationDelegate(delegate, [&](std::string const& id, bool finished, void* ctx) {
        stops.push_back(id + (finished ? " YES " : " NO ") + std::to_string(*static_cast<int*>(ctx)));
    });
    view->setTransform(geometry::AffineTransform::makeRotation(1));
    ViewAnimation::commitAnimations();
    mainLoop.advance(0.5);
    EXPECT_EQ(stops, (std::vector<std::string> { "spin YES 42" }));

    ViewAnimation::beginAnimations("gone");
    ViewAnimation::setAnimationDelegate(delegate, [&](std::string const&, bool, void*) { stops.push_back("called"); });
    view->setAlpha(0);
    ViewAnimation::commitAnimations();
    // The last owner goes away after the commit and before the end. The stop call is then dropped,
    // although the callback itself could still run.
    delegate.reset();
    mainLoop.advance(1);
    EXPECT_EQ(stops.size(), 1u);
}

TEST_F(ViewAnimationTest, DefaultDurationAndOrderWithDelayedCalls)
{
    ViewAnimation::beginAnimations();
    view->setAlpha(0);
    // An empty delegate with an empty callback is accepted, and the group simply ends without
    // telling anyone.
    ViewAnimation::setAnimationDelegate(std::shared_ptr<void const>(), {});
    ViewAnimation::commitAnimations();
    std::vector<std::string> order;
    ViewAnimation::animateWithDuration(
        0.3,
        [&] {
            view->setCenter({ 1, 1 });
        },
        [&](bool) { order.push_back("did stop"); });
    foundation::RunLoop::main().performAfterDelay(0.15, [&] { order.push_back("halfway"); });
    mainLoop.advance(ViewAnimation::kDefaultDuration - 0.001);
    // Both groups still run just before the default duration is over: opacity from the first and
    // position from the second.
    EXPECT_EQ(view->layer().animationKeys().size(), 2u);
    mainLoop.advance(0.002);
    EXPECT_EQ(view->layer().animationKeys(), (std::vector<std::string> { "position" })); // opacity ended
    mainLoop.advance(0.2);
    // Delayed calls and animation ends share one clock, so the call due at 0.15 comes before the
    // completion at 0.3.
    EXPECT_EQ(order, (std::vector<std::string> { "halfway", "did stop" }));
    // Zero shows that each group opened above was closed again. One left open would still be
    // waiting for its commit.
    EXPECT_EQ(ViewAnimation::openGroupsForTesting(), 0);
}

} // namespace
