// Bitmap and image contexts on cairo: the coordinate conventions on a marked-corner fixture,
// orientations, byte layouts over the caller's bytes, clips, shadows, gradients and blends.
#include "platform/graphics/GraphicsContext.h"

#include <array>
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

using geometry::Rect;
using graphics::Color;
using graphics::GraphicsContext;
using graphics::Image;
using graphics::ImageOrientation;
using graphics::PixelLayout;

namespace {

using RGBA = std::array<int, 4>;
// Bytes in R, G, B, A order. kGrey uses 128 because a grey of 0.5 is 127.5 of 255, rounded up;
// kNone is a pixel nothing was drawn on.
constexpr RGBA kRed { 255, 0, 0, 255 }, kGreen { 0, 255, 0, 255 }, kBlue { 0, 0, 255, 255 }, kWhite { 255, 255, 255, 255 },
    kGrey { 128, 128, 128, 255 }, kNone { 0, 0, 0, 0 };

// A 3 x 2 picture with marked corners: red top-left, green top-right, blue bottom-left, white
// bottom-right, grey between.
std::shared_ptr<Image> markedCorners()
{
    // Pixels are listed row by row from the top. The buffer is then moved into the image, with a
    // row of 3 * 4 = 12 bytes and no padding.
    std::vector<std::uint8_t> rgba;
    for (RGBA c : { kRed, kGrey, kGreen, kBlue, kGrey, kWhite })
        for (int v : c)
            rgba.push_back(std::uint8_t(v));
    return Image::adopt(std::move(rgba), 3, 2, 12, PixelLayout::RGBAPremultiplied);
}

// Pixel (x, y) of memory (row 0 first) of an RGBA premultiplied buffer.
RGBA at(std::uint8_t const* data, std::size_t stride, int x, int y)
{
    // In the 3 x 2 picture with 12-byte rows, pixel (2, 1) starts at 12 + 8 = 20, the white
    // corner.
    std::uint8_t const* p = data + std::size_t(y) * stride + std::size_t(x) * 4;
    return { p[0], p[1], p[2], p[3] };
}

// Converts the whole image to RGBA before picking the pixel, so tests can compare images of any
// readable layout, such as the BGRA ones, with the same constants.
RGBA at(Image const& image, int x, int y)
{
    std::vector<std::uint8_t> rgba(std::size_t(image.width() * image.height() * 4));
    image.readPixels(
        { rgba.data(), image.width(), image.height(), std::size_t(image.width()) * 4, PixelLayout::RGBAPremultiplied });
    return at(rgba.data(), std::size_t(image.width()) * 4, x, y);
}

std::unique_ptr<GraphicsContext> rgbaBitmap(int width, int height)
{
    // With null data the bitmap has memory of its own, and a stride of 0 leaves the row length to
    // it. Tests therefore index with bytesPerRow and not with width times 4.
    return MUST(GraphicsContext::createBitmap(nullptr, width, height, 0, PixelLayout::RGBAPremultiplied));
}

} // namespace

TEST(GraphicsContextTest, BitmapHasYUpWithMemoryRowZeroAtTheTop)
{
    auto context = rgbaBitmap(4, 3);
    context->setFillColor(Color::rgb(1, 0, 0));
    context->fillRect({ 0, 0, 1, 1 }); // the origin is the bottom-left of the picture
    // The bitmap is 3 rows high, so the row at y = 0 is memory row 2. Row 0 must stay empty, which
    // rules out a drawing that was not flipped.
    EXPECT_EQ(at(context->data(), context->bytesPerRow(), 0, 2), kRed);
    EXPECT_EQ(at(context->data(), context->bytesPerRow(), 0, 0), kNone);

    // A picture drawn into the whole bitmap is upright: its top row is memory row 0.
    auto picture = rgbaBitmap(3, 2);
    picture->drawImage(*markedCorners(), { 0, 0, 3, 2 });
    EXPECT_EQ(at(picture->data(), picture->bytesPerRow(), 0, 0), kRed);
    EXPECT_EQ(at(picture->data(), picture->bytesPerRow(), 2, 0), kGreen);
    EXPECT_EQ(at(picture->data(), picture->bytesPerRow(), 0, 1), kBlue);
    EXPECT_EQ(at(picture->data(), picture->bytesPerRow(), 2, 1), kWhite);
}

