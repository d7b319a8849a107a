// Web views on static HTML: the runs a fragment gives (weights, sizes, colours, breaks, the
// span's style), markup that is broken or not shown, did-finish, and the drawn text.
#include "platform/ui/WebView.h"

#include <gtest/gtest.h>

#include "platform/ui/Renderer.h"
#include "tests/platform/ui/PixelProbe.h"
#include "tests/support/TestSupport.h"

namespace {

using ui::parseHTMLText;

TEST(WebViewTextTest, BoldBigAndBreaksInsideASpanWithItsStyle)
{
    // A new run starts where the style changes, not at each tag: the bold title, the plain text
    // with its breaks, the bold "code:" and the plain rest make four.
    auto runs = parseHTMLText("<span style=\"font-family:Trebuchet,Arial,Helvetica; font-size:14px; color:#eeeeee;\">"
                              "<b><big><big>Quillo</big></big></b> 1.0<br><br><b>code:</b> A. Person</span>");
    // An assertion, because the lines below index the runs and would read past the end if there
    // were fewer.
    ASSERT_EQ(runs.size(), 4u);
    EXPECT_EQ(runs[0].text, "Quillo");
    EXPECT_TRUE(runs[0].bold);
    // Each nested big multiplies the size by 1.2, so two of them make 14 into 20.16.
    EXPECT_DOUBLE_EQ(runs[0].size, 14 * 1.2 * 1.2);
    // The first family of the list is used, under the name the font is known by here and not the
    // one written in the style.
    EXPECT_EQ(runs[0].fontName, "TrebuchetMS");
    EXPECT_EQ(runs[0].color, graphics::Color::rgb(0xee / 255.0, 0xee / 255.0, 0xee / 255.0));
    // The two breaks become two newlines in the run they interrupt, and the space after the
    // closing bold tag is kept because it separates words.
    EXPECT_EQ(runs[1].text, " 1.0\n\n");
    EXPECT_FALSE(runs[1].bold);
    EXPECT_DOUBLE_EQ(runs[1].size, 14);
    EXPECT_EQ(runs[2].text, "code:");
    EXPECT_TRUE(runs[2].bold);
    EXPECT_EQ(runs[3].text, " A. Person");
}

TEST(WebViewTextTest, MarkupOfEveryKindGivesTheTextABrowserShows)
{
    // Runs of white space shrink to one space and vanish at the ends and round a break. Paragraphs
    // are parted by an empty line and divs by a single newline. The contents of script, style and
    // title give no text, and tags left open still style what follows.
    const struct {
        char const* html;
        char const* text;
    } kCases[] = {
        { "  two\n\n   words  ", "two words" },
        { "<p>one</p><p>two</p>", "one\n\ntwo" },
        { "<div>a</div><div>b</div>", "a\nb" },
        { "a<script>alert(1)</script><style>p{}</style>b", "ab" },
        { "<b>unclosed <i>tags", "unclosed tags" },
        { "x &amp; y &lt;z&gt;", "x & y <z>" },
        { "line<br/>next <br> last", "line\nnext\nlast" },
        { "", "" },
        { "<html><head><title>T</title></head><body>body</body></html>", "body" },
    };
    for (auto const& c : kCases) {
        std::string text;
        // The runs are joined because only the text matters here; a case with several styles may
        // come back in several pieces.
        for (auto const& run : parseHTMLText(c.html))
            text += run.text;
        EXPECT_EQ(text, c.text) << c.html;
    }
}

TEST(WebViewTextTest, SizesAndColoursOfTheStyleAttributeAndFontTags)
{
    // The defaults are 16 points, black and not bold, and relative sizes start from there: 2em is
    // 32, 50% is 8 and small is 16 / 1.2. A size that cannot be read leaves 16 in place without
    // spoiling the colour and weight declared after it.
    const struct {
        char const* html;
        double size;
        graphics::Color color;
        bool bold;
    } kCases[] = {
        { "<span style='font-size:20px'>t</span>", 20, graphics::Color::black(), false },
        { "<span style='font-size:2em'>t</span>", 32, graphics::Color::black(), false },
        { "<span style='font-size:50%; color: #f00'>t</span>", 8, graphics::Color::rgb(1, 0, 0), false },
        { "<span style='font-size:nonsense; color:rgb(0, 255, 0); font-weight:bold'>t</span>", 16, graphics::Color::rgb(0, 1, 0),
            true },
        { "<font size=5 color=white>t</font>", 24, graphics::Color::rgb(1, 1, 1), false },
        { "<h1>t</h1>", 32, graphics::Color::black(), true },
        { "<small>t</small>", 16 / 1.2, graphics::Color::black(), false },
    };
    for (auto const& c : kCases) {
        auto runs = parseHTMLText(c.html);
        // Guards runs[0] below. A failure here ends the whole test, so later cases are not tried.
        ASSERT_EQ(runs.size(), 1u) << c.html;
        EXPECT_DOUBLE_EQ(runs[0].size, c.size) << c.html;
        EXPECT_EQ(runs[0].color, c.color) << c.html;
        EXPECT_EQ(runs[0].bold, c.bold) << c.html;
    }
}

// Counts the calls, so the test can tell a load that finished once from one that reported twice or
// not at all.
struct Finished : ui::WebViewDelegate {
    int count = 0;
    void webViewDidFinishLoad(ui::WebView&) override { ++count; }
};

using WebViewTest = testing_support::AppTest;

TEST_F(WebViewTest, LoadsOnTheNextTurnAndDrawsItsTextInTheSpansColour)
{
    auto root = ui::View::create({ 0, 0, 304, 220 });
    root->setBackgroundColor(graphics::Color::white(0.31));
    auto web = ui::WebView::create({ 10, 0, 284, 192 });
    // Together with the clear background this lets the root's grey show through the web view
    // wherever no text is drawn.
    web->setOpaque(false);
    web->setBackgroundColor(graphics::Color::clear());
    Finished finished;
    web->setDelegate(&finished);
    root->addSubview(web);
    web->loadHTMLString("<span style=\"font-family:Trebuchet,Arial,Helvetica; font-size:14px; color:#eeeeee;\">"
                        "<b><big><big>Quillo</big></big></b> version 1.0<br><br><b>code:</b> the Quillo team<br>"
                        "<b>graphics:</b> the Quillo team<br><b>texts, technical support:</b> the Quillo team<br>"
                        "contact: support@quillo.example<br><br><b>&copy; 2026 Quillo</b></span>",
        "/bundle");
    EXPECT_EQ(web->baseURL(), "/bundle");
    // The load has only been queued: the delegate hears nothing from inside loadHTMLString, and
    // the text is ready once the loop has turned.
    EXPECT_TRUE(web->isLoading());
    EXPECT_EQ(finished.count, 0);
    mainLoop.advance(0);
    EXPECT_EQ(finished.count, 1);
    EXPECT_FALSE(web->isLoading());
    // The contact line ends in two breaks, hence the two newlines.
    EXPECT_NE(web->text().find("contact: support@quillo.example\n\n"), std::string::npos);
    EXPECT_GT(web->contentHeight(), 100);
    // The text must fit the view's height of 192.
    EXPECT_LT(web->contentHeight(), 192);

    auto image = ui::Renderer::render(*root, 2.0);
    ASSERT_TRUE(image);
    ASSERT_TRUE(ui::Renderer::renderToPNG(*root, testing_support::testOutputDirectory() + "/WebView.png", { 2.0 }).has_value());
    // Some pixels of the title are the span's near-white; nothing is drawn below the text.
    int light = 0;
    // Steps of half a point visit each pixel once at scale 2, over the area where the title lies.
    // The colour 0xee is 238 / 255, about 0.93. Smoothed edges blend with the grey, so a count
    // above 20 is asked for and not an exact number.
    for (double x = 18; x < 100; x += 0.5)
        for (double y = 8; y < 30; y += 0.5)
            light += testing_support::ui::isColor(testing_support::ui::pixelAt(*image, x, y, 2), 0.93, 0.93, 0.93, 6);
    EXPECT_GT(light, 20);
    // The point (150, 210) is below the web view's bottom edge at 192 but inside the root's height
    // of 220, so it must show the root's own grey.
    EXPECT_TRUE(testing_support::ui::isColor(testing_support::ui::pixelAt(*image, 150, 210, 2), 0.31, 0.31, 0.31));
}

} // namespace
