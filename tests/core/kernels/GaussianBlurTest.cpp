// The run-length Gaussian blur against a plain oracle: each line of each channel on its own, the
// encoded method by walking the line's runs as the run-length method does, the full one by the
// whole curve; over noisy, flat, blocky and patchy pictures, every bytes-per-pixel up to four,
// padded strides, in place, and on one thread and on many.
#include "core/kernels/GaussianBlur.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/foundation/WorkerPool.h"

using core::kernels::BlurCurve;
using core::kernels::ConstImageView;
using core::kernels::GaussianBlurParams;
using core::kernels::ImageView;

namespace {

foundation::WorkerPool& onePool()
{
    static foundation::WorkerPool pool(0);
    return pool;
}

foundation::WorkerPool& manyPool()
{
    static foundation::WorkerPool pool(7, "blur-test");
    return pool;
}

BlurCurve curveForRadius(float radius) { return core::kernels::makeBlurCurve(core::kernels::blurSigma(radius)); }

// The run-length method of one line: values with L border copies each side, the run lengths to
// the right, and for each output a walk over the runs of its window.
std::vector<std::uint8_t> encodedLine(BlurCurve const& c, std::vector<std::uint8_t> const& in)
{
    int const n = int(in.size()), L = c.border, total = n + 2 * L;
    std::vector<int> values(static_cast<std::size_t>(total)), runs(static_cast<std::size_t>(total));
    for (int k = 0; k < total; ++k)
        values[std::size_t(k)] = in[std::size_t(std::clamp(k - L, 0, n - 1))];
    runs[std::size_t(total - 1)] = 1;
    for (int k = total - 2; k >= 0; --k)
        runs[std::size_t(k)] = values[std::size_t(k)] == values[std::size_t(k + 1)] ? runs[std::size_t(k + 1)] + 1 : 1;
    int const* p = values.data() + L;
    int const* run = runs.data() + L;
    int const* sum = c.sums.data() + L;
    std::vector<std::uint8_t> out(in.size());
    for (int x = 0; x < n; ++x) {
        long long val = c.total / 2;
        int prev = -L, start = x - L, j = -L + run[x - L];
        while (j <= L) {
            val += (long long)p[start] * (sum[j] - sum[prev]);
            prev = j;
            start = x + j;
            j += run[x + j];
        }
        val += (long long)p[start] * (sum[L] - sum[prev]);
        out[std::size_t(x)] = std::uint8_t(std::min<long long>(255, val / c.total));
    }
    return out;
}

std::vector<std::uint8_t> fullLine(BlurCurve const& c, std::vector<std::uint8_t> const& in)
{
    int const n = int(in.size()), L = c.border;
    std::vector<std::uint8_t> out(in.size());
    for (int x = 0; x < n; ++x) {
        long long val = c.total / 2;
        for (int i = -L; i <= L; ++i)
            val += (long long)c.curve[std::size_t(i + L)] * in[std::size_t(std::clamp(x + i, 0, n - 1))];
        out[std::size_t(x)] = std::uint8_t(std::min<long long>(255, val / c.total));
    }
    return out;
}

std::vector<std::uint8_t> oracleLine(BlurCurve const& c, std::vector<std::uint8_t> const& line)
{
    int const n = int(line.size());
    int repeats = 0;
    for (int k = 0; k < n; ++k)
        repeats += line[std::size_t(k)] == line[std::size_t(std::min(k + 1, n - 1))];
    return repeats > 3 * n / 4 ? encodedLine(c, line) : fullLine(c, line);
}

// The whole blur, one line of one channel at a time; bytes it does not compute keep their value.
std::vector<std::uint8_t> oracleBlur(std::vector<std::uint8_t> const& source, std::vector<std::uint8_t> destination, float h,
    float v, int b, int width, int height, int stride)
{
    int const channels = b == 1 ? 1 : b - 1;
    auto at = [&](int x, int y, int ch) { return std::size_t(y * stride + x * b + ch); };
    if (v > 0) {
        auto curve = curveForRadius(v);
        for (int x = 0; x < width; ++x)
            for (int ch = 0; ch < channels; ++ch) {
                std::vector<std::uint8_t> column(static_cast<std::size_t>(height));
                for (int y = 0; y < height; ++y)
                    column[std::size_t(y)] = source[at(x, y, ch)];
                auto out = oracleLine(curve, column);
                for (int y = 0; y < height; ++y)
                    destination[at(x, y, ch)] = out[std::size_t(y)];
            }
    }
    if (h > 0) {
        for (int y = 0; v <= 0 && y < height; ++y)
            for (int x = 0; x < width; ++x)
                for (int ch = 0; ch < channels; ++ch)
                    destination[at(x, y, ch)] = source[at(x, y, ch)];
        auto curve = curveForRadius(h);
        for (int y = 0; y < height; ++y)
            for (int ch = 0; ch < channels; ++ch) {
                std::vector<std::uint8_t> row(static_cast<std::size_t>(width));
                for (int x = 0; x < width; ++x)
                    row[std::size_t(x)] = destination[at(x, y, ch)];
                auto out = oracleLine(curve, row);
                for (int x = 0; x < width; ++x)
                    destination[at(x, y, ch)] = out[std::size_t(x)];
            }
    }
    return destination;
}

enum class Picture { Noisy, Flat, Blocky, Patchy };

// Noisy: every byte random. Flat: one colour per channel. Blocky: rectangles of one colour, so
// nearly every line of both passes repeats enough for the encoded method. Patchy: noise with
// equal columns on the left and rows of one colour at the top, so that both methods meet in one
// pass.
std::vector<std::uint8_t> picture(Picture kind, int height, int stride, int b, unsigned seed)
{
    std::mt19937 random(seed);
    std::vector<std::uint8_t> p(std::size_t(stride) * std::size_t(height));
    for (auto& value : p)
        value = std::uint8_t(random() % 256);
    for (int y = 0; y < height; ++y)
        for (int k = 0; k < stride; ++k) {
            std::uint8_t& value = p[std::size_t(y * stride + k)];
            int const x = k / b, ch = k % b;
            switch (kind) {
            case Picture::Noisy:
                break;
            case Picture::Flat:
                value = std::uint8_t(90 + 40 * ch);
                break;
            case Picture::Blocky:
                value = std::uint8_t((x / 13 + y / 7) % 3 * 100 + ch);
                break;
            case Picture::Patchy:
                if (y < height / 4)
                    value = std::uint8_t(40 + 10 * ch);
                else if (k < stride / 3)
                    value = std::uint8_t(200 - k % 5);
                break;
            }
        }
    return p;
}

char const* name(Picture kind)
{
    switch (kind) {
    case Picture::Noisy:
        return "noisy";
    case Picture::Flat:
        return "flat";
    case Picture::Blocky:
        return "blocky";
    case Picture::Patchy:
        return "patchy";
    }
    return "";
}

void blur(std::vector<std::uint8_t> const& source, std::vector<std::uint8_t>& destination, float h, float v, int b, int width,
    int height, int stride, foundation::WorkerPool& pool)
{
    auto result = core::kernels::gaussianBlur({ source.data(), width, height, std::size_t(stride), b },
        { destination.data(), width, height, std::size_t(stride), b }, { h, v }, pool);
    ASSERT_TRUE(result.has_value()) << result.error().message;
}

} // namespace

