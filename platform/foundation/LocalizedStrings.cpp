/*
 * Turns `"key" = "text";` tables into a lookup map and fills printf-like formats from Values. The
 * shared table is loaded on first use, and a lookup that misses falls back to the caller's default
 * text, then to the key. localizedFormat takes a format from that table, compares its signature
 * with the built-in format's, and hands the one that passes to formatString. Signature and
 * formatter both read specifiers through parseSpec, so they agree on where each one ends.
 */
#include "platform/foundation/LocalizedStrings.h"

#include <cstdio>
#include <cstdlib>

#include "platform/foundation/AppPaths.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"

namespace foundation {

namespace {

Error stringsError(std::string message) { return Error::make("strings", 1, std::move(message)); }

// Reads a quoted string at `pos` with \" \\ \n escapes; advances pos past the closing quote.
bool readQuoted(std::string_view text, std::size_t& pos, std::string& out)
{
    // Text is appended to `out`, so callers pass an empty string. On failure pos may already have
    // moved past the opening quote.
    if (pos >= text.size() || text[pos] != '"')
        return false;
    ++pos;
    while (pos < text.size()) {
        char c = text[pos++];
        if (c == '"')
            return true;
        if (c == '\\' && pos < text.size()) {
            char e = text[pos++];
            out += e == 'n' ? '\n' : e == 't' ? '\t' : e;
            continue;
        }
        out += c;
    }
    return false;
}

void skipSpace(std::string_view text, std::size_t& pos)
{
    // Loops because blanks and comments can alternate; it returns only when neither is found at
    // pos.
    for (;;) {
        while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t' || text[pos] == '\n' || text[pos] == '\r'))
            ++pos;
        // substr accepts pos == size and gives an empty view, so the end of the text needs no test
        // of its own.
        if (text.substr(pos, 2) == "//") {
            while (pos < text.size() && text[pos] != '\n')
                ++pos;
            continue;
        }
        if (text.substr(pos, 2) == "/*") {
            auto end = text.find("*/", pos + 2);
            // An unclosed block comment swallows the rest of the text.
            pos = end == std::string_view::npos ? text.size() : end + 2;
            continue;
        }
        return;
    }
}

} // namespace

Result<LocalizedStrings> LocalizedStrings::parse(std::string_view text)
{
    LocalizedStrings strings;
    std::size_t pos = 0;
    for (;;) {
        skipSpace(text, pos);
        // The end of the text is accepted only here, between entries; anywhere later it is an
        // error.
        if (pos >= text.size())
            break;
        std::string key, value;
        if (!readQuoted(text, pos, key))
            return stringsError("expected a quoted key at offset " + std::to_string(pos));
        skipSpace(text, pos);
        if (pos >= text.size() || text[pos] != '=')
            return stringsError("expected = after \"" + key + "\"");
        ++pos;
        skipSpace(text, pos);
        if (!readQuoted(text, pos, value))
            return stringsError("expected a quoted text for \"" + key + "\"");
        skipSpace(text, pos);
        if (pos >= text.size() || text[pos] != ';')
            return stringsError("expected ; after \"" + key + "\"");
        ++pos;
        // A key that appears twice keeps its last text.
        strings.m_table[std::move(key)] = std::move(value);
    }
    return strings;
}

LocalizedStrings& LocalizedStrings::shared()
{
    // The lambda runs once, on the first call, so a later change of the environment variable has
    // no effect.
    static LocalizedStrings s_shared = [] {
        std::string language = "en";
        // The value becomes part of a file name, so one such as "../x" is ignored and "en" stays.
        if (char const* env = std::getenv("QUILLO_LANGUAGE"); env && isSafePathComponent(env))
            language = env;
        auto path = joinPath(joinPath(AppPaths::resourceDirectory(), "strings"), language + ".strings");
        auto text = readTextFile(path, kSmallFileLimit);
        // A missing or unreadable table is not logged: the empty table makes lookups return their
        // defaults.
        if (!text.has_value())
            return LocalizedStrings {};
        auto parsed = parse(text.value());
        if (!parsed.has_value()) {
            log("localized strings \"" + path + "\" ignored: " + parsed.error().message);
            return LocalizedStrings {};
        }
        return std::move(parsed).value();
    }();
    return s_shared;
}

std::string LocalizedStrings::lookup(std::string_view key, std::string_view defaultText) const
{
    if (auto it = m_table.find(key); it != m_table.end())
        return it->second;
    return std::string(defaultText.empty() ? key : defaultText);
}

namespace {

struct Specifier {
    std::string flags; // "-0+ #"
    std::string width;
    std::string precision; // with its dot
    std::string length;    // "l", "ll", "h", "q"
    char conversion = 0;
    std::size_t end = 0;
};

// `start` is the index of the '%'. "%-5.2f" gives flags "-", width "5", precision ".2", conversion
// 'f' and end 6, one past the specifier. False means the text ended early or the conversion is
// unknown; `end` is then not set.
bool parseSpec(std::string_view format, std::size_t start, Specifier& specifier)
{
    std::size_t i = start + 1;
    while (i < format.size() && std::string_view("-0+ #").find(format[i]) != std::string_view::npos)
        specifier.flags += format[i++];
    while (i < format.size() && format[i] >= '0' && format[i] <= '9')
        specifier.width += format[i++];
    if (i < format.size() && format[i] == '.') {
        specifier.precision += format[i++];
        while (i < format.size() && format[i] >= '0' && format[i] <= '9')
            specifier.precision += format[i++];
    }
    while (i < format.size() && (format[i] == 'l' || format[i] == 'h' || format[i] == 'q' || format[i] == 'z'))
        specifier.length += format[i++];
    if (i >= format.size())
        return false;
    char c = format[i];
    if (std::string_view("diuxXfFeEgGs@c%").find(c) == std::string_view::npos)
        return false;
    specifier.conversion = c;
    specifier.end = i + 1;
    return true;
}

// Groups conversions by how formatString reads the Value: 'd' as an integer, 'f' as a double, '@'
// as text. %x and %d therefore count as equal when formats are compared.
char signatureKind(char conversion)
{
    switch (conversion) {
    case 'd':
    case 'i':
    case 'u':
    case 'x':
    case 'X':
    case 'c':
        return 'd';
    case 'f':
    case 'F':
    case 'e':
    case 'E':
    case 'g':
    case 'G':
        return 'f';
    default:
        return '@';
    }
}

} // namespace

// "%d%% of %@" gives "d@": a literal percent takes no argument and leaves no mark.
std::string formatSignature(std::string_view format)
{
    std::string signature;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%')
            continue;
        Specifier specifier;
        if (!parseSpec(format, i, specifier)) {
            // A percent that starts no specifier is marked, so a table format with a stray one
            // does not match a clean built-in format.
            signature += '?';
            continue;
        }
        if (specifier.conversion != '%')
            signature += signatureKind(specifier.conversion);
        // One short of the end, because the loop's ++i makes the last step.
        i = specifier.end - 1;
    }
    return signature;
}

