// The run-length Gaussian blur against cv::GaussianBlur of the same radius (into a reused
// destination and into a fresh one, whose pages the call faults in) and against the earlier
// single-threaded blur, and an 8-megapixel JPEG decode and encode through the codec against raw
// TurboJPEG calls. Prints each pair's times and their ratio.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <functional>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <turbojpeg.h>

#include "bench/support/SyntheticFrame.h"
#include "core/X.h"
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

// The earlier blur, one thread walking one column of one channel at a time: the peer that shows
// what the threads and the column chunks bring. Same formulas, same results.
namespace previous {

constexpr double kLn255 = 5.541263545158426;
constexpr double kTwoLn255 = 11.082527090316852;

struct Curve {
    int border = 0;
    std::vector<int> curve, sums;
    int total = 0;
};

Curve makeCurve(double sigma)
{
    double const s2 = 2 * sigma * sigma;
    int n = int(std::ceil(std::sqrt(s2 * kLn255)) * 2);
    if (n % 2 == 0)
        n += 1;
    int const L = n / 2;
    Curve c;
    c.border = L;
    c.curve.assign(std::size_t(2 * L + 1), 0);
    c.curve[std::size_t(L)] = 255;
    for (int i = 1; i <= L; ++i)
        c.curve[std::size_t(L + i)] = c.curve[std::size_t(L - i)] = int(std::exp(-double(i * i) / s2) * 255);
    c.sums.assign(std::size_t(2 * L + 1), 0);
    for (int k = -L; k < L; ++k)
        c.sums[std::size_t(k + 1 + L)] = c.sums[std::size_t(k + L)] + c.curve[std::size_t(k + L)];
    c.total = c.sums[std::size_t(2 * L)];
    return c;
}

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

void convolve(Curve const& c, Line& line, std::uint8_t* out, int count, std::size_t outStep)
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

void blur(std::uint8_t const* source, std::uint8_t* destination, int radius, int b, int width, int height, int rowStride)
{
    int const channels = b == 1 ? 1 : b - 1;
    std::size_t const stride = std::size_t(rowStride);
    int const r = radius + 1;
    Curve const curve = makeCurve(std::sqrt(double(r) * r / kTwoLn255));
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

constexpr int kBlurRadius = 10;
// The blur runs on a quarter of the frame: 2 megapixels, as the processing does on previews.
constexpr int kBlurWidth = kWidth / 2, kBlurHeight = kHeight / 2;

std::size_t const kBlurBytes = std::size_t(kWidth) * 4 * kBlurHeight; // rows as far apart as the source's
double const kBlurSigma = std::sqrt(double((kBlurRadius + 1) * (kBlurRadius + 1)) / 11.082527090316852);

// Warm: the destination is reused, as the processing reuses its buffers.
void BM_RunLengthBlur(benchmark::State& state)
{
    std::vector<std::uint8_t> dst(kBlurBytes);
    for (auto _ : state) {
        service().doGaussianBlur(frameRGBX().data(), dst.data(), kBlurRadius, kBlurRadius, 4, kBlurWidth, kBlurHeight, kWidth * 4);
        benchmark::DoNotOptimize(dst.data());
    }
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

void BM_PreviousRunLengthBlur(benchmark::State& state)
{
    std::vector<std::uint8_t> dst(kBlurBytes);
    for (auto _ : state) {
        previous::blur(frameRGBX().data(), dst.data(), kBlurRadius, 4, kBlurWidth, kBlurHeight, kWidth * 4);
        benchmark::DoNotOptimize(dst.data());
    }
}

cv::Mat blurSource()
{
    return cv::Mat(kBlurHeight, kBlurWidth, CV_8UC4, const_cast<std::uint8_t*>(frameRGBX().data()), std::size_t(kWidth) * 4);
}

void BM_OpenCvGaussianBlur(benchmark::State& state)
{
    cv::Mat const src = blurSource();
    cv::Mat dst;
    int const r = kBlurRadius + 1;
    for (auto _ : state) {
        cv::GaussianBlur(src, dst, cv::Size(2 * r + 1, 2 * r + 1), kBlurSigma, kBlurSigma, cv::BORDER_REPLICATE);
        benchmark::DoNotOptimize(dst.data);
    }
}

void BM_OpenCvGaussianBlurCold(benchmark::State& state)
{
    cv::Mat const src = blurSource();
    int const r = kBlurRadius + 1;
    for (auto _ : state) {
        cv::Mat dst;
        cv::GaussianBlur(src, dst, cv::Size(2 * r + 1, 2 * r + 1), kBlurSigma, kBlurSigma, cv::BORDER_REPLICATE);
        benchmark::DoNotOptimize(dst.data);
    }
}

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

void BM_RunLengthBlurFlat(benchmark::State& state)
{
    std::vector<std::uint8_t> dst(kBlurBytes);
    for (auto _ : state) {
        service().doGaussianBlur(flatRGBX().data(), dst.data(), kBlurRadius, kBlurRadius, 4, kBlurWidth, kBlurHeight, kWidth * 4);
        benchmark::DoNotOptimize(dst.data());
    }
}

void BM_OpenCvGaussianBlurFlat(benchmark::State& state)
{
    cv::Mat const src(kBlurHeight, kBlurWidth, CV_8UC4, const_cast<std::uint8_t*>(flatRGBX().data()), std::size_t(kWidth) * 4);
    cv::Mat dst;
    int const r = kBlurRadius + 1;
    for (auto _ : state) {
        cv::GaussianBlur(src, dst, cv::Size(2 * r + 1, 2 * r + 1), kBlurSigma, kBlurSigma, cv::BORDER_REPLICATE);
        benchmark::DoNotOptimize(dst.data);
    }
}

// One byte per pixel at full size with a small radius, as the local tone mapping blurs its grey
// image: max(w, h) / 500.
constexpr int kGreyRadius = std::max(kWidth, kHeight) / 500;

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
    int const r = kGreyRadius + 1;
    double const sigma = std::sqrt(double(r * r) / 11.082527090316852);
    for (auto _ : state) {
        cv::GaussianBlur(src, dst, cv::Size(2 * r + 1, 2 * r + 1), sigma, sigma, cv::BORDER_REPLICATE);
        benchmark::DoNotOptimize(dst.data);
    }
}

// The peers are only worth comparing when the results are the same bytes.
bool blurMatchesThePreviousOne()
{
    for (auto const* picture : { &frameRGBX(), &flatRGBX() }) {
        std::vector<std::uint8_t> ours(kBlurBytes, 0), theirs(kBlurBytes, 0);
        service().doGaussianBlur(picture->data(), ours.data(), kBlurRadius, kBlurRadius, 4, kBlurWidth, kBlurHeight, kWidth * 4);
        previous::blur(picture->data(), theirs.data(), kBlurRadius, 4, kBlurWidth, kBlurHeight, kWidth * 4);
        if (ours != theirs)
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
        tjDecompress2(h, frameJpeg().data(), (unsigned long)frameJpeg().size(), out.data(), kWidth, kWidth * 4, kHeight, TJPF_BGRX, 0);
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

BENCHMARK(BM_RunLengthBlur)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCvGaussianBlur)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunLengthBlurCold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCvGaussianBlurCold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PreviousRunLengthBlur)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunLengthBlurFlat)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCvGaussianBlurFlat)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunLengthBlurGrey)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCvGaussianBlurGrey)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CodecDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TurboJpegDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CodecEncode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TurboJpegEncode)->Unit(benchmark::kMillisecond);

