// Media time and ranges: exact integer comparison and arithmetic, the two non-numeric times, and
// the rounding of scale changes.
#include "platform/media/MediaTime.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace {

using media::MediaTime;
using media::MediaTimeRange;
using media::Rounding;

TEST(MediaTimeTest, ComparesExactlyAcrossScales)
{
    // Equality is by the moment meant, not by the stored pair: 1/2 and 300/600 differ in value and
    // scale but are equal.
    EXPECT_EQ(MediaTime::make(1, 2), MediaTime::make(300, 600));
    EXPECT_LT(MediaTime::make(299, 600), MediaTime::make(1, 2));
    // Cross-multiplied, this compares 1000000000 with 999999999, a difference of one that rounding
    // could lose.
    EXPECT_GT(MediaTime::make(1, 3), MediaTime::make(333333333, 1000000000));
    // Values a double cannot tell apart are still ordered.
    std::int64_t const big = (std::int64_t(1) << 60) + 1;
    EXPECT_LT(MediaTime::make(big - 1, 600), MediaTime::make(big, 600));
    // A double keeps 53 significant bits, while 2^60 + 1 needs 61, so both values become 2^60.
    EXPECT_EQ(double(big - 1), double(big)) << "a double cannot tell them apart";
    // The value here is 2^61 + 2. Multiplying it by the other scale, 600, goes past 2^63, so a
    // comparison in 64 bits would overflow.
    EXPECT_EQ(MediaTime::make(big * 2, 1200), MediaTime::make(big, 600)) << "needs more than 64 bits to compare";

    // Every numeric time < indefinite < invalid; each equals itself.
    MediaTime const huge = MediaTime::make(std::numeric_limits<std::int64_t>::max(), 1);
    // The largest value at scale 1 is still a numeric time, so it must sort before both
    // non-numeric ones.
    EXPECT_LT(huge, MediaTime::indefinite());
    EXPECT_LT(MediaTime::indefinite(), MediaTime::invalid());
    // A default-constructed time is the invalid one, not zero.
    EXPECT_EQ(MediaTime::invalid(), MediaTime());
    EXPECT_EQ(MediaTime::indefinite(), MediaTime::indefinite());
    EXPECT_FALSE(MediaTime::make(5, 0).isValid()) << "a scale of 0 is invalid";
    EXPECT_FALSE(MediaTime::make(5, -1).isValid());
    // The non-numeric times have no length in seconds, so a caller gets NaN and must test for it
    // before calculating.
    EXPECT_TRUE(std::isnan(MediaTime::invalid().seconds()));
    EXPECT_TRUE(std::isnan(MediaTime::indefinite().seconds()));
    EXPECT_DOUBLE_EQ(MediaTime::make(900, 600).seconds(), 1.5);
}

TEST(MediaTimeTest, ArithmeticIsExactOrInvalid)
{
    // Each row gives both the sum and the difference. For 1/30 and 1/44100 the common scale is
    // 44100, where 1/30 is 1470, hence 1471 and 1469. In the last rows indefinite wins over a
    // number, and invalid wins over everything.
    const struct {
        MediaTime a, b, sum, difference;
    } cases[] = {
        { MediaTime::make(300, 600), MediaTime::make(1, 600), MediaTime::make(301, 600), MediaTime::make(299, 600) },
        { MediaTime::make(1, 2), MediaTime::make(1, 3), MediaTime::make(5, 6), MediaTime::make(1, 6) },
        { MediaTime::make(1, 30), MediaTime::make(1, 44100), MediaTime::make(1471, 44100), MediaTime::make(1469, 44100) },
        { MediaTime::make(3, 600), MediaTime::indefinite(), MediaTime::indefinite(), MediaTime::indefinite() },
        { MediaTime::make(3, 600), MediaTime::invalid(), MediaTime::invalid(), MediaTime::invalid() },
        { MediaTime::indefinite(), MediaTime::invalid(), MediaTime::invalid(), MediaTime::invalid() },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.a.description() + " and " + c.b.description());
        MediaTime const sum = c.a + c.b, difference = c.a - c.b;
        EXPECT_EQ(sum, c.sum) << sum.description();
        EXPECT_EQ(difference, c.difference) << difference.description();
        // Times in different scales can compare equal, so the checks above would not notice a
        // wrong scale. Only numeric results are held to one.
        if (c.sum.isNumeric()) {
            EXPECT_EQ(sum.timescale(), c.sum.timescale()) << "kept in the least common scale";
        }
    }
    // Scales whose least common multiple does not fit 32 bits: the larger scale, rounded once.
    MediaTime const odd = MediaTime::make(1, 2147483647) + MediaTime::make(1, 2147483646);
    // The two scales are neighbours and share no factor, so their least common multiple is their
    // product, close to 2^62. In the larger scale the second time is a hair over 1, so the sum is
    // a hair over 2 and rounds to 2.
    EXPECT_EQ(odd.timescale(), 2147483647);
    EXPECT_EQ(odd.value(), 2);
    // Overflow is invalid, never a wrapped number.
    MediaTime const max = MediaTime::make(std::numeric_limits<std::int64_t>::max(), 600);
    // The scales are equal here, so no conversion is involved: adding one to the largest 64-bit
    // value is what overflows.
    EXPECT_FALSE((max + MediaTime::make(1, 600)).isValid());
    EXPECT_FALSE(max.multipliedBy(2).isValid());
    EXPECT_EQ(MediaTime::make(7, 600).multipliedBy(3), MediaTime::make(21, 600));
    EXPECT_EQ(MediaTime::make(7, 600).multipliedByRatio(1, 2), MediaTime::make(4, 600)) << "3.5 rounds away from zero";
    // The same 3.5 as above, with the half dropped instead of rounded up.
    EXPECT_EQ(MediaTime::make(7, 600).multipliedByRatio(1, 2, Rounding::TowardZero), MediaTime::make(3, 600));
    // A zero denominator gives an invalid time rather than a division by zero.
    EXPECT_FALSE(MediaTime::make(7, 600).multipliedByRatio(1, 0).isValid());
}

