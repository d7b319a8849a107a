// The capture-session controller: view loading and its failure alert, points of interest by
// gravity, zoomed taps, box timing and blinking, the strobe, the rotation layout, observations
// across a view reload, and a rendered preview.
#include "camera/engine/AVCamViewController.h"

#include <array>
#include <cmath>
#include <set>

#include "platform/capture/Sensor.h"
#include "platform/graphics/Image.h"
#include "platform/ui/DeviceOrientation.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Window.h"
#include "tests/camera/engine/EngineFixture.h"

using camera::engine::AVCamViewController;
using geometry::Point;
using geometry::Rect;
using testing_support::engine::EngineTest;

namespace {

// Each test builds one controller with make(), drives it with direct calls and with virtual time
// from mainLoop.advance, then reads back its layers, the capture device and the calls counted by
// the fixture's screen. SetUp links the screen before a controller exists, because a controller
// registers with the screen while it is being created. The root controller agrees to every
// orientation, so turn() is not refused and the layout tests can rotate. TearDown stops the
// session before it releases the controller, since sample buffers are delivered on a queue of
// their own.
struct TurningRoot : ui::ViewController {
    static std::shared_ptr<TurningRoot> make() { return std::shared_ptr<TurningRoot>(new TurningRoot()); }
    bool shouldAutorotateToInterfaceOrientation(ui::Orientation) override { return true; }
};

class AVCamViewControllerTest : public EngineTest {
protected:
    std::shared_ptr<AVCamViewController> controller;
    std::shared_ptr<TurningRoot> root = TurningRoot::make();

    // The strobe phase is static and outlives a controller, so it is reset here; otherwise the
    // first switch in the strobe test would depend on which test ran before.
    void SetUp() override
    {
        EngineTest::SetUp();
        AVCamViewController::resetStrobePhaseForTesting();
        appDelegate->root = root.get();
        linkScreen();
    }
    // The order matters: the session stops first so that no new buffers come, the callback queue
    // is drained so that a buffer already queued finishes, and only then is the controller
    // released. The three guards cover tests that end before make() and a controller left without
    // a manager or session.
    void TearDown() override
    {
        if (controller && controller->captureManager() && controller->captureManager()->session()) {
            controller->captureManager()->session()->stopRunning();
            drain(controller->captureManager()->videoDataOutput()->sampleBufferCallbackQueue());
        }
        controller.reset();
        EngineTest::TearDown();
    }
    // Kept apart from SetUp so that a test can change the device profile first. The controller
    // loads its view and opens the camera in here, so a later profile change would miss it. The
    // app delegate gets a plain pointer, while the fixture's shared pointer keeps the controller
    // alive.
    void make()
    {
        controller = AVCamViewController::create();
        appDelegate->controller = controller.get();
    }
    void turn(ui::Orientation o) { root->rotateToDeviceOrientation(o); }
    // Looks the camera up again on each call, so after a toggle it gives the new one. It checks
    // nothing on the way and needs a controller whose set-up succeeded.
    capture::CaptureDevice& device() { return *controller->captureManager()->videoInput()->device(); }
};

// Compares points of interest, which run from 0 to 1 on each axis. A tolerance of 0.001 is about
// half a point over a height of 480.
bool near(Point a, Point b) { return std::abs(a.x - b.x) < 1e-3 && std::abs(a.y - b.y) < 1e-3; }

} // namespace

