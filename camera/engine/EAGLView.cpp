#include "camera/engine/EAGLView.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/foundation/AppPaths.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/gles/Context.h"
#include "platform/gles/GLLayer.h"
#include "platform/gles/Shaders.h"
#include "platform/ui/Device.h"

namespace camera::engine {

std::array<GLfloat, 8> const QuadCoordinates::positions { -1, -1, 1, -1, -1, 1, 1, 1 };
std::array<GLfloat, 8> const QuadCoordinates::backCamera { 1, 1, 1, 0, 0, 1, 0, 0 };
std::array<GLfloat, 8> const QuadCoordinates::frontCamera { 1, 0, 1, 1, 0, 0, 0, 1 };
std::array<GLfloat, 8> const QuadCoordinates::direct { 0, 0, 1, 0, 0, 1, 1, 1 };
std::array<GLfloat, 8> const QuadCoordinates::readBack { 0, 1, 1, 1, 0, 0, 1, 0 };

struct ViewPrograms {
    GLuint direct = 0, alpha = 0, adjust = 0, multiply = 0;
    GLuint adjustFragment = 0;
    std::array<GLint, 2> uniforms { -1, -1 };
    std::array<GLint, 2> uniformsAlpha { -1, -1 };
    std::array<GLint, 5> uniformsA { -1, -1, -1, -1, -1 };
    std::array<GLint, 3> uniformsMultiply { -1, -1, -1 };
    std::string adjustSource; // the generated source the Adjust program holds; empty: the bundle's
};

namespace {

// Sign of brightness, then contrast, saturation and temperature not 0.
std::array<int, 4> g_adjustPattern { -2, -2, -2, -2 };

int sign(int v) { return (v > 0) - (v < 0); }

void adjustLocations(GLuint program, std::array<GLint, 5>& into)
{
    char const* names[] = { "videoFrame", "brightness", "contrast", "saturation", "temperature" };
    for (int i = 0; i < 5; ++i)
        into[i] = glGetUniformLocation(program, names[i]);
}

// A fresh fragment shader for the Adjust program, swapped in only once it compiles and links, so
// a failure keeps the program that works (and the caller's cache as it was: the next change
// tries again). On success the old shader is deleted and `fragment` names the new one.
bool installAdjustShader(GLuint program, GLuint& fragment, std::string const& source)
{
    auto made = gles::compileShader(GL_FRAGMENT_SHADER, source);
    if (!made.has_value())
        return false;
    GLuint const old = fragment;
    if (old)
        glDetachShader(program, old);
    glAttachShader(program, *made);
    if (!gles::linkProgram(program).has_value()) {
        glDetachShader(program, *made);
        glDeleteShader(*made);
        if (old) {
            glAttachShader(program, old);
            (void)gles::linkProgram(program);
        }
        return false;
    }
    if (old)
        glDeleteShader(old);
    fragment = *made;
    return true;
}

void logFailedCurrent(char const* where)
{
    char line[160];
    std::snprintf(line, sizeof line, "Failed to set current context %p in %s\n", static_cast<void*>(gles::Context::current()),
        where);
    foundation::log(line);
}

} // namespace

AdjustUniformValues adjustUniformValues(int b, int c, int s, int t)
{
    float const x = float(b) / 5.0f;
    AdjustUniformValues v {};
    v.brightness = x < 0 ? x * 0.8f + 1.0f : x + 1.0f;
    v.contrast = float(std::tan((double(c) / 5.0 * 0.5 + 1.0) * M_PI / 4.0));
    v.saturation = s > 0 ? float(s) / 3.0f + 1.0f : float(s) / 5.0f + 1.0f;
    v.temperature = float(t) / 5.0f * 0.3f;
    return v;
}

std::string adjustShaderSource(int b, int c, int s, int t)
{
    std::string src;
    auto line = [&](std::string_view text, bool indent = true) {
        if (indent)
            src += "   ";
        src += text;
        src += '\n';
    };
    line("varying highp vec2 textureCoordinate;", false);
    line("precision mediump float;", false);
    line("uniform sampler2D videoFrame;", false);
    line("uniform float brightness;", false);
    line("uniform float contrast;", false);
    line("uniform float saturation;", false);
    line("uniform float temperature;", false);
    line("void main() {", false);
    line("gl_FragColor = texture2D(videoFrame, textureCoordinate);");
    if (b != 0) {
        if (c != 0 || s != 0 || t != 0)
            line("gl_FragColor.rgb = min(gl_FragColor.rgb * brightness, 1.0);");
        else
            line("gl_FragColor.rgb = gl_FragColor.rgb * brightness;");
    }
    if (c != 0) {
        if (s != 0 || t != 0)
            line("gl_FragColor.rgb = min((gl_FragColor.rgb - 0.5)*contrast+0.5, 1.0);");
        else
            line("gl_FragColor.rgb = (gl_FragColor.rgb - 0.5)*contrast+0.5;");
    }
    auto temperatureLines = [&] {
        line("gl_FragColor.r = gl_FragColor.r * (1.0 + temperature);");
        line("gl_FragColor.b = gl_FragColor.b * (1.0 - temperature);");
    };
    if (s != 0) {
        line("vec3 luminanceWeights = vec3(0.299,0.587,0.114);");
        line("float luminance = dot(vec3(gl_FragColor), luminanceWeights);");
        for (char channel : { 'r', 'g', 'b' }) {
            std::string const ch(1, channel);
            if (t != 0)
                line("gl_FragColor." + ch + " = min(mix(luminance, gl_FragColor." + ch + ", (saturation)), 1.0);");
            else
                line("gl_FragColor." + ch + " = mix(luminance, gl_FragColor." + ch + ", (saturation));");
        }
        if (t != 0)
            temperatureLines();
    } else if (t != 0) {
        temperatureLines();
    }
    line("}", false);
    return src;
}

EAGLView::EAGLView(geometry::Rect frame)
    : ui::View(frame)
{
}

gles::GLLayer* EAGLView::glLayer() const { return m_context ? static_cast<gles::GLLayer*>(&layer()) : nullptr; }

namespace {

// A view backed by a GL layer: the layer-class hook of ui::View.
class GLBackedView final : public EAGLView {
public:
    static std::shared_ptr<EAGLView> make(geometry::Rect frame) { return adopt(new GLBackedView(frame)); }
    explicit GLBackedView(geometry::Rect frame)
        : EAGLView(frame, gles::GLLayer::create())
    {
    }
};

// Builds the program from the bundle's <name>.vsh and <name>.fsh; the fragment shader or 0.
GLuint loadShaders(std::string const& name, GLuint& program, ViewPrograms& into)
{
    program = 0;
    auto read = [&](char const* type) -> std::optional<std::string> {
        auto path = foundation::AppPaths::pathForResource(name, type);
        if (path.empty()) {
            foundation::log("GL view: no shader file " + name + "." + type);
            return std::nullopt;
        }
        auto text = foundation::readTextFile(path);
        if (!text.has_value()) {
            foundation::log("GL view: cannot read " + path + ": " + text.error().message);
            return std::nullopt;
        }
        return *text;
    };
    auto vertexSource = read("vsh");
    auto fragmentSource = read("fsh");
    if (!vertexSource || !fragmentSource)
        return 0;
    auto vertex = gles::compileShader(GL_VERTEX_SHADER, *vertexSource);
    if (!vertex.has_value())
        return 0;
    auto fragment = gles::compileShader(GL_FRAGMENT_SHADER, *fragmentSource);
    if (!fragment.has_value()) {
        glDeleteShader(*vertex);
        return 0;
    }
    GLuint const made = glCreateProgram();
    glAttachShader(made, *vertex);
    glAttachShader(made, *fragment);
    glBindAttribLocation(made, 0, "position");
    glBindAttribLocation(made, 1, "inputTextureCoordinate");
    if (!gles::linkProgram(made).has_value()) {
        glDeleteShader(*vertex);
        glDeleteShader(*fragment);
        glDeleteProgram(made);
        return 0;
    }
    program = made;
    if (name == "AdjustDisplayShader") {
        adjustLocations(made, into.uniformsA);
    } else if (name == "MultiplyDisplayShader") {
        char const* names[] = { "videoFrame", "inputAlpha", "multiply" };
        for (int i = 0; i < 3; ++i)
            into.uniformsMultiply[i] = glGetUniformLocation(made, names[i]);
    } else {
        // Each program its own locations: Direct's and Alpha's need not agree.
        auto& pair = name == "AlphaDisplayShader" ? into.uniformsAlpha : into.uniforms;
        pair[0] = glGetUniformLocation(made, "videoFrame");
        pair[1] = glGetUniformLocation(made, "inputAlpha");
    }
    glDeleteShader(*vertex);
    // The Adjust program's fragment shader is kept alive by us, so it survives being detached
    // while a generated one is tried.
    if (name != "AdjustDisplayShader")
        glDeleteShader(*fragment);
    return *fragment;
}

// The four programs in the current context.
ViewPrograms buildPrograms()
{
    ViewPrograms p;
    loadShaders("DirectDisplayShader", p.direct, p);
    loadShaders("AlphaDisplayShader", p.alpha, p);
    loadShaders("MultiplyDisplayShader", p.multiply, p);
    p.adjustFragment = loadShaders("AdjustDisplayShader", p.adjust, p);
    return p;
}

// The preview's programs made ahead on a helper thread, in a context of their own whose
// sharegroup the view's context then joins: the view makes its context and buffers while the
// helper compiles. `context` is ready once the helper's context exists (null with `failure`
// when none can be made; null without one when there is no display: the view finds out itself);
// `programs` once they are compiled and linked.
struct Preparation {
    struct Made {
        std::shared_ptr<gles::Context> context;
        std::string failure;
    };
    std::promise<Made> made;
    std::promise<ViewPrograms> built;
    std::shared_future<Made> context = made.get_future().share();
    std::future<ViewPrograms> programs = built.get_future();
};

// The helper is kept to the end of the process, whose exit then waits for it rather than
// unloading the driver under it. A preparation never taken is left to the process's end with
// its context.
std::mutex g_prepareLock;
std::shared_ptr<Preparation>& g_preparation = *new std::shared_ptr<Preparation>; // guarded by g_prepareLock
std::future<void> g_preparing;                                                   // guarded by g_prepareLock

// Registered once the driver is loaded, so it runs at exit before the driver's own exit handlers
// stop its threads under a helper still building.
void waitForHelperAtExit()
{
    std::lock_guard hold(g_prepareLock);
    if (g_preparing.valid())
        g_preparing.wait();
}

void prepareOnHelper(std::shared_ptr<Preparation> const& preparation)
{
    if (!gles::Context::displayAvailable().has_value()) {
        preparation->made.set_value({});
        preparation->built.set_value({});
        return;
    }
    auto context = gles::Context::create();
    if (!context.has_value()) {
        preparation->made.set_value({ nullptr, context.error().message });
        preparation->built.set_value({});
        return;
    }
    static std::once_flag registered;
    std::call_once(registered, [] { std::atexit(waitForHelperAtExit); });
    ViewPrograms p;
    {
        gles::CurrentContextScope scope(**context);
        // The view's context is made meanwhile, in the same sharegroup.
        preparation->made.set_value({ *context, {} });
        if (scope.ok()) {
            p = buildPrograms();
            if (p.adjust && p.adjustFragment) {
                auto source = adjustShaderSource(0, 0, 0, 0);
                if (installAdjustShader(p.adjust, p.adjustFragment, source)) {
                    adjustLocations(p.adjust, p.uniformsA);
                    p.adjustSource = std::move(source);
                }
            }
            // Everything done before the programs are used in the other context.
            glFinish();
        }
    }
    preparation->built.set_value(std::move(p));
}

std::shared_ptr<Preparation> takePreparation()
{
    std::lock_guard hold(g_prepareLock);
    return std::exchange(g_preparation, nullptr);
}

} // namespace

std::shared_ptr<EAGLView> EAGLView::initWithFrame(geometry::Rect frame, geometry::Size glSize, geometry::Size textureSize,
    unsigned, unsigned, bool, int type)
{
    auto view = GLBackedView::make(frame);
    auto* layer = static_cast<gles::GLLayer*>(&view->layer());
    layer->setRetainedBacking(true);
    view->m_openGLType = type;
    view->m_texWidth = int(textureSize.width);
    view->m_texHeight = int(textureSize.height);
    view->m_glWidth = int(glSize.width);
    view->m_glHeight = int(glSize.height);
    auto preparation = takePreparation();
    std::shared_ptr<gles::Context> programContext;
    if (preparation) {
        auto const& made = preparation->context.get();
        if (!made.context && !made.failure.empty()) {
            foundation::log("GL view: no context: " + made.failure);
            return nullptr;
        }
        programContext = made.context;
    }
    auto context = gles::Context::create(programContext ? programContext->sharegroup() : nullptr);
    if (!context.has_value()) {
        foundation::log("GL view: no context: " + context.error().message);
        return nullptr;
    }
    view->m_context = *context;
    if (!view->createSurface())
        return nullptr; // the destructor deletes what was made
    gles::CurrentContextScope scope(*view->m_context);
    if (programContext) {
        view->adoptPrograms(preparation->programs.get());
        view->m_programContext = std::move(programContext);
        view->m_prepared = true;
    } else {
        view->adoptPrograms(buildPrograms());
    }
    return view;
}

void EAGLView::prepareInBackground()
{
    std::lock_guard hold(g_prepareLock);
    if (g_preparation)
        return;
    // The last helper is done with its preparation by the time that one is taken.
    if (g_preparing.valid())
        g_preparing.wait();
    g_preparation = std::make_shared<Preparation>();
    g_preparing = std::async(std::launch::async, [preparation = g_preparation]() mutable {
        prepareOnHelper(preparation);
        preparation.reset(); // the view that takes it decides how long it lives
    });
}

void EAGLView::adoptPrograms(ViewPrograms const& p)
{
    m_directDisplayProgram = p.direct;
    m_alphaDisplayProgram = p.alpha;
    m_adjustDisplayProgram = p.adjust;
    m_multiplyDisplayProgram = p.multiply;
    m_adjustFragShader = p.adjustFragment;
    m_uniforms = p.uniforms;
    m_uniformsAlpha = p.uniformsAlpha;
    m_uniformsA = p.uniformsA;
    m_uniformsMultiply = p.uniformsMultiply;
    m_pendingAdjustSource = p.adjustSource;
}

bool EAGLView::createSurface()
{
    auto* layer = static_cast<gles::GLLayer*>(&this->layer());
    layer->setContentsScale(ui::Screen::main().scale());
    auto drawable = layer->makeDrawable(m_context);
    if (!drawable.has_value())
        return false;
    gles::CurrentContextScope scope(*m_context);
    if (!scope.ok()) {
        logFailedCurrent("createSurface");
        return false;
    }
    glEnable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    m_framebuffer = drawable->framebuffer;
    m_glWidth = drawable->width;
    m_glHeight = drawable->height;
    if (m_texWidth <= 0 || m_texHeight <= 0)
        return false;

    auto makeAux = [&](GLuint& framebuffer, GLuint& renderbuffer, GLuint& texture) {
        glGenFramebuffers(1, &framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        // The renderbuffer is attached only to be replaced by the texture below: it gets no
        // storage, which the driver would allocate and clear for nothing.
        glGenRenderbuffers(1, &renderbuffer);
        glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffer);
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, m_texWidth, m_texHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
        return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    };
    makeAux(m_auxTextureFrameBuffer, m_auxTextureRenderBuffer, m_auxTexture);
    bool const complete = makeAux(m_aux2TextureFrameBuffer, m_aux2TextureRenderBuffer, m_aux2Texture);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return complete;
}

void EAGLView::recompileAdjustShader(int b, int c, int s, int t, bool force)
{
    std::array<int, 4> const pattern { sign(b), c != 0, s != 0, t != 0 };
    if (!force && pattern == g_adjustPattern)
        return;
    if (!m_context || m_adjustDisplayProgram == 0)
        return;
    gles::CurrentContextScope scope(*m_context);
    if (!scope.ok()) {
        logFailedCurrent("recompileAdjustShader");
        return;
    }
    auto source = adjustShaderSource(b, c, s, t);
    // A prepared view's program may already hold this very shader, linked by the helper.
    bool const ready = !m_pendingAdjustSource.empty() && m_pendingAdjustSource == source;
    m_pendingAdjustSource.clear();
    if (!ready && !installAdjustShader(m_adjustDisplayProgram, m_adjustFragShader, source))
        return;
    m_adjustSource = std::move(source);
    ++m_adjustGenerations;
    g_adjustPattern = pattern;
    adjustLocations(m_adjustDisplayProgram, m_uniformsA);
}

std::array<int, 4> EAGLView::adjustPatternCacheForTesting() { return g_adjustPattern; }
void EAGLView::resetAdjustPatternCacheForTesting() { g_adjustPattern = { -2, -2, -2, -2 }; }

bool EAGLView::setCurrentContext()
{
    if (!m_context)
        return false;
    if (!gles::Context::setCurrent(m_context.get())) {
        logFailedCurrent("setCurrentContext");
        return false;
    }
    return true;
}

void EAGLView::setFrameBuffer()
{
    if (!m_context)
        return;
    glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
    glViewport(0, 0, m_glWidth, m_glHeight);
}

void EAGLView::setAuxTextureFrameBuffer()
{
    if (!m_context)
        return;
    glBindFramebuffer(GL_FRAMEBUFFER, m_auxTextureFrameBuffer);
    glViewport(0, 0, m_texWidth, m_texHeight);
}

void EAGLView::setAux2TextureFrameBuffer()
{
    if (!m_context)
        return;
    glBindFramebuffer(GL_FRAMEBUFFER, m_aux2TextureFrameBuffer);
    glViewport(0, 0, m_texWidth, m_texHeight);
}

void EAGLView::setDirectDisplayProgram()
{
    if (m_context)
        glUseProgram(m_directDisplayProgram);
}
void EAGLView::setAlphaDisplayProgram()
{
    if (m_context)
        glUseProgram(m_alphaDisplayProgram);
}
void EAGLView::setMultiplyDisplayProgram()
{
    if (m_context)
        glUseProgram(m_multiplyDisplayProgram);
}
void EAGLView::setAdjustDisplayProgram()
{
    if (m_context)
        glUseProgram(m_adjustDisplayProgram);
}

void EAGLView::drawQuad(std::array<GLfloat, 8> const& coordinates)
{
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, QuadCoordinates::positions.data());
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 0, coordinates.data());
    glEnableVertexAttribArray(1);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

