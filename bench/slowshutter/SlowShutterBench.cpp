// One slow-shutter frame, 852 x 640 in rows of 864, per mode: on the GL view (upload, blend into
// the accumulation, show on the screen) against the same sum on the processor with OpenCV
// (cv::addWeighted, cv::add, cv::max) and the turn upright that showing it needs.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>

#include "bench/support/MedianReport.h"
#include "camera/engine/SlowShutter.h"
#include "platform/capture/SampleBuffer.h"
#include "platform/foundation/AppPaths.h"
#include "platform/foundation/RunLoop.h"
#include "platform/gles/Context.h"

namespace {

// The stride is in bytes: 864 pixels * 4 = 3456, so each row ends in 12 pixels (48 bytes) of
// padding after the 852 visible ones.
constexpr int kWidth = 852, kHeight = 640, kStride = 3456;

// Both sides read this one buffer, so they blend identical pixels.
std::shared_ptr<capture::PixelBuffer> const& frame()
{
    static auto made = [] {
        auto f = capture::PixelBuffer::create(kWidth, kHeight, kStride);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kStride / 4; ++x) {
                // The loop runs to the stride, so the padding is filled too. Values wrap at 256: x
                // = 300 stores 44.
                auto* p = f->baseAddress() + y * kStride + x * 4;
                p[0] = std::uint8_t(x), p[1] = std::uint8_t(y), p[2] = std::uint8_t(x + y), p[3] = 255;
            }
        return f;
    }();
    return made;
}

// The modes are 0 for Auto, 1 for Sum and 2 for Light trail, numbered as in cpuMode. The
// accumulation carries on from one iteration to the next.
void glMode(benchmark::State& state, int mode)
{
    // A skipped run leaves no times with the reporter, so its comparison is not printed.
    if (!gles::Context::displayAvailable().has_value()) {
        state.SkipWithError("no EGL display");
        return;
    }
    auto view = camera::engine::EAGLView::initWithFrame({ 0, 0, 320, 432 }, { 320, 432 }, { 640, 864 },
        camera::engine::EAGLView::kRGBA8, 0, true, 1);
    if (!view) {
        state.SkipWithError("no GL view");
        return;
    }
    auto acc = camera::engine::SlowShutterAccumulator::create(view);
    // The weight 1/15 and the factor 0.5 must stay equal to those in cpuMode for the two sums to
    // be comparable.
    acc->start(mode, 1 / 15.0f, 0.5f, true);
    acc->setCapturing(true);
    for (auto _ : state) {
        acc->update(*frame());
        // GL only queues its commands. Without this wait the timing could end before the frame is
        // drawn.
        glFinish();
    }
    // Destroyed while the context is still current, since GL objects can only be deleted through
    // one.
    acc->destroy();
    gles::Context::setCurrent(nullptr);
}

void cpuMode(benchmark::State& state, int mode)
{
    // Wraps the shared frame without copying; passing the stride makes OpenCV step over the
    // padding.
    cv::Mat const input(kHeight, kWidth, CV_8UC4, frame()->baseAddress(), kStride);
    // The clone gives the trail its own pixels; plain assignment would make both names share one
    // buffer.
    cv::Mat acc = cv::Mat::zeros(kHeight, kWidth, CV_8UC4), trail = acc.clone(), scaled, shown;
    float const weight = 1 / 15.0f, factor = 0.5f;
    for (auto _ : state) {
        if (mode == 0) {
            // A running average: from black, an input of 150 gives 10, then 10 * 14/15 + 10 = 19.
            cv::addWeighted(acc, 1 - weight, input, weight, 0, acc);
        } else if (mode == 1) {
            // The depth stays 8 bits and the add saturates: an input of 200 adds 100 a frame,
            // giving 100, 200, then 255.
            input.convertTo(scaled, -1, factor);
            cv::add(acc, scaled, acc);
        } else {
            // The mix may darken a pixel, but the maximum restores it: 200 mixed with 100 gives
            // 150, the trail keeps 200, and the copy puts 200 back into the accumulation.
            cv::addWeighted(acc, 1 - factor, input, factor, 0, acc);
            cv::max(trail, acc, trail);
            trail.copyTo(acc);
        }
        cv::rotate(mode == 2 ? trail : acc, shown, cv::ROTATE_90_CLOCKWISE);
        benchmark::DoNotOptimize(shown.data);
    }
}

// Each mode has its own function because the reporter pairs results by function name.
void BM_GLAuto(benchmark::State& s) { glMode(s, 0); }
void BM_GLSum(benchmark::State& s) { glMode(s, 1); }
void BM_GLLightTrail(benchmark::State& s) { glMode(s, 2); }
void BM_OpenCvAuto(benchmark::State& s) { cpuMode(s, 0); }
void BM_OpenCvSum(benchmark::State& s) { cpuMode(s, 1); }
void BM_OpenCvLightTrail(benchmark::State& s) { cpuMode(s, 2); }

// Each GL mode is followed by its OpenCV counterpart, so by default the two sides of a pair run
// close together in time.
BENCHMARK(BM_GLAuto)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_OpenCvAuto)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_GLSum)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_OpenCvSum)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_GLLightTrail)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_OpenCvLightTrail)->Unit(benchmark::kMillisecond)->Repetitions(5);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    char pattern[] = "/tmp/quillo-bench-slowshutter-XXXXXX";
    char const* home = mkdtemp(pattern);
    if (!home || !foundation::AppPaths::shared().setHome(home).has_value())
        return 1;
    frame();
    bench_support::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // A target of 0 prints the ratio alone, with no pass or miss.
    reporter.printComparisons({
        { "slow shutter Auto per frame", "BM_GLAuto", "BM_OpenCvAuto", 0 },
        { "slow shutter Sum per frame", "BM_GLSum", "BM_OpenCvSum", 0 },
        { "slow shutter Light trail per frame", "BM_GLLightTrail", "BM_OpenCvLightTrail", 0 },
    });
    benchmark::Shutdown();
    std::filesystem::remove_all(home);
    return 0;
}
