// A fresh home, a virtual main loop and simulated hardware from the default profile (a retina
// phone with back and front camera), the sensor reset to seed 1 and five-frame adjustments.
#pragma once

#include <gtest/gtest.h>

#include "platform/capture/Capture.h"
#include "platform/ui/Device.h"
#include "tests/support/TestSupport.h"

namespace testing_support::capture {

class CaptureTest : public testing_support::AppTest {
protected:
    CaptureTest()
    {
        auto& hardware = ::capture::Hardware::current();
        hardware.configure(ui::DeviceProfile {});
        hardware.clearCameraSource();
        auto& sensor = hardware.sensor();
        sensor.setSeed(1);
        sensor.setHandShake(0);
        sensor.setSettleFrames(5);
        sensor.resetAutoModes();
    }
    ~CaptureTest() override { ::capture::Hardware::current().configure(ui::DeviceProfile {}); }

    static std::shared_ptr<::capture::CaptureDevice> camera(::capture::DevicePosition position)
    {
        for (auto& d : ::capture::CaptureDevice::devicesWithMediaType(::capture::MediaType::Video))
            if (d->position() == position)
                return d;
        return nullptr;
    }

    // A running session on the back camera with the preset.
    std::shared_ptr<::capture::Session> runningSession(std::string_view preset = ::capture::Preset::Photo,
        ::capture::DevicePosition position = ::capture::DevicePosition::Back)
    {
        auto session = ::capture::Session::create();
        auto input = ::capture::DeviceInput::deviceInputWithDevice(camera(position));
        EXPECT_TRUE(input.has_value());
        session->setSessionPreset(preset);
        if (input.has_value())
            session->addInput(input.value());
        session->setSessionPreset(preset);
        session->startRunning();
        return session;
    }

    // Locks, changes and unlocks a device.
    template <typename F>
    static void configureDevice(::capture::CaptureDevice& device, F change)
    {
        ASSERT_TRUE(device.lockForConfiguration().has_value());
        change();
        device.unlockForConfiguration();
    }

    void frames(int n) { mainLoop.advance(n / 30.0); }
};

// Mean of B, G, R over a rectangle of a BGRA/BGRX buffer.
inline double meanLevel(std::uint8_t const* pixels, std::size_t stride, int x0, int y0, int w, int h)
{
    double sum = 0;
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x) {
            std::uint8_t const* p = pixels + std::size_t(y) * stride + std::size_t(x) * 4;
            sum += p[0] + p[1] + p[2];
        }
    return sum / (3.0 * w * h);
}

} // namespace testing_support::capture
