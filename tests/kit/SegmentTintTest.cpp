// Segment colouring: tags by index, colours by tag, and the selected/unselected colours, also
// from a tap through the window the way the settings screen drives it.
#include "kit/SegmentTint.h"

#include <gtest/gtest.h>

#include "platform/ui/Label.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/Window.h"
#include "tests/support/TestSupport.h"

namespace {

using graphics::Color;
using ui::SegmentedControl;

// Tint and shadow may be absent on a segment, while its label has a text colour in any case.
// Comparing whole looks catches a change to any of the three.
struct Look {
    std::optional<Color> tint;
    Color text;
    std::optional<Color> shadow;
    bool operator==(Look const&) const = default;
};
std::ostream& operator<<(std::ostream& out, Look const& look)
{
    auto put = [&](std::optional<Color> const& c) {
        if (!c)
            return void(out << "none");
        for (double v : c->components())
            out << v << " ";
    };
    out << "tint ";
    put(look.tint);
    out << "text ";
    put(look.text);
    out << "shadow ";
    put(look.shadow);
    return out;
}

// The looks that highlightSelected should give. The chosen segment has a black title shadow, the
// others a clear one, which is a set colour and not the same as none.
const Look kBlue { kit::selectedSegmentTint(), Color::white(), Color::black() };
const Look kGrey { kit::unselectedSegmentTint(), Color::white(), Color::clear() };

class SegmentTintTest : public testing_support::AppTest {
protected:
    // The default member initialisers below have run before this body, so window and control both
    // exist here.
    SegmentTintTest() { window->addSubview(control); }
    // The index must lie below numberOfSegments, because the result of segmentAtIndex is used
    // without a null check.
    Look look(int index) const
    {
        auto* segment = control->segmentAtIndex(index);
        return { segment->tintColor(), segment->label().textColor(), segment->label().shadowColor() };
    }
    std::vector<Look> looks() const
    {
        std::vector<Look> all;
        for (int i = 0; i < control->numberOfSegments(); ++i)
            all.push_back(look(i));
        return all;
    }
    std::shared_ptr<ui::Window> window = ui::Window::create({ 0, 0, 320, 480 });
    std::shared_ptr<SegmentedControl> control = SegmentedControl::create({ "Low", "Medium", "High" }, { 10, 100, 300, 30 });
};

TEST_F(SegmentTintTest, SegmentsAreTaggedByIndexWithinRange)
{
    const struct {
        int index;
        std::vector<int> tags;
    } kCases[] = {
        { 0, { 7, -1, -1 } }, { 2, { -1, -1, 7 } }, { 3, { -1, -1, -1 } }, // the number of segments: nothing
        { 4, { -1, -1, -1 } }, { -1, { -1, -1, -1 } },                     // negative: nothing
    };
    for (auto const& c : kCases) {
        // Back to -1 for each row, so that a 7 left by the row before cannot pass for a new one.
        for (auto const& segment : control->subviews())
            segment->setTag(-1);
        kit::setTag(*control, 7, c.index);
        std::vector<int> tags;
        for (auto const& segment : control->subviews())
            tags.push_back(segment->tag());
        EXPECT_EQ(tags, c.tags) << c.index;
    }
}

TEST_F(SegmentTintTest, ColoursGoOnlyToTheTaggedSegment)
{
    for (int i = 0; i < 3; ++i)
        kit::setTag(*control, 100 + i, i);
    auto const before = looks();
    auto const red = Color::rgb(1, 0, 0);
    auto const green = Color::rgb(0, 1, 0);
    auto const blue = Color::rgb(0, 0, 1);

    kit::setTintColor(*control, red, 101);
    kit::setTextColor(*control, green, 101);
    kit::setShadowColor(*control, blue, 101);
    EXPECT_EQ(look(1), (Look { red, green, blue }));
    EXPECT_EQ(look(0), before[0]);
    EXPECT_EQ(look(2), before[2]);

    // No segment with the tag, and the control's own tag, colour nothing.
    control->setTag(55);
    for (int tag : { 99, 103, 55 }) {
        kit::setTintColor(*control, red, tag);
        kit::setTextColor(*control, red, tag);
        kit::setShadowColor(*control, red, tag);
    }
    EXPECT_EQ(look(0), before[0]);
    EXPECT_EQ(look(2), before[2]);
}

TEST_F(SegmentTintTest, HighlightSelectedColoursEverySegmentByItsState)
{
    const struct {
        int selected;
        std::vector<Look> looks;
    } kCases[] = {
        { 0, { kBlue, kGrey, kGrey } },
        { 2, { kGrey, kGrey, kBlue } },
        { SegmentedControl::kNoSegment, { kGrey, kGrey, kGrey } },
    };
    for (auto const& c : kCases) {
        for (int i = 0; i < 3; ++i) {
            // Magenta is in neither look, so a segment that highlightSelected passes over fails
            // the comparison.
            control->segmentAtIndex(i)->setTintColor(Color::rgb(1, 0, 1)); // a wrong start
            control->segmentAtIndex(i)->label().setTextColor(Color::rgb(1, 0, 1));
        }
        control->setSelectedSegmentIndex(c.selected);
        kit::highlightSelected(*control);
        EXPECT_EQ(looks(), c.looks) << c.selected;
    }
}

TEST_F(SegmentTintTest, TapColoursTheChosenSegmentBlueAndTheOthersGrey)
{
    // The owner's pattern: tags 100 + index, all grey, the chosen one blue, then highlightSelected.
    for (int i = 0; i < 3; ++i)
        kit::setTag(*control, 100 + i, i);
    int changes = 0;
    control->addTarget(
        this, "qualityChanged",
        [&](ui::Control&, ui::Event const*) {
            ++changes;
            // The grey pass goes first, as it would otherwise paint over the chosen segment.
            // highlightSelected then works from the selection, without needing the tags, and has
            // to reach the same looks.
            for (int i = 0; i < 3; ++i) {
                kit::setTintColor(*control, kit::unselectedSegmentTint(), 100 + i);
                kit::setTextColor(*control, Color::white(), 100 + i);
                kit::setShadowColor(*control, Color::clear(), 100 + i);
            }
            int chosen = 100 + control->selectedSegmentIndex();
            kit::setTintColor(*control, kit::selectedSegmentTint(), chosen);
            kit::setTextColor(*control, Color::white(), chosen);
            kit::setShadowColor(*control, Color::black(), chosen);
            kit::highlightSelected(*control);
        },
        ui::ControlEvent::ValueChanged);
    // Gives the segments their frames before the taps need them to find the one that was hit.
    control->layoutIfNeeded();

    // The control spans x 10 to 310 in three segments of 100, so 260 falls in the third (210 to
    // 310) and the later 60 in the first; 115 is the middle of its height.
    window->tap({ 10 + 250, 115 }); // the third segment
    // One change for one tap: recolouring from inside the handler must not send ValueChanged
    // again.
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(control->selectedSegmentIndex(), 2);
    EXPECT_EQ(looks(), (std::vector<Look> { kGrey, kGrey, kBlue }));
    window->tap({ 10 + 50, 115 });
    EXPECT_EQ(looks(), (std::vector<Look> { kBlue, kGrey, kGrey }));
}

} // namespace
