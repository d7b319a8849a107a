// Segmented controls: segments as subviews by index, their capabilities and selection.
#include "platform/ui/SegmentedControl.h"

#include <gtest/gtest.h>

#include "platform/ui/Label.h"
#include "platform/ui/Window.h"
#include "tests/support/TestSupport.h"

namespace {

using ui::SegmentedControl;

// Builds controls from title lists and checks them from outside: first the segment views by index
// and the interfaces they offer, then the selected index as code and touches change it. Taps go
// through the window, so the second test adds its control there, while the first inspects one that
// stays out of it. The loop is declared ahead of the window, so it exists before the window is
// created and is destroyed after it.
class SegmentedControlTest : public ::testing::Test {
protected:
    testing_support::VirtualLoop mainLoop;
    std::shared_ptr<ui::Window> window = ui::Window::create({ 0, 0, 320, 480 });
};

TEST_F(SegmentedControlTest, TheIndexthSubviewIsTheIndexthSegment)
{
    auto control = SegmentedControl::create({ "Off", "On", "Auto" }, { 10, 10, 300, 32 });
    ASSERT_EQ(control->subviews().size(), 3u);
    mainLoop.advance(0);
    for (int i = 0; i < 3; ++i) {
        auto* view = control->subviews()[static_cast<std::size_t>(i)].get();
        EXPECT_EQ(view, control->segmentAtIndex(i));
        // Three segments share the 300 points, so they start at 0, 100 and 200. These are the
        // control's own coordinates; its origin at 10 does not count.
        EXPECT_EQ(view->frame().x(), 100.0 * i);
        // The optional capabilities, asked as the callers ask.
        EXPECT_NE(dynamic_cast<ui::TintColorSettable*>(view), nullptr);
        EXPECT_NE(dynamic_cast<ui::SelectionReporting*>(view), nullptr);
        auto* label = view->findDescendant<ui::Label>("");
        ASSERT_NE(label, nullptr);
        EXPECT_NE(dynamic_cast<ui::TextColorSettable*>(label), nullptr);
        EXPECT_NE(dynamic_cast<ui::ShadowColorSettable*>(label), nullptr);
    }
    EXPECT_EQ(control->titleForSegmentAtIndex(2), "Auto");
    // One past the last index gives null.
    EXPECT_EQ(control->segmentAtIndex(3), nullptr);
}

TEST_F(SegmentedControlTest, SelectionFromCodeAndFromTouches)
{
    auto control = SegmentedControl::create({ "A", "B", "C" }, { 10, 10, 300, 32 });
    window->addSubview(control);
    std::vector<int> changes;
    control->addTarget(
        this, "choiceChanged", [&](ui::Control&, ui::Event const*) { changes.push_back(control->selectedSegmentIndex()); },
        ui::ControlEvent::ValueChanged);
    // Nothing is selected until code or a touch chooses a segment.
    EXPECT_EQ(control->selectedSegmentIndex(), SegmentedControl::kNoSegment);
    control->setSelectedSegmentIndex(1);
    EXPECT_TRUE(control->segmentAtIndex(1)->isSelected());
    // Selecting from code changes the segment's state but sends no event.
    EXPECT_TRUE(changes.empty());
    // Window x 250 is 240 inside the control, which falls in the third segment, index 2.
    window->tap({ 250, 20 });
    window->tap({ 250, 20 }); // the same segment again: no change
    EXPECT_EQ(changes, (std::vector<int> { 2 }));
    EXPECT_FALSE(control->segmentAtIndex(1)->isSelected());
    control->setSelectedSegmentIndex(3); // out of range: none
    EXPECT_EQ(control->selectedSegmentIndex(), SegmentedControl::kNoSegment);
    // Detached and re-attached, as the settings do around a programmatic change.
    control->removeTarget(this, "choiceChanged", ui::ControlEvent::ValueChanged);
    // Window x 50 lies in the first segment and nothing is selected, so this tap would be a
    // change; the count staying at 1 shows that the target is gone.
    window->tap({ 50, 20 });
    EXPECT_EQ(changes.size(), 1u);
}

} // namespace