std::string formatString(std::string_view format, std::vector<Value> const& arguments)
{
    std::string out;
    std::size_t next = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        char c = format[i];
        if (c != '%') {
            out += c;
            continue;
        }
        Specifier specifier;
        if (!parseSpec(format, i, specifier)) {
            // A percent that starts no specifier is printed as it stands, and the text after it is
            // copied as usual.
            out += c;
            continue;
        }
        i = specifier.end - 1;
        if (specifier.conversion == '%') {
            out += '%';
            continue;
        }
        Value const empty;
        // With too few arguments the missing ones read as an empty Value instead of running past
        // the vector.
        Value const& argument = next < arguments.size() ? arguments[next] : empty;
        ++next;
        std::string piece;
        char buffer[512];
        std::string cformat = "%" + specifier.flags + specifier.width + specifier.precision;
        switch (signatureKind(specifier.conversion)) {
        case 'd':
            if (specifier.conversion == 'c') {
                piece = std::string(1, static_cast<char>(argument.intValue()));
            } else {
                // The written length is dropped and "ll" put in its place, because the argument is
                // passed as long long whatever the format said: "%02d" and "%02ld" both become
                // "%02lld", and 5 prints as "05".
                cformat += "ll";
                cformat += specifier.conversion;
                std::snprintf(buffer, sizeof buffer, cformat.c_str(), static_cast<long long>(argument.int64Value()));
                piece = buffer;
            }
            break;
        case 'f':
            cformat += specifier.conversion;
            std::snprintf(buffer, sizeof buffer, cformat.c_str(), argument.doubleValue());
            piece = buffer;
            break;
        default: {
            std::string text = argument.isString() ? argument.asString() : argument.description();
            // Width counts bytes: "%5@" with "abc" gives two spaces and then abc, "%-5@" puts them
            // after it, and a longer text is kept whole.
            if (!specifier.width.empty()) {
                auto width = static_cast<std::size_t>(std::atoi(specifier.width.c_str()));
                if (text.size() < width) {
                    if (specifier.flags.find('-') != std::string::npos)
                        text += std::string(width - text.size(), ' ');
                    else
                        text = std::string(width - text.size(), ' ') + text;
                }
            }
            piece = std::move(text);
        }
        }
        out += piece;
    }
    return out;
}

std::string localizedFormat(std::string_view key, std::string_view builtinFormat, std::vector<Value> const& arguments)
{
    std::string table = localizedString(key, builtinFormat);
    // Arguments are taken by position, so a table format with "%@ ... %d" against a built-in "%d
    // ... %@" ("@d" against "d@") would read each argument as the wrong kind.
    if (formatSignature(table) != formatSignature(builtinFormat))
        table = std::string(builtinFormat);
    return formatString(table, arguments);
}

} // namespace foundation
