/*
 * Gives a view controller a table as its view; loading makes one with the main screen's bounds,
 * and reading or replacing the table goes through the controller's view.
 */
#include "platform/ui/TableViewController.h"

#include "platform/ui/Device.h"

namespace ui {

std::shared_ptr<TableViewController> TableViewController::create(TableViewStyle style)
{
    return std::shared_ptr<TableViewController>(new TableViewController(style));
}

void TableViewController::loadView() { setView(TableView::create(Screen::main().bounds(), m_style)); }

// Null when the current view is not a TableView.
std::shared_ptr<TableView> TableViewController::tableView() { return std::dynamic_pointer_cast<TableView>(view()); }

void TableViewController::setTableView(std::shared_ptr<TableView> table) { setView(std::move(table)); }

} // namespace ui
