#include "core/kernels/GaussianBlur.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "platform/foundation/WorkerPool.h"

namespace core::kernels {

namespace {

constexpr double kLn255 = 5.541263545158426;
constexpr double kTwoLn255 = 11.082527090316852;

// The widest block of outputs computed together, whose accumulators stay in registers while the
// taps go by: parts of the vertical pass are whole blocks wide.
constexpr int kChunk = 128;
// The least output bytes of a part of a pass: smaller parts cost more to hand out than they save.
constexpr std::size_t kMinimumPartBytes = 32 * 1024;
// The most bytes of converted rows a strip of the vertical pass keeps, so that they stay in the
// first-level cache while every output row reads 2L + 1 of them.
constexpr std::size_t kRingBytes = 24 * 1024;
// The output rows of a block of the vertical pass, each strip of it going down them in turn.
constexpr int kBlockRows = 4;
// The most bytes of converted rows a part of the vertical pass keeps, over all its strips, on one
// thread: they stay in the second-level cache between the blocks.
constexpr std::size_t kPartRingBytes = 512 * 1024;
// How far ahead of its use a strip that goes down a whole part asks for a row.
constexpr int kFetchAheadRows = 6;
// Lanes of a whole number of pixels, so that lane j counts for channel j % b.
constexpr int kRepeatLanePixels = 16;
// The most values of a row the horizontal pass converts and blurs at a time; longer rows go in
// even segments of whole pixels.
constexpr std::size_t kRowSegmentValues = 7168;
constexpr std::size_t kAlignment = 64;
// The most pieces the rows of a band of the vertical pass go in, so that the parts come out a
// whole number of rounds across the threads; each piece converts 2L rows more than its own, at
// most a sixteenth more.
constexpr int kMostRowPieces = 8;

// Typed arrays taken one after another from a part's scratch. The scratch comes from
// new std::byte[], whose storage holds objects of any type. With a null base it only measures.
class ScratchArrays {
public:
    explicit ScratchArrays(std::span<std::byte> scratch)
        : m_base(scratch.data())
        , m_size(scratch.size())
    {
    }

    template <typename T>
    T* take(std::size_t count)
    {
        std::size_t const address = std::size_t(reinterpret_cast<std::uintptr_t>(m_base)) + m_used;
        m_used += (kAlignment - address % kAlignment) % kAlignment;
        T* array = reinterpret_cast<T*>(m_base + m_used);
        m_used += count * sizeof(T);
        if (m_base)
            VERIFY(m_used <= m_size);
        return array;
    }

