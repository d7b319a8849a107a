// The image utilities of X: pictures to raw buffers and back, the digital-zoom crop and turn,
// the run-length-encoded Gaussian blur and the bridge to OpenCV images.
#include "core/X.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <limits>
#include <thread>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Thread.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/Image.h"

namespace core {

using geometry::Rect;
using geometry::Size;
using graphics::GraphicsContext;
using graphics::Image;
using graphics::PixelLayout;

namespace {

// The layout a picture is drawn into for its raw bytes: 32-bit pictures as RGBA premultiplied,
// others keep theirs; nullopt when no bitmap takes it.
std::optional<PixelLayout> rawLayoutFor(Image const& image)
{
    if (image.bitsPerPixel() == 32)
        return PixelLayout::RGBAPremultiplied;
    if (image.layout() == PixelLayout::Gray)
        return PixelLayout::Gray;
    return std::nullopt;
}

// False, with a log line, when no bitmap takes the buffer; it is then left as it was.
bool drawStored(Image const& image, std::uint8_t* buffer, std::size_t stride, PixelLayout layout, Rect const& rect, int width, int height)
{
    auto context = GraphicsContext::createBitmap(buffer, width, height, stride, layout);
    if (!context.has_value()) {
        foundation::log("cannot draw the picture into raw bytes: " + context.error().message);
        return false;
    }
    // The buffer's old bytes must not show through a picture with alpha.
    context.value()->clearRect({ 0, 0, double(width), double(height) });
    context.value()->setInterpolationQuality(graphics::InterpolationQuality::High);
    context.value()->drawImage(image, rect, graphics::OrientationUse::Ignore);
    return true;
}

PixelLayout layoutForType(int bitsPerPixel, int layoutType)
{
    if (bitsPerPixel == 24)
        return PixelLayout::RGB;
    if (layoutType == 1)
        return PixelLayout::RGBX;
    if (layoutType == 2)
        return PixelLayout::BGRAPremultiplied;
    return PixelLayout::RGBAStraight;
}

// The integer part of a size in pixels, or 0 (which every caller refuses) for what no int holds:
// NaN, infinities and values beyond 2^31, whose conversion would be undefined.
int integerPart(double value)
{
    return value > -2147483648.0 && value < 2147483648.0 ? int(value) : 0;
}

// Rows of four bytes per pixel of the integer width; 0, which is refused, when they overflow an int.
int packedRowBytes(Size size)
{
    int const width = integerPart(size.width);
    return width > 0 && width <= std::numeric_limits<int>::max() / 4 ? width * 4 : 0;
}

graphics::ImageOrientation orientationFrom(int orientation)
{
    return orientation >= 0 && orientation < 8 ? graphics::ImageOrientation(orientation) : graphics::ImageOrientation::Up;
}

constexpr double kLn255 = 5.541263545158426;
constexpr double kTwoLn255 = 11.082527090316852;

// One blur line: the channel's values with L border copies on each side, and their runs.
struct BlurLine {
    std::vector<int> values; // p[k + L], k = -L..N+L-1
    std::vector<int> runs;   // run[k + L]

    void encode(int border, int count)
    {
        int const total = count + 2 * border;
        int* __restrict v = values.data();
        int* __restrict run = runs.data();
        for (int k = 0; k < border; ++k) {
            v[k] = v[border];
            v[border + count + k] = v[border + count - 1];
        }
        // run[k] = end - k, end being one past the last value of k's run.
        int end = total;
        run[total - 1] = 1;
        for (int k = total - 2; k >= 0; --k) {
            end = v[k] == v[k + 1] ? end : k + 1;
            run[k] = end - k;
        }
    }

