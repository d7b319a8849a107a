/*
 * Remaps the red, green and blue of a region through one 256-entry table per channel, so the range
 * arithmetic runs per table entry and not per pixel. The overload with twelve integers packs them
 * and forwards; the other checks the block and the output levels, builds the three tables and
 * walks the rows on the calling thread. Pixels are written only after all checks have passed.
 */
#include "editor/kernels/Levels.h"

#include <cstddef>

#include "platform/foundation/Log.h"

namespace editor::kernels {

void makeLevelsTable(ChannelLevels const& l, std::uint8_t table[256])
{
    for (int i = 0; i < 256; ++i) {
        int v;
        // The end tests come first, so the division runs only for inputLow < i < inputHigh and its
        // divisor is at least 2. Input 50..200 to output 0..255 takes i = 125 to 75 x 255 / 150 =
        // 127.
        if (i <= l.inputLow)
            v = l.outputLow;
        else if (i >= l.inputHigh)
            v = l.outputHigh;
        else
            v = l.outputLow + (i - l.inputLow) * (l.outputHigh - l.outputLow) / (l.inputHigh - l.inputLow);
        // The cast keeps the value only for output levels in 0..255, which applyChannelLevels
        // checks before it calls here.
        table[i] = std::uint8_t(v);
    }
}

foundation::Result<void> applyChannelLevels(KernelParams const& p, ChannelLevels const& red, ChannelLevels const& green,
    ChannelLevels const& blue)
{
    auto checked = checkParams(p, false, "applyChannelLevels");
    if (checked.has_value()) {
        // Only output levels are limited, as they become bytes; an input level outside 0..255 just
        // leaves that end of the table unreached.
        for (auto const* l : { &red, &green, &blue })
            if (l->outputLow < 0 || l->outputLow > 255 || l->outputHigh < 0 || l->outputHigh > 255)
                checked = foundation::Error::make("kernel", 2,
                    "applyChannelLevels: an output level outside 0..255; nothing drawn");
    }
    if (!checked.has_value()) {
        foundation::log(checked.error().message);
        return checked;
    }
    std::uint8_t tables[3][256];
    makeLevelsTable(red, tables[0]);
    makeLevelsTable(green, tables[1]);
    makeLevelsTable(blue, tables[2]);
    std::size_t const width = std::size_t(p.width);
    int const regionWidth = p.regionWidth;
    for (int y = 0; y < p.regionHeight; ++y) {
        std::size_t const offset = ((std::size_t(p.regionY) + std::size_t(y)) * width + std::size_t(p.regionX)) * 4;
        std::uint8_t const* src = p.source + offset;
        std::uint8_t* dst = p.destination + offset;
        for (int x = 0; x < regionWidth; ++x) {
            // Read whole before writing: the source may be the destination.
            std::uint8_t const r = src[4 * x], g = src[4 * x + 1], b = src[4 * x + 2];
            dst[4 * x] = tables[0][r];
            dst[4 * x + 1] = tables[1][g];
            dst[4 * x + 2] = tables[2][b];
        }
    }
    return {};
}

foundation::Result<void> applyChannelLevels(KernelParams const& p, int redInLow, int redInHigh, int redOutLow, int redOutHigh,
    int greenInLow, int greenInHigh, int greenOutLow, int greenOutHigh, int blueInLow, int blueInHigh, int blueOutLow,
    int blueOutHigh)
{
    return applyChannelLevels(p, { redInLow, redInHigh, redOutLow, redOutHigh },
        { greenInLow, greenInHigh, greenOutLow, greenOutHigh }, { blueInLow, blueInHigh, blueOutLow, blueOutHigh });
}

} // namespace editor::kernels
