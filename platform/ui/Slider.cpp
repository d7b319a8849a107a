// Slider values, thumb geometry and tracking.
#include "platform/ui/Slider.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/RunLoop.h"

namespace ui {

namespace {
// Keeps a slider's value inside its range and converts between that value and the thumb's place,
// in both directions. Drawing geometry and touch tracking share the same thumb size and travel, so
// a drag maps back to the value that would put the thumb there. Images are held per control state:
// a lookup tries the exact state combination, then Normal, then gives an empty image. Tracking
// runs begin, continue, end, and begin records the touch offset and starting value that the later
// steps rely on.
ImageRef stateImage(std::map<ControlStates, ImageRef> const& map, ControlStates state)
{
    if (auto it = map.find(state); it != map.end())
        return it->second;
    if (auto it = map.find(ControlState::Normal); it != map.end())
        return it->second;
    return {};
}

void storeImage(std::map<ControlStates, ImageRef>& map, ImageRef image, ControlStates state)
{
    // An empty image removes the entry; stored, it would be found by the lookup and block the
    // fallback to Normal.
    if (image.isSet())
        map[state] = std::move(image);
    else
        map.erase(state);
}
}

std::shared_ptr<Slider> Slider::create(geometry::Rect frame) { return adopt(new Slider(frame)); }

Slider::Slider(geometry::Rect frame)
    : Control(frame)
{
    setOpaque(false);
}

void Slider::layoutSubviews() { m_partsStackingOrder = nextStackingOrder(); }

double Slider::clamp(double value) const
{
    // A value that is not a number (a position over a zero length) would spread into the thumb's
    // place and every drawing made from it.
    if (std::isnan(value))
        return m_minimumValue;
    // std::clamp needs its lower bound not above its upper one, which the inner max ensures.
    return std::clamp(value, m_minimumValue, std::max(m_minimumValue, m_maximumValue));
}

void Slider::setValue(double value, bool animated)
{
    foundation::assertMainThread();
    (void)animated; // the thumb is drawn at the model value; nothing to wait for
    m_value = clamp(value);
    setNeedsLayout();
    setNeedsDisplay();
}

void Slider::setMinimumValue(double value)
{
    foundation::assertMainThread();
    m_minimumValue = value;
    // The newly set limit wins and pushes the other along: with a range of 0 to 1, a minimum of 5
    // makes the maximum 5 and the value 5.
    if (m_maximumValue < value)
        m_maximumValue = value;
    m_value = clamp(m_value);
    setNeedsLayout();
}

void Slider::setMaximumValue(double value)
{
    foundation::assertMainThread();
    m_maximumValue = value;
    if (m_minimumValue > value)
        m_minimumValue = value;
    m_value = clamp(m_value);
    setNeedsLayout();
}

void Slider::setContinuous(bool continuous)
{
    foundation::assertMainThread();
    m_continuous = continuous;
}

void Slider::setThumbImage(ImageRef image, ControlStates state)
{
    foundation::assertMainThread();
    storeImage(m_thumbImages, std::move(image), state);
    setNeedsLayout();
}

ImageRef Slider::thumbImageForState(ControlStates state) const { return stateImage(m_thumbImages, state); }

ImageRef Slider::currentThumbImage() const { return thumbImageForState(state()); }

void Slider::setMinimumTrackImage(ImageRef image, ControlStates state)
{
    foundation::assertMainThread();
    storeImage(m_minimumTrackImages, std::move(image), state);
    setNeedsDisplay();
}

ImageRef Slider::minimumTrackImageForState(ControlStates state) const { return stateImage(m_minimumTrackImages, state); }

void Slider::setMaximumTrackImage(ImageRef image, ControlStates state)
{
    foundation::assertMainThread();
    storeImage(m_maximumTrackImages, std::move(image), state);
    setNeedsDisplay();
}

ImageRef Slider::maximumTrackImageForState(ControlStates state) const { return stateImage(m_maximumTrackImages, state); }

geometry::Size Slider::thumbSize() const
{
    // The size follows the current control state, so thumbs of different sizes per state also
    // change the travel.
    auto image = currentThumbImage();
    return image ? image.size() : kDefaultThumbSize;
}

geometry::Rect Slider::thumbRectForValue(double value) const
{
    auto b = bounds();
    auto t = thumbSize();
    double range = m_maximumValue - m_minimumValue;
    // An empty range puts the thumb at the left end instead of dividing by zero.
    double fraction = range > 0 ? (clamp(value) - m_minimumValue) / range : 0;
    // The thumb stays wholly inside the bounds, so it travels the width less its own. Width 123,
    // thumb 23, range 0 to 1 and value 0.25 give x 25 and centre 36.5.
    double x = b.x() + (b.width() - t.width) * fraction;
    double y = b.y() + (b.height() - t.height) / 2;
    return { x, y, t.width, t.height };
}

// Inverse of thumbRectForValue: with the same sizes, centre 36.5 gives (36.5 - 11.5) / 100 = 0.25.
// Positions past either end clamp to the limits.
double Slider::valueForThumbCentre(double x) const
{
    auto b = bounds();
    auto t = thumbSize();
    double travel = b.width() - t.width;
    // With no room to travel, every position means the minimum.
    if (travel <= 0)
        return m_minimumValue;
    double fraction = (x - b.x() - t.width / 2) / travel;
    return clamp(m_minimumValue + fraction * (m_maximumValue - m_minimumValue));
}

bool Slider::beginTrackingWithTouch(Touch& touch, Event const&)
{
    auto p = touch.locationInView(this);
    auto thumb = thumbRectForValue(m_value);
    if (!thumb.contains(p))
        return false;
    // Without this offset the thumb's centre would jump to the finger on the first move. A touch
    // at 40 on a thumb centred at 36.5 stores 3.5, so moving to 50 centres the thumb at 46.5.
    m_touchOffset = p.x - thumb.midX();
    m_valueAtBegin = m_value;
    return true;
}

bool Slider::continueTrackingWithTouch(Touch& touch, Event const&)
{
    double value = valueForThumbCentre(touch.locationInView(this).x - m_touchOffset);
    // Dragging on past an end leaves the value clamped, so no repeated action goes out; tracking
    // still continues.
    if (value == m_value)
        return true;
    m_value = value;
    setNeedsLayout();
    setNeedsDisplay();
    if (m_continuous)
        sendActionsForControlEvents(ControlEvent::ValueChanged);
    return true;
}

void Slider::endTrackingWithTouch(Touch*, Event const*)
{
    // Compares with the value at the start of the drag, so a thumb dragged away and back to it
    // sends nothing.
    if (!m_continuous && m_value != m_valueAtBegin)
        sendActionsForControlEvents(ControlEvent::ValueChanged);
}

} // namespace ui
