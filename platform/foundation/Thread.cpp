#include "platform/foundation/Thread.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace foundation {

void setCurrentThreadName(std::string const& name) { pthread_setname_np(pthread_self(), name.substr(0, 15).c_str()); }

void setCurrentThreadPriority(double priority)
{
    if (!(priority >= 0))
        priority = 0;
    if (priority > 1)
        priority = 1;
    // 1.0 keeps the process's own nice value; lower priorities are up to 10 nicer than it, so a
    // process started under `nice` still has its workers below its interface. Nice values are
    // absolute, and a thread inherits its creator's, so the base is the main thread's (the
    // process id names it). Failures are ignored.
    errno = 0;
    int base = getpriority(PRIO_PROCESS, static_cast<id_t>(::getpid()));
    if (base == -1 && errno != 0)
        return;
    int target = std::min(base + static_cast<int>(std::lround((1.0 - priority) * 10.0)), 19);
    auto tid = static_cast<id_t>(syscall(SYS_gettid));
    errno = 0;
    int current = getpriority(PRIO_PROCESS, tid);
    if (current == -1 && errno != 0)
        return;
    if (current != target)
        setpriority(PRIO_PROCESS, tid, target);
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

bool otherThreadsAsleep()
{
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks)
        return false;
    long const self = syscall(SYS_gettid);
    bool asleep = true;
    int seen = 0;
    while (asleep) {
        dirent* entry = readdir(tasks);
        if (!entry)
            break;
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9')
            continue;
        ++seen;
        if (std::strtol(entry->d_name, nullptr, 10) == self)
            continue;
        // "tid (name) S ...": the state follows the last parenthesis, since a name may hold one.
        std::string const path = std::string("/proc/self/task/") + entry->d_name + "/stat";
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            asleep = errno == ENOENT; // a thread that has just ended
            continue;
        }
        char buffer[512];
        ssize_t n = ::read(fd, buffer, sizeof buffer - 1);
        ::close(fd);
        if (n <= 0) {
            asleep = n == 0 || errno == ESRCH;
            continue;
        }
        buffer[n] = 0;
        char const* close = std::strrchr(buffer, ')');
        asleep = close && close[1] == ' ' && close[2] == 'S';
    }
    closedir(tasks);
    return asleep && seen > 0;
}

} // namespace foundation
