// The thumbnail's flight and the hand-off to the gallery and the viewer, against recording
// stand-ins of both, on the virtual clock.
#include "tests/camera/screen/OptionsFixture.h"

#include "core/persistence/DBFolder.h"
#include "core/persistence/DBImage.h"
#include "platform/graphics/Image.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Slider.h"
#include "platform/ui/VolumeView.h"

namespace testing_support::screen {
namespace {

using core::persistence::DBFolder;
using core::persistence::DBImage;
using geometry::Rect;

// Installs one recording gallery and one recording viewer per test. The fixture keeps its own
// shared pointers, so their recorded calls and frames can still be read after the hand-off has
// dropped or removed the views.
class HandOffTest : public Cam2Test {
protected:
    std::shared_ptr<FakeGallery> gallery = FakeGallery::make();
    std::shared_ptr<FakeViewer> viewer = FakeViewer::make();

    void SetUp() override
    {
        Cam2Test::SetUp();
        handOff->makeGallery = [this] { return gallery; };
        handOff->makeViewer = [this] { return viewer; };
    }

    static std::shared_ptr<graphics::Image> square(std::uint8_t r, std::uint8_t g, std::uint8_t b)
    {
        // Fills 34 by 34 pixels of four bytes, 4624 in all, with rows of 34 * 4 = 136 bytes. Alpha
        // is 255, so the premultiplied layout leaves the given colour unchanged.
        std::vector<std::uint8_t> pixels;
        for (int i = 0; i < 34 * 34; ++i)
            pixels.insert(pixels.end(), { r, g, b, 255 });
        return graphics::Image::adopt(std::move(pixels), 34, 34, 34 * 4, graphics::PixelLayout::RGBAPremultiplied);
    }

