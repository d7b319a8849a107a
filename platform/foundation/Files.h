// The file manager: whole-file reads and writes, atomic writes, directories, moves and copies.
// Every path join goes through joinPath so that "dir/" + "name" never loses or doubles a slash.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Result.h"

namespace foundation {

using Bytes = std::vector<std::uint8_t>;

std::string joinPath(std::string_view directory, std::string_view name);
std::string lastPathComponent(std::string_view path);
std::string deletingLastPathComponent(std::string_view path);
std::string pathExtension(std::string_view path);

// A name that may become one path component: not empty, not "." or "..", no "/" and no NUL.
bool isSafePathComponent(std::string_view name);

bool fileExists(std::string const& path, bool* isDirectory = nullptr);
bool isReadableFile(std::string const& path);
Result<std::uint64_t> fileSize(std::string const& path);

enum class Intermediates { No, Yes };
Result<void> createDirectory(std::string const& path, Intermediates = Intermediates::Yes);
Result<std::vector<std::string>> listDirectory(std::string const& path); // names, sorted
Result<void> removeItem(std::string const& path);                        // recursive; missing is an error
Result<void> moveItem(std::string const& from, std::string const& to);   // fails if `to` exists
Result<void> copyItem(std::string const& from, std::string const& to);   // recursive; fails if `to` exists

// Whole regular files only: a folder, FIFO or device (also through a symlink) is refused rather
// than read without end, and so is a file larger than the caller's limit.
constexpr std::uint64_t kSmallFileLimit = std::uint64_t(4) << 20;   // property lists, settings, strings
constexpr std::uint64_t kDefaultFileLimit = std::uint64_t(1) << 30; // pictures, sounds, movies
Result<Bytes> readFile(std::string const& path, std::uint64_t limit = kDefaultFileLimit);
Result<std::string> readTextFile(std::string const& path, std::uint64_t limit = kDefaultFileLimit);

enum class WriteMode { Plain, Atomic };
Result<void> writeFile(std::string const& path, std::string_view bytes, WriteMode = WriteMode::Atomic);
Result<void> writeFile(std::string const& path, Bytes const& bytes, WriteMode = WriteMode::Atomic);
// A temporary file beside the target, written, fsync'ed, then renamed over it (and the folder
// fsync'ed), so a crash leaves the old file or the new one, never half of one. A replaced file
// keeps its permissions. After a write lands, temporaries of earlier writes to the same target
// whose process has died are removed.
Result<void> writeFileAtomically(std::string const& path, std::string_view bytes);

struct FileSystemSpace {
    std::uint64_t freeBytes = 0;
    std::uint64_t totalBytes = 0;
};
Result<FileSystemSpace> fileSystemSpace(std::string const& path);

} // namespace foundation