TEST(GaussianBlurTest, CurveFollowsTheRadius)
{
    const struct {
        float radius;
        int border;
        int last; // curve[L]
    } kCases[] = {
        { 1, 2, 1 }, { 2, 3, 1 }, { 5, 6, 1 }, { 6, 8, 0 }, { 10, 11, 1 }, { 20, 21, 0 },
        { 2.5f, 4, 0 },                // r = 3.5: the width rounds up from the fraction
        { 0.25f, 2, 0 }, { -2, 3, 1 }, // only |radius| counts
    };
    for (auto const& c : kCases) {
        auto curve = curveForRadius(c.radius);
        EXPECT_EQ(curve.border, c.border) << c.radius;
        EXPECT_EQ(curve.curve[std::size_t(2 * curve.border)], c.last) << c.radius;
        EXPECT_EQ(curve.curve[std::size_t(curve.border)], 255);
        EXPECT_EQ(curve.curve.front(), curve.curve.back());
        EXPECT_EQ(curve.sums.front(), 0);
        EXPECT_EQ(curve.total, curve.sums.back());
        int sum = 0;
        for (int i = 0; i < 2 * curve.border; ++i)
            sum += curve.curve[std::size_t(i)];
        EXPECT_EQ(curve.total, sum) << "the total leaves out curve[L]";
    }
    // A fractional radius has a curve of its own, between those of its neighbours.
    auto const two = curveForRadius(2), half = curveForRadius(2.5f), three = curveForRadius(3);
    EXPECT_EQ(half.border, three.border);
    EXPECT_GT(half.total, two.total);
    EXPECT_LT(half.total, three.total);
    EXPECT_DOUBLE_EQ(core::kernels::blurSigma(2.5f), std::sqrt(3.5 * 3.5 / 11.082527090316852));
}