    std::size_t used() const { return m_used + kAlignment; } // room for the first alignment

private:
    std::byte* m_base;
    std::size_t m_size;
    std::size_t m_used = 0;
};

// Whether float sums of the curve's taps are exact: every partial sum below 2^24. Wider curves
// are summed in double.
bool floatIsExact(BlurCurve const& c)
{
    long long const taps = (long long)c.total + c.curve[std::size_t(2 * c.border)];
    return 255 * taps + c.total / 2 < (1LL << 24);
}

bool encodedWins(int repeats, int count) { return repeats > (3 * count) / 4; }

// Below this total, val / total for 0 <= val <= 257 total is the integer part of the float
// (val + 0.5) / total: that value lies at least 0.5 / total from an integer, and the product by
// the reciprocal is within 2^-15 of it.
constexpr int kRoundedQuotientTotal = 8192;

// A vector of values as wide as the instruction set's registers, and of their quotients and bytes.
template <typename T, int Bytes>
struct Vectors;
#define QUILLO_BLUR_VECTORS(type, bytes)                                                                                         \
    template <>                                                                                                                  \
    struct Vectors<type, bytes> {                                                                                                \
        typedef type Values __attribute__((vector_size(bytes)));                                                                 \
        typedef std::int32_t Quotients __attribute__((vector_size(bytes / sizeof(type) * 4)));                                   \
        typedef std::uint8_t Bytes __attribute__((vector_size(bytes / sizeof(type))));                                           \
    };
QUILLO_BLUR_VECTORS(float, 16)
QUILLO_BLUR_VECTORS(float, 32)
QUILLO_BLUR_VECTORS(float, 64)
QUILLO_BLUR_VECTORS(double, 16)
QUILLO_BLUR_VECTORS(double, 32)
QUILLO_BLUR_VECTORS(double, 64)
#undef QUILLO_BLUR_VECTORS

// The outputs of one block, `Count` accumulators of `Width` bytes from position s on:
//   out[t] = min(255, (total / 2 + sum over k of coefs[k] rows[k][t] + loneCoef loneRow[t]
//                      + lastCoefs[t] lastRow[t]) / total)
// the lone term only with loneRow and the last only with lastCoefs, keeping out[t] where keep[t]
// is set (with Keep; without it every byte is written). The taps are an odd count whose coefs
// mirror about the middle one, so mirrored rows are added before their one multiply. The values are integers and every partial
// sum is exact in T in any order, so the quotient is the integer one.
template <typename T, int Count, int Width, bool Keep>
[[gnu::always_inline]] inline void convolveBlock(T const* const* __restrict rows, T const* __restrict coefs, int const taps,
    T const* __restrict loneRow, T const loneCoef, T const* __restrict lastRow, T const* __restrict lastCoefs,
    std::size_t const s, int const total, std::uint8_t const* __restrict keep, std::uint8_t* __restrict out)
{
    constexpr int kLanes = int(Width / sizeof(T));
    using V = typename Vectors<T, Width>::Values;
    using VI = typename Vectors<T, Width>::Quotients;
    using VB = typename Vectors<T, Width>::Bytes;
    bool const rounded = total < kRoundedQuotientTotal;
    T const start = T(total / 2) + (rounded ? T(0.5) : T(0));
    V acc[Count];
#pragma GCC unroll 16
    for (int j = 0; j < Count; ++j)
        acc[j] = V {} + start;
    int const half = taps / 2;
    for (int k = 0; k < half; ++k) {
        T const* __restrict r = rows[k] + s;
        T const* __restrict m = rows[taps - 1 - k] + s;
        V const c = V {} + coefs[k];
#pragma GCC unroll 16
        for (int j = 0; j < Count; ++j) {
            V v, w;
            std::memcpy(&v, r + j * kLanes, sizeof v);
            std::memcpy(&w, m + j * kLanes, sizeof w);
            acc[j] += c * (v + w);
        }
    }
    {
        T const* __restrict r = rows[half] + s;
        V const c = V {} + coefs[half];
#pragma GCC unroll 16
        for (int j = 0; j < Count; ++j) {
            V v;
            std::memcpy(&v, r + j * kLanes, sizeof v);
            acc[j] += c * v;
        }
    }
    if (loneRow) {
        V const c = V {} + loneCoef;
#pragma GCC unroll 16
        for (int j = 0; j < Count; ++j) {
            V v;
            std::memcpy(&v, loneRow + s + std::size_t(j * kLanes), sizeof v);
            acc[j] += c * v;
        }
    }
    if (lastCoefs) {
#pragma GCC unroll 16
        for (int j = 0; j < Count; ++j) {
            V v, c;
            std::memcpy(&v, lastRow + s + std::size_t(j * kLanes), sizeof v);
            std::memcpy(&c, lastCoefs + s + std::size_t(j * kLanes), sizeof c);
            acc[j] += c * v;
        }
    }
    T const divisor = T(total), inverse = T(1) / divisor;
#pragma GCC unroll 16
    for (int j = 0; j < Count; ++j) {
        VI q = __builtin_convertvector(acc[j] * inverse, VI);
        if (!rounded) {
            // The estimate is within one of the quotient; the exact remainder puts it right.
            V const r = acc[j] - __builtin_convertvector(q, V) * divisor;
            q -= __builtin_convertvector(r >= divisor, VI);
            q += __builtin_convertvector(r < T(0), VI);
        }
        q = q < 255 ? q : 255;
        VB value = __builtin_convertvector(q, VB);
        if constexpr (Keep) {
            VB kept, old;
            std::memcpy(&kept, keep + s + std::size_t(j * kLanes), sizeof kept);
            std::memcpy(&old, out + s + std::size_t(j * kLanes), sizeof old);
            value = (value & ~kept) | (old & kept);
        }
        std::memcpy(out + s + std::size_t(j * kLanes), &value, sizeof value);
    }
}

template <typename T, int Count, int Width, bool Keep>
[[gnu::always_inline]] inline void convolveSpanKept(T const* const* __restrict rows, T const* __restrict coefs, int const taps,
    T const* __restrict loneRow, T const loneCoef, T const* __restrict lastRow, T const* __restrict lastCoefs, int const count,
    int const total, std::uint8_t const* __restrict keep, std::uint8_t* __restrict out)
{
    constexpr int kLanes = int(Width / sizeof(T));
    std::size_t const n = std::size_t(count);
    std::size_t s = 0;
    for (; s + Count * kLanes <= n; s += Count * kLanes)
        convolveBlock<T, Count, Width, Keep>(rows, coefs, taps, loneRow, loneCoef, lastRow, lastCoefs, s, total, keep, out);
    for (; s + kLanes <= n; s += kLanes)
        convolveBlock<T, 1, Width, Keep>(rows, coefs, taps, loneRow, loneCoef, lastRow, lastCoefs, s, total, keep, out);
    bool const rounded = total < kRoundedQuotientTotal;
    for (; s < n; ++s) {
        T val = T(total / 2) + (rounded ? T(0.5) : T(0));
        for (int k = 0; k < taps; ++k)
            val += coefs[k] * rows[k][s];
        if (loneRow)
            val += loneCoef * loneRow[s];
        if (lastCoefs)
            val += lastCoefs[s] * lastRow[s];
        int q = int(val * (T(1) / T(total)));
        if (!rounded) {
            T const r = val - T(q) * T(total);
            q += int(r >= T(total)) - int(r < T(0));
        }
        q = std::min(255, q);
        out[s] = Keep ? std::uint8_t((q & ~keep[s]) | (out[s] & keep[s])) : std::uint8_t(q);
    }
}

// A null keep writes every byte, without reading what was there.
template <typename T, int Count, int Width>
[[gnu::always_inline]] inline void convolveSpanBody(T const* const* __restrict rows, T const* __restrict coefs, int const taps,
    T const* __restrict loneRow, T const loneCoef, T const* __restrict lastRow, T const* __restrict lastCoefs, int const count,
    int const total, std::uint8_t const* __restrict keep, std::uint8_t* __restrict out)
{
    if (keep)
        convolveSpanKept<T, Count, Width, true>(rows, coefs, taps, loneRow, loneCoef, lastRow, lastCoefs, count, total, keep,
            out);
    else
        convolveSpanKept<T, Count, Width, false>(rows, coefs, taps, loneRow, loneCoef, lastRow, lastCoefs, count, total, keep,
            out);
}

template <typename T>
[[gnu::always_inline]] inline void toValuesBody(std::uint8_t const* __restrict in, T* __restrict out, std::size_t count)
{
    for (std::size_t k = 0; k < count; ++k)
        out[k] = T(in[k]);
}

// For count byte columns of N rows, the rows equal to the row below; the last row always counts,
// its neighbour being a copy of itself.
[[gnu::always_inline]] inline void countColumnRepeatsBody(std::uint8_t const* __restrict column, std::size_t const stride,
    int const height, int const count, int* __restrict repeats)
{
    for (int t = 0; t < count; ++t)
        repeats[t] = 1;
    // Four rows per sweep: g++ otherwise jams the row loop into a scalar one.
    int y = 0;
    for (; y + 4 < height; y += 4) {
        std::uint8_t const* __restrict r0 = column + std::size_t(y) * stride;
        std::uint8_t const* __restrict r1 = r0 + stride;
        std::uint8_t const* __restrict r2 = r1 + stride;
        std::uint8_t const* __restrict r3 = r2 + stride;
        std::uint8_t const* __restrict r4 = r3 + stride;
        for (int t = 0; t < count; ++t)
            repeats[t] += int(r0[t] == r1[t]) + int(r1[t] == r2[t]) + int(r2[t] == r3[t]) + int(r3[t] == r4[t]);
    }
    for (; y + 1 < height; ++y) {
        std::uint8_t const* __restrict a = column + std::size_t(y) * stride;
        std::uint8_t const* __restrict b = a + stride;
        for (int t = 0; t < count; ++t)
            repeats[t] += int(a[t] == b[t]);
    }
}

// For each channel of a row of N pixels, the pixels equal to their right neighbour (the last
// always counts), through byte lanes the compiler can vectorise, added up before they overflow.
[[gnu::always_inline]] inline void countRowRepeatsBody(std::uint8_t const* __restrict row, int const bytesPerPixel,
    int const width, int* __restrict lanes, int* __restrict counts)
{
    std::size_t const b = std::size_t(bytesPerPixel), laneCount = kRepeatLanePixels * b, bytes = std::size_t(width - 1) * b;
    std::uint8_t* __restrict small = reinterpret_cast<std::uint8_t*>(lanes + laneCount); // laneCount bytes
    for (std::size_t j = 0; j < laneCount; ++j)
        lanes[j] = 0;
    std::size_t k = 0;
    while (k + laneCount <= bytes) {
        for (std::size_t j = 0; j < laneCount; ++j)
            small[j] = 0;
        for (int sweep = 0; sweep < 255 && k + laneCount <= bytes; ++sweep, k += laneCount) {
            std::uint8_t const* __restrict p = row + k;
            std::uint8_t const* __restrict q = row + k + b;
            for (std::size_t j = 0; j < laneCount; ++j)
                small[j] += std::uint8_t(p[j] == q[j]);
        }
        for (std::size_t j = 0; j < laneCount; ++j)
            lanes[j] += small[j];
    }
    for (std::size_t j = 0; k + j < bytes; ++j)
        lanes[j] += int(row[k + j] == row[k + j + b]);
    for (std::size_t ch = 0; ch < b; ++ch)
        counts[ch] = 1;
    for (std::size_t j = 0; j < laneCount; j += b)
        for (std::size_t ch = 0; ch < b; ++ch)
            counts[ch] += lanes[j + ch];
}

// The loops built for the widest vectors the processor has, picked once at run time. Not ifunc
// clones: their resolvers run before a sanitiser's runtime has started.
template <typename T>
using ConvolveSpan = void (*)(T const* const*, T const*, int, T const*, T, T const*, T const*, int, int, std::uint8_t const*,
    std::uint8_t*);
template <typename T>
using ToValues = void (*)(std::uint8_t const*, T*, std::size_t);

struct Loops {
    ConvolveSpan<float> convolveFloat;
    ConvolveSpan<double> convolveDouble;
    ToValues<float> toFloat;
    ToValues<double> toDouble;
    void (*countColumnRepeats)(std::uint8_t const*, std::size_t, int, int, int*);
    void (*countRowRepeats)(std::uint8_t const*, int, int, int*, int*);

