// Drawing helpers of the tinted button: rounded-rectangle paths with a corner mask and vertical
// gradient fills of paths and rectangles.
#pragma once

#include <optional>
#include <vector>

#include "platform/geometry/Geometry.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/Path.h"

namespace kit {

class PFDrawTools {
public:
    // The rectangle with the corners of the mask (1 top-left, 2 top-right, 4 bottom-left,
    // 8 bottom-right) rounded by the radius: a closed path running top, right, bottom, left.
    // Every rounded corner is an arc, even of radius 0.
    static graphics::Path createPathForRect(geometry::Rect const&, double radius, unsigned corners = 15);

    // Clips to the path (non-zero) and fills it with a vertical gradient from the top to the
    // bottom of its bounding box; the first colour also covers what lies above the start.
    static void fillPath(graphics::Path const&, graphics::GraphicsContext&, std::vector<graphics::Color> const& colors,
        std::optional<std::vector<double>> const& locations = std::nullopt);

    // The same gradient over the rectangle's height, drawn over the context's current clip.
    static void fillRect(geometry::Rect const&, graphics::GraphicsContext&, std::vector<graphics::Color> const& colors);
};

} // namespace kit
