// The settings popover's lists: counts, headers, cells built once per position, the controls by
// key with their colours and greyed dependants, touches routed with and without HDR, choosing in
// a list, the FAQ and About pages, and the folder row while the gallery lacks its folder list.
#include <gtest/gtest.h>

#include "kit/SegmentTint.h"
#include "platform/foundation/Log.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TableViewController.h"
#include "platform/ui/WebView.h"
#include "tests/camera/screen/SettingsTestSupport.h"

namespace {

using camera::screen::SettingsList;
using foundation::Value;
using ui::IndexPath;

using SettingsTableTest = testing_support::screen::SettingsTest;

// The table's answers are compared with the row model section by section, so the two cannot drift
// apart. Headers are checked both through the table and by asking the screen directly, which also
// allows a section number the table itself would not request.
TEST_F(SettingsTableTest, TheRootListCountsTheRowSet)
{
    open("iPhone4,1");
    auto& s = state();
    ASSERT_EQ(root().numberOfSections(), screen->getNumberOfSettingsGroups(s.mainRows));
    for (int g = 0; g < root().numberOfSections(); ++g)
        EXPECT_EQ(root().numberOfRowsInSection(g), screen->getSettingsItemsInGroup(s.mainRows, Value(g)));
    EXPECT_EQ(root().rectForHeaderInSection(1).height(), 40);
    EXPECT_EQ(root().rectForRowAtIndexPath({ 2, 3 }).height(), 44);
    auto* header = root().headerViewForSection(0);
    ASSERT_NE(header, nullptr);
    auto* title = header->findDescendant<ui::Label>("");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), "Save photos in folder:");
    EXPECT_EQ(title->frame(), (geometry::Rect { 30, 15, 260, 25 }));
    // Section 7 is one past the last and has no header view. Section 6 does have one, but its
    // title is a single space.
    EXPECT_EQ(screen->tableViewViewForHeaderInSection(root(), 7), nullptr);
    auto lastHeader = screen->tableViewViewForHeaderInSection(root(), 6);
    ASSERT_NE(lastHeader, nullptr);
    EXPECT_EQ(lastHeader->findDescendant<ui::Label>("")->text(), " ");
    EXPECT_EQ(screen->tableViewViewForHeaderInSection(root(), 3)->findDescendant<ui::Label>("")->text(), "HDR");
}

TEST_F(SettingsTableTest, ACellScrolledOutAndBackIsTheSameCellShowingWhatItWasBuiltWith)
{
    // Stored before opening, because the control takes its selection when its cell is built.
    x->setSetting(1, "timerSeconds");
    open("iPhone4,1");
    auto* cell = cellAt(root(), { 2, 0 });
    ASSERT_NE(cell, nullptr);
    auto* timer = cell->findDescendant<ui::SegmentedControl>("");
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->selectedSegmentIndex(), 1);
    EXPECT_EQ(captionAt(root(), { 2, 0 })->text(), "Timer");
    // The setting changes behind the built cell. Fetching the last row then scrolls the timer row
    // out of view, which the null cell confirms, and fetching it again must give the same object,
    // still at segment 1 although 3 is stored.
    x->setSetting(3, "timerSeconds");
    ASSERT_NE(cellAt(root(), { 6, 2 }), nullptr);
    EXPECT_EQ(root().cellForRowAtIndexPath({ 2, 0 }), nullptr);
    EXPECT_EQ(cellAt(root(), { 2, 0 }), cell);
    EXPECT_EQ(timer->selectedSegmentIndex(), 1);
    // The identifier carries section and row, so each position has its own cell and a cell with
    // its control is not handed to another row.
    EXPECT_EQ(cell->reuseIdentifier(), "SettingsCell 2 0");
}