    // The real values equal to their right neighbour (the last one's is a border copy of itself).
    int repeats(int border, int count) const
    {
        int const* __restrict v = values.data() + border;
        int repeats = 0;
        for (int k = 0; k < count; ++k)
            repeats += int(v[k] == v[k + 1]);
        return repeats;
    }
};

void convolveEncoded(X::BlurCurve const& c, BlurLine const& line, std::uint8_t* __restrict out, int count, std::size_t outStep)
{
    int const L = c.border;
    int const* __restrict p = line.values.data() + L; // p[k], k from -L
    int const* __restrict run = line.runs.data() + L;
    int const* __restrict sum = c.sums.data() + L;    // sum[k], k from -L
    int const total = c.total;
    for (int x = 0; x < count; ++x) {
        // Where the run at x - L reaches past x + L - 1, the walk is its one run; it stays so for
        // the following positions until the run is within 2L of its end, and they share the value.
        if (int const stretch = run[x - L] - 2 * L; stretch > 0) {
            std::uint8_t const value = std::uint8_t(std::min<long long>(255, (total / 2 + (long long)p[x - L] * (sum[L] - sum[-L])) / total));
            int const last = std::min(count, x + stretch);
            for (; x < last; ++x)
                out[std::size_t(x) * outStep] = value;
            --x;
            continue;
        }
        long long val = total / 2;
        int prev = -L;
        int start = x - L;
        int j = -L + run[x - L];
        while (j <= L) {
            val += (long long)p[start] * (sum[j] - sum[prev]);
            prev = j;
            start = x + j;
            j += run[x + j];
        }
        val += (long long)p[start] * (sum[L] - sum[prev]);
        out[std::size_t(x) * outStep] = std::uint8_t(std::min<long long>(255, val / total));
    }
}

void convolveFull(X::BlurCurve const& c, BlurLine const& line, std::uint8_t* __restrict out, int count, std::size_t outStep)
{
    int const L = c.border;
    int const* __restrict p = line.values.data() + L;
    int const* __restrict curve = c.curve.data() + L;
    int const total = c.total;
    int const half = total / 2;
    int const centre = curve[0];
    for (int x = 0; x < count; ++x) {
        int const* __restrict q = p + x;
        int val = half + centre * q[0];
        int i = 1;
        // Eight taps, then four, then single ones.
        for (; i + 7 <= L; i += 8)
            for (int t = 0; t < 8; ++t)
                val += curve[i + t] * (q[i + t] + q[-(i + t)]);
        for (; i + 3 <= L; i += 4)
            for (int t = 0; t < 4; ++t)
                val += curve[i + t] * (q[i + t] + q[-(i + t)]);
        for (; i <= L; ++i)
            val += curve[i] * (q[i] + q[-i]);
        out[std::size_t(x) * outStep] = std::uint8_t(std::min(255, val / total));
    }
}

void convolve(X::BlurCurve const& c, BlurLine& line, std::uint8_t* out, int count, std::size_t outStep, X::BlurMethod method)
{
    line.encode(c.border, count);
    bool const encoded = method == X::BlurMethod::Encoded || (method == X::BlurMethod::Choose && line.repeats(c.border, count) > (3 * count) / 4);
    if (encoded)
        convolveEncoded(c, line, out, count, outStep);
    else
        convolveFull(c, line, out, count, outStep);
}

// The blur's fast path. Each line's repeats are counted first. The full method then runs over many
// lines at once (adjacent columns in the vertical pass, a whole row of interleaved channels in the
// horizontal pass), leaving out stretches where every line takes the encoded method; the lines
// that take it are then done by it, over whatever the full method wrote there. Lines are
// independent, so parts of a pass go to the workers; the horizontal pass starts after the whole
// vertical pass.

// Outputs computed together: the accumulators of one chunk stay in vector registers while the
// taps go by.
constexpr int kChunk = 64;
// The least output bytes of a part of a pass: smaller parts cost more to hand out than they save.
constexpr std::size_t kMinimumPartBytes = 32 * 1024;

// The shared workers of the blur. run() hands parts 0..parts-1 to the workers and the calling
// thread and returns when all are done; it may be called from several threads at once.
class BlurWorkers {
public:
    static BlurWorkers& shared()
    {
        static BlurWorkers workers;
        return workers;
    }

    int threadCount() const { return int(m_threads.size()) + 1; }

    void run(int parts, std::function<void(int)> const& work)
    {
        if (parts <= 1 || m_threads.empty()) {
            for (int i = 0; i < parts; ++i)
                work(i);
            return;
        }
        Job job { &work, parts };
        {
            std::lock_guard lock(m_mutex);
            m_jobs.push_back(&job);
        }
        // As many workers as there are parts besides the caller's first.
        for (int i = 1; i < std::min(parts, threadCount()); ++i)
            m_wake.notify_one();
        int done = 0;
        for (int i; (i = job.next.fetch_add(1)) < parts; ++done)
            work(i);
        std::unique_lock lock(m_mutex);
        std::erase(m_jobs, &job);
        job.finished += done;
        // Workers still inside the job hold its address until they leave.
        m_done.wait(lock, [&] { return job.finished == parts && job.users == 0; });
    }

    ~BlurWorkers()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        for (auto& thread : m_threads)
            thread.join();
    }

private:
    struct Job {
        std::function<void(int)> const* work;
        int parts;
        std::atomic<int> next { 0 };
        int finished = 0; // guarded by m_mutex
        int users = 0;    // workers inside the job; guarded by m_mutex
    };

    BlurWorkers()
    {
        int const count = std::clamp(int(std::thread::hardware_concurrency()) - 1, 0, 63);
        for (int i = 0; i < count; ++i)
            m_threads.push_back(foundation::startThread("quillo-blur", 1.0, [this] { serve(); }));
    }

    void serve()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [&] { return m_stopping || !m_jobs.empty(); });
            if (m_stopping)
                return;
            Job* job = m_jobs.front();
            ++job->users;
            lock.unlock();
            int done = 0;
            for (int i; (i = job->next.fetch_add(1)) < job->parts; ++done)
                (*job->work)(i);
            lock.lock();
            std::erase(m_jobs, job); // every part is taken
            job->finished += done;
            --job->users;
            m_done.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    std::deque<Job*> m_jobs; // jobs with parts left to take; guarded by m_mutex
    bool m_stopping = false; // guarded by m_mutex
    std::vector<std::thread> m_threads;
};

// A thread's working buffers, kept between calls so that warm calls neither allocate nor fault.
struct BlurScratch {
    std::vector<std::uint8_t const*> plus, minus; // tap rows: plus[i] and minus[i] for i = 0..L
    std::vector<std::uint8_t const*> rows;        // clamped row pointers for rows -L..N+L-1
    std::vector<int> repeats;                     // per byte column of a band; per lane of a row
    std::vector<std::pair<int, int>> spans;       // the band's bytes [start, end) for the full method
    std::vector<std::uint8_t> copy;               // the band of an in-place vertical pass; a padded row
    BlurLine line;                                // one line for the encoded method

    static BlurScratch& local()
    {
        thread_local BlurScratch scratch;
        return scratch;
    }
};

