// The HDR series as the user sees it: the start, the analysis of the first frame or the user's
// two points, the second and third frames and the merge cover. The controller's hdrStep carries
// the series; the save code turns each step into a shot status, processing merges.
#include "camera/screen/CamInterfaceView.h"

#include <cstring>
#include <memory>
#include <new>

#include "camera/engine/CamViewController.h"
#include "camera/screen/HdrAnalysis.h"
#include "core/X.h"
#include "core/persistence/DBImage.h"
#include "kit/ExpandyButton.h"
#include "platform/animation/Layer.h"
#include "platform/foundation/LocalizedStrings.h"
#include "platform/foundation/Log.h"
#include "platform/graphics/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace camera::screen {

namespace {

using core::persistence::DBImage;
using foundation::Value;

core::X& theX() { return *core::X::shared(); }

// Seconds between exposing for a new point and taking the frame, which gives the camera time to
// settle on the new exposure.
constexpr double kSecondFrameDelay = 2.0;
constexpr double kThirdFrameDelayRetina = 1.4, kThirdFrameDelay = 2.5;
constexpr double kAcceptFlash = 0.2;
constexpr double kCoverAlpha = 0.92;

// Allocated, touched and freed at once, so a device short of memory frees some before the frames
// arrive. Nothing depends on it succeeding.
void probeMemory(std::size_t bytes)
{
    std::unique_ptr<std::uint8_t[]> block(new (std::nothrow) std::uint8_t[bytes]);
    if (!block)
        return;
    std::memset(block.get(), 123, bytes);
}

// The newest analysis frame; the most recently inserted row when none is found by status.
std::shared_ptr<DBImage> analysisFrame()
{
    auto found = DBImage::queryFirstByCriteria("WHERE img_status=? ORDER BY pk DESC",
        { Value(int(core::persistence::kImageStatusHDRFirst)) });
    if (!found.has_value())
        foundation::log("cannot look for the HDR analysis frame: " + found.error().message);
    else if (found.value())
        return found.value();
    // Also reached when the query itself fails, so callers can get a row with another status and
    // must check it before deleting anything.
    return theX().getLastSaveDBImage();
}

} // namespace

void CamInterfaceView::showHDRMessage(char const* key, char const* text, bool spinner)
{
    theX().startSpinnerWithText(foundation::localizedString(key, text), spinner);
}

// -- The start. --

void CamInterfaceView::startHDRSeries()
{
    auto& x = theX();
    auto* controller = m_camViewController;
    if (controller)
        controller->lockFocus();

    probeMemory(x.hasRetina() ? 50'000'000 : 20'000'000);

    // Frames an interrupted series left: their files go too, or the next launch would take them
    // for shots of their own.
    auto leftovers = DBImage::queryByCriteria("WHERE img_status IN (?,?,?)",
        { Value(int(core::persistence::kImageStatusHDRFirst)), Value(int(core::persistence::kImageStatusHDRMerged)),
            Value(int(core::persistence::kImageStatusHDRMergeStart)) });
    if (!leftovers.has_value()) {
        foundation::log("cannot look for the frames of an earlier HDR series: " + leftovers.error().message);
    } else {
        // The second argument removes each row's file with it.
        for (auto const& row : leftovers.value())
            x.deleteImageFromDB(row, true);
    }

    // The step tells the screen's methods where the series stands: 0 at the start, 1 while the
    // bright point is awaited, 2 for the dark point and then the second frame, 4 for the third
    // frame and 6 for the merge. The delayed shots compare it with the value they expect.
    if (controller)
        controller->setHdrStep(0);
    resetExposePoint();
    if (controller)
        controller->resetExpose();
    // Taken after the reset, so this is the default point and not the user's last tap.
    // HDRThirdImageReady returns to it.
    m_hdrStartPoint = m_exposePoint;
    m_hdrManualPoints = x.getSetting("HDRAutoManual").intValue() != 0;

    // In manual mode nothing is photographed yet: the series waits here until hdrAcceptAction has
    // been called for both points.
    if (m_hdrManualPoints) {
        if (controller)
            controller->setHdrStep(1);
        showHDRMessage("HDR_TapBright", "HDR - Tap on bright area", false);
        hideControlsForManualHDR();
        updateCancelAcceptExpandy();
        if (m_acceptExpandy)
            m_acceptExpandy->setHidden(false);
        return;
    }
    showHDRMessage("HDR_KeepStill", "Creating HDR Picture\nKeep the device still!", true);
}

// -- The user's points. --

void CamInterfaceView::hideControlsForManualHDR()
{
    if (m_bigButtonImageView)
        m_bigButtonImageView->setHidden(true);
    auto* controller = m_camViewController;
    if (controller) {
        controller->setDontHideExposureBox(false);
        controller->setDontHideFocusBox(false);
    }
    hideZoomSlider();
    // Any of these may be null; the first is created only on newer devices.
    for (auto* option : { m_showExpandy.get(), m_flashExpandy.get(), m_cameraToggleExpandy.get(), m_whiteBalanceExpandy.get() }) {
        if (option)
            option->setHidden(true);
    }
    if (controller)
        controller->hideFocusBox();
}