    static Loops const& best();

    void convolve(float const* const* rows, float const* coefs, int taps, float const* loneRow, float loneCoef,
        float const* lastRow, float const* lastCoefs, int n, int total, std::uint8_t const* keep, std::uint8_t* out) const
    {
        convolveFloat(rows, coefs, taps, loneRow, loneCoef, lastRow, lastCoefs, n, total, keep, out);
    }
    void convolve(double const* const* rows, double const* coefs, int taps, double const* loneRow, double loneCoef,
        double const* lastRow, double const* lastCoefs, int n, int total, std::uint8_t const* keep, std::uint8_t* out) const
    {
        convolveDouble(rows, coefs, taps, loneRow, loneCoef, lastRow, lastCoefs, n, total, keep, out);
    }
    void toValues(std::uint8_t const* in, float* out, std::size_t n) const { toFloat(in, out, n); }
    void toValues(std::uint8_t const* in, double* out, std::size_t n) const { toDouble(in, out, n); }
};

// One set of the loops per instruction set: the same bodies, built with the attributes given.
// `accumulators` vectors of `vectorBytes` bytes fill half the registers.
#define QUILLO_BLUR_LOOPS(suffix, attributes, accumulators, vectorBytes)                                                         \
    template <typename T>                                                                                                        \
    attributes void convolveSpan##suffix(T const* const* __restrict rows, T const* __restrict coefs, int const taps,             \
        T const* __restrict loneRow, T const loneCoef, T const* __restrict lastRow, T const* __restrict lastCoefs, int const n,  \
        int const total, std::uint8_t const* __restrict keep, std::uint8_t* __restrict out)                                      \
    {                                                                                                                            \
        convolveSpanBody<T, accumulators, vectorBytes>(rows, coefs, taps, loneRow, loneCoef, lastRow, lastCoefs, n, total, keep, \
            out);                                                                                                                \
    }                                                                                                                            \
    template <typename T>                                                                                                        \
    attributes void toValues##suffix(std::uint8_t const* __restrict in, T* __restrict out, std::size_t count)                    \
    {                                                                                                                            \
        toValuesBody<T>(in, out, count);                                                                                         \
    }                                                                                                                            \
    attributes void countColumnRepeats##suffix(std::uint8_t const* __restrict column, std::size_t const stride,                  \
        int const height, int const count, int* __restrict repeats)                                                              \
    {                                                                                                                            \
        countColumnRepeatsBody(column, stride, height, count, repeats);                                                          \
    }                                                                                                                            \
    attributes void countRowRepeats##suffix(std::uint8_t const* __restrict row, int const bytesPerPixel, int const width,        \
        int* __restrict lanes, int* __restrict counts)                                                                           \
    {                                                                                                                            \
        countRowRepeatsBody(row, bytesPerPixel, width, lanes, counts);                                                           \
    }                                                                                                                            \
    Loops const kLoops##suffix { convolveSpan##suffix<float>, convolveSpan##suffix<double>, toValues##suffix<float>,             \
        toValues##suffix<double>, countColumnRepeats##suffix, countRowRepeats##suffix };

