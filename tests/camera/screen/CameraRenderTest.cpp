// The whole camera screen over the real controller and the simulated camera, as pictures: the
// live adjusted preview drawn on GL and composed into the window's render, and a recording in
// progress with its display, in portrait and landscape. The recording is then stopped and its
// zoom track followed into the library; a recording that cannot be kept reopens the shutter.
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>

#include <gtest/gtest.h>

#include "camera/engine/AVCamCaptureManager.h"
#include "camera/engine/AVCamViewController.h"
#include "camera/engine/EAGLView.h"
#include "core/persistence/DBFolder.h"
#include "core/persistence/DBImage.h"
#include "kit/ExpandyButton.h"
#include "kit/UIVideoSwitch.h"
#include "platform/capture/DispatchQueue.h"
#include "platform/capture/Session.h"
#include "platform/foundation/AppPaths.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/PropertyList.h"
#include "platform/gles/Context.h"
#include "platform/gles/GLLayer.h"
#include "platform/graphics/Image.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Slider.h"
#include "tests/camera/screen/ScreenFixture.h"
#include "tests/platform/gles/GLTestSupport.h"

namespace {

using namespace testing_support::screen;

class CameraRenderTest : public ScreenTest {
protected:
    std::shared_ptr<camera::engine::AVCamViewController> camera;

    void TearDown() override
    {
        if (camera && camera->captureManager() && camera->captureManager()->session()) {
            camera->captureManager()->session()->stopRunning();
            if (auto queue = camera->captureManager()->videoDataOutput()->sampleBufferCallbackQueue()) {
                auto done = std::make_shared<std::atomic<bool>>(false);
                queue->async([done] { *done = true; });
                mainLoop.loop().runUntil([done] { return done->load(); }, 60.0);
            }
        }
        if (camera)
            camera->destroyOpenGL();
        camera.reset();
        screen.reset();
        delegate->m_screen.reset();
        gles::Context::setCurrent(nullptr);
        ScreenTest::TearDown();
    }

    // A turning interface on a 3.5-inch phone with the row open, the camera running.
    void makeCamera()
    {
        configure("iPhone4,1", true);
        for (char const* key : { "grid", "zoomSliderVisible", "virtualHorizonVisible", "whiteBalanceVisible", "brightnessVisible",
                 "contrastVisible", "saturationVisible", "temperatureVisible" })
            x->setSetting(true, key);
        makeScreen(false);
        camera = camera::engine::AVCamViewController::create();
        delegate->m_controller = camera.get();
        screen->setCamViewController(camera.get());
        camera->addViewToWindow(*delegate->m_window);
        camera->startRunning();
        mainLoop.advance(0.6);
        screen->showExpandiesAction();
        mainLoop.advance(1.2);
    }

    void orient(ui::Orientation orientation)
    {
        turn(orientation);
        camera->rotationDidEnd(int(orientation));
        screen->rotationDidEnd(int(orientation));
        screen->rotateControls();
        screen->updateButtonVisibility();
        frames(10);
    }

    // Camera frames on the clock, each one handed over by the camera queue before the next.
    void frames(int n)
    {
        for (int i = 0; i < n; ++i) {
            mainLoop.advance(1.0 / 30);
            mainLoop.loop().runUntil([] { return false; }, 0.01);
        }
    }

    // Frames until the condition holds. Bounded in real time, not in frames: a recording's start
    // and end wait for the encoder's thread, which a loaded machine runs late.
    bool framesUntil(std::function<bool()> const& condition)
    {
        auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!condition()) {
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            frames(1);
        }
        return true;
    }

    std::shared_ptr<graphics::Image> render(std::string const& name)
    {
        std::string const path = testing_support::testOutputDirectory() + "/camera-" + name + ".png";
        EXPECT_TRUE(ui::Renderer::renderToPNG(*delegate->m_window, path, { 1.0 }).has_value()) << path;
        auto image = ui::Renderer::render(*delegate->m_window, { 1.0 });
        EXPECT_TRUE(image) << name;
        return image;
    }