// One button serves both points. The first press, at step 1, stores the current exposure point as
// the bright one and moves to step 2; the second press stores the dark one and lets the series
// continue without an analysis frame.
void CamInterfaceView::hdrAcceptAction()
{
    auto* controller = m_camViewController;
    if (controller && controller->hdrStep() == 1) {
        showHDRMessage("HDR_TapDark", "HDR - Tap on dark area", false);
        hideControlsForManualHDR();
        controller->setHdrStep(2);
        m_hdrMaxPoint = m_exposePoint;
    } else {
        if (m_acceptExpandy)
            m_acceptExpandy->setHidden(true);
        m_hdrMinPoint = m_exposePoint;
        if (controller)
            controller->setHdrImagesTaken(1); // the save code's count then ends at 3, as after an analysis frame
        // The short delay lets this touch finish before the series goes on, and the weak pointer
        // drops the call if the screen has gone.
        std::weak_ptr<ui::View> weak = weak_from_this();
        foundation::RunLoop::main().performAfterDelay(0.01,
            [weak] {
                if (auto self = weak.lock())
                    static_cast<CamInterfaceView*>(self.get())->HDRFirstImageReady2(true);
            },
            { this, "HDRFirstImageReady2:", Value(true) });
    }
    if (m_acceptExpandy) {
        m_acceptExpandy->layer2().setBackgroundColor(graphics::Color::black());
        if (auto const& title = m_acceptExpandy->titleLabel())
            title->setTextColor(graphics::Color::white());
    }
    // The colours are inverted for 0.2 seconds as an answer to the touch, then hdrAcceptAction2
    // restores them. After the second press the button is already hidden.
    after(kAcceptFlash, "hdrAcceptAction2", &CamInterfaceView::hdrAcceptAction2);
}

void CamInterfaceView::hdrAcceptAction2()
{
    if (!m_acceptExpandy)
        return;
    m_acceptExpandy->layer2().setBackgroundColor(graphics::Color::white(1, 0.5));
    if (auto const& title = m_acceptExpandy->titleLabel())
        title->setTextColor(graphics::Color::black());
}

// -- The first frame and its analysis. --

void CamInterfaceView::HDRFirstImageReady()
{
    // The analysis occupies the main thread, so it is started by a timer; called directly, it
    // would begin before this message could be drawn.
    showHDRMessage("HDR_Analyzing", "HDR - Analyzing\nKeep the device still!", true);
    std::weak_ptr<ui::View> weak = weak_from_this();
    foundation::RunLoop::main().performAfterDelay(0.01,
        [weak] {
            if (auto self = weak.lock())
                static_cast<CamInterfaceView*>(self.get())->HDRFirstImageReady2(false);
        },
        { this, "HDRFirstImageReady2:", Value(false) });
}

// Goes from the stored row to its bytes, the decoded image, a small square and finally the two
// points. Each failure is logged and returns false before the points are changed, and the caller
// then ends the series.
bool CamInterfaceView::analyseHDRFirstImage()
{
    auto& x = theX();
    auto frame = analysisFrame();
    if (!frame) {
        foundation::log("the HDR series ends: there is no first frame to analyse");
        return false;
    }
    auto bytes = x.loadImageDataWithDBImage(*frame);
    if (!bytes) {
        foundation::log("the HDR series ends: the first frame cannot be read");
        return false;
    }
    auto decoded = graphics::Image::fromData(*bytes);
    if (!decoded.has_value() || !decoded.value()) {
        foundation::log("the HDR series ends: the first frame does not decode"
            + (decoded.has_value() ? std::string() : ": " + decoded.error().message));
        return false;
    }
    float zoom = frame->imgZoom();
    // Written as a negation so that 0 and a value that is not a number also become 1, while 2.5
    // stays as it is.
    if (!(zoom >= 1))
        zoom = 1; // no zoom recorded
    auto small = x.zoomImageContext(*decoded.value(), zoom, frame->imgPosition(), { hdr::kGridSide, hdr::kGridSide });
    if (!small) {
        foundation::log("the HDR series ends: the first frame cannot be reduced");
        return false;
    }
    hdr::Cells cells {};
    // The bytes are written straight into the cells, so the reduced image must have exactly the
    // grid's side in both directions.
    x.getRawBytes(*small, cells.data());
    small.reset();

    auto const points = hdr::analyse(cells, x.getSetting("HDREffect").intValue(), zoom);
    // The darkest point serves the third frame and the brightest the second, just as with the
    // points the user picks.
    m_hdrMinPoint = points.dark;
    m_hdrMaxPoint = points.bright;

    // Only an analysis frame goes: the fallback row is some other shot of the library.
    if (!x.getSetting("HDRSaveOriginal").boolValue() && frame->imgStatus() == core::persistence::kImageStatusHDRFirst)
        x.deleteImageFromDB(core::X::DeleteRequest { frame, true });
    return true;
}

