// A shot that stores nothing opens the shutter again: a still the camera fails (an HDR series
// waiting on it ends), a movie that cannot be read or has no poster frame, and a shot for which
// no free name is found. The spinner such a shot started stops unless another shot still needs
// it. The next shot then works and the user's recording stays where it was.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>

#include <sqlite3.h>

#include "camera/engine/AVCamViewController.h"
#include "core/persistence/SQLiteInstanceManager.h"
#include "platform/capture/Hardware.h"
#include "tests/camera/engine/QueueFixture.h"
#include "tests/support/MovieFixture.h"

namespace {

using camera::engine::AVCamViewController;
using core::persistence::SQLiteInstanceManager;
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

// Another connection holds the library locked while this lives: every read of it fails at once.
class LockedLibrary {
public:
    explicit LockedLibrary(std::string const& path)
    {
        SQLiteInstanceManager::sharedManager().setBusyTimeoutForTesting(1);
        locked = sqlite3_open(path.c_str(), &m_db) == SQLITE_OK
            && sqlite3_exec(m_db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    ~LockedLibrary()
    {
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(m_db);
        SQLiteInstanceManager::sharedManager().setBusyTimeoutForTesting(SQLiteInstanceManager::kBusyTimeoutMilliseconds);
    }
    LockedLibrary(LockedLibrary const&) = delete;
    LockedLibrary& operator=(LockedLibrary const&) = delete;
    bool locked = false;

private:
    sqlite3* m_db = nullptr;
};

class FailedShotGateTest : public QueueTest {
protected:
    void TearDown() override
    {
        capture::Hardware::current().setStillError(std::nullopt);
        QueueTest::TearDown();
    }
    std::string moviePath() const { return foundation::joinPath(home.temporary(), "output.mov"); }
    std::string library() const { return foundation::joinPath(documents(), "camera.sqlite3"); }

    // Files under the next `count` shot names, so each of them is taken; their paths.
    std::vector<std::string> takeNextNames(int count)
    {
        auto probe = x->getIDFromDate(); // handed out, so the names asked for next follow it
        EXPECT_TRUE(probe.has_value());
        EXPECT_TRUE(foundation::createDirectory(inFolder("")).has_value());
        std::vector<std::string> paths;
        auto const first = std::stoull(probe.value_or("0"));
        for (int i = 1; i <= count; ++i) {
            char id[24];
            std::snprintf(id, sizeof id, "%014llu", static_cast<unsigned long long>(first + i));
            paths.push_back(inFolder("IMG_" + std::string(id) + ".jpg"));
            std::ofstream(paths.back(), std::ios::binary) << id; // no flush to disk: a thousand of them
        }
        return paths;
    }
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

TEST_F(FailedShotGateTest, AShotWithNoFreeNameOpensTheGateAndLosesNothing)
{
    controller->takePhotoStartedActionWithSampleBuffer(stillBuffer(makeJpeg(32, 24)), 1);
    waitFor([&] { return recordCount() == 1; });
    settle();
    auto const stored = records().at(0)->imgName().value();
    auto const storedBytes = foundation::readFile(inFolder(stored));
    ASSERT_TRUE(storedBytes.has_value());

    struct Producer {
        char const* name;
        std::function<void()> shoot;
    };
    std::vector<Producer> const producers {
        { "still", [&] { controller->takePhotoStartedActionWithSampleBuffer(stillBuffer(makeJpeg(32, 24)), 1); } },
        { "picked photograph",
            [&] {
                auto picked = graphics::Image::fromData(makeJpeg(40, 30));
                ASSERT_TRUE(picked.has_value());
                controller->takePhotoStartedActionWithUIImage(picked.value());
            } },
        { "movie",
            [&] {
                testing_support::writeMovie(moviePath(), { 64, 48, 10 });
                controller->videoRecordedActionWithFileURL(moviePath(), 1);
            } },
    };
    constexpr int kEveryName = 1010; // more than the queue tries
    // Either cause ends in the same way; every producer meets the lock, the still also the full folder.
    struct Case {
        Producer const& producer;
        bool locked;
    };
    std::vector<Case> const cases { { producers[0], true }, { producers[1], true }, { producers[2], true },
        { producers[0], false } };
    for (auto const& [p, locked] : cases) {
        SCOPED_TRACE(std::string(p.name) + (locked ? ", the library locked" : ", every name taken"));
        mainLoop.advance(1000); // the clock moves on, so the ids of the case before lie behind it
        std::vector<std::string> taken;
        std::optional<LockedLibrary> lock;
        if (locked) {
            lock.emplace(library());
            ASSERT_TRUE(lock->locked);
        } else {
            taken = takeNextNames(kEveryName);
        }
        int const opened = screen.count("enableShooting");
        p.shoot();
        waitFor([&] { return screen.count("enableShooting") > opened; });
        lock.reset();
        settle();
        EXPECT_EQ(screen.count("enableShooting"), opened + 1);
        EXPECT_FALSE(spinnerTurning(screen));
        EXPECT_TRUE(controller->shotQueueForTesting().empty());
        EXPECT_EQ(recordCount(), 1);
        EXPECT_EQ(foundation::readFile(inFolder(stored)).value_or(std::vector<std::uint8_t> {}), storedBytes.value());
        for (auto const& path : taken) {
            auto const bytes = foundation::readFile(path);
            ASSERT_TRUE(bytes.has_value()) << path;
            EXPECT_EQ(std::string(bytes.value().begin(), bytes.value().end()), path.substr(path.size() - 18, 14));
        }
        if (std::string(p.name) == "movie") {
            EXPECT_TRUE(foundation::fileExists(moviePath())) << "the recording stays where it was written";
        }
    }
    EXPECT_TRUE(screen.allOnMain());

    // The next shot is stored.
    mainLoop.advance(1000);
    controller->takePhotoStartedActionWithSampleBuffer(stillBuffer(makeJpeg(32, 24)), 1);
    waitFor([&] { return recordCount() == 2; });
    settle();
}

TEST_F(FailedShotGateTest, NoFreeNameEndsAWaitingHdrSeriesOrLeavesAHeldBurstToItsOwnGate)
{
    // The second frame of a series: the series ends through its own end, which opens the gate.
    screen.hdrMode = true;
    controller->setHdr(true);
    controller->setHdrStep(3);
    {
        LockedLibrary lock(library());
        ASSERT_TRUE(lock.locked);
        controller->takePhotoStartedActionWithSampleBuffer(stillBuffer(makeJpeg(32, 24)), 1);
        waitFor([&] { return screen.count("endHDRSeriesEarly") == 1; });
    }
    settle();
    auto calls = screen.calls();
    auto second = std::find(calls.begin(), calls.end(), "HDRSecondImageReady");
    EXPECT_LT(second, std::find(calls.begin(), calls.end(), "endHDRSeriesEarly"));
    EXPECT_EQ(screen.count("enableShooting"), 0);
    EXPECT_EQ(screen.count("startThumbnailSpinner"), 0);
    EXPECT_EQ(recordCount(), 0);

    // A held burst: its continuation opens the gate once, so one next frame is asked for, not two.
    screen.hdrMode = false;
    controller->setHdr(false);
    controller->setHdrStep(0);
    screen.burstMode = true;
    screen.shutterDown = true;
    ASSERT_GE(x->getBurstFPS(), 1);
    {
        LockedLibrary lock(library());
        ASSERT_TRUE(lock.locked);
        controller->takePhotoStartedActionWithSampleBuffer(stillBuffer(makeJpeg(32, 24)), 1);
        waitFor([&] { return screen.count("enableShooting") == 1; });
    }
    settle();
    EXPECT_EQ(screen.count("enableShooting"), 1);
    EXPECT_FALSE(spinnerTurning(screen));
    screen.shutterDown = false;
    controller->shutterReleased();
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
