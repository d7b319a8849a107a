// Rendering a recorded zoom: a 720p, 10 s, 30 fps clip with sound (H.264 and PCM, written once by
// the movie encoder) re-exported at a steady zoom of 1.5 about the centre through a composition
// and a video composition, against the ffmpeg command line doing the same crop, scale and encode
// (`-vf crop,scale -c:v libx264 -preset veryfast -c:a copy`). The target is at least 0.9 times
// ffmpeg's frames per second, that is at most 1/0.9 of its time.
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <string>

#include "bench/support/MedianReport.h"
#include "bench/support/SyntheticFrame.h"
#include "platform/capture/MovieEncoder.h"
#include "platform/foundation/Files.h"
#include "platform/media/Asset.h"
#include "platform/media/Composition.h"
#include "platform/media/ExportSession.h"
#include "platform/media/VideoComposition.h"

namespace {

// Times two ways of making the same zoomed movie and compares their medians. clip() encodes the
// source movie into a temporary folder on its first call. Both benchmarks read that file, write
// their result beside it and skip themselves when the clip could not be made. main removes the
// folder after the runs and turns missed targets into the exit code.
constexpr int kWidth = 1280, kHeight = 720, kFrames = 300;
constexpr double kZoom = 1.5;

// ok turns true as the last step, so a half-written movie is not used. folder can be set while ok
// is false, so main goes by folder when it cleans up.
struct Clip {
    std::string folder;
    std::string source;
    bool ok = false;
};

// The static is built by the first caller and keeps a failure too: later calls return the same
// failed clip and do not try again.
Clip const& clip()
{
    static Clip const made = [] {
        Clip c;
        char pattern[] = "/tmp/quillo-bench-export-XXXXXX";
        // mkdtemp writes the final name over the X's, so the pattern has to be a writable array.
        if (!mkdtemp(pattern))
            return c;
        c.folder = pattern;
        c.source = foundation::joinPath(c.folder, "source.mov");
        capture::MovieSettings settings;
        settings.width = kWidth;
        settings.height = kHeight;
        settings.frameRate = 30;
        auto encoder = capture::MovieEncoder::create(c.source, settings);
        if (!encoder.has_value()) {
            std::fprintf(stderr, "cannot write the clip: %s\n", encoder.error().message.c_str());
            return c;
        }
        // The synthetic picture, moving a few pixels a frame so the encoder has motion to find.
        auto const picture = bench_support::syntheticFrameRGBX(kWidth + kFrames * 2, kHeight);
        auto buffer = capture::PixelBuffer::create(kWidth, kHeight);
        for (int i = 0; i < kFrames; ++i) {
            // Frame i shows the picture from column 2 * i on. The last, i = 299, covers columns
            // 598 to 1877 of 1880, so the copy stays inside the picture. Rows go one by one
            // because the buffer has its own row length.
            for (int y = 0; y < kHeight; ++y)
                std::memcpy(buffer->baseAddress() + std::size_t(y) * buffer->bytesPerRow(),
                    &picture[(std::size_t(y) * (kWidth + kFrames * 2) + std::size_t(i) * 2) * 4], std::size_t(kWidth) * 4);
            if (auto added = (*encoder)->addFrame(*buffer, i); !added.has_value()) {
                std::fprintf(stderr, "cannot write the clip: %s\n", added.error().message.c_str());
                return c;
            }
        }
        if (auto finished = (*encoder)->finish(); !finished.has_value()) {
            std::fprintf(stderr, "cannot write the clip: %s\n", finished.error().message.c_str());
            return c;
        }
        std::printf("clip: %s, %d x %d, %d frames, video %s\n", c.source.c_str(), kWidth, kHeight, kFrames,
            (*encoder)->videoCodecName().c_str());
        c.ok = true;
        return c;
    }();
    return made;
}

void BM_ExportSession(benchmark::State& state)
{
    if (!clip().ok) {
        state.SkipWithError("no clip");
        return;
    }
    std::string const output = foundation::joinPath(clip().folder, "ours.mov");
    for (auto _ : state) {
        // Built as the recorded zoom builds it: the clip in a composition, one steady ramp.
        auto asset = *media::Asset::open(clip().source);
        auto composition = media::MutableComposition::create();
        composition->setNaturalSize(asset->naturalSize());
        auto range = media::MediaTimeRange::make(media::MediaTime::make(0, asset->duration().timescale()), asset->duration());
        auto video = composition->addMutableTrack(media::MediaType::Video);
        auto audio = composition->addMutableTrack(media::MediaType::Audio);
        (void)video->insertTimeRange(range, asset->tracksWithMediaType(media::MediaType::Video)[0], media::MediaTime::zero());
        (void)audio->insertTimeRange(range, asset->tracksWithMediaType(media::MediaType::Audio)[0], media::MediaTime::zero());
        double const w = kWidth, h = kHeight, z = kZoom;
        // Dividing by z gives the shift in unscaled units. For x it is (640 - 960) / 1.5 = -213.3,
        // which the scale makes -320, so the centre stays put: 640 * 1.5 - 320 = 640. For y the
        // shift is -120, and 360 * 1.5 - 180 = 360.
        auto zoom = geometry::AffineTransform::identity().scaled(z, z).translated((w / 2 - z * w / 2) / z,
            (h / 2 - z * h / 2) / z);
        auto layer = media::VideoCompositionLayerInstruction::create(video->trackID());
        layer->setTransformRamp(zoom, zoom, range);
        auto instruction = std::make_shared<media::VideoCompositionInstruction>();
        instruction->timeRange = range;
        instruction->layerInstructions = { layer };
        auto videoComposition = media::VideoComposition::create();
        videoComposition->setRenderSize({ w, h });
        videoComposition->setInstructions({ instruction });

        auto session = media::ExportSession::create(composition, media::ExportPreset::HighestQuality);
        session->setOutputPath(output);
        session->setVideoComposition(videoComposition);
        // A promise can be fulfilled once, so each pass needs a new one. The wait below keeps the
        // pass from reading status() before the export has reported its end.
        std::promise<void> done;
        session->exportAsynchronously([&] { done.set_value(); });
        done.get_future().wait();
        if (session->status() != media::ExportStatus::Completed) {
            state.SkipWithError(session->error() ? session->error()->message.c_str() : "the export failed");
            return;
        }
    }
    // kIsRate divides the count by the elapsed time: one pass of 300 frames in 2 s gives 150 fps.
    state.counters["fps"] = benchmark::Counter(double(kFrames) * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_FfmpegCommandLine(benchmark::State& state)
{
    if (!clip().ok) {
        state.SkipWithError("no clip");
        return;
    }
    if (std::system("command -v ffmpeg > /dev/null 2>&1") != 0) {
        state.SkipWithError("no ffmpeg command (Debian's ffmpeg, scripts/deps/export.txt)");
        return;
    }
    // The same crop as the zoom: the middle 1/1.5 of each side, then back to 1280 x 720.
    int const cw = int(kWidth / kZoom), ch = int(kHeight / kZoom);
    std::string const output = foundation::joinPath(clip().folder, "peer.mov");
    // The filter comes out as crop=853:480:213:120,scale=1280:720, as 1280 / 1.5 = 853.3 is cut to
    // 853. -y lets later passes overwrite peer.mov, and -nostdin keeps ffmpeg from reading the
    // terminal.
    std::string const command = "ffmpeg -nostdin -loglevel error -y -i '" + clip().source + "' -vf crop=" + std::to_string(cw)
        + ":" + std::to_string(ch) + ":" + std::to_string((kWidth - cw) / 2) + ":" + std::to_string((kHeight - ch) / 2)
        + ",scale=" + std::to_string(kWidth) + ":" + std::to_string(kHeight) + " -c:v libx264 -preset veryfast -c:a copy '"
        + output + "'";
    for (auto _ : state) {
        int const rc = std::system(command.c_str());
        if (rc != 0) {
            state.SkipWithError("ffmpeg failed");
            return;
        }
    }
    state.counters["fps"] = benchmark::Counter(double(kFrames) * state.iterations(), benchmark::Counter::kIsRate);
}

// One iteration is a whole export, and five repetitions give the median. Wall-clock time is used
// because work on other threads, or in ffmpeg's child process, does not show in the calling
// thread's CPU time.
BENCHMARK(BM_ExportSession)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->UseRealTime();
BENCHMARK(BM_FfmpegCommandLine)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    clip(); // written once, outside the timings
    bench_support::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // 1 / 0.9 is about 1.11: against an ffmpeg median of 900 ms, 1000 ms still meets the target.
    int const missed = reporter.printComparisons({
        { "zoom render 720p 10 s with sound", "BM_ExportSession", "BM_FfmpegCommandLine", 1 / 0.9 },
    });
    benchmark::Shutdown();
    // The name is empty when mkdtemp failed, and then there is nothing to remove.
    if (!clip().folder.empty())
        std::filesystem::remove_all(clip().folder);
    return missed ? 2 : 0;
}
