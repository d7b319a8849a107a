// User defaults: one property-list dictionary in Library/Preferences of the device home.
// Every synchronize() rewrites the file atomically. A corrupt or unreadable file is moved aside
// (never deleted), logged, and the store starts empty, so the app goes on with its first-launch
// defaults.
#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "platform/foundation/Result.h"
#include "platform/foundation/Value.h"

namespace foundation {

class UserDefaults {
public:
    static constexpr char const* kFileName = "com.quillo.camera.plist";

    // The store of the current home (AppPaths::shared()); reloaded when the home changes. The
    // store of an earlier home stays valid for whoever still holds it.
    static UserDefaults& standard();

    explicit UserDefaults(std::string path);

    std::optional<Value> objectForKey(std::string_view key) const;
    void setObject(Value, std::string const& key); // a null value removes the key
    void removeObject(std::string_view key);

    long long integerForKey(std::string_view key) const;
    void setInteger(long long, std::string const& key);
    std::string stringForKey(std::string_view key) const;

    // Writes the store to disk now.
    Result<void> synchronize();

    std::string const& path() const { return m_path; }
    // The file a corrupt store was moved to, if loading found one.
    std::string const& setAsidePath() const { return m_setAsidePath; }

private:
    void load();

    std::string m_path;
    std::string m_setAsidePath;
    mutable std::mutex m_mutex; // guards m_values
    Value m_values = Value::dictionary();
};

} // namespace foundation
