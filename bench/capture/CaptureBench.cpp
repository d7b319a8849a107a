// One camera frame (852 × 640) and one still with EXIF (3264 × 2448) of the simulated camera,
// through a running session on a virtual clock, against the same strided buffer filled in one
// plain pass from a prepared picture of the same pixels (plus, for the still, a TurboJPEG encode
// at the same quality). Cold: the processor's caches flushed before each run; warm: the same
// again at once. One more line, without a target, shows a frame whose exposure just changed
// (tone tables rebuilt and every pixel shaded) against the cold fill.
#include <turbojpeg.h>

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
    benchmark::Shutdown();
    return missed ? 2 : 0;
}
