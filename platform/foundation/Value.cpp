// Lenient number reads and the old-style description text.
#include "platform/foundation/Value.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>

#include "platform/foundation/Result.h"

namespace foundation {

namespace {

// strtod stops at the first character it cannot use, so "12abc" gives 12. When it uses none, end
// stays at the start and the result is 0.
double parseNumber(std::string const& s)
{
    char* end = nullptr;
    double d = std::strtod(s.c_str(), &end);
    return end == s.c_str() ? 0.0 : d;
}

// Casting a double that does not fit is undefined in C++, so NaN and the extremes are dealt with
// before the cast. The bound 9.2e18 lies just under 2^63 (about 9.223e18); values from there on
// saturate. In between, the cast drops the fraction: -2.7 gives -2.
std::int64_t truncateToInt64(double d)
{
    if (std::isnan(d))
        return 0;
    if (d >= 9.2e18)
        return std::numeric_limits<std::int64_t>::max();
    if (d <= -9.2e18)
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(d);
}

// Value::at() returns a reference, so its "nothing there" answer has to be an object that outlives
// the call.
Value const& nullValue()
{
    static Value const s_null;
    return s_null;
}

} // namespace

std::string shortestDecimal(double d)
{
    if (std::isnan(d))
        return "nan";
    if (std::isinf(d))
        return d > 0 ? "inf" : "-inf";
    char buffer[64];
    // Without a precision, to_chars picks the fewest digits that read back to the same double,
    // whatever the locale: 4.0 gives "4". It writes no terminating zero, hence the string is built
    // from the end pointer.
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, d);
    if (ec != std::errc())
        return std::to_string(d);
    return std::string(buffer, end);
}

bool Value::boolValue() const
{
    switch (kind()) {
    case Kind::Bool:
        return std::get<bool>(m_value);
    case Kind::Integer:
        return std::get<std::int64_t>(m_value) != 0;
    case Kind::Real:
        return std::get<double>(m_value) != 0.0;
    case Kind::String: {
        auto const& s = std::get<std::string>(m_value);
        auto first = s.find_first_not_of(" \t\n\r");
        if (first == std::string::npos)
            return false;
        // The first non-blank character settles words such as "yes" or "True". Other text is read
        // as a number and truncated, so "no" is false, "2" is true and "0.5" is false, although a
        // Real of 0.5 is true.
        char c = s[first];
        if (c == 'Y' || c == 'y' || c == 'T' || c == 't')
            return true;
        return truncateToInt64(parseNumber(s)) != 0;
    }
    default:
        return false;
    }
}

std::int64_t Value::int64Value() const
{
    switch (kind()) {
    case Kind::Bool:
        return std::get<bool>(m_value) ? 1 : 0;
    case Kind::Integer:
        return std::get<std::int64_t>(m_value);
    case Kind::Real:
        return truncateToInt64(std::get<double>(m_value));
    case Kind::String:
        return truncateToInt64(parseNumber(std::get<std::string>(m_value)));
    default:
        return 0;
    }
}

