#include "editor/kernels/Adjustments.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
// GCC 12 takes the AVX-512 headers' own undefined start values for uninitialised use.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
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

// The widest vector loops the processor has, looked up once at run time: AVX-512 F and BW for
// the curves, the saturation step and the exact highlights and shadows, AVX2 for the boost
// alone; everything else takes the scalar loops above, which give the same bytes.
std::atomic<int> s_widest { int(AdjustmentVectors::avx512) };

AdjustmentVectors vectorsToUse()
{
    static int const s_available = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw")
        ? int(AdjustmentVectors::avx512)
        : __builtin_cpu_supports("avx2") ? int(AdjustmentVectors::avx2)
                                         : int(AdjustmentVectors::none);
    return AdjustmentVectors(std::min(s_available, s_widest.load(std::memory_order_relaxed)));
}

constexpr int kChunk = 64; // pixels per step of the vector loops

// The curves as byte shuffles: for each channel and high nibble, the sixteen entries of that
// nibble repeated in all four 128-bit lanes.
struct ShuffleTables {
    alignas(64) std::uint8_t entries[3][16][64];
};

void fillShuffleTables(ShuffleTables& s, Tables const& t)
{
    std::uint8_t const* curves[3] = { t.red.data(), t.green.data(), t.blue.data() };
    for (int c = 0; c < 3; ++c)
        for (int h = 0; h < 16; ++h)
            for (int lane = 0; lane < 64; lane += 16)
                std::memcpy(&s.entries[c][h][lane], curves[c] + h * 16, 16);
}

#define QUILLO_AVX512 __attribute__((target("avx512f,avx512bw")))
// For the 64-pixel steps, so that their constants are set up once for the row, not per call.
#define QUILLO_AVX512_INLINE __attribute__((target("avx512f,avx512bw"), always_inline)) inline

// 64 bytes through one 256-entry curve: the low nibble picks within sixteen shuffles, the four
// high bits then select among them.
QUILLO_AVX512 inline __m512i lookUp(__m512i index, std::uint8_t const (*table)[64])
{
    __m512i const low = _mm512_and_si512(index, _mm512_set1_epi8(15));
    __m512i v[16];
    for (int h = 0; h < 16; ++h)
        v[h] = _mm512_shuffle_epi8(_mm512_load_si512(table[h]), low);
    // Each high bit moved up to its byte's top bit by a 16-bit shift (the bits crossing from the
    // lower byte land below the top), whose mask is then taken on another port than the shuffles.
    __mmask64 bit = _mm512_movepi8_mask(_mm512_slli_epi16(index, 3));
    for (int h = 0; h < 8; ++h)
        v[h] = _mm512_mask_blend_epi8(bit, v[2 * h], v[2 * h + 1]);
    bit = _mm512_movepi8_mask(_mm512_slli_epi16(index, 2));
    for (int h = 0; h < 4; ++h)
        v[h] = _mm512_mask_blend_epi8(bit, v[2 * h], v[2 * h + 1]);
    bit = _mm512_movepi8_mask(_mm512_slli_epi16(index, 1));
    for (int h = 0; h < 2; ++h)
        v[h] = _mm512_mask_blend_epi8(bit, v[2 * h], v[2 * h + 1]);
    return _mm512_mask_blend_epi8(_mm512_movepi8_mask(index), v[0], v[1]);
}

