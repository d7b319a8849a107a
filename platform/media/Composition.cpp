#include "platform/media/Composition.h"

#include "platform/foundation/Log.h"

namespace media {

using foundation::Error;
using foundation::Result;

MediaTime CompositionTrack::duration() const { return m_segments.empty() ? MediaTime::zero() : m_segments.back().targetEnd(); }

Result<void> CompositionTrack::insertTimeRange(MediaTimeRange const& range, AssetTrack const& source, MediaTime at)
{
    auto refuse = [](std::string why) {
        std::string message = "cannot insert into a composition track: " + why;
        foundation::log(message);
        return Error::make("media", 20, message);
    };
    if (source.mediaType() != m_mediaType)
        return refuse("the source track holds the other kind of media");
    if (range.isEmpty())
        return refuse(
            "the range is empty or invalid (" + range.start().description() + " + " + range.duration().description() + ")");
    if (source.timeRange().isValid() && range.start() < source.timeRange().start())
        return refuse("the range starts before the source track");
    if (!at.isNumeric() || at < MediaTime::zero())
        return refuse("the insertion time " + at.description() + " is not a time of the track");

    MediaTime const shift = range.duration();
    std::vector<Segment> result;
    result.reserve(m_segments.size() + 2);
    Segment inserted { source, range, at };
    bool placed = false;
    for (auto const& segment : m_segments) {
        if (segment.targetEnd() <= at) {
            result.push_back(segment);
            continue;
        }
        if (segment.targetStart < at) { // spans the insertion point: split it
            MediaTime const head = at - segment.targetStart;
            Segment first = segment;
            first.sourceRange = MediaTimeRange::make(segment.sourceRange.start(), head);
            Segment second = segment;
            second.sourceRange = MediaTimeRange::make(segment.sourceRange.start() + head, segment.sourceRange.duration() - head);
            second.targetStart = at + shift;
            result.push_back(first);
            result.push_back(inserted);
            result.push_back(second);
            placed = true;
            continue;
        }
        if (!placed) {
            result.push_back(inserted);
            placed = true;
        }
        Segment moved = segment;
        moved.targetStart = segment.targetStart + shift;
        result.push_back(moved);
    }
    if (!placed)
        result.push_back(inserted);
    m_segments = std::move(result);
    return {};
}

std::shared_ptr<CompositionTrack> MutableComposition::addMutableTrack(MediaType type)
{
    std::shared_ptr<CompositionTrack> track(new CompositionTrack(int(m_tracks.size()) + 1, type));
    m_tracks.push_back(track);
    return track;
}

std::vector<std::shared_ptr<CompositionTrack>> MutableComposition::tracksWithMediaType(MediaType type) const
{
    std::vector<std::shared_ptr<CompositionTrack>> found;
    for (auto const& track : m_tracks)
        if (track->mediaType() == type)
            found.push_back(track);
    return found;
}

MediaTime MutableComposition::duration() const
{
    MediaTime longest = MediaTime::zero();
    for (auto const& track : m_tracks)
        longest = MediaTime::maximum(longest, track->duration());
    return longest;
}

} // namespace media
