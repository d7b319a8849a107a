// The log: one line per message on standard error, or into a sink that tests install.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace foundation {

void log(std::string_view message);

using LogSink = std::function<void(std::string_view)>;

// Replaces the sink (an empty one restores standard error); returns the previous one.
LogSink setLogSink(LogSink);

// Collects every line logged while it lives (from any thread); for tests.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(LogCapture const&) = delete;
    LogCapture& operator=(LogCapture const&) = delete;

    std::vector<std::string> lines() const;
    bool contains(std::string_view text) const; // some line holds the text

private:
    LogSink m_previous;
    struct State;
    State* m_state;
};

} // namespace foundation