TEST_F(AVCamViewControllerTest, ViewLoadingBuildsThePreviewInLayerOrder)
{
    make();
    auto* preview = controller->getVideoPreviewView();
    ASSERT_NE(preview, nullptr);
    // The height is 427: the 480 point screen less 54, plus 1. The rotation table expects the same
    // 320 x 427 in portrait.
    EXPECT_EQ(preview->frame(), (Rect { 0, 0, 320, 480 - 54 + 1 }));
    EXPECT_EQ(controller->getPreviewView(), preview);
    auto const& layers = preview->layer().sublayers();
    // Sublayers draw in list order, so the video lies at the back, the boxes above it, the bars
    // above the boxes, and the flare covers them all.
    std::vector<animation::Layer*> expected { controller->captureVideoPreviewLayer(), controller->focusBox(),
        controller->focusBoxBg(), controller->exposeBox(), controller->exposeBoxBg(), controller->panscanArea1(),
        controller->panscanArea2(), controller->whiteFlare() };
    // Has to stop the test on a mismatch, because the loop below indexes the expected list by the
    // number of real layers.
    ASSERT_EQ(layers.size(), expected.size());
    for (std::size_t i = 0; i < layers.size(); ++i)
        EXPECT_EQ(layers[i].get(), expected[i]) << i;
    // The flare is 480 points tall in a view of 427, so without this mask it would spill over what
    // lies below the preview.
    EXPECT_TRUE(preview->layer().masksToBounds());
    EXPECT_EQ(controller->captureVideoPreviewLayer()->videoGravity(), capture::VideoGravity::ResizeAspect);
    EXPECT_EQ(controller->captureVideoPreviewLayer()->orientation(), capture::VideoOrientation::Portrait);
    EXPECT_EQ(controller->whiteFlare()->frame(), (Rect { 0, 0, 320, 480 }));
    EXPECT_EQ(controller->whiteFlare()->opacity(), 0);
    // The lower bar starts at 417 and ends at 480, the full screen height. It is placed for the
    // landscape layout, where the preview is 480 tall, and not for the portrait one.
    EXPECT_EQ(controller->panscanArea2()->frame(), (Rect { 0, 480 - 63, 320, 63 }));
    EXPECT_TRUE(controller->panscanArea1()->isHidden());
    EXPECT_EQ(screen.count("camViewControllerDidLoad"), 1);
    EXPECT_TRUE(controller->visible());
    EXPECT_TRUE(ui::AlertView::shownAlerts().empty());
}

TEST_F(AVCamViewControllerTest, SetUpFailureShowsTheAlert)
{
    auto profile = ui::DeviceProfile {};
    profile.hasBackCamera = false;
    profile.hasFrontCamera = false;
    // Must come before make(), because the cameras are looked up while the controller is created;
    // the alert is already up on the next line but one.
    configureDevice(profile);
    make();
    auto alert = ui::AlertView::visibleAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->title(), "Camera Init Failed");
    EXPECT_FALSE(alert->message().empty());
    EXPECT_EQ(alert->buttonTitles(), (std::vector<std::string> { "OK" }));
    EXPECT_EQ(controller->captureVideoPreviewLayer(), nullptr);
    EXPECT_EQ(controller->exposeBox(), nullptr);
    controller->tapToExpose({ 10, 10 }, true, true, true); // nothing to draw, nothing fails
    controller->resetExpose();
    controller->rotationDidEnd(1);
}

