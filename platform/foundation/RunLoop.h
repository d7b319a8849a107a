// The main run loop: delayed calls, timers and work posted from other threads, all events on one
// thread, ordered by due time and then by posting order.
//
// Guarantees:
// - A call runs on the loop's thread, never inline from the call that scheduled it; a 0-delay
//   call runs on the next turn.
// - Events run in due-time order; events due at the same time run in posting order.
// - A call scheduled by a running call runs within the same advance() when it falls due in it.
// - A call due within a nanosecond of the end of an advance() runs in it, so that steps which
//   add up to a delay in floating point reach it.
// - A cancelled call never runs. Cancelling a call that has run, or an unknown id, does nothing.
// - Pending calls hold their closures (and what those capture) until they run or are cancelled;
//   they do not keep a target alive unless the closure captures a strong reference. Callers that
//   may outlive their target capture a weak_ptr.
// - When the loop is destroyed, pending calls are dropped without running; a worker waiting for
//   one of them in performOnMainThread is released.
//
// The clock is injected: on a VirtualClock time moves only through advance() and sleep().
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <source_location>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Value.h"

namespace foundation {

// What a delayed call is filed under, for cancellation: the target's identity, the selector's
// name and optionally the argument it carries.
struct CallTag {
    void const* target = nullptr;
    std::string selector;
    std::optional<Value> argument;
};

class RunLoop {
public:
    using CallId = std::uint64_t;

    using Tag = CallTag;

    // Bound to the constructing thread.
    explicit RunLoop(std::shared_ptr<Clock>);
    ~RunLoop();
    RunLoop(RunLoop const&) = delete;
    RunLoop& operator=(RunLoop const&) = delete;

    // The process's main loop. VERIFY that one is installed.
    static RunLoop& main();
    static RunLoop* mainIfInstalled();
    // Installs (or, with nullptr, removes) the main loop; returns the previous one.
    static RunLoop* setMain(RunLoop*);

    Clock& clock() { return *m_clock; }
    std::shared_ptr<Clock> sharedClock() const { return m_clock; }
    bool isVirtual() const { return m_virtual != nullptr; }
    bool isLoopThread() const { return std::this_thread::get_id() == m_thread; }

    // performSelector:afterDelay: — any thread.
    CallId performAfterDelay(double delay, std::function<void()>, Tag = {},
        std::source_location = std::source_location::current());
    // Work posted from any thread, due now.
    CallId post(std::function<void()>, std::source_location = std::source_location::current());

    void cancel(CallId);
    // cancelPreviousPerformRequestsWithTarget: every call of the target.
    void cancelPreviousPerformRequests(void const* target);
    // The per-selector form, whatever argument the calls carry.
    void cancelPreviousPerformRequests(void const* target, std::string_view selector);
    // The per-selector form with an equal argument; a call tagged without one carries nil.
    void cancelPreviousPerformRequests(void const* target, std::string_view selector, Value const& argument);

    // Virtual clock only: runs everything due within `seconds`, in order, including what those
    // calls schedule, and leaves the clock at now + seconds.
    void advance(double seconds);
    // Runs what is due now (and posted work) until the predicate holds or `realTimeout` seconds of
    // real time pass; does not move a virtual clock. Returns whether the predicate held.
    bool runUntil(std::function<bool()> predicate, double realTimeout = 10.0);
    // Runs until stop(), waiting for events in real time.
    void run();
    void stop();
    // A blocking sleep on the loop's thread: on a virtual clock it moves time without running the
    // events that fall due (they run at the next pump, in order).
    void sleep(double seconds);

    // Whether an event is due now (timers later on do not count), and how many events have run:
    // together they tell a caller that waits whether anything reached the loop meanwhile.
    bool hasDueEvents() const;
    std::uint64_t eventsRun() const { return m_eventsRun.load(); }

    std::size_t pendingCountForTesting() const;
    std::vector<std::string> pendingOriginsForTesting() const;

private:
    struct Event {
        CallId id;
        std::function<void()> call;
        Tag tag;
        std::source_location origin;
    };
    using Key = std::pair<double, CallId>;

    CallId schedule(double due, std::function<void()>, Tag, std::source_location);
    // Pops the first event due at or before `limit`; false when none.
    bool popDue(double limit, Event& out);
    void runDueNow();
    template <typename Predicate>
    void cancelWhere(Predicate);

    std::shared_ptr<Clock> m_clock;
    VirtualClock* m_virtual = nullptr;
    std::thread::id m_thread;

    mutable std::mutex m_mutex; // guards the fields below
    std::condition_variable m_wakeUp;
    std::map<Key, Event> m_events;
    std::unordered_map<CallId, Key> m_keys;
    CallId m_nextId = 1;
    bool m_stopped = false;
    std::atomic<std::uint64_t> m_eventsRun { 0 };

    friend class Timer;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0); // timers check it before cancelling
};

enum class Wait { No, Yes };

// From the main thread with Wait::Yes the call runs inline, as the platform does; otherwise it is
// posted, and with Wait::Yes the caller blocks until the main loop ran it (or dropped it). Never
// wait while holding a lock that the main thread may need. With no main loop installed the call
// runs inline on the calling thread.
void performOnMainThread(std::function<void()>, Wait);
bool isMainThread();
void assertMainThread();

// A monotonic "now" and a wall-clock date from the main loop's clock (the real clock without one).
double currentTime();
Date currentDate();

enum class Repeats { No, Yes };

// A scheduled timer on the main loop. It is a member of the object it serves: destroying or
// reassigning it invalidates it. A one-shot timer is invalid once it has fired; a repeating one
// fires every `interval` seconds of the clock until invalidated. A repeating timer that falls
// behind fires once when served and then keeps its schedule, skipping the fire times it missed. The callback runs on the main
// thread and may invalidate or destroy the timer.
class Timer {
public:
    Timer() = default;
    static Timer scheduled(double interval, Repeats, std::function<void()>);
    Timer(Timer&&) noexcept;
    Timer& operator=(Timer&&) noexcept;
    ~Timer();

    void invalidate();
    bool isValid() const;
    double interval() const;

private:
    struct State;
    static void fire(std::shared_ptr<State> const&);
    std::shared_ptr<State> m_state;
};

} // namespace foundation
