// The run-length Gaussian blur against cv::GaussianBlur of the same radius, and an 8-megapixel
// JPEG decode and encode through the codec against raw TurboJPEG calls. Prints each pair's
// times and their ratio.
#include <chrono>
#include <cstdio>
#include <functional>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <turbojpeg.h>

#include "core/X.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/JpegCodec.h"

namespace {

constexpr int kWidth = 3264, kHeight = 2448; // 8 megapixels

// A photograph-like frame: smooth gradients with noise, so neither codec nor blur has it easy.
std::vector<std::uint8_t> const& frameRGBX()
{
    static std::vector<std::uint8_t> pixels = [] {
        std::vector<std::uint8_t> p(std::size_t(kWidth) * kHeight * 4);
        std::mt19937 random(1);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                std::uint8_t* q = &p[(std::size_t(y) * kWidth + x) * 4];
                int const noise = int(random() % 9) - 4;
                q[0] = std::uint8_t(std::clamp(x * 255 / kWidth + noise, 0, 255));
                q[1] = std::uint8_t(std::clamp(y * 255 / kHeight + noise, 0, 255));
                q[2] = std::uint8_t(std::clamp(((x / 64 + y / 64) % 2) * 160 + 40 + noise, 0, 255));
                q[3] = 255;
            }
        return p;
    }();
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

core::X& service()
{
    static std::shared_ptr<core::X> x = core::X::create();
    return *x;
}

constexpr int kBlurRadius = 10;
// The blur runs on a quarter of the frame: 2 megapixels, as the processing does on previews.
constexpr int kBlurWidth = kWidth / 2, kBlurHeight = kHeight / 2;

void BM_RunLengthBlur(benchmark::State& state)
{
    std::vector<std::uint8_t> dst(std::size_t(kWidth) * 4 * kBlurHeight); // rows as far apart as the source's
    for (auto _ : state) {
        service().doGaussianBlur(frameRGBX().data(), dst.data(), kBlurRadius, kBlurRadius, 4, kBlurWidth, kBlurHeight, kWidth * 4);
        benchmark::DoNotOptimize(dst.data());
    }
}

void BM_OpenCvGaussianBlur(benchmark::State& state)
{
    cv::Mat src(kBlurHeight, kBlurWidth, CV_8UC4, const_cast<std::uint8_t*>(frameRGBX().data()), std::size_t(kWidth) * 4);
    cv::Mat dst;
    int const r = kBlurRadius + 1;
    double const sigma = std::sqrt(double(r * r) / 11.082527090316852);
    for (auto _ : state) {
        cv::GaussianBlur(src, dst, cv::Size(2 * r + 1, 2 * r + 1), sigma, sigma, cv::BORDER_REPLICATE);
        benchmark::DoNotOptimize(dst.data);
    }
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
        std::printf("\n%-34s %12s %12s %8s\n", "ours / peer", "ours (ms)", "peer (ms)", "ratio");
        const char* const kPairs[][2] = {
            { "BM_RunLengthBlur", "BM_OpenCvGaussianBlur" },
            { "BM_CodecDecode", "BM_TurboJpegDecode" },
            { "BM_CodecEncode", "BM_TurboJpegEncode" },
        };
        for (auto const& pair : kPairs) {
            auto a = m_times.find(pair[0]), b = m_times.find(pair[1]);
            if (a == m_times.end() || b == m_times.end())
                continue;
            std::printf("%-34s %12.2f %12.2f %8.2f\n", pair[0], a->second, b->second, a->second / b->second);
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
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
