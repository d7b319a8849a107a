// The renderer: pixel probes over small view trees, with a PNG of each written for a look.
#include "platform/ui/Renderer.h"

#include <cmath>

#include <gtest/gtest.h>

#include "platform/foundation/Files.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Button.h"
#include "platform/ui/Device.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Slider.h"
#include "platform/ui/ViewAnimation.h"
#include "platform/ui/Window.h"
#include "tests/support/TestSupport.h"

namespace {

using geometry::Rect;
using graphics::Color;
using ui::Renderer;
using ui::View;

// The defaulted comparison is exact and is used to count pixels that differ at all; near() is the
// one that allows for rounding.
struct Rgba {
    int r, g, b, a;
    bool operator==(Rgba const&) const = default;
};

std::ostream& operator<<(std::ostream& os, Rgba const& c)
{
    return os << "rgba(" << c.r << ", " << c.g << ", " << c.b << ", " << c.a << ")";
}

// Takes pixel coordinates, not points, and does not clamp them: the caller must stay inside the
// image. Components are returned as stored, premultiplied, which equals the plain colour wherever
// alpha is 255.
Rgba probe(graphics::Image const& image, int x, int y)
{
    auto const* p = image.bytes() + static_cast<std::size_t>(y) * image.bytesPerRow() + static_cast<std::size_t>(x) * 4;
    return { p[2], p[1], p[0], p[3] };
}

// Compares alpha too. The tolerance absorbs rounding, as when half of 255 comes out as 127 or 128.
bool near(Rgba a, Rgba b, int tolerance = 3)
{
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance
        && std::abs(a.a - b.a) <= tolerance;
}

// A 3 x 3 pixel image: red corners, green edges, a blue centre, so the stretch caps show.
std::shared_ptr<graphics::Image> ninePatch()
{
    std::vector<std::uint8_t> px;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) {
            // True for the outer columns and rows. Pixel (1, 0) has only cornerY set and becomes a
            // green edge, while (1, 1) has neither and becomes the blue centre.
            bool cornerX = x != 1, cornerY = y != 1;
            Rgba c = cornerX && cornerY ? Rgba { 255, 0, 0, 255 }
                                        : (!cornerX && !cornerY ? Rgba { 0, 0, 255, 255 } : Rgba { 0, 255, 0, 255 });
            px.insert(px.end(),
                { static_cast<std::uint8_t>(c.b), static_cast<std::uint8_t>(c.g), static_cast<std::uint8_t>(c.r),
                    static_cast<std::uint8_t>(c.a) });
        }
    // A row is 3 pixels of 4 bytes, hence 12. All alphas are 255, so the bytes are valid as
    // premultiplied without conversion.
    return graphics::Image::adopt(std::move(px), 3, 3, 12, graphics::PixelLayout::BGRAPremultiplied);
}

// Paints only the left half of its bounds, so a test can tell what drawRect drew from what it left
// alone.
struct CrossView : View {
    static std::shared_ptr<CrossView> make(Rect frame) { return adopt(new CrossView(frame)); }
    bool hasCustomDrawing() const override { return true; }
    void drawRect(graphics::GraphicsContext& context, Rect bounds) override
    {
        context.setFillColor(Color::rgb(1, 1, 0));
        context.fillRect({ bounds.x(), bounds.y(), bounds.width() / 2, bounds.height() });
    }

private:
    explicit CrossView(Rect frame)
        : View(frame)
    {
    }
};

class RendererTest : public ::testing::Test {
protected:
    // A failed ASSERT here returns from this helper only; the calling test is marked as failed but
    // goes on.
    void save(View& root, std::string const& name)
    {
        auto path = foundation::joinPath(testing_support::testOutputDirectory(), name);
        auto written = Renderer::renderToPNG(root, path);
        ASSERT_TRUE(written.has_value()) << written.error().message;
    }
    testing_support::TempHome home;
    // Time moves only when a test advances this loop, so a render in the middle of an animation
    // gives the same picture on every run.
    testing_support::VirtualLoop mainLoop;
    std::shared_ptr<ui::Window> window = ui::Window::create({ 0, 0, 100, 100 });
};