TEST(GraphicsContextTest, ImageContextHasYDownInPointsTimesTheScale)
{
    ASSERT_TRUE(GraphicsContext::beginImageContext({ 3, 2 }, false, 2));
    GraphicsContext* context = GraphicsContext::current();
    ASSERT_TRUE(context);
    EXPECT_EQ(context->width(), 6);
    EXPECT_EQ(context->height(), 4);
    context->setFillColor(Color::rgb(0, 0, 1));
    context->fillRect({ 0, 0, 1, 1 });
    // The picture has to be taken before the context ends, since ending it takes it off the stack.
    auto image = GraphicsContext::imageFromCurrentImageContext();
    GraphicsContext::endImageContext();
    EXPECT_EQ(GraphicsContext::current(), nullptr);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->scale(), 2);
    EXPECT_EQ(image->size(), (geometry::Size { 3, 2 }));
    EXPECT_EQ(at(*image, 0, 0), kBlue);
    EXPECT_EQ(at(*image, 1, 1), kBlue);
    // At scale 2 the 1 x 1 point square covers pixels 0 and 1 in both directions, so x = 2 is the
    // first pixel outside. Pixel (0, 3) is in the bottom row and would be blue if y ran upwards.
    EXPECT_EQ(at(*image, 2, 0), kNone);
    EXPECT_EQ(at(*image, 0, 3), kNone);

    GraphicsContext::beginImageContext({ 3, 2 }, false, 1);
    GraphicsContext::current()->drawImage(*markedCorners(), { 0, 0, 3, 2 });
    auto upright = GraphicsContext::imageFromCurrentImageContext();
    GraphicsContext::endImageContext();
    EXPECT_EQ(at(*upright, 0, 0), kRed);
    EXPECT_EQ(at(*upright, 2, 1), kWhite);
}

TEST(GraphicsContextTest, DrawingAppliesTheOrientation)
{
    const struct {
        ImageOrientation orientation;
        // Two corners are enough to tell all eight orientations apart, as no two rows of the table
        // give the same pair.
        RGBA topLeft;
        RGBA topRight;
    } kCases[] = {
        { ImageOrientation::Up, kRed, kGreen },
        { ImageOrientation::Down, kWhite, kBlue },
        { ImageOrientation::Left, kGreen, kWhite }, // turned counter-clockwise
        { ImageOrientation::Right, kBlue, kRed },   // turned clockwise
        { ImageOrientation::UpMirrored, kGreen, kRed },
        { ImageOrientation::DownMirrored, kBlue, kWhite },
        { ImageOrientation::LeftMirrored, kRed, kBlue },
        { ImageOrientation::RightMirrored, kWhite, kGreen },
    };
    for (auto const& c : kCases) {
        auto image = markedCorners()->withOrientation(c.orientation, 1);
        // The size is asked of the oriented image because a quarter turn swaps the sides. For the
        // same reason the right edge below comes from the drawn picture's width and not from 3.
        geometry::Size const size = image->size();
        GraphicsContext::beginImageContext(size, false, 1);
        GraphicsContext::current()->drawImage(*image, { 0, 0, size.width, size.height });
        auto drawn = GraphicsContext::imageFromCurrentImageContext();
        GraphicsContext::endImageContext();
        EXPECT_EQ(at(*drawn, 0, 0), c.topLeft) << int(c.orientation);
        EXPECT_EQ(at(*drawn, drawn->width() - 1, 0), c.topRight) << int(c.orientation);

        auto raw = rgbaBitmap(3, 2);
        raw->drawImage(*image, { 0, 0, 3, 2 }, graphics::OrientationUse::Ignore);
        EXPECT_EQ(at(raw->data(), raw->bytesPerRow(), 0, 0), kRed) << "stored pixels as they are";
    }
}