TEST(GaussianBlurTest, TheOracleMethodsMeetTheirFormulas)
{
    // The run-length walk sums the window -L..L-1; the full method -L..L.
    std::mt19937 random(7);
    for (float radius : { 1.0f, 3.0f, 8.0f, 30.0f }) {
        auto curve = curveForRadius(radius);
        int const L = curve.border;
        for (int repeatEvery : { 1, 3, 12 }) {
            std::vector<std::uint8_t> line(97);
            for (std::size_t i = 0; i < line.size(); ++i)
                line[i] = i % std::size_t(repeatEvery) == 0 ? std::uint8_t(random() % 256) : line[i - 1];
            auto const encoded = encodedLine(curve, line), full = fullLine(curve, line);
            for (int x = 0; x < int(line.size()); ++x) {
                long long val = curve.total / 2;
                for (int i = -L; i < L; ++i)
                    val += (long long)curve.curve[std::size_t(i + L)]
                        * line[std::size_t(std::clamp(x + i, 0, int(line.size()) - 1))];
                ASSERT_EQ(encoded[std::size_t(x)], std::min<long long>(255, val / curve.total)) << radius << "/" << repeatEvery;
            }
            if (curve.curve.back() == 0) {
                EXPECT_EQ(encoded, full) << "the methods agree when the last tap is 0";
            }
        }
    }
}

TEST(GaussianBlurTest, MatchesTheOracleOnOneThreadAndOnMany)
{
    // Widths put the split between parts of a pass on, before and after pixel and chunk
    // boundaries; the larger pictures are shared among threads.
    const struct {
        int width, height, padding;
        float h, v;
    } kCases[] = {
        { 1, 1, 0, 3, 3 },                                                               // one pixel
        { 1, 40, 0, 2, 4 },                                                              // one column
        { 37, 1, 0, 4, 2 },                                                              // one row
        { 2, 3, 5, 1, 1 },                                                               // fewer rows than the curve is wide
        { 15, 9, 0, 3, 3 }, { 16, 9, 3, 2, 6 }, { 17, 9, 0, 6, 2 }, { 21, 22, 1, 0, 5 }, // vertical only
        { 22, 21, 0, 5, 0 },                                                             // horizontal only
        { 63, 20, 0, 10, 10 },                       // the radius of the benchmarks, whose curve has a last tap
        { 64, 21, 7, 2.5f, 3.75f },                  // fractional radii
        { 65, 19, 0, 1, 8 }, { 301, 67, 0, 10, 10 }, // threaded, a short last part
        { 333, 70, 9, 4, 7 },                        // threaded, padded rows
        { 1000, 43, 6, 10, 10 },                     // one thread's part many strips wide, in blocks of rows
        { 257, 300, 0, 20, 3 },                      // threaded, tall
        { 140, 1100, 3, 3, 10 },                     // threaded, few columns: their rows in pieces
        { 150, 130, 0, 60, 45 },                     // wide curves
        { 40, 30, 3, 400, 350 },                     // curves wider than the picture, summed in double
        { 2100, 6, 3, 10, 2 },                       // rows longer than the horizontal pass takes at once
        { 3601, 4, 0, 60, 1 },                       // rows in three pieces, the last one shorter
        { 1809, 3, 0, 1200, 0 },                     // a curve wider than a piece of a row
    };
    for (Picture kind : { Picture::Noisy, Picture::Flat, Picture::Blocky, Picture::Patchy })
        for (int b : { 1, 2, 3, 4 })
            for (auto const& c : kCases) {
                int const stride = c.width * b + c.padding;
                auto const source = picture(kind, c.height, stride, b, unsigned(c.width * 31 + b));
                std::vector<std::uint8_t> const initial(source.size(), 0x5A);
                auto const expected = oracleBlur(source, initial, c.h, c.v, b, c.width, c.height, stride);
                for (auto* pool : { &onePool(), &manyPool() }) {
                    std::vector<std::uint8_t> dst = initial;
                    blur(source, dst, c.h, c.v, b, c.width, c.height, stride, *pool);
                    ASSERT_EQ(dst, expected)
                        << name(kind) << ", b " << b << ", " << c.width << " x " << c.height << " + " << c.padding << ", radii "
                        << c.h << "," << c.v << ", " << pool->threadCount() << " threads";
                }
            }
}

