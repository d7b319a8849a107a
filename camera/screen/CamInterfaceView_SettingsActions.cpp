// The settings popover's button and actions. The popover itself is filled by settings popover;
// until then it is never made, so it answers as one that is not shown.
#include "camera/screen/CamInterfaceView.h"

#include "core/X.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"

namespace camera::screen {

void CamInterfaceView::createSettingsButton()
{
    auto* x = core::X::shared();
    int const W = x->deviceW(), H = x->deviceH();
    m_settingsButton = x->createButton("CamButtonSettings.png", "CamButtonSettingsPressed.png", std::nullopt, this,
        { "settingsAction", [this](ui::Control&, ui::Event const*) { settingsAction(); } }, std::nullopt, 1,
        { double(W - 64), double(H - 54), 64, 54 }, m_viewToAddSubview);
    m_settingsButton->setAutoresizingMask(ui::Autoresizing::FlexibleLeftMargin | ui::Autoresizing::FlexibleTopMargin);
}

void CamInterfaceView::settingsAction() { } // settings popover

void CamInterfaceView::settingsAction2() { } // settings popover

void CamInterfaceView::showSettingsPopover() { } // settings popover

void CamInterfaceView::showSettingsPopoverAnimationDidStop() { }

void CamInterfaceView::hideSettingsPopover()
{
    if (m_settingsButton)
        m_settingsButton->setImage(ui::ImageRef::named("CamButtonSettings.png"), ui::ControlState::Normal);
    if (!m_settingsContainer || (m_settingsContainer->alpha() == 0 && m_settingsContainer->isHidden()))
        return;
    // settings popover: the rest of the hiding
}

void CamInterfaceView::hideSettingsPopoverAnimationDidStop() { } // settings popover

bool CamInterfaceView::isSettingsPopoverVisible() const { return m_settingsContainer && !m_settingsContainer->isHidden(); }

void CamInterfaceView::bringSettingsToFront() { } // settings popover

void CamInterfaceView::updateSettingsBgSize() { } // settings popover

void CamInterfaceView::updateFolderCell() { } // settings popover

// The switch and choice actions: settings popover.
void CamInterfaceView::switchShutterButtonAction(ui::Control&) { }
void CamInterfaceView::switchBigButtonAction(ui::Control&) { }
void CamInterfaceView::switchSoundsAction(ui::Control&) { }
void CamInterfaceView::switchSliderAction(ui::Control&) { }
void CamInterfaceView::switchGridAction(ui::Control&) { }
void CamInterfaceView::switchVirtualHorizonAction(ui::Control&) { }
void CamInterfaceView::switchWhiteBalanceAction(ui::Control&) { }
void CamInterfaceView::switchFocusLockAction(ui::Control&) { }
void CamInterfaceView::switchExposureLockAction(ui::Control&) { }
void CamInterfaceView::switchExposureBoxAction(ui::Control&) { }
void CamInterfaceView::switchFocusBoxAction(ui::Control&) { }
void CamInterfaceView::switchRotateInterfaceAction(ui::Control&) { }
void CamInterfaceView::switchBrightnessAction(ui::Control&) { }
void CamInterfaceView::switchContrastAction(ui::Control&) { }
void CamInterfaceView::switchSaturationAction(ui::Control&) { }
void CamInterfaceView::switchTemperatureAction(ui::Control&) { }
void CamInterfaceView::switchRenderZoomAction(ui::Control&) { }
void CamInterfaceView::switchPanscanAction(ui::Control&) { }
void CamInterfaceView::switchFlareAction(ui::Control&) { }
void CamInterfaceView::switchGeotaggingAction(ui::Control&) { }
void CamInterfaceView::switchHDRSaveOriginalAction(ui::Control&) { }
void CamInterfaceView::switchHDRAlignAction(ui::Control&) { }
void CamInterfaceView::switchTrashAction(ui::Control&) { }
void CamInterfaceView::switchMarkSavedAction(ui::Control&) { }
void CamInterfaceView::segmentTimerAction(ui::SegmentedControl&) { }
void CamInterfaceView::segmentStabilizerSensitivityAction(ui::SegmentedControl&) { }
void CamInterfaceView::soundShutterAction(ui::SegmentedControl&) { }
void CamInterfaceView::thumbnailOpensAction(ui::SegmentedControl&) { }
void CamInterfaceView::segmentStartAction(ui::SegmentedControl&) { }
void CamInterfaceView::hdrModeAction(ui::SegmentedControl&) { }
void CamInterfaceView::hdrEffectAction(ui::SegmentedControl&) { }
void CamInterfaceView::slowShutterModeAction(ui::SegmentedControl&) { }
void CamInterfaceView::slowShutterTimeAction(ui::SegmentedControl&) { }
void CamInterfaceView::slowShutterExpAction(ui::SegmentedControl&) { }

void CamInterfaceView::alertViewClickedButtonAtIndex(ui::AlertView&, int) { }

} // namespace camera::screen
