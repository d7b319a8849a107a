// The slow-shutter review: the exposure's end on the virtual clock, the blend slider, the upright
// turn, ACCEPT storing one JPEG and one waiting record, CANCEL storing nothing, the failures that
// must leave the library as it was, and the review over the real GL accumulation as a picture.
#include <filesystem>
#include <fstream>

#include <opencv2/core.hpp>

#include <gtest/gtest.h>

#include "camera/engine/AVCamCaptureManager.h"
#include "camera/engine/AVCamViewController.h"
#include "camera/screen/SlowShutterPhoto.h"
#include "core/persistence/DBFolder.h"
#include "core/persistence/DBImage.h"
#include "kit/ExpandyButton.h"
#include "platform/capture/DispatchQueue.h"
#include "platform/capture/Session.h"
#include "platform/foundation/AppPaths.h"
#include "platform/foundation/Files.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/PixelFormat.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Slider.h"
#include "tests/camera/screen/ScreenFixture.h"
#include "tests/platform/gles/GLTestSupport.h"

namespace {

using namespace testing_support::screen;
using core::persistence::DBImage;

// Checks what becomes of a slow-shutter exposure, from the timer's end through the review to the
// stored photo and its record. The pure functions for exposure time, blending and turning are
// tested alone on small buffers. The screen tests put in a controller whose result buffers the
// test fills, so a test runs in a fixed order: build the screen, fill the buffers, show the
// review, accept or cancel, then compare records, files and decoded pixels. The last fixture swaps
// in the real controller and needs EGL. Delayed work runs when the test advances the main loop's
// clock.
struct Pixel {
    std::uint8_t r, g, b, a;
};

// A controller whose three result buffers are the test's, width x height RGBX.
class ReviewController : public RecordingController {
public:
    // The constructor is protected, which rules out make_shared, and init() runs once a shared_ptr
    // already owns the object.
    static std::shared_ptr<ReviewController> make()
    {
        std::shared_ptr<ReviewController> controller(new ReviewController());
        controller->init();
        return controller;
    }

    // Size in pixels of all three buffers. Set it before fill, which allocates width * height * 4
    // bytes; picture passes this size on without comparing it with the vector, so a change after
    // fill would describe memory that is not there.
    int width = 2, height = 2;
    // An empty vector stands for a missing frame: both its image getter and its bytes getter then
    // return null.
    std::vector<std::uint8_t> finalBytes, firstBytes, lastBytes;
    // When false, saveThreadEnded is merely recorded and a stored record stays waiting, which lets
    // a test look at it. When true, the base class's processing runs as well.
    bool realProcessing = false;

    void fill(std::vector<std::uint8_t>& bytes, std::function<Pixel(int, int)> const& at)
    {
        bytes.assign(std::size_t(width) * height * 4, 0);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                Pixel const p = at(x, y);
                // Rows are packed without padding. In a buffer 2 wide, pixel (1, 1) starts at byte
                // (1 * 2 + 1) * 4 = 12.
                std::uint8_t* d = &bytes[(std::size_t(y) * width + x) * 4];
                d[0] = p.r, d[1] = p.g, d[2] = p.b, d[3] = p.a;
            }
    }

    std::shared_ptr<graphics::Image> picture(std::vector<std::uint8_t> const& bytes)
    {
        return bytes.empty() ? nullptr
                             : core::X::shared()->getUIImageFromBytes2(bytes.data(), { double(width), double(height) }, 1);
    }
    std::shared_ptr<graphics::Image> getFinalImage() override { return picture(finalBytes); }
    std::shared_ptr<graphics::Image> getFirstFrameImage() override { return picture(firstBytes); }
    std::shared_ptr<graphics::Image> getLastFrameImage() override { return picture(lastBytes); }
    // The pointer leads into the vector itself, so a blend done in place by the screen shows up in
    // finalBytes, where the tests read it. A later fill or clear makes the pointer stale.
    std::uint8_t* getFinalBytes() override { return finalBytes.empty() ? nullptr : finalBytes.data(); }
    std::uint8_t* getFirstFrameBytes() override { return firstBytes.empty() ? nullptr : firstBytes.data(); }
    std::uint8_t* getLastFrameBytes() override { return lastBytes.empty() ? nullptr : lastBytes.data(); }
    geometry::Rect getPreviewFrame() override { return { 0, 0, 320, 426 }; }
    void stopSlowShutter() override { calls.push_back("stopSlowShutter"); }
    void updateLoopProgressWithReset(bool) override { calls.push_back("updateLoopProgressWithReset"); }
    void saveThreadEnded() override
    {
        calls.push_back("saveThreadEnded");
        if (realProcessing)
            CamViewController::saveThreadEnded();
    }

protected:
    ReviewController() = default;
};

