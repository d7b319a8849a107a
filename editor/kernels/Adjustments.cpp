#include "editor/kernels/Adjustments.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <immintrin.h>
#include <numbers>
#include <string>
#include <vector>

#include "platform/foundation/Log.h"
#include "platform/foundation/WorkerPool.h"

namespace editor::kernels {

namespace {

static_assert(std::endian::native == std::endian::little, "the word loops take R as the low byte");

// ceil(2^32 / d): (n x r) >> 32 is n / d exactly for n < 2^16 and d < 2^15, since the error
// n (r - 2^32 / d) / 2^32 stays under 1 / d.
constexpr std::array<std::uint64_t, 512> kReciprocals = [] {
    std::array<std::uint64_t, 512> r {};
    for (std::uint64_t d = 1; d < r.size(); ++d)
        r[d] = ((std::uint64_t(1) << 32) + d - 1) / d;
    return r;
}();

inline int divideSmall(int n, int d) { return int((std::uint64_t(unsigned(n)) * kReciprocals[std::size_t(d)]) >> 32); }

struct Derived {
    double contrast = 1;
    double halfBrightness = 0;
    double exposureGain = 1;
    bool shadowsOn = false, highlightsOn = false, unsharpOn = false;
    double shadows = 0, highlights = 0;
    int unsharpWeight = 0;
    int saturationStep = 0; // q
    int saturationP = 0;    // p
    bool quick = false;
};

int toneCurveLevel(int i, Derived const& d)
{
    double const x = i / 255.0;
    double y = d.halfBrightness >= 0 ? x + (1 - x) * d.halfBrightness : x * (1 + d.halfBrightness);
    y = (y - 0.5) * d.contrast + 0.5;
    y = std::clamp(y, 0.0, 1.0);
    y *= d.exposureGain;
    y = std::clamp(y, 0.0, 1.0);
    return int(std::round(y * 255));
}

inline int limited(double product) { return std::min(255, int(product)); }

void applyWhiteBalanceToCurves(int& r, int& g, int& bl, double m, double n)
{
    r = limited(r * (1 + m));
    bl = limited(bl * (1 - m));
    g = limited(g * (1 + n));
    r = limited(r * (1 - n));
    bl = limited(bl * (1 - n));
}

void buildSaturationTable(std::array<int, 257>& table, float saturation)
{
    int const k = 256 + int(double(saturation) * 256);
    for (int j = 0; j <= 256; ++j)
        table[std::size_t(j)] = std::min(256, (j * k) / 256);
}

inline double luminance(int r, int g, int b) { return (0.299 * r + 0.587 * g + 0.114 * b) / 255; }

inline void recoverHighlights(int& r, int& g, int& b, double h)
{
    double const l = luminance(r, g, b);
    double const d = std::min(1.0, (1.3 * h) * ((l * l) * std::sqrt(l)));
    auto one = [d](int v) { return v >= 128 ? int((1 - d) * v + d * (2 * v - 255)) : int((1 - d) * v); };
    r = one(r);
    g = one(g);
    b = one(b);
}

inline void liftShadows(int& r, int& g, int& b, double s)
{
    double const t = 1 - luminance(r, g, b);
    double const t2 = t * t;
    double const amount = std::min(1.0, (2 * s) * ((t2 * t2) * t2));
    auto one = [amount](
                   int v) { return v <= 127 ? int((1 - amount) * v + amount * (2 * v)) : int((1 - amount) * v + amount * 255); };
    r = one(r);
    g = one(g);
    b = one(b);
}

// Without branches on the pixel's values: a grey pixel (max = min) and a step of 0 keep their
// values by the selects at the end, and a grey pixel's divisions by 0 read reciprocal 0.
inline void boostSaturation(int& r, int& g, int& b, int const* __restrict gain)
{
    int const mx = std::max({ r, g, b });
    int const mn = std::min({ r, g, b });
    int const md = r + g + b - mx - mn;
    int const sum = mx + mn;
    int const step = divideSmall((mx - mn) * 256, sum);
    int const t = (gain[step] + 256) * sum;
    int const newMax = t < 131072 ? t / 512 : 255;
    int const newMin = std::max(0, sum - newMax);
    int const newMid = newMin + (((newMax - newMin) * divideSmall((md - mn) * 256, mx - mn)) >> 8);
    bool const keep = mx == mn || step == 0;
    auto one = [&](int v) { return keep ? v : v == mx ? newMax : v == mn ? newMin : newMid; };
    r = one(r);
    g = one(g);
    b = one(b);
}

struct Tables {
    std::array<std::uint8_t, 256> red {}, green {}, blue {};
    std::array<std::uint32_t, 256> redWord {}, greenWord {}, blueWord {}; // shifted into place
    std::vector<std::uint32_t> redGreenWord;                              // red | green << 8 by R + 256 G
    std::array<int, 257> gain {};
    std::array<std::uint8_t, 16 * 16 * 16 * 3> grid {};
};

// The curves alone: red and green through one joint word table of 65536 entries (it stays in
// the second-level cache, and neighbouring pixels hit the same lines), blue through its own, and
// the destination's alpha kept.
void curvesRow(std::uint8_t const* source, std::uint8_t* destination, int const width, Tables const& t)
{
    std::uint32_t const* __restrict rg = t.redGreenWord.data();
    std::uint32_t const* __restrict bw = t.blueWord.data();
    if (source == destination) {
        std::uint8_t* __restrict p = destination;
        for (int x = 0; x < width; ++x) {
            std::uint32_t s;
            std::memcpy(&s, p + 4 * x, 4);
            std::uint32_t const out = rg[s & 0xffff] | bw[(s >> 16) & 255] | (s & 0xff000000u);
            std::memcpy(p + 4 * x, &out, 4);
        }
        return;
    }
    std::uint8_t const* __restrict src = source;
    std::uint8_t* __restrict dst = destination;
    for (int x = 0; x < width; ++x) {
        std::uint32_t s, d;
        std::memcpy(&s, src + 4 * x, 4);
        std::memcpy(&d, dst + 4 * x, 4);
        std::uint32_t const out = rg[s & 0xffff] | bw[(s >> 16) & 255] | (d & 0xff000000u);
        std::memcpy(dst + 4 * x, &out, 4);
    }
}

// Shadows and highlights: 0 none, 1 exact, 2 the grid. Saturation: -1 less, 0 none, 1 more.
template <int ShadowsHighlights, bool Unsharp, int Saturation>
void pixelsRow(std::uint8_t const* source, std::uint8_t const* auxiliary, std::uint8_t* destination, int const width,
    Tables const& t, Derived const& d)
{
    std::uint8_t const* __restrict red = t.red.data();
    std::uint8_t const* __restrict green = t.green.data();
    std::uint8_t const* __restrict blue = t.blue.data();
    std::uint8_t const* __restrict grid = t.grid.data();
    int const* __restrict gain = t.gain.data();
    int const weight = d.unsharpWeight;
    int const p = d.saturationP;
    bool const highlightsOn = d.highlightsOn, shadowsOn = d.shadowsOn;
    double const h = d.highlights, s = d.shadows;
    for (int x = 0; x < width; ++x) {
        std::uint8_t const* px = source + 4 * x;
        int r = px[0], g = px[1], b = px[2];
        if constexpr (ShadowsHighlights == 1) {
            if (highlightsOn)
                recoverHighlights(r, g, b, h);
            if (shadowsOn)
                liftShadows(r, g, b, s);
        } else if constexpr (ShadowsHighlights == 2) {
            int const rs = r * 3855, gs = g * 3855, bs = b * 3855;
            int const ri = rs >> 16, gi = gs >> 16, bi = bs >> 16;
            int const rf = rs & 65535, gf = gs & 65535, bf = bs & 65535;
            std::uint8_t const* cell = grid + ((ri * 16 + gi) * 16 + bi) * 3;
            r = (cell[0] * (65536 - rf) + cell[16 * 16 * 3] * rf) >> 16;
            g = (cell[1] * (65536 - gf) + cell[16 * 3 + 1] * gf) >> 16;
            b = (cell[2] * (65536 - bf) + cell[3 + 2] * bf) >> 16;
        }
        if constexpr (Unsharp) {
            std::uint8_t const* blurred = auxiliary + 4 * x;
            r = std::clamp(r + weight * (r - blurred[0]) / 512, 0, 255);
            g = std::clamp(g + weight * (g - blurred[1]) / 512, 0, 255);
            b = std::clamp(b + weight * (b - blurred[2]) / 512, 0, 255);
        }
        if constexpr (Saturation < 0) {
            int const m = (76 * r + 150 * g + 29 * b) * p / 256;
            r = (r * (256 + p) - m) / 256;
            g = (g * (256 + p) - m) / 256;
            b = (b * (256 + p) - m) / 256;
        } else if constexpr (Saturation > 0) {
            boostSaturation(r, g, b, gain);
        }
        std::uint8_t* out = destination + 4 * x;
        out[0] = red[r];
        out[1] = green[g];
        out[2] = blue[b];
    }
}

// The saturation boost eight pixels at a time with AVX2, in 32-bit lanes, its curves gathered
// from the shifted word tables. Divisions go
// through floats: for n < 2^16 and d < 2^9 the rounded quotient never reaches the next integer
// (its error is below 2^-16, a fraction is at least 1 / d away), so truncation gives n / d.
std::atomic<bool> s_vectors { true };

bool useVectors()
{
    static bool const s_avx2 = __builtin_cpu_supports("avx2");
    return s_avx2 && s_vectors.load(std::memory_order_relaxed);
}

__attribute__((target("avx2"))) inline __m256i curvesOf8(__m256i s, __m256i d, Tables const& t)
{
    __m256i const rg = _mm256_i32gather_epi32(reinterpret_cast<int const*>(t.redGreenWord.data()),
        _mm256_and_si256(s, _mm256_set1_epi32(0xffff)), 4);
    __m256i const b = _mm256_i32gather_epi32(reinterpret_cast<int const*>(t.blueWord.data()),
        _mm256_and_si256(_mm256_srli_epi32(s, 16), _mm256_set1_epi32(255)), 4);
    __m256i const alpha = _mm256_and_si256(d, _mm256_set1_epi32(int(0xff000000u)));
    return _mm256_or_si256(_mm256_or_si256(rg, b), alpha);
}

__attribute__((target("avx2"))) inline __m256i quotient(__m256i n, __m256i d)
{
    return _mm256_cvttps_epi32(_mm256_div_ps(_mm256_cvtepi32_ps(n), _mm256_cvtepi32_ps(d)));
}

// The new value of one channel: the new maximum, minimum or middle by what it held, or itself.
__attribute__((target("avx2"))) inline __m256i boostedChannel(__m256i v, __m256i mx, __m256i mn, __m256i newMax, __m256i newMin,
    __m256i newMid, __m256i keep)
{
    __m256i out = _mm256_blendv_epi8(newMid, newMin, _mm256_cmpeq_epi32(v, mn));
    out = _mm256_blendv_epi8(out, newMax, _mm256_cmpeq_epi32(v, mx));
    return _mm256_blendv_epi8(out, v, keep);
}

__attribute__((target("avx2"))) int saturationRowAvx2(std::uint8_t const* source, std::uint8_t* destination, int const width,
    Tables const& t)
{
    __m256i const byte = _mm256_set1_epi32(255);
    __m256i const one = _mm256_set1_epi32(1);
    __m256i const zero = _mm256_setzero_si256();
    int x = 0;
    for (; x + 8 <= width; x += 8) {
        __m256i const s = _mm256_loadu_si256(reinterpret_cast<__m256i const*>(source + 4 * x));
        __m256i const d = source == destination ? s : _mm256_loadu_si256(reinterpret_cast<__m256i const*>(destination + 4 * x));
        __m256i const r = _mm256_and_si256(s, byte);
        __m256i const g = _mm256_and_si256(_mm256_srli_epi32(s, 8), byte);
        __m256i const b = _mm256_and_si256(_mm256_srli_epi32(s, 16), byte);
        __m256i const mx = _mm256_max_epi32(_mm256_max_epi32(r, g), b);
        __m256i const mn = _mm256_min_epi32(_mm256_min_epi32(r, g), b);
        __m256i const md = _mm256_sub_epi32(_mm256_add_epi32(_mm256_add_epi32(r, g), b), _mm256_add_epi32(mx, mn));
        __m256i const sum = _mm256_add_epi32(mx, mn);
        __m256i const spread = _mm256_sub_epi32(mx, mn);
        __m256i const step = quotient(_mm256_slli_epi32(spread, 8), _mm256_max_epi32(sum, one));
        __m256i const gain = _mm256_i32gather_epi32(t.gain.data(), step, 4);
        __m256i const tt = _mm256_mullo_epi32(_mm256_add_epi32(gain, _mm256_set1_epi32(256)), sum);
        __m256i const small = _mm256_cmpgt_epi32(_mm256_set1_epi32(131072), tt);
        __m256i const newMax = _mm256_blendv_epi8(byte, _mm256_srli_epi32(tt, 9), small);
        __m256i const newMin = _mm256_max_epi32(zero, _mm256_sub_epi32(sum, newMax));
        __m256i const fraction = quotient(_mm256_slli_epi32(_mm256_sub_epi32(md, mn), 8), _mm256_max_epi32(spread, one));
        __m256i const newMid = _mm256_add_epi32(newMin,
            _mm256_srli_epi32(_mm256_mullo_epi32(_mm256_sub_epi32(newMax, newMin), fraction), 8));
        __m256i const keep = _mm256_or_si256(_mm256_cmpeq_epi32(spread, zero), _mm256_cmpeq_epi32(step, zero));
        __m256i const boosted = _mm256_or_si256(
            _mm256_or_si256(boostedChannel(r, mx, mn, newMax, newMin, newMid, keep),
                _mm256_slli_epi32(boostedChannel(g, mx, mn, newMax, newMin, newMid, keep), 8)),
            _mm256_slli_epi32(boostedChannel(b, mx, mn, newMax, newMin, newMid, keep), 16));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(destination + 4 * x), curvesOf8(boosted, d, t));
    }
    return x;
}

using RowFunction = void (*)(std::uint8_t const*, std::uint8_t const*, std::uint8_t*, int, Tables const&, Derived const&);

template <int ShadowsHighlights, bool Unsharp>
RowFunction pickSaturation(int saturation)
{
    if (saturation < 0)
        return &pixelsRow<ShadowsHighlights, Unsharp, -1>;
    if (saturation > 0)
        return &pixelsRow<ShadowsHighlights, Unsharp, 1>;
    return &pixelsRow<ShadowsHighlights, Unsharp, 0>;
}

template <int ShadowsHighlights>
RowFunction pickUnsharp(bool unsharp, int saturation)
{
    return unsharp ? pickSaturation<ShadowsHighlights, true>(saturation) : pickSaturation<ShadowsHighlights, false>(saturation);
}

RowFunction pickRow(int shadowsHighlights, bool unsharp, int saturation)
{
    switch (shadowsHighlights) {
    case 1:
        return pickUnsharp<1>(unsharp, saturation);
    case 2:
        return pickUnsharp<2>(unsharp, saturation);
    default:
        return pickUnsharp<0>(unsharp, saturation);
    }
}

bool inRange(float v) { return v >= -1 && v <= 1; } // false for NaN

} // namespace

