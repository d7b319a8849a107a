// The swizzle, premultiply and grey passes between byte layouts.
#include "platform/graphics/PixelFormat.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace graphics {

int bytesPerPixel(PixelLayout layout)
{
    switch (layout) {
    case PixelLayout::RGB:
        return 3;
    case PixelLayout::Gray:
        return 1;
    // Covers the four layouts of 4 bytes; a new layout of another size needs its own case, or
    // buffers sized from this will be wrong.
    default:
        return 4;
    }
}

ColorSpace colorSpaceOf(PixelLayout layout) { return layout == PixelLayout::Gray ? ColorSpace::Gray : ColorSpace::RGB; }

// The "First" values hold only together with byteOrderOf: they describe a 32-bit word, whose top
// byte lies last in memory under Little32.
AlphaInfo alphaInfoOf(PixelLayout layout)
{
    switch (layout) {
    case PixelLayout::RGBAPremultiplied:
        return AlphaInfo::PremultipliedLast;
    case PixelLayout::RGBX:
        return AlphaInfo::NoneSkipLast;
    case PixelLayout::BGRAPremultiplied:
        return AlphaInfo::PremultipliedFirst;
    case PixelLayout::BGRX:
        return AlphaInfo::NoneSkipFirst;
    case PixelLayout::RGBAStraight:
        return AlphaInfo::Last;
    case PixelLayout::RGB:
    case PixelLayout::Gray:
        return AlphaInfo::None;
    }
    // Reached only by a value outside the enum. The switch has no default, so a compiler can warn
    // when a new layout is not handled.
    return AlphaInfo::None;
}

ByteOrder byteOrderOf(PixelLayout layout)
{
    return layout == PixelLayout::BGRAPremultiplied || layout == PixelLayout::BGRX ? ByteOrder::Little32 : ByteOrder::Default;
}

bool hasAlpha(PixelLayout layout)
{
    return layout == PixelLayout::RGBAPremultiplied || layout == PixelLayout::BGRAPremultiplied
        || layout == PixelLayout::RGBAStraight;
}

namespace {

// Adding 127 rounds to the nearest value: 200 at alpha 128 gives 25727 / 255 = 100. Alpha 255
// returns c unchanged.
inline std::uint8_t premultiply(std::uint8_t c, std::uint8_t a) { return std::uint8_t((unsigned(c) * a + 127) / 255); }

inline std::uint8_t unpremultiply(std::uint8_t c, std::uint8_t a)
{
    // With alpha 0 there is no colour to recover, and the division below would be by zero.
    if (a == 0)
        return 0;
    // Half of alpha is added to round, so 100 at alpha 128 gives 25564 / 128 = 199: the 200 that
    // premultiplied to 100 comes back one lower. The limit of 255 catches colour greater than its
    // alpha, which would otherwise wrap in the byte.
    return std::uint8_t(std::min(255u, (unsigned(c) * 255 + a / 2) / a));
}

// The weights add up to 256, so the shift divides by their sum and white stays 255. Equal channels
// come back exactly, which lets grey survive a trip through the native form.
inline std::uint8_t luma(unsigned r, unsigned g, unsigned b) { return std::uint8_t((77 * r + 150 * g + 29 * b + 128) >> 8); }

} // namespace

// The two rows must not overlap: __restrict promises that, and the swaps write bytes before they
// have read all of a pixel. The width must not be negative, since memcpy would take it as a huge
// size.
void rowToNative(std::uint8_t const* __restrict src, PixelLayout layout, std::uint8_t* __restrict out, int width)
{
    int const n = width;
    switch (layout) {
    case PixelLayout::BGRAPremultiplied:
        std::memcpy(out, src, std::size_t(n) * 4);
        return;
    case PixelLayout::BGRX:
        for (int x = 0; x < n; ++x) {
            out[4 * x] = src[4 * x];
            out[4 * x + 1] = src[4 * x + 1];
            out[4 * x + 2] = src[4 * x + 2];
            // The source's fourth byte may hold anything, so it is replaced; native readers take
            // this byte as alpha.
            out[4 * x + 3] = 255;
        }
        return;
    case PixelLayout::RGBAPremultiplied:
        for (int x = 0; x < n; ++x) {
            // Red and blue trade places. The swap is its own inverse, so rowFromNative uses the
            // same indices.
            out[4 * x] = src[4 * x + 2];
            out[4 * x + 1] = src[4 * x + 1];
            out[4 * x + 2] = src[4 * x];
            out[4 * x + 3] = src[4 * x + 3];
        }
        return;
    case PixelLayout::RGBX:
        for (int x = 0; x < n; ++x) {
            out[4 * x] = src[4 * x + 2];
            out[4 * x + 1] = src[4 * x + 1];
            out[4 * x + 2] = src[4 * x];
            out[4 * x + 3] = 255;
        }
        return;
    case PixelLayout::RGBAStraight:
        for (int x = 0; x < n; ++x) {
            std::uint8_t const a = src[4 * x + 3];
            out[4 * x] = premultiply(src[4 * x + 2], a);
            out[4 * x + 1] = premultiply(src[4 * x + 1], a);
            out[4 * x + 2] = premultiply(src[4 * x], a);
            out[4 * x + 3] = a;
        }
        return;
    case PixelLayout::RGB:
        for (int x = 0; x < n; ++x) {
            out[4 * x] = src[3 * x + 2];
            out[4 * x + 1] = src[3 * x + 1];
            out[4 * x + 2] = src[3 * x];
            out[4 * x + 3] = 255;
        }
        return;
    case PixelLayout::Gray:
        for (int x = 0; x < n; ++x) {
            out[4 * x] = out[4 * x + 1] = out[4 * x + 2] = src[x];
            out[4 * x + 3] = 255;
        }
        return;
    }
}

