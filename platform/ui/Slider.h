// Sliders: a value between a minimum and a maximum (set values are clamped), a thumb on a track.
// Tracking starts only when a touch begins on the thumb; the value follows the drag, keeping the
// touch's offset from the thumb's centre. ValueChanged goes out during the drag when continuous,
// else once at its end when the value changed. Subclasses overriding the touch handlers call the
// base first.
#pragma once

#include <cstdint>
#include <map>

#include "platform/ui/Control.h"
#include "platform/ui/ImageRef.h"

namespace ui {

class Slider : public Control {
public:
    static constexpr geometry::Size kDefaultThumbSize { 23, 23 };

    static std::shared_ptr<Slider> create(geometry::Rect frame = {});

    double value() const { return m_value; }
    void setValue(double value, bool animated = false);
    double minimumValue() const { return m_minimumValue; }
    void setMinimumValue(double);
    double maximumValue() const { return m_maximumValue; }
    void setMaximumValue(double);
    bool isContinuous() const { return m_continuous; }
    void setContinuous(bool);

    void setThumbImage(ImageRef, ControlStates);
    ImageRef thumbImageForState(ControlStates) const;
    ImageRef currentThumbImage() const;
    void setMinimumTrackImage(ImageRef, ControlStates);
    ImageRef minimumTrackImageForState(ControlStates) const;
    void setMaximumTrackImage(ImageRef, ControlStates);
    ImageRef maximumTrackImageForState(ControlStates) const;

    geometry::Size thumbSize() const;
    // The thumb's rect in the slider's coordinates for a value.
    geometry::Rect thumbRectForValue(double) const;

    // A layout pass brings the track and the thumb to the front, as the platform's slider does
    // with its part views: they lie directly above the topmost subview put in before the last
    // pass, below any put in (or back) after it.
    void layoutSubviews() override;
    std::uint64_t partsStackingOrder() const { return m_partsStackingOrder; }

    bool beginTrackingWithTouch(Touch&, Event const&) override;
    bool continueTrackingWithTouch(Touch&, Event const&) override;
    void endTrackingWithTouch(Touch*, Event const*) override;

protected:
    explicit Slider(geometry::Rect frame);

private:
    double valueForThumbCentre(double x) const;
    double clamp(double) const;

    double m_value = 0;
    double m_minimumValue = 0;
    double m_maximumValue = 1;
    bool m_continuous = true;
    std::map<ControlStates, ImageRef> m_thumbImages;
    std::map<ControlStates, ImageRef> m_minimumTrackImages;
    std::map<ControlStates, ImageRef> m_maximumTrackImages;
    double m_touchOffset = 0; // touch x minus thumb centre, while tracking
    double m_valueAtBegin = 0;
    std::uint64_t m_partsStackingOrder = 0; // 0 before the first layout pass: under every subview
};

} // namespace ui
