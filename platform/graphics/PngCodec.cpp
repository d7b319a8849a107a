// PNG through cairo's stream functions.
#include "platform/graphics/PngCodec.h"

#include <cstdint>
#include <cstring>
#include <string>

#include <cairo.h>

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

cairo_status_t writeChunk(void* closure, unsigned char const* data, unsigned int length)
{
    auto* out = static_cast<std::vector<std::uint8_t>*>(closure);
    out->insert(out->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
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
    // checked before any decoding (cairo's own limit is 32767 on a side).
    if (data.size() >= 24 && std::memcmp(data.data() + 12, "IHDR", 4) == 0) {
        auto be32 = [&](std::size_t at) {
            return std::uint32_t(data[at]) << 24 | std::uint32_t(data[at + 1]) << 16 | std::uint32_t(data[at + 2]) << 8 | data[at + 3];
        };
        std::uint64_t const width = be32(16), height = be32(20);
        if (width * height > std::uint64_t(Image::kMaxPixelCount))
            return Error::make("png", 2, "cannot decode PNG: " + std::to_string(width) + " x " + std::to_string(height) + " pixels are too many");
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
    PixelLayout const layout = cairo_image_surface_get_format(surface) == CAIRO_FORMAT_RGB24 ? PixelLayout::BGRX : PixelLayout::BGRAPremultiplied;
    auto image = Image::copy(cairo_image_surface_get_data(surface), width, height, stride, layout, scale);
    cairo_surface_destroy(surface);
    return image;
}

Result<std::vector<std::uint8_t>> PngCodec::encode(Image const& image)
{
    if (image.width() <= 0 || image.height() <= 0)
        return Error::make("png", 3, "cannot encode PNG: empty picture");
    cairo_surface_t* surface = image.makeCairoSurface();
    if (!surface)
        return Error::make("png", 3, "cannot encode PNG: a picture of " + std::to_string(image.width()) + " x "
                + std::to_string(image.height()) + " pixels is too large to draw");
    std::vector<std::uint8_t> out;
    cairo_status_t const status = cairo_surface_write_to_png_stream(surface, writeChunk, &out);
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS)
        return Error::make("png", 4, std::string("cannot encode PNG: ") + cairo_status_to_string(status));
    return out;
}

} // namespace graphics
