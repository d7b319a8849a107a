// Label properties and measurement.
#include "platform/ui/Label.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/RunLoop.h"

namespace ui {

// Stores the text and its style, and measures them for drawing. The property setters run on the
// main thread and ask for a redraw, but do not resize the label. fontForDrawing() picks the
// possibly shrunken font, textSize() measures with it inside the current width, and sizeToFit()
// changes the frame from the unshrunken font.
std::shared_ptr<Label> Label::create(geometry::Rect frame) { return adopt(new Label(frame)); }

Label::Label(geometry::Rect frame)
    : View(frame)
{
    setUserInteractionEnabled(false);
    setOpaque(false);
}

void Label::setText(std::string text)
{
    foundation::assertMainThread();
    m_text = std::move(text);
    setNeedsDisplay();
}

void Label::setFont(graphics::Font font)
{
    foundation::assertMainThread();
    m_font = std::move(font);
    setNeedsDisplay();
}

void Label::setFont(std::string_view fontName, double pointSize)
{
    if (auto font = graphics::Font::fontWithName(fontName, pointSize))
        setFont(*font);
}

void Label::setTextColor(graphics::Color color)
{
    foundation::assertMainThread();
    m_textColor = color;
    setNeedsDisplay();
}

void Label::setShadowColor(std::optional<graphics::Color> color)
{
    foundation::assertMainThread();
    m_shadowColor = color;
    setNeedsDisplay();
}

void Label::setShadowOffset(geometry::Size offset)
{
    foundation::assertMainThread();
    m_shadowOffset = offset;
    setNeedsDisplay();
}

void Label::setTextAlignment(graphics::TextAlignment alignment)
{
    foundation::assertMainThread();
    m_alignment = alignment;
    setNeedsDisplay();
}

void Label::setLineBreakMode(graphics::LineBreakMode mode)
{
    foundation::assertMainThread();
    m_lineBreakMode = mode;
    setNeedsDisplay();
}

void Label::setNumberOfLines(int lines)
{
    foundation::assertMainThread();
    // A negative count becomes 0, which means no line limit.
    m_numberOfLines = std::max(0, lines);
    setNeedsDisplay();
}

void Label::setAdjustsFontSizeToFitWidth(bool adjusts)
{
    foundation::assertMainThread();
    m_adjustsFontSizeToFitWidth = adjusts;
    setNeedsDisplay();
}

void Label::setMinimumFontSize(double size)
{
    foundation::assertMainThread();
    m_minimumFontSize = size;
    setNeedsDisplay();
}

graphics::Font Label::fontForDrawing() const
{
    // Shrinking applies to a single line, as on the platform.
    if (!m_adjustsFontSizeToFitWidth || m_numberOfLines != 1 || m_text.empty())
        return m_font;
    double width = bounds().width();
    double size = m_font.pointSize();
    // A minimum of 0 or less turns shrinking off, and one above the font's size is lowered to it.
    double minimum = m_minimumFontSize > 0 ? std::min(m_minimumFontSize, size) : size;
    // Goes down a point at a time and stops at the minimum even if the text is still too wide.
    // From 17 with a minimum of 14.5 it tries 17, 16 and 15, then settles on 14.5.
    while (size > minimum && graphics::sizeWithFont(m_text, m_font.fontWithSize(size)).width > width)
        size = std::max(minimum, size - 1);
    return m_font.fontWithSize(size);
}

geometry::Size Label::textSize() const
{
    if (m_text.empty())
        return {};
    graphics::Font font = fontForDrawing();
    auto mode = m_lineBreakMode;
    // One line never wraps: the wrapping modes clip it.
    if (m_numberOfLines == 1 && (mode == graphics::LineBreakMode::WordWrap || mode == graphics::LineBreakMode::CharacterWrap))
        mode = graphics::LineBreakMode::Clip;
    // Room for the allowed lines plus half a point of slack: two lines of 20 points give 40.5.
    // With no line limit the height is in effect unbounded.
    double height = m_numberOfLines == 0 ? 1e6 : font.lineHeight() * m_numberOfLines + 0.5;
    return graphics::sizeWithFont(m_text, font, { bounds().width(), height }, mode);
}

void Label::sizeToFit()
{
    // A single line is measured without a width limit, so the label can grow; otherwise the
    // present width stays the wrapping width.
    geometry::Size size = m_numberOfLines == 1
        ? graphics::sizeWithFont(m_text, m_font)
        : graphics::sizeWithFont(m_text, m_font, { bounds().width(), 1e6 }, m_lineBreakMode);
    auto f = frame();
    setFrame({ f.origin, size });
}

} // namespace ui
