// One 8-megapixel still as the camera delivers it (JPEG bytes with its EXIF attachments) taken to
// a ready record with its previews and thumbnails: the shot queue's item, the save thread's whole
// write and record insert, and processing (a plain shot keeps its bytes, gets its EXIF stamped
// and its four previews). The peer decodes the same JPEG with TurboJPEG, resizes the same sizes
// with OpenCV and encodes and writes them. Prints the comparison from the medians.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <turbojpeg.h>

#include "bench/support/MedianReport.h"
#include "bench/support/SyntheticFrame.h"
#include "camera/engine/CamViewController.h"
#include "camera/engine/CameraAppDelegate.h"
#include "core/X.h"
#include "core/persistence/DBFolder.h"
#include "core/persistence/DBImage.h"
#include "platform/capture/SampleBuffer.h"
#include "platform/foundation/AppPaths.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/JpegCodec.h"
#include "platform/ui/Application.h"

namespace {

using foundation::Value;

// One object serves as both the application's delegate and the camera's. It overrides nothing, so
// each callback keeps its inherited behaviour.
class Delegate : public ui::ApplicationDelegate, public camera::engine::CameraAppDelegate { };

// Everything the two benchmarks share. Members are destroyed in reverse order, so the controller
// is released before the delegate, X and the run loop declared above it.
struct Engine {
    std::unique_ptr<foundation::RunLoop> loop;
    std::shared_ptr<core::X> x;
    std::shared_ptr<Delegate> delegate = std::make_shared<Delegate>();
    std::shared_ptr<camera::engine::CamViewController> controller;
    std::vector<std::uint8_t> jpeg;
    int width = 0, height = 0;
};

// Built once, on the first call, and kept for the whole process. The home directory has to be set
// by then, since the library is created in here.
Engine& engine()
{
    static Engine e = [] {
        Engine made;
        made.loop = std::make_unique<foundation::RunLoop>(std::make_shared<foundation::RealClock>());
        // The main loop is registered by raw pointer. It lives on the heap, so the pointer stays
        // good when the Engine is returned out of the lambda.
        foundation::RunLoop::setMain(made.loop.get());
        ui::Application::shared().setDelegate(made.delegate);
        made.x = core::X::create();
        core::X::setShared(made.x);
        auto folder = core::persistence::DBFolder::create();
        folder->setFolName("Main folder");
        folder->save();
        // The current folder is stored twice, by key and by name. Both settings have to mean the
        // folder saved just above, so a new name must be changed in both places.
        made.x->setSetting(folder->pk(), "currentCamFolder");
        made.x->setSetting("Main folder", "currentCamFolderName");
        made.x->setSetting(0, "autosave");
        made.x->setSetting(false, "geotagging");
        made.controller = camera::engine::CamViewController::create();
        auto size = made.x->getOriginalQualitySize();
        // Forces landscape whichever way round the size is given: 2448 x 3264 becomes 3264 x 2448.
        // The peer's fixed 960 x 720 preview relies on this orientation.
        made.width = int(std::max(size.width, size.height));
        made.height = int(std::min(size.width, size.height));
        auto pixels = bench_support::syntheticFrameRGBX(made.width, made.height);
        auto image = graphics::Image::wrap(nullptr, pixels.data(), made.width, made.height, std::size_t(made.width) * 4,
            graphics::PixelLayout::RGBX);
        made.jpeg = MUST(graphics::JpegCodec::encode(*image, 0.9));
        return made;
    }();
    return e;
}

// The JPEG bytes are the same for every still; only the time differs, and the caller raises it for
// each shot.
std::shared_ptr<capture::SampleBuffer> still(Engine const& e, std::int64_t time)
{
    Value exif = Value::dictionary();
    exif.set("ExposureTime", Value(0.01));
    exif.set("FNumber", Value(2.4));
    Value attachments = Value::dictionary();
    attachments.set("{Exif}", exif);
    return capture::SampleBuffer::makeJpeg(e.jpeg, { double(e.width), double(e.height) }, capture::MediaTime::make(time, 600),
        attachments);
}

// Times a shot from end to end. Each iteration hands over one still and then runs the main loop
// until the background work has settled, so nothing spills into the next iteration.
void BM_ShotToReadyRecord(benchmark::State& state)
{
    auto& e = engine();
    std::int64_t time = 0;
    for (auto _ : state) {
        // Records of earlier iterations stay in the database, so the wait compares with this
        // count: with 3 ready records before the shot, it ends at the 4th.
        int const before = core::persistence::DBImage::countByCriteria("WHERE img_status = 2");
        e.controller->takePhotoStartedActionWithSampleBuffer(still(e, ++time), 1);
        e.loop->runUntil(
            [&] {
                // Idle threads alone do not show that this shot produced a record, and a new
                // record alone does not show that the threads have stopped, so the wait asks for
                // both.
                return e.controller->numberOfThreads() == 0 && e.controller->numberOfZoomThreads() == 0
                    && !e.controller->isProcessingRunning()
                    && core::persistence::DBImage::countByCriteria("WHERE img_status = 2") > before;
            },
            60.0);
    }
}

// The peer: decode, area resizes of the same sizes (the square through its centre crop), encode.
void BM_TurboJpegOpenCvPreviews(benchmark::State& state)
{
    auto& e = engine();
    // One pair of handles serves all iterations, which keeps their setup out of the timing.
    tjhandle decoder = tjInitDecompress();
    tjhandle encoder = tjInitCompress();
    std::string const directory = foundation::joinPath(foundation::AppPaths::shared().cachesDirectory(), "peer");
    (void)foundation::createDirectory(directory);
    auto write = [&](cv::Mat const& m, int quality, char const* name) {
        unsigned char* out = nullptr;
        // A null buffer of size 0 lets TurboJPEG allocate the output itself, which is why it is
        // released with tjFree and not free.
        unsigned long size = 0;
        tjCompress2(encoder, m.data, m.cols, int(m.step), m.rows, TJPF_BGRX, &out, &size, TJSAMP_420, quality, 0);
        (void)foundation::writeFile(foundation::joinPath(directory, name), std::string_view(reinterpret_cast<char*>(out), size),
            foundation::WriteMode::Plain);
        tjFree(out);
    };
    for (auto _ : state) {
        cv::Mat full(e.height, e.width, CV_8UC4);
        tjDecompress2(decoder, e.jpeg.data(), e.jpeg.size(), full.data, e.width, int(full.step), e.height, TJPF_BGRX, 0);
        cv::Mat preview, smallPreview, scaled, smallSquare;
        cv::resize(full, preview, { 960, 720 }, 0, 0, cv::INTER_AREA);
        write(preview, 80, "preview.jpg");
        // The smaller sizes are made from the preview, not from the full picture, so only one
        // resize reads all 8 megapixels.
        cv::resize(preview, smallPreview, { 200, 150 }, 0, 0, cv::INTER_AREA);
        write(smallPreview, 80, "small_preview.jpg");
        // Scaling 960 x 720 to a height of 200 gives a width of 266.67, cut to 266. The centre
        // square then starts at (266 - 200) / 2 = 33.
        cv::resize(preview, scaled, { 266, 200 }, 0, 0, cv::INTER_AREA);
        // A crop shares the rows of its source, 266 * 4 = 1064 bytes apart. The clone packs them
        // to 800 bytes and gives the square its own pixels.
        cv::Mat square = scaled(cv::Rect(33, 0, 200, 200)).clone();
        write(square, 90, "square.jpg");
        cv::resize(square, smallSquare, { 150, 150 }, 0, 0, cv::INTER_AREA);
        write(smallSquare, 90, "small_square.jpg");
    }
    tjDestroy(decoder);
    tjDestroy(encoder);
}

// An odd count makes the median a measured value, the sixth of the 11 sorted times, rather than
// the mean of two.
constexpr int kRepetitions = 11;
BENCHMARK(BM_ShotToReadyRecord)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(kRepetitions);
BENCHMARK(BM_TurboJpegOpenCvPreviews)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(kRepetitions);

} // namespace

int main(int argc, char** argv)
{
    std::vector<char*> args(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    // Placed before the user's own flags, because the last setting of a flag wins. The array must
    // outlive the vector, which holds only pointers.
    args.insert(args.begin() + 1, interleave);
    int count = int(args.size());
    argv = args.data();
    benchmark::Initialize(&count, argv);
    // mkdtemp writes the final name over the X's, so this has to be a writable array, and home
    // points into it until the cleanup at the end.
    char pattern[] = "/tmp/quillo-bench-shot-XXXXXX";
    char const* home = mkdtemp(pattern);
    if (!home || !foundation::AppPaths::shared().setHome(home).has_value())
        return 1;
    engine(); // built outside the timings
    bench_support::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The names must match the registered functions exactly, or the line is left out. The target
    // is a ratio of times: 125 ms against 100 ms meets 1.3, 140 ms prints MISSED. The exit code
    // stays 0 either way.
    reporter.printComparisons({
        { "one 8 MP still to a ready record with previews", "BM_ShotToReadyRecord", "BM_TurboJpegOpenCvPreviews", 1.3 },
    });
    benchmark::Shutdown();
    std::filesystem::remove_all(home);
    return 0;
}
