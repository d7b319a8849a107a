// Localized strings from resources/strings/<language>.strings ("key" = "text"; lines), and a
// printf-like formatter over Values that checks a table's format against the built-in one.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Result.h"
#include "platform/foundation/Value.h"

namespace foundation {

class LocalizedStrings {
public:
    // The table of the app's language ("en" unless $QUILLO_LANGUAGE says otherwise).
    static LocalizedStrings& shared();

    // Parses a table; fails on a line that is not `"key" = "text";`, a comment or blank.
    static Result<LocalizedStrings> parse(std::string_view text);

    // A found key gives its text; a missing one the default when it is not empty, else the key.
    std::string lookup(std::string_view key, std::string_view defaultText = {}) const;

    void setForTesting(std::string key, std::string text) { m_table[std::move(key)] = std::move(text); }

private:
    std::map<std::string, std::string, std::less<>> m_table;
};

// A text by its short key (with the English text as the default) or by the English text itself.
inline std::string localizedString(std::string_view key, std::string_view defaultText = {})
{
    return LocalizedStrings::shared().lookup(key, defaultText);
}

// Formats with %d %i %u %ld %lld %f %.Nf %e %g %@ %s %c %x %% and widths/zero padding
// ("%02d"). Values are read leniently by the specifier's kind.
std::string formatString(std::string_view format, std::vector<Value> const& arguments);

// The specifier kinds of a format ("%d %@" gives "d@"), to compare two formats.
std::string formatSignature(std::string_view format);

// A table format used with the built-in one as fallback: when the table's specifiers do not
// match the built-in format's, the built-in format is used.
std::string localizedFormat(std::string_view key, std::string_view builtinFormat, std::vector<Value> const& arguments);

} // namespace foundation
