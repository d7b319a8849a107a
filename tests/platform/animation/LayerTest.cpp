// Layers: sublayer order, animations by key with their delegate on the virtual clock, effective
// values, and transactions.
#include "platform/animation/Layer.h"

#include <gtest/gtest.h>

#include "platform/animation/Transaction.h"
#include "tests/support/TestSupport.h"

namespace {

using animation::BasicAnimation;
using animation::FillMode;
using animation::Layer;

// Turns each callback into one line of text made of the event, the finished flag and the tag
// stored under the "Animation" key. A single comparison of the vector then checks which animation
// reported, with what result and in what order.
struct RecordingDelegate : animation::AnimationDelegate {
    std::vector<std::string> calls;
    void animationDidStart(BasicAnimation& a) override { calls.push_back("start " + a.valueForKey("Animation").stringValue()); }
    void animationDidStopFinished(BasicAnimation& a, bool finished) override
    {
        calls.push_back(std::string(finished ? "stop YES " : "stop NO ") + a.valueForKey("Animation").stringValue());
    }
};

// Builds an animation of opacity from 1 to 0. The tag is stored on the animation as a custom
// value, so the delegate can tell several fades apart.
std::shared_ptr<BasicAnimation> fade(double duration, std::shared_ptr<RecordingDelegate> const& delegate,
    std::string tag = "fade")
{
    auto a = BasicAnimation::create("opacity");
    a->setFromValue(1.0);
    a->setToValue(0.0);
    a->setDuration(duration);
    a->setDelegate(delegate);
    a->setValue(tag, "Animation");
    return a;
}

class LayerTest : public ::testing::Test {
protected:
    // Time stands still until advance() is called, so the tests step to exact moments without
    // waiting. advance(0) moves no time but delivers what is already due.
    testing_support::VirtualLoop mainLoop;
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
};

TEST_F(LayerTest, SublayerOrderOperations)
{
    auto root = Layer::create();
    auto a = Layer::create(), b = Layer::create(), c = Layer::create();
    a->setName("a");
    b->setName("b");
    c->setName("c");
    root->addSublayer(a);
    root->addSublayer(b);
    root->insertSublayer(c, 0);
    auto names = [&] {
        std::string s;
        for (auto const& l : root->sublayers())
            s += l->name();
        return s;
    };
    EXPECT_EQ(names(), "cab");
    // The index 3 counts the sublayers while c is still among them. Once c is lifted out two
    // remain, and the insert must still land at the end instead of running out of range.
    root->insertSublayer(c, 3); // moving within the same parent
    EXPECT_EQ(names(), "abc");
    b->removeFromSuperlayer();
    EXPECT_EQ(names(), "ac");
    EXPECT_EQ(b->superlayer(), nullptr);
    auto other = Layer::create();
    // A layer has one parent at a time, so adding it elsewhere takes it out of root without a
    // separate removal.
    other->addSublayer(a); // leaves its old parent
    EXPECT_EQ(names(), "c");
    EXPECT_EQ(a->superlayer(), other.get());
}

TEST_F(LayerTest, CyclesAreRefused)
{
    auto a = Layer::create(), b = Layer::create(), c = Layer::create();
    a->addSublayer(b);
    b->addSublayer(c);
    // The chain is a, then b, then c. Putting a under c, under b or under itself would each close
    // a loop, so all three calls must change nothing.
    c->addSublayer(a);
    b->insertSublayer(a, 0);
    a->addSublayer(a);
    EXPECT_EQ(a->superlayer(), nullptr);
    EXPECT_TRUE(c->sublayers().empty());
    // b still holds c alone, which shows that insertSublayer refuses a cycle just as addSublayer
    // does.
    EXPECT_EQ(b->sublayers().size(), 1u);
}

TEST_F(LayerTest, FrameUnderTransformIsTheBoundingBox)
{
    auto layer = Layer::create();
    layer->setFrame({ 10, 20, 100, 40 });
    // The position is the centre of the frame: 10 + 100 / 2 = 60 and 20 + 40 / 2 = 40.
    EXPECT_EQ(layer->position(), (geometry::Point { 60, 40 }));
    layer->setAffineTransform(geometry::AffineTransform::makeRotation(M_PI / 2));
    // The frame is worked out from bounds, position and transform. A quarter turn swaps the sides
    // to 40 by 100, while the centre stays at 60.
    auto f = layer->frame();
    EXPECT_NEAR(f.width(), 40, 1e-9);
    EXPECT_NEAR(f.height(), 100, 1e-9);
    EXPECT_NEAR(f.midX(), 60, 1e-9);
    // Setting a frame on a turned layer works backwards: the bounds become 200 by 50, so that
    // after the quarter turn they fill a box 50 wide and 200 high.
    layer->setFrame({ 0, 0, 50, 200 });
    EXPECT_NEAR(layer->bounds().width(), 200, 1e-9);
    EXPECT_NEAR(layer->bounds().height(), 50, 1e-9);
    EXPECT_NEAR(layer->frame().x(), 0, 1e-9);
    EXPECT_NEAR(layer->frame().height(), 200, 1e-9);
}

TEST_F(LayerTest, FrameTooThinForTheTurnGivesNoNegativeBounds)
{
    auto layer = Layer::create();
    layer->setAffineTransform(geometry::AffineTransform::makeRotation(M_PI / 6));
    // Solving for bounds whose turned box is exactly 100 by 10 gives a width of about 163 and a
    // height of about -83. The negative side has to be limited, so the resulting frame cannot
    // match the one asked for.
    layer->setFrame({ 0, 0, 100, 10 }); // a 30-degree turn of any rectangle is taller than this
    EXPECT_GE(layer->bounds().width(), 0);
    EXPECT_GE(layer->bounds().height(), 0);
    EXPECT_NEAR(layer->frame().midX(), 50, 1e-9); // the centre still follows the frame
    EXPECT_NEAR(layer->frame().midY(), 5, 1e-9);
}

TEST_F(LayerTest, CompletionFallsDueAfterTheDurationExactlyOnce)
{
    auto layer = Layer::create();
    layer->addAnimation(fade(1.0, delegate), "alphaAnimation");
    EXPECT_TRUE(delegate->calls.empty()); // nothing inline
    // The start is reported on the first turn of the loop after the add, not from within
    // addAnimation.
    mainLoop.advance(0);
    EXPECT_EQ(delegate->calls, (std::vector<std::string> { "start fade" }));
    mainLoop.advance(0.999);
    EXPECT_EQ(delegate->calls.size(), 1u);
    mainLoop.advance(0.002);
    EXPECT_EQ(delegate->calls, (std::vector<std::string> { "start fade", "stop YES fade" }));
    // Runs well past the end to show that the stop is not reported a second time.
    mainLoop.advance(5);
    EXPECT_EQ(delegate->calls.size(), 2u);
    EXPECT_EQ(layer->animationForKey("alphaAnimation"), nullptr); // removed on completion
}

TEST_F(LayerTest, ActiveDurationCountsDelayRepeatsAndReversal)
{
    // The active time is the delay plus the duration times the repeats, doubled when the animation
    // reverses. A repeat count of 0 plays once. So 0.3 + 0.5 = 0.8, and 0.6 * 100 * 2 = 120.
    const struct {
        double begin, duration, repeats;
        bool reverses;
        double expected;
    } kCases[] = {
        { 0, 0.3, 0, false, 0.3 },
        { 0.3, 0.5, 0, false, 0.8 },
        { 0, 0.6, 100, true, 120 },
        { 0, 0.5, 2, false, 1.0 },
    };
    for (auto const& c : kCases) {
        auto d = std::make_shared<RecordingDelegate>();
        auto a = fade(c.duration, d);
        a->setBeginTime(c.begin);
        a->setRepeatCount(c.repeats);
        a->setAutoreverses(c.reverses);
        EXPECT_DOUBLE_EQ(a->activeDuration(), c.expected);
        auto layer = Layer::create();
        layer->addAnimation(a, "k");
        // Stops a millisecond before the expected end, where just the start has been reported,
        // then steps a millisecond beyond it. That ties the callback to the computed length, not
        // to a single pass.
        mainLoop.advance(c.expected - 0.001);
        EXPECT_EQ(d->calls.size(), 1u) << c.expected;
        mainLoop.advance(0.002);
        ASSERT_EQ(d->calls.size(), 2u) << c.expected;
        EXPECT_EQ(d->calls[1], "stop YES fade");
    }
}

TEST_F(LayerTest, RemovalReportsNotFinishedOnTheNextTurn)
{
    // Three ways to lose a running animation: removal by key, removal of all, and adding another
    // under the same key. The replacement has no delegate, so it adds no lines to the record.
    const struct {
        char const* how;
        std::function<void(Layer&)> remove;
    } kCases[] = {
        { "by key", [](Layer& l) { l.removeAnimationForKey("k"); } },
        { "all", [](Layer& l) { l.removeAllAnimations(); } },
        { "replaced", [](Layer& l) { l.addAnimation(BasicAnimation::create("opacity"), "k"); } },
    };
    for (auto const& c : kCases) {
        auto d = std::make_shared<RecordingDelegate>();
        auto layer = Layer::create();
        layer->addAnimation(fade(1.0, d), "k");
        mainLoop.advance(0.5);
        c.remove(*layer);
        // The removal itself calls nothing; the stop comes on the next turn, so a delegate is not
        // re-entered from inside the remove call.
        EXPECT_EQ(d->calls.size(), 1u) << c.how;
        mainLoop.advance(0);
        EXPECT_EQ(d->calls, (std::vector<std::string> { "start fade", "stop NO fade" })) << c.how;
        // Passes the moment at which the animation would have ended by itself. The cancelled end
        // must not add a "stop YES" after the "stop NO".
        mainLoop.advance(2);
        EXPECT_EQ(d->calls.size(), 2u) << c.how;
    }
}

TEST_F(LayerTest, ForwardFillKeepsTheEndValueUntilRemoved)
{
    auto layer = Layer::create();
    auto a = fade(1.0, delegate);
    // Holding the end value takes both settings: the animation has to stay on the layer after it
    // ends, and its fill mode has to extend the last value.
    a->setRemovedOnCompletion(false);
    a->setFillMode(FillMode::Forwards);
    layer->addAnimation(a, "alphaAnimation");
    mainLoop.advance(0.5);
    EXPECT_NEAR(layer->presentationOpacity(), 0.5, 1e-9); // default curve is symmetric
    // The clock is now at 1.1, past the end, and the opacity shown is held at 0.
    mainLoop.advance(0.6);
    EXPECT_EQ(layer->opacity(), 1.0); // the model never changed
    EXPECT_EQ(layer->presentationOpacity(), 0.0);
    ASSERT_NE(layer->animationForKey("alphaAnimation"), nullptr);
    layer->removeAllAnimations(); // a finished animation reports nothing more
    mainLoop.advance(0);
    // The two calls are the start and the natural end. Once the animation is gone, the layer shows
    // its model opacity of 1 again.
    EXPECT_EQ(delegate->calls.size(), 2u);
    EXPECT_EQ(layer->presentationOpacity(), 1.0);
}

TEST_F(LayerTest, WithoutFillTheModelShowsAfterTheEnd)
{
    auto layer = Layer::create();
    auto a = fade(1.0, delegate);
    // The animation stays on the layer, but no forward fill is set. After its end it no longer
    // affects the value shown.
    a->setRemovedOnCompletion(false);
    layer->addAnimation(a, "k");
    mainLoop.advance(2);
    EXPECT_EQ(layer->presentationOpacity(), 1.0);
}

TEST_F(LayerTest, AddingCopiesTheAnimation)
{
    auto layer = Layer::create();
    auto a = fade(1.0, delegate);
    layer->addAnimation(a, "k");
    // Changing the original after the add must not reach the layer, which plays its own copy. To
    // alter a running animation, the caller has to add it again.
    a->setDuration(10);
    EXPECT_EQ(layer->animationForKey("k")->duration(), 1.0);
    EXPECT_NE(layer->animationForKey("k"), a);
}

TEST_F(LayerTest, DestroyedDelegateReceivesNothing)
{
    auto layer = Layer::create();
    {
        // The test's own reference to this delegate ends with the block. For the delegate to be
        // destroyed there, the animation must not keep it alive.
        auto d = std::make_shared<RecordingDelegate>();
        layer->addAnimation(fade(0.3, d), "k");
    }
    mainLoop.advance(1); // nothing to call, nothing crashes
    // The animation still ends and is removed on time, with or without a delegate.
    EXPECT_EQ(layer->animationForKey("k"), nullptr);
}

TEST_F(LayerTest, DestroyedLayerReportsNotFinished)
{
    {
        auto layer = Layer::create();
        layer->addAnimation(fade(1.0, delegate), "k");
        // Lets the start be reported before the layer is destroyed with its animation unfinished.
        mainLoop.advance(0);
    }
    // The stop is delivered on a later turn, after the layer has gone, so it cannot depend on the
    // layer still being there.
    mainLoop.advance(0);
    EXPECT_EQ(delegate->calls, (std::vector<std::string> { "start fade", "stop NO fade" }));
}

TEST_F(LayerTest, SameLengthAnimationsCompleteInStartOrder)
{
    auto layer = Layer::create();
    layer->addAnimation(fade(0.3, delegate, "one"), "a");
    layer->addAnimation(fade(0.3, delegate, "two"), "b");
    // A single step covers both starts and both ends. The two animations are due at the same
    // moment, so the tie is settled by the order in which they were added.
    mainLoop.advance(0.3);
    EXPECT_EQ(delegate->calls, (std::vector<std::string> { "start one", "start two", "stop YES one", "stop YES two" }));
}

TEST_F(LayerTest, ScaleAnimationAutoreversesAroundTheModel)
{
    auto layer = Layer::create();
    auto pulse = BasicAnimation::create("transform.scale");
    pulse->setFromValue(1.0);
    pulse->setToValue(2.0);
    pulse->setDuration(1.0);
    pulse->setAutoreverses(true);
    pulse->setRepeatCount(2);
    // A linear curve makes the scale follow directly from the elapsed time, so the expected values
    // can be worked out by hand.
    pulse->setTimingFunction(animation::TimingFunction::Linear);
    layer->addAnimation(pulse, "animateScale");
    // The times are steps, not positions: they add up to 0.5, 1, 1.25, 2.25 and 4 seconds. One
    // round lasts 2 seconds, one up and one back. At 1.25 the way back is a quarter done, giving 2
    // - 0.25 = 1.75. At 2.25 the second round is a quarter up, giving 1.25. At 4 both rounds are
    // over and the model's scale of 1 shows.
    const struct {
        double at, scale;
    } kSteps[] = { { 0.5, 1.5 }, { 0.5, 2.0 }, { 0.25, 1.75 }, { 1.0, 1.25 }, { 1.75, 1.0 } };
    for (auto const& s : kSteps) {
        mainLoop.advance(s.at);
        // With no rotation involved, the matrix entry a is the horizontal scale.
        EXPECT_NEAR(layer->presentationTransform().a, s.scale, 1e-9) << mainLoop.clock().now();
    }
    EXPECT_TRUE(layer->animationKeys().empty()); // 4 s in all: ended and removed
    // The model transform is still the identity: the pulse changed just what was shown.
    EXPECT_EQ(layer->affineTransform(), geometry::AffineTransform {});
}

TEST(TransactionTest, DisableActionsNestsAndChangesApplyAtOnce)
{
    // This test does not use the fixture, so it needs a loop of its own.
    testing_support::VirtualLoop loop;
    EXPECT_FALSE(animation::Transaction::disableActions());
    animation::Transaction::begin();
    animation::Transaction::setDisableActions(true);
    auto layer = Layer::create();
    layer->setOpacity(0);
    // The new opacity shows at once, before the transaction is committed and without a turn of the
    // loop.
    EXPECT_EQ(layer->presentationOpacity(), 0.0);
    animation::Transaction::begin();
    EXPECT_TRUE(animation::Transaction::disableActions()); // inherited
    animation::Transaction::commit();
    animation::Transaction::commit();
    // The setting belongs to the outer transaction and ends with it, so the second commit restores
    // the default.
    EXPECT_FALSE(animation::Transaction::disableActions());
    EXPECT_EQ(animation::Transaction::depthForTesting(), 0);
    animation::Transaction::commit(); // unbalanced: nothing
    EXPECT_EQ(animation::Transaction::depthForTesting(), 0);
    // Without a transaction changes apply at once too: there are no implicit animations.
    layer->setOpacity(1);
    EXPECT_TRUE(layer->animationKeys().empty());
    EXPECT_EQ(layer->presentationOpacity(), 1.0);
}

} // namespace