// 64 pixels from `source` through the curves into `destination`, whose alpha is kept. The
// pixels are turned into planes of R, G and B (in a scrambled order the way back undoes).
// `source` may be `destination`.
QUILLO_AVX512 inline void curves64(std::uint8_t const* source, std::uint8_t* destination, ShuffleTables const& t)
{
    __m512i const planar = _mm512_set4_epi32(0x0f0b0703, 0x0e0a0602, 0x0d090501, 0x0c080400);
    __m512i const alpha = _mm512_set1_epi32(int(0xff000000u));
    __m512i const zero = _mm512_setzero_si512();
    __m512i a = _mm512_shuffle_epi8(_mm512_loadu_si512(source), planar);
    __m512i b = _mm512_shuffle_epi8(_mm512_loadu_si512(source + 64), planar);
    __m512i c = _mm512_shuffle_epi8(_mm512_loadu_si512(source + 128), planar);
    __m512i d = _mm512_shuffle_epi8(_mm512_loadu_si512(source + 192), planar);
    __m512i t0 = _mm512_unpacklo_epi32(a, b), t1 = _mm512_unpackhi_epi32(a, b);
    __m512i t2 = _mm512_unpacklo_epi32(c, d), t3 = _mm512_unpackhi_epi32(c, d);
    __m512i const r = lookUp(_mm512_unpacklo_epi64(t0, t2), t.entries[0]);
    __m512i const g = lookUp(_mm512_unpackhi_epi64(t0, t2), t.entries[1]);
    __m512i const bl = lookUp(_mm512_unpacklo_epi64(t1, t3), t.entries[2]);
    t0 = _mm512_unpacklo_epi32(r, g);
    t1 = _mm512_unpackhi_epi32(r, g);
    t2 = _mm512_unpacklo_epi32(bl, zero);
    t3 = _mm512_unpackhi_epi32(bl, zero);
    __m512i const out[4] = { _mm512_unpacklo_epi64(t0, t2), _mm512_unpackhi_epi64(t0, t2), _mm512_unpacklo_epi64(t1, t3),
        _mm512_unpackhi_epi64(t1, t3) };
    for (int i = 0; i < 4; ++i) {
        __m512i const old = _mm512_loadu_si512(destination + 64 * i);
        // out | (old & alpha)
        _mm512_storeu_si512(destination + 64 * i,
            _mm512_ternarylogic_epi32(_mm512_shuffle_epi8(out[i], planar), old, alpha, 0xf8));
    }
}

// `reach` is how many bytes from the row's start belong to the band (rows further down
// included): the loads of the chunk at pixel x ask for 2 KB ahead within it, across the page
// ends the processor's own prefetch stops at.
inline void prefetchAhead(std::uint8_t const* source, std::uint8_t const* destination, int x, std::ptrdiff_t reach)
{
    constexpr std::ptrdiff_t kAhead = 2048;
    std::ptrdiff_t const at = std::ptrdiff_t(x) * 4 + kAhead;
    if (at + 4 * kChunk <= reach)
        for (int line = 0; line < 4 * kChunk; line += 64) {
            _mm_prefetch(reinterpret_cast<char const*>(source + at + line), _MM_HINT_T0);
            _mm_prefetch(reinterpret_cast<char const*>(destination + at + line), _MM_HINT_T0);
        }
}

QUILLO_AVX512 int curvesRowAvx512(std::uint8_t const* source, std::uint8_t* destination, int const width, ShuffleTables const& t,
    std::ptrdiff_t const reach = 0)
{
    int x = 0;
    for (; x + kChunk <= width; x += kChunk) {
        prefetchAhead(source, destination, x, reach);
        curves64(source + 4 * x, destination + 4 * x, t);
    }
    return x;
}

// 1 / d from the estimate refined once: relative error under 2^-22.
QUILLO_AVX512 inline __m512 reciprocalOf(__m512 d)
{
    __m512 const r = _mm512_rcp14_ps(d);
    return _mm512_fmadd_ps(r, _mm512_fnmadd_ps(d, r, _mm512_set1_ps(1)), r);
}

// a / b given a and reciprocalOf(b), for integers 0 <= a <= 256 b, 1 <= b < 2^9 (or both times
// the same power of two, the errors being relative): the exact integer quotient without a
// remainder step. The product is within 2^-14 of a / b, and raised by 2^-11 it is at or above
// the quotient and, since a / b falls at least 1 / b > 2^-9 short of the next integer, still
// below that. A lane of 0 / 0 gives the most negative integer: the reciprocal of 0 is infinite
// and the product not a number.
QUILLO_AVX512 inline __m512i quotient(__m512 a, __m512 reciprocal)
{
    return _mm512_cvttps_epi32(_mm512_fmadd_ps(a, reciprocal, _mm512_set1_ps(1.0f / 2048)));
}

constexpr int kRuns = 4; // pixel vectors a chunk

// Bytes 4 part to 4 part + 3 of each 128-bit lane of a plane as 32-bit lanes, each byte moved
// up by `shift` bits (8 or 16).
QUILLO_AVX512 inline __m512i bytesToLanes(__m512i plane, int part, int shift)
{
    auto control = [&](int j) { return int(0x80808080u & ~(0xffu << shift)) | (4 * part + j) << shift; };
    return _mm512_shuffle_epi8(plane, _mm512_set4_epi32(control(3), control(2), control(1), control(0)));
}

