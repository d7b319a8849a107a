// The capture-session controller.
#include "camera/engine/AVCamViewController.h"

#include <cmath>
#include <numbers>

#include "camera/engine/CameraAppDelegate.h"
#include "camera/engine/CameraScreen.h"
#include "camera/engine/EAGLView.h"
#include "camera/engine/GLViewVisibility.h"
#include "core/X.h"
#include "platform/animation/BasicAnimation.h"
#include "platform/animation/Transaction.h"
#include "platform/foundation/Log.h"
#include "platform/graphics/Image.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Device.h"

namespace camera::engine {

using geometry::Point;
using geometry::Rect;

namespace {

// The strobe's phase is process-wide and never reset: the first switch turns the torch off.
bool s_strobePhase = false;

// Can be null, so the code below tests it before dereferencing it and has a fallback for each such
// use.
core::X* x() { return core::X::shared(); }

// Without the shared object a setting reads as false: the preview then uses ResizeAspect and the
// draw methods leave their boxes undrawn.
bool setting(char const* key)
{
    auto* shared = x();
    return shared && shared->getSetting(key).boolValue();
}

// The shared object's sizes win over the main screen's bounds, so layout code should take its
// sizes from these two and not mix the sources.
double screenWidth() { return x() ? x()->deviceW() : ui::Screen::main().bounds().width(); }
double screenHeight() { return x() ? x()->deviceH() : ui::Screen::main().bounds().height(); }

// One key for the blink on either background: it lets addAdjustingAnimationToLayer find a blink
// that is still running, or replace it.
constexpr char const* kAnimateOpacity = "animateOpacity";

} // namespace

std::shared_ptr<AVCamViewController> AVCamViewController::create()
{
    // The shared_ptr must own the object before init runs. Loading the view calls shared_from_this
    // and weak_from_this, which would throw or give an empty pointer inside the constructor.
    std::shared_ptr<AVCamViewController> controller(new AVCamViewController());
    controller->init();
    return controller;
}

AVCamViewController::~AVCamViewController()
{
    // The timer and the delayed calls hold weak pointers, so a late one would do nothing.
    // Cancelling also takes this address off the loop, where it serves as the key of the requests.
    m_stroboTimer.invalidate();
    if (auto* loop = foundation::RunLoop::mainIfInstalled())
        loop->cancelPreviousPerformRequests(this);
}

void AVCamViewController::resetStrobePhaseForTesting() { s_strobePhase = false; }

void AVCamViewController::init()
{
    CamViewController::init();
    // Both flags go down before the view loads, to agree with the small pictures createBox puts
    // in. placeBox changes pictures only when the flag changes, so a wrong flag would keep the
    // wrong picture.
    m_exposeBoxIsBig = false;
    m_focusBoxIsBig = false;
    // Loads the view at once: the manager, the preview and the observations are made here.
    view();
}

// -- View loading and unloading. ------------------------------------------------------------------

void AVCamViewController::viewDidLoad()
{
    double const w = screenWidth(), h = screenHeight();
    auto* screen = CameraAppDelegate::currentScreen();
    double const t = screen ? screen->getBottomToolbarHeight() : 0;
    // The extra point makes the preview overlap the toolbar's edge, so no gap shows between them.
    // With h 480 and t 54 the height is 427, while the toolbar begins at 426.
    m_videoPreviewView = AVCamPreviewView::create({ 0, 0, w, h - t + 1 });
    m_videoPreviewView->setBackgroundColor(graphics::Color::clear());
    view()->addSubview(m_videoPreviewView);

    m_captureManager = AVCamCaptureManager::create();
    std::optional<foundation::Error> error;
    // Zero frames per second asks for stills only. If this fails, the preview layer, boxes, bars
    // and flare are not made here, which is why later methods test those pointers even when the
    // manager exists.
    if (m_captureManager->setupSessionWithPreset(std::string(capture::Preset::Photo), 0, error)) {
        m_captureVideoPreviewLayer = capture::PreviewLayer::create(m_captureManager->session());
        auto& hostLayer = m_videoPreviewView->layer();
        // zoom scales the preview layer beyond its host, and without the clipping the picture
        // would spill over the surrounding views.
        hostLayer.setMasksToBounds(true);
        m_captureVideoPreviewLayer->setFrame(m_videoPreviewView->bounds());
        if (m_captureVideoPreviewLayer->isOrientationSupported())
            m_captureVideoPreviewLayer->setOrientation(capture::VideoOrientation::Portrait);
        m_captureVideoPreviewLayer->setVideoGravity(
            setting("panscan") ? capture::VideoGravity::ResizeAspectFill : capture::VideoGravity::ResizeAspect);
        // The order of these calls is the stacking order: focus box, exposure box, bars, then the
        // flare over them.
        createFocusBox();
        createExposeBox();
        createPanscanAreas();
        m_whiteFlare = animation::Layer::create();
        m_whiteFlare->setFrame({ 0, 0, w, h });
        m_whiteFlare->setBackgroundColor(graphics::Color::white());
        // The layer's own opacity stays 0. takePictureFlare only lays an animation over it, so the
        // flare vanishes by itself when the animation ends.
        m_whiteFlare->setOpacity(0);
        hostLayer.addSublayer(m_whiteFlare);
        // shared_from_this yields the view-controller base, and the delegate interface is another
        // base of this class, so a dynamic cast is needed to cross over. The manager keeps the
        // result weakly, which avoids an ownership cycle.
        m_captureManager->setDelegate(std::dynamic_pointer_cast<AVCamCaptureManagerDelegate>(shared_from_this()));
        // Index 0 puts the camera picture beneath the layers added above. Adding it on top would
        // cover the boxes, bars and flare.
        hostLayer.insertSublayer(m_captureVideoPreviewLayer, 0);
    } else {
        std::string const message = error ? error->message : std::string("no camera");
        foundation::log("camera set-up failed: " + message);
        ui::AlertView::create("Camera Init Failed", message, {}, std::string("OK"))->show();
    }
    CamViewController::viewDidLoad();
    // Has to follow the manager's set-up, because the observations bind to the device of its
    // current input.
    observeAdjustingStates();
}

void AVCamViewController::viewDidUnload()
{
    // The observations go with the view they were made for, and come back with the next load.
    m_focusObservation.reset();
    m_exposureObservation.reset();
    m_whiteBalanceObservation.reset();
    if (m_videoPreviewView)
        m_videoPreviewView->removeFromSuperview();
    m_videoPreviewView.reset();
    m_captureVideoPreviewLayer.reset();
    CamViewController::viewDidUnload();
}

void AVCamViewController::observeAdjustingStates()
{
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    // The controller owns the observations, so their callbacks hold it weakly; a strong pointer
    // would keep both alive for good. The key is captured as a bare pointer, which works because
    // the callers pass string literals.
    auto make = [&](char const* key) {
        return std::make_unique<capture::DeviceKeyObservation>(key, [weak, key](foundation::Value const& value) {
            if (auto self = std::static_pointer_cast<AVCamViewController>(weak.lock()))
                self->adjustingStateChanged(key, value);
        });
    };
    m_focusObservation = make("adjustingFocus");
    m_exposureObservation = make("adjustingExposure");
    m_whiteBalanceObservation = make("adjustingWhiteBalance");
    bindObservations();
}

// Runs after loading, after a camera toggle and when the manager reports a new device count. With
// no input the device is null, and the observations are then bound to nothing.
void AVCamViewController::bindObservations()
{
    // The key paths run through the manager's current input, so they follow it.
    auto device = m_captureManager && m_captureManager->videoInput() ? m_captureManager->videoInput()->device() : nullptr;
    for (auto* observation : { m_focusObservation.get(), m_exposureObservation.get(), m_whiteBalanceObservation.get() })
        if (observation)
            observation->bind(device);
}

int AVCamViewController::observationCountForTesting() const
{
    // An observation without a device is not counted, so the result is 3 with a camera bound and 0
    // without one.
    int count = 0;
    for (auto* observation : { m_focusObservation.get(), m_exposureObservation.get(), m_whiteBalanceObservation.get() })
        if (observation && observation->device())
            ++count;
    return count;
}

void AVCamViewController::adjustingStateChanged(std::string_view key, foundation::Value const& value)
{
    // Beyond this test the value is not looked at: a change to adjusting and a change back are
    // handled alike. The second normally finds the blink still running and leaves it alone.
    if (value.isNull())
        return;
    if (key == "adjustingFocus") {
        if (m_camInterfaceView)
            m_camInterfaceView->focusDidChange();
        addAdjustingAnimationToLayer(m_focusBoxBg.get(), false);
    } else if (key == "adjustingExposure") {
        if (m_camInterfaceView)
            m_camInterfaceView->exposureDidChange();
        addAdjustingAnimationToLayer(m_exposeBoxBg.get(), false);
    }
}

void AVCamViewController::setBoxImages(animation::Layer& box, animation::Layer& background, bool exposure, bool big)
{
    double const scale = ui::Screen::main().scale();
    // The file name is stem, optional "Bg", then suffix. A big exposure box takes
    // "CamExposeBoxBig.png" and its background "CamExposeBoxBgBig.png".
    std::string const stem = exposure ? "CamExposeBox" : "CamFocusBox";
    std::string const suffix = big ? "Big.png" : ".png";
    box.setContents(graphics::Image::named(stem + suffix, scale));
    background.setContents(graphics::Image::named(stem + "Bg" + suffix, scale));
}

void AVCamViewController::createExposeBox() { createBox(true); }

void AVCamViewController::createFocusBox() { createBox(false); }

// A box and its blinking background on the preview, hidden until the first draw; the background
// moves without implicit animations.
void AVCamViewController::createBox(bool exposure)
{
    // References to the member pointers let one body fill either pair; the assignments below
    // replace whatever layers the members held.
    auto& box = exposure ? m_exposeBox : m_focusBox;
    auto& background = exposure ? m_exposeBoxBg : m_focusBoxBg;
    std::string const name = exposure ? "exposeBox" : "focusBox";
    box = animation::Layer::create();
    background = animation::Layer::create();
    box->setName(name);
    background->setName(name + "Bg");
    setBoxImages(*box, *background, exposure, false);
    // The background is seen only while its opacity is animated. Unhiding it does not show it by
    // itself.
    background->setOpacity(0);
    foundation::Value none = foundation::Value::dictionary();
    // A null action under a key stops the layer from animating that change implicitly. The box
    // gets no such table, so it can glide to a new point while its background jumps there.
    for (char const* key : { "bounds", "frame", "position" })
        none.set(key, foundation::Value());
    background->setActions(none);
    box->setHidden(true);
    background->setHidden(true);
    // The background is added second and so lies above its box.
    m_videoPreviewView->layer().addSublayer(box);
    m_videoPreviewView->layer().addSublayer(background);
}

void AVCamViewController::createPanscanAreas()
{
    double const w = screenWidth(), h = screenHeight();
    m_panscanArea1 = animation::Layer::create();
    m_panscanArea2 = animation::Layer::create();
    // The bars lie along the short edges of the upright screen. With h 480 the second covers y 417
    // to 480. They stay hidden until rotationDidEnd finds a layout that needs them.
    m_panscanArea1->setFrame({ 0, 0, w, 63 });
    m_panscanArea2->setFrame({ 0, h - 63, w, 63 });
    for (auto* bar : { m_panscanArea1.get(), m_panscanArea2.get() }) {
        bar->setBackgroundColor(graphics::Color::black());
        bar->setHidden(true);
    }
    m_videoPreviewView->layer().addSublayer(m_panscanArea1);
    m_videoPreviewView->layer().addSublayer(m_panscanArea2);
}

void AVCamViewController::showPanscanAreas()
{
    if (m_panscanArea1)
        m_panscanArea1->setHidden(false);
    if (m_panscanArea2)
        m_panscanArea2->setHidden(false);
}

void AVCamViewController::hidePanscanAreas()
{
    if (m_panscanArea1)
        m_panscanArea1->setHidden(true);
    if (m_panscanArea2)
        m_panscanArea2->setHidden(true);
}

// -- Shown and hidden. ----------------------------------------------------------------------------

void AVCamViewController::readdAllViews()
{
    startRunning();
    CamViewController::readdAllViews();
}

void AVCamViewController::removeAllViews()
{
    stopRunning();
    CamViewController::removeAllViews();
}

void AVCamViewController::startRunning()
{
    // The isRunning test makes repeated calls harmless, for instance when the views are added back
    // while the session was never stopped.
    if (m_captureManager && m_captureManager->session() && !m_captureManager->session()->isRunning())
        m_captureManager->session()->startRunning();
}

void AVCamViewController::stopRunning()
{
    // Older devices keep the session running behind the other screens.
    if (m_captureManager && m_captureManager->session() && m_captureManager->session()->isRunning() && x() && x()->is3gsOrLater())
        m_captureManager->session()->stopRunning();
}

void AVCamViewController::checkSession()
{
    if (m_captureManager)
        m_captureManager->checkSession();
}

// -- Forwards to the capture manager. ---------------------------------------------------------------

void AVCamViewController::takePicture()
{
    if (m_captureManager)
        m_captureManager->captureStillImage();
}

void AVCamViewController::takeBurstPicture()
{
    if (m_captureManager)
        m_captureManager->takeBurstPicture();
}

void AVCamViewController::startRecording()
{
    if (m_captureManager)
        m_captureManager->startRecording();
}

void AVCamViewController::stopRecording()
{
    if (m_captureManager)
        m_captureManager->stopRecording();
}

// Before the manager exists these queries describe a plain device: no flash, white balance,
// exposure or focus, one camera, at position 1, which is also the manager's own starting position.
bool AVCamViewController::isRecording() { return m_captureManager && m_captureManager->isRecording(); }
bool AVCamViewController::hasFlash() { return m_captureManager && m_captureManager->hasFlash(); }
bool AVCamViewController::hasWhiteBalance() { return m_captureManager && m_captureManager->hasWhiteBalance(); }
bool AVCamViewController::hasExposure() { return m_captureManager && m_captureManager->hasExposure(); }
bool AVCamViewController::hasFocus() { return m_captureManager && m_captureManager->hasFocus(); }
int AVCamViewController::cameraCount() { return m_captureManager ? m_captureManager->cameraCount() : 1; }
int AVCamViewController::getCameraPosition() { return m_captureManager ? m_captureManager->getCameraPosition() : 1; }

std::optional<std::string> AVCamViewController::getSessionPreset()
{
    // An empty optional means there is no session to ask, which a caller can tell apart from any
    // preset name.
    if (!m_captureManager || !m_captureManager->session())
        return std::nullopt;
    return m_captureManager->sessionPreset();
}

int AVCamViewController::getSessionFPS() { return m_captureManager ? m_captureManager->getSessionFPS() : 0; }

void AVCamViewController::setSessionPreset(std::string const& preset, int fps)
{
    if (m_captureManager)
        m_captureManager->setSessionPreset(preset, fps);
}

void AVCamViewController::lockFocus()
{
    if (m_captureManager)
        m_captureManager->lockFocus();
}

void AVCamViewController::unlockFocus()
{
    if (m_captureManager)
        m_captureManager->unlockFocus();
}

void AVCamViewController::recordingBegan()
{
    if (m_camInterfaceView)
        m_camInterfaceView->recordingBegan();
}

void AVCamViewController::recordingFinished()
{
    if (m_camInterfaceView)
        m_camInterfaceView->recordingFinished();
}

// A change in the number of devices may come with a new input, and observations bound to the old
// device would miss its changes.
void AVCamViewController::deviceCountChanged() { bindObservations(); }

// -- Shutter flash, flash choices and the strobe. -------------------------------------------------

void AVCamViewController::takePictureFlare()
{
    if (!m_whiteFlare)
        return;
    auto flare = animation::BasicAnimation::create("opacity");
    flare->setFromValue(1.0);
    flare->setToValue(0.0);
    flare->setDuration(0.3);
    // The fixed key makes a new shot replace a flare still fading, so quick shots each start again
    // from full white.
    m_whiteFlare->addAnimation(flare, "flareAnimation");
}

void AVCamViewController::flashChange(int choice)
{
    // Comes before the choice is applied; otherwise a pending strobe switch could change the torch
    // after the new setting was made.
    stopStrobo();
    if (!m_captureManager)
        return;
    switch (choice) {
    case 0:
    case 1:
    case 2:
        m_captureManager->setFlashMode(choice);
        break;
    case 3:
        // Choices 3 and 4 use the torch as a steady or blinking light, so the flash is set to mode
        // 0 first. Numbers outside 0 to 4 do no more than stop the strobe.
        m_captureManager->setFlashMode(0);
        m_captureManager->setTorchMode(1);
        break;
    case 4:
        m_captureManager->setFlashMode(0);
        m_captureManager->setTorchMode(1);
        startStrobo();
        break;
    default:
        break;
    }
}

void AVCamViewController::startStrobo()
{
    // Drops an earlier timer so that two chains of switches cannot run at once. It also clears the
    // active flag, so the flag must be raised after it.
    stopStrobo();
    m_stroboActive = true;
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    m_stroboTimer = foundation::Timer::scheduled(0.01, foundation::Repeats::No, [weak] {
        if (auto self = std::static_pointer_cast<AVCamViewController>(weak.lock()))
            self->stroboSwitchLight();
    });
}

void AVCamViewController::stopStrobo()
{
    // Both steps count: invalidating removes the waiting switch, and the cleared flag keeps
    // stroboSwitchLight from scheduling another if it runs anyway.
    m_stroboTimer.invalidate();
    m_stroboActive = false;
}

void AVCamViewController::stroboSwitchLight()
{
    if (m_captureManager)
        m_captureManager->setTorchMode(s_strobePhase ? 1 : 0);
    // The phase flips even without a manager, and it outlives this controller, so a later strobe
    // goes on from where the last one stopped.
    s_strobePhase = !s_strobePhase;
    if (!m_stroboActive)
        return;
    int speed = m_camInterfaceView ? m_camInterfaceView->strobeSpeed() : 4;
    // The lower limit also keeps the division below away from zero. Speed 4 gives 0.3 / 4 = 0.075
    // s between switches, so 0.15 s for a full on-off cycle; the range runs from 0.3 s at speed 1
    // to 0.03 s at 10.
    speed = std::clamp(speed, 1, 10);
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    // One-shot timers are chained instead of using a repeating one, so a changed speed takes
    // effect from the next switch.
    m_stroboTimer = foundation::Timer::scheduled(0.3 / speed, foundation::Repeats::No, [weak] {
        if (auto self = std::static_pointer_cast<AVCamViewController>(weak.lock()))
            self->stroboSwitchLight();
    });
}

// -- Locks, camera toggle and zoom. ---------------------------------------------------------------

void AVCamViewController::whiteBalanceChange(int choice)
{
    // The screen's choice and the manager's mode are numbered differently: choice 1 becomes mode
    // 0, any other choice mode 1. The base class still gets the choice unchanged.
    if (m_captureManager)
        m_captureManager->setWhiteBalanceMode(choice == 1 ? 0 : 1);
    CamViewController::whiteBalanceChange(choice);
}

void AVCamViewController::focusLockChange(bool locked)
{
    // The two locks do not share a number: focus locks with mode 1, exposure with mode 0, and both
    // unlock with 2.
    if (m_captureManager)
        m_captureManager->setFocusMode(locked ? 1 : 2);
}

void AVCamViewController::exposureLockChange(bool locked)
{
    if (m_captureManager)
        m_captureManager->setExposureMode(locked ? 0 : 2);
}

void AVCamViewController::cameraToggle()
{
    if (!m_captureManager)
        return;
    // The answer is not needed: if the old camera stays, rebinding to it and centring its points
    // does no harm. After a real swap both are required, since the observations and the points
    // belonged to the other device.
    m_captureManager->cameraToggle();
    bindObservations();
    for (auto* layer : { m_exposeBox.get(), m_exposeBoxBg.get(), m_focusBox.get(), m_focusBoxBg.get() })
        if (layer)
            layer->removeAllAnimations();
    resetFocusAndExpose();
}

void AVCamViewController::zoom(float factor)
{
    // Remembered because taps must be scaled back by it and rotationDidEnd has to restore it after
    // layout.
    m_zoom = factor;
    animation::Transaction::begin();
    animation::Transaction::setDisableActions(true);
    auto const scale = geometry::AffineTransform::makeScale(factor, factor);
    // Just the camera picture is scaled. The boxes are its siblings in the host layer, so they
    // keep their size and are placed in unzoomed screen points.
    if (m_captureVideoPreviewLayer)
        m_captureVideoPreviewLayer->setAffineTransform(scale);
    animation::Transaction::commit();
    // The GL view takes the same scale, so switching between the two previews does not change the
    // size of the picture.
    if (auto* shared = x(); shared && shared->glView())
        shared->glView()->setTransform(scale);
}

// -- The two previews. ------------------------------------------------------------------------------

void AVCamViewController::hideAVPreview()
{
    foundation::RunLoop::main().cancelPreviousPerformRequests(this, "reallyHideAVPreview");
    // The GL view comes up first and the camera layer fades out of use 0.1 s later, so the screen
    // is not left empty between them. Cancelling first keeps a single hide request pending.
    showGLView(x());
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    foundation::RunLoop::main().performAfterDelay(0.1,
        [weak] {
            if (auto self = std::static_pointer_cast<AVCamViewController>(weak.lock()))
                self->reallyHideAVPreview();
        },
        { this, "reallyHideAVPreview" });
}

void AVCamViewController::reallyHideAVPreview()
{
    animation::Transaction::begin();
    animation::Transaction::setDisableActions(true);
    // Opacity is used so that the layer stays in the tree: zoom, rotation and point conversion go
    // on reading and setting it while the GL view is shown.
    if (m_captureVideoPreviewLayer)
        m_captureVideoPreviewLayer->setOpacity(0);
    animation::Transaction::commit();
}

void AVCamViewController::showAVPreview()
{
    // A hide still waiting from hideAVPreview would otherwise blank the layer shown here up to 0.1
    // s later.
    foundation::RunLoop::main().cancelPreviousPerformRequests(this, "reallyHideAVPreview");
    // The layout is brought up to date before the layer becomes opaque, and the GL view is hidden
    // last.
    rotationDidEnd(x() ? x()->getOrientation() : 1);
    animation::Transaction::begin();
    animation::Transaction::setDisableActions(true);
    if (m_captureVideoPreviewLayer)
        m_captureVideoPreviewLayer->setOpacity(1);
    animation::Transaction::commit();
    hideGLView(x());
}

// -- Rotation layout. -------------------------------------------------------------------------------

void AVCamViewController::rotationDidEnd(int)
{
    if (!m_videoPreviewView)
        return;
    // The argument is ignored and the orientation read again here, so the layout follows the
    // shared object's current value, or 1 without it.
    int const o = x() ? x()->getOrientation() : 1;
    auto* screen = m_camInterfaceView;
    bool const rotates = screen && screen->rotateInterface();
    double const w = screenWidth(), h = screenHeight();
    double const t = screen ? screen->getBottomToolbarHeightForOrientation(o) : 0;

    // Stays empty for an orientation outside 1 to 4 on a rotating screen; the preview then keeps
    // the frame it has.
    std::optional<Rect> frame;
    double angle = 0;
    if (o == 1 || !rotates) {
        // Frames are in upright screen coordinates, and the toolbar's edge moves round with the
        // orientation. With h 480 and t 54, orientation 1 covers y 0 to 427 and orientation 2
        // covers y 53 to 480. Orientations 3 and 4 take the toolbar off the width instead, without
        // the extra point.
        frame = Rect { 0, 0, w, h + 1 - t };
    } else if (o == 2) {
        angle = std::numbers::pi;
        frame = Rect { 0, t - 1, w, h + 1 - t };
    } else if (o == 3) {
        angle = std::numbers::pi / 2;
        frame = Rect { t, 0, w - t, h };
    } else if (o == 4) {
        angle = -std::numbers::pi / 2;
        frame = Rect { 0, 0, w - t, h };
    }
    auto const rotation = angle == 0 ? geometry::AffineTransform::identity() : geometry::AffineTransform::makeRotation(angle);
    // The boxes alone are turned; the camera picture and its host view keep their upright axes.
    for (auto* layer : { m_exposeBox.get(), m_exposeBoxBg.get(), m_focusBox.get(), m_focusBoxBg.get() })
        if (layer)
            layer->setAffineTransform(rotation);

    float const remembered = m_zoom.load();
    // A layer's frame is computed through its transform, so setting it while zoomed would give
    // wrong bounds: at zoom 2, a width of 320 would set bounds 160 wide. The zoom goes to 1 for
    // the layout and is restored at the end.
    zoom(1.0f);
    bool const slowShutter = screen && screen->slowShutter();
    // With a zoom to restore, a slow shutter or a fixed interface, the new frames are applied at
    // once. Otherwise the layers may animate to them.
    bool const quiet = remembered != 1.0f || slowShutter || !rotates;
    if (quiet) {
        animation::Transaction::begin();
        animation::Transaction::setDisableActions(true);
    }
    if (frame)
        m_videoPreviewView->setFrame(*frame);
    bool const panscan = setting("panscan");
    if (m_captureVideoPreviewLayer) {
        m_captureVideoPreviewLayer->setFrame(m_videoPreviewView->bounds());
        // In the two upright orientations a slow shutter shows the whole picture whatever the
        // panscan setting says.
        if (slowShutter && (o == 1 || o == 2))
            m_captureVideoPreviewLayer->setVideoGravity(capture::VideoGravity::ResizeAspect);
        else
            m_captureVideoPreviewLayer->setVideoGravity(
                panscan ? capture::VideoGravity::ResizeAspectFill : capture::VideoGravity::ResizeAspect);
    }
    if (quiet)
        animation::Transaction::commit();
    // The bars belong to a sideways stills screen that rotates and has panscan off; any other
    // combination hides them.
    if (!panscan && (o == 3 || o == 4) && !(screen && screen->video()) && rotates)
        showPanscanAreas();
    else
        hidePanscanAreas();
    zoom(remembered);
    updateAdjustmentsOpenGLSize();
}

// -- Points of interest. ----------------------------------------------------------------------------

Point AVCamViewController::convertToPointOfInterestFromViewCoordinates(Point p) const
{
    Point const centre { 0.5, 0.5 };
    if (!m_videoPreviewView || !m_captureVideoPreviewLayer)
        return centre;
    double const fw = m_videoPreviewView->frame().width(), fh = m_videoPreviewView->frame().height();
    double x = p.x, y = p.y;
    // Undoes the mirroring first, so the formulas below can treat both cameras alike.
    if (m_captureVideoPreviewLayer->isMirrored())
        x = fw - x;
    auto const gravity = m_captureVideoPreviewLayer->videoGravity();
    // Points of interest run from 0 to 1 on the sideways sensor: their x follows the view's y, and
    // their y runs against the view's x. The view's top left corner thus gives (0, 1). A stretched
    // picture fills the view, so dividing by its sides is enough.
    if (gravity == capture::VideoGravity::Resize)
        return { y / fh, 1 - x / fw };

    std::optional<geometry::Size> aperture;
    // The first video port tells the picture's real shape, which the layer's frame does not.
    // Without it, or with an empty size, the divisions below have no meaning and the centre is
    // returned.
    if (m_captureManager && m_captureManager->videoInput())
        for (auto const& port : m_captureManager->videoInput()->ports())
            if (port.mediaType == capture::MediaType::Video) {
                aperture = port.formatDescription.cleanAperture.size;
                break;
            }
    if (!aperture || aperture->width <= 0 || aperture->height <= 0)
        return centre;
    double const aw = aperture->width, ah = aperture->height;
    // The aperture is measured sideways, so its height over its width is the upright picture's
    // width over height: 640 by 480 gives 0.75. Comparing that with the view's ratio tells which
    // pair of edges has bars or is cut off.
    double const r = ah / aw, v = fw / fh;
    if (gravity == capture::VideoGravity::ResizeAspect) {
        if (r < v) {
            // The picture is narrower than the view, with bars left and right. For 640 by 480 in a
            // 320 by 400 view, iw is 300 and b is 10; the point (85, 100) gives (0.25, 0.75). A
            // point in a bar is not on the picture and counts as the centre.
            double const iw = fh * r, b = (fw - iw) / 2;
            if (x >= b && x <= b + iw)
                return { y / fh, 1 - (x - b) / iw };
            return centre;
        }
        // Here the bars are above and below. In a 300 by 480 view ih is 400 and b is 40, so the
        // point (75, 140) gives (0.25, 0.75).
        double const ih = fw / r, b = (fh - ih) / 2;
        if (y >= b && y <= b + ih)
            return { (y - b) / ih, 1 - x / fw };
        return centre;
    }
    if (gravity == capture::VideoGravity::ResizeAspectFill) {
        if (r < v) {
            // The filled picture is taller than the view and loses equal parts above and below. In
            // a 300 by 360 view w2 is 400, so 20 points are cut at each end, and (75, 80) gives
            // (0.25, 0.75). No range test is needed because the picture covers the view.
            double const w2 = aw * fw / ah;
            return { (y + (w2 - fh) / 2) / w2, (fw - x) / fw };
        }
        // The picture overflows left and right. In a 300 by 480 view h2 is 360, 30 points are cut
        // on each side, and (60, 120) gives (0.25, 0.75).
        double const h2 = ah * fh / aw;
        return { y / fh, 1 - (x + (h2 - fw) / 2) / h2 };
    }
    return centre;
}

// -- Taps and resets. -------------------------------------------------------------------------------

void AVCamViewController::tapToExpose(Point p, bool animate, bool alsoFocus, bool viewCoordinates, bool draw)
{
    // A switched-off box refuses taps on the view, but a point already given in sensor coordinates
    // still goes through. A box hidden by time keeps this flag and accepts taps.
    if (!m_exposureBoxVisible && viewCoordinates)
        return;
    Point q;
    if (viewCoordinates) {
        Rect const frame = m_videoPreviewView ? m_videoPreviewView->frame() : Rect {};
        Point const c { frame.x() + frame.width() / 2, frame.y() + frame.height() / 2 };
        double const z = m_zoom.load();
        // The picture is scaled about its centre, so the tap's distance from the centre is divided
        // by the zoom. With the centre at x 160 and zoom 2, a tap at 240 falls on the spot that
        // sits at 200 unzoomed.
        q = convertToPointOfInterestFromViewCoordinates({ c.x + (p.x - c.x) / z, c.y + (p.y - c.y) / z });
    } else {
        q = p;
        // No box is drawn for such a point, and a big box still on the screen is taken away at
        // once because it would mark the wrong place.
        hideExposureBoxDelayed2();
    }
    if (viewCoordinates && draw && m_exposeBoxBg) {
        m_exposeBoxBg->removeAllAnimations();
        animation::Transaction::begin();
        animation::Transaction::setDisableActions(true);
        m_exposeBoxBg->setHidden(true);
        // Drawing after the commit lets the box glide to the point with the layer's implicit
        // animation; drawing before it makes the box jump. The background is hidden without
        // animation in both cases.
        if (animate) {
            animation::Transaction::commit();
            drawExposeBoxAtPointOfInterest(p, q);
        } else {
            drawExposeBoxAtPointOfInterest(p, q);
            animation::Transaction::commit();
        }
    }
    // The device gets the point even when no box was drawn. The box stands at p, the spot touched,
    // while the device is given q.
    if (m_captureManager) {
        m_captureManager->exposureAtPoint(q);
        if (alsoFocus)
            m_captureManager->focusAtPoint(q);
    }
}

void AVCamViewController::tapToFocus(Point p, bool animate, bool alsoExpose, bool viewCoordinates, bool draw)
{
    // Stricter than tapToExpose: while the focus box is switched off, points in sensor coordinates
    // are refused as well.
    if (!m_focusBoxVisible)
        return;
    Point q;
    if (viewCoordinates) {
        Rect const frame = m_videoPreviewView ? m_videoPreviewView->frame() : Rect {};
        Point const c { frame.x() + frame.width() / 2, frame.y() + frame.height() / 2 };
        double const z = m_zoom.load();
        q = convertToPointOfInterestFromViewCoordinates({ c.x + (p.x - c.x) / z, c.y + (p.y - c.y) / z });
    } else {
        q = p;
    }
    if (viewCoordinates && draw && m_focusBoxBg) {
        m_focusBoxBg->removeAllAnimations();
        animation::Transaction::begin();
        animation::Transaction::setDisableActions(true);
        m_focusBoxBg->setHidden(true);
        if (animate) {
            animation::Transaction::commit();
            drawFocusBoxAtPointOfInterest(p, q);
        } else {
            drawFocusBoxAtPointOfInterest(p, q);
            animation::Transaction::commit();
        }
    }
    if (m_captureManager) {
        m_captureManager->focusAtPoint(q);
        if (alsoExpose)
            m_captureManager->exposureAtPoint(q);
    }
}

namespace {

Point wholeCentre(Rect bounds)
{
    // Rounding down keeps the box's picture on whole points, so it is not blurred: a 320 by 427
    // view gives (160, 213) and not 213.5.
    return { std::floor(bounds.x() + bounds.width() / 2), std::floor(bounds.y() + bounds.height() / 2) };
}

} // namespace

void AVCamViewController::resetExpose() { resetFocusAndExpose(); }

void AVCamViewController::resetFocusAndExpose()
{
    if (m_captureManager) {
        m_captureManager->exposureAtPoint({ 0.5, 0.5 });
        m_captureManager->focusAtPoint({ 0.5, 0.5 });
    }
    // The exact 0.5 values select the big box. The draw goes through the exposure box, which also
    // brings back the focus box if that is in use.
    if (m_videoPreviewView)
        drawExposeBoxAtPointOfInterest(wholeCentre(m_videoPreviewView->bounds()), { 0.5, 0.5 });
}

void AVCamViewController::resetFocus()
{
    if (m_captureManager)
        m_captureManager->focusAtPoint({ 0.5, 0.5 });
    if (m_videoPreviewView)
        drawFocusBoxAtPointOfInterest(wholeCentre(m_videoPreviewView->bounds()), { 0.5, 0.5 });
}

// -- Boxes. -----------------------------------------------------------------------------------------

void AVCamViewController::drawExposeBoxAtPointOfInterest(Point p, Point q)
{
    if (!m_exposeBox || !m_captureManager)
        return;
    // Brings the focus box back where it last stood; only the exposure box is moved below. This
    // happens even if the device has no exposure control.
    if (m_captureManager->hasFocus() && setting("focusBoxVisible") && m_focusBoxVisible)
        showFocusBox();
    if (!m_captureManager->hasExposure() || !setting("exposureBoxVisible"))
        return;
    showExposureBox();
    placeBox(true, p, q);
    // placeBox has just cancelled the hide requests queued by the show calls, so the four seconds
    // are started afresh here. One request serves both boxes, since either one hides whichever box
    // is big.
    hideExposureBoxDelayed();
}

void AVCamViewController::drawFocusBoxAtPointOfInterest(Point p, Point q)
{
    if (!m_focusBox || !m_captureManager)
        return;
    if (m_captureManager->hasExposure() && setting("exposureBoxVisible") && m_exposureBoxVisible)
        showExposureBox();
    if (!m_captureManager->hasFocus() || !setting("focusBoxVisible"))
        return;
    showFocusBox();
    // Cancels the pending hides as in the exposure version, so the delayed hide must be requested
    // after it.
    placeBox(false, p, q);
    hideFocusBoxDelayed();
}

// Sizes one box and its background for the point (big at the centre), moves them to p and starts
// the background's blinking a quarter second later, in place of any blinking or hiding pending.
void AVCamViewController::placeBox(bool exposure, Point p, Point q)
{
    auto& box = exposure ? m_exposeBox : m_focusBox;
    auto& background = exposure ? m_exposeBoxBg : m_focusBoxBg;
    auto& isBig = exposure ? m_exposeBoxIsBig : m_focusBoxIsBig;
    // The exact comparison works because 0.5 is stored exactly and the resets pass it literally.
    // The converter's fallback is the same value, so a tap in a bar also gets the big box.
    bool const big = q.x == 0.5 && q.y == 0.5;
    if (big != isBig.load()) {
        setBoxImages(*box, *background, exposure, big);
        isBig = big;
    }
    double const side = big ? 144 : 72;
    for (auto* layer : { box.get(), background.get() }) {
        // Bounds and position are set instead of the frame, because rotationDidEnd may have turned
        // these layers and a frame is distorted by a rotation. The position is the layer's middle,
        // so p becomes the centre of the box.
        layer->setBounds({ 0, 0, side, side });
        layer->setPosition(p);
    }
    auto& loop = foundation::RunLoop::main();
    // Requests are matched by these names, which must stay the same as those given to
    // performAfterDelay. The blink's name is shared by both boxes, so placing one box also drops a
    // blink waiting for the other.
    loop.cancelPreviousPerformRequests(this, "delayedAdjustingAnimation:");
    loop.cancelPreviousPerformRequests(this, "hideExposureBoxDelayed2");
    loop.cancelPreviousPerformRequests(this, "hideFocusBoxDelayed2");
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    loop.performAfterDelay(0.25,
        [weak, exposure] {
            // The layer is looked up when the call fires, so the request holds neither the
            // controller nor a layer that may have been replaced.
            if (auto self = std::static_pointer_cast<AVCamViewController>(weak.lock()))
                self->delayedAdjustingAnimation(exposure ? self->m_exposeBoxBg.get() : self->m_focusBoxBg.get());
        },
        { this, "delayedAdjustingAnimation:", foundation::Value(exposure ? "exposeBoxBg" : "focusBoxBg") });
}

void AVCamViewController::showExposureBox()
{
    if (m_exposeBox)
        m_exposeBox->setHidden(false);
    if (m_exposeBoxBg)
        m_exposeBoxBg->setHidden(false);
    // The first flag says the box is in use and accepts taps, the second that it is on the screen.
    // The timed hide clears just the second.
    m_exposureBoxVisible = true;
    m_exposureBoxVisible2 = true;
    hideExposureBoxDelayed();
}

void AVCamViewController::showFocusBox()
{
    if (m_focusBox)
        m_focusBox->setHidden(false);
    if (m_focusBoxBg)
        m_focusBoxBg->setHidden(false);
    m_focusBoxVisible = true;
    m_focusBoxVisible2 = true;
    hideFocusBoxDelayed();
}

void AVCamViewController::hideExposureBox()
{
    if (m_exposeBox)
        m_exposeBox->setHidden(true);
    if (m_exposeBoxBg)
        m_exposeBoxBg->setHidden(true);
    // Clearing the first flag as well switches the box off: tapToExpose ignores view taps until
    // showExposureBox runs again, for example through a reset.
    m_exposureBoxVisible = false;
    m_exposureBoxVisible2 = false;
}

void AVCamViewController::hideFocusBox()
{
    if (m_focusBox)
        m_focusBox->setHidden(true);
    if (m_focusBoxBg)
        m_focusBoxBg->setHidden(true);
    // With this flag down, tapToFocus returns at once until showFocusBox raises it again.
    m_focusBoxVisible = false;
    m_focusBoxVisible2 = false;
}

void AVCamViewController::hideExposureBoxDelayed()
{
    // The flag only prevents new requests; one already queued still runs.
    if (m_dontHideExposureBox)
        return;
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    foundation::RunLoop::main().performAfterDelay(4.0,
        [weak] {
            if (auto self = std::static_pointer_cast<AVCamViewController>(weak.lock()))
                self->hideExposureBoxDelayed2();
        },
        { this, "hideExposureBoxDelayed2" });
}

void AVCamViewController::hideFocusBoxDelayed()
{
    if (m_dontHideFocusBox)
        return;
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    foundation::RunLoop::main().performAfterDelay(4.0,
        [weak] {
            if (auto self = std::static_pointer_cast<AVCamViewController>(weak.lock()))
                self->hideFocusBoxDelayed2();
        },
        { this, "hideFocusBoxDelayed2" });
}

void AVCamViewController::hideExposureBoxDelayed2()
{
    // Only a big box goes by time, and only from the screen: later taps still draw it.
    if (m_exposeBoxIsBig) {
        if (m_exposeBox)
            m_exposeBox->setHidden(true);
        if (m_exposeBoxBg)
            m_exposeBoxBg->setHidden(true);
        m_exposureBoxVisible2 = false;
    }
    // Both boxes are checked whichever timer fired, so two big boxes leave the screen together. A
    // small box left by a tap stays.
    if (m_focusBoxIsBig) {
        if (m_focusBox)
            m_focusBox->setHidden(true);
        if (m_focusBoxBg)
            m_focusBoxBg->setHidden(true);
        m_focusBoxVisible2 = false;
    }
}

// Does the same work under a second name, because the name is the key by which placeBox cancels
// the focus box's request.
void AVCamViewController::hideFocusBoxDelayed2() { hideExposureBoxDelayed2(); }

// Passing true makes a tap restart the blink from the beginning, while the device's own adjusting
// reports pass false and let a running one finish.
void AVCamViewController::delayedAdjustingAnimation(animation::Layer* layer) { addAdjustingAnimationToLayer(layer, true); }

void AVCamViewController::addAdjustingAnimationToLayer(animation::Layer* layer, bool removeAnimation)
{
    if (!layer)
        return;
    // Both flags must be up, since the code below unhides the background and would otherwise bring
    // back part of a box that was switched off or timed out.
    if (layer == m_exposeBoxBg.get() && (!m_exposureBoxVisible || !m_exposureBoxVisible2))
        return;
    if (layer == m_focusBoxBg.get() && (!m_focusBoxVisible || !m_focusBoxVisible2))
        return;
    if (removeAnimation)
        layer->removeAnimationForKey(kAnimateOpacity);
    // Adjusting reports can follow each other quickly, and restarting on each one would keep the
    // background stuck near the start of its fade.
    if (layer->animationForKey(kAnimateOpacity))
        return;
    layer->setHidden(false);
    auto blink = animation::BasicAnimation::create("opacity");
    blink->setFromValue(0.0);
    blink->setToValue(1.0);
    blink->setDuration(0.3);
    // Each round is 0.3 s up and 0.3 s back, and two rounds take 1.2 s. The blink ends at 0, which
    // is also the layer's own opacity, so the background disappears without a jump.
    blink->setAutoreverses(true);
    blink->setRepeatCount(2);
    layer->addAnimation(blink, kAnimateOpacity);
}

} // namespace camera::engine
