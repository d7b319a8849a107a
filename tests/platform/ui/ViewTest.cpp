// Views: geometry under transforms, the subview tree, autoresizing, the layout pass, conversion.
#include "platform/ui/View.h"

#include <cmath>

#include <gtest/gtest.h>

#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "tests/support/TestSupport.h"

namespace {

using geometry::Point;
using geometry::Rect;
using geometry::Size;
using ui::View;
namespace Autoresizing = ui::Autoresizing;

// Rotated and scaled geometry carries rounding error, since the cosine of M_PI / 2 is not exactly
// zero in floating point, so each edge is compared within 1e-9 instead of exactly. The four checks
// are independent: a failure in one still reports the others, and `what` names the case in the
// message.
void expectRectNear(Rect const& actual, Rect const& expected, char const* what)
{
    EXPECT_NEAR(actual.x(), expected.x(), 1e-9) << what;
    EXPECT_NEAR(actual.y(), expected.y(), 1e-9) << what;
    EXPECT_NEAR(actual.width(), expected.width(), 1e-9) << what;
    EXPECT_NEAR(actual.height(), expected.height(), 1e-9) << what;
}

class ViewTest : public ::testing::Test {
protected:
    // Built before each test body and destroyed after the body's own views are gone. Tests that
    // wait for layout move it on with advance(); the others only need it to exist.
    testing_support::VirtualLoop mainLoop;
};

TEST_F(ViewTest, FrameBoundsAndCentreAgree)
{
    // The centre is the frame's origin plus half its size: 10 + 100 / 2 = 60 and 20 + 50 / 2 = 45.
    auto v = View::create({ 10, 20, 100, 50 });
    EXPECT_EQ(v->bounds(), (Rect { 0, 0, 100, 50 }));
    EXPECT_EQ(v->center(), (Point { 60, 45 }));
    // Moving the centre keeps the size, so the origin follows at 0 - 50 and 0 - 25.
    v->setCenter({ 0, 0 });
    EXPECT_EQ(v->frame(), (Rect { -50, -25, 100, 50 }));
    // The new size spreads about the centre (0, 0), which puts the origin at -10, -5. The bounds
    // origin (5, 5) shifts the view's inner coordinates and does not show in the frame.
    v->setBounds({ 5, 5, 20, 10 }); // the centre stays
    EXPECT_EQ(v->frame(), (Rect { -10, -5, 20, 10 }));
}

TEST_F(ViewTest, FrameUnderTransform)
{
    // The frame is the box round the transformed bounds, centred on the view's centre. For the
    // quarter turn 100 x 40 becomes 40 x 100 about (100, 100), so the origin is 100 - 20 = 80 and
    // 100 - 50 = 50. Setting a frame goes the other way: at scale 2, a frame of 60 x 30 needs
    // bounds of 30 x 15.
    const struct {
        char const* name;
        geometry::AffineTransform transform;
        Rect frameRead;   // of bounds 100 x 40 centred at (100, 100)
        Rect frameSet;    // set under the transform
        Size boundsAfter; // the bounds that give it
    } kCases[] = {
        { "identity", {}, { 50, 80, 100, 40 }, { 0, 0, 60, 30 }, { 60, 30 } },
        { "quarter turn", geometry::AffineTransform::makeRotation(M_PI / 2), { 80, 50, 40, 100 }, { 0, 0, 60, 30 }, { 30, 60 } },
        { "half turn", geometry::AffineTransform::makeRotation(M_PI), { 50, 80, 100, 40 }, { 0, 0, 60, 30 }, { 60, 30 } },
        { "scale 2", geometry::AffineTransform::makeScale(2, 2), { 0, 60, 200, 80 }, { 0, 0, 60, 30 }, { 30, 15 } },
    };
    for (auto const& c : kCases) {
        // A new view for each case, because setFrame below changes the bounds and centre that the
        // next case's frameRead depends on.
        auto v = View::create({ 50, 80, 100, 40 });
        v->setTransform(c.transform);
        expectRectNear(v->frame(), c.frameRead, c.name);
        v->setFrame(c.frameSet);
        // Compared exactly: setting a frame may change only the bounds and the centre, so the
        // transform must come back bit for bit.
        EXPECT_EQ(v->transform(), c.transform) << c.name; // kept
        expectRectNear(v->frame(), c.frameSet, c.name);
        EXPECT_NEAR(v->bounds().width(), c.boundsAfter.width, 1e-9) << c.name;
        EXPECT_NEAR(v->bounds().height(), c.boundsAfter.height, 1e-9) << c.name;
    }
}

TEST_F(ViewTest, SubviewOrderOperations)
{
    auto parent = View::create();
    std::vector<std::shared_ptr<View>> v;
    for (int i = 0; i < 4; ++i) {
        v.push_back(View::create());
        // Tags run one ahead of the indexes: v[0] shows as "1" and v[3] as "4" in the strings
        // below.
        v.back()->setTag(i + 1);
    }
    // Lists the tags from the bottom subview to the top one, so the last digit is the view drawn
    // in front.
    auto order = [&] {
        std::string s;
        for (auto const& child : parent->subviews())
            s += std::to_string(child->tag());
        return s;
    };
    parent->addSubview(v[0]);
    parent->addSubview(v[1]);
    EXPECT_EQ(order(), "12");
    // Index 0 is the bottom of the stack, so view 3 goes under the two already there.
    parent->insertSubview(v[2], 0);
    EXPECT_EQ(order(), "312");
    parent->insertSubviewAbove(v[3], v[2].get());
    EXPECT_EQ(order(), "3412");
    // View 2 is already a child, so this is a move: it leaves "3412" as "341" and goes in just
    // before 3, which gives "2341".
    parent->insertSubviewBelow(v[1], v[2].get());
    EXPECT_EQ(order(), "2341");
    parent->bringSubviewToFront(v[2].get());
    EXPECT_EQ(order(), "2413");
    parent->sendSubviewToBack(v[3].get());
    EXPECT_EQ(order(), "4213");
    parent->addSubview(v[0]); // re-adding moves it to the top
    EXPECT_EQ(order(), "4231");
    // The vector still owns the view after its parent lets go, which is why its superview can be
    // read two lines on.
    v[1]->removeFromSuperview();
    EXPECT_EQ(order(), "431");
    EXPECT_EQ(v[1]->superview(), nullptr);
    auto other = View::create();
    // A view has one superview at a time, so adding it elsewhere must also take it off the old
    // parent's list.
    other->addSubview(v[3]); // leaves its old superview
    EXPECT_EQ(order(), "31");
    EXPECT_EQ(v[3]->superview(), other.get());
}

TEST_F(ViewTest, CyclesAreRefused)
{
    auto a = View::create(), b = View::create();
    a->addSubview(b);
    // b already sits inside a, so accepting this would make each the other's ancestor, and a walk
    // up the superviews would never end. The call must leave the tree as it was, without moving b
    // out of a.
    b->addSubview(a);
    a->addSubview(a);
    EXPECT_EQ(a->superview(), nullptr);
    // The one subview is b. A size of 2 would mean that a had been accepted as its own child.
    EXPECT_EQ(a->subviews().size(), 1u);
}

TEST_F(ViewTest, DescendantTestAndTags)
{
    auto root = View::create(), mid = View::create(), leaf = View::create(), stranger = View::create();
    root->addSubview(mid);
    mid->addSubview(leaf);
    leaf->setTag(7);
    mid->setTag(3);
    EXPECT_TRUE(leaf->isDescendantOfView(root.get()));
    // A view counts as its own descendant, so callers need no separate test for equality.
    EXPECT_TRUE(leaf->isDescendantOfView(leaf.get()));
    EXPECT_FALSE(root->isDescendantOfView(leaf.get()));
    EXPECT_FALSE(stranger->isDescendantOfView(root.get()));
    EXPECT_FALSE(leaf->isDescendantOfView(nullptr));
    EXPECT_EQ(root->viewWithTag(7), leaf.get());
    EXPECT_EQ(root->viewWithTag(3), mid.get());
    // A new view has the tag 0 and root was never given another. The search starts at the view it
    // is called on, so 0 finds root before it looks at any child.
    EXPECT_EQ(root->viewWithTag(0), root.get()); // itself first
    EXPECT_EQ(root->viewWithTag(99), nullptr);
    leaf->setName("doneButton");
    EXPECT_EQ(root->findDescendant<View>("doneButton"), leaf.get());
    // Both the name and the type must match: leaf has the name but is a plain View, so asking for
    // a Label gives null and not a wrongly cast pointer.
    EXPECT_EQ(root->findDescendant<ui::Label>("doneButton"), nullptr);
}

TEST_F(ViewTest, DefaultUserInteraction)
{
    // Image views and labels start with interaction off, so code that wants touches on them must
    // turn it on itself.
    EXPECT_TRUE(View::create()->isUserInteractionEnabled());
    EXPECT_FALSE(ui::ImageView::create()->isUserInteractionEnabled());
    EXPECT_FALSE(ui::Label::create()->isUserInteractionEnabled());
}

TEST_F(ViewTest, AutoresizingSharesTheChangeInProportion)
{
    // A child at x 20, width 60 in a parent 100 wide (right margin 20); the parent grows to 200.
    const struct {
        // Flexible parts share the parent's change in proportion to their old sizes. With the left
        // margin and width flexible, the change of 100 is split over 20 + 60 = 80: the margin
        // gains 25 and becomes 45, the width gains 75 and becomes 135. With all three parts, the
        // split is over 100 and gives 40, 120 and a right margin of 40.
        unsigned mask;
        Rect expected;
    } kCases[] = {
        { Autoresizing::None, { 20, 10, 60, 30 } },
        { Autoresizing::FlexibleLeftMargin, { 120, 10, 60, 30 } },
        { Autoresizing::FlexibleRightMargin, { 20, 10, 60, 30 } },
        { Autoresizing::FlexibleWidth, { 20, 10, 160, 30 } },
        { Autoresizing::FlexibleLeftMargin | Autoresizing::FlexibleRightMargin, { 70, 10, 60, 30 } },
        { Autoresizing::FlexibleLeftMargin | Autoresizing::FlexibleWidth, { 45, 10, 135, 30 } },
        { Autoresizing::FlexibleLeftMargin | Autoresizing::FlexibleWidth | Autoresizing::FlexibleRightMargin,
            { 40, 10, 120, 30 } },
        // Height 100 -> 170: top 10, height 30, bottom 60.
        { Autoresizing::FlexibleHeight, { 20, 10, 60, 100 } },
        { Autoresizing::FlexibleTopMargin | Autoresizing::FlexibleBottomMargin, { 20, 20, 60, 30 } },
        { Autoresizing::FlexibleTopMargin | Autoresizing::FlexibleHeight | Autoresizing::FlexibleBottomMargin,
            { 20, 17, 60, 51 } },
    };
    for (auto const& c : kCases) {
        auto parent = View::create({ 0, 0, 100, 100 });
        auto child = View::create({ 20, 10, 60, 30 });
        // The mask and the parent link must both be in place before the parent is resized, because
        // the resize itself is what moves the child.
        child->setAutoresizingMask(c.mask);
        parent->addSubview(child);
        // Any vertical bit in the mask makes the parent grow in height instead of width, so each
        // case changes one axis and the other must stay put. With all three vertical parts
        // flexible, the 70 extra points are split over 10 + 30 + 60: the top becomes 10 + 7 = 17
        // and the height 30 + 21 = 51.
        bool vertical = c.mask
            & (Autoresizing::FlexibleHeight | Autoresizing::FlexibleTopMargin | Autoresizing::FlexibleBottomMargin);
        parent->setFrame({ 0, 0, vertical ? 100.0 : 200.0, vertical ? 170.0 : 100.0 });
        expectRectNear(child->frame(), c.expected, std::to_string(c.mask).c_str());
    }
}

TEST_F(ViewTest, AutoresizingFromZeroSharesEvenly)
{
    // Both flexible parts start at 0, so there is no proportion to share by, and dividing by their
    // sum would divide by zero. The change of 100 is split equally instead, 50 to the margin and
    // 50 to the width. The last two arguments are the parent's old and new sizes.
    EXPECT_EQ(View::autoresizedFrame({ 0, 0, 0, 10 }, Autoresizing::FlexibleLeftMargin | Autoresizing::FlexibleWidth, { 0, 10 },
                  { 100, 10 }),
        (Rect { 50, 0, 50, 10 }));
}

TEST_F(ViewTest, AutoresizingOffLeavesChildren)
{
    auto parent = View::create({ 0, 0, 100, 100 });
    auto child = View::create({ 0, 0, 100, 100 });
    child->setAutoresizingMask(Autoresizing::FlexibleWidth);
    parent->addSubview(child);
    // Must come before the resize. With autoresizing on, the child's flexible width would take the
    // whole change and grow from 100 to 300.
    parent->setAutoresizesSubviews(false);
    parent->setBounds({ 0, 0, 300, 100 });
    EXPECT_EQ(child->frame().width(), 100);
}

// Logs the width at each layout pass, so the length of the log is the number of passes and its
// last entry shows the size the view had by then.
struct CountingView : View {
    // The constructor is private, so an instance can only be made here, already owned by a
    // shared_ptr.
    static std::shared_ptr<CountingView> make() { return adopt(new CountingView()); }
    std::vector<double> widthsSeen;
    void layoutSubviews() override { widthsSeen.push_back(bounds().width()); }

private:
    CountingView()
        : View({ 0, 0, 10, 10 })
    {
    }
};

TEST_F(ViewTest, LayoutRunsAtTheEndOfTheTurnNeverInsideASetter)
{
    auto v = CountingView::make();
    EXPECT_TRUE(v->widthsSeen.empty()); // a new view waits for the pass
    // Both setters only mark the view for layout. The pass reads the bounds when it runs, so it
    // sees 70 and never the 50 in between.
    v->setFrame({ 0, 0, 50, 10 });
    v->setFrame({ 0, 0, 70, 10 });
    EXPECT_TRUE(v->widthsSeen.empty());
    mainLoop.advance(0);
    EXPECT_EQ(v->widthsSeen, (std::vector<double> { 70 })); // one pass for both changes
    // A second turn adds no entry, which shows that the pass cleared the mark.
    mainLoop.advance(1);
    EXPECT_EQ(v->widthsSeen.size(), 1u);
    v->setFrame({ 0, 0, 70, 10 }); // same size: nothing to lay out
    // Moving the centre changes the position but not the size, and subviews are laid out in the
    // view's own coordinates, so it asks for no pass.
    v->setCenter({ 5, 5 });
    mainLoop.advance(0);
    EXPECT_EQ(v->widthsSeen.size(), 1u);
    v->setNeedsLayout();
    // Runs the pass at once and clears the mark, so the end of the turn below finds nothing left
    // to do.
    v->layoutIfNeeded(); // the renderer's early pass
    EXPECT_EQ(v->widthsSeen.size(), 2u);
    mainLoop.advance(0);
    EXPECT_EQ(v->widthsSeen.size(), 2u);
}

TEST_F(ViewTest, ReaddingASubviewDuringLayoutDoesNotLoop)
{
    // A view that takes a subview out and adds it again on every pass, to keep it on top.
    struct Restacking : View {
        static std::shared_ptr<Restacking> make() { return adopt(new Restacking()); }
        // The member keeps the subview alive between its removal and its return within a pass.
        std::shared_ptr<View> top = View::create({ 0, 0, 5, 5 });
        int passes = 0;
        void layoutSubviews() override
        {
            ++passes;
            // Each of these three calls would normally ask for layout. If requests made by a view
            // during its own pass were kept, each pass would cause the next and the loop would not
            // settle.
            top->removeFromSuperview();
            addSubview(top);
            // The width is different on each pass, 21 and then 22, so this is always a real size
            // change and cannot be skipped as an equal frame.
            setFrame({ 0, 0, 20.0 + passes, 20 }); // even a size change of its own
        }
        Restacking()
            : View({ 0, 0, 10, 10 })
        {
        }
    };
    auto v = Restacking::make();
    mainLoop.advance(1); // returns
    EXPECT_EQ(v->passes, 1);
    EXPECT_EQ(v->subviews().back(), v->top);
    // A request from outside the pass must still work: ignoring the view's own requests may not
    // leave it unable to be marked again.
    v->setNeedsLayout();
    mainLoop.advance(1);
    EXPECT_EQ(v->passes, 2);
}

TEST_F(ViewTest, LayoutPassGoesTopDown)
{
    // Declared before the views, which hold a plain pointer to it, so it outlives them.
    std::vector<std::string> order;
    struct Named : View {
        static std::shared_ptr<Named> make(std::string n, std::vector<std::string>* log)
        {
            auto v = adopt(new Named());
            v->setName(std::move(n));
            v->log = log;
            return v;
        }
        // Null until make() sets it, and layoutSubviews() uses it unchecked. That works because
        // creating or naming a view runs no layout.
        std::vector<std::string>* log = nullptr;
        void layoutSubviews() override { log->push_back(name()); }
        Named()
            : View({})
        {
        }
    };
    // The child is made first on purpose: a pass in order of creation would log "child" first, so
    // the expected result can only come from following the tree.
    auto child = Named::make("child", &order);
    auto parent = Named::make("parent", &order);
    parent->addSubview(child);
    // Runs the pending pass directly, without moving the loop on.
    View::layoutPendingViews();
    EXPECT_EQ(order, (std::vector<std::string> { "parent", "child" }));
}

TEST_F(ViewTest, PointConversionThroughTransformsAndBoundsOrigins)
{
    auto root = View::create({ 0, 0, 320, 480 });
    auto turned = View::create({ 0, 0, 480, 320 });
    // The 480 x 320 view, turned a quarter about (160, 240), covers the 320 x 480 root exactly.
    turned->setCenter({ 160, 240 });
    turned->setTransform(geometry::AffineTransform::makeRotation(M_PI / 2));
    root->addSubview(turned);
    auto inner = View::create({ 10, 20, 100, 100 });
    // The size is unchanged, so the frame stays at (10, 20), but the top left corner is now called
    // (5, 5) inside the view.
    inner->setBounds({ 5, 5, 100, 100 });
    turned->addSubview(inner);

    // Traced for (5, 5): it is (10, 20) in the turned view, which is (-230, -140) from that view's
    // middle (240, 160). The quarter turn maps (x, y) to (-y, x), giving (140, -230), and adding
    // the centre (160, 240) gives (300, 10).
    const struct {
        Point inInner;
        Point inRoot;
    } kCases[] = {
        { { 5, 5 }, { 300, 10 } }, // the inner view's top left in the turned view is (10, 20)
        { { 55, 55 }, { 250, 60 } },
    };
    for (auto const& c : kCases) {
        auto p = inner->convertPointToView(c.inInner, root.get());
        EXPECT_NEAR(p.x, c.inRoot.x, 1e-9);
        EXPECT_NEAR(p.y, c.inRoot.y, 1e-9);
        // The opposite direction must undo the bounds origin, the turn and the centre in reverse
        // order, and so return to the starting point.
        auto back = inner->convertPointFromView(c.inRoot, root.get());
        EXPECT_NEAR(back.x, c.inInner.x, 1e-9);
        EXPECT_NEAR(back.y, c.inInner.y, 1e-9);
    }
    // A turned rectangle comes back as the box round its corners: (5, 5) lands on (300, 10) and
    // the opposite corner (105, 105) on (200, 110), so the origin is (200, 10).
    auto r = inner->convertRectToView({ 5, 5, 100, 100 }, root.get());
    expectRectNear(r, { 200, 10, 100, 100 }, "rect");
    expectRectNear(root->convertRectFromView({ 5, 5, 100, 100 }, inner.get()), r, "rect back");
}

TEST_F(ViewTest, AlphaAndHiddenLiveInTheLayer)
{
    auto v = View::create();
    v->setAlpha(0.25);
    v->setHidden(true);
    v->setClipsToBounds(true);
    // Set through the view and read from its layer, so the two cannot drift apart unnoticed.
    EXPECT_EQ(v->layer().opacity(), 0.25);
    EXPECT_TRUE(v->layer().isHidden());
    EXPECT_TRUE(v->layer().masksToBounds());
    v->setBackgroundColor(graphics::Color::white(0.5));
    EXPECT_EQ(v->layer().backgroundColor(), graphics::Color::white(0.5));
}

} // namespace
