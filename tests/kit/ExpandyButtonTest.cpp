// The expanding option button: folded and unfolded geometry, item looks, and the events of
// scripted taps through the window for ordinary items, the title area and a stepper.
#include "kit/ExpandyButton.h"

#include <gtest/gtest.h>

#include "platform/animation/Layer.h"
#include "platform/graphics/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ViewAnimation.h"
#include "platform/ui/Window.h"
#include "tests/support/TestSupport.h"

namespace {

using geometry::Point;
using geometry::Rect;
using kit::ExpandyButton;
namespace ControlEvent = ui::ControlEvent;
using Events = std::vector<std::string>;

// The fixture gives each test a fresh 320 by 480 window and an empty event log. make() puts a
// control in that window and has three of its events append their names to the log; a test then
// taps at window points and compares what take() returns with the expected names, in order. A
// window point becomes a control point by subtracting (12, 92), the corner of the control's frame,
// which lies 8 points outside the pill's corner on both axes.
class ExpandyButtonTest : public testing_support::AppTest {
protected:
    // The pill's corner at (20, 100): the control starts at (12, 92).
    std::shared_ptr<ExpandyButton> make(std::vector<std::string> const& items, int selected = 0, double itemWidth = 40,
        double titleWidth = 40)
    {
        auto made = ExpandyButton::create({ 20, 100 }, std::string("Flash"), nullptr, items, selected, itemWidth, titleWidth, 0);
        // Taps are sent to the window and reach the control from there, so it has to be a subview
        // before a test can tap it.
        window->addSubview(made);
        const std::pair<char const*, ui::ControlEvents> kEvents[] = {
            { "changed", ControlEvent::ValueChanged },
            { "begin", ControlEvent::EditingDidBegin },
            { "end", ControlEvent::EditingDidEnd },
        };
        for (auto const& [name, event] : kEvents) {
            // The handler outlives this loop, so it captures its own copy of the name instead of
            // referring to the loop's binding.
            std::string label = name;
            made->addTarget(
                this, label, [this, label](ui::Control&, ui::Event const*) { events.push_back(label); }, event);
        }
        return made;
    }
    // Window points: item i's slot while unfolded (title and item width 40), the title area.
    static Point item(int i) { return { 80 + 40.0 * i, 115 }; }
    // In the control this is x 23, between the pill's left edge at 8 and the first item slot,
    // which starts at 48 for a 40-point title.
    static constexpr Point kTitle { 35, 115 };
    // Returns the log and leaves it empty, so each check sees just the events since the previous
    // take().
    Events take() { return std::exchange(events, {}); }

