// OpenGL ES 2.0 contexts on EGL. The display is Mesa's surfaceless platform, so contexts work
// without a GPU or a display server (llvmpipe) and are made current without a surface: whatever
// is drawn goes into framebuffer objects. Contexts of one sharegroup share textures, buffers,
// shaders and programs. The current context is per thread, as with EGL itself.
#pragma once

#include <memory>
#include <string>

#include "platform/foundation/Result.h"
#include "platform/gles/GL.h"

namespace gles {

// The extensions the app may lean on, probed once per display.
struct Extensions {
    bool textureFormatBGRA8888 = false; // GL_EXT_texture_format_BGRA8888: BGRA uploads
    bool blendMinmax = false;           // GL_EXT_blend_minmax: the MAX blend equation
};

// The objects several contexts share. A context made without one starts its own.
class Sharegroup {
public:
    ~Sharegroup();
    Sharegroup(Sharegroup const&) = delete;
    Sharegroup& operator=(Sharegroup const&) = delete;

private:
    friend class Context;
    Sharegroup() = default;
    struct State;
    std::shared_ptr<State> m_state;
};

class Context {
public:
    // Whether an EGL display can be made here, and why not when it cannot (for tests that skip).
    static foundation::Result<void> displayAvailable();
    // Starts setting up the display on a helper thread (loading the driver takes a while), so that
    // the first context made later finds it ready; a call made meanwhile waits for it. The
    // calling thread's signal mask is the helper's.
    static void prepareDisplay();

    // An ES 2.0 context in the sharegroup (a new one when null). Fails with the EGL reason when no
    // display or context can be made.
    static foundation::Result<std::shared_ptr<Context>> create(std::shared_ptr<Sharegroup> = nullptr);
    ~Context();
    Context(Context const&) = delete;
    Context& operator=(Context const&) = delete;

    std::shared_ptr<Sharegroup> const& sharegroup() const { return m_sharegroup; }
    Extensions const& extensions() const { return m_extensions; }
    // GL_VERSION and GL_RENDERER as the driver gives them.
    std::string const& version() const { return m_version; }
    std::string const& renderer() const { return m_renderer; }

    // The calling thread's current context (null for none or one made elsewhere).
    static Context* current();
    // Makes the context current on this thread (null: none). False, with a log line, on failure.
    static bool setCurrent(Context*);

private:
    Context() = default;
    friend class CurrentContextScope;
    std::shared_ptr<Sharegroup> m_sharegroup;
    void* m_context = nullptr; // EGLContext
    Extensions m_extensions;
    std::string m_version;
    std::string m_renderer;
};

// Makes a context current for a scope and puts back the one that was current before.
class CurrentContextScope {
public:
    explicit CurrentContextScope(Context&);
    ~CurrentContextScope();
    CurrentContextScope(CurrentContextScope const&) = delete;
    CurrentContextScope& operator=(CurrentContextScope const&) = delete;
    bool ok() const { return m_ok; } // the context could be made current

private:
    Context* m_previous;
    bool m_ok;
};

} // namespace gles
