// The recorded-zoom ramp rule in integer media time, the zoom about the picture's centre, the
// composition built over a real movie, and the preset of a size reduction.
#include "camera/engine/ZoomRender.h"

#include <gtest/gtest.h>

#include "platform/foundation/Files.h"
#include "tests/platform/media/ExportFixtures.h"
#include "tests/support/TestSupport.h"

namespace {

using camera::engine::ZoomSegment;
using foundation::Value;
using media::MediaTime;

// Checks the zoom code from the bottom up, with the expected values written as data. Zoom tracks
// are built as arrays of time and zoom dictionaries, turned into ramp segments in whole media
// units and compared segment by segment. The transform is then tried on single points, and a small
// movie written to a temporary folder shows that the same segments and transforms end up in the
// built composition. The last test joins the size reduction to the export preset, then tries the
// preset rule alone.
Value samples(std::initializer_list<std::pair<double, double>> timeAndZoom)
{
    Value track = Value::array();
    for (auto const& [time, zoom] : timeAndZoom)
        track.append(Value(Value::Dictionary { { "time", Value(time) }, { "zoom", Value(zoom) } }));
    return track;
}

// A sample every 0.5 s from 0 with these zooms.
Value everyHalfSecond(std::vector<double> const& zooms)
{
    // On a scale of 600, sample i falls at 300 * i units, which keeps the expected starts and
    // lengths easy to work out by hand.
    Value track = Value::array();
    for (std::size_t i = 0; i < zooms.size(); ++i)
        track.append(Value(Value::Dictionary { { "time", Value(0.5 * double(i)) }, { "zoom", Value(zooms[i]) } }));
    return track;
}

// A segment after the first starts one unit past the end of the one before, so no two share an
// instant. In the first case the samples at 0.5, 1.0 and 1.5 s end segments at 300, 600 and 900: 0
// + 300, 301 + 299, 601 + 299. The first segment holds the second sample's zoom throughout, which
// is why the clamped case opens with 1.5 and not 1.0.
TEST(ZoomRampTest, SegmentsAsData)
{
    const struct {
        char const* what;
        Value track;
        // An invalid duration gives no scale to work in; the expected result is then an empty
        // list, as it is for one sample or none.
        MediaTime duration;
        // From the third segment on, a run of equal zooms is merged: 21 samples of 2.0 leave one
        // segment from 601 to 6000. Time times scale loses its fraction, so 0.501 * 600 = 300.6
        // becomes 300, lies before the running start of 301 and is dropped; the next ramp still
        // begins from the zoom of the 0.5 s sample. In a 2 s movie the sample at 3.0 s ends its
        // segment at 1200, which leaves no room for the one at 4.0 s.
        std::vector<ZoomSegment> segments;
    } kCases[] = {
        { "three segments", samples({ { 0.0, 1.0 }, { 0.5, 1.0 }, { 1.0, 2.0 }, { 1.5, 2.0 } }), MediaTime::make(6000, 600),
            { { 0, 300, 1.0, 1.0 }, { 301, 299, 1.0, 2.0 }, { 601, 299, 2.0, 2.0 } } },
        { "times past the end clamped, later ones skipped", samples({ { 0.0, 1.0 }, { 0.5, 1.5 }, { 3.0, 2.0 }, { 4.0, 2.0 } }),
            MediaTime::make(1200, 600), { { 0, 300, 1.5, 1.5 }, { 301, 899, 1.5, 2.0 } } },
        { "a steady zoom is one long segment after the first two", everyHalfSecond(std::vector<double>(21, 2.0)),
            MediaTime::make(6000, 600), { { 0, 300, 2.0, 2.0 }, { 301, 299, 2.0, 2.0 }, { 601, 5399, 2.0, 2.0 } } },
        { "a change breaks the steady run on both sides", everyHalfSecond({ 1, 1, 1, 1, 2, 2, 2, 2 }), MediaTime::make(6000, 600),
            { { 0, 300, 1, 1 }, { 301, 299, 1, 1 }, { 601, 299, 1, 1 }, { 901, 299, 1, 2 }, { 1201, 899, 2, 2 } } },
        { "the product is truncated in the movie's scale", samples({ { 0.0, 1.0 }, { 0.0339, 3.0 } }), MediaTime::make(1000, 30),
            { { 0, 1, 3.0, 3.0 } } },
        { "a sample at the running start is skipped", samples({ { 0.0, 1.0 }, { 0.5, 1.0 }, { 0.501, 4.0 }, { 1.0, 4.0 } }),
            MediaTime::make(6000, 600), { { 0, 300, 1.0, 1.0 }, { 301, 299, 1.0, 4.0 } } },
        { "one sample", samples({ { 0.0, 2.0 } }), MediaTime::make(6000, 600), {} },
        { "none", Value::array(), MediaTime::make(6000, 600), {} },
        { "no duration", everyHalfSecond({ 1, 2, 3 }), MediaTime::invalid(), {} },
    };
    for (auto const& c : kCases) {
        auto got = camera::engine::zoomRampSegments(c.track, c.duration);
        // A different count ends the test here, because the loop below indexes both lists with the
        // same i.
        ASSERT_EQ(got.size(), c.segments.size()) << c.what;
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].start, c.segments[i].start) << c.what << " #" << i;
            EXPECT_EQ(got[i].duration, c.segments[i].duration) << c.what << " #" << i;
            EXPECT_DOUBLE_EQ(got[i].fromZoom, c.segments[i].fromZoom) << c.what << " #" << i;
            EXPECT_DOUBLE_EQ(got[i].toZoom, c.segments[i].toZoom) << c.what << " #" << i;
        }
    }
}