// The decoded JPEG as packed RGBX rows.
struct Decoded {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgbx;
    // Takes fractions of the picture, so one call suits any photo size: 0.5 of a width of 640 is
    // column 320. A fraction of 1 would fall one past the end and is held at the last column or
    // row. The picture must not be empty.
    Pixel at(double fx, double fy) const
    {
        int const x = std::min(width - 1, int(fx * width)), y = std::min(height - 1, int(fy * height));
        auto const* p = &rgbx[(std::size_t(y) * width + x) * 4];
        return { p[0], p[1], p[2], p[3] };
    }
};

// A file that is missing or does not decode fails the test without ending it and gives a 0 x 0
// result with no bytes, so callers look at rgbx.empty() before they sample with at(). ASSERT
// cannot be used here because the function returns a value.
Decoded decode(std::string const& path)
{
    Decoded out;
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    auto image = graphics::Image::fromData(bytes);
    EXPECT_TRUE(image.has_value()) << path;
    if (!image.has_value())
        return out;
    out.width = image.value()->width();
    out.height = image.value()->height();
    out.rgbx.resize(std::size_t(out.width) * out.height * 4);
    image.value()->readPixels(
        { out.rgbx.data(), out.width, out.height, std::size_t(out.width) * 4, graphics::PixelLayout::RGBX });
    return out;
}

// A macro rather than a function, so a failure is reported at the line that uses it. The do/while
// makes it one statement, which lets it stand under an if without braces. The pixel argument is
// evaluated three times, so it must have no side effects.
#define EXPECT_RGB_NEAR(p, R, G, B, tolerance)                                                                                   \
    do {                                                                                                                         \
        EXPECT_NEAR(int((p).r), R, tolerance);                                                                                   \
        EXPECT_NEAR(int((p).g), G, tolerance);                                                                                   \
        EXPECT_NEAR(int((p).b), B, tolerance);                                                                                   \
    } while (0)

class SlowShutterReviewTest : public ScreenTest {
protected:
    std::shared_ptr<ReviewController> review;
    std::shared_ptr<core::persistence::DBFolder> folder;

    void SetUp() override
    {
        ScreenTest::SetUp();
        folder = core::persistence::DBFolder::create();
        folder->setFolName("Main folder");
        // Saved before its pk goes into the settings, so the current folder named there is one the
        // database holds. The accepted record's folder is later compared with this pk.
        ASSERT_TRUE(folder->save());
        x->setSetting(folder->pk(), "currentCamFolder");
        x->setSetting("Main folder", "currentCamFolderName");
        x->setSetting(0, "autosave");
        x->setSetting(false, "geotagging");
    }

    // Builds the screen around the test's own controller. The screen gets the controller before it
    // enters the window, and each advance lets delayed work and animations finish before the next
    // step. The recorded calls are cleared last, so that a test counts from zero and not from the
    // calls made while the mode changed.
    void makeReviewScreen()
    {
        screen = CamInterfaceView::create();
        delegate->m_screen = screen;
        review = ReviewController::make();
        controller = review;
        screen->setCamViewController(review.get());
        delegate->m_controller = review.get();
        delegate->m_window->insertSubview(screen, 0);
        mainLoop.advance(0.6);
        settle();
        screen->changeModeToSlowShutterAction();
        mainLoop.advance(0.31);
        screen->updateButtonVisibility();
        mainLoop.advance(0.31);
        ASSERT_TRUE(screen->slowShutter());
        review->clear();
    }

    std::string folderPath() const
    {
        return foundation::joinPath(foundation::AppPaths::shared().documentsDirectory(), "Main folder");
    }
    std::vector<std::string> filesInFolder() const
    {
        std::vector<std::string> names;
        std::error_code error;
        // With the error_code form a folder that does not exist gives an empty list instead of
        // throwing. The order of the names is not defined, so tests compare the size or a single
        // name.
        for (auto const& entry : std::filesystem::directory_iterator(folderPath(), error))
            names.push_back(entry.path().filename().string());
        return names;
    }
    std::vector<std::shared_ptr<DBImage>> records() const
    {
        // Ordered by pk so that callers can take back() as the record just made. A failed query
        // fails the test and gives an empty list.
        auto found = DBImage::queryByCriteria("ORDER BY pk");
        EXPECT_TRUE(found.has_value());
        return found.has_value() ? found.value() : std::vector<std::shared_ptr<DBImage>> {};
    }

    // The exposure started and ended, its result under review.
    void showReview()
    {
        // The clock does not move between these calls, so the exposure's own timer never gets to
        // fire. The test's controller just records the stop and announces no result, so the last
        // call does that in its place. The buffers must be filled, or cleared, before this.
        screen->startSlowShutterTimer();
        screen->stopSlowShutter();
        screen->slowShutterImagesAreReady();
    }

    // ACCEPT and the work 0.01 s later, the record made.
    void accept()
    {
        // A failure here leaves this helper, not the test that called it.
        ASSERT_NE(screen->acceptExpandy(), nullptr);
        screen->acceptExpandy()->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
        // One millisecond past the 0.01 s delay: the photo and record are made, while callers that
        // need the processing step or the reopened gate must advance further.
        mainLoop.advance(0.011);
    }

