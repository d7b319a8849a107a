#include "platform/foundation/AppPaths.h"

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <sys/stat.h>
#include <unordered_map>
#include <vector>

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

namespace {

// Every file of a resource tree by name (the first met in the walk, as the walk always found it),
// so a lookup, and above all a miss such as an absent @2x picture, costs no walk of the tree.
// The folders' identity and change times tell when it is stale. A folder changed in the last
// seconds may change again within the same time stamp, so such an index is walked again each time.
struct ResourceIndex {
    struct Folder {
        std::string path;
        struct stat facts;
    };
    std::string root;
    std::vector<Folder> folders;
    std::unordered_map<std::string, std::string> files;
    bool settled = false;
};

bool sameFacts(struct stat const& a, struct stat const& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_mtim.tv_sec == b.st_mtim.tv_sec
        && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec && a.st_ctim.tv_sec == b.st_ctim.tv_sec
        && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

bool stillCurrent(ResourceIndex const& index, std::string const& root)
{
    if (index.root != root || index.folders.empty())
        return false;
    for (auto const& folder : index.folders) {
        struct stat now;
        if (::stat(folder.path.c_str(), &now) != 0 || !sameFacts(now, folder.facts))
            return false;
    }
    return true;
}

bool recentlyChanged(struct stat const& facts)
{
    constexpr time_t kSettleSeconds = 3;
    time_t const now = ::time(nullptr);
    return facts.st_mtim.tv_sec + kSettleSeconds >= now;
}

void rebuild(ResourceIndex& index, std::string const& root)
{
    index = ResourceIndex { root, {}, {}, true };
    auto remember = [&](std::string const& path) {
        struct stat facts;
        if (::stat(path.c_str(), &facts) != 0)
            return false;
        index.settled = index.settled && !recentlyChanged(facts);
        index.folders.push_back({ path, facts });
        return true;
    };
    if (!remember(root))
        return;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_directory(ec))
            remember(it->path().string());
        else if (it->is_regular_file(ec))
            index.files.emplace(it->path().filename().string(), it->path().string());
    }
    if (ec)
        index.settled = false; // a walk cut short is no proof that a name is missing
}

} // namespace

std::string AppPaths::pathForResource(std::string const& name, std::string const& type)
{
    std::string file = type.empty() ? name : name + "." + type;
    if (!isSafePathComponent(file))
        return {};
    auto root = resourceDirectory();
    auto direct = joinPath(root, file);
    if (fileExists(direct))
        return direct;

    static std::mutex s_lock;
    static ResourceIndex s_index; // guarded by s_lock
    std::lock_guard guard(s_lock);
    if (!stillCurrent(s_index, root) || !s_index.settled)
        rebuild(s_index, root);
    auto found = s_index.files.find(file);
    if (found == s_index.files.end() || !fileExists(found->second))
        return {};
    return found->second;
}

} // namespace foundation
