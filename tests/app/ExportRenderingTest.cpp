// The export jobs with the application's own wiring: a video whose stored zoom track asks for it
// is rendered before it is e-mailed, a cancelled render ends the job, and one without a track goes
// straight on.
#include <condition_variable>
#include <mutex>

#include "app/CameraAppDelegate.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "tests/platform/media/ExportFixtures.h"
#include "tests/sharing/EmailFixture.h"

namespace {

using foundation::Value;
using testing_support::media::Zone;

// Each test gives one small movie a zoom track or none, calls `emailImage` and turns the main loop
// until a composer shows or the caller is told of the end. SetUp puts the movie file, its saved
// record and the application's wiring in place; the helpers store a track, read the overlay, wait
// and close the composer. A render replaces the movie file itself, so the tests compare its bytes
// from before and after to learn whether one took place.
class ExportRenderingTest : public testing_support::sharing::EmailTest {
protected:
    std::string const name = "IMG_26121900000007.mov";
    std::shared_ptr<core::persistence::DBImage> video;
    std::string movie, trackFile;

    void SetUp() override
    {
        // The base class goes first: the lines below use `x` and `folder`, which it holds.
        EmailTest::SetUp();
        auto parts = app::defaultParts();
        ASSERT_TRUE(parts.wireService);
        parts.wireService(*x);
        movie = originalPath(name);
        ASSERT_TRUE(foundation::createDirectory(foundation::deletingLastPathComponent(movie)).has_value());
        testing_support::media::writeTargetMovie(movie, { 320, 180, 30 });
        video = core::persistence::DBImage::create();
        video->setImgName(name);
        video->setImgFolder(folder);
        video->setImgStatus(2);
        video->setImgWidth(320);
        video->setImgHeight(180);
        video->setImgVideoDuration(1.0f);
        ASSERT_TRUE(video->save());
        // The track lies in a caches folder that ends in `.jpg` although the movie ends in `.mov`,
        // so the path is written out and not built from `name`.
        trackFile = foundation::joinPath(
            foundation::joinPath(foundation::AppPaths::shared().cachesDirectory(), "IMG_26121900000007.jpg"), "zoomValues.arr");
    }

    void TearDown() override
    {
        // The cancel test's observer captures locals of that test by reference, so it is taken off
        // before the rest of the teardown runs.
        x->setVideoZoomFrameObserverForTesting({});
        EmailTest::TearDown();
    }

    void storeTrack(double zoom)
    {
        // The same zoom at 0, 0.5 and 1.0 s holds it steady over the record's whole 1.0 s.
        Value track = Value::array();
        for (double time : { 0.0, 0.5, 1.0 }) {
            Value entry = Value::dictionary();
            entry.set("time", Value(time));
            entry.set("zoom", Value(zoom));
            track.append(entry);
        }
        ASSERT_TRUE(x->saveVideoZoomValues(track, name));
    }

    // Gives an empty string while the panel is missing or hidden, so text left on a hidden label
    // does not count as shown.
    std::string overlayText() const
    {
        auto* label = x->spinnerLabelForTesting();
        bool const shown = x->spinnerPanelForTesting() && !x->spinnerPanelForTesting()->isHidden();
        return shown && label ? label->text() : std::string();
    }

    bool waitUntil(std::function<bool()> predicate)
    {
        return mainLoop.loop().runUntil(
            [&] {
                // Each check moves the clock on by 0.01, so steps that wait for a timer come due
                // while the loop is turning.
                mainLoop.advance(0.01);
                return predicate();
            },
            60);
    }