    geometry::Size slowShutterSize() const { return x->getCurrentQualitySize(false, true); }
};

TEST(SlowShutterPhotoTest, ExposureTimes)
{
    // The index is the setting. Settings 0 to 5 are timed, 6 is the "B" limit of 100 s, and values
    // outside the list, such as 7 and -1, give 100 as well.
    double const expected[] = { 0.3, 0.5, 1, 2, 4, 8, 100, 100 };
    for (int setting = 0; setting < 8; ++setting)
        EXPECT_DOUBLE_EQ(camera::screen::slowShutterExposureTime(setting), expected[setting]) << setting;
    EXPECT_DOUBLE_EQ(camera::screen::slowShutterExposureTime(-1), 100);
}

TEST(SlowShutterPhotoTest, BlendOnTwoByTwoBuffers)
{
    // Result, first and last frames of one colour each; the fourth byte marks the result's own.
    struct Case {
        double firstAlpha, lastAlpha;
        Pixel expected;
    };
    // The weight k is the alpha times 255, cut to a whole number: 0.5 gives 127 and 0.001 gives 0.
    // The expected bytes follow (result * (255 - k) + frame * k) / 255, rounded down. For green in
    // the first case that is (40 * 128 + 240 * 127) / 255 = 139.6, so 139.
    Case const cases[] = {
        { 0.5, 0, { 100, 139, 49, 77 } }, // k 127 of the first frame
        { 0, 0, { 200, 40, 0, 77 } },     // the result alone
        { 0, 0.001, { 200, 40, 0, 77 } }, // k 0: no blend
        { 1, 0, { 0, 240, 100, 77 } },    // k 255: the first frame
        { 0, 1, { 100, 100, 250, 77 } },  // the last frame
        { 0, 0.5, { 150, 69, 124, 77 } }, // k 127 of the last frame
        { 0.5, 1, { 100, 139, 49, 77 } }, // the first frame wins when both are set
    };
    for (auto const& c : cases) {
        // Built anew for each case because the blend overwrites the result. The fourth bytes 11
        // and 22 differ from the result's 77, so a blend that also touched the fourth byte would
        // be noticed.
        std::vector<std::uint8_t> result, first, last;
        for (int i = 0; i < 4; ++i) {
            result.insert(result.end(), { 200, 40, 0, 77 });
            first.insert(first.end(), { 0, 240, 100, 11 });
            last.insert(last.end(), { 100, 100, 250, 22 });
        }
        camera::screen::blendSlowShutterResult(result.data(), first.data(), last.data(), 2, 2, c.firstAlpha, c.lastAlpha);
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(testing::Message() << c.firstAlpha << " / " << c.lastAlpha << " pixel " << i);
            EXPECT_EQ(result[i * 4 + 0], c.expected.r);
            EXPECT_EQ(result[i * 4 + 1], c.expected.g);
            EXPECT_EQ(result[i * 4 + 2], c.expected.b);
            EXPECT_EQ(result[i * 4 + 3], c.expected.a);
        }
    }
    // A missing frame leaves the result as it is.
    std::vector<std::uint8_t> result(16, 9);
    // Both alphas are at full, so only the null frames can keep the result from changing.
    camera::screen::blendSlowShutterResult(result.data(), nullptr, nullptr, 2, 2, 1, 1);
    EXPECT_EQ(result, std::vector<std::uint8_t>(16, 9));
}

TEST(SlowShutterPhotoTest, TurnsOfAMarkedCorner)
{
    // 3 wide, 2 high; the top-left pixel marked.
    cv::Mat image(2, 3, CV_8UC3, cv::Scalar(0, 0, 0));
    image.at<cv::Vec3b>(0, 0) = { 255, 1, 2 };
    struct Case {
        int orientation;
        int width, height;
        int markX, markY;
    };
    Case const cases[] = {
        { 1, 3, 2, 0, 0 },
        { 2, 3, 2, 2, 1 }, // half turn
        { 3, 2, 3, 0, 2 }, // counter-clockwise: the top-left goes to the bottom-left
        { 4, 2, 3, 1, 0 }, // clockwise: to the top-right
        { 0, 3, 2, 0, 0 },
    };
    for (auto const& c : cases) {
        cv::Mat const turned = camera::screen::turnSlowShutterPhoto(image, c.orientation);
        EXPECT_EQ(turned.cols, c.width) << c.orientation;
        EXPECT_EQ(turned.rows, c.height) << c.orientation;
        // OpenCV's at() takes the row before the column, hence markY first. For orientation 3 the
        // 3 x 2 image becomes 2 x 3 and the mark sits in column 0, row 2.
        EXPECT_EQ(turned.at<cv::Vec3b>(c.markY, c.markX), cv::Vec3b(255, 1, 2)) << c.orientation;
        // countNonZero accepts a single channel, so the three-channel image is viewed as one
        // channel of bytes first. The mark 255, 1, 2 has no zero in it and so counts as exactly
        // three.
        EXPECT_EQ(cv::countNonZero(turned.reshape(1)), 3) << c.orientation; // the mark's three bytes alone
    }
}

