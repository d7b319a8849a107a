/*
 * Draws go into an off-screen texture, and present() copies that texture into an image the layer
 * shows. makeDrawable() replaces the texture and framebuffer, and must succeed before present()
 * can work. The drawable and its context are set together and cleared together, so a nonzero
 * framebuffer means m_context is there too. Each GL section first makes the context current, then
 * saves the bindings, so that unwinding restores the bindings while that context is still current.
 */
#include "platform/gles/GLLayer.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/gles/Context.h"
#include "platform/graphics/Image.h"

namespace gles {

using foundation::Error;
using foundation::Result;

namespace {

Error failure(int code, std::string message)
{
    foundation::log(message);
    return Error::make("gles", code, std::move(message));
}

// Puts back the framebuffer and texture bindings the caller had.
class BindingScope {
public:
    BindingScope()
    {
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &m_framebuffer);
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &m_texture);
    }
    ~BindingScope()
    {
        glBindFramebuffer(GL_FRAMEBUFFER, GLuint(m_framebuffer));
        glBindTexture(GL_TEXTURE_2D, GLuint(m_texture));
    }

private:
    GLint m_framebuffer = 0;
    GLint m_texture = 0;
};

} // namespace

std::shared_ptr<GLLayer> GLLayer::create() { return std::shared_ptr<GLLayer>(new GLLayer); }

GLLayer::~GLLayer() { releaseDrawable(); }

// Zero, negative, infinite and NaN scales are ignored. An existing drawable keeps its size until
// makeDrawable() is called again.
void GLLayer::setContentsScale(double scale)
{
    if (std::isfinite(scale) && scale > 0)
        m_contentsScale = scale;
}

// Rounds to the nearest pixel: 100.4 points at scale 2 are 200.8, so 201 pixels. Negative sizes
// become 0, which makeDrawable() refuses.
int GLLayer::pixelWidth() const { return int(std::lround(std::max(0.0, bounds().width() * m_contentsScale))); }
int GLLayer::pixelHeight() const { return int(std::lround(std::max(0.0, bounds().height() * m_contentsScale))); }

void GLLayer::releaseDrawable()
{
    if (!m_context)
        return;
    {
        // Framebuffer objects are not shared within a sharegroup, so they must be deleted in the
        // context that made them. The inner block ends the scope before m_context is reset, which
        // may drop the last reference.
        CurrentContextScope scope(*m_context);
        if (scope.ok()) {
            glDeleteFramebuffers(1, &m_drawable.framebuffer);
            glDeleteTextures(1, &m_drawable.texture);
        }
    }
    m_drawable = {};
    m_context.reset();
}

Result<GLLayer::Drawable> GLLayer::makeDrawable(std::shared_ptr<Context> context)
{
    foundation::assertMainThread();
    // Released before any check, so every failure below leaves the layer without a drawable. The
    // by-value context argument keeps its own reference, so passing the context already in use
    // works.
    releaseDrawable();
    if (!context)
        return failure(10, "cannot make a GL drawable without a context");
    int const width = pixelWidth(), height = pixelHeight();
    if (width <= 0 || height <= 0)
        return failure(11, "cannot make a GL drawable of " + std::to_string(width) + " x " + std::to_string(height) + " pixels");
    CurrentContextScope scope(*context);
    if (!scope.ok())
        return failure(12, "cannot make a GL drawable: its context cannot be made current");
    GLint limit = 0;
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &limit);
    GLint textureLimit = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &textureLimit);
    // The smaller limit decides: with 8192 for renderbuffers and 4096 for textures, a side of 4097
    // pixels fails.
    limit = std::min(limit, textureLimit);
    if (width > limit || height > limit)
        return failure(13,
            "cannot make a GL drawable of " + std::to_string(width) + " x " + std::to_string(height)
                + " pixels: the driver allows " + std::to_string(limit));

    BindingScope bindings;
    Drawable made;
    made.width = width;
    made.height = height;
    glGenTextures(1, &made.texture);
    glBindTexture(GL_TEXTURE_2D, made.texture);
    // The default minifying filter expects mipmaps, which this texture lacks, and ES 2.0 requires
    // edge clamping to sample sizes that are not powers of two.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // A null pointer allocates storage with undefined contents, hence the clear further down.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glGenFramebuffers(1, &made.framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, made.framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, made.texture, 0);
    GLenum const status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        glDeleteFramebuffers(1, &made.framebuffer);
        glDeleteTextures(1, &made.texture);
        return failure(14, "cannot make a GL drawable: the framebuffer is incomplete (" + std::to_string(status) + ")");
    }
    // A new drawable starts transparent black, as a fresh surface does.
    GLfloat clear[4];
    // The clear colour is context state that the caller may rely on, and BindingScope does not
    // cover it.
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    glClearColor(clear[0], clear[1], clear[2], clear[3]);
    m_context = std::move(context);
    m_drawable = made;
    return made;
}

Result<void> GLLayer::present()
{
    foundation::assertMainThread();
    if (!hasDrawable())
        return failure(15, "cannot present a GL layer without a drawable");
    // Taken from the drawable, not from pixelWidth(), because the bounds or scale may have changed
    // since it was made.
    int const width = m_drawable.width, height = m_drawable.height;
    std::size_t const rowBytes = std::size_t(width) * 4;
    // Read into a buffer no earlier picture still shows, then turned upright: GL's first row is
    // the bottom one.
    auto pixels = m_pixels.take(rowBytes * std::size_t(height));
    {
        CurrentContextScope scope(*m_context);
        if (!scope.ok())
            return failure(16, "cannot present a GL layer: its context cannot be made current");
        BindingScope bindings;
        GLint alignment = 4;
        glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
        glPixelStorei(GL_PACK_ALIGNMENT, 4); // RGBA rows are always a multiple of 4 bytes
        glBindFramebuffer(GL_FRAMEBUFFER, m_drawable.framebuffer);
        glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.get());
        glPixelStorei(GL_PACK_ALIGNMENT, alignment);
    }
    m_row.resize(rowBytes);
    // Swaps rows from both ends towards the middle: with 5 rows, 0 and 4, then 1 and 3, while row
    // 2 stays. A single row needs no swap.
    for (int top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
        std::uint8_t* a = pixels.get() + std::size_t(top) * rowBytes;
        std::uint8_t* b = pixels.get() + std::size_t(bottom) * rowBytes;
        std::memcpy(m_row.data(), a, rowBytes);
        std::memcpy(a, b, rowBytes);
        std::memcpy(b, m_row.data(), rowBytes);
    }
    setContents(graphics::Image::wrap(pixels, pixels.get(), width, height, rowBytes, graphics::PixelLayout::RGBAPremultiplied,
        m_contentsScale));
    // Counts successful presents; the failures above return before the contents or the count
    // change.
    ++m_presentCount;
    return {};
}

} // namespace gles