// 64 pixels as planes of R, G and B bytes: byte j of each 128-bit lane is pixel j % 4 of that
// lane in source vector j / 4.
QUILLO_AVX512 inline void toPlanes(std::uint8_t const* source, __m512i (&channels)[3])
{
    __m512i const planar = _mm512_set4_epi32(0x0f0b0703, 0x0e0a0602, 0x0d090501, 0x0c080400);
    __m512i const a = _mm512_shuffle_epi8(_mm512_loadu_si512(source), planar);
    __m512i const b = _mm512_shuffle_epi8(_mm512_loadu_si512(source + 64), planar);
    __m512i const c = _mm512_shuffle_epi8(_mm512_loadu_si512(source + 128), planar);
    __m512i const d = _mm512_shuffle_epi8(_mm512_loadu_si512(source + 192), planar);
    __m512i const t0 = _mm512_unpacklo_epi32(a, b), t1 = _mm512_unpackhi_epi32(a, b);
    __m512i const t2 = _mm512_unpacklo_epi32(c, d), t3 = _mm512_unpackhi_epi32(c, d);
    channels[0] = _mm512_unpacklo_epi64(t0, t2);
    channels[1] = _mm512_unpackhi_epi64(t0, t2);
    channels[2] = _mm512_unpacklo_epi64(t1, t3);
}

// The planes interleaved back where toPlanes() took them from, into `destination`, whose alpha
// is kept.
QUILLO_AVX512 inline void fromPlanes(__m512i const (&channels)[3], std::uint8_t* destination)
{
    __m512i const zero = _mm512_setzero_si512();
    __m512i const redGreenLow = _mm512_unpacklo_epi8(channels[0], channels[1]);
    __m512i const redGreenHigh = _mm512_unpackhi_epi8(channels[0], channels[1]);
    __m512i const blueLow = _mm512_unpacklo_epi8(channels[2], zero);
    __m512i const blueHigh = _mm512_unpackhi_epi8(channels[2], zero);
    __m512i const out[kRuns] = { _mm512_unpacklo_epi16(redGreenLow, blueLow), _mm512_unpackhi_epi16(redGreenLow, blueLow),
        _mm512_unpacklo_epi16(redGreenHigh, blueHigh), _mm512_unpackhi_epi16(redGreenHigh, blueHigh) };
    __m512i const alpha = _mm512_set1_epi32(int(0xff000000u));
    for (int i = 0; i < kRuns; ++i) {
        __m512i const old = _mm512_loadu_si512(destination + 64 * i);
        // out | (old & alpha)
        _mm512_storeu_si512(destination + 64 * i, _mm512_ternarylogic_epi32(out[i], old, alpha, 0xf8));
    }
}

