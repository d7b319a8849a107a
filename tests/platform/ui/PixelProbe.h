// Reading rendered pixels in points, for the tests of the drawn controls.
#pragma once

#include <algorithm>
#include <cmath>
#include <ostream>

#include "platform/graphics/Image.h"

namespace testing_support::ui {

// Straight components 0..255 of a BGRA-premultiplied render.
struct Rgb {
    int r = 0, g = 0, b = 0, a = 0;
};

inline std::ostream& operator<<(std::ostream& os, Rgb const& c)
{
    return os << "rgba(" << c.r << ", " << c.g << ", " << c.b << ", " << c.a << ")";
}

// The pixel under the point (x, y) of a render at `scale`.
inline Rgb pixelAt(graphics::Image const& image, double x, double y, double scale)
{
    int px = std::clamp(static_cast<int>(x * scale), 0, image.width() - 1);
    int py = std::clamp(static_cast<int>(y * scale), 0, image.height() - 1);
    auto const* p = image.bytes() + static_cast<std::size_t>(py) * image.bytesPerRow() + static_cast<std::size_t>(px) * 4;
    auto straight = [&](int v) { return p[3] ? std::min(255, v * 255 / p[3]) : 0; };
    return { straight(p[2]), straight(p[1]), straight(p[0]), p[3] };
}

// Whether a pixel is the colour given in 0..1 components, within `tolerance` of 255.
inline bool isColor(Rgb c, double r, double g, double b, int tolerance = 4)
{
    return std::abs(c.r - int(std::lround(r * 255))) <= tolerance && std::abs(c.g - int(std::lround(g * 255))) <= tolerance
        && std::abs(c.b - int(std::lround(b * 255))) <= tolerance;
}

} // namespace testing_support::ui
