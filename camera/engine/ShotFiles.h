// The files of a shot as the save thread, processing and the launch repair see them: an original
// written whole before its record names it, the geometry of a raw camera frame kept beside its
// cache, the processed result written beside the original until the record is marked ready, and
// the names of what an interrupted write leaves behind.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/geometry/Geometry.h"

namespace camera::engine {

// Writes root/folder/name from a file beside it renamed into place, so the name only ever holds
// a complete file; false (logged) when it cannot. The folder's directory is made when missing.
bool writeOriginal(std::vector<std::uint8_t> const& bytes, std::string const& root, std::string const& folder,
    std::string const& name);
bool writeWholeFile(std::vector<std::uint8_t> const& bytes, std::string const& path);
// Removes a file when one is there; a failure is logged.
void removeFileIfPresent(std::string const& path);

// A raw frame's stored pixels: B, G, R, A rows `bytesPerRow` apart.
struct RawFrameGeometry {
    int width = 0;
    int height = 0;
    std::int64_t bytesPerRow = 0;
};
// Caches/<shot>/"frame", a property list {"width", "height", "bytesPerRow"}.
void writeRawFrameGeometry(std::string const& shotName, RawFrameGeometry const&);
std::optional<RawFrameGeometry> readRawFrameGeometry(std::string const& shotName);
// The frame a byte count stands for when nothing else says: the known table (852 x 640 in rows
// of 864 pixels, 640 x 480, 960 x 720, 2048 x 1536), then the device's frame sizes at the
// capture layer's 64-byte row alignment, either way up. None for any other count.
std::optional<RawFrameGeometry> rawFrameGeometryForByteCount(std::size_t bytes, std::vector<geometry::Size> const& frameSizes);

// The processed picture of an original until its record is ready: "<original>.processed".
std::string processedResultPath(std::string const& originalPath);
constexpr char const* kProcessedSuffix = ".processed";

// Whether a file name in a camera folder is what an interrupted write left: a file written
// beside an original ("IMG_<id>.jpg.tmp-…", "….saving") or a processed result.
bool isLeftoverOfWrite(std::string const& fileName);

} // namespace camera::engine