TEST_F(SettingsTableTest, ControlsByKey)
{
    x->setSetting(true, "grid");
    x->setSetting(false, "sounds");
    open("iPhone4,1");
    auto& s = state();
    // The screen stores 0 when it is made; a showing selects what is stored then.
    x->setSetting(2, "soundShutter");
    // Hiding is given time to finish before the popover is shown again, so that the second showing
    // is a full one and picks up the new value.
    screen->hideSettingsPopover();
    mainLoop.advance(0.4);
    screen->showSettingsPopover();
    // Value labels, disclosure arrows, the folder label.
    auto* quality = cellAt(root(), { 1, 0 });
    ASSERT_NE(quality, nullptr);
    ASSERT_NE(s.qualityLabel, nullptr);
    EXPECT_EQ(s.qualityLabel->frame(), (geometry::Rect { 210, 0, 52, 44 }));
    EXPECT_NE(dynamic_cast<ui::ImageView*>(quality->accessoryView().get()), nullptr);
    EXPECT_EQ(quality->accessoryType(), ui::TableViewCellAccessoryType::DisclosureIndicator);
    ASSERT_NE(s.folderLabel, nullptr);
    EXPECT_EQ(s.folderLabel->text(), "Holidays");
    // Switches on their settings.
    auto* grid = controlAt<ui::Switch>(root(), { 2, 7 });
    auto* sounds = controlAt<ui::Switch>(root(), { 2, 4 });
    ASSERT_TRUE(grid && sounds);
    EXPECT_TRUE(grid->isOn());
    EXPECT_FALSE(sounds->isOn());
    EXPECT_EQ(grid->frame().origin, (geometry::Point { 205, 6 }));
    // The sound shutter's control: tags 100 + i, the selected one's tint.
    auto* soundShutter = controlAt<ui::SegmentedControl>(root(), { 2, 2 });
    ASSERT_NE(soundShutter, nullptr);
    // The state holds the very control that stands in the cell, so code that works through the
    // state acts on what the user sees.
    EXPECT_EQ(soundShutter, s.soundShutterControl.get());
    EXPECT_EQ(soundShutter->frame(), (geometry::Rect { 135, 6, 150, 32 }));
    EXPECT_EQ(soundShutter->selectedSegmentIndex(), 2);
    // Tags 100, 101 and 102 stand for segments 0, 1 and 2. The tint is set segment by segment, so
    // the unselected ones are checked as well.
    for (int i = 0; i < 3; ++i) {
        ASSERT_NE(soundShutter->viewWithTag(100 + i), nullptr);
        EXPECT_EQ(soundShutter->segmentAtIndex(i)->tintColor(),
            i == 2 ? kit::selectedSegmentTint() : kit::unselectedSegmentTint());
    }
    // The control in this row starts at x 135, and the caption wraps to two lines within a
    // narrower width.
    EXPECT_EQ(captionAt(root(), { 2, 2 })->numberOfLines(), 2);
    EXPECT_EQ(captionAt(root(), { 2, 2 })->frame().width(), 165);
    // The wide slow-shutter controls and the calibrate button.
    EXPECT_EQ(controlAt<ui::SegmentedControl>(root(), { 4, 1 })->frame(), (geometry::Rect { 75, 6, 210, 32 }));
    auto* calibrate = controlAt<ui::Button>(root(), { 2, 9 });
    ASSERT_NE(calibrate, nullptr);
    // The controls share a right edge at 285: 205 + 80 here, 75 + 210 for the wide control and 135
    // + 150 for the sound shutter. Changing a width means moving the origin by the same amount.
    EXPECT_EQ(calibrate->frame(), (geometry::Rect { 205, 6, 80, 31 }));
    EXPECT_EQ(calibrate->currentTitle(), "Calibrate");
    // The autosave label, the blue feedback row, the centred last rows.
    cellAt(root(), { 5, 0 });
    ASSERT_NE(s.autosaveLabel, nullptr);
    EXPECT_EQ(s.autosaveLabel->textAlignment(), graphics::TextAlignment::Right);
    auto* feedback = cellAt(root(), { 6, 2 });
    EXPECT_EQ(feedback->cellBackgroundColor(), graphics::Color::rgb(0.07, 0.35, 0.77));
    EXPECT_EQ(captionAt(root(), { 6, 2 })->textAlignment(), graphics::TextAlignment::Center);
    EXPECT_EQ(captionAt(root(), { 6, 2 })->frame().width(), 252);
    EXPECT_EQ(captionAt(root(), { 6, 0 })->textAlignment(), graphics::TextAlignment::Center);
    EXPECT_EQ(captionAt(root(), { 5, 1 })->textAlignment(), graphics::TextAlignment::Left);
    EXPECT_EQ(captionAt(root(), { 5, 1 })->frame().width(), 230);
}

