// The shooting modes, their stored copies, the modes popover and the shutter's look and wiring.
#include "camera/screen/CamInterfaceView.h"

namespace camera::screen {

void CamInterfaceView::createCamModesPopover()
{
}

std::shared_ptr<ui::Label> CamInterfaceView::createCamModesLabel(std::string const& text, geometry::Rect frame)
{
    (void)text, (void)frame;
    return nullptr;
}

void CamInterfaceView::changeModeAction()
{
}

void CamInterfaceView::showChangeModePopover()
{
}

void CamInterfaceView::hideChangeModePopover()
{
}

void CamInterfaceView::showPopoverAnimationDidStop()
{
}

void CamInterfaceView::hidePopoverAnimationDidStop()
{
}

void CamInterfaceView::updateModeButtonsImages()
{
}

void CamInterfaceView::updateModeButtons()
{
}

void CamInterfaceView::changeModeToStabilizerAction()
{
}

void CamInterfaceView::changeModeToTimerAction()
{
}

void CamInterfaceView::changeModeToNormalAction()
{
}

void CamInterfaceView::changeModeToBurstAction()
{
}

void CamInterfaceView::changeModeToHDRAction()
{
}

void CamInterfaceView::changeModeToSlowShutterAction()
{
}

void CamInterfaceView::changeModeToNormalAction(bool fromOtherChange)
{
    (void)fromOtherChange;
}

void CamInterfaceView::changeModeToBurstAction(bool fromOtherChange)
{
    (void)fromOtherChange;
}

void CamInterfaceView::changeModeToHDRAction(bool fromOtherChange)
{
    (void)fromOtherChange;
}

void CamInterfaceView::changeModeToSlowShutterAction(bool fromOtherChange)
{
    (void)fromOtherChange;
}

void CamInterfaceView::stabilizerAnimationDidStop()
{
}

void CamInterfaceView::timerAnimationDidStop()
{
}

void CamInterfaceView::normalAnimationDidStop()
{
}

void CamInterfaceView::burstAnimationDidStop()
{
}

void CamInterfaceView::hdrAnimationDidStop()
{
}

void CamInterfaceView::slowShutterAnimationDidStop()
{
}

bool CamInterfaceView::isNormalMode() const
{
    return false;
}

void CamInterfaceView::switchVideoAction()
{
}

void CamInterfaceView::switchVideoAction2()
{
}

void CamInterfaceView::resetCameraModes()
{
}

void CamInterfaceView::updateTakePictureImages()
{
}

void CamInterfaceView::updateTakePictureActions()
{
}

} // namespace camera::screen
