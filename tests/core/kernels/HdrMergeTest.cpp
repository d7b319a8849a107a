// The HDR merge's integer kernels: alignment, contrast and warmth, mask sizes and the blend.
#include "core/kernels/HdrMerge.h"

#include <random>
#include <vector>

#include <gtest/gtest.h>

using namespace core::kernels;

namespace {

// Pixels are packed three bytes each with no row padding, so the stride is width * 3. The views
// from pixels() and view() point into `bytes` and hold only while the frame lives and its vector
// is not resized.
struct Frame {
    int width, height;
    std::vector<std::uint8_t> bytes;
    Frame(int w, int h, std::uint8_t fill = 0)
        : width(w)
        , height(h)
        , bytes(std::size_t(w) * std::size_t(h) * 3, fill)
    {
    }
    HdrPixels pixels() { return { bytes.data(), width, height, std::size_t(width) * 3 }; }
    HdrConstPixels view() const { return { bytes.data(), width, height, std::size_t(width) * 3 }; }
    // Byte 0 is blue, 1 green and 2 red. Nothing checks x and y, so callers must stay inside the
    // frame.
    std::uint8_t* at(int x, int y) { return &bytes[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3]; }
};

// A scene of 16 x 16 blocks of random grey, wider than the frame by `margin` on every side;
// (ox, oy) picks the window, so two windows differ by a known shift.
Frame window(int width, int height, int ox, int oy, unsigned seed = 7)
{
    // ox and oy may go down to -32; below that sx or sy turns negative and the block index is
    // wrong. With ox = -14, column 0 reads scene column 18, in block 1.
    constexpr int margin = 32;
    int sceneW = width + 2 * margin, sceneH = height + 2 * margin;
    std::mt19937 random(seed);
    // The extra block covers a side that is no multiple of 16: width 300 gives a scene of 364,
    // whose last column falls in block 22, so 23 are needed.
    int blocksX = sceneW / 16 + 1, blocksY = sceneH / 16 + 1;
    std::vector<std::uint8_t> blocks(std::size_t(blocksX * blocksY));
    for (auto& b : blocks)
        b = std::uint8_t(random() % 256);
    Frame frame(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            int sx = x + margin + ox, sy = y + margin + oy;
            std::uint8_t g = blocks[std::size_t((sy / 16) * blocksX + sx / 16)];
            std::uint8_t* p = frame.at(x, y);
            p[0] = p[1] = p[2] = g;
        }
    return frame;
}

HdrShift align(Frame const& a, Frame const& b)
{
    HdrAlignScratch scratch;
    scratch.prepare(a.width, a.height);
    return hdrAlignMtb(a.view(), b.view(), scratch);
}

} // namespace

TEST(HdrMergeTest, ContrastAndWarmthOfThreeValues)
{
    // With d = 272 * (v - 127) / 256, green is d + 127 and red and blue scale that sum by 70123 /
    // 65536 and 60948 / 65536, cut to 0..255. For 255, d is 136 and the sum 263: green and red
    // clip to 255, blue becomes 244.
    int factor = hdrContrastFactor(10.0f / 254.0f);
    EXPECT_EQ(factor, 272);
    const struct {
        std::uint8_t value, blue, green, red;
    } kCases[] = {
        { 127, 118, 127, 135 }, { 255, 244, 255, 255 }, { 0, 0, 0, 0 }, { 128, 119, 128, 136 }, // d = 1
    };
    for (auto const& c : kCases) {
        Frame frame(2, 1, c.value);
        hdrContrastBGR(frame.pixels(), factor);
        for (int x = 0; x < 2; ++x) {
            EXPECT_EQ(frame.at(x, 0)[0], c.blue) << int(c.value);
            EXPECT_EQ(frame.at(x, 0)[1], c.green) << int(c.value);
            EXPECT_EQ(frame.at(x, 0)[2], c.red) << int(c.value);
        }
    }
}

TEST(HdrMergeTest, BlendWeightsFromTheMask)
{
    // Up to mask 127 the second frame keeps full weight; above it the weight is 510 - 2 * mask, so
    // 200 gives 110 and 255 gives 0.
    const struct {
        std::uint8_t mask;
        int weight;
    } kCases[] = { { 0, 255 }, { 127, 255 }, { 128, 254 }, { 200, 110 }, { 254, 2 }, { 255, 0 } };
    for (auto const& c : kCases) {
        EXPECT_EQ(hdrBlendWeight(c.mask), c.weight) << int(c.mask);
        // hdrBlend writes its result over the second frame, so each case needs fresh pixels.
        Frame second(1, 1), first(1, 1);
        second.at(0, 0)[0] = 200, second.at(0, 0)[1] = 10, second.at(0, 0)[2] = 255;
        first.at(0, 0)[0] = 40, first.at(0, 0)[1] = 250, first.at(0, 0)[2] = 0;
        std::uint8_t mask = c.mask;
        hdrBlend(second.pixels(), first.view(), HdrConstPixels(&mask, 1, 1, 1));
        int a = c.weight;
        EXPECT_EQ(second.at(0, 0)[0], (200 * a + 40 * (255 - a)) / 255) << int(c.mask);
        EXPECT_EQ(second.at(0, 0)[1], (10 * a + 250 * (255 - a)) / 255) << int(c.mask);
        EXPECT_EQ(second.at(0, 0)[2], (255 * a) / 255) << int(c.mask);
    }
    // 200: (S x 110 + I1 x 145) / 255.
    Frame second(1, 1, 100), first(1, 1, 50);
    std::uint8_t mask = 200;
    hdrBlend(second.pixels(), first.view(), HdrConstPixels(&mask, 1, 1, 1));
    // 11000 + 7250 = 18250, and the division drops the fraction: 71.
    EXPECT_EQ(second.at(0, 0)[0], (100 * 110 + 50 * 145) / 255);
}

