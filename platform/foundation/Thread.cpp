#include "platform/foundation/Thread.h"

#include <cmath>

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace foundation {

void setCurrentThreadName(std::string const& name)
{
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

void setCurrentThreadPriority(double priority)
{
    if (!(priority >= 0))
        priority = 0;
    if (priority > 1)
        priority = 1;
    // 1.0 keeps the default nice value; lower priorities are nicer. Failures are ignored.
    int nice = static_cast<int>(std::lround((1.0 - priority) * 10.0));
    if (nice > 0)
        setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), nice);
}

std::thread startThread(std::string name, double priority, std::function<void()> body)
{
    return std::thread([name = std::move(name), priority, body = std::move(body)] {
        setCurrentThreadName(name);
        setCurrentThreadPriority(priority);
        body();
    });
}

void startDetachedThread(std::string name, double priority, std::function<void()> body)
{
    startThread(std::move(name), priority, std::move(body)).detach();
}

} // namespace foundation
