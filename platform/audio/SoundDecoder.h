// Decoding of the bundle's short sounds to 16-bit PCM: AIFF (big-endian, as the app's ".aif"
// files are) and RIFF WAVE, 8 or 16 bits, mono or stereo, uncompressed.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/foundation/Result.h"

namespace audio {

struct PcmSound {
    int channels = 0;                  // 1 or 2
    int sampleRate = 0;                // frames per second
    std::vector<std::int16_t> samples; // interleaved
    double duration() const { return sampleRate ? double(samples.size()) / channels / sampleRate : 0; }
};

// `name` only labels the messages.
foundation::Result<PcmSound> decodeSound(std::span<std::uint8_t const> bytes, std::string const& name);
foundation::Result<PcmSound> decodeSoundFile(std::string const& path);

} // namespace audio
