// Worker threads: named (15 characters on Linux) and given a priority hint from 0 to 1.
// Priority never decides correctness; it only sets the thread's nice value above the process's.
#pragma once

#include <functional>
#include <string>
#include <thread>

namespace foundation {

// Starts a detached worker (the platform's detachNewThreadSelector).
void startDetachedThread(std::string name, double priority, std::function<void()>);
// Starts a joinable worker.
std::thread startThread(std::string name, double priority, std::function<void()>);

// Names and prioritises the calling thread.
void setCurrentThreadName(std::string const& name);
void setCurrentThreadPriority(double priority);

// Whether every thread of the process but the caller is asleep, waiting for something (a lock, a
// condition, a signal, a socket), none running, runnable or in the middle of disk I/O, as the
// kernel reports them in /proc. False when that cannot be read.
bool otherThreadsAsleep();

} // namespace foundation
