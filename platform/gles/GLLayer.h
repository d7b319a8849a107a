// The layer of a GL view. Its drawable is an off-screen framebuffer at the layer's pixel size
// (bounds times contentsScale) with an RGBA texture as its colour buffer; present() reads that
// back with glReadPixels, rows flipped (GL's origin is bottom-left), into the layer's contents,
// so the renderer composes GL views like any other layer. A main-thread object; every GL call it
// makes runs with the drawable's context current and puts back the context and bindings it found.
#pragma once

#include <memory>
#include <vector>

#include "platform/animation/Layer.h"
#include "platform/foundation/Result.h"
#include "platform/gles/GL.h"
#include "platform/graphics/RecycledPixels.h"

namespace gles {

class Context;

class GLLayer : public animation::Layer {
public:
    static std::shared_ptr<GLLayer> create();
    ~GLLayer() override;

    // Pixels per point of the drawable (the view sets the screen's scale); 1 unless set.
    double contentsScale() const { return m_contentsScale; }
    void setContentsScale(double);
    // The drawable's size: bounds times contentsScale, rounded.
    int pixelWidth() const;
    int pixelHeight() const;

    // Drawable properties. They are kept as set; the drawable always keeps its contents between
    // presents (retained backing) and is always RGBA8.
    bool retainedBacking() const { return m_retainedBacking; }
    void setRetainedBacking(bool retained) { m_retainedBacking = retained; }

    struct Drawable {
        GLuint framebuffer = 0; // bind this to draw into the layer
        GLuint texture = 0;     // its colour attachment
        int width = 0;
        int height = 0;
    };
    // Makes the drawable in the context at the current pixel size, replacing an earlier one
    // (whose framebuffer and texture are deleted). Fails for an empty size, a size beyond the
    // driver's limit or an incomplete framebuffer, and then the layer has no drawable.
    foundation::Result<Drawable> makeDrawable(std::shared_ptr<Context>);
    Drawable const& drawable() const { return m_drawable; }
    bool hasDrawable() const { return m_drawable.framebuffer != 0; }
    // Deletes the drawable's framebuffer and texture; the contents stay as last presented.
    void releaseDrawable();

    // Reads the drawable back into the contents (scale contentsScale, top row first). Fails
    // without a drawable or when its context cannot be made current.
    foundation::Result<void> present();
    std::uint64_t presentCount() const { return m_presentCount; }

protected:
    GLLayer() = default;

private:
    double m_contentsScale = 1;
    bool m_retainedBacking = true;
    std::shared_ptr<Context> m_context; // of the drawable
    Drawable m_drawable;
    std::uint64_t m_presentCount = 0;
    graphics::RecycledPixels m_pixels; // the contents presented
    std::vector<std::uint8_t> m_row;   // one row, for turning the read-back upright
};

} // namespace gles
