// Recording: the time display, the zoom track, the video light, the strobe and the battery
// watch. Filled by GPU preview, slow shutter, HDR sequence and video.
#include "camera/screen/CamInterfaceView.h"

namespace camera::screen {

void CamInterfaceView::recordVideoAction() { }

void CamInterfaceView::recordVideoAction2() { }

void CamInterfaceView::recordingBegan() { }

void CamInterfaceView::recordingTime() { }

void CamInterfaceView::recordingZoom() { }

void CamInterfaceView::recordingFinished() { }

void CamInterfaceView::createFlashVideoExpandy() { }

void CamInterfaceView::showStroboExpandy() { }

void CamInterfaceView::hideStroboExpandy() { }

void CamInterfaceView::stroboAction() { }

void CamInterfaceView::updateStroboLabel() { }

void CamInterfaceView::batteryChanged() { }

} // namespace camera::screen
