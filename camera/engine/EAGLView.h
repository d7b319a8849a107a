// The one GPU view of the live adjusted preview (type 2) and slow shutter (type 1), held by X.
// Backed by a GL layer: the layer's drawable is the on-screen framebuffer, two off-screen
// framebuffers with textures hold the intermediate pictures, and four programs built from the
// bundle's shaders draw quads between them. The Adjust program's fragment shader is generated at
// run time with only the stages the current adjustments need.
//
// A main-thread object apart from openGLType and showAfterUpdating, which the camera queues read.
// A view made without a context (create) draws nothing.
#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <string>

#include "platform/gles/GL.h"
#include "platform/ui/View.h"

namespace gles {
class Context;
class GLLayer;
} // namespace gles

namespace camera::engine {

// The quads' texture coordinates, four (s, t) pairs in the order of the positions
// (-1, -1), (1, -1), (-1, 1), (1, 1).
struct QuadCoordinates {
    static std::array<GLfloat, 8> const positions;
    static std::array<GLfloat, 8> const backCamera;  // landscape frame turned upright
    static std::array<GLfloat, 8> const frontCamera; // turned and mirrored
    static std::array<GLfloat, 8> const direct;      // a texture as it is
    static std::array<GLfloat, 8> const readBack;    // upside down, so a read starts at the top row
};

// The Adjust program's uniform values for the screen's integers from -5 to 5.
struct AdjustUniformValues {
    float brightness, contrast, saturation, temperature;
};
AdjustUniformValues adjustUniformValues(int brightness, int contrast, int saturation, int temperature);

// The generated Adjust fragment shader for the adjustments.
std::string adjustShaderSource(int brightness, int contrast, int saturation, int temperature);

struct ViewPrograms; // the four programs as built, with their uniform locations

class EAGLView : public ui::View {
public:
    static constexpr unsigned kRGBA8 = 0x8058; // GL_RGBA8_OES, what the app passes

    // A view without GL, for code that only moves, shows and hides it.
    static std::shared_ptr<EAGLView> create(geometry::Rect frame) { return adopt(new EAGLView(frame)); }
    // initWithFrame:glSize:textureSize:pixelFormat:depthFormat:preserveBackbuffer:type:. The
    // format arguments change nothing (always RGBA8, retained, no depth). Null when no context or
    // surface can be made.
    static std::shared_ptr<EAGLView> initWithFrame(geometry::Rect frame, geometry::Size glSize, geometry::Size textureSize,
        unsigned pixelFormat, unsigned depthFormat, bool preserveBackbuffer, int type);
    // Starts building the four programs (Adjust already generated for no adjustments) on a
    // helper thread, in a context whose sharegroup the next initWithFrame's context joins, so
    // that the view makes its context and buffers meanwhile; it waits for the helper where it
    // needs what the helper makes. A call while one is waiting to be taken does nothing. Any thread.
    static void prepareInBackground();
    ~EAGLView() override;

    bool hasContext() const { return m_context != nullptr; }
    gles::GLLayer* glLayer() const;

    void setFrameBuffer();
    void setAuxTextureFrameBuffer();
    void setAux2TextureFrameBuffer();
    void setDirectDisplayProgram();
    void setAlphaDisplayProgram();
    void setMultiplyDisplayProgram();
    void setAdjustDisplayProgram();
    // Uniform locations: Direct's ("videoFrame", "inputAlpha"), Alpha's (the same names), the
    // Adjust program's five and the Multiply program's three.
    GLint const* getUniforms() const { return m_uniforms.data(); }
    GLint const* getAlphaUniforms() const { return m_uniformsAlpha.data(); }
    GLint const* getAUniforms() const { return m_uniformsA.data(); }
    GLint const* getMultiplyUniforms() const { return m_uniformsMultiply.data(); }
    GLuint auxTexture() const { return m_auxTexture; }
    GLuint aux2Texture() const { return m_aux2Texture; }
    bool setCurrentContext();
    // Presents the on-screen framebuffer into the layer's contents.
    void swapBuffers();
    // Generates and installs a new Adjust shader when the pattern changed or force is set.
    void recompileAdjustShader(int brightness, int contrast, int saturation, int temperature, bool force);

    // Draws the quad with the texture coordinates from the bound program's attribute 1.
    static void drawQuad(std::array<GLfloat, 8> const& coordinates);

    int openGLType() const { return m_openGLType.load(); }
    void setOpenGLType(int type) { m_openGLType = type; }
    bool showAfterUpdating() const { return m_showAfterUpdating.load(); }
    void setShowAfterUpdating(bool show) { m_showAfterUpdating = show; }

    int texWidth() const { return m_texWidth; }
    int texHeight() const { return m_texHeight; }
    int glWidth() const { return m_glWidth; }
    int glHeight() const { return m_glHeight; }
    GLuint directDisplayProgram() const { return m_directDisplayProgram; }
    GLuint alphaDisplayProgram() const { return m_alphaDisplayProgram; }
    GLuint adjustDisplayProgram() const { return m_adjustDisplayProgram; }
    GLuint multiplyDisplayProgram() const { return m_multiplyDisplayProgram; }
    GLuint adjustFragShader() const { return m_adjustFragShader; }
    std::string const& adjustSourceForTesting() const { return m_adjustSource; }
    int adjustGenerationsForTesting() const { return m_adjustGenerations; } // generated shaders installed
    bool preparedForTesting() const { return m_prepared; }                  // its programs came from prepareInBackground
    // The process-wide pattern of the last generated Adjust shader (-2 each at first).
    static std::array<int, 4> adjustPatternCacheForTesting();
    static void resetAdjustPatternCacheForTesting();

    // The surface keeps the size it was made with.
    void layoutSubviews() override { }

protected:
    explicit EAGLView(geometry::Rect frame);
    EAGLView(geometry::Rect frame, std::shared_ptr<animation::Layer> backingLayer)
        : ui::View(frame, std::move(backingLayer))
    {
    }

private:
    bool createSurface();
    void adoptPrograms(ViewPrograms const&);
    void destroyObjects();

    std::shared_ptr<gles::Context> m_programContext; // where prepared programs were made, in our sharegroup
    std::shared_ptr<gles::Context> m_context;
    GLuint m_framebuffer = 0;
    GLuint m_directDisplayProgram = 0, m_alphaDisplayProgram = 0, m_adjustDisplayProgram = 0, m_multiplyDisplayProgram = 0;
    GLuint m_auxTextureFrameBuffer = 0, m_auxTextureRenderBuffer = 0, m_aux2TextureFrameBuffer = 0, m_aux2TextureRenderBuffer = 0;
    GLuint m_auxTexture = 0, m_aux2Texture = 0;
    std::array<GLint, 2> m_uniforms { -1, -1 };
    std::array<GLint, 2> m_uniformsAlpha { -1, -1 };
    std::array<GLint, 5> m_uniformsA { -1, -1, -1, -1, -1 };
    std::array<GLint, 3> m_uniformsMultiply { -1, -1, -1 };
    int m_texWidth = 0, m_texHeight = 0, m_glWidth = 0, m_glHeight = 0;
    GLuint m_adjustFragShader = 0;
    std::string m_adjustSource;
    // The generated source m_adjustFragShader already holds, not yet installed (prepared views).
    std::string m_pendingAdjustSource;
    int m_adjustGenerations = 0;
    bool m_prepared = false;
    std::atomic<int> m_openGLType { 0 };
    std::atomic<bool> m_showAfterUpdating { false };
};

} // namespace camera::engine
