// The HDR merge on two 2592 x 1936 frames (the second darker and moved by a few pixels): the
// alignment against cv::AlignMTB (with its grey conversion, as the merge needs none) warm (buffers
// kept) and cold, and the whole merge, pictures in and out, against cv::MergeMertens.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>

#include "bench/support/MedianReport.h"
#include "bench/support/SyntheticFrame.h"
#include "core/X.h"
#include "core/kernels/HdrMerge.h"
#include "platform/foundation/AppPaths.h"
#include "platform/graphics/Image.h"

namespace {

// Times the alignment and the merge of two overlapping crops of one synthetic scene against OpenCV
// on the same pixels. frames() makes the pair once, as matrices for the alignment and for OpenCV
// and as pictures for X. The warm benchmarks keep their working buffers outside the loop and the
// cold ones make them in each pass. main sets the home folder before it creates X, and builds the
// frames before the runs.
constexpr int kWidth = 2592, kHeight = 1936;

struct Frames {
    cv::Mat first, second;                                    // B, G, R
    std::shared_ptr<graphics::Image> firstImage, secondImage; // the same as pictures
};

// The matrix must be kWidth x kHeight, as the picture takes its size from the constants. cvtColor
// allocates the RGBA matrix without gaps between rows, so one range of total() * 4 = 20,072,448
// bytes covers it.
std::shared_ptr<graphics::Image> pictureOf(cv::Mat const& bgr)
{
    cv::Mat rgba;
    cv::cvtColor(bgr, rgba, cv::COLOR_BGR2RGBA);
    std::vector<std::uint8_t> bytes(rgba.data, rgba.data + rgba.total() * 4);
    return graphics::Image::adopt(std::move(bytes), kWidth, kHeight, std::size_t(kWidth) * 4, graphics::PixelLayout::RGBX);
}

Frames const& frames()
{
    static Frames f = [] {
        auto rgbx = bench_support::syntheticFrameRGBX(kWidth + 16, kHeight + 16);
        // The matrix borrows the vector's memory. The conversion below copies the pixels out
        // before the vector goes away.
        cv::Mat scene(kHeight + 16, kWidth + 16, CV_8UC4, rgbx.data());
        cv::Mat bgr;
        cv::cvtColor(scene, bgr, cv::COLOR_RGBA2BGR);
        Frames out;
        // The clone gives the crop memory of its own, so it does not keep the larger scene or its
        // longer rows.
        out.first = bgr(cv::Rect(8, 8, kWidth, kHeight)).clone();
        // Starting at (14, 4) and not at (8, 8) moves the content by (-6, +4) against the first
        // frame. The crop ends at column 2606 of 2608, so the margin of 16 is enough.
        out.second = bgr(cv::Rect(14, 4, kWidth, kHeight)).clone();
        // -1 keeps the 8-bit type, and a value of 200 becomes 120.
        out.second.convertTo(out.second, -1, 0.6, 0); // the shadow frame
        out.firstImage = pictureOf(out.first);
        out.secondImage = pictureOf(out.second);
        return out;
    }();
    return f;
}

// Borrows the matrix's pixels, so the matrix must outlive the view. step[0] is the row length in
// bytes.
core::kernels::HdrConstPixels view(cv::Mat const& m) { return { m.data, m.cols, m.rows, m.step[0] }; }

void BM_OursAlign(benchmark::State& state)
{
    auto const& f = frames();
    core::kernels::HdrAlignScratch scratch;
    // Prepared before the loop, so the timed calls find the buffers ready.
    scratch.prepare(kWidth, kHeight);
    for (auto _ : state)
        benchmark::DoNotOptimize(core::kernels::hdrAlignMtb(view(f.first), view(f.second), scratch));
}

void BM_OursAlignCold(benchmark::State& state)
{
    auto const& f = frames();
    for (auto _ : state) {
        core::kernels::HdrAlignScratch scratch;
        scratch.prepare(kWidth, kHeight);
        benchmark::DoNotOptimize(core::kernels::hdrAlignMtb(view(f.first), view(f.second), scratch));
    }
}

void BM_OpenCvAlignMTB(benchmark::State& state)
{
    auto const& f = frames();
    auto align = cv::createAlignMTB();
    // The first pass allocates these and later ones reuse them, as the scratch is reused in
    // BM_OursAlign.
    cv::Mat grey1, grey2;
    for (auto _ : state) {
        cv::cvtColor(f.first, grey1, cv::COLOR_BGR2GRAY);
        cv::cvtColor(f.second, grey2, cv::COLOR_BGR2GRAY);
        benchmark::DoNotOptimize(align->calculateShift(grey1, grey2));
    }
}

void BM_OpenCvAlignMTBCold(benchmark::State& state)
{
    auto const& f = frames();
    for (auto _ : state) {
        auto align = cv::createAlignMTB();
        // Declared inside the loop, so that each pass pays for its allocations as the cold run of
        // ours does.
        cv::Mat grey1, grey2;
        cv::cvtColor(f.first, grey1, cv::COLOR_BGR2GRAY);
        cv::cvtColor(f.second, grey2, cv::COLOR_BGR2GRAY);
        benchmark::DoNotOptimize(align->calculateShift(grey1, grey2));
    }
}

// Created on first use, which has to come after main has set the home folder.
core::X& x()
{
    static std::shared_ptr<core::X> instance = core::X::create();
    return *instance;
}

void BM_OursMerge(benchmark::State& state)
{
    auto const& f = frames();
    for (auto _ : state)
        benchmark::DoNotOptimize(x().createHDRImage(f.firstImage, f.secondImage));
}

void BM_OpenCvMergeMertens(benchmark::State& state)
{
    auto const& f = frames();
    auto merge = cv::createMergeMertens();
    std::vector<cv::Mat> inputs { f.first, f.second };
    cv::Mat fused, out;
    for (auto _ : state) {
        merge->process(inputs, fused);
        // The fused picture is floating point with white near 1, so it is scaled by 255. The
        // conversion clamps values outside 0 to 255.
        fused.convertTo(out, CV_8UC3, 255);
        benchmark::DoNotOptimize(out.data);
    }
}

BENCHMARK(BM_OursAlign)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_OpenCvAlignMTB)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_OursAlignCold)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_OpenCvAlignMTBCold)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_OursMerge)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_OpenCvMergeMertens)->Unit(benchmark::kMillisecond)->Repetitions(5);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    char pattern[] = "/tmp/quillo-bench-hdr-XXXXXX";
    char const* home = mkdtemp(pattern);
    if (!home || !foundation::AppPaths::shared().setHome(home).has_value())
        return 1;
    frames(); // built outside the timings
    x();
    bench_support::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The limits are shares of OpenCV's time: at 0.5 an alignment may take 50 ms against 100 ms,
    // at 0.2 the merge may take 20 ms. The result is not used, so a missed target leaves the exit
    // code at 0.
    reporter.printComparisons({
        { "MTB alignment (warm)", "BM_OursAlign", "BM_OpenCvAlignMTB", 0.5 },
        { "MTB alignment (cold)", "BM_OursAlignCold", "BM_OpenCvAlignMTBCold", 0.5 },
        { "HDR merge", "BM_OursMerge", "BM_OpenCvMergeMertens", 0.2 },
    });
    benchmark::Shutdown();
    std::filesystem::remove_all(home);
    return 0;
}
