// Recording: the start and stop orders, the time display, the zoom track, the video light, the
// strobe and the battery watch. Everything runs on main, on the main loop's clock; the timers
// hold the screen weakly.
#include "camera/screen/CamInterfaceView.h"

#include "camera/engine/CamViewController.h"
#include "camera/screen/VideoDisplayFigures.h"
#include "core/X.h"
#include "kit/ExpandyButton.h"
#include "platform/foundation/AppPaths.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/LocalizedStrings.h"
#include "platform/graphics/Font.h"
#include "platform/ui/Button.h"
#include "platform/ui/Device.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Slider.h"

namespace camera::screen {

namespace {

core::X& theX() { return *core::X::shared(); }

std::string localized(std::string_view text) { return foundation::localizedString(text); }

constexpr double kOrderDelay = 0.15; // between the press and the controller's order
constexpr double kTick = 0.5;        // the display tick and the zoom sampling

// The colour is set on every call, so a label that was red turns white again once its figure is no
// longer low.
void show(ui::Label* label, DisplayFigure const& figure)
{
    if (!label)
        return;
    label->setText(figure.text);
    label->setTextColor(figure.red ? graphics::Color::rgb(1, 0, 0) : graphics::Color::white());
}

} // namespace

// The lock is held while the Value is built, so the list cannot be cleared or added to halfway
// through.
foundation::Value CamInterfaceView::videoZoomValues() const
{
    std::lock_guard lock(m_videoZoomValuesLock);
    return foundation::Value(m_videoZoomValues);
}

// -- Start and stop. --

void CamInterfaceView::recordVideoAction()
{
    // Cleared before the gate is asked, so a refused press does not leave the button marked as
    // down.
    m_takePictureButtonDown = false;
    // This also drops a second press made while the first one's order is still waiting.
    if (!m_shootingEnabled)
        return;
    after(kOrderDelay, "recordVideoAction2", &CamInterfaceView::recordVideoAction2);
    auto* controller = m_camViewController;
    bool const recording = controller && controller->isRecording();
    // A start beeps here. A stop does not, as recordingFinished beeps at the end; with "flare" set
    // it takes a flare picture.
    if (recording && theX().getSetting("flare").boolValue())
        controller->takePictureFlare();
    else if (!recording)
        theX().playBeepSound();
    disableShooting();
}

// Asks the controller again whether it is recording, so the direction is settled when the order
// runs and not when the button was pressed. It does not look at the gate, which recordVideoAction
// has closed by then.
void CamInterfaceView::recordVideoAction2()
{
    auto& x = theX();
    if (auto* controller = m_camViewController) {
        if (controller->isRecording()) {
            controller->stopRecording();
        } else {
            controller->checkSession();
            controller->startRecording();
            controller->setHdr(false);
        }
    }
    // The gallery opens on the folder the movie goes to.
    x.setSetting(x.getSetting("currentCamFolder").intValue(), "currentFolder");
    // Number and name must move together, or the two settings would speak of different folders.
    x.setSetting(x.getSetting("currentCamFolderName"), "currentFolderName");
}

void CamInterfaceView::recordingBegan()
{
    // updateButtonVisibility takes this view being shown as the sign of a running movie and keeps
    // the camera toggle away meanwhile.
    if (m_videoTimeBgImageView)
        m_videoTimeBgImageView->setHidden(false);
    if (m_cameraToggleExpandy)
        m_cameraToggleExpandy->setHidden(true);
    enableShooting(); // the next press stops the recording
    // recordingTime and recordingZoom each re-arm themselves, so a chain still alive from before
    // must end first; two at once would count the seconds double.
    m_videoTimeTimer.invalidate();
    m_videoZoomTimer.invalidate();
    // Must be set before recordingZoom runs, which measures its sample times from here.
    m_recordingStartTime = foundation::currentTime();
    m_recordingTimeSeconds = 0;
    m_videoEverySecond = false;
    {
        // The inner block gives the lock back before recordingZoom takes it on the same thread.
        std::lock_guard lock(m_videoZoomValuesLock);
        m_videoZoomValues.clear();
    }
    // Called directly rather than by timer, so the figures show at once and the zoom track has a
    // sample at about 0 s.
    recordingTime();
    recordingZoom();
}

void CamInterfaceView::recordingFinished()
{
    if (m_videoTimeBgImageView)
        m_videoTimeBgImageView->setHidden(true);
    m_videoTimeTimer.invalidate();
    m_videoZoomTimer.invalidate();
    m_videoTimeTimer = {};
    m_videoZoomTimer = {};
    // The tick may have stopped on either half of the blink, so the icon is set back by hand.
    if (m_takePictureButton)
        m_takePictureButton->setImage(ui::ImageRef::named("CamShootVideo1.png"), ui::ControlState::Normal);
    if (m_cameraToggleExpandy)
        m_cameraToggleExpandy->setHidden(!(m_camViewController && m_camViewController->cameraCount() >= 2));
    theX().playBeepSound();
    // recordingZoom samples this slider, so the next movie's track begins at 1 unless the user
    // moves it first.
    if (m_zoomSlider)
        m_zoomSlider->setValue(1.0);
    zoomActionWithPopup(false);
    // The gate stays closed until the controller has stored the movie.
}

// -- The display tick and the zoom samples. --

void CamInterfaceView::recordingTime()
{
    if (m_videoTimeLabel)
        m_videoTimeLabel->setText(recordingTimeText(m_recordingTimeSeconds));
    show(m_videoBatteryLabel.get(), batteryFigure(ui::Device::current().batteryLevel()));
    show(m_videoDiskLabel.get(), diskFigure(foundation::fileSystemSpace(foundation::AppPaths::shared().documentsDirectory())));
    if (m_takePictureButton)
        m_takePictureButton->setImage(ui::ImageRef::named(m_videoEverySecond ? "CamShootVideo1.png" : "CamShootVideo2.png"),
            ui::ControlState::Normal);
    // The time moves every second tick, so the icon blinks once a second.
    if (m_videoEverySecond) {
        ++m_recordingTimeSeconds;
        m_videoEverySecond = false;
    } else {
        m_videoEverySecond = true;
    }
    std::weak_ptr<ui::View> weak = weak_from_this();
    // A single-shot timer, set once this tick's work is done, so ticks cannot pile up.
    // Invalidating the stored timer ends the chain.
    m_videoTimeTimer = foundation::Timer::scheduled(kTick, foundation::Repeats::No, [weak] {
        if (auto self = weak.lock())
            static_cast<CamInterfaceView*>(self.get())->recordingTime();
    });
}

// Adds one sample to the zoom track and arms the next, 0.5 s on. Without a slider the zoom counts
// as 1.
void CamInterfaceView::recordingZoom()
{
    double const zoom = m_zoomSlider ? m_zoomSlider->value() : 1.0;
    auto sample = foundation::Value::dictionary();
    // Seconds since the start, not clock time. The way through float rounds the number before it
    // is stored as a double: 0.1 becomes about 0.1000000015.
    sample.set("time", foundation::Value(double(static_cast<float>(foundation::currentTime() - m_recordingStartTime))));
    sample.set("zoom", foundation::Value(double(static_cast<float>(zoom))));
    {
        // The sample is built before the lock is taken, so a reader waits for no more than the
        // append.
        std::lock_guard lock(m_videoZoomValuesLock);
        m_videoZoomValues.push_back(std::move(sample));
    }
    std::weak_ptr<ui::View> weak = weak_from_this();
    m_videoZoomTimer = foundation::Timer::scheduled(kTick, foundation::Repeats::No, [weak] {
        if (auto self = weak.lock())
            static_cast<CamInterfaceView*>(self.get())->recordingZoom();
    });
}

// -- The video light and the strobe. --

void CamInterfaceView::createFlashVideoExpandy()
{
    if (m_flashVideoExpandy)
        return;
    m_flashVideoExpandy = kit::ExpandyButton::create({ -100, 8 }, std::nullopt, ui::ImageRef::named("CamFlashMode.png"),
        { localized("Off"), localized("On"), localized("Blink") }, 2, 42, 24, 6);
    auto& light = *m_flashVideoExpandy;
    light.setAlpha(0);
    wire(light, "flashVideoChangeAction", &CamInterfaceView::flashVideoChangeAction, ui::ControlEvent::ValueChanged);
    wire(light, "flashShowAction", &CamInterfaceView::flashShowAction, ui::ControlEvent::EditingDidBegin);
    wire(light, "flashHideAction", &CamInterfaceView::flashHideAction, ui::ControlEvent::EditingDidEnd);
    if (!m_expandiesVisible)
        light.setHidden(true);
    if (m_viewToAddSubview)
        m_viewToAddSubview->addSubview(m_flashVideoExpandy);
}

void CamInterfaceView::showStroboExpandy()
{
    if (!m_stroboExpandy) {
        m_stroboExpandy = kit::ExpandyButton::create({ 15, 61 }, localized("Blink speed"), ui::ImageRef {},
            { localized("4"), localized("-"), localized("+") }, 0, 42, 100, 6);
        // The speed stays in the first slot; "-" and "+" step without folding the control.
        int tag = 1;
        for (auto const& label : m_stroboExpandy->labels()) {
            label->setFont(graphics::Font::systemFontOfSize(18));
            label->setTag(tag);
            tag = 2;
        }
        wire(*m_stroboExpandy, "stroboAction", &CamInterfaceView::stroboAction, ui::ControlEvent::ValueChanged);
        if (m_viewToAddSubview)
            m_viewToAddSubview->addSubview(m_stroboExpandy);
    }
    // The mark has to be set before showHideExpandiesAnimated below, which acts on marks. A
    // control just made and not hidden needs none.
    markToAppear(m_stroboExpandy.get());
    // Each showing starts again at 4, whatever speed was chosen before.
    m_stroboSpeed = 4;
    updateStroboLabel();
    showHideExpandiesAnimated();
}

// Fades the control out but keeps it, so the next showing need not build it again.
void CamInterfaceView::hideStroboExpandy()
{
    markToDisappear(m_stroboExpandy.get());
    showHideExpandiesAnimated();
}

// Keeps the speed from 1 to 10: "+" at 9 gives 10 and at 10 does nothing, "-" at 1 does nothing.
// Item 0 is the speed itself and changes nothing.
void CamInterfaceView::stroboAction()
{
    if (!m_stroboExpandy)
        return;
    int const item = m_stroboExpandy->selectedItem();
    // Read once from the atomic, so the range test and the new value rest on the same number.
    int const speed = m_stroboSpeed;
    if (item == 1 && speed > 1)
        m_stroboSpeed = speed - 1;
    else if (item == 2 && speed <= 9)
        m_stroboSpeed = speed + 1;
    updateStroboLabel();
}

void CamInterfaceView::updateStroboLabel()
{
    // The size is checked because front() on an empty list is undefined.
    if (!m_stroboExpandy || m_stroboExpandy->labels().empty())
        return;
    m_stroboExpandy->labels().front()->setText(std::to_string(m_stroboSpeed.load()));
}

// -- The battery watch. --

void CamInterfaceView::batteryChanged()
{
    auto& device = ui::Device::current();
    bool const recording = m_camViewController && m_camViewController->isRecording();
    auto const step = lowBatteryStep(device.batteryLevel(), device.batteryState(), recording);
    if (step == LowBatteryStep::None)
        return;
    // recordVideoAction would start a movie if none were running, so the Stop step must come only
    // while recording is true.
    if (step == LowBatteryStep::Stop)
        recordVideoAction(); // the ordinary stop, so the movie so far is stored
    ui::AlertView::create(localized("Low battery"), formatWithoutArguments(localized(lowBatteryMessageFormat(step))),
        localized("OK"))
        ->show();
}

} // namespace camera::screen
