// The camera screen: one view carrying every control of the camera (bottom toolbar with shutter,
// modes button and thumbnail; the top row of option buttons; zoom; grid, horizon and hints; the
// video display, accept and cancel and the review strip; the settings and modes popovers).
//
// Made once by the application delegate (create()) and kept for the process. Built in two
// stages: create() makes what is always needed, delayedInit() 0.5 s later the rest; code that
// runs in between finds the later references empty and does nothing with them. The screen's
// operations live in one file per family (CamInterfaceView_*.cpp).
//
// Threads: everything runs on main, except the reads of the mode flags, takePictureButtonDown and
// lastShootTime (capture queue, save thread: atomics) and startThumbnailSpinner and
// updateButtonVisibility, which hand themselves to main.
#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "camera/engine/CameraScreen.h"
#include "core/CameraAdjustmentsInterface.h"
#include "kit/ScreenDirectory.h"
#include "kit/ScreenInterfaces.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Value.h"
#include "platform/geometry/Geometry.h"
#include "platform/ui/Accelerometer.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/TableView.h"
#include "platform/ui/View.h"

namespace camera::engine {
// Forward declarations are enough in this header because these classes appear only behind
// pointers, references and shared_ptr. A source file that calls into one of them has to include
// its header itself.
class CamViewController;
}
namespace kit {
class ExpandyButton;
class MoxaSound;
class UIVideoSwitch;
}
namespace graphics {
class Image;
}
namespace audio {
class AudioPlayer;
class LevelMeter;
}
namespace ui {
// Named here, but also a base class of the screen below, and a base must be complete at that
// point. One of the includes above therefore has to supply the full definition; this declaration
// alone would not compile.
class AccelerometerDelegate;
class ActivityIndicatorView;
class Button;
class Control;
class Event;
class ImageView;
class Label;
class SegmentedControl;
class Slider;
class TableViewCell;
}

