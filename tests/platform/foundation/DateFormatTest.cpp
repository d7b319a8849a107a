// Fixed-pattern dates in the POSIX locale: format and parse round trips in UTC and in a fixed
// local zone, fractions truncated, and texts that do not match refused.
#include "platform/foundation/DateFormat.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/TestSupport.h"

using foundation::Date;
using foundation::formatDate;
using foundation::parseDate;
using foundation::TimeZone;

namespace {

// Four S letters stand for four fraction digits, down to a tenth of a millisecond.
constexpr char const* kShotPattern = "yyyy-MM-dd HH:mm:ss.SSSS";
// There are no separators, so the field widths alone split the text: 2+2+2+2+2+2+3 makes 15
// digits.
constexpr char const* kIdPattern = "yyMMddHHmmssSSS";
constexpr char const* kExifPattern = "yyyy:MM:dd HH:mm:ss";

using FixedZone = testing_support::LocalTimeZone;

// 2012-06-01 12:00:00 UTC.
constexpr double kJune2012 = 1338552000.0;

TEST(DateFormatTest, FormatsInUtc)
{
    const struct {
        double seconds;
        // Runs of letters are fields, text in single quotes is copied as it is, and a doubled
        // quote inside it gives one quote: 'o''clock' prints o'clock.
        char const* pattern;
        char const* text;
    } kCases[] = {
        { kJune2012 + 0.1234, kShotPattern, "2012-06-01 12:00:00.1234" },
        { kJune2012, kShotPattern, "2012-06-01 12:00:00.0000" },
        { kJune2012 + 59.99999, kShotPattern, "2012-06-01 12:00:59.9999" }, // truncated, not rounded up
        { kJune2012 + 0.00009, kShotPattern, "2012-06-01 12:00:00.0000" },
        { kJune2012 + 0.123, kIdPattern, "120601120000123" },
        { kJune2012 + 0.1239, kIdPattern, "120601120000123" },
        { kJune2012 + 0.999, kIdPattern, "120601120000999" },
        { kJune2012 + 3600 * 8 + 0.5, kExifPattern, "2012:06:01 20:00:00" },
        { 0, kExifPattern, "1970:01:01 00:00:00" },
        { 946684799.9999, kShotPattern, "1999-12-31 23:59:59.9999" },
        { kJune2012 + 0.123456, "HH:mm:ss.SSSSSS", "12:00:00.123456" },
        { kJune2012, "yyyy:MM:dd", "2012:06:01" },
        { kJune2012, "yyyy'T'HH 'o''clock'", "2012T12 o'clock" },
    };
    // Several cases sit just below a carry. Rounding 59.99999 would turn 12:00:59 into 12:01:00,
    // and rounding 946684799.9999 to whole seconds would move 1999 into 2000.
    for (auto const& c : kCases)
        EXPECT_EQ(formatDate(Date { c.seconds }, c.pattern, TimeZone::Utc), c.text) << c.text;
}

TEST(DateFormatTest, EveryFractionRoundTrips)
{
    // The stored date column: what is written must read back and format to the same text.
    for (int fraction = 0; fraction < 10000; ++fraction) {
        char text[32];
        std::snprintf(text, sizeof text, "2012-06-01 12:34:56.%04d", fraction);
        auto date = parseDate(text, kShotPattern, TimeZone::Utc);
        ASSERT_TRUE(date.has_value()) << text;
        ASSERT_EQ(formatDate(*date, kShotPattern, TimeZone::Utc), text);
    }
    for (int millis = 0; millis < 1000; ++millis) {
        char text[32];
        // The fixed part is 3 May 2012, 14:22:11, and three digits of milliseconds complete the
        // 15.
        std::snprintf(text, sizeof text, "120503142211%03d", millis);
        auto date = parseDate(text, kIdPattern, TimeZone::Utc);
        ASSERT_TRUE(date.has_value()) << text;
        ASSERT_EQ(formatDate(*date, kIdPattern, TimeZone::Utc), text);
    }
}

TEST(DateFormatTest, ClockTimesTruncateToTheirMilliseconds)
{
    // Times as a clock gives them: the shot id keeps the millisecond the clock was in.
    for (int millis = 0; millis < 1000; ++millis) {
        // Each time lies 0.4 ms past the start of its millisecond. For millis 7 it is 11.0074 s
        // after noon and the id must end in 11007; for 999 it must stay in second 11.
        double seconds = kJune2012 + 11 + millis / 1000.0 + 0.0004;
        char expected[32];
        std::snprintf(expected, sizeof expected, "120601120011%03d", millis);
        ASSERT_EQ(formatDate(Date { seconds }, kIdPattern, TimeZone::Utc), expected);
    }
}

TEST(DateFormatTest, ParsesInUtc)
{
    // Fields missing from the pattern start at zero, so a date alone means midnight, 12 hours
    // before the noon constant. The two-digit year 12 is read as 2012.
    const struct {
        char const* text;
        char const* pattern;
        double seconds;
    } kCases[] = {
        { "2012-06-01 12:00:00.5000", kShotPattern, kJune2012 + 0.5 },
        { "120601120000250", kIdPattern, kJune2012 + 0.25 },
        { "2012:06:01 12:00:01", kExifPattern, kJune2012 + 1 },
        { "1970:01:01 00:00:00", kExifPattern, 0 },
        { "2012:06:01", "yyyy:MM:dd", kJune2012 - 12 * 3600 },
    };
    for (auto const& c : kCases) {
        auto date = parseDate(c.text, c.pattern, TimeZone::Utc);
        ASSERT_TRUE(date.has_value()) << c.text;
        // The fractions used here, .5 and .25, are exact in binary, so a comparison within a few
        // units in the last place is fair.
        EXPECT_DOUBLE_EQ(date->secondsSince1970, c.seconds) << c.text;
    }
}

TEST(DateFormatTest, FixedLocalZone)
{
    // The rule is written out in the POSIX form, so no zone database is needed: summer time runs
    // from the last Sunday of March to the last Sunday of October.
    FixedZone zone("CET-1CEST,M3.5.0,M10.5.0/3"); // UTC+1, summer UTC+2
    const struct {
        double seconds;
        char const* pattern;
        char const* text;
    } kCases[] = {
        { kJune2012 + 0.1234, kShotPattern, "2012-06-01 14:00:00.1234" }, // summer time
        { 1325419200.0 + 0.5, kShotPattern, "2012-01-01 13:00:00.5000" }, // winter time
        { 1336047731.123, kIdPattern, "120503142211123" },                // 3 May 2012, 14:22:11.123
        { kJune2012, kExifPattern, "2012:06:01 14:00:00" },
    };
    for (auto const& c : kCases) {
        // Without a zone argument, both calls use the local zone set above. Noon UTC on 1 June
        // prints as 14:00, and noon UTC on 1 January (1325419200) as 13:00.
        EXPECT_EQ(formatDate(Date { c.seconds }, c.pattern), c.text) << c.text;
        auto back = parseDate(c.text, c.pattern);
        ASSERT_TRUE(back.has_value()) << c.text;
        // The parsed value can differ from the literal in its last bits, so the seconds are
        // compared with a tolerance and the text below exactly.
        EXPECT_NEAR(back->secondsSince1970, c.seconds, 1e-6) << c.text;
        EXPECT_EQ(formatDate(*back, c.pattern), c.text) << c.text;
        // The same text read in UTC is the zone's offset away.
        EXPECT_NE(parseDate(c.text, c.pattern, TimeZone::Utc)->secondsSince1970, back->secondsSince1970);
    }
}

TEST(DateFormatTest, RefusesTextsThatDoNotMatch)
{
    // The whole text must be used up and each field must have its exact width in plain digits, so
    // a sign is refused even though a general number parser would take "-012". Each field has its
    // own range, and the day is then checked against the month and year: 30 passes as a day but
    // not in February.
    const struct {
        char const* text;
        char const* pattern;
    } kCases[] = {
        { "", kShotPattern },
        { "2012-06-01 12:00:00.123", kShotPattern },   // a fraction digit short
        { "2012-06-01 12:00:00.12345", kShotPattern }, // one too many
        { "2012-06-01 12:00:00", kShotPattern },
        { "2012-06-01T12:00:00.1234", kShotPattern }, // wrong separator
        { "2012-06-01 1a:00:00.1234", kShotPattern }, // letters
        { "2012-o6-01 12:00:00.1234", kShotPattern },
        { "2012-13-01 12:00:00.1234", kShotPattern }, // month 13
        { "2012-00-01 12:00:00.1234", kShotPattern }, // month 0
        { "2012-06-32 12:00:00.1234", kShotPattern }, // day 32
        { "2012-06-00 12:00:00.1234", kShotPattern }, // day 0
        { "2012-02-30 12:00:00.1234", kShotPattern }, // no such day
        { "2011-02-29 12:00:00.1234", kShotPattern }, // not a leap year
        { "2012-06-01 24:00:00.1234", kShotPattern }, // hour 24
        { "2012-06-01 12:60:00.1234", kShotPattern }, // minute 60
        { "2012-06-01 12:00:61.1234", kShotPattern }, // second 61
        { "-012-06-01 12:00:00.1234", kShotPattern },
        { "12060112000012", kIdPattern }, // 14 digits, not 15
        { "1206011200001234", kIdPattern },
        { "12060112000012x", kIdPattern },
        { "2012:06:01 12:00:00 ", kExifPattern }, // trailing blank
        { " 2012:06:01 12:00:00", kExifPattern },
    };
    for (auto const& c : kCases)
        EXPECT_FALSE(parseDate(c.text, c.pattern, TimeZone::Utc).has_value()) << c.text;
    // The counterpart of the 2011 case: without it, a parser that refused every 29 February would
    // pass this test.
    EXPECT_TRUE(parseDate("2012-02-29 12:00:00.1234", kShotPattern, TimeZone::Utc).has_value()); // a leap day
}

} // namespace
