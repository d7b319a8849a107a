/*
 * Lays out a column of rows and keeps cells only for those near the visible bounds. measure asks
 * the data source and delegate for counts and heights and stores the positions in m_sections,
 * which the rect and hit-test methods read. Height setters, reloads and scrolling request a layout
 * pass; layoutSubviews then runs tile, which compares the stored rects with bounds, whose origin
 * is the scroll offset, pools cells that left and requests new ones. The touch methods follow one
 * finger and turn a lift on its starting row into a selection. m_selected is kept apart from the
 * cells, so it survives their recycling.
 */
#include "platform/ui/TableView.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "platform/foundation/Log.h"

namespace ui {

namespace {
std::string describe(IndexPath path) { return "(" + std::to_string(path.section) + ", " + std::to_string(path.row) + ")"; }
}

double TableViewDelegate::tableViewHeightForHeaderInSection(TableView& table, int) { return table.sectionHeaderHeight(); }

std::shared_ptr<TableView> TableView::create(geometry::Rect frame, TableViewStyle style)
{
    return adopt(new TableView(frame, style));
}

TableView::TableView(geometry::Rect frame, TableViewStyle style)
    : ScrollView(frame)
    , m_style(style)
{
    if (style == TableViewStyle::Grouped) {
        m_sectionHeaderHeight = kGroupedSectionGap;
        m_sectionFooterHeight = kGroupedSectionGap;
        // The platform's grouped background.
        setBackgroundColor(graphics::Color::rgb(0.77, 0.8, 0.85));
    } else {
        setBackgroundColor(graphics::Color::white());
    }
}

void TableView::setTableDelegate(TableViewDelegate* delegate)
{
    m_tableDelegate = delegate;
    setDelegate(delegate);
}

void TableView::setRowHeight(double height)
{
    m_rowHeight = height;
    // Only marks the positions stale, so several setters in a row cost one measure, made by the
    // next tile, scroll to a row or selection. Until then the rect methods answer from the old
    // positions.
    m_measured = false;
    setNeedsLayout();
}

void TableView::setSectionHeaderHeight(double height)
{
    m_sectionHeaderHeight = height;
    m_measured = false;
    setNeedsLayout();
}

void TableView::setSectionFooterHeight(double height)
{
    m_sectionFooterHeight = height;
    m_measured = false;
    setNeedsLayout();
}

void TableView::setSeparatorStyle(TableViewCellSeparatorStyle style)
{
    m_separatorStyle = style;
    restyleVisibleCells();
}

void TableView::setSeparatorColor(std::optional<graphics::Color> color)
{
    m_separatorColor = color;
    restyleVisibleCells();
}

graphics::Color TableView::effectiveSeparatorColor() const
{
    return m_separatorColor.value_or(graphics::Color::white(m_style == TableViewStyle::Grouped ? 0.67 : 0.88));
}

void TableView::setBackgroundView(std::shared_ptr<View> view)
{
    if (m_backgroundView == view)
        return;
    if (m_backgroundView)
        m_backgroundView->removeFromSuperview();
    m_backgroundView = std::move(view);
    if (m_backgroundView) {
        m_backgroundView->setFrame(bounds());
        // Index 0 puts it behind the cells and headers, which go in at firstCellIndex.
        insertSubview(m_backgroundView, 0);
    }
}

// The superview is checked because the view's owner may have moved it elsewhere; index 0 is then
// free for cells again.
std::size_t TableView::firstCellIndex() const { return m_backgroundView && m_backgroundView->superview() == this ? 1 : 0; }

void TableView::restyleVisibleCells()
{
    for (auto& [path, cell] : m_visible)
        place(*cell, path);
}

// Runs one y down the table: header, rows, footer, next section. In a grouped table with default
// heights, no delegate and two rows in the first section, the rows start at 10 and 54, they end at
// 98, and the second header starts at 108.
void TableView::measure()
{
    m_sections.clear();
    // Set before the callbacks below, so a scroll or selection made from inside one does not start
    // a second measure, while a height setter called there can still mark the result stale.
    m_measured = true;
    if (!m_dataSource) {
        setContentSize({ bounds().width(), 0 });
        return;
    }
    int sections = m_dataSource->numberOfSectionsInTableView(*this);
    if (sections < 0) {
        foundation::log("table view: the data source gave " + std::to_string(sections) + " sections; none drawn");
        sections = 0;
    }
    double y = 0;
    for (int s = 0; s < sections; ++s) {
        Section section;
        double header = m_tableDelegate ? m_tableDelegate->tableViewHeightForHeaderInSection(*this, s) : m_sectionHeaderHeight;
        section.headerTop = y;
        // A NaN or infinite header counts as 0; added to y, it would spoil the position of every
        // row after it.
        section.headerHeight = std::isfinite(header) ? std::max(0.0, header) : 0;
        y += section.headerHeight;
        int rows = m_dataSource->tableViewNumberOfRowsInSection(*this, s);
        if (rows < 0) {
            foundation::log("table view: the data source gave " + std::to_string(rows) + " rows for section " + std::to_string(s)
                + "; none drawn");
            rows = 0;
        }
        // Needs the check above: a negative count cast to size_t would become a huge reservation.
        section.tops.reserve(std::size_t(rows));
        section.heights.reserve(std::size_t(rows));
        for (int r = 0; r < rows; ++r) {
            std::optional<double> height;
            if (m_tableDelegate)
                height = m_tableDelegate->tableViewHeightForRowAtIndexPath(*this, { s, r });
            // No height is below 0, so the tops never decrease, which the binary searches in
            // indexPathForRowAtPoint and tile depend on.
            double h = std::max(0.0, height.value_or(m_rowHeight));
            section.tops.push_back(y);
            section.heights.push_back(h);
            y += h;
        }
        y += std::max(0.0, m_sectionFooterHeight);
        m_sections.push_back(std::move(section));
    }
    setContentSize({ bounds().width(), y });
    keepOffsetWithinContent();
}

void TableView::reloadData()
{
    ++m_reloads;
    for (auto& [path, cell] : m_visible)
        enqueue(std::move(cell));
    // enqueue was handed the pointers by move, so the entries are spent and must go before
    // anything looks a cell up.
    m_visible.clear();
    for (auto& [section, header] : m_headers)
        header->removeFromSuperview();
    m_headers.clear();
    m_missing.clear();
    m_selected.reset();
    // The row under a held finger may be another one after the reload, so its lift selects
    // nothing. m_tapTouch stays, for touchesEnded to recognise the finger and let go of it.
    m_tapRow.reset();
    measure();
    if (m_tiling)
        m_tileAgain = true;
    setNeedsLayout();
}

int TableView::numberOfRowsInSection(int section) const
{
    if (section < 0 || section >= numberOfSections())
        return 0;
    return static_cast<int>(m_sections[std::size_t(section)].tops.size());
}

geometry::Rect TableView::rectForRowAtIndexPath(IndexPath path) const
{
    // An unknown section has 0 rows, so this one test covers a bad section as well as a bad row.
    // Callers take the empty rect to mean there is no such row.
    if (path.row < 0 || path.row >= numberOfRowsInSection(path.section))
        return {};
    auto const& section = m_sections[std::size_t(path.section)];
    return { 0, section.tops[std::size_t(path.row)], bounds().width(), section.heights[std::size_t(path.row)] };
}

geometry::Rect TableView::rectForHeaderInSection(int section) const
{
    if (section < 0 || section >= numberOfSections())
        return {};
    auto const& s = m_sections[std::size_t(section)];
    return { 0, s.headerTop, bounds().width(), s.headerHeight };
}

std::optional<IndexPath> TableView::indexPathForRowAtPoint(geometry::Point point) const
{
    for (int s = 0; s < numberOfSections(); ++s) {
        auto const& section = m_sections[std::size_t(s)];
        // Finds the first top beyond the point; the row before it is the candidate. With tops 0,
        // 44 and 88, a y of 50 stops at 88 and gives row 1, and a y of exactly 44 also belongs to
        // row 1.
        auto after = std::upper_bound(section.tops.begin(), section.tops.end(), point.y);
        if (after == section.tops.begin())
            continue;
        auto row = std::size_t(after - section.tops.begin() - 1);
        // The bottom is tested too, because the candidate may be a section's last row with the
        // point in the footer or a later section.
        if (point.y < section.tops[row] + section.heights[row] && point.x >= 0 && point.x < bounds().width())
            return IndexPath { s, static_cast<int>(row) };
    }
    return std::nullopt;
}

void TableView::scrollToRowAtIndexPath(IndexPath path, TableViewScrollPosition position, bool animated)
{
    // A height setter may have left the positions stale, and the target is computed from them.
    if (!m_measured)
        measure();
    auto rect = rectForRowAtIndexPath(path);
    if (rect.isEmpty())
        return;
    auto b = bounds();
    double y = b.y();
    switch (position) {
    case TableViewScrollPosition::None:
        scrollRectToVisible(rect, animated);
        return;
    case TableViewScrollPosition::Top:
        y = rect.y();
        break;
    case TableViewScrollPosition::Middle:
        // For a row at 440 with height 44 in a view 460 high, this is 462 - 230 = 232.
        y = rect.midY() - b.height() / 2;
        break;
    case TableViewScrollPosition::Bottom:
        y = rect.maxY() - b.height();
        break;
    }
    // Rows near the ends cannot reach the position asked for: row 0 to the middle of that view
    // would need 22 - 230 = -208 and gets 0.
    y = std::clamp(y, 0.0, maximumContentOffset().y);
    setContentOffset({ b.x(), y }, animated);
}

// Does not tell the delegate; touchesEnded does that for taps.
void TableView::selectRowAtIndexPath(std::optional<IndexPath> path, bool animated, TableViewScrollPosition position)
{
    if (!m_measured)
        measure();
    // The old row is cleared before the new path is checked, so a null path or a row that does not
    // exist leaves nothing selected. Selecting the same row again skips this.
    if (m_selected && m_selected != path)
        deselectRowAtIndexPath(*m_selected, false);
    if (!path || rectForRowAtIndexPath(*path).isEmpty())
        return;
    m_selected = path;
    // A row out of view has no cell to mark; tile marks it from m_selected when its cell is made.
    if (auto* cell = cellForRowAtIndexPath(*path))
        cell->setSelected(true, animated);
    if (position != TableViewScrollPosition::None)
        scrollToRowAtIndexPath(*path, position, animated);
}

void TableView::deselectRowAtIndexPath(IndexPath path, bool animated)
{
    if (m_selected == path)
        m_selected.reset();
    if (auto* cell = cellForRowAtIndexPath(path))
        cell->setSelected(false, animated);
}

std::vector<IndexPath> TableView::indexPathsForVisibleRows() const
{
    std::vector<IndexPath> out;
    // The map is sorted by section and then row, so the paths come out from top to bottom.
    for (auto const& [path, cell] : m_visible)
        out.push_back(path);
    return out;
}

std::vector<std::shared_ptr<TableViewCell>> TableView::visibleCells() const
{
    std::vector<std::shared_ptr<TableViewCell>> out;
    for (auto const& [path, cell] : m_visible)
        out.push_back(cell);
    return out;
}

TableViewCell* TableView::cellForRowAtIndexPath(IndexPath path) const
{
    auto it = m_visible.find(path);
    return it == m_visible.end() ? nullptr : it->second.get();
}

View* TableView::headerViewForSection(int section) const
{
    auto it = m_headers.find(section);
    return it == m_headers.end() ? nullptr : it->second.get();
}

std::shared_ptr<TableViewCell> TableView::dequeueReusableCellWithIdentifier(std::string const& identifier)
{
    auto it = m_pool.find(identifier);
    if (it == m_pool.end() || it->second.empty())
        return nullptr;
    // Taken out of the pool, so the same cell cannot be handed out for two rows. The one pooled
    // last goes first.
    auto cell = std::move(it->second.back());
    it->second.pop_back();
    cell->prepareForReuse();
    return cell;
}

std::size_t TableView::reusePoolSizeForTesting(std::string const& identifier) const
{
    auto it = m_pool.find(identifier);
    return it == m_pool.end() ? 0 : it->second.size();
}

void TableView::enqueue(std::shared_ptr<TableViewCell> cell)
{
    if (!cell)
        return;
    cell->removeFromSuperview();
    // Clears only the cell's look, so it does not turn up highlighted in another row; m_selected
    // still remembers the row.
    cell->setSelected(false, false);
    // A cell without an identifier is not pooled, and the table gives up its hold on it here.
    if (!cell->reuseIdentifier().empty())
        m_pool[cell->reuseIdentifier()].push_back(std::move(cell));
}

// The row's rect stays full width and only the cell is inset: in a grouped table 320 wide the cell
// gets x 10 and width 300. A section's only row is both first and last, hence Single.
void TableView::place(TableViewCell& cell, IndexPath path)
{
    auto rect = rectForRowAtIndexPath(path);
    auto position = TableViewCellPosition::Plain;
    if (m_style == TableViewStyle::Grouped) {
        rect = rect.insetBy(kGroupedInset, 0);
        int rows = numberOfRowsInSection(path.section);
        bool first = path.row == 0, last = path.row == rows - 1;
        position = first && last ? TableViewCellPosition::Single
            : first              ? TableViewCellPosition::Top
            : last               ? TableViewCellPosition::Bottom
                                 : TableViewCellPosition::Middle;
    }
    cell.setFrame(rect);
    cell.setTableAppearance(position, m_separatorStyle, effectiveSeparatorColor());
}

void TableView::layoutSubviews()
{
    ScrollView::layoutSubviews();
    // The bounds' origin moves with the scroll offset, so the frame is set again in each pass to
    // keep the background still on screen.
    if (m_backgroundView)
        m_backgroundView->setFrame(bounds());
    tile();
}

void TableView::tileHeaders(geometry::Rect visible)
{
    for (auto it = m_headers.begin(); it != m_headers.end();) {
        if (!rectForHeaderInSection(it->first).intersects(visible)) {
            it->second->removeFromSuperview();
            it = m_headers.erase(it);
        } else {
            ++it;
        }
    }
    // Comes after the removal above, so headers that left the view go even when the delegate has
    // been cleared.
    if (!m_tableDelegate)
        return;
    for (int s = 0; s < numberOfSections() && !m_tileAgain; ++s) {
        auto rect = rectForHeaderInSection(s);
        if (!rect.intersects(visible) || m_headers.count(s))
            continue;
        auto header = m_tableDelegate->tableViewViewForHeaderInSection(*this, s);
        // Nothing is recorded for a null header, so the delegate is asked again in each pass while
        // that header's area is in view, unlike a row without a cell.
        if (!header)
            continue;
        header->setFrame(rect);
        insertSubview(header, firstCellIndex());
        m_headers[s] = std::move(header);
    }
}

void TableView::tile()
{
    // A data source may scroll from inside a cell request; that pass runs once this one ends.
    if (m_tiling) {
        m_tileAgain = true;
        return;
    }
    m_tiling = true;
    int passes = 0;
    do {
        m_tileAgain = false;
        if (!m_measured)
            measure();
        // Read after measure, which can move the offset when the content has become shorter.
        auto visible = bounds();
        // Cells that left the view go to the pool.
        for (auto it = m_visible.begin(); it != m_visible.end();) {
            auto rect = rectForRowAtIndexPath(it->first);
            if (!rect.intersects(visible)) {
                // Pooled before new rows are requested, so the data source can dequeue these cells
                // in the same pass.
                enqueue(std::move(it->second));
                it = m_visible.erase(it);
            } else {
                ++it;
            }
        }
        std::erase_if(m_missing, [&](IndexPath const& path) { return !rectForRowAtIndexPath(path).intersects(visible); });
        // Leaves the loop and not the function, so m_tiling is still cleared at the end.
        if (!m_dataSource)
            break;
        tileHeaders(visible);
        for (int s = 0; s < numberOfSections() && !m_tileAgain; ++s) {
            auto const& section = m_sections[std::size_t(s)];
            // First row whose bottom lies below the top of the view.
            auto first = std::upper_bound(section.tops.begin(), section.tops.end(), visible.minY());
            // With tops 0, 44, 88 and 132 and the view's top at 100, the search stops at 132 and
            // the walk starts at row 2. A section wholly above the view starts at its last row,
            // which the intersection test below drops.
            std::size_t row = first == section.tops.begin() ? 0 : std::size_t(first - section.tops.begin() - 1);
            for (; row < section.tops.size() && section.tops[row] < visible.maxY() && !m_tileAgain; ++row) {
                IndexPath path { s, static_cast<int>(row) };
                auto rect = rectForRowAtIndexPath(path);
                if (!rect.intersects(visible) || m_visible.count(path) || m_missing.count(path))
                    continue;
                auto cell = m_dataSource->tableViewCellForRowAtIndexPath(*this, path);
                if (!cell) {
                    // Asked again only once the row has left the view or the table reloads.
                    foundation::log(
                        "table view: the data source gave no cell for row " + describe(path) + "; nothing drawn there");
                    m_missing.insert(path);
                    continue;
                }
                m_known.insert(cell.get());
                // Placed before the delegate hears of the cell, so the delegate sees the final
                // frame and its own changes are not overwritten by this call.
                place(*cell, path);
                if (m_tableDelegate)
                    m_tableDelegate->tableViewWillDisplayCellForRowAtIndexPath(*this, *cell, path);
                // enqueue cleared the mark when the row left the view, so a returning selected row
                // gets it back here, without animation.
                if (m_selected == path)
                    cell->setSelected(true, false);
                insertSubview(cell, firstCellIndex());
                // The move comes last because the calls above still use the pointer.
                m_visible[path] = std::move(cell);
            }
        }
    } while (m_tileAgain && ++passes < 8);
    m_tiling = false;
}

void TableView::touchesBegan(TouchSet const& touches, Event const& event)
{
    // Only one finger is followed; others that land before it lifts or is cancelled cannot become
    // the tap.
    if (!m_tapTouch && !touches.empty()) {
        m_tapTouch = touches.front();
        m_tapRow = indexPathForRowAtPoint(m_tapTouch->locationInView(this));
    }
    ScrollView::touchesBegan(touches, event);
}

void TableView::touchesMoved(TouchSet const& touches, Event const& event)
{
    // The scroll view goes first, so isDragging below already takes this move into account.
    ScrollView::touchesMoved(touches, event);
    if (m_tapTouch && std::find(touches.begin(), touches.end(), m_tapTouch) != touches.end()) {
        // Any drag of the content, or a finger wandering off its row, is no tap.
        if (isDragging() || indexPathForRowAtPoint(m_tapTouch->locationInView(this)) != m_tapRow)
            m_tapRow.reset();
    }
}

void TableView::touchesEnded(TouchSet const& touches, Event const& event)
{
    bool mine = m_tapTouch && std::find(touches.begin(), touches.end(), m_tapTouch) != touches.end();
    ScrollView::touchesEnded(touches, event);
    if (!mine)
        return;
    m_tapTouch.reset();
    // Emptied before the delegate is called, so no tap is left pending whatever the delegate does;
    // the local copy also stays valid if it reloads the table.
    auto row = std::exchange(m_tapRow, std::nullopt);
    if (!row || rectForRowAtIndexPath(*row).isEmpty())
        return;
    // Selected first, so the delegate finds the row in indexPathForSelectedRow and may deselect
    // it. It is told even when the row was selected already.
    selectRowAtIndexPath(*row, false, TableViewScrollPosition::None);
    if (m_tableDelegate)
        m_tableDelegate->tableViewDidSelectRowAtIndexPath(*this, *row);
}

void TableView::touchesCancelled(TouchSet const& touches, Event const& event)
{
    if (m_tapTouch && std::find(touches.begin(), touches.end(), m_tapTouch) != touches.end()) {
        // Without this, touchesBegan would take the old finger as still down and ignore the next
        // tap.
        m_tapTouch.reset();
        m_tapRow.reset();
    }
    ScrollView::touchesCancelled(touches, event);
}

} // namespace ui
