// Slow-shutter accumulation on the GL view: every camera frame of the exposure blended into the
// first off-screen buffer (Auto a running average, Sum a weighted sum, Light trail a blend kept
// at its per-channel maximum), the growing picture shown on screen, and at the end the result,
// the first and the last frame read back as portrait RGBA rows.
//
// Built (buffers made) --start--> prepared --setCapturing(true)--> accumulating --stop-->
// the next frame is the last: read back, capturing off --destroy--> nothing accepted any more.
// GL work and the buffers belong to main; handOver is the camera queue's side and waits for main.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "camera/engine/EAGLView.h"
#include "platform/geometry/Geometry.h"

namespace capture {
class PixelBuffer;
}

namespace camera::engine {

// "SlowShutterTime": the accumulation time in seconds; "SlowShutterExp": the exposure factor.
float slowShutterTime(int setting);
float slowShutterExposureFactor(int setting);
// The running average's weight of a new frame: 1 / (time x fps), within [0.04, 1].
float slowShutterWeight(float time, float fps);
// Light trail's blend weight: the exposure factor within [0.0625, 1].
float lightTrailAlpha(float exposureFactor);

// updatePreviewFrame: the GL view's frame in points and the sizes it sets.
struct PreviewFrameInput {
    geometry::Size auxSize;
    double deviceW = 0, deviceH = 0;
    double toolbar = 0; // the bottom toolbar's height for the orientation
    bool rotatesInterface = false;
    int orientation = 1;
    bool panscan = false;
};
struct PreviewFrame {
    geometry::Rect frame;
    int fboWidth = 0, fboHeight = 0, glWidth = 0, glHeight = 0;
};
PreviewFrame previewFrameFor(PreviewFrameInput const&);

// The first or last frame turned upright on the processor: landscape rows of fboHeight BGRA
// pixels (fboWidth rows) into portrait rows of fboWidth RGBA pixels; the back camera turned a
// quarter clockwise, the front camera also mirrored. The fourth byte is kept.
void turnFrameUpright(std::uint8_t const* landscape, std::uint8_t* portrait, int fboWidth, int fboHeight, bool backCamera);

enum class SlowShutterMode { Auto = 0, Sum = 1, LightTrail = 2 };

class SlowShutterAccumulator : public std::enable_shared_from_this<SlowShutterAccumulator> {
public:
    // On the slow-shutter view (type 1); its off-screen size is the accumulation's. Makes the
    // camera texture and the three buffers of texWidth x texHeight x 4 bytes.
    static std::shared_ptr<SlowShutterAccumulator> create(std::shared_ptr<EAGLView> view);
    ~SlowShutterAccumulator();

    // startSlowShutter's GL part: the mode's parameters kept, count 0, the buffers and the
    // screen cleared. Main.
    void start(int mode, float weight, float exposureFactor, bool backCamera);
    void setCapturing(bool capturing) { m_capturing = capturing; }
    bool capturing() const { return m_capturing.load(); }
    // The next frame is the last.
    void stop() { m_stop = true; }
    // Ends everything: capturing off, the view and texture let go, the buffers freed. A frame
    // handed over afterwards does nothing. Main; never waits for the camera queue.
    void destroy();
    bool destroyed() const { return m_destroyed.load(); }

    // The camera queue's hand-over: ignored unless capturing; else the mode's update runs on
    // main and the queue waits for it.
    void handOver(std::shared_ptr<capture::PixelBuffer> const& frame);
    // One frame on main (the update of the mode). False when it was not taken: not capturing,
    // destroyed, or a frame of another size than the texture (logged).
    bool update(capture::PixelBuffer& frame);
    // Called on main after the last frame's read-back (stopSlowShutter2's place to tell the screen).
    void setOnFinished(std::function<void()> done) { m_onFinished = std::move(done); }

    int frameCount() const { return m_frameCount.load(); }
    float weight() const { return m_weight; }
    int width() const { return m_width; }   // FBO_WIDTH, portrait
    int height() const { return m_height; } // FBO_HEIGHT
    // The read-back pictures' rows (width x 4 bytes, no gaps); empty once destroyed.
    std::vector<std::uint8_t> const& finalBytes() const { return m_finalBytes; }
    std::vector<std::uint8_t> const& firstFrameBytes() const { return m_firstFrameBytes; }
    std::vector<std::uint8_t> const& lastFrameBytes() const { return m_lastFrameBytes; }
    // stopSlowShutter2: the result and the turned first and last frames. Main.
    void readBack();
    // The buffers hold a read-back exposure: from readBack until the next start or destroy.
    bool hasResult() const { return m_hasResult; }

private:
    explicit SlowShutterAccumulator(std::shared_ptr<EAGLView> view);
    void copyFrame(capture::PixelBuffer const&, std::vector<std::uint8_t>& into);
    void drawCamera();
    void showAccumulation(GLuint texture);

    std::shared_ptr<EAGLView> m_view;
    GLuint m_videoFrameTexture = 0;
    int m_width = 0, m_height = 0;
    std::vector<std::uint8_t> m_firstFrameBytes, m_lastFrameBytes, m_finalBytes;
    std::atomic<int> m_frameCount { 0 };
    SlowShutterMode m_mode = SlowShutterMode::Auto;
    float m_weight = 1, m_exposure = 1;
    bool m_backCamera = true;
    bool m_stop = false;
    bool m_hasResult = false;
    std::atomic<bool> m_capturing { false }, m_destroyed { false };
    std::function<void()> m_onFinished;
};

// The controller's accumulation ended and its buffers freed (leaving slow shutter, or the view
// destroyed).
void endSlowShutterAccumulation();

} // namespace camera::engine