TEST_F(RendererTest, BackgroundsTransformsAlphaAndClipping)
{
    window->setBackgroundColor(Color::white());
    auto red = View::create({ 10, 10, 20, 20 });
    red->setBackgroundColor(Color::rgb(1, 0, 0));
    window->addSubview(red);
    auto half = View::create({ 40, 10, 20, 20 });
    half->setBackgroundColor(Color::black());
    half->setAlpha(0.5);
    window->addSubview(half);
    // Covers (10, 40) to (30, 60). Its subview would reach (70, 100) without the clip, so (20, 50)
    // must be blue and (35, 50) must stay white.
    auto clip = View::create({ 10, 40, 20, 20 });
    clip->setClipsToBounds(true);
    auto overflow = View::create({ 0, 0, 60, 60 });
    overflow->setBackgroundColor(Color::rgb(0, 0, 1));
    clip->addSubview(overflow);
    window->addSubview(clip);
    auto turned = View::create({ 60, 60, 30, 10 }); // centre (75, 65); a quarter turn makes it 10 x 30
    turned->setBackgroundColor(Color::rgb(0, 1, 0));
    // Turns about the centre, so the view now covers x 70 to 80 and y 50 to 80. The probe at (75,
    // 52) is inside only after the turn, the one at (62, 65) only before it.
    turned->setTransform(geometry::AffineTransform::makeRotation(M_PI / 2));
    window->addSubview(turned);
    // Covers the whole window and is added after the views above, so if it were drawn it would
    // blacken their probes.
    auto hidden = View::create({ 0, 0, 100, 100 });
    hidden->setBackgroundColor(Color::black());
    hidden->setHidden(true);
    window->addSubview(hidden);
    // The probe at (20, 80) is where this view would show if the offset of 10000 were lost.
    auto parked = View::create({ 10010, 70, 20, 20 }); // parked off screen: not drawn
    parked->setBackgroundColor(Color::black());
    window->addSubview(parked);

    auto image = Renderer::render(*window, 1);
    ASSERT_EQ(image->width(), 100);
    const struct {
        int x, y;
        Rgba expected;
        char const* what;
    } kProbes[] = {
        { 20, 20, { 255, 0, 0, 255 }, "red square" },
        { 5, 5, { 255, 255, 255, 255 }, "window background" },
        { 50, 20, { 128, 128, 128, 255 }, "black at alpha 0.5 over white" },
        { 20, 50, { 0, 0, 255, 255 }, "subview inside the clip" },
        { 35, 50, { 255, 255, 255, 255 }, "subview clipped away" },
        { 75, 52, { 0, 255, 0, 255 }, "turned view reaches up" },
        { 62, 65, { 255, 255, 255, 255 }, "turned view no longer wide" },
        { 20, 80, { 255, 255, 255, 255 }, "parked view" },
    };
    for (auto const& p : kProbes)
        EXPECT_TRUE(near(probe(*image, p.x, p.y), p.expected)) << p.what << ": " << probe(*image, p.x, p.y);
    save(*window, "renderer-basics.png");
}

TEST_F(RendererTest, StretchCapsKeepCornersAndPlaceholdersFillMissingImages)
{
    auto stretched = ui::ImageView::create({ 0, 0, 60, 30 });
    // Caps of one point leave the middle pixel to stretch: in a view 60 wide, column 0 and column
    // 59 keep the corners, and columns 1 to 58 are filled from the middle.
    stretched->setImage(ui::ImageRef(ninePatch()).stretchable(1, 1));
    window->addSubview(stretched);
    auto missing = ui::ImageView::create({ 0, 60, 40, 30 });
    missing->setImage(ui::ImageRef::named("NoSuchImageAnywhere.png"));
    window->addSubview(missing);
    auto image = Renderer::render(*window, 1);
    EXPECT_TRUE(near(probe(*image, 0, 0), { 255, 0, 0, 255 })) << "corner kept at one point";
    EXPECT_TRUE(near(probe(*image, 59, 29), { 255, 0, 0, 255 })) << "far corner kept";
    EXPECT_TRUE(near(probe(*image, 30, 0), { 0, 255, 0, 255 })) << "top edge stretched";
    EXPECT_TRUE(near(probe(*image, 30, 15), { 0, 0, 255, 255 })) << "centre stretched";
    // If the cap were scaled with the image it would be 20 points wide, and x 3 would still show
    // the green edge.
    EXPECT_TRUE(near(probe(*image, 3, 15), { 0, 0, 255, 255 })) << "the cap is one point wide";
    // The view covers x 0 to 40 and y 60 to 90. The grey of 153 is 0.6 of 255.
    EXPECT_TRUE(near(probe(*image, 20, 75), { 153, 153, 153, 255 })) << "placeholder fills the view";
    EXPECT_TRUE(near(probe(*image, 45, 75), { 0, 0, 0, 255 })) << "and nothing beyond it";
    save(*window, "renderer-images.png");
}