TEST_F(SlowShutterReviewTest, TheExposureEndsAfterItsTimeAndBAfter100Seconds)
{
    makeReviewScreen();
    double const times[] = { 0.3, 0.5, 1, 2, 4, 8, 100 };
    for (int setting = 0; setting < 7; ++setting) {
        SCOPED_TRACE(setting);
        x->setSetting(setting, "SlowShutterTime");
        review->clear();
        screen->startSlowShutterTimer();
        // Shorter than the shortest exposure of 0.3 s, so each setting is still open at this
        // point.
        mainLoop.advance(0.2);
        EXPECT_TRUE(screen->shootingEnabled()) << "open, so a release ends it";
        EXPECT_FALSE(screen->showExpandy() && !screen->showExpandy()->isHidden());
        // Stops one millisecond before the end, and the next advance goes one past it. For 0.3 s
        // the checks fall at 0.299 s and 0.301 s.
        mainLoop.advance(times[setting] - 0.2 - 0.001);
        EXPECT_EQ(review->count("stopSlowShutter"), 0);
        mainLoop.advance(0.002);
        EXPECT_EQ(review->count("stopSlowShutter"), 1);
        EXPECT_FALSE(screen->shootingEnabled());
        EXPECT_FALSE(screen->slowShutterTimerRunning());
        // More time passes to show that the timer does not repeat and ask for a second stop.
        mainLoop.advance(10);
        EXPECT_EQ(review->count("stopSlowShutter"), 1);
    }
}

TEST_F(SlowShutterReviewTest, AReleaseEndsTheExposureEarlyOnce)
{
    makeReviewScreen();
    for (int setting : { 4, 6 }) { // 4 s, and "B"
        SCOPED_TRACE(setting);
        x->setSetting(setting, "SlowShutterTime");
        review->clear();
        screen->startSlowShutterTimer();
        // Set by hand around the press, since the test's controller takes no frames; the press
        // then meets an exposure that is under way.
        review->capturing = true;
        mainLoop.advance(1.0);
        screen->takePictureButton()->sendActionsForControlEvents(ui::ControlEvent::TouchDown);
        screen->takePictureButton()->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
        EXPECT_EQ(review->count("stopSlowShutter"), 1);
        EXPECT_FALSE(screen->shootingEnabled());
        review->capturing = false;
        // Longer than both the 4 s and the 100 s limit, so a timer left running after the release
        // would have fired and raised the count.
        mainLoop.advance(120);
        EXPECT_EQ(review->count("stopSlowShutter"), 1) << "the timer went with the release";
        EXPECT_EQ(review->count("startSlowShutter"), 0) << "the release starts no new exposure";
    }
}

TEST_F(SlowShutterReviewTest, TheSliderBlendsTheStoredPhoto)
{
    makeReviewScreen();
    auto const size = slowShutterSize();
    struct Case {
        double slider;
        double firstAlpha, lastAlpha;
        Pixel expected; // in the result buffer, blended in place
    };
    Case const cases[] = {
        { -0.5, 0.5, 0, { 100, 139, 49, 77 } },
        { 0, 0, 0, { 200, 40, 0, 77 } },
        { 0.001, 0, 0.001, { 200, 40, 0, 77 } },
        { 0.5, 0, 0.5, { 150, 69, 124, 77 } },
        { -1, 1, 0, { 0, 240, 100, 77 } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.slider);
        // Filled again for each case because ACCEPT blends into finalBytes, and the next case
        // would otherwise start from an already blended picture.
        review->fill(review->finalBytes, [](int, int) { return Pixel { 200, 40, 0, 77 }; });
        review->fill(review->firstBytes, [](int, int) { return Pixel { 0, 240, 100, 11 }; });
        review->fill(review->lastBytes, [](int, int) { return Pixel { 100, 100, 250, 22 }; });
        // Records pile up over the cases, so each one is judged by the growth in their number.
        auto const before = records().size();
        showReview();
        ASSERT_NE(screen->finalImageView(), nullptr);
        EXPECT_FALSE(screen->bottomSliderView()->isHidden());
        EXPECT_DOUBLE_EQ(screen->bottomSlider()->value(), 0);
        screen->bottomSlider()->setValue(c.slider);
        screen->bottomSlider()->sendActionsForControlEvents(ui::ControlEvent::ValueChanged);
        EXPECT_DOUBLE_EQ(screen->firstFrameImageView()->alpha(), c.firstAlpha);
        EXPECT_DOUBLE_EQ(screen->lastFrameImageView()->alpha(), c.lastAlpha);
        accept();
        // Four pixels are the whole 2 x 2 buffer. They are compared exactly, unlike the stored
        // photo further down.
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(review->finalBytes[i * 4 + 0], c.expected.r);
            EXPECT_EQ(review->finalBytes[i * 4 + 1], c.expected.g);
            EXPECT_EQ(review->finalBytes[i * 4 + 2], c.expected.b);
            EXPECT_EQ(review->finalBytes[i * 4 + 3], c.expected.a);
        }
        auto const all = records();
        ASSERT_EQ(all.size(), before + 1);
        auto const photo = decode(foundation::joinPath(folderPath(), all.back()->imgName().value_or("")));
        EXPECT_EQ(photo.width, int(size.width));
        EXPECT_EQ(photo.height, int(size.height));
        // Each buffer has one colour, so scaling it up to the quality size changes nothing; the
        // tolerance of 4 covers the loss from JPEG coding.
        if (!photo.rgbx.empty())
            EXPECT_RGB_NEAR(photo.at(0.5, 0.5), c.expected.r, c.expected.g, c.expected.b, 4);
        // Lets the work that follows ACCEPT finish, so the next case does not start while the
        // shutter is still closed.
        mainLoop.advance(0.1);
    }
}

