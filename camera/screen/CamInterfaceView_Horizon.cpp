// The virtual horizon, its three-step calibration and the steadiness test, all driven by the
// accelerometer's samples.
#include "camera/screen/CamInterfaceView.h"

#include <cmath>

#include "camera/engine/CamViewController.h"
#include "core/X.h"
#include "kit/PFTintedButton.h"
#include "platform/foundation/LocalizedStrings.h"
#include "platform/foundation/Log.h"
#include "platform/ui/Accelerometer.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace camera::screen {

namespace {

// Turns accelerometer samples into the angle of an on-screen line and a measure of shake that can
// release a waiting shot. accelerometerDidAccelerate does both and keeps its filter state in
// m_myAccelerometer: slots 0 to 2 hold the previous sample, 3 the shake, 4 and 5 the smoothed
// axes. While m_saveHorizonCalibrationStep is 1, 2 or 3, the same method also captures an offset
// for the current pose and reveals the panel's button, whose tap stores the offset and advances
// the step. Closing the panel reloads the stored offsets, so a capture that was not confirmed is
// dropped.
core::X& theX() { return *core::X::shared(); }

// Both filters weigh by sample, not by time, so this interval also sets how fast they react: at 25
// samples a second the horizon filter keeps about 35% of an old reading after 0.4 seconds.
constexpr double kSamplingInterval = 0.04;
constexpr float kPi = static_cast<float>(M_PI);
constexpr float kCaptureWindow = static_cast<float>(M_PI / 16); // how near level a step captures
constexpr double kCalibrateButtonDelay = 2.0;

// The steadiness scale's sensitivity by device and setting.
double sensitivity(core::X& x)
{
    // The factor multiplies the filtered shake, so a larger one demands a stiller hand. The bar is
    // narrowest while the product is at most 0.21: a shake of 0.0084 for a factor of 25, about
    // 0.005 for 40.
    int const choice = x.getSetting("stabilizerSensitivity").intValue();
    if (x.hasRetina())
        return choice == 0 ? 10 : choice == 2 ? 40 : 25;
    if (x.is3gsOrLater() || x.AVFoundationAvailable())
        return choice == 0 ? 17 : choice == 2 ? 26 : 21;
    return choice == 0 ? 14 : choice == 2 ? 20 : 17;
}

} // namespace

void CamInterfaceView::startAccelerometer()
{
    ui::Accelerometer::shared().setUpdateInterval(kSamplingInterval);
    becomeAccelerometerDelegate();
}

void CamInterfaceView::stopAccelerometer()
{
    auto& accelerometer = ui::Accelerometer::shared();
    // Cleared only while the delegate is still this view, so a receiver that has taken over keeps
    // its samples.
    if (accelerometer.delegate().get() == static_cast<ui::AccelerometerDelegate*>(this))
        accelerometer.setDelegate({});
}

