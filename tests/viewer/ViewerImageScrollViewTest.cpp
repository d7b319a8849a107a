// The viewer page: the default scale (fit or fill by the ratio, the maximum-scale rule, a page
// without a picture), the trash state, taps on the virtual clock, and the original read once on
// the first pinch (counted by the opens of its file), kept out for a fixed zoom and for an
// unreadable file.
#include "viewer/ViewerImageScrollView.h"

#include <cmath>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/graphics/Image.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "tests/viewer/CheckerShot.h"
#include "tests/viewer/ViewerFixture.h"

namespace {

using core::persistence::DBImage;
using geometry::Point;
using geometry::Rect;
using geometry::Size;
using testing_support::viewer::CheckerShot;
using testing_support::viewer::OpenCounter;
using testing_support::viewer::ViewerTest;
using ::viewer::ViewerImageScrollView;

// Checks one viewer page, first standing alone and then inside an open viewer. The standalone
// tests fill a 320 x 480 page with a flat grey picture built in memory and read back the scales,
// offset and frames that displayImage leaves. The tap and pinch tests drive the window with
// synthetic touches and move the virtual clock past the tap delay and the zoom animation before
// they look. There the counter of file opens, started after the viewer is up, tells whether a
// gesture reached the original on disk. Settings, flags and database records are set before the
// page is filled, because filling is what applies them.
std::shared_ptr<graphics::Image> flat(int w, int h)
{
    std::vector<std::uint8_t> px(std::size_t(w) * std::size_t(h) * 4, 128);
    return graphics::Image::adopt(std::move(px), w, h, std::size_t(w) * 4, graphics::PixelLayout::BGRX);
}

using PageTest = ViewerTest;

// Fit is the smaller of page width / picture width and page height / picture height, and fill is
// the larger. For 300 x 400 they are 320 / 300 = 1.0667 and 480 / 400 = 1.2, and the quotient
// 1.125 is near enough to fill. The 400 x 470 row gives 0.8 and 1.0213, a quotient of 1.28, and
// stays fitted.
TEST_F(PageTest, TheDefaultScaleFillsNearRatiosAndFitsTheRest)
{
    struct Case {
        int w, h;
        bool playback;
        double zoom;
        // Filling makes 300 x 400 into 360 x 480, so 40 points hang over and the offset is half of
        // that, 20. The 301 row has 20.6 and expects 21, which pins the rounding to whole points.
        double offsetX;
    } const cases[] = {
        { 300, 400, false, 1.2, 20 },  // fill / fit = 1.125: filled, centred
        { 301, 400, false, 1.2, 21 },  // (361.2 - 320) / 2 rounded
        { 320, 320, false, 1.0, 0 },   // ratio 1.5: fitted
        { 640, 480, false, 0.5, 0 },   // ratio 2: fitted
        { 300, 400, true, 1.0667, 0 }, // a playback view: always fitted
        { 400, 470, false, 0.8, 0 },   // ratio 1.28: fitted
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << (c.playback ? " playback" : ""));
        auto page = ViewerImageScrollView::create({ 0, 0, 320, 480 });
        // An original four times as wide puts the maximum at 4 / 2 = 2 on a screen of scale 2.
        // That is above the fill scale of each row, so the maximum does not disturb the default
        // under test.
        page->setOrigWidth(c.w * 4);
        // The playback view has to be in place before displayImage, which picks the scale. The
        // same 300 x 400 picture is filled to 1.2 without it and fitted to 1.0667 with it.
        if (c.playback)
            page->setVideoPlaybackView(ui::View::create());
        page->displayImage(flat(c.w, c.h));
        EXPECT_NEAR(page->zoomScale(), c.zoom, 1e-3);
        EXPECT_EQ(page->defaultZoom(), page->zoomScale());
        EXPECT_EQ(page->contentOffset().x, c.offsetX);
        EXPECT_EQ(page->contentOffset().y, 0);
        // Holds for the filled rows too: although the picture overhangs the page at its default
        // scale, dragging stays off until the user zooms in.
        EXPECT_FALSE(page->isScrollEnabled());
        EXPECT_LE(page->minScale(), page->maxScale());
        if (c.playback) {
            EXPECT_EQ(page->videoPlaybackView()->frame().size, page->imageView()->frame().size);
        }
        // The shadow frames the picture.
        EXPECT_EQ(page->shadowImageView()->frame(), (Rect { -32, -32, c.w + 64.0, c.h + 64.0 }));
        EXPECT_EQ(page->shadowImageView()->alpha(), 0.3);
    }
}

