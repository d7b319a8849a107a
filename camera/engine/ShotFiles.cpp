// The files of a shot: whole writes, raw frame geometry, processed results and leftovers.
#include "camera/engine/ShotFiles.h"

#include "core/X.h"
#include "platform/foundation/AppPaths.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Value.h"

namespace camera::engine {

using foundation::joinPath;
using foundation::log;
using foundation::Value;

namespace {

constexpr char const* kFrameFile = "frame";

// Gives an empty string when the shot name is not a single safe path component, so a name cannot
// lead out of the caches directory; both callers take empty as nothing to write or read. The save
// thread passes the file name with its extension, which becomes the directory's name.
std::string frameGeometryPath(std::string const& shotName)
{
    if (!foundation::isSafePathComponent(shotName))
        return {};
    return joinPath(joinPath(foundation::AppPaths::shared().cachesDirectory(), shotName), kFrameFile);
}

// Rounds a row of 4-byte pixels up to the next multiple of 64: 852 pixels are 3408 bytes, and
// (3408 + 63) / 64 * 64 gives 3456. Widening before the multiplication keeps it out of int range
// limits.
std::int64_t alignedRow(int width) { return (std::int64_t(width) * 4 + 63) / 64 * 64; }

} // namespace

// Does not make the parent directory; writeOriginal does that before calling here.
bool writeWholeFile(std::vector<std::uint8_t> const& bytes, std::string const& path)
{
    if (auto written = foundation::writeFile(path, bytes, foundation::WriteMode::Atomic); !written.has_value()) {
        log("cannot write \"" + path + "\": " + written.error().message);
        return false;
    }
    return true;
}

bool writeOriginal(std::vector<std::uint8_t> const& bytes, std::string const& root, std::string const& folder,
    std::string const& name)
{
    // An empty folder name stands for the directory "''", as the photo store has it.
    auto const folderComponent = folder.empty() ? std::string("''") : folder;
    // The check covers the substituted folder name and runs before any path is joined, so a
    // refused name touches nothing on disk.
    if (!foundation::isSafePathComponent(folderComponent) || !foundation::isSafePathComponent(name)) {
        log("refused the shot \"" + name + "\" in \"" + folder + "\": not a single path component");
        return false;
    }
    auto directory = joinPath(root, folderComponent);
    if (!foundation::fileExists(directory)) {
        if (auto made = foundation::createDirectory(directory); !made.has_value()) {
            log("cannot create \"" + directory + "\": " + made.error().message);
            return false;
        }
    }
    return writeWholeFile(bytes, joinPath(directory, name));
}

void removeFileIfPresent(std::string const& path)
{
    if (path.empty() || !foundation::fileExists(path))
        return;
    if (auto removed = foundation::removeItem(path); !removed.has_value())
        log("cannot remove \"" + path + "\": " + removed.error().message);
}

void writeRawFrameGeometry(std::string const& shotName, RawFrameGeometry const& geometry)
{
    // The result of making the directory is dropped because a directory that is really missing
    // shows up as the logged write failure below.
    auto path = frameGeometryPath(shotName);
    if (path.empty())
        return;
    (void)foundation::createDirectory(foundation::deletingLastPathComponent(path));
    Value plist = Value::dictionary();
    plist.set("width", Value(geometry.width));
    plist.set("height", Value(geometry.height));
    plist.set("bytesPerRow", Value(geometry.bytesPerRow));
    if (auto written = foundation::writePropertyListFile(path, plist); !written.has_value())
        log("cannot write \"" + path + "\": " + written.error().message);
}

std::optional<RawFrameGeometry> readRawFrameGeometry(std::string const& shotName)
{
    auto path = frameGeometryPath(shotName);
    if (path.empty() || !foundation::fileExists(path))
        return std::nullopt;
    auto plist = foundation::readPropertyListFile(path);
    if (!plist.has_value() || !plist.value().isDictionary()) {
        log("ignored the frame facts \"" + path + "\": unreadable");
        return std::nullopt;
    }
    RawFrameGeometry geometry { plist.value().getOr("width", Value()).intValue(),
        plist.value().getOr("height", Value()).intValue(), plist.value().getOr("bytesPerRow", Value()).int64Value() };
    // Rejects facts that cannot describe 4-byte pixels: a width of 640 needs rows of at least 2560
    // bytes. Longer rows pass, since they may be padded.
    if (geometry.width <= 0 || geometry.height <= 0 || geometry.bytesPerRow < std::int64_t(geometry.width) * 4)
        return std::nullopt;
    return geometry;
}

std::optional<RawFrameGeometry> rawFrameGeometryForByteCount(std::size_t bytes, std::vector<geometry::Size> const& frameSizes)
{
    struct Known {
        std::size_t bytes;
        RawFrameGeometry geometry;
    };
    // Each count is bytesPerRow times height, for example 864 * 4 * 640 = 2'211'840.
    static constexpr Known kKnown[] = {
        { 2'211'840, { 852, 640, 864 * 4 } },
        { 1'228'800, { 640, 480, 640 * 4 } },
        { 2'764'800, { 960, 720, 960 * 4 } },
        { 12'582'912, { 2048, 1536, 2048 * 4 } },
    };
    // The table is tried first, so its geometry wins over a device size with the same byte count.
    for (auto const& known : kKnown)
        if (known.bytes == bytes)
            return known.geometry;
    for (auto const& size : frameSizes) {
        // Padding can make the two ways differ: 1080 x 1920 has rows of 4352 bytes and 8'355'840
        // in all, turned it has 7680 and 8'294'400. Where both give the same count, the size as
        // listed wins.
        for (bool turned : { false, true }) {
            int const width = int(turned ? size.height : size.width);
            int const height = int(turned ? size.width : size.height);
            if (width > 0 && height > 0 && std::size_t(alignedRow(width) * height) == bytes)
                return RawFrameGeometry { width, height, alignedRow(width) };
        }
    }
    return std::nullopt;
}

std::string processedResultPath(std::string const& originalPath) { return originalPath + kProcessedSuffix; }

bool isLeftoverOfWrite(std::string const& fileName)
{
    // Files without this prefix are never reported, whatever their ending.
    if (!fileName.starts_with("IMG_"))
        return false;
    // The ".tmp-" marker is searched for anywhere because more text follows it, while the other
    // two must end the name. "IMG_7.jpg.processed" matches; "IMG_7.jpg" does not.
    return fileName.find(".tmp-") != std::string::npos || fileName.ends_with(".saving") || fileName.ends_with(kProcessedSuffix);
}

} // namespace camera::engine
