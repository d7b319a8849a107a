// The slow-shutter exposure's end and its review. Filled by GPU preview, slow shutter, HDR
// sequence and video.
#include "camera/screen/CamInterfaceView.h"

namespace camera::screen {

void CamInterfaceView::startSlowShutterTimer() { }

void CamInterfaceView::stopSlowShutter() { }

void CamInterfaceView::slowShutterImagesAreReady() { }

void CamInterfaceView::sliderAction() { }

void CamInterfaceView::sliderResetAction() { }

void CamInterfaceView::acceptAction() { }

void CamInterfaceView::acceptAction2() { }

void CamInterfaceView::cancelAction() { }

void CamInterfaceView::saveThreadEnded() { }

} // namespace camera::screen
