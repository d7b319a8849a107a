// A short seeded fuzz of the property-list reader: small lists of every kind, mutated a few
// thousand times. Nothing may crash (the sanitizer build runs this too), and whatever reads
// must write a list that reads back to the same text.
#include "platform/foundation/PropertyList.h"

#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/foundation/Log.h"

using foundation::Value;

namespace {

std::vector<std::string> seeds()
{
    Value settings = Value::Dictionary {
        { "quality", Value(3) },
        { "zoom", Value(1.5) },
        { "sounds", Value(true) },
        { "currentFolderName", Value("Caf\xc3\xa9 & <friends>") },
        { "lastShot", Value(foundation::Date { 1338552000.125 }) },
        { "blob", Value(Value::Data { 0, 1, 2, 250, 255 }) },
        { "folders", Value(Value::Array { Value("a"), Value(Value::Array {}), Value(Value::Dictionary {}) }) },
    };
    return {
        foundation::writePropertyList(settings),
        foundation::writePropertyList(Value(Value::Array { Value(-7), Value(0.1), Value(false), Value("x\r\ny") })),
        "<plist version=\"1.0\"><dict><key>a</key><string>b<![CDATA[c]]>&amp;&#233;</string></dict></plist>",
        "<?xml version=\"1.0\"?><plist><date>2012-02-29T23:59:59.5Z</date></plist>",
        "<plist><real>1e308</real></plist>",
        "<plist><data>aGkh\n</data></plist>",
    };
}

// Pieces that steer mutations towards the reader's edges.
constexpr char const* kTokens[] = { "<dict>", "</dict>", "<array>", "</array>", "<key>", "</key>", "<string>", "</string>",
    "<integer>", "</integer>", "<real>", "</real>", "<date>", "</date>", "<data>", "</data>", "<true/>", "<false/>", "&amp;",
    "&#13;", "&#0;", "&#xFFFE;", "&x;", "<![CDATA[", "]]>", "<!--", "-->", "1e999", "-0", "9223372036854775808", "nan", "inf",
    "2011-02-31T00:00:00Z", "\xc3", "\xff", "\0", "\r", "<!DOCTYPE plist [<!ENTITY x \"yy\">]>" };

std::string mutate(std::string text, std::mt19937& random)
{
    auto pick = [&](std::size_t n) { return n ? std::uniform_int_distribution<std::size_t>(0, n - 1)(random) : 0; };
    int steps = pick(4) == 0 ? 2 + static_cast<int>(pick(3)) : 1;
    for (int step = 0; step < steps; ++step) {
        std::size_t at = pick(text.size() + 1);
        switch (pick(7)) {
        case 0: // flip a bit
            if (!text.empty())
                text[pick(text.size())] ^= static_cast<char>(1u << pick(8));
            break;
        case 1: // a random byte
            text.insert(at, 1, static_cast<char>(pick(256)));
            break;
        case 2: { // cut a run
            std::size_t length = pick(16) + 1;
            text.erase(at, length);
            break;
        }
        case 3: { // repeat a run
            std::size_t length = std::min<std::size_t>(pick(32) + 1, text.size() - std::min(at, text.size()));
            text.insert(at, text.substr(at, length));
            break;
        }
        case 4: { // a token
            std::string token = kTokens[pick(std::size(kTokens))];
            if (token.empty())
                token.assign(1, '\0');
            text.insert(at, token);
            break;
        }
        case 5: // truncate
            text.resize(at);
            break;
        default: { // swap the text of one element for a token
            auto open = text.find('>', at);
            auto close = open == std::string::npos ? open : text.find('<', open);
            if (close != std::string::npos)
                text.replace(open + 1, close - open - 1, kTokens[pick(std::size(kTokens))]);
        }
        }
    }
    return text;
}

TEST(PropertyListFuzzTest, MutatedListsFailCleanlyOrRoundTrip)
{
    constexpr int kMutations = 5000;
    // A bound on the run, not a measure of speed: a slow machine checks fewer mutations.
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    foundation::LogCapture quiet; // replacements are logged; keep them out of the output
    std::mt19937 random(20120601);
    auto const inputs = seeds();
    int read = 0, refused = 0;
    for (int i = 0; i < kMutations && std::chrono::steady_clock::now() < deadline; ++i) {
        auto const& seed = inputs[static_cast<std::size_t>(i) % inputs.size()];
        auto text = mutate(seed, random);
        auto value = foundation::readPropertyList(text);
        if (!value.has_value()) {
            ++refused;
            EXPECT_FALSE(value.error().message.empty()) << "mutation " << i;
            continue;
        }
        ++read;
        auto written = foundation::writePropertyList(value.value());
        auto again = foundation::readPropertyList(written);
        ASSERT_TRUE(again.has_value()) << "mutation " << i << " read, but what it wrote did not: " << again.error().message
                                       << "\n"
                                       << written;
        EXPECT_EQ(foundation::writePropertyList(again.value()), written) << "mutation " << i;
    }
    // The mutations reach both sides.
    EXPECT_GT(read, 200) << refused << " refused";
    EXPECT_GT(refused, 1000) << read << " read";
}

} // namespace
