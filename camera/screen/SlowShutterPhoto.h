// The slow-shutter photo's own steps, apart from the screen: how long an exposure runs, the
// first or last frame blended into the result, and the turn that makes the picture upright.
#pragma once

#include <cstdint>

#include <opencv2/core.hpp>

namespace camera::screen {

// "SlowShutterTime": 0.3, 0.5, 1, 2, 4 or 8 s; any other value is "B", which runs until the
// shutter is released again and at most this long.
double slowShutterExposureTime(int setting);

// A frame's blend weight at the alpha its view shows: alpha x 255 + 0.49, truncated, within 0..255.
int slowShutterBlendWeight(double alpha);

// The first frame at firstAlpha, or else the last frame at lastAlpha, blended into `result` in
// place: width x height pixels of 4 bytes, the first three mixed as (r x (255 - k) + f x k) / 255,
// the fourth kept. A weight below 1, or a missing frame, leaves the result as it is.
void blendSlowShutterResult(std::uint8_t* result, std::uint8_t const* first, std::uint8_t const* last, int width, int height,
    double firstAlpha, double lastAlpha);

// The picture made upright for the orientation it was taken in: 3 a quarter turn
// counter-clockwise, 4 a quarter turn clockwise, 2 a half turn, anything else as it is.
cv::Mat turnSlowShutterPhoto(cv::Mat const& image, int orientation);

} // namespace camera::screen