    // The mean of the colour bytes over a square of a scale-1 render.
    static std::array<double, 3> mean(graphics::Image const& image, geometry::Rect r)
    {
        std::array<double, 3> sum {};
        int count = 0;
        for (int y = int(r.y()); y < int(r.maxY()); ++y) {
            for (int x = int(r.x()); x < int(r.maxX()); ++x) {
                auto const* p = image.bytes() + std::size_t(y) * image.bytesPerRow() + std::size_t(x) * 4;
                for (int c = 0; c < 3; ++c)
                    sum[std::size_t(c)] += p[c];
                ++count;
            }
        }
        for (auto& s : sum)
            s /= std::max(count, 1);
        return sum;
    }
};

TEST_F(CameraRenderTest, TheLiveAdjustedPreviewOnGLInPortraitAndLandscape)
{
    QUILLO_SKIP_WITHOUT_EGL();
    makeCamera();
    frames(5);
    auto const plain = render("plain-preview-portrait");

    // Brightness +3 through its stepper: the GL view takes over from the capture preview.
    for (int i = 0; i < 3; ++i)
        screen->brightnessExpandy()->setSelectedItem(3);
    ASSERT_EQ(screen->brightness(), 3);
    auto view = x->glView();
    ASSERT_TRUE(view && view->hasContext()) << "the adjusted preview is made when adjustments are available";
    auto const presents = view->glLayer()->presentCount();
    frames(10);
    EXPECT_FALSE(view->isHidden());
    EXPECT_GT(view->glLayer()->presentCount(), presents) << "the camera's frames are drawn on GL";

    for (auto orientation : { ui::Orientation::Portrait, ui::Orientation::LandscapeRight }) {
        bool const portrait = orientation == ui::Orientation::Portrait;
        SCOPED_TRACE(portrait ? "portrait" : "landscape");
        orient(orientation);
        auto const brighter = render(std::string("adjusted-preview-") + (portrait ? "portrait" : "landscape"));
        ASSERT_TRUE(plain && brighter);
        // The GL picture fills the preview: in the middle of it, it is the camera's scene made
        // brighter, not a black or empty view.
        auto const frame = view->convertRectToView(view->bounds(), nullptr);
        EXPECT_GT(frame.width(), 200) << "the view covers the preview";
        auto const centre = geometry::Rect { frame.midX() - 20, frame.midY() + 40, 40, 40 };
        auto const adjusted = mean(*brighter, centre);
        EXPECT_GT(adjusted[0] + adjusted[1] + adjusted[2], 3 * 40) << "not black";
        if (portrait) {
            auto const before = mean(*plain, centre);
            EXPECT_GT(adjusted[0] + adjusted[1] + adjusted[2], before[0] + before[1] + before[2] + 30) << "brighter";
        }
    }
}

