#include "platform/foundation/AppPaths.h"

#include <cstdlib>
#include <filesystem>

#include "platform/foundation/Files.h"

#ifndef QUILLO_RESOURCE_DIR
#define QUILLO_RESOURCE_DIR "resources"
#endif

namespace foundation {

AppPaths& AppPaths::shared()
{
    static AppPaths s_paths = [] {
        AppPaths paths;
        paths.m_home = defaultHome();
        return paths;
    }();
    return s_paths;
}

std::string AppPaths::defaultHome()
{
    if (char const* home = std::getenv("QUILLO_HOME"); home && *home)
        return home;
    if (char const* data = std::getenv("XDG_DATA_HOME"); data && *data)
        return joinPath(data, "quillo");
    if (char const* user = std::getenv("HOME"); user && *user)
        return joinPath(joinPath(user, ".local/share"), "quillo");
    return "/tmp/quillo";
}

Result<void> AppPaths::setHome(std::string home)
{
    while (home.size() > 1 && home.back() == '/')
        home.pop_back();
    m_home = std::move(home);
    for (auto const& folder : { m_home, documentsDirectory(), cachesDirectory(), preferencesDirectory(), temporaryDirectory() })
        TRY(createDirectory(folder, Intermediates::Yes));
    return {};
}

std::string AppPaths::documentsDirectory() const { return joinPath(m_home, "Documents"); }
std::string AppPaths::libraryDirectory() const { return joinPath(m_home, "Library"); }
std::string AppPaths::cachesDirectory() const { return joinPath(libraryDirectory(), "Caches"); }
std::string AppPaths::preferencesDirectory() const { return joinPath(libraryDirectory(), "Preferences"); }
std::string AppPaths::temporaryDirectory() const { return joinPath(m_home, "tmp") + "/"; }

std::string AppPaths::resourceDirectory()
{
    if (char const* dir = std::getenv("QUILLO_RESOURCES"); dir && *dir)
        return dir;
    return QUILLO_RESOURCE_DIR;
}

std::string AppPaths::pathForResource(std::string const& name, std::string const& type)
{
    std::string file = type.empty() ? name : name + "." + type;
    if (!isSafePathComponent(file))
        return {};
    auto root = resourceDirectory();
    auto direct = joinPath(root, file);
    if (fileExists(direct))
        return direct;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_regular_file(ec) && it->path().filename() == file)
            return it->path().string();
    }
    return {};
}

} // namespace foundation