// The sensor picture is landscape and shown turned, so a point's x comes from the tap's height and
// its y from the tap's distance to the right edge. For 320 x 480 with ResizeAspect the picture is
// 320 * 852 / 640 = 426 tall with bars of 27. The tap (80, 133.5) gives x = (133.5 - 27) / 426 =
// 0.25 and y = 1 - 80 / 320 = 0.75. Mirroring drops the "1 -", which gives 0.25, and a tap in a
// bar falls back to the centre.
TEST_F(AVCamViewControllerTest, PointOfInterestTable)
{
    make();
    auto ports = controller->captureManager()->videoInput()->ports();
    ASSERT_FALSE(ports.empty());
    // All expected values in the table are worked out from this aperture, so the test stops here
    // if the sensor reports another size.
    ASSERT_EQ(ports[0].formatDescription.cleanAperture.size, (geometry::Size { 852, 640 }));
    using G = capture::VideoGravity;
    // With ResizeAspectFill the picture overhangs the view. In 320 x 480 it is 640 * 480 / 852 =
    // 360.56 wide, so 20.28 is cut off at each side and a tap at the left edge gives 1 - 20.28 /
    // 360.56, about 0.944. In 400 x 300 it is 532.5 tall and 116.25 is cut off at the top, so x
    // starts at about 0.218.
    const struct {
        Rect frame;
        G gravity;
        bool mirrored;
        Point tap, expected;
    } kCases[] = {
        { { 0, 0, 320, 480 }, G::ResizeAspect, false, { 160, 240 }, { 0.5, 0.5 } },
        { { 0, 0, 320, 480 }, G::ResizeAspect, false, { 80, 133.5 }, { 0.25, 0.75 } },
        { { 0, 0, 320, 480 }, G::ResizeAspect, false, { 80, 10 }, { 0.5, 0.5 } },  // in the bar above
        { { 0, 0, 320, 480 }, G::ResizeAspect, false, { 80, 470 }, { 0.5, 0.5 } }, // in the bar below
        { { 0, 0, 320, 480 }, G::ResizeAspect, true, { 80, 133.5 }, { 0.25, 0.25 } },
        { { 0, 0, 400, 300 }, G::ResizeAspect, false, { 200, 150 }, { 0.5, 0.5 } },
        { { 0, 0, 400, 300 }, G::ResizeAspect, false, { 10, 150 }, { 0.5, 0.5 } }, // in a side bar
        { { 0, 0, 320, 480 }, G::ResizeAspectFill, false, { 160, 240 }, { 0.5, 0.5 } },
        { { 0, 0, 320, 480 }, G::ResizeAspectFill, false, { 0, 0 },
            { 0, 1 - (640.0 * 480 / 852 - 320) / 2 / (640.0 * 480 / 852) } },
        { { 0, 0, 400, 300 }, G::ResizeAspectFill, false, { 200, 150 }, { 0.5, 0.5 } },
        { { 0, 0, 400, 300 }, G::ResizeAspectFill, false, { 0, 0 }, { (852.0 * 400 / 640 - 300) / 2 / (852.0 * 400 / 640), 1 } },
        { { 0, 0, 320, 480 }, G::Resize, false, { 0, 0 }, { 0, 1 } },
        { { 0, 0, 320, 480 }, G::Resize, false, { 320, 120 }, { 0.25, 0 } },
    };
    for (auto const& c : kCases) {
        // One controller serves all rows, so each row sets frame, gravity and mirroring anew; a
        // value left out would carry over from the row before.
        controller->getVideoPreviewView()->setFrame(c.frame);
        controller->captureVideoPreviewLayer()->setVideoGravity(c.gravity);
        controller->captureVideoPreviewLayer()->setMirrored(c.mirrored);
        auto q = controller->convertToPointOfInterestFromViewCoordinates(c.tap);
        EXPECT_TRUE(near(q, c.expected)) << c.tap.x << "," << c.tap.y << " in " << c.frame.width() << "x" << c.frame.height()
                                         << " gave " << q.x << "," << q.y;
    }
}

TEST_F(AVCamViewControllerTest, ZoomedTapsMeterOnTheUnzoomedPicture)
{
    make();
    // 320 x 426 is exactly the picture's shape, so there are no bars and the numbers below come
    // from the zoom alone.
    controller->getVideoPreviewView()->setFrame({ 0, 0, 320, 426 });
    // Taps in view coordinates are ignored until the box is wanted, so without this call the first
    // tap would meter nowhere.
    controller->showExposureBox();
    controller->zoom(2.0f);
    EXPECT_EQ(controller->captureVideoPreviewLayer()->affineTransform(), geometry::AffineTransform::makeScale(2, 2));

    // The centre is the fixed point of the scaling, so zoomed and unzoomed coordinates agree here.
    controller->tapToExpose({ 160, 213 }, false, true, true);
    EXPECT_TRUE(near(device().exposurePointOfInterest(), controller->convertToPointOfInterestFromViewCoordinates({ 160, 213 })));
    EXPECT_TRUE(near(device().focusPointOfInterest(), device().exposurePointOfInterest()));

    controller->tapToExpose({ 0, 0 }, false, false, true);
    // The tap is brought back by hand around the centre (160, 213): 160 + (0 - 160) / 2 = 80 and
    // 213 + (0 - 213) / 2 = 106.5. The conversion itself knows nothing of the zoom, which makes
    // the expected point (0.25, 0.75).
    auto const expected = controller->convertToPointOfInterestFromViewCoordinates({ 80, 106.5 });
    EXPECT_TRUE(near(device().exposurePointOfInterest(), expected));
    EXPECT_EQ(controller->exposeBox()->position(), (Point { 0, 0 })); // the box is where the finger is
    EXPECT_FALSE(controller->exposeBoxIsBig());

    // Point-of-interest input meters there and draws nothing.
    controller->tapToExpose({ 0.5, 0.5 }, false, false, false);
    EXPECT_TRUE(near(device().exposurePointOfInterest(), { 0.5, 0.5 }));
    EXPECT_FALSE(controller->exposeBoxIsBig());
}

