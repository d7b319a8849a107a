// The photo/video switch: its construction, the pictures following the value, and scripted touch
// sequences through the window, each of which must flip the switch once and tell the owner once.
#include "kit/UIVideoSwitch.h"

#include <gtest/gtest.h>

#include "platform/foundation/Files.h"
#include "platform/graphics/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/ViewAnimation.h"
#include "platform/ui/Window.h"
#include "tests/support/TestSupport.h"

namespace {

using geometry::Point;
using geometry::Rect;
using kit::UIVideoSwitch;

std::shared_ptr<graphics::Image> solidImage(int width, int height, std::uint8_t b, std::uint8_t g, std::uint8_t r, std::uint8_t a)
{
    std::vector<std::uint8_t> pixels;
    for (int i = 0; i < width * height; ++i)
        pixels.insert(pixels.end(), { b, g, r, a });
    return graphics::Image::adopt(std::move(pixels), width, height, static_cast<std::size_t>(width) * 4,
        graphics::PixelLayout::BGRAPremultiplied);
}

std::shared_ptr<graphics::Image> bundle(char const* name) { return ui::ImageRef::named(name).image(); }

class UIVideoSwitchTest : public testing_support::AppTest {
protected:
    std::shared_ptr<UIVideoSwitch> makeSwitch(bool on)
    {
        auto made = UIVideoSwitch::create({ 20, 100, 300, 300 }); // lands at (21, 100), 116 x 44
        made->setOn(on);
        window->addSubview(made);
        made->addTarget(
            this, "videoSwitchChanged",
            [this](ui::Control& sender, ui::Event const*) { changes.push_back(static_cast<UIVideoSwitch&>(sender).isOn()); },
            ui::ControlEvent::ValueChanged);
        made->layoutIfNeeded();
        return made;
    }
    // The thumb's picture is 44 points wide, so it travels 116 - 44.
    static Point thumbCentre(bool on) { return { 21.0 + (on ? 72 : 0) + 22, 122 }; }