// A scale-2 image drawn at its own size on a scale-1 render: the stretched column is half a
// point wide, and the slices used to meet in half-covered pixels that showed as a seam.
TEST_F(RendererTest, StretchedSlicesMeetWithoutASeam)
{
    // At scale 2 these 20 x 10 pixels measure 10 x 5 points, the size of the first two frames
    // below.
    std::vector<std::uint8_t> px(20 * 10 * 4);
    for (std::size_t i = 0; i < px.size(); i += 4) {
        px[i] = 0;       // B
        px[i + 1] = 0;   // G
        px[i + 2] = 200; // R
        px[i + 3] = 255;
    }
    auto plain = graphics::Image::adopt(std::move(px), 20, 10, 80, graphics::PixelLayout::BGRAPremultiplied, 2);
    // Black shows up a seam: two slices that each cover half of a pixel give 0.5 + 0.5 * 0.5 =
    // 0.75, which turns the red of 200 into 150, far outside the tolerance of 8.
    window->setBackgroundColor(Color::black());
    const struct {
        Rect frame;
        char const* what;
    } kCases[] = {
        { { 10, 10, 10, 5 }, "at its own size" },
        { { 10.5, 30, 10, 5 }, "on a half point" },
        { { 10, 50, 37, 5 }, "stretched" },
    };
    for (auto const& c : kCases) {
        auto view = ui::ImageView::create(c.frame);
        // A left cap of 5 points, then one pixel column of half a point that stretches, then the
        // remaining 4.5 points. A top cap of 0 leaves no cap row above.
        view->setImage(ui::ImageRef(plain).stretchable(5, 0));
        window->addSubview(view);
    }
    auto image = Renderer::render(*window, 1);
    for (auto const& c : kCases) {
        int y = static_cast<int>(c.frame.midY());
        // Only fully covered pixels are tested. The frame from 10.5 to 20.5 gives x 11 to 19,
        // leaving out the two end pixels that are rightly half covered.
        for (int x = static_cast<int>(std::ceil(c.frame.minX())); x < static_cast<int>(c.frame.maxX()); ++x)
            EXPECT_TRUE(near(probe(*image, x, y), { 200, 0, 0, 255 }, 8))
                << c.what << " at x " << x << ": " << probe(*image, x, y);
    }
    save(*window, "renderer-stretch-seams.png");
}

TEST_F(RendererTest, LayersLabelsAndCustomDrawing)
{
    window->setBackgroundColor(Color::black());
    auto rounded = View::create({ 0, 0, 40, 40 });
    rounded->setBackgroundColor(Color::white());
    // The centre of the corner's circle is (15, 15). Pixel (1, 1) is about 19 away from it, more
    // than the radius, so the black window must show there.
    rounded->layer().setCornerRadius(15);
    // The border is drawn inside the bounds, which is why row 0 of the view is already red.
    rounded->layer().setBorderWidth(2);
    rounded->layer().setBorderColor(Color::rgb(1, 0, 0));
    window->addSubview(rounded);
    auto label = ui::Label::create({ 0, 50, 100, 20 });
    label->setText("MMMM");
    label->setFont("TrebuchetMS-Bold", 18);
    label->setTextColor(Color::white());
    label->setTextAlignment(graphics::TextAlignment::Center);
    window->addSubview(label);
    // Spans x 60 to 100 and fills up to 80, so the probes at 70 and 90 fall on either side of the
    // fill's end.
    auto custom = CrossView::make({ 60, 0, 40, 40 });
    window->addSubview(custom);
    auto image = Renderer::render(*window, 1);
    EXPECT_TRUE(near(probe(*image, 1, 1), { 0, 0, 0, 255 })) << "rounded corner left out";
    EXPECT_TRUE(near(probe(*image, 20, 20), { 255, 255, 255, 255 })) << "rounded body";
    EXPECT_TRUE(near(probe(*image, 20, 0), { 255, 0, 0, 255 })) << "border on the top edge";
    EXPECT_TRUE(near(probe(*image, 70, 20), { 255, 255, 0, 255 })) << "drawRect's left half";
    EXPECT_TRUE(near(probe(*image, 90, 20), { 0, 0, 0, 255 })) << "drawRect's right half untouched";
    int lit = 0;
    // Counts bright pixels along the label's middle row rather than checking glyph shapes, so the
    // test does not depend on the exact outlines.
    for (int x = 0; x < 100; ++x)
        lit += probe(*image, x, 60).r > 128;
    EXPECT_GT(lit, 10) << "the label's text is drawn";
    // The text is narrower than the 100 point label, so when centred it leaves a black margin on
    // the left; left-aligned text would start at the edge.
    EXPECT_EQ(probe(*image, 2, 60).r, 0) << "centred text leaves the left edge";
    save(*window, "renderer-layers.png");
}

