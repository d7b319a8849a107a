// The thumbnail's flight, leaving for and returning from the gallery and the viewer.
#include "camera/screen/CamInterfaceView.h"

#include "camera/engine/CamViewController.h"
#include "core/X.h"
#include "core/persistence/DBImage.h"
#include "platform/audio/SoundEffectPlayer.h"
#include "platform/foundation/LocalizedStrings.h"
#include "platform/foundation/Log.h"
#include "platform/graphics/Image.h"
#include "platform/ui/Accelerometer.h"
#include "platform/ui/DeviceOrientation.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Slider.h"
#include "platform/ui/ViewAnimation.h"
#include "platform/ui/ViewController.h"

namespace camera::screen {

namespace {

// Flies a new picture into the thumbnail, and hands the screen over to the gallery or the viewer
// when the thumbnail is opened. The flight ends by resuming the camera. Opening runs as a chain of
// short delayed steps: choose the target, lay it out at full size, shrink it to the thumbnail's
// place, grow it, and only then take the camera's views away. The view being opened is kept in
// m_handOffView from the start of its growth to the last step, where the later callbacks find it.
// On return, readdAllViews refits the screen and resets zoom, focus and the shooting gate.
core::X& theX() { return *core::X::shared(); }

constexpr double kGrowth = 0.3; // the flight, and the growth of the gallery or the viewer

} // namespace

// -- The thumbnail's flight and the camera resuming. --

void CamInterfaceView::thumbnailIsReady(std::shared_ptr<graphics::Image> const& image)
{
    // Thumbnails are held off for the whole flight; thumbnailAnimationDidStop allows them again.
    if (m_camViewController)
        m_camViewController->allowThumbnail(false);
    // A non-null flying view is the mark of a flight under way, and thumbnailAnimationDidStop
    // clears it.
    if (m_thumbnailAnimationImageView)
        return; // one flight at a time; the thumbnail lands with the first image
    auto& x = theX();
    m_thumbnailAnimationImage = image;
    // Starts at the size of the whole device screen and shrinks onto the thumbnail.
    m_thumbnailAnimationImageView = ui::ImageView::create({ 0, 0, double(x.deviceW()), double(x.deviceH()) });
    m_thumbnailAnimationImageView->setImage(
        m_thumbnailAnimationImage ? ui::ImageRef(m_thumbnailAnimationImage) : ui::ImageRef::named("CamDefaultThumbnail.png"));
    m_thumbnailAnimationImageView->setAutoresizingMask(
        ui::Autoresizing::FlexibleRightMargin | ui::Autoresizing::FlexibleTopMargin);
    addSubview(m_thumbnailAnimationImageView);
    // With no thumbnail view the target is an empty rectangle, so the picture shrinks away into
    // the top left corner.
    auto const target = m_thumbnailImageView ? m_thumbnailImageView->frame() : geometry::Rect {};
    std::weak_ptr<ui::View> weak = weak_from_this();
    // A raw pointer is enough for the animation, since the member and the superview both own the
    // view.
    auto* flying = m_thumbnailAnimationImageView.get();
    ui::ViewAnimation::animateWithDuration(
        kGrowth, 0, ui::AnimationCurve::EaseInOut, [flying, target] { flying->setFrame(target); },
        [weak](bool finished) {
            if (auto self = weak.lock())
                static_cast<CamInterfaceView*>(self.get())->thumbnailAnimationDidStop("thumbnail", finished, nullptr);
        });
}

void CamInterfaceView::thumbnailAnimationDidStop(std::string const&, bool, void*)
{
    // The thumbnail takes the picture before the flying view is removed, so the old thumbnail does
    // not flash up between the two.
    if (m_thumbnailImageView && m_thumbnailAnimationImage)
        m_thumbnailImageView->setImage(ui::ImageRef(m_thumbnailAnimationImage));
    if (m_thumbnailAnimationImageView)
        m_thumbnailAnimationImageView->removeFromSuperview();
    // Clearing the view lets the next thumbnailIsReady start a flight of its own.
    m_thumbnailAnimationImageView.reset();
    m_thumbnailAnimationImage.reset();
    if (m_camViewController)
        m_camViewController->allowThumbnail(true);
    thumbnailIsReadyNoAnimation();
}

void CamInterfaceView::thumbnailIsReadyNoAnimation()
{
    auto* controller = m_camViewController;
    // In HDR the gate is opened here if processing is still running. Without HDR this step leaves
    // the gate alone.
    if (m_hdr && controller && controller->isProcessingRunning())
        enableShooting();
    theX().stopSpinnerSmooth();
    if (m_hdr && controller)
        controller->unlockFocus();
    if (controller)
        controller->startRunning();
    // The cover goes last, after the controller has been told to run again.
    if (m_blackView) {
        m_blackView->removeFromSuperview();
        m_blackView.reset();
    }
}

// The screen keeps its views and state; it only stops taking the accelerometer's samples.
void CamInterfaceView::removeAllViews() { ui::Accelerometer::shared().setDelegate({}); }

void CamInterfaceView::readdAllViews()
{
    auto& x = theX();
    updateThumbnail();
    x.clearSquareImageCache();
    double const W = x.deviceW(), H = x.deviceH();
    int const orientation = x.getOrientation();
    // The sides swap only when the interface itself turns. On a 320 by 480 device, orientation 3
    // then gives a 480 by 320 frame, while a fixed interface keeps 320 by 480.
    bool const landscape = m_rotateInterface && (orientation == 3 || orientation == 4);
    setFrame(landscape ? geometry::Rect { 0, 0, H, W } : geometry::Rect { 0, 0, W, H });
    rotationDidEnd(orientation);
    becomeAccelerometerDelegate();
    after(1.0, "showFolderInfo", &CamInterfaceView::showFolderInfo);
    // Setting the slider does not by itself change the zoom, so zoomAction is called to apply it;
    // at 1.0 already, both are skipped.
    if (m_zoomSlider && m_zoomSlider->value() != 1.0) {
        m_zoomSlider->setValue(1.0);
        zoomAction();
    }
    resetFocusAndExpose();
    m_shootingEnabled = true;
}

// -- Opening the gallery or the viewer. --

namespace {

std::string localized(std::string_view text) { return foundation::localizedString(text); }

// Returns null when there is no root controller. The pointer is borrowed from that controller, so
// callers use it at once and do not store it.
ui::View* rootView()
{
    auto* root = theX().getRootViewController();
    return root ? root->view().get() : nullptr;
}

void unhideRootView()
{
    if (auto* root = rootView())
        root->setHidden(false);
}

// The full screen for an interface orientation.
geometry::Rect fullScreen(int orientation)
{
    auto& x = theX();
    double const W = x.deviceW(), H = x.deviceH();
    return orientation == 3 || orientation == 4 ? geometry::Rect { 0, 0, H, W } : geometry::Rect { 0, 0, W, H };
}

// Asks for the gallery to be set up before reading it. The result may still be null, which
// openGallery checks and the casts below tolerate.
ui::View* gallery()
{
    if (auto* screens = kit::applicationScreens())
        screens->initStudioView();
    return theX().getStudioView();
}

// Each cast gives null for a null view or for one lacking that interface, so callers test the
// result and skip the steps that need it.
kit::StudioScreen* galleryScreen(ui::View* view) { return dynamic_cast<kit::StudioScreen*>(view); }
kit::StudioOpening* galleryOpening(ui::View* view) { return dynamic_cast<kit::StudioOpening*>(view); }
kit::ViewerScreen* viewerScreen(ui::View* view) { return dynamic_cast<kit::ViewerScreen*>(view); }

void forceRotate()
{
    if (auto* root = theX().getRootViewController())
        root->attemptRotationToDeviceOrientation();
}

} // namespace

void CamInterfaceView::openStudioAction()
{
    auto& x = theX();
    auto* controller = m_camViewController;
    // Leaving is refused while recording, or while HDR processing runs, because
    // leaveForOtherScreen would take the controller's views away in the middle of it.
    if (controller && (controller->isRecording() || (m_hdr && controller->isProcessingRunning()))) {
        showProcessingAlert();
        return;
    }
    // Only the gallery route shows this spinner; when the setting is 1, openViewerAction starts
    // one with its own text.
    if (x.getSetting("thumbnailOpens").intValue() != 1)
        x.startSpinnerWithText(localized("Please wait..."), true);
    x.playBeepSound();
    if (controller)
        controller->flashChange(0);
    // Lets the run loop draw the spinner before the slower opening work begins.
    after(0.01, "openStudioAction2", &CamInterfaceView::openStudioAction2);
}

void CamInterfaceView::openStudioAction2()
{
    if (theX().getSetting("thumbnailOpens").intValue() == 1) {
        openViewerAction();
        return;
    }
    openGallery();
}

void CamInterfaceView::openGallery()
{
    auto& x = theX();
    // Done before the gallery is looked up, since the opened view is placed inside the root view
    // and a hidden root would hide it as well.
    unhideRootView();
    ui::View* studio = gallery();
    ui::View* root = rootView();
    if (!studio || !root) {
        // No gallery in this build: the camera stays as it is.
        foundation::log("the thumbnail cannot open the gallery: there is none");
        x.stopSpinner();
        return;
    }
    studio->setHidden(false);
    hideSettingsPopover();
    auto* screen = galleryScreen(studio);
    auto* opening = galleryOpening(studio);
    if (screen) {
        // Taps stay off during the growth and until showStudioAnimationDidStop2, when the camera
        // has left the screen.
        screen->disableButtons();
        screen->updateFoldersButton();
    }
    auto const full = fullScreen(x.getOrientation());
    // The frame is set twice on purpose: prepareToOpeningAnimation runs at full size, then the
    // view shrinks to the thumbnail's place, from where the animation grows it back.
    studio->setFrame(full);
    if (opening)
        opening->prepareToOpeningAnimation();
    studio->setFrame(getThumbnailFrame());
    // Keeps the gallery alive through the animation and the delayed steps, which reach it only
    // through this member.
    m_handOffView = studio->shared_from_this();
    root->addSubview(m_handOffView);
    if (opening) {
        opening->hideGridTable();
        opening->showImageReloadingSpinner();
    }
    std::weak_ptr<ui::View> weak = weak_from_this();
    ui::ViewAnimation::animateWithDuration(
        kGrowth, [studio, full] { studio->setFrame(full); },
        [weak](bool) {
            if (auto self = weak.lock())
                static_cast<CamInterfaceView*>(self.get())->showStudioAnimationDidStop();
        });
    // Fires 0.15 s into the 0.3 s growth, so the toolbars and the rotation are settled before the
    // view reaches full size.
    after(kGrowth / 2, "showStudioAnimationHalfway", &CamInterfaceView::showStudioAnimationHalfway);
}

void CamInterfaceView::showStudioAnimationHalfway()
{
    if (auto* screen = galleryScreen(m_handOffView.get())) {
        screen->fixToolbars();
        screen->fixButtonsInToolbars();
    }
    forceRotate();
}

void CamInterfaceView::showStudioAnimationDidStop()
{
    if (auto* screen = galleryScreen(m_handOffView.get()))
        screen->fixButtonsInToolbars();
    // A further short pause before the heavier step, so the last frame of the growth can be drawn
    // first.
    after(0.02, "showStudioAnimationDidStop2", &CamInterfaceView::showStudioAnimationDidStop2);
}

void CamInterfaceView::showStudioAnimationDidStop2()
{
    auto* screen = galleryScreen(m_handOffView.get());
    if (screen) {
        screen->setNeedsTableScrollToBottom(true);
        screen->readdAllViews(true);
    }
    // The camera leaves only now, when the gallery covers it; any earlier and an empty background
    // would show around the growing view.
    leaveForOtherScreen();
    if (screen)
        screen->enableButtons();
    stopVolumeShutterSnd();
    stopLevelMeter();
    audio::SoundEffectPlayer::shared().activateAudioSession(false);
    // Released last, because the screen pointer above refers to the same object.
    m_handOffView.reset();
}

void CamInterfaceView::leaveForOtherScreen()
{
    auto& x = theX();
    x.stopLocationManager();
    removeAllViews();
    auto keep = shared_from_this(); // the screen is kept while it leaves its superview
    removeFromSuperview();
    // The controller's views go as well as the screen's. Its own view is touched only if already
    // loaded, so that leaving does not load it.
    if (auto* controller = m_camViewController) {
        controller->removeAllViews();
        if (controller->isViewLoaded())
            controller->view()->removeFromSuperview();
    }
}

void CamInterfaceView::openViewerAction()
{
    theX().startSpinnerWithText(localized("Loading..."), true);
    // As with the gallery, the delay lets the spinner appear before the database is read.
    after(0.01, "openViewerActionB", &CamInterfaceView::openViewerActionB);
}

void CamInterfaceView::openViewerActionB()
{
    using core::persistence::DBImage;
    auto& x = theX();
    int key = 0;
    auto const last = x.getSetting("lastPhotoPk");
    // A stored key above 0 wins. Otherwise the newest ready shot is looked up, and 0 remains if
    // there is none or the query fails.
    if (!last.isNull() && last.intValue() > 0) {
        key = last.intValue();
    } else {
        int const folder = x.getSetting("currentFolder").intValue();
        int const ready = core::persistence::kImageStatusReady;
        // The highest pk counts as the newest. A current folder of 7 limits the search to
        // \"DBFolder-7\", and folder 0 searches them all.
        auto newest = folder != 0
            ? DBImage::queryFirstByCriteria("WHERE img_status=? AND img_folder=? ORDER BY pk DESC",
                { foundation::Value(ready), foundation::Value("DBFolder-" + std::to_string(folder)) })
            : DBImage::queryFirstByCriteria("WHERE img_status=? ORDER BY pk DESC", { foundation::Value(ready) });
        if (!newest.has_value())
            foundation::log("the newest ready shot cannot be read: " + newest.error().message); // the viewer's first
        else if (newest.value())
            key = newest.value()->pk();
    }
    std::weak_ptr<ui::View> weak = weak_from_this();
    // Scheduled directly rather than through after(), as the key has to travel with the call; the
    // weak pointer drops the call if the screen is gone by then.
    foundation::RunLoop::main().performAfterDelay(0.01,
        [weak, key] {
            if (auto self = weak.lock())
                static_cast<CamInterfaceView*>(self.get())->openViewerAction2(key);
        },
        { this, "openViewerAction2:", foundation::Value(key) });
}

void CamInterfaceView::openViewerAction2(int primaryKey)
{
    auto& x = theX();
    unhideRootView();
    ui::View* studio = gallery();
    ui::View* root = rootView();
    auto const* holder = dynamic_cast<kit::StudioScreens const*>(studio);
    std::shared_ptr<ui::View> viewer;
    if (holder && holder->viewerView()) {
        viewer = holder->viewerView()->shared_from_this();
        auto const o = ui::DeviceOrientation::current().orientation();
        bool const upright = o == ui::Orientation::Portrait || o == ui::Orientation::PortraitUpsideDown;
        // Anything but the two portrait positions, a device lying flat included, gets the
        // landscape frame. It is provisional: the frame is set again further down from the
        // interface orientation.
        viewer->setFrame(fullScreen(upright ? 1 : 3));
    } else if (auto* screens = kit::applicationScreens()) {
        viewer = screens->makeViewerView();
        // A newly made viewer is handed to the gallery, if there is one that accepts it; the local
        // pointer keeps it alive either way.
        if (viewer)
            if (auto* opening = galleryOpening(studio))
                opening->setViewerView(viewer);
    }
    auto* screen = viewerScreen(viewer.get());
    if (!screen || !root) {
        // No viewer in this build: the gallery opens instead.
        x.stopSpinner();
        openGallery();
        return;
    }
    int const orientation = x.getOrientation();
    // Kept hidden while its picture, layout and toolbars are put in order, so none of these
    // changes are seen.
    viewer->setHidden(true);
    screen->disableButtons();
    screen->prepareToShow(false);
    screen->setVisibleImageWithPk(primaryKey);
    screen->updateSubviews();
    // Both halves of a rotation are run by hand, so the viewer lays itself out for the present
    // orientation without a real turn.
    screen->rotationWillStart(orientation);
    screen->rotationDidEnd(orientation);
    screen->hideInfoPopoverAnimationDidStop();
    screen->hideActionsPopoverAnimationDidStop();
    screen->showToolbars();
    viewer->setHidden(false);
    auto const full = fullScreen(orientation);
    // Full size for the preparation, then the thumbnail's frame as the starting point, in the same
    // order as in openGallery.
    viewer->setFrame(full);
    screen->prepareToOpeningAnimation();
    viewer->setFrame(getThumbnailFrame());
    root->addSubview(viewer);
    // From here the halfway and end steps find the viewer through this member, until
    // openViewerAnimationDidStop2 lets it go.
    m_handOffView = viewer;
    std::weak_ptr<ui::View> weak = weak_from_this();
    auto* growing = viewer.get();
    ui::ViewAnimation::animateWithDuration(
        kGrowth, [growing, full] { growing->setFrame(full); },
        [weak](bool) {
            if (auto self = weak.lock())
                static_cast<CamInterfaceView*>(self.get())->openViewerAnimationDidStop();
        });
    after(kGrowth / 2, "openViewerAnimationHalfway", &CamInterfaceView::openViewerAnimationHalfway);
}

void CamInterfaceView::openViewerAnimationHalfway()
{
    // The cast is tested again in each delayed step, because the member may hold nothing by the
    // time the step runs.
    if (auto* screen = viewerScreen(m_handOffView.get())) {
        screen->fixToolbars();
        screen->fixButtonsInToolbars();
    }
    forceRotate();
}

void CamInterfaceView::openViewerAnimationDidStop()
{
    if (auto* screen = viewerScreen(m_handOffView.get())) {
        screen->fixToolbars();
        screen->fixButtonsInToolbars();
        screen->updateSubviews();
    }
    after(0.02, "openViewerAnimationDidStop2", &CamInterfaceView::openViewerAnimationDidStop2);
}

void CamInterfaceView::openViewerAnimationDidStop2()
{
    // The camera is taken away while the viewer already fills the screen, and the viewer's buttons
    // come on only afterwards.
    leaveForOtherScreen();
    if (auto* screen = viewerScreen(m_handOffView.get()))
        screen->enableButtons();
    // Ends the spinner that openViewerAction started, which has been up through the whole opening.
    theX().stopSpinner();
    stopVolumeShutterSnd();
    stopLevelMeter();
    audio::SoundEffectPlayer::shared().activateAudioSession(false);
    m_handOffView.reset();
}

geometry::Rect CamInterfaceView::getThumbnailFrame() const
{
    // With no thumbnail the opened view grows out of an empty rectangle at the origin.
    if (!m_thumbnailImageView)
        return {};
    auto const frame = m_thumbnailImageView->frame();
    // A turning interface already has its thumbnail in the coordinates of the opened view, so
    // nothing needs converting.
    if (m_rotateInterface)
        return frame;
    // The screen does not turn: where the thumbnail lies on the turned gallery or viewer.
    auto& x = theX();
    double const W = x.deviceW(), H = x.deviceH();
    double const w = frame.size.width, h = frame.size.height;
    // Only the position changes; the thumbnail's own width and height are kept. For a 40 by 40
    // thumbnail on a 320 by 480 device, orientation 2 gives x = 320 - 17 - 40 = 263 and y = 480 +
    // 24 - 40 = 464, and orientation 3 gives x = 436 and y = 276.
    switch (x.getOrientation()) {
    case 1:
        return frame;
    case 2:
        return { W - 17 - w, H + 24 - h, w, h };
    case 3:
        return { H - 44, W - 44, w, h };
    case 4:
        return { 17, 10, w, h };
    default:
        return { 17, -24, w, h };
    }
}

} // namespace camera::screen
