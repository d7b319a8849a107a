/*
 * Turns dates into text and back by way of one shared pattern reader. tokenize splits a pattern
 * into literals and runs of one field letter, and both formatDate and parseDate walk that list
 * from left to right, so they agree on quoting. Whole seconds pass through the C calendar
 * functions in the chosen zone. The fraction travels apart from them, as decimal digits, so that
 * text can survive a round trip through a double.
 */
#include "platform/foundation/DateFormat.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace foundation {

namespace {

struct Field {
    char letter = 0; // 0 for a literal
    int count = 0;
    std::string literal;
};

// A run of one pattern letter becomes one field with its length: "yyyy-MM" gives y×4, the literal
// "-" and M×2. A letter outside the seven known ones falls through to the end and becomes a
// one-character literal.
std::vector<Field> tokenize(std::string_view pattern)
{
    std::vector<Field> fields;
    for (std::size_t i = 0; i < pattern.size();) {
        char c = pattern[i];
        if (c == '\'') {
            // 'text' is literal; '' is an apostrophe, inside quotes or out.
            std::string literal;
            std::size_t j = i + 1;
            if (j < pattern.size() && pattern[j] == '\'') {
                fields.push_back({ 0, 0, "'" });
                i = j + 1;
                continue;
            }
            // Collects up to the closing quote, reading a doubled quote as one apostrophe. Without
            // a closing quote the rest of the pattern is literal, and i then lands past the end,
            // which stops the outer loop.
            while (j < pattern.size()) {
                if (pattern[j] == '\'') {
                    if (j + 1 < pattern.size() && pattern[j + 1] == '\'') {
                        literal += '\'';
                        j += 2;
                        continue;
                    }
                    break;
                }
                literal += pattern[j++];
            }
            fields.push_back({ 0, 0, std::move(literal) });
            i = j + 1;
            continue;
        }
        if (c == 'y' || c == 'M' || c == 'd' || c == 'H' || c == 'm' || c == 's' || c == 'S') {
            std::size_t j = i;
            while (j < pattern.size() && pattern[j] == c)
                ++j;
            fields.push_back({ c, static_cast<int>(j - i), {} });
            i = j;
            continue;
        }
        fields.push_back({ 0, 0, std::string(1, c) });
        ++i;
    }
    return fields;
}

// The width is a minimum, so longer numbers are kept whole: 5 at width 2 gives "05", 2012 at width
// 1 gives "2012". A minus sign is added after the padding and does not count towards the width.
std::string padded(long long value, int width)
{
    std::string text = std::to_string(value < 0 ? -value : value);
    while (static_cast<int>(text.size()) < width)
        text.insert(text.begin(), '0');
    return value < 0 ? "-" + text : text;
}

// The first `count` fraction digits of a time, truncated. A date is a double, so 0.1234 s past a
// second is stored a hair below it; the digits come from the shortest decimal text that reads
// back to the same double, which is the text the date was made from.
std::string fractionDigits(double seconds, int count)
{
    std::string digits;
    if (seconds >= 0) {
        char buffer[64];
        // Fixed notation without a precision gives the shortest round-trip text: 1338552000.1234
        // yields the digits "1234". If the text does not fit the buffer, the digits stay empty and
        // come out as zeros.
        auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, seconds, std::chars_format::fixed);
        if (ec == std::errc()) {
            std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
            if (auto dot = text.find('.'); dot != std::string_view::npos)
                digits = text.substr(dot + 1);
        }
    } else {
        // Before 1970 the fraction counts up from the floor, not down from zero: -0.25 floors to
        // -1 and leaves 0.75, hence "75". This matches the whole second that formatDate shows.
        double fraction = seconds - std::floor(seconds);
        for (int k = 0; k < count; ++k) {
            fraction *= 10;
            // The small nudge keeps a digit that binary arithmetic left just under a whole number;
            // the clamps below keep the nudge from producing a ten or a negative remainder.
            double digit = std::floor(fraction + 1e-9);
            if (digit > 9)
                digit = 9;
            digits += static_cast<char>('0' + static_cast<int>(digit));
            fraction -= digit;
            if (fraction < 0)
                fraction = 0;
        }
    }
    // Cuts or fills to the exact count: "1234" becomes "123" for three digits and "123400" for
    // six.
    digits.resize(static_cast<std::size_t>(count), '0');
    return digits;
}

} // namespace

