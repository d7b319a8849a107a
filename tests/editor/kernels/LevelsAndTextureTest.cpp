/*
 * Checks the levels and texture-overlay pixel kernels against values worked out in the tests
 * themselves. For levels, single table entries are pinned by hand first, and the same table
 * builder then serves as the reference for a whole image. The overlay goes the same way: contrast
 * factors and file names are pinned first, then expectOverlay() recomputes each pixel from that
 * factor with its own arithmetic. A wrong table or factor therefore shows up in the pinned cases,
 * not in the whole-image ones, which share the function. The last two tests look textures up by
 * name, where a failed lookup shows in the log and not in the result.
 */
#include <cstdint>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "editor/kernels/Levels.h"
#include "editor/kernels/TextureOverlay.h"
#include "platform/foundation/Log.h"
#include "platform/graphics/Image.h"

namespace editor::kernels {
namespace {

TEST(ChannelLevels, BoundsMapExactlyAndTheMiddleIsLinear)
{
    struct Row {
        ChannelLevels l;
        int in, out;
    };
    // Each row is input low, input high, output low, output high, then a value and its expected
    // result. Inputs outside the range clamp to the output bounds, and between them the division
    // truncates: 11 gives 5 + 245 / 190 = 6, and 199 gives 5 + 46305 / 190 = 248. The later rows
    // cover the identity, a flat output, and an input range one step wide that acts as a
    // threshold.
    Row const rows[] = {
        { { 10, 200, 5, 250 }, 0, 5 },
        { { 10, 200, 5, 250 }, 10, 5 },
        { { 10, 200, 5, 250 }, 11, 5 + 1 * 245 / 190 },
        { { 10, 200, 5, 250 }, 199, 5 + 189 * 245 / 190 },
        { { 10, 200, 5, 250 }, 200, 250 },
        { { 10, 200, 5, 250 }, 255, 250 },
        { { 0, 255, 0, 255 }, 77, 77 },
        { { 0, 255, 40, 40 }, 128, 40 },
        { { 100, 101, 0, 255 }, 100, 0 },
        { { 100, 101, 0, 255 }, 101, 255 },
    };
    for (auto const& r : rows) {
        std::uint8_t table[256];
        makeLevelsTable(r.l, table);
        EXPECT_EQ(table[r.in], r.out) << r.l.inputLow << ".." << r.l.inputHigh << " at " << r.in;
    }
}

TEST(ChannelLevels, EachChannelItsOwnTableInPlaceAlphaKept)
{
    std::vector<std::uint8_t> px;
    // The 256 pixels take each channel, alpha included, through all 256 byte values once, so the
    // comparison below covers whole tables.
    for (int v = 0; v < 256; ++v)
        px.insert(px.end(), { std::uint8_t(v), std::uint8_t(255 - v), std::uint8_t(v), std::uint8_t(v ^ 0x55) });
    // The copy is needed because source and destination are the same buffer, and the call
    // overwrites its own input.
    auto const before = px;
    // Three clearly different mappings, so that swapped channels would show: red is stretched,
    // green becomes 255 throughout, and blue is halved up to 128 and then held at 64.
    ChannelLevels red { 50, 100, 0, 255 }, green { 0, 255, 255, 255 }, blue { 0, 128, 0, 64 };
    ASSERT_TRUE(applyChannelLevels(wholeImage(px.data(), nullptr, px.data(), 16, 16), red, green, blue).has_value());
    std::uint8_t tr[256], tg[256], tb[256];
    makeLevelsTable(red, tr);
    makeLevelsTable(green, tg);
    makeLevelsTable(blue, tb);
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(px[4 * i], tr[before[4 * i]]);
        EXPECT_EQ(px[4 * i + 1], tg[before[4 * i + 1]]);
        EXPECT_EQ(px[4 * i + 2], tb[before[4 * i + 2]]);
        EXPECT_EQ(px[4 * i + 3], before[4 * i + 3]);
    }
    foundation::LogCapture logged;
    // An output bound of 300 does not fit a byte, so the call must fail and name the output level
    // in the log.
    EXPECT_FALSE(
        applyChannelLevels(wholeImage(px.data(), nullptr, px.data(), 16, 16), { 0, 255, 0, 300 }, green, blue).has_value());
    EXPECT_TRUE(logged.contains("output level"));
}

TEST(TextureOverlay, ContrastFactorsAndFileNames)
{
    // The expected values agree with 256 * tan((strength + 1) * pi / 4), truncated: 0.35 gives
    // about 457.1 and -0.3 about 156.9. At strength 1 the tangent runs away, so the cap is
    // expected instead.
    EXPECT_EQ(textureContrastFactor(0.35f), 457);
    EXPECT_EQ(textureContrastFactor(-0.3f), 156);
    // tan(pi / 4) in doubles is just below 1.
    EXPECT_EQ(textureContrastFactor(0), 255);
    EXPECT_EQ(textureContrastFactor(-1), 0);
    EXPECT_EQ(textureContrastFactor(1), kMaxTextureContrast);

    struct Row {
        int w, h;
        bool newer;
        char const* file;
    };
    // Only the exact squares of 100 and 200 take the icon; 100 x 99 and 150 x 150 do not. For the
    // large size the flag chooses between the full and the smaller picture.
    Row const rows[] = {
        { 100, 100, true, "Grunge1_Icon.png" },
        { 200, 200, false, "Grunge1_Icon.png" },
        { 100, 99, true, "Grunge1.jpg" },
        { 150, 150, true, "Grunge1.jpg" },
        { 2000, 1000, true, "Grunge1.jpg" },
        { 2000, 1000, false, "Grunge1Smaller.jpg" },
    };
    for (auto const& r : rows)
        EXPECT_EQ(textureFileName("Grunge1", r.w, r.h, r.newer), r.file) << r.w << " x " << r.h;
}

// A texture whose every pixel tells its row and column apart.
std::shared_ptr<graphics::Image> codedTexture(int tw, int th)
{
    std::vector<std::uint8_t> px(std::size_t(tw * th * 4));
    for (int y = 0; y < th; ++y)
        for (int x = 0; x < tw; ++x) {
            std::uint8_t* p = &px[std::size_t((y * tw + x) * 4)];
            // For the 37 x 23 texture used below, red runs from 40 to 106 and green from 30 to 102
            // without wrapping, so a wrong row or column changes a channel.
            p[0] = std::uint8_t(40 + 3 * y);
            p[1] = std::uint8_t(30 + 2 * x);
            p[2] = std::uint8_t((x * 7 + y * 13) & 255);
            p[3] = 255;
        }
    return graphics::Image::copy(px.data(), tw, th, std::size_t(tw) * 4, graphics::PixelLayout::RGBAStraight);
}

void expectOverlay(int w, int h, float strength)
{
    // The sides differ, so exchanging rows and columns cannot go unnoticed.
    int const tw = 37, th = 23;
    auto texture = codedTexture(tw, th);
    // The destination starts at 9 throughout; the alpha check at the end relies on this to show
    // that the kernel leaves that byte alone.
    std::vector<std::uint8_t> src(std::size_t(w) * h * 4), dst(src.size(), 9);
    // Seeded from the size, so a failing pixel comes back at the same place on the next run.
    std::mt19937 random(unsigned(w + h));
    for (auto& b : src)
        b = std::uint8_t(random());
    ASSERT_TRUE(applyTextureOverlay(wholeImage(src.data(), nullptr, dst.data(), w, h), texture.get(), strength).has_value());
    int const k = textureContrastFactor(strength);
    std::vector<std::uint8_t> tex(std::size_t(tw * th * 4));
    texture->readPixels({ tex.data(), tw, th, std::size_t(tw) * 4, graphics::PixelLayout::RGBAStraight });
    // A wide image reads the texture turned: x picks the row and y the column. At 2000 x 1000, x =
    // 1999 gives row 1999 * 23 / 2000 = 22, the last one. A square counts as upright.
    bool const turned = w > h;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::size_t const i = (std::size_t(y) * w + x) * 4;
            long row = turned ? long(x) * th / w : long(y) * th / h;
            long col = turned ? long(y) * tw / h : long(x) * tw / w;
            std::uint8_t const* t = &tex[std::size_t((row * tw + col) * 4)];
            // The weights add up to 255, so white comes out as 65025 >> 8 = 254.
            int Y = (76 * src[i] + 150 * src[i + 1] + 29 * src[i + 2]) >> 8;
            // 38100 is 127 * 300, so a luma of 127 gives 148 whatever the factor. Keep the order
            // of the divisions, since each truncates towards zero. With k = 457, black gives -226
            // * 300 + 38100 = -29700, then -116, which clamps to 0.
            int level = (((Y - 127) * k / 256) * 300 + 38100) / 256;
            level = level < 0 ? 0 : level > 255 ? 255 : level;
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(dst[i + std::size_t(c)], level * t[c] / 255) << x << "," << y << " channel " << c;
            ASSERT_EQ(dst[i + 3], 9);
        }
}

