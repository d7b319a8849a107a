// The run-length Gaussian blur against cv::GaussianBlur of the same sigma and window, on one
// thread and on all, on noisy and flat 2-megapixel and noisy 8-megapixel RGBX (into a reused
// destination, and into a fresh one whose pages the call faults in), after checking its bytes
// against the earlier single-threaded blur; and an 8-megapixel JPEG decode and encode through the
// codec against raw TurboJPEG calls. Prints each pair from the medians of its repetitions.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <turbojpeg.h>

#include "bench/support/MedianReport.h"
#include "bench/support/SyntheticFrame.h"
#include "core/X.h"
#include "core/kernels/GaussianBlur.h"
#include "platform/foundation/WorkerPool.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/JpegCodec.h"

namespace {

constexpr int kWidth = 3264, kHeight = 2448; // 8 megapixels

// A photograph-like frame: smooth gradients with noise, so neither codec nor blur has it easy.
std::vector<std::uint8_t> const& frameRGBX()
{
    static std::vector<std::uint8_t> pixels = bench_support::syntheticFrameRGBX(kWidth, kHeight);
    return pixels;
}

std::vector<std::uint8_t> const& frameJpeg()
{
    static std::vector<std::uint8_t> jpeg = [] {
        auto image = graphics::Image::wrap(nullptr, const_cast<std::uint8_t*>(frameRGBX().data()), kWidth, kHeight,
            std::size_t(kWidth) * 4, graphics::PixelLayout::RGBX);
        return MUST(graphics::JpegCodec::encode(*image, 0.9));
    }();
    return jpeg;
}

// The earlier blur, one thread walking one column of one channel at a time by the run-length or
// the full method: the bytes the blur must keep. It takes the library's curve.
namespace previous {

using core::kernels::BlurCurve;

struct Line {
    std::vector<int> values, runs;
    int repeats = 0;

    void encode(int border, int count)
    {
        int const total = count + 2 * border;
        for (int k = 0; k < border; ++k) {
            values[std::size_t(k)] = values[std::size_t(border)];
            values[std::size_t(border + count + k)] = values[std::size_t(border + count - 1)];
        }
        runs[std::size_t(total - 1)] = 1;
        for (int k = total - 2; k >= 0; --k)
            runs[std::size_t(k)] = values[std::size_t(k)] == values[std::size_t(k + 1)] ? runs[std::size_t(k + 1)] + 1 : 1;
        repeats = 0;
        for (int k = border; k < border + count; ++k)
            repeats += values[std::size_t(k)] == values[std::size_t(k + 1)];
    }
};

void convolve(BlurCurve const& c, Line& line, std::uint8_t* out, int count, std::size_t outStep)
{
    line.encode(c.border, count);
    int const L = c.border, total = c.total;
    int const* p = line.values.data() + L;
    if (line.repeats > (3 * count) / 4) {
        int const* run = line.runs.data() + L;
        int const* sum = c.sums.data() + L;
        for (int x = 0; x < count; ++x) {
            long long val = total / 2;
            int prev = -L, start = x - L, j = -L + run[x - L];
            while (j <= L) {
                val += (long long)p[start] * (sum[j] - sum[prev]);
                prev = j;
                start = x + j;
                j += run[x + j];
            }
            val += (long long)p[start] * (sum[L] - sum[prev]);
            out[std::size_t(x) * outStep] = std::uint8_t(std::min<long long>(255, val / total));
        }
        return;
    }
    int const* curve = c.curve.data() + L;
    for (int x = 0; x < count; ++x) {
        int const* q = p + x;
        int val = total / 2 + curve[0] * q[0];
        for (int i = 1; i <= L; ++i)
            val += curve[i] * (q[i] + q[-i]);
        out[std::size_t(x) * outStep] = std::uint8_t(std::min(255, val / total));
    }
}

void blur(std::uint8_t const* source, std::uint8_t* destination, float radius, int b, int width, int height, int rowStride)
{
    int const channels = b == 1 ? 1 : b - 1;
    std::size_t const stride = std::size_t(rowStride);
    BlurCurve const curve = core::kernels::makeBlurCurve(core::kernels::blurSigma(radius));
    Line line;
    line.values.resize(std::size_t(height + 2 * curve.border));
    line.runs.resize(line.values.size());
    for (int x = 0; x < width; ++x)
        for (int ch = 0; ch < channels; ++ch) {
            std::uint8_t const* in = source + std::size_t(x * b + ch);
            for (int y = 0; y < height; ++y)
                line.values[std::size_t(curve.border + y)] = in[std::size_t(y) * stride];
            convolve(curve, line, destination + std::size_t(x * b + ch), height, stride);
        }
    line.values.resize(std::size_t(width + 2 * curve.border));
    line.runs.resize(line.values.size());
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = destination + std::size_t(y) * stride;
        for (int ch = 0; ch < channels; ++ch) {
            for (int x = 0; x < width; ++x)
                line.values[std::size_t(curve.border + x)] = row[std::size_t(x * b + ch)];
            convolve(curve, line, row + ch, width, std::size_t(b));
        }
    }
}

} // namespace previous

