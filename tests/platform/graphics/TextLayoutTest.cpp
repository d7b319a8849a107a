// Text measurement pinned to the bundled faces, line breaking and truncation, and drawing into
// a cairo image checked by pixel probes.
#include "platform/graphics/TextLayout.h"

#include <algorithm>
#include <cmath>
#include <thread>
#include <vector>

#include <cairo.h>
#include <gtest/gtest.h>

using geometry::Size;
using graphics::Font;
using graphics::LineBreakMode;
using graphics::TextLayout;

namespace {

Font font(std::string_view name, double size) { return *Font::fontWithName(name, size); }

constexpr char const* kSentence = "Processing your picture, please wait";

// The bounding box of dark pixels, or of red ones with channel 2.
struct Ink {
    int minX = INT32_MAX, minY = INT32_MAX, maxX = -1, maxY = -1;
    bool any() const { return maxX >= 0; }
};

Ink inkOf(cairo_surface_t* surface, int channel = -1)
{
    cairo_surface_flush(surface);
    auto const* data = cairo_image_surface_get_data(surface);
    int stride = cairo_image_surface_get_stride(surface);
    Ink ink;
    for (int y = 0; y < cairo_image_surface_get_height(surface); ++y) {
        for (int x = 0; x < cairo_image_surface_get_width(surface); ++x) {
            auto const* p = data + y * stride + x * 4; // B, G, R, A
            bool inked = channel < 0 ? std::max({ p[0], p[1], p[2] }) < 128 : (p[2] > 160 && p[1] < 100);
            if (inked) {
                ink.minX = std::min(ink.minX, x);
                ink.minY = std::min(ink.minY, y);
                ink.maxX = std::max(ink.maxX, x);
                ink.maxY = std::max(ink.maxY, y);
            }
        }
    }
    return ink;
}

struct Canvas {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 300, 120);
    cairo_t* cr = cairo_create(surface);
    Canvas()
    {
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
    }
    ~Canvas()
    {
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
};

} // namespace

// First in the file, so the faces are still to be set up: text measured and drawn from other
// threads while the helper sets them up waits for it and comes out as pinned, and asking again
// starts nothing new.
TEST(TextLayoutTest, TextUsedWhileTheFacesArePreparedIsTheSame)
{
    graphics::prepareText();
    std::vector<std::thread> others;
    std::vector<Size> sizes(3);
    for (int i = 0; i < 3; ++i)
        others.emplace_back([&sizes, i] {
            graphics::prepareText();
            sizes[std::size_t(i)] = graphics::sizeWithFont("Hello, World", font("TrebuchetMS-Bold", 20));
        });
    Canvas canvas;
    TextLayout("Hello", font("Helvetica", 20)).drawAtPoint(canvas.cr, { 10, 10 }, graphics::Color::black());
    for (auto& t : others)
        t.join();
    for (auto const& size : sizes)
        EXPECT_EQ(size, (Size { 139, 24 }));
    EXPECT_TRUE(inkOf(canvas.surface).any());
}

TEST(TextLayoutTest, SingleLineSizesArePinned)
{
    const struct {
        std::string_view font;
        double size;
        std::string_view text;
        Size expected;
    } kCases[] = {
        { "TrebuchetMS", 20, "Hello, World", { 121, 24 } }, { "TrebuchetMS-Bold", 20, "Hello, World", { 139, 24 } },
        { "Arial-BoldMT", 20, "Hello, World", { 117, 23 } }, { "Helvetica", 20, "Hello, World", { 109, 23 } },
        { "Helvetica", 20, "", { 0, 23 } }, // an empty text is one empty line
    };
    for (auto const& c : kCases) {
        EXPECT_EQ(graphics::sizeWithFont(c.text, font(c.font, c.size)), c.expected) << c.font << " " << c.text;
        // The same every time, and whole points.
        EXPECT_EQ(graphics::sizeWithFont(c.text, font(c.font, c.size)), c.expected);
    }
    // Twice the size is twice as wide, to the rounding: no hinting.
    auto small = TextLayout("Hello, World", font("Helvetica", 10)).size();
    auto large = TextLayout("Hello, World", font("Helvetica", 20)).size();
    EXPECT_NEAR(large.width, 2 * small.width, 1.0);
}

