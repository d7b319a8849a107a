// Sliders: clamping, tracking only from the thumb, and when value changed goes out.
#include "platform/ui/Slider.h"

#include <cmath>

#include <gtest/gtest.h>

#include "platform/ui/Window.h"
#include "tests/support/TestSupport.h"

namespace {

using ui::Slider;
namespace ControlEvent = ui::ControlEvent;

class SliderTest : public ::testing::Test {
protected:
    SliderTest()
    {
        // 223 wide: the default 23-point thumb travels 200 points, from x 0 to x 200.
        slider = Slider::create({ 0, 100, 223, 40 });
        window->addSubview(slider);
        slider->addTarget(
            this, "valueChanged", [this](ui::Control&, ui::Event const*) { values.push_back(slider->value()); },
            ControlEvent::ValueChanged);
    }
    testing_support::VirtualLoop mainLoop;
    std::shared_ptr<ui::Window> window = ui::Window::create({ 0, 0, 320, 480 });
    std::shared_ptr<Slider> slider;
    std::vector<double> values;
};

TEST_F(SliderTest, SetValuesAreClamped)
{
    const struct {
        double set, expected;
    } kCases[] = { { 0.5, 0.5 }, { -1, 0 }, { 0, 0 }, { 1, 1 }, { 1.01, 1 }, { 7, 1 }, { std::nan(""), 0 } };
    for (auto const& c : kCases) {
        slider->setValue(c.set, false);
        EXPECT_EQ(slider->value(), c.expected) << c.set;
    }
    slider->setMinimumValue(2);
    EXPECT_EQ(slider->value(), 2); // clamped into the new range
    EXPECT_EQ(slider->maximumValue(), 2);
    EXPECT_TRUE(values.empty()); // setting from code sends nothing
}

TEST_F(SliderTest, TrackingStartsOnlyOnTheThumb)
{
    slider->setValue(0);
    window->drag({ 150, 120 }, { 200, 120 }); // beside the thumb
    EXPECT_EQ(slider->value(), 0);
    EXPECT_TRUE(values.empty());
    window->drag({ 11, 120 }, { 111, 120 }, 2); // on the thumb (centre 11.5)
    EXPECT_NEAR(slider->value(), 0.5, 0.01);
    EXPECT_EQ(values.size(), 2u); // continuous: once per move that changed the value
}

TEST_F(SliderTest, NonContinuousSendsOnceAtTheEndWhenChanged)
{
    slider->setContinuous(false);
    window->drag({ 11, 120 }, { 400, 120 }, 5);
    EXPECT_EQ(slider->value(), 1); // dragged past the end: clamped
    EXPECT_EQ(values, (std::vector<double> { 1 }));
    values.clear();
    auto touch = window->touchDown({ 211, 120 }); // the thumb, now at the end
    window->touchUp(touch);
    EXPECT_TRUE(values.empty()); // no change, no event
}

TEST_F(SliderTest, ThumbFollowsTheCurrentThumbImageSize)
{
    EXPECT_EQ(slider->thumbRectForValue(0.5), (geometry::Rect { 100, 8.5, 23, 23 }));
    EXPECT_EQ(slider->thumbRectForValue(1), (geometry::Rect { 200, 8.5, 23, 23 }));
}

} // namespace
