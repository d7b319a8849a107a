// PNG through cairo's stream functions; the fast writer goes to libpng itself, since cairo
// takes no compression level.
#include "platform/graphics/PngCodec.h"

#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <string>

#include <cairo.h>
#include <png.h>

namespace graphics {

using foundation::Error;
using foundation::Result;

namespace {

struct ReadState {
    std::span<std::uint8_t const> data;
    std::size_t position = 0;
};

cairo_status_t readChunk(void* closure, unsigned char* out, unsigned int length)
{
    auto* s = static_cast<ReadState*>(closure);
    if (s->data.size() - s->position < length)
        return CAIRO_STATUS_READ_ERROR;
    std::memcpy(out, s->data.data() + s->position, length);
    s->position += length;
    return CAIRO_STATUS_SUCCESS;
}

std::uint32_t be32(std::span<std::uint8_t const> data, std::size_t at)
{
    return std::uint32_t(data[at]) << 24 | std::uint32_t(data[at + 1]) << 16 | std::uint32_t(data[at + 2]) << 8 | data[at + 3];
}

// The compressed bytes of the picture: the lengths of its IDAT chunks, as far as they are whole.
std::uint64_t compressedBytes(std::span<std::uint8_t const> data)
{
    std::uint64_t total = 0;
    std::size_t pos = 8;
    while (pos + 12 <= data.size()) {
        std::uint64_t const length = be32(data, pos);
        if (length > data.size() - pos - 12)
            break;
        if (std::memcmp(data.data() + pos + 4, "IDAT", 4) == 0)
            total += length;
        else if (std::memcmp(data.data() + pos + 4, "IEND", 4) == 0)
            break;
        pos += 12 + std::size_t(length);
    }
    return total;
}

// Deflate codes at most 258 bytes in one match of at least two bits and a bit: no stream expands
// more than about 1032 times.
constexpr std::uint64_t kMaxDeflateRatio = 1032;

cairo_status_t writeChunk(void* closure, unsigned char const* data, unsigned int length)
{
    auto* out = static_cast<std::vector<std::uint8_t>*>(closure);
    out->insert(out->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

void appendPng(png_structp png, png_bytep data, png_size_t length)
{
    auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

void flushPng(png_structp) { }

void pngError(png_structp png, png_const_charp message)
{
    auto* text = static_cast<std::string*>(png_get_error_ptr(png));
    if (text)
        *text = message ? message : "libpng error";
    png_longjmp(png, 1);
}

void pngWarning(png_structp, png_const_charp) { }

// The picture's rows as straight RGB or RGBA (RGB when every pixel is opaque, as cairo writes).
struct Rows {
    std::vector<std::uint8_t> bytes;
    std::size_t stride = 0;
    bool alpha = false;
};

Rows straightRows(Image const& image)
{
    int const width = image.width(), height = image.height();
    auto const source = image.pixels();
    std::vector<std::uint8_t> native(std::size_t(width) * 4 * height);
    bool opaque = true;
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = native.data() + std::size_t(y) * width * 4;
        rowToNative(source.row(y), source.layout, row, width);
        for (int x = 0; x < width && opaque; ++x)
            opaque = row[x * 4 + 3] == 255;
    }
    Rows rows;
    rows.alpha = !opaque;
    PixelLayout const layout = opaque ? PixelLayout::RGB : PixelLayout::RGBAStraight;
    rows.stride = std::size_t(width) * (opaque ? 3 : 4);
    rows.bytes.resize(rows.stride * height);
    for (int y = 0; y < height; ++y)
        rowFromNative(native.data() + std::size_t(y) * width * 4, rows.bytes.data() + rows.stride * y, layout, width);
    return rows;
}

Result<std::vector<std::uint8_t>> encodeFast(Image const& image)
{
    Rows const rows = straightRows(image);
    std::vector<std::uint8_t> out;
    std::string failure;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &failure, pngError, pngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_write_struct(&png, nullptr);
        return Error::make("png", 4, "cannot encode PNG: out of memory");
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return Error::make("png", 4, "cannot encode PNG: " + failure);
    }
    png_set_write_fn(png, &out, appendPng, flushPng);
    png_set_compression_level(png, 1);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_set_IHDR(png, info, png_uint_32(image.width()), png_uint_32(image.height()), 8,
        rows.alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
        PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < image.height(); ++y)
        png_write_row(png, rows.bytes.data() + rows.stride * y);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

} // namespace

bool PngCodec::looksLikePng(std::span<std::uint8_t const> data)
{
    static std::uint8_t const kSignature[8] = { 0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A };
    return data.size() >= 8 && std::memcmp(data.data(), kSignature, 8) == 0;
}

Result<std::shared_ptr<Image>> PngCodec::decode(std::span<std::uint8_t const> data, double scale)
{
    if (!looksLikePng(data))
        return Error::make("png", 1, data.empty() ? "cannot decode PNG: no data" : "cannot decode PNG: not a PNG stream");
    // The header chunk comes first: a few compressed bytes can fill gigabytes, so its size is
    // checked before any decoding (cairo's own limit is 32767 on a side), and so is whether the
    // compressed bytes can hold that many pixels at all.
    if (data.size() >= 33 && std::memcmp(data.data() + 12, "IHDR", 4) == 0) {
        std::uint64_t const width = be32(data, 16), height = be32(data, 20);
        std::string const claim = std::to_string(width) + " x " + std::to_string(height) + " pixels";
        if (width * height > std::uint64_t(Image::kMaxPixelCount))
            return Error::make("png", 2, "cannot decode PNG: " + claim + " are too many");
        int channels = 0;
        switch (data[25]) {
        case 0:
        case 3:
            channels = 1;
            break; // grey, palette
        case 2:
            channels = 3;
            break;
        case 4:
            channels = 2;
            break;
        case 6:
            channels = 4;
            break;
        }
        std::uint64_t const bitsPerPixel = std::uint64_t(channels) * data[24];
        std::uint64_t const pixelBytes = (width * bitsPerPixel + 7) / 8 * height;
        std::uint64_t const compressed = compressedBytes(data);
        if (bitsPerPixel > 0 && pixelBytes > (compressed + 64) * kMaxDeflateRatio)
            return Error::make("png", 2,
                "cannot decode PNG: " + claim + " cannot be coded in " + std::to_string(compressed) + " compressed bytes");
    }
    ReadState state { data };
    cairo_surface_t* surface = cairo_image_surface_create_from_png_stream(readChunk, &state);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        std::string message = std::string("cannot decode PNG: ") + cairo_status_to_string(cairo_surface_status(surface));
        cairo_surface_destroy(surface);
        return Error::make("png", 2, message);
    }
    cairo_surface_flush(surface);
    int const width = cairo_image_surface_get_width(surface);
    int const height = cairo_image_surface_get_height(surface);
    std::size_t const stride = std::size_t(cairo_image_surface_get_stride(surface));
    PixelLayout const layout = cairo_image_surface_get_format(surface) == CAIRO_FORMAT_RGB24 ? PixelLayout::BGRX
                                                                                             : PixelLayout::BGRAPremultiplied;
    // The picture keeps the surface's pixels rather than a copy: a large one is held once.
    std::uint8_t* const pixels = cairo_image_surface_get_data(surface);
    std::shared_ptr<void> owner(surface, [](void* s) { cairo_surface_destroy(static_cast<cairo_surface_t*>(s)); });
    auto image = Image::wrap(std::move(owner), pixels, width, height, stride, layout, scale);
    if (!image)
        return Error::make("png", 2, "cannot decode PNG: the decoded surface is unusable");
    return image;
}

Result<std::vector<std::uint8_t>> PngCodec::encode(Image const& image, PngCompression compression)
{
    if (image.width() <= 0 || image.height() <= 0)
        return Error::make("png", 3, "cannot encode PNG: empty picture");
    if (compression == PngCompression::Fast)
        return encodeFast(image);
    cairo_surface_t* surface = image.makeCairoSurface();
    if (!surface)
        return Error::make("png", 3,
            "cannot encode PNG: a picture of " + std::to_string(image.width()) + " x " + std::to_string(image.height())
                + " pixels is too large to draw");
    std::vector<std::uint8_t> out;
    cairo_status_t const status = cairo_surface_write_to_png_stream(surface, writeChunk, &out);
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS)
        return Error::make("png", 4, std::string("cannot encode PNG: ") + cairo_status_to_string(status));
    return out;
}

} // namespace graphics
