// X's HDR merge end to end: real pictures in, the blend by the blurred mask out.
#include "core/X.h"

#include <random>

#include <gtest/gtest.h>

#include "platform/graphics/Image.h"
#include "tests/support/TestSupport.h"

using core::X;
using graphics::Image;
using graphics::PixelLayout;

namespace {

using RGB = std::array<int, 3>;

std::shared_ptr<Image> uniform(int width, int height, RGB rgb)
{
    std::vector<std::uint8_t> rgbx(std::size_t(width * height * 4));
    for (std::size_t i = 0; i < rgbx.size(); i += 4) {
        rgbx[i] = std::uint8_t(rgb[0]), rgbx[i + 1] = std::uint8_t(rgb[1]), rgbx[i + 2] = std::uint8_t(rgb[2]), rgbx[i + 3] = 255;
    }
    return Image::adopt(std::move(rgbx), width, height, std::size_t(width) * 4, PixelLayout::RGBX);
}

// Dark 8 x 8 blocks (grey 20 to 120) of a scene, seen through a window offset by (ox, oy).
std::shared_ptr<Image> darkScene(int width, int height, int ox, int oy)
{
    std::mt19937 random(11);
    int blocksX = (width + 64) / 8 + 1, blocksY = (height + 64) / 8 + 1;
    std::vector<int> blocks(std::size_t(blocksX * blocksY));
    for (auto& b : blocks)
        b = 20 + int(random() % 101);
    std::vector<std::uint8_t> rgbx(std::size_t(width * height * 4));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            int g = blocks[std::size_t(((y + 32 + oy) / 8) * blocksX + (x + 32 + ox) / 8)];
            std::uint8_t* p = &rgbx[std::size_t((y * width + x) * 4)];
            p[0] = p[1] = p[2] = std::uint8_t(g);
            p[3] = 255;
        }
    return Image::adopt(std::move(rgbx), width, height, std::size_t(width) * 4, PixelLayout::RGBX);
}

std::vector<std::uint8_t> rgba(Image const& image)
{
    std::vector<std::uint8_t> out(std::size_t(image.width() * image.height() * 4));
    image.readPixels(
        { out.data(), image.width(), image.height(), std::size_t(image.width()) * 4, PixelLayout::RGBAPremultiplied });
    return out;
}

// The contrast and warmth of one grey value, in R, G, B.
RGB warmed(int v)
{
    int d = 272 * (v - 127) / 256;
    auto scale = [](int d, int m) {
        long long p = (long long)d * m + 127LL * m;
        return p < -65535 ? 0 : p >= 16777216 ? 255 : std::clamp(int(p / 65536), 0, 255);
    };
    return { scale(d, 70123), std::clamp(d + 127, 0, 255), scale(d, 60948) };
}

class XHdrTest : public testing_support::AppTest {
protected:
    std::shared_ptr<X> x = X::create();
};

} // namespace

TEST_F(XHdrTest, MissingFrameGivesNothing)
{
    EXPECT_EQ(x->createHDRImage(nullptr, uniform(8, 8, { 1, 2, 3 })), nullptr);
    EXPECT_EQ(x->createHDRImage(uniform(8, 8, { 1, 2, 3 }), nullptr), nullptr);
}

TEST_F(XHdrTest, SmallGoldenMergeOfUniformFrames)
{
    // The mask of a uniform second frame is its grey, up to one step of the resizes.
    const struct {
        int width, height;
        RGB first, second;
    } kCases[] = {
        { 40, 30, { 250, 10, 60 }, { 100, 100, 100 } }, // mask 100: the second frame, warmed
        { 40, 30, { 250, 10, 60 }, { 230, 230, 230 } }, // mask 230: weight 50
        { 64, 48, { 0, 0, 0 }, { 255, 255, 255 } },     // mask 255: the first frame
        { 12, 7, { 30, 60, 90 }, { 200, 200, 200 } },   // below 20 pixels: a 1 x 1 mask
        { 852, 640, { 90, 180, 20 }, { 127, 127, 127 } },
    };
    for (auto const& c : kCases) {
        auto merged = x->createHDRImage(uniform(c.width, c.height, c.first), uniform(c.width, c.height, c.second));
        ASSERT_TRUE(merged);
        ASSERT_EQ(merged->width(), c.width);
        ASSERT_EQ(merged->height(), c.height);
        auto out = rgba(*merged);
        for (std::size_t p = 0; p < out.size(); p += 4 * 97) {
            for (int ch = 0; ch < 3; ++ch) {
                int best = 256;
                for (int m = std::max(0, c.second[0] - 1); m <= std::min(255, c.second[0] + 1); ++m) {
                    int a = m <= 127 ? 255 : 510 - 2 * m;
                    int expected = (warmed(c.second[std::size_t(ch)])[std::size_t(ch)] * a + c.first[std::size_t(ch)] * (255 - a))
                        / 255;
                    best = std::min(best, std::abs(expected - int(out[p + std::size_t(ch)])));
                }
                EXPECT_LE(best, 1) << c.width << " channel " << ch << " got " << int(out[p + std::size_t(ch)]);
            }
        }
    }
}

TEST_F(XHdrTest, AlignmentMovesTheSecondFrameOnlyWhenOn)
{
    // A dark second frame keeps itself everywhere (mask at most 127), so the result is the second
    // frame warmed, moved or not.
    int w = 320, h = 240, dx = 6, dy = -4;
    for (bool align : { true, false }) {
        x->setSetting(foundation::Value(align), "HDRAlign");
        auto first = darkScene(w, h, 0, 0);
        auto second = darkScene(w, h, dx, dy); // moved by (dx, dy) it lies over the first
        auto expectedSource = rgba(*second);
        auto out = rgba(*x->createHDRImage(first, second));
        int mismatches = 0;
        for (int y = 10; y < h - 10; ++y)
            for (int x0 = 10; x0 < w - 10; ++x0) {
                int sx = align ? x0 - dx : x0, sy = align ? y - dy : y;
                int v = expectedSource[std::size_t((sy * w + sx) * 4)];
                RGB want = warmed(v);
                std::uint8_t const* got = &out[std::size_t((y * w + x0) * 4)];
                mismatches += got[0] != want[0] || got[1] != want[1] || got[2] != want[2];
            }
        EXPECT_EQ(mismatches, 0) << "HDRAlign " << align;
    }
}

TEST_F(XHdrTest, AlignmentAndContrastEntries)
{
    std::vector<std::uint8_t> a(size_t(100 * 80 * 3), 50), b = a;
    EXPECT_EQ(x->mtbAlign(a.data(), b.data(), 100, 80, 3), (std::pair<float, float>(0, 0)));
    std::vector<std::uint8_t> px { 127, 127, 127, 255, 255, 255, 0, 0, 0 };
    x->changeContrastBGR(px.data(), nullptr, 10.0f / 254.0f, 3, 3, 1);
    EXPECT_EQ(px, (std::vector<std::uint8_t> { 118, 127, 135, 244, 255, 255, 0, 0, 0 }));
}
