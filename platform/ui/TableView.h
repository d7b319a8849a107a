// Plain-style tables: one column of rows in sections (no headers), each row its height, drawn by
// cells from the data source. Only rows in view have cells: a layout pass after every scroll or
// reload hands the cells that left the view to a pool by reuse identifier, and asks the data
// source for the rows that came in; dequeue takes a pooled cell back (prepareForReuse first).
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/ui/ScrollView.h"
#include "platform/ui/TableViewCell.h"

namespace ui {

class TableView;

struct IndexPath {
    int section = 0;
    int row = 0;
    bool operator==(IndexPath const&) const = default;
    auto operator<=>(IndexPath const&) const = default;
};

class TableViewDataSource {
public:
    virtual ~TableViewDataSource() = default;
    virtual int numberOfSectionsInTableView(TableView&) { return 1; }
    virtual int tableViewNumberOfRowsInSection(TableView&, int section) = 0;
    virtual std::shared_ptr<TableViewCell> tableViewCellForRowAtIndexPath(TableView&, IndexPath) = 0;
};

class TableViewDelegate : public ScrollViewDelegate {
public:
    // Null: the table's row height.
    virtual std::optional<double> tableViewHeightForRowAtIndexPath(TableView&, IndexPath) { return std::nullopt; }
    virtual void tableViewDidSelectRowAtIndexPath(TableView&, IndexPath) { }
};

enum class TableViewStyle { Plain };
enum class TableViewScrollPosition { None, Top, Middle, Bottom };
enum class TableViewCellSeparatorStyle { None, SingleLine };

class TableView : public ScrollView {
public:
    static constexpr double kDefaultRowHeight = 44;

    static std::shared_ptr<TableView> create(geometry::Rect frame = {}, TableViewStyle = TableViewStyle::Plain);

    // Neither is retained: their owner outlives the table or clears them.
    TableViewDataSource* dataSource() const { return m_dataSource; }
    void setDataSource(TableViewDataSource* source) { m_dataSource = source; }
    TableViewDelegate* tableDelegate() const { return m_tableDelegate; }
    // Also the scroll view's delegate.
    void setTableDelegate(TableViewDelegate*);

    double rowHeight() const { return m_rowHeight; }
    void setRowHeight(double);
    bool isEditing() const { return m_editing; }
    void setEditing(bool editing) { m_editing = editing; }
    TableViewCellSeparatorStyle separatorStyle() const { return m_separatorStyle; }
    void setSeparatorStyle(TableViewCellSeparatorStyle style) { m_separatorStyle = style; }
    std::optional<graphics::Color> separatorColor() const { return m_separatorColor; }
    void setSeparatorColor(std::optional<graphics::Color> color) { m_separatorColor = color; }

    // Asks the data source again: the row counts and heights at once, the cells in the next
    // layout pass (every cell in view goes to the pool first).
    void reloadData();
    int numberOfSections() const { return static_cast<int>(m_sections.size()); }
    int numberOfRowsInSection(int section) const;
    geometry::Rect rectForRowAtIndexPath(IndexPath) const;
    void scrollToRowAtIndexPath(IndexPath, TableViewScrollPosition, bool animated);

    // The rows that have cells now, in order, and their cells.
    std::vector<IndexPath> indexPathsForVisibleRows() const;
    std::vector<std::shared_ptr<TableViewCell>> visibleCells() const;
    // The cell of a row in view; null for any other.
    TableViewCell* cellForRowAtIndexPath(IndexPath) const;

    // A pooled cell of the identifier, prepared for reuse; null when the pool has none.
    std::shared_ptr<TableViewCell> dequeueReusableCellWithIdentifier(std::string const& identifier);
    std::size_t reusePoolSizeForTesting(std::string const& identifier) const;
    std::size_t reloadCountForTesting() const { return m_reloads; }
    // How many different cells the data source has handed out.
    std::size_t distinctCellsForTesting() const { return m_known.size(); }

    void layoutSubviews() override;

protected:
    TableView(geometry::Rect frame, TableViewStyle);
    void contentOffsetDidChange() override
    {
        if (m_tiling)
            m_tileAgain = true;
        setNeedsLayout();
    }

private:
    struct Section {
        std::vector<double> tops; // row tops in content coordinates
        std::vector<double> heights;
    };
    void measure();
    void tile();
    void enqueue(std::shared_ptr<TableViewCell>);

    TableViewDataSource* m_dataSource = nullptr;
    TableViewDelegate* m_tableDelegate = nullptr;
    double m_rowHeight = kDefaultRowHeight;
    bool m_editing = false;
    bool m_measured = false;
    bool m_tiling = false;
    bool m_tileAgain = false;
    TableViewCellSeparatorStyle m_separatorStyle = TableViewCellSeparatorStyle::SingleLine;
    std::optional<graphics::Color> m_separatorColor;
    std::vector<Section> m_sections;
    std::map<IndexPath, std::shared_ptr<TableViewCell>> m_visible;
    std::map<std::string, std::vector<std::shared_ptr<TableViewCell>>> m_pool;
    std::set<TableViewCell const*> m_known;
    std::size_t m_reloads = 0;
};

} // namespace ui
