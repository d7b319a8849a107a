/*
 * Checks how an action sheet numbers its buttons and how it passes from shown to answered. The
 * destructive button comes first, then the others, then cancel, and a role that is not given has
 * index -1. Showing a sheet puts it into a view and records it in state shared by the class, which
 * the fixture clears after each test. A touched button reports its index to the delegate and takes
 * the sheet down, and a later dismissal reports nothing.
 */
#include "platform/ui/ActionSheet.h"

#include <gtest/gtest.h>

#include "platform/ui/Button.h"
#include "tests/support/TestSupport.h"

namespace {

struct Recorder : ui::ActionSheetDelegate {
    std::vector<int> clicked;
    void actionSheetClickedButtonAtIndex(ui::ActionSheet&, int index) override { clicked.push_back(index); }
};

class ActionSheetTest : public testing_support::AppTest {
protected:
    void TearDown() override { ui::ActionSheet::resetForTesting(); }
};

TEST_F(ActionSheetTest, DestructiveFirstOthersThenCancelLast)
{
    struct Row {
        std::optional<std::string> cancel, destructive;
        std::vector<std::string> others;
        std::vector<std::string> titles;
        int cancelIndex, destructiveIndex;
    };
    // The indices follow from the order: with both roles and two others, they are 0 for Delete, 1
    // and 2 for the others and 3 for Cancel. Without Delete the others start at 0.
    Row const rows[] = {
        { "Cancel", "Delete", { "A", "B" }, { "Delete", "A", "B", "Cancel" }, 3, 0 },
        { "Cancel", std::nullopt, { "A" }, { "A", "Cancel" }, 1, -1 },
        { std::nullopt, "Delete", {}, { "Delete" }, -1, 0 },
        { std::nullopt, std::nullopt, { "A" }, { "A" }, -1, -1 },
    };
    for (auto const& r : rows) {
        auto sheet = ui::ActionSheet::create("T", {}, r.cancel, r.destructive, r.others);
        EXPECT_EQ(sheet->buttonTitles(), r.titles);
        EXPECT_EQ(sheet->cancelButtonIndex(), r.cancelIndex);
        EXPECT_EQ(sheet->destructiveButtonIndex(), r.destructiveIndex);
    }
}

TEST_F(ActionSheetTest, ShownModalRecordedAndAnsweredByItsButtons)
{
    auto root = ui::View::create({ 0, 0, 320, 480 });
    auto recorder = std::make_shared<Recorder>();
    auto sheet = ui::ActionSheet::create("Sure?", recorder, "Cancel", "Exit", { "Save" });
    EXPECT_FALSE(ui::ActionSheet::isModalSheetShowing());
    sheet->showInView(root.get());
    EXPECT_TRUE(ui::ActionSheet::isModalSheetShowing());
    EXPECT_EQ(ui::ActionSheet::visibleSheet(), sheet);
    ASSERT_EQ(ui::ActionSheet::shownSheets().size(), 1u);
    EXPECT_EQ(sheet->superview(), root.get());
    EXPECT_EQ(sheet->frame(), (geometry::Rect { 0, 0, 320, 480 }));
    // Exit takes index 0 and Cancel index 2, which leaves 1 for Save.
    ASSERT_NE(sheet->buttonAtIndex(1), nullptr);
    EXPECT_EQ(sheet->buttonAtIndex(1)->currentTitle(), "Save");
    // Buttons lie in the lower part, in index order.
    EXPECT_LT(sheet->buttonAtIndex(0)->frame().y(), sheet->buttonAtIndex(2)->frame().y());

    sheet->buttonAtIndex(1)->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
    EXPECT_EQ(recorder->clicked, (std::vector<int> { 1 }));
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(sheet->superview(), nullptr);
    EXPECT_FALSE(ui::ActionSheet::isModalSheetShowing());
    // Once only.
    sheet->dismissWithClickedButtonIndex(2);
    EXPECT_EQ(recorder->clicked.size(), 1u);
}

} // namespace