QUILLO_BLUR_LOOPS(Base, , 8, 16)
#if defined(__x86_64__)
QUILLO_BLUR_LOOPS(V3, [[gnu::target("arch=x86-64-v3")]], 8, 32)
QUILLO_BLUR_LOOPS(V4, [[gnu::target("arch=x86-64-v4,prefer-vector-width=512")]], 8, 64)
#endif
#undef QUILLO_BLUR_LOOPS

// The loops the tests ask for in place of the best ones; null for the best.
std::atomic<Loops const*> s_loopsForTesting { nullptr };

Loops const& Loops::best()
{
    if (Loops const* forced = s_loopsForTesting.load(std::memory_order_relaxed))
        return *forced;
    static Loops const& loops = []() -> Loops const& {
#if defined(__x86_64__)
        __builtin_cpu_init();
        if (__builtin_cpu_supports("x86-64-v4"))
            return kLoopsV4;
        if (__builtin_cpu_supports("x86-64-v3"))
            return kLoopsV3;
#endif
        return kLoopsBase;
    }();
    return loops;
}

// The curve's taps 0..L in T, and the last tap whose coefficient is not 0.
template <typename T>
int takeCoefficients(BlurCurve const& c, T* coef)
{
    int const L = c.border;
    for (int i = 0; i <= L; ++i)
        coef[i] = T(c.curve[std::size_t(L + i)]);
    int symmetric = L;
    while (symmetric > 0 && c.curve[std::size_t(L + symmetric)] == 0)
        --symmetric;
    return symmetric;
}

// 0xFF on the last byte of each pixel (with more than one byte per pixel), which is not written.
void fillKeep(std::uint8_t* keep, std::size_t first, std::size_t count, int bytesPerPixel)
{
    std::size_t const b = std::size_t(bytesPerPixel);
    // A channel counter, not a remainder per byte: parts of every pass fill these.
    std::size_t channel = first % b;
    for (std::size_t t = 0; t < count; ++t) {
        keep[t] = b > 1 && channel == b - 1 ? 0xFF : 0;
        if (++channel == b)
            channel = 0;
    }
}

// The rows a part of the vertical pass keeps converted: 2L + 1, or all of them when fewer.
int ringRows(BlurCurve const& c, int height) { return std::min(2 * c.border + 1, height); }

// The values of a strip of the vertical pass: whole blocks, as many as keep its rows of the ring
// in kRingBytes.
int stripValues(BlurCurve const& c, int height, std::size_t valueBytes)
{
    std::size_t const fits = kRingBytes / (std::size_t(ringRows(c, height)) * valueBytes) / kChunk * kChunk;
    return int(std::max<std::size_t>(kChunk, fits));
}

void copyComputed(std::uint8_t const* __restrict in, std::uint8_t* __restrict out, std::uint8_t const* __restrict keep,
    std::size_t count)
{
    for (std::size_t k = 0; k < count; ++k)
        out[k] = std::uint8_t((in[k] & ~keep[k]) | (out[k] & keep[k]));
}

template <typename T>
std::size_t columnsScratch(ScratchArrays& s, BlurCurve const& c, int height, int count, T** coef, std::uint8_t** keep,
    int** repeats, T** lastPlus, T** ring, T const*** rows, T** taps, std::size_t* pitch)
{
    std::size_t const L = std::size_t(c.border), R = std::size_t(ringRows(c, height));
    *pitch = (std::size_t(count) + 15) / 16 * 16;
    *coef = s.take<T>(L + 1);
    *keep = s.take<std::uint8_t>(std::size_t(count));
    *repeats = s.take<int>(std::size_t(count));
    *lastPlus = s.take<T>(std::size_t(count));
    *ring = s.take<T>(R * *pitch);
    *rows = s.take<T const*>(2 * L + 1);
    *taps = s.take<T>(2 * L + 1);
    return s.used();
}

