// ImageGenerator: one still picture of a movie, made on a thread of its own, as the poster of a
// recorded video. The frame is the movie's first (the only time this form answers), turned by the
// track's preferred transform when asked and shrunk to fit the maximum size.
//
// Idle --generateImageAsynchronously()--> Working --frame made or failed--> Done
// Working: the generator's thread decodes; the completion runs there, exactly once, never before
// the call has returned. The destructor waits for a request still working.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/Result.h"
#include "platform/geometry/Geometry.h"

namespace graphics {
class Image;
}

namespace media {

class ImageGenerator {
public:
    // The picture (straight RGBA, upright when the transform is applied), or the error.
    using Completion = std::function<void(foundation::Result<std::shared_ptr<graphics::Image>>)>;

    explicit ImageGenerator(std::string moviePath);
    ~ImageGenerator();
    ImageGenerator(ImageGenerator const&) = delete;
    ImageGenerator& operator=(ImageGenerator const&) = delete;

    void setAppliesPreferredTrackTransform(bool applies) { m_appliesTransform = applies; }
    // Zero sides leave that side unbounded.
    void setMaximumSize(geometry::Size size) { m_maximumSize = size; }

    // Asks for the frame at `seconds`; only time 0 has a frame here, a later time fails. A second
    // request first waits for the one still working.
    void generateImageAsynchronously(double seconds, Completion);

    // The same work on the calling thread.
    foundation::Result<std::shared_ptr<graphics::Image>> copyImageAtTime(double seconds) const;

private:
    std::string m_path;
    bool m_appliesTransform = false;
    geometry::Size m_maximumSize;
    std::mutex m_mutex; // guards m_worker
    std::thread m_worker;
};

// The stored RGBA pixels turned clockwise by `rotation` degrees (0, 90, 180, 270), then shrunk
// by whole-pixel averaging so both sides fit `maximum` (a zero side is unbounded).
std::shared_ptr<graphics::Image> uprightFrame(int width, int height, std::vector<std::uint8_t> const& rgba, int rotation,
    geometry::Size maximum);

} // namespace media
