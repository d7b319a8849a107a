// Whole HDR series on the simulated camera: the screen, the real controller, the save thread and
// processing, with the clock moved in frame steps. The manual series is rendered to PNG.
#include <functional>
#include <set>

#include <gtest/gtest.h>

#include "camera/engine/AVCamCaptureManager.h"
#include "camera/engine/AVCamViewController.h"
#include "core/persistence/DBFolder.h"
#include "core/persistence/DBImage.h"
#include "kit/ExpandyButton.h"
#include "platform/capture/Device.h"
#include "platform/capture/DispatchQueue.h"
#include "platform/capture/Session.h"
#include "platform/foundation/AppPaths.h"
#include "platform/foundation/Files.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Renderer.h"
#include "tests/camera/screen/ScreenFixture.h"

namespace {

using namespace testing_support::screen;
using core::persistence::DBFolder;
using core::persistence::DBImage;
using geometry::Point;

// Runs complete HDR series, automatic and manual, and checks what each leaves in the database, in
// the folder and on the device. makeCamera stores the settings, builds the screen and controller
// and switches to HDR; it has to come before press. runClock then moves simulated time one frame
// at a time, calling awaitOrderedFrame before each step so that work done in real time cannot fall
// behind the clock. Both record what they see in shared fields, which expectSeriesEnded reads once
// the series is over.
class HdrSeriesTest : public ScreenTest {
protected:
    std::shared_ptr<camera::engine::AVCamViewController> camera;
    // Filled by runClock alone, after each clock step. Steps passed during a plain
    // mainLoop.advance are not recorded here.
    std::set<int> stepsSeen;
    // Once set it stays set, so a single opening of the gate during steps 1 to 5 is still known
    // when the series has ended.
    bool gateOpenedMidSeries = false;

    // Winds down in order: pending work first, then the session, then its callback queue, and the
    // controller last, before the base fixture takes the rest apart.
    void TearDown() override
    {
        if (camera) {
            runClock([&] { return idle() && !camera->isProcessingRunning(); }, 30);
            if (camera->captureManager() && camera->captureManager()->session()) {
                camera->captureManager()->session()->stopRunning();
                if (auto queue = camera->captureManager()->videoDataOutput()->sampleBufferCallbackQueue()) {
                    // The flag is shared with the queued block, which keeps it alive even if the
                    // wait below gives up before the block has run.
                    auto done = std::make_shared<std::atomic<bool>>(false);
                    // A marker queued behind the sample callbacks already handed over; once it has
                    // run, the controller can be released.
                    queue->async([done] { *done = true; });
                    mainLoop.loop().runUntil([done] { return done->load(); }, 60.0);
                }
            }
        }
        camera.reset();
        ScreenTest::TearDown();
    }

    // An autoManual of 0 gives the automatic series and 1 the manual one. On return the screen is
    // in HDR mode with the gate open, so a test can press straight away.
    void makeCamera(int autoManual, bool saveOriginal)
    {
        // awaitOrderedFrame needs this to tell whether step 1 orders a frame.
        m_manual = autoManual != 0;
        x->setSetting(autoManual, "HDRAutoManual");
        x->setSetting(saveOriginal, "HDRSaveOriginal");
        x->setSetting(3, "quality"); // small frames keep the merge quick
        x->setSetting(true, "exposureBoxVisible");
        x->setSetting(true, "focusBoxVisible");
        x->setSetting(0, "autosave");
        x->setSetting(false, "geotagging");
        auto folder = DBFolder::create();
        folder->setFolName("Main folder");
        // The row has to be saved before its key is stored as the current folder.
        // expectSeriesEnded later lists the directory of the same name.
        ASSERT_TRUE(folder->save());
        x->setSetting(folder->pk(), "currentCamFolder");
        x->setSetting("Main folder", "currentCamFolderName");

        makeScreen(false);
        camera = camera::engine::AVCamViewController::create();
        // The delegate and the screen get plain pointers; the fixture's camera member is what owns
        // the controller.
        delegate->m_controller = camera.get();
        screen->setCamViewController(camera.get());
        camera->addViewToWindow(*delegate->m_window);
        mainLoop.advance(0.6);
        screen->updateButtonVisibility();
        camera->startRunning();
        mainLoop.advance(6.0 / 30);
        screen->changeModeToHDRAction();
        // The mode flag changes only when the animation ends, so the clock has to move past it
        // before hdr() can be true.
        mainLoop.advance(0.31);
        screen->updateButtonVisibility();
        mainLoop.advance(1.0);
        ASSERT_TRUE(screen->hdr());
        ASSERT_TRUE(screen->shootingEnabled());
    }

    // Covers the two thread counts but not processing. Callers that need the merge finished also
    // ask isProcessingRunning.
    bool idle() const { return camera->numberOfThreads() == 0 && camera->numberOfZoomThreads() == 0; }

