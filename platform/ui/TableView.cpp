#include "platform/ui/TableView.h"

#include <algorithm>

namespace ui {

std::shared_ptr<TableView> TableView::create(geometry::Rect frame, TableViewStyle style)
{
    return adopt(new TableView(frame, style));
}

TableView::TableView(geometry::Rect frame, TableViewStyle)
    : ScrollView(frame)
{
    setBackgroundColor(graphics::Color::white());
}

void TableView::setTableDelegate(TableViewDelegate* delegate)
{
    m_tableDelegate = delegate;
    setDelegate(delegate);
}

void TableView::setRowHeight(double height)
{
    m_rowHeight = height;
    m_measured = false;
    setNeedsLayout();
}

void TableView::measure()
{
    m_sections.clear();
    m_measured = true;
    if (!m_dataSource) {
        setContentSize({ bounds().width(), 0 });
        return;
    }
    int sections = std::max(0, m_dataSource->numberOfSectionsInTableView(*this));
    double y = 0;
    for (int s = 0; s < sections; ++s) {
        Section section;
        int rows = std::max(0, m_dataSource->tableViewNumberOfRowsInSection(*this, s));
        section.tops.reserve(std::size_t(rows));
        section.heights.reserve(std::size_t(rows));
        for (int r = 0; r < rows; ++r) {
            std::optional<double> height;
            if (m_tableDelegate)
                height = m_tableDelegate->tableViewHeightForRowAtIndexPath(*this, { s, r });
            double h = std::max(0.0, height.value_or(m_rowHeight));
            section.tops.push_back(y);
            section.heights.push_back(h);
            y += h;
        }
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
    m_visible.clear();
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
    if (path.row < 0 || path.row >= numberOfRowsInSection(path.section))
        return {};
    auto const& section = m_sections[std::size_t(path.section)];
    return { 0, section.tops[std::size_t(path.row)], bounds().width(), section.heights[std::size_t(path.row)] };
}

void TableView::scrollToRowAtIndexPath(IndexPath path, TableViewScrollPosition position, bool animated)
{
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
        y = rect.midY() - b.height() / 2;
        break;
    case TableViewScrollPosition::Bottom:
        y = rect.maxY() - b.height();
        break;
    }
    y = std::clamp(y, 0.0, maximumContentOffset().y);
    setContentOffset({ b.x(), y }, animated);
}

std::vector<IndexPath> TableView::indexPathsForVisibleRows() const
{
    std::vector<IndexPath> out;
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

std::shared_ptr<TableViewCell> TableView::dequeueReusableCellWithIdentifier(std::string const& identifier)
{
    auto it = m_pool.find(identifier);
    if (it == m_pool.end() || it->second.empty())
        return nullptr;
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
    if (!cell->reuseIdentifier().empty())
        m_pool[cell->reuseIdentifier()].push_back(std::move(cell));
}

void TableView::layoutSubviews()
{
    ScrollView::layoutSubviews();
    tile();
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
        auto visible = bounds();
        // Cells that left the view go to the pool.
        for (auto it = m_visible.begin(); it != m_visible.end();) {
            auto rect = rectForRowAtIndexPath(it->first);
            if (!rect.intersects(visible)) {
                enqueue(std::move(it->second));
                it = m_visible.erase(it);
            } else {
                ++it;
            }
        }
        if (!m_dataSource)
            break;
        for (int s = 0; s < numberOfSections() && !m_tileAgain; ++s) {
            auto const& section = m_sections[std::size_t(s)];
            // First row whose bottom lies below the top of the view.
            auto first = std::upper_bound(section.tops.begin(), section.tops.end(), visible.minY());
            std::size_t row = first == section.tops.begin() ? 0 : std::size_t(first - section.tops.begin() - 1);
            for (; row < section.tops.size() && section.tops[row] < visible.maxY() && !m_tileAgain; ++row) {
                IndexPath path { s, static_cast<int>(row) };
                auto rect = rectForRowAtIndexPath(path);
                if (!rect.intersects(visible) || m_visible.count(path))
                    continue;
                auto cell = m_dataSource->tableViewCellForRowAtIndexPath(*this, path);
                if (!cell)
                    continue;
                m_known.insert(cell.get());
                cell->setFrame(rect);
                insertSubview(cell, 0);
                m_visible[path] = std::move(cell);
            }
        }
    } while (m_tileAgain && ++passes < 8);
    m_tiling = false;
}

} // namespace ui