TEST(GraphicsContextTest, TransformTurnsAndMirrorsThePicture)
{
    const struct {
        char const* name;
        // The lambdas capture nothing, so they convert to plain function pointers and can sit in
        // the table.
        void (*transform)(GraphicsContext&);
        int width, height;
        RGBA topLeft, topRight;
    } kCases[] = {
        // y is up: a quarter turn of +90 degrees is counter-clockwise on the picture.
        { "turned a quarter",
            [](GraphicsContext& c) {
                // The call made last acts on the points first: rotating takes (x, y) to (-y, x),
                // and the shift makes it (2 - y, x). The picture's top-right corner (3, 2) lands
                // on (0, 3), the top-left of the 2 x 3 bitmap, hence green. Without the shift the
                // picture would lie left of the bitmap.
                c.translate(2, 0);
                c.rotate(M_PI / 2);
            },
            2, 3, kGreen, kWhite },
        { "turned half",
            [](GraphicsContext& c) {
                // A half turn about the origin lands at negative x and y, and the shift brings it
                // back: (x, y) goes to (3 - x, 2 - y), so the white corner (3, 0) ends at (0, 2),
                // the top-left.
                c.translate(3, 2);
                c.rotate(M_PI);
            },
            3, 2, kWhite, kBlue },
        { "mirrored left-right",
            [](GraphicsContext& c) {
                // Mirroring sends x to -x, so the picture is moved right by its width: x becomes 3
                // - x.
                c.translate(3, 0);
                c.scale(-1, 1);
            },
            3, 2, kGreen, kRed },
        { "mirrored top-bottom",
            [](GraphicsContext& c) {
                // The same with the height: y becomes 2 - y, and the bottom row comes out on top.
                c.translate(0, 2);
                c.scale(1, -1);
            },
            3, 2, kBlue, kWhite },
    };
    for (auto const& c : kCases) {
        auto context = rgbaBitmap(c.width, c.height);
        c.transform(*context);
        context->drawImage(*markedCorners(), { 0, 0, 3, 2 });
        EXPECT_EQ(at(context->data(), context->bytesPerRow(), 0, 0), c.topLeft) << c.name;
        EXPECT_EQ(at(context->data(), context->bytesPerRow(), c.width - 1, 0), c.topRight) << c.name;
    }
}

TEST(GraphicsContextTest, LayoutsWriteTheCallersBytesWithTheirStride)
{
    const struct {
        PixelLayout layout;
        std::vector<int> pixel; // the half-transparent red fill, as the layout stores it
    } kCases[] = {
        { PixelLayout::RGBAPremultiplied, { 128, 0, 0, 128 } },
        { PixelLayout::BGRAPremultiplied, { 0, 0, 128, 128 } },
        { PixelLayout::RGBX, { 128, 0, 0, 255 } }, // over black, no alpha
        { PixelLayout::Gray, { 38 } },
    };
    for (auto const& c : kCases) {
        // Four spare bytes end each row: the stride is 16 for the layouts with 4 bytes a pixel and
        // 7 for Gray. Code that assumed tight rows would write to the wrong place.
        std::size_t const stride = 3 * std::size_t(graphics::bytesPerPixel(c.layout)) + 4; // padded rows
        std::vector<std::uint8_t> bytes(stride * 2, 0);
        auto context = MUST(GraphicsContext::createBitmap(bytes.data(), 3, 2, stride, c.layout));
        context->setFillColor(Color::rgb(1, 0, 0, 0.5));
        // y = 0 is the bottom row, which is memory row 1, so the checks below start at
        // bytes[stride].
        context->fillRect({ 1, 0, 1, 1 }); // bottom row, middle column
        for (std::size_t i = 0; i < c.pixel.size(); ++i) {
            // Half of 255 may round either way, hence the margin of 1. Gray holds the brightness
            // of the red over black, about 0.3 * 128 = 38.
            EXPECT_NEAR(bytes[stride + c.pixel.size() + i], c.pixel[i], 1) << int(c.layout) << " byte " << i;
            // RGBX has no alpha, and its fourth byte reads 255 even in a pixel the fill did not
            // touch, though the buffer began as zeros. The other bytes must still be 0.
            EXPECT_EQ(bytes[stride + i], c.layout == PixelLayout::RGBX && i == 3 ? 255 : 0) << "first pixel untouched";
        }
        EXPECT_EQ(bytes[stride - 1], 0) << "padding untouched";
    }
}

