// The master adjust kernel on 8-megapixel RGBA against OpenCV's comparable work in the same run:
// the curves alone against cv::LUT with a four-channel table, the curves with saturation against
// cv::LUT followed by cv::transform, each on one thread and on all, into reused warm buffers.
// Also timed: exact and quick shadows and highlights, unsharp, a call into a fresh buffer, and a
// plain copy of the 32 MB on one thread and on all as the memory's own bounds, and the same bands
// left empty for the pool's own cost. Targets are printed beside the figures.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <sys/mman.h>

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>

#include "bench/support/MedianReport.h"
#include "bench/support/SyntheticFrame.h"
#include "editor/kernels/Adjustments.h"
#include "platform/foundation/WorkerPool.h"

namespace {

using editor::kernels::Adjustments;

constexpr int kWidth = 3264, kHeight = 2448; // 8 megapixels
constexpr double kTargetOverCopy = 5 / 2.3;
std::size_t const kBytes = std::size_t(kWidth) * kHeight * 4;

std::vector<std::uint8_t> const& frame()
{
    static std::vector<std::uint8_t> pixels = bench_support::syntheticFrameRGBX(kWidth, kHeight);
    return pixels;
}

std::vector<std::uint8_t>& warmDestination()
{
    static std::vector<std::uint8_t> pixels(kBytes, 255);
    return pixels;
}

std::vector<std::uint8_t>& blurredCopy()
{
    static std::vector<std::uint8_t> pixels = [] {
        auto p = frame();
        for (std::size_t i = 4; i < p.size(); ++i)
            p[i] = std::uint8_t((p[i] + p[i - 4]) / 2);
        return p;
    }();
    return pixels;
}

foundation::WorkerPool& alone()
{
    static foundation::WorkerPool pool(0);
    return pool;
}

foundation::WorkerPool& poolFor(bool threaded) { return threaded ? foundation::WorkerPool::shared() : alone(); }

Adjustments curves()
{
    Adjustments a;
    a.brightness = 0.2f;
    a.contrast = 0.3f;
    a.exposure = 0.1f;
    a.temperature = 0.25f;
    a.tint = -0.1f;
    return a;
}

void runOurs(benchmark::State& state, Adjustments const& a, int quick, bool threaded)
{
    auto& dst = warmDestination();
    auto params = editor::kernels::wholeImage(frame().data(), blurredCopy().data(), dst.data(), kWidth, kHeight);
    for (auto _ : state) {
        if (!applyAdjustments(params, quick, a, {}, poolFor(threaded)).has_value())
            state.SkipWithError("refused");
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
}

void BM_Curves1(benchmark::State& s) { runOurs(s, curves(), 0, false); }
void BM_Curves(benchmark::State& s) { runOurs(s, curves(), 0, true); }
void BM_CurvesSaturation1(benchmark::State& s)
{
    auto a = curves();
    a.saturation = 0.4f;
    runOurs(s, a, 0, false);
}
void BM_CurvesSaturation(benchmark::State& s)
{
    auto a = curves();
    a.saturation = 0.4f;
    runOurs(s, a, 0, true);
}
void BM_CurvesDesaturation1(benchmark::State& s)
{
    auto a = curves();
    a.saturation = -0.4f;
    runOurs(s, a, 0, false);
}
Adjustments shadowsHighlights()
{
    auto a = curves();
    a.shadows = 0.3f;
    a.highlights = 0.4f;
    return a;
}
void BM_ExactShadowsHighlights1(benchmark::State& s) { runOurs(s, shadowsHighlights(), 0, false); }
void BM_ExactShadowsHighlights(benchmark::State& s) { runOurs(s, shadowsHighlights(), 0, true); }
void BM_QuickShadowsHighlights1(benchmark::State& s) { runOurs(s, shadowsHighlights(), 1, false); }
void BM_QuickShadowsHighlights(benchmark::State& s) { runOurs(s, shadowsHighlights(), 1, true); }
void BM_Unsharp1(benchmark::State& s)
{
    auto a = curves();
    a.unsharp = 0.5f;
    runOurs(s, a, 0, false);
}
void BM_Unsharp(benchmark::State& s)
{
    auto a = curves();
    a.unsharp = 0.5f;
    runOurs(s, a, 0, true);
}

// A fresh destination every time: its pages are faulted in by the call. Mapped and unmapped
// here, since the allocator would hand the freed 32 MB back without new pages.
void BM_CurvesCold(benchmark::State& state)
{
    for (auto _ : state) {
        void* mapped = mmap(nullptr, kBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED) {
            state.SkipWithError("no memory for a fresh destination");
            return;
        }
        auto* dst = static_cast<std::uint8_t*>(mapped);
        auto params = editor::kernels::wholeImage(frame().data(), nullptr, dst, kWidth, kHeight);
        (void)applyAdjustments(params, 0, curves(), {}, foundation::WorkerPool::shared());
        benchmark::DoNotOptimize(dst);
        benchmark::ClobberMemory();
        state.PauseTiming();
        munmap(mapped, kBytes);
        state.ResumeTiming();
    }
}

// The same four curves as OpenCV's four-channel table (alpha kept by an identity entry).
cv::Mat lutTable()
{
    static cv::Mat table = [] {
        std::vector<std::uint8_t> src(256 * 4), dst(256 * 4);
        for (int i = 0; i < 256; ++i)
            for (int c = 0; c < 4; ++c)
                src[std::size_t(i * 4 + c)] = std::uint8_t(i);
        auto p = editor::kernels::wholeImage(src.data(), nullptr, dst.data(), 256, 1);
        (void)applyAdjustments(p, 0, curves(), {}, alone());
        for (int i = 0; i < 256; ++i)
            dst[std::size_t(i * 4 + 3)] = std::uint8_t(i);
        cv::Mat t(1, 256, CV_8UC4);
        std::memcpy(t.data, dst.data(), dst.size());
        return t;
    }();
    return table;
}

void runPeer(benchmark::State& state, bool saturation, bool threaded)
{
    int const threads = cv::getNumThreads();
    if (!threaded)
        cv::setNumThreads(1);
    cv::Mat const src(kHeight, kWidth, CV_8UC4, const_cast<std::uint8_t*>(frame().data()));
    cv::Mat dst(kHeight, kWidth, CV_8UC4, warmDestination().data());
    // A saturation of about 1.4 about the grey, alpha kept.
    float const s = 1.4f, k = 1 - s;
    cv::Matx44f const m(k * 0.299f + s, k * 0.587f, k * 0.114f, 0, k * 0.299f, k * 0.587f + s, k * 0.114f, 0, k * 0.299f,
        k * 0.587f, k * 0.114f + s, 0, 0, 0, 0, 1);
    cv::Mat const table = lutTable();
    for (auto _ : state) {
        if (saturation) {
            cv::transform(src, dst, m);
            cv::LUT(dst, table, dst);
        } else {
            cv::LUT(src, table, dst);
        }
        benchmark::DoNotOptimize(dst.data);
        benchmark::ClobberMemory();
    }
    cv::setNumThreads(threads);
}

void BM_OpenCvLut1(benchmark::State& s) { runPeer(s, false, false); }
void BM_OpenCvLut(benchmark::State& s) { runPeer(s, false, true); }
void BM_OpenCvTransformLut1(benchmark::State& s) { runPeer(s, true, false); }
void BM_OpenCvTransformLut(benchmark::State& s) { runPeer(s, true, true); }

// Reading and writing the 32 MB once: the bound of any per-pixel pass on one thread.
void BM_Copy1(benchmark::State& state)
{
    auto& dst = warmDestination();
    for (auto _ : state) {
        std::memcpy(dst.data(), frame().data(), kBytes);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
}

// The same 32 MB copied band by band on the kernels' own split over the shared pool: the floor of
// any per-pixel pass on all threads.
void BM_Copy(benchmark::State& state)
{
    auto& dst = warmDestination();
    auto params = editor::kernels::wholeImage(frame().data(), nullptr, dst.data(), kWidth, kHeight);
    std::size_t const row = std::size_t(kWidth) * 4;
    for (auto _ : state) {
        editor::kernels::forEachRowBand(params, foundation::WorkerPool::shared(), [&](int first, int end) {
            std::memcpy(dst.data() + row * std::size_t(first), frame().data() + row * std::size_t(first),
                row * std::size_t(end - first));
        });
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
}

// The same bands with nothing in them: what handing a job to the pool and waiting for its last
// band costs one call, against the copy it is part of.
void BM_EmptyBands(benchmark::State& state)
{
    auto params = editor::kernels::wholeImage(frame().data(), nullptr, warmDestination().data(), kWidth, kHeight);
    std::atomic<int> bands = 0;
    for (auto _ : state) {
        editor::kernels::forEachRowBand(params, foundation::WorkerPool::shared(),
            [&](int, int) { bands.fetch_add(1, std::memory_order_relaxed); });
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(bands.load());
}

#define QUILLO_BENCH(...) BENCHMARK(__VA_ARGS__)->Unit(benchmark::kMillisecond)->Repetitions(9)->MinTime(0.1)->UseRealTime()
QUILLO_BENCH(BM_Curves1);
QUILLO_BENCH(BM_Curves);
QUILLO_BENCH(BM_CurvesSaturation1);
QUILLO_BENCH(BM_CurvesSaturation);
QUILLO_BENCH(BM_CurvesDesaturation1);
QUILLO_BENCH(BM_ExactShadowsHighlights1);
QUILLO_BENCH(BM_ExactShadowsHighlights);
QUILLO_BENCH(BM_QuickShadowsHighlights1);
QUILLO_BENCH(BM_QuickShadowsHighlights);
QUILLO_BENCH(BM_Unsharp1);
QUILLO_BENCH(BM_Unsharp);
QUILLO_BENCH(BM_CurvesCold);
QUILLO_BENCH(BM_OpenCvLut1);
QUILLO_BENCH(BM_OpenCvLut);
QUILLO_BENCH(BM_OpenCvTransformLut1);
QUILLO_BENCH(BM_OpenCvTransformLut);
QUILLO_BENCH(BM_Copy1);
QUILLO_BENCH(BM_Copy);
QUILLO_BENCH(BM_EmptyBands);

} // namespace

int main(int argc, char** argv)
{
    std::vector<char*> arguments { argv[0], const_cast<char*>("--benchmark_enable_random_interleaving=true") };
    arguments.insert(arguments.end(), argv + 1, argv + argc);
    argc = int(arguments.size());
    argv = arguments.data();
    benchmark::Initialize(&argc, argv);
    frame();
    blurredCopy();
    warmDestination();
    bench_support::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    int const missed = reporter.printComparisons({
        { "curves 8 MP, 1 thread", "BM_Curves1", "BM_OpenCvLut1", 0 },
        { "curves 8 MP, all threads", "BM_Curves", "BM_OpenCvLut", 0 },
        { "curves + saturation, 1 thread", "BM_CurvesSaturation1", "BM_OpenCvTransformLut1", 0 },
        { "curves + saturation, all threads", "BM_CurvesSaturation", "BM_OpenCvTransformLut", 0 },
        { "curves - saturation, 1 thread", "BM_CurvesDesaturation1", "BM_OpenCvTransformLut1", 0 },
        { "exact shadows/highlights, 1 thr", "BM_ExactShadowsHighlights1", "BM_OpenCvTransformLut1", 1 },
        { "exact shadows/highlights, all", "BM_ExactShadowsHighlights", "BM_OpenCvTransformLut", 1 },
        { "quick shadows/highlights, 1 thr", "BM_QuickShadowsHighlights1", "BM_OpenCvTransformLut1", 0 },
        { "quick shadows/highlights, all", "BM_QuickShadowsHighlights", "BM_OpenCvTransformLut", 0 },
        { "unsharp, 1 thread", "BM_Unsharp1", "BM_OpenCvTransformLut1", 0 },
        { "unsharp, all threads", "BM_Unsharp", "BM_OpenCvTransformLut", 0 },
        { "curves, fresh destination", "BM_CurvesCold", "BM_OpenCvLut", 0 },
        // The 5 ms target over the 2.3 ms an idle machine takes to copy 32 MB, so that a loaded
        // machine still tells whether the curves run at memory speed.
        { "curves 1 thread vs a plain copy", "BM_Curves1", "BM_Copy1", kTargetOverCopy },
        { "curves + sat. 1 thr vs a copy", "BM_CurvesSaturation1", "BM_Copy1", kTargetOverCopy },
        // All threads against a copy on the same pool and bands: how near the memory's speed they
        // run. Their target is the 1.5 ms below; no ratio to the one-thread copy stands for it.
        { "curves all threads vs a copy", "BM_Curves", "BM_Copy", 0 },
        { "curves + sat. all thr vs a copy", "BM_CurvesSaturation", "BM_Copy", 0 },
        { "empty bands vs a copy, all thr", "BM_EmptyBands", "BM_Copy", 0 },
    });
    // The absolute targets: 5 ms on one thread, 1.5 ms on all.
    struct Target {
        char const* name;
        char const* benchmark;
        double ms;
    };
    Target const targets[] = {
        { "curves, 1 thread", "BM_Curves1", 5 },
        { "curves, all threads", "BM_Curves", 1.5 },
        { "curves + saturation, 1 thread", "BM_CurvesSaturation1", 5 },
        { "curves + saturation, all threads", "BM_CurvesSaturation", 1.5 },
    };
    int targetsMissed = 0;
    for (auto const& t : targets) {
        double const ms = reporter.median(t.benchmark);
        if (ms < 0)
            continue;
        bool const met = ms <= t.ms;
        targetsMissed += !met;
        std::printf("%-34s %8.3f ms  target %.1f ms%s\n", t.name, ms, t.ms, met ? "" : "  MISSED");
    }
    benchmark::Shutdown();
    std::printf("%d of the ratio targets and %d of the time targets missed\n", missed, targetsMissed);
    return 0;
}