TEST_F(AVCamViewControllerTest, TapsIgnoredWhileTheBoxIsNotWanted)
{
    make();
    auto const before = device().exposurePointOfInterest();
    controller->tapToExpose({ 10, 10 }, true, false, true);
    EXPECT_EQ(device().exposurePointOfInterest(), before);
    controller->tapToFocus({ 0.2, 0.2 }, true, false, false); // focus: whatever the coordinates
    // Compared with the exposure point read at the start, which works because both points of
    // interest begin at the same value.
    EXPECT_EQ(device().focusPointOfInterest(), before);
    controller->tapToExpose({ 0.2, 0.2 }, true, false, false); // exposure in point form still meters
    EXPECT_TRUE(near(device().exposurePointOfInterest(), { 0.2, 0.2 }));
}

TEST_F(AVCamViewControllerTest, BoxTimingAndBlinking)
{
    make();
    controller->resetExpose();
    auto* box = controller->exposeBox();
    EXPECT_TRUE(controller->exposeBoxIsBig());
    // Twice the 72 points of the small box further down; the size is how the two kinds of box
    // differ on screen.
    EXPECT_EQ(box->bounds().size, (geometry::Size { 144, 144 }));
    EXPECT_EQ(box->position(), (Point { 160, 213 })); // the centre of 320 x 427, cut to whole points
    EXPECT_FALSE(box->isHidden());

    // The two steps bracket the start of the blink: nothing at 0.24 s, running at 0.26 s.
    mainLoop.advance(0.24);
    EXPECT_EQ(controller->exposeBoxBg()->animationForKey("animateOpacity"), nullptr);
    mainLoop.advance(0.02);
    auto blink = controller->exposeBoxBg()->animationForKey("animateOpacity");
    ASSERT_NE(blink, nullptr);
    EXPECT_EQ(blink->duration(), 0.3);
    EXPECT_TRUE(blink->autoreverses());
    // With autoreverse, one repetition is 0.3 s out and 0.3 s back, so two of them blink for 1.2
    // s.
    EXPECT_EQ(blink->repeatCount(), 2);

    // 0.26 + 3.72 = 3.98 s and then 4.02 s, so the hiding is pinned to about four seconds after
    // the reset.
    mainLoop.advance(3.72); // 3.98 s
    EXPECT_FALSE(box->isHidden());
    mainLoop.advance(0.04);
    EXPECT_TRUE(box->isHidden());
    EXPECT_TRUE(controller->exposureBoxVisible()); // later taps still draw it
    // The two flags part here: the timer that hid the box leaves the first one true and this one
    // false. Merging them would make later taps stop drawing.
    EXPECT_FALSE(controller->exposureBoxVisible2());

    // A small box is never hidden by time.
    controller->tapToExpose({ 40, 60 }, false, false, true);
    EXPECT_FALSE(controller->exposeBoxIsBig());
    EXPECT_EQ(box->bounds().size, (geometry::Size { 72, 72 }));
    // Ten seconds is well past the four after which a big box goes, so a timer that also caught
    // small boxes would show up.
    mainLoop.advance(10);
    EXPECT_FALSE(box->isHidden());

    // A big box the screen keeps stays until hidden.
    controller->setDontHideExposureBox(true);
    controller->resetExpose();
    mainLoop.advance(10);
    EXPECT_FALSE(box->isHidden());
    controller->hideExposureBox();
    EXPECT_TRUE(box->isHidden());
    // Hiding by call also withdraws the wish for the box, unlike the timer, so view taps are
    // ignored again afterwards.
    EXPECT_FALSE(controller->exposureBoxVisible());
}

TEST_F(AVCamViewControllerTest, AdjustingStatesBlinkAndTellTheScreen)
{
    make();
    controller->captureManager()->session()->startRunning();
    // Time for two frames at 30 per second, so that the session is delivering before the focus is
    // touched.
    mainLoop.advance(2.0 / 30);
    controller->resetFocus();
    mainLoop.advance(0.3);
    // Clears whatever the reset put on the layer, so that the last check can be met only by an
    // animation added after this point.
    controller->focusBoxBg()->removeAllAnimations();
    controller->captureManager()->setFocusMode(2);
    controller->captureManager()->focusAtPoint({ 0.3, 0.6 });
    mainLoop.advance(2.0 / 30);
    // At least one call is asked for and not an exact count, since the number of reports is not
    // what this test fixes.
    EXPECT_GE(screen.count("focusDidChange"), 1);
    EXPECT_NE(controller->focusBoxBg()->animationForKey("animateOpacity"), nullptr);
}

