// X's recorded-zoom render as the gallery asks for it: a 720p, 10 s, 30 fps clip with sound
// (H.264 and PCM, written once by the movie encoder) in the library with a stored zoom track
// steady at 1.5, rendered by renderVideoZoom from the call to the caller's report (the movie
// renamed into place, the record and previews made again, the 0.1 s report delay included).
// The peer is the ffmpeg command line doing the same crop, scale and encode
// (`-vf crop,scale -c:v libx264 -preset veryfast -c:a copy`). The target is at least 0.9 times
// ffmpeg's frames per second, that is at most 1/0.9 of its time.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/MedianReport.h"
#include "bench/support/SyntheticFrame.h"
#include "camera/engine/CameraAppDelegate.h"
#include "core/X.h"
#include "core/persistence/DBFolder.h"
#include "core/persistence/DBImage.h"
#include "platform/capture/MovieEncoder.h"
#include "platform/foundation/AppPaths.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Application.h"

namespace {

using foundation::Value;

constexpr int kWidth = 1280, kHeight = 720, kFrames = 300;
constexpr double kZoom = 1.5;
constexpr char const* kName = "IMG_26121900000009.mov";

class Delegate : public ui::ApplicationDelegate, public camera::engine::CameraAppDelegate { };

class Caller : public core::X::RenderingCaller {
public:
    int ok = 0, failed = 0;
    void renderingDidFinishOK() override { ++ok; }
    void renderingDidFinishFailed() override { ++failed; }
};

struct Library {
    std::unique_ptr<foundation::RunLoop> loop;
    std::shared_ptr<core::X> x;
    std::shared_ptr<Delegate> delegate = std::make_shared<Delegate>();
    std::shared_ptr<core::persistence::DBImage> video;
    std::string clip;  // the recorded movie, kept to copy from
    std::string movie; // the library's movie, rendered in place
    bool ok = false;
};

bool writeClip(std::string const& path)
{
    capture::MovieSettings settings;
    settings.width = kWidth;
    settings.height = kHeight;
    settings.frameRate = 30;
    auto encoder = capture::MovieEncoder::create(path, settings);
    if (!encoder.has_value()) {
        std::fprintf(stderr, "cannot write the clip: %s\n", encoder.error().message.c_str());
        return false;
    }
    // The synthetic picture, moving a few pixels a frame so the encoder has motion to find.
    auto const picture = bench_support::syntheticFrameRGBX(kWidth + kFrames * 2, kHeight);
    auto buffer = capture::PixelBuffer::create(kWidth, kHeight);
    for (int i = 0; i < kFrames; ++i) {
        for (int y = 0; y < kHeight; ++y)
            std::memcpy(buffer->baseAddress() + std::size_t(y) * buffer->bytesPerRow(),
                &picture[(std::size_t(y) * (kWidth + kFrames * 2) + std::size_t(i) * 2) * 4], std::size_t(kWidth) * 4);
        if (auto added = (*encoder)->addFrame(*buffer, i); !added.has_value()) {
            std::fprintf(stderr, "cannot write the clip: %s\n", added.error().message.c_str());
            return false;
        }
    }
    if (auto finished = (*encoder)->finish(); !finished.has_value()) {
        std::fprintf(stderr, "cannot write the clip: %s\n", finished.error().message.c_str());
        return false;
    }
    std::printf("clip: %s, %d x %d, %d frames, video %s\n", path.c_str(), kWidth, kHeight, kFrames,
        (*encoder)->videoCodecName().c_str());
    return true;
}

Library& library()
{
    static Library l = [] {
        Library made;
        made.loop = std::make_unique<foundation::RunLoop>(std::make_shared<foundation::RealClock>());
        foundation::RunLoop::setMain(made.loop.get());
        ui::Application::shared().setDelegate(made.delegate);
        made.x = core::X::create();
        core::X::setShared(made.x);
        auto folder = core::persistence::DBFolder::create();
        folder->setFolName("Main folder");
        folder->save();
        made.clip = foundation::joinPath(foundation::AppPaths::shared().temporaryDirectory(), "clip.mov");
        made.movie = made.x->getPathToOriginalImage(kName, "Main folder");
        (void)foundation::createDirectory(foundation::deletingLastPathComponent(made.movie));
        (void)foundation::createDirectory(foundation::deletingLastPathComponent(made.clip));
        if (!writeClip(made.clip))
            return made;
        made.video = core::persistence::DBImage::create();
        made.video->setImgName(kName);
        made.video->setImgFolder(folder);
        made.video->setImgWidth(kWidth);
        made.video->setImgHeight(kHeight);
        made.video->setImgVideoDuration(10.0f);
        made.ok = made.video->save();
        return made;
    }();
    return l;
}

// The recorded movie back in the library with its zoom track, as after recording.
bool restore(Library& l)
{
    std::error_code error;
    std::filesystem::copy_file(l.clip, l.movie, std::filesystem::copy_options::overwrite_existing, error);
    if (error)
        return false;
    Value track = Value::array();
    for (int i = 0; i <= 20; ++i)
        track.append(Value(Value::Dictionary { { "time", Value(0.5 * i) }, { "zoom", Value(kZoom) } }));
    return l.x->saveVideoZoomValues(track, kName);
}

void BM_RenderVideoZoom(benchmark::State& state)
{
    auto& l = library();
    if (!l.ok) {
        state.SkipWithError("no clip");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        if (!restore(l)) {
            state.SkipWithError("cannot put the clip in the library");
            return;
        }
        auto caller = std::make_shared<Caller>();
        state.ResumeTiming();
        l.x->renderVideoZoom(l.video, caller);
        l.loop->runUntil([&] { return caller->ok + caller->failed > 0; }, 600.0);
        if (caller->ok != 1) {
            state.SkipWithError("the render failed");
            return;
        }
    }
    state.counters["fps"] = benchmark::Counter(double(kFrames) * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_FfmpegCommandLine(benchmark::State& state)
{
    auto& l = library();
    if (!l.ok) {
        state.SkipWithError("no clip");
        return;
    }
    if (std::system("command -v ffmpeg > /dev/null 2>&1") != 0) {
        state.SkipWithError("no ffmpeg command (Debian's ffmpeg, scripts/deps/export.txt)");
        return;
    }
    // The same crop as the zoom: the middle 1/1.5 of each side, then back to 1280 x 720.
    int const cw = int(kWidth / kZoom), ch = int(kHeight / kZoom);
    std::string const output = foundation::joinPath(foundation::AppPaths::shared().temporaryDirectory(), "peer.mov");
    std::string const command = "ffmpeg -nostdin -loglevel error -y -i '" + l.clip + "' -vf crop=" + std::to_string(cw) + ":"
        + std::to_string(ch) + ":" + std::to_string((kWidth - cw) / 2) + ":" + std::to_string((kHeight - ch) / 2) + ",scale="
        + std::to_string(kWidth) + ":" + std::to_string(kHeight) + " -c:v libx264 -preset veryfast -c:a copy '" + output + "'";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("ffmpeg failed");
            return;
        }
    }
    state.counters["fps"] = benchmark::Counter(double(kFrames) * state.iterations(), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_RenderVideoZoom)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->UseRealTime();
BENCHMARK(BM_FfmpegCommandLine)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    // Interleaved, so that a change in the shared machine's load falls on both sides.
    std::vector<char*> args(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave);
    int count = int(args.size());
    argv = args.data();
    benchmark::Initialize(&count, argv);
    char pattern[] = "/tmp/quillo-bench-zoomrender-XXXXXX";
    char const* home = mkdtemp(pattern);
    if (!home || !foundation::AppPaths::shared().setHome(home).has_value())
        return 1;
    library(); // the clip and the record, outside the timings
    bench_support::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    int const missed = reporter.printComparisons({
        { "renderVideoZoom 720p 10 s with sound", "BM_RenderVideoZoom", "BM_FfmpegCommandLine", 1 / 0.9 },
    });
    benchmark::Shutdown();
    std::filesystem::remove_all(home);
    return missed ? 2 : 0;
}