TEST(GraphicsContextTest, BitmapStartsWithTheCallersBytes)
{
    std::vector<std::uint8_t> bytes = { 10, 20, 30, 255, 40, 50, 60, 255 }; // RGBX
    auto context = MUST(GraphicsContext::createBitmap(bytes.data(), 2, 1, 8, PixelLayout::RGBX));
    context->setFillColor(Color::white());
    context->fillRect({ 1, 0, 1, 1 });
    // The left pixel keeps its values, so the context took over the given bytes instead of
    // clearing them. The bytes are read while the context is alive: drawing has to reach them
    // without waiting for its end.
    EXPECT_EQ(bytes, (std::vector<std::uint8_t> { 10, 20, 30, 255, 255, 255, 255, 255 }));
}

TEST(GraphicsContextTest, RefusesWhatItCannotDraw)
{
    std::vector<std::uint8_t> bytes(64);
    // Each case breaks one rule and keeps the others, so a refusal points at that rule. Four RGBX
    // pixels need 16 bytes and 15 are given; the last two have long enough rows and are refused
    // for their layout.
    const struct {
        char const* name;
        int width, height;
        std::size_t stride;
        PixelLayout layout;
    } kCases[] = {
        { "empty", 0, 4, 16, PixelLayout::RGBX },
        { "negative", 4, -1, 16, PixelLayout::RGBX },
        { "row too short", 4, 2, 15, PixelLayout::RGBX },
        { "straight alpha", 2, 2, 8, PixelLayout::RGBAStraight },
        { "24 bits", 2, 2, 8, PixelLayout::RGB },
    };
    for (auto const& c : kCases) {
        auto context = GraphicsContext::createBitmap(bytes.data(), c.width, c.height, c.stride, c.layout);
        // Fatal, because the next line reads the error, which exists only after a refusal.
        ASSERT_FALSE(context.has_value()) << c.name;
        EXPECT_EQ(context.error().domain, "graphics") << c.name;
    }
    // A refused image context returns null and leaves nothing on the stack, so there is no
    // matching endImageContext.
    EXPECT_EQ(GraphicsContext::beginImageContext({ 0, 10 }, false, 1), nullptr);
    EXPECT_EQ(GraphicsContext::current(), nullptr);
}

TEST(GraphicsContextTest, RefusesMorePixelsThanAPictureMayHave)
{
    // Regression: 20000 x 20000 was made (gigabytes zeroed and converted) and a lying caller's
    // 64 bytes were read as 4 gigabytes.
    std::vector<std::uint8_t> bytes(64);
    // 400 million pixels are refused even at one byte each, while the 12 million two lines below
    // are accepted, so the limit lies between the two.
    EXPECT_FALSE(GraphicsContext::createBitmap(nullptr, 20000, 20000, 0, PixelLayout::Gray).has_value());
    EXPECT_FALSE(GraphicsContext::createBitmap(bytes.data(), 32767, 32767, 0, PixelLayout::RGBX).has_value());
    EXPECT_TRUE(GraphicsContext::createBitmap(nullptr, 4000, 3000, 0, PixelLayout::Gray).has_value());
    // NaN fails every comparison, so a check such as side <= 0 would let it through. The huge
    // values do not fit an int, and converting them without a range check first would be
    // undefined.
    for (double side : { std::nan(""), 1e12, -5.0, 1e300 })
        EXPECT_EQ(GraphicsContext::beginImageContext({ side, 10 }, false, 1), nullptr) << side;
    EXPECT_EQ(GraphicsContext::current(), nullptr);
}

