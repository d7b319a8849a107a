// PNG encode and decode through the real codec, and refused inputs.
#include "platform/graphics/PngCodec.h"

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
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

TEST(PngCodecTest, BothLevelsKeepThePixelsAndWriteOpaquePicturesAsRGB)
{
    // A gradient large enough for the levels to differ, opaque and with a translucent corner.
    constexpr int kSide = 64;
    std::vector<std::uint8_t> pixels(kSide * kSide * 4);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            std::uint8_t* p = &pixels[(y * kSide + x) * 4];
            p[0] = std::uint8_t(x * 4), p[1] = std::uint8_t(y * 4), p[2] = std::uint8_t((x ^ y) * 4), p[3] = 255;
        }
    auto translucent = pixels;
    translucent[0] = translucent[1] = translucent[2] = 64, translucent[3] = 128;
    const struct {
        char const* name;
        std::vector<std::uint8_t> const& pixels;
        graphics::PngCompression compression;
        int colorType; // the IHDR byte: 2 RGB, 6 RGBA
    } kCases[] = {
        { "opaque, default", pixels, graphics::PngCompression::Default, 2 },
        { "opaque, fast", pixels, graphics::PngCompression::Fast, 2 },
        { "translucent, default", translucent, graphics::PngCompression::Default, 6 },
        { "translucent, fast", translucent, graphics::PngCompression::Fast, 6 },
    };
    for (auto const& c : kCases) {
        SCOPED_TRACE(c.name);
        auto image = Image::copy(c.pixels.data(), kSide, kSide, kSide * 4, PixelLayout::BGRAPremultiplied);
        auto encoded = PngCodec::encode(*image, c.compression);
        ASSERT_TRUE(encoded.has_value()) << encoded.error().message;
        ASSERT_GT(encoded.value().size(), 26u);
        EXPECT_EQ(encoded.value()[25], c.colorType);
        auto decoded = PngCodec::decode(encoded.value());
        ASSERT_TRUE(decoded.has_value()) << decoded.error().message;
        auto const& d = *decoded.value();
        ASSERT_EQ(d.width(), kSide);
        ASSERT_EQ(d.height(), kSide);
        for (int y = 0; y < kSide; ++y)
            for (int i = 0; i < kSide * 4; ++i)
                ASSERT_NEAR(d.bytes()[y * d.bytesPerRow() + i], c.pixels[y * kSide * 4 + i], 1) << y << "," << i;
    }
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

// A PNG of width x height zero pixels (bit depth and colour type as given) whose IDAT holds
// `rows` rows of zeros: rows of zeros deflate to almost nothing, and fewer rows than the header
// claims make a stream shorter than its picture.
std::vector<std::uint8_t> zeroPng(std::uint32_t width, std::uint32_t height, std::uint8_t depth, std::uint8_t colourType,
    std::uint32_t rows)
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
    for (std::uint32_t v : { width, height })
        for (int shift = 24; shift >= 0; shift -= 8)
            header.push_back(std::uint8_t(v >> shift));
    for (std::uint8_t b :
        { depth, colourType, std::uint8_t(0), std::uint8_t(0), std::uint8_t(0) }) // deflate, adaptive filters, no interlace
        header.push_back(b);
    chunk("IHDR", header);
    int const channels = colourType == 2 ? 3 : colourType == 6 ? 4 : colourType == 4 ? 2 : 1;
    std::vector<std::uint8_t> raw(std::size_t(rows) * (1 + (std::size_t(width) * channels * depth + 7) / 8), 0);
    uLongf size = compressBound(uLong(raw.size()));
    std::vector<std::uint8_t> packed(size);
    EXPECT_EQ(compress2(packed.data(), &size, raw.data(), uLong(raw.size()), 9), Z_OK);
    packed.resize(size);
    chunk("IDAT", packed);
    chunk("IEND", {});
    return png;
}

// A one-bit grey PNG of side x side black pixels.
std::vector<std::uint8_t> blackPng(std::uint32_t side) { return zeroPng(side, side, 1, 0, side); }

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

// Deflate expands no stream more than about 1032 times: a header claiming more pixels than the
// compressed bytes can make is refused before anything is decoded.
TEST(PngCodecTest, AClaimBeyondWhatTheCompressedBytesCanHoldIsRefused)
{
    const struct {
        char const* name;
        std::vector<std::uint8_t> bytes;
        bool decodes;
    } kCases[] = {
        { "16383 x 16383 RGB from 20 rows", zeroPng(16383, 16383, 8, 2, 20), false },
        { "4000 x 3000 RGBA from 10 rows", zeroPng(4000, 3000, 8, 6, 10), false },
        { "2000 x 2000 RGB of zeros, whole", zeroPng(2000, 2000, 8, 2, 2000), true },
        { "3000 x 3000 one-bit grey, whole", zeroPng(3000, 3000, 1, 0, 3000), true },
    };
    for (auto const& c : kCases) {
        auto decoded = PngCodec::decode(c.bytes);
        ASSERT_EQ(decoded.has_value(), c.decodes) << c.name << ": " << (decoded.has_value() ? "" : decoded.error().message);
        if (!c.decodes) {
            EXPECT_NE(decoded.error().message.find("cannot be coded in"), std::string::npos) << decoded.error().message;
        }
    }
}

#if !defined(__SANITIZE_ADDRESS__)
namespace {

std::uint64_t addressSpaceInUse()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmSize:", 0) == 0)
            return std::stoull(line.substr(7)) * 1024;
    return 0;
}

} // namespace
#endif

// The decoded pixels are held once: a child process whose address space leaves room for one
// picture and a half decodes it (a copy of the decoder's surface would need two).
TEST(PngCodecTest, ALargePictureIsDecodedWithoutASecondCopy)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer reserves address space of its own";
#else
    constexpr std::uint32_t kSide = 4096;
    auto const png = zeroPng(kSide, kSide, 8, 2, kSide);
    std::uint64_t const picture = std::uint64_t(kSide) * kSide * 4;
    pid_t const child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::uint64_t const limit = addressSpaceInUse() + picture * 3 / 2;
        rlimit const rl { limit, limit };
        if (limit == picture * 3 / 2 || setrlimit(RLIMIT_AS, &rl) != 0)
            _exit(2);
        auto decoded = PngCodec::decode(png);
        _exit(decoded.has_value() && decoded.value()->width() == int(kSide) && decoded.value()->bytes()[0] == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
#endif
}