TEST_F(SlowShutterReviewTest, AcceptStoresOneJpegAndOneWaitingRecord)
{
    makeReviewScreen();
    // Set before the review opens, because both the preview's scale and the record's zoom are
    // checked against it.
    review->zoom(1.5f);
    review->fill(review->finalBytes, [](int, int) { return Pixel { 90, 120, 30, 255 }; });
    review->fill(review->firstBytes, [](int, int) { return Pixel { 0, 0, 0, 255 }; });
    review->fill(review->lastBytes, [](int, int) { return Pixel { 0, 0, 0, 255 }; });
    showReview();
    EXPECT_FALSE(screen->shootingEnabled()) << "closed during the review";
    EXPECT_FALSE(screen->acceptExpandy()->isHidden());
    EXPECT_FALSE(screen->cancelExpandy()->isHidden());
    EXPECT_EQ(screen->finalImageView()->superview(), review->view().get());
    EXPECT_EQ(screen->finalImageView()->transform(), geometry::AffineTransform::makeScale(1.5, 1.5));
    accept();

    auto const all = records();
    ASSERT_EQ(all.size(), 1u);
    auto const& r = *all[0];
    auto const size = slowShutterSize();
    // Status 1 is the waiting record. It holds here because realProcessing is off, so nothing
    // takes the record further.
    EXPECT_EQ(r.imgStatus(), 1);
    EXPECT_FLOAT_EQ(r.imgZoom(), 1.5f) << "kept for the information panel";
    EXPECT_EQ(r.imgWidth(), int(size.width));
    EXPECT_EQ(r.imgHeight(), int(size.height));
    EXPECT_EQ(r.imgPosition(), 1);
    EXPECT_EQ(r.imgWB(), 0);
    ASSERT_TRUE(r.imgFolder());
    EXPECT_EQ(r.imgFolder()->pk(), folder->pk());
    auto const name = r.imgName().value_or("");
    EXPECT_TRUE(name.starts_with("IMG_") && name.ends_with(".jpg")) << name;
    // Comparing the whole list shows that the record's file is there and that no other file was
    // left beside it.
    EXPECT_EQ(filesInFolder(), std::vector<std::string> { name });
    auto const photo = decode(foundation::joinPath(folderPath(), name));
    EXPECT_EQ(photo.width, int(size.width));
    EXPECT_EQ(photo.height, int(size.height));
    if (!photo.rgbx.empty())
        EXPECT_RGB_NEAR(photo.at(0.5, 0.5), 90, 120, 30, 4);

    // Back to idle: the review gone, the gate open, processing started 0.01 s later.
    EXPECT_EQ(screen->finalImageView(), nullptr);
    EXPECT_TRUE(screen->acceptExpandy()->isHidden());
    EXPECT_TRUE(screen->bottomSliderView()->isHidden());
    mainLoop.advance(0.2);
    EXPECT_TRUE(screen->shootingEnabled());
    EXPECT_EQ(review->count("saveThreadEnded"), 1);
    EXPECT_EQ(review->count("updateLoopProgressWithReset"), 1);
    // Compared as a whole list, so an action added for the review and not taken off again would
    // fail here, before it could act on a later press.
    EXPECT_EQ(screen->acceptExpandy()->actionsForControlEvent(ui::ControlEvent::TouchUpInside),
        std::vector<std::string> { "hdrAcceptAction" });
}

TEST_F(SlowShutterReviewTest, ADoubleTapOnAcceptStoresOnePhotoAndNoAlert)
{
    makeReviewScreen();
    review->fill(review->finalBytes, [](int, int) { return Pixel { 90, 120, 30, 255 }; });
    showReview();
    // Both presses are sent before the clock moves, so the second one arrives while the work of
    // the first is still waiting for its 0.01 s delay.
    screen->acceptExpandy()->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
    screen->acceptExpandy()->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
    mainLoop.advance(0.2);
    EXPECT_EQ(records().size(), 1u);
    EXPECT_EQ(filesInFolder().size(), 1u);
    EXPECT_TRUE(ui::AlertView::shownAlerts().empty());
    EXPECT_EQ(review->count("saveThreadEnded"), 1);
}