    // The clock in frame steps, the save thread and processing finishing what they were handed
    // before each, and a frame the series ordered made and saved before the clock goes on (the
    // still is made on a worker in real time); notes the steps passed and whether the gate opened
    // while frames were due.
    bool runClock(std::function<bool()> const& done, double seconds)
    {
        // The limit is simulated time: 10 seconds are about 300 frame steps, however long the real
        // waits inside them take.
        for (double t = 0; t < seconds; t += 1.0 / 30) {
            // Checked before the clock moves, so the call stops at the first step where the
            // condition holds and spends no time if it holds already.
            if (done())
                return true;
            mainLoop.loop().runUntil([&] { return idle(); }, 60.0);
            awaitOrderedFrame();
            mainLoop.advance(1.0 / 30);
            int const step = camera->hdrStep();
            stepsSeen.insert(step);
            // In steps 1 to 5 a frame is still due or being chosen, so an open gate would let a
            // second shot in. Step 6 is left out because the gate has to reopen there.
            if (step >= 1 && step <= 5 && screen->shootingEnabled())
                gateOpenedMidSeries = true;
        }
        // The last advance may be the one that fulfils the condition, so it is asked once more.
        return done();
    }

    // The -1 makes the first call with a real step count as a change, which fills the fields
    // below.
    int m_orderStep = -1;
    double m_orderTime = 0;
    // The newest saved image when the step began. A different pointer later means that the step's
    // frame was saved.
    std::shared_ptr<DBImage> m_savedBeforeOrder;
    bool m_orderSaved = false;
    bool m_manual = false;

    // Lets the clock run for the first 0.2 s of a step that orders a frame, then holds it until
    // the save is seen. For step 3 first seen at time T, calls before T + 0.2 return at once and
    // the next one blocks.
    void awaitOrderedFrame()
    {
        int const step = camera->hdrStep();
        if (step != m_orderStep) {
            m_orderStep = step;
            m_orderTime = foundation::currentTime();
            m_savedBeforeOrder = x->getLastSaveDBImage();
            m_orderSaved = false;
        }
        // Steps 3 and 5 order the second and third frames. Step 1 orders one only in an automatic
        // series; in a manual one it waits for the user's tap.
        bool const ordered = step == 3 || step == 5 || (step == 1 && !m_manual);
        // The still is asked for 0.1 s after the order and shot at the next frame.
        if (x->getLastSaveDBImage() != m_savedBeforeOrder)
            m_orderSaved = true;
        // The delay of 0.1 s and one frame of 1/30 s come to about 0.133 s, so by 0.2 s the still
        // has been asked for and waiting for it makes sense.
        if (!ordered || m_orderSaved || foundation::currentTime() - m_orderTime < 0.2)
            return;
        EXPECT_TRUE(mainLoop.loop().runUntil([&] { return x->getLastSaveDBImage() != m_savedBeforeOrder; }, 60.0))
            << "the frame of step " << step << " was not saved";
        // Set even when the wait failed, so a missing frame is reported once and does not block
        // every later step for 60 s.
        m_orderSaved = true;
    }

    // Goes through the button's control events, so the wiring of the shutter is exercised along
    // with its actions.
    void press()
    {
        screen->takePictureButton()->sendActionsForControlEvents(ui::ControlEvent::TouchDown);
        screen->takePictureButton()->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
    }

    std::vector<std::shared_ptr<DBImage>> records() const
    {
        // Ascending keys put the oldest shot first and the newest last, which expectSeriesEnded
        // relies on. A failed query fails the test and gives an empty list.
        auto all = DBImage::queryByCriteria("ORDER BY pk");
        EXPECT_TRUE(all.has_value());
        return all.value_or(std::vector<std::shared_ptr<DBImage>> {});
    }

    // The back camera's (the one in use).
    Point devicePoint() const
    {
        return capture::CaptureDevice::defaultDeviceWithMediaType(capture::MediaType::Video)->exposurePointOfInterest();
    }

    void render(std::string const& name)
    {
        std::string const path = testing_support::testOutputDirectory() + "/camera-screen-hdr-" + name + ".png";
        EXPECT_TRUE(ui::Renderer::renderToPNG(*delegate->m_window, path, { 1.0 }).has_value()) << path;
    }

