#include "platform/foundation/DateFormat.h"

#include <cmath>
#include <ctime>

namespace foundation {

namespace {

struct Field {
    char letter = 0; // 0 for a literal
    int count = 0;
    std::string literal;
};

std::vector<Field> tokenize(std::string_view pattern)
{
    std::vector<Field> fields;
    for (std::size_t i = 0; i < pattern.size();) {
        char c = pattern[i];
        if (c == '\'') {
            auto end = pattern.find('\'', i + 1);
            if (end == std::string_view::npos)
                end = pattern.size();
            fields.push_back({ 0, 0, std::string(pattern.substr(i + 1, end - i - 1)) });
            i = end + 1;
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

std::string padded(long long value, int width)
{
    std::string text = std::to_string(value < 0 ? -value : value);
    while (static_cast<int>(text.size()) < width)
        text.insert(text.begin(), '0');
    return value < 0 ? "-" + text : text;
}

} // namespace

std::string formatDate(Date date, std::string_view pattern, TimeZone zone)
{
    double whole = std::floor(date.secondsSince1970);
    double fraction = date.secondsSince1970 - whole;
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
        case 'S': {
            // Truncate; a tiny epsilon keeps 0.123 from reading as 0.12299999.
            double scaled = std::floor(fraction * std::pow(10.0, field.count) + 1e-6);
            long long digits = static_cast<long long>(scaled);
            long long limit = static_cast<long long>(std::pow(10.0, field.count));
            if (digits >= limit)
                digits = limit - 1;
            out += padded(digits, field.count);
            break;
        }
        }
    }
    return out;
}

std::optional<Date> parseDate(std::string_view text, std::string_view pattern, TimeZone zone)
{
    std::tm tm {};
    tm.tm_mday = 1;
    tm.tm_year = 70;
    double fraction = 0;
    std::size_t pos = 0;
    for (auto const& field : tokenize(pattern)) {
        if (field.letter == 0) {
            if (text.substr(pos, field.literal.size()) != field.literal)
                return std::nullopt;
            pos += field.literal.size();
            continue;
        }
        int width = field.count == 1 ? 2 : field.count;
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
            fraction = static_cast<double>(value) / std::pow(10.0, width);
            break;
        }
    }
    if (pos != text.size())
        return std::nullopt;
    tm.tm_isdst = -1;
    std::time_t t = zone == TimeZone::Utc ? timegm(&tm) : mktime(&tm);
    return Date { static_cast<double>(t) + fraction };
}

} // namespace foundation