// The quotient val / total for 0 <= val < 2^31: the float estimate is within one of it (the
// quotient is at most 257), and the integer remainder puts it right.
[[gnu::always_inline]] inline int exactQuotient(int val, int total, float inverse)
{
    int q = int(float(val) * inverse);
    int const r = val - q * total;
    q += int(r >= total) - int(r < 0);
    return q;
}

// Below this total, val / total for 0 <= val <= 257 total is the integer part of the float
// product (val + 0.5) * (1 / total): that value lies at least 0.5 / total from an integer and
// the product is within 2^-15 of it.
constexpr int kRoundedQuotientTotal = 8192;

[[gnu::always_inline]] inline int roundedQuotient(int val, float inverse)
{
    return int((float(val) + 0.5f) * inverse);
}

// One chunk of n outputs: out[t] = min(255, (total / 2 + curve[0] p0[t] + sum of curve[i]
// (plus[i][t] + minus[i][t])) / total), keeping out[t] where keep[t] is set. L is at least 1.
template<int Width>
[[gnu::always_inline]] inline void convolveChunk(std::uint8_t const* const* __restrict plus, std::uint8_t const* const* __restrict minus,
    int const* __restrict curve, int const L, int const total, std::size_t const offset, int const runtimeCount,
    std::uint8_t const* __restrict keep, std::uint8_t* __restrict out)
{
    int const n = Width ? Width : runtimeCount;
    int acc[kChunk];
    {
        std::uint8_t const* __restrict p0 = plus[0] + offset;
        std::uint8_t const* __restrict p1 = plus[1] + offset;
        std::uint8_t const* __restrict m1 = minus[1] + offset;
        int const half = total / 2, c0 = curve[0], c1 = curve[1];
        for (int t = 0; t < n; ++t)
            acc[t] = half + c0 * p0[t] + c1 * (p1[t] + m1[t]);
    }
    // Four taps per sweep over the accumulators, then single ones.
    int i = 2;
    for (; i + 3 <= L; i += 4) {
        std::uint8_t const* __restrict a0 = plus[i] + offset;
        std::uint8_t const* __restrict m0 = minus[i] + offset;
        std::uint8_t const* __restrict a1 = plus[i + 1] + offset;
        std::uint8_t const* __restrict m1 = minus[i + 1] + offset;
        std::uint8_t const* __restrict a2 = plus[i + 2] + offset;
        std::uint8_t const* __restrict m2 = minus[i + 2] + offset;
        std::uint8_t const* __restrict a3 = plus[i + 3] + offset;
        std::uint8_t const* __restrict m3 = minus[i + 3] + offset;
        int const c0 = curve[i], c1 = curve[i + 1], c2 = curve[i + 2], c3 = curve[i + 3];
        for (int t = 0; t < n; ++t)
            acc[t] += c0 * (a0[t] + m0[t]) + c1 * (a1[t] + m1[t]) + c2 * (a2[t] + m2[t]) + c3 * (a3[t] + m3[t]);
    }
    // The last three taps at most, without a loop over them: g++ jams such a loop into the one over
    // t, which then stays scalar.
    if (i + 1 <= L) {
        std::uint8_t const* __restrict a0 = plus[i] + offset;
        std::uint8_t const* __restrict m0 = minus[i] + offset;
        std::uint8_t const* __restrict a1 = plus[i + 1] + offset;
        std::uint8_t const* __restrict m1 = minus[i + 1] + offset;
        int const c0 = curve[i], c1 = curve[i + 1];
        for (int t = 0; t < n; ++t)
            acc[t] += c0 * (a0[t] + m0[t]) + c1 * (a1[t] + m1[t]);
        i += 2;
    }
    if (i <= L) {
        std::uint8_t const* __restrict a = plus[i] + offset;
        std::uint8_t const* __restrict m = minus[i] + offset;
        int const ci = curve[i];
        for (int t = 0; t < n; ++t)
            acc[t] += ci * (a[t] + m[t]);
    }
    float const inverse = 1.0f / float(total);
    if (total < kRoundedQuotientTotal) {
        for (int t = 0; t < n; ++t) {
            int const q = std::min(255, roundedQuotient(acc[t], inverse));
            out[t] = std::uint8_t((q & ~keep[t]) | (out[t] & keep[t]));
        }
    } else {
        for (int t = 0; t < n; ++t) {
            int const q = std::min(255, exactQuotient(acc[t], total, inverse));
            out[t] = std::uint8_t((q & ~keep[t]) | (out[t] & keep[t]));
        }
    }
}

// count outputs by the full method from the tap rows, read from offset on, in chunks.
[[gnu::always_inline]] inline void convolveSpanBody(std::uint8_t const* const* __restrict plus, std::uint8_t const* const* __restrict minus,
    int const* __restrict curve, int const L, int const total, std::size_t const offset, int const count,
    std::uint8_t const* __restrict keep, std::uint8_t* __restrict out)
{
    int start = 0;
    for (; start + kChunk <= count; start += kChunk)
        convolveChunk<kChunk>(plus, minus, curve, L, total, offset + std::size_t(start), 0, keep + start, out + start);
    if (start < count)
        convolveChunk<0>(plus, minus, curve, L, total, offset + std::size_t(start), count - start, keep + start, out + start);
}