// The boost of 64 pixels into `planes` (R, G and B, 64 bytes each, in curves64()'s scrambled
// order), where the order statistics and the choice of each channel's new value take one
// operation for all 64; only the products go through 16-bit lanes (half the plane at a time) and
// the divisions through 32-bit ones, and both come back packed in the plane's order.
// curvesPlanes64() then runs the curves on the planes and the interleave puts every pixel where
// it came from. k is the gain (256 to 512 for 1 to 2).
//
// A pixel whose step is 0 keeps its values: its new maximum is its maximum, so the new minimum
// (the sum less it) is its minimum, and it has no channel strictly between the two (a step of 0
// means 256 (max - min) < max + min <= 510, so max - min <= 1). A grey pixel's two divisions are
// by 0 and give 0 (quotient()).
QUILLO_AVX512_INLINE void boostPlanes64(std::uint8_t const* source, std::uint8_t* __restrict planes, int k)
{
    __m512i const zero = _mm512_setzero_si512();
    __m512i channels[3];
    toPlanes(source, channels);
    __m512i const higher = _mm512_max_epu8(channels[0], channels[1]);
    __m512i const lower = _mm512_min_epu8(channels[0], channels[1]);
    __m512i const mx = _mm512_max_epu8(higher, channels[2]);
    __m512i const mn = _mm512_min_epu8(lower, channels[2]);
    __m512i const md = _mm512_max_epu8(lower, _mm512_min_epu8(higher, channels[2]));
    __m512i const spread = _mm512_sub_epi8(mx, mn);
    __m512i const above = _mm512_sub_epi8(md, mn);
    __m512i const twiceK = _mm512_set1_epi16(short(2 * k));
    __m512i values[3][2]; // new maximum, minimum and middle by half
    for (int half = 0; half < 2; ++half) {
        auto widen = [half, zero](__m512i v)
                         QUILLO_AVX512 { return half ? _mm512_unpackhi_epi8(v, zero) : _mm512_unpacklo_epi8(v, zero); };
        __m512i const max16 = widen(mx), min16 = widen(mn);
        __m512i const sum = _mm512_add_epi16(max16, min16);
        // The divisions in 32-bit lanes, a quarter of the plane each: the step as 256 spread over
        // sum, the fraction as 65536 above over 256 spread, so that 256 spread serves as the one's
        // dividend and the other's divisor.
        __m512i steps[2], fractions[2];
        for (int part = 0; part < 2; ++part) {
            __m512 const sumF = _mm512_cvtepi32_ps(part ? _mm512_unpackhi_epi16(sum, zero) : _mm512_unpacklo_epi16(sum, zero));
            __m512 const spreadF = _mm512_cvtepi32_ps(bytesToLanes(spread, 2 * half + part, 8));
            __m512 const aboveF = _mm512_cvtepi32_ps(bytesToLanes(above, 2 * half + part, 16));
            steps[part] = quotient(spreadF, reciprocalOf(sumF));
            fractions[part] = quotient(aboveF, reciprocalOf(spreadF));
        }
        // The packs put the quarters back in the half's order, and a 0 / 0 at 0.
        __m512i const step = _mm512_packus_epi32(steps[0], steps[1]);
        __m512i const fraction = _mm512_packus_epi32(fractions[0], fractions[1]);
        // step k / 256 as (step 128 x 2 k) / 2^16
        __m512i const gain = _mm512_min_epu16(_mm512_set1_epi16(256), _mm512_mulhi_epu16(_mm512_slli_epi16(step, 7), twiceK));
        // ((gain + 256) sum) / 512 as ((gain + 256) 64 x 2 sum) / 2^16, at most 255
        __m512i const boosted = _mm512_min_epu16(_mm512_set1_epi16(255),
            _mm512_mulhi_epu16(_mm512_slli_epi16(_mm512_add_epi16(gain, _mm512_set1_epi16(256)), 6), _mm512_add_epi16(sum, sum)));
        __m512i const newMax = _mm512_mask_mov_epi16(max16, _mm512_cmpneq_epi16_mask(step, zero), boosted);
        __m512i const newMin = _mm512_subs_epu16(sum, newMax);
        values[0][half] = newMax;
        values[1][half] = newMin;
        // The span may be just below 0: the signed multiply-high rounds down as the shift does.
        values[2][half] = _mm512_add_epi16(newMin,
            _mm512_mulhi_epi16(_mm512_slli_epi16(_mm512_sub_epi16(newMax, newMin), 7), _mm512_add_epi16(fraction, fraction)));
    }
    // All three stay within 0 to 255, so the packs keep them.
    __m512i const newMax = _mm512_packus_epi16(values[0][0], values[0][1]);
    __m512i const newMin = _mm512_packus_epi16(values[1][0], values[1][1]);
    __m512i const newMid = _mm512_packus_epi16(values[2][0], values[2][1]);
    for (int i = 0; i < 3; ++i) {
        __m512i const v = channels[i];
        __m512i const out = _mm512_mask_mov_epi8(newMid, _mm512_cmpeq_epi8_mask(v, mn), newMin);
        _mm512_store_si512(planes + 64 * i, _mm512_mask_mov_epi8(out, _mm512_cmpeq_epi8_mask(v, mx), newMax));
    }
}

// The curves of the planes boostPlanes64() left, interleaved into `destination`, whose alpha is
// kept.
QUILLO_AVX512_INLINE void curvesPlanes64(std::uint8_t const* __restrict planes, std::uint8_t* destination, ShuffleTables const& t)
{
    __m512i looked[3];
    for (int i = 0; i < 3; ++i)
        looked[i] = lookUp(_mm512_load_si512(planes + 64 * i), t.entries[i]);
    fromPlanes(looked, destination);
}

