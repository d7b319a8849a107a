// The controller's live adjusted preview on the GL view: building and destroying the view, the
// preview frame, and the camera queue's hand-over, which waits for main to draw each frame.
#include <memory>

#include "camera/engine/CamViewController.h"
#include "camera/engine/CameraScreen.h"
#include "camera/engine/EAGLView.h"
#include "camera/engine/GLPreview.h"
#include "camera/engine/SlowShutter.h"
#include "core/X.h"
#include "platform/capture/SampleBuffer.h"
#include "platform/foundation/RunLoop.h"
#include "platform/geometry/AffineTransform.h"

namespace camera::engine {

namespace {

// Main-thread state of the one GL view.
GLuint g_videoFrameTexture = 0;
// Filled by the hand-over block just before a draw and emptied straight after, so a camera frame
// is held here for one draw only.
std::shared_ptr<capture::SampleBuffer> g_videoDataSampleBuffer;

core::X* sharedX() { return core::X::shared(); }

// Taken by value, so one draw uses one set of values even if a slider moves meanwhile. Without a
// screen the result is value-initialised. The braces fill Adjustments by position, so their order
// must follow its members.
Adjustments screenAdjustments(CameraScreen* screen)
{
    if (!screen)
        return {};
    return { screen->brightness(), screen->contrast(), screen->saturation(), screen->temperature() };
}

} // namespace

// Besides returning the frame, this overwrites the stored GL and FBO sizes. A caller that must
// keep the GL size saves it before the call and puts it back afterwards.
geometry::Rect CamViewController::updatePreviewFrame(geometry::Size auxSize)
{
    auto* x = sharedX();
    int const o = x ? x->getOrientation() : 1;
    PreviewFrameInput in;
    in.auxSize = auxSize;
    in.deviceW = x ? x->deviceW() : 0;
    in.deviceH = x ? x->deviceH() : 0;
    in.toolbar = m_camInterfaceView ? m_camInterfaceView->getBottomToolbarHeightForOrientation(o) : 0;
    in.rotatesInterface = m_camInterfaceView && m_camInterfaceView->rotateInterface();
    in.orientation = o;
    in.panscan = x && x->getSetting("panscan").boolValue();
    auto out = previewFrameFor(in);
    m_FBO_WIDTH = out.fboWidth;
    m_FBO_HEIGHT = out.fboHeight;
    m_glWidth = out.glWidth;
    m_glHeight = out.glHeight;
    m_previewFrame = out.frame;
    return out.frame;
}

// Also valid with no view: the accumulation still ends, the held frame is dropped and the AV
// preview comes back.
void CamViewController::destroyOpenGL()
{
    endSlowShutterAccumulation();
    m_slowShutterCapturing = false;
    auto* x = sharedX();
    if (x && x->glView()) {
        auto view = x->glView();
        // glDeleteTextures acts on the current context, so the view's context is selected first.
        // The name is zeroed either way, so no later draw binds a texture from the old context.
        if (view->setCurrentContext() && g_videoFrameTexture)
            glDeleteTextures(1, &g_videoFrameTexture);
        g_videoFrameTexture = 0;
        view->removeFromSuperview();
        x->setGlView(nullptr);
    }
    g_videoDataSampleBuffer.reset();
    showAVPreview();
}

void CamViewController::createNormalOpenGL()
{
    auto* x = sharedX();
    if (!x)
        return;
    if (x->glView())
        destroyOpenGL();
    bool const burst = m_camInterfaceView && m_camInterfaceView->burst();
    bool const slow = m_camInterfaceView && m_camInterfaceView->slowShutter();
    m_auxSize = x->getNormalAuxSize(burst, slow);
    m_previewFrame = updatePreviewFrame(m_auxSize);
    // The sizes passed here are the ones updatePreviewFrame has just stored, so that call has to
    // come first.
    auto view = EAGLView::initWithFrame(m_previewFrame, { double(m_glWidth), double(m_glHeight) },
        { double(m_FBO_WIDTH), double(m_FBO_HEIGHT) }, EAGLView::kRGBA8, 0, true, 2);
    if (!view)
        return; // no GL here: X holds none and nothing draws
    x->setGlView(view);
    double const z = m_zoom.load();
    view->setTransform(geometry::AffineTransform::makeScale(z, z));
    if (isViewLoaded()) {
        auto const& root = this->view();
        // The GL view can only be placed relative to the preview when both share the same parent;
        // otherwise it goes on top of the root's children.
        if (auto* preview = getPreviewView(); preview && preview->superview() == root.get())
            root->insertSubviewBelow(view, preview);
        else
            root->addSubview(view);
    }
    // Texture creation needs a current context too. If selecting it fails, the name stays 0.
    if (view->setCurrentContext()) {
        glClearColor(0, 0, 0, 1);
        g_videoFrameTexture = createVideoFrameTexture();
    }
    view->setHidden(false);
    updateAdjustmentsOpenGL();
}

// Lays the existing view out again after a change of mode, orientation or toolbar. The GL size is
// restored because the view was built with it and only its frame changes here.
void CamViewController::updateAdjustmentsOpenGLSize()
{
    auto* x = sharedX();
    if (!x)
        return;
    int const keepW = m_glWidth, keepH = m_glHeight;
    bool const burst = m_camInterfaceView && m_camInterfaceView->burst();
    bool const slow = m_camInterfaceView && m_camInterfaceView->slowShutter();
    m_auxSize = x->getNormalAuxSize(burst, slow);
    m_previewFrame = updatePreviewFrame(m_auxSize);
    m_glWidth = keepW;
    m_glHeight = keepH;
    if (auto const& view = x->glView()) {
        double const z = m_zoom.load();
        // As in UIKit, a frame describes the view after its transform. With a zoom of 2 still
        // applied, a frame 320 wide would give bounds of 160, so the zoom is lifted first and
        // reapplied last.
        view->setTransform(geometry::AffineTransform::identity());
        view->setFrame(m_previewFrame);
        view->setTransform(geometry::AffineTransform::makeScale(z, z));
    }
}

void CamViewController::updateAdjustmentUniforms()
{
    auto* x = sharedX();
    if (x && x->glView())
        setAdjustmentUniforms(*x->glView(), screenAdjustments(m_camInterfaceView));
}

// Runs both passes once: the video texture goes through the adjust program into the auxiliary
// texture, then that texture goes to the frame buffer.
void CamViewController::updateAdjustmentsOpenGL()
{
    updateAdjustmentsOpenGLSize();
    auto* x = sharedX();
    if (!x || !x->glView() || !x->glView()->setCurrentContext())
        return;
    auto& view = *x->glView();
    auto const a = screenAdjustments(m_camInterfaceView);
    view.setAuxTextureFrameBuffer();
    view.setAdjustDisplayProgram();
    view.recompileAdjustShader(a.brightness, a.contrast, a.saturation, a.temperature, true);
    // Uniform calls act on the program in use, so it is selected again after the recompile and
    // before the uniforms are written.
    view.setAdjustDisplayProgram();
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glBlendEquation(GL_FUNC_ADD);
    updateAdjustmentUniforms();
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, g_videoFrameTexture);
    EAGLView::drawQuad(QuadCoordinates::backCamera);
    view.setFrameBuffer();
    view.setDirectDisplayProgram();
    glBindTexture(GL_TEXTURE_2D, view.auxTexture());
    // Source times one plus destination times zero: the second pass replaces what was there
    // instead of blending with it.
    glBlendFunc(GL_ONE, GL_ZERO);
    // Sampler value 0 means texture unit 0, the unit made active above.
    glUniform1i(view.getUniforms()[0], 0);
    glUniform1f(view.getUniforms()[1], 1.0f);
    EAGLView::drawQuad(QuadCoordinates::direct);
    view.swapBuffers();
    // Then black everywhere, so the view starts empty.
    for (auto bind : { &EAGLView::setAuxTextureFrameBuffer, &EAGLView::setAux2TextureFrameBuffer, &EAGLView::setFrameBuffer }) {
        (view.*bind)();
        // Uses the clear colour kept in the context, set to opaque black when the view was
        // created.
        glClear(GL_COLOR_BUFFER_BIT);
    }
    view.swapBuffers();
}

