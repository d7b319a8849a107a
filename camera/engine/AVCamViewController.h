// The capture-session controller: hosts the live preview in AVCamPreviewView, draws the focus and
// exposure boxes with their blinking while the camera adjusts, masks the letterbox in landscape,
// flashes white on a shot, turns taps into points of interest (through the digital zoom), maps the
// flash choices onto flash, torch and a strobe, zooms the preview, and lays it out per rotation.
//
// Boxes: hidden --showXBox--> shown (both flags) --4 s, big box only, unless kept--> hidden
//   (only the second flag clears, so later taps still draw it) --hideXBox--> hidden (both clear).
// View: loaded (manager, preview, boxes, observations) --memory warning while covered--> unloaded
//   (observations removed, preview released) --view()--> loaded anew with a new manager.
// Everything runs on main.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "camera/engine/AVCamCaptureManager.h"
#include "camera/engine/CamViewController.h"
#include "platform/animation/Layer.h"
#include "platform/capture/Device.h"
#include "platform/capture/PreviewLayer.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/View.h"

namespace camera::engine {

// Adds nothing to ui::View but a type of its own, which lets getVideoPreviewView() return
// something more specific than a plain view. The private constructor leaves create() as the way
// in, so an instance starts out owned by a shared_ptr.
class AVCamPreviewView final : public ui::View {
public:
    static std::shared_ptr<AVCamPreviewView> create(geometry::Rect frame) { return adopt(new AVCamPreviewView(frame)); }

private:
    explicit AVCamPreviewView(geometry::Rect frame)
        : ui::View(frame)
    {
    }
};

class AVCamViewController final : public CamViewController, public AVCamCaptureManagerDelegate {
public:
    // Hides the base's create(), which would build a plain CamViewController whose camera
    // operations mostly do nothing.
    static std::shared_ptr<AVCamViewController> create();
    ~AVCamViewController() override;

    // Can run more than once in a controller's life, since an unloaded view is loaded again on
    // demand. The base step looks the screen up again, calls its did-load method and sets
    // m_visible.
    void viewDidLoad() override;
    void viewDidUnload() override;

    // The base version clears m_visible and lets the idle timer run again. An override that does
    // not call it has to do both itself, and the same holds for the opposite steps in
    // readdAllViews().
    void removeAllViews() override;
    void readdAllViews() override;
    void startRunning() override;
    void stopRunning() override;
    void checkSession() override;
    // The base answers false, so a controller has to opt in to orientation changes as this one
    // does.
    bool canChangeOrientation() override { return true; }
    void rotationDidEnd(int interfaceOrientation) override;
    // Narrows the base's answer, which is the controller's whole view, to the preview alone. The
    // result is null while no preview is loaded, so callers must test it.
    ui::View* getPreviewView() override { return m_videoPreviewView.get(); }
    void showAVPreview() override;
    void hideAVPreview() override;
    void takePicture() override;
    void takeBurstPicture() override;
    void takePictureFlare() override;
    void startRecording() override;
    void stopRecording() override;
    bool isRecording() override;
    void flashChange(int choice) override;
    // The base default stores the choice in m_wbMode, where 0 is automatic and 1 is locked. Other
    // threads read that field, so it has to stay in step with what the device is told.
    void whiteBalanceChange(int choice) override;
    void focusLockChange(bool locked) override;
    void exposureLockChange(bool locked) override;
    void cameraToggle() override;
    bool hasFlash() override;
    bool hasWhiteBalance() override;
    bool hasExposure() override;
    bool hasFocus() override;
    bool hasZoom() override { return true; }
    int cameraCount() override;
    int getCameraPosition() override;
    void zoom(float factor) override;
    // Declaring zoom(float) in this class hides every base overload named zoom, the getter
    // included. Restating it keeps zoom() callable through an AVCamViewController; the value is
    // still the base's atomic m_zoom.
    float zoom() override { return CamViewController::zoom(); }
    // The base default is an empty optional, so callers already have to cope with there being no
    // preset.
    std::optional<std::string> getSessionPreset() override;
    int getSessionFPS() override;
    void setSessionPreset(std::string const& preset, int fps) override;
    // The interface's four-argument form, which forwards to the five-argument overload with draw
    // set to true. For example, tapToExpose(p, true, false, true) becomes tapToExpose(p, true,
    // false, true, true). The argument count alone tells the two apart, so giving the fifth
    // parameter a default value would make four-argument calls ambiguous.
    void tapToExpose(geometry::Point point, bool animate, bool alsoFocus, bool viewCoordinates) override
    {
        tapToExpose(point, animate, alsoFocus, viewCoordinates, true);
    }
    // Works like tapToExpose() above: the fifth argument, draw, is fixed to true for callers that
    // come through the interface.
    void tapToFocus(geometry::Point point, bool animate, bool alsoExpose, bool viewCoordinates) override
    {
        tapToFocus(point, animate, alsoExpose, viewCoordinates, true);
    }
    void resetExpose() override;
    void resetFocus() override;
    void lockFocus() override;
    void unlockFocus() override;
    void showExposureBox() override;
    void showFocusBox() override;
    void hideExposureBox() override;
    void hideFocusBox() override;

