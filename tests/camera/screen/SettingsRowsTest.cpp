// The settings popover's row model over device profiles: sections and their rows, the numbering
// of the camera section, the layout without the capture-session class, the quality texts, the
// lookups' defaults, the answer heights and the value labels.
#include <gtest/gtest.h>

#include "camera/screen/SettingsPopoverState.h"
#include "platform/graphics/Font.h"
#include "platform/graphics/TextLayout.h"
#include "platform/ui/Label.h"
#include "tests/camera/screen/ScreenFixture.h"

namespace {

using camera::screen::SettingsPopoverState;
using foundation::Value;

// The helpers read the row model through the screen's own lookups, first asking for a section's
// count and then for the key at each position. Tests can therefore name rows by key and compare
// the positions found, without a table being shown.
class SettingsRowsTest : public testing_support::screen::ScreenTest {
protected:
    // The row sets of a device; `captureSession` overrides the profile's when given.
    SettingsPopoverState& rowsOf(std::string const& model, std::optional<bool> captureSession = std::nullopt)
    {
        // The order matters: the row sets are built from the device as it is when the popover is
        // created, so the model and the override must be in place first. The returned state
        // belongs to the screen and must not be used after TearDown.
        configure(model);
        if (captureSession)
            x->setAVFoundationAvailable(*captureSession);
        makeScreen();
        screen->createSettingsPopover();
        return *screen->settingsPopoverState();
    }
    // The keys of a section, in row order.
    std::vector<std::string> keys(SettingsPopoverState& s, int section)
    {
        // The count decides how many rows are read, so a counted position with no row behind it
        // appears here as "?" and is not skipped.
        std::vector<std::string> out;
        int rows = screen->getSettingsItemsInGroup(s.mainRows, Value(section));
        for (int r = 0; r < rows; ++r)
            out.push_back(screen->getKey(s.mainRows, section, r));
        return out;
    }
    // Gives the first section holding the key, or -1 when no section does.
    int sectionOfKey(SettingsPopoverState& s, std::string const& key)
    {
        for (int g = 0; g < screen->getNumberOfSettingsGroups(s.mainRows); ++g)
            for (auto const& k : keys(s, g))
                if (k == key)
                    return g;
        return -1;
    }
    // The position within the section found, counted from 0. An absent key gives -1, and the key
    // list read for section -1 is then ignored.
    int rowOfKey(SettingsPopoverState& s, std::string const& key)
    {
        int g = sectionOfKey(s, key);
        auto ks = keys(s, g);
        return g < 0 ? -1 : int(std::find(ks.begin(), ks.end(), key) - ks.begin());
    }
};

TEST_F(SettingsRowsTest, SectionsAndRowsOverDeviceProfiles)
{
    // The profiles differ by whole sections and by rows within them. Leaving out focusBox and
    // focusLock shrinks the camera section from 25 rows to 23 and moves appLaunch from 24 to 22.
    // Without HDR and slow shutter there are five sections instead of seven. A row of -1 means the
    // key must be found nowhere.
    const struct {
        char const* name;
        char const* model;
        std::optional<bool> captureSession;
        int sections;
        std::vector<int> rows; // per section
        std::vector<std::pair<char const*, int>> rowOf;
    } kDevices[] = {
        { "every facility", "iPhone4,1", std::nullopt, 7, { 1, 4, 25, 4, 3, 4, 3 },
            { { "exposureBox", 11 }, { "focusBox", 12 }, { "appLaunch", 24 }, { "flare", 10 } } },
        { "without focus", "iPod4,1", std::nullopt, 7, { 1, 4, 23, 4, 3, 4, 3 },
            { { "whiteBalance", 12 }, { "exposureLock", 13 }, { "appLaunch", 22 }, { "focusBox", -1 }, { "focusLock", -1 } } },
        { "before the 3GS class", "iPhone1,2", true, 5, { 1, 2, 15, 4, 3 },
            { { "panscan", 11 }, { "appLaunch", 14 }, { "qualityVideo", -1 }, { "autosave", 0 } } },
        { "without the capture-session class", "iPhone1,2", std::nullopt, 5, { 1, 1, 11, 3, 3 },
            { { "quality", 0 }, { "flare", 10 }, { "markSaved", 1 }, { "trash", 2 }, { "feedback", 2 } } },
    };
    for (auto const& d : kDevices) {
        SCOPED_TRACE(d.name);
        auto& s = rowsOf(d.model, d.captureSession);
        // This has to stop the test on a mismatch, because the loop below uses the section number
        // as an index into the expected rows.
        ASSERT_EQ(screen->getNumberOfSettingsGroups(s.mainRows), d.sections);
        for (int g = 0; g < d.sections; ++g)
            EXPECT_EQ(screen->getSettingsItemsInGroup(s.mainRows, Value(g)), d.rows[std::size_t(g)]) << "section " << g;
        for (auto const& [key, row] : d.rowOf)
            EXPECT_EQ(rowOfKey(s, key), row) << key;
        // Every counted position holds a row: no "?" in the lists.
        for (int g = 0; g < d.sections; ++g)
            for (auto const& k : keys(s, g))
                EXPECT_NE(k, "?") << "section " << g;
        // Each profile needs its own screen, as the row sets stay as first built for the life of
        // one.
        TearDown();
    }
}

TEST_F(SettingsRowsTest, SectionsAreNumberedWithoutGaps)
{
    auto& s = rowsOf("iPhone4,1");
    EXPECT_EQ(sectionOfKey(s, "hdrAutoManual"), 3);
    EXPECT_EQ(sectionOfKey(s, "slowShutterTime"), 4);
    EXPECT_EQ(sectionOfKey(s, "autosave"), 5);
    EXPECT_EQ(keys(s, 6), (std::vector<std::string> { "tips", "about", "feedback" }));
    EXPECT_EQ(keys(s, 1), (std::vector<std::string> { "quality", "qualityBurst", "qualitySlowShutter", "qualityVideo" }));
    // The first state goes away with its screen here, which is why the second device gets a
    // reference of its own.
    TearDown();
    auto& old = rowsOf("iPhone1,2", true);
    // With no HDR or slow-shutter section, autosave takes number 3 and the last section number 4,
    // so no empty numbers are left behind.
    EXPECT_EQ(sectionOfKey(old, "autosave"), 3);
    EXPECT_EQ(keys(old, 4), (std::vector<std::string> { "tips", "about", "feedback" }));
    EXPECT_EQ(sectionOfKey(old, "hdrAutoManual"), -1);
}

TEST_F(SettingsRowsTest, CountsTakeAnyNumberHoldingTheSection)
{
    auto& s = rowsOf("iPhone4,1");
    EXPECT_EQ(screen->getSettingsItemsInGroup(s.mainRows, Value(2)), 25);
    // The section number is matched by value, so the integer 2 and the double 2.0 find the same 25
    // rows. A section past the last counts 0 rows.
    EXPECT_EQ(screen->getSettingsItemsInGroup(s.mainRows, Value(2.0)), 25);
    EXPECT_EQ(screen->getSettingsItemsInGroup(s.mainRows, Value(9)), 0);
}

TEST_F(SettingsRowsTest, QualityTextsAreFilledFromTheDevicesSizes)
{
    auto& s = rowsOf("iPhone4,1");
    auto size = x->getOriginalQualitySize();
    // The literal text below holds only for this size, so a changed device profile stops the test
    // here.
    ASSERT_EQ(size, (geometry::Size { 2448, 3264 }));
    EXPECT_EQ(screen->getSettingsText(s.photoQualityRows, 0, 0), "Max: 2448x3264");
    // Here the expected text is built from the size the device reports, cut to whole numbers as in
    // the row's text.
    auto low = x->getLowQualityVideoSize();
    EXPECT_EQ(screen->getSettingsText(s.videoQualityRows, 0, 2),
        "Low: " + std::to_string(int(low.width)) + "x" + std::to_string(int(low.height)));
    EXPECT_EQ(screen->getNumberOfSettingsGroups(s.photoQualityRows), 1);
    EXPECT_EQ(screen->getSettingsItemsInGroup(s.burstQualityRows, Value(0)), 4);
    EXPECT_EQ(screen->getSettingsItemsInGroup(s.slowShutterQualityRows, Value(0)), 2);
    EXPECT_EQ(screen->getSettingsItemsInGroup(s.autosaveRows, Value(0)), 3);
    EXPECT_EQ(screen->getSettingsText(s.autosaveRows, 0, 1), "Quillo @ Photos");
}

TEST_F(SettingsRowsTest, LookupsWhereNoRowStandsGiveTheDefaults)
{
    auto& s = rowsOf("iPhone4,1");
    // The cases stand just outside the model on each side: row 1 of a one-row section, row 25
    // where the rows run from 0 to 24, section 7 where the sections run from 0 to 6, and a
    // negative section and a negative row.
    const struct {
        int section, row;
    } kEmpty[] = { { 0, 1 }, { 2, 25 }, { 7, 0 }, { -1, 0 }, { 1, -1 } };
    for (auto const& c : kEmpty) {
        EXPECT_EQ(screen->getKey(s.mainRows, c.section, c.row), "?");
        EXPECT_EQ(screen->getSettingsText(s.mainRows, c.section, c.row), "?");
        EXPECT_EQ(screen->getSettingsFont(s.mainRows, c.section, c.row), "Helvetica");
        EXPECT_FALSE(screen->getSettingsDisclosure(s.mainRows, c.section, c.row));
    }
    EXPECT_EQ(screen->getSettingsFont(s.mainRows, 2, 0), "TrebuchetMS-Bold");
    EXPECT_TRUE(screen->getSettingsDisclosure(s.mainRows, 0, 0));
    EXPECT_TRUE(screen->getSettingsDisclosure(s.mainRows, 5, 0));  // autosave
    EXPECT_FALSE(screen->getSettingsDisclosure(s.mainRows, 6, 0)); // tips
}

TEST_F(SettingsRowsTest, AnswerHeightsAreMeasuredAt264PointsPlus30)
{
    auto& s = rowsOf("iPhone4,1");
    // Must be the same font and size that the height lookup measures with, or the heights below
    // would differ.
    auto font = *graphics::Font::fontWithName("TrebuchetMS", 14);
    for (int i = 0; i < 6; ++i) {
        auto answer = screen->getSettingsText(s.faqRows, 0, i);
        // The width is fixed at 264 points, and the height limit is so large that wrapping alone
        // decides the result.
        auto measured = graphics::sizeWithFont(answer, font, { 264, 999999 }, graphics::LineBreakMode::WordWrap);
        EXPECT_EQ(screen->getSettingsHeight(s.faqRows, 0, i), measured.height + 30) << i;
    }
    // A position without a row measures "?".
    auto question = graphics::sizeWithFont("?", font, { 264, 999999 }, graphics::LineBreakMode::WordWrap);
    // Six answers occupy rows 0 to 5, so row 6 falls back to the default text and gets the height
    // of a single "?" plus 30.
    EXPECT_EQ(screen->getSettingsHeight(s.faqRows, 0, 6), question.height + 30);
    // Only the answers are measured. The About page has a fixed height, and an ordinary row of the
    // main list is 44 points.
    EXPECT_EQ(screen->getSettingsHeight(s.aboutRows, 0, 0), 192);
    EXPECT_EQ(screen->getSettingsHeight(s.mainRows, 2, 0), 44);
    EXPECT_EQ(screen->getKey(s.faqRows, 0, 5), "SHOOTING TIPS");
    EXPECT_NE(screen->getSettingsText(s.faqRows, 0, 5).find("\n- "), std::string::npos);
}

TEST_F(SettingsRowsTest, ValueLabelsShowTheStoredChoice)
{
    auto& s = rowsOf("iPhone4,1");
    // These labels are otherwise made along with their cells. No table is shown here, so the test
    // puts them into the state itself.
    s.qualityLabel = ui::Label::create();
    s.qualityVideoLabel = ui::Label::create();
    s.qualitySlowShutterLabel = ui::Label::create();
    s.autosaveLabel = ui::Label::create();
    // The order of the cases is part of the test. A value out of range leaves the label as it was,
    // so qualityVideo 3 still reads "Medium" from the case before it, and quality -1 still reads
    // "Low" from quality 3.
    const struct {
        char const* key;
        int value;
        // A pointer to member lets each case name the label it expects to change.
        std::shared_ptr<ui::Label> SettingsPopoverState::*label;
        char const* text;
    } kCases[] = {
        { "qualityVideo", 2, &SettingsPopoverState::qualityVideoLabel, "Low" },
        { "qualityVideo", 1, &SettingsPopoverState::qualityVideoLabel, "Medium" },
        { "qualityVideo", 3, &SettingsPopoverState::qualityVideoLabel, "Medium" }, // out of range: unchanged
        { "quality", 0, &SettingsPopoverState::qualityLabel, "Max" },
        { "quality", 3, &SettingsPopoverState::qualityLabel, "Low" },
        { "quality", -1, &SettingsPopoverState::qualityLabel, "Low" },
        { "qualitySlowShutter", 1, &SettingsPopoverState::qualitySlowShutterLabel, "Low" },
    };
    for (auto const& c : kCases) {
        x->setSetting(c.value, std::string(c.key));
        screen->updateQualityCell((s.*c.label).get());
        EXPECT_EQ((s.*c.label)->text(), c.text) << c.key << " " << c.value;
    }
    screen->updateQualityCell(nullptr); // nothing for an absent label
    // Unlike the quality labels, the autosave label is emptied by a value out of range, so these
    // cases do not depend on the one before.
    const struct {
        int value;
        char const* text;
    } kAutosave[] = { { 0, "Quillo" }, { 1, "Both" }, { 2, "Camera Roll" }, { 5, "" }, { -1, "" } };
    for (auto const& c : kAutosave) {
        x->setSetting(c.value, std::string("autosave"));
        screen->updateAutosaveCell();
        EXPECT_EQ(s.autosaveLabel->text(), c.text) << c.value;
    }
}

TEST_F(SettingsRowsTest, TheRowSetsAreBuiltOnceFromTheDeviceOfTheFirstShowing)
{
    auto& s = rowsOf("iPhone4,1");
    auto* first = &s;
    auto rows = s.mainRows.size();
    // On a device without the class a fresh build would give fewer rows. The same state with the
    // same size after the second call shows that nothing was rebuilt.
    x->setAVFoundationAvailable(false);
    screen->createSettingsPopover();
    EXPECT_EQ(screen->settingsPopoverState(), first);
    EXPECT_EQ(first->mainRows.size(), rows);
}

} // namespace
