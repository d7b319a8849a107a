// The export session on test-made movies with sound: preset sizes, a zoom ramp probed at the
// picture's centre, a quarter turn, audio copied unchanged, a time range, and the failures and
// cancels that must leave nothing behind.
#include "platform/media/ExportSession.h"

#include <chrono>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/media/Asset.h"
#include "tests/platform/media/ExportFixtures.h"
#include "tests/support/TestSupport.h"

namespace {

using geometry::AffineTransform;
using geometry::Size;
using media::Asset;
using media::ExportPreset;
using media::ExportSession;
using media::ExportStatus;
using media::MediaTime;
using media::MediaTimeRange;
using media::MediaType;
using testing_support::media::Zone;

// Checks the size table of the export presets, then runs whole exports and inspects the files they
// write. An export test writes a source movie into a temporary folder, opens it as an Asset, sets
// up an ExportSession and calls run(), which blocks until the completion callback has come.
// Afterwards the test reads the session's status, decodes the output to probe colours at chosen
// places, or lists the folder for leftovers. The callback fills the fixture's completion members
// on another thread, so they are read only after run() returns, and the count is reset before a
// further export in the same test.
TEST(ExportPresetTest, SizesFitTheBoxTurnedLikeThePictureAndNeverGrow)
{
    // The expected sizes pin down the rules: 1920 x 1080 in a 640 x 480 box is scaled by a third
    // to 640 x 360, 1080 x 1920 turns the 1280 x 720 box to 720 x 1280, 640 x 480 is not enlarged
    // to fill that box, and an odd width of 853 becomes the even 854.
    const struct {
        ExportPreset preset;
        Size picture, expected;
    } cases[] = {
        { ExportPreset::HighestQuality, { 1920, 1080 }, { 1920, 1080 } },
        { ExportPreset::HighestQuality, { 853, 480 }, { 854, 480 } },
        { ExportPreset::Preset1280x720, { 1920, 1080 }, { 1280, 720 } },
        { ExportPreset::Preset1280x720, { 1080, 1920 }, { 720, 1280 } },
        { ExportPreset::Preset1280x720, { 640, 480 }, { 640, 480 } },
        { ExportPreset::Preset960x540, { 1920, 1080 }, { 960, 540 } },
        { ExportPreset::Preset640x480, { 1920, 1080 }, { 640, 360 } },
        { ExportPreset::Preset640x480, { 1280, 720 }, { 640, 360 } },
        { ExportPreset::Preset640x480, { 480, 640 }, { 480, 640 } },
        { ExportPreset::MediumQuality, { 1280, 720 }, { 480, 270 } },
        { ExportPreset::MediumQuality, { 640, 480 }, { 480, 360 } },
        { ExportPreset::MediumQuality, { 360, 480 }, { 360, 480 } },
        { ExportPreset::MediumQuality, { 320, 180 }, { 320, 180 } },
        { ExportPreset::LowQuality, { 1280, 720 }, { 192, 108 } },
        { ExportPreset::LowQuality, { 640, 480 }, { 192, 144 } },
        { ExportPreset::LowQuality, { 480, 640 }, { 144, 192 } },
    };
    for (auto const& c : cases)
        EXPECT_EQ(media::exportSize(c.preset, c.picture), c.expected)
            << media::exportPresetName(c.preset) << " of " << c.picture.width << " x " << c.picture.height;
    // A picture with a zero side has no usable shape, so the result is the default Size.
    EXPECT_EQ(media::exportSize(ExportPreset::LowQuality, { 0, 10 }), Size {});
}

// GoogleTest builds a new fixture for each test, so the members below start from their initial
// values every time.
class ExportSessionTest : public ::testing::Test {
protected:
    // Sources and outputs share the one folder that othersIn() lists, which is how a forgotten
    // temporary file comes to light.
    std::string pathFor(std::string const& name) const { return foundation::joinPath(home.temporary(), name); }

    std::string writeSource(testing_support::media::TargetMovie const& movie, std::string const& name = "source.mov")
    {
        std::string const path = pathFor(name);
        testing_support::media::writeTargetMovie(path, movie);
        return path;
    }