// Output rows top .. bottom - 1 of the columns; encodedColumns, when given, holds for each column
// whether it takes the encoded method, as counted over the whole column.
template <typename T>
void blurColumnsIn(ConstImageView source, ImageView destination, BlurCurve const& c, int first, int count,
    std::span<std::byte> scratch, int top, int bottom, std::uint8_t const* encodedColumns)
{
    Loops const& loops = Loops::best();
    int const L = c.border, N = source.height, R = ringRows(c, N);
    ScratchArrays s(scratch);
    T* coef;
    std::uint8_t* keep;
    int* repeats;
    T* lastPlus;
    T* ring;
    T const** rows;
    T* taps;
    std::size_t pitch;
    columnsScratch(s, c, N, count, &coef, &keep, &repeats, &lastPlus, &ring, &rows, &taps, &pitch);
    int const symmetric = takeCoefficients(c, coef);
    for (int k = -L; k <= L; ++k)
        taps[k + L] = coef[std::abs(k)];
    fillKeep(keep, std::size_t(first), std::size_t(count), source.bytesPerPixel);
    std::uint8_t const* in = source.data + first;

    // With a last tap, the columns of the encoded method leave out its side below the output.
    bool anyEncoded = false;
    if (symmetric == L) {
        if (!encodedColumns)
            loops.countColumnRepeats(in, source.stride, N, count, repeats);
        for (int t = 0; t < count; ++t) {
            bool const encoded = encodedColumns ? encodedColumns[t] != 0 : !keep[t] && encodedWins(repeats[t], N);
            lastPlus[t] = encoded ? T(0) : coef[L];
            anyEncoded = anyEncoded || encoded;
        }
    }
    // The taps -S..S, or -L alone, -L+1..L-1 and the last one per column.
    int const skipped = anyEncoded ? 1 : L - symmetric, tapCount = anyEncoded ? 2 * L - 1 : 2 * symmetric + 1;

    // Rows converted once into a ring of R: output row y reads rows y - L .. y + L, clamped, and
    // row k takes the slot of row k - R, which no later output reads (with R = 2L + 1; a ring of
    // all the rows is never reused). Every row is converted before the output row of its number
    // is written, so the source may be the destination.
    auto slot = [&](int k) { return ring + std::size_t(k % R) * pitch; };
    for (int k = std::max(0, top - L); k <= std::min(top + L, N - 1); ++k)
        loops.toValues(in + std::size_t(k) * source.stride, slot(k), std::size_t(count));
    int const strip = stripValues(c, N, sizeof(T));
    if (count <= strip) {
        // One strip goes down the part. Rows a part apart lie in other pages, where the processor
        // does not fetch ahead by itself.
        auto fetchAhead = [&](int y) {
            std::uint8_t const* next = in + std::size_t(std::min(y + L + kFetchAheadRows, N - 1)) * source.stride;
            std::uint8_t const* written = destination.data
                + std::size_t(std::min(y + kFetchAheadRows, N - 1)) * destination.stride + first;
            for (int t = 0; t < count; t += 64) {
                __builtin_prefetch(next + t, 0);
                __builtin_prefetch(written + t, 1);
            }
        };
        for (int y = top; y < bottom; ++y) {
            fetchAhead(y);
            if (y > top && y + L < N)
                loops.toValues(in + std::size_t(y + L) * source.stride, slot(y + L), std::size_t(count));
            // The window moves down by a row: each tap takes the next one's row, the last a new one.
            if (y == top) {
                for (int k = -L; k <= L; ++k)
                    rows[k + L] = slot(std::clamp(y + k, 0, N - 1));
            } else {
                std::memmove(rows, rows + 1, std::size_t(2 * L) * sizeof *rows);
                rows[2 * L] = slot(std::min(y + L, N - 1));
            }
            loops.convolve(rows + skipped, taps + skipped, tapCount, anyEncoded ? rows[0] : nullptr, taps[0], rows[2 * L],
                anyEncoded ? lastPlus : nullptr, count, c.total, source.bytesPerPixel > 1 ? keep : nullptr,
                destination.data + std::size_t(y) * destination.stride + std::size_t(first));
        }
        return;
    }
    // A wider part goes by in blocks of a few rows, and each block in strips whose rows of the ring
    // stay in the first-level cache: the rows a strip reads lie beside those the one before read,
    // in pages just used and lines the processor fetches ahead, where a strip that went down the
    // whole picture would meet a new page at every row.
    for (int y0 = top; y0 < bottom; y0 += kBlockRows) {
        int const y1 = std::min(bottom, y0 + kBlockRows);
        for (int x0 = 0; x0 < count; x0 += strip) {
            int const n = std::min(strip, count - x0);
            std::size_t const x = std::size_t(x0);
            for (int y = y0; y < y1; ++y) {
                if (y > top && y + L < N)
                    loops.toValues(in + std::size_t(y + L) * source.stride + x, slot(y + L) + x, std::size_t(n));
                if (y >= L && y + L < N && R == 2 * L + 1) {
                    // Rows y - L .. y + L take the slots from that of y - L on, round the ring.
                    T* const end = ring + std::size_t(R) * pitch;
                    T* at = slot(y - L) + x;
                    for (int k = 0; k < R; ++k) {
                        rows[k] = at;
                        at += pitch;
                        if (at >= end)
                            at -= std::size_t(R) * pitch;
                    }
                } else {
                    for (int k = -L; k <= L; ++k)
                        rows[k + L] = slot(std::clamp(y + k, 0, N - 1)) + x;
                }
                loops.convolve(rows + skipped, taps + skipped, tapCount, anyEncoded ? rows[0] : nullptr, taps[0], rows[2 * L],
                    anyEncoded ? lastPlus + x : nullptr, n, c.total, source.bytesPerPixel > 1 ? keep + x : nullptr,
                    destination.data + std::size_t(y) * destination.stride + std::size_t(first) + x);
            }
        }
    }
}

// For byte columns first .. first + count - 1, whether each takes the encoded method.
void chooseEncodedColumns(ConstImageView source, std::size_t first, std::size_t count, std::uint8_t* encoded)
{
    std::vector<int> repeats(count);
    Loops::best().countColumnRepeats(source.data + first, source.stride, source.height, int(count), repeats.data());
    std::size_t const b = std::size_t(source.bytesPerPixel);
    for (std::size_t t = 0; t < count; ++t) {
        bool const kept = b > 1 && (first + t) % b == b - 1;
        encoded[t] = !kept && encodedWins(repeats[t], source.height);
    }
}

