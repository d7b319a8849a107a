// The stored text of dates (kDatePattern, the device's time zone) written row after row. Rows
// of one local hour share the hour's text, so the calendar conversion runs once per hour instead
// of once per row; the text is the one foundation::formatDate gives, to the byte.
#pragma once

#include <ctime>
#include <string>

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

} // namespace core::persistence