TEST_F(SettingsTableTest, DependantsAreBuiltGreyed)
{
    // These two values are what turn the dependent controls off. They are stored before opening
    // because the greying is checked as the cells were built, with no touch in between.
    x->setSetting(1, "HDRAutoManual");
    x->setSetting(0, "SlowShutterMode");
    open("iPhone4,1");
    auto& s = state();
    // Fetching these rows builds the cells around them and fills the control pointers in the
    // state, which are null until then.
    cellAt(root(), { 3, 2 });
    cellAt(root(), { 4, 2 });
    ASSERT_TRUE(s.hdrEffectControl && s.hdrSaveOriginalSwitch && s.slowShutterExposureControl);
    // The casts give a segmented control and a switch one common type, so a single loop can check
    // them.
    for (ui::Control* c :
        { static_cast<ui::Control*>(s.hdrEffectControl.get()), static_cast<ui::Control*>(s.hdrSaveOriginalSwitch.get()),
            static_cast<ui::Control*>(s.slowShutterExposureControl.get()) }) {
        EXPECT_FALSE(c->isEnabled());
        EXPECT_DOUBLE_EQ(c->alpha(), 0.3);
    }
    // The slow-shutter control in row 1 is not a dependant and must stay usable.
    EXPECT_TRUE(controlAt<ui::SegmentedControl>(root(), { 4, 1 })->isEnabled());
}

TEST_F(SettingsTableTest, AStoredChoiceOutsideItsSegmentsSelectsAndColoursNone)
{
    // One value lies above the segments and one below, so both ends of the range check are
    // covered.
    x->setSetting(9, "timerSeconds");
    x->setSetting(-3, "HDREffect");
    open("iPhone4,1");
    for (IndexPath path : { IndexPath { 2, 0 }, IndexPath { 3, 2 } }) {
        auto* control = controlAt<ui::SegmentedControl>(root(), path);
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->selectedSegmentIndex(), ui::SegmentedControl::kNoSegment);
        for (int i = 0; i < control->numberOfSegments(); ++i)
            EXPECT_EQ(control->segmentAtIndex(i)->tintColor(), kit::unselectedSegmentTint()) << i;
    }
    // Building the control must not write a corrected value back to the settings.
    EXPECT_EQ(x->getSetting("timerSeconds").intValue(), 9); // kept as it was until the user chooses
}

TEST_F(SettingsTableTest, TouchesRouteWithAndWithoutHDR)
{
    // The third value is the number of the autosave section: 3 without the HDR and slow-shutter
    // sections, 5 with them. Touches have to be routed by that shifted number, so both layouts run
    // through the same steps.
    const struct {
        char const* model;
        std::optional<bool> captureSession;
        int general;
    } kDevices[] = { { "iPhone1,2", true, 3 }, { "iPhone4,1", std::nullopt, 5 } };
    for (auto const& d : kDevices) {
        SCOPED_TRACE(d.model);
        open(d.model, false, d.captureSession);
        auto& nav = *state().navigation;
        select(root(), { d.general, 0 });
        EXPECT_EQ(nav.topViewController()->title(), "Autosave");
        // Popping without animation returns to the root list at once, and the next selection is
        // made there.
        nav.popViewControllerAnimated(false);
        select(root(), { d.general + 1, 0 });
        EXPECT_EQ(nav.topViewController()->title(), "FAQ");
        nav.popViewControllerAnimated(false);
        select(root(), { d.general + 1, 1 });
        EXPECT_EQ(nav.topViewController()->title(), "About Quillo");
        nav.popViewControllerAnimated(false);
        // The last section's captions stay centred at full width.
        EXPECT_EQ(captionAt(root(), { d.general + 1, 0 })->frame().width(), 252);
        // The feedback row shows the form instead of pushing a list, so the navigation stack still
        // holds only its root.
        select(root(), { d.general + 1, 2 });
        EXPECT_EQ(form->shown, 1);
        EXPECT_TRUE(form->fromStudio);
        EXPECT_EQ(nav.viewControllers().size(), 1u);
        select(root(), { 1, 0 });
        EXPECT_EQ(nav.topViewController()->title(), "Quality");
        nav.popViewControllerAnimated(false);
        select(root(), { 2, 3 }); // a switch row opens nothing
        EXPECT_EQ(nav.viewControllers().size(), 1u);
        // The count is set back by hand so that the next device starts from 0 and its single
        // showing again reads 1.
        form->shown = 0;
        TearDown();
    }
}