TEST(TextLayoutTest, WrappingBreaksAtWordsAndKeepsWholeLines)
{
    const struct {
        Size constraint;
        LineBreakMode mode;
        std::vector<std::string> lines;
        bool truncated;
    } kCases[] = {
        { { 120, 1000 }, LineBreakMode::WordWrap, { "Processing ", "your ", "picture, ", "please wait" }, false },
        { { 120, 45 }, LineBreakMode::WordWrap, { "Processing ", "your " }, true }, // two lines fit
        { { 120, 5 }, LineBreakMode::WordWrap, { "Processing " }, true },           // at least one line
        { { 1000, 1000 }, LineBreakMode::WordWrap, { kSentence }, false },
        { { 120, 1000 }, LineBreakMode::Clip, { "Processing ", "your ", "picture, ", "please wait" }, false },
        { { 60, 1000 }, LineBreakMode::CharacterWrap, {}, false }, // checked below
    };
    auto trebuchet = font("TrebuchetMS-Bold", 17);
    for (auto const& c : kCases) {
        TextLayout layout(kSentence, trebuchet, c.constraint, c.mode);
        auto size = layout.size();
        EXPECT_LE(size.width, c.constraint.width);
        if (!c.lines.empty()) {
            EXPECT_EQ(layout.lines(), c.lines) << c.constraint.width << "x" << c.constraint.height;
            EXPECT_EQ(layout.isTruncated(), c.truncated) << c.constraint.height;
            EXPECT_EQ(size.height, std::ceil(c.lines.size() * trebuchet.lineHeight() - 1e-6)) << c.constraint.height;
        }
    }
    // Character wrapping fills lines regardless of words; joined, the lines are the text.
    auto lines = TextLayout(kSentence, trebuchet, { 60, 1000 }, LineBreakMode::CharacterWrap).lines();
    std::string joined;
    for (auto const& line : lines)
        joined += line;
    EXPECT_EQ(joined, kSentence);
    EXPECT_GT(lines.size(), 4u);
    // A word wider than the line breaks inside under word wrap, but not under clip.
    auto narrow = TextLayout("Supercalifragilistic", trebuchet, { 40, 1000 }, LineBreakMode::WordWrap);
    EXPECT_GT(narrow.lines().size(), 1u);
    auto clipped = TextLayout("Supercalifragilistic", trebuchet, { 40, 1000 }, LineBreakMode::Clip);
    EXPECT_EQ(clipped.lines().size(), 1u);
    EXPECT_EQ(clipped.size().width, 40);
}

TEST(TextLayoutTest, TruncationAddsAnEllipsis)
{
    auto helvetica = font("Helvetica", 17);
    auto full = graphics::sizeWithFont(kSentence, helvetica);
    const struct {
        LineBreakMode mode;
        Size constraint;
        bool truncated;
    } kCases[] = {
        { LineBreakMode::TailTruncation, { 120, 20 }, true }, { LineBreakMode::MiddleTruncation, { 120, 20 }, true },
        { LineBreakMode::HeadTruncation, { 120, 20 }, true },
        { LineBreakMode::TailTruncation, { 120, 45 }, true }, // wraps to two lines, the second ends in "..."
        { LineBreakMode::TailTruncation, { 1000, 20 }, false },
        { LineBreakMode::MiddleTruncation, { 120, 1000 }, false }, // wraps, nothing left out
    };
    for (auto const& c : kCases) {
        TextLayout layout(kSentence, helvetica, c.constraint, c.mode);
        auto size = layout.size();
        EXPECT_EQ(layout.isTruncated(), c.truncated) << static_cast<int>(c.mode) << " " << c.constraint.height;
        EXPECT_LE(size.width, c.constraint.width);
        EXPECT_LE(size.height, std::max(c.constraint.height, std::ceil(helvetica.lineHeight())));
        if (c.truncated && c.constraint.height < 2 * helvetica.lineHeight()) {
            EXPECT_EQ(size.height, std::ceil(helvetica.lineHeight()));
        }
    }
    EXPECT_EQ(graphics::sizeWithFont(kSentence, helvetica, { 1000, 20 }, LineBreakMode::TailTruncation), full);
}

TEST(TextLayoutTest, DrawsWithinTheMeasuredBox)
{
    Canvas canvas;
    auto helvetica = font("Arial-BoldMT", 20);
    TextLayout layout("Hello", helvetica);
    auto size = layout.size();
    layout.drawAtPoint(canvas.cr, { 10, 20 }, graphics::Color::black());
    auto ink = inkOf(canvas.surface);
    ASSERT_TRUE(ink.any());
    EXPECT_GE(ink.minX, 10);
    EXPECT_GE(ink.minY, 20);
    EXPECT_LE(ink.maxX, 10 + size.width);
    EXPECT_LE(ink.maxY, 20 + size.height);
    EXPECT_GT(ink.maxX - ink.minX, size.width / 2); // the whole word, not one letter
}

TEST(TextLayoutTest, AlignmentAndShadowInARect)
{
    auto helvetica = font("Helvetica", 20);
    auto width = graphics::sizeWithFont("Hi", helvetica).width;
    const struct {
        graphics::TextAlignment alignment;
        double expectedLeft; // where the text's box starts inside a 200-wide rect at x 50
    } kCases[] = {
        { graphics::TextAlignment::Left, 50 },
        { graphics::TextAlignment::Center, 50 + (200 - width) / 2 },
        { graphics::TextAlignment::Right, 250 - width },
    };
    for (auto const& c : kCases) {
        Canvas canvas;
        TextLayout layout("Hi", helvetica, { 200, 40 }, LineBreakMode::TailTruncation);
        layout.setAlignment(c.alignment);
        layout.drawInRect(canvas.cr, { 50, 10, 200, 40 }, graphics::Color::black());
        auto ink = inkOf(canvas.surface);
        ASSERT_TRUE(ink.any());
        EXPECT_NEAR(ink.minX, c.expectedLeft, 3) << static_cast<int>(c.alignment);
        EXPECT_LE(ink.maxX, c.expectedLeft + width + 1);
    }

    Canvas canvas;
    TextLayout layout("Hi", helvetica);
    layout.drawAtPoint(canvas.cr, { 10, 10 }, graphics::Color::black(),
        graphics::TextShadow { graphics::Color::rgb(1, 0, 0), { 4, 3 } });
    auto text = inkOf(canvas.surface);
    auto shadow = inkOf(canvas.surface, 2);
    ASSERT_TRUE(text.any());
    ASSERT_TRUE(shadow.any());
    EXPECT_NEAR(shadow.maxX - text.maxX, 4, 1);
    EXPECT_NEAR(shadow.maxY - text.maxY, 3, 1);
}
