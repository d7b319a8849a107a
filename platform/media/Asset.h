// A movie file as an asset: its duration as a media time and its tracks (video and audio), each
// with its time range; video tracks with their natural (coded, not turned) size, the preferred
// transform from the display matrix and the nominal frame rate. Read once with FFmpeg when
// opened; the frames are read by whoever needs them (the export session).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Result.h"
#include "platform/geometry/AffineTransform.h"
#include "platform/geometry/Geometry.h"
#include "platform/media/MediaTime.h"

namespace media {

enum class MediaType { Video, Audio };

class AssetTrack {
public:
    int trackID() const { return m_trackID; } // 1, 2, ... in file order
    MediaType mediaType() const { return m_mediaType; }
    MediaTimeRange const& timeRange() const { return m_timeRange; }
    geometry::Size naturalSize() const { return m_naturalSize; }                        // zero for audio
    geometry::AffineTransform const& preferredTransform() const { return m_transform; } // identity for audio
    double nominalFrameRate() const { return m_frameRate; }                             // 0 when the file does not say
    std::string const& codecName() const { return m_codecName; }

    // Where its samples are: the file and FFmpeg's stream index in it.
    std::string const& path() const { return m_path; }
    int streamIndex() const { return m_streamIndex; }

private:
    friend class Asset;
    int m_trackID = 0;
    MediaType m_mediaType = MediaType::Video;
    MediaTimeRange m_timeRange;
    geometry::Size m_naturalSize;
    geometry::AffineTransform m_transform;
    double m_frameRate = 0;
    std::string m_codecName;
    std::string m_path;
    int m_streamIndex = -1;
};

class Asset {
public:
    // Opens a movie file. Missing, empty, unreadable files and files with neither a video nor an
    // audio track fail with the reason, which is also logged.
    static foundation::Result<std::shared_ptr<Asset>> open(std::string const& path);

    std::string const& path() const { return m_path; }
    // The longest track's end, in that track's time scale.
    MediaTime const& duration() const { return m_duration; }
    // The first video track's natural size (zero without one).
    geometry::Size naturalSize() const;
    std::vector<AssetTrack> const& tracks() const { return m_tracks; }
    std::vector<AssetTrack> tracksWithMediaType(MediaType) const;

private:
    Asset() = default;
    std::string m_path;
    MediaTime m_duration;
    std::vector<AssetTrack> m_tracks;
};

// The turn that shows a W x H picture upright for a clockwise rotation of 0, 90, 180 or 270
// degrees (90: (0, 1, -1, 0, H, 0)).
geometry::AffineTransform transformForRotation(int clockwiseDegrees, geometry::Size naturalSize);

} // namespace media
