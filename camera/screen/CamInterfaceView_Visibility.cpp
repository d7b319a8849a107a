// What the mode, the device and the settings show: every control, the capture preset, the live
// preview path, location updates and the hardware triggers.
#include "camera/screen/CamInterfaceView.h"

namespace camera::screen {

void CamInterfaceView::updateButtonVisibility()
{
}

void CamInterfaceView::showExpandiesAction()
{
}

void CamInterfaceView::showHideExpandiesAnimated()
{
}

void CamInterfaceView::showHideExpandiesAnimationDidStop()
{
}

void CamInterfaceView::showGrid()
{
}

void CamInterfaceView::hideGrid()
{
}

void CamInterfaceView::showHideHorizon()
{
}

void CamInterfaceView::hideHorizon()
{
}

void CamInterfaceView::showZoomSlider()
{
}

void CamInterfaceView::hideZoomSlider()
{
}

void CamInterfaceView::startStopLocationManager()
{
}

} // namespace camera::screen
