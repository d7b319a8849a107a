// Segment colouring through the views' capabilities.
#include "kit/SegmentTint.h"

#include "platform/foundation/RunLoop.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/ViewCapabilities.h"

namespace kit {

namespace {
// Takes the first match in subview order, so a later segment with the same tag is never reached.
ui::View* segmentWithTag(ui::SegmentedControl& control, int tag)
{
    // Only the segments themselves: the control's own tag must not match.
    for (auto const& segment : control.subviews()) {
        if (segment->tag() == tag)
            return segment.get();
    }
    return nullptr;
}

// Tries the segment itself, then its direct subviews. The search goes no deeper, so a label nested
// inside a subview keeps its colour.
template <typename Capability, typename Apply>
void applyToSegmentAndSubviews(ui::View& segment, Apply const& apply)
{
    if (auto* taker = dynamic_cast<Capability*>(&segment))
        apply(*taker);
    for (auto const& child : segment.subviews()) {
        if (auto* taker = dynamic_cast<Capability*>(child.get()))
            apply(*taker);
    }
}

// The tint goes to the segment alone, while the text and shadow colours also reach its direct
// subviews. An empty shadow is passed on to the takers, not skipped.
void colourSegment(ui::View& segment, graphics::Color tint, graphics::Color text, std::optional<graphics::Color> shadow)
{
    if (auto* tintable = dynamic_cast<ui::TintColorSettable*>(&segment))
        tintable->setTintColor(tint);
    applyToSegmentAndSubviews<ui::TextColorSettable>(segment, [&](ui::TextColorSettable& taker) { taker.setTextColor(text); });
    applyToSegmentAndSubviews<ui::ShadowColorSettable>(segment,
        [&](ui::ShadowColorSettable& taker) { taker.setShadowColor(shadow); });
}
}

graphics::Color selectedSegmentTint() { return graphics::Color::rgb(0.27, 0.58, 0.9, 1); }

graphics::Color unselectedSegmentTint() { return graphics::Color::white(0.34, 1); }

void setTag(ui::SegmentedControl& control, int tag, int segmentIndex)
{
    foundation::assertMainThread();
    auto const& segments = control.subviews();
    // With three segments, indexes 0 to 2 pass, while -1 and 3 return before the array is touched.
    if (segmentIndex < 0 || static_cast<std::size_t>(segmentIndex) >= segments.size())
        return;
    segments[static_cast<std::size_t>(segmentIndex)]->setTag(tag);
}

// If the first segment with the tag takes no tint, nothing is coloured; the search does not go on
// to another one.
void setTintColor(ui::SegmentedControl& control, graphics::Color color, int tag)
{
    foundation::assertMainThread();
    if (auto* segment = segmentWithTag(control, tag)) {
        if (auto* tintable = dynamic_cast<ui::TintColorSettable*>(segment))
            tintable->setTintColor(color);
    }
}

void setTextColor(ui::SegmentedControl& control, graphics::Color color, int tag)
{
    foundation::assertMainThread();
    if (auto* segment = segmentWithTag(control, tag))
        applyToSegmentAndSubviews<ui::TextColorSettable>(*segment,
            [&](ui::TextColorSettable& taker) { taker.setTextColor(color); });
}

void setShadowColor(ui::SegmentedControl& control, std::optional<graphics::Color> color, int tag)
{
    foundation::assertMainThread();
    if (auto* segment = segmentWithTag(control, tag))
        applyToSegmentAndSubviews<ui::ShadowColorSettable>(*segment,
            [&](ui::ShadowColorSettable& taker) { taker.setShadowColor(color); });
}

// Colours are chosen from the selection at the moment of the call, so call it again after the
// selection changes. Tags play no part here.
void highlightSelected(ui::SegmentedControl& control)
{
    foundation::assertMainThread();
    for (auto const& segment : control.subviews()) {
        auto* reporting = dynamic_cast<ui::SelectionReporting*>(segment.get());
        // A subview that cannot report its selection keeps the colours it has.
        if (!reporting)
            continue;
        // Both branches set all three colours, because a segment may still carry those of its
        // former state: the clear shadow replaces the black one left from being selected.
        if (reporting->isSelected())
            colourSegment(*segment, selectedSegmentTint(), graphics::Color::white(), graphics::Color::black());
        else
            colourSegment(*segment, unselectedSegmentTint(), graphics::Color::white(), graphics::Color::clear());
    }
}

} // namespace kit
