// POSIX and std::filesystem behind the file manager, with errors turned into Results.
#include "platform/foundation/Files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace foundation {

namespace fs = std::filesystem;

namespace {

// The code is a parameter, not read from errno here, so callers can save it before a clean-up call
// such as close overwrites it.
Error posixError(int code, std::string const& what, std::string const& path)
{
    return Error::make("posix", code, "cannot " + what + " \"" + path + "\": " + std::strerror(code));
}

Error fsError(std::error_code const& ec, std::string const& what, std::string const& path)
{
    return Error::make("posix", ec.value(), "cannot " + what + " \"" + path + "\": " + ec.message());
}

} // namespace

// Leaves exactly one slash at the join when the directory ends in at most one: "/a/" and "/b" give
// "/a/b". With an empty directory the name comes back untouched, leading slash included.
std::string joinPath(std::string_view directory, std::string_view name)
{
    if (directory.empty())
        return std::string(name);
    std::string out(directory);
    while (!name.empty() && name.front() == '/')
        name.remove_prefix(1);
    if (out.back() != '/')
        out += '/';
    out += name;
    return out;
}

// Trailing slashes are ignored, so "/a/b/" gives "b"; the root alone gives "/" and an empty path
// stays empty.
std::string lastPathComponent(std::string_view path)
{
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    auto slash = path.rfind('/');
    if (slash == std::string_view::npos || path.size() == 1)
        return std::string(path);
    return std::string(path.substr(slash + 1));
}

// "/a/b/" gives "/a" and "/a" gives "/". A bare name gives an empty string, which callers here
// replace with "." before opening the folder.
std::string deletingLastPathComponent(std::string_view path)
{
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    auto slash = path.rfind('/');
    if (slash == std::string_view::npos)
        return {};
    if (slash == 0)
        return "/";
    return std::string(path.substr(0, slash));
}

std::string pathExtension(std::string_view path)
{
    auto name = lastPathComponent(path);
    auto dot = name.rfind('.');
    // A leading dot marks a hidden name, not an extension: ".profile" has none, while "a.tar.gz"
    // has "gz".
    if (dot == std::string::npos || dot == 0)
        return {};
    return name.substr(dot + 1);
}

