// MovieInfo: what the previews of a video need to know of a movie file: its duration, the
// natural (coded) size of its video track, the preferred transform from the track's display
// matrix, and its first frame as RGBA bytes. FFmpeg reads the file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/foundation/Result.h"
#include "platform/geometry/AffineTransform.h"
#include "platform/geometry/Geometry.h"

namespace media {

// Straight RGBA, rows back to back (4 × width bytes each), top row first.
struct MovieFrame {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
};

class MovieInfo {
public:
    // Opens the file and reads its facts (not its frames). A file that is missing, empty,
    // truncated or holds no video track fails with the reason, which is also logged.
    static foundation::Result<MovieInfo> open(std::string const& path);

    std::string const& path() const { return m_path; }
    double duration() const { return m_duration; }               // seconds; 0 when the file does not say
    geometry::Size naturalSize() const { return m_naturalSize; } // not turned by the rotation
    int rotation() const { return m_rotation; }                  // clockwise degrees: 0, 90, 180 or 270
    // The turn that shows the frame upright, in the platform's form (a 90° turn of a W × H
    // movie is (0, 1, -1, 0, H, 0)).
    geometry::AffineTransform preferredTransform() const;

    // Decodes the first frame of the video track (stored pixels, not turned). Fails with a
    // logged reason when no frame can be decoded.
    foundation::Result<MovieFrame> firstFrame() const;

private:
    std::string m_path;
    double m_duration = 0;
    geometry::Size m_naturalSize;
    int m_rotation = 0;
};

} // namespace media
