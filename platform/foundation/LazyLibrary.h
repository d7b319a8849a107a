#pragma once
// A shared library opened with dlopen on the first symbol asked of it, so that a process that
// never needs it does not pay for loading and relocating it at start. Thread-safe.
#include <mutex>
#include <string>

namespace foundation {

class LazyLibrary {
public:
    // `soname` as the loader knows it ("libcurl.so.4"); `area` starts the log lines ("mail").
    LazyLibrary(std::string soname, std::string area);

    // The symbol's address, or null (logged) when the library cannot be opened or lacks it; the
    // reason a library cannot be opened is logged once.
    void* symbol(char const* name);

    LazyLibrary(LazyLibrary const&) = delete;
    LazyLibrary& operator=(LazyLibrary const&) = delete;

private:
    std::string m_soname;
    std::string m_area;
    std::once_flag m_opened;
    void* m_handle = nullptr;
};

} // namespace foundation
