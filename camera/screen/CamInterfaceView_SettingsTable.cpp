// The settings popover's tables, cells and navigation stack. Filled by settings popover.
#include "camera/screen/CamInterfaceView.h"

namespace camera::screen {

// Answers the table and navigation callbacks for the settings with an empty table: no sections, no
// rows and no cells. The display, selection and navigation callbacks take their arguments and
// change nothing.
int CamInterfaceView::numberOfSectionsInTableView(ui::TableView& table)
{
    (void)table;
    return 0;
}

int CamInterfaceView::tableViewNumberOfRowsInSection(ui::TableView& table, int section)
{
    (void)table, (void)section;
    return 0;
}

std::optional<double> CamInterfaceView::tableViewHeightForRowAtIndexPath(ui::TableView& table, ui::IndexPath path)
{
    (void)table, (void)path;
    return 44;
}

double CamInterfaceView::tableViewHeightForHeaderInSection(ui::TableView& table, int section)
{
    (void)table, (void)section;
    return 20;
}

std::shared_ptr<ui::View> CamInterfaceView::tableViewViewForHeaderInSection(ui::TableView& table, int section)
{
    (void)table, (void)section;
    // No view is given for a header, although the height above reserves 20 points for one.
    return nullptr;
}

std::shared_ptr<ui::TableViewCell> CamInterfaceView::tableViewCellForRowAtIndexPath(ui::TableView& table, ui::IndexPath path)
{
    (void)table, (void)path;
    // A null cell goes together with the zero counts above. Once a section reports rows, each of
    // them needs a real cell from here.
    return nullptr;
}

void CamInterfaceView::tableViewWillDisplayCellForRowAtIndexPath(ui::TableView& table, ui::TableViewCell& cell,
    ui::IndexPath path)
{
    (void)table, (void)cell, (void)path;
}

void CamInterfaceView::tableViewDidSelectRowAtIndexPath(ui::TableView& table, ui::IndexPath path) { (void)table, (void)path; }

void CamInterfaceView::navigationControllerWillShowViewControllerAnimated(ui::ViewController* shown, bool animated)
{
    (void)shown, (void)animated;
}

void CamInterfaceView::addSettingsTable() { }

// showSettingsPopover() calls this first and goes no further if m_settingsContainer is still null
// afterwards.
void CamInterfaceView::createSettingsPopover() { }

void CamInterfaceView::setCheckbox(ui::TableViewCell& cell) { (void)cell; }

} // namespace camera::screen
