// Colour maths for the tinted button: RGB and HSL conversions and the lighten, darken, dodge and
// burn variants of a tint. Every result keeps the receiver's alpha.
#pragma once

#include <array>

#include "platform/graphics/Color.h"

namespace kit {

using Triple = std::array<float, 3>;

// Hue in degrees 0..360, saturation and lightness 0..1; outputs limited to those ranges.
Triple rgbToHsl(Triple rgb);
Triple hslToRgb(Triple hsl);
// An RGB colour's first three components, a grey colour's value three times.
Triple colorRgbComponents(graphics::Color const&);

// Saturation minus the amount, lightness plus (lighten) or minus (darken) the amount; colours
// outside an RGB colour space come back unchanged.
graphics::Color lighten(graphics::Color const&, float amount);
graphics::Color darken(graphics::Color const&, float amount);
graphics::Color dodge(graphics::Color const&, graphics::Color const& blend);
graphics::Color burn(graphics::Color const&, graphics::Color const& blend);
// Each given place is set to 0 first; a grey colour gives its value as the lightness.
void getHue(graphics::Color const&, float* hue, float* saturation, float* lightness);

} // namespace kit