// For count byte columns, the rows of N pixels equal to the row below (rows[N] repeats the last).
[[gnu::always_inline]] inline void countColumnRepeatsBody(std::uint8_t const* const* __restrict rows, int const height, int const count,
    int* __restrict repeats)
{
    for (int t = 0; t < count; ++t)
        repeats[t] = 0;
    // Four rows per sweep, as in the kernel: g++ otherwise jams the row loop into a scalar one.
    int y = 0;
    for (; y + 4 <= height; y += 4) {
        std::uint8_t const* __restrict r0 = rows[y];
        std::uint8_t const* __restrict r1 = rows[y + 1];
        std::uint8_t const* __restrict r2 = rows[y + 2];
        std::uint8_t const* __restrict r3 = rows[y + 3];
        std::uint8_t const* __restrict r4 = rows[y + 4];
        for (int t = 0; t < count; ++t)
            repeats[t] += int(r0[t] == r1[t]) + int(r1[t] == r2[t]) + int(r2[t] == r3[t]) + int(r3[t] == r4[t]);
    }
    for (; y < height; ++y) {
        std::uint8_t const* __restrict a = rows[y];
        std::uint8_t const* __restrict b = rows[y + 1];
        for (int t = 0; t < count; ++t)
            repeats[t] += int(a[t] == b[t]);
    }
}

// Lanes of a whole number of pixels, so that lane j counts for channel j % b.
constexpr int kRepeatLanePixels = 64;

// For each channel of a row of N pixels (at least one border copy after it), the count of
// pixels equal to their right neighbour, through lanes the compiler can vectorise.
[[gnu::always_inline]] inline void countRowRepeatsBody(std::uint8_t const* __restrict row, int const bytesPerPixel, int const width,
    int* __restrict lanes, int* __restrict counts)
{
    std::size_t const b = std::size_t(bytesPerPixel), laneCount = kRepeatLanePixels * b, bytes = std::size_t(width) * b;
    for (std::size_t j = 0; j < laneCount; ++j)
        lanes[j] = 0;
    std::size_t k = 0;
    for (; k + laneCount <= bytes; k += laneCount) {
        std::uint8_t const* __restrict p = row + k;
        std::uint8_t const* __restrict q = row + k + b;
        for (std::size_t j = 0; j < laneCount; ++j)
            lanes[j] += int(p[j] == q[j]);
    }
    for (std::size_t j = 0; k + j < bytes; ++j)
        lanes[j] += int(row[k + j] == row[k + j + b]);
    for (std::size_t ch = 0; ch < b; ++ch)
        counts[ch] = 0;
    for (std::size_t j = 0; j < laneCount; j += b)
        for (std::size_t ch = 0; ch < b; ++ch)
            counts[ch] += lanes[j + ch];
}

// The kernels built for the widest vectors the processor has, picked once at run time. Not ifunc
// clones: their resolvers run before a sanitiser's runtime has started.
struct BlurKernels {
    using ConvolveSpan = void (*)(std::uint8_t const* const*, std::uint8_t const* const*, int const*, int, int, std::size_t, int,
        std::uint8_t const*, std::uint8_t*);
    using CountColumnRepeats = void (*)(std::uint8_t const* const*, int, int, int*);
    using CountRowRepeats = void (*)(std::uint8_t const*, int, int, int*, int*);
    ConvolveSpan convolveSpan;
    CountColumnRepeats countColumnRepeats;
    CountRowRepeats countRowRepeats;

    static BlurKernels const& best();
};

// One set of the kernels per instruction set: the same bodies, built with the attributes given.
#define QUILLO_BLUR_KERNELS(suffix, attributes)                                                                                      \
    attributes void convolveSpan##suffix(std::uint8_t const* const* __restrict plus, std::uint8_t const* const* __restrict minus,     \
        int const* __restrict curve, int const L, int const total, std::size_t const offset, int const count,                       \
        std::uint8_t const* __restrict keep, std::uint8_t* __restrict out)                                                          \
    {                                                                                                                                \
        convolveSpanBody(plus, minus, curve, L, total, offset, count, keep, out);                                                    \
    }                                                                                                                                \
    attributes void countColumnRepeats##suffix(std::uint8_t const* const* __restrict rows, int const height, int const count,        \
        int* __restrict repeats)                                                                                                     \
    {                                                                                                                                \
        countColumnRepeatsBody(rows, height, count, repeats);                                                                        \
    }                                                                                                                                \
    attributes void countRowRepeats##suffix(std::uint8_t const* __restrict row, int const bytesPerPixel, int const width,            \
        int* __restrict lanes, int* __restrict counts)                                                                               \
    {                                                                                                                                \
        countRowRepeatsBody(row, bytesPerPixel, width, lanes, counts);                                                               \
    }

QUILLO_BLUR_KERNELS(Base, )
#if defined(__x86_64__)
QUILLO_BLUR_KERNELS(V3, [[gnu::target("arch=x86-64-v3")]])
QUILLO_BLUR_KERNELS(V4, [[gnu::target("arch=x86-64-v4")]])
#endif
#undef QUILLO_BLUR_KERNELS

BlurKernels const& BlurKernels::best()
{
    static BlurKernels const kernels = [] {
#if defined(__x86_64__)
        __builtin_cpu_init();
        if (__builtin_cpu_supports("x86-64-v4"))
            return BlurKernels { convolveSpanV4, countColumnRepeatsV4, countRowRepeatsV4 };
        if (__builtin_cpu_supports("x86-64-v3"))
            return BlurKernels { convolveSpanV3, countColumnRepeatsV3, countRowRepeatsV3 };
#endif
        return BlurKernels { convolveSpanBase, countColumnRepeatsBase, countRowRepeatsBase };
    }();
    return kernels;
}