// Less saturation and the curves of 64 pixels into `destination`, on the byte planes as
// boostPlanes64() does, with p = int(saturation x 256) below 0. M = (76 R + 150 G + 29 B) x p / 256
// truncates toward zero, so -M is (Y x -p) >> 8; every channel's v x (256 + p) - M is at least 0
// and, its quotient by 256 being at most 255, below 2^16, so the 16-bit lanes hold every sum.
QUILLO_AVX512_INLINE void desaturateCurves64(std::uint8_t const* source, std::uint8_t* destination, ShuffleTables const& t, int p)
{
    __m512i const zero = _mm512_setzero_si512();
    __m512i channels[3];
    toPlanes(source, channels);
    __m512i const keep = _mm512_set1_epi16(short(256 + p));
    // (Y x -p) >> 8 as (Y x 256 (-p)) / 2^16, or Y itself when -p is 256.
    bool const all = p == -256;
    __m512i const weight = _mm512_set1_epi16(short(all ? 0 : -p * 256));
    __m512i values[3][2];
    for (int half = 0; half < 2; ++half) {
        __m512i v[3];
        for (int i = 0; i < 3; ++i)
            v[i] = half ? _mm512_unpackhi_epi8(channels[i], zero) : _mm512_unpacklo_epi8(channels[i], zero);
        __m512i const y = _mm512_add_epi16(
            _mm512_add_epi16(_mm512_mullo_epi16(v[0], _mm512_set1_epi16(76)), _mm512_mullo_epi16(v[1], _mm512_set1_epi16(150))),
            _mm512_mullo_epi16(v[2], _mm512_set1_epi16(29)));
        __m512i const minusM = all ? y : _mm512_mulhi_epu16(y, weight);
        for (int i = 0; i < 3; ++i)
            values[i][half] = _mm512_srli_epi16(_mm512_add_epi16(_mm512_mullo_epi16(v[i], keep), minusM), 8);
    }
    __m512i looked[3];
    for (int i = 0; i < 3; ++i)
        looked[i] = lookUp(_mm512_packus_epi16(values[i][0], values[i][1]), t.entries[i]);
    fromPlanes(looked, destination);
}

// The saturation step then the curves, 64 pixels at a time: `Boost` with the gain step k,
// otherwise less saturation with p; `reach` as for prefetchAhead().
template <bool Boost>
QUILLO_AVX512 int saturationRowAvx512(std::uint8_t const* source, std::uint8_t* destination, int const width,
    ShuffleTables const& t, int kOrP, std::ptrdiff_t const reach = 0)
{
    int x = 0;
    if constexpr (Boost) {
        // The boost of a run of chunks, then their curves: each loop's steps are short enough
        // for the processor to overlap one chunk with the next, which the two together are not.
        constexpr int kRun = 8;
        alignas(64) std::uint8_t planes[kRun][3 * 64];
        while (x + kChunk <= width) {
            int const n = std::min(kRun, (width - x) / kChunk);
            for (int c = 0; c < n; ++c) {
                prefetchAhead(source, destination, x + c * kChunk, reach);
                boostPlanes64(source + 4 * (x + c * kChunk), planes[c], kOrP);
            }
            for (int c = 0; c < n; ++c)
                curvesPlanes64(planes[c], destination + 4 * (x + c * kChunk), t);
            x += n * kChunk;
        }
        return x;
    }
    for (; x + kChunk <= width; x += kChunk) {
        prefetchAhead(source, destination, x, reach);
        desaturateCurves64(source + 4 * x, destination + 4 * x, t, kOrP);
    }
    return x;
}

// The exact highlights and shadows of eight pixels in doubles, each operation the scalar one
// in the same order (no fused steps), so the bytes are the same.
QUILLO_AVX512 inline __m512d luminance8(__m512d r, __m512d g, __m512d b)
{
    __m512d const y = _mm512_add_pd(
        _mm512_add_pd(_mm512_mul_pd(_mm512_set1_pd(0.299), r), _mm512_mul_pd(_mm512_set1_pd(0.587), g)),
        _mm512_mul_pd(_mm512_set1_pd(0.114), b));
    return _mm512_div_pd(y, _mm512_set1_pd(255));
}

QUILLO_AVX512 inline __m256i highlight8(__m256i v, __m512d d)
{
    __m512d const value = _mm512_cvtepi32_pd(v);
    __m512d const kept = _mm512_mul_pd(_mm512_sub_pd(_mm512_set1_pd(1), d), value);
    __m512d const bright = _mm512_add_pd(kept,
        _mm512_mul_pd(d, _mm512_cvtepi32_pd(_mm256_sub_epi32(_mm256_add_epi32(v, v), _mm256_set1_epi32(255)))));
    __mmask8 const high = _mm512_cmp_pd_mask(value, _mm512_set1_pd(127), _CMP_GT_OQ);
    return _mm512_cvttpd_epi32(_mm512_mask_mov_pd(kept, high, bright));
}

