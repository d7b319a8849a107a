#include "platform/ui/Toolbar.h"

#include <algorithm>

#include "platform/graphics/GraphicsContext.h"

namespace ui {

std::shared_ptr<Toolbar> Toolbar::create(geometry::Rect frame) { return adopt(new Toolbar(frame)); }

Toolbar::Toolbar(geometry::Rect frame)
    : View(frame)
{
    setBackgroundColor(std::nullopt);
    setOpaque(false);
}

void Toolbar::drawRect(graphics::GraphicsContext& context, geometry::Rect)
{
    auto b = bounds();
    // Base shade: black style dark grey, else a blue-grey; a tint replaces it.
    double r = 0.11, g = 0.11, bl = 0.11;
    if (m_barStyle == BarStyle::Default)
        r = 0.43, g = 0.52, bl = 0.62;
    if (m_tintColor) {
        r = m_tintColor->red(), g = m_tintColor->green(), bl = m_tintColor->blue();
    }
    // Upper half a little lighter than the lower, as a soft gloss.
    double half = std::max(1.0, b.height() / 2);
    context.setFillColor(
        graphics::Color::rgb(std::min(1.0, r * 1.45 + 0.03), std::min(1.0, g * 1.45 + 0.03), std::min(1.0, bl * 1.45 + 0.03)));
    context.fillRect({ b.x(), b.y(), b.width(), half });
    context.setFillColor(graphics::Color::rgb(r, g, bl));
    context.fillRect({ b.x(), b.y() + half, b.width(), b.height() - half });
    context.setFillColor(graphics::Color::white(1, 0.22));
    context.fillRect({ b.x(), b.y(), b.width(), 1 });
    context.setFillColor(graphics::Color::black());
    context.fillRect({ b.x(), b.maxY() - 1, b.width(), 1 });
}

} // namespace ui