    // Needs a composer on screen, as the pointer is used at once. Cancel brings up the question
    // that "Delete Draft" answers.
    void closeComposer()
    {
        auto* shown = composer();
        ASSERT_TRUE(shown->tapButton("Cancel"));
        ASSERT_TRUE(shown->tapButton("Delete Draft"));
        ASSERT_TRUE(mainLoop.loop().runUntil([&] { return composer() == nullptr; }));
    }
};

TEST_F(ExportRenderingTest, AZoomedVideoIsRenderedBeforeItIsMailed)
{
    storeTrack(2.0);
    auto before = foundation::readFile(movie).value();
    x->emailImage(video, caller);
    // Read before the loop turns again, so `emailImage` has to put the notice up before it
    // returns.
    EXPECT_EQ(overlayText(), "Rendering video. Please wait...");
    ASSERT_TRUE(waitForComposer());

    EXPECT_NE(foundation::readFile(movie).value(), before) << "the movie is rendered in place";
    EXPECT_FALSE(foundation::fileExists(trackFile)) << "the rendered zoom is not asked for again";
    auto frames = testing_support::media::decodeFrames(movie);
    ASSERT_FALSE(frames.empty());
    // At zoom 2 about the centre (160, 90), the point (96, 90) shows what was at 160 - 64 / 2 =
    // 128, and (12, 10) shows what was at (86, 50).
    EXPECT_EQ(frames.front().zone(96, 90), Zone::Red) << "zoomed 2 times about the centre";
    EXPECT_EQ(frames.front().zone(12, 10), Zone::Green);
    ASSERT_EQ(composer()->attachments().size(), 1u);
    EXPECT_EQ(composer()->attachments()[0].fileName, "Video.mov");
    // The caller hears nothing while the composer is open; its one call comes after the composer
    // closes.
    EXPECT_EQ(caller->emails(), 0);
    closeComposer();
    mainLoop.advance(0.1);
    EXPECT_EQ(caller->emails(), 1);
    EXPECT_EQ(x->singleJobDbImageForTesting(), nullptr);
}

TEST_F(ExportRenderingTest, ACancelledRenderEndsTheJobAndKeepsTheMovie)
{
    storeTrack(2.0);
    auto before = foundation::readFile(movie).value();
    std::mutex lock;
    std::condition_variable released;
    bool reached = false, go = false;
    // Holds the render at frame 3 until `go` is set. Main sets it further down, so the render has
    // to run on another thread or the test would stand still.
    x->setVideoZoomFrameObserverForTesting([&](int frame) {
        if (frame != 3)
            return;
        std::unique_lock guard(lock);
        reached = true;
        released.wait(guard, [&] { return go; });
    });
    x->emailImage(video, caller);
    ASSERT_TRUE(mainLoop.loop().runUntil(
        [&] {
            std::lock_guard guard(lock);
            return reached;
        },
        60));
    auto* cancel = x->spinnerButtonForTesting();
    ASSERT_NE(cancel, nullptr);
    // Pressed while frame 3 is held, so the cancel lands in the middle of the render and not after
    // its end.
    cancel->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
    {
        std::lock_guard guard(lock);
        go = true;
        released.notify_all();
    }
    ASSERT_TRUE(waitUntil([&] { return caller->emails() == 1; }));
    EXPECT_EQ(composer(), nullptr) << "nothing is mailed";
    EXPECT_EQ(x->singleJobDbImageForTesting(), nullptr);
    EXPECT_EQ(foundation::readFile(movie).value(), before);
    EXPECT_TRUE(foundation::fileExists(trackFile));
}

TEST_F(ExportRenderingTest, AVideoWhoseTrackAsksForNoZoomIsMailedAsItIs)
{
    // The pass without a track comes first, because the track stored in the second pass stays on
    // disk.
    for (bool withTrack : { false, true }) {
        SCOPED_TRACE(withTrack ? "a steady 1.05" : "no track");
        if (withTrack)
            storeTrack(1.05);
        auto before = foundation::readFile(movie).value();
        // A new caller for each pass, so its count starts at 0 and must end at 1.
        caller = std::make_shared<testing_support::sharing::Caller>();
        x->emailImage(video, caller);
        EXPECT_NE(overlayText(), "Rendering video. Please wait...");
        ASSERT_TRUE(waitForComposer());
        EXPECT_EQ(foundation::readFile(movie).value(), before);
        closeComposer();
        mainLoop.advance(0.1);
        EXPECT_EQ(caller->emails(), 1);
    }
}

} // namespace
