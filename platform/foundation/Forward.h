// Forward declarations of the foundation types, for headers that only pass them along.
#pragma once

namespace foundation {
class AppPaths;
class Clock;
class LocalizedStrings;
class NotificationCenter;
class RunLoop;
class Timer;
class UserDefaults;
class Value;
class VirtualClock;
class WorkerPool;
struct Date;
struct Error;
struct Notification;
template<typename T>
class Result;
} // namespace foundation