TEST(GraphicsContextTest, ClipFollowsTheFillRule)
{
    const struct {
        graphics::FillRule rule;
        RGBA centre;
    } kCases[] = {
        { graphics::FillRule::NonZero, kRed },
        { graphics::FillRule::EvenOdd, kNone },
    };
    for (auto const& c : kCases) {
        auto context = rgbaBitmap(6, 6);
        // Both rectangles run the same way round, so the inner square has a winding number of 2.
        // That is not zero, so NonZero keeps it; it is even, so EvenOdd cuts it out. The outer
        // ring has 1 and is inside under both rules.
        graphics::Path path;
        path.addRect({ 0, 0, 6, 6 });
        path.addRect({ 2, 2, 2, 2 });
        context->addPath(path);
        context->clip(c.rule);
        context->setFillColor(Color::rgb(1, 0, 0));
        context->fillRect({ 0, 0, 6, 6 });
        EXPECT_EQ(at(context->data(), context->bytesPerRow(), 2, 2), c.centre);
        EXPECT_EQ(at(context->data(), context->bytesPerRow(), 0, 0), kRed);
    }
    // save and restore bring the clip back.
    auto context = rgbaBitmap(4, 4);
    // Without the restore the fill would reach just the bottom-left pixel. The probe at (3, 0) is
    // the corner furthest from it.
    context->save();
    context->clipToRect({ 0, 0, 1, 1 });
    context->restore();
    context->setFillColor(Color::white());
    context->fillRect({ 0, 0, 4, 4 });
    EXPECT_EQ(at(context->data(), context->bytesPerRow(), 3, 0), kWhite);
}

TEST(GraphicsContextTest, StrokeUsesItsWidthAndColour)
{
    auto context = rgbaBitmap(8, 8);
    context->setStrokeColor(Color::rgb(0, 0, 1));
    context->setLineWidth(2);
    // The line is centred on the edge, one unit to each side. The square lies in the middle of the
    // 8 x 8 bitmap, so the probes hold whichever way y runs.
    context->strokeRect({ 2, 2, 4, 4 }); // covers 1..3 and 5..7 on each side
    EXPECT_EQ(at(context->data(), context->bytesPerRow(), 1, 1), kBlue);
    EXPECT_EQ(at(context->data(), context->bytesPerRow(), 6, 6), kBlue);
    EXPECT_EQ(at(context->data(), context->bytesPerRow(), 4, 4), kNone);
    EXPECT_EQ(at(context->data(), context->bytesPerRow(), 0, 0), kNone);
}

TEST(GraphicsContextTest, ShadowFallsAtItsOffsetAndSpreadsWithItsBlur)
{
    // The shape covers 5 to 10 and its shadow 10 to 15 in both directions. The probes pick the
    // shape at 7, the shadow alone at 13 and bare ground at 16.
    auto shadowed = [](double blur) {
        GraphicsContext::beginImageContext({ 20, 20 }, false, 1);
        GraphicsContext* c = GraphicsContext::current();
        c->setShadow({ 5, 5 }, blur, Color::black());
        c->setFillColor(Color::rgb(1, 0, 0));
        c->fillRect({ 5, 5, 5, 5 });
        auto image = GraphicsContext::imageFromCurrentImageContext();
        GraphicsContext::endImageContext();
        return image;
    };
    auto sharp = shadowed(0);
    EXPECT_EQ(at(*sharp, 7, 7), kRed) << "the shape over its shadow";
    EXPECT_EQ(at(*sharp, 13, 13), (RGBA { 0, 0, 0, 255 })) << "down and right in an image context";
    EXPECT_EQ(at(*sharp, 16, 16), kNone);
    auto soft = shadowed(4);
    EXPECT_EQ(at(*soft, 7, 7), kRed);
    // One pixel beyond the sharp shadow's edge at 15, so any alpha there comes from the blur. The
    // next probe is inside the shadow but beside its edge, where the blur takes some alpha away.
    EXPECT_GT(at(*soft, 16, 12)[3], 0) << "blur reaches past the edge";
    EXPECT_LT(at(*soft, 14, 10)[3], 255) << "and softens it";

    auto bitmap = rgbaBitmap(20, 20);
    bitmap->setShadow({ 5, 5 }, 0, Color::black());
    bitmap->fillRect({ 5, 5, 5, 5 });
    // With y upwards the shadow covers y 10 to 15, and memory row 7 of 20 is y = 12. Had the
    // offset gone down, the shadow would lie in the bottom rows and this pixel would be empty.
    EXPECT_EQ(at(bitmap->data(), bitmap->bytesPerRow(), 12, 7)[3], 255) << "up and right in a bitmap";
}

