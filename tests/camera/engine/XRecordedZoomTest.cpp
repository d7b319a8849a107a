// X's recorded-zoom family: the zoom track on disk, whether it asks for a render, a movie's
// orientation code and size class, and real renders of a test-made movie with sound: done,
// cancelled mid-export, refused while one runs, and of a file that is no movie.
#include "camera/engine/XRecordedZoom.h"

#include <condition_variable>
#include <mutex>

#include "core/persistence/DBImage.h"
#include "platform/foundation/PropertyList.h"
#include "platform/media/Asset.h"
#include "platform/media/MovieInfo.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Window.h"
#include "tests/camera/engine/QueueFixture.h"
#include "tests/platform/media/ExportFixtures.h"
#include "tests/support/MovieFixture.h"

namespace {

using namespace testing_support::engine;
using foundation::Value;

class XRecordedZoomTest : public QueueTest { };

Value track(std::initializer_list<double> zooms)
{
    Value values = Value::array();
    double time = 0;
    for (double zoom : zooms) {
        Value entry = Value::dictionary();
        entry.set("time", Value(time));
        entry.set("zoom", Value(zoom));
        values.append(entry);
        time += 0.5;
    }
    return values;
}

// A render is needed once a zoom lies outside 0.9 to 1.1. Both limits still count as no zoom, and
// so do an empty and a missing track.
TEST_F(XRecordedZoomTest, ZoomProcessingIsNeededBeyondATenth)
{
    const struct {
        char const* what;
        Value values;
        bool needed;
    } kCases[] = {
        { "1.1 exactly", track({ 1.0, 1.1 }), false },
        { "0.9 exactly", track({ 0.9, 1.0 }), false },
        { "just above 1.1", track({ 1.0, 1.1001 }), true },
        { "below 0.9", track({ 0.89 }), true },
        { "empty", Value::array(), false },
        { "nil", Value(), false },
    };
    for (auto const& c : kCases)
        EXPECT_EQ(core::X::isZoomProcessingNeeded(c.values), c.needed) << c.what;
}

// A track must come back equal to what was saved, and a file of the wrong shape must give null
// rather than a part of a track.
TEST_F(XRecordedZoomTest, TheTrackIsStoredAndReadBackOrRefused)
{
    std::string const name = "IMG_26121900000001.jpg";
    EXPECT_TRUE(x->loadVideoZoomValues(name).isNull()) << "no file";
    auto values = track({ 1.0, 2.0, 1.5 });
    // Saved under the movie's name and loaded under the picture's: both lead to the cache folder
    // that ends in .jpg.
    ASSERT_TRUE(x->saveVideoZoomValues(values, "IMG_26121900000001.mov"));
    auto path = foundation::joinPath(foundation::joinPath(caches(), name), "zoomValues.arr");
    ASSERT_TRUE(foundation::fileExists(path));
    EXPECT_EQ(x->loadVideoZoomValues(name), values);

    // Each text replaces the good track in turn. In the last two the list itself is valid, so the
    // entries have to be checked as well.
    const struct {
        char const* what;
        std::string text;
    } kBroken[] = {
        { "not a property list", "zoom" },
        { "a dictionary", foundation::writePropertyList(Value::dictionary()) },
        { "an entry without a zoom",
            foundation::writePropertyList(Value(Value::Array { Value(Value::Dictionary { { "time", Value(1.0) } }) })) },
        { "a zoom that is text",
            foundation::writePropertyList(
                Value(Value::Array { Value(Value::Dictionary { { "time", Value(1.0) }, { "zoom", Value("2") } }) })) },
    };
    for (auto const& c : kBroken) {
        ASSERT_TRUE(foundation::writeFile(path, c.text).has_value());
        EXPECT_TRUE(x->loadVideoZoomValues(name).isNull()) << c.what;
    }
}

// Writes a small movie for each rotation and reads its code back, so the angle passes through a
// real file.
TEST_F(XRecordedZoomTest, OrientationCodeOfEachTurn)
{
    const struct {
        int rotation;
        int code;
    } kCases[] = { { 0, 4 }, { 90, 1 }, { 180, 3 }, { 270, 2 } };
    for (auto const& c : kCases) {
        auto path = foundation::joinPath(home.temporary(), "turn" + std::to_string(c.rotation) + ".mov");
        // The values are width, height, number of frames and rotation.
        testing_support::writeMovie(path, { 64, 48, 3, c.rotation });
        auto movie = media::MovieInfo::open(path);
        ASSERT_TRUE(movie.has_value());
        EXPECT_EQ(core::X::orientationForTrack(movie.value()), c.code) << c.rotation;
    }
}

// A size matches whichever side is the longer one. High, medium and low give 1, 2 and 3, and a
// size that fits none gives 0.
TEST_F(XRecordedZoomTest, VideoSizeIndexEitherWayUp)
{
    auto high = x->getHighQualityVideoSize();
    auto medium = x->getMediumQualityVideoSize();
    auto low = x->getLowQualityVideoSize();
    const struct {
        geometry::Size size;
        int index;
    } kCases[] = {
        { high, 1 },
        { { high.height, high.width }, 1 },
        { medium, 2 },
        { { low.height, low.width }, 3 },
        { { 123, 45 }, 0 },
    };
    for (auto const& c : kCases) {
        auto image = DBImage::create();
        image->setImgWidth(int(c.size.width));
        image->setImgHeight(int(c.size.height));
        EXPECT_EQ(x->getVideoSizeIndex(*image), c.index) << c.size.width << "x" << c.size.height;
    }
}

// Counts both answers, so a test can tell a caller that was told once from one told twice or not
// at all.
class Caller : public core::X::RenderingCaller {
public:
    int ok = 0, failed = 0;
    void renderingDidFinishOK() override { ++ok; }
    void renderingDidFinishFailed() override { ++failed; }
};

// A render on a window with a recorded video of the folder: a 320 x 180 target movie with sound,
// its record with a stale size, stale previews and (unless told) a zoom track.
class ZoomRenderTest : public XRecordedZoomTest {
protected:
    // The window receives the overlay and the cover while a render runs, and the helpers below
    // look for them there.
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<DBImage> video;
    std::string const name = "IMG_26121900000003.mov";
    std::string movie, trackFile, preview;

