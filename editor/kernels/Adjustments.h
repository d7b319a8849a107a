// The master adjust kernel behind the Adjust tool, the full-resolution save and many effects:
// per pixel, highlights and shadows, unsharp against the blurred auxiliary picture, saturation,
// then one curve per channel carrying tone, contrast, exposure and white balance.
//
// Arithmetic, fixed here once so that every render gives the same bytes:
// - Derived values are doubles made from the float parameters: c = tan((contrast x 0.5 + 1) x
//   pi / 4), b = brightness x 0.5, e = exposure + 1 (exposure x 0.8 + 1 below 0),
//   s = (shadows + 1) x 0.5, h = (highlights + 1) x 0.5, u = int((unsharp + 1) x 0.5 x 256),
//   q = int(saturation x 255), p = int(saturation x 256); int() truncates toward zero.
// - The tone curve of entry i: x = i / 255, y = x + (1 - x) x b (b >= 0) or x x (1 + b),
//   y = (y - 0.5) x c + 0.5, clamped to [0, 1], times e, clamped again, entry round(y x 255).
//   White balance then takes m = 0.3 x temperature, n = 0.3 x tint: r = int(r x (1 + m)),
//   bl = int(bl x (1 - m)), g = int(g x (1 + n)), r = int(r x (1 - n)), bl = int(bl x (1 - n)),
//   each at most 255 before the next step.
// - Luminance of highlights and shadows: L = (0.299 R + 0.587 G + 0.114 B) / 255, summed left to
//   right. Highlights: D = min(1, (1.3 x h) x ((L x L) x sqrt(L))); v >= 128 becomes
//   int((1 - D) x v + D x (2 v - 255)), v < 128 int((1 - D) x v). Shadows, from the values after
//   highlights: t = 1 - L, t2 = t x t, S = min(1, (2 x s) x ((t2 x t2) x t2)); v <= 127 becomes
//   int((1 - S) x v + S x (2 v)), v >= 128 int((1 - S) x v + S x 255).
// - The quick path looks shadows and highlights up in a 16 x 16 x 16 grid of those results at
//   17 i; each channel is interpolated along its own axis with 16-bit fractions (v x 3855).
// - Unsharp: v + u x (v - blurred) / 512, clamped to [0, 255].
// - Saturation below zero: M = (76 R + 150 G + 29 B) x p / 256, v = (v x (256 + p) - M) / 256;
//   above: lightness kept, (max - min) / (max + min) scaled through a 257-entry gain table.
// - Integer divisions truncate toward zero.
#pragma once

#include "editor/kernels/KernelParams.h"

namespace editor::kernels {

struct Adjustments {
    // [-1, 1]; neutral at 0.
    float brightness = 0;
    float contrast = 0;
    float exposure = 0;
    float temperature = 0;
    float tint = 0;
    float saturation = 0;
    // [-1, 1]; off at exactly -1, full strength at 1.
    float shadows = -1;
    float highlights = -1;
    float unsharp = -1; // reads the auxiliary buffer when on
};

// Adjusts the region from source (and auxiliary) into destination, alpha not written; source and
// destination may be the same buffer. Quick (1) takes the grid for shadows and highlights except
// on a tablet. Bands of rows go to `pool`; the bytes do not depend on how many threads it has.
// Refused, logged and nothing written, for a bad block (KernelParams.h) or a value outside
// [-1, 1].
foundation::Result<void> applyAdjustments(KernelParams const&, int quick, Adjustments const&, KernelDevice,
    foundation::WorkerPool&);
// On the shared pool, for this device.
foundation::Result<void> applyAdjustments(KernelParams const&, int quick, Adjustments const&);
// The argument order of the callers: quick, then the nine values.
foundation::Result<void> applyAdjustments(KernelParams const&, int quick, float brightness, float contrast, float exposure,
    float temperature, float tint, float saturation, float shadows, float highlights, float unsharp);

// The curves, the saturation step and the exact highlights and shadows run 64 (eight) pixels at
// a time where the processor has AVX-512 F and BW, the boost alone eight at a time with AVX2;
// tests narrow that down to check every loop gives the same bytes.
enum class AdjustmentVectors { none, avx2, avx512 };
void useAdjustmentVectorsForTesting(AdjustmentVectors widest);
// All the processor has, or none.
void useAdjustmentVectorsForTesting(bool enabled);

} // namespace editor::kernels