void CamInterfaceView::accelerometerDidAccelerate(double x, double y, double z)
{
    // The platform refuses such samples; one that still got here would poison both filters.
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) {
        foundation::log("accelerometer sample refused: not a finite number");
        return;
    }
    auto& X = theX();
    auto& a = m_myAccelerometer;

    // 1. The first sample only seeds the filters.
    if (!m_accelerometerFirstSampleSeen) {
        a[0] = x;
        a[1] = y;
        a[2] = z;
        // Shake starts far above the steady limit, so the bar begins wide. Without any motion and
        // with a factor of 25 it needs 66 samples, about 2.6 seconds, to decay to 0.0084.
        a[3] = 1.0;
        m_accelerometerFirstSampleSeen = true;
        return;
    }

    // 2. Horizon filter, in the precision the calibration values were taken in.
    float const fx = static_cast<float>(0.1f * x + 0.9f * a[4]);
    float const fy = static_cast<float>(0.1f * y + 0.9f * a[5]);
    float const angle = std::atan2(fy, fx);

    // 3. Calibration capture.
    int const orientation = X.getOrientation();
    // Each step accepts one orientation and a raw angle within 11.25 degrees of its ideal, and
    // stores the correction that would bring the angle exactly there. Every accepted sample
    // overwrites the offset, so a tap saves the latest one.
    switch (m_saveHorizonCalibrationStep) {
    case 1:
        if (orientation == 1 && std::fabs(angle + kPi / 2) < kCaptureWindow) {
            m_calibrationOffset = -(angle + kPi / 2);
            showCalibrateButtonDelayed();
        } else {
            hideCalibrateButton();
        }
        break;
    case 2:
        if (orientation == 4 && std::fabs(angle) < kCaptureWindow) {
            m_calibrationOffsetHorizontalLeft = -angle;
            showCalibrateButtonDelayed();
        } else {
            hideCalibrateButton();
        }
        break;
    case 3: {
        // The ideal here is pi, where atan2 jumps between its two ends, so the difference is
        // folded back. An angle of 3.1 gives -6.24 and then 0.04; an angle of -3.1 gives -0.04 and
        // needs no fold.
        float r = -(angle + kPi);
        if (r < -kPi)
            r += 2 * kPi;
        if (orientation == 3 && std::fabs(r) < kCaptureWindow) {
            m_calibrationOffsetHorizontalRight = r;
            showCalibrateButtonDelayed();
        } else {
            hideCalibrateButton();
        }
        break;
    }
    default:
        break;
    }

    // 4. The line.
    m_horizonAngle = calibratedAngleFromAngle(angle);
    // Drawn after the capture, so during calibration the line already shows the new offset.
    if (m_horizonImageView)
        m_horizonImageView->setTransform(geometry::AffineTransform::makeRotation(kPi / 2 - m_horizonAngle));
    a[4] = fx;
    a[5] = fy;

    // 5. The plate turns with the device unless the interface itself turns.
    bool const interfaceTurns = m_camViewController && m_camViewController->canChangeOrientation() && m_rotateInterface;
    if (!interfaceTurns && m_horizonBgImageView) {
        float const h = m_horizonAngle;
        // Upright means within 45 degrees of -pi/2 or pi/2. The calibrated angle is not wrapped
        // and may pass pi slightly, which still counts as sideways.
        bool const upright = (h >= -3 * kPi / 4 && h < -kPi / 4) || (h >= kPi / 4 && h < 3 * kPi / 4);
        m_horizonBgImageView->setTransform(
            upright ? geometry::AffineTransform::identity() : geometry::AffineTransform::makeRotation(M_PI / 2));
    }

    // 6. Shake.
    double const dx = x - a[0], dy = y - a[1], dz = z - a[2];
    double const m = std::max({ dx, dy, dz });
    // The previous sample is replaced only after the differences are taken; any earlier and they
    // would all be zero.
    a[0] = x;
    a[1] = y;
    a[2] = z;
    a[3] = 0.07 * m + 0.93 * a[3];

    // 7. and 8. Level from 0 to 1.
    double const v = std::fabs(a[3] * sensitivity(X));
    // A product up to 0.2 counts as no shake and 1.2 or more fills the scale; 0.7 gives a level of
    // 0.5.
    float const f = std::min(static_cast<float>(v), 1.2f) - 0.2f;
    float const level = f > 0 ? f : 0;
    if (!std::isfinite(level))
        return; // never made into a width

    // 9. and 10. The bar, touched only when its width changes.
    int const width = static_cast<int>(std::ceil((level - 0.01) * 156 / 10) * 10 + 44);
    // Widths move in steps of 10: level 0 gives 44, level 0.5 gives 8 steps and 124, level 1 gives
    // 204. Small changes in shake therefore often leave the bar untouched.
    if (width != m_lastStabilizerWidth) {
        if (m_stabilizerView)
            m_stabilizerView->setBounds({ double((200 - width) / 2), 0, double(width), 22 });
        int const shown = level > 0.5f ? 2 : level > 0.1f ? 1 : 0;
        for (int i = 0; i < 3; ++i)
            if (auto& marker = m_stabilizerCenterImageView[static_cast<std::size_t>(i)])
                marker->setHidden(i != shown);
        m_lastStabilizerWidth = width;
    }

    // 11. A waiting shot fires once the device has been steady while the bar was up a second.
    if (width <= 50 && m_waitForStabilizer && foundation::currentTime() - m_showStabilizerTime > 1.0) {
        // Of the possible widths only 44 passes the limit of 50, which takes a level of 0.01 or
        // less. The flag is cleared before shooting so that the next sample does not fire again.
        m_waitForStabilizer = false;
        if (!(m_burst && m_takePictureButtonDown))
            after(1.0, "hideStabilizer", &CamInterfaceView::hideStabilizer);
        if (m_hdr)
            X.startSpinnerWithText(foundation::localizedString("HDR_TakingPicture1", "HDR\nTaking picture 1/3"), true);
        shoot();
    }
}

