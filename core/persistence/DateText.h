// The stored text of dates (kDatePattern, the device's time zone) written and read row after
// row. Rows of one local hour share the hour's text, so the calendar conversion runs once per
// hour instead of once per row; the text is the one foundation::formatDate gives, to the byte,
// and the date read is the one foundation::parseDate gives.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Value.h"

namespace core::persistence {

class DateTextWriter {
public:
    // Replaces `out` with the stored text of `date`; `out` keeps its buffer from row to row.
    void write(foundation::Date date, std::string& out);

private:
    bool enterHour(std::time_t);

    // [m_hourStart, m_hourEnd): seconds whose wall clock is m_hourText followed by the minutes
    // and seconds past m_hourStart (one offset for the whole hour). Empty before the first date.
    std::time_t m_hourStart = 0;
    std::time_t m_hourEnd = 0;
    std::string m_hourText; // "yyyy-MM-dd HH:"
};

// An hour that a change of the zone's offset cuts (30-minute shifts, a skipped hour) is parsed
// row by row.
class DateTextReader {
public:
    std::optional<foundation::Date> read(std::string_view text);

private:
    std::string m_hour; // "yyyy-MM-dd HH" of m_hourStart
    std::optional<foundation::Date> m_hourStart;
    bool m_steadyHour = false;
};

} // namespace core::persistence
