// The HDR merge's own pixel work: median-threshold-bitmap alignment on a pyramid of grey samples,
// the fixed contrast and warmth change, and the mask-weighted blend. Pixels are 8-bit B, G, R
// (3 bytes) unless said otherwise; every formula is integer and exact.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace core::kernels {

// Caller-owned pixels: `width` x `height`, rows `stride` bytes apart.
struct HdrPixels {
    std::uint8_t* data = nullptr;
    int width = 0;
    int height = 0;
    std::size_t stride = 0;
    std::uint8_t* row(int y) const { return data + std::size_t(y) * stride; }
};
struct HdrConstPixels {
    std::uint8_t const* data = nullptr;
    int width = 0;
    int height = 0;
    std::size_t stride = 0;
    HdrConstPixels() = default;
    HdrConstPixels(std::uint8_t const* d, int w, int h, std::size_t s)
        : data(d)
        , width(w)
        , height(h)
        , stride(s)
    {
    }
    HdrConstPixels(HdrPixels const& p)
        : data(p.data)
        , width(p.width)
        , height(p.height)
        , stride(p.stride)
    {
    }
    std::uint8_t const* row(int y) const { return data + std::size_t(y) * stride; }
};

struct HdrShift {
    int dx = 0; // positive: the second frame moves right
    int dy = 0; // positive: downwards
    bool operator==(HdrShift const&) const = default;
};

struct HdrAlignParams {
    int tolerance = 4; // 0..255: grey values closer than this to the median are left out
};

// Grey of one B, G, R pixel: (11 B + 16 G + 5 R) >> 5.
inline int hdrGray(std::uint8_t const* bgr) { return (11 * bgr[0] + 16 * bgr[1] + 5 * bgr[2]) >> 5; }

// Pyramid levels above the searched ones: max(0, floor(log2(min(w, h))) - 5); 0 for an empty side.
int hdrTopLevel(int width, int height);

// The median of the grey samples of every second row and column: the smallest k whose cumulative
// fraction is at least one half.
int hdrMedian(HdrConstPixels bgr);

// The buffers of the alignment, kept between calls: they grow to the largest frame seen.
struct HdrAlignScratch {
    // Sizes the buffers for frames of width x height (allocates only when they grow).
    void prepare(int width, int height);

    std::vector<std::uint8_t> m_grey1, m_grey2; // grey levels, largest first
    std::vector<std::uint8_t> m_bits1, m_bits2; // per level: bit 0 threshold, bit 1 exclusion
    int m_width = 0, m_height = 0;
};

// The whole-pixel shift that lays the second frame over the first (both width x height, B, G, R).
// The full-size level is never searched, so both components are even; on ties the unmoved
// candidate wins, then the earlier one (dx, then dy, from -1 to +1). `scratch` must be prepared
// for the frames' size.
HdrShift hdrAlignMtb(HdrConstPixels first, HdrConstPixels second, HdrAlignScratch& scratch, HdrAlignParams = {});

// Moves B, G, R pixels by the shift into `dst` (same size), the uncovered border black.
void hdrShiftBGR(HdrConstPixels src, HdrShift shift, HdrPixels dst);

// One side of the luminance mask: a tenth of the picture's side, rounded to a multiple of 4 when
// one off it, and at least 1.
int hdrMaskSide(int side);

// The contrast factor of a contrast c: the integer part of tan((c + 1) pi / 4) x 256.
int hdrContrastFactor(float contrast);
// Contrast by `factor` about 127, then blue x 60948/65536 and red x 70123/65536 (warmer), in place.
void hdrContrastBGR(HdrPixels bgr, int factor);

// The blend weight of a mask value: min(255, 510 - 2m).
inline int hdrBlendWeight(int mask) { return mask <= 127 ? 255 : 510 - 2 * mask; }
// In place on `second`: (second x a + first x (255 - a)) / 255 per channel, a from `mask`
// (one byte per pixel); a weight of 0 takes the first frame's pixel. All three of one size.
void hdrBlend(HdrPixels second, HdrConstPixels first, HdrConstPixels mask);

} // namespace core::kernels
