/*
 * Traces rectangles with chosen corners rounded and paints top-to-bottom gradients. A path is
 * returned on its own, so a caller can fill it, stroke it, clip to it or keep it. fillPath() makes
 * its own clip from a path, while fillRect() relies on one the caller has already set.
 */
#include "kit/PFDrawTools.h"

#include <numbers>

namespace kit {

using geometry::Point;

namespace {

double degrees(double d) { return d * std::numbers::pi / 180.0; }

} // namespace

graphics::Path PFDrawTools::createPathForRect(geometry::Rect const& rect, double radius, unsigned corners)
{
    double const minX = rect.minX(), minY = rect.minY(), maxX = rect.maxX(), maxY = rect.maxY();
    double const r = radius;
    graphics::Path path;
    // A rounded top-left corner moves the start right by the radius: {1, 1, 98, 37} with radius 5
    // starts at (6, 1), where the last arc ends again.
    path.moveTo((corners & 1) ? Point { minX + r, minY } : Point { minX, minY });
    if (corners & 2)
        path.addArc({ maxX - r, minY + r }, r, degrees(-90), degrees(0), false);
    else
        path.lineTo({ maxX, minY });
    if (corners & 8)
        path.addArc({ maxX - r, maxY - r }, r, degrees(0), degrees(90), false);
    else
        path.lineTo({ maxX, maxY });
    if (corners & 4)
        path.addArc({ minX + r, maxY - r }, r, degrees(90), degrees(180), false);
    else
        path.lineTo({ minX, maxY });
    if (corners & 1)
        path.addArc({ minX + r, minY + r }, r, degrees(180), degrees(270), false);
    // With a square top-left corner, closing the path is what draws the left edge.
    path.closeSubpath();
    return path;
}

void PFDrawTools::fillPath(graphics::Path const& path, graphics::GraphicsContext& context,
    std::vector<graphics::Color> const& colors, std::optional<std::vector<double>> const& locations)
{
    context.addPath(path);
    // Without the save and restore, the caller's later drawing would stay cut to this path.
    context.save();
    context.clip(graphics::FillRule::NonZero);
    graphics::Gradient gradient { colors, locations ? *locations : std::vector<double> {} };
    auto box = path.boundingBox();
    context.drawLinearGradient(gradient, { 0, box.minY() }, { 0, box.maxY() }, graphics::DrawsBeforeStartLocation);
    context.restore();
}

void PFDrawTools::fillRect(geometry::Rect const& rect, graphics::GraphicsContext& context,
    std::vector<graphics::Color> const& colors)
{
    graphics::Gradient gradient { colors, {} };
    context.drawLinearGradient(gradient, { 0, rect.minY() }, { 0, rect.maxY() }, graphics::DrawsBeforeStartLocation);
}

} // namespace kit