QUILLO_AVX512 inline __m256i shadow8(__m256i v, __m512d amount)
{
    __m512d const value = _mm512_cvtepi32_pd(v);
    __m512d const kept = _mm512_mul_pd(_mm512_sub_pd(_mm512_set1_pd(1), amount), value);
    __m512d const dark = _mm512_add_pd(kept, _mm512_mul_pd(amount, _mm512_cvtepi32_pd(_mm256_add_epi32(v, v))));
    __m512d const light = _mm512_add_pd(kept, _mm512_mul_pd(amount, _mm512_set1_pd(255)));
    __mmask8 const high = _mm512_cmp_pd_mask(value, _mm512_set1_pd(127), _CMP_GT_OQ);
    return _mm512_cvttpd_epi32(_mm512_mask_mov_pd(dark, high, light));
}

// Highlights and shadows of the row into `out` (R, G, B; the fourth byte not meaningful); the
// last pixels that do not fill eight go through the scalar steps.
QUILLO_AVX512 void shadowsHighlightsRowAvx512(std::uint8_t const* source, std::uint8_t* out, int const width, Derived const& d)
{
    __m256i const byte = _mm256_set1_epi32(255);
    __m512d const oneD = _mm512_set1_pd(1);
    __m512d const h13 = _mm512_set1_pd(1.3 * d.highlights);
    __m512d const s2 = _mm512_set1_pd(2 * d.shadows);
    int x = 0;
    for (; x + 8 <= width; x += 8) {
        __m256i const s = _mm256_loadu_si256(reinterpret_cast<__m256i const*>(source + 4 * x));
        __m256i r = _mm256_and_si256(s, byte);
        __m256i g = _mm256_and_si256(_mm256_srli_epi32(s, 8), byte);
        __m256i b = _mm256_and_si256(_mm256_srli_epi32(s, 16), byte);
        if (d.highlightsOn) {
            __m512d const l = luminance8(_mm512_cvtepi32_pd(r), _mm512_cvtepi32_pd(g), _mm512_cvtepi32_pd(b));
            __m512d const amount = _mm512_min_pd(_mm512_mul_pd(h13, _mm512_mul_pd(_mm512_mul_pd(l, l), _mm512_sqrt_pd(l))), oneD);
            r = highlight8(r, amount);
            g = highlight8(g, amount);
            b = highlight8(b, amount);
        }
        if (d.shadowsOn) {
            __m512d const t = _mm512_sub_pd(oneD,
                luminance8(_mm512_cvtepi32_pd(r), _mm512_cvtepi32_pd(g), _mm512_cvtepi32_pd(b)));
            __m512d const t2 = _mm512_mul_pd(t, t);
            __m512d const amount = _mm512_min_pd(_mm512_mul_pd(s2, _mm512_mul_pd(_mm512_mul_pd(t2, t2), t2)), oneD);
            r = shadow8(r, amount);
            g = shadow8(g, amount);
            b = shadow8(b, amount);
        }
        __m256i const packed = _mm256_or_si256(_mm256_or_si256(r, _mm256_slli_epi32(g, 8)), _mm256_slli_epi32(b, 16));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * x), packed);
    }
    for (; x < width; ++x) {
        int r = source[4 * x], g = source[4 * x + 1], b = source[4 * x + 2];
        if (d.highlightsOn)
            recoverHighlights(r, g, b, d.highlights);
        if (d.shadowsOn)
            liftShadows(r, g, b, d.shadows);
        out[4 * x] = std::uint8_t(r);
        out[4 * x + 1] = std::uint8_t(g);
        out[4 * x + 2] = std::uint8_t(b);
    }
}

#define QUILLO_AVX2 __attribute__((target("avx2")))