TEST(GraphicsContextTest, ShadowOfAHugeBlurSpreadsOverTheContextAndFinishes)
{
    // Regression: the kernel was sized by the blur alone (gigabytes for this one).
    for (double blur : { 1e9, std::numeric_limits<double>::infinity() }) {
        auto bitmap = rgbaBitmap(8, 8);
        bitmap->setShadow({ 0, 0 }, blur, Color::black());
        bitmap->fillRect({ 3, 3, 2, 2 });
        // The shape itself, drawn over the shadow in the default black, must come out whole
        // however large the blur is.
        EXPECT_EQ(at(bitmap->data(), bitmap->bytesPerRow(), 3, 3)[3], 255) << blur;
        EXPECT_EQ(at(bitmap->data(), bitmap->bytesPerRow(), 0, 0), kNone) << "spread too thin to show";
    }
}

TEST(GraphicsContextTest, GradientExtendsOnlyWhereAsked)
{
    const struct {
        unsigned options;
        bool before;
        bool after;
    } kCases[] = {
        { 0, false, false },
        { graphics::DrawsBeforeStartLocation, true, false },
        { graphics::DrawsAfterEndLocation, false, true },
        { graphics::DrawsBeforeStartLocation | graphics::DrawsAfterEndLocation, true, true },
    };
    // Two colours and no locations: the first stands at the start point and the second at the end.
    graphics::Gradient gradient { { Color::rgb(1, 0, 0), Color::rgb(0, 0, 1) }, {} };
    for (auto const& c : kCases) {
        GraphicsContext::beginImageContext({ 1, 12 }, false, 1);
        // The axis runs from y = 4 to y = 8 in a picture 12 high. Row 1 lies before it and row 10
        // after it. Row 6 is inside, where red and blue both show under every option.
        GraphicsContext::current()->drawLinearGradient(gradient, { 0, 4 }, { 0, 8 }, c.options);
        auto image = GraphicsContext::imageFromCurrentImageContext();
        GraphicsContext::endImageContext();
        EXPECT_EQ(at(*image, 0, 1), c.before ? kRed : kNone) << c.options;
        EXPECT_EQ(at(*image, 0, 10), c.after ? kBlue : kNone) << c.options;
        RGBA middle = at(*image, 0, 6);
        EXPECT_GT(middle[0], 60);
        EXPECT_GT(middle[2], 60);
    }
    // Locations place the stops: red until 0.5, then towards blue.
    graphics::Gradient placed { { Color::rgb(1, 0, 0), Color::rgb(1, 0, 0), Color::rgb(0, 0, 1) }, { 0, 0.5, 1 } };
    GraphicsContext::beginImageContext({ 1, 10 }, false, 1);
    // Row 3 has its centre at 0.35, before the stop at 0.5, so it is pure red. Row 9 is at 0.95,
    // nine tenths of the way from 0.5 to 1, so blue is near 230.
    GraphicsContext::current()->drawLinearGradient(placed, { 0, 0 }, { 0, 10 });
    auto image = GraphicsContext::imageFromCurrentImageContext();
    GraphicsContext::endImageContext();
    EXPECT_EQ(at(*image, 0, 3), kRed);
    EXPECT_GT(at(*image, 0, 9)[2], 200);
}

TEST(GraphicsContextTest, ColorBlendKeepsTheLuminosityBelow)
{
    auto context = rgbaBitmap(2, 1);
    context->setFillColor(Color::white(0.5));
    context->fillRect({ 0, 0, 2, 1 });
    context->setBlendMode(graphics::BlendMode::Color);
    context->setFillColor(Color::rgb(1, 0, 0));
    // Fills the left pixel alone; the right one keeps the grey, and the last check uses it to show
    // that the blend stayed within the rectangle.
    context->fillRect({ 0, 0, 1, 1 });
    RGBA tinted = at(context->data(), context->bytesPerRow(), 0, 0);
    EXPECT_GT(tinted[0], tinted[1]);
    EXPECT_EQ(tinted[1], tinted[2]);
    // The weighted sum is the luminosity, which must stay at the grey's 128. Red alone has 0.3, so
    // green and blue rise to about 73 while red is held at 255: 0.3 * 255 + 0.7 * 73 is about 128.
    EXPECT_NEAR(0.3 * tinted[0] + 0.59 * tinted[1] + 0.11 * tinted[2], 128, 3);
    EXPECT_EQ(at(context->data(), context->bytesPerRow(), 1, 0), kGrey);
}

