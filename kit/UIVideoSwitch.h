// UIVideoSwitch: the photo/video switch, a two-position slider whose positions are labelled by
// pictures that slide with the thumb (off: photo, value 0; on: video, value 1).
//
// Off --touch sequence--> On --touch sequence--> Off   (value changed, exactly once per flip)
// setOn() and setOn(on, animated) set the state directly and send nothing.
//
// A touch flips the state when it begins. A touch that grabbed the thumb is tracked by the slider
// and snaps to the flipped side when it ends, wherever it was dragged; a touch beside the thumb
// animates there. Either way the owner hears one value changed when the finger lifts. A
// cancelled touch, or one that ends after the switch was disabled, flips nothing: the switch goes
// back to where it was.
#pragma once

#include <optional>

#include "platform/graphics/Color.h"
#include "platform/ui/Forward.h"
#include "platform/ui/Slider.h"

namespace kit {

class UIVideoSwitch : public ui::Slider {
public:
    static constexpr geometry::Size kSize { 116, 44 };
    static constexpr double kAnimationDuration = 0.2; // seconds

    // initWithFrame: the origin moved 1 point right, the size always kSize.
    static std::shared_ptr<UIVideoSwitch> create(geometry::Rect frame);

    bool isOn() const { return m_on; }
    void setOn(bool on) { setOn(on, false); }
    // Animated: the thumb and the pictures move over kAnimationDuration.
    void setOn(bool on, bool animated);

    std::optional<graphics::Color> const& tintColor() const { return m_tintColor; }
    // A new colour tints "switchBlueBg.png" into the normal minimum track image.
    void setTintColor(std::optional<graphics::Color>);

    // Without a colour, the image itself; else a new image of its size keeping its shape (alpha)
    // and luminosity and taking the colour's hue and saturation.
    static std::shared_ptr<graphics::Image> image(std::shared_ptr<graphics::Image> const&, std::optional<graphics::Color>);

    ui::View& clippingView() const { return *m_clippingView; }
    ui::ImageView& leftImg() const { return *m_leftImg; }   // video
    ui::ImageView& rightImg() const { return *m_rightImg; } // photo

    // After the slider's own layout: the pictures follow the value, and the clipping view is
    // put back on top of the slider's parts.
    void layoutSubviews() override;

    void touchesBegan(ui::TouchSet const&, ui::Event const&) override;
    void touchesEnded(ui::TouchSet const&, ui::Event const&) override;
    void touchesCancelled(ui::TouchSet const&, ui::Event const&) override;
    void endTrackingWithTouch(ui::Touch*, ui::Event const*) override;

protected:
    explicit UIVideoSwitch(geometry::Rect frame);
    void awakeFromNib();

private:
    // Shows the state the touch flipped to and tells the owner, once per touch sequence.
    void finishFlip(ui::Event const*);
    // Takes back a flip the owner has not heard of (a cancelled touch, or one that ends disabled).
    void restoreStateBeforeTouch();

    bool m_on = false;
    bool m_onBeforeTouch = false;
    bool m_touchedSelf = false; // the current touch sequence was tracked by the slider (a thumb drag)
    bool m_flipPending = false; // a touch flipped the state and the owner has not heard of it yet
    std::optional<graphics::Color> m_tintColor;
    std::shared_ptr<ui::View> m_clippingView;
    std::shared_ptr<ui::ImageView> m_leftImg;
    std::shared_ptr<ui::ImageView> m_rightImg;
};

} // namespace kit