    std::shared_ptr<ui::Window> window = ui::Window::create({ 0, 0, 320, 480 });
    std::vector<bool> changes; // isOn as the owner read it on each value changed
};

TEST_F(UIVideoSwitchTest, ConstructionFixesTheSizeAndSetsUpThePictures)
{
    auto made = UIVideoSwitch::create({ 102, 14, 116, 57 });
    EXPECT_EQ(made->frame(), (Rect { 103, 14, 116, 44 }));
    EXPECT_FALSE(made->isOn());
    EXPECT_EQ(made->value(), 0);
    EXPECT_EQ(made->minimumValue(), 0);
    EXPECT_EQ(made->maximumValue(), 1);
    EXPECT_FALSE(made->isContinuous());
    EXPECT_EQ(made->backgroundColor(), graphics::Color::clear());
    EXPECT_EQ(made->thumbImageForState(ui::ControlState::Normal).image(), bundle("CamVideoSwitchThumb.png"));
    EXPECT_EQ(made->thumbImageForState(ui::ControlState::Highlighted).image(), bundle("CamVideoSwitchThumb.png"));
    EXPECT_EQ(made->thumbSize(), (geometry::Size { 44, 44 }));
    auto const* background = dynamic_cast<ui::ImageView const*>(made->subviews().front().get());
    ASSERT_NE(background, nullptr);
    EXPECT_EQ(background->frame(), (Rect { 0, 0, 116, 44 }));
    EXPECT_EQ(background->image().image(), bundle("CamVideoSwitchBg.png"));
    EXPECT_EQ(made->minimumTrackImageForState(ui::ControlState::Normal).image(), bundle("Spacer.png"));
    EXPECT_EQ(made->maximumTrackImageForState(ui::ControlState::Normal).image(), bundle("Spacer.png"));

    auto& clip = made->clippingView();
    EXPECT_EQ(clip.frame(), (Rect { 6, 4, 104, 36 }));
    EXPECT_TRUE(clip.clipsToBounds());
    EXPECT_FALSE(clip.isUserInteractionEnabled());
    EXPECT_EQ(made->leftImg().image().image(), bundle("CamVideoSwitchVideo.png"));
    EXPECT_EQ(made->rightImg().image().image(), bundle("CamVideoSwitchPhoto.png"));
    EXPECT_EQ(made->leftImg().superview(), &clip);

    made->addSubview(ui::View::create({ 0, 0, 10, 10 })); // a part added after set-up
    made->setNeedsLayout();
    made->layoutIfNeeded();
    EXPECT_EQ(made->subviews().back().get(), &clip); // back on top after every layout pass
}

TEST_F(UIVideoSwitchTest, PicturesFollowTheValueAndTheThumbWidth)
{
    const struct {
        double thumbWidth, value, videoX, photoX;
    } kCases[] = {
        { 23, 0, -72, 35 },                        // photo showing, video pushed out left
        { 23, 1, 21, 128 },                        // both moved right by 116 - 23
        { 23, 0.5, -25, 81 },                      // -25.5 and 81.5: the whole part
        { 60, 1, -16, 91 }, { 60, 0.25, -58, 49 }, // -58 and 49 exactly
        { 116, 1, -72, 35 },                       // a thumb as wide as the switch leaves no travel
    };
    for (auto const& c : kCases) {
        auto made = UIVideoSwitch::create({ 0, 0, 0, 0 });
        made->setThumbImage(ui::ImageRef(solidImage(static_cast<int>(c.thumbWidth), 44, 0, 0, 0, 255)), ui::ControlState::Normal);
        made->setValue(c.value);
        made->layoutIfNeeded();
        EXPECT_EQ(made->leftImg().frame(), (Rect { c.videoX, -2, 73, 39 })) << c.thumbWidth << " " << c.value;
        EXPECT_EQ(made->rightImg().frame(), (Rect { c.photoX, -2, 73, 39 })) << c.thumbWidth << " " << c.value;
    }
}

TEST_F(UIVideoSwitchTest, SetOnMovesAtOnceOrAnimatedAndSendsNothing)
{
    auto made = makeSwitch(false);
    made->setOn(true);
    EXPECT_TRUE(made->isOn());
    EXPECT_EQ(made->value(), 1);
    EXPECT_TRUE(made->rightImg().layer().animationKeys().empty());

    made->setOn(false, true);
    EXPECT_FALSE(made->isOn());
    EXPECT_EQ(made->value(), 0);
    EXPECT_EQ(made->rightImg().frame().x(), 35); // the model value at once
    auto keys = made->rightImg().layer().animationKeys();
    ASSERT_FALSE(keys.empty());
    EXPECT_DOUBLE_EQ(made->rightImg().layer().animationForKey(keys.front())->duration(), UIVideoSwitch::kAnimationDuration);
    EXPECT_TRUE(changes.empty());
}

TEST_F(UIVideoSwitchTest, TapBesideTheThumbFlipsWithAnAnimationAndOneValueChanged)
{
    auto made = makeSwitch(false);
    auto touch = window->touchDown({ 21 + 80, 122 });
    EXPECT_TRUE(made->isOn()); // flipped as the touch begins
    EXPECT_EQ(made->value(), 0);
    window->touchUp(touch);
    EXPECT_EQ(changes, (std::vector<bool> { true }));
    EXPECT_EQ(made->value(), 1);

    auto& photo = made->rightImg().layer();
    double const from = 35 + 73 / 2.0;
    double const to = 107 + 73 / 2.0;
    mainLoop.advance(0.1);
    double midway = photo.presentationPosition().x;
    EXPECT_GT(midway, from);
    EXPECT_LT(midway, to);
    mainLoop.advance(0.09); // just before the end: still moving
    EXPECT_LT(photo.presentationPosition().x, to);
    mainLoop.advance(0.02);
    EXPECT_DOUBLE_EQ(photo.presentationPosition().x, to);
    EXPECT_EQ(changes.size(), 1u);
}

// Every way a finger can go over the switch: one flip, one value changed, the thumb on the new side.
TEST_F(UIVideoSwitchTest, EveryTouchSequenceFlipsOnceAndTellsTheOwnerOnce)
{
    enum class Path { Tap, TapOutsideRelease, ThumbToOtherEnd, ThumbDroppedWhereItStarted, ThumbThereAndBack, ThumbHalfWay };
    const struct {
        char const* name;
        bool startOn;
        Path path;
    } kCases[] = {
        { "tap beside the thumb, off", false, Path::Tap },
        { "tap beside the thumb, on", true, Path::Tap },
        { "touch beside, lifted far outside", false, Path::TapOutsideRelease },
        { "thumb dragged to the other end", false, Path::ThumbToOtherEnd },
        { "thumb dragged to the other end, on", true, Path::ThumbToOtherEnd },
        { "thumb dropped where it started", false, Path::ThumbDroppedWhereItStarted },
        { "thumb dropped where it started, on", true, Path::ThumbDroppedWhereItStarted },
        { "thumb dragged away and back", false, Path::ThumbThereAndBack },
        { "thumb left half way", true, Path::ThumbHalfWay },
    };
    for (auto const& c : kCases) {
        changes.clear();
        auto made = makeSwitch(c.startOn);
        auto thumb = thumbCentre(c.startOn);
        double const direction = c.startOn ? -1 : 1;
        std::shared_ptr<ui::Touch> touch;
        switch (c.path) {
        case Path::Tap:
            touch = window->touchDown({ thumbCentre(!c.startOn).x - direction * 20, 122 });
            break;
        case Path::TapOutsideRelease:
            touch = window->touchDown({ 21 + 60, 122 });
            window->touchMove(touch, { 21 + 60, 400 });
            break;
        case Path::ThumbToOtherEnd:
            touch = window->touchDown(thumb);
            window->touchMove(touch, { thumb.x + direction * 50, 122 });
            window->touchMove(touch, { thumb.x + direction * 93, 122 });
            break;
        case Path::ThumbDroppedWhereItStarted:
            touch = window->touchDown(thumb);
            break;
        case Path::ThumbThereAndBack:
            touch = window->touchDown(thumb);
            window->touchMove(touch, { thumb.x + direction * 60, 122 });
            window->touchMove(touch, thumb);
            break;
        case Path::ThumbHalfWay:
            touch = window->touchDown(thumb);
            window->touchMove(touch, { thumb.x + direction * 46, 122 });
            break;
        }
        window->touchUp(touch);
        EXPECT_EQ(made->isOn(), !c.startOn) << c.name;
        EXPECT_EQ(changes, (std::vector<bool> { !c.startOn })) << c.name;
        EXPECT_EQ(made->value(), c.startOn ? 0 : 1) << c.name;
        mainLoop.advance(UIVideoSwitch::kAnimationDuration);
        made->removeFromSuperview();
    }
}

TEST_F(UIVideoSwitchTest, CancelledTouchFlipsNothing)
{
    auto made = makeSwitch(false);
    for (auto start : { Point { 21 + 80, 122 }, thumbCentre(false) }) {
        auto touch = window->touchDown(start);
        window->touchCancel(touch);
        EXPECT_FALSE(made->isOn());
        EXPECT_EQ(made->value(), 0);
    }
    EXPECT_TRUE(changes.empty());
    window->tap({ 21 + 80, 122 }); // the next touch flips as usual
    EXPECT_EQ(changes, (std::vector<bool> { true }));
}

TEST_F(UIVideoSwitchTest, DisabledSwitchIgnoresTouches)
{
    auto made = makeSwitch(false);
    made->setEnabled(false);
    window->tap({ 21 + 80, 122 });
    EXPECT_FALSE(made->isOn());
    EXPECT_TRUE(changes.empty());
}

// Regression: a switch disabled while the finger was down kept the flip its touch began without
// telling the owner, so the switch showed one mode and the camera screen used the other.
TEST_F(UIVideoSwitchTest, TouchEndingOnADisabledSwitchTakesItsFlipBack)
{
    for (bool grabThumb : { false, true }) {
        changes.clear();
        auto made = makeSwitch(false);
        auto touch = window->touchDown(grabThumb ? thumbCentre(false) : Point { 21 + 80, 122 });
        if (grabThumb)
            window->touchMove(touch, { thumbCentre(false).x + 50, 122 });
        ASSERT_TRUE(made->isOn());
        made->setEnabled(false);
        window->touchUp(touch);
        EXPECT_FALSE(made->isOn()) << grabThumb;
        EXPECT_EQ(made->value(), 0) << grabThumb;
        EXPECT_TRUE(changes.empty()) << grabThumb;

        made->setEnabled(true); // the next touch flips as usual
        window->tap({ 21 + 80, 122 });
        EXPECT_EQ(changes, (std::vector<bool> { true })) << grabThumb;
        mainLoop.advance(UIVideoSwitch::kAnimationDuration);
        made->removeFromSuperview();
    }
}

TEST_F(UIVideoSwitchTest, TintKeepsTheShapeAndLuminosityAndTakesTheHue)
{
    // Two pixels: opaque mid grey, and fully transparent.
    std::vector<std::uint8_t> pixels { 128, 128, 128, 255, 0, 0, 0, 0 };
    auto source = graphics::Image::adopt(pixels, 2, 1, 8, graphics::PixelLayout::BGRAPremultiplied);
    EXPECT_EQ(UIVideoSwitch::image(source, std::nullopt), source);
    EXPECT_EQ(UIVideoSwitch::image(nullptr, graphics::Color::rgb(1, 0, 0)), nullptr);

    auto tinted = UIVideoSwitch::image(source, graphics::Color::rgb(0, 0, 1));
    ASSERT_NE(tinted, source);
    ASSERT_EQ(tinted->width(), 2);
    ASSERT_EQ(tinted->height(), 1);
    std::uint8_t out[8] = { 1, 1, 1, 1, 1, 1, 1, 1 };
    tinted->readPixels({ out, 2, 1, 8, graphics::PixelLayout::BGRAPremultiplied });
    EXPECT_EQ(out[3], 255);
    EXPECT_GT(out[0], out[1] + 40); // blue above green and red
    EXPECT_GT(out[0], out[2] + 40);
    // Luminosity kept: Rec. 601-ish weights of the result close to the grey's.
    double luma = 0.3 * out[2] + 0.59 * out[1] + 0.11 * out[0];
    EXPECT_NEAR(luma, 128, 8);
    for (int i = 4; i < 8; ++i)
        EXPECT_EQ(out[i], 0) << i; // outside the shape stays clear
}

TEST_F(UIVideoSwitchTest, NewTintReplacesTheMinimumTrackImage)
{
    auto made = makeSwitch(false);
    EXPECT_EQ(made->minimumTrackImageForState(ui::ControlState::Normal).image(), bundle("Spacer.png"));
    made->setTintColor(graphics::Color::rgb(0.9, 0.1, 0.1));
    EXPECT_EQ(made->tintColor(), graphics::Color::rgb(0.9, 0.1, 0.1));
    // "switchBlueBg.png" in the tint's hue: red now where the picture is blue, clear where it is.
    auto track = made->minimumTrackImageForState(ui::ControlState::Normal).image();
    auto blue = bundle("switchBlueBg.png");
    ASSERT_NE(track, nullptr);
    ASSERT_NE(track, blue);
    ASSERT_EQ(track->width(), blue->width());
    ASSERT_EQ(track->height(), blue->height());
    std::vector<std::uint8_t> out(std::size_t(track->width()) * track->height() * 4);
    std::size_t const stride = std::size_t(track->width()) * 4;
    track->readPixels({ out.data(), track->width(), track->height(), stride, graphics::PixelLayout::BGRAPremultiplied });
    auto const* middle = &out[std::size_t(track->height() / 2) * stride + std::size_t(track->width() / 2) * 4];
    EXPECT_GT(middle[2], middle[0] + 40) << "red above blue";
    EXPECT_GT(middle[2], middle[1] + 40) << "red above green";
    EXPECT_EQ(out[3], 0) << "the rounded corner stays clear";
}

// Both positions at the device's scale over a mid grey, with the bundle's pictures: the thumb
// lies above the frame, and each side shows its icon where the thumb leaves room.
TEST_F(UIVideoSwitchTest, ScreenshotShowsTheTrackTheThumbAndTheIcons)
{
    auto screen = ui::Window::create({ 0, 0, 160, 174 });
    screen->setBackgroundColor(graphics::Color::white(0.35));
    auto photo = UIVideoSwitch::create({ 19, 20, 0, 0 }); // at (20, 20)
    auto video = UIVideoSwitch::create({ 19, 70, 0, 0 });
    video->setOn(true);
    auto tinted = UIVideoSwitch::create({ 19, 120, 0, 0 });
    tinted->setOn(true);
    tinted->setTintColor(graphics::Color::rgb(0.2, 0.7, 0.3));
    for (auto const& made : { photo, video, tinted })
        screen->addSubview(made);
    auto path = foundation::joinPath(testing_support::testOutputDirectory(), "VideoSwitch.png");
    auto written = ui::Renderer::renderToPNG(*screen, path);
    ASSERT_TRUE(written.has_value()) << written.error().message;
    auto image = ui::Renderer::render(*screen);
    ASSERT_EQ(image->width(), 320);
    double const s = image->scale();
    auto red = [&](double x, double y) {
        auto const* p = image->bytes() + std::size_t(y * s) * image->bytesPerRow() + std::size_t(x * s) * 4;
        return int(p[2]);
    };
    // Bright pixels in a box of points.
    auto bright = [&](Rect box) {
        int count = 0;
        for (int py = int(box.minY() * s); py < int(box.maxY() * s); ++py)
            for (int px = int(box.minX() * s); px < int(box.maxX() * s); ++px)
                count += red(px / s, py / s) > 200;
        return count;
    };
    int const grey = 89;
    for (double y : { 20.0, 70.0 }) {
        EXPECT_NEAR(red(20, y), grey, 3) << "a rounded corner shows the screen";
        EXPECT_LT(red(20 + 58, y + 1), 70) << "the dark frame";
    }
    // Off: the knob on the left, the photo icon right of it; nothing bright in the far right.
    EXPECT_GT(red(20 + 10, 20 + 22), 190) << "the knob";
    EXPECT_GT(bright({ 20 + 65, 20 + 12, 25, 19 }), 400) << "the photo icon";
    EXPECT_EQ(bright({ 20 + 95, 20 + 8, 12, 28 }), 0);
    // On: the knob on the right, the video icon left of it.
    EXPECT_GT(red(20 + 106, 70 + 22), 190) << "the knob";
    EXPECT_GT(bright({ 20 + 27, 70 + 14, 25, 14 }), 400) << "the video icon";
    EXPECT_EQ(bright({ 20 + 4, 70 + 8, 14, 28 }), 0);
    // Tinted: the track left of the thumb takes the tint, the icon stays on top of it.
    auto const* track = image->bytes() + std::size_t(120 * s + 22 * s) * image->bytesPerRow() + std::size_t((20 + 14) * s) * 4;
    EXPECT_GT(track[1], track[2] + 40) << "green above red";
    EXPECT_GT(track[1], track[0] + 40) << "green above blue";
    EXPECT_GT(bright({ 20 + 27, 120 + 14, 25, 14 }), 400) << "the video icon over the tinted track";
}

} // namespace
