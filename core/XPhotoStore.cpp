// The photo store of X: where a shot's original and its derived files lie, the write-behind
// slot, previews and thumbnails (made again when missing), the square-thumbnail cache, copies
// and moves, the kept original of an edited photograph, and the cleaning of unnamed files.
#include "core/PreviewThreads.h"
#include "core/X.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>

#include <glib.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "core/persistence/DBFolder.h"
#include "core/persistence/DBImage.h"
#include "platform/foundation/AppPaths.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/WorkerPool.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/JpegCodec.h"
#include "platform/media/MovieInfo.h"

namespace core {

using core::persistence::DBFolder;
using core::persistence::DBImage;
using foundation::AppPaths;
using foundation::Bytes;
using foundation::fileExists;
using foundation::joinPath;
using foundation::log;
using foundation::Value;
using geometry::Rect;
using graphics::GraphicsContext;
using graphics::Image;
using graphics::PixelLayout;

// One flag for the whole process, so only one generation runs at a time across all X objects. A
// caller that finds it set returns at once: nothing is queued, and its previews are not made by
// that call.
std::atomic<bool> X::s_generatingPreviews { false };

namespace {
// Read by writePreviews just before the three chains start, so a change takes effect from the next
// picture on and never splits one that is under way.
std::atomic<bool> s_previewThreads { true };
} // namespace

void setPreviewsUseThreads(bool threads) { s_previewThreads = threads; }

namespace {

// An entry limit, not a byte limit. On reaching it getSmallSquareCached drops the whole map and
// lets it fill again, so there is no order of use to keep.
constexpr std::size_t kSquareCacheLimit = 500;
// Upper bound of the loop in removeVersions, which looks at numbers 0 to 99 at most.
constexpr int kMaxVersions = 100;
constexpr double kPreviewQuality = 0.8;
constexpr double kSquareQuality = 0.9;
// Stands for the folder with the empty name, which would otherwise give no path component of its
// own below Documents.
constexpr char const* kEmptyFolderDirectory = "''";

// A NUL inside a name would cut the log line short wherever it is handled as a C string, so it is
// written as the two characters \0. Other bytes pass unchanged.
std::string printable(std::string_view name)
{
    std::string out;
    for (char c : name) {
        if (c == '\0')
            out += "\\0";
        else
            out += c;
    }
    return out;
}

// A folder name as its directory's name: empty maps to "''"; nothing for a name that is not
// one path component.
std::optional<std::string> folderComponent(std::string_view folder)
{
    if (folder.empty())
        return std::string(kEmptyFolderDirectory);
    if (!foundation::isSafePathComponent(folder)) {
        log("refused folder name \"" + printable(folder) + "\": not a single path component");
        return std::nullopt;
    }
    return std::string(folder);
}

std::optional<std::string> shotComponent(std::string_view shot)
{
    if (!foundation::isSafePathComponent(shot)) {
        log("refused shot name \"" + printable(shot) + "\": not a single path component");
        return std::nullopt;
    }
    return std::string(shot);
}

std::string documentsDirectory() { return AppPaths::shared().documentsDirectory(); }
std::string cachesDirectory() { return AppPaths::shared().cachesDirectory(); }

// Documents/<folder>, or "" when the name is refused.
std::string folderDirectory(std::string_view folder)
{
    // A refused name becomes "" rather than a path, so callers have to test for empty before
    // touching the disk; joining a file name to "" would point somewhere else.
    auto component = folderComponent(folder);
    return component ? joinPath(documentsDirectory(), *component) : std::string();
}

// Caches/<name> for a name used unchanged (metadata, kept original), or "".
std::string shotCacheDirectory(std::string_view shot)
{
    // The name goes in as given, without cacheNameFor. For a movie, callers that want the
    // directory of its previews must map the name first: "a.mov" and "a.jpg" are two different
    // directories.
    auto component = shotComponent(shot);
    return component ? joinPath(cachesDirectory(), *component) : std::string();
}

bool isDirectory(std::string const& path)
{
    bool directory = false;
    return !path.empty() && fileExists(path, &directory) && directory;
}

// An unreadable or absent file and an empty one both give 0, so a caller comparing two sizes must
// treat 0 as "unknown" and not as proof of anything.
std::int64_t sizeOrZero(std::string const& path)
{
    auto size = foundation::fileSize(path);
    return size.has_value() ? static_cast<std::int64_t>(size.value()) : 0;
}

// Usable for clean-up on failure paths: an empty or absent path is no error, and a removal that
// fails is only logged, so the caller's own result stands.
void removeIfPresent(std::string const& path)
{
    if (path.empty() || !fileExists(path))
        return;
    if (auto removed = foundation::removeItem(path); !removed.has_value())
        log("cannot remove \"" + path + "\": " + removed.error().message);
}

// A directory opens for reading as well as a file does: only an empty path is "nothing there".
void createFolderWhenMissing(std::string const& path)
{
    if (fileExists(path))
        return;
    // Only the last component is created. The parent has to exist already, and a missing one shows
    // up as a logged error instead of a new tree in an unexpected place.
    if (auto made = foundation::createDirectory(path, foundation::Intermediates::No); !made.has_value())
        log("cannot create the folder \"" + path + "\": " + made.error().message);
}

// Copies a file or a directory to a path where nothing is; a copy that fails part way (a full
// disk) is taken away again, so the target is whole or absent.
bool copyWhole(std::string const& from, std::string const& to, std::string_view what)
{
    // This test is also what makes the clean-up below allowed: since nothing was at the target
    // before, whatever lies there after a failed copy was put there by this call and may be
    // deleted.
    if (fileExists(to)) {
        log("cannot copy " + std::string(what) + " \"" + from + "\": \"" + to + "\" exists");
        return false;
    }
    if (auto copied = foundation::copyItem(from, to); !copied.has_value()) {
        log("cannot copy " + std::string(what) + " \"" + from + "\": " + copied.error().message);
        removeIfPresent(to);
        return false;
    }
    return true;
}

// A large shrink first goes through an area average of the stored pixels to about the drawn
// size (several times faster than cairo's filter over a whole photograph, and as good); the
// drawing then only turns and places it. Null when no shrink is worth it: less than
// `minimumFactor` on either side.
std::shared_ptr<Image> shrunkForDrawing(Image const& image, Rect const& rect, int minimumFactor = 2)
{
    // The rect is in the upright picture's terms while the pixels are stored unturned, so for a
    // sideways picture width and height change places. Drawn at 360 x 480 with scale 1, a sideways
    // photograph of 4000 x 3000 stored pixels gets a target of 480 x 360.
    bool const sideways = graphics::isSideways(image.imageOrientation());
    double const scale = image.scale();
    int const targetW = static_cast<int>(std::lround((sideways ? rect.height() : rect.width()) * scale));
    int const targetH = static_cast<int>(std::lround((sideways ? rect.width() : rect.height()) * scale));
    // With the default factor 2, a 900 pixel wide source and a 480 pixel target give 960 > 900 and
    // no shrink; the caller then draws the picture directly. Factor 1 accepts any target no larger
    // than the source.
    if (targetW < 1 || targetH < 1 || targetW * minimumFactor > image.width() || targetH * minimumFactor > image.height())
        return nullptr;
    int const channels = graphics::bytesPerPixel(image.layout());
    // The matrix below is typed by channel count with 8 bits each, so only layouts of 1, 3 or 4
    // bytes per pixel are taken; others are left to the drawing.
    if (channels != 1 && channels != 3 && channels != 4)
        return nullptr;
    int const type = CV_8UC(channels);
    // Wraps the picture's own pixels without copying. The const_cast is there because cv::Mat
    // takes a plain pointer; this matrix is only ever a resize source, so the picture is not
    // written to, and it must outlive the call.
    cv::Mat source(image.height(), image.width(), type, const_cast<std::uint8_t*>(image.bytes()), image.bytesPerRow());
    // Halving is the area average's fast path (whole pixels, four to one); the rest of a large
    // shrink then runs on a quarter of the pixels.
    while (source.cols % 2 == 0 && source.rows % 2 == 0 && source.cols >= 3 * targetW && source.rows >= 3 * targetH) {
        // A fresh matrix each round, because source may still refer to the picture's own memory.
        // For 4000 x 3000 to 480 x 360 the rounds give 2000 x 1500 and 1000 x 750, and stop there
        // since 1000 < 3 * 480.
        cv::Mat half;
        cv::resize(source, half, { source.cols / 2, source.rows / 2 }, 0, 0, cv::INTER_AREA);
        source = half;
    }
    std::vector<std::uint8_t> pixels(std::size_t(targetW) * std::size_t(targetH) * std::size_t(channels));
    // Size and type match what the resize asks for, so OpenCV keeps this buffer and the result
    // lands in pixels. A mismatch would make it allocate its own memory and leave pixels at zero.
    cv::Mat target(targetH, targetW, type, pixels.data());
    // Under half, each target pixel spans less than two source pixels: a bilinear blend is
    // within a hair of the area average and several times cheaper than its uneven-ratio path.
    bool const gentle = source.cols < 2 * targetW && source.rows < 2 * targetH;
    cv::resize(source, target, { targetW, targetH }, 0, 0, gentle ? cv::INTER_LINEAR : cv::INTER_AREA);
    // Scale and orientation are carried over because the pixels are still unturned; the later
    // drawing turns them as it would the original. Rows are packed, hence a stride of exactly
    // width times channels.
    return Image::adopt(std::move(pixels), targetW, targetH, std::size_t(targetW) * std::size_t(channels), image.layout(), scale,
        image.imageOrientation());
}

// The picture drawn into a new opaque width x height bitmap at `rect`, with high-quality
// interpolation; null (logged) when no bitmap can be made. `minimumShrink` as for shrunkForDrawing.
std::shared_ptr<Image> drawInto(Image const& image, int width, int height, Rect const& rect, int minimumShrink = 2)
{
    // Sizes are raised to at least 1, since the truncating ratio arithmetic of the callers can
    // give 0 for a very long and narrow picture.
    auto context = GraphicsContext::createBitmap(nullptr, std::max(width, 1), std::max(height, 1), 0, PixelLayout::BGRX);
    if (!context.has_value()) {
        log("cannot draw a preview: " + context.error().message);
        return nullptr;
    }
    context.value()->setInterpolationQuality(graphics::InterpolationQuality::High);
    auto shrunk = shrunkForDrawing(image, rect, minimumShrink);
    // The rect stays the same whether the shrunken copy or the picture itself is drawn, because it
    // places the upright result; only the number of source pixels differs.
    if (!context.value()->drawImage(shrunk ? *shrunk : image, rect)) {
        log("cannot draw a preview of a picture of " + std::to_string(image.width()) + " x " + std::to_string(image.height())
            + " pixels");
        return nullptr;
    }
    return context.value()->makeImage();
}

// Fills the whole bitmap, so the caller must pass a size that already has the picture's
// proportions, or the result is stretched. Sizes are clamped here as well, so that the rect and
// the bitmap agree.
std::shared_ptr<Image> drawScaled(Image const& image, int width, int height, int minimumShrink = 2)
{
    width = std::max(width, 1);
    height = std::max(height, 1);
    return drawInto(image, width, height, { 0, 0, double(width), double(height) }, minimumShrink);
}

// The size of "preview.jpg" for a picture of w x h points: long side at most L, never enlarged.
std::pair<int, int> previewSizeFor(int w, int h, bool retina)
{
    // Callers rule out zero or negative sizes first, since h is a divisor here and r is one below.
    float const r = float(w) / float(h);
    int const L = retina ? 960 : 480;
    if (r <= 1) {
        int const previewH = std::min(h, L);
        // Truncated, not rounded. A 600 x 1200 picture on retina has r = 0.5 and gives 480 x 960;
        // one of 1 x 1000 gives a width of 0, which the callers raise to 1.
        return { static_cast<int>(float(previewH) * r), previewH };
    }
    int const previewW = std::min(w, L);
    // A 1000 x 500 picture without retina has r = 2 and gives 480 x 240; one of 300 x 150 stays
    // 300 x 150, because the minimum keeps the smaller width.
    return { previewW, static_cast<int>(float(previewW) / r) };
}

std::shared_ptr<Image> readImageFile(std::string const& path)
{
    // A missing file is an ordinary answer here and is not logged, while a file that is there but
    // cannot be decoded is. Callers see null in both cases.
    if (path.empty() || !fileExists(path))
        return nullptr;
    auto image = Image::fromFile(path);
    if (!image.has_value()) {
        log("cannot read the picture \"" + path + "\": " + image.error().message);
        return nullptr;
    }
    return image.value();
}

// The frame's pixels are not turned; the rotation becomes an orientation that drawing applies
// later. Only the exact values 90, 180 and 270 count, and anything else, such as 45 or -90, is
// taken as upright.
graphics::ImageOrientation orientationForRotation(int clockwiseDegrees)
{
    switch (clockwiseDegrees) {
    case 90:
        return graphics::ImageOrientation::Right;
    case 180:
        return graphics::ImageOrientation::Down;
    case 270:
        return graphics::ImageOrientation::Left;
    default:
        return graphics::ImageOrientation::Up;
    }
}

std::string replacingExtension(std::string const& name, std::string_view extension)
{
    // A dot in first place is part of the name and not the start of an extension: "a.mov" becomes
    // "a.jpg", ".mov" becomes ".mov.jpg", and "a" becomes "a.jpg".
    auto dot = name.rfind('.');
    auto stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    return stem + "." + std::string(extension);
}

// Clears a flag when the scope ends, on every path out.
struct FlagReset {
    // Create it only after the flag has been won with exchange. Built earlier, it would clear the
    // flag of another caller that is still generating.
    std::atomic<bool>& flag;
    ~FlagReset() { flag = false; }
};

} // namespace

// A movie's previews are JPEGs and lie under the name with a jpg extension, so "a.mov" is looked
// up as "a.jpg". Names with another extension come back unchanged, which makes a second mapping
// harmless.
std::string X::cacheNameFor(std::string const& shotName)
{
    if (foundation::pathExtension(shotName) == "mov")
        return replacingExtension(shotName, "jpg");
    return shotName;
}

// -- Paths and originals. ---------------------------------------------------------------------

std::string X::getPathToOriginalImage(std::string const& shotName, std::string const& folderName) const
{
    auto folder = folderDirectory(folderName);
    auto shot = shotComponent(shotName);
    // Either name being refused gives "" for the whole path. The methods that read, copy, move or
    // revert an original rely on this and stop on an empty path.
    if (folder.empty() || !shot)
        return {};
    return joinPath(folder, *shot);
}

std::string X::getPathToOriginalImageWithDBImage(DBImage const& image) const
{
    auto name = image.imgName();
    auto folder = image.imgFolder();
    if (!name || !folder)
        return {};
    // A folder record without a name is treated like one with the empty name and so leads to the
    // "''" directory. An image without a name or without a folder has no path at all.
    return getPathToOriginalImage(*name, folder->folName().value_or(""));
}

std::shared_ptr<Image> X::getOriginalImage(std::string const& shotName, std::string const& folderName) const
{
    return readImageFile(getPathToOriginalImage(shotName, folderName));
}

std::shared_ptr<Image> X::getOriginalImageWithDBImage(DBImage const& image) const
{
    return readImageFile(getPathToOriginalImageWithDBImage(image));
}

std::shared_ptr<Image> X::getOriginalImage(std::string const& shotName) const
{
    // Looks by name alone and takes the first record, so the folder comes from the database and
    // not from the caller.
    auto record = DBImage::findFirstByCriteria("WHERE img_name = ?", { Value(shotName) });
    return record ? getOriginalImageWithDBImage(*record) : nullptr;
}

std::optional<std::string> X::getFolderOfImage(std::string const& shotName) const
{
    auto record = DBImage::findFirstByCriteria("WHERE img_name = ?", { Value(shotName) });
    if (!record || !record->imgFolder())
        return std::nullopt;
    return record->imgFolder()->folName();
}

std::optional<Bytes> X::loadImageDataWithDBImage(DBImage const& image) const
{
    auto path = getPathToOriginalImageWithDBImage(image);
    if (path.empty())
        return std::nullopt;
    auto bytes = foundation::readFile(path);
    if (!bytes.has_value()) {
        log("cannot read the original \"" + path + "\": " + bytes.error().message);
        return std::nullopt;
    }
    return std::move(bytes.value());
}

// -- Folders. ---------------------------------------------------------------------------------

void X::checkFolderOnDisk(std::string const& folderName) const
{
    auto path = folderDirectory(folderName);
    if (!path.empty())
        createFolderWhenMissing(path);
}

void X::renameImageFolder(std::string const& oldName, std::string const& newName) const
{
    auto from = folderDirectory(oldName);
    auto to = folderDirectory(newName);
    // An existing target stops the rename, so two folders are never merged and none is
    // overwritten. The method returns nothing, and this case is not logged either: the caller
    // cannot tell from it whether the directory moved.
    if (from.empty() || to.empty() || !isDirectory(from) || fileExists(to))
        return;
    if (auto moved = foundation::moveItem(from, to); !moved.has_value())
        log("cannot rename the folder \"" + from + "\": " + moved.error().message);
}

// -- Writing and reading. ---------------------------------------------------------------------

bool X::saveImage(Bytes const& bytes, std::string const& path) const
{
    if (path.empty())
        return false;
    // A file that is there already (an original rewritten upright or processed) is replaced only
    // once the new bytes are all written beside it: a failed write must not cut it short.
    static std::atomic<unsigned> s_staging { 0 };
    bool const replacing = fileExists(path);
    // The staging file lies in the same directory, so the rename stays within one file system. The
    // counter gives concurrent writers in this process different names, for example
    // "a.jpg.0.saving" and "a.jpg.1.saving". A new file is written straight to its path.
    auto target = replacing ? path + "." + std::to_string(s_staging++) + ".saving" : path;
    auto written = foundation::writeFile(target, bytes, foundation::WriteMode::Plain);
    // POSIX rename replaces the old file in one step: a reader opens either the old bytes or the
    // new ones, never a part of them.
    if (written.has_value() && replacing && std::rename(target.c_str(), path.c_str()) != 0)
        written = foundation::Error { "posix", errno, std::string("cannot rename over it: ") + std::strerror(errno) };
    if (!written.has_value()) {
        log("cannot write \"" + path + "\": " + written.error().message);
        // Removes the staging file, or the partly written new file when there was none before. An
        // existing file at path is not the target here and keeps its old content.
        removeIfPresent(target);
        return false;
    }
    return true;
}

bool X::saveImage(Bytes const& bytes, std::string const& root, std::string const& folderName, std::string const& fileName) const
{
    auto folder = folderComponent(folderName);
    auto file = shotComponent(fileName);
    if (!folder || !file)
        return false;
    auto directory = joinPath(root, *folder);
    createFolderWhenMissing(directory);
    return saveImage(bytes, joinPath(directory, *file));
}

// The slot holds one image. If it is free the bytes are only kept in memory and nothing reaches
// the disk; if it is taken, the new bytes are written to their file at once and the waiting ones
// stay where they are.
void X::saveImageBuffer(Bytes const& bytes, std::string const& path)
{
    if (path.empty())
        return;
    {
        std::lock_guard lock(m_bufferLock);
        // An empty path means a free slot, so data and path must change together under the lock.
        // The file write further down happens after the lock is released, which keeps a slow disk
        // from blocking readers of the slot.
        if (m_bufferPath.empty()) {
            m_bufferData = bytes;
            m_bufferPath = path;
            return;
        }
    }
    (void)saveImage(bytes, path);
}

void X::saveImageBuffer(Bytes const& bytes, std::string const& root, std::string const& folderName, std::string const& fileName)
{
    auto folder = folderComponent(folderName);
    auto file = shotComponent(fileName);
    if (!folder || !file)
        return;
    auto directory = joinPath(root, *folder);
    // The folder is made now even though the bytes may only go into the slot, so that it exists by
    // the time somebody writes the path.
    createFolderWhenMissing(directory);
    saveImageBuffer(bytes, joinPath(directory, *file));
}

// A hit hands the waiting bytes over and frees the slot. They are not written to disk here, so the
// caller then has the only copy of them, and a second read of the same path looks at the disk.
std::optional<Bytes> X::readFromDiskOrBuffer(std::string const& path)
{
    {
        std::lock_guard lock(m_bufferLock);
        if (!m_bufferPath.empty() && path == m_bufferPath) {
            Bytes bytes = std::move(m_bufferData);
            // A moved-from container has no promised content, so it is cleared explicitly.
            // Clearing the path is what marks the slot as free for saveImageBuffer.
            m_bufferData.clear();
            m_bufferPath.clear();
            return bytes;
        }
    }
    if (path.empty() || !fileExists(path))
        return std::nullopt;
    auto bytes = foundation::readFile(path);
    if (!bytes.has_value()) {
        log("cannot read \"" + path + "\": " + bytes.error().message);
        return std::nullopt;
    }
    return std::move(bytes.value());
}

void X::saveMetadata(Value const& metadata, std::string const& shotName) const
{
    // Uses the shot's own name, not the cache name, and loadMetadata does the same. The two must
    // stay alike or stored metadata is no longer found.
    auto directory = shotCacheDirectory(shotName);
    if (directory.empty())
        return;
    if (!fileExists(directory)) {
        if (auto made = foundation::createDirectory(directory); !made.has_value()) {
            log("cannot create \"" + directory + "\": " + made.error().message);
            return;
        }
    }
    if (auto written = foundation::writePropertyListFile(joinPath(directory, "metadata"), metadata); !written.has_value())
        log("cannot write the metadata of \"" + shotName + "\": " + written.error().message);
}

Value X::loadMetadata(std::string const& shotName) const
{
    auto directory = shotCacheDirectory(shotName);
    if (directory.empty())
        return {};
    auto path = joinPath(directory, "metadata");
    if (!fileExists(path))
        return {};
    auto read = foundation::readPropertyListFile(path);
    // A readable list that is not a dictionary is turned away as well, so callers get either a
    // dictionary or an empty Value and need no further type check.
    if (!read.has_value() || !read.value().isDictionary()) {
        log("cannot read the metadata of \"" + shotName + "\""
            + (read.has_value() ? ": not a dictionary" : ": " + read.error().message));
        return {};
    }
    return std::move(read.value());
}

// -- Previews and thumbnails. -----------------------------------------------------------------

bool X::isGeneratingPreviews() { return s_generatingPreviews.load(); }

void X::generateThumbnailsAndPreviewsOnMainThread(std::shared_ptr<Image> image, std::optional<std::string> shotName,
    std::string const& folderName)
{
    // The lambda captures the arguments by reference, which holds only because of Wait::Yes: this
    // frame stays alive until the work is done.
    foundation::performOnMainThread([&] { generateThumbnailsAndPreviews(image, shotName, folderName); }, foundation::Wait::Yes);
}

void X::generateThumbnailsAndPreviews(std::shared_ptr<Image> image, std::optional<std::string> shotName,
    std::string const& folderName)
{
    // One exchange tests and takes the flag, so two callers can never both start.
    if (!shotName || s_generatingPreviews.exchange(true))
        return;
    // From here on every return, including those for a missing movie or a refused name, gives the
    // flag back.
    FlagReset reset { s_generatingPreviews };
    std::string const& name = *shotName;
    if (!image) {
        // No image means the shot is a movie, to be found either by its own name or by its preview
        // name: both "a.mov" and "a.jpg" lead to the original "a.mov", whose first frame then
        // serves as the picture.
        auto movieName = foundation::pathExtension(name) == "mov" ? name : replacingExtension(name, "mov");
        auto moviePath = getPathToOriginalImage(movieName, folderName);
        if (moviePath.empty() || !fileExists(moviePath))
            return;
        image = getUIImageFromMov(moviePath);
        if (!image)
            return;
    }
    auto cacheName = shotComponent(cacheNameFor(name));
    if (!cacheName)
        return;

    auto directory = joinPath(cachesDirectory(), *cacheName);
    if (!fileExists(directory)) {
        if (auto made = foundation::createDirectory(directory); !made.has_value()) {
            log("cannot create the cache directory \"" + directory + "\": " + made.error().message);
            return;
        }
    }

    writePreviews(name, directory, image->size(), *image, false);
}

void X::generateThumbnailsAndPreviewsFromData(std::vector<std::uint8_t> const& bytes, std::optional<std::string> shotName,
    std::string const& folderName)
{
    if (!shotName)
        return;
    std::string const& name = *shotName;
    // This branch has to come before the flag is taken, because generateThumbnailsAndPreviews
    // takes it itself and would return at once if it were already set.
    if (!graphics::JpegCodec::looksLikeJpeg(bytes)) {
        auto image = Image::fromData(bytes);
        if (!image.has_value()) {
            log("cannot make previews of \"" + name + "\": " + image.error().message);
            return;
        }
        generateThumbnailsAndPreviews(image.value(), shotName, folderName);
        return;
    }
    auto cacheName = shotComponent(cacheNameFor(name));
    // The name is tested before the exchange. The other way round, a refused name would return
    // with the flag set and no FlagReset yet to clear it, and no previews would be made from then
    // on.
    if (!cacheName || s_generatingPreviews.exchange(true))
        return;
    FlagReset reset { s_generatingPreviews };

    // Only the preview is drawn from the original; the rest are drawn from the preview. So the
    // original is decoded at the smallest scale that still holds the preview's pixels.
    auto stored = graphics::JpegCodec::pixelSize(bytes);
    if (!stored.has_value()) {
        log("cannot make previews of \"" + name + "\": " + stored.error().message);
        return;
    }
    // The JPEG header gives the size as stored, while previews are measured upright, so a sideways
    // picture has its sides exchanged first. Both come from the header, before any full decoding.
    bool const sideways = graphics::isSideways(graphics::orientationFromExif(graphics::JpegCodec::exifOrientation(bytes)));
    geometry::Size const pointSize = sideways ? geometry::Size { stored.value().height, stored.value().width } : stored.value();
    int const w = static_cast<int>(pointSize.width);
    int const h = static_cast<int>(pointSize.height);
    if (w <= 0 || h <= 0) {
        log("cannot make previews of \"" + name + "\": the picture is empty");
        return;
    }
    auto [previewW, previewH] = previewSizeFor(w, h, hasRetina());
    // Back to stored terms for the decoder. A sideways picture stored as 4000 x 2000 is 2000 x
    // 4000 upright, has a 240 x 480 preview without retina, and asks the decoder for at least 480
    // x 240.
    if (sideways)
        std::swap(previewW, previewH);
    auto reduced = graphics::JpegCodec::decodeReduced(bytes, std::max(previewW, 1), std::max(previewH, 1));
    if (!reduced.has_value()) {
        log("cannot make previews of \"" + name + "\": " + reduced.error().message);
        return;
    }
    auto directory = joinPath(cachesDirectory(), *cacheName);
    if (!fileExists(directory)) {
        if (auto made = foundation::createDirectory(directory); !made.has_value()) {
            log("cannot create the cache directory \"" + directory + "\": " + made.error().message);
            return;
        }
    }
    // The full upright size goes along with the reduced pixels, so the preview's proportions come
    // from the original and not from the rounded size of the reduced decode.
    writePreviews(name, directory, pointSize, *reduced.value(), true);
}

// Both generating methods end here, with the flag held and the directory present. pointSize is the
// upright size of the original and decides all proportions; source only supplies pixels and may be
// smaller than that.
void X::writePreviews(std::string const& name, std::string const& directory, geometry::Size pointSize, Image const& source,
    bool reduced)
{
    int const w = static_cast<int>(pointSize.width);
    int const h = static_cast<int>(pointSize.height);
    if (w <= 0 || h <= 0) {
        log("cannot make previews of \"" + name + "\": the picture is empty");
        return;
    }
    bool const retina = hasRetina();
    auto const [previewW, previewH] = previewSizeFor(w, h, retina);
    // A reduced decode is already within twice the preview: the area average takes it the rest
    // of the way, as it does the full picture.
    auto preview = drawScaled(source, previewW, previewH, reduced ? 1 : 2);
    if (!preview)
        return;

    // The rest are drawn from the preview (the small square from the square) and each is encoded
    // on its own, so three chains run at once; the files are written afterwards in order and
    // the first failure stops the rest, as one after another would.
    struct Item {
        char const* file;
        double quality;
        std::shared_ptr<Image> picture;
        std::optional<Bytes> encoded;
        std::string error;
    };
    // The order matters twice: the chains below address the items by index, and the files are
    // written in this order, with small_square.jpg last.
    Item items[] = {
        { "preview.jpg", kPreviewQuality, preview, {}, {} },
        { "small_preview.jpg", kPreviewQuality, nullptr, {}, {} },
        { "square.jpg", kSquareQuality, nullptr, {}, {} },
        { "small_square.jpg", kSquareQuality, nullptr, {}, {} },
    };
    auto encode = [&](Item& item) {
        if (!item.picture)
            return;
        auto encoded = graphics::JpegCodec::encode(*item.picture, item.quality);
        if (encoded.has_value())
            item.encoded = std::move(encoded.value());
        else
            item.error = encoded.error().message;
    };
    float const r = float(w) / float(h);
    // The parts share no item: part 0 uses item 0, part 1 item 1, part 2 items 2 and 3. They only
    // read the common preview, so they need no lock. A new part has to keep to this.
    auto chain = [&](int part) {
        if (part == 0) {
            encode(items[0]);
        } else if (part == 1) {
            int const S = retina ? 200 : 100;
            // The long side is always S, with no check against enlarging, unlike previewSizeFor.
            // With r = 2 and no retina this gives 100 x 50, with r = 0.5 it gives 50 x 100.
            items[1].picture = r <= 1 ? drawScaled(*preview, static_cast<int>(float(S) * r), S)
                                      : drawScaled(*preview, S, static_cast<int>(float(S) / r));
            encode(items[1]);
        } else {
            float const Q = retina ? 200.f : 100.f;
            float const drawnW = r < 1 ? Q : Q * r;
            float const drawnH = r < 1 ? Q / r : Q;
            // The short side fills the square and the long side sticks out equally at both ends,
            // where the bitmap cuts it off. With r = 2 and Q = 100 the rect is 200 x 100 at x =
            // -50, y = 0, so the middle half of the picture remains.
            items[2].picture = drawInto(*preview, int(Q), int(Q), { (Q - drawnW) / 2.0, (Q - drawnH) / 2.0, drawnW, drawnH });
            encode(items[2]);
            if (!items[2].picture)
                return;
            int const T = retina ? 150 : 75;
            // Needs the finished square, which is why both share one chain instead of running side
            // by side.
            items[3].picture = drawScaled(*items[2].picture, T, T);
            encode(items[3]);
        }
    };
    // The chains work on local variables by reference and the items are read right afterwards, so
    // both ways must have finished all three parts before going on.
    if (s_previewThreads)
        foundation::WorkerPool::shared().run(3, chain);
    else
        for (int part = 0; part < 3; ++part)
            chain(part);
    for (auto& item : items) {
        if (!item.picture)
            return; // logged by the drawing
        if (!item.encoded) {
            log(std::string("cannot encode \"") + item.file + "\" of \"" + name + "\": " + item.error);
            return;
        }
        if (!saveImage(*item.encoded, joinPath(directory, item.file)))
            return;
    }
    // Set only after all four files are written, so a failed run leaves getLastThumbnail at the
    // previous shot's thumbnail.
    m_lastThumbnailPath = joinPath(directory, "small_square.jpg");
}

void X::generatePreviewForEdit(Image const& image, std::string const& shotName) const
{
    // Expects a cache name, as getPreviewItem passes it. The directory is not created here, so it
    // has to exist before this is called.
    auto directory = shotCacheDirectory(shotName);
    if (directory.empty())
        return;
    auto pointSize = image.size();
    int const w = static_cast<int>(pointSize.width);
    int const h = static_cast<int>(pointSize.height);
    if (w <= 0 || h <= 0)
        return;
    float const r = float(w) / float(h);
    int const M = hasRetina() ? 512 : 360;
    // The long side becomes exactly M, which may enlarge a small picture. With r = 2 and M = 360
    // the result is 360 x 180; a square picture takes the second branch and gives M x M.
    auto medium = r > 1 ? drawScaled(image, M, static_cast<int>(float(M) / r))
                        : drawScaled(image, static_cast<int>(r * float(M)), M);
    if (!medium)
        return;
    auto encoded = graphics::JpegCodec::encode(*medium, kPreviewQuality);
    if (!encoded.has_value()) {
        log("cannot encode the editor preview of \"" + shotName + "\": " + encoded.error().message);
        return;
    }
    (void)saveImage(encoded.value(), joinPath(directory, "medium_preview.jpg"));
}

std::shared_ptr<Image> X::getUIImageFromMov(std::string const& moviePath) const
{
    auto movie = media::MovieInfo::open(moviePath); // a failure is logged by the reader
    if (!movie.has_value())
        return nullptr;
    if (movie.value().duration() <= 0.01) {
        log("no first frame of \"" + moviePath + "\": the movie is too short");
        return nullptr;
    }
    auto frame = movie.value().firstFrame();
    if (!frame.has_value() || frame.value().width <= 0 || frame.value().height <= 0)
        return nullptr;
    int const width = frame.value().width;
    int const height = frame.value().height;
    // The frame's buffer is moved into the image, not copied, and has to be tightly packed at four
    // bytes per pixel. The movie's rotation travels as orientation, so image->size() is taken with
    // it in mind by the callers.
    return Image::adopt(std::move(frame.value().rgba), width, height, std::size_t(width) * 4, PixelLayout::RGBAStraight, 1,
        orientationForRotation(movie.value().rotation()));
}

// Reads one file from the shot's cache directory and makes it first if needed. This happens in two
// steps: a missing directory is filled from the original, then a missing single file is made
// again. Null means that there is no original or that the file could not be made or read.
std::shared_ptr<Image> X::getPreviewItem(std::string const& shotName, std::string const& item)
{
    auto cacheName = cacheNameFor(shotName);
    auto directory = shotCacheDirectory(cacheName);
    if (directory.empty())
        return nullptr;
    auto itemPath = joinPath(directory, item);
    // From the original's bytes, so that a JPEG is decoded only as large as the previews need.
    // False when there is no original to read.
    auto makeFromOriginal = [&](std::string const& shot) {
        // The path, the file and its bytes are checked before anything is handed to the main
        // thread. True means only that generation was asked for, not that it succeeded; the final
        // read of the file settles that.
        auto record = DBImage::findFirstByCriteria("WHERE img_name = ?", { Value(shot) });
        if (!record)
            return false;
        auto path = getPathToOriginalImageWithDBImage(*record);
        if (path.empty() || !fileExists(path))
            return false;
        auto bytes = loadImageDataWithDBImage(*record);
        if (!bytes)
            return false;
        auto folder = getFolderOfImage(cacheName).value_or("");
        // Blocks until the main thread has done the work, which also keeps the captured locals
        // valid. Callers must therefore hold no lock that the main thread may want.
        foundation::performOnMainThread([&] { generateThumbnailsAndPreviewsFromData(*bytes, cacheName, folder); },
            foundation::Wait::Yes);
        return true;
    };
    if (!isDirectory(directory) && !makeFromOriginal(shotName))
        return nullptr;
    if (!fileExists(itemPath)) {
        // The editor preview is not among the four files of writePreviews, so it is made from
        // preview.jpg. getPreview comes back into this method with another item name, so the
        // recursion ends after one level.
        if (item == "medium_preview.jpg") {
            if (auto preview = getPreview(cacheName))
                generatePreviewForEdit(*preview, cacheName);
        } else if (!makeFromOriginal(cacheName)) {
            return nullptr;
        }
    }
    return readImageFile(itemPath);
}

std::shared_ptr<Image> X::getSmallSquare(std::string const& shotName) { return getPreviewItem(shotName, "small_square.jpg"); }
std::shared_ptr<Image> X::getSmallPreview(std::string const& shotName) { return getPreviewItem(shotName, "small_preview.jpg"); }
std::shared_ptr<Image> X::getPreview(std::string const& shotName) { return getPreviewItem(shotName, "preview.jpg"); }
std::shared_ptr<Image> X::getMediumPreview(std::string const& shotName) { return getPreviewItem(shotName, "medium_preview.jpg"); }

// Entries are kept under the shot name as given. A square that could not be made is not stored, so
// the next call tries again; two threads missing the same name may both make it, and the later one
// replaces the entry.
std::shared_ptr<Image> X::getSmallSquareCached(std::optional<std::string> shotName)
{
    if (!shotName)
        return nullptr;
    {
        std::lock_guard lock(m_squareCacheLock);
        if (auto found = m_squareImageCache.find(*shotName); found != m_squareImageCache.end())
            return found->second;
        if (m_squareImageCache.size() >= kSquareCacheLimit)
            m_squareImageCache.clear();
    }
    // Made without the lock: making it may wait for the main thread.
    auto image = getSmallSquare(*shotName);
    if (image) {
        std::lock_guard lock(m_squareCacheLock);
        // Tested again because the lock was released while the square was made, and other threads
        // may have filled the map in the meantime.
        if (m_squareImageCache.size() >= kSquareCacheLimit)
            m_squareImageCache.clear();
        m_squareImageCache[*shotName] = image;
    }
    return image;
}

// The cache does not notice when small_square.jpg changes on disk: an old square is returned until
// the map is emptied. Images already handed out stay valid through their shared pointers.
void X::clearSquareImageCache()
{
    std::lock_guard lock(m_squareCacheLock);
    m_squareImageCache.clear();
}

std::size_t X::squareImageCacheCountForTesting() const
{
    std::lock_guard lock(m_squareCacheLock);
    return m_squareImageCache.size();
}

// With the file gone, the next getMediumPreview makes it again from preview.jpg, so after an edit
// that preview has to be renewed first.
void X::deleteMediumPreview(std::string const& shotName) const
{
    auto directory = shotCacheDirectory(shotName);
    if (!directory.empty())
        removeIfPresent(joinPath(directory, "medium_preview.jpg"));
}

std::shared_ptr<Image> X::getLastThumbnail() const { return readImageFile(m_lastThumbnailPath); }

// -- Copies and moves. ------------------------------------------------------------------------

void X::duplicateOriginalImage(std::string const& sourceName, std::string const& newName, std::string const& sourceFolder,
    std::string const& targetFolder) const
{
    // Comes before the copy because copying does not create the target folder. It also happens
    // when the source then turns out to be missing, which leaves an empty folder.
    checkFolderOnDisk(targetFolder);
    auto from = getPathToOriginalImage(sourceName, sourceFolder);
    auto to = getPathToOriginalImage(newName, targetFolder);
    if (from.empty() || to.empty() || !fileExists(from))
        return;
    (void)copyWhole(from, to, "the original");
}

void X::duplicateOriginalImage(std::string const& sourceName, std::string const& newName, std::string const& folder) const
{
    duplicateOriginalImage(sourceName, newName, folder, folder);
}

// True only when the file has really been moved, so a caller can make its change to the database
// depend on it. A missing source gives false without a log line.
bool X::moveOriginalImage(std::string const& shotName, std::string const& sourceFolder, std::string const& targetFolder) const
{
    checkFolderOnDisk(targetFolder);
    auto from = getPathToOriginalImage(shotName, sourceFolder);
    auto to = getPathToOriginalImage(shotName, targetFolder);
    if (from.empty() || to.empty() || !fileExists(from))
        return false;
    if (auto moved = foundation::moveItem(from, to); !moved.has_value()) {
        log("cannot move \"" + from + "\": " + moved.error().message);
        return false;
    }
    return true;
}

// Copies the directory as a whole, so for a shot that is no movie the metadata, the editor preview
// and a kept original.jpg go along with the thumbnails. An existing target directory stops the
// copy.
void X::duplicateThumbnailsAndPreviews(std::string const& sourceName, std::string const& newName) const
{
    auto from = shotCacheDirectory(cacheNameFor(sourceName));
    auto to = shotCacheDirectory(cacheNameFor(newName));
    if (from.empty() || to.empty() || !fileExists(from))
        return;
    (void)copyWhole(from, to, "the cache directory");
}

// -- The kept original. -----------------------------------------------------------------------

namespace {

// The kept original lies in the directory of the shot's unchanged name, next to its metadata. An
// empty result means no name or a refused one.
std::string backupPathOf(DBImage const& image)
{
    auto name = image.imgName();
    if (!name)
        return {};
    auto directory = shotCacheDirectory(*name);
    return directory.empty() ? std::string() : joinPath(directory, "original.jpg");
}

} // namespace

void X::backupOriginalImage(DBImage const& image) const
{
    auto backup = backupPathOf(image);
    auto original = getPathToOriginalImageWithDBImage(image);
    // An existing backup is never replaced. On a second edit the photograph is already changed,
    // and copying it again would lose the first state. The cache directory must exist, since it is
    // not made here.
    if (backup.empty() || original.empty() || fileExists(backup) || !fileExists(original))
        return;
    // A cut-short copy would later be brought back over the photograph as its original.
    (void)copyWhole(original, backup, "the original to keep");
}

void X::removeBackupOfOriginalImage(DBImage const& image) const
{
    auto backup = backupPathOf(image);
    auto original = getPathToOriginalImageWithDBImage(image);
    // Different sizes already prove a change, so the two whole files are read only when the sizes
    // agree.
    if (backup.empty() || original.empty() || !fileExists(backup) || sizeOrZero(backup) != sizeOrZero(original))
        return;
    auto kept = foundation::readFile(backup);
    auto current = foundation::readFile(original);
    // An unreadable file is no proof that nothing changed: the kept original stays.
    if (kept.has_value() && current.has_value() && kept.value() == current.value())
        removeIfPresent(backup);
}

// Without compareSizes this answers whether a kept original exists; with it, whether that original
// also differs in size from the current photograph and is not empty.
bool X::backupOfOriginalExist(DBImage const& image, bool compareSizes) const
{
    auto backup = backupPathOf(image);
    if (backup.empty() || !fileExists(backup))
        return false;
    if (!compareSizes)
        return true;
    auto backupSize = sizeOrZero(backup);
    // A size of 0 may mean that the backup could not be measured, so it does not count as
    // something to go back to. A missing photograph also measures 0, and any non-empty backup then
    // counts as different.
    return backupSize != sizeOrZero(getPathToOriginalImageWithDBImage(image)) && backupSize != 0;
}

bool X::revertToOriginalImage(DBImage const& image) const
{
    auto backup = backupPathOf(image);
    auto original = getPathToOriginalImageWithDBImage(image);
    if (backup.empty() || original.empty() || !fileExists(backup))
        return false;
    // Copied beside the original first and renamed over it, so a failed copy loses nothing.
    auto staging = original + ".reverting";
    // Takes away what an interrupted earlier attempt may have left under this fixed name, so the
    // copy starts with a free target.
    removeIfPresent(staging);
    if (auto copied = foundation::copyItem(backup, staging); !copied.has_value()) {
        log("cannot bring back the original of \"" + original + "\": " + copied.error().message);
        removeIfPresent(staging);
        return false;
    }
    if (std::rename(staging.c_str(), original.c_str()) != 0) {
        log("cannot bring back the original of \"" + original + "\": rename failed");
        removeIfPresent(staging);
        return false;
    }
    // The backup was copied, not moved, so it is still there and the same original can be brought
    // back again. Previews are not renewed here.
    return true;
}

void X::removeVersions() const
{
    auto directory = AppPaths::shared().temporaryDirectory();
    for (int i = 0; i < kMaxVersions; ++i) {
        auto path = directory + "version" + std::to_string(i) + ".dat";
        // The first missing number ends the search, so with no version files this costs a single
        // look; files numbered after a gap are not reached.
        if (!fileExists(path))
            return;
        removeIfPresent(path);
    }
}

// -- Cleaning. --------------------------------------------------------------------------------

namespace {

std::string nfkc(std::string const& name)
{
    // Composes names that a file system may list in decomposed form: "e" followed by a combining
    // accent becomes the single accented letter, and so equals a folder name stored that way. GLib
    // allocates the result, hence the g_free.
    gchar* normalized = g_utf8_normalize(name.c_str(), -1, G_NORMALIZE_NFKC);
    if (!normalized)
        return name; // not UTF-8: taken as it is
    std::string out(normalized);
    g_free(normalized);
    return out;
}

} // namespace

void X::removeGarbageFromAllFolders() const
{
    foundation::assertMainThread();
    // Files go only on the strength of reads that worked: a locked or damaged library must
    // never read as one that names nothing.
    auto folders = DBFolder::queryAll();
    if (!folders.has_value()) {
        log("cannot clean the folders: " + folders.error().message);
        return;
    }
    std::map<std::string, int> keys;
    for (auto const& folder : folders.value()) {
        // Folders without a name are left out. Of two with the same name only the first key is
        // kept; the images of the other are still protected by the count over all records in
        // removeGarbageFromFolder.
        if (auto name = folder->folName())
            keys.emplace(*name, folder->pk());
    }
    auto entries = foundation::listDirectory(documentsDirectory());
    if (!entries.has_value()) {
        log("cannot list the folders: " + entries.error().message);
        return;
    }
    for (auto const& entry : entries.value()) {
        auto name = nfkc(entry);
        // The directory of a folder with an empty name is "''".
        auto found = keys.find(name == kEmptyFolderDirectory && !keys.contains(name) ? std::string() : name);
        // A directory that matches no folder record is left alone entirely; cleaning only ever
        // looks inside folders the database knows.
        if (found != keys.end())
            removeGarbageFromFolder(found->first, found->second);
    }
}

void X::removeGarbageFromFolder(std::string const& folderName, int folderKey) const
{
    foundation::assertMainThread();
    auto directory = folderDirectory(folderName);
    if (!isDirectory(directory))
        return;
    // The reference to a folder is stored as text made of the class name and the key, so folder 7
    // is looked up as "DBFolder-7". A wrong prefix would match no image and make each file look
    // unnamed.
    auto images = DBImage::queryByCriteria("WHERE img_folder = ?", { Value("DBFolder-" + std::to_string(folderKey)) });
    if (!images.has_value()) {
        log("cannot clean the folder \"" + folderName + "\": " + images.error().message);
        return;
    }
    std::set<std::string> names;
    for (auto const& image : images.value()) {
        if (auto name = image->imgName())
            names.insert(*name);
    }
    auto entries = foundation::listDirectory(directory);
    if (!entries.has_value())
        return;
    for (auto const& entry : entries.value()) {
        // A shot still being inserted may have its file on disk before its record can be found, so
        // it must be spared here.
        if (names.contains(entry) || isShotBeingInserted(entry))
            continue;
        // A second question over all folders before deleting: a file that a record in some other
        // folder names is kept, since it may be the only copy of that photograph.
        auto named = DBImage::queryCount("WHERE img_name = ?", { Value(entry) });
        if (!named.has_value()) {
            log("cannot clean the folder \"" + folderName + "\": " + named.error().message);
            // A failed count ends the cleaning of this folder, as it says nothing about the file.
            // Files removed before it had each been answered with a count of zero.
            return;
        }
        if (named.value() > 0)
            continue;
        removeIfPresent(joinPath(directory, entry));
    }
}

void X::removeGarbageFromCache() const
{
    foundation::assertMainThread();
    auto stored = DBImage::queryDistinct("img_name");
    if (!stored.has_value()) {
        log("cannot clean the caches: " + stored.error().message);
        return;
    }
    std::set<std::string> keep;
    for (auto const& name : stored.value()) {
        keep.insert(name);
        // The cache directory of a movie "a.mov" is "a.jpg", a name that no record holds. Without
        // this line its previews would be swept away.
        keep.insert(cacheNameFor(name));
    }
    auto directory = cachesDirectory();
    auto entries = foundation::listDirectory(directory);
    if (!entries.has_value())
        return;
    for (auto const& entry : entries.value()) {
        // Only entries ending in .jpg are taken for shot directories; anything else in Caches is
        // left alone, including the directory "a.mov" that holds a movie's metadata.
        if (!entry.ends_with(".jpg") || keep.contains(entry) || isShotBeingInserted(entry))
            continue;
        removeIfPresent(joinPath(directory, entry));
    }
}

} // namespace core