void EAGLView::swapBuffers()
{
    auto* layer = glLayer();
    if (!layer)
        return;
    glFlush();
    if (!layer->present().has_value())
        foundation::log("Failed to swap renderbuffer in swapBuffers\n");
}

void EAGLView::destroyObjects()
{
    if (!m_context)
        return;
    gles::CurrentContextScope scope(*m_context);
    GLuint textures[] = { m_auxTexture, m_aux2Texture };
    glDeleteTextures(2, textures);
    GLuint renderbuffers[] = { m_aux2TextureRenderBuffer, m_auxTextureRenderBuffer };
    glDeleteRenderbuffers(2, renderbuffers);
    GLuint framebuffers[] = { m_aux2TextureFrameBuffer, m_auxTextureFrameBuffer };
    glDeleteFramebuffers(2, framebuffers);
    for (GLuint program : { m_directDisplayProgram, m_alphaDisplayProgram, m_adjustDisplayProgram, m_multiplyDisplayProgram })
        if (program)
            glDeleteProgram(program);
    if (m_adjustFragShader)
        glDeleteShader(m_adjustFragShader);
    static_cast<gles::GLLayer*>(&layer())->releaseDrawable();
    m_framebuffer = m_auxTexture = m_aux2Texture = 0;
}

EAGLView::~EAGLView() { destroyObjects(); }

} // namespace camera::engine
