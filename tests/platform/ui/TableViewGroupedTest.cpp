// Grouped tables with headers, the delegate's calls, selection by tap with the animated
// deselection, data sources that misbehave, and the drawn cells (shapes, separators, accessories).
#include <gtest/gtest.h>

#include "platform/foundation/Log.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewController.h"
#include "platform/ui/Window.h"
#include "tests/platform/ui/PixelProbe.h"
#include "tests/support/TestSupport.h"

namespace {

using geometry::Rect;
using ui::IndexPath;

// Three sections of 4, 6 and 30 rows, with 40-point headers; records what the table asked.
class Sections final : public ui::TableViewDataSource, public ui::TableViewDelegate {
public:
    // Indexed by section without a bounds check, so this list needs an entry for each section the
    // table may ask about. Tests that change a count here follow it with reloadData, after which
    // the table reports the new count.
    std::vector<int> rows { 4, 6, 30 };
    int sections = 3;
    // The built list holds only paths for which a new cell was made. A cell handed back by the
    // pool adds nothing to it, which is how a test tells reuse from creation.
    std::vector<IndexPath> displayed, selected, built;
    std::vector<int> headersAsked;
    // When set, row (0, 1) gets a null cell instead of a real one.
    bool withoutCell = false;

    int numberOfSectionsInTableView(ui::TableView&) override { return sections; }
    int tableViewNumberOfRowsInSection(ui::TableView&, int s) override { return rows[std::size_t(s)]; }
    double tableViewHeightForHeaderInSection(ui::TableView&, int) override { return 40; }
    std::shared_ptr<ui::View> tableViewViewForHeaderInSection(ui::TableView&, int section) override
    {
        // Headers are made anew for each request and do not go through the reuse pool, so this
        // list shows exactly how often the table asked and for which sections.
        headersAsked.push_back(section);
        auto header = ui::View::create({ 0, 0, 290, 40 });
        auto label = ui::Label::create({ 30, 15, 260, 25 });
        label->setText("Section " + std::to_string(section));
        label->setBackgroundColor(std::nullopt);
        label->setTextColor(graphics::Color::rgb(0.72, 0.83, 0.95));
        header->addSubview(label);
        header->setBackgroundColor(std::nullopt);
        return header;
    }
    std::shared_ptr<ui::TableViewCell> tableViewCellForRowAtIndexPath(ui::TableView& table, IndexPath path) override
    {
        // This check comes before the pool lookup on purpose. After a reload the pool already
        // holds a cell for row (0, 1), and looking there first would hand it out instead of null.
        if (withoutCell && path == IndexPath { 0, 1 })
            return nullptr;
        // The identifier contains section and row, so the pool can only return the cell once built
        // for this same row. That is why a dequeued cell is returned as it is, without setting
        // text or accessory again. With a shared identifier it would show another row's content.
        auto id = "Cell " + std::to_string(path.section) + " " + std::to_string(path.row);
        if (auto cell = table.dequeueReusableCellWithIdentifier(id))
            return cell;
        built.push_back(path);
        auto cell = ui::TableViewCell::create(ui::TableViewCellStyle::Default, id);
        cell->setBackgroundColor(graphics::Color::white(0.31));
        cell->textLabel().setText(id);
        cell->textLabel().setTextColor(graphics::Color::white());
        if (path.row == 1)
            cell->setAccessoryType(ui::TableViewCellAccessoryType::Checkmark);
        if (path.row == 2)
            cell->setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
        // Row 3 carries a control of its own that starts on, so a tap that reaches it shows as a
        // change to off.
        if (path.row == 3) {
            auto toggle = ui::Switch::create({ 190, 8, 0, 0 });
            toggle->setOn(true);
            cell->addSubview(toggle);
        }
        return cell;
    }
    void tableViewWillDisplayCellForRowAtIndexPath(ui::TableView&, ui::TableViewCell&, IndexPath path) override
    {
        displayed.push_back(path);
    }
    // Deselects from inside the selection call, so by the time a tap returns the table has no
    // selected row any more and only the fade is left running.
    void tableViewDidSelectRowAtIndexPath(ui::TableView& table, IndexPath path) override
    {
        selected.push_back(path);
        table.deselectRowAtIndexPath(path, true);
    }
};

class TableViewGroupedTest : public testing_support::AppTest {
protected:
    TableViewGroupedTest()
    {
        table->setDataSource(&source);
        table->setTableDelegate(&source);
        table->setSeparatorColor(graphics::Color::black());
        table->setBackgroundColor(graphics::Color::clear());
        window->setBackgroundColor(graphics::Color::rgb(0.15, 0.2, 0.3));
        window->addSubview(table);
        // The reload takes in the counts and the layout pass then makes the cells and headers.
        // Both are needed for a test to start with rows already in view.
        table->reloadData();
        table->layoutIfNeeded();
    }
    std::shared_ptr<ui::Window> window = ui::Window::create({ 0, 0, 320, 480 });
    // The table starts at (8, 8) in the window, so a point in the table needs 8 added to both
    // coordinates for taps and pixel reads in the window.
    std::shared_ptr<ui::TableView> table = ui::TableView::create({ 8, 8, 304, 408 }, ui::TableViewStyle::Grouped);
    Sections source;
};

TEST_F(TableViewGroupedTest, SectionsStackHeaderRowsAndFooter)
{
    EXPECT_EQ(table->numberOfSections(), 3);
    EXPECT_EQ(table->numberOfRowsInSection(1), 6);
    EXPECT_EQ(table->rectForHeaderInSection(0), (Rect { 0, 0, 304, 40 }));
    EXPECT_EQ(table->rectForRowAtIndexPath({ 0, 0 }), (Rect { 0, 40, 304, 44 }));
    // Section 0 takes a 40-point header, four rows of 44 and a 10-point footer, so section 1
    // starts at 40 + 176 + 10 = 226.
    double second = 40 + 4 * 44 + 10;
    EXPECT_EQ(table->rectForHeaderInSection(1), (Rect { 0, second, 304, 40 }));
    EXPECT_EQ(table->rectForRowAtIndexPath({ 1, 0 }).y(), second + 40);
    // Three headers, all 40 rows and three footers: 120 + 1760 + 30 = 1910.
    EXPECT_EQ(table->contentSize().height, 3 * 40 + 40 * 44 + 3 * 10);
    // Grouped cells are inset and know their place in the section.
    auto* top = table->cellForRowAtIndexPath({ 0, 0 });
    ASSERT_NE(top, nullptr);
    // The row's rectangle keeps the full width of 304, while the cell is inset by 10 on each side:
    // 304 - 20 = 284.
    EXPECT_EQ(top->frame(), (Rect { 10, 40, 284, 44 }));
    EXPECT_EQ(top->position(), ui::TableViewCellPosition::Top);
    EXPECT_EQ(table->cellForRowAtIndexPath({ 0, 1 })->position(), ui::TableViewCellPosition::Middle);
    EXPECT_EQ(table->cellForRowAtIndexPath({ 0, 3 })->position(), ui::TableViewCellPosition::Bottom);
    EXPECT_EQ(table->indexPathForRowAtPoint({ 100, 41 }), (IndexPath { 0, 0 }));
    EXPECT_EQ(table->indexPathForRowAtPoint({ 100, 20 }), std::nullopt); // a header
}

TEST_F(TableViewGroupedTest, OnlyVisibleRowsAndHeadersAreAskedForAndWillDisplayComesFirst)
{
    // The offset is 0 here, so a row is in view only if it starts above 408. The last such row is
    // (1, 3), which starts at 266 + 3 * 44 = 398.
    for (auto const& path : table->indexPathsForVisibleRows())
        EXPECT_LT(table->rectForRowAtIndexPath(path).minY(), 408);
    // Equality of the two lists also proves the order, and that no row was announced twice or
    // announced while out of view.
    EXPECT_EQ(source.displayed, table->indexPathsForVisibleRows());
    // The header of section 2 starts at 540, below the visible 408 points, so it must not be
    // requested yet.
    EXPECT_EQ(source.headersAsked, (std::vector<int> { 0, 1 }));
    EXPECT_NE(table->headerViewForSection(1), nullptr);
    EXPECT_EQ(table->headerViewForSection(2), nullptr);
    EXPECT_EQ(table->cellForRowAtIndexPath({ 2, 20 }), nullptr);

    // Scrolled to the end: the first sections' cells are pooled, their headers gone.
    table->scrollToRowAtIndexPath({ 2, 29 }, ui::TableViewScrollPosition::Bottom, false);
    table->layoutIfNeeded();
    // The last row ends at 1900, because the 10-point footer lies below it. The offset is
    // therefore 1900 - 408 = 1492 and not the largest possible one.
    EXPECT_EQ(table->contentOffset().y, table->rectForRowAtIndexPath({ 2, 29 }).maxY() - 408);
    EXPECT_NE(table->cellForRowAtIndexPath({ 2, 29 }), nullptr);
    EXPECT_EQ(table->cellForRowAtIndexPath({ 0, 0 }), nullptr);
    EXPECT_EQ(table->headerViewForSection(0), nullptr);
    // Each identifier belongs to one row, so the pool under this name holds exactly the one cell
    // that left.
    EXPECT_EQ(table->reusePoolSizeForTesting("Cell 0 0"), 1u);
}

TEST_F(TableViewGroupedTest, ACellScrolledOutAndBackIsTheSameCellWithItsText)
{
    auto* first = table->cellForRowAtIndexPath({ 0, 2 });
    ASSERT_NE(first, nullptr);
    // The data source does not set the text of a dequeued cell again, so this text survives only
    // if the very same cell returns untouched.
    first->textLabel().setText("changed while shown");
    // The finger moves up 380 points. Row (0, 2) lies at 128 to 172 in the content, so it ends up
    // well above the visible part.
    window->drag({ 160, 400 }, { 160, 20 }, 8);
    table->layoutIfNeeded();
    EXPECT_EQ(table->cellForRowAtIndexPath({ 0, 2 }), nullptr);
    EXPECT_TRUE(source.selected.empty()); // a drag selects nothing
    table->setContentOffset({ 0, 0 });
    table->layoutIfNeeded();
    EXPECT_EQ(table->cellForRowAtIndexPath({ 0, 2 }), first);
    EXPECT_EQ(first->textLabel().text(), "changed while shown");
    // One entry means the second showing was served from the pool and not by building another
    // cell.
    EXPECT_EQ(std::count(source.built.begin(), source.built.end(), IndexPath { 0, 2 }), 1);
}

TEST_F(TableViewGroupedTest, ATapSelectsTheRowAndTheAnimatedDeselectionFadesOnTheClock)
{
    // Row (0, 2) lies at 40 + 88 in the content, the table at y 8 in the window.
    window->tap({ 100, 8 + 40 + 88 + 20 });
    ASSERT_EQ(source.selected, (std::vector<IndexPath> { { 0, 2 } }));
    // The delegate has already deselected the row within the tap. The model is cleared at once,
    // while the shade stays in the cell until its fade ends.
    EXPECT_EQ(table->indexPathForSelectedRow(), std::nullopt);
    auto* cell = table->cellForRowAtIndexPath({ 0, 2 });
    ASSERT_NE(cell, nullptr);
    EXPECT_FALSE(cell->isSelected());
    auto* shade = cell->selectedBackgroundViewForTesting();
    ASSERT_NE(shade, nullptr);
    EXPECT_EQ(shade->superview(), cell);
    // The fade follows the virtual clock, so the opacity is partly down after 0.15 seconds. After
    // 0.35 in total the shade must have left the cell.
    mainLoop.advance(0.15);
    double halfway = shade->layer().presentationOpacity();
    EXPECT_GT(halfway, 0);
    EXPECT_LT(halfway, 1);
    mainLoop.advance(0.2);
    EXPECT_EQ(shade->superview(), nullptr);

    // Selection from code stays until deselected; a reload clears it.
    table->selectRowAtIndexPath(IndexPath { 1, 0 }, false, ui::TableViewScrollPosition::None);
    EXPECT_EQ(table->indexPathForSelectedRow(), (IndexPath { 1, 0 }));
    table->reloadData();
    EXPECT_EQ(table->indexPathForSelectedRow(), std::nullopt);
}

TEST_F(TableViewGroupedTest, ATapOnASwitchInACellGoesToTheSwitch)
{
    auto* cell = table->cellForRowAtIndexPath({ 0, 3 });
    ASSERT_NE(cell, nullptr);
    auto* toggle = cell->findDescendant<ui::Switch>("");
    ASSERT_NE(toggle, nullptr);
    // The switch must take the touch for itself: it flips to off, and the row underneath is not
    // selected.
    window->tapView(*toggle);
    EXPECT_FALSE(toggle->isOn());
    EXPECT_TRUE(source.selected.empty());
}

TEST_F(TableViewGroupedTest, NegativeCountsAndMissingCellsDrawNothingThereAndLog)
{
    // The capture has to exist before the reload, since the messages checked below are logged
    // during the reload and the layout.
    foundation::LogCapture log;
    source.rows[1] = -2;
    source.withoutCell = true;
    table->reloadData();
    table->layoutIfNeeded();
    // A negative count is treated as zero rows, and the bad value appears in the log.
    EXPECT_EQ(table->numberOfRowsInSection(1), 0);
    EXPECT_TRUE(log.contains("-2 rows for section 1"));
    EXPECT_TRUE(log.contains("no cell for row (0, 1)"));
    EXPECT_EQ(table->cellForRowAtIndexPath({ 0, 1 }), nullptr);
    // A missing cell leaves a gap for its own row only; the rows after it are still shown.
    EXPECT_NE(table->cellForRowAtIndexPath({ 0, 2 }), nullptr);
    auto lines = log.lines().size();
    // Moving by one point forces another layout pass with row (0, 1) still in view. An unchanged
    // line count shows that its missing cell is not reported on each pass.
    table->setContentOffset({ 0, 1 });
    table->layoutIfNeeded();
    EXPECT_EQ(log.lines().size(), lines); // not asked again while it stays in view

    source.sections = -1;
    table->reloadData();
    table->layoutIfNeeded();
    EXPECT_EQ(table->numberOfSections(), 0);
    EXPECT_TRUE(table->visibleCells().empty());
    EXPECT_TRUE(log.contains("-1 sections"));
}

TEST_F(TableViewGroupedTest, ABackgroundViewStaysBehindTheCellsAndDoesNotScroll)
{
    auto background = ui::View::create();
    table->setBackgroundView(background);
    table->setContentOffset({ 0, 100 });
    table->layoutIfNeeded();
    // The origin of the table's bounds moves with the content offset. A background whose frame
    // equals the bounds at offset 100 therefore stays still on the screen.
    EXPECT_EQ(background->frame(), table->bounds());
    // The first subview is drawn first, which keeps the background behind the cells.
    EXPECT_EQ(table->subviews().front(), background);
    table->setBackgroundView(nullptr);
    EXPECT_EQ(background->superview(), nullptr);
}

TEST_F(TableViewGroupedTest, DrawsRoundedGroupsSeparatorsAndAccessories)
{
    auto image = ui::Renderer::render(*window, 2.0);
    ASSERT_TRUE(image);
    ASSERT_TRUE(ui::Renderer::renderToPNG(*window, testing_support::testOutputDirectory() + "/TableViewGrouped.png", { 2.0 })
                    .has_value());
    using testing_support::ui::isColor;
    // Takes table coordinates, shifts them by the table's origin in the window and reads the pixel
    // at the scale of 2 used for rendering.
    auto at = [&](double x, double y) { return testing_support::ui::pixelAt(*image, 8 + x, 8 + y, 2); };
    // Inside a cell: its background; the rounded corner shows the window behind.
    EXPECT_TRUE(isColor(at(150, 40 + 5), 0.31, 0.31, 0.31)) << at(150, 45);
    // The cell's corner is at (10, 40), so this point is half a point inside its frame. The
    // table's own background is clear, so the window's colour shows where the corner is cut away.
    EXPECT_TRUE(isColor(at(10.5, 40.5), 0.15, 0.2, 0.3)) << at(10.5, 40.5);
    // The black separator between rows 0 and 1, and none at a header.
    EXPECT_TRUE(isColor(at(150, 40 + 43.5), 0, 0, 0)) << at(150, 83.5);
    // The check mark's blue on row 1 and the grey arrow of row 2, at the right.
    bool blue = false, grey = false;
    // Scans the last 20 points of the cell, 274 to 294 in the table, around the middle of row 1.
    // The cell's grey and white have equal red and blue, so only the check mark can pass the test.
    for (double x = 284 - 20; x < 284; x += 0.5)
        for (double y = 84 + 12; y < 84 + 32; y += 0.5) {
            auto c = at(10 + x, y);
            blue = blue || (c.b > c.r + 60);
        }
    // The same strip in row 2, which starts at 128. The cell's own grey of 0.31 is too far from
    // 0.5 for the tolerance of 12 to accept it.
    for (double x = 284 - 20; x < 284; x += 0.5)
        for (double y = 128 + 12; y < 128 + 32; y += 0.5)
            grey = grey || isColor(at(10 + x, y), 0.5, 0.5, 0.5, 12);
    EXPECT_TRUE(blue);
    EXPECT_TRUE(grey);
}

} // namespace

namespace {

TEST(TableViewControllerTest, ItsViewIsATableOfItsStyle)
{
    testing_support::VirtualLoop loop;
    auto controller = ui::TableViewController::create(ui::TableViewStyle::Grouped);
    // The controller supplies a table on its own before one has been set, and passes on the style
    // it was created with.
    ASSERT_NE(controller->tableView(), nullptr);
    EXPECT_EQ(controller->tableView()->style(), ui::TableViewStyle::Grouped);
    auto mine = ui::TableView::create({}, ui::TableViewStyle::Grouped);
    // Replacing the table must replace the controller's view too, so that both accessors keep
    // returning the same object.
    controller->setTableView(mine);
    EXPECT_EQ(controller->view(), mine);
    EXPECT_EQ(controller->tableView(), mine);
}

} // namespace
