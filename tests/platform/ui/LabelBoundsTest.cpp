// A label draws its text only inside bounds it has: folded to no width or no height, it shows
// nothing, as the option buttons' folded items rely on.
#include <gtest/gtest.h>

#include "platform/ui/Label.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Window.h"
#include "tests/platform/ui/PixelProbe.h"
#include "tests/support/TestSupport.h"

namespace {

using testing_support::ui::pixelAt;

// Renders a white label on a black window and counts the bright pixels, once with a normal frame,
// once without width and once without height. The frame is the one thing that differs between the
// cases, so it decides whether text shows.
class LabelBoundsTest : public testing_support::AppTest { };

TEST_F(LabelBoundsTest, ALabelWithoutWidthOrHeightDrawsNothing)
{
    struct Case {
        geometry::Rect frame;
        bool drawn;
    };
    // The frame without width sits at x = 70, the middle of the first one (40 to 100), where
    // centred text would spill to both sides if it were drawn.
    for (auto const& [frame, drawn] :
        { Case { { 40, 10, 60, 20 }, true }, Case { { 70, 10, 0, 20 }, false }, Case { { 40, 10, 60, 0 }, false } }) {
        auto window = ui::Window::create({ 0, 0, 140, 40 });
        window->setBackgroundColor(graphics::Color::black());
        auto label = ui::Label::create(frame);
        label->setText("WWWW");
        label->setFont("TrebuchetMS-Bold", 18);
        label->setTextColor(graphics::Color::white());
        // A clear background leaves the glyphs as the label's only source of bright pixels.
        label->setBackgroundColor(graphics::Color::clear());
        label->setTextAlignment(graphics::TextAlignment::Center);
        window->addSubview(label);
        auto image = ui::Renderer::render(*window, 1);
        ASSERT_TRUE(image);
        int lit = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 140; ++x)
                lit += pixelAt(*image, x, y, 1).r > 128;
        EXPECT_EQ(lit > 10, drawn) << frame.x() << ", " << frame.y() << ", " << frame.width() << " x " << frame.height() << ": "
                                   << lit << " lit pixels";
    }
}

} // namespace