core::X& service()
{
    static std::shared_ptr<core::X> x = core::X::create();
    return *x;
}

// The pool of the single-threaded runs: every part on the calling thread.
foundation::WorkerPool& alone()
{
    static foundation::WorkerPool pool(0);
    return pool;
}

constexpr float kBlurRadius = 10;
// The blur mostly runs on a quarter of the frame: 2 megapixels, as the processing does on
// previews; rows as far apart as the frame's.
constexpr int kBlurWidth = kWidth / 2, kBlurHeight = kHeight / 2;
std::size_t const kFrameBytes = std::size_t(kWidth) * 4 * kHeight;
std::size_t const kBlurBytes = std::size_t(kWidth) * 4 * kBlurHeight;

// Flat areas with sharp edges, as in a screenshot: most lines repeat enough for the encoded method.
std::vector<std::uint8_t> const& flatRGBX()
{
    static std::vector<std::uint8_t> pixels = [] {
        std::vector<std::uint8_t> p(kBlurBytes);
        for (int y = 0; y < kBlurHeight; ++y)
            for (int x = 0; x < kBlurWidth; ++x) {
                std::uint8_t* q = &p[(std::size_t(y) * kWidth + x) * 4];
                bool const box = (x / 200 + y / 150) % 3 == 0;
                q[0] = box ? 230 : 20;
                q[1] = box ? 120 : 20;
                q[2] = std::uint8_t(x < kBlurWidth / 2 ? 60 : 180);
                q[3] = 255;
            }
        return p;
    }();
    return pixels;
}

enum class Frame { Noisy, Flat, Full };

std::uint8_t const* pixelsOf(Frame frame) { return frame == Frame::Flat ? flatRGBX().data() : frameRGBX().data(); }

int widthOf(Frame frame) { return frame == Frame::Full ? kWidth : kBlurWidth; }
int heightOf(Frame frame) { return frame == Frame::Full ? kHeight : kBlurHeight; }

// Ours: through X on the process's pool (every thread), or the kernel on the calling thread.
template <Frame frame, bool threaded>
void BM_RunLengthBlur(benchmark::State& state)
{
    std::vector<std::uint8_t> dst(frame == Frame::Full ? kFrameBytes : kBlurBytes);
    for (auto _ : state) {
        if (threaded) {
            service().doGaussianBlur(pixelsOf(frame), dst.data(), kBlurRadius, kBlurRadius, 4, widthOf(frame), heightOf(frame),
                kWidth * 4);
        } else {
            core::kernels::ImageView const out { dst.data(), widthOf(frame), heightOf(frame), std::size_t(kWidth) * 4, 4 };
            core::kernels::ConstImageView const in { pixelsOf(frame), widthOf(frame), heightOf(frame), std::size_t(kWidth) * 4,
                4 };
            MUST(core::kernels::gaussianBlur(in, out, { kBlurRadius, kBlurRadius }, alone()));
        }
        benchmark::DoNotOptimize(dst.data());
    }
}