TEST_F(RendererTest, EffectiveValuesOfAnimations)
{
    window->setBackgroundColor(Color::white());
    auto panel = View::create({ 0, 0, 50, 50 });
    panel->setBackgroundColor(Color::black());
    window->addSubview(panel);
    auto fade = animation::BasicAnimation::create("opacity");
    fade->setFromValue(1.0);
    fade->setToValue(0.0);
    fade->setDuration(1.0);
    // This and the forwards fill hold the end value after the second is over. Without them the
    // layer would fall back to its own opacity of 1, and the panel would be black again at 1.5.
    fade->setRemovedOnCompletion(false);
    fade->setFillMode(animation::FillMode::Forwards);
    panel->layer().addAnimation(fade, "alphaAnimation");
    EXPECT_TRUE(near(probe(*Renderer::render(*window, 1), 25, 25), { 0, 0, 0, 255 }));
    mainLoop.advance(1.5);
    EXPECT_EQ(panel->alpha(), 1); // the model never changed
    EXPECT_TRUE(near(probe(*Renderer::render(*window, 1), 25, 25), { 255, 255, 255, 255 }))
        << "a kept forwards fill stays transparent";

    auto mover = View::create({ 0, 60, 20, 20 });
    mover->setBackgroundColor(Color::black());
    window->addSubview(mover);
    // The block sets the model to its end value at once, while the drawn centre goes from x 10 to
    // 90. At half time it is at 50 and the view covers 40 to 60.
    ui::ViewAnimation::animateWithDuration(1.0, 0, ui::AnimationCurve::Linear, [&] { mover->setCenter({ 90, 70 }); });
    mainLoop.advance(0.5);
    auto midway = Renderer::render(*window, 1);
    EXPECT_TRUE(near(probe(*midway, 50, 70), { 0, 0, 0, 255 })) << "half way at the clock time";
    // The final place of the view, 80 to 100: the renderer must draw the animated position and not
    // the model's.
    EXPECT_TRUE(near(probe(*midway, 88, 70), { 255, 255, 255, 255 }));
}

TEST_F(RendererTest, ButtonsDrawTheirStateBackgroundUnderTheTitle)
{
    auto button = ui::Button::create(ui::ButtonType::Custom, { 10, 10, 80, 40 });
    // The one point caps keep the red corner at (10, 10), and (15, 30) lies in the stretched blue,
    // left of the centred title.
    button->setBackgroundImage(ui::ImageRef(ninePatch()).stretchable(1, 1), ui::ControlState::Normal);
    button->setTitle("GO", ui::ControlState::Normal);
    window->addSubview(button);
    auto indicator = ui::ActivityIndicatorView::create(ui::ActivityIndicatorStyle::WhiteLarge);
    indicator->setFrame({ 30, 60, 40, 40 });
    indicator->startAnimating();
    window->addSubview(indicator);
    auto image = Renderer::render(*window, 1);
    EXPECT_TRUE(near(probe(*image, 10, 10), { 255, 0, 0, 255 })) << "background corner";
    EXPECT_TRUE(near(probe(*image, 15, 30), { 0, 0, 255, 255 })) << "background centre";
    int white = 0;
    // Row 30 runs through the middle of the title. The wide tolerance also accepts softened glyph
    // edges, yet the blue background differs from white by 255 in red and green and is not
    // counted.
    for (int x = 10; x < 90; ++x)
        white += near(probe(*image, x, 30), { 255, 255, 255, 255 }, 60);
    EXPECT_GT(white, 3) << "the white title over it";
    int spokes = 0;
    // Row 80 is the middle of the indicator's frame, well below the button's end at 50, so the
    // only bright pixels on it come from the spokes.
    for (int x = 30; x < 70; ++x)
        spokes += probe(*image, x, 80).r > 100;
    EXPECT_GT(spokes, 4) << "the indicator shows while animating";
    save(*window, "renderer-button.png");
}

