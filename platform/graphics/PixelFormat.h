// Byte layouts of raw pixel buffers and the conversion passes between them. Cairo draws in its
// native ARGB32 (premultiplied, native-endian: B, G, R, A bytes on x86); every other layout goes
// through the passes here, written once so that a byte round trip pins them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace graphics {

enum class PixelLayout : std::uint8_t {
    RGBAPremultiplied, // R, G, B, A with colour multiplied by alpha
    RGBX,              // R, G, B and an ignored byte
    BGRAPremultiplied, // B, G, R, A premultiplied: cairo's ARGB32 on little-endian
    BGRX,              // B, G, R and an ignored byte: cairo's RGB24 on little-endian
    RGBAStraight,      // R, G, B, A with alpha not multiplied in
    RGB,               // R, G, B, 24 bits per pixel
    Gray,              // one byte per pixel
};

enum class ColorSpace : std::uint8_t { RGB, Gray };

// Where the alpha byte sits and whether colour is multiplied by it (the platform's alpha info).
enum class AlphaInfo : std::uint8_t { None, PremultipliedLast, PremultipliedFirst, Last, NoneSkipLast, NoneSkipFirst };

// Default: bytes in the order the layout names them. Little32: 32-bit words in little-endian,
// so "first" alpha (A, R, G, B words) lies last in memory (B, G, R, A bytes).
enum class ByteOrder : std::uint8_t { Default, Little32 };

int bytesPerPixel(PixelLayout);
ColorSpace colorSpaceOf(PixelLayout);
AlphaInfo alphaInfoOf(PixelLayout);
ByteOrder byteOrderOf(PixelLayout);
bool hasAlpha(PixelLayout);

struct ConstPixelView {
    std::uint8_t const* data = nullptr;
    int width = 0;
    int height = 0;
    std::size_t stride = 0; // bytes per row
    PixelLayout layout = PixelLayout::BGRAPremultiplied;
    std::uint8_t const* row(int y) const { return data + std::size_t(y) * stride; }
};

struct PixelView {
    std::uint8_t* data = nullptr;
    int width = 0;
    int height = 0;
    std::size_t stride = 0;
    PixelLayout layout = PixelLayout::BGRAPremultiplied;
    std::uint8_t* row(int y) const { return data + std::size_t(y) * stride; }
    operator ConstPixelView() const { return { data, width, height, stride, layout }; }
};

// Converts every pixel of src into dst (same width and height). Colour goes through the native
// premultiplied form: straight alpha is premultiplied on the way in and divided out on the way
// out; grey is written as Rec. 601 luma and read back into all three channels; layouts without
// alpha read as opaque and write 255 into an ignored byte.
void convertPixels(ConstPixelView src, PixelView dst);

// One row of `width` pixels into and out of native B, G, R, A premultiplied bytes.
void rowToNative(std::uint8_t const* src, PixelLayout, std::uint8_t* native, int width);
void rowFromNative(std::uint8_t const* native, std::uint8_t* dst, PixelLayout, int width);

} // namespace graphics