TEST_F(PageTest, TheMaximumIsOneOriginalPixelPerDevicePixelButNeverBelowFill)
{
    // The expected maxima below are original width / preview width / 2, so they hold on a screen
    // of scale 2 and nowhere else.
    ASSERT_EQ(ui::Screen::main().scale(), 2);
    struct Case {
        int w, h, origWidth;
        double min, max;
    } const cases[] = {
        { 960, 1280, 1920, 1.0 / 3, 1.0 }, // a preview half the original's width
        { 960, 1280, 3840, 1.0 / 3, 2.0 },
        { 480, 360, 480, 2.0 / 3, 4.0 / 3 }, // max below fit, then fill above it: fill
        { 300, 400, 0, 320.0 / 300, 1.2 },   // no original size: fill
        { 960, 1280, -5, 1.0 / 3, 0.375 },
    };
    // The third row, 480 x 360 with an original of 480, gives 480 / 480 / 2 = 0.5. That is below
    // the fit of 2 / 3, so the maximum becomes the fill, 480 / 360 = 4 / 3. Widths of 0 and -5 end
    // at the fill in the same way.
    for (auto const& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << " of " << c.origWidth);
        auto page = ViewerImageScrollView::create({ 0, 0, 320, 480 });
        page->setOrigWidth(c.origWidth);
        page->displayImage(flat(c.w, c.h));
        EXPECT_NEAR(page->minScale(), c.min, 1e-9);
        EXPECT_NEAR(page->maxScale(), c.max, 1e-9);
        EXPECT_EQ(page->minimumZoomScale(), page->minScale());
        EXPECT_EQ(page->maximumZoomScale(), page->maxScale());
    }

    // No picture, or a picture of no size: scale 1, nothing to zoom, nothing undefined.
    for (auto const& image : { std::shared_ptr<graphics::Image>(), flat(0, 0) }) {
        auto page = ViewerImageScrollView::create({ 0, 0, 320, 480 });
        page->setOrigWidth(1920);
        // Both a null picture and one of 0 x 0 would put a zero or nothing under the division for
        // the scale, so the page has to fall back to 1 before it computes anything.
        page->displayImage(image);
        EXPECT_EQ(page->zoomScale(), 1);
        EXPECT_EQ(page->minimumZoomScale(), 1);
        EXPECT_EQ(page->maximumZoomScale(), 1);
        EXPECT_EQ(page->minScale(), 1);
        EXPECT_EQ(page->maxScale(), 1);
        EXPECT_TRUE(std::isfinite(page->contentOffset().x) && std::isfinite(page->contentOffset().y));
        // The size of a page on its side goes in directly, as the scale can be asked for again
        // without a new displayImage. The fallback has to hold on this path as well.
        page->setDefaultScale({ 480, 320 });
        EXPECT_EQ(page->zoomScale(), 1);
        page->layoutSubviews();
        page->handleDoubleTap({ 10, 10 });
        // Long enough for the delayed work of a tap and for a zoom animation to finish, so a late
        // change of scale would show in the next check.
        mainLoop.advance(0.4);
        EXPECT_EQ(page->zoomScale(), 1);
    }
    // A page of no size likewise.
    auto page = ViewerImageScrollView::create({});
    // With a page of 0 x 0 the plain quotient would be a scale of 0. The picture is sound here, so
    // this covers the other operand of the division.
    page->displayImage(flat(300, 400));
    EXPECT_EQ(page->zoomScale(), 1);
    EXPECT_EQ(page->maxScale(), 1);
}