    // Saves a library row and returns its key. The key is read only after the save. EXPECT is used
    // because the ASSERT macros return without a value and so can't stand in a function that
    // returns one.
    int shot(int status, std::shared_ptr<DBFolder> const& folder)
    {
        auto image = DBImage::create();
        image->setImgName("IMG_1.jpg");
        image->setImgStatus(status);
        image->setImgFolder(folder);
        EXPECT_TRUE(image->save());
        return image->pk();
    }
    std::shared_ptr<DBFolder> folder(std::string const& name)
    {
        auto f = DBFolder::create();
        f->setFolName(name);
        EXPECT_TRUE(f->save());
        return f;
    }
    // The viewer's opening, through to the end of its growth.
    void openViewer()
    {
        // With 1 the thumbnail leads to the viewer, with 0 to the gallery. One second is ample:
        // the chain test below sees the whole opening finished by 0.395 s.
        x->setSetting(1, "thumbnailOpens");
        screen->openStudioAction();
        mainLoop.advance(1);
    }
};

// The key comes from lastPhotoPk when that is not zero. Otherwise it is the newest ready shot,
// within the current folder if one is set.
TEST_F(HandOffTest, ViewerKeyFromTheLibrary)
{
    // The rows are interleaved so that each wrong choice gives a different key: the newest of
    // Other is not ready, and the newest ready shot of all lies in the main folder, after b.
    auto main = folder("Main folder");
    auto other = folder("Other");
    int const a = shot(2, main);
    int const b = shot(2, other);
    shot(1, other); // not ready
    int const c = shot(2, main);
    (void)a;
    makeCam();
    struct Case {
        char const* name;
        int lastPhotoPk, currentFolder, expected;
    };
    // In the last case the answer must be b: the later shot in Other has status 1 and is passed
    // over, and c, though newer, belongs to the main folder.
    for (auto t : { Case { "lastPhotoPk 7", 7, 0, 7 }, Case { "newest of all", 0, 0, c },
             Case { "newest of the other folder", 0, other->pk(), b } }) {
        x->setSetting(t.lastPhotoPk, "lastPhotoPk");
        x->setSetting(t.currentFolder, "currentFolder");
        // A value no case expects, so a key left over from the previous pass can't make this one
        // succeed.
        viewer->visiblePk = -1;
        screen->openViewerActionB();
        mainLoop.advance(0.02);
        EXPECT_EQ(viewer->visiblePk, t.expected) << t.name;
        // Lets the opening run to its end before the screen is set to work again and the viewer
        // taken out, so that no pending step of this pass reaches into the next.
        mainLoop.advance(1);
        screen->readdAllViews();
        viewer->removeFromSuperview();
    }
}

TEST_F(HandOffTest, ViewerKeyZeroWithNothingReady)
{
    auto main = folder("Main folder");
    // The only shot has status 1, so the search finds nothing and the key is 0 rather than that
    // shot's.
    shot(1, main);
    makeCam();
    x->setSetting(0, "lastPhotoPk");
    x->setSetting(0, "currentFolder");
    screen->openViewerActionB();
    mainLoop.advance(0.02);
    EXPECT_EQ(viewer->visiblePk, 0);
}

TEST_F(HandOffTest, ViewerOpeningChainAndEndState)
{
    // Set before makeCam so the volume shutter exists from the start. The sound shutter has to
    // wait until after makeCam, because building the screen switches it off.
    x->setSetting(true, "shutterButton");
    audio::LevelMeter::useInjectedInput(true);
    makeCam();
    x->setSetting(1, "soundShutter");
    screen->updateButtonVisibility();
    settle();
    // These must hold first, or the matching checks of the end state would pass for parts that had
    // never been started.
    ASSERT_TRUE(screen->isLevelMeterListening());
    ASSERT_NE(screen->mpVolumeView(), nullptr);
    ASSERT_TRUE(ui::Accelerometer::shared().isDelivering());
    x->setSetting(1, "thumbnailOpens");
    x->setSetting(5, "lastPhotoPk");
    cam->clear();
    screen->openStudioAction();
    // Checked before the clock moves: putting the flash out is the one camera call made at once,
    // and everything else waits for the delays.
    EXPECT_EQ(cam->calls, (std::vector<std::string> { "flashChange:0" }));
    // The three steps end at 0.03 s. Stopping at 0.035 s leaves a margin on both sides, with the
    // growth begun but far from halfway.
    mainLoop.advance(0.035); // 0.01 s each: to the viewer's opening, the key, the opening
    EXPECT_EQ(x->spinnerLabelForTesting()->text(), "Loading...");
    ASSERT_EQ(viewer->superview(), handOff->m_root->view().get());
    EXPECT_EQ(viewer->visiblePk, 5);
    EXPECT_EQ(gallery->viewer, viewer) << "given to the gallery";
    // A reference, not a copy, so the searches further down also see calls recorded after this
    // point.
    auto const& calls = viewer->calls;
    EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + 10),
        (std::vector<std::string> { "disableButtons", "prepareToShow:NO", "setVisibleImageWithPk:5", "updateSubviews",
            "rotationWillStart:1", "rotationDidEnd:1", "hideInfoPopoverAnimationDidStop", "hideActionsPopoverAnimationDidStop",
            "showToolbars", "prepareToOpeningAnimation" }));
    // The growth starts at 0.03 s and reaches its middle 0.15 s later, at 0.18 s. The clock now
    // stands at 0.175 s and after the next step at 0.195 s, so the toolbar fix is caught between
    // the two.
    mainLoop.advance(0.14);
    EXPECT_EQ(std::find(calls.begin(), calls.end(), "fixToolbars"), calls.end());
    mainLoop.advance(0.02);
    EXPECT_NE(std::find(calls.begin(), calls.end(), "fixToolbars"), calls.end()) << "halfway";
    EXPECT_EQ(screen->superview(), handOff->m_window.get()) << "the camera stays until the end";
    // Brings the clock to 0.395 s, past the end of the growth at about 0.33 s. Only then does the
    // camera screen leave the window.
    mainLoop.advance(0.2);
    EXPECT_EQ(viewer->frame(), (Rect { 0, 0, 320, 480 }));
    EXPECT_EQ(calls.back(), "enableButtons");
    // The end state.
    EXPECT_EQ(screen->superview(), nullptr);
    EXPECT_EQ(cam->count("removeAllViews"), 1);
    EXPECT_FALSE(ui::Accelerometer::shared().isDelivering());
    EXPECT_FALSE(screen->isLevelMeterListening());
    EXPECT_FALSE(screen->levelMeterPolling());
    EXPECT_EQ(screen->mpVolumeView(), nullptr);
    EXPECT_EQ(screen->volumeShutterPlayer(), nullptr);
    EXPECT_FALSE(x->isSpinnerAnimating());
}

TEST_F(HandOffTest, GalleryOpeningChain)
{
    makeCam();
    x->setSetting(0, "thumbnailOpens");
    screen->openStudioAction();
    EXPECT_EQ(x->spinnerLabelForTesting()->text(), "Please wait...");
    // The gallery is on screen after one short delay, where the viewer needs three.
    mainLoop.advance(0.015);
    ASSERT_EQ(gallery->superview(), handOff->m_root->view().get());
    // One frame was noted at the prepare call and it is already full size, so the gallery is laid
    // out for the whole screen before it is animated.
    EXPECT_EQ(gallery->framesAtPrepare, (std::vector<Rect> { { 0, 0, 320, 480 } }));
    EXPECT_EQ(gallery->calls,
        (std::vector<std::string> { "disableButtons", "updateFoldersButton", "prepareToOpeningAnimation", "hideGridTable",
            "showImageReloadingSpinner" }));
    // Cleared so that the following lists hold only what the animation itself causes.
    gallery->calls.clear();
    // The clock reaches 0.166 s, just past the middle of the growth, so only the halfway calls
    // have been made.
    mainLoop.advance(0.151);
    EXPECT_EQ(gallery->calls, (std::vector<std::string> { "fixToolbars", "fixButtonsInToolbars" }));
    mainLoop.advance(0.2);
    // The list was not cleared again, so it begins with the two halfway calls. The buttons are
    // fixed a second time at the end, and enabling them comes last, once the table is back.
    EXPECT_EQ(gallery->calls,
        (std::vector<std::string> { "fixToolbars", "fixButtonsInToolbars", "fixButtonsInToolbars",
            "setNeedsTableScrollToBottom:YES", "readdAllViews:YES", "enableButtons" }));
    EXPECT_EQ(gallery->frame(), (Rect { 0, 0, 320, 480 }));
    EXPECT_EQ(screen->superview(), nullptr);
}