// As quotient() with AVX2: the reciprocal's error is under 1.5 x 2^-12, the factor 1 - 2^-10
// keeps the estimate under the quotient and within 1/2 of it.
QUILLO_AVX2 inline __m256i quotient8(__m256i a, __m256i b)
{
    __m256 const reciprocal = _mm256_mul_ps(_mm256_rcp_ps(_mm256_cvtepi32_ps(b)), _mm256_set1_ps(1 - 1.0f / 1024));
    __m256i const q = _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(a), reciprocal));
    __m256i const rest = _mm256_sub_epi32(a, _mm256_madd_epi16(q, b));
    // rest >= b adds one (the comparison's true is -1).
    return _mm256_sub_epi32(q, _mm256_cmpgt_epi32(rest, _mm256_sub_epi32(b, _mm256_set1_epi32(1))));
}

// The boost of eight pixels, as boost64() does sixteen.
QUILLO_AVX2 inline __m256i boost8(__m256i s, int k)
{
    __m256i const byte = _mm256_set1_epi32(255);
    __m256i const one = _mm256_set1_epi32(1);
    __m256i const r = _mm256_and_si256(s, byte);
    __m256i const g = _mm256_and_si256(_mm256_srli_epi32(s, 8), byte);
    __m256i const b = _mm256_and_si256(_mm256_srli_epi32(s, 16), byte);
    __m256i const mx = _mm256_max_epi32(_mm256_max_epi32(r, g), b);
    __m256i const mn = _mm256_min_epi32(_mm256_min_epi32(r, g), b);
    __m256i const sum = _mm256_add_epi32(mx, mn);
    __m256i const spread = _mm256_sub_epi32(mx, mn);
    __m256i const md = _mm256_sub_epi32(_mm256_add_epi32(_mm256_add_epi32(r, g), b), sum);
    __m256i const step = quotient8(_mm256_slli_epi32(spread, 8), _mm256_max_epi32(sum, one));
    __m256i const fraction = quotient8(_mm256_slli_epi32(_mm256_sub_epi32(md, mn), 8), _mm256_max_epi32(spread, one));
    __m256i const gain = _mm256_min_epi32(_mm256_set1_epi32(256),
        _mm256_srli_epi32(_mm256_madd_epi16(step, _mm256_set1_epi32(k)), 8));
    __m256i const newMax = _mm256_min_epi32(byte,
        _mm256_srli_epi32(_mm256_madd_epi16(_mm256_add_epi32(gain, _mm256_set1_epi32(256)), sum), 9));
    __m256i const newMin = _mm256_max_epi32(_mm256_setzero_si256(), _mm256_sub_epi32(sum, newMax));
    __m256i const newMid = _mm256_add_epi32(newMin,
        _mm256_srai_epi32(_mm256_madd_epi16(_mm256_sub_epi32(newMax, newMin), fraction), 8));
    __m256i const keep = _mm256_cmpeq_epi32(step, _mm256_setzero_si256());
    __m256i channels[3] = { r, g, b };
    for (auto& c : channels) {
        __m256i out = _mm256_blendv_epi8(newMid, newMin, _mm256_cmpeq_epi32(c, mn));
        out = _mm256_blendv_epi8(out, newMax, _mm256_cmpeq_epi32(c, mx));
        c = _mm256_blendv_epi8(out, c, keep);
    }
    return _mm256_or_si256(_mm256_or_si256(channels[0], _mm256_slli_epi32(channels[1], 8)), _mm256_slli_epi32(channels[2], 16));
}