    // The capture manager's reports.
    void recordingBegan() override;
    void recordingFinished() override;
    void deviceCountChanged() override;
    // Both the capture manager's delegate and the base controller's operation list name this
    // report, and this one override serves them.
    void takePhotoStartedActionWithSampleBuffer(std::shared_ptr<capture::SampleBuffer> const& buffer, int position) override
    {
        // The qualified name turns off virtual dispatch. A plain call would land in this override
        // again and recurse without end. The four forwards below depend on the same rule.
        CamViewController::takePhotoStartedActionWithSampleBuffer(buffer, position);
    }
    void videoRecordedActionWithFileURL(std::string const& url, int position) override
    {
        CamViewController::videoRecordedActionWithFileURL(url, position);
    }
    void captureStillImageFailedWithError(foundation::Error const& error) override
    {
        CamViewController::captureStillImageFailedWithError(error);
    }
    // Kept apart from the adjustments report below: each goes to its own base operation, so the
    // two kinds of frame must not be merged into one forward.
    void captureVideoDataWithSampleBuffer(std::shared_ptr<capture::SampleBuffer> const& buffer) override
    {
        CamViewController::captureVideoDataWithSampleBuffer(buffer);
    }
    void captureVideoDataForAdjustmentsWithSampleBuffer(std::shared_ptr<capture::SampleBuffer> const& buffer) override
    {
        CamViewController::captureVideoDataForAdjustmentsWithSampleBuffer(buffer);
    }

    // Gives the same object as getPreviewView() but with its own type. The pointer is borrowed and
    // null while no preview is loaded.
    AVCamPreviewView* getVideoPreviewView() const { return m_videoPreviewView.get(); }
    void resetFocusAndExpose();
    void tapToExpose(geometry::Point, bool animate, bool alsoFocus, bool viewCoordinates, bool draw);
    void tapToFocus(geometry::Point, bool animate, bool alsoExpose, bool viewCoordinates, bool draw);
    void drawExposeBoxAtPointOfInterest(geometry::Point viewPoint, geometry::Point pointOfInterest);
    void drawFocusBoxAtPointOfInterest(geometry::Point viewPoint, geometry::Point pointOfInterest);
    geometry::Point convertToPointOfInterestFromViewCoordinates(geometry::Point) const;
    void addAdjustingAnimationToLayer(animation::Layer*, bool removeAnimation);
    void delayedAdjustingAnimation(animation::Layer*);
    void hideExposureBoxDelayed();
    void hideFocusBoxDelayed();
    void hideExposureBoxDelayed2();
    void hideFocusBoxDelayed2();
    void reallyHideAVPreview();
    void startStrobo();
    void stopStrobo();
    void stroboSwitchLight();
    void showPanscanAreas();
    void hidePanscanAreas();