TEST_F(RendererTest, LayerShadowsFallUnderTheLayerAndBlur)
{
    window->setBackgroundColor(Color::white());
    auto sharp = View::create({ 10, 10, 30, 20 });
    auto soft = View::create({ 60, 10, 30, 20 });
    for (auto const& v : { sharp, soft }) {
        // White on a white window: only the shadows can darken a pixel, so each probe reads a
        // shadow or its absence.
        v->setBackgroundColor(Color::white());
        v->layer().setShadowOpacity(1);
        // The views cover y 10 to 30, so their shadows cover 20 to 40. Row 20 lies under the view,
        // row 35 in the bare shadow, and row 41 just past the sharp one.
        v->layer().setShadowOffset({ 0, 10 });
        window->addSubview(v);
    }
    sharp->layer().setShadowRadius(0);
    soft->layer().setShadowRadius(8);
    auto image = Renderer::render(*window, 1);
    EXPECT_TRUE(near(probe(*image, 25, 20), { 255, 255, 255, 255 })) << "the layer covers its own shadow";
    EXPECT_TRUE(near(probe(*image, 25, 35), { 0, 0, 0, 255 })) << "a sharp shadow below";
    EXPECT_TRUE(near(probe(*image, 25, 41), { 255, 255, 255, 255 })) << "and nothing past it";
    // The lower edge of the blurred shadow, half way along it. The blur spreads across this edge,
    // so the pixel is neither black nor white; the bounds are loose because the exact grey depends
    // on the blur.
    auto edge = probe(*image, 75, 40);
    EXPECT_GT(edge.r, 40) << "a blurred edge is grey: " << edge;
    EXPECT_LT(edge.r, 215) << edge;
    save(*window, "renderer-shadows.png");
}

TEST_F(RendererTest, ShadowFadesWithItsLayer)
{
    window->setBackgroundColor(Color::white());
    auto view = View::create({ 10, 10, 30, 20 });
    view->setBackgroundColor(Color::white());
    view->layer().setShadowOpacity(1);
    view->layer().setShadowRadius(0);
    view->layer().setShadowOffset({ 0, 10 });
    window->addSubview(view);
    // The same set-up as a bare layer with no view, since the opacity of a view and that of a
    // sublayer must both reach the shadow.
    auto sublayer = animation::Layer::create();
    sublayer->setFrame({ 60, 10, 30, 20 });
    sublayer->setBackgroundColor(Color::white());
    sublayer->setShadowOpacity(1);
    sublayer->setShadowRadius(0);
    sublayer->setShadowOffset({ 0, 10 });
    sublayer->setOpacity(0.5);
    window->layer().addSublayer(sublayer);
    // The full black shadow at half strength over white gives 128. A shadow that ignored its
    // owner's alpha would stay at 0.
    view->setAlpha(0.5);
    auto image = Renderer::render(*window, 1);
    EXPECT_TRUE(near(probe(*image, 25, 35), { 128, 128, 128, 255 })) << "view: " << probe(*image, 25, 35);
    EXPECT_TRUE(near(probe(*image, 75, 35), { 128, 128, 128, 255 })) << "layer: " << probe(*image, 75, 35);
}

