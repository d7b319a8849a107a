// Toolbars: a bar drawn in its style across its bounds; the items are plain subviews (buttons
// placed by their owner). The black style is a dark bar with a lighter top edge.
#pragma once

#include <optional>

#include "platform/ui/View.h"

namespace ui {

enum class BarStyle { Default, Black };

class Toolbar : public View {
public:
    static std::shared_ptr<Toolbar> create(geometry::Rect frame = {});

    BarStyle barStyle() const { return m_barStyle; }
    void setBarStyle(BarStyle style)
    {
        m_barStyle = style;
        setNeedsDisplay();
    }
    std::optional<graphics::Color> tintColor() const { return m_tintColor; }
    void setTintColor(std::optional<graphics::Color> color)
    {
        m_tintColor = color;
        setNeedsDisplay();
    }

    bool hasCustomDrawing() const override { return true; }
    void drawRect(graphics::GraphicsContext&, geometry::Rect) override;

protected:
    explicit Toolbar(geometry::Rect frame);

private:
    BarStyle m_barStyle = BarStyle::Default;
    std::optional<graphics::Color> m_tintColor;
};

} // namespace ui