// Adds the offset that belongs to the interface's orientation. Orientation 2 has no calibration
// step, so its angle passes through unchanged.
float CamInterfaceView::calibratedAngleFromAngle(float angle) const
{
    switch (theX().getOrientation()) {
    case 1:
        return angle + m_calibrationOffset;
    case 4:
        return angle + m_calibrationOffsetHorizontalLeft;
    case 3:
        return angle + m_calibrationOffsetHorizontalRight;
    default:
        return angle;
    }
}

void CamInterfaceView::rotateHorizon(int)
{
    auto& x = theX();
    if (x.getSetting("virtualHorizonVisible").boolValue()) {
        if (m_horizonImageView)
            m_horizonImageView->setHidden(false);
        if (m_horizonBgImageView)
            m_horizonBgImageView->setHidden(false);
    }
    // The turn comes off before the frames are set, so that 230 by 11 describes the flat views.
    // The next sample gives the line its angle back.
    if (m_horizonImageView)
        m_horizonImageView->setTransform(geometry::AffineTransform::identity());
    if (m_horizonBgImageView)
        m_horizonBgImageView->setTransform(geometry::AffineTransform::identity());

    // Halves of whole numbers truncate before they become coordinates.
    auto half = [](double value) { return double(static_cast<int>(value) / 2); };
    double const W = x.deviceW(), H = x.deviceH(), B = getBottomToolbarHeight();
    int const orientation = x.getOrientation();
    if (m_rotateInterface) {
        if (orientation == 1 || orientation == 2) {
            geometry::Rect const frame { half(W - 230), half(H - 11 - B), 230, 11 };
            if (m_horizonImageView)
                m_horizonImageView->setFrame(frame);
            if (m_horizonBgImageView)
                m_horizonBgImageView->setFrame(frame);
        } else {
            // In landscape H is the width and W the height. On a retina screen the half point lost
            // by truncation is added back: with W 320 and B 54, 255 becomes 127 and then 127.5.
            double const y = half(W - 11 - B) + (x.hasRetina() ? 0.5 : 0);
            if (m_horizonBgImageView)
                m_horizonBgImageView->setFrame({ half(H - 230), y, 230, 11 });
            // Unlike the plate, the line is placed in portrait coordinates, centred on the part of
            // W that the toolbar leaves free. With W 320 and B 54 its centre is at x 133 for
            // orientation 4 and 187 for orientation 3.
            if (m_horizonImageView) {
                if (orientation == 4)
                    m_horizonImageView->setFrame({ half(W - 230 - B), half(H - 11), 230, 11 });
                else if (orientation == 3)
                    m_horizonImageView->setFrame({ half(W + B - 230), half(H - 11), 230, 11 });
            }
        }
    } else {
        int const real = x.getDeviceOrientation();
        if ((real == 3 || real == 4) && m_horizonBgImageView)
            m_horizonBgImageView->setTransform(geometry::AffineTransform::makeRotation(M_PI / 2));
    }
}

// -- The calibration panel. --

