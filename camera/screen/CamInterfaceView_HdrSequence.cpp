// The HDR series as the user sees it: manual points, the three frames, the merge cover. Filled by
// GPU preview, slow shutter, HDR sequence and video.
#include "camera/screen/CamInterfaceView.h"

namespace camera::screen {

void CamInterfaceView::startHDRSeries() { }

void CamInterfaceView::hideControlsForManualHDR() { }

void CamInterfaceView::hdrAcceptAction() { }

void CamInterfaceView::hdrAcceptAction2() { }

void CamInterfaceView::HDRFirstImageReady() { }

void CamInterfaceView::HDRFirstImageReady2(bool manualPoints) { (void)manualPoints; }

void CamInterfaceView::HDRTakeSecondImage() { }

void CamInterfaceView::HDRTakeThirdImage() { }

void CamInterfaceView::HDRSecondImageReady() { }

void CamInterfaceView::HDRThirdImageReady() { }

} // namespace camera::screen
