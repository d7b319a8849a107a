// The hardware shutters: a volume-button press and a loud sound each press and, 0.21 s later,
// release the shutter button, so the shutter path acts as for a finger on it.
#include "camera/screen/CamInterfaceView.h"

#include <cmath>

#include "core/X.h"
#include "platform/audio/AudioPlayer.h"
#include "platform/audio/LevelMeter.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/SystemVolume.h"

namespace camera::screen {

namespace {

core::X& theX() { return *core::X::shared(); }

constexpr double kReleaseDelay = 0.21;  // between the press and the release a trigger sends
constexpr double kPollInterval = 0.2;   // level polls
constexpr double kTriggerDelay = 0.01;  // from a loud poll to the trigger
constexpr double kTriggerSpacing = 3.0; // seconds between two sound triggers at least
constexpr float kQuietLevel = 0.1f;     // a poll below this arms the trigger
constexpr float kLowThreshold = 0.3f;   // "soundShutter" 1
constexpr float kHighThreshold = 0.8f;  // "soundShutter" 2

// Triggers are dropped in the background and while the gallery or the viewer is on screen.
bool elsewhere()
{
    auto& x = theX();
    return ui::Application::shared().applicationState() == ui::ApplicationState::Background || x.isStudioViewVisible()
        || x.isViewerViewVisible();
}

} // namespace

void CamInterfaceView::startVolumeObserver()
{
    foundation::NotificationCenter::defaultCenter().addObserver(this, ui::kSystemVolumeDidChangeNotification, nullptr,
        [this](foundation::Notification const& note) { volumeChanged(note.userInfo); });
}

void CamInterfaceView::volumeChanged(foundation::Value const& userInfo)
{
    if (elsewhere() || !m_shootingEnabled || !theX().getSetting("shutterButton").boolValue())
        return;
    auto const* reason = userInfo.get(ui::kVolumeChangeReasonNotificationParameter);
    if (!reason || !reason->isString() || reason->asString() != ui::kExplicitVolumeChange)
        return;
    if (m_takePictureButton)
        m_takePictureButton->sendActionsForControlEvents(ui::ControlEvent::TouchDown);
    after(kReleaseDelay, "volumeChangedSecondEvent", &CamInterfaceView::volumeChangedSecondEvent);
}

void CamInterfaceView::volumeChangedSecondEvent()
{
    if (m_takePictureButton)
        m_takePictureButton->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
}

void CamInterfaceView::levelMeterTriggerSecondEvent()
{
    if (m_takePictureButton)
        m_takePictureButton->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
}

void CamInterfaceView::startLevelMeter()
{
    if (!m_levelMeter)
        m_levelMeter = audio::LevelMeter::create();
    if (!m_levelMeter->isListening())
        m_levelMeter->start();
    if (!m_levelMeterTimer.isValid()) {
        std::weak_ptr<ui::View> weak = weak_from_this();
        m_levelMeterTimer = foundation::Timer::scheduled(kPollInterval, foundation::Repeats::Yes, [weak] {
            if (auto self = weak.lock())
                static_cast<CamInterfaceView*>(self.get())->levelMeterPoll();
        });
    }
    m_levelMeterArmed = false;
}

void CamInterfaceView::stopLevelMeter()
{
    if (m_levelMeter)
        m_levelMeter->stop();
    m_levelMeterTimer.invalidate();
}

bool CamInterfaceView::isLevelMeterListening() const { return m_levelMeter && m_levelMeter->isListening(); }

void CamInterfaceView::levelMeterPoll()
{
    if (!m_levelMeter)
        return;
    float const peak = m_levelMeter->peakPower();
    // A level the meter could not have measured is no sound: it neither fires nor arms.
    if (!std::isfinite(peak) || peak < 0 || peak > 1) {
        foundation::log("sound level refused: " + std::to_string(peak) + " is not a peak from 0 to 1");
        return;
    }
    int const choice = theX().getSetting("soundShutter").intValue();
    if (m_levelMeterArmed && ((choice == 1 && peak > kLowThreshold) || (choice == 2 && peak > kHighThreshold))) {
        after(kTriggerDelay, "levelMeterTrigger", &CamInterfaceView::levelMeterTrigger);
        return;
    }
    if (peak < kQuietLevel)
        m_levelMeterArmed = true;
}

void CamInterfaceView::levelMeterTrigger()
{
    if (elsewhere() || !m_shootingEnabled || theX().getSetting("soundShutter").intValue() == 0)
        return;
    double const now = foundation::currentTime();
    if (now - m_lastLevelTriggerTime < kTriggerSpacing)
        return;
    m_lastLevelTriggerTime = now;
    if (m_takePictureButton)
        m_takePictureButton->sendActionsForControlEvents(ui::ControlEvent::TouchDown);
    after(kReleaseDelay, "levelMeterTriggerSecondEvent", &CamInterfaceView::levelMeterTriggerSecondEvent);
}

void CamInterfaceView::startVolumeShutterSnd()
{
    if (m_volumeShutterPlayer)
        return;
    auto player = audio::AudioPlayer::create("Tick.aif");
    if (!player.has_value()) {
        // Nothing plays it; the player only keeps the audio route the volume buttons need.
        foundation::log("the volume shutter's player has no sound: " + player.error().message);
        return;
    }
    m_volumeShutterPlayer = std::move(player.value());
    m_volumeShutterPlayer->prepareToPlay();
}

void CamInterfaceView::releaseVolumeShutterSnd()
{
    if (m_volumeShutterPlayer)
        m_volumeShutterPlayer->stop();
    m_volumeShutterPlayer.reset();
}

void CamInterfaceView::stopVolumeShutterSnd()
{
    releaseVolumeShutterSnd();
    if (m_mpVolumeView) {
        m_mpVolumeView->removeFromSuperview();
        m_mpVolumeView.reset();
    }
}

} // namespace camera::screen