TEST_F(PageTest, ATrashedShotIsDimmedOverBlackWithTheSignFollowingTheSetting)
{
    for (bool trash : { true, false }) {
        x->setSetting(trash, "trash");
        auto page = ViewerImageScrollView::create({ 0, 0, 320, 480 });
        page->setOrigWidth(1200);
        // Set before displayImage, so the picture comes up dimmed and with its zoom already fixed.
        page->setDeleted(true);
        page->displayImage(flat(300, 400));
        EXPECT_EQ(page->imageView()->alpha(), 0.4);
        EXPECT_FALSE(page->bgView()->isHidden());
        EXPECT_EQ(page->bgView()->backgroundColor(), graphics::Color::black());
        EXPECT_EQ(page->thrashImageView()->isHidden(), !trash);
        EXPECT_EQ(page->minimumZoomScale(), page->minScale());
        // Minimum and maximum coincide, which is what fixes the zoom of a trashed shot: both are
        // the fit, 320 / 300 = 1.0667. maxScale() keeps the ordinary value, 1200 / 300 / 2 = 2,
        // and the scroll view takes it back once the shot is restored.
        EXPECT_EQ(page->maximumZoomScale(), page->minScale());
        EXPECT_EQ(page->zoomScale(), page->minScale()) << "fitted, not filled";
        // The frames of the black backing and of the picture are compared next, so pending layout
        // has to run first.
        ui::View::layoutPendingViews();
        auto a = page->bgView()->frame(), b = page->imageView()->frame();
        EXPECT_NEAR(a.y(), b.y(), 1e-9);
        EXPECT_NEAR(a.height(), b.height(), 1e-9);
        EXPECT_EQ(a.x(), b.x());

        page->setDeleted(false);
        // The page is already filled, so the changed flag is applied by updateDeleted and not by
        // another displayImage. Dimming, backing, sign and zoom limit all have to return together.
        page->updateDeleted();
        EXPECT_EQ(page->imageView()->alpha(), 1);
        EXPECT_TRUE(page->bgView()->isHidden());
        EXPECT_TRUE(page->thrashImageView()->isHidden());
        EXPECT_EQ(page->maximumZoomScale(), page->maxScale());
    }
}

// Three still shots without HDR, so a tap meets no playback and no trimming of behaviour by kind.
// The base SetUp runs first, since folderOf picks from the library it prepares.
class PageTapTest : public ViewerTest {
protected:
    void SetUp() override
    {
        ViewerTest::SetUp();
        folderOf(3, [](auto const& s) { return !s.video && !s.hdr; });
    }
    Point centre() const { return { 160, 240 }; }
};

TEST_F(PageTapTest, ASingleTapTogglesTheToolbarsAfterThreeTenths)
{
    auto& v = open(picked[0].pk);
    auto& window = *screens->m_window;
    ASSERT_TRUE(v.areToolbarsVisible());
    window.tap(centre());
    // 0.29 and then 0.02 more bracket the delay of 0.3 seconds: nothing may happen before it, and
    // the toggle must have come by 0.31.
    mainLoop.advance(0.29);
    EXPECT_TRUE(v.areToolbarsVisible());
    mainLoop.advance(0.02);
    EXPECT_FALSE(v.areToolbarsVisible());
    mainLoop.advance(0.4);
    window.tap(centre());
    mainLoop.advance(0.31);
    EXPECT_TRUE(v.areToolbarsVisible());

    // Held past the delay: the toggle comes when the finger lifts.
    mainLoop.advance(0.5);
    auto touch = window.touchDown(centre());
    mainLoop.advance(0.5);
    EXPECT_TRUE(v.areToolbarsVisible());
    // The delay has run out with the finger still down, so the tap is remembered as pending on the
    // page and touchUp carries it out at once, without another wait.
    EXPECT_TRUE(v.getVisibleScrollView()->singleTap());
    window.touchUp(touch);
    EXPECT_FALSE(v.areToolbarsVisible());
}