void CamInterfaceView::showCalibrateButtonDelayed()
{
    // This runs for every accepted sample, so a countdown under way must be left alone; restarting
    // it each time would keep it from ever ending.
    if (m_calibrateTimer.isValid() || (m_calibrateButton && !m_calibrateButton->isHidden()))
        return;
    // Held weakly, so a pending timer neither keeps the view alive nor calls into one that is
    // gone.
    std::weak_ptr<ui::View> weak = weak_from_this();
    m_calibrateTimer = foundation::Timer::scheduled(kCalibrateButtonDelay, foundation::Repeats::No, [weak] {
        if (auto self = weak.lock())
            static_cast<CamInterfaceView*>(self.get())->showCalibrateButton();
    });
}

void CamInterfaceView::showCalibrateButton()
{
    m_calibrateTimer.invalidate();
    if (m_calibrateButton)
        m_calibrateButton->setHidden(false);
}

// Also cancels the countdown, so the pose has to be held for two seconds without a break before
// the button appears.
void CamInterfaceView::hideCalibrateButton()
{
    m_calibrateTimer.invalidate();
    if (m_calibrateButton)
        m_calibrateButton->setHidden(true);
}

void CamInterfaceView::calibrateAction()
{
    if (m_calibrateView)
        return;
    auto& x = theX();
    ui::View* host = nullptr;
    if (m_rotateInterface) {
        if (auto* root = x.getRootViewController())
            host = root->view().get();
    } else {
        host = appWindow();
    }
    double const W = x.deviceW(), H = x.deviceH();
    int const orientation = x.getOrientation();
    // Width and height swap when the interface itself is in landscape. With W 320 and H 480 the
    // panel's origin is (50, 130) in portrait and (130, 50) in landscape.
    bool const across = m_rotateInterface && orientation != 1 && orientation != 2;
    auto panel = ui::ImageView::create(across ? geometry::Rect { (H - 220) / 2, (W - 220) / 2, 220, 220 }
                                              : geometry::Rect { (W - 220) / 2, (H - 220) / 2, 220, 220 });
    panel->setImage(ui::ImageRef::named("SpinnerBg.png").stretchable(20, 20));
    panel->setAutoresizingMask(ui::Autoresizing::FlexibleMargins);
    panel->setUserInteractionEnabled(true);
    if (host) {
        host->addSubview(panel);
        host->bringSubviewToFront(panel.get());
    }

    m_calibrateLabel = ui::Label::create({ 15, 15, 190, 96 });
    m_calibrateLabel->setTextAlignment(graphics::TextAlignment::Center);
    m_calibrateLabel->setTextColor(graphics::Color::white());
    m_calibrateLabel->setBackgroundColor(graphics::Color::clear());
    m_calibrateLabel->setFont("TrebuchetMS-Bold", 14);
    m_calibrateLabel->setNumberOfLines(0);
    m_calibrateLabel->setAdjustsFontSizeToFitWidth(true);
    m_calibrateLabel->setMinimumFontSize(6);
    m_calibrateLabel->setText(foundation::localizedString("SettingsHorizonCalibrateInfo",
        "Turn your device to portrait orientation, and place it on flat, horizontal surface, then tap <Calibrate>"));
    panel->addSubview(m_calibrateLabel);

    auto calibrate = x.createTintedButton(foundation::localizedString("SettingsHorizonCalibrate", "Calibrate"), std::nullopt,
        graphics::Color::rgb(0.07, 0.35, 0.77, 1), this,
        { "calibrateOkAction", [this](ui::Control&, ui::Event const*) { calibrateOkAction(); } }, std::nullopt, 1,
        { 15, 112, 190, 44 }, panel.get());
    calibrate->titleLabel().setFont("TrebuchetMS-Bold", 16);
    calibrate->setHidden(true);
    auto reset = x.createTintedButton(foundation::localizedString("SettingsHorizonCalibrateReset", "Reset"), std::nullopt,
        graphics::Color::rgb(0.04, 0.17, 0.4, 1), this,
        { "calibrateResetAction", [this](ui::Control&, ui::Event const*) { calibrateResetAction(); } }, std::nullopt, 1,
        { 15, 161, 190, 44 }, panel.get());
    reset->titleLabel().setFont("TrebuchetMS-Bold", 16);

    m_calibrateButton = calibrate;
    m_calibrateView = panel;
    // Arms the capture in accelerometerDidAccelerate, which from here on decides when the hidden
    // button appears.
    m_saveHorizonCalibrationStep = 1;
}