// OpenCV's Gaussian of the same sigma over the same window, on its own threads or on one.
template <Frame frame, bool threaded>
void BM_OpenCvGaussianBlur(benchmark::State& state)
{
    int const threads = cv::getNumThreads();
    if (!threaded)
        cv::setNumThreads(1);
    cv::Mat const src(heightOf(frame), widthOf(frame), CV_8UC4, const_cast<std::uint8_t*>(pixelsOf(frame)),
        std::size_t(kWidth) * 4);
    double const sigma = core::kernels::blurSigma(kBlurRadius);
    int const r = int(kBlurRadius) + 1;
    cv::Mat dst;
    for (auto _ : state) {
        cv::GaussianBlur(src, dst, cv::Size(2 * r + 1, 2 * r + 1), sigma, sigma, cv::BORDER_REPLICATE);
        benchmark::DoNotOptimize(dst.data);
    }
    cv::setNumThreads(threads);
}

// Cold: a fresh destination each time, its pages first touched by the blur.
void BM_RunLengthBlurCold(benchmark::State& state)
{
    for (auto _ : state) {
        std::unique_ptr<std::uint8_t[]> dst(new std::uint8_t[kBlurBytes]);
        service().doGaussianBlur(frameRGBX().data(), dst.get(), kBlurRadius, kBlurRadius, 4, kBlurWidth, kBlurHeight, kWidth * 4);
        benchmark::DoNotOptimize(dst.get());
    }
}

void BM_OpenCvGaussianBlurCold(benchmark::State& state)
{
    cv::Mat const src(kBlurHeight, kBlurWidth, CV_8UC4, const_cast<std::uint8_t*>(frameRGBX().data()), std::size_t(kWidth) * 4);
    double const sigma = core::kernels::blurSigma(kBlurRadius);
    int const r = int(kBlurRadius) + 1;
    for (auto _ : state) {
        cv::Mat dst;
        cv::GaussianBlur(src, dst, cv::Size(2 * r + 1, 2 * r + 1), sigma, sigma, cv::BORDER_REPLICATE);
        benchmark::DoNotOptimize(dst.data);
    }
}

// One byte per pixel at full size with a small radius, as the local tone mapping blurs its grey
// image: max(w, h) / 500.
constexpr float kGreyRadius = float(std::max(kWidth, kHeight) / 500);

std::vector<std::uint8_t> const& frameGrey()
{
    static std::vector<std::uint8_t> grey = [] {
        std::vector<std::uint8_t> g(std::size_t(kWidth) * kHeight);
        for (std::size_t i = 0; i < g.size(); ++i)
            g[i] = frameRGBX()[i * 4 + 1];
        return g;
    }();
    return grey;
}

void BM_RunLengthBlurGrey(benchmark::State& state)
{
    std::vector<std::uint8_t> dst(frameGrey().size());
    for (auto _ : state) {
        service().doGaussianBlur(frameGrey().data(), dst.data(), kGreyRadius, kGreyRadius, 1, kWidth, kHeight);
        benchmark::DoNotOptimize(dst.data());
    }
}

void BM_OpenCvGaussianBlurGrey(benchmark::State& state)
{
    cv::Mat const src(kHeight, kWidth, CV_8UC1, const_cast<std::uint8_t*>(frameGrey().data()));
    cv::Mat dst;
    int const r = int(kGreyRadius) + 1;
    double const sigma = core::kernels::blurSigma(kGreyRadius);
    for (auto _ : state) {
        cv::GaussianBlur(src, dst, cv::Size(2 * r + 1, 2 * r + 1), sigma, sigma, cv::BORDER_REPLICATE);
        benchmark::DoNotOptimize(dst.data);
    }
}

