// The routing of incoming URLs.
#include "app/UrlRouting.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace app {

namespace {

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    // The size check comes first because std::equal takes no end for b and would read past a
    // shorter one. The casts keep bytes above 0x7f from reaching std::tolower as negative values,
    // which is undefined.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
        return std::tolower((unsigned char)x) == std::tolower((unsigned char)y);
    });
}

// Gives 0 to 15, or -1 for a character that is no hex digit; percentDecode tests for the negative.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

struct QueryItem {
    std::string name;
    std::string value;
};

// The items of a query, each decoded; none when one of them does not decode.
std::optional<std::vector<QueryItem>> queryItems(std::string_view query)
{
    std::vector<QueryItem> items;
    std::size_t start = 0;
    // With <=, an empty query or a trailing "&" yields one last empty item, skipped below for want
    // of "=". The last item sets start to size + 1, which ends the loop.
    while (start <= query.size()) {
        auto end = std::min(query.find('&', start), query.size());
        auto item = query.substr(start, end - start);
        start = end + 1;
        auto equals = item.find('=');
        if (equals == std::string_view::npos)
            continue; // a bare word carries no value
        // Splitting comes before decoding, so an encoded "&" or "=" stays inside its value. Only
        // the first "=" splits: "a=b=c" is name "a", value "b=c".
        auto name = percentDecode(item.substr(0, equals));
        auto value = percentDecode(item.substr(equals + 1));
        if (!name || !value)
            return std::nullopt;
        items.push_back({ *name, *value });
    }
    return items;
}

} // namespace

std::optional<std::string> percentDecode(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%') {
            // Both digits must exist: "%41" passes at i = 0 (2 < 3), "%4" fails.
            if (i + 2 >= text.size())
                return std::nullopt;
            int high = hexValue(text[i + 1]), low = hexValue(text[i + 2]);
            if (high < 0 || low < 0)
                return std::nullopt;
            // "%41" gives 4 * 16 + 1 = 65, "A".
            c = char(high * 16 + low);
            i += 2;
        }
        // Unencoded characters are checked here too. The cast lets bytes from 0x80 up, as in
        // UTF-8, pass.
        if ((unsigned char)c < 0x20 || c == 0x7f)
            return std::nullopt;
        out.push_back(c);
    }
    return out;
}

std::optional<std::string> twitterVerifier(std::string_view url, TwitterLink const& signIn)
{
    if (!signIn.signInPending())
        return std::nullopt;
    auto colon = url.find(':');
    if (colon == std::string_view::npos || !equalsIgnoringCase(url.substr(0, colon), kTwitterScheme))
        return std::nullopt;
    auto rest = url.substr(colon + 1);
    if (!rest.starts_with("//"))
        return std::nullopt;
    rest.remove_prefix(2);
    // A port or user name stays in the compared part, so a URL with either is refused.
    auto hostEnd = std::min(rest.find_first_of("/?#"), rest.size());
    if (!equalsIgnoringCase(rest.substr(0, hostEnd), kTwitterHost))
        return std::nullopt;
    auto question = rest.find('?');
    if (question == std::string_view::npos)
        return std::nullopt;
    auto query = rest.substr(question + 1);
    query = query.substr(0, std::min(query.find('#'), query.size()));
    auto items = queryItems(query);
    if (!items)
        return std::nullopt;
    std::optional<std::string> verifier, token;
    for (auto const& item : *items) {
        if (item.name != "oauth_verifier" && item.name != "oauth_token")
            continue;
        auto& slot = item.name == "oauth_verifier" ? verifier : token;
        // Two different values of one name leave it unclear which sign-in this is.
        if (slot && *slot != item.value)
            return std::nullopt;
        slot = item.value;
    }
    if (!verifier || verifier->empty())
        return std::nullopt;
    // A URL without a token also fails here, as an empty optional never equals a kept one.
    if (auto expected = signIn.pendingRequestToken(); expected && token != expected)
        return std::nullopt;
    return verifier;
}

bool routeIncomingURL(std::string const& url, Sharers const& sharers)
{
    // This prefix test is case-sensitive, unlike the Twitter scheme's.
    if (sharers.flickr && sharers.flickr->handlesOpenURL() && url.starts_with(kFlickrScheme)) {
        if (sharers.flickr->handleOpenURL(url))
            return true;
        // Flickr's own return that Flickr refused goes on to Twitter, never to Facebook.
    } else if (sharers.facebook && sharers.facebook->handlesOpenURL()) {
        if (sharers.facebook->handleOpenURL(url))
            return true;
    }
    // Reached whenever neither sharer above took the URL, including when Facebook declined it.
    if (sharers.twitter) {
        if (auto verifier = twitterVerifier(url, *sharers.twitter))
            sharers.twitter->handleOAuthVerifier(*verifier);
    }
    return true;
}

} // namespace app
