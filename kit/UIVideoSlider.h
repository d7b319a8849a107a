// UIVideoSlider: a slider that jumps to where it is touched instead of waiting for its thumb to be
// grabbed, for seeking in a video. Touch down, drag inside and touch-up inside are its events; the
// slider's own tracking is not used, so it sends no value changed.
#pragma once

#include "platform/ui/Slider.h"

namespace kit {

class UIVideoSlider : public ui::Slider {
public:
    static std::shared_ptr<UIVideoSlider> create(geometry::Rect frame = {});

    // minimum + (maximum - minimum) x x / frame width, limited to the range; the minimum for an
    // empty frame.
    double valueForTouchX(double x) const;

    // Began: the value jumps to the touch, then touch down. Moved: the same, then drag inside
    // (wherever the finger is). Ended: touch-up inside.
    void touchesBegan(ui::TouchSet const&, ui::Event const&) override;
    void touchesMoved(ui::TouchSet const&, ui::Event const&) override;
    void touchesEnded(ui::TouchSet const&, ui::Event const&) override;

protected:
    explicit UIVideoSlider(geometry::Rect frame);

private:
    void followTouch(ui::Touch&);
};

} // namespace kit