TEST(GaussianBlurTest, EveryInstructionSetGivesTheSameBytes)
{
    using core::kernels::BlurInstructionSet;
    const struct {
        int width, height, padding, b;
        float h, v;
    } kCases[] = {
        { 301, 67, 0, 4, 10, 10 },
        { 333, 70, 9, 3, 4, 7 },
        { 65, 19, 0, 1, 1, 8 },
        { 17, 9, 0, 2, 6, 2 },
        { 40, 30, 3, 4, 400, 350 },
    };
    for (auto set : { BlurInstructionSet::Baseline, BlurInstructionSet::V3, BlurInstructionSet::V4 }) {
        if (!core::kernels::useBlurInstructionSetForTesting(set))
            continue; // not on this processor
        for (Picture kind : { Picture::Noisy, Picture::Blocky, Picture::Patchy })
            for (auto const& c : kCases) {
                int const stride = c.width * c.b + c.padding;
                auto const source = picture(kind, c.height, stride, c.b, unsigned(c.width));
                std::vector<std::uint8_t> const initial(source.size(), 0x5A);
                auto const expected = oracleBlur(source, initial, c.h, c.v, c.b, c.width, c.height, stride);
                std::vector<std::uint8_t> dst = initial;
                blur(source, dst, c.h, c.v, c.b, c.width, c.height, stride, manyPool());
                EXPECT_EQ(dst, expected) << "set " << int(set) << ", " << name(kind) << ", " << c.width << " x " << c.height;
            }
    }
    core::kernels::useBlurInstructionSetForTesting(BlurInstructionSet::Best);
}

TEST(GaussianBlurTest, InPlaceAndOverlappingBuffersMatchTheBlurIntoAnother)
{
    for (Picture kind : { Picture::Noisy, Picture::Blocky, Picture::Patchy })
        for (int b : { 1, 3, 4 })
            for (auto [width, height] : { std::pair { 9, 8 }, std::pair { 300, 90 } }) {
                int const stride = width * b + 2;
                auto const source = picture(kind, height, stride, b, unsigned(b));
                std::vector<std::uint8_t> apart(source.size(), 0x5A);
                blur(source, apart, 10, 10, b, width, height, stride, manyPool());
                for (auto* pool : { &onePool(), &manyPool() }) {
                    auto inPlace = source;
                    blur(inPlace, inPlace, 10, 10, b, width, height, stride, *pool);
                    for (std::size_t i = 0; i < source.size(); ++i) {
                        int const k = int(i % std::size_t(stride));
                        bool const computed = k < width * b && (b == 1 || k % b != b - 1);
                        ASSERT_EQ(inPlace[i], computed ? apart[i] : source[i])
                            << name(kind) << ", b " << b << ", " << width << " x " << height << ", byte " << i;
                    }
                }
                // The destination a row and a byte into the source: read from a copy.
                std::size_t const shift = std::size_t(stride) + 1;
                std::vector<std::uint8_t> shared(source.size() + shift, 0x5A);
                std::copy(source.begin(), source.end(), shared.begin());
                auto result = core::kernels::gaussianBlur({ shared.data(), width, height, std::size_t(stride), b },
                    { shared.data() + shift, width, height, std::size_t(stride), b }, { 10, 10 }, manyPool());
                ASSERT_TRUE(result.has_value());
                for (std::size_t i = 0; i < source.size(); ++i) {
                    int const k = int(i % std::size_t(stride));
                    if (k < width * b && (b == 1 || k % b != b - 1)) {
                        ASSERT_EQ(shared[i + shift], apart[i]) << name(kind) << ", b " << b << ", byte " << i;
                    }
                }
            }
}

TEST(GaussianBlurTest, TheLastByteIsNeitherReadNorWrittenAndZeroRadiiTouchNothing)
{
    int const width = 9, height = 7, b = 4, stride = width * b + 4; // padded rows
    auto const source = picture(Picture::Noisy, height, stride, b, 3);
    const struct {
        float h, v;
    } kCases[] = { { 0, 0 }, { -3, 0 }, { 0, std::numeric_limits<float>::quiet_NaN() }, { 2, 0 }, { 0, 3 }, { 2, 3 }, { 5, 5 } };
    for (auto const& c : kCases) {
        std::vector<std::uint8_t> dst(source.size(), 0x5A);
        blur(source, dst, c.h, c.v, b, width, height, stride, manyPool());
        // The same with other last bytes in the source: the colours do not change.
        auto otherAlpha = source;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                otherAlpha[std::size_t(y * stride + x * b + 3)] ^= 0xFF;
        std::vector<std::uint8_t> dst2(source.size(), 0x5A);
        blur(otherAlpha, dst2, c.h, c.v, b, width, height, stride, manyPool());
        EXPECT_EQ(dst, dst2) << c.h << "," << c.v;
        bool untouched = true;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                untouched = untouched && dst[std::size_t(y * stride + x * b + 3)] == 0x5A;
        EXPECT_TRUE(untouched) << "last byte " << c.h << "," << c.v;
        if (!(c.h > 0) && !(c.v > 0)) {
            EXPECT_EQ(dst, std::vector<std::uint8_t>(source.size(), 0x5A)) << "destination not touched";
        } else {
            EXPECT_EQ(dst[std::size_t(stride - 1)], 0x5A) << "row padding not touched";
        }
    }
}

