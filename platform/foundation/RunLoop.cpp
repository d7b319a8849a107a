/*
 * Runs queued closures on one thread in order of due time, and builds timers and cross-thread
 * calls on top of that queue. Scheduling, from whichever thread, files an event under its due time
 * and id and wakes the loop; advance(), runUntil() and run() pop due events one at a time and call
 * them with the mutex released. Two maps guarded by that mutex must change together: one ordered
 * by due time, one from id to key for cancellation. A timer keeps one event queued and files the
 * next before its callback runs. Closures are also destroyed outside the lock, because their
 * destructors may call back into the loop.
 */
#include "platform/foundation/RunLoop.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "platform/foundation/Result.h"

namespace foundation {

namespace {

std::atomic<RunLoop*> s_main { nullptr };
// Taken during static initialisation; isMainThread() falls back on it while no main loop is
// installed.
std::thread::id const s_processMainThread = std::this_thread::get_id();

// Time is a double, so steps that add up to a delay can end a hair before the due time they were
// meant to reach. Calls due within this much of a limit count as due.
constexpr double kDueTolerance = 1e-9;

std::string describeOrigin(std::source_location const& origin)
{
    return std::string(origin.file_name()) + ":" + std::to_string(origin.line()) + " " + origin.function_name();
}

} // namespace

// m_virtual is a second, non-owning view of the clock, null when the clock is not virtual. It
// stays valid because m_clock keeps the object alive.
RunLoop::RunLoop(std::shared_ptr<Clock> clock)
    : m_clock(std::move(clock))
    , m_virtual(dynamic_cast<VirtualClock*>(m_clock.get()))
    , m_thread(std::this_thread::get_id())
{
    VERIFY(m_clock);
}

RunLoop::~RunLoop()
{
    std::map<Key, Event> dropped;
    {
        std::lock_guard lock(m_mutex);
        // Emptying both maps first means that a closure which cancels a call while being destroyed
        // finds nothing, and can take the mutex without deadlock.
        dropped.swap(m_events);
        m_keys.clear();
    }
    RunLoop* self = this;
    // Clears the main loop only if it is still this one, so destroying a secondary or already
    // replaced loop leaves the installed one alone.
    s_main.compare_exchange_strong(self, nullptr);
    // The closures die here, outside the lock, releasing any waiting workers.
}

RunLoop& RunLoop::main()
{
    RunLoop* loop = s_main.load();
    VERIFY(loop);
    return *loop;
}

RunLoop* RunLoop::mainIfInstalled() { return s_main.load(); }

RunLoop* RunLoop::setMain(RunLoop* loop) { return s_main.exchange(loop); }

// The key pairs the due time with a rising id, which gives posting order among equal times: two
// calls due at 5.0 with ids 7 and 8 sort as (5.0, 7), (5.0, 8). Ids start at 1, so 0 can mean no
// call.
RunLoop::CallId RunLoop::schedule(double due, std::function<void()> call, Tag tag, std::source_location origin)
{
    std::lock_guard lock(m_mutex);
    CallId id = m_nextId++;
    Key key { due, id };
    m_events.emplace(key, Event { id, std::move(call), std::move(tag), origin });
    m_keys.emplace(id, key);
    m_wakeUp.notify_all();
    return id;
}

RunLoop::CallId RunLoop::performAfterDelay(double delay, std::function<void()> call, Tag tag, std::source_location origin)
{
    // Written as a negation so that NaN, as well as negative delays, becomes 0; a NaN due time
    // would break the ordering of the map.
    if (!(delay > 0))
        delay = 0;
    return schedule(m_clock->now() + delay, std::move(call), std::move(tag), origin);
}

RunLoop::CallId RunLoop::post(std::function<void()> call, std::source_location origin)
{
    return schedule(m_clock->now(), std::move(call), {}, origin);
}

void RunLoop::cancel(CallId id)
{
    // Declared before the lock so that it is destroyed after the unlock. A closure may own a Timer
    // whose destructor calls cancel() again, and the mutex is not recursive.
    std::function<void()> dropped;
    std::lock_guard lock(m_mutex);
    auto it = m_keys.find(id);
    if (it == m_keys.end())
        return;
    auto event = m_events.find(it->second);
    if (event != m_events.end()) {
        dropped = std::move(event->second.call);
        m_events.erase(event);
    }
    m_keys.erase(it);
}

// Scans every pending event, since tags are not indexed. The predicate runs with the mutex held
// and must not call into the loop; the removed closures are destroyed after the unlock, as in
// cancel().
template <typename Predicate>
void RunLoop::cancelWhere(Predicate predicate)
{
    std::vector<std::function<void()>> dropped;
    std::lock_guard lock(m_mutex);
    for (auto it = m_events.begin(); it != m_events.end();) {
        if (predicate(it->second.tag)) {
            dropped.push_back(std::move(it->second.call));
            m_keys.erase(it->second.id);
            it = m_events.erase(it);
        } else {
            ++it;
        }
    }
}

void RunLoop::cancelPreviousPerformRequests(void const* target)
{
    if (!target)
        return;
    cancelWhere([&](Tag const& tag) { return tag.target == target; });
}

void RunLoop::cancelPreviousPerformRequests(void const* target, std::string_view selector)
{
    if (!target)
        return;
    cancelWhere([&](Tag const& tag) { return tag.target == target && tag.selector == selector; });
}

void RunLoop::cancelPreviousPerformRequests(void const* target, std::string_view selector, Value const& argument)
{
    if (!target)
        return;
    cancelWhere([&](Tag const& tag) {
        // A call scheduled without an argument carries nil.
        return tag.target == target && tag.selector == selector && tag.argument.value_or(Value()) == argument;
    });
}

// Removes the event from both maps before it runs, so a later cancel() of its id does nothing. The
// tolerance matters for summed steps: ten additions of 0.1 give 0.9999999999999999, yet a call due
// at 1.0 is still popped.
bool RunLoop::popDue(double limit, Event& out)
{
    std::lock_guard lock(m_mutex);
    if (m_events.empty() || m_events.begin()->first.first > limit + kDueTolerance)
        return false;
    auto node = m_events.extract(m_events.begin());
    m_keys.erase(node.mapped().id);
    // The virtual clock moves to the event's own due time, so the call sees the time it was
    // scheduled for and not the end of the advance.
    if (m_virtual)
        m_virtual->advanceTo(node.key().first);
    out = std::move(node.mapped());
    // Counted when popped, so the running call is already included in eventsRun().
    m_eventsRun.fetch_add(1);
    return true;
}

bool RunLoop::hasDueEvents() const
{
    std::lock_guard lock(m_mutex);
    return !m_events.empty() && m_events.begin()->first.first <= m_clock->now() + kDueTolerance;
}

void RunLoop::runDueNow()
{
    Event event;
    while (popDue(m_clock->now(), event)) {
        auto call = std::move(event.call);
        // Clears the tag here because popDue() overwrites the event under the mutex, where
        // destroying old contents could re-enter the loop. The closure itself dies at the end of
        // each pass.
        event = Event {};
        call();
    }
}

void RunLoop::advance(double seconds)
{
    VERIFY(m_virtual);
    VERIFY(isLoopThread());
    // The target is fixed once, while the queue is looked at afresh after each call. From 10,
    // advance(5) runs a call due at 12; if that schedules one 2 seconds later it runs at 14, but
    // one 4 seconds later, at 16, stays queued.
    double target = m_clock->now() + (seconds > 0 ? seconds : 0);
    Event event;
    for (;;) {
        if (!popDue(target, event))
            break;
        auto call = std::move(event.call);
        event = Event {};
        call();
    }
    m_virtual->advanceTo(target);
    // What ran last may have posted work due exactly now.
    runDueNow();
}

bool RunLoop::runUntil(std::function<bool()> predicate, double realTimeout)
{
    VERIFY(isLoopThread());
    using namespace std::chrono;
    auto deadline = steady_clock::now() + duration_cast<steady_clock::duration>(duration<double>(realTimeout));
    for (;;) {
        // Due work runs before the predicate is tested, and the predicate before the deadline, so
        // even a zero timeout gives one full pass.
        runDueNow();
        if (predicate())
            return true;
        if (steady_clock::now() >= deadline)
            return false;
        // Each wait is capped at 10 ms because the predicate may depend on state whose change does
        // not notify the loop. On a non-virtual clock an earlier event shortens it further: one
        // due in 3.7 ms gives a 3 ms wait.
        std::unique_lock lock(m_mutex);
        // Never past the caller's deadline: a short timeout is a short wait.
        auto wait = std::min<steady_clock::duration>(milliseconds(10), deadline - steady_clock::now());
        if (!m_virtual && !m_events.empty()) {
            double untilDue = m_events.begin()->first.first - m_clock->now();
            wait = std::min<steady_clock::duration>(wait, duration_cast<milliseconds>(duration<double>(std::max(untilDue, 0.0))));
        }
        // Checked again under the mutex, since a call posted after runDueNow() has already sent
        // its notification and waiting would delay it.
        bool dueNow = !m_events.empty() && m_events.begin()->first.first <= m_clock->now() + kDueTolerance;
        if (!dueNow)
            m_wakeUp.wait_for(lock, wait);
    }
}

void RunLoop::run()
{
    VERIFY(isLoopThread());
    {
        std::lock_guard lock(m_mutex);
        // Reset on entry, so a stop() made before run() starts has no effect on it.
        m_stopped = false;
    }
    for (;;) {
        runDueNow();
        std::unique_lock lock(m_mutex);
        // Tested only after the due events have run, so a stop() from inside a call lets the other
        // due calls finish first.
        if (m_stopped)
            return;
        if (m_events.empty()) {
            m_wakeUp.wait(lock);
            continue;
        }
        double untilDue = m_events.begin()->first.first - m_clock->now();
        if (untilDue > 0) {
            // A virtual clock jumps straight to the next due time instead of waiting; the next
            // pass then runs the event. A real wait may end early through a new post, a stop or a
            // spurious wake-up, and the loop simply looks again.
            if (m_virtual)
                m_virtual->advanceTo(m_events.begin()->first.first);
            else
                m_wakeUp.wait_for(lock, std::chrono::duration<double>(untilDue));
        }
    }
}

void RunLoop::stop()
{
    std::lock_guard lock(m_mutex);
    m_stopped = true;
    m_wakeUp.notify_all();
}

void RunLoop::sleep(double seconds)
{
    if (!(seconds > 0))
        return;
    if (m_virtual) {
        m_virtual->advanceBy(seconds);
        return;
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

std::size_t RunLoop::pendingCountForTesting() const
{
    std::lock_guard lock(m_mutex);
    return m_events.size();
}

std::vector<std::string> RunLoop::pendingOriginsForTesting() const
{
    std::lock_guard lock(m_mutex);
    std::vector<std::string> origins;
    for (auto const& [key, event] : m_events)
        origins.push_back(describeOrigin(event.origin));
    return origins;
}

namespace {

// Wakes the waiting worker when the posted closure is destroyed, whether it ran or was dropped.
struct Completion {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
};

struct CompletionGuard {
    explicit CompletionGuard(std::shared_ptr<Completion> c)
        : completion(std::move(c))
    {
    }
    // Not copyable: a temporary copy dying early would release the waiter before the call ran.
    CompletionGuard(CompletionGuard const&) = delete;
    CompletionGuard& operator=(CompletionGuard const&) = delete;

    std::shared_ptr<Completion> completion;
    // Sets the flag under the mutex so that the waiter cannot miss it between its test and its
    // wait. The shared Completion outlives this body even if the waiter returns at once.
    ~CompletionGuard()
    {
        std::lock_guard lock(completion->mutex);
        completion->finished = true;
        completion->done.notify_all();
    }
};

} // namespace

void performOnMainThread(std::function<void()> call, Wait wait)
{
    RunLoop* loop = RunLoop::mainIfInstalled();
    if (!loop) {
        call();
        return;
    }
    if (loop->isLoopThread()) {
        if (wait == Wait::Yes)
            call();
        else
            loop->post(std::move(call));
        return;
    }
    if (wait == Wait::No) {
        loop->post(std::move(call));
        return;
    }
    auto completion = std::make_shared<Completion>();
    {
        // The guard is shared because std::function needs a copyable closure. The inner scope
        // drops the worker's own reference; kept during the wait below, it would stop the guard
        // from ever being destroyed and the worker would block forever.
        auto guard = std::make_shared<CompletionGuard>(completion);
        loop->post([guard, call = std::move(call)] { call(); });
    }
    std::unique_lock lock(completion->mutex);
    completion->done.wait(lock, [&] { return completion->finished; });
}

bool isMainThread()
{
    if (RunLoop* loop = RunLoop::mainIfInstalled())
        return loop->isLoopThread();
    return std::this_thread::get_id() == s_processMainThread;
}

void assertMainThread()
{
#ifndef NDEBUG
    if (!isMainThread()) {
        std::fprintf(stderr, "main-thread object used from another thread\n");
        std::abort();
    }
#endif
}

double currentTime()
{
    if (RunLoop* loop = RunLoop::mainIfInstalled())
        return loop->clock().now();
    return RealClock().now();
}

Date currentDate()
{
    if (RunLoop* loop = RunLoop::mainIfInstalled())
        return loop->clock().currentDate();
    return RealClock().currentDate();
}

// Timers

struct Timer::State {
    RunLoop* loop = nullptr;
    // Expires with the loop, so a Timer that outlives it does not touch the dangling loop pointer.
    std::weak_ptr<int> loopAlive;
    double interval = 0;
    Repeats repeats = Repeats::No;
    std::function<void()> callback;
    RunLoop::CallId pending = 0;
    double start = 0; // fire n is due at start + n * interval, so repeats do not drift
    // Number of the fire now queued, counted from 1; while a callback runs it already names the
    // following one.
    std::int64_t fires = 0;
    bool valid = false;
};

Timer Timer::scheduled(double interval, Repeats repeats, std::function<void()> callback)
{
    Timer timer;
    auto state = std::make_shared<State>();
    RunLoop& loop = RunLoop::main();
    state->loop = &loop;
    state->loopAlive = loop.m_alive;
    state->interval = interval > 0 ? interval : 0.0001; // as the platform does for a zero interval
    state->repeats = repeats;
    state->callback = std::move(callback);
    state->valid = true;
    state->start = loop.clock().now();
    state->fires = 1;
    // The queued closure holds the state weakly, so the Timer remains its owner and destroying the
    // Timer is enough to end the repeats.
    std::weak_ptr<State> weak = state;
    state->pending = loop.schedule(
        state->start + state->interval,
        [weak] {
            if (auto strong = weak.lock())
                fire(strong);
        },
        {}, std::source_location::current());
    timer.m_state = std::move(state);
    return timer;
}

void Timer::fire(std::shared_ptr<State> const& state)
{
    if (!state->valid)
        return;
    // The event has left the queue, so its id is cleared. Rescheduling, or marking a one-shot
    // invalid, comes before the callback, which can then see the final state and cancel the next
    // fire through invalidate().
    state->pending = 0;
    if (state->repeats == Repeats::Yes) {
        // A timer that fell behind (a blocking sleep, a long call) fires once now and then keeps
        // its schedule: the missed fire times are skipped, not run in a burst.
        double now = state->loop->clock().now();
        auto dueOf = [&](std::int64_t n) { return state->start + static_cast<double>(n) * state->interval; };
        std::int64_t next = state->fires + 1;
        if (dueOf(next) <= now + kDueTolerance) {
            // Jumps near the present by division, then steps past it. With start 0, interval 1 and
            // fire 1 served at 3.5, fire 2 is overdue, the floor gives 3, the loop moves to 4, and
            // the next fire is due at 4.0.
            next = static_cast<std::int64_t>(std::floor((now - state->start) / state->interval));
            while (dueOf(next) <= now + kDueTolerance)
                ++next;
        }
        state->fires = next;
        std::weak_ptr<State> weak = state;
        state->pending = state->loop->schedule(
            dueOf(next),
            [weak] {
                if (auto strong = weak.lock())
                    fire(strong);
            },
            {}, std::source_location::current());
    } else {
        state->valid = false;
    }
    auto keep = state; // the callback may destroy the Timer that owns the state
    auto callback = keep->callback;
    callback();
}

Timer::Timer(Timer&& other) noexcept
    : m_state(std::move(other.m_state))
{
}

Timer& Timer::operator=(Timer&& other) noexcept
{
    if (this != &other) {
        // The old timer must be cancelled before its state is replaced, so its callback does not
        // fire after the assignment.
        invalidate();
        m_state = std::move(other.m_state);
    }
    return *this;
}

Timer::~Timer() { invalidate(); }

// May be called repeatedly, on an empty or moved-from Timer, and from within the callback.
// Clearing valid also stops a fire() that has been popped but has not yet checked it.
void Timer::invalidate()
{
    if (!m_state)
        return;
    m_state->valid = false;
    if (m_state->pending && !m_state->loopAlive.expired())
        m_state->loop->cancel(m_state->pending);
    m_state->pending = 0;
}

bool Timer::isValid() const { return m_state && m_state->valid; }

double Timer::interval() const { return m_state ? m_state->interval : 0; }

} // namespace foundation