    // The window has to be key and visible before a render starts, and the movie must exist before
    // its record is saved.
    void SetUp() override
    {
        XRecordedZoomTest::SetUp();
        window = ui::Window::create({ 0, 0, 320, 480 });
        window->makeKeyAndVisible();
        movie = inFolder(name);
        ASSERT_TRUE(foundation::createDirectory(foundation::deletingLastPathComponent(movie)).has_value());
        // The movie has 30 frames and lasts one second, which the check on the sound relies on.
        testing_support::media::writeTargetMovie(movie, { 320, 180, 30 });
        video = DBImage::create();
        video->setImgName(name);
        video->setImgFolder(folder);
        // A size of 2 x 2 is plainly wrong for this movie. A finished render must correct it, and
        // a failed one must leave it.
        video->setImgWidth(2);
        video->setImgHeight(2);
        video->setImgVideoDuration(1.0f);
        ASSERT_TRUE(video->save());
        auto cache = foundation::joinPath(caches(), "IMG_26121900000003.jpg");
        trackFile = foundation::joinPath(cache, "zoomValues.arr");
        preview = foundation::joinPath(cache, "preview.jpg");
        // A constant zoom of 2 makes the expected picture the same in the first and the last
        // frame.
        ASSERT_TRUE(x->saveVideoZoomValues(track({ 2.0, 2.0, 2.0, 2.0 }), name));
        // Saving the track may have made the folder already, so either a new folder or an existing
        // one will do.
        ASSERT_TRUE(foundation::createDirectory(cache).has_value() || foundation::fileExists(cache));
        // Text in place of a picture: easy to recognise when untouched, and never mistaken for a
        // new JPEG.
        ASSERT_TRUE(foundation::writeFile(preview, std::string("stale")).has_value());
    }

    void TearDown() override
    {
        // The observer can refer to variables of the test that has just ended, so it is removed
        // first.
        x->setVideoZoomFrameObserverForTesting({});
        window.reset();
        XRecordedZoomTest::TearDown();
    }