TEST(ZoomRampTest, TheCentreStaysFixedAtZoomTwo)
{
    geometry::Size const natural { 320, 180 };
    auto const zoom = camera::engine::zoomTransform(geometry::AffineTransform::identity(), 2, natural);
    EXPECT_EQ(zoom.apply(geometry::Point { 160, 90 }), (geometry::Point { 160, 90 }));
    // Zooming by 2 about (160, 90) takes x to 2x - 160 and y to 2y - 90, so (80, 45) lands on the
    // origin and (240, 135) on the far corner.
    EXPECT_EQ(zoom.apply(geometry::Point { 80, 45 }), (geometry::Point { 0, 0 })) << "the middle half fills the picture";
    EXPECT_EQ(zoom.apply(geometry::Point { 240, 135 }), (geometry::Point { 320, 180 }));

    // Turned upright first: the centre lands on the centre of the turned picture.
    auto const turned = camera::engine::zoomTransform(media::transformForRotation(90, natural), 2, natural);
    EXPECT_EQ(turned.apply(geometry::Point { 160, 90 }), (geometry::Point { 90, 160 }));
    // The turn takes (x, y) to (180 - y, x), so (80, 45) becomes (135, 80). Doubling its distance
    // from the turned centre (90, 160) gives (180, 0); a zoom about the unturned centre would miss
    // this point.
    EXPECT_EQ(turned.apply(geometry::Point { 80, 45 }), (geometry::Point { 180, 0 }));
}

TEST(ZoomRampTest, TheCompositionOfARealMovie)
{
    // Declared first so that it is destroyed last, after the asset that was opened from its
    // folder.
    testing_support::TempHome home;
    auto path = foundation::joinPath(home.temporary(), "clip.mov");
    testing_support::media::writeTargetMovie(path, { 160, 90, 45 });
    auto asset = media::Asset::open(path);
    ASSERT_TRUE(asset.has_value());
    auto const duration = asset.value()->duration();
    auto const track = samples({ { 0.0, 1.0 }, { 0.5, 1.0 }, { 1.0, 2.0 }, { 1.5, 2.0 } });

    auto built = camera::engine::buildAssetCompositions(*asset.value(), track);
    ASSERT_EQ(built.composition->tracksWithMediaType(media::MediaType::Video).size(), 1u);
    ASSERT_EQ(built.composition->tracksWithMediaType(media::MediaType::Audio).size(), 1u) << "the sound goes along";
    EXPECT_EQ(built.composition->naturalSize(), (geometry::Size { 160, 90 }));
    ASSERT_EQ(built.videoComposition->instructions().size(), 1u);
    auto const& instruction = *built.videoComposition->instructions().front();
    EXPECT_EQ(instruction.timeRange, media::MediaTimeRange::make(MediaTime::make(0, duration.timescale()), duration));
    ASSERT_EQ(instruction.layerInstructions.size(), 1u);
    auto const& layer = *instruction.layerInstructions.front();
    // The layer instruction finds its track by id, so the id has to be that of the new
    // composition's video track.
    EXPECT_EQ(layer.trackID(), built.composition->tracksWithMediaType(media::MediaType::Video).front()->trackID());

    // The ramps are counted against the segment rule run on the same track and duration. The fixed
    // count of three also guards the access to ramp 1 below.
    auto segments = camera::engine::zoomRampSegments(track, duration);
    ASSERT_EQ(layer.ramps().size(), segments.size());
    ASSERT_EQ(segments.size(), 3u);
    auto const one = camera::engine::zoomTransform({}, 1, { 160, 90 });
    auto const two = camera::engine::zoomTransform({}, 2, { 160, 90 });
    // 0.25 s lies in the first segment, which holds zoom 1, and 1.4 s in the third, which holds
    // zoom 2.
    EXPECT_EQ(layer.transformAt(MediaTime::make(1, 4)), one);
    EXPECT_EQ(layer.transformAt(MediaTime::make(14, 10)), two);
    // Half way through the ramp the zoom is 1.5.
    auto const& ramp = layer.ramps()[1];
    auto const middle = layer.transformAt(ramp.timeRange.start() + ramp.timeRange.duration().multipliedByRatio(1, 2));
    EXPECT_NEAR(middle.a, 1.5, 0.01);

    // Without a track: no transform at all.
    auto plain = camera::engine::buildAssetCompositions(*asset.value(), Value());
    ASSERT_EQ(plain.videoComposition->instructions().size(), 1u);
    EXPECT_TRUE(plain.videoComposition->instructions().front()->layerInstructions.front()->ramps().empty());
}

