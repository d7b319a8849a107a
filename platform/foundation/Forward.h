// Forward declarations of the foundation types, for headers that need only a pointer or reference.
#pragma once

namespace foundation {
class AppPaths;
class Clock;
class LocalizedStrings;
class LogCapture;
class NotificationCenter;
class RealClock;
class RunLoop;
class Timer;
class UserDefaults;
class Value;
class VirtualClock;
class WorkerPool;
struct CallTag;
struct Date;
struct Error;
struct FileSystemSpace;
struct Notification;
template <typename T>
class Result;
} // namespace foundation
