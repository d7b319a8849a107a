// Screenshots of the viewer over the fixture library on a phone and a tablet, upright and on the
// side: a photograph filled or fitted by the rule, a landscape shot letterboxed, the 20-point gap
// in the middle of a swipe, a trashed shot, an HDR shot with its badge, an empty folder; with
// probes for the shot's colour code, the toolbars and missing pictures. On the phone, a region of
// one-pixel detail that only the original holds shows its contrast after a pinch and not before.
#include <algorithm>

#include <gtest/gtest.h>

#include "platform/foundation/Files.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Toolbar.h"
#include "tests/viewer/CheckerShot.h"
#include "tests/viewer/ViewerFixture.h"

namespace {

using geometry::Rect;
using testing_support::viewer::CheckerShot;
using ::viewer::ViewerView;

struct Rgb {
    int r, g, b;
};

std::ostream& operator<<(std::ostream& os, Rgb const& c) { return os << "rgb(" << c.r << ", " << c.g << ", " << c.b << ")"; }

Rgb probe(graphics::Image const& image, double xPt, double yPt, double scale)
{
    int px = int(xPt * scale), py = int(yPt * scale);
    auto const* p = image.bytes() + std::size_t(py) * image.bytesPerRow() + std::size_t(px) * 4;
    return { p[2], p[1], p[0] };
}

bool near(Rgb a, Rgb b, int tolerance)
{
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

// The spread of the green channel over a block of device pixels.
int contrast(graphics::Image const& image, double xPt, double yPt, double scale, int size = 6)
{
    int lo = 255, hi = 0;
    for (int dy = 0; dy < size; ++dy)
        for (int dx = 0; dx < size; ++dx) {
            int px = int(xPt * scale) + dx, py = int(yPt * scale) + dy;
            int g = image.bytes()[std::size_t(py) * image.bytesPerRow() + std::size_t(px) * 4 + 1];
            lo = std::min(lo, g), hi = std::max(hi, g);
        }
    return hi - lo;
}

void collectMissing(ui::View& view, std::vector<std::string>& missing)
{
    if (view.isHidden())
        return;
    if (auto* image = dynamic_cast<ui::ImageView*>(&view); image && image->image().isSet() && !image->image())
        missing.push_back(image->image().missingName());
    for (auto const& child : view.subviews())
        collectMissing(*child, missing);
}

struct Profile {
    char const* name;
    char const* model;
    ui::Orientation orientation;
};

class ViewerRenderTest : public testing_support::viewer::ViewerTest, public ::testing::WithParamInterface<Profile> {
protected:
    char const* model() const override { return GetParam().model; }
    bool side() const { return GetParam().orientation == ui::Orientation::LandscapeLeft; }

    std::shared_ptr<graphics::Image> shoot(std::string const& what)
    {
        ui::View::layoutPendingViews();
        auto path = foundation::joinPath(testing_support::testOutputDirectory(),
            std::string("viewer-") + GetParam().name + "-" + what + ".png");
        EXPECT_TRUE(ui::Renderer::renderToPNG(*viewer, path).has_value());
        auto image = ui::Renderer::render(*viewer);
        EXPECT_NE(image, nullptr);
        std::vector<std::string> missing;
        collectMissing(*viewer, missing);
        EXPECT_TRUE(missing.empty()) << what << ": " << testing::PrintToString(missing);
        // The toolbars.
        double bar = side() ? 28 : 42;
        auto b = viewer->bounds();
        EXPECT_EQ(viewer->topToolbar().frame(), (Rect { 0, 0, b.width(), bar })) << what;
        EXPECT_EQ(viewer->bottomToolbar().frame(), (Rect { 0, b.height() - bar, b.width(), bar })) << what;
        return image;
    }
};

TEST_P(ViewerRenderTest, ThePagesShowTheirShots)
{
    turn(GetParam().orientation);
    double scale = ui::Device::current().profile().scale;
    x->setSetting(0, "currentFolder");
    auto listed = library->listed(0);
    auto find = [&](auto pred) {
        for (auto const& s : listed)
            if (s.ready() && pred(s))
                return s;
        ADD_FAILURE() << "no such shot";
        return listed.front();
    };

    // A photograph: upright 3 x 4 fills a portrait page by the rule, a 4 x 3 one is letterboxed.
    auto upright = find([](auto const& s) { return s.portrait && !s.video && !s.trashed && !s.hdr; });
    auto& v = open(upright.pk);
    ASSERT_TRUE(v.isVisible());
    auto b = v.bounds();
    EXPECT_EQ(b.width(), side() ? H : W);
    auto image = shoot("photo");
    Rgb code { upright.r, upright.g, upright.b };
    EXPECT_TRUE(near(probe(*image, b.width() / 2, b.height() / 2, scale), code, 24))
        << probe(*image, b.width() / 2, b.height() / 2, scale);
    auto* page = v.getVisibleScrollView();
    double fill = std::max(b.width() / 60, b.height() / 80), fit = std::min(b.width() / 60, b.height() / 80);
    EXPECT_DOUBLE_EQ(page->zoomScale(), fill / fit > 0.8 && fill / fit < 1.15 ? fill : fit);
    EXPECT_EQ(v.viewerLabel().text(), std::to_string(v.visibleImageIndex() + 1) + " of " + std::to_string(v.imageCount()));

    auto wide = find([](auto const& s) { return !s.portrait && !s.video && !s.trashed && !s.hdr; });
    v.setVisibleImageWithPk(wide.pk);
    v.updateSubviews();
    image = shoot("landscape-shot");
    Rgb wideCode { wide.r, wide.g, wide.b };
    EXPECT_TRUE(near(probe(*image, b.width() / 2, b.height() / 2, scale), wideCode, 24));
    if (!side()) {
        // Letterboxed on an upright screen: above the picture lies the background.
        EXPECT_FALSE(near(probe(*image, b.width() / 2, 50, scale), wideCode, 40)) << probe(*image, b.width() / 2, 50, scale);
    }

    // The gap between two pages in the middle of a swipe.
    int vi = v.visibleImageIndex();
    double slot = b.width() + 20;
    v.pagingScrollView().setContentOffset({ slot * vi + slot / 2, 0 });
    image = shoot("mid-swipe");
    auto next = listed[0];
    for (auto const& s : listed)
        if (s.pk == v.images()[std::size_t(vi + 1)]->pk())
            next = s;
    double gapX = b.width() / 2; // the gap's middle: slot / 2 - 10 from the page's end
    EXPECT_FALSE(near(probe(*image, gapX, b.height() / 2, scale), wideCode, 40));
    EXPECT_FALSE(near(probe(*image, gapX, b.height() / 2, scale), { next.r, next.g, next.b }, 40));
    EXPECT_TRUE(near(probe(*image, gapX - 20, b.height() / 2, scale), wideCode, 24)) << "the page on the left";
    EXPECT_TRUE(near(probe(*image, gapX + 20, b.height() / 2, scale), { next.r, next.g, next.b }, 24)) << "and on the right";

    // A trashed shot: dimmed over black, the trash sign in the middle.
    auto trashed = find([](auto const& s) { return s.trashed && !s.video; });
    v.setVisibleImageWithPk(trashed.pk);
    v.updateSubviews();
    image = shoot("trashed");
    Rgb dim { int(trashed.r * 0.4), int(trashed.g * 0.4), int(trashed.b * 0.4) };
    EXPECT_TRUE(near(probe(*image, b.width() / 2 - 60, b.height() / 2, scale), dim, 16))
        << probe(*image, b.width() / 2 - 60, b.height() / 2, scale) << " for " << dim;
    EXPECT_FALSE(v.getVisibleScrollView()->thrashImageView()->isHidden());
    EXPECT_TRUE(near(probe(*image, b.width() / 2 - 37 + 0.5, b.height() / 2, scale), { 217, 31, 26 }, 30)) << "the sign's rim";

    // An HDR shot: the badge centred, 50 points down upright and 40 on the side.
    auto hdr = find([](auto const& s) { return s.hdr && !s.trashed && !s.video; });
    v.setVisibleImageWithPk(hdr.pk);
    v.updateSubviews();
    image = shoot("hdr");
    auto& badge = v.hdrImageView(v.visibleImageIndex() % 3);
    ASSERT_FALSE(badge.isHidden());
    auto onScreen = badge.convertRectToView(badge.bounds(), &v);
    EXPECT_NEAR(onScreen.midX(), b.width() / 2, 0.01);
    EXPECT_EQ(onScreen.y(), side() ? 40 : 50);
    Rgb hdrCode { hdr.r, hdr.g, hdr.b };
    EXPECT_FALSE(near(probe(*image, b.width() / 2 - 30, onScreen.y() + 18, scale), hdrCode, 30)) << "the badge is drawn";
    EXPECT_TRUE(near(probe(*image, b.width() / 2, onScreen.maxY() + 20, scale), hdrCode, 24));
    v.backToStudioAction();

    // An empty folder.
    x->setSetting(4, "currentFolder");
    open(1);
    image = shoot("empty");
    EXPECT_EQ(v.viewerLabel().text(), "Empty");
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(v.page(k).imageView(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Profiles, ViewerRenderTest,
    ::testing::Values(Profile { "phone-portrait", "iPhone4,1", ui::Orientation::Portrait },
        Profile { "phone-landscape", "iPhone4,1", ui::Orientation::LandscapeLeft },
        Profile { "tablet-portrait", "iPad3,1", ui::Orientation::Portrait },
        Profile { "tablet-landscape", "iPad3,1", ui::Orientation::LandscapeLeft }),
    [](auto const& info) {
        std::string name = info.param.name;
        std::replace(name.begin(), name.end(), '-', '_');
        return name;
    });

using ViewerDetailTest = testing_support::viewer::ViewerTest;

TEST_F(ViewerDetailTest, APinchShowsDetailOnlyTheOriginalHolds)
{
    x->setSetting(1, "currentFolder");
    testing_support::viewer::CheckerShot checker(*x);
    auto& v = open(checker.pk);
    double scale = ui::Device::current().profile().scale;
    ui::View::layoutPendingViews();
    auto path = foundation::joinPath(testing_support::testOutputDirectory(), "viewer-detail-before.png");
    ASSERT_TRUE(ui::Renderer::renderToPNG(v, path).has_value());
    auto before = ui::Renderer::render(v);
    // Fitted: the picture is 320 x 240 points in the middle; its right half is the checkerboard.
    EXPECT_TRUE(near(probe(*before, 80, 240, scale), { CheckerShot::kR, CheckerShot::kG, CheckerShot::kB }, 20));
    EXPECT_LT(contrast(*before, 240, 240, scale), 40) << "averaged away in the preview";

    screens->m_window->pinch({ 145, 240 }, { 175, 240 }, { 10, 240 }, { 310, 240 });
    mainLoop.advance(0.4);
    auto* page = v.getVisibleScrollView();
    ASSERT_TRUE(page->originalLoaded());
    ASSERT_EQ(page->zoomScale(), 1.0);
    // Whole points, so that one original pixel falls on one device pixel.
    auto o = page->contentOffset();
    page->setContentOffset({ std::round(o.x), std::round(o.y) });
    ui::View::layoutPendingViews();
    path = foundation::joinPath(testing_support::testOutputDirectory(), "viewer-detail-after.png");
    ASSERT_TRUE(ui::Renderer::renderToPNG(v, path).has_value());
    auto after = ui::Renderer::render(v);
    auto at = page->imageView()->convertPointToView({ 560, 360 }, &v);
    ASSERT_TRUE(v.bounds().contains(at)) << at.x << ", " << at.y;
    EXPECT_GT(contrast(*after, at.x, at.y, scale), 150) << "the checkerboard, pixel for pixel";
    auto left = page->imageView()->convertPointToView({ 400, 360 }, &v);
    if (v.bounds().contains(left)) {
        EXPECT_TRUE(near(probe(*after, left.x, left.y, scale), { CheckerShot::kR, CheckerShot::kG, CheckerShot::kB }, 20));
    }
}

} // namespace