    // What every finished series leaves: the merged shot ready, no frame rows, the camera back.
    void expectSeriesEnded(bool saveOriginal)
    {
        // Step 6 alone is not the end, since the merge runs during it. The cover must also be
        // gone, the threads idle and the gate open again.
        ASSERT_TRUE(runClock(
            [&] {
                return camera->hdrStep() == 6 && idle() && !camera->isProcessingRunning() && !screen->blackView()
                    && screen->shootingEnabled();
            },
            60));
        EXPECT_FALSE(gateOpenedMidSeries) << "the gate stays closed while the series' frames are due";
        // Step 1 is not asked for: the manual test passes it with plain advances, which record
        // nothing.
        for (int step = 2; step <= 6; ++step)
            EXPECT_TRUE(stepsSeen.contains(step)) << step;
        auto left = records();
        // With the original kept there are two rows, the first frame and the merged shot;
        // otherwise the merged shot is alone.
        ASSERT_EQ(left.size(), saveOriginal ? 2u : 1u);
        for (auto const& record : left)
            EXPECT_EQ(record->imgStatus(), 2);
        EXPECT_EQ(left.back()->imgWB(), -1) << "the merged shot is the newest";
        if (saveOriginal) {
            EXPECT_NE(left.front()->imgWB(), -1) << "the first frame, kept as an ordinary photograph";
        }
        auto const folder = foundation::joinPath(foundation::AppPaths::shared().documentsDirectory(), "Main folder");
        auto files = foundation::listDirectory(folder);
        ASSERT_TRUE(files.has_value());
        std::set<std::string> names;
        for (auto const& record : left)
            names.insert(record->imgName().value());
        // Finds a frame's file that stayed on disk after its row was deleted.
        for (auto const& file : files.value())
            EXPECT_TRUE(names.contains(file)) << file << " belongs to no shot";
        // The press locked the focus for the series, so its end has to release it.
        EXPECT_FALSE(camera->captureManager()->focusLocked());
        EXPECT_TRUE(camera->captureManager()->session()->isRunning());
        EXPECT_FALSE(x->isSpinnerAnimating());
    }
};

// The parameter is the setting for keeping the first frame, so the same series runs once with each
// value.
class AutomaticCameraSeries : public HdrSeriesTest, public ::testing::WithParamInterface<bool> { };

TEST_P(AutomaticCameraSeries, ThreeFramesBecomeOneMergedShot)
{
    bool const saveOriginal = GetParam();
    makeCamera(0, saveOriginal);
    press();
    EXPECT_TRUE(camera->captureManager()->focusLocked());
    EXPECT_FALSE(screen->shootingEnabled());

    // The analysis sets the second frame's exposure on the device.
    ASSERT_TRUE(runClock([&] { return camera->hdrStep() == 2 && camera->hdrImagesTaken() == 1; }, 10));
    EXPECT_EQ(devicePoint(), screen->hdrMaxPoint());
    // If the two points were equal, the device checks before and after this line could not tell
    // the second frame's exposure from the third's.
    EXPECT_NE(screen->hdrMaxPoint(), screen->hdrMinPoint());
    auto frames = records();
    // The first frame gets a row of its own only when it is to be kept; otherwise the series
    // leaves the table empty until the merge.
    ASSERT_EQ(frames.size(), saveOriginal ? 1u : 0u);

    ASSERT_TRUE(runClock([&] { return camera->hdrStep() == 4; }, 10));
    EXPECT_EQ(devicePoint(), screen->hdrMinPoint());

    // While merging, the cover; then the exposure is back where it started.
    ASSERT_TRUE(runClock([&] { return camera->hdrStep() == 6; }, 10));
    EXPECT_NE(screen->blackView(), nullptr);
    EXPECT_EQ(screen->exposePoint(), screen->hdrStartPoint());
    expectSeriesEnded(saveOriginal);
}

INSTANTIATE_TEST_SUITE_P(HdrSaveOriginal, AutomaticCameraSeries, ::testing::Bool(),
    [](auto const& info) { return std::string(info.param ? "Kept" : "Deleted"); });

TEST_F(HdrSeriesTest, AManualSeriesFromTheUsersTapsRendered)
{
    makeCamera(1, false);
    press();
    EXPECT_EQ(camera->hdrStep(), 1);
    mainLoop.advance(0.5);
    // Two points far apart on the screen, so that they also differ once converted to device
    // coordinates.
    Point const bright { 70, 110 }, dark { 240, 300 };
    screen->handleSingleTap(bright);
    mainLoop.advance(0.5);
    EXPECT_FALSE(screen->acceptExpandy()->isHidden());
    auto const brightOnDevice = devicePoint();
    EXPECT_NE(brightOnDevice, (Point { 0.5, 0.5 })) << "the tap reaches the device";
    render("manual-bright");

    screen->acceptExpandy()->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
    // The step changes within the tap itself, without the clock moving, so the next picture
    // catches the flash at its first instant.
    EXPECT_EQ(camera->hdrStep(), 2);
    render("manual-accept-flash");
    mainLoop.advance(0.5);
    screen->handleSingleTap(dark);
    mainLoop.advance(0.5);
    auto const darkOnDevice = devicePoint();
    EXPECT_NE(darkOnDevice, brightOnDevice);
    render("manual-dark");
    screen->acceptExpandy()->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
    EXPECT_TRUE(screen->acceptExpandy()->isHidden());

    // The second frame is exposed for the bright point, the third for the dark one.
    ASSERT_TRUE(runClock([&] { return camera->hdrStep() == 3; }, 5));
    EXPECT_EQ(devicePoint(), brightOnDevice);
    ASSERT_TRUE(runClock([&] { return camera->hdrStep() == 5; }, 10));
    EXPECT_EQ(devicePoint(), darkOnDevice);
    // Stops at the first step with the cover up, so the picture shows the merge in progress.
    ASSERT_TRUE(runClock([&] { return screen->blackView() != nullptr; }, 10));
    render("merging");
    expectSeriesEnded(false);
    mainLoop.advance(1.5); // the message fades
    render("after");
}

} // namespace