// The peers are only worth comparing when the results are the bytes of the earlier blur, on one
// thread and on all.
bool blurMatchesThePreviousOne()
{
    for (auto const* picture : { &frameRGBX(), &flatRGBX() }) {
        std::vector<std::uint8_t> threaded(kBlurBytes, 0), single(kBlurBytes, 0), theirs(kBlurBytes, 0);
        service().doGaussianBlur(picture->data(), threaded.data(), kBlurRadius, kBlurRadius, 4, kBlurWidth, kBlurHeight,
            kWidth * 4);
        MUST(core::kernels::gaussianBlur({ picture->data(), kBlurWidth, kBlurHeight, std::size_t(kWidth) * 4, 4 },
            { single.data(), kBlurWidth, kBlurHeight, std::size_t(kWidth) * 4, 4 }, { kBlurRadius, kBlurRadius }, alone()));
        previous::blur(picture->data(), theirs.data(), kBlurRadius, 4, kBlurWidth, kBlurHeight, kWidth * 4);
        // The fourth bytes are not computed; the earlier blur left them 0 as well.
        if (threaded != theirs || single != theirs)
            return false;
    }
    return true;
}

void BM_CodecDecode(benchmark::State& state)
{
    for (auto _ : state) {
        auto image = graphics::JpegCodec::decode(frameJpeg());
        benchmark::DoNotOptimize(image.value()->bytes());
    }
}

void BM_TurboJpegDecode(benchmark::State& state)
{
    tjhandle h = tjInitDecompress();
    std::vector<std::uint8_t> out(std::size_t(kWidth) * kHeight * 4);
    for (auto _ : state) {
        tjDecompress2(h, frameJpeg().data(), (unsigned long)frameJpeg().size(), out.data(), kWidth, kWidth * 4, kHeight,
            TJPF_BGRX, 0);
        benchmark::DoNotOptimize(out.data());
    }
    tjDestroy(h);
}

void BM_CodecEncode(benchmark::State& state)
{
    auto image = graphics::Image::wrap(nullptr, const_cast<std::uint8_t*>(frameRGBX().data()), kWidth, kHeight,
        std::size_t(kWidth) * 4, graphics::PixelLayout::RGBX);
    for (auto _ : state) {
        auto bytes = graphics::JpegCodec::encode(*image, 0.9);
        benchmark::DoNotOptimize(bytes.value().data());
    }
}

void BM_TurboJpegEncode(benchmark::State& state)
{
    tjhandle h = tjInitCompress();
    for (auto _ : state) {
        unsigned char* out = nullptr;
        unsigned long size = 0;
        tjCompress2(h, frameRGBX().data(), kWidth, kWidth * 4, kHeight, TJPF_RGBX, &out, &size, TJSAMP_420, 90, 0);
        benchmark::DoNotOptimize(out);
        tjFree(out);
    }
    tjDestroy(h);
}

// Repetitions enough for a stable median on a shared machine, each a short run of its own.
#define QUILLO_BENCH(...) BENCHMARK(__VA_ARGS__)->Unit(benchmark::kMillisecond)->Repetitions(9)->MinTime(0.15)->UseRealTime()

