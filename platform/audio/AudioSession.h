// AudioSession: the process's audio claim, state only: a category and an active flag. The
// sound-effect player and the microphone meter read it; nothing here touches a device.
#pragma once

namespace audio {

enum class AudioCategory { SoloAmbient, Playback, PlayAndRecord };

class AudioSession {
public:
    static AudioSession& shared();

    AudioCategory category() const { return m_category; }
    void setCategory(AudioCategory category) { m_category = category; }
    bool isActive() const { return m_active; }
    void setActive(bool active) { m_active = active; }

private:
    AudioCategory m_category = AudioCategory::SoloAmbient;
    bool m_active = false;
};

} // namespace audio
