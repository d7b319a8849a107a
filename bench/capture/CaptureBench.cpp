// One camera frame (852 × 640) and one still with EXIF (3264 × 2448) of the simulated camera,
// through a running session on a virtual clock, against the same strided buffer filled in one
// plain pass from a prepared picture of the same pixels (plus, for the still, a TurboJPEG encode
// at the same quality). Cold: the processor's caches flushed before each run; warm: the same
// again at once. One more line, without a target, shows a frame whose exposure just changed
// (tone tables rebuilt and every pixel shaded) against the cold fill.
// Last, a running session with a frame consumer on the real clock: the process's processor time
// against a tenth of the wall time it ran (a tenth of one core).
#include <turbojpeg.h>

#include <time.h>

#include <algorithm>
#include <cstdio>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "bench/support/MedianReport.h"
#include "platform/capture/Capture.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"

namespace {

using namespace capture;
using Clock = std::chrono::steady_clock;

struct World {
    std::shared_ptr<foundation::VirtualClock> clock = std::make_shared<foundation::VirtualClock>();
    std::unique_ptr<foundation::RunLoop> loop = std::make_unique<foundation::RunLoop>(clock);
    std::shared_ptr<Session> session = Session::create();
    std::shared_ptr<StillImageOutput> still = StillImageOutput::create();
    std::shared_ptr<CaptureDevice> camera;
    std::vector<std::uint8_t> framePicture; // 852 × 640 BGRA, rows back to back
    std::vector<std::uint8_t> stillPicture; // 3264 × 2448
    bool torch = false;

    World()
    {
        foundation::RunLoop::setMain(loop.get());
        camera = CaptureDevice::defaultDeviceWithMediaType(MediaType::Video);
        session->setSessionPreset(Preset::Photo);
        session->addInput(MUST(DeviceInput::deviceInputWithDevice(camera)));
        session->addOutput(still);
        session->startRunning();
        loop->advance(1.0 / 30);
        // The peer's prepared pictures hold the same pixels the camera makes.
        auto frame = session->latestFrame()->imageBuffer();
        framePicture.resize(std::size_t(frame->width()) * 4 * frame->height());
        for (int y = 0; y < frame->height(); ++y)
            std::memcpy(&framePicture[std::size_t(y) * frame->width() * 4], frame->baseAddress() + y * frame->bytesPerRow(),
                std::size_t(frame->width()) * 4);
        auto jpeg = shootStill();
        tjhandle d = tjInitDecompress();
        stillPicture.resize(std::size_t(3264) * 2448 * 4);
        tjDecompress2(d, jpeg.data(), jpeg.size(), stillPicture.data(), 3264, 0, 2448, TJPF_BGRX, 0);
        tjDestroy(d);
    }

    std::vector<std::uint8_t> shootStill()
    {
        std::atomic<bool> done { false };
        std::vector<std::uint8_t> bytes;
        still->captureStillImageAsynchronously(still->connectionWithMediaType(MediaType::Video),
            [&](std::shared_ptr<SampleBuffer> buffer, std::optional<foundation::Error>) {
                if (buffer)
                    bytes = StillImageOutput::jpegStillImageDataRepresentation(*buffer);
                done = true;
                // As the app does, hand over to main: this also wakes the loop at once.
                foundation::performOnMainThread([] {}, foundation::Wait::No);
            });
        loop->advance(1.0 / 30);
        loop->runUntil([&] { return done.load(); }, 60);
        return bytes;
    }

