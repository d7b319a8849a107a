/*
 * Draws one camera frame in two passes over a single GL context. The frame goes into a texture,
 * the Adjust program renders it turned upright into the view's first off-screen texture, and the
 * Direct program copies that to the on-screen framebuffer for presenting. Bindings carry over
 * between the steps, so their order matters.
 */
#include "camera/engine/GLPreview.h"

#include "platform/capture/SampleBuffer.h"
#include "platform/gles/Context.h"

namespace camera::engine {

GLuint createVideoFrameTexture()
{
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    return texture;
}

void uploadFrame(GLuint texture, capture::PixelBuffer const& frame)
{
    // ES 2.0 has no row length for unpacking: the padding goes up as texels beyond the picture.
    int const texels = int(frame.bytesPerRow() / 4);
    glBindTexture(GL_TEXTURE_2D, texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_BGRA_EXT, texels, frame.height(), 0, GL_BGRA_EXT, GL_UNSIGNED_BYTE, frame.baseAddress());
}

// Writes to the program in use and clears the bound framebuffer, so both must be set beforehand.
// All adjustments at 0 give the neutral values 1, 1, 1 and 0; brightness -5 gives -1 * 0.8 + 1 =
// 0.2.
void setAdjustmentUniforms(EAGLView& view, Adjustments a)
{
    auto const* u = view.getAUniforms();
    auto const v = adjustUniformValues(a.brightness, a.contrast, a.saturation, a.temperature);
    glUniform1i(u[0], 0);
    glUniform1f(u[1], v.brightness);
    glUniform1f(u[2], v.contrast);
    glUniform1f(u[3], v.saturation);
    glUniform1f(u[4], v.temperature);
    glClear(GL_COLOR_BUFFER_BIT);
}

bool drawAdjustedFrame(EAGLView& view, GLuint frameTexture, capture::PixelBuffer& frame, bool backCamera, Adjustments a)
{
    if (!view.hasContext() || (view.isHidden() && !view.showAfterUpdating()))
        return false;
    if (!view.setCurrentContext())
        return false;
    frame.lockBaseAddress();
    glActiveTexture(GL_TEXTURE0);
    uploadFrame(frameTexture, frame);
    view.setAuxTextureFrameBuffer();
    // glTexImage2D has copied the pixels by the time it returns, so the lock needn't last through
    // the drawing.
    frame.unlockBaseAddress();

    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glBlendEquation(GL_FUNC_ADD);
    // Comes before the uniforms are set, since relinking resets their values and may move their
    // locations.
    view.recompileAdjustShader(a.brightness, a.contrast, a.saturation, a.temperature, false);
    view.setAdjustDisplayProgram();
    setAdjustmentUniforms(view, a);
    glBindTexture(GL_TEXTURE_2D, frameTexture);
    EAGLView::drawQuad(backCamera ? QuadCoordinates::backCamera : QuadCoordinates::frontCamera);

    view.setFrameBuffer();
    view.setDirectDisplayProgram();
    glBindTexture(GL_TEXTURE_2D, view.auxTexture());
    // Overwrites the destination, as blending stays enabled from createSurface.
    glBlendFunc(GL_ONE, GL_ZERO);
    glUniform1i(view.getUniforms()[0], 0);
    glUniform1f(view.getUniforms()[1], 1.0f);
    EAGLView::drawQuad(QuadCoordinates::direct);
    view.swapBuffers();

    // Unhidden only after presenting, so the view appears with this frame.
    if (view.showAfterUpdating())
        view.setHidden(false);
    view.setShowAfterUpdating(false);
    return true;
}

} // namespace camera::engine
