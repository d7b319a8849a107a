// X's button factories: tinted buttons and plain image or rounded-rectangle buttons in one call.
#include "core/X.h"

#include "kit/PFTintedButton.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"

namespace core {

namespace {

constexpr char const* kButtonFontName = "TrebuchetMS-Bold";

// Without a down action the action fires on touch-up inside; with one, the down action fires on
// touch-down and the action also on touch-up outside, so a press that began always ends in it.
void wireActions(ui::Control& control, void const* target, X::ButtonAction selector, std::optional<X::ButtonAction> selectorDown)
{
    // The names and actions are moved out of the parameters on both paths, so each optional and
    // selector can be used just once here; the early return keeps the two wirings apart.
    if (!selectorDown) {
        control.addTarget(target, std::move(selector.name), std::move(selector.action), ui::ControlEvent::TouchUpInside);
        return;
    }
    control.addTarget(target, std::move(selectorDown->name), std::move(selectorDown->action), ui::ControlEvent::TouchDown);
    control.addTarget(target, std::move(selector.name), std::move(selector.action),
        ui::ControlEvent::TouchUpInside | ui::ControlEvent::TouchUpOutside);
}

} // namespace

// An image takes the place of the title: when both are given the title is ignored. Tint, corner
// radius, tag and actions are applied in either case.
std::shared_ptr<kit::PFTintedButton> X::createTintedButton(std::optional<std::string> const& title,
    std::optional<std::string> const& image, graphics::Color const& color, void const* target, ButtonAction selector,
    std::optional<ButtonAction> selectorDown, int tag, geometry::Rect frame, ui::View* inView)
{
    auto button = kit::PFTintedButton::create(frame);
    button->setRenderType(kit::PFTintedButton::Standard);
    button->setTint(color);
    button->setCornerRadius(6);
    if (image) {
        button->setImage(ui::ImageRef::named(*image), ui::ControlState::Normal);
    } else {
        button->setTitle(title, ui::ControlState::Normal);
        // The title starts at 12 points and may shrink to 8 to fit the button's width, so a long
        // title needs no wider frame.
        button->titleLabel().setFont(kButtonFontName, 12);
        button->titleLabel().setAdjustsFontSizeToFitWidth(true);
        button->titleLabel().setMinimumFontSize(8);
    }
    button->setTag(tag);
    wireActions(*button, target, std::move(selector), std::move(selectorDown));
    // With a null inView the button is attached to nothing, and the returned pointer is what the
    // caller has to keep.
    if (inView)
        inView->addSubview(button);
    return button;
}

std::shared_ptr<ui::Button> X::createButton(std::optional<std::string> const& image, std::optional<std::string> const& imgPressed,
    std::optional<std::string> const& title, void const* target, ButtonAction selector, std::optional<ButtonAction> selectorDown,
    int tag, geometry::Rect frame, ui::View* inView)
{
    // The image decides the button type: with one it is a custom button, without one a rounded
    // rectangle. The pressed image counts only beside a normal image; alone it is ignored.
    std::shared_ptr<ui::Button> button;
    if (image) {
        button = ui::Button::create(ui::ButtonType::Custom, frame);
        button->setImage(ui::ImageRef::named(*image), ui::ControlState::Normal);
        if (imgPressed)
            button->setImage(ui::ImageRef::named(*imgPressed), ui::ControlState::Highlighted);
    } else {
        button = ui::Button::create(ui::ButtonType::RoundedRect, frame);
    }
    // Unlike createTintedButton, the title is set beside an image too, and its font keeps a fixed
    // 12 points.
    if (title) {
        button->setTitle(title, ui::ControlState::Normal);
        button->titleLabel().setFont(kButtonFontName, 12);
    }
    button->setTag(tag);
    wireActions(*button, target, std::move(selector), std::move(selectorDown));
    if (inView)
        inView->addSubview(button);
    return button;
}

} // namespace core
