// Assets read from test-made movies, editable compositions, and the transform ramps of a video
// composition (the ramp example of three segments at time scale 600).
#include "platform/media/Composition.h"

#include <gtest/gtest.h>

#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/media/Asset.h"
#include "platform/media/VideoComposition.h"
#include "tests/platform/media/ExportFixtures.h"
#include "tests/support/TestSupport.h"

namespace {

using geometry::AffineTransform;
using media::Asset;
using media::MediaTime;
using media::MediaTimeRange;
using media::MediaType;

// Checks how movie files are opened as assets, how ranges of their tracks are put into a
// composition, and which transform a layer has at a given time. The asset tests write small movies
// into a temporary home first and read them back, so the expected sizes, turns and durations
// follow from the numbers given to the writer. The ramp test needs no file: it builds its
// transforms with zoomAbout and asks for times inside, between and beyond the ramps.
class AssetTest : public ::testing::Test {
protected:
    std::string pathFor(std::string const& name) const { return foundation::joinPath(home.temporary(), name); }
    testing_support::TempHome home;
};

TEST_F(AssetTest, ReadsTracksWithTheirSizeTurnRateAndDuration)
{
    std::string const path = pathFor("clip.mov");
    testing_support::media::writeTargetMovie(path, { .width = 160, .height = 90, .frames = 15, .rotation = 90 });
    auto opened = Asset::open(path);
    ASSERT_TRUE(opened.has_value()) << opened.error().message;
    Asset const& asset = **opened;
    ASSERT_EQ(asset.tracks().size(), 2u);
    auto video = asset.tracksWithMediaType(MediaType::Video);
    auto audio = asset.tracksWithMediaType(MediaType::Audio);
    ASSERT_EQ(video.size(), 1u);
    ASSERT_EQ(audio.size(), 1u);
    EXPECT_EQ(video[0].trackID(), 1);
    EXPECT_EQ(audio[0].trackID(), 2);
    EXPECT_EQ(video[0].naturalSize(), (geometry::Size { 160, 90 })) << "the stored size, not turned";
    EXPECT_EQ(asset.naturalSize(), (geometry::Size { 160, 90 }));
    // A quarter turn puts the 90 stored rows at x from -90 to 0; the shift by 90, the stored
    // height, brings them back to 0 to 90.
    EXPECT_EQ(video[0].preferredTransform(), (AffineTransform { 0, 1, -1, 0, 90, 0 }));
    EXPECT_NEAR(video[0].nominalFrameRate(), 30, 0.01);
    // 15 frames at 30 per second last half a second. Times are equal by value here, whatever scale
    // the track itself uses.
    EXPECT_EQ(video[0].timeRange().duration(), MediaTime::make(1, 2)) << video[0].timeRange().duration().description();
    EXPECT_TRUE(audio[0].preferredTransform().isIdentity());
    EXPECT_EQ(audio[0].codecName(), "pcm_s16le");
    // The asset lasts as long as its longest track, in that track's own scale.
    EXPECT_EQ(asset.duration(), MediaTime::maximum(video[0].timeRange().end(), audio[0].timeRange().end()));
    // The margin is 1024 samples at 44100 Hz, about 23 ms.
    EXPECT_GE(asset.duration(), MediaTime::make(1, 2) - MediaTime::make(1024, 44100));
}

TEST_F(AssetTest, FilesThatAreNoMoviesFailWithALoggedReason)
{
    std::string const text = pathFor("notes.mov");
    ASSERT_TRUE(foundation::writeFile(text, std::string("this is not a movie at all, just words\n")).has_value());
    std::string const empty = pathFor("empty.mov");
    ASSERT_TRUE(foundation::writeFile(empty, std::string()).has_value());
    // Four ways to fail: words instead of a movie, an empty file, a path with no file, and a
    // folder.
    for (std::string const& path : { text, empty, pathFor("missing.mov"), home.temporary() }) {
        // A new capture for each path, so that a message logged for an earlier one cannot satisfy
        // the check.
        foundation::LogCapture log;
        auto opened = Asset::open(path);
        EXPECT_FALSE(opened.has_value()) << path;
        if (!opened.has_value()) {
            EXPECT_TRUE(log.contains(opened.error().message));
        }
    }
}

TEST_F(AssetTest, CompositionTracksInsertRangesAndSplitWhatTheyCut)
{
    std::string const path = pathFor("clip.mov");
    testing_support::media::writeTargetMovie(path, { .width = 64, .height = 48, .frames = 30 });
    auto asset = *Asset::open(path);
    auto source = asset->tracksWithMediaType(MediaType::Video).front();

    auto composition = media::MutableComposition::create();
    auto track = composition->addMutableTrack(MediaType::Video);
    // Counts units of 1/600 s in spite of its name: sec(150) is a quarter of a second, and
    // sec(600) is the whole clip of 30 frames.
    auto sec = [](std::int64_t v) { return MediaTime::make(v, 600); };
    ASSERT_TRUE(track->insertTimeRange(MediaTimeRange::make(sec(0), sec(600)), source, sec(0)).has_value());
    // Half a second of the clip's start put in at 0.25 s: the first piece is cut in two.
    ASSERT_TRUE(track->insertTimeRange(MediaTimeRange::make(sec(0), sec(300)), source, sec(150)).has_value());
    ASSERT_EQ(track->segments().size(), 3u);
    auto const& s = track->segments();
    EXPECT_EQ(s[0].sourceRange, MediaTimeRange::make(sec(0), sec(150)));
    EXPECT_EQ(s[0].targetStart, sec(0));
    EXPECT_EQ(s[1].sourceRange, MediaTimeRange::make(sec(0), sec(300)));
    EXPECT_EQ(s[1].targetStart, sec(150));
    // The first piece is cut at 150. Its rest starts at 150 in the source, lasts the remaining
    // 450, and moves back by the 300 put in, from 150 to 450. It ends at 450 + 450 = 900, the new
    // duration.
    EXPECT_EQ(s[2].sourceRange, MediaTimeRange::make(sec(150), sec(450)));
    EXPECT_EQ(s[2].targetStart, sec(450));
    EXPECT_EQ(track->duration(), sec(900));
    EXPECT_EQ(composition->duration(), sec(900));

    foundation::LogCapture log;
    auto audio = asset->tracksWithMediaType(MediaType::Audio).front();
    EXPECT_FALSE(track->insertTimeRange(MediaTimeRange::make(sec(0), sec(60)), audio, sec(0)).has_value()) << "other media";
    EXPECT_FALSE(track->insertTimeRange(MediaTimeRange::make(sec(0), sec(0)), source, sec(0)).has_value()) << "empty";
    // The range starts before the source does, so it is refused although its end lies at zero.
    EXPECT_FALSE(track->insertTimeRange(MediaTimeRange::make(sec(-60), sec(60)), source, sec(0)).has_value()) << "before";
    EXPECT_FALSE(track->insertTimeRange(MediaTimeRange::make(sec(0), sec(60)), source, MediaTime::indefinite()).has_value());
    EXPECT_EQ(track->segments().size(), 3u) << "a refused insert changes nothing";
}

// The zoom about the centre of a W x H picture: scaled by z, then moved in the scaled coordinates.
AffineTransform zoomAbout(double z, double w, double h)
{
    // The move happens in scaled coordinates, so it is divided by z to come out right. With z = 2
    // and w = 640 it is (320 - 640) / 2 = -160, which the scale turns into -320; the centre then
    // lands at 2 × 320 - 320 = 320.
    return AffineTransform::identity().scaled(z, z).translated((w / 2 - z * w / 2) / z, (h / 2 - z * h / 2) / z);
}

TEST(VideoCompositionTest, RampsHoldInterpolateAndHoldAgain)
{
    // Samples (0 s, 1), (0.5 s, 1), (1 s, 2), (1.5 s, 2) at scale 600: three segments.
    auto layer = media::VideoCompositionLayerInstruction::create(1);
    auto t = [](std::int64_t v) { return MediaTime::make(v, 600); };
    AffineTransform const one = zoomAbout(1, 640, 360), two = zoomAbout(2, 640, 360);
    layer->setTransformRamp(one, one, MediaTimeRange::make(t(0), t(300)));
    // make takes a start and a duration, so this ramp runs from 301 to 600. It leaves a gap of one
    // unit after the first ramp, and the next one leaves another after 600; the checks below show
    // what holds there.
    layer->setTransformRamp(one, two, MediaTimeRange::make(t(301), t(299)));
    layer->setTransformRamp(two, two, MediaTimeRange::make(t(601), t(299)));
    ASSERT_EQ(layer->ramps().size(), 3u);

    auto scaleAt = [&](MediaTime time) { return layer->transformAt(time).a; };
    EXPECT_DOUBLE_EQ(scaleAt(t(0)), 1);
    EXPECT_DOUBLE_EQ(scaleAt(t(299)), 1);
    EXPECT_DOUBLE_EQ(scaleAt(t(300)), 1) << "between ramps the last one's end holds";
    EXPECT_DOUBLE_EQ(scaleAt(t(301)), 1);
    // The ramp lasts 299/600 s, so 299/1200 s is exactly half of it and the scale is 1 + (2 - 1) ×
    // 0.5 = 1.5. Using scale 1200 avoids rounding 149.5 units.
    EXPECT_DOUBLE_EQ(scaleAt(t(301) + MediaTime::make(299, 1200)), 1.5) << "half way, in another scale";
    EXPECT_DOUBLE_EQ(scaleAt(t(600)), 2);
    EXPECT_DOUBLE_EQ(scaleAt(t(5000)), 2) << "after the last ramp";
    EXPECT_DOUBLE_EQ(scaleAt(MediaTime::make(-1, 600)), 1) << "before the first: its start";
    // The centre stays where it is at every zoom.
    for (double z : { 1.0, 1.5, 2.0, 4.0 }) {
        auto centre = zoomAbout(z, 640, 360).apply(geometry::Point { 320, 180 });
        EXPECT_NEAR(centre.x, 320, 1e-9);
        EXPECT_NEAR(centre.y, 180, 1e-9);
    }
    // A layer without ramps leaves the picture as it is.
    EXPECT_TRUE(media::VideoCompositionLayerInstruction::create(2)->transformAt(t(10)).isIdentity());

    auto composition = media::VideoComposition::create();
    EXPECT_EQ(composition->frameDuration(), MediaTime::make(1, 30));
    auto instruction = std::make_shared<media::VideoCompositionInstruction>();
    instruction->timeRange = MediaTimeRange::make(t(0), t(900));
    instruction->layerInstructions = { layer };
    composition->setInstructions({ instruction });
    EXPECT_EQ(composition->layerInstructionAt(t(450), 1), layer);
    // The instruction ends at 900, but a later time still finds it. A track that it has no layer
    // for gives null, as the next check shows.
    EXPECT_EQ(composition->layerInstructionAt(t(2000), 1), layer) << "the last instruction begun";
    EXPECT_EQ(composition->layerInstructionAt(t(450), 2), nullptr);
}

} // namespace