TEST(TextureOverlay, UprightAndTurnedSampling)
{
    // One turned image, one upright, and a single pixel where each index is 0; the strengths are
    // positive, negative and zero.
    expectOverlay(2000, 1000, 0.35f);
    expectOverlay(120, 300, -0.3f);
    expectOverlay(1, 1, 0);
}

TEST(TextureOverlay, AMissingTextureLeavesTheSourceLoggedOnce)
{
    std::vector<std::uint8_t> src(16 * 4), dst(src.size(), 0);
    for (std::size_t i = 0; i < src.size(); ++i)
        src[i] = std::uint8_t(i * 5);
    foundation::LogCapture logged;
    // Three calls and one expected log line: the record of what was already reported has to
    // outlive a call.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(
            applyTextureOverlay(wholeImage(src.data(), nullptr, dst.data(), 4, 4), "NoSuchTexture", 0.2f, {}).has_value());
    // Colours are copied across, while the destination's alpha keeps its initial 0. No source
    // alpha here is 0, so a copied one would be noticed.
    for (std::size_t i = 0; i < src.size(); ++i)
        EXPECT_EQ(dst[i], i % 4 == 3 ? 0 : src[i]);
    int mentions = 0;
    for (auto const& line : logged.lines())
        mentions += line.find("NoSuchTexture.jpg") != std::string::npos;
    EXPECT_EQ(mentions, 1);
}

