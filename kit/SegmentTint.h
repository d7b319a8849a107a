// Colouring single segments of a segmented control: by tags the owner gives the segments, or all
// at once by whether each is selected. Segments are the control's subviews, by index. A colour
// goes only to a view that takes it (the capability interfaces of ui/ViewCapabilities.h).
#pragma once

#include <optional>

#include "platform/graphics/Color.h"
#include "platform/ui/Forward.h"

namespace kit {

// Tags let the owner colour a segment without knowing its index; nothing for an index out of range.
void setTag(ui::SegmentedControl&, int tag, int segmentIndex);
// The first segment with the tag, when it takes a tint.
void setTintColor(ui::SegmentedControl&, graphics::Color, int tag);
// The tagged segment and each of its subviews that take the colour (a segment's title is its
// label).
void setTextColor(ui::SegmentedControl&, graphics::Color, int tag);
void setShadowColor(ui::SegmentedControl&, std::optional<graphics::Color>, int tag);

// Every segment that tells whether it is selected gets the selected or the unselected colours
// (tint, text colour, shadow colour).
void highlightSelected(ui::SegmentedControl&);

graphics::Color selectedSegmentTint();   // rgb(0.27, 0.58, 0.9)
graphics::Color unselectedSegmentTint(); // white 0.34

} // namespace kit