void CamInterfaceView::calibrateOkAction()
{
    auto& x = theX();
    int const orientation = x.getOrientation();
    if (m_saveHorizonCalibrationStep == 1) {
        x.setSetting(double(m_calibrationOffset), "calibrationOffset");
    } else if (m_saveHorizonCalibrationStep == 2 || m_saveHorizonCalibrationStep == 3) {
        // The orientation at the moment of the tap, not the step, picks the setting that is
        // written.
        if (orientation == 4)
            x.setSetting(double(m_calibrationOffsetHorizontalLeft), "calibrationOffsetHorizontalLeft");
        if (orientation == 3)
            x.setSetting(double(m_calibrationOffsetHorizontalRight), "calibrationOffsetHorizontalRight");
    }
    ++m_saveHorizonCalibrationStep;
    if (m_saveHorizonCalibrationStep == 2) {
        if (m_calibrateLabel)
            m_calibrateLabel->setText(foundation::localizedString("SettingsHorizonCalibrateInfoLeft",
                "Now lay your iPhone on the RIGHT edge (Landscape orientation), then tap <Calibrate>"));
        // The button must go before the next pose: while it is visible showCalibrateButtonDelayed
        // returns at once, and no new wait would begin.
        hideCalibrateButton();
    } else if (m_saveHorizonCalibrationStep == 3) {
        if (m_calibrateLabel)
            m_calibrateLabel->setText(foundation::localizedString("SettingsHorizonCalibrateInfoRight",
                "Finally, lay your iPhone on the LEFT edge (Landscape orientation), then tap <Calibrate>"));
        hideCalibrateButton();
    } else {
        closeCalibrationPanel();
    }
}

void CamInterfaceView::calibrateResetAction()
{
    // Goes first because it sets the step to 0, after which no sample can capture over the zeros
    // written below.
    removeCalibrationPanel();
    m_calibrationOffset = 0;
    m_calibrationOffsetHorizontalLeft = 0;
    m_calibrationOffsetHorizontalRight = 0;
    auto& x = theX();
    x.setSetting(0.0, "calibrationOffset");
    x.setSetting(0.0, "calibrationOffsetHorizontalLeft");
    x.setSetting(0.0, "calibrationOffsetHorizontalRight");
}

void CamInterfaceView::closeCalibrationPanel()
{
    if (!m_calibrateView && m_saveHorizonCalibrationStep == 0)
        return;
    // Offsets confirmed in earlier steps are already in the settings, so they survive closing the
    // panel halfway.
    removeCalibrationPanel();
    auto& x = theX();
    m_calibrationOffset = x.getSetting("calibrationOffset").floatValue();
    m_calibrationOffsetHorizontalLeft = x.getSetting("calibrationOffsetHorizontalLeft").floatValue();
    m_calibrationOffsetHorizontalRight = x.getSetting("calibrationOffsetHorizontalRight").floatValue();
}

// Leaves the offsets alone; both callers set them afterwards. A timer left running here could
// reveal the button of the next panel too early.
void CamInterfaceView::removeCalibrationPanel()
{
    m_calibrateTimer.invalidate();
    if (m_calibrateView)
        m_calibrateView->removeFromSuperview();
    m_calibrateView.reset();
    m_calibrateLabel.reset();
    m_calibrateButton.reset();
    m_saveHorizonCalibrationStep = 0;
}

} // namespace camera::screen