// 0xFF on the last byte of each pixel, the byte the blur neither reads into a result nor writes.
std::vector<std::uint8_t> keepMask(int bytesPerPixel, int width)
{
    std::vector<std::uint8_t> keep(std::size_t(width) * std::size_t(bytesPerPixel), 0);
    if (bytesPerPixel > 1)
        for (std::size_t k = std::size_t(bytesPerPixel - 1); k < keep.size(); k += std::size_t(bytesPerPixel))
            keep[k] = 0xFF;
    return keep;
}

bool encodedWins(int repeats, int count)
{
    return repeats > (3 * count) / 4;
}

// The vertical pass over the byte columns first .. first + count - 1.
void blurColumns(X::BlurCurve const& c, std::uint8_t const* source, std::uint8_t* destination, std::size_t stride, std::uint8_t const* keep,
    int height, std::size_t first, int count, bool inPlace)
{
    BlurScratch& s = BlurScratch::local();
    BlurKernels const& kernels = BlurKernels::best();
    int const L = c.border, N = height;
    // In place, the band is copied first: the rows below still need the rows above as they were.
    std::uint8_t const* band = source + first;
    std::size_t bandStride = stride;
    if (inPlace) {
        s.copy.resize(std::size_t(count) * std::size_t(N));
        for (int y = 0; y < N; ++y)
            std::memcpy(s.copy.data() + std::size_t(y) * std::size_t(count), band + std::size_t(y) * stride, std::size_t(count));
        band = s.copy.data();
        bandStride = std::size_t(count);
    }
    s.rows.resize(std::size_t(N + 2 * L));
    for (int k = -L; k < N + L; ++k)
        s.rows[std::size_t(k + L)] = band + std::size_t(std::clamp(k, 0, N - 1)) * bandStride;
    std::uint8_t const* const* rows = s.rows.data() + L;
    s.repeats.resize(std::size_t(count));
    kernels.countColumnRepeats(rows, N, count, s.repeats.data());

    // The chunks with a column for the full method, as runs [start, end) of whole chunks.
    s.spans.clear();
    bool anyEncoded = false;
    for (int start = 0; start < count; start += kChunk) {
        int const end = std::min(count, start + kChunk);
        bool full = false;
        for (int t = start; t < end; ++t) {
            if (keep[first + std::size_t(t)])
                continue;
            bool const encoded = encodedWins(s.repeats[std::size_t(t)], N);
            full = full || !encoded;
            anyEncoded = anyEncoded || encoded;
        }
        if (!full)
            continue;
        if (!s.spans.empty() && s.spans.back().second == start)
            s.spans.back().second = end;
        else
            s.spans.emplace_back(start, end);
    }
    s.plus.resize(std::size_t(L + 1));
    s.minus.resize(std::size_t(L + 1));
    int const* curve = c.curve.data() + L;
    for (int y = 0; y < N && !s.spans.empty(); ++y) {
        for (int i = 0; i <= L; ++i) {
            s.plus[std::size_t(i)] = rows[y + i];
            s.minus[std::size_t(i)] = rows[y - i];
        }
        std::uint8_t* out = destination + std::size_t(y) * stride + first;
        for (auto [start, end] : s.spans)
            kernels.convolveSpan(s.plus.data(), s.minus.data(), curve, L, c.total, std::size_t(start), end - start, keep + first + start,
                out + start);
    }
    if (!anyEncoded)
        return;
    s.line.values.resize(std::size_t(N + 2 * L));
    s.line.runs.resize(s.line.values.size());
    for (int t = 0; t < count; ++t) {
        if (keep[first + std::size_t(t)] || !encodedWins(s.repeats[std::size_t(t)], N))
            continue;
        for (int y = 0; y < N; ++y)
            s.line.values[std::size_t(L + y)] = band[std::size_t(y) * bandStride + std::size_t(t)];
        convolve(c, s.line, destination + first + std::size_t(t), N, stride, X::BlurMethod::Encoded);
    }
}

// The horizontal pass over the rows first .. first + count - 1 of the destination.
void blurRows(X::BlurCurve const& c, std::uint8_t* destination, std::size_t stride, std::uint8_t const* keep, int bytesPerPixel, int width,
    int first, int count)
{
    BlurScratch& s = BlurScratch::local();
    BlurKernels const& kernels = BlurKernels::best();
    int const L = c.border, b = bytesPerPixel, N = width;
    std::size_t const bytes = std::size_t(N) * std::size_t(b), border = std::size_t(L) * std::size_t(b);
    int const channels = b == 1 ? 1 : b - 1;
    s.copy.resize(bytes + 2 * border);
    std::uint8_t* padded = s.copy.data();
    s.plus.resize(std::size_t(L + 1));
    s.minus.resize(std::size_t(L + 1));
    for (int i = 0; i <= L; ++i) {
        s.plus[std::size_t(i)] = padded + border + std::size_t(i) * std::size_t(b);
        s.minus[std::size_t(i)] = padded + border - std::size_t(i) * std::size_t(b);
    }
    s.repeats.resize(std::size_t(kRepeatLanePixels * b + b));
    int* lanes = s.repeats.data();
    int* counts = lanes + kRepeatLanePixels * b;
    s.line.values.resize(std::size_t(N + 2 * L));
    s.line.runs.resize(s.line.values.size());
    for (int y = first; y < first + count; ++y) {
        std::uint8_t* row = destination + std::size_t(y) * stride;
        // The row with L copies of its first pixel before it and of its last pixel after it.
        for (int k = 0; k < L; ++k) {
            std::memcpy(padded + std::size_t(k) * std::size_t(b), row, std::size_t(b));
            std::memcpy(padded + border + bytes + std::size_t(k) * std::size_t(b), row + bytes - std::size_t(b), std::size_t(b));
        }
        std::memcpy(padded + border, row, bytes);
        kernels.countRowRepeats(padded + border, b, N, lanes, counts);
        bool full = false;
        for (int ch = 0; ch < channels; ++ch)
            full = full || !encodedWins(counts[ch], N);
        if (full)
            kernels.convolveSpan(s.plus.data(), s.minus.data(), c.curve.data() + L, L, c.total, 0, int(bytes), keep, row);
        for (int ch = 0; ch < channels; ++ch) {
            if (!encodedWins(counts[ch], N))
                continue;
            for (int x = 0; x < N; ++x)
                s.line.values[std::size_t(L + x)] = padded[border + std::size_t(x) * std::size_t(b) + std::size_t(ch)];
            convolve(c, s.line, row + ch, N, std::size_t(b), X::BlurMethod::Encoded);
        }
    }
}

} // namespace

