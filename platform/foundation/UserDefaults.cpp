/*
 * Keeps a dictionary of settings in memory, backed by one property-list file. The constructor
 * loads the file once; from then on reads and changes touch only memory, and synchronize() carries
 * them to disk. The typed accessors go through objectForKey() and setObject(), which take the lock
 * themselves, so they must not be called with m_mutex held.
 */
#include "platform/foundation/UserDefaults.h"

#include <memory>
#include <vector>

#include "platform/foundation/AppPaths.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/RunLoop.h"

namespace foundation {

UserDefaults& UserDefaults::standard()
{
    static std::mutex s_mutex;
    // Stores of earlier homes stay alive: callers may still hold a reference to one.
    static std::vector<std::unique_ptr<UserDefaults>> s_stores;
    std::lock_guard lock(s_mutex);
    auto path = joinPath(AppPaths::shared().preferencesDirectory(), kFileName);
    // Only the newest store is compared, so a move from home A to B and back to A builds a third
    // store, which loads A's file afresh.
    if (s_stores.empty() || s_stores.back()->path() != path)
        s_stores.push_back(std::make_unique<UserDefaults>(path));
    return *s_stores.back();
}

UserDefaults::UserDefaults(std::string path)
    : m_path(std::move(path))
{
    load();
}

void UserDefaults::load()
{
    // No file is the ordinary first launch: m_values stays an empty dictionary and nothing is
    // logged.
    if (!fileExists(m_path))
        return;
    auto loaded = readPropertyListFile(m_path);
    if (loaded.has_value() && loaded.value().isDictionary()) {
        m_values = std::move(loaded).value();
        return;
    }
    std::string reason = loaded.has_value() ? "not a dictionary" : loaded.error().message;
    auto stamp = std::to_string(static_cast<long long>(currentDate().secondsSince1970));
    std::string aside = m_path + ".corrupt-" + stamp;
    // The stamp counts whole seconds, so a name may already be taken: after ".corrupt-100" come
    // ".corrupt-100-1", ".corrupt-100-2" and so on until one is free.
    for (int n = 1; fileExists(aside); ++n)
        aside = m_path + ".corrupt-" + stamp + "-" + std::to_string(n);
    if (auto moved = moveItem(m_path, aside); moved.has_value()) {
        m_setAsidePath = aside;
        log("preferences \"" + m_path + "\" unreadable (" + reason + "); kept as \"" + aside + "\", starting with defaults");
    } else {
        log("preferences \"" + m_path + "\" unreadable (" + reason + ") and not moved aside: " + moved.error().message);
    }
}

std::optional<Value> UserDefaults::objectForKey(std::string_view key) const
{
    std::lock_guard lock(m_mutex);
    // The copy is made under the lock, because get() points into the dictionary and another thread
    // could remove the entry.
    if (auto const* value = m_values.get(key))
        return *value;
    return std::nullopt;
}

void UserDefaults::setObject(Value value, std::string const& key)
{
    std::lock_guard lock(m_mutex);
    // Nil removes the key, as the platform does; a property list has no null to store.
    if (value.isNull()) {
        m_values.remove(key);
        return;
    }
    m_values.set(key, std::move(value));
}

void UserDefaults::removeObject(std::string_view key)
{
    std::lock_guard lock(m_mutex);
    m_values.remove(key);
}

long long UserDefaults::integerForKey(std::string_view key) const
{
    auto value = objectForKey(key);
    return value ? value->int64Value() : 0;
}

void UserDefaults::setInteger(long long value, std::string const& key) { setObject(Value(value), key); }

std::string UserDefaults::stringForKey(std::string_view key) const
{
    auto value = objectForKey(key);
    // Stricter than integerForKey(): a stored number gives "" here, not its digits.
    return value && value->isString() ? value->asString() : std::string {};
}

Result<void> UserDefaults::synchronize()
{
    // Writers serialise on the file, and each takes its snapshot inside that lock, so the
    // newest dictionary is the one that lands.
    static std::mutex s_writeMutex;
    std::lock_guard writeLock(s_writeMutex);
    std::string text;
    {
        // m_mutex covers only the conversion to text, so getters and setters do not wait for the
        // disk.
        std::lock_guard lock(m_mutex);
        text = writePropertyList(m_values);
    }
    auto written = writeFileAtomically(m_path, text);
    if (!written.has_value())
        log("cannot save preferences: " + written.error().message);
    return written;
}

} // namespace foundation