template <typename T>
std::size_t rowsScratch(ScratchArrays& s, BlurCurve const& c, int width, int bytesPerPixel, T** coef, std::uint8_t** keep,
    T** padded, T** lastPlus, int** lanes, std::uint8_t** choice, T const*** rows, T** taps)
{
    std::size_t const L = std::size_t(c.border), b = std::size_t(bytesPerPixel), bytes = std::size_t(width) * b;
    *coef = s.take<T>(L + 1);
    *keep = s.take<std::uint8_t>(bytes);
    *padded = s.take<T>(bytes + 2 * L * b);
    *lastPlus = s.take<T>(bytes);
    *lanes = s.take<int>(kRepeatLanePixels * b + (kRepeatLanePixels * b + 3) / 4 + b); // lanes, byte lanes, counts
    *choice = s.take<std::uint8_t>(2 * b);
    *rows = s.take<T const*>(2 * L + 1);
    *taps = s.take<T>(2 * L + 1);
    return s.used();
}

template <typename T>
void blurRowsIn(ImageView image, BlurCurve const& c, int first, int count, std::span<std::byte> scratch)
{
    Loops const& loops = Loops::best();
    int const L = c.border, b = image.bytesPerPixel, N = image.width;
    std::size_t const bytes = image.rowBytes(), border = std::size_t(L) * std::size_t(b);
    int const channels = b == 1 ? 1 : b - 1;
    ScratchArrays s(scratch);
    T* coef;
    std::uint8_t* keep;
    T* padded;
    T* lastPlus;
    int* lanes;
    std::uint8_t* choice;
    T const** rows;
    T* taps;
    rowsScratch(s, c, N, b, &coef, &keep, &padded, &lastPlus, &lanes, &choice, &rows, &taps);
    int const symmetric = takeCoefficients(c, coef);
    fillKeep(keep, 0, bytes, b);
    for (int k = -L; k <= L; ++k) {
        rows[k + L] = padded + std::size_t(k + L) * std::size_t(b);
        taps[k + L] = coef[std::abs(k)];
    }
    int* counts = lanes + kRepeatLanePixels * b + (kRepeatLanePixels * b + 3) / 4;
    std::uint8_t* now = choice + b; // this row's choice per channel; choice is the one filled
    bool filled = false;
    for (int y = first; y < first + count; ++y) {
        std::uint8_t* row = image.row(y);
        bool anyEncoded = false;
        if (symmetric == L) {
            loops.countRowRepeats(row, b, N, lanes, counts);
            for (int ch = 0; ch < b; ++ch) {
                now[ch] = ch < channels && encodedWins(counts[ch], N);
                anyEncoded = anyEncoded || now[ch];
            }
            // The last taps are filled again only when the channels choose otherwise.
            if (anyEncoded && (!filled || std::memcmp(now, choice, std::size_t(b)) != 0)) {
                std::memcpy(choice, now, std::size_t(b));
                for (std::size_t k = 0; k < bytes; k += std::size_t(b))
                    for (int ch = 0; ch < b; ++ch)
                        lastPlus[k + std::size_t(ch)] = choice[ch] ? T(0) : coef[L];
                filled = true;
            }
        }
        // The taps -S..S, or -L alone, -L+1..L-1 and the last one per channel.
        int const skipped = anyEncoded ? 1 : L - symmetric, tapCount = anyEncoded ? 2 * L - 1 : 2 * symmetric + 1;

        // Bytes from .. to - 1 of the row into out, those before it copies of its first pixel and
        // those after it of its last. Only the first segment reads before the row and only the last
        // after it, both before they write that pixel.
        auto convert = [&](std::ptrdiff_t from, std::ptrdiff_t to, T* out) {
            std::ptrdiff_t const n = std::ptrdiff_t(bytes), pixel = b;
            std::ptrdiff_t p = from;
            for (; p < std::min<std::ptrdiff_t>(to, 0); ++p)
                out[p - from] = T(row[(p % pixel + pixel) % pixel]);
            if (p < std::min(to, n)) {
                loops.toValues(row + p, out + (p - from), std::size_t(std::min(to, n) - p));
                p = std::min(to, n);
            }
            for (; p < to; ++p)
                out[p - from] = T(row[n - pixel + (p - n) % pixel]);
        };
        // The row goes by in segments whose values stay in the first-level cache: padded[j] holds
        // byte x - border + j of segment x, the previous one's last 2 border values carried over
        // as the row is written in place.
        std::size_t const pieces = (bytes + kRowSegmentValues - 1) / kRowSegmentValues;
        std::size_t const segment = std::min(bytes, (std::size_t(N) + pieces - 1) / pieces * std::size_t(b));
        std::ptrdiff_t const edge = std::ptrdiff_t(border);
        convert(-edge, std::ptrdiff_t(segment) + edge, padded);
        for (std::size_t x = 0; x < bytes; x += segment) {
            std::size_t const n = std::min(segment, bytes - x);
            if (x > 0) {
                std::memmove(padded, padded + segment, 2 * border * sizeof(T));
                convert(std::ptrdiff_t(x) + edge, std::ptrdiff_t(x + n) + edge, padded + 2 * border);
            }
            loops.convolve(rows + skipped, taps + skipped, tapCount, anyEncoded ? rows[0] : nullptr, taps[0], rows[2 * L],
                anyEncoded ? lastPlus + x : nullptr, int(n), c.total, b > 1 ? keep + x : nullptr, row + x);
        }
    }
}

} // namespace

