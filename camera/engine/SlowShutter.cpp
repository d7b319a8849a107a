/*
 * Turns the camera frames of one exposure into a single picture by blending them on the GPU, next
 * to the small calculations that choose times, weights and the preview rectangle. A frame enters
 * through handOver on the camera queue, crosses to main, and update uploads it, blends it by mode
 * into the auxiliary texture and draws that texture on screen. start must come first, since it
 * allocates the camera texture's storage and resets the count, and capturing is switched on
 * separately. Once stop is set, the next accepted frame ends the exposure and queues readBack,
 * which fills the pixel buffers. destroy can come at any point, so the steps check for it first.
 */
#include "camera/engine/SlowShutter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "camera/engine/GLPreview.h"
#include "platform/capture/SampleBuffer.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/gles/Context.h"

namespace camera::engine {

// Settings 0 to 5 index the table, so 3 gives 0.5. Any other value, negative ones included, gives
// 25.
float slowShutterTime(int setting)
{
    static constexpr float times[] = { 0.075f, 0.125f, 0.25f, 0.5f, 1.0f, 2.0f };
    return setting >= 0 && setting < 6 ? times[setting] : 25.0f;
}

// Each step halves the factor: setting 3 gives 1 / 8 = 0.125 and setting 6 gives 1 / 64. The range
// check also keeps the shift count valid; outside it the factor is 1.
float slowShutterExposureFactor(int setting) { return setting >= 0 && setting <= 6 ? 1.0f / float(1 << setting) : 1.0f; }

// At 30 fps, 0.5 s gives 1 / 15, about 0.067, while 2 s gives 1 / 60 and is raised to 0.04. The
// floor takes over once time x fps passes 25 frames, so longer exposures all share one weight.
float slowShutterWeight(float time, float fps)
{
    float const weight = 1.0f / (time * fps);
    return std::max(0.04f, std::min(1.0f, weight));
}

// The floor matters for settings 5 and 6, whose factors 1 / 32 and 1 / 64 both become 1 / 16.
float lightTrailAlpha(float exposureFactor) { return std::max(0.0625f, std::min(1.0f, exposureFactor)); }

// The GL size is first set for the upright layout, full width and the height less the toolbar, and
// the sideways branch then overwrites it. The extra points in e stretch only the returned
// rectangle, never glWidth or glHeight.
PreviewFrame previewFrameFor(PreviewFrameInput const& in)
{
    PreviewFrame out;
    out.fboWidth = int(in.auxSize.width);
    out.fboHeight = int(in.auxSize.height);
    int const t = int(in.toolbar);
    out.glWidth = int(in.deviceW);
    out.glHeight = int(in.deviceH) - t;
    int const o = in.orientation;
    if (in.rotatesInterface && (o == 3 || o == 4)) {
        // Panscan takes the full device height and derives the width. With a 480 x 320 device and
        // a toolbar of 53, the picture is 240 x 320 and x is 213 - 120 = 93, or 146 for
        // orientation 3, where the toolbar's width is added on the left.
        if (in.panscan) {
            out.glHeight = int(in.deviceH);
            out.glWidth = int(out.glHeight * 0.75);
            int x = (int(in.deviceW) - t) / 2 - out.glWidth / 2;
            if (o == 3)
                x += t;
            int const e = out.fboHeight == 864 ? 7 : 0;
            out.frame = { double(x), 0, double(out.glWidth), double(out.glHeight + e) };
        } else {
            // Here the width beside the toolbar rules and the height follows. With the same 480 x
            // 320 device and toolbar of 53, that is 427 x 569, so y is -124 and the picture runs
            // over the top and bottom about equally.
            out.glWidth = int(in.deviceW) - t;
            out.glHeight = int(out.glWidth / 0.75);
            int const e = out.fboHeight == 864 ? 5 : 0;
            out.frame = { double(o == 4 ? 0 : t), double((int(in.deviceH) - out.glHeight) / 2), double(out.glWidth),
                double(out.glHeight + e) };
        }
        return out;
    }
    // Orientation 2 moves the picture down by the toolbar's height; its size stays the same.
    int const y = in.rotatesInterface && o == 2 ? t : 0;
    int const e = out.fboHeight == 864 ? 6 : 0;
    out.frame = { 0, double(y), double(out.glWidth), double(out.glHeight + e) };
    return out;
}

// The two buffers must not overlap, because pixels are written in a different order than they are
// read. Each needs fboWidth x fboHeight x 4 bytes.
void turnFrameUpright(std::uint8_t const* landscape, std::uint8_t* portrait, int fboWidth, int fboHeight, bool backCamera)
{
    for (int f = 0; f < fboWidth; ++f) {
        // Each landscape row f becomes one portrait column. With fboWidth 3, row 0 lands in column
        // 2 for the back camera and in column 0 for the front, so pixel 1 of that row goes to byte
        // 20 or byte 12.
        int const column = backCamera ? fboWidth - 1 - f : f;
        for (int i = 0; i < fboHeight; ++i) {
            std::uint8_t const* s = landscape + (std::size_t(f) * fboHeight + i) * 4;
            std::uint8_t* d = portrait + (std::size_t(i) * fboWidth + column) * 4;
            d[0] = s[2], d[1] = s[1], d[2] = s[0], d[3] = s[3];
        }
    }
}

// The object has to be owned by a shared_ptr, since handOver and update take weak_from_this. The
// constructor is private, which rules out make_shared.
std::shared_ptr<SlowShutterAccumulator> SlowShutterAccumulator::create(std::shared_ptr<EAGLView> view)
{
    return std::shared_ptr<SlowShutterAccumulator>(new SlowShutterAccumulator(std::move(view)));
}

SlowShutterAccumulator::SlowShutterAccumulator(std::shared_ptr<EAGLView> view)
    : m_view(std::move(view))
{
    // Without a view the sizes stay 0 and the buffers empty, and start, update and readBack return
    // at once.
    if (!m_view)
        return;
    m_width = m_view->texWidth();
    m_height = m_view->texHeight();
    // Negative sizes count as 0, as they would otherwise turn into huge unsigned allocations.
    std::size_t const size = std::size_t(std::max(0, m_width)) * std::max(0, m_height) * 4;
    m_firstFrameBytes.assign(size, 0);
    m_lastFrameBytes.assign(size, 0);
    m_finalBytes.assign(size, 0);
    if (m_view->setCurrentContext()) {
        glClearColor(0, 0, 0, 1);
        m_videoFrameTexture = createVideoFrameTexture();
    }
    // The view stays hidden until update has drawn a frame and finds showAfterUpdating set.
    m_view->setHidden(true);
}

SlowShutterAccumulator::~SlowShutterAccumulator() { destroy(); }

void SlowShutterAccumulator::destroy()
{
    m_capturing = false;
    m_hasResult = false;
    // The exchange lets the teardown run once, so the destructor's call after an explicit destroy
    // does nothing more. The flags above are cleared on every call.
    if (m_destroyed.exchange(true))
        return;
    // The texture can only be deleted with its context current, so this comes before the view is
    // let go.
    if (m_view && m_videoFrameTexture && m_view->setCurrentContext())
        glDeleteTextures(1, &m_videoFrameTexture);
    m_videoFrameTexture = 0;
    m_view.reset();
    // Swapping with an empty vector gives the memory back; clear() would keep the capacity.
    std::vector<std::uint8_t>().swap(m_firstFrameBytes);
    std::vector<std::uint8_t>().swap(m_lastFrameBytes);
    std::vector<std::uint8_t>().swap(m_finalBytes);
}

// Draws with whatever framebuffer, program and blend state the caller has set, so those must be in
// place first.
void SlowShutterAccumulator::drawCamera()
{
    glBindTexture(GL_TEXTURE_2D, m_videoFrameTexture);
    EAGLView::drawQuad(m_backCamera ? QuadCoordinates::backCamera : QuadCoordinates::frontCamera);
}

// GL_ONE, GL_ZERO replaces the screen's old content instead of mixing with it. This leaves the
// screen's framebuffer and the direct program bound, which is why update sets its whole state
// again for each frame.
void SlowShutterAccumulator::showAccumulation(GLuint texture)
{
    m_view->setFrameBuffer();
    m_view->setDirectDisplayProgram();
    glBindTexture(GL_TEXTURE_2D, texture);
    glBlendFunc(GL_ONE, GL_ZERO);
    glBlendEquation(GL_FUNC_ADD);
    glUniform1i(m_view->getUniforms()[0], 0);
    glUniform1f(m_view->getUniforms()[1], 1.0f);
    EAGLView::drawQuad(QuadCoordinates::direct);
    m_view->swapBuffers();
}

// Does not touch the capturing flag. If the context cannot be made current, the previous
// exposure's parameters and result stay as they were.
void SlowShutterAccumulator::start(int mode, float weight, float exposureFactor, bool backCamera)
{
    if (m_destroyed || !m_view || !m_view->setCurrentContext())
        return;
    m_mode = mode == 0 ? SlowShutterMode::Auto : mode == 1 ? SlowShutterMode::Sum : SlowShutterMode::LightTrail;
    m_weight = weight;
    m_exposure = exposureFactor;
    m_backCamera = backCamera;
    m_frameCount = 0;
    m_stop = false;
    m_hasResult = false;
    // The zeroed buffer also serves as the blank content uploaded to the camera texture below.
    std::fill(m_firstFrameBytes.begin(), m_firstFrameBytes.end(), 0);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, m_videoFrameTexture);
    // Landscape: FBO_HEIGHT texels per row, FBO_WIDTH rows.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_BGRA_EXT, m_height, m_width, 0, GL_BGRA_EXT, GL_UNSIGNED_BYTE, m_firstFrameBytes.data());
    glClearColor(0, 0, 0, 1);
    // The screen comes last, so it is the bound framebuffer when swapBuffers presents the cleared
    // picture.
    for (auto bind : { &EAGLView::setAuxTextureFrameBuffer, &EAGLView::setAux2TextureFrameBuffer, &EAGLView::setFrameBuffer }) {
        ((*m_view).*bind)();
        glClear(GL_COLOR_BUFFER_BIT);
    }
    m_view->swapBuffers();
}

