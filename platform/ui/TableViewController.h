// Table view controllers: a controller whose view is a table of its style (made on load, or the
// one handed in with setTableView).
#pragma once

#include <memory>

#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

namespace ui {

class TableViewController : public ViewController {
public:
    static std::shared_ptr<TableViewController> create(TableViewStyle = TableViewStyle::Plain);

    TableViewStyle style() const { return m_style; }
    // Loads the view first.
    std::shared_ptr<TableView> tableView();
    // The table becomes the view.
    void setTableView(std::shared_ptr<TableView>);

    void loadView() override;

protected:
    explicit TableViewController(TableViewStyle style)
        : m_style(style)
    {
    }

private:
    TableViewStyle m_style;
};

} // namespace ui
