// FFmpeg's libraries stay out of a process until a movie is touched: the check runs in a fresh copy
// of this test program, since any earlier test in this one may have opened them already.
#include "platform/media/MovieInfo.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "platform/foundation/Files.h"
#include "tests/support/MovieFixture.h"
#include "tests/support/TestSupport.h"

extern char** environ;

namespace {

bool loaded(char const* soname)
{
    void* handle = ::dlopen(soname, RTLD_LAZY | RTLD_NOLOAD);
    if (handle)
        ::dlclose(handle);
    return handle != nullptr;
}

std::string const kAvFormat = "libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR);
std::string const kAvCodec = "libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR);

} // namespace

// Run only by the test below, in a process of its own.
TEST(FFmpegLibrariesChild, DISABLED_OpenedOnFirstUse)
{
    ASSERT_FALSE(loaded(kAvFormat.c_str()));
    ASSERT_FALSE(loaded(kAvCodec.c_str()));

    testing_support::TempHome home;
    auto path = foundation::joinPath(home.temporary(), "clip.mov");
    testing_support::writeMovie(path, { 32, 32, 4, 0, 81, -1, 90, 240 });
    auto info = media::MovieInfo::open(path);
    ASSERT_TRUE(info.has_value()) << info.error().message;
    EXPECT_NEAR(info->duration(), 4 / 25.0, 0.01);
    EXPECT_TRUE(loaded(kAvFormat.c_str()));
    EXPECT_TRUE(loaded(kAvCodec.c_str()));
}

TEST(FFmpegLibrariesTest, AreOpenedOnFirstUseNotAtStart)
{
    std::string self = "/proc/self/exe", filter = "--gtest_filter=FFmpegLibrariesChild.DISABLED_OpenedOnFirstUse",
                disabled = "--gtest_also_run_disabled_tests";
    char* argv[] = { self.data(), filter.data(), disabled.data(), nullptr };
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    ASSERT_EQ(::posix_spawn(&child, self.c_str(), &quiet, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&quiet);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "run " << filter << " " << disabled << " to see why";
}
