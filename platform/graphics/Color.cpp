// Colour constructors and components.
#include "platform/graphics/Color.h"

#include <algorithm>

namespace graphics {

namespace {
// Builds colours whose components and alpha are clamped to 0..1, so rgb(2, -1, 0.5) stores 1, 0
// and 0.5. The factory used fixes the model, and the model decides how many values components()
// returns.
double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }
}

Color Color::rgb(double red, double green, double blue, double alpha)
{
    Color c;
    c.m_model = ColorSpaceModel::RGB;
    c.m_c[0] = clamp01(red);
    c.m_c[1] = clamp01(green);
    c.m_c[2] = clamp01(blue);
    c.m_alpha = clamp01(alpha);
    return c;
}

Color Color::white(double value, double alpha)
{
    Color c;
    c.m_model = ColorSpaceModel::Monochrome;
    c.m_c[0] = clamp01(value);
    c.m_alpha = clamp01(alpha);
    return c;
}

std::vector<double> Color::components() const
{
    // A monochrome colour uses only the first slot.
    if (m_model == ColorSpaceModel::Monochrome)
        return { m_c[0], m_alpha };
    return { m_c[0], m_c[1], m_c[2], m_alpha };
}

Color Color::withAlpha(double alpha) const
{
    Color c = *this;
    c.m_alpha = clamp01(alpha);
    return c;
}

} // namespace graphics
