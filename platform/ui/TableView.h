// Tables, plain or grouped: one column of rows in sections, each section a header and then its
// rows, each row its height, drawn by cells from the data source. Only rows in view have cells: a
// layout pass after every scroll or reload hands the cells that left the view to a pool by reuse
// identifier, and asks the data source for the rows that came in; dequeue takes a pooled cell back
// (prepareForReuse first). Header views are asked for when their section's header comes into view.
//
// Grouped tables inset their cells 10 points each side and round each section's first and last
// cell; a section there has a 10-point header and footer unless the delegate says otherwise.
// A tap on a row (a touch that did not drag) selects it and tells the delegate. A data source
// that gives a negative count, or no cell, gets nothing drawn there and a line in the log.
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
    // The base answers the table's section header height.
    virtual double tableViewHeightForHeaderInSection(TableView&, int section);
    // Placed across the table's width over the header's height; null: nothing there.
    virtual std::shared_ptr<View> tableViewViewForHeaderInSection(TableView&, int /*section*/) { return nullptr; }
    // Just before a cell goes into the table.
    virtual void tableViewWillDisplayCellForRowAtIndexPath(TableView&, TableViewCell&, IndexPath) { }
    virtual void tableViewDidSelectRowAtIndexPath(TableView&, IndexPath) { }
};

enum class TableViewStyle { Plain, Grouped };
enum class TableViewScrollPosition { None, Top, Middle, Bottom };

class TableView : public ScrollView {
public:
    static constexpr double kDefaultRowHeight = 44;
    static constexpr double kGroupedInset = 10;
    static constexpr double kGroupedSectionGap = 10;

    static std::shared_ptr<TableView> create(geometry::Rect frame = {}, TableViewStyle = TableViewStyle::Plain);

    // Neither is retained: their owner outlives the table or clears them.
    TableViewDataSource* dataSource() const { return m_dataSource; }
    void setDataSource(TableViewDataSource* source) { m_dataSource = source; }
    TableViewDelegate* tableDelegate() const { return m_tableDelegate; }
    // Also the scroll view's delegate.
    void setTableDelegate(TableViewDelegate*);

    TableViewStyle style() const { return m_style; }
    double rowHeight() const { return m_rowHeight; }
    void setRowHeight(double);
    // 10 in grouped tables, 0 in plain ones, unless set.
    double sectionHeaderHeight() const { return m_sectionHeaderHeight; }
    void setSectionHeaderHeight(double);
    double sectionFooterHeight() const { return m_sectionFooterHeight; }
    void setSectionFooterHeight(double);
    bool isEditing() const { return m_editing; }
    void setEditing(bool editing) { m_editing = editing; }
    TableViewCellSeparatorStyle separatorStyle() const { return m_separatorStyle; }
    void setSeparatorStyle(TableViewCellSeparatorStyle);
    // Unset: grey 0.88 in plain tables, 0.67 in grouped ones.
    std::optional<graphics::Color> separatorColor() const { return m_separatorColor; }
    void setSeparatorColor(std::optional<graphics::Color>);
    graphics::Color effectiveSeparatorColor() const;
    // Behind the cells, filling the table's bounds (it does not scroll).
    std::shared_ptr<View> const& backgroundView() const { return m_backgroundView; }
    void setBackgroundView(std::shared_ptr<View>);

    // Asks the data source again: the row counts and heights at once, the cells in the next
    // layout pass (every cell in view goes to the pool first).
    void reloadData();
    int numberOfSections() const { return static_cast<int>(m_sections.size()); }
    int numberOfRowsInSection(int section) const;
    // Content coordinates across the full width (grouped cells lie inset within it); empty for
    // a row or section that is not there.
    geometry::Rect rectForRowAtIndexPath(IndexPath) const;
    geometry::Rect rectForHeaderInSection(int section) const;
    // The row under a point of the content; none between rows.
    std::optional<IndexPath> indexPathForRowAtPoint(geometry::Point) const;
    void scrollToRowAtIndexPath(IndexPath, TableViewScrollPosition, bool animated);

    // Selection: one row at a time; a reload clears it.
    std::optional<IndexPath> indexPathForSelectedRow() const { return m_selected; }
    void selectRowAtIndexPath(std::optional<IndexPath>, bool animated, TableViewScrollPosition);
    // Animated: the cell's selection colour fades out over TableViewCell::kDeselectDuration.
    void deselectRowAtIndexPath(IndexPath, bool animated);

    // The rows that have cells now, in order, and their cells.
    std::vector<IndexPath> indexPathsForVisibleRows() const;
    std::vector<std::shared_ptr<TableViewCell>> visibleCells() const;
    // The cell of a row in view; null for any other.
    TableViewCell* cellForRowAtIndexPath(IndexPath) const;
    // The header view of a section in view; null for any other.
    View* headerViewForSection(int section) const;

    // A pooled cell of the identifier, prepared for reuse; null when the pool has none.
    std::shared_ptr<TableViewCell> dequeueReusableCellWithIdentifier(std::string const& identifier);
    std::size_t reusePoolSizeForTesting(std::string const& identifier) const;
    std::size_t reloadCountForTesting() const { return m_reloads; }
    // How many different cells the data source has handed out.
    std::size_t distinctCellsForTesting() const { return m_known.size(); }

    void layoutSubviews() override;
    void touchesBegan(TouchSet const&, Event const&) override;
    void touchesMoved(TouchSet const&, Event const&) override;
    void touchesEnded(TouchSet const&, Event const&) override;
    void touchesCancelled(TouchSet const&, Event const&) override;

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
        double headerTop = 0;
        double headerHeight = 0;
        std::vector<double> tops; // row tops in content coordinates
        std::vector<double> heights;
    };
    void measure();
    void tile();
    void tileHeaders(geometry::Rect visible);
    void enqueue(std::shared_ptr<TableViewCell>);
    void place(TableViewCell&, IndexPath);
    std::size_t firstCellIndex() const;
    void restyleVisibleCells();

    TableViewDataSource* m_dataSource = nullptr;
    TableViewDelegate* m_tableDelegate = nullptr;
    TableViewStyle m_style;
    double m_rowHeight = kDefaultRowHeight;
    double m_sectionHeaderHeight = 0;
    double m_sectionFooterHeight = 0;
    bool m_editing = false;
    bool m_measured = false;
    bool m_tiling = false;
    bool m_tileAgain = false;
    TableViewCellSeparatorStyle m_separatorStyle = TableViewCellSeparatorStyle::SingleLine;
    std::optional<graphics::Color> m_separatorColor;
    std::vector<Section> m_sections;
    std::map<IndexPath, std::shared_ptr<TableViewCell>> m_visible;
    std::map<int, std::shared_ptr<View>> m_headers; // the sections whose header is in view
    std::set<IndexPath> m_missing;                  // rows in view the data source gave no cell for
    std::shared_ptr<View> m_backgroundView;
    std::optional<IndexPath> m_selected;
    std::shared_ptr<Touch> m_tapTouch;
    std::optional<IndexPath> m_tapRow;
    std::map<std::string, std::vector<std::shared_ptr<TableViewCell>>> m_pool;
    std::set<TableViewCell const*> m_known;
    std::size_t m_reloads = 0;
};

} // namespace ui