foundation::Result<void> applyAdjustments(KernelParams const& params, int quick, Adjustments const& a, KernelDevice device,
    foundation::WorkerPool& pool)
{
    bool const unsharpOn = a.unsharp != -1;
    if (auto checked = checkParams(params, unsharpOn, "applyAdjustments"); !checked.has_value()) {
        foundation::log(checked.error().message);
        return checked;
    }
    for (float v :
        { a.brightness, a.contrast, a.exposure, a.temperature, a.tint, a.saturation, a.shadows, a.highlights, a.unsharp }) {
        if (!inRange(v)) {
            auto error = foundation::Error::make("kernel", 2, "applyAdjustments: a value outside [-1, 1]; nothing drawn");
            foundation::log(error.message);
            return error;
        }
    }

    Derived d;
    d.contrast = std::tan((double(a.contrast) * 0.5 + 1) * std::numbers::pi / 4);
    d.halfBrightness = double(a.brightness) * 0.5;
    d.exposureGain = a.exposure >= 0 ? double(a.exposure) + 1 : double(a.exposure) * 0.8 + 1;
    d.shadowsOn = a.shadows != -1;
    d.shadows = (double(a.shadows) + 1) * 0.5;
    d.highlightsOn = a.highlights != -1;
    d.highlights = (double(a.highlights) + 1) * 0.5;
    d.unsharpOn = unsharpOn;
    d.unsharpWeight = int((double(a.unsharp) + 1) * 0.5 * 256);
    d.saturationStep = a.saturation != 0 ? int(double(a.saturation) * 255) : 0;
    d.saturationP = int(double(a.saturation) * 256);
    d.quick = quick != 0 && !device.isIPad;

    Tables t;
    double const m = 0.3 * double(a.temperature), n = 0.3 * double(a.tint);
    for (int i = 0; i < 256; ++i) {
        int r = toneCurveLevel(i, d), g = r, bl = r;
        applyWhiteBalanceToCurves(r, g, bl, m, n);
        t.red[std::size_t(i)] = std::uint8_t(r);
        t.green[std::size_t(i)] = std::uint8_t(g);
        t.blue[std::size_t(i)] = std::uint8_t(bl);
        t.redWord[std::size_t(i)] = std::uint32_t(r);
        t.greenWord[std::size_t(i)] = std::uint32_t(g) << 8;
        t.blueWord[std::size_t(i)] = std::uint32_t(bl) << 16;
    }
    if (a.saturation > 0)
        buildSaturationTable(t.gain, a.saturation);
    bool const shadowsHighlights = d.shadowsOn || d.highlightsOn;
    if (d.quick && shadowsHighlights) {
        for (int i = 0; i < 16; ++i)
            for (int j = 0; j < 16; ++j)
                for (int l = 0; l < 16; ++l) {
                    int r = 17 * i, g = 17 * j, b = 17 * l;
                    if (d.highlightsOn)
                        recoverHighlights(r, g, b, d.highlights);
                    if (d.shadowsOn)
                        liftShadows(r, g, b, d.shadows);
                    std::uint8_t* cell = t.grid.data() + ((i * 16 + j) * 16 + l) * 3;
                    cell[0] = std::uint8_t(r);
                    cell[1] = std::uint8_t(g);
                    cell[2] = std::uint8_t(b);
                }
    }

    int const saturation = d.saturationStep < 0 ? -1 : d.saturationStep > 0 ? 1 : 0;
    bool const curvesOnly = !shadowsHighlights && !unsharpOn && saturation == 0;
    bool const saturationOnly = !shadowsHighlights && !unsharpOn && saturation > 0;
    bool const vectors = useVectors();
    if (curvesOnly || (saturationOnly && vectors)) {
        t.redGreenWord.resize(65536);
        for (std::size_t g = 0; g < 256; ++g)
            for (std::size_t r = 0; r < 256; ++r)
                t.redGreenWord[g * 256 + r] = t.redWord[r] | t.greenWord[g];
    }
    RowFunction const row = pickRow(shadowsHighlights ? (d.quick ? 2 : 1) : 0, unsharpOn, saturation);
    std::size_t const width = std::size_t(params.width);
    int const regionWidth = params.regionWidth;
    forEachRowBand(params, pool, [&](int first, int end) {
        for (int y = first; y < end; ++y) {
            std::size_t const offset = ((std::size_t(params.regionY) + std::size_t(y)) * width + std::size_t(params.regionX)) * 4;
            std::uint8_t const* src = params.source + offset;
            std::uint8_t* dst = params.destination + offset;
            // The vector loops take whole groups of eight; the scalar ones finish the row.
            int done = 0;
            if (vectors && saturationOnly)
                done = saturationRowAvx2(src, dst, regionWidth, t);
            if (curvesOnly)
                curvesRow(src + 4 * done, dst + 4 * done, regionWidth - done, t);
            else
                row(src + 4 * done, unsharpOn ? params.auxiliary + offset + 4 * done : nullptr, dst + 4 * done,
                    regionWidth - done, t, d);
        }
    });
    return {};
}

void useAdjustmentVectorsForTesting(bool enabled) { s_vectors = enabled; }

foundation::Result<void> applyAdjustments(KernelParams const& params, int quick, Adjustments const& a)
{
    return applyAdjustments(params, quick, a, KernelDevice::current(), foundation::WorkerPool::shared());
}

foundation::Result<void> applyAdjustments(KernelParams const& params, int quick, float brightness, float contrast, float exposure,
    float temperature, float tint, float saturation, float shadows, float highlights, float unsharp)
{
    return applyAdjustments(params, quick,
        Adjustments { brightness, contrast, exposure, temperature, tint, saturation, shadows, highlights, unsharp });
}

} // namespace editor::kernels
