/*
 * Defers dlopen to the first symbol request and keeps its outcome, good or bad, for the life of
 * the object.
 */
#include "platform/foundation/LazyLibrary.h"

#include <dlfcn.h>
#include <utility>

#include "platform/foundation/Log.h"

namespace foundation {

LazyLibrary::LazyLibrary(std::string soname, std::string area)
    : m_soname(std::move(soname))
    , m_area(std::move(area))
{
}

void* LazyLibrary::symbol(char const* name)
{
    // A failed open is not tried again: the flag is already set, so later calls find the null
    // handle and return quietly.
    std::call_once(m_opened, [this] {
        m_handle = ::dlopen(m_soname.c_str(), RTLD_LAZY | RTLD_LOCAL);
        if (!m_handle) {
            char const* why = ::dlerror();
            log(m_area + ": cannot open " + m_soname + ": " + (why ? why : "unknown reason"));
        }
    });
    if (!m_handle)
        return nullptr;
    void* found = ::dlsym(m_handle, name);
    if (!found)
        log(m_area + ": " + m_soname + " has no " + name);
    return found;
}

} // namespace foundation