TEST_F(RendererTest, FlattenedViewLeavesTheRestOfTheTreeDrawn)
{
    // The scales of 0 cannot be inverted, and the third matrix is not made of numbers. Such a view
    // has no area to draw, and its matrix must not spoil the drawing of what follows.
    const struct {
        char const* name;
        geometry::AffineTransform transform;
    } kCases[] = {
        { "scale 0", geometry::AffineTransform::makeScale(0, 0) },
        { "flat on one axis", geometry::AffineTransform::makeScale(1, 0) },
        { "not a number", geometry::AffineTransform::makeScale(std::nan(""), 1) },
    };
    for (auto const& c : kCases) {
        auto w = ui::Window::create({ 0, 0, 100, 100 });
        auto flat = View::create({ 10, 10, 30, 30 });
        flat->setBackgroundColor(Color::rgb(1, 0, 0));
        flat->setTransform(c.transform);
        // Added after the flattened view, so it is drawn later and shows whether the drawing state
        // survived.
        auto after = View::create({ 60, 60, 30, 30 });
        after->setBackgroundColor(Color::rgb(0, 0, 1));
        w->addSubview(flat);
        w->addSubview(after);
        auto image = Renderer::render(*w, 1);
        EXPECT_TRUE(near(probe(*image, 75, 75), { 0, 0, 255, 255 })) << c.name << ": " << probe(*image, 75, 75);
        // The centre of the flattened view, the point that scaling keeps in place; the bare window
        // must show there.
        EXPECT_TRUE(near(probe(*image, 25, 25), { 0, 0, 0, 255 })) << c.name << ": " << probe(*image, 25, 25);
    }
}

TEST_F(RendererTest, ScaleMultipliesPixels)
{
    // The window measures 100 points, so a scale of 2 gives 200 pixels, and the image carries the
    // scale so that its size in points can be found again.
    auto image = Renderer::render(*window, 2);
    EXPECT_EQ(image->width(), 200);
    EXPECT_EQ(image->height(), 200);
    EXPECT_EQ(image->scale(), 2);
}

TEST_F(RendererTest, ScreensRenderAtTheDevicesScale)
{
    // The device is the process's: put back whatever happens below.
    struct Restore {
        // Read when the object is made, before the first configure below. The destructor puts it
        // back even when an ASSERT leaves the test early.
        ui::DeviceProfile saved = ui::Device::current().profile();
        ~Restore() { ui::Device::current().configure(saved); }
    } restore;
    const struct {
        char const* model;
        int width, height;
    } kCases[] = {
        { "iPhone4,1", 640, 960 }, // retina
        { "iPhone2,1", 320, 480 },
    };
    auto screen = ui::Window::create({ 0, 0, 320, 480 });
    auto corner = View::create({ 310, 470, 10, 10 });
    corner->setBackgroundColor(Color::rgb(1, 0, 0));
    screen->addSubview(corner);
    for (auto const& c : kCases) {
        ui::Device::current().configure(ui::DeviceProfile::forModel(c.model));
        // Called without a scale, so it has to take the current device's: 640 pixels for 320
        // points is 2, and the other model gives 1.
        auto image = Renderer::render(*screen);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->width(), c.width) << c.model;
        EXPECT_EQ(image->height(), c.height) << c.model;
        // The size is in points, pixels divided by scale, and so is the same for both models.
        EXPECT_EQ(image->size(), (geometry::Size { 320, 480 })) << c.model;
        EXPECT_TRUE(near(probe(*image, c.width - 1, c.height - 1), { 255, 0, 0, 255 }))
            << c.model << ": the last point fills the last pixels";
        // Multiplied before dividing, as 305 / 320 alone would be 0. At 640 pixels this is x 610,
        // left of the red corner that starts at 620.
        EXPECT_TRUE(near(probe(*image, c.width * 305 / 320, c.height - 1), { 0, 0, 0, 255 })) << c.model;
    }
}