// Accepts a name only if it stays one entry inside its folder. A NUL is refused because C path
// calls would stop reading there and use a shorter name.
bool isSafePathComponent(std::string_view name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    return name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

// stat follows symbolic links, so a dangling link counts as missing, as does a path that cannot be
// examined for lack of permission. isDirectory, if given, is set on both outcomes.
bool fileExists(std::string const& path, bool* isDirectory)
{
    struct stat st { };
    if (::stat(path.c_str(), &st) != 0) {
        if (isDirectory)
            *isDirectory = false;
        return false;
    }
    if (isDirectory)
        *isDirectory = S_ISDIR(st.st_mode);
    return true;
}

bool isReadableFile(std::string const& path)
{
    bool isDirectory = false;
    return fileExists(path, &isDirectory) && !isDirectory && ::access(path.c_str(), R_OK) == 0;
}

Result<std::uint64_t> fileSize(std::string const& path)
{
    struct stat st { };
    if (::stat(path.c_str(), &st) != 0)
        return posixError(errno, "read the size of", path);
    return static_cast<std::uint64_t>(st.st_size);
}

// With intermediates, a folder that already exists is a success; without them, mkdir reports an
// existing path or a missing parent as an error.
Result<void> createDirectory(std::string const& path, Intermediates intermediates)
{
    std::error_code ec;
    if (intermediates == Intermediates::Yes) {
        fs::create_directories(path, ec);
        if (ec)
            return fsError(ec, "create folder", path);
        // Checks the result itself, so that a path held by something other than a folder ends as
        // ENOTDIR.
        bool isDirectory = false;
        if (!fileExists(path, &isDirectory) || !isDirectory)
            return posixError(ENOTDIR, "create folder", path);
        return {};
    }
    if (::mkdir(path.c_str(), 0755) != 0)
        return posixError(errno, "create folder", path);
    return {};
}

Result<std::vector<std::string>> listDirectory(std::string const& path)
{
    std::error_code ec;
    std::vector<std::string> names;
    for (auto it = fs::directory_iterator(path, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
        names.push_back(it->path().filename().string());
    if (ec)
        return fsError(ec, "list folder", path);
    // Directory iteration has no defined order; sorting makes the result repeatable. An error
    // midway returns no names at all.
    std::sort(names.begin(), names.end());
    return names;
}

Result<void> removeItem(std::string const& path)
{
    std::error_code ec;
    // Looks at the entry itself, not at a link's target, so a dangling link can be removed. The
    // check is needed because remove_all treats a missing path as success.
    if (!fs::exists(fs::symlink_status(path, ec)))
        return posixError(ENOENT, "remove", path);
    fs::remove_all(path, ec);
    if (ec)
        return fsError(ec, "remove", path);
    return {};
}

Result<void> moveItem(std::string const& from, std::string const& to)
{
    // rename would silently replace an existing file, so a taken target is refused up front.
    if (fileExists(to))
        return posixError(EEXIST, "move to", to);
    if (::rename(from.c_str(), to.c_str()) == 0)
        return {};
    if (errno != EXDEV)
        return posixError(errno, "move", from);
    // Across file systems: copy, then remove the source; a failed copy leaves no partial target.
    if (auto copied = copyItem(from, to); !copied.has_value()) {
        std::error_code ec;
        fs::remove_all(to, ec);
        return copied;
    }
    // The source goes only after the whole copy succeeded. If removing it fails, the caller gets
    // that error although the target is in place.
    return removeItem(from);
}

Result<void> copyItem(std::string const& from, std::string const& to)
{
    if (fileExists(to))
        return posixError(EEXIST, "copy to", to);
    std::error_code ec;
    fs::copy(from, to, fs::copy_options::recursive, ec);
    if (ec)
        return fsError(ec, "copy", from);
    return {};
}

// The kind and size checks use the open descriptor, so they describe the very file being read even
// if the path is replaced meanwhile. The limit is inclusive and is tested again for each block:
// with a limit of 100 and 60 bytes held, a block of 41 is refused.
Result<Bytes> readFile(std::string const& path, std::uint64_t limit)
{
    // Non-blocking open: a FIFO in place of a file must not wait for a writer.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return posixError(errno, "open", path);
    struct stat st { };
    if (::fstat(fd, &st) != 0) {
        int code = errno;
        ::close(fd);
        return posixError(code, "read", path);
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return Error::make("posix", S_ISDIR(st.st_mode) ? EISDIR : EINVAL, "cannot read \"" + path + "\": not a regular file");
    }
    auto tooLarge = [&] {
        ::close(fd);
        return Error::make("posix", EFBIG, "cannot read \"" + path + "\": larger than " + std::to_string(limit) + " bytes");
    };
    // Refuses by the reported size before reserving memory for it.
    if (static_cast<std::uint64_t>(st.st_size) > limit)
        return tooLarge();
    Bytes bytes;
    bytes.reserve(static_cast<std::size_t>(st.st_size));
    std::uint8_t buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            int code = errno;
            ::close(fd);
            return posixError(code, "read", path);
        }
        if (n == 0)
            break;
        // The file may grow while it is read.
        if (bytes.size() + static_cast<std::size_t>(n) > limit)
            return tooLarge();
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    ::close(fd);
    return bytes;
}

Result<std::string> readTextFile(std::string const& path, std::uint64_t limit)
{
    // The bytes are taken over unchanged, with no check of their encoding.
    auto bytes = TRY(readFile(path, limit));
    return std::string(bytes.begin(), bytes.end());
}

namespace {

// write may accept only part of the data: of 10 bytes it may take 4, and the loop then offers the
// other 6. A signal that interrupts the call only causes a retry.
Result<void> writeAll(int fd, std::string_view bytes, std::string const& path)
{
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return posixError(errno, "write", path);
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

// Temporaries are "<name>.tmp-<pid>-<random>". Those of a process that no longer runs were left
// by a kill or a crash mid-write; those of a live process may still be in flight.
void removeDeadTemporaries(std::string const& path)
{
    auto folder = deletingLastPathComponent(path);
    auto prefix = lastPathComponent(path) + ".tmp-";
    std::error_code ec;
    for (auto it = fs::directory_iterator(folder.empty() ? "." : folder, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        auto name = it->path().filename().string();
        if (name.compare(0, prefix.size(), prefix) != 0)
            continue;
        auto rest = std::string_view(name).substr(prefix.size());
        auto dash = rest.find('-');
        // The first non-digit must be the first dash: "4711-52" passes, while "-52" and "47x-52"
        // belong to some other naming and are left alone.
        if (dash == 0 || dash == std::string_view::npos || rest.find_first_not_of("0123456789") != dash)
            continue;
        long pid = 0;
        for (char c : rest.substr(0, dash)) {
            pid = pid * 10 + (c - '0');
            // Stops before a long run of digits can overflow; the range check below then skips the
            // name.
            if (pid > 1L << 31)
                break;
        }
        // Our own process is skipped because another of its threads may be writing right now. Zero
        // must not reach kill, where it would mean the whole process group.
        if (pid <= 0 || pid > 1L << 31 || pid == ::getpid())
            continue;
        // Signal 0 delivers nothing and only tests for existence. Failure with EPERM still means a
        // live process, so ESRCH alone counts as dead.
        if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH)
            continue;
        struct stat st { };
        // lstat does not follow links, so only a regular file bearing the name is deleted.
        if (::lstat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode))
            ::unlink(it->path().c_str());
    }
}

} // namespace

// Writes a temporary beside the target, flushes it and renames it over the target, so a reader
// opening the path finds the old or the new contents, not a half-written mix. The same folder
// matters because rename cannot cross file systems.
Result<void> writeFileAtomically(std::string const& path, std::string_view bytes)
{
    // Each thread has its own generator, so no lock is needed, and the random part separates
    // threads that share a process id.
    static thread_local std::mt19937_64 s_random { std::random_device {}() };
    std::string temporary = path + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(s_random() % 1000000000);
    // O_EXCL makes a name clash fail instead of writing into a file that already exists.
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return posixError(errno, "write", path);
    // A replaced file keeps its permissions: a private (0600) store must not become readable.
    struct stat existing { };
    if (::stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode))
        ::fchmod(fd, existing.st_mode & 07777);
    auto written = writeAll(fd, bytes, path);
    // The data must reach the disk before the rename; otherwise a power loss could leave the final
    // name on an incomplete file. Each step runs only if the one before succeeded, so the first
    // error is the one returned.
    if (written.has_value() && ::fsync(fd) != 0)
        written = posixError(errno, "flush", path);
    ::close(fd);
    if (written.has_value() && ::rename(temporary.c_str(), path.c_str()) != 0)
        written = posixError(errno, "write", path);
    if (!written.has_value()) {
        ::unlink(temporary.c_str());
        return written;
    }
    // Flushing the folder makes the rename itself durable. Its failure is not reported, since the
    // new contents are already in place.
    auto folder = deletingLastPathComponent(path);
    int dirFd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    removeDeadTemporaries(path);
    return {};
}

Result<void> writeFile(std::string const& path, std::string_view bytes, WriteMode mode)
{
    if (mode == WriteMode::Atomic)
        return writeFileAtomically(path, bytes);
    // The plain mode empties the file at once, so an error partway leaves it truncated or partly
    // written.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return posixError(errno, "write", path);
    auto written = writeAll(fd, bytes, path);
    ::close(fd);
    return written;
}

Result<void> writeFile(std::string const& path, Bytes const& bytes, WriteMode mode)
{
    return writeFile(path, std::string_view(reinterpret_cast<char const*>(bytes.data()), bytes.size()), mode);
}

Result<FileSystemSpace> fileSystemSpace(std::string const& path)
{
    struct statvfs st { };
    if (::statvfs(path.c_str(), &st) != 0)
        return posixError(errno, "read the file system of", path);
    // f_bavail counts the blocks open to unprivileged users, and both counts are in units of
    // f_frsize: 1000 blocks of 4096 bytes are 4096000 bytes. The cast widens the count before the
    // multiplication, so large disks do not overflow.
    return FileSystemSpace { static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize,
        static_cast<std::uint64_t>(st.f_blocks) * st.f_frsize };
}

} // namespace foundation