    // Runs the export and waits for its completion, noting how often and where it ran.
    void run(ExportSession& session)
    {
        // A promise can be fulfilled only once, and its future lets the test thread sleep until
        // the callback has run.
        std::promise<void> done;
        auto ended = done.get_future();
        // The status and the file are looked at inside the callback, to show that both are final
        // before the caller hears of it. set_value comes last: it is what makes the members
        // written before it visible to the waiting thread.
        session.exportAsynchronously([&] {
            ++completions;
            completionThread = std::this_thread::get_id();
            completionStatus = session.status();
            completionSawFile = foundation::fileExists(session.outputPath());
            done.set_value();
        });
        // The limit turns an export that never calls back into a failed test instead of a hang.
        ASSERT_EQ(ended.wait_for(std::chrono::seconds(120)), std::future_status::ready);
    }

    // The files of the folder other than those named.
    std::vector<std::string> othersIn(std::vector<std::string> const& expected) const
    {
        std::vector<std::string> others;
        auto listed = foundation::listDirectory(home.temporary());
        // The placeholder entry makes a comparison with an empty list fail, so an unreadable
        // folder cannot pass for one without leftovers.
        if (!listed.has_value())
            return { "(unreadable folder)" };
        for (auto const& name : listed.value())
            if (std::find(expected.begin(), expected.end(), name) == expected.end())
                others.push_back(name);
        return others;
    }

