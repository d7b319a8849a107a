// Per-state button content and its layout.
#include "platform/ui/Button.h"

#include <cmath>

#include "platform/foundation/RunLoop.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace ui {

// The constructor is protected, which rules out make_shared, so the raw object goes straight to
// adopt.
std::shared_ptr<Button> Button::create(ButtonType type, geometry::Rect frame) { return adopt(new Button(type, frame)); }

// Both subviews start hidden because no state has content yet; layoutSubviews shows them once the
// current state yields an image or a non-empty title.
Button::Button(ButtonType type, geometry::Rect frame)
    : Control(frame)
    , m_type(type)
{
    setOpaque(false);
    m_imageView = ImageView::create();
    m_titleLabel = Label::create();
    m_titleLabel->setFont(graphics::Font::boldSystemFontOfSize(kDefaultTitleFontSize));
    m_titleLabel->setTextAlignment(graphics::TextAlignment::Center);
    m_titleLabel->setLineBreakMode(graphics::LineBreakMode::MiddleTruncation);
    m_titleLabel->setShadowOffset({ 0, 0 });
    m_titleLabel->setHidden(true);
    m_imageView->setHidden(true);
    addSubview(m_imageView);
    addSubview(m_titleLabel);
    if (type == ButtonType::RoundedRect) {
        // The default colours are written straight into the maps. setTitleColor is virtual so that
        // a subclass can note its user's choices, which these are not, and it would also ask for a
        // layout.
        m_titleColors[ControlState::Normal] = graphics::Color::rgb(0.196078, 0.309804, 0.521569);
        m_titleColors[ControlState::Highlighted] = graphics::Color::white();
        setBackgroundColor(graphics::Color::white());
    } else {
        m_titleColors[ControlState::Normal] = graphics::Color::white();
    }
    m_titleShadowColors[ControlState::Normal] = graphics::Color::rgb(0.5, 0.5, 0.5);
}

// Tries the exact state first and Normal last. States are bit masks: Highlighted with Selected is
// 1 | 4 = 5, and when 5 has no entry, 1 and then 4 are tried before 0. Disabled with Selected is 6
// and goes straight to 0, passing over Selected's own entry.
template <typename T>
std::optional<T> Button::lookup(std::map<ControlStates, T> const& map, ControlStates state)
{
    if (auto it = map.find(state); it != map.end())
        return it->second;
    if ((state & ControlState::Highlighted) && (state & ControlState::Selected)) {
        if (auto it = map.find(ControlState::Highlighted); it != map.end())
            return it->second;
        if (auto it = map.find(ControlState::Selected); it != map.end())
            return it->second;
    }
    if (auto it = map.find(ControlState::Normal); it != map.end())
        return it->second;
    return std::nullopt;
}

void Button::contentChanged()
{
    // The layout request is what makes a change visible in the subviews, since layoutSubviews
    // copies the chosen title, colours and image into them.
    setNeedsLayout();
    setNeedsDisplay();
}

void Button::setTitle(std::optional<std::string> title, ControlStates state)
{
    foundation::assertMainThread();
    // No title and an empty title differ: nullopt erases the entry, so the state falls back again,
    // while an empty string is stored, stops the fallback and hides the label for that state.
    if (title)
        m_titles[state] = std::move(*title);
    else
        m_titles.erase(state);
    contentChanged();
}

std::optional<std::string> Button::titleForState(ControlStates state) const { return lookup(m_titles, state); }

void Button::setTitleColor(std::optional<graphics::Color> color, ControlStates state)
{
    foundation::assertMainThread();
    // Erasing the Normal entry can leave a state with no colour at all; layoutSubviews then uses
    // white.
    if (color)
        m_titleColors[state] = *color;
    else
        m_titleColors.erase(state);
    contentChanged();
}

std::optional<graphics::Color> Button::titleColorForState(ControlStates state) const { return lookup(m_titleColors, state); }

void Button::setTitleShadowColor(std::optional<graphics::Color> color, ControlStates state)
{
    foundation::assertMainThread();
    if (color)
        m_titleShadowColors[state] = *color;
    else
        m_titleShadowColors.erase(state);
    contentChanged();
}

std::optional<graphics::Color> Button::titleShadowColorForState(ControlStates state) const
{
    return lookup(m_titleShadowColors, state);
}

void Button::setImage(ImageRef image, ControlStates state)
{
    foundation::assertMainThread();
    // An unset image is erased, not stored, so unlike a title, a state cannot be made blank while
    // Normal has an image.
    if (image.isSet())
        m_images[state] = std::move(image);
    else
        m_images.erase(state);
    contentChanged();
}

ImageRef Button::imageForState(ControlStates state) const { return lookup(m_images, state).value_or(ImageRef {}); }

void Button::setBackgroundImage(ImageRef image, ControlStates state)
{
    foundation::assertMainThread();
    if (image.isSet())
        m_backgroundImages[state] = std::move(image);
    else
        m_backgroundImages.erase(state);
    contentChanged();
}

ImageRef Button::backgroundImageForState(ControlStates state) const
{
    return lookup(m_backgroundImages, state).value_or(ImageRef {});
}

void Button::setAdjustsImageWhenHighlighted(bool adjusts)
{
    foundation::assertMainThread();
    m_adjustsImageWhenHighlighted = adjusts;
}

void Button::setAdjustsImageWhenDisabled(bool adjusts)
{
    foundation::assertMainThread();
    m_adjustsImageWhenDisabled = adjusts;
}

void Button::stateDidChange() { Control::stateDidChange(); }

// Content is pushed into the subviews on each pass, so text, colours or a hidden flag set directly
// on titleLabel() last only until the next layout. The font is only read here.
void Button::layoutSubviews()
{
    auto b = bounds();
    ImageRef image = currentImage();
    auto title = currentTitle();
    m_imageView->setImage(image);
    m_imageView->setHidden(!image.isSet());
    m_titleLabel->setText(title.value_or(""));
    m_titleLabel->setHidden(!title || title->empty());
    m_titleLabel->setTextColor(currentTitleColor().value_or(graphics::Color::white()));
    m_titleLabel->setShadowColor(currentTitleShadowColor());

    geometry::Size imageSize = image.size();
    geometry::Size titleSize;
    if (title && !title->empty()) {
        // The image takes its full width first and the title gets the rest; the max keeps this at
        // 0 when the image is wider than the button.
        double available = std::max(0.0, b.width() - imageSize.width);
        graphics::Font font = m_titleLabel->font();
        if (m_titleLabel->adjustsFontSizeToFitWidth()) {
            // Measure in the shrunk font the label will draw with at the available width.
            m_titleLabel->setBounds({ 0, 0, available, b.height() });
            font = m_titleLabel->fontForDrawing();
        }
        titleSize = graphics::sizeWithFont(*title, font);
        titleSize.width = std::min(titleSize.width, available);
    }
    // Image and title are centred as one block with no gap. In bounds 100 wide at x 0, an image of
    // 20 and a title of 50 give floor((100 - 70) / 2) = 15, so the image starts at 15 and the
    // title at 35.
    double contentWidth = imageSize.width + titleSize.width;
    double x = b.x() + std::floor((b.width() - contentWidth) / 2);
    m_imageView->setFrame({ x, b.y() + std::floor((b.height() - imageSize.height) / 2), imageSize.width, imageSize.height });
    m_titleLabel->setFrame(
        { x + imageSize.width, b.y() + std::floor((b.height() - titleSize.height) / 2), titleSize.width, titleSize.height });
}

} // namespace ui
