// The mail base64 encoder: GLib's plain base64 once line ends are removed, 76-column lines of 57
// input bytes, CRLF after every line, the last one included, and nothing for no bytes.
#include "platform/mail/Base64.h"

#include <string>
#include <vector>

#include <glib.h>
#include <gtest/gtest.h>

namespace {

// Repeatable bytes without a random source: the count seeds the sequence, so each size has its own
// content and a failure comes back the same. The unsigned product wraps by definition, and bits 16
// to 23 are taken because the low bits of such a sequence repeat after a few steps. A count of 0
// gives an empty vector.
std::vector<std::uint8_t> someBytes(std::size_t count)
{
    std::vector<std::uint8_t> out(count);
    unsigned x = 7u + unsigned(count);
    for (auto& b : out) {
        x = x * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(x >> 16);
    }
    return out;
}

// Asks for the size first, then encodes into a buffer eight bytes longer, so every caller also
// checks the promised size and the end of the writing. Three input bytes promise 6, four
// characters and CRLF, in a buffer of 14.
std::string encoded(std::vector<std::uint8_t> const& bytes)
{
    std::size_t const size = mail::base64MimeEncodedSize(bytes.size());
    std::string out(size + 8, '#'); // the bytes past the size must stay untouched
    std::size_t const written = mail::base64MimeEncode(bytes.data(), bytes.size(), out.data());
    EXPECT_EQ(written, size);
    EXPECT_EQ(out.substr(size), std::string(8, '#'));
    out.resize(written);
    return out;
}

std::string plainBase64(std::vector<std::uint8_t> const& bytes)
{
    gchar* text = g_base64_encode(bytes.data(), bytes.size());
    std::string out(text);
    // GLib allocates the text and the caller must release it with g_free, after the copy.
    g_free(text);
    return out;
}

TEST(Base64Test, LinesOf76ColumnsEndedByCrlfAndTheSameAlphabetAsGLib)
{
    // 57 bytes make 19 groups of three, so 76 characters; the sizes sit on both sides of that
    // edge, at one line, two lines and forty.
    for (std::size_t size : { 0u, 1u, 2u, 3u, 4u, 56u, 57u, 58u, 114u, 115u, 57u * 40, 57u * 40 + 1, 100000u }) {
        SCOPED_TRACE(size);
        auto const bytes = someBytes(size);
        std::string const text = encoded(bytes);
        std::string joined;
        std::size_t lines = 0;
        std::size_t at = 0;
        while (at < text.size()) {
            std::size_t const end = text.find("\r\n", at);
            ASSERT_NE(end, std::string::npos) << "the last line has no CRLF";
            std::string const line = text.substr(at, end - at);
            EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos);
            bool const last = end + 2 == text.size();
            if (last)
                EXPECT_LE(line.size(), 76u);
            else
                EXPECT_EQ(line.size(), 76u);
            EXPECT_EQ(line.size() % 4, 0u);
            joined += line;
            ++lines;
            at = end + 2;
        }
        // Rounds up: 0 bytes give 0 lines, 57 give 113 / 57 = 1 and 58 give 114 / 57 = 2.
        EXPECT_EQ(lines, (size + 56) / 57);
        EXPECT_EQ(joined, plainBase64(bytes));
    }
}

TEST(Base64Test, PaddingOfTheShortEnds)
{
    struct Case {
        std::vector<std::uint8_t> bytes;
        char const* text;
    };
    // One byte left over ends in two equals signs, two in one and three in none. 0xff 0xfe splits
    // into 63, 63 and 56, which are '/', '/' and '4'; the last row reaches '+' as well.
    Case const cases[] = {
        { {}, "" },
        { { 0x00 }, "AA==\r\n" },
        { { 0xff, 0xfe }, "//4=\r\n" },
        { { 'M', 'a', 'n' }, "TWFu\r\n" },
        { { 0xfb, 0xff, 0xbf, 0x00 }, "+/+/AA==\r\n" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(encoded(c.bytes), c.text);
}

} // namespace
