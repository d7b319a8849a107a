// The one-frame image generator: the first frame upright and fitted, on its own thread, once,
// never before the request returns.
#include "platform/media/ImageGenerator.h"

#include <atomic>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "platform/foundation/Files.h"
#include "platform/graphics/Image.h"
#include "tests/support/MovieFixture.h"
#include "tests/support/TestSupport.h"

namespace {

// Each test gets its own temporary folder through the fixture, so movies written by one test are
// not seen by another.
class ImageGeneratorTest : public ::testing::Test {
protected:
    testing_support::TempHome home;
    // The rotation is part of the file name, so movies with different turns can lie side by side
    // in one test. Asking twice for the same rotation writes the same path again.
    std::string movie(int rotation)
    {
        auto path = foundation::joinPath(home.temporary(), "m" + std::to_string(rotation) + ".mov");
        testing_support::writeMovie(path, { 64, 48, 3, rotation, 81, 20 });
        return path;
    }
};

TEST_F(ImageGeneratorTest, TheFirstFrameUprightOnItsOwnThreadOnce)
{
    // A quarter turn swaps the sides only when the transform is applied: 64 by 48 turned by 90
    // becomes 48 by 64, but stays 64 by 48 with the transform off. A half turn keeps the sides.
    const struct {
        int rotation;
        bool transform;
        int width, height;
    } kCases[] = { { 0, true, 64, 48 }, { 90, true, 48, 64 }, { 90, false, 64, 48 }, { 180, true, 64, 48 }, { 270, true, 48, 64 } };
    for (auto const& c : kCases) {
        media::ImageGenerator generator(movie(c.rotation));
        generator.setAppliesPreferredTrackTransform(c.transform);
        // Both 64 by 48 and 48 by 64 fit this limit, so the sizes below come from the turn and not
        // from shrinking.
        generator.setMaximumSize({ 64, 64 });
        std::atomic<bool> returned { false };
        std::atomic<int> calls { 0 };
        std::promise<std::shared_ptr<graphics::Image>> result;
        auto caller = std::this_thread::get_id();
        bool otherThread = false, afterReturn = false;
        // The handler holds the locals by reference, and the wait on the future keeps them alive
        // until it has set the result. The two plain flags are written before set_value, which
        // makes them visible to the test after get().
        generator.generateImageAsynchronously(0, [&](auto image) {
            otherThread = std::this_thread::get_id() != caller;
            // A handler called inline would read false here, because the flag is set only after
            // the request has returned.
            afterReturn = returned.load();
            ++calls;
            // A failure is passed on as a null pointer, so the test stops at the null check
            // instead of waiting forever. A second call would make set_value throw.
            result.set_value(image.has_value() ? image.value() : nullptr);
        });
        returned = true;
        auto image = result.get_future().get();
        ASSERT_NE(image, nullptr) << c.rotation;
        EXPECT_EQ(image->width(), c.width) << c.rotation;
        EXPECT_EQ(image->height(), c.height) << c.rotation;
        EXPECT_TRUE(otherThread);
        EXPECT_TRUE(afterReturn);
        EXPECT_EQ(calls.load(), 1);
    }
}

TEST_F(ImageGeneratorTest, TheDarkTopEndsUpWhereTheTurnPutsIt)
{
    // The first frame's top quarter is dark (luma 20); turned 180° it is the bottom quarter.
    media::ImageGenerator generator(movie(180));
    generator.setAppliesPreferredTrackTransform(true);
    auto image = generator.copyImageAtTime(0);
    ASSERT_TRUE(image.has_value());
    // Rows 2 and 45 of 48 lie in the top and the bottom quarter; 4 * 32 bytes lead to column 32,
    // at four bytes a pixel.
    auto const* top = image.value()->bytes() + image.value()->bytesPerRow() * 2 + 4 * 32;
    auto const* bottom = image.value()->bytes() + image.value()->bytesPerRow() * 45 + 4 * 32;
    EXPECT_GT(int(top[0]), int(bottom[0]) + 30);
}

TEST_F(ImageGeneratorTest, AMaximumSizeShrinksKeepingTheAspect)
{
    media::ImageGenerator generator(movie(0));
    generator.setMaximumSize({ 32, 32 });
    auto image = generator.copyImageAtTime(0);
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image.value()->width(), 32);
    // The tighter side sets the factor: 32 / 64 is 0.5 and 32 / 48 is about 0.67, so 0.5 is used
    // and 48 rows become 24.
    EXPECT_EQ(image.value()->height(), 24);
}

TEST_F(ImageGeneratorTest, AMissingMovieOrALaterTimeFails)
{
    media::ImageGenerator missing(foundation::joinPath(home.temporary(), "none.mov"));
    std::promise<bool> failed;
    // The handler must be called for a failure too; otherwise get() below would never return.
    missing.generateImageAsynchronously(0, [&](auto image) { failed.set_value(!image.has_value()); });
    EXPECT_TRUE(failed.get_future().get());
    media::ImageGenerator later(movie(0));
    EXPECT_FALSE(later.copyImageAtTime(1.0).has_value());
}

} // namespace