// The platform's slider brings its part views to the front when it lays out: subviews put in
// before lie under the thumb, those put in (or back) after lie over it.
TEST_F(RendererTest, SliderPartsLieWhereItsLayoutPutThem)
{
    std::vector<std::uint8_t> red(20 * 20 * 4);
    // Sets only the red and alpha bytes and leaves blue and green at 0, which makes an opaque red
    // square.
    for (std::size_t i = 0; i < red.size(); i += 4)
        red[i + 2] = red[i + 3] = 255;
    window->setBackgroundColor(Color::black());
    auto slider = ui::Slider::create({ 0, 0, 100, 40 });
    slider->setThumbImage(
        ui::ImageRef(graphics::Image::adopt(std::move(red), 20, 20, 80, graphics::PixelLayout::BGRAPremultiplied)),
        ui::ControlState::Normal); // at value 0: (0, 10, 20, 20)
    auto under = View::create({ 0, 0, 100, 40 });
    under->setBackgroundColor(Color::white());
    slider->addSubview(under);
    auto over = View::create({ 0, 0, 100, 40 });
    over->setBackgroundColor(Color::rgb(0, 1, 0));
    over->setAlpha(0.5);
    slider->addSubview(over);
    window->addSubview(slider);
    // The pass raises the slider's own parts above both added views, so the opaque red thumb hides
    // them at (10, 20).
    slider->layoutIfNeeded();
    auto image = Renderer::render(*window, 1);
    EXPECT_TRUE(near(probe(*image, 10, 20), { 255, 0, 0, 255 }))
        << "the pass put the thumb above both: " << probe(*image, 10, 20);

    // Adding a view that is already a subview moves it to the top of the order; it is not added
    // twice.
    slider->addSubview(over);  // put back on top after the pass
    slider->addSubview(under); // and the white over it
    image = Renderer::render(*window, 1);
    EXPECT_TRUE(near(probe(*image, 10, 20), { 255, 255, 255, 255 })) << probe(*image, 10, 20);

    // From here the order is built again: white at the back, then the parts raised by a new pass,
    // then green put back on top.
    slider->sendSubviewToBack(under.get());
    slider->setNeedsLayout();
    slider->layoutIfNeeded();
    slider->addSubview(over);
    // Half green over the red thumb gives (128, 128, 0). At (50, 5) there is neither thumb nor
    // track, so half green over white gives (128, 255, 128).
    image = Renderer::render(*window, 1);
    EXPECT_TRUE(near(probe(*image, 10, 20), { 128, 128, 0, 255 }, 4))
        << "the thumb over the white, under the green: " << probe(*image, 10, 20);
    EXPECT_TRUE(near(probe(*image, 50, 5), { 128, 255, 128, 255 }, 4)) << "above the track: " << probe(*image, 50, 5);

    slider->bringSubviewToFront(under.get()); // over the thumb again
    EXPECT_TRUE(near(probe(*Renderer::render(*window, 1), 10, 20), { 255, 255, 255, 255 }));
    // Only the white moves, to the very back. The green still lies over the thumb, so the mix of
    // the two returns without a layout pass.
    slider->sendSubviewToBack(under.get()); // under it, without a new pass
    EXPECT_TRUE(near(probe(*Renderer::render(*window, 1), 10, 20), { 128, 128, 0, 255 }, 4));
    // Green now lies behind the white, but that order does not show here because the thumb covers
    // both.
    slider->sendSubviewToBack(over.get()); // both under it
    EXPECT_TRUE(near(probe(*Renderer::render(*window, 1), 10, 20), { 255, 0, 0, 255 }));
}

TEST_F(RendererTest, TreeTooLargeForASurfaceFailsCleanly)
{
    auto huge = ui::Window::create({ 0, 0, 40000, 10 });
    // A size that no surface can hold gives a null image, so callers must check the result before
    // they use it.
    EXPECT_EQ(Renderer::render(*huge), nullptr);
    auto written = Renderer::renderToPNG(*huge,
        foundation::joinPath(testing_support::testOutputDirectory(), "renderer-huge.png"));
    ASSERT_FALSE(written.has_value());
    // The error has to name the width that was refused, so that the message alone tells which tree
    // was too big.
    EXPECT_NE(written.error().message.find("40000"), std::string::npos) << written.error().message;
}

} // namespace