// Layouts without alpha receive the premultiplied colour as it stands, as if drawn over black:
// white at alpha 128 is stored as 128. The rows must not overlap here either.
void rowFromNative(std::uint8_t const* __restrict in, std::uint8_t* __restrict dst, PixelLayout layout, int width)
{
    int const n = width;
    switch (layout) {
    case PixelLayout::BGRAPremultiplied:
        std::memcpy(dst, in, std::size_t(n) * 4);
        return;
    case PixelLayout::BGRX:
        for (int x = 0; x < n; ++x) {
            dst[4 * x] = in[4 * x];
            dst[4 * x + 1] = in[4 * x + 1];
            dst[4 * x + 2] = in[4 * x + 2];
            dst[4 * x + 3] = 255;
        }
        return;
    case PixelLayout::RGBAPremultiplied:
        for (int x = 0; x < n; ++x) {
            dst[4 * x] = in[4 * x + 2];
            dst[4 * x + 1] = in[4 * x + 1];
            dst[4 * x + 2] = in[4 * x];
            dst[4 * x + 3] = in[4 * x + 3];
        }
        return;
    case PixelLayout::RGBX:
        for (int x = 0; x < n; ++x) {
            dst[4 * x] = in[4 * x + 2];
            dst[4 * x + 1] = in[4 * x + 1];
            dst[4 * x + 2] = in[4 * x];
            dst[4 * x + 3] = 255;
        }
        return;
    case PixelLayout::RGBAStraight:
        for (int x = 0; x < n; ++x) {
            std::uint8_t const a = in[4 * x + 3];
            // Pixels with alpha 0 come out as four zero bytes, whatever colour they had before
            // premultiplying.
            dst[4 * x] = unpremultiply(in[4 * x + 2], a);
            dst[4 * x + 1] = unpremultiply(in[4 * x + 1], a);
            dst[4 * x + 2] = unpremultiply(in[4 * x], a);
            dst[4 * x + 3] = a;
        }
        return;
    case PixelLayout::RGB:
        for (int x = 0; x < n; ++x) {
            dst[3 * x] = in[4 * x + 2];
            dst[3 * x + 1] = in[4 * x + 1];
            dst[3 * x + 2] = in[4 * x];
        }
        return;
    case PixelLayout::Gray:
        for (int x = 0; x < n; ++x)
            dst[x] = luma(in[4 * x + 2], in[4 * x + 1], in[4 * x]);
        return;
    }
}

void convertPixels(ConstPixelView src, PixelView dst)
{
    // Only the area common to both views is converted; pixels of dst beyond it keep their old
    // contents.
    int const width = std::min(src.width, dst.width);
    int const height = std::min(src.height, dst.height);
    // Also keeps negative sizes from the casts to size_t below.
    if (width <= 0 || height <= 0)
        return;
    // Equal layouts are copied byte for byte, which spares straight alpha the rounding loss of the
    // native form. Ignored bytes are copied too, not set to 255. Row padding is left alone, so the
    // strides may differ.
    if (src.layout == dst.layout) {
        std::size_t const bytes = std::size_t(width) * bytesPerPixel(src.layout);
        for (int y = 0; y < height; ++y)
            std::memmove(dst.row(y), src.row(y), bytes);
        return;
    }
    if (dst.layout == PixelLayout::BGRAPremultiplied) {
        for (int y = 0; y < height; ++y)
            rowToNative(src.row(y), src.layout, dst.row(y), width);
        return;
    }
    // Native to native was dealt with above, so dst is some other layout here.
    if (src.layout == PixelLayout::BGRAPremultiplied) {
        for (int y = 0; y < height; ++y)
            rowFromNative(src.row(y), dst.row(y), dst.layout, width);
        return;
    }
    // Neither side is native, so each row passes through one reused buffer. Straight alpha to RGB
    // is therefore premultiplied on the way and comes out darkened by its alpha.
    std::vector<std::uint8_t> native(std::size_t(width) * 4);
    for (int y = 0; y < height; ++y) {
        rowToNative(src.row(y), src.layout, native.data(), width);
        rowFromNative(native.data(), dst.row(y), dst.layout, width);
    }
}

} // namespace graphics
