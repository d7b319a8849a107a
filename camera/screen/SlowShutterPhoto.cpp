/*
 * Looks up the exposure time, blends one frame into the result's pixels in place and turns the
 * finished picture, each as a function without shared state.
 */
#include "camera/screen/SlowShutterPhoto.h"

#include <algorithm>

namespace camera::screen {

double slowShutterExposureTime(int setting)
{
    static constexpr double times[] = { 0.3, 0.5, 1, 2, 4, 8 };
    return setting >= 0 && setting < 6 ? times[setting] : 100.0;
}

// An alpha of 0.5 gives 127.99, hence 127.
int slowShutterBlendWeight(double alpha) { return std::clamp(int(alpha * 255 + 0.49), 0, 255); }

void blendSlowShutterResult(std::uint8_t* result, std::uint8_t const* first, std::uint8_t const* last, int width, int height,
    double firstAlpha, double lastAlpha)
{
    if (!result || width <= 0 || height <= 0)
        return;
    int k = slowShutterBlendWeight(firstAlpha);
    std::uint8_t const* frame = first;
    // The weight alone decides: the last frame is tried only when the first one's weight is 0, not
    // when its pointer is null.
    if (k < 1) {
        k = slowShutterBlendWeight(lastAlpha);
        frame = last;
    }
    if (k < 1 || !frame)
        return;
    std::size_t const pixels = std::size_t(width) * std::size_t(height);
    for (std::size_t i = 0; i < pixels; ++i) {
        std::uint8_t* r = result + i * 4;
        std::uint8_t const* f = frame + i * 4;
        // The weights add up to 255, so the quotient stays within a byte.
        for (int c = 0; c < 3; ++c)
            r[c] = std::uint8_t((r[c] * (255 - k) + f[c] * k) / 255);
    }
}

cv::Mat turnSlowShutterPhoto(cv::Mat const& image, int orientation)
{
    cv::Mat turned;
    switch (orientation) {
    case 3:
        cv::transpose(image, turned);
        cv::flip(turned, turned, 0);
        break;
    case 4:
        cv::transpose(image, turned);
        cv::flip(turned, turned, 1);
        break;
    case 2:
        cv::flip(image, turned, -1);
        break;
    default:
        // Cloned because a plain cv::Mat assignment would share the caller's pixels.
        turned = image.clone();
        break;
    }
    return turned;
}

} // namespace camera::screen