TEST_F(SettingsTableTest, ChoosingChecksOnlyThatRowStoresPopsAndUpdatesTheLabel)
{
    x->setSetting(0, "quality");
    open("iPhone4,1");
    auto& s = state();
    // The label exists only once this cell is built, and choosing a row below has to have a label
    // to update.
    cellAt(root(), { 1, 0 });
    select(root(), { 1, 0 });
    auto list = s.listTables.at(SettingsList::Quality);
    list->layoutIfNeeded();
    EXPECT_EQ(list->numberOfRowsInSection(0), 4);
    EXPECT_NE(list->cellForRowAtIndexPath({ 0, 0 })->accessoryView(), nullptr);
    EXPECT_EQ(list->rectForHeaderInSection(0).height(), 20);
    // A tap on the third row.
    auto& window = *delegate->m_window;
    // The tap is sent through the window, unlike the other selections, which use the fixture's
    // helper. Row 2 becomes the stored value.
    window.tapView(*list->cellForRowAtIndexPath({ 0, 2 }));
    // The kind is checked as well as the number, because the choice has to be stored as an integer
    // and not as some other kind that converts to 2.
    EXPECT_EQ(x->getSetting("quality").kind(), Value::Kind::Integer);
    EXPECT_EQ(x->getSetting("quality").intValue(), 2);
    // Every row is checked while the list is still open: the mark must appear on row 2 and also be
    // gone from row 0, which had it before.
    for (int r = 0; r < 4; ++r)
        EXPECT_EQ(list->cellForRowAtIndexPath({ 0, r })->accessoryView() != nullptr, r == 2) << r;
    EXPECT_EQ(s.qualityLabel->text(), "Medium");
    // The choice pops the list with an animation, so the root controller is checked only after
    // time has been advanced.
    mainLoop.advance(0.35);
    EXPECT_EQ(s.navigation->topViewController(), static_cast<ui::ViewController*>(s.rootController.get()));
    // Opened again: a new list with the new check.
    select(root(), { 1, 0 });
    // Opening the list again replaces the entry in the state, so the table fetched earlier cannot
    // be used to judge what is shown now.
    auto again = s.listTables.at(SettingsList::Quality);
    EXPECT_NE(again, list);
    again->layoutIfNeeded();
    EXPECT_NE(again->cellForRowAtIndexPath({ 0, 2 })->accessoryView(), nullptr);
    EXPECT_EQ(again->cellForRowAtIndexPath({ 0, 0 })->accessoryView(), nullptr);
}

TEST_F(SettingsTableTest, AnOutOfRangeQualityOrAutosaveChecksNoRow)
{
    // The stored value is not clamped to the nearest row: 7 must not check the last row, nor -1
    // the first.
    x->setSetting(7, "quality");
    x->setSetting(-1, "autosave");
    open("iPhone4,1");
    select(root(), { 1, 0 });
    auto quality = state().listTables.at(SettingsList::Quality);
    quality->layoutIfNeeded();
    for (int r = 0; r < 4; ++r)
        EXPECT_EQ(quality->cellForRowAtIndexPath({ 0, r })->accessoryView(), nullptr);
    state().navigation->popViewControllerAnimated(false);
    select(root(), { 5, 0 });
    auto autosave = state().listTables.at(SettingsList::Autosave);
    autosave->layoutIfNeeded();
    for (int r = 0; r < 3; ++r)
        EXPECT_EQ(autosave->cellForRowAtIndexPath({ 0, r })->accessoryView(), nullptr);
}

