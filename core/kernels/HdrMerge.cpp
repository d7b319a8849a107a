/*
 * Aligns two equally sized images of three bytes per pixel, moves an image by a shift, applies a
 * contrast curve and blends two images under a mask. HdrAlignScratch::prepare has to run for the
 * image size before hdrAlignMtb, which halves grey samples level by level and then refines a shift
 * from the smallest level up. That shift says how far the second image has to move to land on the
 * first, and hdrShiftBGR takes it with the same sign. The contrast and blend steps work in place
 * and keep no state between calls.
 */
#include "core/kernels/HdrMerge.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numbers>

#include "platform/foundation/Result.h"

namespace core::kernels {

namespace {

// Dense level sizes: level t - 1 is the grey samples of every second pixel, each lower level
// every second pixel of the one above.
struct Level {
    int width, height;
    // Start of the level within each of the four scratch buffers, which share one layout.
    std::size_t offset;
};

// The largest level is laid out first: 1000x800 with top 4 gives 500x400 at 0, 250x200 at 200000,
// 125x100 at 250000 and 62x50 at 262500. Both prepare and hdrAlignMtb call this, so the room
// reserved and the offsets used agree.
std::vector<Level> levelsFor(int width, int height, int top)
{
    std::vector<Level> levels;
    std::size_t offset = 0;
    int w = width, h = height;
    for (int c = top - 1; c >= 0; --c) {
        w /= 2;
        h /= 2;
        levels.push_back({ w, h, offset });
        offset += std::size_t(w) * std::size_t(h);
    }
    std::reverse(levels.begin(), levels.end()); // index c is level c
    return levels;
}

// Fills level t - 1 with the grey samples and returns the median of all samples of every second
// row and column (an odd side's last sample counts for the median but has no room in the level).
int sampleGrey(HdrConstPixels bgr, std::uint8_t* level, int levelWidth, int levelHeight)
{
    std::array<std::uint32_t, 256> histogram {};
    for (int y = 0; y < bgr.height; y += 2) {
        std::uint8_t const* p = bgr.row(y);
        // Null past the level's last row, and for every row when hdrMedian passes a height of 0,
        // which leaves only the histogram filled.
        std::uint8_t* out = y / 2 < levelHeight ? level + std::size_t(y / 2) * std::size_t(levelWidth) : nullptr;
        for (int x = 0; x < bgr.width; x += 2) {
            int g = hdrGray(p + 3 * x);
            ++histogram[std::size_t(g)];
            if (out && x / 2 < levelWidth)
                out[x / 2] = std::uint8_t(g);
        }
    }
    double samples = double((bgr.height + 1) / 2) * double((bgr.width + 1) / 2);
    std::uint64_t cumulative = 0;
    for (int k = 0; k < 256; ++k) {
        cumulative += histogram[std::size_t(k)];
        // This is the lower median: samples 10, 20, 30, 40 give 20, where 2 of 4 is reached. For
        // an empty image 0 / 0 compares false throughout and the result is 255.
        if (double(cumulative) / samples >= 0.5)
            return k;
    }
    return 255;
}

void halve(std::uint8_t const* src, int srcWidth, std::uint8_t* dst, int width, int height)
{
    for (int y = 0; y < height; ++y) {
        std::uint8_t const* s = src + std::size_t(2 * y) * std::size_t(srcWidth);
        std::uint8_t* d = dst + std::size_t(y) * std::size_t(width);
        for (int x = 0; x < width; ++x)
            d[x] = s[2 * x];
    }
}

// Bit 0: at least the median; bit 1: not within tolerance - 1 of it.
void threshold(std::uint8_t const* grey, std::uint8_t* bits, std::size_t count, int median, int tolerance)
{
    for (std::size_t i = 0; i < count; ++i) {
        int g = grey[i];
        // With median 100 and tolerance 4, greys 97 to 103 lack bit 1, so small variations around
        // the median do not count as differences; 96 becomes 2 and 104 becomes 3.
        bits[i] = std::uint8_t((g >= median ? 1 : 0) | ((g <= median - tolerance || g >= median + tolerance) ? 2 : 0));
    }
}

// Pixels where the thresholds differ and both are kept, the second bitmap moved by (x, y).
long long shiftedError(std::uint8_t const* bits1, std::uint8_t const* bits2, int width, int height, int x, int y)
{
    long long error = 0;
    // The bounds keep to the overlap, so col - x and row - y stay inside the second bitmap.
    int colBegin = std::max(0, x), colEnd = std::min(width, width + x);
    int rowBegin = std::max(0, y), rowEnd = std::min(height, height + y);
    for (int row = rowBegin; row < rowEnd; ++row) {
        std::uint8_t const* a = bits1 + std::size_t(row) * std::size_t(width);
        std::uint8_t const* b = bits2 + std::size_t(row - y) * std::size_t(width) - x;
        unsigned sum = 0;
        // Values 3 and 2 add 1, as bit 0 differs and both have bit 1; 1 and 2 add 0, as the first
        // is not kept.
        for (int col = colBegin; col < colEnd; ++col)
            sum += unsigned((a[col] ^ b[col]) & ((a[col] & b[col]) >> 1) & 1);
        error += sum;
    }
    return error;
}

} // namespace

int hdrTopLevel(int width, int height)
{
    int side = std::min(width, height);
    if (side <= 0)
        return 0;
    int log2 = 0;
    while ((side >> (log2 + 1)) != 0)
        ++log2;
    // Leaves the smallest level a shorter side of 32 to 63: for 800, log2 is 9, so there are 4
    // levels and the last side is 50. Below 64 there are no levels and hdrAlignMtb returns a zero
    // shift.
    return std::max(0, log2 - 5);
}

int hdrMedian(HdrConstPixels bgr) { return sampleGrey(bgr, nullptr, 0, 0); }

void HdrAlignScratch::prepare(int width, int height)
{
    int top = hdrTopLevel(width, height);
    std::size_t total = 0;
    for (Level const& level : levelsFor(width, height, top))
        total += std::size_t(level.width) * std::size_t(level.height);
    // Buffers only grow, so a scratch reused for a smaller image keeps its memory.
    for (auto* buffer : { &m_grey1, &m_grey2, &m_bits1, &m_bits2 })
        if (buffer->size() < total)
            buffer->resize(total);
    m_width = width;
    m_height = height;
}

HdrShift hdrAlignMtb(HdrConstPixels first, HdrConstPixels second, HdrAlignScratch& scratch, HdrAlignParams params)
{
    int width = first.width, height = first.height;
    VERIFY(second.width == width && second.height == height);
    int top = hdrTopLevel(width, height);
    if (top == 0)
        return {};
    VERIFY(scratch.m_width == width && scratch.m_height == height);
    std::vector<Level> levels = levelsFor(width, height, top);

    Level const& upper = levels[std::size_t(top - 1)];
    int median1 = sampleGrey(first, scratch.m_grey1.data() + upper.offset, upper.width, upper.height);
    int median2 = sampleGrey(second, scratch.m_grey2.data() + upper.offset, upper.width, upper.height);
    for (int c = top - 1; c > 0; --c) {
        Level const& from = levels[std::size_t(c)];
        Level const& to = levels[std::size_t(c - 1)];
        halve(scratch.m_grey1.data() + from.offset, from.width, scratch.m_grey1.data() + to.offset, to.width, to.height);
        halve(scratch.m_grey2.data() + from.offset, from.width, scratch.m_grey2.data() + to.offset, to.width, to.height);
    }

    HdrShift shift;
    // Each level corrects the shift by at most one pixel per axis, and doubling converts it to the
    // pixels of the next larger level. The last doubling reaches full size, so both components are
    // even; with 4 levels the limit grows as 2, 6, 14, 30.
    for (int c = 0; c < top; ++c) {
        Level const& level = levels[std::size_t(c)];
        std::size_t count = std::size_t(level.width) * std::size_t(level.height);
        std::uint8_t* bits1 = scratch.m_bits1.data() + level.offset;
        std::uint8_t* bits2 = scratch.m_bits2.data() + level.offset;
        threshold(scratch.m_grey1.data() + level.offset, bits1, count, median1, params.tolerance);
        threshold(scratch.m_grey2.data() + level.offset, bits2, count, median2, params.tolerance);

        // The unmoved candidate first, so that a flat or featureless level does not drift to a corner.
        HdrShift seed = shift;
        long long best = shiftedError(bits1, bits2, level.width, level.height, seed.dx, seed.dy);
        for (int i = -1; i <= 1; ++i)
            for (int j = -1; j <= 1; ++j) {
                if (i == 0 && j == 0)
                    continue;
                long long error = shiftedError(bits1, bits2, level.width, level.height, seed.dx + i, seed.dy + j);
                // Strictly less, so a tie keeps the earlier candidate. Candidates are offset from
                // seed because shift may already have changed in this loop.
                if (error < best) {
                    best = error;
                    shift = { seed.dx + i, seed.dy + j };
                }
            }
        shift = { 2 * shift.dx, 2 * shift.dy };
    }
    return shift;
}

void hdrShiftBGR(HdrConstPixels src, HdrShift shift, HdrPixels dst)
{
    VERIFY(src.width == dst.width && src.height == dst.height);
    int width = src.width;
    // For width 10, dx 3 fills columns 3 to 9 from source columns 0 to 6, and dx -3 fills 0 to 6
    // from 3 to 9. A shift of the whole width or more leaves an empty range and black rows.
    int colBegin = std::clamp(shift.dx, 0, width), colEnd = std::clamp(width + shift.dx, 0, width);
    for (int row = 0; row < dst.height; ++row) {
        std::uint8_t* out = dst.row(row);
        int from = row - shift.dy;
        if (from < 0 || from >= src.height || colBegin >= colEnd) {
            std::memset(out, 0, std::size_t(width) * 3);
            continue;
        }
        std::memset(out, 0, std::size_t(colBegin) * 3);
        // The source and destination must not overlap, both for memcpy and because rows already
        // written could be read again.
        std::memcpy(out + std::size_t(colBegin) * 3, src.row(from) + std::size_t(colBegin - shift.dx) * 3,
            std::size_t(colEnd - colBegin) * 3);
        std::memset(out + std::size_t(colEnd) * 3, 0, std::size_t(width - colEnd) * 3);
    }
}

int hdrMaskSide(int side)
{
    // An odd tenth moves to the neighbouring multiple of 4: 1010 gives 101, then 100, and 1030
    // gives 103, then 104. Sides below 20 end as 1.
    int s = side / 10;
    if (s % 4 == 3)
        s += 1;
    if (s % 4 == 1)
        s -= 1;
    return std::max(1, s);
}

// The slope in 1/256 steps: contrast -1 gives 0, which flattens the image, and 0.5 gives 618. The
// tangent grows without bound towards contrast 1, so the value has to stay far enough below it for
// the product to fit an int.
int hdrContrastFactor(float contrast) { return int(std::tan((double(contrast) + 1) * std::numbers::pi / 4) * 256); }

namespace {

int scaled(int d, int multiplier, int offset)
{
    // The sum is 16.16 fixed point in 64 bits, and both early returns come before the narrowing to
    // int, so the cast is always in range.
    long long product = (long long)d * multiplier + offset;
    if (product < -65535)
        return 0;
    if (product >= 16777216)
        return 255;
    return std::clamp(int(product / 65536), 0, 255);
}

} // namespace

void hdrContrastBGR(HdrPixels bgr, int factor)
{
    // One table per channel: the result depends only on the value.
    std::array<std::array<std::uint8_t, 256>, 3> table;
    for (int v = 0; v < 256; ++v) {
        // Value 127 is the pivot: d is 0 there whatever the factor, and the three channels become
        // 118, 127 and 135.
        int d = factor * (v - 127) / 256;
        table[0][std::size_t(v)] = std::uint8_t(scaled(d, 60948, 7740396));
        table[1][std::size_t(v)] = std::uint8_t(std::clamp(d + 127, 0, 255));
        table[2][std::size_t(v)] = std::uint8_t(scaled(d, 70123, 8905621));
    }
    for (int y = 0; y < bgr.height; ++y) {
        std::uint8_t* p = bgr.row(y);
        for (int x = 0; x < bgr.width; ++x, p += 3) {
            p[0] = table[0][p[0]];
            p[1] = table[1][p[1]];
            p[2] = table[2][p[2]];
        }
    }
}

void hdrBlend(HdrPixels second, HdrConstPixels first, HdrConstPixels mask)
{
    VERIFY(first.width == second.width && first.height == second.height);
    VERIFY(mask.width == second.width && mask.height == second.height);
    for (int y = 0; y < second.height; ++y) {
        std::uint8_t* s = second.row(y);
        std::uint8_t const* f = first.row(y);
        std::uint8_t const* m = mask.row(y);
        for (int x = 0; x < second.width; ++x, s += 3, f += 3) {
            // The weight must lie in 0 to 255, or b would wrap. It is the share of the second
            // image, which is overwritten: 200 over 100 with weight 51 gives (10200 + 20400) / 255
            // = 120.
            unsigned a = unsigned(hdrBlendWeight(m[x]));
            unsigned b = 255 - a;
            s[0] = std::uint8_t((s[0] * a + f[0] * b) / 255);
            s[1] = std::uint8_t((s[1] * a + f[1] * b) / 255);
            s[2] = std::uint8_t((s[2] * a + f[2] * b) / 255);
        }
    }
}

} // namespace core::kernels