// The torch is sampled at 0.011, 0.041, 0.071, 0.101 and 0.131 s and has to read off, on, off, on,
// off. Choosing the strobe lights the torch at once, so the first switch can only turn it off,
// provided that the phase was reset in SetUp.
TEST_F(AVCamViewControllerTest, StrobeAtSpeedTen)
{
    make();
    screen.speed = 10;
    controller->flashChange(4);
    EXPECT_TRUE(controller->stroboActive());
    EXPECT_EQ(device().torchMode(), capture::TorchMode::On);
    std::vector<int> torch;
    mainLoop.advance(0.011); // the first switch turns the torch off
    torch.push_back(int(device().torchMode()));
    for (int i = 0; i < 4; ++i) {
        mainLoop.advance(0.03);
        torch.push_back(int(device().torchMode()));
    }
    EXPECT_EQ(torch, (std::vector<int> { 0, 1, 0, 1, 0 }));

    mainLoop.advance(0.03); // torch on
    // The next check is that the torch stays on, which would prove nothing if it were off at this
    // moment.
    ASSERT_EQ(device().torchMode(), capture::TorchMode::On);
    controller->flashChange(7); // a choice that sets nothing: switching stops, the torch stays
    EXPECT_FALSE(controller->stroboActive());
    mainLoop.advance(1);
    EXPECT_EQ(device().torchMode(), capture::TorchMode::On);
    controller->flashChange(1); // setting the flash turns the torch off
    EXPECT_EQ(device().torchMode(), capture::TorchMode::Off);
    EXPECT_EQ(device().flashMode(), capture::FlashMode::On);
}

// Rows run in order on one controller, so each starts from what the one before left: choice 3 must
// clear the automatic flash of choice 2 as well as light the torch. No time passes inside the
// loop, so the strobe of choice 4 is read while its torch is still in the first lit phase.
TEST_F(AVCamViewControllerTest, FlashChoices)
{
    make();
    const struct {
        int choice;
        capture::FlashMode flash;
        capture::TorchMode torch;
        bool strobe;
    } kCases[] = {
        { 0, capture::FlashMode::Off, capture::TorchMode::Off, false },
        { 1, capture::FlashMode::On, capture::TorchMode::Off, false },
        { 2, capture::FlashMode::Auto, capture::TorchMode::Off, false },
        { 3, capture::FlashMode::Off, capture::TorchMode::On, false },
        { 4, capture::FlashMode::Off, capture::TorchMode::On, true },
    };
    for (auto const& c : kCases) {
        controller->flashChange(c.choice);
        EXPECT_EQ(device().flashMode(), c.flash) << c.choice;
        EXPECT_EQ(device().torchMode(), c.torch) << c.choice;
        EXPECT_EQ(controller->stroboActive(), c.strobe) << c.choice;
    }
    // Ends the strobe started by the last row, so that its switching does not run on into the
    // tear-down.
    controller->flashChange(0);
}

