// Buffers handed out again only once nothing but the recycler holds them.
#include "platform/graphics/RecycledPixels.h"

#include <gtest/gtest.h>

#include "platform/graphics/Image.h"

namespace {

using graphics::Image;
using graphics::PixelLayout;
using graphics::RecycledPixels;

TEST(RecycledPixelsTest, ABufferComesBackOnlyWhenNoPictureStandsOnIt)
{
    RecycledPixels recycled;
    auto first = recycled.take(64);
    ASSERT_TRUE(first);
    auto picture = Image::wrap(first, first.get(), 4, 4, 16, PixelLayout::BGRAPremultiplied);
    first.reset();
    auto second = recycled.take(64);
    EXPECT_NE(second.get(), picture->bytes()) << "handed out under a picture";
    auto* secondBytes = second.get();
    second.reset();
    EXPECT_EQ(recycled.take(64).get(), secondBytes) << "a free buffer of the size is taken again";

    // The picture gone, its buffer is free again; a third one while both are held is new.
    auto* pictureBytes = picture->bytes();
    picture.reset();
    auto again = recycled.take(64);
    auto other = recycled.take(64);
    EXPECT_TRUE((again.get() == pictureBytes && other.get() == secondBytes)
        || (again.get() == secondBytes && other.get() == pictureBytes));
    auto third = recycled.take(64);
    EXPECT_NE(third.get(), again.get());
    EXPECT_NE(third.get(), other.get());
}

TEST(RecycledPixelsTest, ABufferOfAnotherSizeIsNotHandedOut)
{
    RecycledPixels recycled;
    auto* small = recycled.take(16).get();
    auto large = recycled.take(4096);
    EXPECT_NE(large.get(), small);
    auto* largeBytes = large.get();
    large.reset();
    EXPECT_EQ(recycled.take(4096).get(), largeBytes) << "free, so taken again";
}

} // namespace
