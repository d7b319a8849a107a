// The seeking slider: the value jumps to the touch through the window, and the three touch events
// go out in order with the value already set; value changed never does.
#include "kit/UIVideoSlider.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "platform/ui/Window.h"
#include "tests/support/TestSupport.h"

namespace {

namespace ControlEvent = ui::ControlEvent;
using kit::UIVideoSlider;

struct Sent {
    std::string event;
    double value;
    bool operator==(Sent const&) const = default;
};
std::ostream& operator<<(std::ostream& out, Sent const& sent) { return out << sent.event << "@" << sent.value; }

class UIVideoSliderTest : public testing_support::AppTest {
protected:
    UIVideoSliderTest()
    {
        window->addSubview(slider);
        const std::pair<char const*, ui::ControlEvents> kEvents[] = {
            { "down", ControlEvent::TouchDown },
            { "drag", ControlEvent::TouchDragInside },
            { "up", ControlEvent::TouchUpInside },
            { "upOutside", ControlEvent::TouchUpOutside },
            { "dragOutside", ControlEvent::TouchDragOutside },
            { "changed", ControlEvent::ValueChanged },
        };
        for (auto const& [name, event] : kEvents) {
            std::string label = name;
            slider->addTarget(
                this, label,
                [this, label](ui::Control&, ui::Event const*) {
                    sent.push_back({ label, slider->value() });
                },
                event);
        }
    }
    // The slider is 200 points wide, 60 points from the window's left edge.
    static constexpr double kLeft = 60;
    static constexpr double kMidY = 120;
    std::shared_ptr<ui::Window> window = ui::Window::create({ 0, 0, 320, 480 });
    std::shared_ptr<UIVideoSlider> slider = UIVideoSlider::create({ kLeft, 100, 200, 40 });
    std::vector<Sent> sent;
};

TEST_F(UIVideoSliderTest, TouchDownDragAndLiftSendTheirEventsWithTheValueSet)
{
    auto touch = window->touchDown({ kLeft + 50, kMidY });
    EXPECT_EQ(slider->value(), 0.25);
    window->touchMove(touch, { kLeft + 150, kMidY });
    EXPECT_EQ(slider->value(), 0.75);
    window->touchUp(touch);
    EXPECT_EQ(sent, (std::vector<Sent> { { "down", 0.25 }, { "drag", 0.75 }, { "up", 0.75 } }));
}

TEST_F(UIVideoSliderTest, ValueFollowsTheTouchAcrossTheWholeWidthAndRange)
{
    const struct {
        double minimum, maximum, x, value;
    } kCases[] = {
        { 0, 1, 0, 0 }, { 0, 1, 100, 0.5 }, { 0, 1, 200, 1 }, { 0, 1, 250, 1 }, // past the right end: limited
        { 0, 1, -20, 0 },                                                       // left of the slider, still its touch: limited
        { 10, 30, 50, 15 },                                                     // the range scales the share
        { -1, 1, 150, 0.5 }, { 2, 2, 120, 2 },                                  // an empty range stays put
    };
    for (auto const& c : kCases) {
        slider->setMinimumValue(c.minimum);
        slider->setMaximumValue(c.maximum);
        slider->setMinimumValue(c.minimum);
        slider->setValue(c.maximum == c.minimum ? c.minimum : c.maximum, false); // a wrong start
        auto touch = window->touchDown({ kLeft + std::clamp(c.x, 0.0, 199.0), kMidY });
        window->touchMove(touch, { kLeft + c.x, kMidY });
        EXPECT_DOUBLE_EQ(slider->value(), c.value) << c.minimum << ".." << c.maximum << " at " << c.x;
        window->touchUp(touch);
    }
}

TEST_F(UIVideoSliderTest, DraggingTheThumbSendsNoValueChanged)
{
    slider->setContinuous(true);
    // Start on the thumb (value 0: the thumb's left edge at 0) and drag far outside.
    auto touch = window->touchDown({ kLeft + 5, kMidY });
    window->touchMove(touch, { kLeft + 100, kMidY });
    window->touchMove(touch, { kLeft + 100, kMidY + 300 });
    window->touchUp(touch);
    EXPECT_EQ(sent, (std::vector<Sent> { { "down", 0.025 }, { "drag", 0.5 }, { "drag", 0.5 }, { "up", 0.5 } }));
}

TEST_F(UIVideoSliderTest, DisabledSliderNeitherMovesNorSends)
{
    slider->setEnabled(false);
    slider->setValue(0.5);
    window->tap({ kLeft + 10, kMidY });
    EXPECT_EQ(slider->value(), 0.5);
    EXPECT_TRUE(sent.empty());
}

} // namespace
