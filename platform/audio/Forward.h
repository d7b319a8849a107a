// Forward declarations of the audio types, for headers that need only a pointer or reference.
#pragma once

namespace audio {
class AudioPlayer;
class AudioSession;
class LevelMeter;
class SoundEffectPlayer;
struct PcmSound;
struct PlayedSound;
} // namespace audio
