// Pictures of the second half of the camera screen, written to the test output to be looked at:
// the top row open with every option, the zoom read-out, the horizon, the steadiness bar, the
// calibration panel, the thumbnail's flight and the gallery growing out of it.
#include "tests/camera/screen/OptionsFixture.h"

#include "kit/ExpandyButton.h"
#include "kit/UIVideoSwitch.h"
#include "platform/graphics/Image.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Slider.h"

namespace testing_support::screen {
namespace {

// Drives the camera screen through a series of states on a simulated clock and writes the window
// as a PNG at each one. The pictures are not compared with anything; a test fails only if writing
// fails or one of the few checks on frames, transforms and widths does. The usual path is
// everyOption(), makeCam(), openRow(), render(), with the clock advanced by hand so that an
// animation is caught at a chosen moment.
class OptionsRenderTest : public Cam2Test {
protected:
    // The tests that use it call it before makeCam(), so the screen is created with the options
    // already on.
    void everyOption()
    {
        for (char const* key : { "whiteBalanceVisible", "focusLockVisible", "exposureLockVisible", "brightnessVisible",
                 "contrastVisible", "saturationVisible", "temperatureVisible", "virtualHorizonVisible", "zoomSliderVisible" })
            x->setSetting(true, key);
    }
    // Draws the whole window, so the preview and the gallery appear too. The name must differ for
    // each picture, since it alone tells the paths apart: "bar-204" becomes
    // "camera-screen-2-bar-204.png".
    void render(std::string const& name)
    {
        std::string const path = testing_support::testOutputDirectory() + "/camera-screen-2-" + name + ".png";
        EXPECT_TRUE(ui::Renderer::renderToPNG(*handOff->m_window, path, { 1.0 }).has_value()) << path;
    }
    // Runs the clock for 0.31 after each step so that its changes can play out before the next.
    // One call does not guarantee an open row, so callers that start from an unknown state check
    // expandiesVisible() and call it again.
    void openRow()
    {
        screen->updateButtonVisibility();
        mainLoop.advance(0.31);
        screen->showExpandiesAction();
        mainLoop.advance(0.31);
    }
};

// Three models in two orientations give six passes, each with its own set-up; the name in every
// check tells which pass failed.
TEST_F(OptionsRenderTest, TopRowOpenWithEveryOptionByDeviceAndOrientation)
{
    for (char const* model : { "iPhone4,1", "iPhone5,2", "iPad3,1" }) {
        for (bool landscape : { false, true }) {
            setUpFor(model, true);
            everyOption();
            makeCam();
            if (landscape) {
                turn(ui::Orientation::LandscapeRight);
                screen->rotationDidEnd(4);
            }
            openRow();
            std::string const name = std::string(model) + (landscape ? "-landscape" : "-portrait");
            // In portrait the two buttons lie 270 apart along y (61 and 331); in landscape
            // neighbours share y = 8 and advance along x, from 151 to 232.
            if (!landscape) {
                EXPECT_EQ(screen->focusLockExpandy()->getFixedFrame().origin.y, 61) << name;
                EXPECT_EQ(screen->temperatureExpandy()->getFixedFrame().origin.y, 331) << name;
            } else {
                EXPECT_EQ(screen->focusLockExpandy()->getFixedFrame().origin, (geometry::Point { 151, 8 })) << name;
                EXPECT_EQ(screen->exposureLockExpandy()->getFixedFrame().origin, (geometry::Point { 232, 8 })) << name;
            }
            EXPECT_FALSE(screen->temperatureExpandy()->isHidden()) << name;
            render("row-" + name);

            // The zoom read-out over the same screen.
            screen->zoomSlider()->setValue(2.5);
            // The action is called by hand after the value is set, in place of a finger moving the
            // slider.
            screen->zoomAction();
            mainLoop.advance(0.1);
            render("zoom-" + name);
            // The fixture and the delegate each own a reference, so both are dropped before the
            // next pass builds another screen.
            screen.reset();
            handOff->m_screen.reset();
        }
    }
}

TEST_F(OptionsRenderTest, ModesWithTheRowOpen)
{
    everyOption();
    makeCam();
    using Change = void (CamInterfaceView::*)();
    // Each pair joins a picture name to a member function, called through screen.get() because
    // shared_ptr has no ->* operator. The modes follow one another on the same screen, so each
    // change starts from the previous mode, and normal is restored only after the loop.
    for (auto [name, change] : { std::pair<char const*, Change> { "burst", &CamInterfaceView::changeModeToBurstAction },
             std::pair<char const*, Change> { "hdr", &CamInterfaceView::changeModeToHDRAction },
             std::pair<char const*, Change> { "slow-shutter", &CamInterfaceView::changeModeToSlowShutterAction } }) {
        (screen.get()->*change)();
        mainLoop.advance(0.5);
        openRow();
        // The row may have been open already after the mode change, in which case the first
        // openRow() can leave it closed.
        if (!screen->expandiesVisible())
            openRow();
        render(std::string("row-mode-") + name);
    }
    screen->changeModeToNormalAction();
    mainLoop.advance(0.5);
    screen->videoModeSwitch()->setOn(true);
    screen->switchVideoAction2();
    // Clears alert state after the switch to video and before the row is opened and drawn.
    ui::AlertView::resetForTesting();
    openRow();
    if (!screen->expandiesVisible())
        openRow();
    render("row-mode-video");
}

TEST_F(OptionsRenderTest, HorizonBarAndCalibration)
{
    everyOption();
    makeCam();
    screen->updateButtonVisibility();
    mainLoop.advance(0.31);
    // A level horizon with the device on its side: the plate turns, the line stays level.
    ASSERT_TRUE(ui::Accelerometer::shared().holdTilt({ 1, 0, 0 }).has_value());
    // 100 samples of 0.04 are 4 seconds, time for the plate to reach the quarter turn that the
    // next check compares exactly.
    samples(100);
    EXPECT_EQ(screen->horizonBgImageView()->transform(), geometry::AffineTransform::makeRotation(M_PI / 2));
    render("horizon-turned-plate");

    // The bar wide while shaking, narrow once still.
    screen->showStabilizer();
    std::vector<ui::AccelerationVector> shaking;
    // The x part alternates between 0.0 for even i and 0.3 for odd i, so consecutive samples
    // always differ. The 30 entries match the 30 intervals run below.
    for (int i = 0; i < 30; ++i)
        shaking.push_back({ i % 2 ? 0.3 : 0.0, -1, 0 });
    ASSERT_TRUE(ui::Accelerometer::shared().playSequence(shaking).has_value());
    samples(30);
    EXPECT_EQ(screen->stabilizerBarWidth(), 204);
    render("bar-204");
    // Ends the shaking; the following 25 samples give the bar one second to narrow.
    ui::Accelerometer::shared().followOrientation();
    samples(25);
    int const width = screen->stabilizerBarWidth();
    // Both bounds are strict: the bar must have shrunk from 204 but still be wider than 44, so the
    // picture shows it part-way. The width found goes into the file name.
    EXPECT_LT(width, 204);
    EXPECT_GT(width, 44);
    render("bar-" + std::to_string(width));

    screen->calibrateAction();
    samples(60);
    // Stops the test here if the button is still hidden after 2.4 seconds, as the second step
    // would mean nothing without the first.
    ASSERT_FALSE(screen->calibrateButton()->isHidden());
    render("calibration-step-1");
    screen->calibrateOkAction();
    render("calibration-step-2");
}

TEST_F(OptionsRenderTest, ThumbnailFlightAndTheGalleryGrowing)
{
    makeCam();
    std::vector<std::uint8_t> pixels;
    // Builds a gradient of 68 by 68 pixels, four bytes each. No channel wraps: red runs from 60 to
    // 194 and blue from 200 down to 66. With alpha at 255 the premultiplied values equal the plain
    // ones.
    for (int yy = 0; yy < 68; ++yy)
        for (int xx = 0; xx < 68; ++xx)
            pixels.insert(pixels.end(), { std::uint8_t(60 + xx * 2), std::uint8_t(120), std::uint8_t(200 - yy * 2), 255 });
    auto image = graphics::Image::adopt(std::move(pixels), 68, 68, 68 * 4, graphics::PixelLayout::RGBAPremultiplied, 2);
    screen->thumbnailIsReady(image);
    mainLoop.advance(0.15);
    render("thumbnail-mid-flight");
    // Together with the 0.15 before, the flight has had 0.35 by the second picture.
    mainLoop.advance(0.2);
    render("thumbnail-landed");

    auto gallery = FakeGallery::make();
    gallery->setBackgroundColor(graphics::Color::rgb(0.15, 0.15, 0.18));
    auto bar = ui::View::create({ 0, 0, 320, 42 });
    bar->setBackgroundColor(graphics::Color::rgb(0.3, 0.3, 0.35));
    // Starts at 320 wide and stretches with the gallery, which makes the growth visible in the
    // pictures; the gallery must have autoresizing on for this.
    bar->setAutoresizingMask(ui::Autoresizing::FlexibleWidth);
    gallery->addSubview(bar);
    gallery->setAutoresizesSubviews(true);
    // Has to be set before openStudioAction(), since without a factory the delegate has no gallery
    // to give. The lambda shares ownership and returns this same gallery every time.
    handOff->makeGallery = [gallery] { return gallery; };
    screen->openStudioAction();
    // Advances 0.161 in all; the picture's name counts only the 0.15, with 0.011 allowed as lead
    // time.
    mainLoop.advance(0.011 + 0.15);
    render("gallery-growing-0.15");
    mainLoop.advance(0.3);
    render("gallery-open");
}

} // namespace
} // namespace testing_support::screen
