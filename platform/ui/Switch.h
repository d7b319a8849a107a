// On/off switches: the platform's fixed 79 x 27 pill (a frame of another size keeps its origin),
// blue "ON" on the left and grey "OFF" on the right on a strip that slides under a white knob.
// A tap toggles; a slide puts the knob where the finger leaves it and the state follows the side
// it is nearer at the lift. ValueChanged goes out once per touch, and only when the state
// changed; setOn from code sends nothing. The strip's slide is a 0.25 s view animation when asked
// for, so a render in between shows the knob on its way.
#pragma once

#include <memory>

#include "platform/ui/Control.h"

namespace ui {

class Switch : public Control {
public:
    static constexpr geometry::Size kSize { 79, 27 };
    static constexpr double kAnimationDuration = 0.25;

    static std::shared_ptr<Switch> create(geometry::Rect frame = {});

    bool isOn() const { return m_on; }
    void setOn(bool on, bool animated = false);

    // The knob's left edge in the switch's bounds (0 off, kSize.width - knob on), at the model value.
    double knobX() const;
    View& knob() const { return *m_knob; }

    void layoutSubviews() override;
    bool beginTrackingWithTouch(Touch&, Event const&) override;
    bool continueTrackingWithTouch(Touch&, Event const&) override;
    void endTrackingWithTouch(Touch*, Event const*) override;
    void cancelTrackingWithEvent(Event const*) override;

protected:
    explicit Switch(geometry::Rect frame);
    void stateDidChange() override;

private:
    void placeStrip(double travelled, bool animated);

    bool m_on = false;
    bool m_slid = false;
    double m_touchStartX = 0;
    double m_travelAtStart = 0;
    double m_travel = 0; // 0 off .. 1 on while a finger holds it
    std::shared_ptr<View> m_strip;
    std::shared_ptr<View> m_knob;
};

} // namespace ui
