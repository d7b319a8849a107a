// PNG encode and decode through the real codec, and refused inputs.
#include "platform/graphics/PngCodec.h"

#include <gtest/gtest.h>

using graphics::Image;
using graphics::PixelLayout;
using graphics::PngCodec;

TEST(PngCodecTest, RoundTripKeepsPremultipliedPixels)
{
    // B, G, R, A premultiplied: opaque red, half-transparent green, transparent, opaque white.
    std::uint8_t const pixels[] = { 0, 0, 255, 255, 0, 128, 0, 128, 0, 0, 0, 0, 255, 255, 255, 255 };
    auto image = Image::copy(pixels, 2, 2, 8, PixelLayout::BGRAPremultiplied);
    auto encoded = PngCodec::encode(*image);
    ASSERT_TRUE(encoded.has_value());
    EXPECT_TRUE(PngCodec::looksLikePng(encoded.value()));
    auto decoded = PngCodec::decode(encoded.value(), 2);
    ASSERT_TRUE(decoded.has_value()) << decoded.error().message;
    auto const& d = *decoded.value();
    EXPECT_EQ(d.width(), 2);
    EXPECT_EQ(d.height(), 2);
    EXPECT_EQ(d.scale(), 2);
    EXPECT_EQ(d.layout(), PixelLayout::BGRAPremultiplied);
    for (int y = 0; y < 2; ++y)
        for (int i = 0; i < 8; ++i)
            EXPECT_NEAR(d.bytes()[y * d.bytesPerRow() + i], pixels[y * 8 + i], 1) << y << "," << i;
}

TEST(PngCodecTest, OpaquePictureDecodesWithoutAlpha)
{
    std::uint8_t const rgb[] = { 10, 20, 30, 40, 50, 60 };
    auto encoded = PngCodec::encode(*Image::copy(rgb, 2, 1, 6, PixelLayout::RGB));
    ASSERT_TRUE(encoded.has_value());
    auto decoded = PngCodec::decode(encoded.value());
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded.value()->layout(), PixelLayout::BGRX);
    EXPECT_EQ(decoded.value()->bytes()[0], 30);
    EXPECT_EQ(decoded.value()->bytes()[2], 10);
}

TEST(PngCodecTest, MalformedInputFailsCleanly)
{
    std::uint8_t const pixels[] = { 1, 2, 3, 255 };
    auto good = PngCodec::encode(*Image::copy(pixels, 1, 1, 4, PixelLayout::RGBX)).value();
    const struct {
        char const* name;
        std::vector<std::uint8_t> bytes;
    } kCases[] = {
        { "empty", {} },
        { "not a PNG", { 'h', 'e', 'l', 'l', 'o', 0, 0, 0, 0 } },
        { "signature only", std::vector<std::uint8_t>(good.begin(), good.begin() + 8) },
        { "truncated", std::vector<std::uint8_t>(good.begin(), good.begin() + long(good.size() / 2)) },
    };
    for (auto const& c : kCases) {
        auto decoded = PngCodec::decode(c.bytes);
        ASSERT_FALSE(decoded.has_value()) << c.name;
        EXPECT_EQ(decoded.error().domain, "png") << c.name;
        EXPECT_NE(decoded.error().message.find("cannot decode PNG"), std::string::npos) << c.name;
    }
}
