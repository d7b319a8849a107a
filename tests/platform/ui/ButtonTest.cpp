// Buttons and labels: per-state content with its fallbacks, layout of the title, shrink to fit.
#include "platform/ui/Button.h"

#include <gtest/gtest.h>

#include "platform/ui/Label.h"
#include "tests/support/TestSupport.h"

namespace {

using ui::Button;
namespace ControlState = ui::ControlState;

// Sets titles, colours and fonts on buttons and labels and reads back what they would show. A
// button stores content per control state and falls back to the Normal entry where a state has
// none of its own. Setting a title does not touch the title label at once: that happens in a
// layout pass, which runs when a test advances the fixture's virtual loop. Labels are tested
// directly, through the font they pick for drawing.
class ButtonTest : public ::testing::Test {
protected:
    testing_support::VirtualLoop mainLoop;
};

TEST_F(ButtonTest, StatesFallBackToNormal)
{
    auto b = Button::create(ui::ButtonType::Custom, { 0, 0, 100, 40 });
    b->setTitle("Cancel", ControlState::Normal);
    b->setTitle("Pressed", ControlState::Highlighted);
    b->setTitle("Chosen", ControlState::Selected);
    // Disabled has no title of its own and gets the Normal one. Highlighted with Selected has no
    // entry as a pair either, but there the Highlighted title wins over both Selected and Normal.
    const struct {
        ui::ControlStates state;
        char const* title;
    } kCases[] = {
        { ControlState::Normal, "Cancel" },
        { ControlState::Highlighted, "Pressed" },
        { ControlState::Disabled, "Cancel" },
        { ControlState::Selected, "Chosen" },
        { ControlState::Highlighted | ControlState::Selected, "Pressed" },
    };
    for (auto const& c : kCases)
        EXPECT_EQ(b->titleForState(c.state), c.title) << c.state;
    b->setHighlighted(true);
    EXPECT_EQ(b->currentTitle(), "Pressed");
    // An empty optional removes the entry instead of storing a blank title, so the button, still
    // highlighted, falls back to "Cancel".
    b->setTitle(std::nullopt, ControlState::Highlighted);
    EXPECT_EQ(b->currentTitle(), "Cancel");
}

TEST_F(ButtonTest, DefaultColoursPerType)
{
    auto custom = Button::create(ui::ButtonType::Custom);
    auto rounded = Button::create(ui::ButtonType::RoundedRect);
    EXPECT_EQ(custom->titleColorForState(ControlState::Normal), graphics::Color::white());
    EXPECT_EQ(rounded->titleColorForState(ControlState::Normal), graphics::Color::rgb(0.196078, 0.309804, 0.521569));
    EXPECT_EQ(rounded->titleShadowColorForState(ControlState::Normal), graphics::Color::rgb(0.5, 0.5, 0.5));
    // Only the Normal colour is set, yet Highlighted reports it too, as colours fall back in the
    // same way as titles.
    custom->setTitleColor(graphics::Color::black(), ControlState::Normal);
    EXPECT_EQ(custom->titleColorForState(ControlState::Highlighted), graphics::Color::black());
}

TEST_F(ButtonTest, LayoutCentresTheTitleAtTheFirstPass)
{
    auto b = Button::create(ui::ButtonType::Custom, { 0, 0, 200, 40 });
    b->setTitle("OK", ControlState::Normal);
    EXPECT_TRUE(b->titleLabel().text().empty()); // nothing until the pass
    // Advancing by zero runs the pending layout without moving the virtual clock.
    mainLoop.advance(0);
    auto f = b->titleLabel().frame();
    EXPECT_EQ(b->titleLabel().text(), "OK");
    EXPECT_FALSE(b->titleLabel().isHidden());
    EXPECT_GT(f.width(), 0);
    // The label's frame is in the button's own coordinates, so the centre of a 200 by 40 button is
    // (100, 20). The tolerance leaves a point for rounding.
    EXPECT_NEAR(f.midX(), 100, 1);
    EXPECT_NEAR(f.midY(), 20, 1);
    EXPECT_EQ(b->titleLabel().superview(), b.get());
    // With interaction off, a touch on the title goes to the button and not to the label.
    EXPECT_FALSE(b->titleLabel().isUserInteractionEnabled());
}

TEST_F(ButtonTest, LabelShrinksToFitDownToTheMinimum)
{
    auto label = ui::Label::create({ 0, 0, 60, 20 });
    label->setFont("TrebuchetMS-Bold", 12);
    label->setText("A rather long text for sixty points");
    label->setAdjustsFontSizeToFitWidth(true);
    label->setMinimumFontSize(6);
    // The font chosen for drawing is separate from the one that was set: the size shrinks from 12
    // for this text and returns to 12 once a short text fits.
    double shrunk = label->fontForDrawing().pointSize();
    EXPECT_LT(shrunk, 12);
    EXPECT_GE(shrunk, 6);
    label->setMinimumFontSize(10);
    EXPECT_EQ(label->fontForDrawing().pointSize(), 10); // stops at the minimum
    label->setText("Hi");
    EXPECT_EQ(label->fontForDrawing().pointSize(), 12); // fits: unchanged
    // Zero lifts the limit on the number of lines. The long text that shrank above now keeps its
    // 12 points, although shrinking is still switched on.
    label->setNumberOfLines(0);
    label->setText("A rather long text for sixty points");
    EXPECT_EQ(label->fontForDrawing().pointSize(), 12); // several lines never shrink
}

} // namespace
