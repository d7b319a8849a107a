/*
 * Creates EGL contexts on one process-wide display and tracks which one each thread has current.
 * Context::create() takes the display, whose first use initialises it, seeds the new context from
 * a live member of the sharegroup, then makes it current briefly to read the driver's strings and
 * extensions. The member list is shared between threads and guarded by the sharegroup's lock,
 * while the current context is kept per thread. CurrentContextScope builds on current() and
 * setCurrent() to switch and switch back.
 */
#include "platform/gles/Context.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <future>
#include <mutex>
#include <sstream>
#include <vector>

#include "platform/foundation/Log.h"

namespace gles {

using foundation::Error;
using foundation::Result;

struct Sharegroup::State {
    // Guards members, and is held while a member is used as the seed for a new context.
    std::mutex lock;
    std::vector<EGLContext> members; // live contexts; any of them can seed a new one
};

Sharegroup::~Sharegroup() = default;

namespace {

struct Display {
    EGLDisplay display = EGL_NO_DISPLAY;
    std::string failure;
};

// eglGetError() reports and clears the calling thread's last error, so call this right after the
// EGL call that failed, with no other EGL call between.
std::string eglReason(char const* what)
{
    char text[96];
    std::snprintf(text, sizeof text, "%s failed (EGL error 0x%04x)", what, unsigned(eglGetError()));
    return text;
}

// One surfaceless display for the process, initialised on first use and kept: EGL displays are
// process-wide and terminating one under live contexts of other owners is unsafe.
Display const& display()
{
    // Initialising a local static makes concurrent first callers wait for one another and runs the
    // setup once. A failure is kept as well: later calls return the same reason without trying
    // again.
    static Display const made = [] {
        Display d;
        char const* clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
        if (!clientExtensions || !std::strstr(clientExtensions, "EGL_MESA_platform_surfaceless")) {
            d.failure = "EGL has no surfaceless platform (EGL_MESA_platform_surfaceless)";
            return d;
        }
        auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
            eglGetProcAddress("eglGetPlatformDisplayEXT"));
        if (!getPlatformDisplay) {
            d.failure = "EGL has no eglGetPlatformDisplayEXT";
            return d;
        }
        EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (display == EGL_NO_DISPLAY) {
            d.failure = eglReason("eglGetPlatformDisplayEXT");
            return d;
        }
        EGLint major = 0, minor = 0;
        if (!eglInitialize(display, &major, &minor)) {
            d.failure = eglReason("eglInitialize");
            return d;
        }
        char const* extensions = eglQueryString(display, EGL_EXTENSIONS);
        if (!extensions || !std::strstr(extensions, "EGL_KHR_surfaceless_context")) {
            d.failure = "the EGL display cannot make contexts current without a surface";
            return d;
        }
        if (!eglBindAPI(EGL_OPENGL_ES_API)) {
            d.failure = eglReason("eglBindAPI");
            return d;
        }
        // Set last, after every check has passed, so callers need only compare display with
        // EGL_NO_DISPLAY to know that the setup succeeded.
        d.display = display;
        return d;
    }();
    return made;
}

// Compares whole words, so a name that is merely the beginning of a longer extension name does not
// match.
bool hasToken(char const* list, std::string_view token)
{
    if (!list)
        return false;
    std::istringstream words { std::string(list) };
    std::string word;
    while (words >> word)
        if (word == token)
            return true;
    return false;
}

// EGL reports just the raw context handle; this remembers the object that belongs to it, for this
// thread.
thread_local Context* t_current = nullptr;

} // namespace

void Context::prepareDisplay()
{
    // Kept to the end of the process, whose exit then waits for the helper rather than unloading
    // the driver under it.
    static std::once_flag once;
    static std::future<void> preparing;
    // std::launch::async forces a real thread; a deferred task would not run until someone asked
    // the future for its result.
    std::call_once(once, [] { preparing = std::async(std::launch::async, [] { (void)display(); }); });
}

Result<void> Context::displayAvailable()
{
    if (display().display == EGL_NO_DISPLAY)
        return Error::make("egl", 1, display().failure);
    return {};
}

