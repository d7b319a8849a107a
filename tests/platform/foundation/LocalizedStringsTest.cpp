// Localized strings: the table format, the lookup rules, the formatter over Values, and table
// formats whose specifiers differ from the built-in ones falling back to the built-in format.
#include "platform/foundation/LocalizedStrings.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

using foundation::LocalizedStrings;
using foundation::Value;

namespace {

// Takes strings tables from raw text to finished, formatted text. Parsing yields either a table or
// an error with a message, and a lookup that finds no entry falls back to the default text, or to
// the key itself when the default is empty. Formatting reads each argument the way its specifier
// asks, and a signature reduces a format to the kinds of its arguments. The last test joins these
// steps: a format from the shared table is used when its signature agrees with the built-in one,
// otherwise the built-in format is used.
TEST(LocalizedStringsTest, ParsesATable)
{
    // The compiler undoes one level of escapes, so the parser still sees a backslash before each
    // inner quote, n and t, and must turn those pairs into single characters. The entries also
    // vary the layout: no blanks around the equals sign, a blank before the semicolon, a CRLF line
    // end, and a last entry with no line end at all.
    auto table = LocalizedStrings::parse("/* Buttons\n   of the camera screen */\n"
                                         "\"Cancel\" = \"Annuler\";\n"
                                         "// a line comment\n"
                                         "  \"key with \\\"quotes\\\"\"=\"line\\nbreak\\ttab \\\\ slash\" ;\r\n"
                                         "\"Empty\" = \"\";\n"
                                         "\"Undo\" = \"Annuler %d\";");
    ASSERT_TRUE(table.has_value()) << table.error().message;
    EXPECT_EQ(table->lookup("Cancel"), "Annuler");
    EXPECT_EQ(table->lookup("key with \"quotes\""), "line\nbreak\ttab \\ slash");
    // An entry with empty text counts as found, so the default must not replace it.
    EXPECT_EQ(table->lookup("Empty", "default"), "");
    EXPECT_EQ(table->lookup("Undo"), "Annuler %d");
    // A table without entries is valid, whether the text is empty or holds just blanks and a
    // comment.
    EXPECT_TRUE(LocalizedStrings::parse("").has_value());
    EXPECT_TRUE(LocalizedStrings::parse("  /* only a comment */ \n").has_value());
}

TEST(LocalizedStringsTest, RefusesMalformedTables)
{
    for (char const* text : {
             "\"a\" = \"b\"",       // no semicolon
             "a = \"b\";",          // unquoted key
             "\"a\" \"b\";",        // no equals sign
             "\"a\" = b;",          // unquoted text
             "\"a\" = \"b;",        // text never closed
             "\"a = \"b\";",        // key never closed
             "\"a\" = \"b\";;",     // a stray semicolon
             "\"a\" = \"b\"; junk", // trailing junk
         }) {
        auto table = LocalizedStrings::parse(text);
        EXPECT_FALSE(table.has_value()) << text;
        // The error may be read only when there is no table, so a text that wrongly parses is
        // reported above and skipped here.
        if (!table.has_value()) {
            EXPECT_FALSE(table.error().message.empty());
        }
    }
}

TEST(LocalizedStringsTest, LookupRules)
{
    auto table = LocalizedStrings::parse("\"Cancel\" = \"Annuler\"; \"Info not available\" = \"Pas d'info\";").value();
    // An empty default means that no default was given, which is why the fifth case gets its key
    // back and the fourth gets the default.
    const struct {
        char const* key;
        char const* defaultText;
        char const* text;
    } kCases[] = {
        { "Cancel", "", "Annuler" },                             // found
        { "Cancel", "Cancel please", "Annuler" },                // found wins over the default
        { "Info not available", "", "Pas d'info" },              // by the English text itself
        { "missing_key", "English default", "English default" }, // missing, with a default
        { "Missing English text", "", "Missing English text" },  // missing, empty default: the key
        { "cancel", "", "cancel" },                              // keys are exact
    };
    for (auto const& c : kCases)
        EXPECT_EQ(table.lookup(c.key, c.defaultText), c.text) << c.key;
}

TEST(LocalizedStringsTest, FormatString)
{
    // A width is a minimum: 5 under %02d gives 05, while 123 keeps all its digits. The conversion
    // follows the specifier and not the kind of the value, so 3.9 under %d is cut to 3 and 2 under
    // %.1f gains a fraction. Surplus arguments are ignored.
    const struct {
        char const* format;
        std::vector<Value> arguments;
        char const* text;
    } kCases[] = {
        { "%@ %d", { Value("Photos"), Value(3) }, "Photos 3" },
        { "%@ (%d)", { Value("Album"), Value(12) }, "Album (12)" },
        { "%d:%02d", { Value(1), Value(5) }, "1:05" },
        { "%d:%02d", { Value(10), Value(59) }, "10:59" },
        { "%02d:%02d:%02d", { Value(1), Value(2), Value(3) }, "01:02:03" },
        { "%02d:%02d:%02d", { Value(123), Value(0), Value(0) }, "123:00:00" },
        { "%d%%", { Value(50) }, "50%" },
        { "x%.1f", { Value(1.5) }, "x1.5" },
        { "x%.1f", { Value(2) }, "x2.0" },
        { "%.1f %@", { Value(3.14159), Value("MB") }, "3.1 MB" },
        { "%lld Bytes", { Value(123456789012LL) }, "123456789012 Bytes" },
        { "Selected: %d", { Value(4) }, "Selected: 4" },
        { "Photo%d.jpg", { Value(2) }, "Photo2.jpg" },
        { "%@%@", { Value("/home/tmp/"), Value("output.mov") }, "/home/tmp/output.mov" },
        // Arguments are read leniently by the specifier's kind.
        { "%d", { Value(3.9) }, "3" },
        { "%d", { Value("12") }, "12" },
        { "%d", { Value(true) }, "1" },
        { "%.1f", { Value(2) }, "2.0" },
        { "%@", { Value(4.0) }, "4" },
        { "%@ %@", { Value(true), Value(7) }, "1 7" },
        { "%d", {}, "0" }, // a missing argument reads as nil
        { "%d", { Value(1), Value(2) }, "1" },
        { "%5d|%-5d|", { Value(42), Value(42) }, "   42|42   |" },
        { "%5@|%-4@|", { Value("ab"), Value("c") }, "   ab|c   |" },
        { "%x %X %c %s %i %u", { Value(255), Value(255), Value(65), Value("text"), Value(-1), Value(7) }, "ff FF A text -1 7" },
        { "%e", { Value(1500.0) }, "1.500000e+03" },
        { "100%", {}, "100%" },
        { "%n %q", { Value(1) }, "%n %q" }, // not specifiers: printed as they stand
        { "no specifiers", { Value(1) }, "no specifiers" },
    };
    for (auto const& c : kCases)
        EXPECT_EQ(foundation::formatString(c.format, c.arguments), c.text) << c.format;
}

TEST(LocalizedStringsTest, HugeWidthsAreCutNotOverflowed)
{
    // The exact limit is left open: any text that is not empty and has at most 999999 characters
    // passes.
    auto text = foundation::formatString("%999999d", { Value(1) });
    EXPECT_LE(text.size(), 999999u);
    EXPECT_FALSE(text.empty());
}

TEST(LocalizedStringsTest, FormatSignature)
{
    // A signature has one character per argument: @ for %@ and %s, d for the integer kinds and %c,
    // f for reals. Width, precision and length do not show, and %% adds nothing because it takes
    // no argument. A numbered argument or a lone percent sign at the end gives a question mark.
    const struct {
        char const* format;
        char const* signature;
    } kCases[] = {
        { "%@ %d", "@d" },
        { "%d%%", "d" },
        { "%.1f %@", "f@" },
        { "%lld Bytes", "d" },
        { "%02d:%02d", "dd" },
        { "x%.1f", "f" },
        { "%s %i %u %c", "@ddd" },
        { "plain", "" },
        { "%1$@", "?" },
        { "50%", "?" },
    };
    for (auto const& c : kCases)
        EXPECT_EQ(foundation::formatSignature(c.format), c.signature) << c.format;
}

TEST(LocalizedStringsTest, TableFormatFallsBackToTheBuiltInOneWhenSpecifiersDiffer)
{
    // This is the table that localizedFormat and localizedString read, so entries set here reach
    // both functions.
    auto& shared = LocalizedStrings::shared();
    shared.setForTesting("test.undo.same", "Annuler (%d)");
    shared.setForTesting("test.undo.kind", "Undo %@");
    shared.setForTesting("test.undo.count", "Undo %d of %d");
    shared.setForTesting("test.undo.none", "Undo");
    shared.setForTesting("test.undo.hostile", "%s%s%s%s%n");
    const struct {
        char const* key;
        char const* text;
    } kCases[] = {
        { "test.undo.same", "Annuler (3)" },
        { "test.undo.kind", "Undo 3" },
        { "test.undo.count", "Undo 3" },
        { "test.undo.none", "Undo 3" },
        { "test.undo.hostile", "Undo 3" },
        { "test.undo.missing", "Undo 3" },
    };
    // The built-in format has the signature d. The table formats with @, with dd and with no
    // specifier at all differ from it, so they give way to Undo 3, as does a key that is absent.
    for (auto const& c : kCases)
        EXPECT_EQ(foundation::localizedFormat(c.key, "Undo %d", { Value(3) }), c.text) << c.key;
    // Without arguments the table text comes back as it stands, specifiers included.
    EXPECT_EQ(foundation::localizedString("test.undo.same"), "Annuler (%d)");
    EXPECT_EQ(foundation::localizedString("test.absent", "Absent"), "Absent");
}

} // namespace
