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

} // namespace core::persistence
