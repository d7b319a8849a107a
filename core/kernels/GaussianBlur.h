// The run-length Gaussian blur of 8-bit buffers that the image utilities, the photo store, the
// HDR merge and the editor share: a vertical pass from the source into the destination, then a
// horizontal pass within the destination.
//
// Each line of one channel is blurred by one of two integer formulas over the curve below, its
// pixels clamped at the ends (p[k] is the first pixel for k < 0 and the last for k >= N):
//   full:    (total / 2 + sum of curve[i] p[x + i], i = -L..L) / total, at most 255
//   encoded: the same over i = -L..L-1
// The encoded one is what walking the line's runs of equal values sums, and a line takes it when
// more than three quarters of its pixels equal their right neighbour. The two differ only by the
// tap curve[L] p[x + L] (curve[L] is 0 or 1 for these curves), so the blur computes both as one
// convolution and the choice decides that tap alone.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "core/kernels/ImageView.h"
#include "platform/foundation/Forward.h"
#include "platform/foundation/Result.h"

namespace core::kernels {

// The largest |radius| blurred: beyond it the curve's int sums would overflow.
constexpr float kMaxBlurRadius = 40000;

struct GaussianBlurParams {
    // Pixels; 0 or less (or NaN) skips the pass, |radius| at most kMaxBlurRadius. Default 0.
    float horizontalRadius = 0;
    float verticalRadius = 0;
};

// curve[i + L] for i = -L..L with curve[0] = 255; sum[k + L] = curve[-L] + .. + curve[k - 1] for
// k = -L..L; total = sum[L], which leaves out curve[L].
struct BlurCurve {
    int border = 0;         // L
    std::vector<int> curve; // 2L + 1 values
    std::vector<int> sums;  // 2L + 1 values
    int total = 0;
};

// The curve of a standard deviation: L = ceil(sqrt(2 sigma^2 ln 255)), rounded up to make the
// width 2L + 1 odd; curve[i] = integer part of 255 exp(-i^2 / (2 sigma^2)).
BlurCurve makeBlurCurve(double sigma);
// The standard deviation of a blur radius: sqrt(r^2 / (2 ln 255)) for r = |radius| + 1.
double blurSigma(float radius);

// Blurs `source` into `destination` (the same size and bytes per pixel; they may be the same
// buffer, or overlap). With more than one byte per pixel the last byte of each pixel is neither
// read into a result nor written. With both radii skipped nothing is touched. Parts of each pass
// go to `pool`'s threads; the bytes do not depend on how many there are.
// Fails, touching nothing, on a null buffer, an empty or mismatched view, rows closer than a
// row of pixels, or a radius beyond kMaxBlurRadius.
foundation::Result<void> gaussianBlur(ConstImageView source, ImageView destination, GaussianBlurParams const&,
    foundation::WorkerPool&);

// The two passes over one part each, for callers that split the work themselves. The scratch is
// at least the size the matching function gives; the kernels allocate nothing.
std::size_t blurColumnsScratchBytes(BlurCurve const&, int height, int byteCount);
// Byte columns first .. first + count - 1 of every row, from source to destination, which are
// the same layout; they may be the same buffer.
void blurColumns(ConstImageView source, ImageView destination, BlurCurve const&, int first, int count,
    std::span<std::byte> scratch);
std::size_t blurRowsScratchBytes(BlurCurve const&, int width, int bytesPerPixel);
// Rows first .. first + count - 1 of the image, in place.
void blurRows(ImageView image, BlurCurve const&, int first, int count, std::span<std::byte> scratch);

// The loops are built for several instruction sets and the widest the processor has is used;
// tests run the others too. False, changing nothing, for a set the processor lacks.
enum class BlurInstructionSet { Best, Baseline, V3, V4 };
bool useBlurInstructionSetForTesting(BlurInstructionSet);

} // namespace core::kernels