    void changeExposure()
    {
        MUST(camera->lockForConfiguration());
        torch = !torch;
        camera->setTorchMode(torch ? TorchMode::On : TorchMode::Off);
        camera->unlockForConfiguration();
    }
};

World& world()
{
    static World w;
    return w;
}

void flushCaches()
{
    static std::vector<std::uint8_t> big(64 << 20);
    for (std::size_t i = 0; i < big.size(); i += 64)
        big[i] = std::uint8_t(big[i] + 1);
    benchmark::ClobberMemory();
}

// The peer: a strided buffer like the camera's, filled row by row from the prepared picture.
std::shared_ptr<PixelBuffer> plainFill(std::vector<std::uint8_t> const& picture, int width, int height)
{
    auto buffer = PixelBuffer::create(width, height);
    std::size_t const row = std::size_t(width) * 4, padding = buffer->bytesPerRow() - row;
    for (int y = 0; y < height; ++y) {
        std::uint8_t* out = buffer->baseAddress() + std::size_t(y) * buffer->bytesPerRow();
        std::memcpy(out, &picture[std::size_t(y) * row], row);
        std::memset(out + row, 0, padding);
    }
    return buffer;
}

template <typename Prepare, typename Work>
void timed(benchmark::State& state, Prepare prepare, Work work)
{
    for (auto _ : state) {
        prepare();
        auto const start = Clock::now();
        work();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
}

void BM_FrameCold(benchmark::State& state)
{
    auto& w = world();
    timed(
        state, [&] { flushCaches(); },
        [&] {
            w.loop->advance(1.0 / 30);
            benchmark::DoNotOptimize(w.session->latestFrame());
        });
}
void BM_FrameExposureChangedCold(benchmark::State& state)
{
    auto& w = world();
    timed(
        state,
        [&] {
            w.changeExposure();
            flushCaches();
        },
        [&] {
            w.loop->advance(1.0 / 30);
            benchmark::DoNotOptimize(w.session->latestFrame());
        });
}
void BM_FrameWarm(benchmark::State& state)
{
    auto& w = world();
    timed(
        state, [] {},
        [&] {
            w.loop->advance(1.0 / 30);
            benchmark::DoNotOptimize(w.session->latestFrame());
        });
}
void BM_PlainFillCold(benchmark::State& state)
{
    auto& w = world();
    timed(
        state, [] { flushCaches(); }, [&] { benchmark::DoNotOptimize(plainFill(w.framePicture, 852, 640)); });
}
void BM_PlainFillWarm(benchmark::State& state)
{
    auto& w = world();
    timed(
        state, [] {}, [&] { benchmark::DoNotOptimize(plainFill(w.framePicture, 852, 640)); });
}

void BM_StillCold(benchmark::State& state)
{
    auto& w = world();
    timed(
        state, [&] { flushCaches(); }, [&] { benchmark::DoNotOptimize(w.shootStill()); });
}
void BM_StillWarm(benchmark::State& state)
{
    auto& w = world();
    timed(
        state, [] {}, [&] { benchmark::DoNotOptimize(w.shootStill()); });
}

std::vector<std::uint8_t> fillAndEncode(std::vector<std::uint8_t> const& picture)
{
    // One buffer for every still, as the camera keeps one.
    static auto buffer = PixelBuffer::create(3264, 2448);
    std::size_t const row = std::size_t(3264) * 4;
    for (int y = 0; y < 2448; ++y)
        std::memcpy(buffer->baseAddress() + std::size_t(y) * buffer->bytesPerRow(), &picture[std::size_t(y) * row], row);
    tjhandle h = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    tjCompress2(h, buffer->baseAddress(), 3264, int(buffer->bytesPerRow()), 2448, TJPF_BGRX, &out, &size, TJSAMP_420,
        int(StillImageOutput::kQuality * 100), 0);
    std::vector<std::uint8_t> bytes(out, out + size);
    tjFree(out);
    tjDestroy(h);
    return bytes;
}
void BM_FillEncodeCold(benchmark::State& state)
{
    auto& w = world();
    timed(
        state, [] { flushCaches(); }, [&] { benchmark::DoNotOptimize(fillAndEncode(w.stillPicture)); });
}
void BM_FillEncodeWarm(benchmark::State& state)
{
    auto& w = world();
    timed(
        state, [] {}, [&] { benchmark::DoNotOptimize(fillAndEncode(w.stillPicture)); });
}

constexpr int kRepetitions = 9;
BENCHMARK(BM_FrameCold)->UseManualTime()->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions)->Iterations(20);
BENCHMARK(BM_FrameExposureChangedCold)->UseManualTime()->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions)->Iterations(20);
BENCHMARK(BM_PlainFillCold)->UseManualTime()->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions)->Iterations(20);
BENCHMARK(BM_FrameWarm)->UseManualTime()->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions)->Iterations(200);
BENCHMARK(BM_PlainFillWarm)->UseManualTime()->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions)->Iterations(200);
BENCHMARK(BM_StillCold)->UseManualTime()->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions)->Iterations(3);
BENCHMARK(BM_FillEncodeCold)->UseManualTime()->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions)->Iterations(3);
BENCHMARK(BM_StillWarm)->UseManualTime()->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions)->Iterations(3);
BENCHMARK(BM_FillEncodeWarm)->UseManualTime()->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions)->Iterations(3);