TEST(HdrMergeTest, MaskSizes)
{
    // From 20 up, the expected side is a tenth, cut to a whole number, then rounded to an even one
    // with ties going to the multiple of 4: 1936 gives 193, then 192, while 2592 gives 259, then
    // 260. Shorter sides give 1.
    const struct {
        int side, mask;
    } kCases[] = { { 2592, 260 }, { 1936, 192 }, { 852, 84 }, { 640, 64 }, { 480, 48 }, { 70, 8 }, { 50, 4 }, { 30, 4 },
        { 20, 2 }, { 19, 1 }, { 10, 1 }, { 9, 1 }, { 1, 1 } };
    for (auto const& c : kCases)
        EXPECT_EQ(hdrMaskSide(c.side), c.mask) << c.side;
}

TEST(HdrMergeTest, TopLevels)
{
    // The shorter side decides, in either orientation: one level for each halving that starts from
    // at least 64. 640 goes to 320, 160, 80 and 40, so 4.
    EXPECT_EQ(hdrTopLevel(2592, 1936), 5);
    EXPECT_EQ(hdrTopLevel(1936, 2592), 5);
    EXPECT_EQ(hdrTopLevel(852, 640), 4);
    EXPECT_EQ(hdrTopLevel(64, 100), 1);
    EXPECT_EQ(hdrTopLevel(63, 1000), 0);
    EXPECT_EQ(hdrTopLevel(0, 0), 0);
}

TEST(HdrMergeTest, MedianOfEverySecondPixel)
{
    Frame frame(4, 2);
    // Samples at (0, 0) and (2, 0): grey 10 and 200; the odd columns and row would pull it up.
    for (int x = 0; x < 4; ++x)
        for (int y = 0; y < 2; ++y) {
            std::uint8_t g = (x % 2 || y % 2) ? 250 : (x == 0 ? 10 : 200);
            std::uint8_t* p = frame.at(x, y);
            p[0] = p[1] = p[2] = g;
        }
    // Of two samples the lower one is the median. Counting all eight pixels would give 250.
    EXPECT_EQ(hdrMedian(frame.view()), 10);
    EXPECT_EQ(hdrGray(std::array<std::uint8_t, 3> { 255, 0, 0 }.data()), (11 * 255) >> 5);
    EXPECT_EQ(hdrGray(std::array<std::uint8_t, 3> { 0, 0, 255 }.data()), (5 * 255) >> 5);
}

TEST(HdrMergeTest, FindsAKnownEvenShift)
{
    const struct {
        int width, height, dx, dy;
    } kCases[] = { { 640, 480, 10, -6 }, { 640, 480, -14, 14 }, { 256, 192, 4, -2 }, { 256, 192, 0, 6 } };
    for (auto const& c : kCases) {
        // Both windows use the default seed and so show the same scene; another seed for one would
        // leave no common shift to find.
        Frame first = window(c.width, c.height, 0, 0);
        // Moving the second frame by (dx, dy) lays it over the first.
        Frame second = window(c.width, c.height, c.dx, c.dy);
        EXPECT_EQ(align(first, second), (HdrShift { c.dx, c.dy })) << c.width << " " << c.dx << "," << c.dy;

        Frame moved(c.width, c.height);
        hdrShiftBGR(second.view(), { c.dx, c.dy }, moved.pixels());
        int inside = 0;
        // The 20 pixel rim keeps out the strip the shift leaves black. It must stay at least as
        // wide as the largest shift in the cases, now 14.
        for (int y = 20; y < c.height - 20; ++y)
            for (int x = 20; x < c.width - 20; ++x)
                inside += moved.at(x, y)[0] == first.at(x, y)[0];
        EXPECT_EQ(inside, (c.width - 40) * (c.height - 40));
    }
}

TEST(HdrMergeTest, FlatIdenticalFramesStayInPlace)
{
    for (std::uint8_t value : { 0, 100, 255 }) {
        Frame a(2592 / 4, 1936 / 4, value), b(2592 / 4, 1936 / 4, value);
        EXPECT_EQ(align(a, b), (HdrShift { 0, 0 })) << int(value);
    }
    Frame textured = window(640, 480, 0, 0, 3);
    EXPECT_EQ(align(textured, textured), (HdrShift { 0, 0 }));
}

TEST(HdrMergeTest, SidesBelow64AreNotSearched)
{
    // The windows really differ by (4, 4), so a zero result shows that the width of 63 stopped the
    // search.
    Frame first = window(63, 300, 0, 0), second = window(63, 300, 4, 4);
    HdrAlignScratch scratch; // not even prepared: nothing is searched
    EXPECT_EQ(hdrAlignMtb(first.view(), second.view(), scratch), (HdrShift { 0, 0 }));
}

TEST(HdrMergeTest, ShiftLeavesTheBorderBlack)
{
    // The fill of 77 tells a border that was set to black from one left untouched. Shifting by (1,
    // -1) brings source pixels to columns 1 to 3 of rows 0 and 1.
    Frame src(4, 3, 9), dst(4, 3, 77);
    hdrShiftBGR(src.view(), { 1, -1 }, dst.pixels());
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(dst.at(x, y)[1], (x >= 1 && y <= 1) ? 9 : 0) << x << "," << y;
    hdrShiftBGR(src.view(), { 10, 0 }, dst.pixels());
    EXPECT_EQ(dst.at(3, 2)[0], 0);
}