// Collects the real time per iteration of each run so the pairs can be compared at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(std::vector<Run> const& runs) override
    {
        for (auto const& run : runs)
            m_times[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    void printRatios() const
    {
        std::printf("\n%-26s %-26s %10s %10s %8s\n", "ours", "peer", "ours (ms)", "peer (ms)", "ratio");
        const char* const kPairs[][2] = {
            { "BM_RunLengthBlur", "BM_OpenCvGaussianBlur" },
            { "BM_RunLengthBlurCold", "BM_OpenCvGaussianBlurCold" },
            { "BM_RunLengthBlur", "BM_PreviousRunLengthBlur" },
            { "BM_RunLengthBlurFlat", "BM_OpenCvGaussianBlurFlat" },
            { "BM_RunLengthBlurGrey", "BM_OpenCvGaussianBlurGrey" },
            { "BM_CodecDecode", "BM_TurboJpegDecode" },
            { "BM_CodecEncode", "BM_TurboJpegEncode" },
        };
        for (auto const& pair : kPairs) {
            auto a = m_times.find(pair[0]), b = m_times.find(pair[1]);
            if (a == m_times.end() || b == m_times.end())
                continue;
            std::printf("%-26s %-26s %10.2f %10.2f %8.3f\n", pair[0], pair[1], a->second, b->second, a->second / b->second);
        }
    }

private:
    std::map<std::string, double> m_times;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    frameJpeg(); // build the inputs outside the timings
    if (!blurMatchesThePreviousOne()) {
        std::fprintf(stderr, "the blur's bytes differ from the previous blur's\n");
        return 1;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
