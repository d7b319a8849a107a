// The device home and the app's folders inside it: Documents, Library/Caches,
// Library/Preferences and tmp/. Everything the app writes stays inside the home.
#pragma once

#include <string>

#include "platform/foundation/Result.h"

namespace foundation {

class AppPaths {
public:
    // The process-wide paths. Until setHome() is called the home is the default one.
    static AppPaths& shared();

    // The home from --home, else $QUILLO_HOME, else $XDG_DATA_HOME/quillo or ~/.local/share/quillo.
    static std::string defaultHome();

    // Points the app at a home and creates its folders; fails with a message naming the folder.
    Result<void> setHome(std::string home);

    std::string const& home() const { return m_home; }
    std::string documentsDirectory() const;
    std::string libraryDirectory() const;
    std::string cachesDirectory() const;
    std::string preferencesDirectory() const;
    std::string temporaryDirectory() const; // ends with "/"

    // The read-only bundle: resources/ of the source tree, or $QUILLO_RESOURCES.
    static std::string resourceDirectory();
    // resources/<name>.<type> searched in resources/ and its sub-folders; empty when missing.
    static std::string pathForResource(std::string const& name, std::string const& type);

private:
    std::string m_home;
};

} // namespace foundation