bool useBlurInstructionSetForTesting(BlurInstructionSet set)
{
    switch (set) {
    case BlurInstructionSet::Best:
        s_loopsForTesting = nullptr;
        return true;
    case BlurInstructionSet::Baseline:
        s_loopsForTesting = &kLoopsBase;
        return true;
    case BlurInstructionSet::V3:
    case BlurInstructionSet::V4:
#if defined(__x86_64__)
        __builtin_cpu_init();
        if (set == BlurInstructionSet::V3 && __builtin_cpu_supports("x86-64-v3")) {
            s_loopsForTesting = &kLoopsV3;
            return true;
        }
        if (set == BlurInstructionSet::V4 && __builtin_cpu_supports("x86-64-v4")) {
            s_loopsForTesting = &kLoopsV4;
            return true;
        }
#endif
        return false;
    }
    return false;
}

BlurCurve makeBlurCurve(double sigma)
{
    double const s2 = 2 * sigma * sigma;
    double const l = std::sqrt(s2 * kLn255);
    int n = int(std::ceil(l) * 2);
    if (n % 2 == 0)
        n += 1;
    int const L = n / 2;
    BlurCurve c;
    c.border = L;
    c.curve.assign(std::size_t(2 * L + 1), 0);
    c.curve[std::size_t(L)] = 255;
    for (int i = 1; i <= L; ++i)
        c.curve[std::size_t(L + i)] = c.curve[std::size_t(L - i)] = int(std::exp(-(double(i) * i) / s2) * 255);
    c.sums.assign(std::size_t(2 * L + 1), 0);
    for (int k = -L; k < L; ++k)
        c.sums[std::size_t(k + 1 + L)] = c.sums[std::size_t(k + L)] + c.curve[std::size_t(k + L)];
    c.total = c.sums[std::size_t(2 * L)];
    return c;
}

double blurSigma(float radius)
{
    float const r = std::fabs(radius) + 1.0f;
    return std::sqrt(double(r) * double(r) / kTwoLn255);
}

std::size_t blurColumnsScratchBytes(BlurCurve const& c, int height, int byteCount)
{
    ScratchArrays s({});
    double* coef;
    std::uint8_t* keep;
    int* repeats;
    double* lastPlus;
    double* ring;
    double const** rows;
    double* taps;
    std::size_t pitch;
    return columnsScratch(s, c, height, byteCount, &coef, &keep, &repeats, &lastPlus, &ring, &rows, &taps, &pitch);
}

std::size_t blurRowsScratchBytes(BlurCurve const& c, int width, int bytesPerPixel)
{
    ScratchArrays s({});
    double* coef;
    std::uint8_t* keep;
    double* padded;
    double* lastPlus;
    int* lanes;
    std::uint8_t* choice;
    double const** rows;
    double* taps;
    return rowsScratch(s, c, width, bytesPerPixel, &coef, &keep, &padded, &lastPlus, &lanes, &choice, &rows, &taps);
}

void blurColumns(ConstImageView source, ImageView destination, BlurCurve const& c, int first, int count,
    std::span<std::byte> scratch)
{
    VERIFY(scratch.size() >= blurColumnsScratchBytes(c, source.height, count));
    if (floatIsExact(c))
        blurColumnsIn<float>(source, destination, c, first, count, scratch, 0, source.height, nullptr);
    else
        blurColumnsIn<double>(source, destination, c, first, count, scratch, 0, source.height, nullptr);
}

void blurRows(ImageView image, BlurCurve const& c, int first, int count, std::span<std::byte> scratch)
{
    VERIFY(scratch.size() >= blurRowsScratchBytes(c, image.width, image.bytesPerPixel));
    if (floatIsExact(c))
        blurRowsIn<float>(image, c, first, count, scratch);
    else
        blurRowsIn<double>(image, c, first, count, scratch);
}

