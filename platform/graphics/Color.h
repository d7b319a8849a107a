// Colours as the drawing code passes them: components in 0..1 with an alpha, in an RGB or a
// monochrome colour space (a colour made from a white value stays monochrome).
#pragma once

#include <vector>

namespace graphics {

enum class ColorSpaceModel { Monochrome, RGB, Other };

class Color {
public:
    Color() = default; // clear: monochrome white 0, alpha 0

    static Color rgb(double red, double green, double blue, double alpha = 1);
    static Color white(double value, double alpha = 1);
    static Color clear() { return white(0, 0); }
    static Color white() { return white(1, 1); }
    static Color black() { return white(0, 1); }

    ColorSpaceModel colorSpaceModel() const { return m_model; }
    // The colour-space components followed by alpha: (white, alpha) or (red, green, blue, alpha).
    std::vector<double> components() const;
    int numberOfComponents() const { return m_model == ColorSpaceModel::Monochrome ? 2 : 4; }
    double alpha() const { return m_alpha; }
    Color withAlpha(double alpha) const;

    // Red, green and blue in device RGB (a grey value three times).
    double red() const { return m_c[0]; }
    double green() const { return m_model == ColorSpaceModel::Monochrome ? m_c[0] : m_c[1]; }
    double blue() const { return m_model == ColorSpaceModel::Monochrome ? m_c[0] : m_c[2]; }

    bool operator==(Color const&) const = default;

private:
    ColorSpaceModel m_model = ColorSpaceModel::Monochrome;
    double m_c[3] = { 0, 0, 0 };
    double m_alpha = 0;
};

} // namespace graphics