TEST(ZoomRampTest, PresetOfEachReduction)
{
    using media::ExportPreset;
    // Only entries 1 and 2 are passed to the reduction; the index counts from 1, so index 1 means
    // entry 0.
    geometry::Size const fullHD[] = { { 1920, 1080 }, { 1280, 720 }, { 640, 480 } };
    geometry::Size const hd[] = { { 1280, 720 }, { 640, 480 }, { 480, 360 } };
    const struct {
        char const* what;
        geometry::Size const* sizes;
        // In this table index plus steps picks the target: a sum of 2 gives the height of entry 1
        // and a sum of 3 that of entry 2. For example, hd with index 2 and one step reaches 480 x
        // 360, and height 360 maps to MediumQuality. The other sums here, 1 and 4, keep the
        // highest quality.
        int index, steps;
        ExportPreset preset;
    } kCases[] = {
        { "1080p one step", fullHD, 1, 1, ExportPreset::Preset1280x720 },
        { "1080p two steps", fullHD, 1, 2, ExportPreset::Preset640x480 },
        { "1080p kept", fullHD, 1, 0, ExportPreset::HighestQuality },
        { "720p of a 1080p device one step", fullHD, 2, 1, ExportPreset::Preset640x480 },
        { "720p two steps", hd, 1, 2, ExportPreset::MediumQuality },
        { "640 x 480 one step", hd, 2, 1, ExportPreset::MediumQuality },
        { "720p one step", hd, 1, 1, ExportPreset::Preset640x480 },
        { "low size one step", hd, 3, 1, ExportPreset::HighestQuality },
        { "unknown size", hd, 0, 1, ExportPreset::HighestQuality },
        { "three steps", fullHD, 1, 3, ExportPreset::HighestQuality },
    };
    for (auto const& c : kCases)
        EXPECT_EQ(camera::engine::presetForHeight(camera::engine::reductionHeight(c.index, c.steps, c.sizes[1], c.sizes[2])),
            c.preset)
            << c.what;

    // Heights match exactly, not by nearest size: 600 and 1080 fall back to the highest quality,
    // as do zero and negative values. Only small positive heights, here 1 and 359, give the low
    // preset.
    const struct {
        int height;
        ExportPreset preset;
    } kHeights[] = {
        { 720, ExportPreset::Preset1280x720 },
        { 540, ExportPreset::Preset960x540 },
        { 480, ExportPreset::Preset640x480 },
        { 360, ExportPreset::MediumQuality },
        { 359, ExportPreset::LowQuality },
        { 1, ExportPreset::LowQuality },
        { 0, ExportPreset::HighestQuality },
        { -5, ExportPreset::HighestQuality },
        { 1080, ExportPreset::HighestQuality },
        { 600, ExportPreset::HighestQuality },
    };
    for (auto const& c : kHeights)
        EXPECT_EQ(camera::engine::presetForHeight(c.height), c.preset) << c.height;
}

} // namespace
