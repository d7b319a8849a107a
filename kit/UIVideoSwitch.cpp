// The photo/video switch: its parts, the pictures' layout, the touches and the track tint.
#include "kit/UIVideoSwitch.h"

#include <cmath>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/ViewAnimation.h"

namespace kit {

namespace {
constexpr geometry::Rect kClippingFrame { 6, 4, 104, 36 };
constexpr geometry::Size kPictureSize { 73, 39 };
constexpr double kPictureY = -2;

// The image drawn at its size in premultiplied BGRA, rows width x 4 apart.
std::vector<std::uint8_t> drawnPixels(graphics::Image const& image, int width, int height,
    std::optional<graphics::Color> colorFill)
{
    auto* context = graphics::GraphicsContext::beginImageContext(image.size(), false, image.scale());
    if (!context)
        return {};
    context->drawImage(image, { 0, 0, image.size().width, image.size().height });
    if (colorFill) {
        context->setBlendMode(graphics::BlendMode::Color);
        context->setFillColor(*colorFill);
        context->fillRect({ 0, 0, image.size().width, image.size().height });
    }
    auto drawn = graphics::GraphicsContext::imageFromCurrentImageContext();
    graphics::GraphicsContext::endImageContext();
    if (!drawn || drawn->width() != width || drawn->height() != height)
        return {};
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
    drawn->readPixels(
        { pixels.data(), width, height, static_cast<std::size_t>(width) * 4, graphics::PixelLayout::BGRAPremultiplied });
    return pixels;
}
}

std::shared_ptr<UIVideoSwitch> UIVideoSwitch::create(geometry::Rect frame)
{
    auto made = adopt(new UIVideoSwitch(frame));
    made->awakeFromNib();
    return made;
}

UIVideoSwitch::UIVideoSwitch(geometry::Rect frame)
    : Slider({ frame.x() + 1, frame.y(), kSize.width, kSize.height })
{
}

void UIVideoSwitch::awakeFromNib()
{
    setBackgroundColor(graphics::Color::clear());
    auto background = ui::ImageView::create({ 0, 0, kSize.width, kSize.height });
    background->setImage(ui::ImageRef::named("CamVideoSwitchBg.png"));
    addSubview(background);

    auto thumb = ui::ImageRef::named("CamVideoSwitchThumb.png");
    setThumbImage(thumb, ui::ControlState::Normal);
    setThumbImage(thumb, ui::ControlState::Highlighted);
    auto spacer = ui::ImageRef::named("Spacer.png");
    setMinimumTrackImage(spacer, ui::ControlState::Normal);
    setMaximumTrackImage(spacer, ui::ControlState::Normal);
    setMinimumValue(0);
    setMaximumValue(1);
    setContinuous(false);
    m_on = false;
    setValue(0, false);

    m_clippingView = ui::View::create(kClippingFrame);
    m_clippingView->setBackgroundColor(graphics::Color::clear());
    m_clippingView->setClipsToBounds(true);
    m_clippingView->setUserInteractionEnabled(false);
    addSubview(m_clippingView);

    m_leftImg = ui::ImageView::create({ 4, kPictureY, kPictureSize.width, kPictureSize.height });
    m_leftImg->setImage(ui::ImageRef::named("CamVideoSwitchVideo.png"));
    m_clippingView->addSubview(m_leftImg);
    m_rightImg = ui::ImageView::create({ 53, kPictureY, kPictureSize.width, kPictureSize.height });
    m_rightImg->setImage(ui::ImageRef::named("CamVideoSwitchPhoto.png"));
    m_clippingView->addSubview(m_rightImg);
}

void UIVideoSwitch::setOn(bool on, bool animated)
{
    foundation::assertMainThread();
    m_on = on;
    double value = on ? 1 : 0;
    if (!animated) {
        setValue(value, false);
        return;
    }
    auto protector = shared_from_this();
    ui::ViewAnimation::beginAnimations();
    ui::ViewAnimation::setAnimationDuration(kAnimationDuration);
    setValue(value, true);
    // The pictures move inside the animation, so they slide with the thumb.
    layoutIfNeeded();
    ui::ViewAnimation::commitAnimations();
}

void UIVideoSwitch::setTintColor(std::optional<graphics::Color> color)
{
    foundation::assertMainThread();
    if (color == m_tintColor)
        return;
    m_tintColor = color;
    auto track = ui::ImageRef::named("switchBlueBg.png");
    // A missing track picture stays a named placeholder.
    if (track)
        track = ui::ImageRef(image(track.image(), m_tintColor));
    setMinimumTrackImage(track, ui::ControlState::Normal);
}

std::shared_ptr<graphics::Image> UIVideoSwitch::image(std::shared_ptr<graphics::Image> const& source,
    std::optional<graphics::Color> color)
{
    if (!source || !color)
        return source;
    int width = source->width();
    int height = source->height();
    if (source->size().width != width / source->scale() || source->size().height != height / source->scale())
        std::swap(width, height); // a turned picture is drawn upright
    auto mask = drawnPixels(*source, width, height, std::nullopt);
    auto tinted = drawnPixels(*source, width, height, color);
    if (mask.empty() || tinted.size() != mask.size())
        return source;
    // The fill covered the whole area; keep only the picture's own shape, as a clip to its
    // alpha would.
    for (std::size_t i = 0; i < tinted.size(); i += 4) {
        unsigned alpha = mask[i + 3];
        unsigned tintedAlpha = tinted[i + 3];
        for (std::size_t c = 0; c < 3; ++c) {
            unsigned straight = tintedAlpha ? (tinted[i + c] * 255u + tintedAlpha / 2) / tintedAlpha : 0;
            tinted[i + c] = static_cast<std::uint8_t>(std::min(255u, (straight * alpha + 127) / 255));
        }
        tinted[i + 3] = static_cast<std::uint8_t>(alpha);
    }
    return graphics::Image::adopt(std::move(tinted), width, height, static_cast<std::size_t>(width) * 4,
        graphics::PixelLayout::BGRAPremultiplied, source->scale());
}

void UIVideoSwitch::layoutSubviews()
{
    Slider::layoutSubviews();
    addSubview(m_clippingView); // taken out and put back on top
    double travel = bounds().width() - thumbSize().width;
    double v = value();
    auto leftX = std::trunc(travel * v - 72);
    auto rightX = std::trunc(travel * v + 35);
    m_leftImg->setFrame({ leftX, kPictureY, kPictureSize.width, kPictureSize.height });
    m_rightImg->setFrame({ rightX, kPictureY, kPictureSize.width, kPictureSize.height });
}

void UIVideoSwitch::touchesBegan(ui::TouchSet const& touches, ui::Event const& event)
{
    foundation::assertMainThread();
    if (!isEnabled() || touches.empty())
        return;
    auto protector = shared_from_this(); // An action may remove us from our superview.
    m_onBeforeTouch = m_on;
    Slider::touchesBegan(touches, event);
    m_touchedSelf = false;
    m_on = !m_on;
    m_flipPending = true;
}

void UIVideoSwitch::endTrackingWithTouch(ui::Touch*, ui::Event const* event)
{
    // NOTE: the slider's own end of tracking is skipped on purpose: it reports only a value that
    // moved, so a thumb dropped where it started would flip the switch without telling anyone.
    m_touchedSelf = true;
    finishFlip(event);
}

void UIVideoSwitch::touchesEnded(ui::TouchSet const& touches, ui::Event const& event)
{
    foundation::assertMainThread();
    auto protector = shared_from_this();
    if (!isEnabled()) {
        // Disabled while the finger was down: a disabled switch does not flip, so the flip the
        // touch began is taken back rather than left unreported.
        restoreStateBeforeTouch();
        return;
    }
    if (touches.empty())
        return;
    Slider::touchesEnded(touches, event);
    if (!m_touchedSelf)
        finishFlip(&event);
}

void UIVideoSwitch::touchesCancelled(ui::TouchSet const& touches, ui::Event const& event)
{
    foundation::assertMainThread();
    auto protector = shared_from_this();
    Slider::touchesCancelled(touches, event);
    restoreStateBeforeTouch();
}

void UIVideoSwitch::restoreStateBeforeTouch()
{
    if (!m_flipPending)
        return;
    // The flip never reached the owner: show the state it knows again.
    m_flipPending = false;
    setOn(m_onBeforeTouch, true);
}

void UIVideoSwitch::finishFlip(ui::Event const* event)
{
    if (!m_flipPending)
        return;
    m_flipPending = false;
    setOn(m_on, true);
    sendActionsForControlEvents(ui::ControlEvent::ValueChanged, event);
}

} // namespace kit