    bool overlayShown() const { return x->spinnerPanelForTesting() && !x->spinnerPanelForTesting()->isHidden(); }
    // The cover is known by its alpha of about 0.92. A range is used because the stored value need
    // not be exact.
    int coversOnWindow() const
    {
        int covers = 0;
        for (auto const& view : window->subviews())
            covers += view->alpha() > 0.91 && view->alpha() < 0.93;
        return covers;
    }
    std::vector<std::string> folderFiles() const
    {
        return foundation::listDirectory(foundation::deletingLastPathComponent(movie)).value();
    }
};

// Follows a whole render: the overlay and the idle timer while it runs, then the order of the last
// steps, then the files, the record and the picture itself.
TEST_F(ZoomRenderTest, ARenderZoomsTheMovieKeepsItsSoundAndTellsTheCallerLast)
{
    auto before = foundation::readFile(movie).value();
    auto caller = std::make_shared<Caller>();
    // The caller hears only after the record and the previews are new.
    struct Watcher : Caller {
        // The video and the preview are looked at during the callback, so the values show what was
        // ready at that moment and not later.
        std::shared_ptr<DBImage> video;
        std::string preview;
        int widthSeen = 0;
        bool previewSeen = false;
        void renderingDidFinishOK() override
        {
            Caller::renderingDidFinishOK();
            widthSeen = video->imgWidth();
            auto bytes = foundation::readFile(preview);
            // FF D8 opens a JPEG, which the text "stale" does not.
            previewSeen = bytes.has_value() && bytes.value().size() > 3 && bytes.value()[0] == 0xFF && bytes.value()[1] == 0xD8;
        }
    };
    auto watcher = std::make_shared<Watcher>();
    watcher->video = video;
    watcher->preview = preview;
    x->renderVideoZoom(video, watcher);
    EXPECT_TRUE(overlayShown());
    EXPECT_EQ(x->spinnerLabelForTesting()->text(), "Rendering video. Please wait...");
    EXPECT_EQ(coversOnWindow(), 1);
    // The screen must not go to sleep during a long export; the timer is allowed again when the
    // overlay closes.
    EXPECT_TRUE(ui::Application::shared().isIdleTimerDisabled());

    waitFor([&] { return !overlayShown(); });
    EXPECT_EQ(coversOnWindow(), 0) << "the cover goes with the overlay";
    EXPECT_FALSE(ui::Application::shared().isIdleTimerDisabled());
    // The caller is told a tenth of a second after the overlay closes: nothing yet at 0.099, and
    // the answer by 0.101.
    mainLoop.advance(0.099);
    EXPECT_EQ(watcher->ok, 0);
    mainLoop.advance(0.002);
    EXPECT_EQ(watcher->ok, 1);
    EXPECT_EQ(watcher->failed, 0);
    EXPECT_EQ(watcher->widthSeen, 320);
    EXPECT_TRUE(watcher->previewSeen);

    EXPECT_NE(foundation::readFile(movie).value(), before) << "the movie is replaced";
    EXPECT_EQ(folderFiles(), std::vector<std::string> { name }) << "no output or temporary left beside it";
    // The zoom is now part of the movie, and without the track it cannot be applied a second time.
    EXPECT_FALSE(foundation::fileExists(trackFile));
    EXPECT_EQ(video->imgWidth(), 320);
    EXPECT_EQ(video->imgHeight(), 180);
    // Read from the library again, to see that the new size was saved and not only set on the
    // object.
    auto stored = DBImage::findFirstByCriteria("WHERE img_name = ?", { Value(name) });
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->imgWidth(), 320);

    auto rendered = media::Asset::open(movie);
    ASSERT_TRUE(rendered.has_value());
    auto sound = rendered.value()->tracksWithMediaType(media::MediaType::Audio);
    ASSERT_EQ(sound.size(), 1u) << "the sound is kept";
    // The codec is compared as well, so the sound is there in the expected format and not merely
    // present.
    EXPECT_EQ(sound.front().codecName(), "pcm_s16le");
    EXPECT_NEAR(sound.front().timeRange().duration().seconds(), 1.0, 0.05);
    auto frames = testing_support::media::decodeFrames(movie);
    ASSERT_FALSE(frames.empty());
    using testing_support::media::Zone;
    // Checking both ends shows that the zoom holds for the whole movie.
    for (auto const& f : { frames.front(), frames.back() }) {
        EXPECT_EQ(f.width, 320);
        EXPECT_EQ(f.zone(160, 90), Zone::Red) << "the centre stays";
        // At zoom 2 the red quarter fills the middle half: 0.3 of the width is red, not green,
        // and the top-left eighth (white in the source) is green.
        EXPECT_EQ(f.zone(96, 90), Zone::Red);
        // At zoom 2 an output point shows the source halfway to the centre: (96, 90) comes from
        // (128, 90), and (12, 10) from (86, 50), which is already in the green.
        EXPECT_EQ(f.zone(12, 10), Zone::Green);
    }
}