void X::getRawBytes(Image const& image, std::uint8_t* buffer, bool packed) const
{
    if (!buffer || image.width() <= 0 || image.height() <= 0)
        return;
    auto layout = rawLayoutFor(image);
    if (!layout) {
        foundation::log("cannot draw a " + std::to_string(image.bitsPerPixel()) + "-bit picture into raw bytes");
        return;
    }
    std::size_t const stride = packed ? std::size_t(image.width()) * 4 : image.bytesPerRow();
    drawStored(image, buffer, stride, *layout, { 0, 0, double(image.width()), double(image.height()) }, image.width(), image.height());
}

void X::getRawGrayBytes(Image const& image, std::uint8_t* buffer) const
{
    if (!buffer || image.width() <= 0 || image.height() <= 0)
        return;
    drawStored(image, buffer, std::size_t(image.width()), PixelLayout::Gray, { 0, 0, double(image.width()), double(image.height()) },
        image.width(), image.height());
}

std::shared_ptr<Image> X::getUIImageFromBytes(std::uint8_t* bytes, Size size, int bytesPerRow, int bitsPerPixel, int orientation, int layoutType) const
{
    int const width = integerPart(size.width), height = integerPart(size.height);
    if (!bytes || width <= 0 || height <= 0 || bytesPerRow <= 0)
        return nullptr;
    return Image::wrap(nullptr, bytes, width, height, std::size_t(bytesPerRow), layoutForType(bitsPerPixel, layoutType), 1, orientationFrom(orientation));
}

std::shared_ptr<Image> X::getUIImageFromBytes(std::uint8_t* bytes, Size size, int layoutType) const
{
    return getUIImageFromBytes(bytes, size, packedRowBytes(size), 32, 0, layoutType);
}

std::shared_ptr<Image> X::getUIImageFromBytes2(std::uint8_t const* bytes, Size size, int bytesPerRow, int bitsPerPixel, int orientation, int layoutType) const
{
    int const width = integerPart(size.width), height = integerPart(size.height);
    if (!bytes || width <= 0 || height <= 0 || bytesPerRow <= 0)
        return nullptr;
    return Image::copy(bytes, width, height, std::size_t(bytesPerRow), layoutForType(bitsPerPixel, layoutType), 1, orientationFrom(orientation));
}

std::shared_ptr<Image> X::getUIImageFromBytes2(std::uint8_t const* bytes, Size size, int layoutType) const
{
    return getUIImageFromBytes2(bytes, size, packedRowBytes(size), 32, 0, layoutType);
}

std::shared_ptr<Image> X::zoomImage(std::shared_ptr<Image> image, double zoom, int position, Size size, bool force, bool) const
{
    if (!image)
        return nullptr;
    Size const imageSize = image->size();
    int const larger = std::max(integerPart(size.width), integerPart(size.height));
    int const smaller = std::min(integerPart(size.width), integerPart(size.height));
    int const m = position / 100;
    int const c = position % 100;
    bool const turned = position >= 100;
    bool const quarter = turned && (m == 2 || m == 3);
    int width, height; // Wc, Hc
    if (!turned) {
        width = imageSize.width > imageSize.height ? larger : smaller;
        height = imageSize.width > imageSize.height ? smaller : larger;
    } else {
        width = quarter ? smaller : larger;
        height = quarter ? larger : smaller;
    }
    if (!turned && !force && zoom > 0.99 && zoom < 1.01 && imageSize.width == width && imageSize.height == height)
        return image;

    GraphicsContext* context = GraphicsContext::beginImageContext({ double(width), double(height) }, false, 1);
    if (!context)
        return nullptr;
    context->setInterpolationQuality(graphics::InterpolationQuality::High);
    // The image context has y down, so a positive quarter turn is clockwise on the picture.
    if (turned) {
        if (c == 1) {
            if (m == 2) {
                context->translate(width, 0);
                context->rotate(M_PI / 2);
            } else if (m == 3) {
                context->translate(0, height);
                context->rotate(-M_PI / 2);
            } else if (m == 5) {
                context->translate(width, height);
                context->rotate(M_PI);
            }
        } else {
            if (m == 2) { // clockwise, then mirrored left-right: the top-left corner stays
                context->concat({ 0, 1, 1, 0, 0, 0 });
            } else if (m == 3) { // counter-clockwise, then mirrored left-right
                context->concat({ 0, -1, -1, 0, double(width), double(height) });
            } else if (m == 5) {
                context->translate(width, 0);
                context->scale(-1, 1);
            } else {
                context->translate(0, height);
                context->scale(1, -1);
            }
        }
    }
    double const canvasWidth = quarter ? height : width;
    double const canvasHeight = quarter ? width : height;
    bool const drawn = context->drawImage(*image, { canvasWidth * (1 - zoom) / 2, canvasHeight * (1 - zoom) / 2, canvasWidth * zoom, canvasHeight * zoom });
    auto result = drawn ? GraphicsContext::imageFromCurrentImageContext() : nullptr;
    GraphicsContext::endImageContext();
    if (!drawn)
        foundation::log("cannot zoom a picture of " + std::to_string(image->width()) + " x " + std::to_string(image->height())
            + " pixels: too large to draw");
    return result;
}