std::string formatDate(Date date, std::string_view pattern, TimeZone zone)
{
    // Rounding down, not towards zero, puts -0.5 in second -1, which is 23:59:59 on 31 December
    // 1969 in UTC.
    double whole = std::floor(date.secondsSince1970);
    std::time_t t = static_cast<std::time_t>(whole);
    std::tm tm {};
    if (zone == TimeZone::Utc)
        gmtime_r(&t, &tm);
    else
        localtime_r(&t, &tm);
    std::string out;
    for (auto const& field : tokenize(pattern)) {
        switch (field.letter) {
        case 0:
            out += field.literal;
            break;
        case 'y':
            out += field.count == 2 ? padded((tm.tm_year + 1900) % 100, 2) : padded(tm.tm_year + 1900, field.count);
            break;
        case 'M':
            out += padded(tm.tm_mon + 1, field.count);
            break;
        case 'd':
            out += padded(tm.tm_mday, field.count);
            break;
        case 'H':
            out += padded(tm.tm_hour, field.count);
            break;
        case 'm':
            out += padded(tm.tm_min, field.count);
            break;
        case 's':
            out += padded(tm.tm_sec, field.count);
            break;
        case 'S':
            out += fractionDigits(date.secondsSince1970, field.count);
            break;
        }
    }
    return out;
}

std::optional<Date> parseDate(std::string_view text, std::string_view pattern, TimeZone zone)
{
    std::tm tm {};
    // Fields absent from the pattern keep these defaults, so a pattern of only HH:mm gives a time
    // on 1 January 1970.
    tm.tm_mday = 1;
    tm.tm_year = 70;
    std::string fraction; // the fraction's digits as written
    std::size_t pos = 0;
    for (auto const& field : tokenize(pattern)) {
        if (field.letter == 0) {
            // pos never passes the end of text, because it advances only after a match, so substr
            // cannot throw; a text that ends too early just compares unequal.
            if (text.substr(pos, field.literal.size()) != field.literal)
                return std::nullopt;
            pos += field.literal.size();
            continue;
        }
        // Parsing takes a fixed number of digits: a lone M, d, H, m or s reads two, a lone y reads
        // four, and S reads one digit per letter.
        int width = field.count == 1 && field.letter != 'S' ? 2 : field.count;
        if (field.letter == 'y' && field.count == 1)
            width = 4;
        if (pos + static_cast<std::size_t>(width) > text.size())
            return std::nullopt;
        long long value = 0;
        for (int k = 0; k < width; ++k) {
            char c = text[pos + static_cast<std::size_t>(k)];
            if (c < '0' || c > '9')
                return std::nullopt;
            value = value * 10 + (c - '0');
        }
        pos += static_cast<std::size_t>(width);
        switch (field.letter) {
        case 'y':
            // tm_year counts from 1900 and two-digit years belong to 2000 to 2099, so "12" is
            // stored as 112.
            tm.tm_year = static_cast<int>(field.count == 2 ? value + 2000 - 1900 : value - 1900);
            break;
        case 'M':
            if (value < 1 || value > 12)
                return std::nullopt;
            tm.tm_mon = static_cast<int>(value - 1);
            break;
        case 'd':
            if (value < 1 || value > 31)
                return std::nullopt;
            tm.tm_mday = static_cast<int>(value);
            break;
        case 'H':
            if (value > 23)
                return std::nullopt;
            tm.tm_hour = static_cast<int>(value);
            break;
        case 'm':
            if (value > 59)
                return std::nullopt;
            tm.tm_min = static_cast<int>(value);
            break;
        case 's':
            if (value > 60)
                return std::nullopt;
            tm.tm_sec = static_cast<int>(value);
            break;
        case 'S':
            fraction = std::string(text.substr(pos - static_cast<std::size_t>(width), static_cast<std::size_t>(width)));
            break;
        }
    }
    // Text left over after the last field is a mismatch too.
    if (pos != text.size())
        return std::nullopt;
    // A negative value lets mktime work out whether summer time applies on that date.
    tm.tm_isdst = -1;
    // Saved first because the conversion below rewrites tm in normalised form, and the comparison
    // needs the day as it was written.
    int const year = tm.tm_year, month = tm.tm_mon, day = tm.tm_mday;
    std::time_t t = zone == TimeZone::Utc ? timegm(&tm) : mktime(&tm);
    // timegm and mktime roll 30 February over into March; such a day does not exist.
    if (tm.tm_year != year || tm.tm_mon != month || tm.tm_mday != day)
        return std::nullopt;
    if (fraction.empty())
        return Date { static_cast<double>(t) };
    // from_chars, unlike strtod, never follows the process's number locale.
    auto readDecimal = [](std::string const& text) {
        double value = 0;
        std::from_chars(text.data(), text.data() + text.size(), value);
        return value;
    };
    if (t >= 0) {
        // Read "seconds.digits" as one decimal, so the date is the double nearest to the text
        // and formats back to the same digits.
        return Date { readDecimal(std::to_string(static_cast<long long>(t)) + "." + fraction) };
    }
    // Here the fraction is added to a negative whole second: second -1 with the digits "25" is
    // -0.75, which formatDate floors back to -1 and "25".
    return Date { static_cast<double>(t) + readDecimal("0." + fraction) };
}

} // namespace foundation