TEST(GaussianBlurTest, ConstantPicturesKeepTheirValue)
{
    for (int value : { 0, 1, 128, 255 }) {
        std::vector<std::uint8_t> const source(31 * 5, std::uint8_t(value));
        std::vector<std::uint8_t> out(source.size(), 7);
        blur(source, out, 4, 4, 1, 31, 5, 31, onePool());
        EXPECT_EQ(out, source) << value;
    }
}

TEST(GaussianBlurTest, RefusesWhatItCannotBlurAndTouchesNothing)
{
    std::vector<std::uint8_t> source(64, 9), dst(64, 0x5A);
    std::uint8_t const* in = source.data();
    std::uint8_t* out = dst.data();
    const struct {
        ConstImageView source;
        ImageView destination;
        GaussianBlurParams params;
        char const* message;
    } kCases[] = {
        { { nullptr, 4, 4, 16, 4 }, { out, 4, 4, 16, 4 }, { 2, 2 }, "no buffer" },
        { { in, 4, 4, 16, 4 }, { nullptr, 4, 4, 16, 4 }, { 2, 2 }, "no buffer" },
        { { in, 0, 4, 16, 4 }, { out, 0, 4, 16, 4 }, { 2, 2 }, "empty" },
        { { in, 4, 4, 16, 0 }, { out, 4, 4, 16, 0 }, { 2, 2 }, "empty" },
        { { in, 4, 4, 16, 4 }, { out, 3, 4, 16, 4 }, { 2, 2 }, "another size" },
        { { in, 4, 4, 15, 4 }, { out, 4, 4, 15, 4 }, { 2, 2 }, "overlap" },
        { { in, 4, 4, 16, 4 }, { out, 4, 4, 0, 4 }, { 2, 2 }, "overlap" },
        { { in, 4, 4, 16, 4 }, { out, 4, 4, 16, 4 }, { 60000, 0 }, "beyond 40000" },
        { { in, 4, 4, 16, 4 }, { out, 4, 4, 16, 4 }, { 0, -60000 }, "beyond 40000" },
        { { in, 4, 4, 16, 4 }, { out, 4, 4, 16, 4 }, { 2, std::numeric_limits<float>::infinity() }, "beyond 40000" },
        { { in, 4, 4, 16, 4 }, { out, 4, 4, 16, 4 }, { 40000.5f, 2 }, "beyond 40000" },
    };
    for (auto const& c : kCases) {
        auto result = core::kernels::gaussianBlur(c.source, c.destination, c.params, manyPool());
        ASSERT_FALSE(result.has_value()) << c.message;
        EXPECT_NE(result.error().message.find(c.message), std::string::npos) << result.error().message;
    }
    EXPECT_EQ(dst, std::vector<std::uint8_t>(64, 0x5A));

    // The largest radius still blurs.
    ASSERT_TRUE(core::kernels::gaussianBlur({ in, 4, 4, 16, 4 }, { out, 4, 4, 16, 4 }, { 40000, 40000 }, manyPool()).has_value());
    EXPECT_NE(dst, std::vector<std::uint8_t>(64, 0x5A));

    // A single row has no next row to overlap: its stride is not used.
    std::vector<std::uint8_t> row(16), packed(16, 0x5A), unstrided(16, 0x5A);
    for (std::size_t i = 0; i < row.size(); ++i)
        row[i] = std::uint8_t(i * 37);
    blur(row, packed, 2, 2, 4, 4, 1, 16, onePool());
    blur(row, unstrided, 2, 2, 4, 4, 1, 0, onePool());
    EXPECT_EQ(unstrided, packed);
    EXPECT_NE(packed, std::vector<std::uint8_t>(16, 0x5A));
}