void X::zoomImageOnMainThread2(ZoomRequest& request) const
{
    request.dstUIImage = zoomImage(request.image, request.zoom, request.position, { request.destSizeWidth, request.destSizeHeight },
        request.forceZoom, request.retained);
}

std::shared_ptr<Image> X::zoomImageOnMainThread(std::shared_ptr<Image> image, double zoom, int position, Size size, bool force, bool retained) const
{
    ZoomRequest request { std::move(image), zoom, position, size.width, size.height, force, retained, nullptr };
    foundation::performOnMainThread([this, &request] { zoomImageOnMainThread2(request); }, foundation::Wait::Yes);
    return request.dstUIImage;
}

std::shared_ptr<Image> X::zoomImageContext(Image const& image, double zoom, int, Size size) const
{
    int const width = integerPart(size.width), height = integerPart(size.height);
    if (width <= 0 || height <= 0)
        return nullptr;
    PixelLayout layout;
    switch (image.alphaInfo()) {
    case graphics::AlphaInfo::PremultipliedFirst:
        layout = PixelLayout::BGRAPremultiplied;
        break;
    case graphics::AlphaInfo::PremultipliedLast:
    case graphics::AlphaInfo::Last: // bitmaps take premultiplied alpha only
        layout = PixelLayout::RGBAPremultiplied;
        break;
    case graphics::AlphaInfo::NoneSkipFirst:
        layout = PixelLayout::BGRX;
        break;
    default:
        layout = image.colorSpace() == graphics::ColorSpace::Gray ? PixelLayout::Gray : PixelLayout::RGBX;
        break;
    }
    auto context = GraphicsContext::createBitmap(nullptr, width, height, std::size_t(width) * 4, layout);
    if (!context.has_value()) {
        foundation::log("cannot zoom the picture: " + context.error().message);
        return nullptr;
    }
    context.value()->setInterpolationQuality(graphics::InterpolationQuality::High);
    context.value()->drawImage(image, { width * (1 - zoom) / 2, height * (1 - zoom) / 2, width * zoom, height * zoom }, graphics::OrientationUse::Ignore);
    return context.value()->makeImage();
}

std::shared_ptr<Image> X::zoomGrayImageContext(Image const& image, double zoom, int, Size size) const
{
    int const width = integerPart(size.width), height = integerPart(size.height);
    if (width <= 0 || height <= 0)
        return nullptr;
    auto context = GraphicsContext::createBitmap(nullptr, width, height, std::size_t(width), PixelLayout::Gray);
    if (!context.has_value())
        return nullptr;
    context.value()->setInterpolationQuality(graphics::InterpolationQuality::High);
    context.value()->drawImage(image, { width * (1 - zoom) / 2, height * (1 - zoom) / 2, width * zoom, height * zoom }, graphics::OrientationUse::Ignore);
    return context.value()->makeImage();
}

X::BlurCurve X::makeBlurCurveForTesting(double sigma)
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

void X::blurLineForTesting(BlurCurve const& curve, std::uint8_t const* in, std::uint8_t* out, int count, BlurMethod method)
{
    BlurLine line;
    line.values.resize(std::size_t(count + 2 * curve.border));
    line.runs.resize(line.values.size());
    for (int k = 0; k < count; ++k)
        line.values[std::size_t(curve.border + k)] = in[k];
    convolve(curve, line, out, count, 1, method);
}

