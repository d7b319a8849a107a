// Value kinds, lenient reads, dictionary and array helpers, and the old-style description text.
#include "platform/foundation/Value.h"

#include <cstdint>
#include <limits>
#include <string>

#include <gtest/gtest.h>

using foundation::Date;
using foundation::Value;
using Kind = foundation::Value::Kind;

namespace {

// Checks how a Value converts, compares, stores and prints its contents. Most tests walk a table,
// build one Value per row and compare a single read or its text. The container tests instead grow
// one Value step by step, so their later expectations depend on the earlier calls. The tests share
// no state, and replaceAll serves only the last one, which reduces printed text to a single line.
TEST(ValueTest, LenientReads)
{
    EXPECT_TRUE(Value(2).boolValue());
    EXPECT_TRUE(Value(0.5).boolValue());
    EXPECT_FALSE(Value().boolValue());
    // Integer reads cut towards zero, so -3.9 gives -3, where rounding down would give -4.
    EXPECT_EQ(Value(3.9).intValue(), 3);
    EXPECT_EQ(Value(-3.9).intValue(), -3);
    EXPECT_EQ(Value("18.5").doubleValue(), 18.5);
    EXPECT_EQ(Value(true).intValue(), 1);
    EXPECT_EQ(Value(4.0).stringValue(), "4");
}

TEST(ValueTest, EachConstructorGivesItsKind)
{
    // The argument's C++ type picks the kind, not its value: 4.0 is Real although it is whole, and
    // an unsigned char is an Integer rather than text.
    const struct {
        Value value;
        Kind kind;
    } kCases[] = {
        { Value(), Kind::Null },
        { Value(nullptr), Kind::Null },
        { Value(false), Kind::Bool },
        { Value(0), Kind::Integer },
        { Value(std::int64_t { 1 } << 40), Kind::Integer },
        { Value(static_cast<unsigned char>(7)), Kind::Integer },
        { Value(4.0), Kind::Real },
        { Value(0.5f), Kind::Real },
        { Value("text"), Kind::String },
        { Value(std::string_view("view")), Kind::String },
        { Value(Value::Data { 1, 2 }), Kind::Data },
        { Value(Date { 10 }), Kind::Date },
        { Value::array(), Kind::Array },
        { Value::dictionary(), Kind::Dictionary },
    };
    for (auto const& c : kCases)
        EXPECT_EQ(c.value.kind(), c.kind) << c.value.description();
}

TEST(ValueTest, KindsStayDistinctInComparison)
{
    // Kind counts before value. Value(1) and Value(1.0) both read as 1 yet are unequal, while a
    // float and a double are both Real and compare by number.
    EXPECT_NE(Value(1), Value(1.0));
    EXPECT_NE(Value(1), Value(true));
    EXPECT_NE(Value(true), Value(1.0));
    EXPECT_NE(Value("1"), Value(1));
    EXPECT_NE(Value(), Value(""));
    EXPECT_EQ(Value(4.0), Value(4.0f));
}

TEST(ValueTest, LenientReadTable)
{
    // Every row goes through all four reads. A string gives its leading number after any blanks,
    // so "12abc" reads as 12 and " 3.5" as 3 or 3.5. Words such as "YES" are true but still read
    // as 0. Data and arrays read as false, zero and empty text.
    const struct {
        Value value;
        bool b;
        std::int64_t i;
        double d;
        std::string s;
    } kCases[] = {
        { Value(), false, 0, 0, "" },
        { Value(true), true, 1, 1, "1" },
        { Value(false), false, 0, 0, "0" },
        { Value(7), true, 7, 7, "7" },
        { Value(-2), true, -2, -2, "-2" },
        { Value(0.25), true, 0, 0.25, "0.25" },
        { Value(-0.75), true, 0, -0.75, "-0.75" },
        { Value(2.9999), true, 2, 2.9999, "2.9999" },
        { Value(-2.9999), true, -2, -2.9999, "-2.9999" },
        { Value(18.0), true, 18, 18, "18" },
        { Value(0.1), true, 0, 0.1, "0.1" },
        { Value("YES"), true, 0, 0, "YES" },
        { Value("yes"), true, 0, 0, "yes" },
        { Value("true"), true, 0, 0, "true" },
        { Value("  yes"), true, 0, 0, "  yes" }, // leading blanks are skipped
        { Value("NO"), false, 0, 0, "NO" },
        { Value("0"), false, 0, 0, "0" },
        { Value("12"), true, 12, 12, "12" },
        { Value("12abc"), true, 12, 12, "12abc" },
        { Value(" 3.5"), true, 3, 3.5, " 3.5" },
        { Value("-7.9"), true, -7, -7.9, "-7.9" },
        { Value(""), false, 0, 0, "" },
        { Value("abc"), false, 0, 0, "abc" },
        { Value(Value::Data { 1 }), false, 0, 0, "" },
        { Value::array(), false, 0, 0, "" },
    };
    for (auto const& c : kCases) {
        auto what = c.value.description();
        EXPECT_EQ(c.value.boolValue(), c.b) << what;
        EXPECT_EQ(c.value.int64Value(), c.i) << what;
        EXPECT_EQ(c.value.doubleValue(), c.d) << what;
        EXPECT_EQ(c.value.stringValue(), c.s) << what;
    }
}

TEST(ValueTest, IntegerReadsClampInsteadOfOverflowing)
{
    // 1e30 lies far beyond the 64-bit limit of about 9.2e18, and casting such a double straight to
    // an integer is undefined in C++, so the range has to be settled before the cast.
    EXPECT_EQ(Value(1e30).int64Value(), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(Value(-1e30).int64Value(), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(Value(std::numeric_limits<double>::quiet_NaN()).int64Value(), 0);
    // 2^40 fits in 64 bits but not in an int, so the narrower read needs its own clamp; keeping
    // just the low 32 bits would give 0.
    EXPECT_EQ(Value(std::int64_t { 1 } << 40).intValue(), std::numeric_limits<int>::max());
    EXPECT_EQ(Value(-(std::int64_t { 1 } << 40)).intValue(), std::numeric_limits<int>::min());
    EXPECT_EQ(Value(Date { 12.5 }).doubleValue(), 12.5);
}

TEST(ValueTest, DictionaryAndArrayHelpers)
{
    // A null Value turns into a dictionary on its first set, and the index operator adds the
    // missing key "a".
    Value dict;
    dict.set("b", 2);
    dict["a"] = "one";
    EXPECT_TRUE(dict.isDictionary());
    EXPECT_EQ(dict.size(), 2u);
    // ASSERT stops the test here, because the next line dereferences the pointer.
    ASSERT_NE(dict.get("a"), nullptr);
    EXPECT_EQ(*dict.get("a"), Value("one"));
    EXPECT_EQ(dict.get("missing"), nullptr);
    EXPECT_EQ(dict.getOr("missing", 5), Value(5));
    EXPECT_TRUE(dict.contains("b"));
    dict.remove("b");
    dict.remove("never there");
    EXPECT_FALSE(dict.contains("b"));
    // Looking up a key in something other than a dictionary gives a null pointer, the same answer
    // as for a missing key.
    EXPECT_EQ(Value(3).get("a"), nullptr);

    Value array;
    array.append(1);
    array.append("two");
    EXPECT_TRUE(array.isArray());
    EXPECT_EQ(array.size(), 2u);
    EXPECT_EQ(array.at(1), Value("two"));
    // Index 2 is one past the end; the read yields a null Value instead of failing, and so does
    // indexing a number.
    EXPECT_TRUE(array.at(2).isNull());
    EXPECT_TRUE(Value(3).at(0).isNull());
    EXPECT_EQ(Value("abc").size(), 3u);
    // Parentheses matter: Data(5) is five bytes, while Data { 5 } would be one byte holding 5.
    EXPECT_EQ(Value(Value::Data(5)).size(), 5u);
}

TEST(ValueTest, ShortestDecimal)
{
    // Whole numbers lose their ".0", and other values get just enough digits to read back as the
    // same double: 0.1 needs one, a third needs sixteen.
    const struct {
        double value;
        char const* text;
    } kCases[] = {
        { 4.0, "4" },
        { 0.1, "0.1" },
        { -2.5, "-2.5" },
        { 18, "18" },
        { 1e21, "1e+21" },
        { 0.8, "0.8" },
        { 1.0 / 3, "0.3333333333333333" },
    };
    for (auto const& c : kCases)
        EXPECT_EQ(foundation::shortestDecimal(c.value), c.text) << c.text;
}

TEST(ValueTest, DescriptionOfScalars)
{
    // Data prints as hex with a space after every fourth byte, so the fifth byte, 10, stands
    // apart. The date prints in UTC in whole seconds, dropping the .25.
    const struct {
        Value value;
        char const* text;
    } kCases[] = {
        { Value(), "<null>" },
        { Value(true), "1" },
        { Value(false), "0" },
        { Value(42), "42" },
        { Value(2.5), "2.5" },
        { Value(4.0), "4" },
        { Value("two words"), "two words" }, // a string on its own is never quoted
        { Value(""), "" },
        { Value(Value::Data { 0x01, 0xab, 0x00, 0xff, 0x10 }), "<01ab00ff 10>" },
        { Value(Value::Data {}), "<>" },
        { Value(Date { 1338552000.25 }), "2012-06-01 12:00:00 +0000" },
    };
    for (auto const& c : kCases)
        EXPECT_EQ(c.value.description(), c.text);
}

TEST(ValueTest, DescriptionOfContainersUsesTheOldStyleText)
{
    // Inside a container a string stays bare if it holds just letters, digits and marks such as _
    // - . / : $. A space, a quote or a newline forces quotes and escapes, and so does being empty,
    // since the element would otherwise vanish.
    Value array;
    array.append(100);
    array.append(2.5);
    array.append("plain_text-1.0/a:b$");
    array.append("needs quotes");
    array.append("");
    array.append("say \"hi\"\n");
    array.append(true);
    EXPECT_EQ(array.description(),
        "(\n"
        "    100,\n"
        "    2.5,\n"
        "    plain_text-1.0/a:b$,\n"
        "    \"needs quotes\",\n"
        "    \"\",\n"
        "    \"say \\\"hi\\\"\\n\",\n"
        "    1\n"
        ")");

    // Keys print in byte order, not insertion order: "Nested" was set last but comes before "key
    // with space", as capitals sort before small letters. Each entry ends in a semicolon, whereas
    // array elements are merely separated by commas.
    Value dict;
    dict.set("ISOSpeedRatings", Value(Value::Array { Value(100) }));
    dict.set("Model", "Camera 2");
    dict.set("key with space", 1);
    dict.set("Nested", Value(Value::Dictionary { { "x", Value(1.5) } }));
    EXPECT_EQ(dict.description(),
        "{\n"
        "    ISOSpeedRatings = (\n"
        "        100\n"
        "    );\n"
        "    Model = \"Camera 2\";\n"
        "    Nested = {\n"
        "        x = 1.5;\n"
        "    };\n"
        "    \"key with space\" = 1;\n"
        "}");
    EXPECT_EQ(Value::array().description(), "(\n)");
    EXPECT_EQ(Value::dictionary().description(), "{\n}");
}

// One sweep of replacing every occurrence, left to right.
std::string replaceAll(std::string text, std::string_view from, std::string_view to)
{
    // Stepping past the inserted text keeps it from being searched again, so one sweep turns four
    // spaces into two, not one. The search text must not be empty, as an empty match is found at
    // every position and the loop would not end.
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

TEST(ValueTest, DescriptionFlattensAsTheDetailedInfoPageExpects)
{
    // The info page joins lines, squeezes spaces in six passes and drops the brackets.
    const struct {
        Value value;
        char const* flat;
    } kCases[] = {
        { Value(Value::Array { Value(1), Value(2), Value(3) }), "1,2,3" },
        { Value(Value::Array { Value(100) }), "100" },
        { Value(Value::Array { Value(0.5), Value("a b") }), "0.5,\"a b\"" },
        { Value("Camera 2"), "Camera 2" },
        { Value(72), "72" },
    };
    for (auto const& c : kCases) {
        // Each newline joins the four-space indent after it, leaving runs of five spaces.
        std::string text = replaceAll(c.value.description(), "\n", " ");
        // A sweep halves a run, rounding up: 5, 3, 2, 1. Six sweeps can flatten up to 64 spaces.
        for (int pass = 0; pass < 6; ++pass)
            text = replaceAll(text, "  ", " ");
        // These patterns hold a single space, so they strip the brackets cleanly only after the
        // squeezing: "( 1, 2, 3 )" becomes "1, 2, 3".
        text = replaceAll(replaceAll(text, "( ", ""), " )", "");
        text = replaceAll(text, ", ", ",");
        EXPECT_EQ(text, c.flat);
    }
}

} // namespace
