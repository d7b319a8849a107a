// The simulated sensor: a deterministic synthetic scene with real dynamic range (a bright window
// with mullions, dark corners, fine texture, a moving light), or a user's picture, rendered per
// frame with the camera's exposure, white balance, focus, flash, torch and an optional seeded
// hand shake.
//
// The scene is prepared once per pixel size as linear light in 16 bits (4096 = diffuse white);
// a frame is one pass through per-channel tone tables built from the exposure and white balance,
// and a steady frame reuses the last one and redraws only the moving light.
#pragma once

#include <cstdint>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/capture/Device.h"
#include "platform/capture/SampleBuffer.h"
#include "platform/foundation/Result.h"

namespace capture {

// What one frame is rendered with.
struct SensorState {
    std::uint64_t frame = 0;       // tick number
    double time = 0;               // seconds, drives the moving light
    double gain = 1;               // exposure: linear multiplier
    double wb[3] = { 1, 1, 1 };    // white-balance gains for B, G, R
    double defocus = 0;            // 0 sharp to 1 fully blurred
    double fill = 0;               // torch or flash light added, in units of diffuse white
    double shakeX = 0, shakeY = 0; // hand-shake offset as a fraction of the width
    bool flashFired = false;
    bool fromSource = false;

    // EXIF facts of the exposure: seconds, ISO, f-number of the lens.
    double exposureTime() const;
    int iso() const;
};

class SimulatedSensor {
public:
    SimulatedSensor();
    ~SimulatedSensor();

    // The seed changes the texture noise and the shake; the same seed gives the same bytes.
    void setSeed(std::uint32_t);
    std::uint32_t seed() const;
    // Hand shake: per-frame shifts of up to `fraction` of the width (0: none).
    void setHandShake(double fraction);
    // Frames an adjustment lasts (the adjusting state is YES for that many frames).
    void setSettleFrames(int);
    int settleFrames() const;

    foundation::Result<void> setSource(std::string const& path);
    void clearSource();
    bool hasSource() const;

    // Advances the auto modes by one frame for the device's controls (main thread) and reports the
    // adjusting states to it. Returns the state to render this frame with.
    SensorState step(CaptureDevice&, double time);
    // The state of the last step (the next still uses it, with the flash when it fires).
    SensorState lastState() const;
    // Forgets the auto modes' progress (a new camera).
    void resetAutoModes();

    // Renders into the buffer at its size: `crop` ≥ 1 enlarges the middle, `mirror` flips left
    // and right. Any thread; the prepared scene for a size is shared.
    void render(SensorState const&, PixelBuffer&, double crop = 1, bool mirror = false);
    // A camera frame: when only the light moved since the last such frame, that frame is copied
    // and just the light redrawn. The buffer must not change after it is handed out.
    void render(SensorState const&, std::shared_ptr<PixelBuffer> const&);
    // Into plain BGRX rows (stills).
    void render(SensorState const&, std::uint8_t* bgrx, int width, int height, std::size_t bytesPerRow, double crop = 1,
        bool mirror = false);

    // Starts preparing the scene for a frame size on a helper thread, so the first frame of that
    // size finds it ready; a frame asking for it meanwhile waits for the helper. Nothing when it
    // is ready or under way.
    void prepare(int width, int height);

    // The metered mean of linear light in a window around a point of interest (x across the
    // landscape frame, y down), before the exposure.
    double meter(geometry::Point pointOfInterest, double time);

private:
    struct Scene;
    struct Tables;
    std::shared_ptr<Scene const> scene(int width, int height);
    std::shared_ptr<Scene const> build(int width, int height);
    void renderInto(SensorState const&, std::uint8_t*, int width, int height, std::size_t bytesPerRow, double crop, bool mirror,
        std::shared_ptr<PixelBuffer> const* frame);
    void targetsFor(CaptureDevice::Controls const&, double time, double& gain, double wb[3]);

    mutable std::mutex m_mutex; // guards everything below
    std::uint32_t m_seed = 1;
    double m_shake = 0;
    int m_settle = 5;
    std::shared_ptr<std::vector<std::uint8_t> const> m_sourcePixels; // BGRX of the user's picture
    int m_sourceWidth = 0, m_sourceHeight = 0;
    std::uint64_t m_sourceGeneration = 0;
    std::map<std::pair<int, int>, std::shared_ptr<Scene const>> m_scenes;
    std::map<std::pair<int, int>, std::shared_future<void>> m_preparing; // sizes a helper is building
    std::vector<std::thread> m_helpers;                                  // joined by the destructor

    // Auto-mode progress.
    struct Ramp {
        double from = 1, to = 1;
        int left = 0;
        double value() const;
    };
    bool m_started = false;
    std::uint64_t m_frame = 0;
    int m_focusGeneration = -1, m_exposureGeneration = -1, m_wbGeneration = -1;
    int m_focusLeft = 0;
    Ramp m_gain;
    Ramp m_wb[3];
    SensorState m_last;

    // The last camera frame and what it was made with, for steady frames.
    struct Cache;
    std::shared_ptr<Cache> m_cache;
};

} // namespace capture