// A translucent view is drawn in a group that covers only what it can draw: whatever reaches
// past its bounds (offset and turned subviews, shadows, a sublayer, text taller than its label)
// still shows, each pixel the opaque drawing blended over what lies under it.
TEST_F(RendererTest, ATranslucentViewKeepsEverythingItDrawsPastItsBounds)
{
    // Builds one panel with content on all sides of it and returns it, so that the caller can
    // change its visibility and alpha between renders.
    auto makeTree = [](ui::Window& root) {
        root.setBackgroundColor(Color::rgb(0.2, 0.4, 0.9));
        auto panel = View::create({ 30, 30, 30, 30 });
        panel->setBackgroundColor(Color::rgb(1, 1, 1, 0.7));
        panel->layer().setShadowOpacity(1);
        panel->layer().setShadowRadius(5);
        panel->layer().setShadowOffset({ 6, 8 });
        // In the window this is (5, 10) to (25, 25), wholly outside the panel, which begins at
        // (30, 30). A group cut to the panel's bounds would lose it.
        auto outside = View::create({ -25, -20, 20, 15 }); // up and to the left of the panel
        outside->setBackgroundColor(Color::rgb(1, 0, 0));
        panel->addSubview(outside);
        // Starts below the panel's height of 30 and is turned as well, so the group's area has to
        // follow the turned shape and the blur of its shadow.
        auto turned = View::create({ 20, 35, 40, 6 });
        turned->setBackgroundColor(Color::rgb(0, 1, 0));
        turned->setTransform(geometry::AffineTransform::makeRotation(0.6));
        turned->layer().setShadowOpacity(1);
        turned->layer().setShadowRadius(2);
        panel->addSubview(turned);
        // Only 4 points high for a 16 point font, so the glyphs and their offset shadow reach past
        // the label's own frame.
        auto text = ui::Label::create({ 0, -8, 30, 4 }); // far shorter than its line
        text->setText("Mg");
        text->setFont("TrebuchetMS-Bold", 16);
        text->setTextColor(Color::rgb(1, 1, 0));
        text->setShadowColor(Color::black());
        text->setShadowOffset({ 2, 3 });
        panel->addSubview(text);
        auto sublayer = animation::Layer::create();
        // Lies right of the panel, at x 62 to 74 in the window, and has no view: the area of the
        // group must take in bare layers too.
        sublayer->setFrame({ 32, -10, 12, 12 });
        sublayer->setBackgroundColor(Color::rgb(1, 0, 1));
        sublayer->setShadowOpacity(1);
        sublayer->setShadowRadius(3);
        panel->layer().addSublayer(sublayer);
        root.addSubview(panel);
        return panel;
    };
    // Runs at both scales, since the edges of the group are rounded to pixels and could cut off
    // content at one scale only.
    for (double scale : { 1.0, 2.0 }) {
        SCOPED_TRACE(scale);
        auto root = ui::Window::create({ 0, 0, 100, 100 });
        auto panel = makeTree(*root);
        // Opaque here means that the panel's alpha is still 1; its background is see-through at
        // 0.7 in this render as well.
        auto opaque = Renderer::render(*root, scale);
        // Hiding the panel gives the picture under it. It has to be shown again before the third
        // render, which differs from the first only in alpha.
        panel->setHidden(true);
        auto under = Renderer::render(*root, scale);
        panel->setHidden(false);
        constexpr double kAlpha = 0.6;
        panel->setAlpha(kAlpha);
        auto blended = Renderer::render(*root, scale);
        ASSERT_TRUE(opaque && under && blended);
        int worst = 0, differing = 0;
        for (int y = 0; y < blended->height(); ++y)
            for (int x = 0; x < blended->width(); ++x) {
                Rgba a = probe(*opaque, x, y), b = probe(*under, x, y), got = probe(*blended, x, y);
                // Guards against an empty success: if nothing were drawn, all three renders would
                // agree and the worst error would be 0.
                differing += !(a == b);
                // What a group must give: the finished panel picture at 0.6 over what lies under
                // it. For red 255 over 51 that is 153 + 20.4, or 173. Fading each subview
                // separately would let covered parts shine through and miss this.
                auto mix = [&](int o, int u) { return int(std::lround(kAlpha * o + (1 - kAlpha) * u)); };
                Rgba expected { mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b), mix(a.a, b.a) };
                // Keeps the largest error of any component over the whole image, so one clipped
                // pixel is enough to fail the test.
                worst = std::max({ worst, std::abs(got.r - expected.r), std::abs(got.g - expected.g),
                    std::abs(got.b - expected.b), std::abs(got.a - expected.a) });
            }
        EXPECT_GT(differing, 500) << "the tree draws something";
        // Allows for rounding in the group and in the final blend, which the formula above rounds
        // only once.
        EXPECT_LE(worst, 2);
        if (scale == 2)
            save(*root, "renderer-translucent-group.png");
    }
}