TEST_F(SettingsTableTest, FaqRowsAreAsTallAsTheirAnswersPlus40AndAboutIsAWebPage)
{
    open("iPhone4,1");
    auto& s = state();
    select(root(), { 6, 0 });
    auto faq = s.listTables.at(SettingsList::Faq);
    for (int r = 0; r < 6; ++r) {
        auto* cell = cellAt(*faq, { 0, r });
        ASSERT_NE(cell, nullptr);
        auto answerText = screen->getSettingsText(s.faqRows, 0, r);
        // The height lookup includes 30 points of its own, which are taken off here to get the
        // bare text height. For a text 100 points high the lookup gives 130, the row is 140, and
        // the answer label runs from y 20 to 130, leaving 10 points below it.
        auto answerHeight = screen->getSettingsHeight(s.faqRows, 0, r) - 30;
        EXPECT_EQ(faq->rectForRowAtIndexPath({ 0, r }).height(), answerHeight + 40) << r;
        ui::Label* answer = nullptr;
        // The caption is a label too, so the answer is picked out by its text and not by its type
        // or place.
        for (auto const& child : cell->subviews())
            if (auto* label = dynamic_cast<ui::Label*>(child.get()); label && label->text() == answerText)
                answer = label;
        ASSERT_NE(answer, nullptr) << r;
        EXPECT_EQ(answer->frame(), (geometry::Rect { 20, 20, 264, answerHeight + 10 }));
        EXPECT_EQ(captionAt(*faq, { 0, r })->text(), screen->getKey(s.faqRows, 0, r));
    }
    s.navigation->popViewControllerAnimated(false);
    // The FAQ has been popped first, because this row is selected in the root list.
    select(root(), { 6, 1 });
    auto about = s.listTables.at(SettingsList::About);
    EXPECT_EQ(about->rectForRowAtIndexPath({ 0, 0 }).height(), 192);
    auto* web = controlAt<ui::WebView>(*about, { 0, 0 });
    ASSERT_NE(web, nullptr);
    EXPECT_EQ(web->frame(), (geometry::Rect { 10, 0, 284, 192 }));
    EXPECT_EQ(web->text().substr(0, 6), "Quillo");
    ASSERT_FALSE(web->runs().empty());
    EXPECT_TRUE(web->runs()[0].bold);
    // The heading's size is the base size of 14 enlarged by 1.2 twice, which makes 20.16 points.
    EXPECT_DOUBLE_EQ(web->runs()[0].size, 14 * 1.2 * 1.2);
    EXPECT_EQ(web->runs()[0].fontName, "TrebuchetMS");
    EXPECT_NE(web->text().find("code: "), std::string::npos);
    EXPECT_NE(web->text().find("contact: "), std::string::npos);
    EXPECT_FALSE(web->baseURL().empty());
}

TEST_F(SettingsTableTest, WithoutTheGallerysFolderListTheFolderRowOnlyLogs)
{
    open("iPhone4,1");
    // Capturing has to begin before the row is touched, or the message would be missed.
    foundation::LogCapture log;
    select(root(), { 0, 0 });
    // Still one controller, so the touch opened nothing.
    EXPECT_EQ(state().navigation->viewControllers().size(), 1u);
    EXPECT_TRUE(log.contains("folder list"));
    // The folder label follows the setting only when told to, so the update is called after the
    // new name is stored.
    x->setSetting("Trips", "currentCamFolderName");
    screen->updateFolderCell();
    EXPECT_EQ(state().folderLabel->text(), "Trips");
}

TEST_F(SettingsTableTest, TheNavigationDelegateRefreshesTheRootListsTexts)
{
    open("iPhone4,1");
    auto& s = state();
    // Builds the rows that hold the video quality and autosave labels, since a refresh can only
    // change labels that exist.
    cellAt(root(), { 1, 3 });
    cellAt(root(), { 5, 0 });
    x->setSetting(2, "qualityVideo");
    x->setSetting(1, "autosave");
    x->setSetting("Work", "currentCamFolderName");
    // No update function is called here. Pushing any list makes the navigation delegate refresh
    // the labels, so opening the photo quality list is enough to bring the video quality, autosave
    // and folder texts up to date.
    select(root(), { 1, 0 });
    EXPECT_EQ(s.qualityVideoLabel->text(), "Low");
    EXPECT_EQ(s.autosaveLabel->text(), "Both");
    EXPECT_EQ(s.folderLabel->text(), "Work");
}

} // namespace