    // A borrowed pointer, null when there is no manager. Do not keep it across an unload, because
    // loading the view again brings a new manager; ask for it anew each time.
    AVCamCaptureManager* captureManager() const { return m_captureManager.get(); }
    // This and the layer accessors below hand out borrowed pointers too. Each is null as long as
    // its shared_ptr is empty, so test the result before use.
    capture::PreviewLayer* captureVideoPreviewLayer() const { return m_captureVideoPreviewLayer.get(); }
    animation::Layer* exposeBox() const { return m_exposeBox.get(); }
    animation::Layer* exposeBoxBg() const { return m_exposeBoxBg.get(); }
    animation::Layer* focusBox() const { return m_focusBox.get(); }
    animation::Layer* focusBoxBg() const { return m_focusBoxBg.get(); }
    animation::Layer* whiteFlare() const { return m_whiteFlare.get(); }
    animation::Layer* panscanArea1() const { return m_panscanArea1.get(); }
    animation::Layer* panscanArea2() const { return m_panscanArea2.get(); }
    bool exposureBoxVisible() const { return m_exposureBoxVisible; }
    bool exposureBoxVisible2() const { return m_exposureBoxVisible2; }
    bool focusBoxVisible() const { return m_focusBoxVisible; }
    bool focusBoxVisible2() const { return m_focusBoxVisible2; }
    bool stroboActive() const { return m_stroboActive; }
    // How many adjusting-state observations are registered (0 while the view is unloaded).
    int observationCountForTesting() const;
    static void resetStrobePhaseForTesting();

protected:
    // Protected, so outside code cannot build a controller without its setup. That setup sits in
    // init() and not here, because a virtual call made from a base constructor would not reach an
    // override in a derived class.
    AVCamViewController() = default;
    void init() override;

private:
    void createExposeBox();
    void createFocusBox();
    void createBox(bool exposure);
    void createPanscanAreas();
    void observeAdjustingStates();
    void bindObservations();
    // The key is a view of text owned elsewhere, so copy it if it has to outlive the call.
    void adjustingStateChanged(std::string_view key, foundation::Value const& value);
    // Takes both layers by reference, so they must exist before the call; dereferencing an empty
    // m_exposeBox or m_focusBox to get here would be undefined behaviour.
    void setBoxImages(animation::Layer& box, animation::Layer& background, bool exposure, bool big);
    void placeBox(bool exposure, geometry::Point viewPoint, geometry::Point pointOfInterest);

    // Declared first and therefore destroyed last, after the preview, the layers, the timer and
    // the observations. Keep it at the top when adding members that depend on it.
    std::shared_ptr<AVCamCaptureManager> m_captureManager;
    std::shared_ptr<AVCamPreviewView> m_videoPreviewView;
    std::shared_ptr<capture::PreviewLayer> m_captureVideoPreviewLayer;
    std::shared_ptr<animation::Layer> m_exposeBoxBg, m_exposeBox, m_focusBoxBg, m_focusBox, m_whiteFlare;
    std::shared_ptr<animation::Layer> m_panscanArea1, m_panscanArea2;
    // Plain bools, unlike the base's box flags, which are atomics because other threads read them.
    // These four may be touched on main only; a read from the capture queue would be a data race.
    bool m_exposureBoxVisible = false, m_exposureBoxVisible2 = false;
    bool m_focusBoxVisible = false, m_focusBoxVisible2 = false;
    bool m_reallyHideAVPreviewPending = false;
    foundation::Timer m_stroboTimer;
    bool m_stroboActive = false;
    // Declared last so that they are destroyed first: members go in reverse order, and the
    // observations are gone before the layers and the manager. Members added below this line would
    // be destroyed ahead of them.
    std::unique_ptr<capture::DeviceKeyObservation> m_focusObservation, m_exposureObservation, m_whiteBalanceObservation;
};

} // namespace camera::engine