TEST_F(SlowShutterReviewTest, TurnsForEachOrientationOnAMarkedCorner)
{
    makeReviewScreen();
    auto const size = slowShutterSize();
    int const w = int(size.width), h = int(size.height);
    struct Case {
        ui::Orientation orientation;
        int width, height;
        double markX, markY; // where the result's top-left corner lands
    };
    // Landscape swaps the stored width and height. For LandscapeLeft the photo is h wide and w
    // high and the mark lands at the bottom left, the same turn as orientation 3 in the test of
    // the turn function.
    Case const cases[] = {
        { ui::Orientation::Portrait, w, h, 0.05, 0.05 },
        { ui::Orientation::PortraitUpsideDown, w, h, 0.95, 0.95 },
        { ui::Orientation::LandscapeLeft, h, w, 0.05, 0.95 },
        { ui::Orientation::LandscapeRight, h, w, 0.95, 0.05 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(int(c.orientation));
        ui::DeviceOrientation::current().setOrientation(c.orientation);
        // In the 2 x 2 buffer the marked pixel covers a whole quarter of the stored photo. Samples
        // at 0.05 and 0.95 lie far from the middle, where scaling mixes the colours.
        review->fill(review->finalBytes, [](int px, int py) {
            return px == 0 && py == 0 ? Pixel { 250, 20, 20, 255 } : Pixel { 20, 20, 120, 255 };
        });
        // Without first and last frames the result is stored unblended, and the review must open
        // on the result alone.
        review->firstBytes.clear();
        review->lastBytes.clear();
        showReview();
        accept();
        auto const all = records();
        ASSERT_FALSE(all.empty());
        EXPECT_EQ(all.back()->imgWidth(), w) << "the record keeps the quality size";
        EXPECT_EQ(all.back()->imgHeight(), h);
        auto const photo = decode(foundation::joinPath(folderPath(), all.back()->imgName().value_or("")));
        EXPECT_EQ(photo.width, c.width);
        EXPECT_EQ(photo.height, c.height);
        if (photo.rgbx.empty())
            continue;
        for (double fx : { 0.05, 0.95 })
            for (double fy : { 0.05, 0.95 }) {
                // Comparing doubles with == works here because both sides come from the same
                // literals, with no arithmetic in between.
                bool const marked = fx == c.markX && fy == c.markY;
                auto const p = photo.at(fx, fy);
                if (marked)
                    EXPECT_GT(p.r, 200) << fx << "," << fy;
                else
                    EXPECT_LT(p.r, 60) << fx << "," << fy;
            }
        mainLoop.advance(0.1);
    }
}

TEST_F(SlowShutterReviewTest, CancelChangesNothing)
{
    makeReviewScreen();
    review->fill(review->finalBytes, [](int, int) { return Pixel { 90, 120, 30, 255 }; });
    review->fill(review->firstBytes, [](int, int) { return Pixel { 0, 0, 0, 255 }; });
    review->fill(review->lastBytes, [](int, int) { return Pixel { 0, 0, 0, 255 }; });
    // A copy taken before the review. The slider changes how the frames are shown, while the
    // buffer is blended on ACCEPT, so CANCEL must leave these bytes equal.
    auto const kept = review->finalBytes;
    showReview();
    screen->bottomSlider()->setValue(-0.5);
    screen->bottomSlider()->sendActionsForControlEvents(ui::ControlEvent::ValueChanged);
    screen->cancelExpandy()->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
    mainLoop.advance(0.2);
    EXPECT_TRUE(records().empty());
    EXPECT_TRUE(filesInFolder().empty());
    EXPECT_EQ(review->finalBytes, kept);
    EXPECT_EQ(screen->finalImageView(), nullptr);
    EXPECT_TRUE(screen->cancelExpandy()->isHidden());
    EXPECT_TRUE(screen->bottomSliderView()->isHidden());
    EXPECT_TRUE(screen->shootingEnabled());
    EXPECT_EQ(review->count("saveThreadEnded"), 0);
}

TEST_F(SlowShutterReviewTest, NoResultBuffersShowNoReviewAndReopenTheGate)
{
    makeReviewScreen();
    // The other two buffers are empty from the start, so the controller hands out null for all
    // three.
    review->finalBytes.clear();
    showReview();
    EXPECT_EQ(screen->finalImageView(), nullptr);
    EXPECT_TRUE(screen->acceptExpandy()->isHidden());
    EXPECT_TRUE(screen->bottomSliderView()->isHidden());
    mainLoop.advance(0.2);
    EXPECT_TRUE(screen->shootingEnabled());
    EXPECT_TRUE(records().empty());
}

TEST_F(SlowShutterReviewTest, AJpegNotWrittenMakesNoRecordAndAnAlert)
{
    makeReviewScreen();
    // The camera folder's place is taken by a file: no directory, no write.
    std::filesystem::remove_all(folderPath());
    // The stream is a temporary, so the file is written and closed when the statement ends. The
    // directory has to be removed beforehand, since a file cannot be opened for writing at a path
    // where a directory stands.
    std::ofstream(folderPath()) << "in the way";
    review->fill(review->finalBytes, [](int, int) { return Pixel { 90, 120, 30, 255 }; });
    review->fill(review->firstBytes, [](int, int) { return Pixel { 0, 0, 0, 255 }; });
    review->fill(review->lastBytes, [](int, int) { return Pixel { 0, 0, 0, 255 }; });
    showReview();
    ASSERT_NE(screen->finalImageView(), nullptr);
    accept();
    EXPECT_TRUE(records().empty());
    ASSERT_EQ(ui::AlertView::shownAlerts().size(), 1u);
    EXPECT_EQ(ui::AlertView::shownAlerts()[0]->message(), "The photo could not be saved.");
    EXPECT_EQ(screen->finalImageView(), nullptr);
    mainLoop.advance(0.2);
    EXPECT_TRUE(screen->shootingEnabled());
    // Processing follows a stored photo, so a failed write must not start it, although the shutter
    // opens again.
    EXPECT_EQ(review->count("saveThreadEnded"), 0);
}

// Rings of 32 x 32: blue outside (8 wide), green in the middle (4), red inside. A crop by 2 keeps
// green at an eighth in from its edges, where a second crop would show red and none blue.
class SlowShutterZoomTest : public SlowShutterReviewTest, public testing::WithParamInterface<char const*> { };

TEST_P(SlowShutterZoomTest, ThePhotoIsCroppedByTheZoomOnce)
{
    // The changed profile is applied before the screen is built, so that construction and mode
    // change already run under the system version of this parameter.
    auto profile = ui::Device::current().profile();
    profile.systemVersion = GetParam();
    ui::Device::current().configure(profile);
    makeReviewScreen();
    // Needed for the wait below: with the recording alone the status would stay 1 and the wait
    // would run out.
    review->realProcessing = true;
    review->zoom(2.0f);
    review->width = review->height = 32;
    review->fill(review->finalBytes, [](int px, int py) {
        int const ring = std::min(std::min(px, 31 - px), std::min(py, 31 - py));
        return ring < 8 ? Pixel { 0, 0, 255, 255 } : ring < 12 ? Pixel { 0, 255, 0, 255 } : Pixel { 255, 0, 0, 255 };
    });
    showReview();
    accept();
    auto const before = records();
    ASSERT_EQ(before.size(), 1u);
    auto const pk = before[0]->pk();
    auto const name = before[0]->imgName().value_or("");
    // Each pass moves the clock and reads the record again from the database. The changed status
    // is not enough by itself: both thread counts must be zero too, so that no worker is still
    // busy when the file is decoded.
    bool const finished = mainLoop.loop().runUntil(
        [&] {
            mainLoop.advance(0.1);
            auto found = DBImage::queryFirstByCriteria("WHERE pk = ?", { foundation::Value(pk) });
            return found.has_value() && found.value() && found.value()->imgStatus() != 1 && review->numberOfZoomThreads() == 0
                && review->numberOfThreads() == 0;
        },
        60.0);
    ASSERT_TRUE(finished) << "processing did not finish the record";
    auto const after = records();
    ASSERT_EQ(after.size(), 1u);
    EXPECT_FLOAT_EQ(after[0]->imgZoom(), 2.0f) << "kept for the information panel";
    auto const photo = decode(foundation::joinPath(folderPath(), name));
    ASSERT_FALSE(photo.rgbx.empty());
    EXPECT_EQ(photo.width, int(slowShutterSize().width));
    EXPECT_EQ(photo.height, int(slowShutterSize().height));
    // A crop by 2 keeps columns 8 to 23. An eighth in is column 10, which is green. Uncropped it
    // would be column 4, blue; cropped twice, columns 12 to 19 remain and the sample is about
    // column 13, red. The tolerance is wide because scaling and JPEG coding soften the rings.
    EXPECT_RGB_NEAR(photo.at(0.125, 0.5), 0, 255, 0, 40); // the green ring near the edge
    EXPECT_RGB_NEAR(photo.at(0.5, 0.875), 0, 255, 0, 40);
    EXPECT_RGB_NEAR(photo.at(0.5, 0.5), 255, 0, 0, 40);
}

INSTANTIATE_TEST_SUITE_P(SystemVersions, SlowShutterZoomTest, testing::Values("4.3", "6.1"));

// The real controller over the simulated camera, accumulating on the GL view.
class SlowShutterReviewGLTest : public SlowShutterReviewTest {
protected:
    // Owns the controller. The delegate and the screen are given plain pointers taken from it, so
    // it has to stay alive for as long as the test uses them.
    std::shared_ptr<camera::engine::AVCamViewController> camera;

    void SetUp() override
    {
        // Skipping here leaves out the test body but still runs TearDown, which is why TearDown
        // checks for a null camera.
        QUILLO_SKIP_WITHOUT_EGL();
        SlowShutterReviewTest::SetUp();
    }
    void TearDown() override
    {
        if (camera && camera->captureManager() && camera->captureManager()->session()) {
            camera->captureManager()->session()->stopRunning();
            if (auto queue = camera->captureManager()->videoDataOutput()->sampleBufferCallbackQueue()) {
                auto done = std::make_shared<std::atomic<bool>>(false);
                // The flag is set once the queue gets past the frames already pending. The main
                // loop must run during the wait, because the camera queue itself waits for main on
                // each frame and a blocking wait would lock both.
                queue->async([done] { *done = true; });
                mainLoop.loop().runUntil([done] { return done->load(); }, 60.0);
            }
        }
        // Comes after the queue is drained, so no pending frame still draws while the GL view is
        // taken down.
        if (camera)
            camera->destroyOpenGL();
        camera.reset();
        SlowShutterReviewTest::TearDown();
    }

    void makeCamera()
    {
        makeScreen(false);
        camera = camera::engine::AVCamViewController::create();
        delegate->m_controller = camera.get();
        screen->setCamViewController(camera.get());
        camera->addViewToWindow(*delegate->m_window);
        // Frames are already flowing when the mode changes, and the advances after it let the
        // switch settle before a test presses the shutter.
        camera->startRunning();
        mainLoop.advance(0.6);
        settle();
        screen->changeModeToSlowShutterAction();
        mainLoop.advance(0.31);
        screen->updateButtonVisibility();
        mainLoop.advance(0.31);
    }

    void press()
    {
        screen->takePictureButton()->sendActionsForControlEvents(ui::ControlEvent::TouchDown);
        screen->takePictureButton()->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
    }

    // Frames on the clock until the condition holds (the camera queue waits for main each frame).
    bool framesUntil(std::function<bool()> const& condition)
    {
        // The condition is tested after each step of one frame at 30 per second, so it may touch
        // the screen and camera from the main thread. The result is false if the limit of 60
        // passes first.
        return mainLoop.loop().runUntil(
            [&] {
                mainLoop.advance(1.0 / 30);
                return condition();
            },
            60.0);
    }
};

TEST_F(SlowShutterReviewGLTest, TheViewGoneMidExposureEndsWithoutAReview)
{
    // Long enough for the view to be destroyed while the exposure is still open.
    x->setSetting(2, "SlowShutterTime"); // 1 s
    makeCamera();
    ASSERT_TRUE(camera->openGLExists());
    press();
    ASSERT_TRUE(framesUntil([&] { return camera->slowShutterCapturing(); }));
    camera->destroyOpenGL();
    // Runs past the 1 s exposure, so its timer ends after the GL view has gone and there is no
    // result to show.
    mainLoop.advance(1.1);
    EXPECT_EQ(screen->finalImageView(), nullptr);
    EXPECT_TRUE(screen->acceptExpandy()->isHidden());
    EXPECT_TRUE(screen->shootingEnabled()) << "the gate reopened";
    EXPECT_FALSE(camera->slowShutterCapturing());
    EXPECT_TRUE(records().empty());
}

TEST_F(SlowShutterReviewGLTest, TheReviewOverTheAccumulatedResult)
{
    x->setSetting(0, "SlowShutterTime"); // 0.3 s
    x->setSetting(0, "SlowShutterMode");
    makeCamera();
    ASSERT_TRUE(camera->openGLExists());

    press();
    ASSERT_TRUE(framesUntil([&] { return screen->finalImageView() != nullptr; }));
    mainLoop.advance(0.1);
    EXPECT_FALSE(screen->shootingEnabled());
    EXPECT_FALSE(screen->acceptExpandy()->isHidden());

    // The result is the scene, not an empty buffer.
    auto const& result = screen->finalImageView()->image().image();
    ASSERT_TRUE(result);
    std::vector<std::uint8_t> rgbx(std::size_t(result->width()) * result->height() * 4);
    result->readPixels(
        { rgbx.data(), result->width(), result->height(), std::size_t(result->width()) * 4, graphics::PixelLayout::RGBX });
    std::uint64_t sum = 0;
    // Adds the three colours and passes over the fourth byte. The limit of 30 per pixel is an
    // average of 10 for each colour, which a black buffer would miss.
    for (std::size_t i = 0; i < rgbx.size(); i += 4)
        sum += rgbx[i] + rgbx[i + 1] + rgbx[i + 2];
    EXPECT_GT(sum / (rgbx.size() / 4), 30u) << "the accumulated picture is shown";

    std::string const path = testing_support::testOutputDirectory() + "/camera-screen-slow-shutter-review.png";
    // Drawn before ACCEPT, which takes the review off the screen.
    EXPECT_TRUE(ui::Renderer::renderToPNG(*delegate->m_window, path, { 1.0 }).has_value()) << path;

    accept();
    auto const all = records();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0]->imgStatus(), 1);
    auto const photo = decode(foundation::joinPath(folderPath(), all[0]->imgName().value_or("")));
    EXPECT_EQ(photo.width, int(slowShutterSize().width));
    EXPECT_EQ(photo.height, int(slowShutterSize().height));
}

} // namespace
