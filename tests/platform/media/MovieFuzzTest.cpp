// Seeded mutations of a small QuickTime movie written here, through the movie reader: each file
// either fails with a logged reason or gives facts and a first frame that hold together. Run in
// the sanitizer build, so a read out of bounds or a leak fails the test.
#include "platform/media/MovieInfo.h"

#include <cmath>

#include <gtest/gtest.h>

#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "tests/support/MovieFixture.h"
#include "tests/support/Mutations.h"
#include "tests/support/TestSupport.h"

namespace {

TEST(MovieFuzzTest, MovieReaderRefusesOrReadsEveryMutation)
{
    testing_support::TempHome home;
    auto const source = foundation::joinPath(home.temporary(), "seed.mov");
    testing_support::writeMovie(source, { 32, 16, 3, 90, 81, -1, 90, 240 });
    auto const seed = foundation::readFile(source).value();
    ASSERT_TRUE(media::MovieInfo::open(source).has_value());

    foundation::LogCapture quiet; // each refused file logs its reason
    testing_support::Mutator mutator(77);
    auto const path = foundation::joinPath(home.temporary(), "mutated.mov");
    int framed = 0;
    int const ran = testing_support::runMutations(3000, 5, [&](int i) {
        auto const bytes = mutator.mutate(seed);
        ASSERT_TRUE(foundation::writeFile(path, bytes, foundation::WriteMode::Plain).has_value());
        auto movie = media::MovieInfo::open(path);
        if (!movie.has_value()) {
            EXPECT_EQ(movie.error().domain, "media");
            return;
        }
        auto const& info = movie.value();
        EXPECT_TRUE(std::isfinite(info.duration())) << i;
        EXPECT_GT(info.naturalSize().width, 0) << i;
        EXPECT_TRUE(info.rotation() == 0 || info.rotation() == 90 || info.rotation() == 180 || info.rotation() == 270) << i;
        auto frame = info.firstFrame();
        if (!frame.has_value())
            return;
        ++framed;
        ASSERT_GT(frame.value().width, 0) << i;
        ASSERT_GT(frame.value().height, 0) << i;
        ASSERT_EQ(frame.value().rgba.size(), std::size_t(frame.value().width) * std::size_t(frame.value().height) * 4) << i;
        unsigned sum = 0;
        for (auto byte : frame.value().rgba)
            sum += byte;
        (void)sum;
    });
    EXPECT_GT(ran, 100);
    EXPECT_GT(framed, 0);
}

} // namespace
