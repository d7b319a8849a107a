/*
 * Keeps a list of handlers filed by notification name and calls the matching ones during post. One
 * mutex guards the list but is not held while a handler runs, so a handler may itself observe,
 * remove or post. An entry is removed either through its Subscription, by id, or through
 * removeObserver, by observer pointer.
 */
#include "platform/foundation/NotificationCenter.h"

#include <algorithm>
#include <utility>

namespace foundation {

NotificationCenter& NotificationCenter::defaultCenter()
{
    static NotificationCenter s_center;
    return s_center;
}

NotificationCenter::Subscription::Subscription(NotificationCenter* center, std::uint64_t id)
    : m_center(center)
    , m_id(id)
{
}

NotificationCenter::Subscription::Subscription(Subscription&& other) noexcept
    : m_center(std::exchange(other.m_center, nullptr))
    , m_id(std::exchange(other.m_id, 0))
{
}

NotificationCenter::Subscription& NotificationCenter::Subscription::operator=(Subscription&& other) noexcept
{
    if (this != &other) {
        // Ends the observation held so far, which would otherwise stay in the centre with nothing
        // left to remove it.
        reset();
        m_center = other.m_center;
        m_id = other.m_id;
        other.m_center = nullptr;
        other.m_id = 0;
    }
    return *this;
}

NotificationCenter::Subscription::~Subscription() { reset(); }

void NotificationCenter::Subscription::reset()
{
    // The centre is held by plain pointer, so it must outlive its subscriptions. Id 0 means none,
    // as m_nextId starts at 1.
    if (m_center && m_id)
        m_center->removeId(m_id);
    m_center = nullptr;
    m_id = 0;
}

NotificationCenter::Subscription NotificationCenter::observe(std::string name, void const* sender, Handler handler)
{
    std::lock_guard lock(m_mutex);
    auto id = m_nextId++;
    m_entries.push_back({ id, nullptr, std::move(name), sender, std::make_shared<Handler>(std::move(handler)) });
    return Subscription(this, id);
}

void NotificationCenter::addObserver(void const* observer, std::string name, void const* sender, Handler handler)
{
    std::lock_guard lock(m_mutex);
    m_entries.push_back({ m_nextId++, observer, std::move(name), sender, std::make_shared<Handler>(std::move(handler)) });
}

void NotificationCenter::removeObserver(void const* observer)
{
    std::lock_guard lock(m_mutex);
    // Entries made by observe have a null observer; the null test keeps removeObserver(nullptr)
    // from wiping them all.
    std::erase_if(m_entries, [&](Entry const& e) { return observer && e.observer == observer; });
}

void NotificationCenter::removeObserver(void const* observer, std::string_view name)
{
    std::lock_guard lock(m_mutex);
    std::erase_if(m_entries, [&](Entry const& e) { return observer && e.observer == observer && e.name == name; });
}

void NotificationCenter::removeId(std::uint64_t id)
{
    std::lock_guard lock(m_mutex);
    std::erase_if(m_entries, [&](Entry const& e) { return e.id == id; });
}

void NotificationCenter::post(std::string const& name, void const* sender, Value userInfo)
{
    // Handlers are copied out so that they run unlocked. The shared_ptr keeps one alive even if it
    // removes itself while running, and observers added during this post are not called by it.
    std::vector<std::pair<std::uint64_t, std::shared_ptr<Handler>>> handlers;
    {
        std::lock_guard lock(m_mutex);
        for (auto const& e : m_entries)
            if (e.name == name && (!e.sender || e.sender == sender))
                handlers.emplace_back(e.id, e.handler);
    }
    Notification notification { name, sender, std::move(userInfo) };
    for (auto const& [id, handler] : handlers) {
        // An observer removed by an earlier handler of this post is not called.
        bool stillThere;
        {
            std::lock_guard lock(m_mutex);
            // Checked by id just before each call, since the copied list may be out of date by
            // then.
            stillThere = std::any_of(m_entries.begin(), m_entries.end(), [&](Entry const& e) { return e.id == id; });
        }
        if (stillThere)
            (*handler)(notification);
    }
}

std::size_t NotificationCenter::observerCountForTesting(std::string_view name) const
{
    std::lock_guard lock(m_mutex);
    return static_cast<std::size_t>(
        std::count_if(m_entries.begin(), m_entries.end(), [&](Entry const& e) { return e.name == name; }));
}

} // namespace foundation
