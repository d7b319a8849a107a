// The camera screen's pictures decoded early in the launch: the built binary, run to its first
// frame on a copy of the bundle, opens no picture outside the list (each one it asks for is
// decoded by the prefetch, never a second time), and every listed picture is in the bundle.
#include "app/LaunchPictures.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/foundation/AppPaths.h"
#include "platform/foundation/Files.h"
#include "tests/support/TestSupport.h"

using foundation::joinPath;

namespace {

std::string baseName(std::string file)
{
    if (file.ends_with(".png"))
        file.resize(file.size() - 4);
    if (file.ends_with("@2x"))
        file.resize(file.size() - 3);
    return file;
}

} // namespace

TEST(LaunchPicturesTest, EveryListedPictureIsInTheBundle)
{
    for (auto const& name : app::cameraScreenPictures()) {
        std::string const base = baseName(name);
        EXPECT_FALSE(foundation::AppPaths::pathForResource(base, "png").empty()) << name;
        // Both sizes are required, whichever of them the list names.
        EXPECT_FALSE(foundation::AppPaths::pathForResource(base + "@2x", "png").empty()) << name;
    }
}

TEST(LaunchPicturesTest, TheFirstFrameOpensOnlyListedPicturesAndEachOnce)
{
    testing_support::TempHome scratch;
    std::string const bundle = joinPath(scratch.path(), "bundle");
    // Copied before the watch is set, so neither the copying nor this process's own use of the
    // bundle is counted.
    std::filesystem::copy(foundation::AppPaths::resourceDirectory(), bundle, std::filesystem::copy_options::recursive);
    std::string const images = joinPath(bundle, "images");
    ASSERT_TRUE(std::filesystem::is_directory(images));
    std::string const script = joinPath(scratch.path(), "first-frame.txt");
    std::string const frame = joinPath(scratch.path(), "first.png");
    ASSERT_TRUE(foundation::writeFile(script, "wait 0.07\nscreenshot " + frame + "\nquit\n").has_value());

    // Non-blocking, so the reading loop below ends when the queue is empty instead of waiting for
    // more.
    int const watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, images.c_str(), IN_OPEN), 0);
    std::string const command = "QUILLO_RESOURCES=" + bundle + " ALSOFT_DRIVERS=null " + QUILLO_BINARY + " --home "
        + joinPath(scratch.path(), "device") + " --virtual-clock --script " + script + " run >/dev/null 2>&1";
    // Returns after the program has ended, so its events are in the queue by then.
    int const status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
    ASSERT_TRUE(foundation::fileExists(frame));

    std::map<std::string, int> opens;
    alignas(inotify_event) char buffer[8192];
    for (ssize_t n; (n = read(watch, buffer, sizeof buffer)) > 0;) {
        for (char* p = buffer; p < buffer + n;) {
            auto* event = reinterpret_cast<inotify_event*>(p);
            // An event for the folder itself carries no name and is skipped.
            if (event->len)
                ++opens[event->name];
            // Events differ in length: the fixed part is followed by `len` bytes of name and
            // padding.
            p += sizeof(inotify_event) + event->len;
        }
    }
    close(watch);

    auto const& listed = app::cameraScreenPictures();
    ASSERT_FALSE(opens.empty());
    for (auto const& [file, count] : opens) {
        bool const inList = std::any_of(listed.begin(), listed.end(),
            [&](std::string const& name) { return baseName(name) == baseName(file); });
        EXPECT_TRUE(inList) << file << ": the camera screen asks for it, add it to cameraScreenPictures()";
        // Counted by full file name, so the plain and the `@2x` file may each be opened once.
        EXPECT_EQ(count, 1) << file;
    }
}