// The shorter preview is pushed to the edge that matches the turn: upside down it starts at 53,
// because 53 + 427 = 480, and in LandscapeLeft at 54, because 54 + 266 = 320. The last row shows
// that a screen which does not rotate keeps the portrait frame, no angle and no bars even when the
// device is turned.
TEST_F(AVCamViewControllerTest, RotationTable)
{
    make();
    screen.rotates = true;
    using O = ui::Orientation;
    const struct {
        O orientation;
        bool rotates;
        Rect frame;
        double angle;
        bool bars;
    } kCases[] = {
        { O::Portrait, true, { 0, 0, 320, 427 }, 0, false },
        { O::PortraitUpsideDown, true, { 0, 53, 320, 427 }, M_PI, false },
        { O::LandscapeLeft, true, { 54, 0, 266, 480 }, M_PI / 2, true },
        { O::LandscapeRight, true, { 0, 0, 266, 480 }, -M_PI / 2, true },
        { O::LandscapeLeft, false, { 0, 0, 320, 427 }, 0, false },
    };
    for (auto const& c : kCases) {
        screen.rotates = c.rotates;
        turn(c.orientation);
        // Set before the layout so that the layout has a zoom to deal with; the bounds checked
        // below must be the plain frame size and not 1.5 times it.
        controller->zoom(1.5f);
        controller->rotationDidEnd(int(c.orientation));
        SCOPED_TRACE(int(c.orientation));
        EXPECT_EQ(controller->getVideoPreviewView()->frame(), c.frame);
        EXPECT_EQ(controller->captureVideoPreviewLayer()->bounds().size, c.frame.size);
        auto const t = controller->exposeBox()->affineTransform();
        auto const expected = c.angle == 0 ? geometry::AffineTransform::identity()
                                           : geometry::AffineTransform::makeRotation(c.angle);
        // The first two matrix entries are the cosine and the sine of the angle, and together they
        // fix it. The sign of the second tells a left turn from a right one; the small tolerance
        // absorbs the cosine of pi / 2 not being exactly 0.
        EXPECT_NEAR(t.a, expected.a, 1e-9);
        EXPECT_NEAR(t.b, expected.b, 1e-9);
        EXPECT_EQ(controller->panscanArea1()->isHidden(), !c.bars);
        EXPECT_EQ(controller->zoom(), 1.5f); // put back after the layout
    }
    // Video mode and panscan keep the bars away.
    screen.rotates = true;
    turn(O::LandscapeLeft);
    screen.videoMode = true;
    controller->rotationDidEnd(3);
    EXPECT_TRUE(controller->panscanArea1()->isHidden());
    // Video mode goes off again first, so that the missing bars in the next check are due to
    // panscan alone.
    screen.videoMode = false;
    x->setSetting(true, "panscan");
    controller->rotationDidEnd(3);
    EXPECT_TRUE(controller->panscanArea1()->isHidden());
    // Panscan fills the view with the picture, which is why it needs no bars.
    EXPECT_EQ(controller->captureVideoPreviewLayer()->videoGravity(), capture::VideoGravity::ResizeAspectFill);
}

TEST_F(AVCamViewControllerTest, ObservationsAfterAReload)
{
    make();
    EXPECT_EQ(controller->observationCountForTesting(), 3);
    // Kept from before the unload, because the manager it was reached through is replaced and the
    // old camera still has to be asked for its observers.
    auto camera = controller->captureManager()->videoInput()->device();
    EXPECT_EQ(camera->observerCountForTesting(), 3u);

    // Covered and unloaded: the observations go with the view.
    ui::Application::shared().receiveMemoryWarning();
    EXPECT_FALSE(controller->isViewLoaded());
    EXPECT_EQ(controller->observationCountForTesting(), 0);
    EXPECT_EQ(camera->observerCountForTesting(), 0u);
    EXPECT_EQ(controller->getVideoPreviewView(), nullptr);

    // Asking for the view is what loads it; getVideoPreviewView() above only returns null and
    // loads nothing.
    controller->view(); // loaded again: a new manager, observed again
    EXPECT_EQ(controller->observationCountForTesting(), 3);
    EXPECT_EQ(controller->captureManager()->videoInput()->device()->observerCountForTesting(), 3u);
    EXPECT_NE(controller->getVideoPreviewView(), nullptr);

    // After a toggle the observations follow the new camera.
    controller->cameraToggle();
    auto front = controller->captureManager()->videoInput()->device();
    EXPECT_EQ(front->position(), capture::DevicePosition::Front);
    // The observations move as a set: three on the new camera and none left on the old one, so
    // they are neither doubled nor leaked.
    EXPECT_EQ(front->observerCountForTesting(), 3u);
    EXPECT_EQ(camera->observerCountForTesting(), 0u);
}

