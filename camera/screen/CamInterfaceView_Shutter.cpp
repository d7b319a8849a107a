// The shutter path: press and release, the shot order, the shooting gate, the self-timer, the
// stabilizer bar and the shutter sounds. Every delay runs on the main loop's clock.
#include "camera/screen/CamInterfaceView.h"

#include "camera/engine/CamViewController.h"
#include "core/X.h"
#include "kit/MoxaSound.h"
#include "platform/foundation/LocalizedStrings.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ViewAnimation.h"

namespace camera::screen {

namespace {

// Turns presses of the shutter into shots, at once or after a countdown or a wait for a steady
// hand. A press cancels something pending or starts a burst; the release starts an ordinary shot,
// a countdown or a slow exposure. The paths that fire meet in shoot(), with m_shootingEnabled as
// the gate that is closed before a shot and reopened by enableShooting(). The cancel flag
// m_stopTimer and the held-button flag link press, release and countdown. The stabilizer bar and
// shutter sounds are handled here too.
core::X& theX() { return *core::X::shared(); }

// The next of the eight shutter sounds, for the process.
std::atomic<unsigned> g_shutterSoundIndex { 0 };

// The countdown's lengths by "timerSeconds"; a value outside the table keeps the last length.
constexpr int kTimerLengths[] = { 2, 5, 10, 20 };
// Used only when the stored choice is out of range and no positive length was set before.
constexpr int kDefaultTimerLength = 2;

} // namespace

// -- Press and release. --

void CamInterfaceView::takePictureActionDown()
{
    auto* controller = m_camViewController;
    // This return leaves the button flag unset, so a press during HDR processing can't start a
    // held burst.
    if (m_hdr && controller && controller->isProcessingRunning()) {
        showProcessingAlert();
        return;
    }
    if (isSettingsPopoverVisible())
        hideSettingsPopover();
    if (m_camModesPopoverImageView && !m_camModesPopoverImageView->isHidden())
        hideChangeModePopover();
    // Set before the branches, because enableShooting2() reads it to decide whether a burst goes
    // on.
    m_takePictureButtonDown = true;
    if (m_video)
        return;
    if (!m_burst) {
        // Outside burst, a press while a shot waits for the stabilizer cancels that shot.
        if (m_waitForStabilizer) {
            m_waitForStabilizer = false;
            if (isStabilizerVisible())
                hideStabilizer();
            enableShooting();
            // The gate may be open again by the time the finger lifts. The flag makes
            // takePictureAction() skip the shot for this same press.
            m_stopTimer = true;
            theX().stopSpinner();
            return;
        }
        if (m_timer && isTimerRunning()) {
            // Only the flag and the views change here. The delayed flyAwayTimerSecond() sees the
            // flag, ends the count and reopens the gate.
            m_stopTimer = true;
            for (auto& view : m_timerViews) {
                if (view)
                    view->setHidden(true);
            }
            m_waitForStabilizer = false;
            if (isStabilizerVisible())
                hideStabilizer();
            return;
        }
    } else if (m_shootingEnabled) {
        // Burst shoots on the press and not on the release. The gate closes first, so a second
        // press can't start another shot.
        disableShooting();
        if (m_stabilizer) {
            if (!isStabilizerVisible())
                showStabilizer();
            // The shot is now pending and shoot() is not called here; releasing the button clears
            // the flag again.
            m_waitForStabilizer = true;
        } else {
            if (isStabilizerVisible())
                after(1.0, "hideStabilizer", &CamInterfaceView::hideStabilizer);
            shoot();
        }
        return;
    }
    // A new press forgets an earlier cancel, unless a countdown is still on screen.
    if (!isTimerRunning())
        m_stopTimer = false;
}

void CamInterfaceView::takePictureAction()
{
    // Cleared first, so enableShooting2() doesn't take another burst shot after the release.
    m_takePictureButtonDown = false;
    auto* controller = m_camViewController;
    if (m_slowShutter) {
        if (controller && controller->slowShutterCapturing()) {
            // With a slow exposure running, the release ends it, but only if the gate has been
            // reopened since the start; otherwise it is ignored.
            if (m_shootingEnabled) {
                // The scheduled stop is dropped before stopping by hand, so it doesn't fire later
                // into another exposure.
                m_stopSlowShutterTimer.invalidate();
                stopSlowShutter();
            }
            return;
        }
        if (m_shootingEnabled && !m_stopTimer) {
            if (m_timer)
                startCountdown();
            else
                takePicture();
        }
        return;
    }
    // Burst is left out because its shot was already started on the press, and a press that
    // cancelled something has set m_stopTimer.
    if (m_shootingEnabled && !m_burst && !m_stopTimer) {
        if (m_timer)
            startCountdown();
        else
            takePicture();
        return;
    }
    // Reached when no new shot could start. In a manual HDR series at step 1 or 2, the release
    // gives the series up: the step returns to 0 and the gate reopens.
    if (controller && (controller->hdrStep() == 1 || controller->hdrStep() == 2)
        && theX().getSetting("HDRAutoManual").intValue() == 1) {
        controller->setHdrStep(0);
        enableShooting();
        theX().stopSpinner();
        updateButtonVisibility();
        return;
    }
    // Letting go ends a burst that is still waiting for the stabilizer, and takes the bar away.
    if (m_burst && !m_video && isStabilizerVisible()) {
        if (m_waitForStabilizer)
            enableShooting();
        m_waitForStabilizer = false;
        hideStabilizer();
    }
}

// The bar appears already during the count, so the camera can be steadied before the shot. The
// gate stays closed until the count is cancelled or the shot is over.
void CamInterfaceView::startCountdown()
{
    if (m_stabilizer && !isStabilizerVisible())
        showStabilizer();
    disableShooting();
    startTimer();
}

// -- The shot. --

void CamInterfaceView::takePicture()
{
    auto* controller = m_camViewController;
    if (m_hdr && controller && controller->isProcessingRunning())
        return;
    disableShooting();
    if (m_hdr) {
        startHDRSeries();
        // A manual series ends here and its shots come from elsewhere; value 0 goes on to take the
        // first one now.
        if (theX().getSetting("HDRAutoManual").intValue() != 0)
            return;
    }
    // With the stabilizer on, the method only marks the shot as pending and leaves the gate
    // closed.
    if (m_stabilizer) {
        if (!isStabilizerVisible())
            showStabilizer();
        m_waitForStabilizer = true;
        return;
    }
    // A bar left over from before the stabilizer was switched off goes away a second later.
    if (isStabilizerVisible())
        after(1.0, "hideStabilizer", &CamInterfaceView::hideStabilizer);
    shoot();
}

void CamInterfaceView::shoot()
{
    auto& x = theX();
    auto* controller = m_camViewController;
    if (m_hdr && controller) {
        int const step = controller->hdrStep();
        // Even steps move to the next odd one: 0 to 1, 2 to 3, 4 to 5. An odd step stays, so
        // calling again before it is completed doesn't skip ahead.
        if (step == 0 || step == 2 || step == 4)
            controller->setHdrStep(step + 1);
    }
    if (x.getSetting("flare").boolValue() && !m_slowShutter && controller)
        controller->takePictureFlare();
    // Starts the 0.1 second minimum that enableShooting() measures.
    updateLastShootTime();
    // The controller must know about HDR before the capture below starts.
    if (controller)
        controller->setHdr(m_hdr);
    if (m_slowShutter) {
        x.playBeepSound();
        if (controller)
            controller->startSlowShutter();
        disableShooting();
    } else if (controller) {
        // The fast path needs a still burst, a positive frame rate and practically no zoom. The
        // 1.01 leaves room for float error around 1; at a zoom of 1.5 the ordinary takePicture()
        // is used.
        if (m_burst && !m_video && x.getBurstFPS() > 0 && x.isRapidBurst() && controller->zoom() <= 1.01f)
            controller->takeBurstPicture();
        else
            controller->takePicture();
    }
    // Makes the camera's folder the current one at each shot, copying number and name together so
    // that they match.
    x.setSetting(x.getSetting("currentCamFolder").intValue(), "currentFolder");
    x.setSetting(x.getSetting("currentCamFolderName"), "currentFolderName");
}

// -- The gate. --

void CamInterfaceView::disableShooting()
{
    m_shootingEnabled = false;
    updateTakePictureImages();
}

void CamInterfaceView::enableShooting()
{
    // A reopening is already scheduled, and a second one could start two burst shots.
    if (m_waitingForEnableShooting)
        return;
    double const passed = foundation::currentTime() - m_lastShootTime.load();
    if (passed < 0.1) {
        m_waitingForEnableShooting = true;
        // Reopens 0.11 seconds after the last shot. If 0.04 have passed, the delay is 0.07.
        after(0.11 - passed, "enableShooting2", &CamInterfaceView::enableShooting2);
        return;
    }
    enableShooting2();
}

void CamInterfaceView::enableShooting2()
{
    // Cleared before anything else; left set, it would make every later enableShooting() return at
    // once.
    m_waitingForEnableShooting = false;
    // In a held burst the gate is not opened at all: takePicture() goes straight on and closes it
    // again.
    if (m_burst && !m_video && m_takePictureButtonDown) {
        takePicture(); // the held burst's next shot
        return;
    }
    m_shootingEnabled = true;
    updateTakePictureImages();
}

void CamInterfaceView::updateLastShootTime() { m_lastShootTime = foundation::currentTime(); }

// The button's enabled state is separate from m_shootingEnabled; popovers use the former and shots
// the latter.
void CamInterfaceView::enableTakePictureButton()
{
    if (m_takePictureButton)
        m_takePictureButton->setEnabled(true);
    updateTakePictureImages();
}

void CamInterfaceView::disableTakePictureButton()
{
    if (m_takePictureButton)
        m_takePictureButton->setEnabled(false);
    updateTakePictureImages();
}

// -- The countdown. --

void CamInterfaceView::startTimer()
{
    int const choice = theX().getSetting("timerSeconds").intValue();
    // Choice 2 gives 10 seconds. The bounds must follow the table's size, since they guard its
    // index.
    if (choice >= 0 && choice <= 3)
        m_timerSeconds = kTimerLengths[choice];
    else if (m_timerSeconds <= 0)
        m_timerSeconds = kDefaultTimerLength; // no earlier length to keep
    m_currentTimerSecond = m_timerSeconds;
    m_currentTimerView = 0;
    prepareTimerView(0, m_currentTimerSecond);
    fireTimerView();
    // The first tone comes as the number finishes its 0.2 second fade-in.
    foundation::RunLoop::main().performAfterDelay(0.2, [] { theX().playTimer1Sound(); },
        { this, "playTimer1Sound", std::nullopt });
}

// Readies one of the two number views: unhidden but transparent, for fireTimerView() to fade in.
// The label is used unchecked, because createTimer() makes it together with its view.
void CamInterfaceView::prepareTimerView(int index, int number)
{
    auto& view = m_timerViews[static_cast<std::size_t>(index)];
    if (!view)
        return;
    view->setHidden(false);
    m_timerLabels[static_cast<std::size_t>(index)]->setText(std::to_string(number));
    // The last use left the view scaled by 5, so its size has to be reset.
    view->setTransform(geometry::AffineTransform::identity());
    view->setAlpha(0);
}

// Fades in the current number. The chain then runs through timerSecondDidAppear() and
// flyAwayTimerSecond() back to here, taking 0.2 + 0.5 + 0.3 = 1 second per number.
void CamInterfaceView::fireTimerView()
{
    auto& view = m_timerViews[static_cast<std::size_t>(m_currentTimerView)];
    if (!view)
        return;
    std::weak_ptr<ui::View> weak = weak_from_this();
    ui::ViewAnimation::beginAnimations("secc" + std::to_string(m_currentTimerSecond));
    ui::ViewAnimation::setAnimationDuration(0.2);
    ui::ViewAnimation::setAnimationCurve(ui::AnimationCurve::EaseIn);
    // The delegate is weak, so a countdown doesn't keep a closed screen alive.
    ui::ViewAnimation::setAnimationDelegate(weak, [weak](std::string const& id, bool finished, void* context) {
        if (auto self = weak.lock())
            static_cast<CamInterfaceView*>(self.get())->timerSecondDidAppear(id, finished, context);
    });
    view->setAlpha(1);
    ui::ViewAnimation::commitAnimations();
}

void CamInterfaceView::timerSecondDidAppear(std::string const&, bool, void*)
{
    after(0.5, "flyAwayTimerSecond", &CamInterfaceView::flyAwayTimerSecond);
}

void CamInterfaceView::flyAwayTimerSecond()
{
    auto& x = theX();
    // 1. Tones.
    auto toneLater = [this] {
        foundation::RunLoop::main().performAfterDelay(0.5, [] { theX().playTimer1Sound(); },
            { this, "playTimer1Sound", std::nullopt });
    };
    // The 2-second count sounds a tone at each number, with a second one half a second later at 2.
    // Longer counts play two tones down to 3, the other sound at 2, and nothing at 1.
    if (m_timerSeconds < 4) {
        x.playTimer1Sound();
        if (m_currentTimerSecond >= 2)
            toneLater();
    } else if (m_currentTimerSecond == 2) {
        x.playTimer2Sound();
    } else if (m_currentTimerSecond >= 3) {
        x.playTimer1Sound();
        toneLater();
    }

    // 2. The number flies away.
    if (auto& view = m_timerViews[static_cast<std::size_t>(m_currentTimerView)]) {
        ui::ViewAnimation::beginAnimations("sec" + std::to_string(m_currentTimerSecond));
        ui::ViewAnimation::setAnimationDuration(0.5);
        ui::ViewAnimation::setAnimationCurve(ui::AnimationCurve::EaseIn);
        view->setTransform(geometry::AffineTransform::makeScale(5, 5));
        // Grows and fades over half a second, while the code below already prepares the next
        // number.
        view->setAlpha(0);
        ui::ViewAnimation::commitAnimations();
    }

    // 3. A press cancelled the count.
    if (m_stopTimer) {
        for (auto& view : m_timerViews) {
            if (view)
                view->setHidden(true);
        }
        // Undoes the disableShooting() from startCountdown(), as no shot will follow.
        enableShooting();
        // While the cancelling press is still held the flag stays, so its release doesn't start a
        // new count. The next press clears it.
        if (!m_takePictureButtonDown)
            m_stopTimer = false;
        return;
    }

    // 4. The next number, or the shot. A count that reached 0 (or passed it) ends here.
    --m_currentTimerSecond;
    // Switches between views 0 and 1, because the old number is still flying away when the next
    // one is set up.
    m_currentTimerView = 1 - m_currentTimerView;
    if (m_currentTimerSecond <= 0) {
        after(0.5, "hideTimerViews", &CamInterfaceView::hideTimerViews);
        // The half second lets the last number finish. A count of 2 therefore shoots about 2.2
        // seconds after its start: 1 second for "2", then 0.2 + 0.5 + 0.5 for "1".
        after(0.5, "takePicture", &CamInterfaceView::takePicture);
        return;
    }
    prepareTimerView(m_currentTimerView, m_currentTimerSecond);
    after(0.3, "fireTimerView", &CamInterfaceView::fireTimerView);
}

void CamInterfaceView::hideTimerViews()
{
    for (auto& view : m_timerViews) {
        if (view)
            view->setHidden(true);
    }
}

// Goes by the hidden flags alone. prepareTimerView() unhides before the fade, so the count is
// running from its first moment, and hiding both views ends it for this test.
bool CamInterfaceView::isTimerRunning() const
{
    for (auto const& view : m_timerViews) {
        if (view && !view->isHidden())
            return true;
    }
    return false;
}

void CamInterfaceView::createTimer()
{
    double const w = frame().size.width, h = frame().size.height;
    for (std::size_t i = 0; i < 2; ++i) {
        // Both views share one centred frame: 320 by 480 gives the origin (120, 210). Truncating
        // keeps the text on whole points.
        auto view = ui::View::create({ std::trunc((w - 80) / 2), std::trunc((h - 60) / 2), 80, 60 });
        view->setAutoresizingMask(ui::Autoresizing::FlexibleMargins);
        view->setHidden(true);
        view->setBackgroundColor(graphics::Color::clear());
        view->setOpaque(false);
        auto label = ui::Label::create({ 0, 0, 80, 60 });
        label->setTextAlignment(graphics::TextAlignment::Center);
        label->setFont("Arial-BoldMT", 60);
        label->setTextColor(graphics::Color::white());
        label->setShadowColor(graphics::Color::black());
        label->setShadowOffset({ 1, 2 });
        label->setBackgroundColor(graphics::Color::clear());
        view->addSubview(label);
        addSubview(view);
        m_timerViews[i] = std::move(view);
        m_timerLabels[i] = std::move(label);
    }
}

// -- The stabilizer bar. --

void CamInterfaceView::createStabilizer()
{
    double const w = frame().size.width, h = frame().size.height;
    // Centred, with its top 30 points above the toolbar; being 22 high, it leaves a gap of 8.
    m_stabilizerView = ui::View::create({ std::trunc((w - 200) / 2), h - getBottomToolbarHeight() - 30, 200, 22 });
    m_stabilizerView->setAutoresizingMask(
        ui::Autoresizing::FlexibleLeftMargin | ui::Autoresizing::FlexibleRightMargin | ui::Autoresizing::FlexibleTopMargin);
    m_stabilizerView->setHidden(true);
    m_stabilizerView->setBackgroundColor(graphics::Color::clear());
    m_stabilizerView->setOpaque(false);
    // Cuts off a marker that is moved past the end of the scale.
    m_stabilizerView->setClipsToBounds(true);
    m_viewToAddSubview->addSubview(m_stabilizerView);
    m_stabilizerScaleImageView = ui::ImageView::create({ 0, 0, 200, 22 });
    m_stabilizerScaleImageView->setImage(ui::ImageRef::named("CamStabilizerScale.png"));
    m_stabilizerView->addSubview(m_stabilizerScaleImageView);
    for (std::size_t i = 0; i < 3; ++i) {
        // The x of 84 centres a marker 32 wide on the scale of 200: (200 - 32) / 2.
        auto marker = ui::ImageView::create({ 84, 0, 32, 22 });
        marker->setImage(ui::ImageRef::named("CamStabilizer" + std::to_string(i) + ".png"));
        marker->setHidden(true);
        m_stabilizerView->addSubview(marker);
        m_stabilizerCenterImageView[i] = std::move(marker);
    }
    ui::Accelerometer::shared().setUpdateInterval(0.04);
    // Comes last, so that the bar and its markers exist when readings begin. An interval of 0.04
    // seconds means about 25 a second.
    becomeAccelerometerDelegate();
}

void CamInterfaceView::showStabilizer()
{
    if (!m_stabilizerView)
        return;
    m_stabilizerView->setHidden(false);
    // Keeps the time at which the bar appeared; calling again while it is visible restarts that
    // time.
    m_showStabilizerTime = foundation::currentTime();
}

void CamInterfaceView::hideStabilizer()
{
    if (m_stabilizerView)
        m_stabilizerView->setHidden(true);
}

bool CamInterfaceView::isStabilizerVisible() const { return m_stabilizerView && !m_stabilizerView->isHidden(); }

// -- The full-screen shutter and the sounds. --

void CamInterfaceView::bigButtonActionDown() { takePictureActionDown(); }

void CamInterfaceView::bigButtonAction()
{
    // Only the release differs in video. The press handler is shared, and returns early there
    // after closing popovers and setting the button flag.
    if (m_video)
        recordVideoAction();
    else
        takePictureAction();
}

// Plays whatever the "sounds" setting says: a shutter is always heard. From the capture queue it
// is handed to main, where the sounds were made.
void CamInterfaceView::playShutterSound()
{
    if (!foundation::isMainThread()) {
        std::weak_ptr<ui::View> weak = weak_from_this();
        // Does not wait, so the capture queue isn't held up by the main thread.
        foundation::performOnMainThread(
            [weak] {
                if (auto self = weak.lock())
                    static_cast<CamInterfaceView*>(self.get())->playShutterSound();
            },
            foundation::Wait::No);
        return;
    }
    // Cycles through slots 0 to 7, so quick shots use different sounds in turn. The unsigned
    // counter may wrap, since its range is a multiple of 8. An empty slot is silent but still uses
    // up its turn.
    unsigned const index = g_shutterSoundIndex.fetch_add(1) % 8;
    if (auto const& sound = m_shutterSound[index])
        sound->play();
}

void CamInterfaceView::exposureDidChange() { }

void CamInterfaceView::focusDidChange() { }

} // namespace camera::screen
