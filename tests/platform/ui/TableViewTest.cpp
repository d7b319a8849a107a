// Scroll views on the virtual clock (animated offsets, the end call in its three forms, drags)
// and plain tables with cells only for the rows in view, reused through the pool.
#include <gtest/gtest.h>

#include "platform/ui/AlertView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Window.h"
#include "tests/support/TestSupport.h"

namespace {

using geometry::Point;
using geometry::Rect;

// Counts each kind of delegate call separately, so a test can tell a missing end call from a
// repeated one.
struct ScrollLog : ui::ScrollViewDelegate {
    int scrolls = 0, begins = 0, endDrags = 0, ends = 0;
    void scrollViewDidScroll(ui::ScrollView&) override { ++scrolls; }
    void scrollViewWillBeginDragging(ui::ScrollView&) override { ++begins; }
    void scrollViewDidEndDraggingWillDecelerate(ui::ScrollView&, bool) override { ++endDrags; }
    void scrollViewDidEndScrollingAnimation(ui::ScrollView&) override { ++ends; }
};

using ScrollViewTest = testing_support::AppTest;

TEST_F(ScrollViewTest, AnimatedScrollTakesThreeTenthsWithAStepPerFrame)
{
    auto view = ui::ScrollView::create({ 0, 0, 100, 100 });
    view->setContentSize({ 100, 1000 });
    ScrollLog log;
    view->setDelegate(&log);
    view->setContentOffset({ 0, 600 }, true);
    // An animated scroll leaves the offset alone at the call itself; it moves only as the clock
    // advances.
    EXPECT_EQ(view->contentOffset(), (Point { 0, 0 }));
    mainLoop.advance(0.15);
    EXPECT_GT(view->contentOffset().y, 0);
    EXPECT_LT(view->contentOffset().y, 600);
    EXPECT_EQ(log.ends, 0);
    mainLoop.advance(0.16);
    EXPECT_EQ(view->contentOffset(), (Point { 0, 600 }));
    EXPECT_EQ(log.ends, 1);
    // At 60 steps a second, 0.3 seconds give 18 steps. One more or less is allowed for how the
    // first and last frame fall.
    EXPECT_GE(log.scrolls, 17);
    EXPECT_LE(log.scrolls, 19);
}

TEST_F(ScrollViewTest, TheEndComesNextTurnWithoutMoveAndAtOnceWhenInterrupted)
{
    auto view = ui::ScrollView::create({ 0, 0, 100, 100 });
    view->setContentSize({ 100, 1000 });
    ScrollLog log;
    view->setDelegate(&log);
    // The view is already at this offset, so nothing moves. The end call still comes, but on the
    // next turn of the loop, so a caller never receives it inside its own call.
    view->setContentOffset({ 0, 0 }, true);
    EXPECT_EQ(log.ends, 0);
    mainLoop.advance(0);
    EXPECT_EQ(log.ends, 1);

    view->setContentOffset({ 0, 500 }, true);
    mainLoop.advance(0.1);
    // A plain offset change cuts the running animation short. The end call is made before this
    // line returns, without any advance of the clock.
    view->setContentOffset({ 0, 100 });
    EXPECT_EQ(log.ends, 2);
    EXPECT_EQ(view->contentOffset(), (Point { 0, 100 }));
    // Runs past the time when the interrupted scroll would have finished, to show that it does not
    // report its end a second time.
    mainLoop.advance(1);
    EXPECT_EQ(log.ends, 2);
}

TEST_F(ScrollViewTest, ScrollRectToVisibleMovesTheLeastWithinTheContent)
{
    auto view = ui::ScrollView::create({ 0, 0, 100, 100 });
    view->setContentSize({ 100, 1000 });
    // The rectangle ends at 550 and the view is 100 high, so the smallest move that shows all of
    // it is to 450.
    view->scrollRectToVisible({ 0, 450, 1, 100 }, false);
    EXPECT_EQ(view->contentOffset(), (Point { 0, 450 }));
    // The span 460 to 480 already lies within the visible 450 to 550, so the offset must not
    // change.
    view->scrollRectToVisible({ 0, 460, 1, 20 }, false);
    EXPECT_EQ(view->contentOffset(), (Point { 0, 450 }));
    // This rectangle reaches beyond the content. The offset stops at the largest allowed, 1000 -
    // 100 = 900.
    view->scrollRectToVisible({ 0, 990, 1, 100 }, false);
    EXPECT_EQ(view->contentOffset(), (Point { 0, 900 }));
    // The target lies above the visible part, so its top edge decides and the offset becomes 10.
    view->scrollRectToVisible({ 0, 10, 1, 10 }, false);
    EXPECT_EQ(view->contentOffset(), (Point { 0, 10 }));
}

TEST_F(ScrollViewTest, ADragStopsWhereTheFingerLiftsAndBouncesBackPastTheEdge)
{
    auto window = ui::Window::create({ 0, 0, 320, 480 });
    auto view = ui::ScrollView::create({ 0, 0, 320, 480 });
    view->setContentSize({ 320, 2000 });
    ScrollLog log;
    view->setDelegate(&log);
    window->addSubview(view);
    window->drag({ 100, 400 }, { 100, 100 });
    EXPECT_EQ(view->contentOffset(), (Point { 0, 300 }));
    EXPECT_EQ(log.begins, 1);
    EXPECT_EQ(log.endDrags, 1);
    // The offset is unchanged a second after the finger lifted, so a drag has no run-on that a
    // test would need to wait for.
    mainLoop.advance(1);
    EXPECT_EQ(view->contentOffset(), (Point { 0, 300 }));

    // Moving down 370 from offset 300 would lead to -70. The offset is back at 0 as soon as the
    // drag returns.
    window->drag({ 100, 100 }, { 100, 470 });
    EXPECT_EQ(view->contentOffset(), (Point { 0, 0 }));
    view->setScrollEnabled(false);
    window->drag({ 100, 400 }, { 100, 100 });
    EXPECT_EQ(view->contentOffset(), (Point { 0, 0 }));
    // Still two from the earlier drags: with scrolling disabled, the third one neither moves the
    // content nor reports a beginning.
    EXPECT_EQ(log.begins, 2);
}

class Rows final : public ui::TableViewDataSource, public ui::TableViewDelegate {
public:
    int rows = 100;
    int asked = 0;
    int created = 0;
    int tableViewNumberOfRowsInSection(ui::TableView&, int) override { return rows; }
    std::optional<double> tableViewHeightForRowAtIndexPath(ui::TableView&, ui::IndexPath path) override
    {
        // Only the last row has its own height. An empty result makes the table fall back to its
        // row height.
        return path.row == rows - 1 ? std::optional<double>(60) : std::nullopt;
    }
    std::shared_ptr<ui::TableViewCell> tableViewCellForRowAtIndexPath(ui::TableView& table, ui::IndexPath path) override
    {
        // Counts requests, including those served from the pool, while the created counter rises
        // only for new cells. The gap between the two is the reuse.
        ++asked;
        auto cell = table.dequeueReusableCellWithIdentifier("Row");
        if (!cell) {
            ++created;
            cell = ui::TableViewCell::create(ui::TableViewCellStyle::Default, "Row");
        }
        // All rows share one identifier, so a dequeued cell still shows the text of some other
        // row. The text has to be set on each request.
        cell->textLabel().setText(std::to_string(path.row));
        return cell;
    }
};

// A cell that counts its preparations for reuse, so a test can see how often it was dequeued.
class Recycled final : public ui::TableViewCell {
public:
    static std::shared_ptr<Recycled> make() { return adopt(new Recycled); }
    int prepared = 0;
    void prepareForReuse() override { ++prepared; }

private:
    Recycled()
        : TableViewCell(ui::TableViewCellStyle::Default, "Recycled")
    {
    }
};

using TableViewTest = testing_support::AppTest;

TEST_F(TableViewTest, OnlyRowsInViewHaveCellsAndScrolledOutCellsComeBack)
{
    auto table = ui::TableView::create({ 0, 0, 320, 480 });
    Rows rows;
    table->setDataSource(&rows);
    table->setTableDelegate(&rows);
    table->setRowHeight(79);
    table->reloadData();
    // 99 rows of 79 and the last of 60 give 7881.
    EXPECT_EQ(table->contentSize().height, 99 * 79 + 60);
    table->layoutIfNeeded();
    ASSERT_EQ(table->indexPathsForVisibleRows().size(), 7u); // 480 / 79 rounded up
    EXPECT_EQ(table->rectForRowAtIndexPath({ 0, 99 }), (Rect { 0, 99 * 79, 320, 60 }));

    // Steps of 50 are smaller than a row of 79, so no row is jumped over and each one passed gets
    // its turn in view. The layout after each step is what exchanges the cells.
    for (double y = 0; y < table->maximumContentOffset().y; y += 50) {
        table->setContentOffset({ 0, y });
        table->layoutIfNeeded();
        for (auto const& path : table->indexPathsForVisibleRows()) {
            auto frame = table->cellForRowAtIndexPath(path)->frame();
            EXPECT_TRUE(frame.intersects(table->bounds()));
            EXPECT_EQ(static_cast<ui::Label&>(table->cellForRowAtIndexPath(path)->textLabel()).text(), std::to_string(path.row));
        }
    }
    EXPECT_GE(rows.asked, 95);
    // A height of 480 can touch at most eight rows of 79, six whole ones and a part at each end.
    // The limit of nine leaves one spare, however far the table scrolls.
    EXPECT_LE(rows.created, 9);
    EXPECT_LE(table->distinctCellsForTesting(), 9u);
    EXPECT_EQ(table->cellForRowAtIndexPath({ 0, 0 }), nullptr);
}

TEST_F(TableViewTest, ReloadPoolsEveryCellAndPrepareRunsOnDequeue)
{
    auto table = ui::TableView::create({ 0, 0, 320, 100 });
    table->setRowHeight(50);
    // With no data source set, a reload and layout must simply give an empty table.
    table->reloadData();
    table->layoutIfNeeded();
    EXPECT_TRUE(table->indexPathsForVisibleRows().empty());

    struct Source : ui::TableViewDataSource {
        // Keeps the cells reachable after the table has pooled them, so their counters can be
        // read.
        std::vector<std::shared_ptr<Recycled>> made;
        int tableViewNumberOfRowsInSection(ui::TableView&, int) override { return 3; }
        std::shared_ptr<ui::TableViewCell> tableViewCellForRowAtIndexPath(ui::TableView& table, ui::IndexPath) override
        {
            if (auto cell = table.dequeueReusableCellWithIdentifier("Recycled"))
                return cell;
            made.push_back(Recycled::make());
            return made.back();
        }
    } source;
    table->setDataSource(&source);
    table->reloadData();
    table->layoutIfNeeded();
    // The view is 100 high and rows are 50, so two of the three rows get a cell.
    ASSERT_EQ(source.made.size(), 2u);
    table->reloadData();
    // Read before the next layout: the reload alone moves both cells to the pool, and the layout
    // then takes them out again.
    EXPECT_EQ(table->reusePoolSizeForTesting("Recycled"), 2u);
    table->layoutIfNeeded();
    EXPECT_EQ(source.made.size(), 2u);
    // One preparation for each of the two reused cells. Their first use, straight after creation,
    // adds none.
    EXPECT_EQ(source.made[0]->prepared + source.made[1]->prepared, 2);
    EXPECT_EQ(table->reusePoolSizeForTesting("Recycled"), 0u);
}

TEST_F(TableViewTest, ScrollToRowPlacesTheRowAndKeepsWithinTheContent)
{
    auto table = ui::TableView::create({ 0, 0, 320, 200 });
    Rows rows;
    rows.rows = 20;
    table->setDataSource(&rows);
    // No table delegate is set here, so the last row is 50 high as well and the content is 20 * 50
    // = 1000.
    table->setRowHeight(50);
    table->reloadData();
    table->scrollToRowAtIndexPath({ 0, 10 }, ui::TableViewScrollPosition::Top, false);
    EXPECT_EQ(table->contentOffset().y, 500);
    // Row 10 ends at 550, and 550 - 200 = 350 puts that edge at the bottom of the view.
    table->scrollToRowAtIndexPath({ 0, 10 }, ui::TableViewScrollPosition::Bottom, false);
    EXPECT_EQ(table->contentOffset().y, 350);
    // Row 19 starts at 950, but the offset cannot exceed 1000 - 200 = 800, so the row ends up
    // lower than the top.
    table->scrollToRowAtIndexPath({ 0, 19 }, ui::TableViewScrollPosition::Top, false);
    EXPECT_EQ(table->contentOffset().y, table->maximumContentOffset().y);
}

TEST(AlertViewTest, ShownAlertsAreRecordedAndModalUntilDismissed)
{
    // The record of shown alerts is shared by the whole process. It is cleared before the test so
    // that the count of one holds, and again afterwards for the tests that follow.
    ui::AlertView::resetForTesting();
    auto alert = ui::AlertView::create("", "Please wait.");
    bool dismissed = false;
    alert->setOnDismiss([&] { dismissed = true; });
    alert->show();
    EXPECT_TRUE(ui::AlertView::isModalAlertShowing());
    EXPECT_EQ(alert->cancelButtonTitle(), "OK");
    alert->dismiss();
    EXPECT_TRUE(dismissed);
    EXPECT_FALSE(ui::AlertView::isModalAlertShowing());
    // Dismissing ends the modal state but leaves the alert in the record, so a test can still read
    // its message later.
    ASSERT_EQ(ui::AlertView::shownAlertsForTesting().size(), 1u);
    EXPECT_EQ(ui::AlertView::shownAlertsForTesting()[0]->message(), "Please wait.");
    ui::AlertView::resetForTesting();
}

} // namespace