TEST_F(AVCamViewControllerTest, ShownAndHiddenAndThePreviewSwitch)
{
    make();
    // The same session is asked before and after, so showing and hiding start and stop it and do
    // not replace it.
    auto session = controller->captureManager()->session();
    controller->readdAllViews();
    EXPECT_TRUE(session->isRunning());
    EXPECT_TRUE(ui::Application::shared().isIdleTimerDisabled());
    controller->removeAllViews();
    EXPECT_FALSE(session->isRunning());
    EXPECT_FALSE(ui::Application::shared().isIdleTimerDisabled());

    controller->hideAVPreview();
    // The hide waits about 0.1 s: still opaque at 0.09 here, gone at 0.11 in the second round. The
    // half second after showAVPreview() would reveal a hide that had not been cancelled.
    mainLoop.advance(0.09);
    EXPECT_EQ(controller->captureVideoPreviewLayer()->opacity(), 1);
    controller->showAVPreview(); // cancels the pending hide
    mainLoop.advance(0.5);
    EXPECT_EQ(controller->captureVideoPreviewLayer()->opacity(), 1);
    controller->hideAVPreview();
    mainLoop.advance(0.11);
    EXPECT_EQ(controller->captureVideoPreviewLayer()->opacity(), 0);

    controller->takePictureFlare();
    auto flare = controller->whiteFlare()->animationForKey("flareAnimation");
    ASSERT_NE(flare, nullptr);
    EXPECT_EQ(flare->duration(), 0.3);
    // The layer's own opacity stays 0 and only the animation lights it, so the flare vanishes by
    // itself after 0.3 s with nothing to reset.
    EXPECT_EQ(controller->whiteFlare()->opacity(), 0);
}

TEST_F(AVCamViewControllerTest, RenderedPreviewShowsTheSceneTheBigBoxAndTheBars)
{
    make();
    auto window = ui::Window::create({ 0, 0, 320, 480 });
    window->makeKeyAndVisible();
    controller->addViewToWindow(*window);
    screen.rotates = true;
    controller->startRunning();
    // Six frames at 30 per second, so the preview has a picture before it is turned and rendered.
    mainLoop.advance(6.0 / 30);
    // This turn puts the preview at x = 0 with a size of 266 x 480, so at scale 1 preview points
    // are image pixels and no offset is needed below.
    turn(ui::Orientation::LandscapeRight);
    controller->rotationDidEnd(4);
    // Comes after the rotation, so that the box is centred in the landscape frame. The single
    // frame that follows is far shorter than the quarter second before a blink starts.
    controller->resetExpose();
    mainLoop.advance(1.0 / 30);

    auto image = ui::Renderer::render(*controller->view(), 1.0);
    ASSERT_NE(image, nullptr);
    std::string const path = testing_support::testOutputDirectory() + "/camera-preview-landscape.png";
    ASSERT_TRUE(ui::Renderer::renderToPNG(*controller->view(), path, { 1.0 }).has_value());

    std::vector<std::uint8_t> rgba(std::size_t(image->width() * image->height() * 4));
    image->readPixels({ rgba.data(), image->width(), image->height(), std::size_t(image->width()) * 4,
        graphics::PixelLayout::RGBAPremultiplied });
    // Gives red, green and blue and leaves alpha out. It does not check the range, so the callers
    // stay inside the image.
    auto at = [&](int px, int py) {
        auto const* p = &rgba[std::size_t((py * image->width() + px) * 4)];
        return std::array<int, 3> { p[0], p[1], p[2] };
    };
    // The bars are black across the top and bottom 63 points of the preview.
    EXPECT_EQ(at(130, 20), (std::array<int, 3> { 0, 0, 0 }));
    EXPECT_EQ(at(130, 470), (std::array<int, 3> { 0, 0, 0 }));
    // The scene in between is not one colour.
    std::set<std::array<int, 3>> colours;
    // The grid keeps between y = 63 and y = 417, clear of both bars, and below x = 266. It takes
    // 16 x 13 = 208 samples.
    for (int py = 80; py < 400; py += 20)
        for (int px = 10; px < 260; px += 20)
            colours.insert(at(px, py));
    EXPECT_GT(colours.size(), 10u);
    // The big box's yellow frame sits at the centre of the preview (266 x 480): 72 points either side.
    Point const centre = controller->exposeBox()->position();
    EXPECT_EQ(centre, (Point { 133, 240 }));
    // The box is 144 wide, so its left edge is at 133 - 72 = 61; x = 62 lies just inside it, and y
    // = 270 is well away from the corners. Yellow means strong red and green with little blue.
    auto edge = at(int(centre.x) - 71, int(centre.y) + 30);
    EXPECT_GT(edge[0], 200);
    EXPECT_GT(edge[1], 170);
    EXPECT_LT(edge[2], 80);
}
