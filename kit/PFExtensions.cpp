/*
 * Derives the shades of a button from one tint. Lighten and darken convert to hue, saturation and
 * lightness and back, while dodge and burn work on each RGB channel directly; both read their
 * input through colorRgbComponents(). Nothing is stored between calls, and results are limited, so
 * a large amount ends at a bound instead of leaving the range.
 */
#include "kit/PFExtensions.h"

#include <algorithm>

namespace kit {

using graphics::Color;
using graphics::ColorSpaceModel;

namespace {

float limit(float v, float lo, float hi) { return std::min(std::max(v, lo), hi); }

// Here t is a fraction of a full turn. hslToRgb() passes at most a third beyond 0..1, so one wrap
// is enough. The channel climbs from p to q in the first sixth, stays at q up to one half, falls
// back by two thirds and then rests at p.
float hueChannel(float p, float q, float t)
{
    if (t < 0)
        t += 1;
    else if (t > 1)
        t -= 1;
    if (6 * t < 1)
        return p + (q - p) * 6 * t;
    if (2 * t < 1)
        return q;
    if (3 * t < 2)
        return p + (q - p) * (2.0f / 3.0f - t) * 6;
    return p;
}

Color shiftLightness(Color const& color, float amount, float direction)
{
    if (color.colorSpaceModel() != ColorSpaceModel::RGB)
        return color;
    auto hsl = rgbToHsl(colorRgbComponents(color));
    // Pure red (0, 1, 0.5) darkened by 0.2 becomes saturation 0.8 and lightness 0.3, which is
    // about (0.54, 0.06, 0.06) in RGB.
    auto rgb = hslToRgb({ hsl[0], hsl[1] - amount, hsl[2] + direction * amount });
    return Color::rgb(rgb[0], rgb[1], rgb[2], color.alpha());
}

} // namespace

Triple rgbToHsl(Triple rgb)
{
    auto [r, g, b] = rgb;
    float max = std::max({ r, g, b });
    float min = std::min({ r, g, b });
    float l = (max + min) / 2;
    float h = 0, s = 0;
    // Greys skip this branch and keep hue and saturation 0; for them d is 0, and for white 2 - max
    // - min is 0 too, so neither may be a divisor.
    if (max != min) {
        float d = max - min;
        s = l < 0.5f ? d / (max + min) : d / (2 - max - min);
        if (max == r)
            h = (g - b) / d;
        else if (max == g)
            h = 2 + (b - r) / d;
        else
            h = 4 + (r - g) / d;
        h *= 60;
        // Red with more blue than green comes out negative: (1, 0, 0.5) gives -30, which wraps to
        // 330.
        if (h < 0)
            h += 360;
        h = std::min(h, 360.0f);
    }
    return { limit(h, 0, 360), limit(s, 0, 1), limit(l, 0, 1) };
}

Triple hslToRgb(Triple hsl)
{
    auto [hue, s, l] = hsl;
    if (s == 0)
        return { limit(l, 0, 1), limit(l, 0, 1), limit(l, 0, 1) };
    float q = l < 0.5f ? l * (1 + s) : l + s - l * s;
    // q is the strongest channel and p the weakest, equally far from the lightness.
    float p = 2 * l - q;
    float h = hue / 360;
    return { limit(hueChannel(p, q, h + 1.0f / 3.0f), 0, 1), limit(hueChannel(p, q, h), 0, 1),
        limit(hueChannel(p, q, h - 1.0f / 3.0f), 0, 1) };
}

Triple colorRgbComponents(Color const& color)
{
    auto c = color.components();
    if (color.colorSpaceModel() == ColorSpaceModel::Monochrome)
        return { static_cast<float>(c[0]), static_cast<float>(c[0]), static_cast<float>(c[0]) };
    // Every model but monochrome ends here, so the colour must have at least three components.
    return { static_cast<float>(c[0]), static_cast<float>(c[1]), static_cast<float>(c[2]) };
}

Color lighten(Color const& color, float amount) { return shiftLightness(color, amount, 1); }
Color darken(Color const& color, float amount) { return shiftLightness(color, amount, -1); }

Color dodge(Color const& color, Color const& blend)
{
    auto base = colorRgbComponents(color);
    auto with = colorRgbComponents(blend);
    Triple out;
    for (int i = 0; i < 3; ++i)
        out[i] = with[i] >= 1 ? 1 : std::min(base[i] / (1 - with[i]), 1.0f);
    return Color::rgb(out[0], out[1], out[2], color.alpha());
}

// Darkens by dividing each channel's distance from 1 by the blend: 0.5 with 0.7 gives 1 - 0.5 /
// 0.7, about 0.29, and 0.2 falls to 0. A blend of 0 is answered directly to avoid the division.
Color burn(Color const& color, Color const& blend)
{
    auto base = colorRgbComponents(color);
    auto with = colorRgbComponents(blend);
    Triple out;
    for (int i = 0; i < 3; ++i)
        out[i] = with[i] <= 0 ? 0 : std::max(1 - (1 - base[i]) / with[i], 0.0f);
    return Color::rgb(out[0], out[1], out[2], color.alpha());
}

// Each pointer may be null. A colour that is neither RGB nor grey leaves the zeros in place.
void getHue(Color const& color, float* hue, float* saturation, float* lightness)
{
    if (hue)
        *hue = 0;
    if (saturation)
        *saturation = 0;
    if (lightness)
        *lightness = 0;
    if (color.colorSpaceModel() == ColorSpaceModel::RGB) {
        auto hsl = rgbToHsl(colorRgbComponents(color));
        if (hue)
            *hue = hsl[0];
        if (saturation)
            *saturation = hsl[1];
        if (lightness)
            *lightness = hsl[2];
    } else if (color.colorSpaceModel() == ColorSpaceModel::Monochrome) {
        if (lightness)
            *lightness = static_cast<float>(color.components()[0]);
    }
}

} // namespace kit