// Holds the export at a known frame, so the refused second render and the cancel are certain to
// fall in the middle of it.
TEST_F(ZoomRenderTest, ACancelledRenderFailsAfterTheOverlayClosesAndLeavesTheMovie)
{
    // Copies of the movie and the track, compared at the end to show that nothing was rewritten.
    auto before = foundation::readFile(movie).value();
    auto trackBefore = foundation::readFile(trackFile).value();
    std::mutex lock;
    std::condition_variable released;
    bool reached = false, go = false;
    // Called by the export for its frames. It blocks at frame 3 and lets the others through.
    x->setVideoZoomFrameObserverForTesting([&](int frame) {
        if (frame != 3)
            return;
        std::unique_lock guard(lock);
        reached = true;
        // The condition is tested under the lock, so a release that comes before the wait is not
        // missed.
        released.wait(guard, [&] { return go; });
    });
    auto release = [&] {
        std::lock_guard guard(lock);
        go = true;
        released.notify_all();
    };
    auto caller = std::make_shared<Caller>();
    x->renderVideoZoom(video, caller);
    // The main loop keeps turning while this waits, and the flag is read under the same lock that
    // the observer holds to set it.
    waitFor([&] {
        std::lock_guard guard(lock);
        return reached;
    });

    // A second render while this one runs is refused, and its caller told.
    auto second = std::make_shared<Caller>();
    x->renderVideoZoom(video, 1, second);
    // A refusal takes the same tenth of a second to arrive as any other answer.
    mainLoop.advance(0.101);
    EXPECT_EQ(second->failed, 1);
    EXPECT_TRUE(overlayShown()) << "the first render goes on";
    EXPECT_EQ(coversOnWindow(), 1);

    auto* cancel = x->spinnerButtonForTesting();
    ASSERT_NE(cancel, nullptr);
    // The press comes while the export is held, and only then is it let go, so the render cannot
    // finish before the cancel.
    cancel->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
    release();
    waitFor([&] { return !overlayShown(); });
    EXPECT_EQ(coversOnWindow(), 0);
    // A cancel counts as a failure for the caller and arrives with the same delay after the
    // overlay has gone.
    mainLoop.advance(0.099);
    EXPECT_EQ(caller->failed, 0);
    mainLoop.advance(0.002);
    EXPECT_EQ(caller->failed, 1);
    EXPECT_EQ(caller->ok, 0);
    // The end of the first render must not tell the refused caller again.
    EXPECT_EQ(second->ok + second->failed, 1);

    EXPECT_EQ(foundation::readFile(movie).value(), before) << "the movie is byte for byte the same";
    EXPECT_EQ(folderFiles(), std::vector<std::string> { name }) << "no partial file";
    EXPECT_EQ(foundation::readFile(trackFile).value(), trackBefore);
    // The record keeps its stale size, and the preview its stale text, because both change only
    // after a successful export.
    EXPECT_EQ(video->imgWidth(), 2);
    EXPECT_EQ(foundation::readTextFile(preview).value(), "stale");
}

// A file that cannot be opened as a movie ends like a cancel: the caller is told of the failure,
// and the movie, track, record and preview stay.
TEST_F(ZoomRenderTest, ANonMovieFailsAndChangesNothing)
{
    ASSERT_TRUE(foundation::writeFile(movie, std::string("not a movie at all")).has_value());
    auto caller = std::make_shared<Caller>();
    x->renderVideoZoom(video, caller);
    waitFor([&] { return !overlayShown(); });
    mainLoop.advance(0.099);
    EXPECT_EQ(caller->failed, 0);
    mainLoop.advance(0.002);
    EXPECT_EQ(caller->failed, 1);
    EXPECT_EQ(caller->ok, 0);
    EXPECT_EQ(foundation::readTextFile(movie).value(), "not a movie at all");
    EXPECT_EQ(folderFiles(), std::vector<std::string> { name });
    // The track is kept so that the zoom is not lost with the failed render.
    EXPECT_TRUE(foundation::fileExists(trackFile));
    EXPECT_EQ(video->imgWidth(), 2);
    EXPECT_EQ(foundation::readTextFile(preview).value(), "stale");
    EXPECT_EQ(coversOnWindow(), 0);

    // The caller is held weakly: one gone by then hears nothing, and nothing breaks.
    auto gone = std::make_shared<Caller>();
    x->renderVideoZoom(video, 1, gone);
    // Shows whether the render keeps the caller alive: with the test's own pointer dropped, it
    // must expire.
    std::weak_ptr<Caller> weak = gone;
    gone.reset();
    waitFor([&] { return !overlayShown(); });
    // Goes well past the delay of a tenth of a second, so the answer would have been given by now.
    mainLoop.advance(0.2);
    EXPECT_TRUE(weak.expired());
}

} // namespace
