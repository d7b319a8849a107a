// Images: construction over raw bytes, decoding, bundle lookup and the cairo view of the pixels.
#include "platform/graphics/Image.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>

#include <cairo.h>

#include "platform/foundation/AppPaths.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/graphics/JpegCodec.h"
#include "platform/graphics/PngCodec.h"

namespace graphics {

using foundation::Error;
using foundation::Result;

ImageOrientation orientationFromExif(int exif)
{
    switch (exif) {
    case 3:
        return ImageOrientation::Down;
    case 8:
        return ImageOrientation::Left;
    case 6:
        return ImageOrientation::Right;
    case 2:
        return ImageOrientation::UpMirrored;
    case 4:
        return ImageOrientation::DownMirrored;
    case 5:
        return ImageOrientation::LeftMirrored;
    case 7:
        return ImageOrientation::RightMirrored;
    default:
        return ImageOrientation::Up;
    }
}

int exifFromOrientation(ImageOrientation orientation)
{
    static int const kExif[8] = { 1, 3, 8, 6, 2, 4, 5, 7 };
    int const i = int(orientation);
    return i >= 0 && i < 8 ? kExif[i] : 1;
}

bool isSideways(ImageOrientation o)
{
    return o == ImageOrientation::Left || o == ImageOrientation::Right || o == ImageOrientation::LeftMirrored
        || o == ImageOrientation::RightMirrored;
}

Image::Image(std::shared_ptr<void> owner, std::uint8_t* data, int width, int height, std::size_t bytesPerRow, PixelLayout layout,
    double scale, ImageOrientation orientation)
    : m_owner(std::move(owner))
    , m_data(data)
    , m_width(width)
    , m_height(height)
    , m_bytesPerRow(bytesPerRow)
    , m_layout(layout)
    , m_scale(scale > 0 ? scale : 1)
    , m_orientation(orientation)
{
}

namespace {

// The bytes rows of `bytesPerRow` span up to the end of the last row's pixels; nothing when the
// size is negative, a row is shorter than its pixels or the span does not fit in memory.
std::optional<std::size_t> spanOf(int width, int height, std::size_t bytesPerRow, PixelLayout layout)
{
    if (width < 0 || height < 0)
        return std::nullopt;
    std::size_t const rowBytes = std::size_t(width) * std::size_t(bytesPerPixel(layout));
    if (bytesPerRow < rowBytes)
        return std::nullopt;
    if (width == 0 || height == 0)
        return 0;
    if (bytesPerRow > (PTRDIFF_MAX - rowBytes) / std::size_t(height))
        return std::nullopt;
    return bytesPerRow * std::size_t(height - 1) + rowBytes;
}

} // namespace

std::shared_ptr<Image> Image::wrap(std::shared_ptr<void> owner, std::uint8_t* data, int width, int height,
    std::size_t bytesPerRow, PixelLayout layout, double scale, ImageOrientation orientation)
{
    if (!spanOf(width, height, bytesPerRow, layout))
        return nullptr;
    return std::make_shared<Image>(std::move(owner), data, width, height, bytesPerRow, layout, scale, orientation);
}

std::shared_ptr<Image> Image::adopt(std::vector<std::uint8_t> pixels, int width, int height, std::size_t bytesPerRow,
    PixelLayout layout, double scale, ImageOrientation orientation)
{
    auto span = spanOf(width, height, bytesPerRow, layout);
    if (!span || *span > pixels.size())
        return nullptr;
    auto owner = std::make_shared<std::vector<std::uint8_t>>(std::move(pixels));
    std::uint8_t* data = owner->data();
    return wrap(std::move(owner), data, width, height, bytesPerRow, layout, scale, orientation);
}

std::shared_ptr<Image> Image::copy(std::uint8_t const* data, int width, int height, std::size_t bytesPerRow, PixelLayout layout,
    double scale, ImageOrientation orientation)
{
    if (!spanOf(width, height, bytesPerRow, layout))
        return nullptr;
    std::size_t const rowBytes = std::size_t(width) * bytesPerPixel(layout);
    std::vector<std::uint8_t> pixels(rowBytes * std::size_t(height));
    convertPixels({ data, width, height, bytesPerRow, layout }, { pixels.data(), width, height, rowBytes, layout });
    return adopt(std::move(pixels), width, height, rowBytes, layout, scale, orientation);
}

std::shared_ptr<Image> Image::withOrientation(ImageOrientation orientation, double scale) const
{
    return std::make_shared<Image>(m_owner, m_data, m_width, m_height, m_bytesPerRow, m_layout, scale, orientation);
}

Result<std::shared_ptr<Image>> Image::fromData(std::span<std::uint8_t const> data, double scale)
{
    if (PngCodec::looksLikePng(data))
        return PngCodec::decode(data, scale);
    if (data.empty())
        return Error::make("image", 1, "cannot decode image: no data");
    // Anything else goes to the JPEG decoder, whose message names the fault.
    return JpegCodec::decode(data, scale);
}

Result<std::shared_ptr<Image>> Image::fromFile(std::string const& path, double scale)
{
    auto bytes = foundation::readFile(path);
    if (!bytes.has_value())
        return bytes.release_error();
    auto image = fromData(bytes.value(), scale);
    if (!image.has_value()) {
        Error e = image.release_error();
        e.message += " (\"" + path + "\")";
        return e;
    }
    return image;
}

std::shared_ptr<Image> Image::named(std::string const& name, double screenScale)
{
    static std::mutex s_mutex;
    static std::map<std::pair<std::string, double>, std::shared_ptr<Image>> s_cache; // guarded by s_mutex
    static std::set<std::string> s_loggedMissing;                                    // guarded by s_mutex

    std::string base = name;
    std::string type = foundation::pathExtension(name);
    if (type.empty())
        type = "png";
    else
        base = name.substr(0, name.size() - type.size() - 1);

    std::lock_guard lock(s_mutex);
    auto key = std::make_pair(name, screenScale);
    if (auto it = s_cache.find(key); it != s_cache.end())
        return it->second;

    std::shared_ptr<Image> image;
    if (screenScale >= 2) {
        std::string const path = foundation::AppPaths::pathForResource(base + "@2x", type);
        if (!path.empty())
            image = fromFile(path, 2).value_or(nullptr);
    }
    if (!image) {
        std::string const path = foundation::AppPaths::pathForResource(base, type);
        if (!path.empty()) {
            auto decoded = fromFile(path, 1);
            if (decoded.has_value())
                image = decoded.value();
            else if (s_loggedMissing.insert(name).second)
                foundation::log("cannot load image \"" + name + "\": " + decoded.error().message);
        } else if (s_loggedMissing.insert(name).second) {
            foundation::log("no image named \"" + name + "\" in the bundle");
        }
    }
    if (image)
        s_cache[key] = image;
    return image;
}

geometry::Size Image::size() const
{
    double w = m_width / m_scale, h = m_height / m_scale;
    if (isSideways(m_orientation))
        std::swap(w, h);
    return { w, h };
}

cairo_surface_t* Image::makeCairoSurface() const
{
    if ((m_layout == PixelLayout::BGRAPremultiplied || m_layout == PixelLayout::BGRX) && m_bytesPerRow % 4 == 0
        && m_bytesPerRow >= std::size_t(m_width) * 4) {
        cairo_format_t const format = m_layout == PixelLayout::BGRX ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32;
        cairo_surface_t* surface = cairo_image_surface_create_for_data(m_data, format, m_width, m_height, int(m_bytesPerRow));
        if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS)
            return surface;
        cairo_surface_destroy(surface);
    }
    cairo_format_t const format = hasAlpha(m_layout) ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24;
    cairo_surface_t* surface = cairo_image_surface_create(format, m_width, m_height);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        // An error surface would put whatever context draws it into an error state for good.
        cairo_surface_destroy(surface);
        return nullptr;
    }
    cairo_surface_flush(surface);
    PixelView native { cairo_image_surface_get_data(surface), m_width, m_height,
        std::size_t(cairo_image_surface_get_stride(surface)), PixelLayout::BGRAPremultiplied };
    convertPixels(pixels(), native);
    cairo_surface_mark_dirty(surface);
    return surface;
}

} // namespace graphics