// The caller must hold the frame's base address lock and have checked its size, because the copy
// reads m_width rows of m_height x 4 bytes unconditionally.
void SlowShutterAccumulator::copyFrame(capture::PixelBuffer const& frame, std::vector<std::uint8_t>& into)
{
    std::size_t const row = std::size_t(m_height) * 4;
    for (int y = 0; y < m_width; ++y)
        std::memcpy(into.data() + y * row, frame.baseAddress() + y * frame.bytesPerRow(), row);
}

void SlowShutterAccumulator::handOver(std::shared_ptr<capture::PixelBuffer> const& frame)
{
    if (!m_capturing || !frame)
        return;
    // The block holds the frame strongly, so its pixels outlive the hop to main, but the
    // accumulator only weakly, so a queued frame cannot prolong its life.
    std::weak_ptr<SlowShutterAccumulator> weak = weak_from_this();
    foundation::performOnMainThread(
        [weak, frame] {
            if (auto self = weak.lock())
                self->update(*frame);
        },
        foundation::Wait::Yes);
}

bool SlowShutterAccumulator::update(capture::PixelBuffer& frame)
{
    // Checked again after handOver, since capturing may have ended while the block waited for
    // main.
    if (!m_capturing || m_destroyed || !m_view)
        return false;
    // The landscape frame must fill the texture exactly: rows of FBO_HEIGHT texels (its stride),
    // FBO_WIDTH rows. Anything else would be read or copied past its end.
    if (frame.height() != m_width || int(frame.bytesPerRow() / 4) != m_height || frame.bytesPerRow() % 4 != 0
        || frame.width() > m_height) {
        foundation::log("Slow shutter: frame of " + std::to_string(frame.width()) + " x " + std::to_string(frame.height())
            + " (rows of " + std::to_string(frame.bytesPerRow()) + " bytes) ignored; the accumulation is "
            + std::to_string(m_height) + " x " + std::to_string(m_width));
        return false;
    }
    if (!m_view->setCurrentContext())
        return false;
    frame.lockBaseAddress();
    glActiveTexture(GL_TEXTURE0);
    uploadFrame(m_videoFrameTexture, frame);
    // If stop was set before the first frame, that frame is copied as both first and last.
    if (m_frameCount == 0)
        copyFrame(frame, m_firstFrameBytes);
    if (m_stop)
        copyFrame(frame, m_lastFrameBytes);
    frame.unlockBaseAddress();

    switch (m_mode) {
    // The blend keeps (1 - alpha) of the accumulation and adds alpha of the new frame, so older
    // frames fade gradually.
    case SlowShutterMode::Auto:
        m_view->setAuxTextureFrameBuffer();
        m_view->setMultiplyDisplayProgram();
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glBlendEquation(GL_FUNC_ADD);
        glUniform1i(m_view->getMultiplyUniforms()[0], 0);
        if (m_frameCount == 0) {
            glClear(GL_COLOR_BUFFER_BIT);
            glUniform1f(m_view->getMultiplyUniforms()[1], 0.0f);
        } else {
            glUniform1f(m_view->getMultiplyUniforms()[1], m_weight);
        }
        glUniform1f(m_view->getMultiplyUniforms()[2], 1.0f);
        drawCamera();
        showAccumulation(m_view->auxTexture());
        break;
    // Nothing fades here: at a factor of 0.25, a channel of 200 adds 50 with each frame.
    case SlowShutterMode::Sum:
        m_view->setAuxTextureFrameBuffer();
        m_view->setAlphaDisplayProgram();
        // The frame scaled by its factor and added: the Alpha shader gives the factor as alpha.
        glBlendFunc(GL_SRC_ALPHA, GL_ONE);
        glBlendEquation(GL_FUNC_ADD);
        glUniform1i(m_view->getAlphaUniforms()[0], 0);
        glUniform1f(m_view->getAlphaUniforms()[1], m_exposure);
        drawCamera();
        showAccumulation(m_view->auxTexture());
        break;
    case SlowShutterMode::LightTrail:
        m_view->setAuxTextureFrameBuffer();
        m_view->setAlphaDisplayProgram();
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glBlendEquation(GL_FUNC_ADD);
        glUniform1i(m_view->getAlphaUniforms()[0], 0);
        glUniform1f(m_view->getAlphaUniforms()[1], lightTrailAlpha(m_exposure));
        drawCamera();

        // The second buffer keeps the brightest value seen. With alpha 0.25, a stored 200 met by a
        // black frame blends to 150, but the maximum stays 200; a frame at 255 blends to about 214
        // and raises it. GL_MAX_EXT ignores the blend factors.
        m_view->setAux2TextureFrameBuffer();
        m_view->setDirectDisplayProgram();
        glBindTexture(GL_TEXTURE_2D, m_view->auxTexture());
        glBlendFunc(GL_ONE, GL_ONE);
        glBlendEquation(GL_MAX_EXT);
        glUniform1i(m_view->getUniforms()[0], 0);
        glUniform1f(m_view->getUniforms()[1], 1.0f);
        EAGLView::drawQuad(QuadCoordinates::direct);

        // The maximum is copied back so that the next frame blends onto it rather than onto the
        // faded value. Two buffers are needed because a texture cannot be reliably sampled while
        // it is being rendered to.
        m_view->setAuxTextureFrameBuffer();
        glBindTexture(GL_TEXTURE_2D, m_view->aux2Texture());
        glBlendFunc(GL_ONE, GL_ZERO);
        glBlendEquation(GL_FUNC_ADD);
        EAGLView::drawQuad(QuadCoordinates::direct);
        showAccumulation(m_view->aux2Texture());
        break;
    }

    // Counted only after the switch, so the copy of the first frame and Auto's clear both still
    // see 0.
    ++m_frameCount;
    // Shown here, on main, rather than from the camera queue.
    if (m_view->showAfterUpdating())
        m_view->setHidden(false);
    m_view->setShowAfterUpdating(false);
    // Capturing goes off before the read-back is queued, so no later frame can change the
    // accumulation it reads. The weak pointer covers an accumulator released in between.
    if (m_stop) {
        m_capturing = false;
        std::weak_ptr<SlowShutterAccumulator> weak = weak_from_this();
        foundation::performOnMainThread(
            [weak] {
                if (auto self = weak.lock())
                    self->readBack();
            },
            foundation::Wait::No);
    }
    return true;
}

