// Rounded-rectangle paths by corner mask, gradient fills, and the colour maths of the tint.
#include "kit/PFDrawTools.h"
#include "kit/PFExtensions.h"

#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

using geometry::Point;
using geometry::Rect;
using graphics::Color;
using graphics::Path;
using Kind = graphics::Path::Kind;

namespace {

constexpr double kPi = std::numbers::pi;

struct Step {
    Kind kind;
    Point point; // the point, or the arc's centre
    double startDegrees = 0;
    double endDegrees = 0;
};

void expectSteps(Path const& path, std::vector<Step> const& steps, char const* what)
{
    auto const& elements = path.elements();
    ASSERT_EQ(elements.size(), steps.size()) << what;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(std::string(what) + " element " + std::to_string(i));
        EXPECT_EQ(elements[i].kind, steps[i].kind);
        if (steps[i].kind == Kind::Close)
            continue;
        EXPECT_NEAR(elements[i].point.x, steps[i].point.x, 1e-9);
        EXPECT_NEAR(elements[i].point.y, steps[i].point.y, 1e-9);
        if (steps[i].kind == Kind::Arc) {
            EXPECT_NEAR(elements[i].startAngle, steps[i].startDegrees * kPi / 180, 1e-9);
            EXPECT_NEAR(elements[i].endAngle, steps[i].endDegrees * kPi / 180, 1e-9);
            EXPECT_FALSE(elements[i].clockwise);
        }
    }
}

} // namespace

TEST(PFDrawToolsTest, PathElementsByCornerMask)
{
    Rect r { 10, 20, 100, 50 }; // (10, 20) to (110, 70)
    expectSteps(kit::PFDrawTools::createPathForRect(r, 8, 0),
        { { Kind::MoveTo, { 10, 20 } }, { Kind::LineTo, { 110, 20 } }, { Kind::LineTo, { 110, 70 } },
            { Kind::LineTo, { 10, 70 } }, { Kind::Close } },
        "mask 0");
    expectSteps(kit::PFDrawTools::createPathForRect(r, 8),
        { { Kind::MoveTo, { 18, 20 } }, { Kind::Arc, { 102, 28 }, -90, 0 }, { Kind::Arc, { 102, 62 }, 0, 90 },
            { Kind::Arc, { 18, 62 }, 90, 180 }, { Kind::Arc, { 18, 28 }, 180, 270 }, { Kind::Close } },
        "mask 15");
    // Top corners only: the bottom runs straight.
    expectSteps(kit::PFDrawTools::createPathForRect(r, 8, 1 | 2),
        { { Kind::MoveTo, { 18, 20 } }, { Kind::Arc, { 102, 28 }, -90, 0 }, { Kind::LineTo, { 110, 70 } },
            { Kind::LineTo, { 10, 70 } }, { Kind::Arc, { 18, 28 }, 180, 270 }, { Kind::Close } },
        "mask 3");
    // Radius 0 keeps four zero-radius arcs at the corners.
    expectSteps(kit::PFDrawTools::createPathForRect(r, 0),
        { { Kind::MoveTo, { 10, 20 } }, { Kind::Arc, { 110, 20 }, -90, 0 }, { Kind::Arc, { 110, 70 }, 0, 90 },
            { Kind::Arc, { 10, 70 }, 90, 180 }, { Kind::Arc, { 10, 20 }, 180, 270 }, { Kind::Close } },
        "radius 0");
    EXPECT_EQ(kit::PFDrawTools::createPathForRect(r, 8).boundingBox(), r);
}

TEST(PFDrawToolsTest, GradientFillsThePathTopToBottomAndNothingOutside)
{
    constexpr int kSize = 40;
    auto context = graphics::GraphicsContext::createBitmap(nullptr, kSize, kSize, 0, graphics::PixelLayout::RGBAPremultiplied);
    ASSERT_TRUE(context.has_value()) << context.error().message;
    auto& c = *context.value();
    // Bitmap contexts are y up: flip so that the path's top is the picture's top.
    c.translate(0, kSize);
    c.scale(1, -1);
    auto path = kit::PFDrawTools::createPathForRect({ 10, 10, 20, 20 }, 4);
    kit::PFDrawTools::fillPath(path, c, { Color::rgb(1, 0, 0), Color::rgb(0, 0, 1) });

    auto pixel = [&](int x, int y) {
        auto const* p = c.data() + y * c.bytesPerRow() + x * 4;
        return std::array<int, 4> { p[0], p[1], p[2], p[3] };
    };
    auto top = pixel(20, 11);
    auto bottom = pixel(20, 28);
    EXPECT_GT(top[0], 200);
    EXPECT_LT(top[2], 55);
    EXPECT_GT(bottom[2], 200);
    EXPECT_LT(bottom[0], 55);
    EXPECT_EQ(pixel(5, 20)[3], 0);  // left of the path
    EXPECT_EQ(pixel(10, 10)[3], 0); // the rounded corner leaves its tip out
    EXPECT_EQ(pixel(20, 35)[3], 0); // below the path

    // fillRect covers the current clip, not just the rectangle.
    c.save();
    c.clipToRect({ 0, 0, 5, 40 });
    kit::PFDrawTools::fillRect({ 0, 10, 40, 10 }, c, { Color::rgb(0, 1, 0), Color::rgb(0, 1, 0) });
    c.restore();
    EXPECT_GT(pixel(2, 2)[1], 200); // above the rectangle: the first colour extends up
    EXPECT_EQ(pixel(2, 35)[3], 0);  // below its end nothing is drawn
    EXPECT_EQ(pixel(20, 5)[3], 0);  // outside the clip
}