int Value::intValue() const
{
    // Clamped, not wrapped: with a 32-bit int, 3000000000 gives 2147483647.
    auto v = int64Value();
    if (v > std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    if (v < std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    return static_cast<int>(v);
}

double Value::doubleValue() const
{
    switch (kind()) {
    case Kind::Bool:
        return std::get<bool>(m_value) ? 1.0 : 0.0;
    case Kind::Integer:
        return static_cast<double>(std::get<std::int64_t>(m_value));
    case Kind::Real:
        return std::get<double>(m_value);
    case Kind::String:
        return parseNumber(std::get<std::string>(m_value));
    // A date reads as its seconds here, while int64Value() gives 0 for it.
    case Kind::Date:
        return std::get<foundation::Date>(m_value).secondsSince1970;
    default:
        return 0.0;
    }
}

std::string Value::stringValue() const
{
    switch (kind()) {
    case Kind::String:
        return std::get<std::string>(m_value);
    case Kind::Bool:
        return std::get<bool>(m_value) ? "1" : "0";
    case Kind::Integer:
        return std::to_string(std::get<std::int64_t>(m_value));
    case Kind::Real:
        return shortestDecimal(std::get<double>(m_value));
    default:
        return {};
    }
}

std::string const& Value::asString() const
{
    VERIFY(isString());
    return std::get<std::string>(m_value);
}

Value::Data const& Value::asData() const
{
    VERIFY(isData());
    return std::get<Data>(m_value);
}

foundation::Date Value::asDate() const
{
    VERIFY(isDate());
    return std::get<foundation::Date>(m_value);
}

Value::Array const& Value::asArray() const
{
    VERIFY(isArray());
    return std::get<Array>(m_value);
}

Value::Array& Value::asArray()
{
    VERIFY(isArray());
    return std::get<Array>(m_value);
}

Value::Dictionary const& Value::asDictionary() const
{
    VERIFY(isDictionary());
    return std::get<Dictionary>(m_value);
}

Value::Dictionary& Value::asDictionary()
{
    VERIFY(isDictionary());
    return std::get<Dictionary>(m_value);
}

Value const* Value::get(std::string_view key) const
{
    if (!isDictionary())
        return nullptr;
    auto const& dict = std::get<Dictionary>(m_value);
    // The dictionary's std::less<> comparator lets a string_view be looked up without building a
    // string. The returned pointer holds until that entry is erased or the dictionary is replaced;
    // adding other keys does not move it.
    auto it = dict.find(key);
    return it == dict.end() ? nullptr : &it->second;
}

Value Value::getOr(std::string_view key, Value fallback) const
{
    auto const* v = get(key);
    // The fallback stands in only for an absent key (or a non-dictionary); a stored null is
    // returned as it is.
    return v ? *v : std::move(fallback);
}

void Value::set(std::string key, Value value)
{
    // Only null is converted; other non-dictionary kinds meet the VERIFY in asDictionary() and are
    // not overwritten here.
    if (isNull())
        m_value = Dictionary {};
    asDictionary()[std::move(key)] = std::move(value);
}

void Value::remove(std::string_view key)
{
    if (!isDictionary())
        return;
    auto& dict = std::get<Dictionary>(m_value);
    if (auto it = dict.find(key); it != dict.end())
        dict.erase(it);
}

Value& Value::operator[](std::string const& key)
{
    if (isNull())
        m_value = Dictionary {};
    // An absent key is inserted with a null value, even if the caller only reads. Since null turns
    // into a dictionary in turn, v["a"]["b"] = 1 builds both levels. Use get() to look without
    // changing anything.
    return asDictionary()[key];
}

void Value::append(Value value)
{
    if (isNull())
        m_value = Array {};
    asArray().push_back(std::move(value));
}

Value const& Value::at(std::size_t index) const
{
    // A wrong kind or an index past the end gives the shared null, so a chained lenient read ends
    // in 0 or "".
    if (!isArray() || index >= std::get<Array>(m_value).size())
        return nullValue();
    return std::get<Array>(m_value)[index];
}

std::size_t Value::size() const
{
    switch (kind()) {
    case Kind::Array:
        return std::get<Array>(m_value).size();
    case Kind::Dictionary:
        return std::get<Dictionary>(m_value).size();
    case Kind::Data:
        return std::get<Data>(m_value).size();
    case Kind::String:
        return std::get<std::string>(m_value).size();
    default:
        return 0;
    }
}

namespace {

// The old-style rule: a string needs quotes unless it is non-empty and made only of letters,
// digits and the marks "_", ".", "$", "/", ":" and "-".
bool needsQuotes(std::string const& s)
{
    if (s.empty())
        return true;
    // Bytes from 0x80 up count as plain too, so UTF-8 letters need no quotes. The unsigned type
    // matters: where char is signed, those bytes would be negative and fail that test.
    for (unsigned char c : s) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.'
            || c == '$' || c == '/' || c == ':' || c == '-' || c >= 0x80;
        if (!plain)
            return true;
    }
    return false;
}

void appendQuoted(std::string& out, std::string const& s)
{
    out += '"';
    for (char c : s) {
        if (c == '"' || c == '\\')
            out += '\\';
        // A line break becomes a backslash and an n, which keeps a quoted string on one line.
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        out += c;
    }
    out += '"';
}

} // namespace

// Recursive: each level appends to the same string. The caller has already written the indent of
// the first line, so pad is used only before a closing bracket and innerPad before each element.
// The nested flag turns quoting on: "a b" is bare at the top but quoted inside a container.
void Value::describe(std::string& out, int indent, bool nested) const
{
    std::string pad(static_cast<std::size_t>(indent) * 4, ' ');
    std::string innerPad(static_cast<std::size_t>(indent + 1) * 4, ' ');
    switch (kind()) {
    case Kind::Null:
        out += "<null>";
        break;
    case Kind::Bool:
        out += std::get<bool>(m_value) ? "1" : "0";
        break;
    case Kind::Integer:
    case Kind::Real:
        out += stringValue();
        break;
    case Kind::String: {
        auto const& s = std::get<std::string>(m_value);
        if (nested && needsQuotes(s))
            appendQuoted(out, s);
        else
            out += s;
        break;
    }
    case Kind::Data: {
        out += '<';
        auto const& data = std::get<Data>(m_value);
        static char const* const kHex = "0123456789abcdef";
        for (std::size_t i = 0; i < data.size(); ++i) {
            // A space goes before every fourth byte except the first, so the bytes 1 to 5 print as
            // <01020304 05>.
            if (i && i % 4 == 0)
                out += ' ';
            out += kHex[data[i] >> 4];
            out += kHex[data[i] & 15];
        }
        out += '>';
        break;
    }
    case Kind::Date: {
        // The platform's date text, in UTC; quoted inside a container like any string with spaces.
        auto seconds = static_cast<std::time_t>(std::floor(std::get<foundation::Date>(m_value).secondsSince1970));
        std::tm tm {};
        gmtime_r(&seconds, &tm);
        char buffer[64];
        // tm_year counts from 1900 and tm_mon from 0, hence the additions.
        std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d +0000", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
            tm.tm_hour, tm.tm_min, tm.tm_sec);
        if (nested)
            appendQuoted(out, buffer);
        else
            out += buffer;
        break;
    }
    case Kind::Array: {
        out += "(\n";
        auto const& array = std::get<Array>(m_value);
        for (std::size_t i = 0; i < array.size(); ++i) {
            out += innerPad;
            array[i].describe(out, indent + 1, true);
            // Commas only separate array elements, whereas every dictionary entry ends with a
            // semicolon, the last included.
            if (i + 1 < array.size())
                out += ',';
            out += '\n';
        }
        out += pad + ")";
        break;
    }
    case Kind::Dictionary: {
        out += "{\n";
        // The map iterates in key order, so the text does not depend on the order of insertion.
        for (auto const& [key, value] : std::get<Dictionary>(m_value)) {
            out += innerPad;
            if (needsQuotes(key))
                appendQuoted(out, key);
            else
                out += key;
            out += " = ";
            value.describe(out, indent + 1, true);
            out += ";\n";
        }
        out += pad + "}";
        break;
    }
    }
}

std::string Value::description() const
{
    std::string out;
    describe(out, 0, false);
    return out;
}

} // namespace foundation
