// The stored date texts written and read by the hour: byte for byte the texts formatDate gives,
// and the very dates parseDate reads, in zones with offset changes of a whole hour, of half an
// hour and with quarter-hour offsets.
#include "core/persistence/DateText.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/persistence/Statement.h"
#include "platform/foundation/DateFormat.h"
#include "platform/foundation/Files.h"
#include "tests/support/TestSupport.h"

namespace core::persistence {
namespace {

// Instants around `centre`: every 7 minutes and 13.1234 seconds for two days either side, then
// fractions that read back just below or above a digit.
std::vector<double> instantsAround(double centre)
{
    std::vector<double> instants;
    for (double t = centre - 2 * 86400; t < centre + 2 * 86400; t += 433.1234)
        instants.push_back(t);
    for (double fraction : { 0.0, 0.1, 0.1234, 0.25, 0.5, 0.9999, 0.99995, 0.00005, 0.0001 }) {
        instants.push_back(std::floor(centre) + fraction);
        instants.push_back(std::floor(centre) - 1 + fraction);
        instants.push_back(std::floor(centre) + 3599 + fraction);
    }
    return instants;
}

struct ZoneCase {
    char const* zone;
    double centre; // an offset change, or any instant
};
constexpr ZoneCase kZoneCases[] = {
    { "UTC", 1.3e9 }, { "Europe/Berlin", 1616893200 }, // 2021-03-28 02:00 skipped
    { "Europe/Berlin", 1635642000 },                   // 2021-10-31 03:00 twice
    { "Australia/Lord_Howe", 1317483000 },             // half-hour change
    { "Asia/Kathmandu", 1.5e9 },                       // +05:45
    { "America/St_Johns", 1615699800 },                // -03:30, then -02:30
    { "Europe/Berlin", 0 },                            // the first second of 1970 in UTC
    { "UTC", 253402300800.0 - 86400 - 7200 },          // the last plain hours before the year 10000
};

TEST(DateTextTest, WritesTheTextsOfFormatDate)
{
    for (auto const& c : kZoneCases) {
        if (std::string(c.zone) != "UTC" && !foundation::fileExists(std::string("/usr/share/zoneinfo/") + c.zone))
            GTEST_SKIP() << "no time zone data";
        SCOPED_TRACE(c.zone);
        testing_support::LocalTimeZone zone(c.zone);
        DateTextWriter writer;
        std::string text;
        for (double instant : instantsAround(c.centre)) {
            writer.write(foundation::Date { instant }, text);
            ASSERT_EQ(text, foundation::formatDate(foundation::Date { instant }, kDatePattern)) << std::fixed << instant;
        }
    }
}

std::optional<std::uint64_t> bitsOf(std::optional<foundation::Date> date)
{
    if (!date)
        return std::nullopt;
    std::uint64_t bits = 0;
    std::memcpy(&bits, &date->secondsSince1970, sizeof bits);
    return bits;
}

TEST(DateTextTest, ReadsTheDatesOfParseDate)
{
    for (auto const& c : kZoneCases) {
        if (std::string(c.zone) != "UTC" && !foundation::fileExists(std::string("/usr/share/zoneinfo/") + c.zone))
            GTEST_SKIP() << "no time zone data";
        SCOPED_TRACE(c.zone);
        testing_support::LocalTimeZone zone(c.zone);
        DateTextReader reader;
        for (double instant : instantsAround(c.centre)) {
            auto text = foundation::formatDate(foundation::Date { instant }, kDatePattern);
            ASSERT_EQ(bitsOf(reader.read(text)), bitsOf(foundation::parseDate(text, kDatePattern))) << text;
        }
        // Wall-clock texts of every quarter hour around the change, also ones the zone skips
        // or has twice, read in order and then backwards.
        std::vector<std::string> texts;
        for (double t = c.centre - 86400; t < c.centre + 86400; t += 900) {
            auto text = foundation::formatDate(foundation::Date { t }, kDatePattern);
            for (char const* tail : { ":00:00.0000", ":15:59.9999", ":30:30.5000", ":45:01.0001", ":59:59.0000" })
                texts.push_back(text.substr(0, 13) + tail);
        }
        for (int pass = 0; pass < 2; ++pass) {
            for (auto const& text : texts)
                ASSERT_EQ(bitsOf(reader.read(text)), bitsOf(foundation::parseDate(text, kDatePattern))) << text;
            std::reverse(texts.begin(), texts.end());
        }
    }
}

// Texts off the plain form: each read as parseDate reads it, or refused as it refuses it.
TEST(DateTextTest, ReadsOtherTextsAsParseDate)
{
    testing_support::LocalTimeZone zone("Europe/Berlin");
    DateTextReader reader;
    for (char const* text :
        { "2011-05-03 10:00:00.0000", "2011-05-03 10:60:00.0000", "2011-05-03 10:00:60.0000", "2011-05-03 10:59:59.9999",
            "2011-05-03 24:00:00.0000", "2011-05-03 1a:00:00.0000", "2011-13-03 10:00:00.0000", "2011-02-30 10:00:00.0000",
            "2011-05-03 10:00:00.000", "2011-05-03 10:00:00.00000", "2011-05-03 10:00:00", "2011-05-03T10:00:00.0000",
            "2011-05-03 10:0x:00.0000", "2011-05-03 10:00:00.00x0", " 2011-05-03 10:00:00.000", "1969-12-31 23:59:59.5000",
            "9999-12-31 23:00:00.0000", "0000-01-01 00:00:00.0000", "", "garbage", "2011-05-03 10:00:00.0000" }) {
        ASSERT_EQ(bitsOf(reader.read(text)), bitsOf(foundation::parseDate(text, kDatePattern))) << '"' << text << '"';
    }
}

// Dates the hours do not cover are written whole: before 1970 and past the year 9999.
TEST(DateTextTest, WritesOtherDatesWhole)
{
    testing_support::LocalTimeZone zone("UTC");
    DateTextWriter writer;
    std::string text;
    for (double instant : { -0.25, -86400.5, -1e10, 253402300800.0, 1e12, 1.3e9, -1.5, 1.3e9 + 0.5 }) {
        writer.write(foundation::Date { instant }, text);
        EXPECT_EQ(text, foundation::formatDate(foundation::Date { instant }, kDatePattern)) << std::fixed << instant;
    }
}

} // namespace
} // namespace core::persistence