TEST_F(PageTapTest, ADoubleTapOnATrashedShotOrAVideoDoesNothing)
{
    for (auto kind : { "trashed", "video" }) {
        SCOPED_TRACE(kind);
        // Emptied before folderOf chooses again, so that picked[0] is the shot of this round and
        // not of the one before.
        picked.clear();
        if (std::string(kind) == "trashed")
            folderOf(1, [](auto const& s) { return s.trashed; });
        else
            folderOf(1, [](auto const& s) { return s.video; });
        auto& v = open(picked[0].pk);
        auto* page = v.getVisibleScrollView();
        ASSERT_NE(page, nullptr);
        double zoom = page->zoomScale();
        screens->m_window->tap(centre());
        mainLoop.advance(0.1);
        // The second tap carries a tap count of 2 and comes 0.1 seconds after the first, inside
        // the delay of 0.3, so the pair counts as a double tap.
        screens->m_window->tap(centre(), 2);
        mainLoop.advance(0.5);
        EXPECT_EQ(page->zoomScale(), zoom);
        EXPECT_FALSE(page->originalLoaded());
        v.backToStudioAction();
    }
}

// Puts the checker shot into folder 1 and leaves opening it to each test, so a test can change the
// record or the file around that moment. The pinch spreads the fingers tenfold, far beyond the
// maximum from a fitted page.
class PinchTest : public ViewerTest {
protected:
    void SetUp() override
    {
        ViewerTest::SetUp();
        x->setSetting(1, "currentFolder");
        checker = std::make_unique<CheckerShot>(*x);
    }
    // Fingers 30 points apart about the centre, spread to 300.
    void pinch() { screens->m_window->pinch({ 145, 240 }, { 175, 240 }, { 10, 240 }, { 310, 240 }); }
    std::unique_ptr<CheckerShot> checker;
};

TEST_F(PinchTest, TheFirstPinchReadsTheOriginalOnceUntilThePageIsRefilled)
{
    auto& v = open(checker->pk);
    auto* page = v.getVisibleScrollView();
    ASSERT_NE(page, nullptr);
    auto preview = page->imageView()->image().image();
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->size(), (Size { 960, 720 }));
    EXPECT_NEAR(page->maxScale(), 1.0, 1e-9);
    // Created after the page is shown, so opens made while the viewer loads do not count. Each
    // take() returns the opens since the previous take, which is why the later checks expect 0 or
    // 1 and not a running total.
    OpenCounter opens(checker->path);
    EXPECT_EQ(opens.take(), 0);

    pinch();
    mainLoop.advance(0.4);
    EXPECT_EQ(opens.take(), 1);
    EXPECT_TRUE(page->originalLoaded());
    // The fitted scale is 320 / 960 = 1 / 3, and ten times that is about 3.33. The limit is 1920 /
    // 960 / 2 = 1, so the page has to come back to exactly 1.
    EXPECT_EQ(page->zoomScale(), 1.0) << "sprung back to the maximum";
    auto original = page->imageView()->image().image();
    ASSERT_NE(original, nullptr);
    EXPECT_EQ(original->size(), (Size { 1920, 1440 }));
    // The original has twice the preview's pixels but takes over its bounds of 960 x 720.
    // Otherwise the same zoom scale would show the picture twice as large, and it would jump when
    // swapped.
    EXPECT_NEAR(page->imageView()->bounds().width(), 960, 1e-6) << "at the preview's geometry";
    EXPECT_NEAR(page->imageView()->bounds().height(), 720, 1e-6);

    // Closing the fingers from 300 to 120 points takes the scale from 1 to about 0.4, still above
    // the minimum of 1 / 3. The next pinch is then a real second zoom.
    screens->m_window->pinch({ 10, 240 }, { 310, 240 }, { 100, 240 }, { 220, 240 });
    mainLoop.advance(0.4);
    pinch();
    mainLoop.advance(0.4);
    EXPECT_EQ(opens.take(), 0) << "not read again";

    // Refilled: read again on its first pinch.
    v.updateImages(true);
    // A forced refill returns the page to the preview and clears the flag without touching the
    // file; the read waits for the next pinch.
    EXPECT_FALSE(page->originalLoaded());
    EXPECT_EQ(opens.take(), 0);
    pinch();
    mainLoop.advance(0.4);
    EXPECT_EQ(opens.take(), 1);

    // Pages left to the gallery give up the original.
    v.backToStudioAction();
    EXPECT_FALSE(page->originalLoaded());
}

