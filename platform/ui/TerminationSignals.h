// SIGINT and SIGTERM as the platform's end of an app: each arrives on the main run loop as a
// call, where the application enters the background and terminates with its work drained,
// instead of the process dying with shots in flight.
//
// The signals are blocked in the constructing thread, and so in every thread started after it;
// make this before any other thread exists. One thread waits for them (signalfd) and posts the
// handler to the main loop; before a main loop is installed a signal ends the process at once.
// Destroying it stops that thread and unblocks the signals.
#pragma once

#include <csignal>
#include <functional>
#include <thread>

namespace ui {

class TerminationSignals {
public:
    explicit TerminationSignals(std::function<void(int signal)> onMain);
    ~TerminationSignals();
    TerminationSignals(TerminationSignals const&) = delete;
    TerminationSignals& operator=(TerminationSignals const&) = delete;

    // False when the signals could not be taken over (they then end the process as before).
    bool isActive() const { return m_signalFd >= 0; }

private:
    void wait();

    std::function<void(int)> m_onMain;
    sigset_t m_previousMask;
    int m_signalFd = -1;
    int m_stopFd = -1;
    std::thread m_thread;
};

} // namespace ui
