// The settings popover's row model. Filled by settings popover.
#include "camera/screen/CamInterfaceView.h"

namespace camera::screen {

// Answers questions about the settings rows with constants, whatever row set, section or row is
// passed. Both counts are zero, so a caller that loops over them never gets as far as asking for a
// key, text, font or height.
int CamInterfaceView::getNumberOfSettingsGroups(SettingsRowSet const& rows) const
{
    (void)rows;
    return 0;
}

int CamInterfaceView::getSettingsItemsInGroup(SettingsRowSet const& rows, foundation::Value const& section) const
{
    (void)rows, (void)section;
    return 0;
}

std::string CamInterfaceView::getKey(SettingsRowSet const& rows, int section, int row) const
{
    (void)rows, (void)section, (void)row;
    return "?";
}

std::string CamInterfaceView::getSettingsText(SettingsRowSet const& rows, int section, int row) const
{
    (void)rows, (void)section, (void)row;
    return "?";
}

std::string CamInterfaceView::getSettingsFont(SettingsRowSet const& rows, int section, int row) const
{
    (void)rows, (void)section, (void)row;
    return "Helvetica";
}

bool CamInterfaceView::getSettingsDisclosure(SettingsRowSet const& rows, int section, int row) const
{
    (void)rows, (void)section, (void)row;
    return false;
}

double CamInterfaceView::getSettingsHeight(SettingsRowSet const& rows, int section, int row) const
{
    (void)rows, (void)section, (void)row;
    // The same 44 that tableViewHeightForRowAtIndexPath() returns; keep the two equal if either
    // changes.
    return 44;
}

// The label is not touched, so a null pointer is accepted here.
void CamInterfaceView::updateQualityCell(ui::Label* label) { (void)label; }

void CamInterfaceView::updateAutosaveCell() { }

} // namespace camera::screen
