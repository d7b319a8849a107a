// Writes a QuickTime movie with FFmpeg: H.264 through libx264 when libavcodec has it, else MPEG-4
// Part 2; 16-bit PCM audio; the orientation as the video stream's display matrix. Frames are BGRA
// pixel buffers of one size. Not thread-safe: one thread feeds one encoder.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/capture/SampleBuffer.h"
#include "platform/foundation/Result.h"

namespace capture {

struct MovieSettings {
    int width = 0, height = 0;
    int frameRate = 30;          // frames per second: the time base of the video
    int rotation = 0;            // clockwise degrees a player turns the picture: 0, 90, 180, 270
    bool mirror = false;         // flip each frame left and right
    int audioSampleRate = 44100; // 0: no audio track
};

class MovieEncoder {
public:
    static foundation::Result<std::unique_ptr<MovieEncoder>> create(std::string const& path, MovieSettings const&);
    ~MovieEncoder();

    // Name of the video encoder in use ("libx264" or "mpeg4").
    std::string const& videoCodecName() const { return m_codecName; }

    // Frame `index` shows from index / frameRate s; audio follows the video time.
    foundation::Result<void> addFrame(PixelBuffer const&, std::int64_t index);
    // Flushes and writes the trailer; the file is complete only when this succeeds.
    foundation::Result<void> finish();

private:
    struct State;
    MovieEncoder() = default;
    std::unique_ptr<State> m_state;
    std::string m_codecName;
};

} // namespace capture
