// The pieces of a recorded-zoom render that need no service object: the composition whose layer
// transform ramps between a zoom track's factors about the picture's centre (in integer media
// time), and the export preset of a size reduction.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/geometry/AffineTransform.h"
#include "platform/geometry/Geometry.h"
#include "platform/media/Asset.h"
#include "platform/media/Composition.h"
#include "platform/media/ExportSession.h"
#include "platform/media/VideoComposition.h"

namespace camera::engine {

// One ramp of the zoom: from `fromZoom` to `toZoom` over [start, start + duration) in units of
// the movie's time scale.
struct ZoomSegment {
    std::int64_t start = 0;
    std::int64_t duration = 0;
    double fromZoom = 1;
    double toZoom = 1;
    friend bool operator==(ZoomSegment const&, ZoomSegment const&) = default;
};

// The ramp rule over a movie of that duration. Each sample after the first whose zoom starts or
// ends a change (and the first two and the last) closes a segment from just after the previous
// one to its time (trunc(t x E), clamped to the duration; samples at or before the running start
// are skipped). The first segment holds its own zoom; a steady zoom makes one long segment.
std::vector<ZoomSegment> zoomRampSegments(foundation::Value const& track, media::MediaTime const& duration);

struct AssetCompositions {
    std::shared_ptr<media::MutableComposition> composition;
    std::shared_ptr<media::VideoComposition> videoComposition;
};

// The movie's first video and audio tracks over its whole duration in a new composition, and a
// video composition with one instruction over it whose layer ramps the zoom segment by segment
// about the picture's centre. Without samples the layer has no transform. Frame duration and
// render size are left to the caller.
AssetCompositions buildAssetCompositions(media::Asset const& asset, foundation::Value const& track);

// The preferred transform with the picture magnified `zoom` times about the centre of its
// natural size.
geometry::AffineTransform zoomTransform(geometry::AffineTransform const& preferred, double zoom, geometry::Size natural);

// The target height of a reduction of `steps` from size index 1 (high) or 2 (medium): the
// medium height for (1, 1), the low height for (1, 2) and (2, 1); 0 otherwise.
int reductionHeight(int sizeIndex, int steps, geometry::Size medium, geometry::Size low);
// 720, 540 and 480 their presets, 360 medium quality, other heights above 0 below 360 low
// quality, anything else highest quality.
media::ExportPreset presetForHeight(int height);

} // namespace camera::engine
