// FFmpeg's libraries stay out of a process until a movie is touched: the check runs in a fresh copy
// of this test program, since any earlier test in this one may have opened them already.
#include "platform/media/MovieInfo.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "platform/foundation/Files.h"
#include "tests/support/MovieFixture.h"
#include "tests/support/TestSupport.h"

namespace {

std::string const kAvFormat = "libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR);
std::string const kAvCodec = "libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR);

} // namespace

// Run only by the test below, in a process of its own.
TEST(FFmpegLibrariesChild, DISABLED_OpenedOnFirstUse)
{
    ASSERT_FALSE(testing_support::libraryLoaded(kAvFormat.c_str()));
    ASSERT_FALSE(testing_support::libraryLoaded(kAvCodec.c_str()));

    testing_support::TempHome home;
    auto path = foundation::joinPath(home.temporary(), "clip.mov");
    testing_support::writeMovie(path, { 32, 32, 4, 0, 81, -1, 90, 240 });
    auto info = media::MovieInfo::open(path);
    ASSERT_TRUE(info.has_value()) << info.error().message;
    EXPECT_NEAR(info->duration(), 4 / 25.0, 0.01);
    EXPECT_TRUE(testing_support::libraryLoaded(kAvFormat.c_str()));
    EXPECT_TRUE(testing_support::libraryLoaded(kAvCodec.c_str()));
}

TEST(FFmpegLibrariesTest, AreOpenedOnFirstUseNotAtStart)
{
    EXPECT_EQ(testing_support::runTestInFreshProcess("FFmpegLibrariesChild.DISABLED_OpenedOnFirstUse"), 0)
        << "run this test program with --gtest_filter=FFmpegLibrariesChild.DISABLED_OpenedOnFirstUse "
           "--gtest_also_run_disabled_tests to see why";
}