TEST(ColorMathsTest, RgbHslConversions)
{
    const struct {
        kit::Triple rgb;
        kit::Triple hsl;
    } kCases[] = {
        { { 1, 0, 0 }, { 0, 1, 0.5f } },
        { { 0, 1, 0 }, { 120, 1, 0.5f } },
        { { 0, 0, 1 }, { 240, 1, 0.5f } },
        { { 0.5f, 0.5f, 0.5f }, { 0, 0, 0.5f } },
        { { 1, 1, 1 }, { 0, 0, 1 } },
        { { 0, 0, 0 }, { 0, 0, 0 } },
        { { 1, 0, 1 }, { 300, 1, 0.5f } }, // hue goes negative before 360 is added
        { { 0.2f, 0.4f, 0.6f }, { 210, 0.5f, 0.4f } },
    };
    for (auto const& c : kCases) {
        auto hsl = kit::rgbToHsl(c.rgb);
        auto rgb = kit::hslToRgb(c.hsl);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(hsl[i], c.hsl[i], 1e-5) << c.rgb[0] << "," << c.rgb[1] << "," << c.rgb[2] << " channel " << i;
            EXPECT_NEAR(rgb[i], c.rgb[i], 1e-5) << c.hsl[0] << " channel " << i;
        }
    }
    // Saturation 0 gives the lightness everywhere; out-of-range inputs come back limited.
    EXPECT_EQ(kit::hslToRgb({ 77, 0, 0.3f }), (kit::Triple { 0.3f, 0.3f, 0.3f }));
    auto limited = kit::hslToRgb({ 0, 1, 1.4f });
    for (float v : limited)
        EXPECT_LE(v, 1.0f);
}

TEST(ColorMathsTest, LightenDarkenDodgeBurn)
{
    auto tint = Color::rgb(0.2, 0.4, 0.6, 0.5);
    // lighten 0.1: hue 210, saturation 0.4, lightness 0.5 before conversion.
    auto expected = kit::hslToRgb({ 210, 0.4f, 0.5f });
    auto light = kit::lighten(tint, 0.1f);
    EXPECT_NEAR(light.red(), expected[0], 1e-6);
    EXPECT_NEAR(light.green(), expected[1], 1e-6);
    EXPECT_NEAR(light.blue(), expected[2], 1e-6);
    EXPECT_EQ(light.alpha(), 0.5);
    float h, s, l;
    kit::getHue(kit::darken(tint, 0.1f), &h, &s, &l);
    EXPECT_NEAR(h, 210, 1e-3);
    EXPECT_NEAR(s, 0.4, 1e-5);
    EXPECT_NEAR(l, 0.3, 1e-5);

    // A grey made from a white value is not an RGB colour: unchanged.
    auto grey = Color::white(0.7, 0.8);
    EXPECT_EQ(kit::darken(grey, 0.2f), grey);
    EXPECT_EQ(kit::lighten(grey, 0.2f), grey);

    auto white = kit::dodge(tint, Color::white());
    EXPECT_EQ(white.red(), 1);
    EXPECT_EQ(white.green(), 1);
    EXPECT_EQ(white.blue(), 1);
    EXPECT_EQ(white.alpha(), 0.5);
    auto black = kit::burn(tint, Color::black());
    EXPECT_EQ(black.red(), 0);
    EXPECT_EQ(black.blue(), 0);
    auto dodged = kit::dodge(Color::rgb(0.25, 0.5, 0.8), Color::rgb(0.5, 0.5, 0.5));
    EXPECT_NEAR(dodged.red(), 0.5, 1e-6);
    EXPECT_NEAR(dodged.green(), 1.0, 1e-6);
    EXPECT_NEAR(dodged.blue(), 1.0, 1e-6); // limited to 1
    auto burnt = kit::burn(Color::rgb(0.25, 0.5, 0.8), Color::rgb(0.5, 0.5, 0.5));
    EXPECT_NEAR(burnt.red(), 0, 1e-6); // 1 - 0.75/0.5 limited to 0
    EXPECT_NEAR(burnt.blue(), 0.6, 1e-6);
}

TEST(ColorMathsTest, HueSaturationLightnessPlaces)
{
    float h = 9, s = 9, l = 9;
    kit::getHue(Color::white(0.25), &h, &s, &l);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(s, 0);
    EXPECT_EQ(l, 0.25f);
    float onlyLightness = 9;
    kit::getHue(Color::rgb(0, 0, 1), nullptr, nullptr, &onlyLightness); // absent places are fine
    EXPECT_EQ(onlyLightness, 0.5f);
}
