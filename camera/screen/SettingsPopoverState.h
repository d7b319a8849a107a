// What the camera screen's settings popover keeps beside the screen's fields: the eight row sets,
// the navigation stack with its root list, the lists opened from it, and the controls and labels
// that the actions and the navigation delegate refresh. Made with the row sets at the first
// showing and kept for the process.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "camera/screen/CamInterfaceView.h"
#include "platform/ui/NavigationController.h"

namespace ui {
class Label;
class SegmentedControl;
class Switch;
class TableView;
class TableViewController;
class WebView;
}

namespace camera::screen {

// Which row set a table shows.
enum class SettingsList { Root, Quality, QualityBurst, QualitySlowShutter, QualityVideo, Autosave, Faq, About };

// The navigation stack's delegate: the screen's will-show refresh.
class SettingsNavigationDelegate final : public ui::NavigationControllerDelegate {
public:
    explicit SettingsNavigationDelegate(CamInterfaceView& screen)
        : m_screen(screen)
    {
    }
    void navigationControllerWillShowViewController(ui::NavigationController&, ui::ViewController& shown, bool animated) override
    {
        m_screen.navigationControllerWillShowViewControllerAnimated(&shown, animated);
    }

private:
    CamInterfaceView& m_screen;
};

struct SettingsPopoverState {
    // Row sets.
    SettingsRowSet mainRows, photoQualityRows, burstQualityRows, slowShutterQualityRows, videoQualityRows, autosaveRows, faqRows,
        aboutRows;

    // The stack and its root list.
    std::shared_ptr<ui::TableViewController> rootController;
    std::shared_ptr<ui::TableView> rootTable;
    std::shared_ptr<ui::NavigationController> navigation;
    std::unique_ptr<SettingsNavigationDelegate> navigationDelegate;

    // The list each opened table shows; the tables stay after their lists are left.
    std::map<SettingsList, std::shared_ptr<ui::TableView>> listTables;

    // Value labels of the root list, and the folder row's caption.
    std::shared_ptr<ui::Label> qualityLabel, qualityBurstLabel, qualitySlowShutterLabel, qualityVideoLabel, autosaveLabel;
    std::shared_ptr<ui::Label> folderLabel;

    // Controls the actions enable, colour and read.
    std::shared_ptr<ui::SegmentedControl> soundShutterControl, hdrEffectControl, slowShutterExposureControl;
    std::shared_ptr<ui::Switch> hdrSaveOriginalSwitch;

    SettingsList listOf(ui::TableView const& table) const
    {
        for (auto const& [list, shown] : listTables)
            if (shown.get() == &table)
                return list;
        return SettingsList::Root;
    }
    SettingsRowSet const& rowsOf(SettingsList list) const
    {
        switch (list) {
        case SettingsList::Quality:
            return photoQualityRows;
        case SettingsList::QualityBurst:
            return burstQualityRows;
        case SettingsList::QualitySlowShutter:
            return slowShutterQualityRows;
        case SettingsList::QualityVideo:
            return videoQualityRows;
        case SettingsList::Autosave:
            return autosaveRows;
        case SettingsList::Faq:
            return faqRows;
        case SettingsList::About:
            return aboutRows;
        case SettingsList::Root:
            break;
        }
        return mainRows;
    }
};

// The row sets of the device as it is now (the first part of createSettingsPopover).
void buildSettingsRows(SettingsPopoverState&);

// Every tag 100 + i of the segments unselected, then the selected one's colours; none for a
// control without a selected segment.
void recolourSegments(ui::SegmentedControl&, int segments);

// The About row's HTML fragment (before its localization).
std::string const& settingsAboutHTML();

} // namespace camera::screen