TEST(TextureOverlay, TheBundleTexturesLoadInEachForm)
{
    // Grey 128 has luma 32640 >> 8 = 127, hence level 148 at any strength. The closing check on
    // dst[0] thus needs a texture byte of at least 106, as 148 * 106 / 255 = 61. The smaller sizes
    // use only the front of these buffers.
    std::vector<std::uint8_t> src(200 * 200 * 4, 128), dst(src.size(), 0);
    for (char const* name : { "Grunge1", "Grunge2", "Grunge3" }) {
        for (auto [w, h, newer] :
            { std::tuple { 100, 100, true }, { 200, 200, true }, { 150, 120, true }, { 150, 120, false } }) {
            auto file = textureFileName(name, w, h, newer);
            EXPECT_NE(graphics::Image::named(file, 1), nullptr) << file;
            // A missing texture does not make the call fail, so the empty log is what proves the
            // overlay found its picture. A new capture for each size ties a message to its file.
            foundation::LogCapture logged;
            ASSERT_TRUE(
                applyTextureOverlay(wholeImage(src.data(), nullptr, dst.data(), w, h), name, 0.2f, { false, newer }).has_value());
            EXPECT_TRUE(logged.lines().empty()) << file;
        }
    }
    // Mid grey at strength 0.2 keeps about the texture's own tone.
    EXPECT_GT(dst[0], 60);
}

} // namespace
} // namespace editor::kernels