void X::doGaussianBlur(std::uint8_t const* source, std::uint8_t* destination, int hRadius, int vRadius, int bytesPerPixel,
    int width, int height, int rowStride) const
{
    if (!source || !destination || width <= 0 || height <= 0 || bytesPerPixel <= 0)
        return;
    int const b = bytesPerPixel;
    std::size_t const rowBytes = std::size_t(width) * std::size_t(b);
    if (height > 1 && (rowStride < 0 || std::size_t(rowStride) < rowBytes))
        return; // rows would overlap
    // The sums are ints: a curve of a radius beyond this would overflow them.
    constexpr int kMaxRadius = 40000;
    if (std::abs(double(hRadius)) > kMaxRadius || std::abs(double(vRadius)) > kMaxRadius) {
        auto largest = static_cast<long long>(std::max(std::abs(double(hRadius)), std::abs(double(vRadius))));
        foundation::log("blur radius " + std::to_string(largest) + " is beyond " + std::to_string(kMaxRadius) + "; nothing blurred");
        return;
    }
    std::size_t const stride = height > 1 ? std::size_t(rowStride) : rowBytes; // one row: never used to step
    std::size_t const imageBytes = stride * std::size_t(height - 1) + rowBytes;
    BlurWorkers& workers = BlurWorkers::shared();
    std::vector<std::uint8_t> const keep = keepMask(b, width);
    int verticalRadius = 0;
    BlurCurve curve;

    if (vRadius > 0) {
        verticalRadius = std::abs(vRadius) + 1;
        curve = makeBlurCurveForTesting(std::sqrt(double(verticalRadius) * verticalRadius / kTwoLn255));
        bool const inPlace = source < destination + imageBytes && destination < source + imageBytes;
        // Bands of whole chunks, a few per thread so that uneven ones even out.
        std::size_t const bands = std::size_t(workers.threadCount()) * 2;
        std::size_t const chunks = (rowBytes + kChunk - 1) / kChunk;
        std::size_t const leastChunks = (kMinimumPartBytes / std::size_t(height) + kChunk - 1) / kChunk;
        std::size_t const bandBytes = std::max({ std::size_t(1), leastChunks, (chunks + bands - 1) / bands }) * kChunk;
        int const parts = int((rowBytes + bandBytes - 1) / bandBytes);
        workers.run(parts, [&](int part) {
            std::size_t const first = std::size_t(part) * bandBytes;
            int const count = int(std::min(bandBytes, rowBytes - first));
            blurColumns(curve, source, destination, stride, keep.data(), height, first, count, inPlace);
        });
    }
    if (hRadius > 0) {
        if (vRadius <= 0 && source != destination) {
            // The horizontal pass reads the destination; start it from the source's computed bytes.
            for (int y = 0; y < height; ++y) {
                std::uint8_t const* __restrict in = source + std::size_t(y) * stride;
                std::uint8_t* __restrict out = destination + std::size_t(y) * stride;
                for (std::size_t k = 0; k < rowBytes; ++k)
                    out[k] = std::uint8_t((in[k] & ~keep[k]) | (out[k] & keep[k]));
            }
        }
        int const horizontalRadius = std::abs(hRadius) + 1;
        if (horizontalRadius != verticalRadius)
            curve = makeBlurCurveForTesting(std::sqrt(double(horizontalRadius) * horizontalRadius / kTwoLn255));
        int const bands = workers.threadCount() * 4;
        int const leastRows = int((kMinimumPartBytes + rowBytes - 1) / rowBytes);
        int const rowsPerBand = std::max(leastRows, (height + bands - 1) / bands);
        int const parts = (height + rowsPerBand - 1) / rowsPerBand;
        workers.run(parts, [&](int part) {
            int const first = part * rowsPerBand;
            blurRows(curve, destination, stride, keep.data(), b, width, first, std::min(rowsPerBand, height - first));
        });
    }
}

void X::doGaussianBlur(std::uint8_t const* source, std::uint8_t* destination, int hRadius, int vRadius, int bytesPerPixel,
    int width, int height) const
{
    doGaussianBlur(source, destination, hRadius, vRadius, bytesPerPixel, width, height, bytesPerPixel * width);
}

std::unique_ptr<cv::Mat> X::CreateIplImageFromUIImage(Image const& image, int channels) const
{
    int const width = image.width(), height = image.height();
    if (width <= 0 || height <= 0 || channels < 1 || channels > 4)
        return nullptr;
    Rect const rect { 0, 0, double(width), double(height) };
    if (channels == 4) {
        cv::Mat rgba(height, width, CV_8UC4);
        if (!drawStored(image, rgba.data, rgba.step, PixelLayout::RGBAPremultiplied, rect, width, height))
            return nullptr;
        auto bgr = std::make_unique<cv::Mat>();
        cv::cvtColor(rgba, *bgr, cv::COLOR_RGBA2BGR);
        return bgr;
    }
    if (channels == 1) {
        auto grey = std::make_unique<cv::Mat>(height, width, CV_8UC1);
        if (!drawStored(image, grey->data, grey->step, PixelLayout::Gray, rect, width, height))
            return nullptr;
        return grey;
    }
    // Bitmaps have no 24-bit layout: draw RGBX and keep the first channels.
    cv::Mat rgbx(height, width, CV_8UC4);
    if (!drawStored(image, rgbx.data, rgbx.step, PixelLayout::RGBX, rect, width, height))
        return nullptr;
    auto out = std::make_unique<cv::Mat>(height, width, CV_8UC(channels));
    int const from[] = { 0, 0, 1, 1, 2, 2 };
    cv::mixChannels(&rgbx, 1, out.get(), 1, from, std::size_t(channels));
    return out;
}

std::shared_ptr<Image> X::UIImageFromIplImage(cv::Mat const& image) const
{
    if (image.empty() || image.depth() != CV_8U || image.dims != 2) {
        foundation::log("cannot make a picture of an OpenCV image that is empty or not 8-bit");
        return nullptr;
    }
    int const channels = image.channels();
    PixelLayout layout;
    if (channels < 2)
        layout = PixelLayout::Gray;
    else if (channels == 3)
        layout = PixelLayout::RGB;
    else if (channels == 4)
        layout = PixelLayout::RGBX;
    else {
        foundation::log("cannot make a picture of a " + std::to_string(channels) + "-channel OpenCV image");
        return nullptr;
    }
    return Image::copy(image.data, image.cols, image.rows, image.step, layout);
}

} // namespace core