namespace camera::screen {

// One row of the settings popover's lists.
struct SettingsRow {
    // The struct is an aggregate, so a row can be written as a braced list in field order. Add new
    // fields at the end: one inserted in between would shift every later value in such a list.
    std::string key;
    std::string text;
    // The defaults from here down let a row name only its key and text, as in { "a", "b" }, which
    // then gets this font, zero for the four positions and false for both flags.
    std::string font = "TrebuchetMS-Bold";
    int group = 0;
    int order = 0;
    // A second pair of positions beside group and order. Both pairs start at 0, so a row that sets
    // only the first pair still has 0 and 0 here rather than a copy of its own position.
    int group_noav = 0;
    int order_noav = 0;
    bool av_only = false;
    bool disclosure = false;
};
using SettingsRowSet = std::vector<SettingsRow>;

// What the settings popover keeps beyond the fields below; defined by the popover's files.
struct SettingsPopoverState;

// Two of the bases share the name CameraScreen, one from engine and one from kit, so inside the
// class the bare name is ambiguous and has to be qualified. With this many bases, pointers to the
// same screen can hold different addresses depending on the base type. Convert between them with
// typed casts and never through void*, or calls land in the wrong subobject.
class CamInterfaceView final : public ui::View,
                               public camera::engine::CameraScreen,
                               public core::CameraAdjustmentsInterface,
                               public kit::CameraScreen,
                               public kit::InterfaceRotating,
                               public ui::TableViewDataSource,
                               public ui::TableViewDelegate,
                               public ui::AlertViewDelegate,
                               public ui::AccelerometerDelegate {
public:
    // init: the first stage; delayedInit follows 0.5 s later, the folder hint 1.0 s later.
    static std::shared_ptr<CamInterfaceView> create();
    ~CamInterfaceView() override;

    // ---- Construction (CamInterfaceView_Construction.cpp) ----
    void setCamViewController(camera::engine::CamViewController*) override;
    // A borrowed pointer that is null until setCamViewController() supplies one. The screen does
    // not keep the controller alive, so callers must test it and must not hold on to it past the
    // controller's own lifetime.
    camera::engine::CamViewController* camViewController() const { return m_camViewController; }
    // Has the parameterless void shape that after() accepts, which is how a delayed step gets
    // dropped when the screen is gone. Adding a parameter would stop it, or any other step started
    // that way, from fitting after().
    void delayedInit();
    double getBottomToolbarHeight() const override;
    // Takes the orientation as an argument, so that a height can be asked for an orientation the
    // screen is not in.
    double getBottomToolbarHeightForOrientation(int orientation) const override;
    void resetCrash();
    void showFolderInfo();
    void showFolderInfo2();
    void hideFolderInfo();
    void hideFolderInfo2();
    void showZoomSpeedInfo();
    void hideZoomSpeedInfo();
    void showZoomSpeedInfo2();
    void hideZoomSpeedInfo2();
    void updateThumbnail();
    void startThumbnailSpinner() override; // any thread
    // Unlike the start, the stop does not hand itself to main, so it has to be called there. A
    // start requested from another thread may not have taken effect when that call returns, which
    // matters when the two follow each other closely.
    void stopThumbnailSpinner() override;
    void setProgress(double value);
    // The cast selects the double overload; without it this method would call itself without end.
    // Widening a float to double loses nothing, so 0.5f arrives as exactly 0.5. An int argument
    // such as setProgress(1) matches both overloads equally well and does not compile, so write
    // 1.0 or 1.0f.
    void setProgress(float value) override { setProgress(double(value)); }

    // Properties.
    bool burst() const override { return m_burst.load(); }
    bool hdr() const override { return m_hdr.load(); }
    bool slowShutter() const override { return m_slowShutter.load(); }
    bool video() const override { return m_video.load(); }
    bool timer() const { return m_timer.load(); }
    bool stabilizer() const { return m_stabilizer.load(); }
    bool takePictureButtonDown() const { return m_takePictureButtonDown.load(); }
    // Backed by a plain bool, unlike the mode flags above it, so it may be read on main only.
    bool rotateInterface() const override { return m_rotateInterface; }
    // Returning a copy lets the caller walk the values with no lock held while recording goes on
    // appending. The copy is a snapshot: later entries do not show up in it.
    foundation::Value videoZoomValues() const override; // any thread: a copy under its lock
    double lastShootTime() const override { return m_lastShootTime.load(); }
    void setLastShootTime(double value) { m_lastShootTime = value; }
    int brightness() const override { return m_brightness.load(); }
    int contrast() const override { return m_contrast.load(); }
    int saturation() const override { return m_saturation.load(); }
    int temperature() const override { return m_temperature.load(); }
    // The same four getters again without const. The base interfaces declare both forms, and an
    // override has to match constness exactly, so neither set can be dropped. On a non-const
    // screen the compiler picks these, on a const one those above, and both read the same atomic.
    // A change to one set belongs in the other too.
    int brightness() override { return m_brightness.load(); }
    int contrast() override { return m_contrast.load(); }
    int saturation() override { return m_saturation.load(); }
    int temperature() override { return m_temperature.load(); }
    // The four setters store the number as given, with no clamping, so the range is the caller's
    // duty. Each value is atomic on its own but the four are not a group: a reader on another
    // thread that fetches all of them during a change can get the new brightness with the old
    // contrast.
    void setBrightness(int value) { m_brightness = value; }
    void setContrast(int value) { m_contrast = value; }
    void setSaturation(int value) { m_saturation = value; }
    void setTemperature(int value) { m_temperature = value; }
    int stroboSpeed() const { return m_stroboSpeed.load(); }
    // The same value as stroboSpeed(), under the spelling that the base interface asks for. Both
    // have to go on reading the one field, or the interface and the screen's own code would
    // disagree about the speed.
    int strobeSpeed() const override { return m_stroboSpeed.load(); }
    void setStroboSpeed(int value) { m_stroboSpeed = value; }
    bool shootingEnabled() const { return m_shootingEnabled.load(); }
    // The getters from here to viewToAddSubview() return plain fields without synchronisation, so
    // they belong to the main thread, unlike shootingEnabled() just above.
    bool waitForStabilizer() const { return m_waitForStabilizer; }
    bool stopTimer() const { return m_stopTimer; }
    bool expandiesVisible() const { return m_expandiesVisible; }
    bool isRotating() const { return m_isRotating; }
    int flashMode() const { return m_flashMode; }
    bool focusLockMode() const { return m_focusLockMode; }
    bool exposureLockMode() const { return m_exposureLockMode; }
    int currentTimerSecond() const { return m_currentTimerSecond; }
    int changeModeTimerBurstAnimation() const { return m_changeModeTimerBurstAnimation; }
    bool changeModePopoverAnimation() const { return m_changeModePopoverAnimation; }
    // Not an owning reference, and null at the start. Holding the result does not keep that view
    // alive.
    ui::View* viewToAddSubview() const { return m_viewToAddSubview; }

    // ---- Visibility and capture preset (CamInterfaceView_Visibility.cpp) ----
    void updateButtonVisibility() override; // any thread
    void showExpandiesAction();
    void showHideExpandiesAnimated();
    void showHideExpandiesAnimationDidStop();
    void showGrid();
    void hideGrid();
    void showHideHorizon();
    void hideHorizon();
    void showZoomSlider();
    void hideZoomSlider();
    void startStopLocationManager();

    // ---- Layout and rotation (CamInterfaceView_Layout.cpp) ----
    void rotationWillStart(int orientation);
    void rotationDidEnd(int orientation);
    void rotateControls();
    void updateGrid();
    void updateExpandiesLocations();
    void updateCancelAcceptExpandy();

    // ---- Shooting modes and the modes popover (CamInterfaceView_Modes.cpp) ----
    void createCamModesPopover();
    std::shared_ptr<ui::Label> createCamModesLabel(std::string const& text, geometry::Rect frame);
    void changeModeAction();
    void showChangeModePopover();
    void hideChangeModePopover();
    void showPopoverAnimationDidStop();
    void hidePopoverAnimationDidStop();
    void updateModeButtonsImages();
    void updateModeButtons();
    void changeModeToStabilizerAction();
    void changeModeToTimerAction();
    void changeModeToNormalAction();
    void changeModeToBurstAction();
    void changeModeToHDRAction();
    void changeModeToSlowShutterAction();
    // The bool overloads share their names with the parameterless ones above. wire() takes a
    // pointer to a void member without arguments, so passing the shared name there resolves to the
    // parameterless form. These overloads cannot be wired that way and have to be called directly,
    // with the caller saying whether another change led to this one.
    void changeModeToNormalAction(bool fromOtherChange);
    void changeModeToBurstAction(bool fromOtherChange);
    void changeModeToHDRAction(bool fromOtherChange);
    void changeModeToSlowShutterAction(bool fromOtherChange);
    void stabilizerAnimationDidStop();
    void timerAnimationDidStop();
    void normalAnimationDidStop();
    void burstAnimationDidStop();
    void hdrAnimationDidStop();
    void slowShutterAnimationDidStop();
    bool isNormalMode() const;
    void switchVideoAction();
    void switchVideoAction2();
    void resetCameraModes();
    void updateTakePictureImages();
    void updateTakePictureActions();

    // ---- Shutter path and self-timer (CamInterfaceView_Shutter.cpp) ----
    void takePictureActionDown();
    void takePictureAction();
    void takePicture();
    void shoot();
    void enableShooting() override;
    void disableShooting() override;
    void enableShooting2();
    // Because the capture queue calls it too, the body may touch only atomics such as
    // m_lastShootTime. Reading a view or one of the plain fields here would race with main.
    void updateLastShootTime() override; // also from the capture queue
    void enableTakePictureButton();
    void disableTakePictureButton();
    void startTimer();
    // The index picks one of the two countdown views, so it has to be 0 or 1; number is a separate
    // argument and is not tied to that range.
    void prepareTimerView(int index, int number);
    void fireTimerView();
    // Takes an animation ID, a finished flag and a context, as thumbnailAnimationDidStop() does.
    // The other DidStop methods take nothing and so learn neither which animation ended nor
    // whether it ran to its end.
    void timerSecondDidAppear(std::string const& animationID, bool finished, void* context);
    void flyAwayTimerSecond();
    void hideTimerViews();
    bool isTimerRunning() const;
    void createTimer();
    void createStabilizer();
    void showStabilizer();
    void hideStabilizer();
    bool isStabilizerVisible() const;
    void bigButtonActionDown();
    void bigButtonAction();
    // Since this also runs off the main thread, it must not depend on plain fields that main may
    // be changing at that moment, nor replace entries of m_shutterSound while another call could
    // be reading them.
    void playShutterSound() override; // also from the capture queue
    void exposureDidChange() override;
    void focusDidChange() override;

    // ---- Settings popover: row model (CamInterfaceView_SettingsRows.cpp) ----
    int getNumberOfSettingsGroups(SettingsRowSet const&) const;
    // The row-model helpers get their list as an argument and are const, so one set of lookups can
    // serve the main list and the sub-tables alike. What they return depends on the set passed in:
    // the same section and row can mean a different setting in another set, so pass the one the
    // table is showing.
    int getSettingsItemsInGroup(SettingsRowSet const&, foundation::Value const& section) const;
    std::string getKey(SettingsRowSet const&, int section, int row) const;
    std::string getSettingsText(SettingsRowSet const&, int section, int row) const;
    std::string getSettingsFont(SettingsRowSet const&, int section, int row) const;
    bool getSettingsDisclosure(SettingsRowSet const&, int section, int row) const;
    double getSettingsHeight(SettingsRowSet const&, int section, int row) const;
    void updateQualityCell(ui::Label* label);
    void updateAutosaveCell();

    // ---- Settings popover: table, cells and sub-tables (CamInterfaceView_SettingsTable.cpp) ----
    int numberOfSectionsInTableView(ui::TableView&) override;
    int tableViewNumberOfRowsInSection(ui::TableView&, int section) override;
    // The optional return type leaves room for giving no height, which getSettingsHeight() with
    // its plain double cannot express.
    std::optional<double> tableViewHeightForRowAtIndexPath(ui::TableView&, ui::IndexPath) override;
    double tableViewHeightForHeaderInSection(ui::TableView&, int section);
    std::shared_ptr<ui::View> tableViewViewForHeaderInSection(ui::TableView&, int section);
    std::shared_ptr<ui::TableViewCell> tableViewCellForRowAtIndexPath(ui::TableView&, ui::IndexPath) override;
    void tableViewWillDisplayCellForRowAtIndexPath(ui::TableView&, ui::TableViewCell&, ui::IndexPath);
    void tableViewDidSelectRowAtIndexPath(ui::TableView&, ui::IndexPath) override;
    void navigationControllerWillShowViewControllerAnimated(ui::ViewController* shown, bool animated);
    void addSettingsTable();
    void createSettingsPopover();
    void setCheckbox(ui::TableViewCell& cell);

    // ---- Settings popover: actions (CamInterfaceView_SettingsActions.cpp) ----
    void createSettingsButton();
    void settingsAction();
    void settingsAction2();
    void showSettingsPopover() override;
    void showSettingsPopoverAnimationDidStop();
    void hideSettingsPopover() override;
    void hideSettingsPopoverAnimationDidStop();
    bool isSettingsPopoverVisible() const override;
    void bringSettingsToFront();
    void updateSettingsBgSize();
    void updateFolderCell() override;
    // The switch handlers receive the control that changed, so they do not fit wire(), which binds
    // parameterless members only. The sender comes as the general ui::Control, and a handler that
    // needs the switch's state has to know the concrete type it was attached to.
    void switchShutterButtonAction(ui::Control& sender);
    void switchBigButtonAction(ui::Control& sender);
    void switchSoundsAction(ui::Control& sender);
    void switchSliderAction(ui::Control& sender);
    void switchGridAction(ui::Control& sender);
    void switchVirtualHorizonAction(ui::Control& sender);
    void switchWhiteBalanceAction(ui::Control& sender);
    void switchFocusLockAction(ui::Control& sender);
    void switchExposureLockAction(ui::Control& sender);
    void switchExposureBoxAction(ui::Control& sender);
    void switchFocusBoxAction(ui::Control& sender);
    void switchRotateInterfaceAction(ui::Control& sender);
    void switchBrightnessAction(ui::Control& sender);
    void switchContrastAction(ui::Control& sender);
    void switchSaturationAction(ui::Control& sender);
    void switchTemperatureAction(ui::Control& sender);
    void switchRenderZoomAction(ui::Control& sender);
    void switchPanscanAction(ui::Control& sender);
    void switchFlareAction(ui::Control& sender);
    void switchGeotaggingAction(ui::Control& sender);
    void switchHDRSaveOriginalAction(ui::Control& sender);
    void switchHDRAlignAction(ui::Control& sender);
    void switchTrashAction(ui::Control& sender);
    void switchMarkSavedAction(ui::Control& sender);
    // The segment handlers ask for a ui::SegmentedControl, so the selected segment can be read
    // without a downcast. In return, each of them may be attached only to a control of that type.
    void segmentTimerAction(ui::SegmentedControl& sender);
    void segmentStabilizerSensitivityAction(ui::SegmentedControl& sender);
    void soundShutterAction(ui::SegmentedControl& sender);
    void thumbnailOpensAction(ui::SegmentedControl& sender);
    void segmentStartAction(ui::SegmentedControl& sender);
    void hdrModeAction(ui::SegmentedControl& sender);
    void hdrEffectAction(ui::SegmentedControl& sender);
    void slowShutterModeAction(ui::SegmentedControl& sender);
    void slowShutterTimeAction(ui::SegmentedControl& sender);
    void slowShutterExpAction(ui::SegmentedControl& sender);
    // Receives the alert along with the button because an index says nothing by itself: button 1
    // of one alert and button 1 of another are different answers. Tell the alerts apart before
    // acting on the index.
    void alertViewClickedButtonAtIndex(ui::AlertView&, int buttonIndex) override;

    // ---- Zoom (CamInterfaceView_Zoom.cpp) ----
    void zoomActionDown();
    void zoomAction();
    // Carries the choice of showing the popup as an argument; zoomAction() has the parameterless
    // form that a control event needs.
    void zoomActionWithPopup(bool popup);
    void zoomActionUp();
    void hideZoomPopup();
    // The sender is a reference and so is there in every call, whereas the event is a pointer and
    // may be null. Check it before reading a touch position from it.
    void zoomPlusActionDown(ui::Control& sender, ui::Event const* event);
    void zoomMinusActionDown(ui::Control& sender, ui::Event const* event);
    void zoomPlusActionUp();
    void zoomMinusActionUp();
    void zoomPlusActionDrag(ui::Control& sender, ui::Event const* event);
    void zoomPlusMinusActionDragStart(ui::Control& sender, ui::Event const* event);
    void zoomPlusMinusStep();

    // ---- Top-row options, locks and live adjustments (CamInterfaceView_Options.cpp) ----
    void flashChangeAction();
    void flashVideoChangeAction();
    void flashShowAction();
    void hideWBAnimationDidStop();
    void flashHideAction();
    void frontBackChangeAction();
    void whiteBalanceChangeAction();
    void focusLockChangeAction();
    void exposureLockChangeAction();
    void lockFocus() override;
    void unlockFocus() override;
    void resetFocusExposureLock();
    void camViewControllerDidLoad() override;
    void resetFocusAndExpose();
    void createAdjustExpandies();
    void brightnessAction();
    void contrastAction();
    void saturationAction();
    void temperatureAction();
    void updateAdjustmentLabel(kit::ExpandyButton* button, int value);
    void showOrHideAVPreview();
    bool adjustmentsAvailable() const override;
    // The cast to const selects the overload above. A plain adjustmentsAvailable() here would
    // resolve to this same non-const method and recurse until the stack ran out. The rule itself
    // therefore lives in one place, the const version.
    bool adjustmentsAvailable() override { return static_cast<CamInterfaceView const*>(this)->adjustmentsAvailable(); }

    // ---- Virtual horizon, calibration and steadiness (CamInterfaceView_Horizon.cpp) ----
    // The accelerometer's sample in g.
    void accelerometerDidAccelerate(double x, double y, double z);
    // Unpacks the delegate's sample and forwards it, so the real work sits in the overload with
    // three numbers, which can also be fed without an accelerometer object. Held still, a sample
    // has a length of about 1 whatever the tilt: 0.6, -0.8, 0 gives 0.36 + 0.64 = 1. At one sample
    // every 0.04 s this runs about 25 times a second on main, so it has to stay quick.
    void accelerometerDidAccelerate(ui::Accelerometer&, ui::Acceleration const& sample) override
    {
        accelerometerDidAccelerate(sample.x, sample.y, sample.z);
    }
    void rotateHorizon(int orientation);
    // Being const, it cannot alter the offsets or the stored angle; it only computes a result from
    // the angle it is given.
    float calibratedAngleFromAngle(float angle) const;
    void showCalibrateButtonDelayed();
    void showCalibrateButton();
    void hideCalibrateButton();
    void calibrateAction();
    void calibrateOkAction();
    void calibrateResetAction();
    // The screen becomes the accelerometer's delegate at the sampling interval (0.04 s), or stops
    // being it.
    void startAccelerometer();
    void stopAccelerometer();
    // The settings popover closes the calibration panel: nothing stored, the offsets read back.
    void closeCalibrationPanel();
    // Null while the calibration panel is closed, so the pointer also answers whether the panel is
    // open.
    ui::View* calibrateView() const { return m_calibrateView.get(); }
    ui::Button* calibrateButton() const { return m_calibrateButton.get(); }
    int saveHorizonCalibrationStep() const { return m_saveHorizonCalibrationStep; }
    float horizonAngle() const { return m_horizonAngle; }
    float calibrationOffset() const { return m_calibrationOffset; }
    float calibrationOffsetHorizontalLeft() const { return m_calibrationOffsetHorizontalLeft; }
    float calibrationOffsetHorizontalRight() const { return m_calibrationOffsetHorizontalRight; }
    // Returns a reference to the live array, not a copy, so the numbers change under the caller as
    // samples arrive. Copy the array to compare two moments.
    std::array<double, 6> const& accelerometerState() const { return m_myAccelerometer; }
    int stabilizerBarWidth() const { return m_lastStabilizerWidth; }
    ui::ImageView* stabilizerMarker(int index) const
    {
        // The index must be 0, 1 or 2, and operator[] does not check it. A negative index becomes
        // a huge number in the cast, so -1 reads far outside the array rather than giving null. An
        // index in range gives null as long as that marker has not been made.
        return m_stabilizerCenterImageView[static_cast<std::size_t>(index)].get();
    }

    // ---- HDR sequence (CamInterfaceView_HdrSequence.cpp) ----
    void startHDRSeries();
    void hideControlsForManualHDR();
    void hdrAcceptAction();
    void hdrAcceptAction2();
    void HDRFirstImageReady() override;
    // Unlike HDRFirstImageReady(), whose signature is fixed by the interface, this step is told
    // whether the points were chosen by hand.
    void HDRFirstImageReady2(bool manualPoints);
    void HDRTakeSecondImage();
    void HDRTakeThirdImage();
    void HDRSecondImageReady() override;
    void HDRThirdImageReady() override;
    // The three points are copies. While m_hdrManualPoints is set they are the user's and lie in
    // view coordinates, so they need converting before being used as positions in an image.
    geometry::Point hdrMinPoint() const { return m_hdrMinPoint; }
    geometry::Point hdrMaxPoint() const { return m_hdrMaxPoint; }
    geometry::Point hdrStartPoint() const { return m_hdrStartPoint; }

    // ---- Slow-shutter review (CamInterfaceView_SlowShutterReview.cpp) ----
    void startSlowShutterTimer() override;
    void stopSlowShutter();
    void slowShutterImagesAreReady() override;
    void sliderAction();
    void sliderResetAction();
    void acceptAction();
    void acceptAction2();
    void cancelAction();
    void saveThreadEnded();

    // ---- Video display, flash, strobe and battery (CamInterfaceView_VideoDisplay.cpp) ----
    void recordVideoAction();
    void recordVideoAction2();
    void recordingBegan() override;
    void recordingTime();
    void recordingZoom();
    void recordingFinished() override;
    void createFlashVideoExpandy();
    void showStroboExpandy();
    void hideStroboExpandy();
    void stroboAction();
    void updateStroboLabel();
    void batteryChanged();
    ui::Label* videoBatteryLabel() const { return m_videoBatteryLabel.get(); }
    ui::Label* videoDiskLabel() const { return m_videoDiskLabel.get(); }
    int recordingTimeSeconds() const { return m_recordingTimeSeconds; }
    // The timer itself is the record of whether it runs; there is no separate flag that could fall
    // out of step with it.
    bool videoTimeTimerRunning() const { return m_videoTimeTimer.isValid(); }
    bool videoZoomTimerRunning() const { return m_videoZoomTimer.isValid(); }

    // ---- Thumbnail and hand-off to gallery and viewer (CamInterfaceView_Thumbnail.cpp) ----
    void thumbnailIsReady(std::shared_ptr<graphics::Image> const& image) override;
    void thumbnailAnimationDidStop(std::string const& animationID, bool finished, void* context);
    void thumbnailIsReadyNoAnimation() override;
    void removeAllViews() override;
    // The controls outlive their removal from the view tree because the shared_ptr members still
    // hold them. Putting them back can therefore reuse the same objects, and pointers got from the
    // accessors stay valid as long as those members are not reassigned.
    void readdAllViews() override;
    void openStudioAction();
    void openStudioAction2();
    void showStudioAnimationHalfway();
    void showStudioAnimationDidStop();
    void showStudioAnimationDidStop2();
    void openViewerAction();
    void openViewerActionB();
    // Needs the key of the picture to open, so it cannot be scheduled with after() or bound with
    // wire(), unlike the parameterless steps around it.
    void openViewerAction2(int primaryKey);
    void openViewerAnimationHalfway();
    void openViewerAnimationDidStop();
    void openViewerAnimationDidStop2();
    geometry::Rect getThumbnailFrame() const override;
    ui::ImageView* thumbnailAnimationImageView() const { return m_thumbnailAnimationImageView.get(); }

    // ---- Hardware shutter triggers (CamInterfaceView_Triggers.cpp) ----
    void startVolumeObserver();
    void volumeChanged(foundation::Value const& userInfo);
    void volumeChangedSecondEvent();
    void levelMeterTriggerSecondEvent();
    void startLevelMeter();
    void stopLevelMeter();
    void levelMeterPoll();
    void levelMeterTrigger();
    void startVolumeShutterSnd();
    void releaseVolumeShutterSnd();
    void stopVolumeShutterSnd();
    bool levelMeterArmed() const { return m_levelMeterArmed; }
    // Three separate questions are answered here: levelMeterArmed() returns a flag, this method
    // asks about listening, and levelMeterPolling() asks whether the poll timer is valid. One
    // being true does not imply the others, so test the one that is meant.
    bool isLevelMeterListening() const;
    bool levelMeterPolling() const { return m_levelMeterTimer.isValid(); }
    audio::AudioPlayer* volumeShutterPlayer() const { return m_volumeShutterPlayer.get(); }
    ui::View* mpVolumeView() const { return m_mpVolumeView.get(); }

    // ---- Preview touches, focus and exposure points (CamInterfaceView_Touches.cpp) ----
    void touchesBegan(ui::TouchSet const&, ui::Event const&) override;
    void touchesMoved(ui::TouchSet const&, ui::Event const&) override;
    void touchesEnded(ui::TouchSet const&, ui::Event const&) override;
    void handleSingleTap(geometry::Point point);
    void handleDoubleTap(geometry::Point point);
    // The only tap handler without a point: where the triple tap landed cannot influence what it
    // does.
    void handleTripleTap();
    void resetExposePoint();
    void resetFocusPoint();
    geometry::Point exposePoint() const { return m_exposePoint; }
    geometry::Point focusPoint() const { return m_focusPoint; }
    bool exposeBoxDraging() const { return m_exposeBoxDraging; }
    bool focusBoxDraging() const { return m_focusBoxDraging; }

    // ---- Controls, for the other screens, layout checks and renders ----
    ui::ImageView* gridImageView() const { return m_gridImageView.get(); }
    // These accessors lend plain pointers while ownership stays with the shared_ptr members. A
    // control that has not been made yet gives null, so test before use, above all for anything
    // built in the second stage. Do not delete the result, and do not store it across a point
    // where the screen may replace the control.
    ui::ImageView* toolbarBg() const { return m_toolbarBg.get(); }
    ui::ImageView* toolbarBgLeft() const { return m_toolbarBgLeft.get(); }
    ui::View* cameraModesHelperView() const { return m_cameraModesHelperView.get(); }
    ui::Button* cameraModesButton() const { return m_cameraModesButton.get(); }
    ui::Button* takePictureButton() const { return m_takePictureButton.get(); }
    ui::ImageView* thumbnailImageView() const { return m_thumbnailImageView.get(); }
    ui::View* thumbnailSpinnerBgView() const { return m_thumbnailSpinnerBgView.get(); }
    ui::ActivityIndicatorView* thumbnailSpinner() const { return m_thumbnailSpinner.get(); }
    ui::ImageView* progressImageView() const { return m_progressImageView.get(); }
    ui::Button* thumbnailButton() const { return m_thumbnailButton.get(); }
    ui::ImageView* bigButtonImageView() const { return m_bigButtonImageView.get(); }
    ui::Button* settingsButton() const { return m_settingsButton.get(); }
    kit::ExpandyButton* showExpandy() const { return m_showExpandy.get(); }
    kit::ExpandyButton* flashExpandy() const { return m_flashExpandy.get(); }
    kit::ExpandyButton* cameraToggleExpandy() const { return m_cameraToggleExpandy.get(); }
    kit::ExpandyButton* whiteBalanceExpandy() const { return m_whiteBalanceExpandy.get(); }
    kit::ExpandyButton* focusLockExpandy() const { return m_focusLockExpandy.get(); }
    kit::ExpandyButton* exposureLockExpandy() const { return m_exposureLockExpandy.get(); }
    kit::ExpandyButton* brightnessExpandy() const { return m_brightnessExpandy.get(); }
    kit::ExpandyButton* contrastExpandy() const { return m_contrastExpandy.get(); }
    kit::ExpandyButton* saturationExpandy() const { return m_saturationExpandy.get(); }
    kit::ExpandyButton* temperatureExpandy() const { return m_temperatureExpandy.get(); }
    kit::ExpandyButton* flashVideoExpandy() const { return m_flashVideoExpandy.get(); }
    kit::ExpandyButton* stroboExpandy() const { return m_stroboExpandy.get(); }
    kit::ExpandyButton* acceptExpandy() const { return m_acceptExpandy.get(); }
    kit::ExpandyButton* cancelExpandy() const { return m_cancelExpandy.get(); }
    ui::Slider* zoomSlider() const { return m_zoomSlider.get(); }
    ui::ImageView* zoomSliderBgImageView() const { return m_zoomSliderBgImageView.get(); }
    ui::Button* zoomPlusButton() const { return m_zoomPlusButton.get(); }
    ui::Button* zoomMinusButton() const { return m_zoomMinusButton.get(); }
    ui::ImageView* horizonImageView() const { return m_horizonImageView.get(); }
    ui::ImageView* horizonBgImageView() const { return m_horizonBgImageView.get(); }
    ui::View* folderInfoView() const { return m_folderInfoView.get(); }
    ui::Label* folderInfoLabel() const { return m_folderInfoLabel.get(); }
    ui::View* zoomSpeedInfoView() const { return m_zoomSpeedInfoView.get(); }
    ui::Label* zoomSpeedInfoLabel() const { return m_zoomSpeedInfoLabel.get(); }
    ui::View* stabilizerView() const { return m_stabilizerView.get(); }
    // The index has to be 0 or 1 and is not checked, here or in timerLabel() below. The value 2 is
    // already past the end, and a negative one turns into a huge index through the cast.
    ui::View* timerView(int index) const { return m_timerViews[static_cast<std::size_t>(index)].get(); }
    ui::Label* timerLabel(int index) const { return m_timerLabels[static_cast<std::size_t>(index)].get(); }
    ui::ImageView* camModesPopoverImageView() const { return m_camModesPopoverImageView.get(); }
    kit::UIVideoSwitch* videoModeSwitch() const { return m_videoModeSwitch.get(); }
    ui::Button* stabilizerModeButton() const { return m_stabilizerModeButton.get(); }
    ui::Button* timerModeButton() const { return m_timerModeButton.get(); }
    ui::Button* normalModeButton() const { return m_normalModeButton.get(); }
    ui::Button* burstModeButton() const { return m_burstModeButton.get(); }
    ui::Button* hdrModeButton() const { return m_hdrModeButton.get(); }
    ui::Button* slowShutterModeButton() const { return m_slowShutterModeButton.get(); }
    ui::Label* stabilizerLabel() const { return m_stabilizerLabel.get(); }
    // Easily confused with timerLabel(index): this one returns m_timerLabel, the caption that goes
    // with the timer mode button, while the other returns an entry of m_timerLabels, which belongs
    // to the countdown. The different name keeps the two apart.
    ui::Label* timerModeLabel() const { return m_timerLabel.get(); }
    ui::Label* normalLabel() const { return m_normalLabel.get(); }
    ui::Label* burstLabel() const { return m_burstLabel.get(); }
    ui::Label* hdrLabel() const { return m_hdrLabel.get(); }
    ui::Label* slowShutterLabel() const { return m_slowShutterLabel.get(); }
    ui::ImageView* videoTimeBgImageView() const { return m_videoTimeBgImageView.get(); }
    ui::Label* videoTimeLabel() const { return m_videoTimeLabel.get(); }
    ui::View* bottomSliderView() const { return m_bottomSliderView.get(); }
    ui::Slider* bottomSlider() const { return m_bottomSlider.get(); }
    // The slow-shutter review's pictures; null outside a review.
    ui::ImageView* finalImageView() const { return m_finalImageView.get(); }
    ui::ImageView* firstFrameImageView() const { return m_firstFrameImageView.get(); }
    ui::ImageView* lastFrameImageView() const { return m_lastFrameImageView.get(); }
    bool slowShutterTimerRunning() const { return m_stopSlowShutterTimer.isValid(); }
    ui::View* blackView() const { return m_blackView.get(); }
    bool delayedInitDone() const { return m_delayedInitDone; }
    // The settings popover's container and what it keeps; null before its first showing.
    ui::ImageView* settingsContainer() const { return m_settingsContainer.get(); }
    // SettingsPopoverState is only declared in this header, so code that does not see its
    // definition can test this pointer or pass it on, but cannot look inside.
    SettingsPopoverState* settingsPopoverState() const { return m_settingsPopover.get(); }

private:
    // Private, so that a screen comes into being only through create(). std::make_shared cannot
    // reach a private constructor either, so the object has to be constructed by code inside the
    // class.
    CamInterfaceView();
    // Kept apart from the constructor because no shared_ptr owns the object while that runs, so
    // weak or shared references to the screen cannot be handed out there. It has to run once,
    // after the object has its owner.
    void init();
    // The window the screen's window-level views go in (the application delegate's).
    ui::Window* appWindow() const;
    // Runs `call` on this screen later on the main loop, only while the screen lives.
    void after(double delay, std::string selector, void (CamInterfaceView::*call)());
    // Wires a control event to a member action, named by its selector.
    void wire(ui::Control& control, std::string selector, void (CamInterfaceView::*call)(), unsigned events);
    void showProcessingAlert();
    void removeCalibrationPanel();
    bool exposureFollowsTaps() const;
    bool focusFollowsTaps() const;
    bool fullScreenShutterOn() const;
    // The gallery's opening, whatever "thumbnailOpens" says; the camera leaving the tree.
    void openGallery();
    void leaveForOtherScreen();
    // Layout helpers.
    void apply4InchLayout(bool landscape);
    bool focusLockAvailable() const;
    bool exposureLockAvailable() const;
    bool adjustmentAvailable(char const* visibilityKey) const;
    void applyCapturePreset();
    void applyFlashButtons();
    // Gives a snapshot by value, holding borrowed pointers. Use it straight away: a control
    // replaced later would leave a dangling pointer in a list that was kept.
    std::vector<ui::View*> rowButtons() const;
    void markToAppear(ui::View* view);
    void markToDisappear(ui::View* view);
    void bringControlsToFront();
    void applyTriggers();
    // The exclusive mode changes' shared steps.
    enum class Mode { Normal, Burst, HDR, SlowShutter, Timer, Stabilizer };
    // Video is not among the modes this accepts: it has its own flag and is switched through
    // switchVideoAction(). Timer and stabilizer, on the other hand, count as modes here just like
    // burst or HDR. Begin and commit each take the mode, so a change has to pass the same one to
    // both.
    void beginModeChange(Mode);
    void commitModeChange(Mode);
    bool modeIsOn(Mode) const;
    ui::Button* modeButton(Mode) const;
    ui::Label* modeLabel(Mode) const;
    // Returns a reference to the member pointer itself, so the caller can create, replace or reset
    // the highlight in place. Returned by value, an assignment would change only a temporary copy
    // and the member would keep its old view.
    std::shared_ptr<ui::ImageView>& modeHighlight(Mode);
    // Static, so the name depends only on the mode and the highlight flag and not on the state of
    // the screen. The result is a bare pointer that must refer to storage outliving the call, such
    // as a string literal; callers do not free it.
    static char const* modeImageName(Mode, bool highlighted);
    void colourModeLabel(Mode);
    void startCountdown();
    // Samples go to this screen while it is shown.
    void becomeAccelerometerDelegate();

    // -- Shared state. --
    std::atomic<bool> m_burst { false }, m_timer { false }, m_stabilizer { false }, m_hdr { false }, m_slowShutter { false },
        m_video { false };
    // Starts false like the other mode flags, so a fresh screen has no mode on at all, not even
    // normal, until one is applied. It is a plain bool, so unlike the others it must stay on the
    // main thread.
    bool m_normal = false;
    int m_flashMode = 0;
    int m_whiteBalanceMode = 0;
    bool m_focusLockMode = false, m_exposureLockMode = false;
    bool m_rotateInterface = false;
    // The gate starts open, so the first shot does not depend on a prior enableShooting().
    std::atomic<bool> m_shootingEnabled { true };
    std::atomic<bool> m_takePictureButtonDown { false };
    bool m_waitForStabilizer = false;
    double m_showStabilizerTime = 0;
    std::atomic<double> m_lastShootTime { 0 };
    bool m_waitingForEnableShooting = false, m_stopTimer = false;
    bool m_isRotating = false;
    bool m_expandiesVisible = false;
    std::atomic<int> m_brightness { 0 }, m_contrast { 0 }, m_saturation { 0 }, m_temperature { 0 };
    std::atomic<int> m_stroboSpeed { 4 };
    // Hold m_videoZoomValuesLock for each access. Appending can move the whole vector to new
    // memory, so a read without the lock could follow a pointer that was just freed, not merely
    // miss the last entry.
    std::vector<foundation::Value> m_videoZoomValues;
    float m_horizonAngle = 0;
    // Offsets changed while the calibration panel is open are provisional: closeCalibrationPanel()
    // reads the stored ones back over them. A value meant to last has to be stored before the
    // panel closes.
    float m_calibrationOffset = 0, m_calibrationOffsetHorizontalLeft = 0, m_calibrationOffsetHorizontalRight = 0;
    int m_saveHorizonCalibrationStep = 0;
    // The empty braces set all six numbers to 0. Without them the array would start with
    // indeterminate contents, and accelerometerState() would expose those before the first sample.
    std::array<double, 6> m_myAccelerometer {};
    // Two flags rather than one direction: both false means no zoom button is acting. Nothing in
    // the types rules out both being true, so code that sets one has to take care of the other.
    bool m_zoomingPlus = false, m_zoomingMinus = false;
    float m_zoomButtonXStart = 0, m_zoomSpeed = 0;
    geometry::Point m_exposePoint, m_focusPoint;
    bool m_exposeBoxDraging = false, m_focusBoxDraging = false;
    geometry::Point m_hdrMinPoint, m_hdrMaxPoint, m_hdrStartPoint;
    std::vector<std::uint8_t> m_tempMem;
    int m_timerSeconds = 0, m_currentTimerSecond = 0, m_currentTimerView = 0;
    bool m_changeModePopoverAnimation = false, m_changeModeStabilizerAnimation = false;
    int m_changeModeTimerBurstAnimation = 0;
    int m_recordingTimeSeconds = 0;
    double m_recordingStartTime = 0;
    bool m_videoEverySecond = false;
    bool m_levelMeterArmed = false;
    double m_lastLevelTriggerTime = 0;
    bool m_delayedInitDone = false;
    // The initial 0 means that this screen has not made a GPU preview yet.
    int m_openGLType = 0; // of the GPU preview this screen last made: 1 slow shutter, 2 adjusted

    // -- Controls and helpers. --
    camera::engine::CamViewController* m_camViewController = nullptr; // not owned
    // Borrowed like the controller above: whoever owns that view must keep it alive for as long as
    // it is set here.
    ui::View* m_viewToAddSubview = nullptr;
    // The shared_ptr members from here on start out null and are filled as the controls get built,
    // so every use outside the building code has to allow for an empty one. They also keep a
    // control alive while it is out of the view tree, so taking a view off the screen does not
    // free it; resetting the member drops the screen's own reference.
    std::shared_ptr<ui::ImageView> m_toolbarBg, m_toolbarBgLeft;
    std::shared_ptr<ui::Button> m_takePictureButton;
    std::shared_ptr<ui::View> m_cameraModesHelperView;
    std::shared_ptr<ui::Button> m_cameraModesButton;
    std::shared_ptr<ui::Button> m_thumbnailButton;
    std::shared_ptr<ui::ImageView> m_thumbnailImageView;
    std::shared_ptr<ui::View> m_thumbnailSpinnerBgView;
    std::shared_ptr<ui::ActivityIndicatorView> m_thumbnailSpinner;
    std::shared_ptr<ui::ImageView> m_progressImageView;
    std::shared_ptr<ui::ImageView> m_thumbnailAnimationImageView;
    std::shared_ptr<graphics::Image> m_thumbnailAnimationImage;
    std::shared_ptr<ui::ImageView> m_bigButtonImageView;
    std::shared_ptr<ui::View> m_blackView;
    std::shared_ptr<ui::Button> m_settingsButton;
    std::shared_ptr<kit::ExpandyButton> m_showExpandy;
    std::shared_ptr<kit::ExpandyButton> m_flashExpandy, m_cameraToggleExpandy, m_whiteBalanceExpandy, m_focusLockExpandy,
        m_exposureLockExpandy;
    std::shared_ptr<kit::ExpandyButton> m_brightnessExpandy, m_contrastExpandy, m_saturationExpandy, m_temperatureExpandy;
    std::shared_ptr<kit::ExpandyButton> m_flashVideoExpandy, m_stroboExpandy;
    std::shared_ptr<kit::ExpandyButton> m_acceptExpandy, m_cancelExpandy;
    std::shared_ptr<ui::Slider> m_zoomSlider;
    std::shared_ptr<ui::ImageView> m_zoomSliderBgImageView;
    std::shared_ptr<ui::Button> m_zoomPlusButton, m_zoomMinusButton;
    // The timers are held by value, so the member can be asked through isValid() whether it is
    // running even before one was ever started; no null check is needed as with the controls.
    foundation::Timer m_hideZoomPopupTimer;
    std::shared_ptr<ui::ImageView> m_gridImageView;
    std::shared_ptr<ui::ImageView> m_horizonImageView, m_horizonBgImageView;
    std::shared_ptr<ui::Button> m_calibrateButton;
    std::shared_ptr<ui::View> m_calibrateView; // the calibration panel while open
    foundation::Timer m_calibrateTimer;
    std::shared_ptr<ui::View> m_folderInfoView;
    std::shared_ptr<ui::Label> m_folderInfoLabel;
    std::shared_ptr<ui::View> m_zoomSpeedInfoView;
    std::shared_ptr<ui::Label> m_zoomSpeedInfoLabel;
    std::shared_ptr<ui::View> m_stabilizerView;
    std::shared_ptr<ui::ImageView> m_stabilizerScaleImageView;
    std::array<std::shared_ptr<ui::ImageView>, 3> m_stabilizerCenterImageView;
    // A view and its label share one index: entry 0 here goes with entry 0 of m_timerLabels below.
    // Keep both arrays the same length.
    std::array<std::shared_ptr<ui::View>, 2> m_timerViews;
    std::array<std::shared_ptr<ui::Label>, 2> m_timerLabels;
    std::shared_ptr<ui::ImageView> m_camModesPopoverImageView;
    std::shared_ptr<ui::Button> m_stabilizerModeButton, m_timerModeButton, m_normalModeButton, m_burstModeButton, m_hdrModeButton,
        m_slowShutterModeButton;
    std::shared_ptr<ui::Label> m_stabilizerLabel, m_timerLabel, m_normalLabel, m_burstLabel, m_hdrLabel, m_slowShutterLabel;
    // One highlight view for each of the six Mode values, beside the six buttons and six labels
    // above. A new mode needs an entry in all three groups and in the methods that map a Mode to
    // them.
    std::shared_ptr<ui::ImageView> m_auxStabilizerImgView, m_auxTimerImgView, m_auxNormalImgView, m_auxBurstImgView,
        m_auxHDRImgView, m_auxSlowShutterImgView;
    std::shared_ptr<kit::UIVideoSwitch> m_videoModeSwitch;
    std::shared_ptr<ui::ImageView> m_finalImageView, m_firstFrameImageView, m_lastFrameImageView;
    std::shared_ptr<ui::View> m_bottomSliderView;
    std::shared_ptr<ui::ImageView> m_bottomSliderBgImageView;
    std::shared_ptr<ui::Slider> m_bottomSlider;
    std::shared_ptr<ui::Button> m_bottomSliderReset, m_bottomSliderHide;
    foundation::Timer m_stopSlowShutterTimer;
    std::shared_ptr<ui::ImageView> m_videoTimeBgImageView;
    std::shared_ptr<ui::Label> m_videoTimeLabel, m_videoBatteryLabel, m_videoDiskLabel;
    foundation::Timer m_videoTimeTimer, m_videoZoomTimer;
    // The video display: the zoom track is appended on main and read by the save thread.
    mutable std::mutex m_videoZoomValuesLock; // guards m_videoZoomValues
    // The array has a fixed length, so its entries never move while playShutterSound() reads them
    // from the capture queue. The shared_ptrs themselves are not atomic, though: replacing an
    // entry while another thread copies it is a data race.
    std::array<std::shared_ptr<kit::MoxaSound>, 8> m_shutterSound;
    std::shared_ptr<kit::MoxaSound> m_volumeShutterSnd;
    std::shared_ptr<ui::View> m_mpVolumeView;
    foundation::Timer m_levelMeterTimer;

    // -- Added with the horizon, the triggers and the hand-off. --
    bool m_accelerometerFirstSampleSeen = false;
    int m_lastStabilizerWidth = 0;
    std::shared_ptr<ui::Label> m_calibrateLabel;
    std::shared_ptr<audio::AudioPlayer> m_volumeShutterPlayer;
    std::shared_ptr<audio::LevelMeter> m_levelMeter;
    std::shared_ptr<ui::View> m_handOffView; // the gallery or viewer growing out of the thumbnail

    // -- The settings popover. --
    std::shared_ptr<ui::ImageView> m_settingsContainer; // exists once the popover was made
    // shared_ptr can hold a type that is merely declared here, since it records how to destroy the
    // object at the moment it is given one. A unique_ptr would need the full definition wherever
    // the screen is destroyed.
    std::shared_ptr<SettingsPopoverState> m_settingsPopover;

    // -- The HDR series. --
    bool m_hdrManualPoints = false; // the series' points are the user's (view coordinates)
    bool analyseHDRFirstImage();
    // Overrides a virtual of a base although it is private here. Access is checked against the
    // type used for the call, so a caller holding a base that offers it publicly can end the
    // series, while code holding a CamInterfaceView cannot.
    void endHDRSeriesEarly() override;
    void showHDRMessage(char const* key, char const* text, bool spinner);
};

} // namespace camera::screen
