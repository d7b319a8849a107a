// The launch as a user sees it: from the process's start to the first rendered frame of the camera
// screen (the driver's screenshot of the window, the camera running), with an empty library and
// with one of 10,000 shots, each against the same binary doing only `quillo info` (starting the
// process and reading the settings). The frame's file is watched with inotify; the process is then
// ended. The driver writes its screenshots at PNG's fast level, so the encode counts only a little.
#include <benchmark/benchmark.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bench/support/MedianReport.h"
#include "core/X.h"
#include "core/persistence/DBFolder.h"
#include "core/persistence/DBImage.h"
#include "core/persistence/SQLiteInstanceManager.h"
#include "core/persistence/SQLitePersistentObject.h"
#include "platform/foundation/AppPaths.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kShots = 10000;

std::string s_root, s_emptyHome, s_fullHome, s_script, s_frameDir;

pid_t spawn(std::vector<std::string> const& args)
{
    pid_t child = fork();
    if (child == 0) {
        std::vector<char*> argv;
        std::string binary = QUILLO_BINARY;
        argv.push_back(binary.data());
        std::vector<std::string> copy = args;
        for (auto& a : copy)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        int devNull = ::open("/dev/null", O_WRONLY);
        dup2(devNull, 1);
        dup2(devNull, 2);
        setenv("ALSOFT_DRIVERS", "null", 1);
        execv(binary.c_str(), argv.data());
        _exit(127);
    }
    return child;
}

// Seconds from the start of `quillo run` to its first frame on disk.
double timeToFirstFrame(std::string const& home)
{
    std::filesystem::remove(s_frameDir + "/first.png");
    int watch = inotify_init1(IN_CLOEXEC);
    inotify_add_watch(watch, s_frameDir.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE);
    auto start = Clock::now();
    pid_t child = spawn({ "--home", home, "--virtual-clock", "--script", s_script, "run" });
    alignas(inotify_event) char buffer[4096];
    bool seen = false;
    while (!seen) {
        auto n = read(watch, buffer, sizeof buffer);
        if (n <= 0)
            break;
        for (char* p = buffer; p < buffer + n;) {
            auto* event = reinterpret_cast<inotify_event*>(p);
            if (event->len && std::string(event->name) == "first.png")
                seen = true;
            p += sizeof(inotify_event) + event->len;
        }
    }
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    close(watch);
    return seen ? seconds : -1;
}

double timeOfInfo(std::string const& home)
{
    auto start = Clock::now();
    pid_t child = spawn({ "--home", home, "info" });
    waitpid(child, nullptr, 0);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_LaunchEmpty(benchmark::State& state)
{
    for (auto _ : state) {
        double t = timeToFirstFrame(s_emptyHome);
        if (t < 0)
            state.SkipWithError("no first frame");
        state.SetIterationTime(t);
    }
}
void BM_InfoEmpty(benchmark::State& state)
{
    for (auto _ : state)
        state.SetIterationTime(timeOfInfo(s_emptyHome));
}
void BM_LaunchFull(benchmark::State& state)
{
    for (auto _ : state) {
        double t = timeToFirstFrame(s_fullHome);
        if (t < 0)
            state.SkipWithError("no first frame");
        state.SetIterationTime(t);
    }
}
void BM_InfoFull(benchmark::State& state)
{
    for (auto _ : state)
        state.SetIterationTime(timeOfInfo(s_fullHome));
}
BENCHMARK(BM_LaunchEmpty)->UseManualTime()->Unit(benchmark::kMillisecond)->Repetitions(9)->Iterations(1);
BENCHMARK(BM_InfoEmpty)->UseManualTime()->Unit(benchmark::kMillisecond)->Repetitions(9)->Iterations(1);
BENCHMARK(BM_LaunchFull)->UseManualTime()->Unit(benchmark::kMillisecond)->Repetitions(9)->Iterations(1);
BENCHMARK(BM_InfoFull)->UseManualTime()->Unit(benchmark::kMillisecond)->Repetitions(9)->Iterations(1);

// A library of 10,000 ready shots in one folder, written in one batch.
void buildLibrary(std::string const& home)
{
    if (!foundation::AppPaths::shared().setHome(home).has_value())
        std::exit(1);
    foundation::RunLoop loop(std::make_shared<foundation::VirtualClock>());
    foundation::RunLoop::setMain(&loop);
    auto x = core::X::create();
    core::X::setShared(x);
    x->checkCurrentFolder();
    x->checkFolderOnDisk("Main folder");
    auto folder = core::persistence::DBFolder::findByPK(1);
    {
        core::persistence::Transaction batch;
        for (int i = 1; i <= kShots; ++i) {
            auto image = core::persistence::DBImage::create();
            image->setImgName("IMG_" + std::to_string(26010100000000LL + i) + ".jpg");
            image->setImgDate(foundation::Date { 1.7e9 + i });
            image->setImgFolder(folder);
            image->setImgStatus(2);
            image->setImgZoom(1.0f);
            image->setImgWidth(2448);
            image->setImgHeight(3264);
            image->save();
        }
        (void)batch.commit();
    }
    core::X::setShared(nullptr);
    core::persistence::SQLiteInstanceManager::sharedManager().resetForTesting();
    foundation::RunLoop::setMain(nullptr);
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    s_root = (std::filesystem::temp_directory_path() / ("quillo-launch-bench-" + std::to_string(::getpid()))).string();
    s_emptyHome = s_root + "/empty";
    s_fullHome = s_root + "/full";
    s_frameDir = s_root + "/frames";
    s_script = s_root + "/first-frame.txt";
    std::filesystem::create_directories(s_frameDir);
    // The camera starts 0.02 s after launch and delivers its first frame 1/30 s later (0.053 s):
    // the screenshot waits for it, so the frame shows the camera's picture, not an empty preview.
    std::ofstream(s_script) << "wait 0.07\nscreenshot " << s_frameDir << "/first.png\nquit\n";
    buildLibrary(s_fullHome);
    // Both homes launched once, so every measured launch is a later one.
    timeToFirstFrame(s_emptyHome);
    timeToFirstFrame(s_fullHome);

    bench_support::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printComparisons({
        { "launch to first frame, empty", "BM_LaunchEmpty", "BM_InfoEmpty", 0 },
        { "launch to first frame, 10,000 shots", "BM_LaunchFull", "BM_InfoFull", 0 },
    });
    std::printf("the first frame is the driver's screenshot, written at PNG's fast level\n");
    for (auto [name, benchmark, target] : { std::tuple { "empty library", "BM_LaunchEmpty", 250.0 },
             std::tuple { "10,000-shot library", "BM_LaunchFull", 400.0 } }) {
        double ms = reporter.median(benchmark);
        if (ms >= 0)
            std::printf("launch to first frame, %s %.1f ms  target %.0f ms%s\n", name, ms, target,
                ms <= target ? "" : "  MISSED");
    }
    benchmark::Shutdown();
    std::filesystem::remove_all(s_root);
    return 0;
}
