// An editable composition: tracks made of segments, each a time range of an asset's track placed
// at a time of the composition. Inserting moves what lies at and after the insertion point back
// by the inserted duration. Nothing is read until an export session renders it.
#pragma once

#include <memory>
#include <vector>

#include "platform/foundation/Result.h"
#include "platform/geometry/Geometry.h"
#include "platform/media/Asset.h"
#include "platform/media/MediaTime.h"

namespace media {

class CompositionTrack {
public:
    struct Segment {
        AssetTrack source;
        MediaTimeRange sourceRange; // in the source track's time
        MediaTime targetStart;      // where it starts in the composition
        MediaTime targetEnd() const { return targetStart + sourceRange.duration(); }
    };

    int trackID() const { return m_trackID; }
    MediaType mediaType() const { return m_mediaType; }
    // Segments in composition order, none overlapping.
    std::vector<Segment> const& segments() const { return m_segments; }
    // From 0 to the end of the last segment.
    MediaTime duration() const;

    // Inserts the range of the source track (of this track's media type) at `at` (numeric, not
    // negative); a segment spanning `at` is split. Fails for an empty or invalid range, a range
    // starting before the source track's own start, or a track of the other type.
    foundation::Result<void> insertTimeRange(MediaTimeRange const&, AssetTrack const& source, MediaTime at);

private:
    friend class MutableComposition;
    CompositionTrack(int id, MediaType type)
        : m_trackID(id)
        , m_mediaType(type)
    {
    }
    int m_trackID;
    MediaType m_mediaType;
    std::vector<Segment> m_segments;
};

class MutableComposition {
public:
    static std::shared_ptr<MutableComposition> create() { return std::shared_ptr<MutableComposition>(new MutableComposition); }

    geometry::Size naturalSize() const { return m_naturalSize; }
    void setNaturalSize(geometry::Size size) { m_naturalSize = size; }

    std::shared_ptr<CompositionTrack> addMutableTrack(MediaType);
    std::vector<std::shared_ptr<CompositionTrack>> const& tracks() const { return m_tracks; }
    std::vector<std::shared_ptr<CompositionTrack>> tracksWithMediaType(MediaType) const;
    // The longest track's duration (zero without tracks).
    MediaTime duration() const;

private:
    MutableComposition() = default;
    geometry::Size m_naturalSize;
    std::vector<std::shared_ptr<CompositionTrack>> m_tracks;
};

} // namespace media