TEST_F(HandOffTest, WithoutAViewerTheGalleryOpens)
{
    // Without a factory the opening falls back to the gallery, even though openViewer sets
    // thumbnailOpens to 1.
    handOff->makeViewer = nullptr;
    makeCam();
    openViewer();
    EXPECT_EQ(gallery->superview(), handOff->m_root->view().get());
    EXPECT_EQ(screen->superview(), nullptr);
}

TEST_F(HandOffTest, RefusedWhileRecording)
{
    makeCam();
    cam->recording = true;
    screen->openStudioAction();
    // A full second gives an opening that was wrongly started time to show itself before the
    // checks below.
    mainLoop.advance(1);
    ASSERT_FALSE(ui::AlertView::shownAlertsForTesting().empty());
    EXPECT_EQ(ui::AlertView::shownAlertsForTesting().back()->message(),
        "Some images are being processed. Please wait until processing is finished.");
    EXPECT_EQ(gallery->superview(), nullptr);
    EXPECT_NE(screen->superview(), nullptr);
    EXPECT_EQ(cam->count("removeAllViews"), 0);
}

TEST_F(HandOffTest, ReturnPutsTheZoomBackAndTheScreenToWork)
{
    makeCam();
    openViewer();
    ASSERT_EQ(screen->superview(), nullptr);
    // Moved away from 1.0 while the screen is out of the window, so the value found later must
    // come from the reset and not from a slider that never moved.
    screen->zoomSlider()->setValue(2.0);
    // The opening took the screen out of the window, so the test puts it back by hand before
    // readdAllViews.
    handOff->m_window->insertSubview(screen, 1);
    cam->zooms.clear();
    screen->readdAllViews();
    EXPECT_DOUBLE_EQ(screen->zoomSlider()->value(), 1.0);
    // Exactly one zoom reaches the camera, and it agrees with the slider. Resetting only one of
    // them would leave the control and the picture apart.
    EXPECT_EQ(cam->zooms, (std::vector<float> { 1.0f }));
    EXPECT_TRUE(ui::Accelerometer::shared().isDelivering());
    EXPECT_TRUE(screen->shootingEnabled());
}

TEST_F(HandOffTest, FlightLandsTheFirstImageAndResumes)
{
    makeCam();
    cam->clear();
    auto red = square(255, 0, 0);
    screen->thumbnailIsReady(red);
    ASSERT_NE(screen->thumbnailAnimationImageView(), nullptr);
    // The frame already reads as the destination while the flight is still running, so it can't be
    // used to tell how far the image has come.
    EXPECT_EQ(screen->thumbnailAnimationImageView()->frame(), screen->thumbnailImageView()->frame()) << "on its way there";
    mainLoop.advance(0.1);
    // A second image arrives 0.1 s into the flight of the first. It must neither restart the
    // flight nor replace the image that lands.
    screen->thumbnailIsReady(square(0, 0, 255));
    mainLoop.advance(0.25);
    EXPECT_EQ(screen->thumbnailAnimationImageView(), nullptr);
    EXPECT_EQ(screen->thumbnailImageView()->image(), ui::ImageRef(red));
    // Each arrival forbids further thumbnails, hence two NOs, but there is one landing, so one
    // YES. The camera starts running only after thumbnails are allowed again.
    EXPECT_EQ(cam->calls,
        (std::vector<std::string> { "allowThumbnail:NO", "allowThumbnail:NO", "allowThumbnail:YES", "startRunning" }));
}

TEST_F(HandOffTest, NoAnimationInHdrUnlocksAndReopens)
{
    makeCam();
    screen->changeModeToHDRAction();
    mainLoop.advance(1);
    // Puts the screen in the state of an HDR shot still being worked on, with the shutter closed,
    // so the call below has something to undo.
    cam->processing = true;
    screen->disableShooting();
    cam->clear();
    screen->thumbnailIsReadyNoAnimation();
    mainLoop.advance(0.2);
    EXPECT_TRUE(screen->shootingEnabled());
    // No allowThumbnail calls appear, since nothing flies. Focus is unlocked before the camera
    // runs again.
    EXPECT_EQ(cam->calls, (std::vector<std::string> { "unlockFocus", "startRunning" }));
}

} // namespace
} // namespace testing_support::screen
