// Switches: taps and slides, what value changed reports, the animated knob and the look.
#include "platform/ui/Switch.h"

#include <gtest/gtest.h>

#include "platform/foundation/Files.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Window.h"
#include "tests/platform/ui/PixelProbe.h"
#include "tests/support/TestSupport.h"

namespace {

namespace ControlEvent = ui::ControlEvent;

// Drives one switch with taps, slides and calls from code, and compares its state with the values
// its target collected. The target reads the state while the event is being delivered, so each
// recorded value also shows that the state had changed by then. Animation is checked by advancing
// the virtual loop, and the look by rendering two further switches to an image and probing single
// pixels.
class SwitchTest : public testing_support::AppTest {
protected:
    SwitchTest()
    {
        toggle = ui::Switch::create({ 100, 100, 80, 31 });
        window->addSubview(toggle);
        toggle->addTarget(
            this, "switchAction:", [this](ui::Control&, ui::Event const*) { values.push_back(toggle->isOn()); },
            ControlEvent::ValueChanged);
    }
    std::shared_ptr<ui::Window> window = ui::Window::create({ 0, 0, 320, 480 });
    std::shared_ptr<ui::Switch> toggle;
    std::vector<bool> values;
};

TEST_F(SwitchTest, KeepsThePlatformSizeAtTheFramesOrigin)
{
    toggle->layoutIfNeeded();
    // The asked size of 80 by 31 is replaced by 79 by 27, while the origin is kept.
    EXPECT_EQ(toggle->frame(), (geometry::Rect { 100, 100, 79, 27 }));
    EXPECT_FALSE(toggle->isOn());
}

TEST_F(SwitchTest, ATapTogglesAndReportsEachChange)
{
    window->tap({ 120, 110 });
    EXPECT_TRUE(toggle->isOn());
    // The second tap lands on the other half of the switch; a tap flips the state wherever it
    // falls.
    window->tap({ 160, 110 });
    EXPECT_FALSE(toggle->isOn());
    EXPECT_EQ(values, (std::vector<bool> { true, false }));
}

TEST_F(SwitchTest, ASlideFollowsTheSideTheKnobIsNearerAtTheLift)
{
    // The rows depend on their order, since each slide starts from the state the row before left.
    // The knob travels 52 points, so the middle is at 26: sliding back by 10 from on stays on, and
    // sliding 15 from off stays off.
    const struct {
        double from, to;
        bool on;
        std::size_t reports;
    } kCases[] = {
        { 110, 170, true, 1 },                          // off to on
        { 170, 160, true, 0 },                          // a short way back stays on: nothing to report
        { 170, 110, false, 1 }, { 110, 125, false, 0 }, // not past the middle
        { 110, 300, true, 1 },                          // far beyond the switch: the knob stops at the end
    };
    for (auto const& c : kCases) {
        // Only the reports are cleared between rows; the switch itself is not reset.
        values.clear();
        window->drag({ c.from, 110 }, { c.to, 110 }, 5);
        EXPECT_EQ(toggle->isOn(), c.on) << c.from << " to " << c.to;
        EXPECT_EQ(values.size(), c.reports) << c.from << " to " << c.to;
    }
}

TEST_F(SwitchTest, SetOnFromCodeSendsNothingAndAnimatesTheKnobOnTheClock)
{
    toggle->setOn(true, true);
    EXPECT_TRUE(toggle->isOn());
    EXPECT_TRUE(values.empty());
    // Reads the position shown at this moment of the animation, not the final one, from the view
    // that carries the knob.
    auto strip = [&] { return toggle->knob().superview()->layer().presentationPosition().x; };
    // The strip's position runs from 13.5 when off to 65.5 when on, the knob's 52 points of
    // travel.
    double start = -52 + 131 / 2.0, end = 131 / 2.0;
    // The state is on at once, but after 0.1 seconds the strip is still under way; at 0.3 seconds
    // it has arrived.
    mainLoop.advance(0.1);
    EXPECT_GT(strip(), start);
    EXPECT_LT(strip(), end);
    mainLoop.advance(0.2);
    EXPECT_DOUBLE_EQ(strip(), end);
    EXPECT_DOUBLE_EQ(toggle->knobX(), 52);
}

TEST_F(SwitchTest, ADisabledSwitchIgnoresTouchesAndShowsItsAlpha)
{
    toggle->setEnabled(false);
    window->tap({ 120, 110 });
    // The same slide turns an enabled switch on, as the first row of the slide cases shows.
    window->drag({ 110, 110 }, { 170, 110 });
    EXPECT_FALSE(toggle->isOn());
    EXPECT_TRUE(values.empty());
    toggle->setEnabled(true);
    toggle->setAlpha(0.3);
    EXPECT_DOUBLE_EQ(toggle->alpha(), 0.3);
}

TEST_F(SwitchTest, DrawsBlueOnAndGreyOff)
{
    // The empty sizes do not matter, because the switch sets its own; the probes below count on a
    // width of 79.
    auto off = ui::Switch::create({ 20, 20, 0, 0 });
    auto on = ui::Switch::create({ 20, 60, 0, 0 });
    on->setOn(true);
    auto root = ui::View::create({ 0, 0, 120, 100 });
    root->setBackgroundColor(graphics::Color::white(0.31));
    root->addSubview(off);
    root->addSubview(on);
    auto image = ui::Renderer::render(*root, 2.0);
    ASSERT_TRUE(image);
    using testing_support::ui::isColor;
    // Takes points in the root view; the last argument matches the scale of 2 used for rendering.
    auto pixel = [&](double x, double y) { return testing_support::ui::pixelAt(*image, x, y, 2); };
    EXPECT_TRUE(isColor(pixel(20 + 8, 60 + 5), 0.0, 0.5, 0.96)) << pixel(20 + 8, 60 + 5); // the ON side, above its text
    EXPECT_TRUE(isColor(pixel(20 + 79 - 8, 20 + 5), 0.93, 0.93, 0.93)) << pixel(20 + 79 - 8, 20 + 5);
    // The knob's centre is 13 points in from its left edge, so it is at x 85 when on, after 52
    // points of travel, and at x 33 when off.
    EXPECT_TRUE(isColor(pixel(20 + 52 + 13, 60 + 13), 0.98, 0.98, 0.98)) << pixel(20 + 52 + 13, 60 + 13); // the knob
    EXPECT_TRUE(isColor(pixel(20 + 13, 20 + 13), 0.98, 0.98, 0.98)) << pixel(20 + 13, 20 + 13);
    ASSERT_TRUE(ui::Renderer::renderToPNG(*root, testing_support::testOutputDirectory() + "/Switch.png", { 2.0 }).has_value());
}

} // namespace