// Undoes what the start set up: the spinner, the step, the frame count and the focus lock.
// Shooting is enabled last, once the controller is back in its normal state.
void CamInterfaceView::endHDRSeriesEarly()
{
    auto* controller = m_camViewController;
    theX().stopSpinner();
    if (controller) {
        controller->setHdrStep(0);
        controller->setHdrImagesTaken(0);
        controller->unlockFocus();
    }
    enableShooting();
}

// Both ways of finding the points meet here. With manual points the analysis is skipped, because
// hdrAcceptAction has already stored them.
void CamInterfaceView::HDRFirstImageReady2(bool manualPoints)
{
    if (!manualPoints && !analyseHDRFirstImage()) {
        endHDRSeriesEarly();
        return;
    }
    showHDRMessage("HDR_TakingPicture2", "HDR - Taking picture 2/3\nKeep the device still!", true);
    auto* controller = m_camViewController;
    if (controller) {
        // The step must be 2 before the timer fires, or HDRTakeSecondImage takes the series for
        // cancelled.
        controller->setHdrStep(2);
        controller->tapToExpose(m_hdrMaxPoint, false, false, manualPoints);
    }
    // Kept for HDRSecondImageReady, which exposes for the dark point with the same flag.
    m_hdrManualPoints = manualPoints;
    after(kSecondFrameDelay, "HDRTakeSecondImage", &CamInterfaceView::HDRTakeSecondImage);
}

// -- The second and third frames. --

// A series cancelled meanwhile (its step moved on) takes no frame.
void CamInterfaceView::HDRTakeSecondImage()
{
    if (m_camViewController && m_camViewController->hdrStep() != 2) {
        foundation::log("the second HDR frame is not taken: the series was cancelled");
        return;
    }
    shoot();
}

// Takes its frame only at step 4, which HDRSecondImageReady sets before starting the timer.
void CamInterfaceView::HDRTakeThirdImage()
{
    if (m_camViewController && m_camViewController->hdrStep() != 4) {
        foundation::log("the third HDR frame is not taken: the series was cancelled");
        return;
    }
    shoot();
}

void CamInterfaceView::HDRSecondImageReady()
{
    showHDRMessage("HDR_TakingPicture3", "HDR - Taking picture 3/3\nKeep the device VERY STILL!", true);
    if (auto* controller = m_camViewController) {
        controller->setHdrStep(4);
        controller->tapToExpose(m_hdrMinPoint, false, false, m_hdrManualPoints);
    }
    after(theX().hasRetina() ? kThirdFrameDelayRetina : kThirdFrameDelay, "HDRTakeThirdImage",
        &CamInterfaceView::HDRTakeThirdImage);
}

// -- The merge. --

void CamInterfaceView::HDRThirdImageReady()
{
    auto& x = theX();
    auto* controller = m_camViewController;
    updateButtonVisibility();
    if (controller)
        controller->stopRunning();

    // A cover left from an earlier series is removed first, so that covers do not pile up and
    // darken the screen further.
    if (m_blackView)
        m_blackView->removeFromSuperview();
    auto const f = frame();
    double const toolbar = m_toolbarBg ? m_toolbarBg->frame().size.height : 0;
    // The cover leaves the toolbar visible: a screen 480 high with a toolbar of 54 gets a cover of
    // 426. Without a toolbar it takes the full height.
    m_blackView = ui::View::create({ f.x(), f.y(), f.width(), f.height() - toolbar });
    m_blackView->setBackgroundColor(graphics::Color::black());
    m_blackView->setAlpha(kCoverAlpha);
    m_blackView->setAutoresizingMask(ui::Autoresizing::FlexibleWidth | ui::Autoresizing::FlexibleHeight);
    if (m_viewToAddSubview)
        m_viewToAddSubview->addSubview(m_blackView);

    showHDRMessage("HDR_Merging", "HDR - Merging pictures", true);
    if (controller)
        controller->setHdrStep(6);

    // The exposure goes back to where it was before the series, since the last frame left it on
    // the dark point.
    m_exposePoint = m_hdrStartPoint;
    if (controller)
        controller->tapToExpose(m_exposePoint, false, false, true);

    if (x.getSetting("HDRSaveOriginal").boolValue()) {
        // The analysis frame becomes an ordinary new photograph for the processing thread.
        auto found = DBImage::queryFirstByCriteria("WHERE img_status=? ORDER BY pk DESC",
            { Value(int(core::persistence::kImageStatusHDRFirst)) });
        if (!found.has_value()) {
            foundation::log("cannot look for the HDR analysis frame to keep: " + found.error().message);
        } else if (auto const& analysis = found.value()) {
            // The new status also protects the frame later: startHDRSeries deletes rows that still
            // carry the analysis status.
            analysis->setImgStatus(core::persistence::kImageStatusCaptured);
            if (!analysis->save())
                foundation::log("the HDR analysis frame could not be kept as a photograph");
        }
    }
}

} // namespace camera::screen