    std::shared_ptr<ui::Window> window = ui::Window::create({ 0, 0, 320, 480 });
    Events events;
};

// The pill is as wide as the title plus the visible items plus 2, and the frame adds the 8-point
// margin on both sides. For 3 items of 40 and a title of 40, folded gives 40 + 40 + 2 = 82 and a
// frame of 98; unfolded gives 40 + 120 + 2 = 162 and a frame of 178. The origin and the height
// stay the same in both states.
TEST_F(ExpandyButtonTest, FoldedAndUnfoldedGeometry)
{
    const struct {
        std::size_t items;
        double titleWidth, itemWidth;
        Rect folded, foldedPill, unfolded, unfoldedPill;
    } kCases[] = {
        { 3, 40, 40, { 12, 92, 98, 48 }, { 8, 8, 82, 32 }, { 12, 92, 178, 48 }, { 8, 8, 162, 32 } },
        { 2, 30, 50, { 12, 92, 98, 48 }, { 8, 8, 82, 32 }, { 12, 92, 148, 48 }, { 8, 8, 132, 32 } },
        { 1, 40, 40, { 12, 92, 98, 48 }, { 8, 8, 82, 32 }, { 12, 92, 98, 48 }, { 8, 8, 82, 32 } },
        { 4, 0, 25, { 12, 92, 43, 48 }, { 8, 8, 27, 32 }, { 12, 92, 118, 48 }, { 8, 8, 102, 32 } },
    };
    for (auto const& c : kCases) {
        std::vector<std::string> names(c.items, "x");
        auto made = make(names, 0, c.itemWidth, c.titleWidth);
        SCOPED_TRACE(testing::Message() << c.items << " items, title " << c.titleWidth << ", item " << c.itemWidth);
        EXPECT_EQ(made->frame(), c.folded);
        EXPECT_EQ(made->layer2().frame(), c.foldedPill);
        // The shrunk and expanded frames of both kinds are readable while the control is still
        // folded: the pill's in the control's coordinates, the button's in those of its superview.
        EXPECT_EQ(made->frameShrunk(), c.foldedPill);
        EXPECT_EQ(made->frameExpanded(), c.unfoldedPill);
        EXPECT_EQ(made->buttonFrameShrunk(), c.folded);
        EXPECT_EQ(made->buttonFrameExpanded(), c.unfolded);
        EXPECT_FALSE(made->isExpanded());

        window->tap({ 14 + c.titleWidth, 115 }); // inside the folded pill
        EXPECT_TRUE(made->isExpanded());
        EXPECT_EQ(made->frame(), c.unfolded);
        EXPECT_EQ(made->layer2().frame(), c.unfoldedPill);
        // Slots run side by side after the title and the margin. For the 4-item case with no title
        // and width 25, item 3 starts at 0 + 75 + 8 = 83.
        for (std::size_t i = 0; i < c.items; ++i)
            EXPECT_EQ(made->labels()[i]->frame(), (Rect { c.titleWidth + c.itemWidth * double(i) + 8, 5, c.itemWidth, 39 })) << i;

        // Item 0 is already the chosen one here. On an unfolded control, choosing it again still
        // folds, which brings the first geometry back.
        made->setSelectedItem(0);
        EXPECT_EQ(made->frame(), c.folded);
        EXPECT_EQ(made->layer2().frame(), c.foldedPill);
        // Every case places its control at the same spot, so the old one leaves the window before
        // the next is added and tapped.
        made->removeFromSuperview();
    }
}

TEST_F(ExpandyButtonTest, ConstructionFoldsOntoTheChosenItemWithoutAnimating)
{
    auto image = graphics::Image::adopt(std::vector<std::uint8_t>(20 * 10 * 4, 255), 20, 10, 80,
        graphics::PixelLayout::BGRAPremultiplied);
    // Starts on index 2 of four, so there are collapsed items on both sides of the shown one. The
    // final argument, 3, shows up below as a shift of the title image.
    auto made = ExpandyButton::create({ 20, 100 }, std::string("WB"), ui::ImageRef(image), { "A", "B", "C", "D" }, 2, 40, 40, 3);
    EXPECT_EQ(made->selectedItem(), 2);
    EXPECT_FALSE(made->isExpanded());
    // The switch belongs to ViewAnimation rather than to one control, so leaving it off would also
    // stop the animations of other views.
    EXPECT_TRUE(ui::ViewAnimation::areAnimationsEnabled()); // given back

    // Folding squeezes the other items to zero width instead of removing them: those before the
    // chosen one sit at its left edge, 48, and those after it at its right edge, 48 + 40 = 88. The
    // chosen one takes the first slot whatever its index.
    const Rect kFolded[] = { { 48, 5, 0, 39 }, { 48, 5, 0, 39 }, { 48, 5, 40, 39 }, { 88, 5, 0, 39 } };
    for (std::size_t i = 0; i < 4; ++i) {
        auto const& label = *made->labels()[i];
        EXPECT_EQ(label.frame(), kFolded[i]) << i;
        EXPECT_EQ(label.tag(), 0);
        EXPECT_EQ(label.alpha(), 0.8);
        EXPECT_EQ(label.textAlignment(), graphics::TextAlignment::Center);
        EXPECT_EQ(label.font(), graphics::Font::systemFontOfSize(14));
        // No animation keys means the folded frames were set directly, with nothing left running
        // from the construction.
        EXPECT_TRUE(label.layer().animationKeys().empty()) << i;
        // A separator stands at the left edge of its own item, so the first item has none and
        // callers must expect null for index 0.
        if (i == 0) {
            EXPECT_EQ(made->separator(i), nullptr);
            continue;
        }
        ASSERT_NE(made->separator(i), nullptr);
        EXPECT_EQ(made->separator(i)->frame(), (Rect { 0, 3, 1, 32 }));
        // As a sublayer of the label, the separator moves with its item, and its frame stays the
        // same wherever the label goes.
        EXPECT_EQ(made->separator(i)->superlayer(), &label.layer());
        EXPECT_EQ(made->separator(i)->isHidden(), i == 2) << i; // hidden only on the shown item
    }
    EXPECT_EQ(made->labels()[2]->textColor(), graphics::Color::black());

    auto& pill = made->layer2();
    EXPECT_EQ(pill.backgroundColor(), graphics::Color::white(1, 0.5));
    EXPECT_EQ(pill.borderWidth(), 1);
    EXPECT_EQ(pill.borderColor(), graphics::Color::black());
    EXPECT_EQ(pill.cornerRadius(), 15);
    EXPECT_EQ(pill.superlayer(), &made->layer());

    ASSERT_NE(made->titleLabel(), nullptr);
    EXPECT_EQ(made->titleLabel()->frame(), (Rect { 16, 17, 40, 16 }));
    EXPECT_EQ(made->titleLabel()->text(), "WB");
    EXPECT_EQ(made->titleLabel()->alpha(), 0.8);
    ASSERT_NE(made->titleImageView(), nullptr);
    // The 20 by 10 image is centred in the 40 by 32 title area: (40 - 20) / 2 = 10 across and (32
    // - 10) / 2 = 11 down. Both get the margin of 8, and x also gets the 3 passed to create.
    EXPECT_EQ(made->titleImageView()->frame(), (Rect { 3 + 10 + 8, 11 + 8, 20, 10 }));
    EXPECT_EQ(made->titleImageView()->alpha(), 0.8);

    // Clearing the image keeps the image view in place. A control made without a title image never
    // gets a view, so setting an image later has no effect there.
    made->changeTitleImage(nullptr);
    EXPECT_FALSE(made->titleImageView()->image().isSet());
    auto plain = ExpandyButton::create({ 0, 0 }, std::nullopt, nullptr, { "A" }, 0, 40, 40, 0);
    EXPECT_EQ(plain->titleLabel(), nullptr);
    EXPECT_EQ(plain->titleImageView(), nullptr);
    plain->changeTitleImage(ui::ImageRef(image)); // no title image view: nothing
    // Without a title label the getter answers an empty rectangle, not one shifted by the margin.
    EXPECT_EQ(plain->getFixedTitleLabelFrame(), Rect {});
}

// Regression: made with an index past its items, the control stayed marked unfolded with every
// item laid out side by side beyond its folded frame, and the first tap chose instead of unfolding.
TEST_F(ExpandyButtonTest, ConstructionWithAnIndexPastTheItemsFoldsOntoTheFirst)
{
    // Index 3 equals the item count, the first value out of range for three items.
    auto made = make({ "A", "B", "C" }, 3);
    EXPECT_FALSE(made->isExpanded());
    EXPECT_EQ(made->selectedItem(), 0);
    EXPECT_EQ(made->frame(), (Rect { 12, 92, 98, 48 }));
    const Rect kFolded[] = { { 48, 5, 40, 39 }, { 88, 5, 0, 39 }, { 88, 5, 0, 39 } };
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(made->labels()[i]->frame(), kFolded[i]) << i;
    // While folded, this point lies on the shown item, so a lone "begin" tells an unfolding tap
    // from a choosing one, which would report "end".
    window->tap(item(0));
    EXPECT_TRUE(made->isExpanded());
    EXPECT_EQ(take(), (Events { "begin" }));

    // With no items there is nothing to fold onto, yet the control must still come out folded.
    auto empty = ExpandyButton::create({ 20, 100 }, std::string("Flash"), nullptr, {}, 0, 40, 40, 0);
    EXPECT_FALSE(empty->isExpanded());
}

TEST_F(ExpandyButtonTest, UnfoldingIsAnimatedAndShowsTheChosenItemBold)
{
    // Starting on the middle item lets the test see unchosen labels on both sides of the bold one.
    auto made = make({ "Auto", "On", "Off" }, 1);
    window->tap({ 60, 115 });
    EXPECT_EQ(take(), (Events { "begin" }));
    auto const& labels = made->labels();
    EXPECT_EQ(labels[1]->font(), graphics::Font::boldSystemFontOfSize(14));
    EXPECT_EQ(labels[0]->textColor(), graphics::Color::white(0, 0.8));
    EXPECT_EQ(labels[2]->textColor(), graphics::Color::white(0, 0.8));
    for (std::size_t i = 1; i < 3; ++i)
        EXPECT_FALSE(made->separator(i)->isHidden()) << i;
    // Item 2 grows from zero width at 88 to its full slot at 128, so its layer must carry an
    // animation. The ASSERT guards the call to front() below.
    auto keys = labels[2]->layer().animationKeys();
    ASSERT_FALSE(keys.empty());
    EXPECT_DOUBLE_EQ(labels[2]->layer().animationForKey(keys.front())->duration(), ui::ViewAnimation::kDefaultDuration);

    window->tap(item(2));
    // "end" comes before "changed": the control reports that it has folded before it reports the
    // new choice.
    EXPECT_EQ(take(), (Events { "end", "changed" }));
    EXPECT_EQ(labels[1]->font(), graphics::Font::systemFontOfSize(14)); // plain again when folded
    EXPECT_EQ(labels[2]->textColor(), graphics::Color::black());
    EXPECT_EQ(labels[2]->frame(), (Rect { 48, 5, 40, 39 }));
}

// Any tap on the unfolded control in these cases folds it and reports "end"; "changed" follows
// only when the index really differs. The title area and the left margin both stand for item 0, so
// with item 2 chosen a title tap reports a change, and with item 0 chosen it does not.
TEST_F(ExpandyButtonTest, TapsFoldAndChooseItems)
{
    const struct {
        char const* name;
        int initial;
        Point second; // the tap on the unfolded control
        Events events;
        int selected;
    } kCases[] = {
        { "another item", 0, item(2), { "begin", "end", "changed" }, 2 },
        { "the chosen item again", 1, item(1), { "begin", "end" }, 1 },
        { "the title area", 2, kTitle, { "begin", "end", "changed" }, 0 },
        { "the left margin", 1, { 14, 115 }, { "begin", "end", "changed" }, 0 },
        { "the title area with item 0 chosen", 0, kTitle, { "begin", "end" }, 0 },
    };
    for (auto const& c : kCases) {
        auto made = make({ "Auto", "On", "Off" }, c.initial);
        window->tap({ 60, 115 });
        EXPECT_TRUE(made->isExpanded()) << c.name;
        window->tap(c.second);
        EXPECT_EQ(take(), c.events) << c.name;
        EXPECT_EQ(made->selectedItem(), c.selected) << c.name;
        EXPECT_FALSE(made->isExpanded()) << c.name;
        EXPECT_EQ(made->frame(), (Rect { 12, 92, 98, 48 })) << c.name;
        EXPECT_EQ(made->labels()[static_cast<std::size_t>(c.selected)]->frame(), (Rect { 48, 5, 40, 39 })) << c.name;
        made->removeFromSuperview();
    }
}

// Setting the index from code follows the same event rules as a tap, except that a folded control
// has no "end" to report. Negative values become 0, while values at or past the item count are
// ignored completely, even to the point of leaving an unfolded control open.
TEST_F(ExpandyButtonTest, SetSelectedItemFromTheOwner)
{
    const struct {
        bool unfolded;
        int index;
        Events events;
        int selected;
        bool expandedAfter;
    } kCases[] = {
        { false, 2, { "changed" }, 2, false }, { false, 1, {}, 1, false },  // the recorded index: nothing
        { false, 3, {}, 1, false },                                         // the number of items: nothing
        { false, 4, {}, 1, false }, { false, -1, { "changed" }, 0, false }, // negative chooses item 0
        { true, 2, { "end", "changed" }, 2, false }, { true, 1, { "end" }, 1, false }, { true, 3, {}, 1, true }, // stays unfolded
    };
    for (auto const& c : kCases) {
        auto made = make({ "Auto", "On", "Off" }, 1);
        if (c.unfolded)
            window->tap({ 60, 115 });
        // Drops the "begin" of the unfolding tap, so that the comparison covers setSelectedItem
        // alone.
        take();
        made->setSelectedItem(c.index);
        EXPECT_EQ(take(), c.events) << c.unfolded << " " << c.index;
        EXPECT_EQ(made->selectedItem(), c.selected) << c.unfolded << " " << c.index;
        EXPECT_EQ(made->isExpanded(), c.expandedAfter) << c.unfolded << " " << c.index;
        made->removeFromSuperview();
    }
    auto empty = ExpandyButton::create({ 0, 0 }, std::nullopt, nullptr, {}, 0, 40, 40, 0);
    empty->setSelectedItem(0); // no items: nothing
    EXPECT_EQ(empty->selectedItem(), 0);
}

// Label tags change how an item reacts. Tag 1 marks the item that shows the value, and tag 2 marks
// action items, which report each tap, repeated ones included, and keep the control unfolded.
// Items with tag 0 act as ordinary choices.
TEST_F(ExpandyButtonTest, StepperActionItemsReportEveryTapAndStayUnfolded)
{
    auto made = make({ "0.0", "-", "+" });
    auto const& labels = made->labels();
    // create leaves the tags at 0, so the owner has to set them afterwards through labels().
    labels[0]->setTag(1);
    labels[1]->setTag(2);
    labels[2]->setTag(2);
    made->setSelectedItem(0);
    take();

    window->tap({ 60, 115 });
    EXPECT_EQ(take(), (Events { "begin" }));
    EXPECT_EQ(labels[0]->frame(), (Rect { 48, 5, 40, 39 })); // the value never moves
    EXPECT_EQ(labels[2]->frame(), (Rect { 128, 5, 40, 39 }));

    const struct {
        int item;
        Events events;
        int selected;
        bool expanded;
    } kTaps[] = {
        { 2, { "changed" }, 2, true }, { 2, { "changed" }, 2, true },         // the same action again still reports
        { 1, { "changed" }, 1, true }, { 0, { "end", "changed" }, 0, false }, // the value label folds
    };
    // The cases share one control and build on each other: the last tap goes from index 1 to 0,
    // which is why it reports "changed" as well as "end".
    for (auto const& t : kTaps) {
        window->tap(item(t.item));
        EXPECT_EQ(take(), t.events) << t.item;
        EXPECT_EQ(made->selectedItem(), t.selected) << t.item;
        EXPECT_EQ(made->isExpanded(), t.expanded) << t.item;
    }
    EXPECT_EQ(labels[0]->frame(), (Rect { 48, 5, 40, 39 }));
    EXPECT_EQ(labels[1]->frame(), (Rect { 88, 5, 0, 39 }));
    EXPECT_EQ(labels[2]->frame(), (Rect { 88, 5, 0, 39 }));
}

// With tag 1 on an item, the recorded index and the shown item can differ: selectedItem() answers
// 2 while the first slot holds item 0. Code that needs the choice must not read it off the visible
// label.
TEST_F(ExpandyButtonTest, ValueItemChosenFoldsOntoTheFirstSlotButRecordsItsIndex)
{
    auto made = make({ "A", "B", "C" });
    made->labels()[2]->setTag(1);
    window->tap({ 60, 115 });
    take();
    made->setSelectedItem(2);
    EXPECT_EQ(take(), (Events { "end", "changed" }));
    EXPECT_EQ(made->selectedItem(), 2);
    EXPECT_FALSE(made->isExpanded());
    EXPECT_EQ(made->labels()[0]->frame(), (Rect { 48, 5, 40, 39 })); // the first item shows
    EXPECT_EQ(made->labels()[2]->frame(), (Rect { 88, 5, 0, 39 }));
    // Only the shown item hides its separator, and here that is item 0, not the recorded one.
    EXPECT_FALSE(made->separator(2)->isHidden());
}

// The fixed frame is the control's frame without the margin: (12, 92, 98, 48) becomes (20, 100,
// 82, 32). The setter adds the margin back, so even an empty rectangle at (300, 200) gives a 16 by
// 16 frame at (292, 192).
TEST_F(ExpandyButtonTest, FixedFramesDropAndRestoreTheMargin)
{
    auto made = make({ "A", "B" });
    EXPECT_EQ(made->getFixedFrame(), (Rect { 20, 100, 82, 32 }));
    const Rect kRects[] = { { 0, 0, 82, 32 }, { 35.5, -4, 120, 32 }, { 300, 200, 0, 0 } };
    for (auto const& r : kRects) {
        made->setFixedFrame(r);
        EXPECT_EQ(made->frame(), (Rect { r.x() - 8, r.y() - 8, r.width() + 16, r.height() + 16 }));
        EXPECT_EQ(made->getFixedFrame(), r);
        // For the title label only the origin moves by 8; its size passes through unchanged,
        // unlike the control's.
        made->setFixedTitleLabelFrame(r);
        EXPECT_EQ(made->titleLabel()->frame(), (Rect { r.x() + 8, r.y() + 8, r.width(), r.height() }));
        EXPECT_EQ(made->getFixedTitleLabelFrame(), r);
    }
}

} // namespace
