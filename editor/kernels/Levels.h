// Per-channel levels: each channel through a table from its input range to its output range.
#pragma once

#include "editor/kernels/KernelParams.h"

namespace editor::kernels {

struct ChannelLevels {
    int inputLow = 0;    // at or below: outputLow
    int inputHigh = 255; // at or above: outputHigh
    int outputLow = 0;   // 0..255
    int outputHigh = 255;
};

// The table of one channel: entry i is outputLow for i <= inputLow, outputHigh for
// i >= inputHigh, else outputLow + (i - inputLow) x (outputHigh - outputLow) / (inputHigh -
// inputLow), integer division.
void makeLevelsTable(ChannelLevels const&, std::uint8_t table[256]);

// R, G, B of the region from source through their tables into destination; alpha not written.
// Refused, logged, for a bad block or an output outside 0..255.
foundation::Result<void> applyChannelLevels(KernelParams const&, ChannelLevels const& red, ChannelLevels const& green,
    ChannelLevels const& blue);
// The callers' order: red input low, high, output low, high, then green, then blue.
foundation::Result<void> applyChannelLevels(KernelParams const&, int redInLow, int redInHigh, int redOutLow, int redOutHigh,
    int greenInLow, int greenInHigh, int greenOutLow, int greenOutHigh, int blueInLow, int blueInHigh, int blueOutLow,
    int blueOutHigh);

} // namespace editor::kernels