    testing_support::TempHome home;
    int completions = 0;
    // A default id belongs to no thread; the callback replaces it with the id of the thread it
    // runs on.
    std::thread::id completionThread;
    // Unknown is also what a session reports before it starts, so a callback that never came
    // cannot look like a result.
    ExportStatus completionStatus = ExportStatus::Unknown;
    bool completionSawFile = false;
};

TEST_F(ExportSessionTest, AnAssetExportsAtThePresetSizeWithItsAudioCopied)
{
    // The source is larger than the low and medium boxes and keeps its own size at the highest
    // quality, so both scaling and plain passing through are covered.
    std::string const source = writeSource({ .width = 640, .height = 360, .frames = 30 });
    auto asset = *Asset::open(source);
    const struct {
        ExportPreset preset;
        Size expected;
    } cases[] = {
        { ExportPreset::LowQuality, { 192, 108 } },
        { ExportPreset::MediumQuality, { 480, 270 } },
        { ExportPreset::HighestQuality, { 640, 360 } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(media::exportPresetName(c.preset));
        completions = 0;
        // The path is the same for the three presets, so the second and third exports must replace
        // the file before them; the size check below would catch an old one.
        std::string const output = pathFor("out.mov");
        auto session = ExportSession::create(asset, c.preset);
        session->setOutputPath(output);
        EXPECT_EQ(session->status(), ExportStatus::Unknown);
        run(*session);
        ASSERT_EQ(session->status(), ExportStatus::Completed) << (session->error() ? session->error()->message : "");
        EXPECT_EQ(completions, 1);
        EXPECT_NE(completionThread, std::this_thread::get_id()) << "the completion runs on a worker";
        EXPECT_EQ(completionStatus, ExportStatus::Completed);
        EXPECT_TRUE(completionSawFile) << "the file is in place when the completion runs";
        EXPECT_FLOAT_EQ(session->progress(), 1);
        EXPECT_FALSE(session->error());

        auto exported = Asset::open(output);
        ASSERT_TRUE(exported.has_value());
        auto video = (*exported)->tracksWithMediaType(MediaType::Video);
        ASSERT_EQ(video.size(), 1u);
        EXPECT_EQ(video[0].naturalSize(), c.expected);
        // 30 frames at 30 fps last one second.
        EXPECT_NEAR(video[0].timeRange().duration().seconds(), 1.0, 0.05);
        EXPECT_NEAR(video[0].nominalFrameRate(), 30, 0.5);
        auto frames = testing_support::media::decodeFrames(output);
        EXPECT_EQ(frames.size(), 30u);
        if (!frames.empty()) {
            // The probes are fractions of the picture, so they suit each output size. At 192 x 108
            // the green one is at x = 60, 0.185 of the width from the centre, which lies between
            // the red edge at 0.125 and the green edge at 0.25.
            auto const& f = frames.front();
            EXPECT_EQ(f.zone(f.width / 2, f.height / 2), Zone::Red);
            EXPECT_EQ(f.zone(f.width * 5 / 16, f.height / 2), Zone::Green);
            EXPECT_EQ(f.zone(f.width / 20, f.height / 20), Zone::White);
            EXPECT_EQ(f.zone(f.width * 9 / 10, f.height * 9 / 10), Zone::Blue);
        }
        auto const sound = testing_support::media::audioBytes(source);
        // Two empty tracks would compare equal, so the source has to have sound for the next check
        // to mean something.
        ASSERT_FALSE(sound.empty());
        EXPECT_EQ(testing_support::media::audioBytes(output), sound) << "audio packets copied unchanged";
        EXPECT_EQ(othersIn({ "source.mov", "out.mov" }), std::vector<std::string> {}) << "no temporary file left";
    }
}

// What the recorded zoom builds: the clip in a composition, and a video composition whose layer
// ramps about the centre from zoom 1 (to 0.5 s) up to 2 (at 1 s) and holds 2.
TEST_F(ExportSessionTest, AZoomRampCropsAboutTheCentreFrameByFrame)
{
    // 45 frames at 30 fps give 1.5 s: half a second each of still picture, ramp and steady zoom 2.
    double const w = 320, h = 180;
    std::string const source = writeSource({ .width = int(w), .height = int(h), .frames = 45 });
    auto asset = *Asset::open(source);
    MediaTime const duration = asset->duration();
    auto composition = media::MutableComposition::create();
    composition->setNaturalSize({ w, h });
    auto videoTrack = composition->addMutableTrack(MediaType::Video);
    auto audioTrack = composition->addMutableTrack(MediaType::Audio);
    // Both tracks get the whole clip from time zero, so picture and sound stay aligned in the
    // composition.
    MediaTimeRange const all = MediaTimeRange::make(MediaTime::make(0, duration.timescale()), duration);
    ASSERT_TRUE(videoTrack->insertTimeRange(all, asset->tracksWithMediaType(MediaType::Video)[0], MediaTime::zero()).has_value());
    ASSERT_TRUE(audioTrack->insertTimeRange(all, asset->tracksWithMediaType(MediaType::Audio)[0], MediaTime::zero()).has_value());

    // The offset is divided by z because the translation takes effect before the scaling. For z =
    // 2 and w = 320 it is (160 - 320) / 2 = -80, so the centre maps to 2 * (160 - 80) = 160 and
    // stays in place, while the picture's edges show the source from x = 80 to 240.
    auto zoom = [&](double z) {
        return AffineTransform::identity().scaled(z, z).translated((w / 2 - z * w / 2) / z, (h / 2 - z * h / 2) / z);
    };
    auto layer = media::VideoCompositionLayerInstruction::create(videoTrack->trackID());
    auto t = [](std::int64_t v) { return MediaTime::make(v, 600); };
    // In units of 1/600 s a frame lasts 20, so frame 15 falls on 300 and frame 30 on 600. The
    // ramps cover 0 to 300, 301 to 600 and 601 to 1500; no frame lands in the one-unit gaps, and
    // the last ramp reaches past the clip's end at 900.
    layer->setTransformRamp(zoom(1), zoom(1), MediaTimeRange::make(t(0), t(300)));
    layer->setTransformRamp(zoom(1), zoom(2), MediaTimeRange::make(t(301), t(299)));
    layer->setTransformRamp(zoom(2), zoom(2), MediaTimeRange::make(t(601), t(899)));
    auto instruction = std::make_shared<media::VideoCompositionInstruction>();
    // The instruction spans the whole clip, so each output frame has a layer to draw.
    instruction->timeRange = MediaTimeRange::make(MediaTime::zero(), duration);
    instruction->layerInstructions = { layer };
    auto videoComposition = media::VideoComposition::create();
    videoComposition->setRenderSize({ w, h });
    videoComposition->setInstructions({ instruction });

    std::string const output = pathFor("zoomed.mov");
    auto session = ExportSession::create(composition, ExportPreset::HighestQuality);
    session->setOutputPath(output);
    session->setVideoComposition(videoComposition);
    run(*session);
    ASSERT_EQ(session->status(), ExportStatus::Completed) << (session->error() ? session->error()->message : "");
    EXPECT_EQ(completions, 1);

    auto frames = testing_support::media::decodeFrames(output);
    // The count has to match the source: a ramp changes what a frame shows, not how many there
    // are.
    ASSERT_EQ(frames.size(), 45u);
    // A probe a fifth of the width right of the centre: outside the red square at zoom 1 (its
    // half-width is an eighth) and up to 1.6, inside it from zoom 1.6 on (an eighth times the zoom).
    int const cx = int(w / 2), cy = int(h / 2), probe = int(w / 2 + w / 5);
    for (auto const& f : frames) {
        SCOPED_TRACE("frame at " + std::to_string(f.seconds) + " s");
        ASSERT_EQ(f.width, int(w));
        EXPECT_EQ(f.zone(cx, cy), Zone::Red) << "the centre stays fixed";
        // The expected zoom follows from the decoded time: 0.6 s gives 1 + 0.1 / 0.5 = 1.2.
        double const z = f.seconds < 0.5 ? 1 : (f.seconds >= 1 ? 2 : 1 + (f.seconds - 0.5) / 0.5);
        // The red edge reaches the probe at zoom 1.6, where 40 pixels times 1.6 equal the probe's
        // distance of 64. Frames 23 to 25, at zooms of about 1.53 to 1.67, are left unchecked,
        // since coding loss or rounding at the edge could tip them either way.
        if (z < 1.5) {
            EXPECT_EQ(f.zone(probe, cy), Zone::Green) << "zoom " << z;
        } else if (z > 1.7) {
            EXPECT_EQ(f.zone(probe, cy), Zone::Red) << "zoom " << z;
        }
        // The corner is checked only while the zoom is steady. At zoom 2 the pixel (16, 9) shows
        // the source near (88, 49), just inside the green square; at zoom 1 it lies in the white
        // mark.
        if (z >= 2) {
            EXPECT_EQ(f.zone(int(w / 20), int(h / 20)), Zone::Green) << "the mark is cut away at zoom 2";
        } else if (z == 1) {
            EXPECT_EQ(f.zone(int(w / 20), int(h / 20)), Zone::White);
        }
    }
    // Only the picture is drawn anew; the sound passes through the composition with its bytes
    // unchanged.
    EXPECT_EQ(testing_support::media::audioBytes(output), testing_support::media::audioBytes(source));
}

TEST_F(ExportSessionTest, APreferredQuarterTurnRendersUpright)
{
    // The pixels are stored 160 wide and 96 high, with a matrix asking for a quarter turn, so the
    // upright picture is 96 x 160.
    std::string const source = writeSource({ .width = 160, .height = 96, .frames = 6, .rotation = 90 });
    auto asset = *Asset::open(source);
    auto track = asset->tracksWithMediaType(MediaType::Video)[0];
    auto layer = media::VideoCompositionLayerInstruction::create(track.trackID());
    // The track's own turn is handed to the layer, so the export draws it into the pixels.
    layer->setTransform(track.preferredTransform(), MediaTime::zero());
    auto instruction = std::make_shared<media::VideoCompositionInstruction>();
    instruction->timeRange = MediaTimeRange::make(MediaTime::zero(), asset->duration());
    instruction->layerInstructions = { layer };
    auto videoComposition = media::VideoComposition::create();
    // The render size is given with the sides already swapped, to match the turned picture.
    videoComposition->setRenderSize({ 96, 160 });
    videoComposition->setInstructions({ instruction });

    std::string const output = pathFor("upright.mov");
    auto session = ExportSession::create(asset, ExportPreset::HighestQuality);
    session->setOutputPath(output);
    session->setVideoComposition(videoComposition);
    run(*session);
    ASSERT_EQ(session->status(), ExportStatus::Completed) << (session->error() ? session->error()->message : "");
    auto frames = testing_support::media::decodeFrames(output);
    ASSERT_FALSE(frames.empty());
    auto const& f = frames.front();
    // The decoder ignores display matrices, so these sizes show that the stored picture itself was
    // turned.
    ASSERT_EQ(f.width, 96);
    ASSERT_EQ(f.height, 160);
    // Turned a quarter clockwise, the stored top-left mark is at the top right.
    EXPECT_EQ(f.zone(f.width - 4, 4), Zone::White);
    // The 20 x 12 mark becomes 12 wide and 20 high, covering x 84 to 95 and y 0 to 19. With no
    // turn it would be found here at the top left, and with a turn the other way at the bottom
    // left.
    EXPECT_EQ(f.zone(3, 4), Zone::Blue);
    EXPECT_EQ(f.zone(f.width / 2, f.height / 2), Zone::Red);
    // A turn left in the track as well would make a player rotate the upright picture a second
    // time.
    auto exported = *Asset::open(output);
    EXPECT_TRUE(exported->tracksWithMediaType(MediaType::Video)[0].preferredTransform().isIdentity())
        << "the picture itself is turned, so no turn is left for the player";
}

TEST_F(ExportSessionTest, ATimeRangeExportsThatPartFromTimeZero)
{
    std::string const source = writeSource({ .width = 160, .height = 90, .frames = 30 });
    auto asset = *Asset::open(source);
    std::string const output = pathFor("part.mov");
    auto session = ExportSession::create(asset, ExportPreset::HighestQuality);
    session->setOutputPath(output);
    // The range runs from 300 to 500 in units of 1/600 s, or from 0.5 s for a third of a second.
    // Frames are 20 units apart, so frame 15 at 300 is the first inside, and frame 25 at 500 falls
    // on the end, which is excluded.
    session->setTimeRange(MediaTimeRange::make(MediaTime::make(300, 600), MediaTime::make(200, 600)));
    run(*session);
    ASSERT_EQ(session->status(), ExportStatus::Completed) << (session->error() ? session->error()->message : "");
    auto frames = testing_support::media::decodeFrames(output);
    EXPECT_EQ(frames.size(), 10u) << "frames 15 to 24 of 30";
    ASSERT_FALSE(frames.empty());
    // The part starts at zero in the new file and does not keep its source time of 0.5 s.
    EXPECT_NEAR(frames.front().seconds, 0, 1e-6);
    auto audio = testing_support::media::audioBytes(output);
    auto all = testing_support::media::audioBytes(source);
    // About a third of the sound belongs to the range; the bounds of a quarter and a half leave
    // room for a cut at packet borders.
    EXPECT_GT(audio.size(), all.size() / 4);
    EXPECT_LT(audio.size(), all.size() / 2);
}

TEST_F(ExportSessionTest, CancellingMidExportLeavesTheDestinationAsItWas)
{
    std::string const source = writeSource({ .width = 320, .height = 180, .frames = 90 });
    std::string const output = pathFor("out.mov");
    std::string const before = "the movie that was here before";
    // A file already stands at the destination, so the test can see whether a cancelled export
    // touches it.
    ASSERT_TRUE(foundation::writeFile(output, before).has_value());

    auto session = ExportSession::create(*Asset::open(source), ExportPreset::HighestQuality);
    session->setOutputPath(output);
    int seen = 0;
    // Frames are numbered from 0, so seen is the count of frames reported so far; the cancel comes
    // during the 21st of 90.
    session->setFrameObserverForTesting([&](int frame) {
        seen = frame + 1;
        if (frame == 20)
            session->cancelExport(); // never waits: this runs on the export's own thread
    });
    foundation::LogCapture log;
    run(*session);
    EXPECT_EQ(session->status(), ExportStatus::Cancelled);
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(completionStatus, ExportStatus::Cancelled);
    // Frame 20 brings the count to 21, and one more frame is allowed before the cancel is noticed.
    EXPECT_LE(seen, 22) << "the export stopped at the next frame";
    // Progress stays where the export stopped, about 21 / 90 = 0.23; it neither falls back to 0
    // nor jumps to 1.
    EXPECT_GT(session->progress(), 0.2f);
    EXPECT_LT(session->progress(), 0.3f);
    ASSERT_TRUE(session->error());
    EXPECT_NE(session->error()->message.find("cancelled"), std::string::npos);
    auto kept = foundation::readFile(output);
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(std::string(kept->begin(), kept->end()), before) << "byte for byte";
    EXPECT_EQ(othersIn({ "source.mov", "out.mov" }), std::vector<std::string> {}) << "no partial file";

    // Cancelled before it starts: the same end, and settings no longer change.
    auto early = ExportSession::create(*Asset::open(source), ExportPreset::LowQuality);
    early->setOutputPath(pathFor("early.mov"));
    // The cancel comes before the start, yet run() must still get its callback or it would wait
    // for the full limit.
    early->cancelExport();
    completions = 0;
    run(*early);
    EXPECT_EQ(early->status(), ExportStatus::Cancelled);
    EXPECT_EQ(completions, 1);
    // Once the session has ended, the setter is ignored and the first path stays.
    early->setOutputPath(pathFor("elsewhere.mov"));
    EXPECT_EQ(early->outputPath(), pathFor("early.mov"));
    EXPECT_FALSE(foundation::fileExists(pathFor("early.mov")));

    // A second export of the same session changes nothing but still hears back.
    completions = 0;
    run(*early);
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(early->status(), ExportStatus::Cancelled);
}

TEST_F(ExportSessionTest, AFileThatIsNoLongerAMovieFailsAndLeavesNothing)
{
    std::string const source = writeSource({ .width = 160, .height = 90, .frames = 10 });
    // The asset is opened while the movie is still whole, so the failure has to come from reading
    // the file during the export, not from opening it.
    auto asset = *Asset::open(source);
    // The capture starts before the export so that the error's message can be looked up in the log
    // afterwards.
    foundation::LogCapture log;

    // The source replaced by words after it was opened.
    ASSERT_TRUE(foundation::writeFile(source, std::string(4096, 'x')).has_value());
    std::string const output = pathFor("out.mov");
    auto session = ExportSession::create(asset, ExportPreset::HighestQuality);
    session->setOutputPath(output);
    run(*session);
    EXPECT_EQ(session->status(), ExportStatus::Failed);
    EXPECT_EQ(completions, 1);
    ASSERT_TRUE(session->error());
    EXPECT_TRUE(log.contains(session->error()->message));
    EXPECT_FALSE(foundation::fileExists(output));
    // Only the overwritten source may remain; a half-written output or temporary file would be
    // listed here.
    EXPECT_EQ(othersIn({ "source.mov" }), std::vector<std::string> {});

    // No output folder, no output path, nothing to export.
    std::string const good = writeSource({ .width = 64, .height = 48, .frames = 3 }, "good.mov");
    struct Case {
        char const* name;
        std::shared_ptr<ExportSession> session;
    };
    // The folder in this path was not created beforehand, and the export is expected to fail.
    auto missingFolder = ExportSession::create(*Asset::open(good), ExportPreset::HighestQuality);
    missingFolder->setOutputPath(foundation::joinPath(pathFor("no-such-folder"), "out.mov"));
    // setOutputPath is left out on purpose: starting without a destination has to end in Failed.
    auto noPath = ExportSession::create(*Asset::open(good), ExportPreset::HighestQuality);
    // The composition has no tracks, so there is nothing to write although the path is valid.
    auto empty = ExportSession::create(media::MutableComposition::create(), ExportPreset::HighestQuality);
    empty->setOutputPath(pathFor("empty.mov"));
    // Even an export that cannot begin has to report through the callback exactly once and leave
    // an error to read.
    for (auto const& c : { Case { "missing folder", missingFolder }, Case { "no path", noPath }, Case { "empty", empty } }) {
        SCOPED_TRACE(c.name);
        completions = 0;
        run(*c.session);
        EXPECT_EQ(c.session->status(), ExportStatus::Failed);
        EXPECT_EQ(completions, 1);
        EXPECT_TRUE(c.session->error());
    }
    // This check covers the three failures together: besides the two source movies the folder
    // holds nothing, not even an empty.mov.
    EXPECT_EQ(othersIn({ "source.mov", "good.mov" }), std::vector<std::string> {});
}

} // namespace
