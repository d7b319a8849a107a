// The hardware shutters: the volume buttons and the sound trigger. Filled by camera screen II.
#include "camera/screen/CamInterfaceView.h"

namespace camera::screen {

void CamInterfaceView::startVolumeObserver() { }

void CamInterfaceView::volumeChanged(foundation::Value const& userInfo) { (void)userInfo; }

void CamInterfaceView::volumeChangedSecondEvent() { }

void CamInterfaceView::levelMeterTriggerSecondEvent() { }

void CamInterfaceView::startLevelMeter() { }

void CamInterfaceView::stopLevelMeter() { }

void CamInterfaceView::levelMeterPoll() { }

void CamInterfaceView::levelMeterTrigger() { }

void CamInterfaceView::startVolumeShutterSnd() { }

void CamInterfaceView::releaseVolumeShutterSnd() { }

void CamInterfaceView::stopVolumeShutterSnd() { }

} // namespace camera::screen