// Meant to run once per exposure: the first and last frames are turned in place of their landscape
// bytes, and a second run would turn them again.
void SlowShutterAccumulator::readBack()
{
    if (m_destroyed || !m_view || !m_view->setCurrentContext())
        return;
    // The second buffer is free as a target now. Reading from the first works for all modes, as
    // light trail has copied its maximum back there.
    m_view->setAux2TextureFrameBuffer();
    m_view->setDirectDisplayProgram();
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, m_view->auxTexture());
    glBlendFunc(GL_ONE, GL_ZERO);
    glBlendEquation(GL_FUNC_ADD);
    glUniform1i(m_view->getUniforms()[0], 0);
    glUniform1f(m_view->getUniforms()[1], 1.0f);
    EAGLView::drawQuad(QuadCoordinates::readBack);
    // RGBA rows are always multiples of 4 bytes, so this alignment adds no padding and the rows
    // fill m_finalBytes exactly.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, m_width, m_height, GL_RGBA, GL_UNSIGNED_BYTE, m_finalBytes.data());

    std::vector<std::uint8_t> copy(m_firstFrameBytes);
    turnFrameUpright(copy.data(), m_firstFrameBytes.data(), m_width, m_height, m_backCamera);
    copy = m_lastFrameBytes;
    turnFrameUpright(copy.data(), m_lastFrameBytes.data(), m_width, m_height, m_backCamera);
    // Set before the callback, which can then already rely on hasResult.
    m_hasResult = true;
    if (m_onFinished)
        m_onFinished();
    m_view->setHidden(true);
}

} // namespace camera::engine
