// The seeking slider's touches.
#include "kit/UIVideoSlider.h"

#include "platform/foundation/RunLoop.h"

namespace kit {

std::shared_ptr<UIVideoSlider> UIVideoSlider::create(geometry::Rect frame) { return adopt(new UIVideoSlider(frame)); }

UIVideoSlider::UIVideoSlider(geometry::Rect frame)
    : Slider(frame)
{
}

// For a range of 0 to 60 and a width of 300, x = 75 gives 15. A finger past the right edge at x =
// 330 gives 66, and this method returns it unlimited.
double UIVideoSlider::valueForTouchX(double x) const
{
    double width = frame().width();
    // Keeps the division below from meeting a zero width.
    if (width <= 0)
        return minimumValue();
    // setValue limits the result to the range.
    return minimumValue() + (maximumValue() - minimumValue()) * x / width;
}

// The touch is read in the slider's own coordinates, so x counts from its left edge wherever the
// slider sits.
void UIVideoSlider::followTouch(ui::Touch& touch) { setValue(valueForTouchX(touch.locationInView(this).x), false); }

void UIVideoSlider::touchesBegan(ui::TouchSet const& touches, ui::Event const& event)
{
    foundation::assertMainThread();
    if (!isEnabled() || touches.empty())
        return;
    auto protector = shared_from_this(); // An action may remove us from our superview.
    // The value moves before the action is sent, so a handler reads the new position.
    followTouch(*touches.front());
    sendActionsForControlEvents(ui::ControlEvent::TouchDown, &event);
}

void UIVideoSlider::touchesMoved(ui::TouchSet const& touches, ui::Event const& event)
{
    foundation::assertMainThread();
    if (!isEnabled() || touches.empty())
        return;
    auto protector = shared_from_this();
    followTouch(*touches.front());
    sendActionsForControlEvents(ui::ControlEvent::TouchDragInside, &event);
}

void UIVideoSlider::touchesEnded(ui::TouchSet const& touches, ui::Event const& event)
{
    foundation::assertMainThread();
    if (!isEnabled() || touches.empty())
        return;
    auto protector = shared_from_this();
    // The value is not updated here: it stays where the last began or moved touch put it.
    sendActionsForControlEvents(ui::ControlEvent::TouchUpInside, &event);
}

} // namespace kit
