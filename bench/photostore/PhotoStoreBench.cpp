// The four previews and thumbnails of one 8-megapixel JPEG made through the photo store (preview,
// small preview, square and small square, each drawn and encoded), against the same sizes made
// with a full-size TurboJPEG decode, cv::resize and TurboJPEG encodes. Ours starts from the
// encoded original (decoded only as large as the preview needs) and, for reference, from the
// whole decoded picture, and with the outputs made one after another on the caller rather than
// on the worker pool (the peer's OpenCV resizes use its own threads either way). Prints each comparison from the medians of its
// repetitions.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <turbojpeg.h>

#include "bench/support/MedianReport.h"
#include "bench/support/SyntheticFrame.h"
#include "core/PreviewThreads.h"
#include "core/X.h"
#include "platform/foundation/AppPaths.h"
#include "platform/foundation/Files.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/JpegCodec.h"

namespace {

constexpr int kWidth = 3264, kHeight = 2448; // 8 megapixels, landscape

std::vector<std::uint8_t> const& frameJpeg()
{
    static std::vector<std::uint8_t> jpeg = [] {
        auto p = bench_support::syntheticFrameRGBX(kWidth, kHeight);
        auto image = graphics::Image::wrap(nullptr, p.data(), kWidth, kHeight, std::size_t(kWidth) * 4,
            graphics::PixelLayout::RGBX);
        return MUST(graphics::JpegCodec::encode(*image, 0.9));
    }();
    return jpeg;
}

core::X& service()
{
    static std::shared_ptr<core::X> x = core::X::create();
    return *x;
}

void BM_PhotoStorePreviews(benchmark::State& state)
{
    auto& x = service();
    core::setPreviewsUseThreads(true);
    for (auto _ : state)
        x.generateThumbnailsAndPreviewsFromData(frameJpeg(), std::string("IMG_1.jpg"), "Main folder");
}

// The same with the four outputs drawn and encoded one after another, as the peer does.
void BM_PhotoStorePreviews1(benchmark::State& state)
{
    auto& x = service();
    core::setPreviewsUseThreads(false);
    for (auto _ : state)
        x.generateThumbnailsAndPreviewsFromData(frameJpeg(), std::string("IMG_3.jpg"), "Main folder");
    core::setPreviewsUseThreads(true);
}

// From a picture decoded whole beforehand, as when the full-size picture is at hand anyway.
void BM_PhotoStorePreviewsFromFullDecode(benchmark::State& state)
{
    auto& x = service();
    core::setPreviewsUseThreads(true);
    for (auto _ : state) {
        auto image = MUST(graphics::Image::fromData(frameJpeg()));
        x.generateThumbnailsAndPreviews(image, std::string("IMG_2.jpg"), "Main folder");
    }
}

// The peer: decode, area resizes of the same sizes (the square through its centre crop), encode.
void BM_TurboJpegOpenCvPreviews(benchmark::State& state)
{
    tjhandle decoder = tjInitDecompress();
    tjhandle encoder = tjInitCompress();
    auto const& jpeg = frameJpeg();
    std::string const directory = foundation::joinPath(foundation::AppPaths::shared().cachesDirectory(), "peer");
    (void)foundation::createDirectory(directory);
    auto write = [&](cv::Mat const& m, int quality, char const* name) {
        unsigned char* out = nullptr;
        unsigned long size = 0;
        tjCompress2(encoder, m.data, m.cols, int(m.step), m.rows, TJPF_BGRX, &out, &size, TJSAMP_420, quality, 0);
        (void)foundation::writeFile(foundation::joinPath(directory, name), std::string_view(reinterpret_cast<char*>(out), size),
            foundation::WriteMode::Plain);
        tjFree(out);
    };
    for (auto _ : state) {
        cv::Mat full(kHeight, kWidth, CV_8UC4);
        tjDecompress2(decoder, jpeg.data(), jpeg.size(), full.data, kWidth, int(full.step), kHeight, TJPF_BGRX, 0);
        cv::Mat preview, smallPreview, scaled, smallSquare;
        cv::resize(full, preview, { 960, 720 }, 0, 0, cv::INTER_AREA);
        write(preview, 80, "preview.jpg");
        cv::resize(preview, smallPreview, { 200, 150 }, 0, 0, cv::INTER_AREA);
        write(smallPreview, 80, "small_preview.jpg");
        cv::resize(preview, scaled, { 266, 200 }, 0, 0, cv::INTER_AREA);
        cv::Mat square = scaled(cv::Rect(33, 0, 200, 200)).clone();
        write(square, 90, "square.jpg");
        cv::resize(square, smallSquare, { 150, 150 }, 0, 0, cv::INTER_AREA);
        write(smallSquare, 90, "small_square.jpg");
    }
    tjDestroy(decoder);
    tjDestroy(encoder);
}

// Each repetition runs for at least half a second (a few iterations); the medians of 15 are
// stable on a shared machine and the whole run stays well under a minute.
constexpr int kRepetitions = 15;
BENCHMARK(BM_PhotoStorePreviews)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(kRepetitions);
BENCHMARK(BM_PhotoStorePreviews1)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(kRepetitions);
BENCHMARK(BM_PhotoStorePreviewsFromFullDecode)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(kRepetitions);
BENCHMARK(BM_TurboJpegOpenCvPreviews)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(kRepetitions);

} // namespace

int main(int argc, char** argv)
{
    // The repetitions of ours and the peer's take turns, so that a change in the machine's load
    // during the run falls on both sides alike; a flag on the command line still wins.
    std::vector<char*> args(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave);
    int count = int(args.size());
    argv = args.data();
    benchmark::Initialize(&count, argv);
    char pattern[] = "/tmp/quillo-bench-photostore-XXXXXX";
    char const* home = mkdtemp(pattern);
    if (!home || !foundation::AppPaths::shared().setHome(home).has_value())
        return 1;
    frameJpeg(); // built outside the timings
    bench_support::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printComparisons({
        { "previews and thumbnails (8 MP), outputs on threads", "BM_PhotoStorePreviews", "BM_TurboJpegOpenCvPreviews", 0.6 },
        { "the same, outputs one after another", "BM_PhotoStorePreviews1", "BM_TurboJpegOpenCvPreviews", 0.6 },
        { "the same from a full decode, on threads", "BM_PhotoStorePreviewsFromFullDecode", "BM_TurboJpegOpenCvPreviews", 0 },
    });
    benchmark::Shutdown();
    std::filesystem::remove_all(home);
    return 0;
}
