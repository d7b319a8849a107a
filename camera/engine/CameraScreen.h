// What the camera engine asks of the camera screen: its mode flags, live adjustments, toolbar
// heights and the calls the controllers and the capture layer make on it. The camera screen
// implements it beside being a view; the engine finds it through the application delegate's
// screen directory with dynamic_cast, so a screen not built yet answers nothing.
//
// Threads: the flags are read on the capture queue and the save thread as well as on main; an
// implementation keeps them in atomics. The calls are made on main except where said.
#pragma once

#include <memory>

#include "platform/foundation/Value.h"

namespace graphics {
class Image;
}

namespace camera::engine {

class CamViewController;

class CameraScreen {
public:
    virtual ~CameraScreen() = default;

    virtual void setCamViewController(CamViewController*) { }
    virtual void camViewControllerDidLoad() { }

    // Mode flags and settings of the screen (any thread).
    virtual bool burst() const { return false; }
    virtual bool slowShutter() const { return false; }
    virtual bool hdr() const { return false; }
    virtual bool video() const { return false; }
    virtual bool rotateInterface() const { return false; }
    virtual double lastShootTime() const { return 0; } // seconds on the main loop's clock
    virtual int strobeSpeed() const { return 4; }      // 1 to 10
    virtual bool adjustmentsAvailable() const { return false; }
    virtual int brightness() const { return 0; }
    virtual int contrast() const { return 0; }
    virtual int saturation() const { return 0; }
    virtual int temperature() const { return 0; }

    // Layout (main).
    virtual double getBottomToolbarHeight() const { return 0; }
    virtual double getBottomToolbarHeightForOrientation(int orientation) const
    {
        (void)orientation;
        return 0;
    }

    // Calls from the engine. playShutterSound and updateLastShootTime come from the capture queue.
    virtual void playShutterSound() { }
    virtual void updateLastShootTime() { }
    virtual void lockFocus() { }
    virtual void unlockFocus() { }
    virtual void focusDidChange() { }
    virtual void exposureDidChange() { }
    virtual void recordingBegan() { }
    virtual void recordingFinished() { }
    virtual void updateButtonVisibility() { }

    // The shot queue and processing. The engine calls these on main; startThumbnailSpinner may
    // be asked for from any thread and the engine hands it to main.
    virtual bool takePictureButtonDown() const { return false; } // any thread
    // The zoom track of the last recording (an array of {"time", "zoom"}) or null; any thread,
    // so an implementation copies it under a lock.
    virtual foundation::Value videoZoomValues() const { return {}; }
    virtual void disableShooting() { }
    virtual void enableShooting() { }
    virtual void startThumbnailSpinner() { }
    virtual void stopThumbnailSpinner() { }
    virtual void setProgress(float progress) { (void)progress; } // 0 to 1
    virtual void thumbnailIsReady(std::shared_ptr<graphics::Image> const& thumbnail) { (void)thumbnail; }
    virtual void thumbnailIsReadyNoAnimation() { }
    virtual void HDRFirstImageReady() { }
    virtual void HDRSecondImageReady() { }
    virtual void HDRThirdImageReady() { }
    // An HDR series whose next frame will not come ends here, the gate open again.
    virtual void endHDRSeriesEarly() { }

    // The slow-shutter review (main): accumulation has started; its pictures are read back.
    virtual void startSlowShutterTimer() { }
    virtual void slowShutterImagesAreReady() { }
};

} // namespace camera::engine
