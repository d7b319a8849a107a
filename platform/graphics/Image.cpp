// Images: construction over raw bytes, decoding, bundle lookup and the cairo view of the pixels.
#include "platform/graphics/Image.h"

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>

#include <cairo.h>

#include "platform/foundation/AppPaths.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Thread.h"
#include "platform/foundation/WorkerPool.h"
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

namespace {

// The bundle pictures by file name ("Button.png") and screen scale. An entry is claimed by the
// first thread to ask for it and decoded outside the lock; whoever asks meanwhile waits for it.
// A picture that fails to decode is not kept: the next ask tries again (as a bundle read may
// fail for a moment). Never destroyed: a prefetch may still run while the process ends.
struct NamedCache {
    struct Entry {
        bool ready = false;
        std::shared_ptr<Image> image;
    };
    std::mutex mutex;
    std::condition_variable decoded;
    std::map<std::pair<std::string, double>, std::shared_ptr<Entry>> entries; // guarded by mutex
    std::set<std::string> loggedMissing;                                      // guarded by mutex

    static NamedCache& shared()
    {
        static NamedCache* cache = new NamedCache;
        return *cache;
    }
};

// "Name" or "Name.png" as the bundle's base name and type.
std::pair<std::string, std::string> splitName(std::string const& name)
{
    std::string type = foundation::pathExtension(name);
    if (type.empty())
        return { name, "png" };
    return { name.substr(0, name.size() - type.size() - 1), type };
}

// The picture's file: "Name@2x" with scale 2 on a scale-2 screen when present, else "Name".
struct BundleFile {
    std::string path;
    double scale = 1;
};

BundleFile bundleFile(std::string const& base, std::string const& type, double screenScale)
{
    if (screenScale >= 2) {
        if (std::string path = foundation::AppPaths::pathForResource(base + "@2x", type); !path.empty())
            return { std::move(path), 2 };
    }
    return { foundation::AppPaths::pathForResource(base, type), 1 };
}

// Decodes the picture; on failure the reason goes to `failure`.
std::shared_ptr<Image> decodeBundleFile(std::string const& name, std::string const& base, std::string const& type,
    BundleFile file, std::string* failure)
{
    if (file.scale == 2) {
        if (auto image = Image::fromFile(file.path, 2); image.has_value())
            return image.value();
        // A broken @2x picture falls back on the plain one.
        file = { foundation::AppPaths::pathForResource(base, type), 1 };
    }
    if (file.path.empty()) {
        *failure = "no image named \"" + name + "\" in the bundle";
        return nullptr;
    }
    auto decoded = Image::fromFile(file.path, 1);
    if (decoded.has_value())
        return decoded.value();
    *failure = "cannot load image \"" + name + "\": " + decoded.error().message;
    return nullptr;
}

// Claims the entry, or returns the one already there.
std::pair<std::shared_ptr<NamedCache::Entry>, bool> claim(NamedCache& cache, std::pair<std::string, double> const& key)
{
    auto& slot = cache.entries[key];
    if (slot)
        return { slot, false };
    slot = std::make_shared<NamedCache::Entry>();
    return { slot, true };
}

// Publishes a claimed entry's picture (a failure is dropped) and wakes whoever waits for it.
void publish(NamedCache& cache, std::pair<std::string, double> const& key, std::shared_ptr<NamedCache::Entry> const& entry,
    std::shared_ptr<Image> image)
{
    {
        std::lock_guard lock(cache.mutex);
        entry->image = std::move(image);
        entry->ready = true;
        if (!entry->image) {
            if (auto it = cache.entries.find(key); it != cache.entries.end() && it->second == entry)
                cache.entries.erase(it);
        }
    }
    cache.decoded.notify_all();
}

} // namespace

std::shared_ptr<Image> Image::named(std::string const& name, double screenScale)
{
    auto& cache = NamedCache::shared();
    auto const [base, type] = splitName(name);
    auto const key = std::make_pair(base + "." + type, screenScale);

    std::shared_ptr<NamedCache::Entry> entry;
    {
        std::unique_lock lock(cache.mutex);
        for (;;) {
            auto [found, claimed] = claim(cache, key);
            if (claimed) {
                entry = std::move(found);
                break;
            }
            cache.decoded.wait(lock, [&] { return found->ready; });
            if (found->image)
                return found->image;
            // Its decode failed and was dropped: this ask tries again.
        }
    }
    std::string failure;
    std::shared_ptr<Image> image;
    try {
        image = decodeBundleFile(name, base, type, bundleFile(base, type, screenScale), &failure);
    } catch (...) {
        // Whoever waits for this picture is let go before the error goes up.
        publish(cache, key, entry, nullptr);
        throw;
    }
    if (!image) {
        std::lock_guard lock(cache.mutex);
        if (cache.loggedMissing.insert(name).second)
            foundation::log(failure);
    }
    publish(cache, key, entry, image);
    return image;
}

void Image::prefetchNamed(std::vector<std::string> const& names, double screenScale)
{
    auto& cache = NamedCache::shared();
    struct Job {
        std::string name, base, type;
        std::pair<std::string, double> key;
        std::shared_ptr<NamedCache::Entry> entry;
        BundleFile file;
    };
    auto jobs = std::make_shared<std::vector<Job>>();
    // Claimed now, so that an ask from here on waits for the prefetch rather than decoding twice;
    // the files are looked up here too, the helper only reads and decodes.
    for (auto const& name : names) {
        auto [base, type] = splitName(name);
        auto key = std::make_pair(base + "." + type, screenScale);
        std::shared_ptr<NamedCache::Entry> entry;
        {
            std::lock_guard lock(cache.mutex);
            auto [found, claimed] = claim(cache, key);
            if (!claimed)
                continue;
            entry = std::move(found);
        }
        auto file = bundleFile(base, type, screenScale);
        jobs->push_back({ name, std::move(base), std::move(type), std::move(key), std::move(entry), std::move(file) });
    }
    if (jobs->empty())
        return;
    auto decodeAll = [jobs] {
        auto& cache = NamedCache::shared();
        foundation::WorkerPool::shared().run(int(jobs->size()), [&](int i) {
            auto& job = (*jobs)[std::size_t(i)];
            // A failure is not logged here: the ask that comes for it tries again and says why.
            std::string failure;
            std::shared_ptr<Image> image;
            try {
                image = decodeBundleFile(job.name, job.base, job.type, job.file, &failure);
            } catch (...) {
                // Out of memory, say: the ask that comes for it tries again.
            }
            publish(cache, job.key, job.entry, std::move(image));
        });
    };
    // The pool's threads are made here: a thread started while another one loads a library (the
    // GL driver, early in the launch) waits for that load to finish.
    foundation::WorkerPool::shared();
    try {
        foundation::startDetachedThread("quillo-pictures", 1.0, decodeAll);
    } catch (std::system_error const&) {
        // No thread to spare: the claims are given up, each ask decodes its own.
        for (auto& job : *jobs)
            publish(cache, job.key, job.entry, nullptr);
    }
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