QUILLO_BENCH(BM_RunLengthBlur<Frame::Noisy, false>)->Name("BM_RunLengthBlur1");
QUILLO_BENCH(BM_OpenCvGaussianBlur<Frame::Noisy, false>)->Name("BM_OpenCvGaussianBlur1");
QUILLO_BENCH(BM_RunLengthBlur<Frame::Noisy, true>)->Name("BM_RunLengthBlur");
QUILLO_BENCH(BM_OpenCvGaussianBlur<Frame::Noisy, true>)->Name("BM_OpenCvGaussianBlur");
QUILLO_BENCH(BM_RunLengthBlur<Frame::Flat, false>)->Name("BM_RunLengthBlurFlat1");
QUILLO_BENCH(BM_OpenCvGaussianBlur<Frame::Flat, false>)->Name("BM_OpenCvGaussianBlurFlat1");
QUILLO_BENCH(BM_RunLengthBlur<Frame::Flat, true>)->Name("BM_RunLengthBlurFlat");
QUILLO_BENCH(BM_OpenCvGaussianBlur<Frame::Flat, true>)->Name("BM_OpenCvGaussianBlurFlat");
QUILLO_BENCH(BM_RunLengthBlur<Frame::Full, false>)->Name("BM_RunLengthBlur8MP1");
QUILLO_BENCH(BM_OpenCvGaussianBlur<Frame::Full, false>)->Name("BM_OpenCvGaussianBlur8MP1");
QUILLO_BENCH(BM_RunLengthBlur<Frame::Full, true>)->Name("BM_RunLengthBlur8MP");
QUILLO_BENCH(BM_OpenCvGaussianBlur<Frame::Full, true>)->Name("BM_OpenCvGaussianBlur8MP");
QUILLO_BENCH(BM_RunLengthBlurCold);
QUILLO_BENCH(BM_OpenCvGaussianBlurCold);
QUILLO_BENCH(BM_RunLengthBlurGrey);
QUILLO_BENCH(BM_OpenCvGaussianBlurGrey);
QUILLO_BENCH(BM_CodecDecode);
QUILLO_BENCH(BM_TurboJpegDecode);
QUILLO_BENCH(BM_CodecEncode);
QUILLO_BENCH(BM_TurboJpegEncode);

} // namespace

int main(int argc, char** argv)
{
    // Repetitions of ours and of the peers interleaved, so that a change in the machine's load
    // falls on both sides of a comparison; a flag given on the command line still wins.
    std::vector<char*> arguments { argv[0], const_cast<char*>("--benchmark_enable_random_interleaving=true") };
    arguments.insert(arguments.end(), argv + 1, argv + argc);
    argc = int(arguments.size());
    argv = arguments.data();
    benchmark::Initialize(&argc, argv);
    frameJpeg(); // build the inputs outside the timings
    if (!blurMatchesThePreviousOne()) {
        std::fprintf(stderr, "the blur's bytes differ from the earlier blur's\n");
        return 1;
    }
    bench_support::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    int const missed = reporter.printComparisons({
        { "blur 2 MP noisy, 1 thread", "BM_RunLengthBlur1", "BM_OpenCvGaussianBlur1", 1.0 },
        { "blur 2 MP noisy, all threads", "BM_RunLengthBlur", "BM_OpenCvGaussianBlur", 1.0 },
        { "blur 2 MP flat, 1 thread", "BM_RunLengthBlurFlat1", "BM_OpenCvGaussianBlurFlat1", 1.0 },
        { "blur 2 MP flat, all threads", "BM_RunLengthBlurFlat", "BM_OpenCvGaussianBlurFlat", 1.0 },
        { "blur 8 MP noisy, 1 thread", "BM_RunLengthBlur8MP1", "BM_OpenCvGaussianBlur8MP1", 1.0 },
        { "blur 8 MP noisy, all threads", "BM_RunLengthBlur8MP", "BM_OpenCvGaussianBlur8MP", 1.0 },
        { "blur 2 MP fresh destination", "BM_RunLengthBlurCold", "BM_OpenCvGaussianBlurCold", 1.0 },
        { "blur 8 MP grey, radius 6", "BM_RunLengthBlurGrey", "BM_OpenCvGaussianBlurGrey", 1.0 },
        { "JPEG decode 8 MP", "BM_CodecDecode", "BM_TurboJpegDecode", 0 },
        { "JPEG encode 8 MP", "BM_CodecEncode", "BM_TurboJpegEncode", 0 },
    });
    benchmark::Shutdown();
    std::printf("%d of the targets missed\n", missed);
    return 0;
}