// -- A session at 30 fps on the real clock. ----------------------------------------------------

double processCpuSeconds()
{
    timespec t {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The app's kind of consumer: looks at each frame on its queue.
class FrameConsumer final : public SampleBufferDelegate {
public:
    void captureOutputDidOutputSampleBufferFromConnection(CaptureOutput&, std::shared_ptr<SampleBuffer> const& buffer,
        Connection&) override
    {
        auto image = buffer->imageBuffer();
        if (image && image->height() > 0)
            m_sum += image->baseAddress()[image->bytesPerRow() * std::size_t(image->height() / 2)];
        ++m_frames;
    }
    std::atomic<std::uint64_t> m_frames { 0 };
    std::atomic<std::uint64_t> m_sum { 0 };
};

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    std::size_t const n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Returns whether the figure missed its target.
bool sessionLoad()
{
    constexpr int kRuns = 5;
    constexpr double kSeconds = 2.0, kWarmUp = 0.5, kTarget = 1.0;
    foundation::RunLoop loop(std::make_shared<foundation::RealClock>());
    auto* previous = foundation::RunLoop::setMain(&loop);
    std::vector<double> cpuMs, budgetMs;
    std::uint64_t frames = 0;
    double wallTotal = 0;
    {
        auto session = Session::create();
        auto output = VideoDataOutput::create();
        auto consumer = std::make_shared<FrameConsumer>();
        output->setAlwaysDiscardsLateVideoFrames(true);
        output->setSampleBufferDelegate(consumer, DispatchQueue::create("MY QUEUE"));
        session->setSessionPreset(Preset::Photo);
        session->addInput(MUST(DeviceInput::deviceInputWithDevice(CaptureDevice::defaultDeviceWithMediaType(MediaType::Video))));
        session->addOutput(output);
        session->startRunning();
        auto runFor = [&](double seconds) {
            loop.performAfterDelay(seconds, [&] { loop.stop(); });
            loop.run();
        };
        runFor(kWarmUp);
        for (int i = 0; i < kRuns; ++i) {
            std::uint64_t const before = consumer->m_frames.load();
            double const cpu0 = processCpuSeconds();
            auto const wall0 = Clock::now();
            runFor(kSeconds);
            double const cpu = processCpuSeconds() - cpu0;
            double const wall = std::chrono::duration<double>(Clock::now() - wall0).count();
            cpuMs.push_back(cpu * 1000);
            budgetMs.push_back(wall * 0.1 * 1000);
            frames += consumer->m_frames.load() - before;
            wallTotal += wall;
        }
        session->stopRunning();
    }
    foundation::RunLoop::setMain(previous);

    // A session that delivered too few frames would look cheap: that counts as a miss too.
    double const ours = median(cpuMs), peer = median(budgetMs), ratio = ours / peer;
    double const rate = double(frames) / wallTotal;
    bool const missed = ratio > kTarget || rate < 27;
    std::printf("%-34s ours %9.3f ms  peer %9.3f ms  ratio %.3f  (median of %d)  target %.2f%s\n",
        "session 30 fps, cpu / 10% of wall", ours, peer, ratio, kRuns, kTarget, missed ? "  MISSED" : "");
    std::printf("%-34s %.1f frames/s consumed\n", "", rate);
    std::fflush(stdout);
    return missed;
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    world(); // the session, the scenes and the peers' pictures, outside the timings
    bench_support::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    int const missed = reporter.printComparisons({
        { "frame 852x640, cold", "BM_FrameCold", "BM_PlainFillCold", 1.2 },
        { "frame 852x640, warm", "BM_FrameWarm", "BM_PlainFillWarm", 1.2 },
        { "frame after an exposure change, cold", "BM_FrameExposureChangedCold", "BM_PlainFillCold", 0 },
        { "still 3264x2448 with EXIF, cold", "BM_StillCold", "BM_FillEncodeCold", 1.2 },
        { "still 3264x2448 with EXIF, warm", "BM_StillWarm", "BM_FillEncodeWarm", 1.2 },
    });
    bool const loadMissed = sessionLoad();
    benchmark::Shutdown();
    return missed || loadMissed ? 2 : 0;
}
