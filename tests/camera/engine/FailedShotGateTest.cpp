// A shot that stores nothing opens the shutter again: a still the camera fails (an HDR series
// waiting on it ends), and a movie that cannot be read or has no poster frame. The spinner such
// a shot started stops unless another shot still needs it. The next shot then works and the
// user's recording stays where it was.
#include <algorithm>
#include <cstring>

#include "camera/engine/AVCamViewController.h"
#include "platform/capture/Hardware.h"
#include "tests/camera/engine/QueueFixture.h"
#include "tests/support/MovieFixture.h"

namespace {

using camera::engine::AVCamViewController;
using namespace testing_support::engine;

// The spinner as the screen last heard of it.
bool spinnerTurning(FakeScreen const& screen)
{
    auto const calls = screen.calls();
    for (auto it = calls.rbegin(); it != calls.rend(); ++it) {
        if (*it == "startThumbnailSpinner")
            return true;
        if (*it == "stopThumbnailSpinner")
            return false;
    }
    return false;
}

class FailedShotGateTest : public QueueTest {
protected:
    void TearDown() override
    {
        capture::Hardware::current().setStillError(std::nullopt);
        QueueTest::TearDown();
    }
    std::string moviePath() const { return foundation::joinPath(home.temporary(), "output.mov"); }
};

// A movie whose track names a coding nothing here decodes: it opens and lasts, yet gives no frame.
void unknownCoding(std::string const& path)
{
    auto bytes = foundation::readFile(path);
    ASSERT_TRUE(bytes.has_value());
    auto& data = bytes.value();
    // The sample entry's four-letter code, and the decoder descriptor's object type (0x20, MPEG-4
    // video) after the "esds" box's descriptor tags, become a private one.
    std::string const tag = "mp4v", esds = "esds";
    auto at = std::search(data.begin(), data.end(), tag.begin(), tag.end());
    ASSERT_NE(at, data.end());
    std::copy_n("qzzz", 4, at);
    auto box = std::search(data.begin(), data.end(), esds.begin(), esds.end());
    ASSERT_NE(box, data.end());
    auto config = std::find(box + 8, data.end(), std::uint8_t(0x04)); // the decoder config descriptor
    ASSERT_NE(config, data.end());
    auto type = std::find(config + 1, std::min(config + 8, data.end()), std::uint8_t(0x20));
    ASSERT_NE(type, std::min(config + 8, data.end()));
    *type = 0xC0;
    ASSERT_TRUE(foundation::writeFile(path, data).has_value());
}

TEST_F(FailedShotGateTest, AMovieNotKeptOpensTheGateAndStaysOnDisk)
{
    struct Case {
        char const* name;
        std::function<void(std::string const&)> write;
    };
    std::vector<Case> const cases {
        { "unreadable",
            [](std::string const& p) { ASSERT_TRUE(foundation::writeFile(p, std::string("not a movie")).has_value()); } },
        { "no poster frame",
            [](std::string const& p) {
                testing_support::writeMovie(p, { 64, 48, 10 });
                unknownCoding(p);
            } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const path = moviePath();
        c.write(path);
        auto const before = foundation::readFile(path);
        ASSERT_TRUE(before.has_value());
        int const opened = screen.count("enableShooting");
        controller->videoRecordedActionWithFileURL(path, 1);
        waitFor([&] { return screen.count("enableShooting") > opened; });
        settle();
        EXPECT_EQ(recordCount(), 0);
        auto const after = foundation::readFile(path);
        ASSERT_TRUE(after.has_value()) << "the recording stays where it was written";
        EXPECT_EQ(after.value(), before.value());
    }
    EXPECT_TRUE(screen.allOnMain());

    // The next recording is stored.
    testing_support::writeMovie(moviePath(), { 64, 48, 10 });
    controller->videoRecordedActionWithFileURL(moviePath(), 1);
    waitFor([&] { return recordCount() == 1; });
    settle();
    EXPECT_EQ(recordCount(), 1);
}

TEST_F(FailedShotGateTest, AShotNotKeptStopsTheSpinnerUnlessAnotherShotNeedsIt)
{
    // A still waits in the queue: a movie without a poster frame leaves the spinner to it.
    controller->setSaveThreadsPausedForTesting(true);
    controller->takePhotoStartedActionWithSampleBuffer(stillBuffer(makeJpeg(32, 24)), 1);
    testing_support::writeMovie(moviePath(), { 64, 48, 10 });
    unknownCoding(moviePath());
    int opened = screen.count("enableShooting");
    controller->videoRecordedActionWithFileURL(moviePath(), 1);
    waitFor([&] { return screen.count("enableShooting") > opened; });
    settle();
    EXPECT_EQ(screen.count("stopThumbnailSpinner"), 0);
    EXPECT_TRUE(spinnerTurning(screen)) << "the waiting still still needs it";

    // The still's own end stops it.
    controller->setSaveThreadsPausedForTesting(false);
    waitFor([&] { return recordCount() == 1; });
    settle();
    EXPECT_FALSE(spinnerTurning(screen));

    // With nothing else under way, a movie not kept stops the spinner it started.
    int const started = screen.count("startThumbnailSpinner");
    opened = screen.count("enableShooting");
    testing_support::writeMovie(moviePath(), { 64, 48, 10 });
    unknownCoding(moviePath());
    controller->videoRecordedActionWithFileURL(moviePath(), 1);
    waitFor([&] { return screen.count("enableShooting") > opened; });
    settle();
    EXPECT_GT(screen.count("startThumbnailSpinner"), started);
    EXPECT_FALSE(spinnerTurning(screen));
    EXPECT_EQ(recordCount(), 1);
    EXPECT_TRUE(screen.allOnMain());
}

// The capture-session controller on the simulated camera, with the fresh library of the queue tests.
class FailedStillTest : public QueueTest {
protected:
    std::shared_ptr<AVCamViewController> camera;

    void SetUp() override
    {
        QueueTest::SetUp();
        camera = AVCamViewController::create();
        appDelegate->controller = camera.get();
        camera->readdAllViews();
    }
    void TearDown() override
    {
        capture::Hardware::current().setStillError(std::nullopt);
        if (camera) {
            auto done = [this] {
                return camera->numberOfThreads() == 0 && camera->numberOfZoomThreads() == 0 && !camera->isProcessingRunning();
            };
            for (int step = 0; step < 600 && !done(); ++step) {
                mainLoop.advance(0.1);
                mainLoop.loop().runUntil(done, 1.0);
            }
            EXPECT_TRUE(done()) << "the camera's shot did not settle";
            if (auto session = camera->captureManager() ? camera->captureManager()->session() : nullptr) {
                session->stopRunning();
                drain(camera->captureManager()->videoDataOutput()->sampleBufferCallbackQueue());
            }
        }
        camera.reset();
        appDelegate->controller = controller.get();
        QueueTest::TearDown();
    }
    // Asks for a still and lets the camera answer; true once the screen heard `call` again.
    bool shootUntil(std::string const& call)
    {
        int const before = screen.count(call);
        camera->takePicture();
        auto heard = [&] { return screen.count(call) > before; };
        for (int step = 0; step < 200 && !heard(); ++step) {
            mainLoop.advance(0.05);
            mainLoop.loop().runUntil(heard, 0.5);
        }
        return heard();
    }
};

TEST_F(FailedStillTest, AFailedStillOpensTheGateOrEndsTheHdrSeries)
{
    capture::Hardware::current().setStillError(foundation::Error::make("capture", -11803, "the sensor failed"));
    ASSERT_TRUE(shootUntil("enableShooting"));
    EXPECT_EQ(screen.count("endHDRSeriesEarly"), 0);

    screen.hdrMode = true;
    camera->setHdr(true);
    camera->setHdrStep(1);
    int const opened = screen.count("enableShooting");
    ASSERT_TRUE(shootUntil("endHDRSeriesEarly"));
    EXPECT_EQ(screen.count("enableShooting"), opened) << "the series' own end opens the gate";
    EXPECT_TRUE(screen.allOnMain());

    // With the camera well again the next still arrives as a shot.
    capture::Hardware::current().setStillError(std::nullopt);
    screen.hdrMode = false;
    camera->setHdr(false);
    ASSERT_TRUE(shootUntil("disableShooting"));
    waitFor([&] { return recordCount() == 1; });
}

} // namespace