TEST(GraphicsContextTest, ImageFromTheContextIsACopy)
{
    auto context = rgbaBitmap(2, 2);
    context->setFillColor(Color::white());
    context->fillRect({ 0, 0, 2, 2 });
    auto image = context->makeImage();
    // Clearing after the image was taken would empty the image too if both used the same memory.
    context->clearRect({ 0, 0, 2, 2 });
    EXPECT_EQ(at(*image, 0, 0), kWhite);
    EXPECT_EQ(at(context->data(), context->bytesPerRow(), 0, 0), kNone);
}

TEST(GraphicsContextTest, ImageContextsNestAndPushedContextsBecomeCurrent)
{
    auto bitmap = rgbaBitmap(1, 1);
    GraphicsContext::pushContext(*bitmap);
    EXPECT_EQ(GraphicsContext::current(), bitmap.get());
    // Beginning an image context puts it on the same stack as pushed ones. The stack is now
    // bitmap, outer and, after the next line, inner, and each end or pop uncovers the one beneath.
    // The returned pointers are borrowed: inner must not be used after its end.
    GraphicsContext* outer = GraphicsContext::beginImageContext({ 2, 2 }, true, 1);
    GraphicsContext* inner = GraphicsContext::beginImageContext({ 1, 1 }, false, 1);
    EXPECT_EQ(GraphicsContext::current(), inner);
    GraphicsContext::endImageContext();
    EXPECT_EQ(GraphicsContext::current(), outer);
    EXPECT_EQ(GraphicsContext::imageFromCurrentImageContext()->layout(), PixelLayout::BGRX) << "opaque";
    GraphicsContext::endImageContext();
    EXPECT_EQ(GraphicsContext::current(), bitmap.get());
    GraphicsContext::popContext();
    EXPECT_EQ(GraphicsContext::current(), nullptr);
}

TEST(GraphicsContextTest, ContextDestroyedWhilePushedIsNoLongerCurrent)
{
    // Regression: the thread's stack kept the freed context, and the next drawing used it.
    auto below = rgbaBitmap(1, 1);
    GraphicsContext::pushContext(*below);
    {
        auto gone = rgbaBitmap(1, 1);
        GraphicsContext::pushContext(*gone);
        // Pushed twice, so its destruction has to take out both entries. If one were left,
        // current() would return a dangling pointer.
        GraphicsContext::pushContext(*gone);
    }
    EXPECT_EQ(GraphicsContext::current(), below.get());
    // One pop empties the stack, which shows that no entry of the destroyed context was left below
    // or above.
    GraphicsContext::popContext();
    EXPECT_EQ(GraphicsContext::current(), nullptr);
}

TEST(GraphicsContextTest, HighQualityShrinkAveragesThePixels)
{
    // A 4 x 4 checkerboard of black and white shrunk to 2 x 2 turns mid grey.
    std::vector<std::uint8_t> grey(16);
    // Column plus row is odd for white: index 1 is column 1, row 0, so white, and index 5 is
    // column 1, row 1, so black.
    for (int i = 0; i < 16; ++i)
        grey[std::size_t(i)] = ((i % 4) + (i / 4)) % 2 ? 255 : 0;
    auto board = Image::copy(grey.data(), 4, 4, 4, PixelLayout::Gray);
    auto context = MUST(GraphicsContext::createBitmap(nullptr, 2, 2, 0, PixelLayout::Gray));
    // Set before drawing, as it governs the draws that follow. Each target pixel stands for a 2 x
    // 2 block of two black and two white pixels, averaging 127.5. Picking a single source pixel
    // would give 0 or 255, far outside the margin of 40.
    context->setInterpolationQuality(graphics::InterpolationQuality::High);
    context->drawImage(*board, { 0, 0, 2, 2 });
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(context->data()[i], 128, 40) << i;
}
