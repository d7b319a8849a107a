// Values of the capture layer: media types, positions, the device modes with the platform's
// numbers, connection orientations, presets, media time and FourCCs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace capture {

enum class MediaType { Video, Audio };

// Camera position: 1 back, 2 front.
enum class DevicePosition : int { Unspecified = 0, Back = 1, Front = 2 };

enum class FlashMode : int { Off = 0, On = 1, Auto = 2 };
enum class TorchMode : int { Off = 0, On = 1, Auto = 2 };
enum class FocusMode : int { Locked = 0, AutoFocus = 1, ContinuousAutoFocus = 2 };
enum class ExposureMode : int { Locked = 0, AutoExpose = 1, ContinuousAutoExposure = 2 };
enum class WhiteBalanceMode : int { Locked = 0, AutoWhiteBalance = 1, ContinuousAutoWhiteBalance = 2 };

// A connection's video orientation, numbered as the device orientations 1 to 4.
enum class VideoOrientation : int { Portrait = 1, PortraitUpsideDown = 2, LandscapeRight = 3, LandscapeLeft = 4 };

// Session presets. Frame sizes come from the device (Hardware), not from these names.
namespace Preset {
inline constexpr std::string_view Photo = "Photo";
inline constexpr std::string_view High = "High";
inline constexpr std::string_view Medium = "Medium";
inline constexpr std::string_view Low = "Low";
inline constexpr std::string_view VGA640x480 = "640x480";
inline constexpr std::string_view HD1280x720 = "1280x720";
} // namespace Preset

// Integer media time: value / timescale seconds. Timescale 0 is the invalid time.
struct MediaTime {
    std::int64_t value = 0;
    std::int32_t timescale = 0;

    static MediaTime make(std::int64_t value, std::int32_t timescale) { return { value, timescale }; }
    static MediaTime invalid() { return {}; }
    bool isValid() const { return timescale > 0; }
    double seconds() const { return isValid() ? double(value) / double(timescale) : 0.0; }
    bool operator==(MediaTime const&) const = default;
};

// Four characters read most significant byte first: fourCC("jpeg").
constexpr std::uint32_t fourCC(char const (&s)[5])
{
    return (std::uint32_t(std::uint8_t(s[0])) << 24) | (std::uint32_t(std::uint8_t(s[1])) << 16)
        | (std::uint32_t(std::uint8_t(s[2])) << 8) | std::uint32_t(std::uint8_t(s[3]));
}
inline constexpr std::uint32_t kCodecJPEG = fourCC("jpeg");
inline constexpr std::uint32_t kPixelFormat32BGRA = fourCC("BGRA");

// Bytes per row of a BGRA frame: width × 4 rounded up to 64 bytes (852 wide: 3456).
constexpr std::size_t alignedBytesPerRow(int width) { return (std::size_t(width) * 4 + 63) / 64 * 64; }

// Notification names of the device connected and disconnected events; the sender is the device.
inline constexpr char const* kDeviceWasConnectedNotification = "CaptureDeviceWasConnected";
inline constexpr char const* kDeviceWasDisconnectedNotification = "CaptureDeviceWasDisconnected";

} // namespace capture
