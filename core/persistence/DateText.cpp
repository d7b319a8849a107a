// Date texts by the hour.
#include "core/persistence/DateText.h"

#include <charconv>
#include <cmath>
#include <string_view>

#include "core/persistence/Statement.h"
#include "platform/foundation/DateFormat.h"

namespace core::persistence {

namespace {

// Dates from 1970 to a day before the year 10000 in any zone; formatDate writes the others whole
// (a fraction before 1970 counts back from the next second, a year past 9999 has more digits).
constexpr double kFirstPlainSecond = 0;
constexpr double kEndOfPlainSeconds = 253402300800.0 - 86400;

// The hour starts at `start` on the wall clock and keeps one offset for all its 3600 seconds.
bool isSteadyHour(std::time_t start, int hour)
{
    std::tm first {};
    std::tm last {};
    std::time_t end = start + 3599;
    if (!localtime_r(&start, &first) || !localtime_r(&end, &last))
        return false;
    return first.tm_hour == hour && first.tm_min == 0 && first.tm_sec == 0 && first.tm_gmtoff == last.tm_gmtoff;
}

void appendTwoDigits(std::string& out, long value)
{
    out += static_cast<char>('0' + value / 10);
    out += static_cast<char>('0' + value % 10);
}

} // namespace

void DateTextWriter::write(foundation::Date date, std::string& out)
{
    double const seconds = date.secondsSince1970;
    if (!(seconds >= kFirstPlainSecond && seconds < kEndOfPlainSeconds)) {
        out = foundation::formatDate(date, kDatePattern);
        return;
    }
    auto const whole = static_cast<std::time_t>(std::floor(seconds));
    if ((whole < m_hourStart || whole >= m_hourEnd) && !enterHour(whole)) {
        out = foundation::formatDate(date, kDatePattern);
        return;
    }
    long const past = static_cast<long>(whole - m_hourStart);
    out.assign(m_hourText);
    appendTwoDigits(out, past / 60);
    out += ':';
    appendTwoDigits(out, past % 60);
    out += '.';
    // The fraction as formatDate takes it: the first four digits of the shortest decimal text
    // that reads back to the same double, truncated.
    char buffer[64];
    std::size_t digits = 0;
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, seconds, std::chars_format::fixed);
    if (ec == std::errc()) {
        std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
        if (auto dot = text.find('.'); dot != std::string_view::npos) {
            auto fraction = text.substr(dot + 1, 4);
            out += fraction;
            digits = fraction.size();
        }
    }
    out.append(4 - digits, '0');
}

// The hour of `t` when its wall clock keeps one offset from its start to its last second; an
// hour cut by an offset change (a skipped hour, a half-hour shift) is left to formatDate.
bool DateTextWriter::enterHour(std::time_t t)
{
    m_hourStart = m_hourEnd = 0;
    std::tm now {};
    if (!localtime_r(&t, &now))
        return false;
    std::time_t const start = t - now.tm_min * 60 - now.tm_sec;
    std::time_t const last = start + 3599;
    std::tm first {};
    std::tm final {};
    if (!localtime_r(&start, &first) || !localtime_r(&last, &final))
        return false;
    if (first.tm_hour != now.tm_hour || first.tm_min != 0 || first.tm_sec != 0 || first.tm_gmtoff != now.tm_gmtoff
        || final.tm_gmtoff != now.tm_gmtoff || final.tm_min != 59 || final.tm_sec != 59)
        return false;
    // The hour's own text from formatDate, so that the year, month, day and hour are its.
    auto text = foundation::formatDate(foundation::Date { static_cast<double>(start) }, kDatePattern);
    auto colon = text.rfind(':');
    if (colon == std::string::npos || colon < 3)
        return false;
    m_hourText = text.substr(0, colon - 2); // up to the minutes
    m_hourStart = start;
    m_hourEnd = start + 3600;
    return true;
}

std::optional<foundation::Date> DateTextReader::read(std::string_view text)
{
    // "yyyy-MM-dd HH:mm:ss.SSSS"
    auto digit = [&](std::size_t i) { return text[i] >= '0' && text[i] <= '9'; };
    bool plain = text.size() == 24 && text[13] == ':' && text[16] == ':' && text[19] == '.';
    for (std::size_t i : { 14, 15, 17, 18, 20, 21, 22, 23 })
        plain = plain && digit(i);
    if (!plain)
        return foundation::parseDate(text, kDatePattern);
    auto number = [&](std::size_t at, std::size_t width) {
        int value = 0;
        for (std::size_t i = 0; i < width; ++i)
            value = value * 10 + (text[at + i] - '0');
        return value;
    };
    int minutes = number(14, 2);
    int seconds = number(17, 2);
    // Out of the hour's range: the parser decides (it takes a 60th second into the next minute).
    if (minutes > 59 || seconds > 59)
        return foundation::parseDate(text, kDatePattern);
    if (text.substr(0, 13) != m_hour) {
        m_hour = text.substr(0, 13);
        m_hourStart = foundation::parseDate(m_hour + ":00:00.0000", kDatePattern);
        m_steadyHour = m_hourStart && isSteadyHour(static_cast<std::time_t>(m_hourStart->secondsSince1970), number(11, 2));
    }
    if (!m_steadyHour)
        return foundation::parseDate(text, kDatePattern);
    return foundation::Date { m_hourStart->secondsSince1970 + minutes * 60 + seconds + number(20, 4) / 10000.0 };
}

} // namespace core::persistence