foundation::Result<void> gaussianBlur(ConstImageView source, ImageView destination, GaussianBlurParams const& params,
    foundation::WorkerPool& pool)
{
    auto refuse = [](std::string message) { return foundation::Error::make("blur", 1, std::move(message)); };
    if (!source.data || !destination.data)
        return refuse("cannot blur: no buffer");
    if (source.width <= 0 || source.height <= 0 || source.bytesPerPixel <= 0)
        return refuse("cannot blur an empty picture");
    if (source.width != destination.width || source.height != destination.height
        || source.bytesPerPixel != destination.bytesPerPixel)
        return refuse("cannot blur into a picture of another size");
    std::size_t const rowBytes = source.rowBytes();
    if (rowBytes / std::size_t(source.bytesPerPixel) != std::size_t(source.width)
        || rowBytes > std::size_t(std::numeric_limits<int>::max()))
        return refuse("cannot blur rows of " + std::to_string(source.width) + " pixels of " + std::to_string(source.bytesPerPixel)
            + " bytes");
    int const height = source.height;
    if (height > 1 && (source.stride < rowBytes || destination.stride < rowBytes))
        return refuse("cannot blur rows that overlap");
    float const h = params.horizontalRadius, v = params.verticalRadius;
    if (std::fabs(h) > kMaxBlurRadius || std::fabs(v) > kMaxBlurRadius) {
        auto largest = static_cast<long long>(std::min(1e18, double(std::max(std::fabs(h), std::fabs(v)))));
        return refuse(
            "blur radius " + std::to_string(largest) + " is beyond " + std::to_string(int(kMaxBlurRadius)) + "; nothing blurred");
    }
    bool const vertical = v > 0, horizontal = h > 0;
    if (!vertical && !horizontal)
        return {};
    // One row is never stepped over: its stride is not used.
    if (height == 1)
        source.stride = destination.stride = rowBytes;

    // The same buffer is blurred in place; buffers that overlap otherwise are read from a copy, as
    // parts of a pass would write bytes that others still read.
    auto extent = [&](auto const& view) { return view.stride * std::size_t(height - 1) + rowBytes; };
    std::uint8_t const* sourceEnd = source.data + extent(source);
    std::uint8_t const* destinationEnd = destination.data + extent(destination);
    bool const same = source.data == destination.data && source.stride == destination.stride;
    std::unique_ptr<std::uint8_t[]> copy;
    if (!same && source.data < destinationEnd && destination.data < sourceEnd) {
        copy.reset(new std::uint8_t[extent(source)]);
        std::memcpy(copy.get(), source.data, extent(source));
        source.data = copy.get();
    }

    int const threads = pool.threadCount();
    float verticalR = 0;
    BlurCurve curve;
    if (vertical) {
        verticalR = std::fabs(v) + 1.0f;
        curve = makeBlurCurve(blurSigma(v));
        // Bands of whole chunks, a few per thread so that uneven ones even out, no wider than
        // their converted rows allow and no smaller than a part is worth.
        std::size_t const valueBytes = floatIsExact(curve) ? sizeof(float) : sizeof(double);
        std::size_t const chunk = kChunk;
        auto roundUp = [&](std::size_t n) { return std::max(chunk, (n + chunk - 1) / chunk * chunk); };
        std::size_t band = roundUp((rowBytes + std::size_t(threads) * 2 - 1) / (std::size_t(threads) * 2));
        // With more than one thread the parts are a strip wide; one thread takes wider ones, whose
        // strips go by in blocks of rows.
        std::size_t const ringLimit = threads > 1 ? kRingBytes : kPartRingBytes;
        band = std::min(band, std::max(chunk, ringLimit / (std::size_t(ringRows(curve, height)) * valueBytes) / chunk * chunk));
        band = std::max(band, roundUp((kMinimumPartBytes + std::size_t(height) - 1) / std::size_t(height)));
        int const bands = int((rowBytes + band - 1) / band);
        // Too few bands leave threads idle in the last round: their rows then go in pieces, when
        // the destination is another buffer (in place, a piece would overwrite rows the next one
        // still reads), as many as make the rounds the fullest.
        int pieces = 1;
        if (threads > 1 && !same) {
            int const leastRows = std::max(32 * curve.border, int((kMinimumPartBytes + band - 1) / band));
            double const work = double(rowBytes) / double(band);
            double fullest = 0;
            for (int r = 1; r <= kMostRowPieces && height / r >= leastRows; ++r) {
                int const rounds = (bands * r + threads - 1) / threads;
                double const full = work * r / (double(rounds) * threads);
                if (full > fullest + 0.02) {
                    fullest = full;
                    pieces = r;
                }
            }
        }
        int const rowsPerPiece = (height + pieces - 1) / pieces;
        pieces = (height + rowsPerPiece - 1) / rowsPerPiece;
        // Pieces of a column share its choice of method, counted over all its rows.
        std::vector<std::uint8_t> encoded;
        if (pieces > 1 && curve.curve[std::size_t(2 * curve.border)] != 0) {
            encoded.resize(rowBytes);
            pool.run(bands, [&](int part) {
                std::size_t const first = std::size_t(part) * band;
                chooseEncodedColumns(source, first, std::min(band, rowBytes - first), encoded.data() + first);
            });
        }
        std::size_t const scratchBytes = blurColumnsScratchBytes(curve, height, int(std::min(band, rowBytes)));
        pool.run(bands * pieces, [&](int part) {
            std::size_t const first = std::size_t(part % bands) * band;
            int const count = int(std::min(band, rowBytes - first));
            int const top = part / bands * rowsPerPiece, bottom = std::min(height, top + rowsPerPiece);
            std::unique_ptr<std::byte[]> scratch(new std::byte[scratchBytes]);
            std::span<std::byte> const room { scratch.get(), scratchBytes };
            std::uint8_t const* choice = encoded.empty() ? nullptr : encoded.data() + first;
            if (floatIsExact(curve))
                blurColumnsIn<float>(source, destination, curve, int(first), count, room, top, bottom, choice);
            else
                blurColumnsIn<double>(source, destination, curve, int(first), count, room, top, bottom, choice);
        });
    } else if (!same) {
        // The horizontal pass reads the destination; start it from the source's computed bytes.
        std::vector<std::uint8_t> keep(rowBytes);
        fillKeep(keep.data(), 0, rowBytes, source.bytesPerPixel);
        for (int y = 0; y < height; ++y)
            copyComputed(source.row(y), destination.row(y), keep.data(), rowBytes);
    }
    if (horizontal) {
        if (std::fabs(h) + 1.0f != verticalR)
            curve = makeBlurCurve(blurSigma(h));
        int const bands = threads * 4;
        int const leastRows = int((kMinimumPartBytes + rowBytes - 1) / rowBytes);
        int const rowsPerBand = std::max(leastRows, (height + bands - 1) / bands);
        int const parts = (height + rowsPerBand - 1) / rowsPerBand;
        std::size_t const scratchBytes = blurRowsScratchBytes(curve, destination.width, destination.bytesPerPixel);
        pool.run(parts, [&](int part) {
            int const first = part * rowsPerBand;
            std::unique_ptr<std::byte[]> scratch(new std::byte[scratchBytes]);
            blurRows(destination, curve, first, std::min(rowsPerBand, height - first), { scratch.get(), scratchBytes });
        });
    }
    return {};
}

} // namespace core::kernels