Result<std::shared_ptr<Context>> Context::create(std::shared_ptr<Sharegroup> sharegroup)
{
    EGLDisplay egl = display().display;
    if (egl == EGL_NO_DISPLAY) {
        std::string message = "cannot make a GL context: " + display().failure;
        foundation::log(message);
        return Error::make("egl", 1, message);
    }
    if (!sharegroup) {
        sharegroup = std::shared_ptr<Sharegroup>(new Sharegroup);
        sharegroup->m_state = std::make_shared<Sharegroup::State>();
    }
    std::shared_ptr<Context> context(new Context);
    context->m_sharegroup = sharegroup;
    {
        // Held from choosing the seed until the new context is listed. ~Context() takes the same
        // lock to unlist a context before destroying it, so the seed cannot disappear during
        // eglCreateContext().
        std::lock_guard hold(sharegroup->m_state->lock);
        EGLContext share = sharegroup->m_state->members.empty() ? EGL_NO_CONTEXT : sharegroup->m_state->members.front();
        EGLint const attributes[] = { EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE };
        EGLContext made = eglCreateContext(egl, EGL_NO_CONFIG_KHR, share, attributes);
        if (made == EGL_NO_CONTEXT) {
            std::string message = "cannot make a GL context: " + eglReason("eglCreateContext");
            foundation::log(message);
            return Error::make("egl", 2, message);
        }
        // From here the destructor owns the cleanup: if making the context current fails below,
        // dropping the last reference unlists and destroys it.
        context->m_context = made;
        sharegroup->m_state->members.push_back(made);
    }

    // glGetString() needs a current context. Declared after context, the scope ends first and puts
    // the caller's context back while the new one still exists.
    CurrentContextScope scope(*context);
    if (!scope.ok())
        return Error::make("egl", 3, "cannot make a new GL context current");
    auto text = [](GLenum name) {
        auto const* s = reinterpret_cast<char const*>(glGetString(name));
        return std::string(s ? s : "");
    };
    context->m_version = text(GL_VERSION);
    context->m_renderer = text(GL_RENDERER);
    auto const* extensions = reinterpret_cast<char const*>(glGetString(GL_EXTENSIONS));
    context->m_extensions.textureFormatBGRA8888 = hasToken(extensions, "GL_EXT_texture_format_BGRA8888");
    context->m_extensions.blendMinmax = hasToken(extensions, "GL_EXT_blend_minmax");
    return context;
}

Context::~Context()
{
    // Reached when eglCreateContext() failed: there is nothing to unlist or destroy.
    if (!m_context)
        return;
    EGLDisplay egl = display().display;
    if (t_current == this) {
        eglMakeCurrent(egl, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        t_current = nullptr;
    }
    {
        auto& state = *m_sharegroup->m_state;
        std::lock_guard hold(state.lock);
        // Unlisted before it is destroyed, so that create() cannot pick a dead context as its
        // seed.
        std::erase(state.members, m_context);
    }
    // A context still current on another thread is destroyed by EGL when that thread lets go.
    eglDestroyContext(egl, m_context);
}

Context* Context::current()
{
    if (t_current && eglGetCurrentContext() != t_current->m_context)
        t_current = nullptr; // someone called EGL directly
    return t_current;
}

// Updates t_current after EGL has accepted the switch, so a failure leaves it as it was.
bool Context::setCurrent(Context* context)
{
    EGLDisplay egl = display().display;
    if (!context) {
        if (egl != EGL_NO_DISPLAY && eglGetCurrentContext() != EGL_NO_CONTEXT)
            eglMakeCurrent(egl, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        t_current = nullptr;
        return true;
    }
    // Both must agree, as direct EGL calls can leave t_current out of date. Skipping the call
    // matters for nested scopes on one context, since eglMakeCurrent() flushes the outgoing
    // context.
    if (t_current == context && eglGetCurrentContext() == context->m_context)
        return true;
    if (!eglMakeCurrent(egl, EGL_NO_SURFACE, EGL_NO_SURFACE, context->m_context)) {
        foundation::log("cannot make the GL context current: " + eglReason("eglMakeCurrent"));
        return false;
    }
    t_current = context;
    return true;
}

// m_previous is declared before m_ok and so initialised first; the other order would record the
// new context as the previous one. It is a plain pointer, so the previous context must outlive the
// scope.
CurrentContextScope::CurrentContextScope(Context& context)
    : m_previous(Context::current())
    , m_ok(Context::setCurrent(&context))
{
}

CurrentContextScope::~CurrentContextScope() { Context::setCurrent(m_previous); }

} // namespace gles
