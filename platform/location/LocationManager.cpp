/*
 * Keeps a process-wide list of the managers that are updating and passes each injected fix to them
 * through the main run loop. Starting adds a manager to the list and stopping removes it;
 * injectFix() copies the list and posts one task per manager, and deliver() then stores the fix
 * and tells the delegate. One mutex guards the list and another each manager's fields, and the two
 * are taken in turn, not nested.
 */
#include "platform/location/LocationManager.h"

#include <algorithm>
#include <vector>

#include "platform/foundation/RunLoop.h"

namespace location {

namespace {

// The managers that are updating, for the fix source.
std::mutex& registryMutex()
{
    static std::mutex mutex;
    return mutex;
}
std::vector<std::weak_ptr<LocationManager>>& registry()
{
    static std::vector<std::weak_ptr<LocationManager>> managers;
    return managers;
}

} // namespace

// The constructor is private, which rules out std::make_shared. Shared ownership is required,
// since starting registers weak_from_this().
std::shared_ptr<LocationManager> LocationManager::create() { return std::shared_ptr<LocationManager>(new LocationManager()); }

LocationManager::~LocationManager()
{
    std::lock_guard lock(registryMutex());
    // By now this manager's own weak pointers have expired, so the sweep removes its entry too.
    std::erase_if(registry(), [](auto const& weak) { return weak.expired(); });
}

double LocationManager::desiredAccuracy() const
{
    std::lock_guard lock(m_mutex);
    return m_desiredAccuracy;
}

void LocationManager::setDesiredAccuracy(double metres)
{
    std::lock_guard lock(m_mutex);
    m_desiredAccuracy = metres;
}

void LocationManager::setDelegate(std::weak_ptr<LocationManagerDelegate> delegate)
{
    std::lock_guard lock(m_mutex);
    m_delegate = std::move(delegate);
}

std::shared_ptr<LocationManagerDelegate> LocationManager::delegate() const
{
    std::lock_guard lock(m_mutex);
    return m_delegate.lock();
}

void LocationManager::startUpdatingLocation()
{
    {
        std::lock_guard lock(m_mutex);
        // A second start must not add a second entry, or each fix would arrive twice.
        if (m_updating)
            return;
        m_updating = true;
    }
    std::lock_guard lock(registryMutex());
    registry().push_back(weak_from_this());
}

void LocationManager::stopUpdatingLocation()
{
    {
        std::lock_guard lock(m_mutex);
        m_updating = false;
    }
    std::lock_guard lock(registryMutex());
    std::erase_if(registry(), [this](auto const& weak) {
        auto manager = weak.lock();
        return !manager || manager.get() == this;
    });
}

bool LocationManager::isUpdating() const
{
    std::lock_guard lock(m_mutex);
    return m_updating;
}

std::optional<Location> LocationManager::location() const
{
    std::lock_guard lock(m_mutex);
    return m_location;
}

// Runs on main, from the task injectFix() posts. The fix is stored even without a delegate; the
// first one has no old location.
void LocationManager::deliver(Location const& fix)
{
    std::optional<Location> old;
    std::shared_ptr<LocationManagerDelegate> delegate;
    {
        std::lock_guard lock(m_mutex);
        // Stopped after the fix was posted: it never arrived.
        if (!m_updating)
            return;
        old = m_location;
        m_location = fix;
        delegate = m_delegate.lock();
    }
    // Called with the mutex released, so that the delegate can call location() or
    // stopUpdatingLocation() on the manager without deadlock.
    if (delegate)
        delegate->locationManagerDidUpdateToLocationFromLocation(*this, fix, old);
}

void injectFix(Location const& fix)
{
    std::vector<std::weak_ptr<LocationManager>> managers;
    {
        std::lock_guard lock(registryMutex());
        managers = registry();
    }
    // The task holds the manager weakly, so a pending fix does not keep it alive.
    for (auto const& weak : managers)
        foundation::RunLoop::main().post([weak, fix] {
            if (auto manager = weak.lock())
                manager->deliver(fix);
        });
}

} // namespace location