// Does nothing outside a hand-over, when no frame is held. The local copy keeps the frame alive
// through the draw.
void CamViewController::updateAdjustmentTexture()
{
    auto* x = sharedX();
    auto frame = g_videoDataSampleBuffer;
    if (!x || !x->glView() || !frame || !frame->imageBuffer())
        return;
    drawAdjustedFrame(*x->glView(), g_videoFrameTexture, *frame->imageBuffer(), getCameraPosition() == 1,
        screenAdjustments(m_camInterfaceView));
}

void CamViewController::captureVideoDataForAdjustmentsWithSampleBuffer(std::shared_ptr<capture::SampleBuffer> const& buffer)
{
    // The queue waits for main; main never waits for the queue. Whether there is a view to draw
    // into is decided again on main, where the view may have gone meanwhile.
    auto* x = sharedX();
    if (!x || !buffer)
        return;
    // A weak reference, so a waiting block does not keep the controller alive; locking it on main
    // holds the controller until the draw ends.
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    foundation::performOnMainThread(
        [weak, buffer] {
            auto self = std::static_pointer_cast<CamViewController>(weak.lock());
            auto* shared = sharedX();
            if (!self || !shared || !shared->glView())
                return;
            auto const& view = shared->glView();
            if (view->isHidden() && !view->showAfterUpdating())
                return;
            // Store, draw, release, all before the queue resumes, so the next frame never finds
            // this one still held.
            g_videoDataSampleBuffer = buffer;
            self->updateAdjustmentTexture();
            g_videoDataSampleBuffer.reset();
        },
        foundation::Wait::Yes);
}

} // namespace camera::engine