TEST_F(CameraRenderTest, RecordingInPortraitAndLandscapeAndItsZoomTrackStored)
{
    makeCamera();
    // The folder the launch would have made, kept in the library only.
    auto folder = core::persistence::DBFolder::create();
    folder->setFolName("Main folder");
    ASSERT_TRUE(folder->save());
    x->setSetting(folder->pk(), "currentCamFolder");
    x->setSetting("Main folder", "currentCamFolderName");
    x->setSetting(0, "autosave");
    x->setSetting(false, "geotagging");
    screen->videoModeSwitch()->setOn(true);
    screen->switchVideoAction2();
    ui::AlertView::resetForTesting();
    mainLoop.advance(0.31);
    screen->updateButtonVisibility();
    frames(10);
    ASSERT_TRUE(screen->video());
    ASSERT_TRUE(screen->shootingEnabled());

    // The press: the order 0.15 s later, the focus wait, then the movie output starts.
    screen->takePictureButton()->sendActionsForControlEvents(ui::ControlEvent::TouchDown);
    screen->takePictureButton()->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
    EXPECT_FALSE(screen->shootingEnabled());
    ASSERT_TRUE(framesUntil([&] { return !screen->videoTimeBgImageView()->isHidden(); })) << "the controller reported the start";
    EXPECT_TRUE(camera->isRecording());
    EXPECT_TRUE(screen->shootingEnabled());

    frames(30);
    screen->zoomSlider()->setValue(2.0);
    screen->zoomAction();
    frames(45);
    EXPECT_EQ(screen->videoTimeLabel()->text(), "00:00:02");
    EXPECT_EQ(screen->videoBatteryLabel()->text(), "80%");
    EXPECT_NE(screen->videoDiskLabel()->text(), "");
    render("recording-portrait");
    orient(ui::Orientation::LandscapeRight);
    frames(20);
    EXPECT_FALSE(screen->videoTimeBgImageView()->isHidden());
    render("recording-landscape");
    orient(ui::Orientation::Portrait);

    auto const track = screen->videoZoomValues();
    ASSERT_GE(track.size(), 6u);
    EXPECT_EQ(track.asArray().front().getOr("time", {}).doubleValue(), 0.0);
    EXPECT_DOUBLE_EQ(track.asArray().front().getOr("zoom", {}).doubleValue(), 1.0);
    EXPECT_DOUBLE_EQ(track.asArray().back().getOr("zoom", {}).doubleValue(), 2.0);

    // The stop: the display goes, the movie is stored with the samples taken.
    screen->takePictureButton()->sendActionsForControlEvents(ui::ControlEvent::TouchDown);
    screen->takePictureButton()->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
    ASSERT_TRUE(framesUntil([&] { return screen->videoTimeBgImageView()->isHidden(); })) << "the controller reported the end";
    EXPECT_DOUBLE_EQ(screen->zoomSlider()->value(), 1.0);
    auto const samples = screen->videoZoomValues().size();
    frames(30);
    EXPECT_EQ(screen->videoZoomValues().size(), samples) << "no samples after the end";

    std::string shot;
    auto stored = [&] {
        auto rows = core::persistence::DBImage::queryByCriteria("WHERE img_status = 2", {});
        if (!rows.has_value())
            return false;
        for (auto const& row : rows.value())
            if (row->imgName().value_or("").ends_with(".mov"))
                shot = *row->imgName();
        return !shot.empty();
    };
    ASSERT_TRUE(framesUntil(stored)) << "the movie became a ready record";
    auto const path = foundation::joinPath(
        foundation::joinPath(foundation::AppPaths::shared().cachesDirectory(), core::X::cacheNameFor(shot)), "zoomValues.arr");
    auto saved = foundation::readPropertyListFile(path);
    ASSERT_TRUE(saved.has_value()) << path;
    ASSERT_EQ(saved.value().size(), samples);
    EXPECT_EQ(saved.value().asArray().front().getOr("time", {}).doubleValue(), 0.0);
    EXPECT_DOUBLE_EQ(saved.value().asArray().back().getOr("zoom", {}).doubleValue(), 2.0);
    EXPECT_TRUE(framesUntil([&] { return screen->shootingEnabled(); })) << "the gate reopens once the movie is stored";
}

TEST_F(CameraRenderTest, ARecordingThatCannotBeKeptReopensTheShutter)
{
    makeCamera();
    screen->videoModeSwitch()->setOn(true);
    screen->switchVideoAction2();
    ui::AlertView::resetForTesting();
    mainLoop.advance(0.31);
    screen->updateButtonVisibility();
    frames(10);
    capture::Hardware::current().setRecordingError(foundation::Error::make("capture", 5, "disk full"));
    screen->recordVideoAction();
    ASSERT_TRUE(framesUntil([&] { return !screen->videoTimeBgImageView()->isHidden(); }));
    frames(30);
    screen->recordVideoAction();
    EXPECT_FALSE(screen->shootingEnabled());
    EXPECT_TRUE(framesUntil([&] { return screen->shootingEnabled(); })) << "no movie to store: the next recording can start";
    EXPECT_TRUE(screen->videoTimeBgImageView()->isHidden());
    auto rows = core::persistence::DBImage::queryCount("", {});
    ASSERT_TRUE(rows.has_value());
    EXPECT_EQ(rows.value(), 0);
}

} // namespace
