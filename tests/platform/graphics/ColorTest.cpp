// Colour constructors, components and colour-space models.
#include "platform/graphics/Color.h"

#include <gtest/gtest.h>

using graphics::Color;
using graphics::ColorSpaceModel;

TEST(ColorTest, ConstructorsGiveTheirModelAndComponents)
{
    // The expected vectors end with alpha, which is what the last check relies on: RGB has four
    // components, Monochrome two, grey and alpha. Components are compared exactly, so values in
    // range must be stored unrounded. In the last case 1.5 and the alpha of 2 become 1, and -0.5
    // becomes 0.
    const struct {
        char const* name;
        Color color;
        ColorSpaceModel model;
        std::vector<double> components;
    } kCases[] = {
        { "rgb", Color::rgb(0.2, 0.4, 0.6, 0.5), ColorSpaceModel::RGB, { 0.2, 0.4, 0.6, 0.5 } },
        { "rgb opaque by default", Color::rgb(1, 0, 0), ColorSpaceModel::RGB, { 1, 0, 0, 1 } },
        { "white value", Color::white(0.25, 0.75), ColorSpaceModel::Monochrome, { 0.25, 0.75 } },
        { "clear", Color::clear(), ColorSpaceModel::Monochrome, { 0, 0 } },
        { "white", Color::white(), ColorSpaceModel::Monochrome, { 1, 1 } },
        { "black", Color::black(), ColorSpaceModel::Monochrome, { 0, 1 } },
        { "out of range is limited", Color::rgb(1.5, -0.5, 0.5, 2), ColorSpaceModel::RGB, { 1, 0, 0.5, 1 } },
    };
    for (auto const& c : kCases) {
        EXPECT_EQ(c.color.colorSpaceModel(), c.model) << c.name;
        EXPECT_EQ(c.color.components(), c.components) << c.name;
        EXPECT_EQ(c.color.numberOfComponents(), int(c.components.size())) << c.name;
        EXPECT_EQ(c.color.alpha(), c.components.back()) << c.name;
    }
}

TEST(ColorTest, GreyReadsAsEqualChannelsInDeviceRgb)
{
    // The single grey value must be readable through each of the three channel getters.
    Color grey = Color::white(0.3);
    EXPECT_DOUBLE_EQ(grey.red(), 0.3);
    EXPECT_DOUBLE_EQ(grey.green(), 0.3);
    EXPECT_DOUBLE_EQ(grey.blue(), 0.3);
    // Replaces the default alpha of 1 and must leave the three colour channels as they were.
    Color c = Color::rgb(0.1, 0.2, 0.3).withAlpha(0.4);
    EXPECT_EQ(c.components(), (std::vector<double> { 0.1, 0.2, 0.3, 0.4 }));
}
