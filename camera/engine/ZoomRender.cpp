/*
 * Turns a recorded list of times and zooms into what an export session needs.
 * buildAssetCompositions copies the movie's first video and audio tracks into a new composition,
 * has zoomRampSegments cut the samples into ramps, and turns both ends of each ramp into a
 * transform with zoomTransform. Times are whole units of the movie's own scale from start to end,
 * so neighbouring ramps cannot overlap through rounding. Separately, reductionHeight and
 * presetForHeight together choose the export preset. The functions share no state.
 */
#include "camera/engine/ZoomRender.h"

#include <cmath>
#include <vector>

#include "platform/foundation/Log.h"

namespace camera::engine {

using foundation::Value;
using media::MediaTime;
using media::MediaTimeRange;
using media::MediaType;

namespace {

struct Sample {
    double time = 0;
    double zoom = 1;
};

// Keeps one sample per entry, so indexes match the track. A missing time becomes 0, which the ramp
// rule skips, and a missing zoom becomes 1.
std::vector<Sample> samplesOf(Value const& track)
{
    std::vector<Sample> samples;
    if (!track.isArray())
        return samples;
    for (auto const& entry : track.asArray()) {
        auto const* time = entry.isDictionary() ? entry.get("time") : nullptr;
        auto const* zoom = entry.isDictionary() ? entry.get("zoom") : nullptr;
        samples.push_back({ time ? time->doubleValue() : 0, zoom ? zoom->doubleValue() : 1 });
    }
    return samples;
}

// The first track of the type over [0, D), placed where it starts.
void insertFirstTrack(media::MutableComposition& composition, media::Asset const& asset, MediaType type,
    MediaTimeRange const& whole)
{
    auto tracks = asset.tracksWithMediaType(type);
    if (tracks.empty())
        return;
    auto target = composition.addMutableTrack(type);
    auto range = whole.intersection(tracks.front().timeRange());
    if (range.isEmpty())
        return;
    // Inserted at its own start rather than at 0: sound that begins half a second into the movie
    // stays in step with the picture.
    if (auto inserted = target->insertTimeRange(range, tracks.front(), range.start()); !inserted.has_value())
        foundation::log("cannot place a track of \"" + asset.path() + "\" in the render: " + inserted.error().message);
}

} // namespace

// The shift is divided by zoom because it takes effect before the scaling. At zoom 2 and width
// 1920 it is (960 - 1920) / 2 = -480, so the centre 960 moves to 480 and is scaled back to 960.
geometry::AffineTransform zoomTransform(geometry::AffineTransform const& preferred, double zoom, geometry::Size natural)
{
    double const w = natural.width, h = natural.height;
    return preferred.scaled(zoom, zoom).translated((w / 2 - zoom * w / 2) / zoom, (h / 2 - zoom * h / 2) / zoom);
}

// With scale 600, samples at 0, 1, 2, 3, 4 and 5 s and zooms 1, 1, 1, 1, 2, 2, the segments start
// at 0, 601, 1201, 1801 and 2401. The fourth ramps from 1 to 2; the others hold their zoom.
std::vector<ZoomSegment> zoomRampSegments(Value const& track, MediaTime const& duration)
{
    std::vector<ZoomSegment> segments;
    if (!duration.isNumeric())
        return segments;
    auto const samples = samplesOf(track);
    std::int32_t const scale = duration.timescale();
    std::int64_t const end = duration.value();
    std::size_t const n = samples.size();
    std::int64_t start = 0;
    bool first = true;
    double previous = 1;
    for (std::size_t k = 1; k < n; ++k) {
        double const product = samples[k].time * double(scale);
        if (!std::isfinite(product))
            continue;
        // Whole units of the movie's scale, never past its end.
        double const truncated = std::trunc(product);
        // Compared as doubles first, so that only values between start and end are ever converted
        // to an integer.
        if (truncated <= double(start))
            continue;
        std::int64_t const p = truncated >= double(end) ? end : std::int64_t(truncated);
        // Once a segment has reached the end, start lies one unit past it and later samples,
        // clamped to the end, stop here.
        if (p <= start)
            continue;
        double const zoom = samples[k].zoom;
        double const next = k + 1 < n ? samples[k + 1].zoom : zoom;
        double const before = samples[k - 1].zoom;
        // Neither start nor previous moves, so the next segment to close also covers this sample's
        // time.
        if (zoom == next && before == zoom && k != n - 1 && k > 2)
            continue; // the running segment goes on
        segments.push_back({ start, p - start, first ? zoom : previous, zoom });
        start = p + 1;
        first = false;
        previous = zoom;
    }
    return segments;
}

AssetCompositions buildAssetCompositions(media::Asset const& asset, Value const& track)
{
    MediaTime const duration = asset.duration();
    // Without a numeric duration the range is empty: tracks are added but nothing is placed in
    // them.
    std::int32_t const scale = duration.isNumeric() ? duration.timescale() : 600;
    std::int64_t const end = duration.isNumeric() ? duration.value() : 0;
    geometry::Size const natural = asset.naturalSize();
    auto const whole = MediaTimeRange::make(MediaTime::make(0, scale), MediaTime::make(end, scale));

    AssetCompositions result;
    result.composition = media::MutableComposition::create();
    result.composition->setNaturalSize(natural);
    insertFirstTrack(*result.composition, asset, MediaType::Video, whole);
    insertFirstTrack(*result.composition, asset, MediaType::Audio, whole);
    result.videoComposition = media::VideoComposition::create();

    auto videoTracks = result.composition->tracksWithMediaType(MediaType::Video);
    int const videoTrackID = videoTracks.empty() ? 1 : videoTracks.front()->trackID();
    auto layer = media::VideoCompositionLayerInstruction::create(videoTrackID);
    auto instruction = std::make_shared<media::VideoCompositionInstruction>();
    instruction->layerInstructions = { layer };
    result.videoComposition->setInstructions({ instruction });

    if (!track.isArray() || track.asArray().empty()) {
        instruction->timeRange = MediaTimeRange::make(MediaTime::zero(), result.composition->duration());
        return result;
    }
    instruction->timeRange = whole;
    // The orientation is read from the source movie's track, since each ramp transform has to
    // carry it along with the zoom.
    auto sourceVideo = asset.tracksWithMediaType(MediaType::Video);
    auto const preferred = sourceVideo.empty() ? geometry::AffineTransform::identity() : sourceVideo.front().preferredTransform();
    for (auto const& segment : zoomRampSegments(track, whole.duration())) {
        layer->setTransformRamp(zoomTransform(preferred, segment.fromZoom, natural),
            zoomTransform(preferred, segment.toZoom, natural),
            MediaTimeRange::make(MediaTime::make(segment.start, scale), MediaTime::make(segment.duration, scale)));
    }
    return result;
}

// A 0 means no reduction and leads presetForHeight to the highest quality. From size index 1, one
// step with a medium height of 540 selects the 960x540 preset.
int reductionHeight(int sizeIndex, int steps, geometry::Size medium, geometry::Size low)
{
    if (sizeIndex == 1 && steps == 1)
        return int(medium.height);
    if ((sizeIndex == 1 && steps == 2) || (sizeIndex == 2 && steps == 1))
        return int(low.height);
    return 0;
}

media::ExportPreset presetForHeight(int height)
{
    switch (height) {
    case 720:
        return media::ExportPreset::Preset1280x720;
    case 540:
        return media::ExportPreset::Preset960x540;
    case 480:
        return media::ExportPreset::Preset640x480;
    case 360:
        return media::ExportPreset::MediumQuality;
    default:
        // An unlisted height of 360 or more, such as 400, also gets the highest quality, while 240
        // gets the low one.
        return height > 0 && height < 360 ? media::ExportPreset::LowQuality : media::ExportPreset::HighestQuality;
    }
}

} // namespace camera::engine
