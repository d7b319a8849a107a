// A sound file written by the tests: a mono 16-bit WAVE of a 440 Hz tone.
#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>

#include "platform/foundation/Files.h"
#include "platform/foundation/Result.h"

namespace testing_support {

// Long enough (`seconds`) to be still playing while a test runs.
inline void writeTone(std::string const& path, double seconds)
{
    int const rate = 8000;
    auto frames = static_cast<std::uint32_t>(seconds * rate);
    std::string bytes = "RIFF";
    auto put32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(char((v >> (8 * i)) & 0xFF));
    };
    auto put16 = [&](std::uint16_t v) {
        bytes.push_back(char(v & 0xFF));
        bytes.push_back(char(v >> 8));
    };
    put32(36 + frames * 2);
    bytes += "WAVEfmt ";
    put32(16);
    put16(1);
    put16(1);
    put32(rate);
    put32(rate * 2);
    put16(2);
    put16(16);
    bytes += "data";
    put32(frames * 2);
    for (std::uint32_t i = 0; i < frames; ++i)
        put16(std::uint16_t(std::int16_t(8000 * std::sin(2 * std::numbers::pi * 440 * i / rate))));
    MUST(foundation::writeFile(path, bytes));
}

} // namespace testing_support
