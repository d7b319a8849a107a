// The slow-shutter exposure's end and its review: the timer that ends it, the result shown over
// the preview with the first and last frames to blend in, and ACCEPT turning it into an upright
// JPEG of the slow-shutter size recorded like any shot. Main thread only.
#include <memory>
#include <optional>
#include <string>

#include <opencv2/imgproc.hpp>

#include "camera/engine/CamViewController.h"
#include "camera/screen/CamInterfaceView.h"
#include "camera/screen/SlowShutterPhoto.h"
#include "core/X.h"
#include "kit/ExpandyButton.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/LocalizedStrings.h"
#include "platform/foundation/Log.h"
#include "platform/geometry/AffineTransform.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/JpegCodec.h"
#include "platform/ui/Device.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Slider.h"

namespace camera::screen {

namespace {

// Ends a slow-shutter exposure, shows its result for review and stores the accepted blend as a
// photo. A one-shot timer closes shooting and stops the controller, which holds the final, first
// and last frames; once they are ready, three image views are stacked over the preview. The slider
// sets the opacity of the upper two, and accepting reads those opacities back as blend weights, so
// the views carry the user's choice from review to save. Shooting stays closed from the end of the
// exposure until the accept or cancel path opens it again and restarts the accelerometer and
// location.
core::X& theX() { return *core::X::shared(); }

std::string localized(std::string_view text) { return foundation::localizedString(text); }

// From system 5 the still arrives zoomed and processing leaves the zoom alone; before, it crops
// every record by its zoom. The photo is cropped here only where processing will not.
bool processingCropsByZoom() { return ui::Device::current().profile().systemVersionNumber() <= 4.999; }

// Bounds the search for a free file name in acceptAction2, so a folder full of clashes ends in an
// alert instead of an endless loop.
constexpr int kNameAttempts = 100;

// The reason goes to the log only; the user sees the same general text for whichever step failed.
void showNotSavedAlert(std::string const& why)
{
    foundation::log("the slow-shutter photo is not saved: " + why);
    ui::AlertView::create("", localized("The photo could not be saved."), localized("OK"))->show();
}

} // namespace

// -- The exposure. --

void CamInterfaceView::startSlowShutterTimer()
{
    auto& x = theX();
    auto* controller = m_camViewController;
    // A timer left over from an earlier exposure would otherwise end this one too soon.
    m_stopSlowShutterTimer.invalidate();
    // Held weakly, so that a pending timer neither keeps the screen alive nor calls into one
    // already destroyed.
    std::weak_ptr<ui::View> weak = weak_from_this();
    m_stopSlowShutterTimer = foundation::Timer::scheduled(slowShutterExposureTime(x.getSetting("SlowShutterTime").intValue()),
        foundation::Repeats::No, [weak] {
            if (auto self = weak.lock())
                static_cast<CamInterfaceView*>(self.get())->stopSlowShutter();
        });

    // Horizon and steadiness rest while the exposure runs.
    x.stopLocationManager();
    // An empty delegate stops the samples; acceptAction2 and cancelAction take them up again
    // through becomeAccelerometerDelegate.
    ui::Accelerometer::shared().setDelegate({});
    hideHorizon();
    hideZoomSlider();
    if (m_zoomSlider && controller)
        m_zoomSlider->setValue(controller->zoom());
    hideGrid();
    for (auto* expandy : { m_showExpandy.get(), m_flashExpandy.get(), m_cameraToggleExpandy.get(), m_whiteBalanceExpandy.get() })
        if (expandy)
            expandy->setHidden(true);
    if (controller) {
        controller->hideFocusBox();
        controller->hideExposureBox();
    }
    // Replaced rather than added, as this runs for every exposure and a single tap must lead to a
    // single acceptAction.
    if (m_acceptExpandy)
        m_acceptExpandy->replaceActions(
            this, "acceptAction", [this](ui::Control&, ui::Event const*) { acceptAction(); }, ui::ControlEvent::TouchUpInside);
    // Open, so that the next release ends the exposure.
    enableShooting();
}

void CamInterfaceView::stopSlowShutter()
{
    // The timer that fired is spent; a release invalidates it before calling.
    m_stopSlowShutterTimer = foundation::Timer();
    // Closed before the controller is told to stop, so no new shot can start while the frames are
    // being prepared.
    disableShooting();
    theX().playBeepSound();
    if (m_camViewController)
        m_camViewController->stopSlowShutter();
}

// -- The review. --

void CamInterfaceView::slowShutterImagesAreReady()
{
    auto* controller = m_camViewController;
    auto finalImage = controller ? controller->getFinalImage() : nullptr;
    // The bytes are checked along with the image because acceptAction2 blends into them; a review
    // without them could be seen but never stored.
    if (!finalImage || !controller->getFinalBytes()) {
        // Nothing to review: back to shooting rather than a review of nothing with the gate shut.
        foundation::log("the slow-shutter exposure gave no picture; nothing to review");
        // Reopens the gate that stopSlowShutter closed and brings back the accelerometer and
        // location.
        cancelAction();
        return;
    }
    auto firstImage = controller->getFirstFrameImage();
    auto lastImage = controller->getLastFrameImage();
    // Views of an earlier review leave the preview first. Dropping only the pointers below would
    // leave them on screen, since their superview still owns them.
    for (auto* view : { &m_finalImageView, &m_firstFrameImageView, &m_lastFrameImageView })
        if (*view)
            (*view)->removeFromSuperview();
    m_finalImageView = ui::ImageView::createWithImage(finalImage);
    m_firstFrameImageView = ui::ImageView::createWithImage(firstImage);
    m_lastFrameImageView = ui::ImageView::createWithImage(lastImage);
    // These opacities match the slider's starting value of 0, where the final image shows alone.
    m_finalImageView->setAlpha(1);
    m_firstFrameImageView->setAlpha(0);
    m_lastFrameImageView->setAlpha(0);

    // Over the zoomed preview exactly.
    geometry::Rect const frame = controller->getPreviewFrame();
    double const zoom = controller->zoom();
    // The order matters: the final image is added first and stays opaque at the bottom, while the
    // first and last frames lie over it and fade in.
    for (auto* view : { &m_finalImageView, &m_firstFrameImageView, &m_lastFrameImageView }) {
        (*view)->setFrame(frame);
        (*view)->setTransform(geometry::AffineTransform::makeScale(zoom, zoom));
        if (controller->isViewLoaded())
            controller->view()->addSubview(*view);
    }

    hideHorizon();
    hideZoomSlider();
    if (m_zoomSlider)
        m_zoomSlider->setValue(zoom);
    hideGrid();
    for (auto* expandy : { m_showExpandy.get(), m_flashExpandy.get(), m_cameraToggleExpandy.get(), m_whiteBalanceExpandy.get() })
        if (expandy)
            expandy->setHidden(true);
    controller->hideFocusBox();
    controller->hideExposureBox();
    updateCancelAcceptExpandy();
    if (m_acceptExpandy)
        m_acceptExpandy->setHidden(false);
    if (m_cancelExpandy)
        m_cancelExpandy->setHidden(false);
    if (m_bottomSlider)
        m_bottomSlider->setValue(0);
    if (m_bottomSliderView)
        m_bottomSliderView->setHidden(false);
    // The gate stays closed while the review shows.
}

void CamInterfaceView::sliderAction()
{
    if (!m_bottomSlider || !m_firstFrameImageView || !m_lastFrameImageView)
        return;
    // The sign picks the frame and the size its weight, so at most one of the two shows. At -0.4
    // the first frame has alpha 0.4 and the last 0; at 0.25 the first has 0 and the last 0.25.
    double const v = m_bottomSlider->value();
    m_firstFrameImageView->setAlpha(v < 0 ? -v : 0);
    m_lastFrameImageView->setAlpha(v < 0 ? 0 : v);
}

void CamInterfaceView::sliderResetAction()
{
    if (m_bottomSlider)
        m_bottomSlider->setValue(0);
    // Called directly, so the opacities return to 0 without relying on the slider to report a
    // value set from code.
    sliderAction();
}

// -- ACCEPT and CANCEL. --

void CamInterfaceView::acceptAction()
{
    if (!m_finalImageView)
        return; // no review (a second tap after the first stored it)
    theX().startSpinnerWithText(localized("Please wait..."), true);
    // The short delay gives the run loop a turn to draw the spinner before acceptAction2 blocks
    // the main thread.
    after(0.01, "acceptAction2", &CamInterfaceView::acceptAction2);
}

void CamInterfaceView::acceptAction2()
{
    if (!m_finalImageView)
        return; // stored or cancelled already
    auto& x = theX();
    auto* controller = m_camViewController;

    // Blend, turn, size and zoom; every step's failure leaves the library as it was.
    auto store = [&]() -> std::optional<std::string> {
        std::uint8_t* finalBytes = controller ? controller->getFinalBytes() : nullptr;
        auto const& resultImage = m_finalImageView ? m_finalImageView->image().image() : nullptr;
        if (!finalBytes || !resultImage)
            return "its pictures are gone";
        int const W = int(resultImage->size().width), H = int(resultImage->size().height);
        // The blend is written into finalBytes itself, from which the picture below is built. The
        // weights are the alphas sliderAction left on the views, and a missing view counts as 0.
        blendSlowShutterResult(finalBytes, controller->getFirstFrameBytes(), controller->getLastFrameBytes(), W, H,
            m_firstFrameImageView ? m_firstFrameImageView->alpha() : 0, m_lastFrameImageView ? m_lastFrameImageView->alpha() : 0);

        // A turning interface supplies its own orientation; a fixed one says nothing about how the
        // device is held, so the device's is used.
        int const o = m_rotateInterface ? x.getOrientation() : x.getDeviceOrientation();
        auto picture = x.getUIImageFromBytes(finalBytes, { double(W), double(H) }, 1);
        auto bgr = picture ? x.CreateIplImageFromUIImage(*picture, 4) : nullptr;
        if (!bgr || bgr->empty())
            return "its result cannot be read";
        cv::Mat rgb;
        // OpenCV's usual blue-first order is swapped to red-first, and the result gets its own
        // pixels, so both sources can be released next.
        cv::cvtColor(*bgr, rgb, cv::COLOR_BGR2RGB);
        // Released early, because full-size turned and resized copies follow and would otherwise
        // share memory with these.
        bgr.reset();
        picture.reset();
        cv::Mat const upright = turnSlowShutterPhoto(rgb, o);

        geometry::Size const quality = x.getCurrentQualitySize(false, true);
        int const w = int(quality.width), h = int(quality.height);
        if (w <= 0 || h <= 0)
            return "no slow-shutter size";
        bool const portrait = o == 1 || o == 2;
        // The quality size is taken as upright, and its sides swap for landscape. With 1200 by
        // 1600, orientation 1 gives 1200 by 1600 and orientation 3 gives 1600 by 1200.
        geometry::Size const output { double(portrait ? w : h), double(portrait ? h : w) };
        cv::Mat sized;
        // Scales to exactly the output size; a different aspect ratio would be stretched, not
        // cropped.
        cv::resize(upright, sized, cv::Size(int(output.width), int(output.height)), 0, 0, cv::INTER_LANCZOS4);
        auto photo = x.UIImageFromIplImage(sized);
        if (!photo)
            return "its picture cannot be made";
        // The controller cannot be null here: without one, finalBytes is null and the step has
        // already returned.
        float const zoom = controller->zoom();
        if (!processingCropsByZoom()) {
            auto zoomed = x.zoomImageOnMainThread(photo, zoom, 1, output, false, false);
            if (!zoomed)
                return "the zoom drew nothing";
            photo = zoomed;
        }
        auto jpeg = graphics::JpegCodec::encode(*photo, 0.9);
        if (!jpeg.has_value())
            return jpeg.error().message;

        // A name whose file is already there is passed over, so no photograph is overwritten.
        std::string const root = x.getImagesFolder();
        std::string const folderName = x.getSetting("currentCamFolderName").stringValue();
        std::string fileName;
        // An empty fileName means that no free name has been found yet, so the loop ends at the
        // first candidate not on disk.
        for (int attempt = 0; attempt < kNameAttempts && fileName.empty(); ++attempt) {
            auto id = x.getIDFromDate();
            if (!id.has_value())
                return "no shot id: " + id.error().message;
            std::string const candidate = "IMG_" + id.value() + ".jpg";
            if (!foundation::fileExists(foundation::joinPath(foundation::joinPath(root, folderName), candidate)))
                fileName = candidate;
        }
        if (fileName.empty())
            return "no free name in \"" + folderName + "\"";
        // The file is written before the record is added, so a failed write leaves no record
        // pointing at a missing photo.
        if (!x.saveImage(jpeg.value(), root, folderName, fileName))
            return "\"" + fileName + "\" could not be written";

        foundation::Value::Dictionary item;
        item["filename"] = foundation::Value(fileName);
        item["folder"] = foundation::Value(x.getSetting("currentCamFolder").intValue());
        item["zoom"] = foundation::Value(zoom);
        item["wb"] = foundation::Value(0);
        item["width"] = foundation::Value(w);
        item["height"] = foundation::Value(h);
        item["position"] = foundation::Value(1);
        item["status"] = foundation::Value(1);
        x.addImageToDB(foundation::Value(std::move(item)));
        return std::nullopt;
    };

    // Holds the reason on failure and nothing on success; the clean-up below runs either way.
    auto const failure = store();
    if (!failure) {
        startThumbnailSpinner();
        after(0.01, "saveThreadEnded", &CamInterfaceView::saveThreadEnded);
    }
    x.stopSpinner();
    if (failure)
        showNotSavedAlert(*failure);
    // Undoes what startSlowShutterTimer and stopSlowShutter switched off, after a failed save too,
    // or the camera would stay unable to shoot.
    becomeAccelerometerDelegate();
    startStopLocationManager();
    enableShooting();
    updateButtonVisibility();
}

void CamInterfaceView::cancelAction()
{
    // The same restoring steps as at the end of acceptAction2, without storing anything.
    // slowShutterImagesAreReady also comes here when there is no picture.
    becomeAccelerometerDelegate();
    startStopLocationManager();
    enableShooting();
    updateButtonVisibility();
}

void CamInterfaceView::saveThreadEnded()
{
    // acceptAction2 schedules this only after a successful save, so the controller's progress is
    // not reset for a photo that was never stored.
    if (!m_camViewController)
        return;
    m_camViewController->updateLoopProgressWithReset(true);
    m_camViewController->saveThreadEnded();
}

} // namespace camera::screen
