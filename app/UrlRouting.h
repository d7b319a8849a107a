// Incoming URLs: the Flickr sign-in return, the Facebook session's return, and the Twitter
// sign-in return "brenwickquillo://handleOAuthLogin?oauth_token=...&oauth_verifier=...".
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/ScreenLinks.h"

namespace app {

inline constexpr char const* kFlickrScheme = "quilloflickr";
inline constexpr char const* kTwitterScheme = "brenwickquillo";
inline constexpr char const* kTwitterHost = "handleOAuthLogin";

// Hands the URL to the sharer it belongs to; a URL nobody takes is ignored. The platform's
// answer is always YES.
bool routeIncomingURL(std::string const& url, Sharers const& sharers);

// The verifier of a Twitter sign-in return: only for the expected scheme and host, percent-decoded,
// and only while a sign-in waits whose request token (when it keeps one) the URL names.
std::optional<std::string> twitterVerifier(std::string_view url, TwitterLink const& signIn);

// %XX sequences decoded; none for a broken sequence or a decoded control character or NUL.
std::optional<std::string> percentDecode(std::string_view text);

} // namespace app
