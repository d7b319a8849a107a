// Segments and their selection.
#include "platform/ui/SegmentedControl.h"

#include <cmath>

#include "platform/foundation/RunLoop.h"
#include "platform/ui/Label.h"

namespace ui {

// Builds a row of titled segments and keeps one selected index over them. The subview list is the
// sole record of the segments: counting, lookup, layout and hit testing all index into it, so
// another subview added to the control would be counted as a segment and take a share of the
// width. Code and taps both select through setSelectedSegmentIndex, which updates the control's
// index and each segment's flag together; only the tap path then sends an action.
std::shared_ptr<Segment> Segment::create(std::string title) { return adopt(new Segment(std::move(title))); }

Segment::Segment(std::string title)
    : View({})
{
    setOpaque(false);
    m_label = Label::create();
    m_label->setText(std::move(title));
    m_label->setTextAlignment(graphics::TextAlignment::Center);
    m_label->setFont(graphics::Font::boldSystemFontOfSize(13));
    m_label->setTextColor(graphics::Color::white());
    addSubview(m_label);
}

void Segment::setSelected(bool selected)
{
    foundation::assertMainThread();
    m_selected = selected;
    setNeedsDisplay();
}

void Segment::setTintColor(graphics::Color color)
{
    foundation::assertMainThread();
    m_tintColor = color;
    setNeedsDisplay();
}

void Segment::layoutSubviews() { m_label->setFrame(bounds().insetBy(4, 0)); }

std::shared_ptr<SegmentedControl> SegmentedControl::create(std::vector<std::string> const& items, geometry::Rect frame)
{
    return adopt(new SegmentedControl(items, frame));
}

SegmentedControl::SegmentedControl(std::vector<std::string> const& items, geometry::Rect frame)
    : Control(frame)
{
    setOpaque(false);
    for (auto const& item : items)
        addSubview(Segment::create(item));
}

Segment* SegmentedControl::segmentAtIndex(int index) const
{
    if (index < 0 || index >= numberOfSegments())
        return nullptr;
    // A subview of another class gives null here, so callers check the result even for an index in
    // range.
    return dynamic_cast<Segment*>(subviews()[static_cast<std::size_t>(index)].get());
}

std::string SegmentedControl::titleForSegmentAtIndex(int index) const
{
    auto* segment = segmentAtIndex(index);
    return segment ? segment->label().text() : std::string {};
}

void SegmentedControl::setTitle(std::string title, int index)
{
    if (auto* segment = segmentAtIndex(index))
        segment->label().setText(std::move(title));
}

void SegmentedControl::setSelectedSegmentIndex(int index)
{
    foundation::assertMainThread();
    // After this, kNoSegment (-1) equals no loop index, so the loop below deselects every segment.
    if (index < 0 || index >= numberOfSegments())
        index = kNoSegment;
    m_selectedSegmentIndex = index;
    for (int i = 0; i < numberOfSegments(); ++i)
        if (auto* segment = segmentAtIndex(i))
            segment->setSelected(i == index);
}

void SegmentedControl::setSegmentedControlStyle(SegmentedControlStyle style)
{
    foundation::assertMainThread();
    m_style = style;
    setNeedsDisplay();
}

void SegmentedControl::setTintColor(std::optional<graphics::Color> color)
{
    foundation::assertMainThread();
    m_tintColor = color;
    setNeedsDisplay();
}

void SegmentedControl::layoutSubviews()
{
    int n = numberOfSegments();
    if (n == 0)
        return;
    auto b = bounds();
    double width = b.width() / n;
    for (int i = 0; i < n; ++i) {
        // Both edges are rounded, not the width, so neighbours share an edge with no gap or
        // overlap. Width 100 with 3 segments from x 0 gives edges 0, 33, 67, 100 and widths 33,
        // 34, 33.
        double x0 = std::round(b.x() + width * i), x1 = std::round(b.x() + width * (i + 1));
        subviews()[static_cast<std::size_t>(i)]->setFrame({ x0, b.y(), x1 - x0, b.height() });
    }
}

void SegmentedControl::touchesBegan(TouchSet const& touches, Event const& event)
{
    if (!isEnabled() || touches.empty())
        return;
    // An action handler may drop the last outside reference to the control; this one keeps it
    // alive until the method returns.
    auto protector = shared_from_this();
    Control::touchesBegan(touches, event);
    // The hit test reads segment frames, so a pending layout has to run first.
    layoutIfNeeded();
    auto p = touches.front()->locationInView(this);
    for (int i = 0; i < numberOfSegments(); ++i) {
        if (!subviews()[static_cast<std::size_t>(i)]->frame().contains(p))
            continue;
        if (i != m_selectedSegmentIndex) {
            // Selected before sending, so handlers already read the new index.
            setSelectedSegmentIndex(i);
            sendActionsForControlEvents(ControlEvent::ValueChanged, &event);
        }
        return;
    }
}

} // namespace ui