TEST_F(PinchTest, AFixedZoomNeverReadsTheOriginal)
{
    auto record = DBImage::findByPK(checker->pk);
    record->setImgDeleted(1);
    // Saved before the viewer opens, because the page takes its trash state from the record then.
    // The assertion on deleted() guards against passing with an ordinary shot.
    record->save();
    auto& v = open(checker->pk);
    auto* page = v.getVisibleScrollView();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(page->deleted());
    OpenCounter opens(checker->path);
    double zoom = page->zoomScale();
    pinch();
    mainLoop.advance(0.4);
    EXPECT_EQ(page->zoomScale(), zoom);
    EXPECT_EQ(opens.take(), 0);
    EXPECT_FALSE(page->originalLoaded());
}

TEST_F(PinchTest, AnUnreadableOriginalKeepsThePreviewAndIsNotTriedAgain)
{
    auto& v = open(checker->pk);
    auto* page = v.getVisibleScrollView();
    auto preview = page->imageView()->image().image();
    {
        // The file is spoilt only after the preview is on the page. The inner block closes the
        // stream, so the bytes are on disk before the counter starts and the test's own write is
        // not counted.
        std::ofstream broken(checker->path, std::ios::binary | std::ios::trunc);
        broken << "\xFF\xD8\xFF\xE0 not a picture";
    }
    OpenCounter opens(checker->path);
    pinch();
    mainLoop.advance(0.4);
    EXPECT_EQ(opens.take(), 1);
    // The flag means that the read has been tried, not that it succeeded. That is what keeps a
    // second pinch from opening the broken file again.
    EXPECT_TRUE(page->originalLoaded());
    EXPECT_EQ(page->imageView()->image().image(), preview) << "the preview stays";
    pinch();
    mainLoop.advance(0.4);
    EXPECT_EQ(opens.take(), 0) << "no second attempt";

    // A missing file likewise.
    std::filesystem::remove(checker->path);
    v.updateImages(true);
    // Taken again because the forced refill may have put another picture object on the page, and
    // the check below compares pointers.
    preview = page->imageView()->image().image();
    pinch();
    mainLoop.advance(0.4);
    EXPECT_EQ(page->imageView()->image().image(), preview);
    EXPECT_TRUE(page->originalLoaded());
}

TEST_F(PinchTest, ADoubleTapCancelsTheSingleOneAndZoomsInAndBack)
{
    auto& v = open(checker->pk);
    auto& window = *screens->m_window;
    auto* page = v.getVisibleScrollView();
    double fit = page->defaultZoom();
    window.tap(Point { 160, 240 });
    mainLoop.advance(0.1);
    window.tap(Point { 160, 240 }, 2);
    mainLoop.advance(0.5);
    EXPECT_TRUE(v.areToolbarsVisible()) << "no toggle";
    // The zoom goes from the fit of 1 / 3 to the maximum of 1, and the single tap that came first
    // has been dropped, so the toolbars stay.
    EXPECT_EQ(page->zoomScale(), page->maxScale()) << "into the point, as far as the maximum";
    EXPECT_GT(page->maxScale(), fit);
    EXPECT_TRUE(page->isScrollEnabled());
    EXPECT_TRUE(page->originalLoaded()) << "the end of the zoom reads the original";
    // The tapped point of the picture is in the middle of the page.
    auto mid = page->imageView()->convertPointToView({ 480, 360 }, page);
    EXPECT_NEAR(mid.x - page->contentOffset().x, 160, 6);
    EXPECT_NEAR(mid.y - page->contentOffset().y, 240, 6);

    window.tap(Point { 160, 240 });
    mainLoop.advance(0.1);
    window.tap(Point { 160, 240 }, 2);
    mainLoop.advance(0.5);
    EXPECT_EQ(page->zoomScale(), fit) << "back to the default";
    EXPECT_TRUE(v.areToolbarsVisible());
}

} // namespace