// The boost eight pixels at a time into a chunk on the stack, then the curves one by one.
QUILLO_AVX2 int boostRowAvx2(std::uint8_t const* source, std::uint8_t* destination, int const width, Tables const& t,
    Derived const& d, int k)
{
    alignas(32) std::uint8_t chunk[4 * kChunk];
    int x = 0;
    for (; x + kChunk <= width; x += kChunk) {
        for (int i = 0; i < kChunk / 8; ++i)
            _mm256_store_si256(reinterpret_cast<__m256i*>(chunk + 32 * i),
                boost8(_mm256_loadu_si256(reinterpret_cast<__m256i const*>(source + 4 * x + 32 * i)), k));
        pixelsRow<0, false, 0>(chunk, nullptr, destination + 4 * x, kChunk, t, d);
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
    AdjustmentVectors const widest = vectorsToUse();
    bool const vectors = widest == AdjustmentVectors::avx512;
    bool const exactShadowsHighlights = shadowsHighlights && !d.quick;
    // What follows the highlights and shadows: the curves alone, or the boost and the curves.
    bool const thenCurves = !unsharpOn && saturation == 0;
    bool const thenBoost = !unsharpOn && saturation > 0;
    bool const thenLess = !unsharpOn && saturation < 0;
    bool const curvesOnly = !shadowsHighlights && thenCurves;
    if (curvesOnly && !vectors) {
        t.redGreenWord.resize(65536);
        for (std::size_t g = 0; g < 256; ++g)
            for (std::size_t r = 0; r < 256; ++r)
                t.redGreenWord[g * 256 + r] = t.redWord[r] | t.greenWord[g];
    }
    ShuffleTables shuffles;
    if (vectors)
        fillShuffleTables(shuffles, t);
    int const gainStep = 256 + int(double(a.saturation) * 256);
    RowFunction const row = pickRow(shadowsHighlights ? (d.quick ? 2 : 1) : 0, unsharpOn, saturation);
    RowFunction const afterShadowsHighlights = pickRow(0, unsharpOn, saturation);
    RowFunction const curvesTail = &pixelsRow<0, false, 0>;
    std::size_t const width = std::size_t(params.width);
    int const regionWidth = params.regionWidth;
    forEachRowBand(params, pool, [&](int first, int end) {
        constexpr int kStage = 4 * kChunk;
        alignas(64) std::uint8_t stage[4 * kStage];
        for (int y = first; y < end; ++y) {
            std::size_t const offset = ((std::size_t(params.regionY) + std::size_t(y)) * width + std::size_t(params.regionX)) * 4;
            std::uint8_t const* src = params.source + offset;
            std::uint8_t const* aux = unsharpOn ? params.auxiliary + offset : nullptr;
            std::uint8_t* dst = params.destination + offset;
            if (!vectors) {
                int done = 0;
                if (widest == AdjustmentVectors::avx2 && thenBoost && !shadowsHighlights)
                    done = boostRowAvx2(src, dst, regionWidth, t, d, gainStep);
                if (curvesOnly)
                    curvesRow(src, dst, regionWidth, t);
                else
                    row(src + 4 * done, aux, dst + 4 * done, regionWidth - done, t, d);
                continue;
            }
            // The vector loops take whole chunks; the scalar ones finish the row.
            if (curvesOnly) {
                std::ptrdiff_t const reach = (std::ptrdiff_t(end - 1 - y) * std::ptrdiff_t(width) + regionWidth) * 4;
                int const done = curvesRowAvx512(src, dst, regionWidth, shuffles, reach);
                curvesTail(src + 4 * done, nullptr, dst + 4 * done, regionWidth - done, t, d);
            } else if ((thenBoost || thenLess) && !shadowsHighlights) {
                std::ptrdiff_t const reach = (std::ptrdiff_t(end - 1 - y) * std::ptrdiff_t(width) + regionWidth) * 4;
                int const done = thenBoost ? saturationRowAvx512<true>(src, dst, regionWidth, shuffles, gainStep, reach)
                                           : saturationRowAvx512<false>(src, dst, regionWidth, shuffles, d.saturationP, reach);
                row(src + 4 * done, nullptr, dst + 4 * done, regionWidth - done, t, d);
            } else if (exactShadowsHighlights) {
                // Highlights and shadows into a staging run, the rest from there.
                for (int x = 0; x < regionWidth; x += kStage) {
                    int const n = std::min(kStage, regionWidth - x);
                    shadowsHighlightsRowAvx512(src + 4 * x, stage, n, d);
                    std::uint8_t* out = dst + 4 * x;
                    int done = 0;
                    if (thenCurves)
                        done = curvesRowAvx512(stage, out, n, shuffles);
                    else if (thenBoost)
                        done = saturationRowAvx512<true>(stage, out, n, shuffles, gainStep);
                    else if (thenLess)
                        done = saturationRowAvx512<false>(stage, out, n, shuffles, d.saturationP);
                    afterShadowsHighlights(stage + 4 * done, aux ? aux + 4 * (x + done) : nullptr, out + 4 * done, n - done, t,
                        d);
                }
            } else {
                row(src, aux, dst, regionWidth, t, d);
            }
        }
    });
    return {};
}

void useAdjustmentVectorsForTesting(AdjustmentVectors widest) { s_widest = int(widest); }

void useAdjustmentVectorsForTesting(bool enabled)
{
    useAdjustmentVectorsForTesting(enabled ? AdjustmentVectors::avx512 : AdjustmentVectors::none);
}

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
