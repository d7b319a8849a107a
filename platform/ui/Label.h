// Labels: a text in a font, drawn within the bounds. Measuring goes through the bundled faces, so
// the same text measures the same everywhere. User interaction starts off.
#pragma once

#include <optional>
#include <string>

#include "platform/graphics/Font.h"
#include "platform/graphics/TextLayout.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewCapabilities.h"

namespace ui {

class Label : public View, public TextColorSettable, public ShadowColorSettable {
public:
    static constexpr double kDefaultFontSize = 17;

    static std::shared_ptr<Label> create(geometry::Rect frame = {});

    std::string const& text() const { return m_text; }
    void setText(std::string);
    graphics::Font const& font() const { return m_font; }
    void setFont(graphics::Font);
    // By the app's font name; a name without a bundled face keeps the current font.
    void setFont(std::string_view fontName, double pointSize);

    graphics::Color textColor() const { return m_textColor; } // black unless set
    void setTextColor(graphics::Color) override;
    std::optional<graphics::Color> shadowColor() const { return m_shadowColor; } // none unless set
    void setShadowColor(std::optional<graphics::Color>) override;
    geometry::Size shadowOffset() const { return m_shadowOffset; } // (0, -1) unless set
    void setShadowOffset(geometry::Size);
    graphics::TextAlignment textAlignment() const { return m_alignment; }
    void setTextAlignment(graphics::TextAlignment);
    graphics::LineBreakMode lineBreakMode() const { return m_lineBreakMode; }
    void setLineBreakMode(graphics::LineBreakMode);
    int numberOfLines() const { return m_numberOfLines; } // 0: as many as fit
    void setNumberOfLines(int);
    bool adjustsFontSizeToFitWidth() const { return m_adjustsFontSizeToFitWidth; }
    void setAdjustsFontSizeToFitWidth(bool);
    double minimumFontSize() const { return m_minimumFontSize; }
    void setMinimumFontSize(double);

    // The font the text is drawn with: the font, or (when shrinking to fit) the largest size down
    // to the minimum at which the text fits the width.
    graphics::Font fontForDrawing() const;
    // The size the text takes within the bounds' width (what the renderer draws).
    geometry::Size textSize() const;
    // Fits the bounds to the text.
    void sizeToFit();

protected:
    explicit Label(geometry::Rect frame);

private:
    std::string m_text;
    graphics::Font m_font = graphics::Font::systemFontOfSize(kDefaultFontSize);
    graphics::Color m_textColor = graphics::Color::black();
    std::optional<graphics::Color> m_shadowColor;
    geometry::Size m_shadowOffset { 0, -1 };
    graphics::TextAlignment m_alignment = graphics::TextAlignment::Left;
    graphics::LineBreakMode m_lineBreakMode = graphics::LineBreakMode::TailTruncation;
    int m_numberOfLines = 1;
    bool m_adjustsFontSizeToFitWidth = false;
    double m_minimumFontSize = 0;
};

} // namespace ui
