// PNG encode and decode through the real codec, and refused inputs.
#include "platform/graphics/PngCodec.h"

#include <gtest/gtest.h>
#include <zlib.h>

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

namespace {

// A one-bit grey PNG of side x side black pixels: rows of zeros deflate to almost nothing.
std::vector<std::uint8_t> blackPng(std::uint32_t side)
{
    std::vector<std::uint8_t> png = { 0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A };
    auto put32 = [&](std::uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8)
            png.push_back(std::uint8_t(v >> shift));
    };
    auto chunk = [&](char const* type, std::vector<std::uint8_t> const& body) {
        put32(std::uint32_t(body.size()));
        std::size_t const start = png.size();
        png.insert(png.end(), type, type + 4);
        png.insert(png.end(), body.begin(), body.end());
        put32(std::uint32_t(crc32(0, png.data() + start, uInt(png.size() - start))));
    };
    std::vector<std::uint8_t> header;
    for (std::uint32_t v : { side, side })
        for (int shift = 24; shift >= 0; shift -= 8)
            header.push_back(std::uint8_t(v >> shift));
    for (std::uint8_t b : { 1, 0, 0, 0, 0 }) // 1 bit, grey, deflate, adaptive filters, no interlace
        header.push_back(b);
    chunk("IHDR", header);
    std::vector<std::uint8_t> raw(std::size_t(side) * (1 + (side + 7) / 8), 0);
    uLongf size = compressBound(uLong(raw.size()));
    std::vector<std::uint8_t> packed(size);
    EXPECT_EQ(compress2(packed.data(), &size, raw.data(), uLong(raw.size()), 9), Z_OK);
    packed.resize(size);
    chunk("IDAT", packed);
    chunk("IEND", {});
    return png;
}

} // namespace

TEST(PngCodecTest, HeaderClaimingMorePixelsThanAPictureCanHaveIsRefusedBeforeDecoding)
{
    // Regression: this 33 kB file decoded into a gigabyte surface and was then copied once more.
    auto bomb = blackPng(16385);
    ASSERT_LT(bomb.size(), 100'000u);
    auto decoded = PngCodec::decode(bomb);
    ASSERT_FALSE(decoded.has_value());
    EXPECT_EQ(decoded.error().domain, "png");
    EXPECT_NE(decoded.error().message.find("16385 x 16385"), std::string::npos) << decoded.error().message;

    auto small = PngCodec::decode(blackPng(20));
    ASSERT_TRUE(small.has_value()) << small.error().message;
    EXPECT_EQ(small.value()->width(), 20);
}
