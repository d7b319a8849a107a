/*
 * Sends each message to the installed sink, or to standard error when there is none, under one
 * mutex. LogCapture installs its own sink and puts the former one back when destroyed, so nested
 * captures must end in reverse order.
 */
#include "platform/foundation/Log.h"

#include <cstdio>
#include <mutex>

namespace foundation {

namespace {

std::mutex s_logMutex; // guards s_sink and writes to stderr
LogSink s_sink;

} // namespace

void log(std::string_view message)
{
    std::lock_guard lock(s_logMutex);
    if (s_sink) {
        // Runs with s_logMutex held, so a sink must not call log or setLogSink.
        s_sink(message);
        return;
    }
    std::fprintf(stderr, "quillo: %.*s\n", static_cast<int>(message.size()), message.data());
}

LogSink setLogSink(LogSink sink)
{
    std::lock_guard lock(s_logMutex);
    auto previous = std::move(s_sink);
    s_sink = std::move(sink);
    return previous;
}

struct LogCapture::State {
    mutable std::mutex mutex;
    std::vector<std::string> lines;
};

LogCapture::LogCapture()
    : m_state(new State)
{
    auto* state = m_state;
    m_previous = setLogSink([state](std::string_view line) {
        std::lock_guard lock(state->mutex);
        state->lines.emplace_back(line);
    });
}

LogCapture::~LogCapture()
{
    // Restored before the delete: the lock waits out a running sink call that uses the state.
    setLogSink(std::move(m_previous));
    delete m_state;
}

std::vector<std::string> LogCapture::lines() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->lines;
}

bool LogCapture::contains(std::string_view text) const
{
    std::lock_guard lock(m_state->mutex);
    for (auto const& line : m_state->lines)
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

} // namespace foundation