TEST(MediaTimeTest, ScaleChangesRoundAsAsked)
{
    // One 30th is 20 of the 600ths, so each value is divided by 20. 30 gives 1.5 and rounds to 2,
    // 29 gives 1.45 and rounds to 1, and 10 is exactly a half, which goes to 1, or to -1 when
    // negative. The value -21 is -1.05, which becomes -2 or -1 depending on the direction asked
    // for.
    const struct {
        std::int64_t value;
        Rounding rounding;
        std::int64_t expected; // 600ths to 30ths
    } cases[] = {
        { 30, Rounding::HalfAwayFromZero, 2 },
        { 29, Rounding::HalfAwayFromZero, 1 },
        { 10, Rounding::HalfAwayFromZero, 1 },
        { -10, Rounding::HalfAwayFromZero, -1 },
        { 9, Rounding::HalfAwayFromZero, 0 },
        { 39, Rounding::TowardZero, 1 },
        { -39, Rounding::TowardZero, -1 },
        { 21, Rounding::AwayFromZero, 2 },
        { -21, Rounding::TowardNegativeInfinity, -2 },
        { -21, Rounding::TowardPositiveInfinity, -1 },
        { 40, Rounding::TowardZero, 2 },
    };
    for (auto const& c : cases) {
        MediaTime const converted = MediaTime::make(c.value, 600).convertScale(30, c.rounding);
        EXPECT_EQ(converted.timescale(), 30);
        EXPECT_EQ(converted.value(), c.expected) << c.value << "/600";
    }
    EXPECT_FALSE(MediaTime::make(1, 600).convertScale(0).isValid());
    EXPECT_TRUE(MediaTime::indefinite().convertScale(600).isIndefinite());
    // Going from scale 1 to 600 multiplies the value by 600, which no longer fits 64 bits, so the
    // result is invalid.
    EXPECT_FALSE(MediaTime::make(std::numeric_limits<std::int64_t>::max(), 1).convertScale(600).isValid());
}

TEST(MediaTimeTest, RangesHoldTheirStartButNotTheirEnd)
{
    // The range runs from 301/600 to 301/600 + 299/600 = 600/600. The last 600th inside is 599.
    auto const range = MediaTimeRange::make(MediaTime::make(301, 600), MediaTime::make(299, 600));
    ASSERT_TRUE(range.isValid());
    EXPECT_EQ(range.end(), MediaTime::make(600, 600));
    EXPECT_TRUE(range.contains(MediaTime::make(301, 600)));
    EXPECT_TRUE(range.contains(MediaTime::make(599, 600)));
    // This is the end itself, written in another scale; it must be left out just as 600/600 would
    // be.
    EXPECT_FALSE(range.contains(MediaTime::make(1, 1)));
    EXPECT_FALSE(range.contains(MediaTime::make(300, 600)));
    EXPECT_FALSE(range.contains(MediaTime::indefinite()));

    // A range needs a numeric start and a numeric duration that is not negative; breaking either
    // rule makes the whole range invalid.
    EXPECT_FALSE(MediaTimeRange::make(MediaTime::zero(), MediaTime::make(-1, 600)).isValid());
    EXPECT_FALSE(MediaTimeRange::make(MediaTime::invalid(), MediaTime::make(1, 600)).isValid());
    EXPECT_FALSE(MediaTimeRange::make(MediaTime::zero(), MediaTime::indefinite()).isValid());
    EXPECT_TRUE(MediaTimeRange::make(MediaTime::zero(), MediaTime::make(0, 600)).isEmpty());
    // The end lies before the start, which would mean a negative duration.
    EXPECT_FALSE(MediaTimeRange::fromTo(MediaTime::make(2, 1), MediaTime::make(1, 1)).isValid());

    // This range is 300/600 to 1200/600. The overlap takes the later start, 301/600, and the
    // earlier end, 1/1.
    auto const other = MediaTimeRange::fromTo(MediaTime::make(1, 2), MediaTime::make(2, 1));
    auto const overlap = range.intersection(other);
    EXPECT_EQ(overlap.start(), MediaTime::make(301, 600));
    EXPECT_EQ(overlap.end(), MediaTime::make(1, 1));
    // Ranges that do not touch give an empty range.
    EXPECT_TRUE(range.intersection(MediaTimeRange::fromTo(MediaTime::make(5, 1), MediaTime::make(6, 1))).isEmpty());
}

} // namespace
