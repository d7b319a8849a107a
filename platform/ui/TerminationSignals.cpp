// The waiting thread of SIGINT and SIGTERM.
#include "platform/ui/TerminationSignals.h"

#include <cstdint>
#include <cstdlib>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include "platform/foundation/RunLoop.h"

namespace ui {

TerminationSignals::TerminationSignals(std::function<void(int)> onMain)
    : m_onMain(std::move(onMain))
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    // Blocking comes before the thread starts, because a new thread inherits the mask and signalfd
    // only receives signals that are not delivered the usual way.
    pthread_sigmask(SIG_BLOCK, &set, &m_previousMask);
    m_signalFd = signalfd(-1, &set, SFD_CLOEXEC);
    m_stopFd = eventfd(0, EFD_CLOEXEC);
    // If either descriptor fails, the other is closed and the old mask restored; m_signalFd at -1
    // then tells isActive and the destructor that no thread runs.
    if (m_signalFd < 0 || m_stopFd < 0) {
        if (m_signalFd >= 0)
            close(m_signalFd);
        if (m_stopFd >= 0)
            close(m_stopFd);
        m_signalFd = m_stopFd = -1;
        pthread_sigmask(SIG_SETMASK, &m_previousMask, nullptr);
        return;
    }
    m_thread = std::thread([this] { wait(); });
}

TerminationSignals::~TerminationSignals()
{
    if (m_signalFd < 0)
        return;
    // The write wakes the thread from its endless poll. It must be joined before the descriptors
    // it uses are closed.
    std::uint64_t one = 1;
    (void)!write(m_stopFd, &one, sizeof one);
    m_thread.join();
    close(m_signalFd);
    close(m_stopFd);
    pthread_sigmask(SIG_SETMASK, &m_previousMask, nullptr);
}

void TerminationSignals::wait()
{
    pollfd fds[2] = { { m_signalFd, POLLIN, 0 }, { m_stopFd, POLLIN, 0 } };
    for (;;) {
        if (poll(fds, 2, -1) < 0)
            continue; // interrupted: wait again
        // Stop is checked first, so it wins over a signal that arrives together with it.
        if (fds[1].revents & POLLIN)
            return;
        if (!(fds[0].revents & POLLIN))
            continue;
        signalfd_siginfo info {};
        if (read(m_signalFd, &info, sizeof info) != sizeof info)
            continue;
        int signal = int(info.ssi_signo);
        auto* loop = foundation::RunLoop::mainIfInstalled();
        // The shell's convention for death by signal: SIGINT (2) gives 130, SIGTERM (15) gives
        // 143.
        if (!loop)
            std::_Exit(128 + signal); // nothing runs yet that could be left half-done
        // The posted call owns a copy, so it can still run after this object is destroyed.
        auto handler = m_onMain;
        loop->post([handler, signal] { handler(signal); });
    }
}

} // namespace ui
