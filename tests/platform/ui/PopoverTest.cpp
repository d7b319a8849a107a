// Popovers: placement against a rect, touches outside (the delegate asked and told), touches on
// the content, dismissal from code, and the drawn frame.
#include "platform/ui/Popover.h"

#include <gtest/gtest.h>

#include "platform/ui/Button.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Window.h"
#include "tests/platform/ui/PixelProbe.h"
#include "tests/support/TestSupport.h"

namespace {

// Counts the question and the notice separately, so a test can tell a refused dismissal (asked,
// not told) from one that went through. Setting allow chooses the answer.
struct Delegate : ui::PopoverControllerDelegate {
    bool allow = true;
    int asked = 0, told = 0;
    bool popoverControllerShouldDismissPopover(ui::PopoverController&) override
    {
        ++asked;
        return allow;
    }
    void popoverControllerDidDismissPopover(ui::PopoverController&) override { ++told; }
};

class PopoverTest : public testing_support::AppTest {
protected:
    PopoverTest()
    {
        window->setBackgroundColor(graphics::Color::rgb(0.2, 0.4, 0.6));
        // Ends at y 420 in a window 480 high. Of the 60 points below, 10 are kept free at the
        // edge, which leaves the 50 that the first test speaks of, too few for 150 points of
        // content.
        anchor = ui::View::create({ 20, 380, 60, 40 });
        window->addSubview(anchor);
        content->view()->setBackgroundColor(graphics::Color::white(0.31));
        button = ui::Button::create(ui::ButtonType::Custom, { 10, 10, 100, 40 });
        button->addTarget(
            this, "press", [this](ui::Control&, ui::Event const*) { ++presses; }, ui::ControlEvent::TouchUpInside);
        content->view()->addSubview(button);
        popover->setPopoverContentSize({ 200, 150 });
        popover->setDelegate(&delegate);
    }
    std::shared_ptr<ui::Window> window = ui::Window::create({ 0, 0, 320, 480 });
    std::shared_ptr<ui::View> anchor;
    // Has to stay above the popover, which is created around it.
    std::shared_ptr<ui::ViewController> content = ui::ViewController::create();
    std::shared_ptr<ui::PopoverController> popover = ui::PopoverController::create(content);
    std::shared_ptr<ui::Button> button;
    Delegate delegate;
    int presses = 0;
};

TEST_F(PopoverTest, PointsAtTheRectFromWhereTheContentFits)
{
    // Below the anchor there are 50 points: the popover goes above, its arrow down.
    popover->presentPopoverFromRect(anchor->bounds(), *anchor, ui::PopoverArrowDirection::Any, false);
    ASSERT_TRUE(popover->isPopoverVisible());
    EXPECT_EQ(popover->popoverArrowDirection(), ui::PopoverArrowDirection::Down);
    auto frame = popover->frameViewForTesting()->frame();
    // The tip of the arrow touches the top of the anchor, which lies at 380.
    EXPECT_EQ(frame.maxY(), 380);
    // The anchor's centre is at x 50, so 200 points of content centred on it would begin at -50 or
    // further left; the frame is pushed right to the margin instead.
    EXPECT_EQ(frame.minX(), 10); // kept 10 points from the window's edge
    EXPECT_EQ(content->view()->frame().size, (geometry::Size { 200, 150 }));

    // From a rect near the top: below it, arrow up.
    popover->dismissPopoverAnimated(false);
    // The rect is in the window's coordinates and ends at y 30, where the frame has to begin. Its
    // centre is x 160, and there is room for 100 points of content on both sides, so nothing
    // shifts the frame.
    popover->presentPopoverFromRect({ 150, 10, 20, 20 }, *window, ui::PopoverArrowDirection::Any, false);
    EXPECT_EQ(popover->popoverArrowDirection(), ui::PopoverArrowDirection::Up);
    EXPECT_EQ(popover->frameViewForTesting()->frame().minY(), 30);
    EXPECT_DOUBLE_EQ(popover->frameViewForTesting()->frame().midX(), 160);
}

TEST_F(PopoverTest, ATouchOutsideDismissesAndTellsTheDelegateButATouchInsideReachesTheContent)
{
    popover->presentPopoverFromRect(anchor->bounds(), *anchor, ui::PopoverArrowDirection::Any, false);
    // The popover lets a touch on its content through to the button and does not take it as a
    // request to close.
    window->tapView(*button);
    EXPECT_EQ(presses, 1);
    EXPECT_TRUE(popover->isPopoverVisible());

    delegate.allow = false;
    // Right of and above the popover, which hangs at the lower left. The delegate is asked first,
    // and its refusal keeps the popover up.
    window->tap({ 300, 20 });
    EXPECT_EQ(delegate.asked, 1);
    EXPECT_TRUE(popover->isPopoverVisible());
    // The notice follows a dismissal that happened, not one that was only asked for.
    EXPECT_EQ(delegate.told, 0);

    delegate.allow = true;
    window->tap({ 300, 20 });
    EXPECT_FALSE(popover->isPopoverVisible());
    EXPECT_EQ(delegate.told, 1);
    // Gone for touches at once; the frame fades out on the clock.
    ASSERT_NE(popover->frameViewForTesting(), nullptr);
    // Long enough for the fade to end, after which the frame and the content's view have both left
    // the tree.
    mainLoop.advance(0.25);
    EXPECT_EQ(popover->frameViewForTesting(), nullptr);
    EXPECT_EQ(content->view()->superview(), nullptr);
    // The anchor takes touches again.
    EXPECT_EQ(window->tap({ 40, 400 }), anchor.get());
}

TEST_F(PopoverTest, DismissingFromCodeDoesNotTellTheDelegate)
{
    // Presented with animation and dismissed with the clock standing still, so the dismissal also
    // has to cut off an appearance that has not run yet.
    popover->presentPopoverFromRect(anchor->bounds(), *anchor, ui::PopoverArrowDirection::Any, true);
    popover->dismissPopoverAnimated(false);
    EXPECT_FALSE(popover->isPopoverVisible());
    // Only a dismissal by touch is reported; code that dismisses the popover knows it already.
    EXPECT_EQ(delegate.told, 0);
    EXPECT_EQ(popover->frameViewForTesting(), nullptr);
}

TEST_F(PopoverTest, AViewOutsideAnyWindowShowsNothing)
{
    // A popover is placed in its anchor's window. This view has none, so the call must leave the
    // popover hidden.
    auto loose = ui::View::create({ 0, 0, 10, 10 });
    popover->presentPopoverFromRect(loose->bounds(), *loose, ui::PopoverArrowDirection::Any, false);
    EXPECT_FALSE(popover->isPopoverVisible());
}

TEST_F(PopoverTest, DrawsADarkFrameWithItsArrowAroundTheContent)
{
    popover->presentPopoverFromRect(anchor->bounds(), *anchor, ui::PopoverArrowDirection::Any, false);
    auto image = ui::Renderer::render(*window, 2.0);
    ASSERT_TRUE(image);
    ASSERT_TRUE(ui::Renderer::renderToPNG(*window, testing_support::testOutputDirectory() + "/Popover.png", { 2.0 }).has_value());
    using testing_support::ui::isColor;
    auto frame = popover->frameViewForTesting()->frame();
    // Four points in from the left edge at half height, on the dark border around the content. The
    // sum of the three components has to stay under 120 of a possible 765.
    auto border = testing_support::ui::pixelAt(*image, frame.minX() + 4, frame.midY(), 2);
    EXPECT_LT(border.r + border.g + border.b, 120) << border;
    // Far enough in to be past the border, and low enough to miss the button, which ends 50 points
    // down the content.
    auto inside = testing_support::ui::pixelAt(*image, frame.minX() + 100, frame.minY() + 100, 2);
    EXPECT_TRUE(isColor(inside, 0.31, 0.31, 0.31)) << inside;
    // The anchor runs from x 20 to 80, so its centre is 50, and y 376 falls within the arrow that
    // ends at 380.
    auto arrow = testing_support::ui::pixelAt(*image, 50, 380 - 4, 2); // just above the anchor's centre
    EXPECT_LT(arrow.r + arrow.g + arrow.b, 120) << arrow;
}

} // namespace
