// Fixed-pattern date formatting and parsing in the POSIX locale ("en_US_POSIX"): digits only,
// never the machine's locale. Patterns use yyyy yy MM dd HH mm ss and S (fraction digits);
// any other character stands for itself, 'text' in quotes is literal and '' is an apostrophe.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Value.h"

namespace foundation {

enum class TimeZone { Local, Utc };

// The fraction is truncated, not rounded, to the pattern's digits, as the platform does.
std::string formatDate(Date, std::string_view pattern, TimeZone = TimeZone::Local);

// Nothing when the text does not match the pattern to the letter or names a day that does not
// exist (30 February).
std::optional<Date> parseDate(std::string_view text, std::string_view pattern, TimeZone = TimeZone::Local);

} // namespace foundation
