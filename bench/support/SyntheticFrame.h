// The benchmarks' photograph-like frame: smooth gradients with noise and a checker, so neither a
// codec nor a blur has it easy. R, G, B, X rows back to back; the same pixels every run.
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace bench_support {

inline std::vector<std::uint8_t> syntheticFrameRGBX(int width, int height)
{
    std::vector<std::uint8_t> p(std::size_t(width) * height * 4);
    std::mt19937 random(1);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* q = &p[(std::size_t(y) * width + x) * 4];
            int const noise = int(random() % 9) - 4;
            q[0] = std::uint8_t(std::clamp(x * 255 / width + noise, 0, 255));
            q[1] = std::uint8_t(std::clamp(y * 255 / height + noise, 0, 255));
            q[2] = std::uint8_t(std::clamp(((x / 64 + y / 64) % 2) * 160 + 40 + noise, 0, 255));
            q[3] = 255;
        }
    return p;
}

} // namespace bench_support
