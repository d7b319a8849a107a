// The controller's slow shutter: the GL view built for it, the exposure prepared and started,
// the camera queue's frames handed to the accumulator on main, and the pictures read back.
#include <memory>

#include "camera/engine/CamViewController.h"
#include "camera/engine/CameraAppDelegate.h"
#include "camera/engine/CameraScreen.h"
#include "camera/engine/EAGLView.h"
#include "camera/engine/SlowShutter.h"
#include "core/X.h"
#include "platform/capture/SampleBuffer.h"
#include "platform/foundation/RunLoop.h"
#include "platform/geometry/AffineTransform.h"
#include "platform/graphics/Image.h"

namespace camera::engine {

namespace {

// One accumulation for the process, main-thread owned; the camera queue only reaches it through
// handOver, which holds its own reference.
std::shared_ptr<SlowShutterAccumulator> g_accumulator;

// The accumulation while it holds a finished exposure's pictures; null otherwise, so a review
// never shows cleared or stale buffers.
SlowShutterAccumulator* withResult() { return g_accumulator && g_accumulator->hasResult() ? g_accumulator.get() : nullptr; }

core::X* sharedX() { return core::X::shared(); }

std::shared_ptr<graphics::Image> pictureOf(std::vector<std::uint8_t> const& bytes, int width, int height)
{
    auto* x = sharedX();
    if (!x || bytes.empty())
        return nullptr;
    // The 12 padding rows of an 864-high buffer are left out. A copy: the picture may outlive
    // the buffers, which go with the view.
    int const shown = height == 864 ? 852 : height;
    return x->getUIImageFromBytes2(bytes.data(), { double(width), double(shown) }, 1);
}

} // namespace

void endSlowShutterAccumulation()
{
    if (g_accumulator)
        g_accumulator->destroy();
    g_accumulator.reset();
}

void CamViewController::createSlowShutterOpenGL()
{
    auto* x = sharedX();
    if (!x)
        return;
    if (x->glView())
        destroyOpenGL();
    m_auxSize = x->getSlowShutterAuxSize();
    m_previewFrame = updatePreviewFrame(m_auxSize);
    auto view = EAGLView::initWithFrame(m_previewFrame, { double(m_glWidth), double(m_glHeight) },
        { double(m_FBO_WIDTH), double(m_FBO_HEIGHT) }, EAGLView::kRGBA8, 0, true, 1);
    if (!view)
        return;
    x->setGlView(view);
    double const z = m_zoom.load();
    view->setTransform(geometry::AffineTransform::makeScale(z, z));
    if (isViewLoaded())
        this->view()->addSubview(view);
    g_accumulator = SlowShutterAccumulator::create(view); // buffers, camera texture, hidden
    g_accumulator->setOnFinished([] {
        if (auto* screen = CameraAppDelegate::currentScreen())
            screen->slowShutterImagesAreReady();
    });
}

float CamViewController::getSlowShutterTime()
{
    auto* x = sharedX();
    return slowShutterTime(x ? x->getSetting("SlowShutterTime").intValue() : 0);
}

float CamViewController::getSlowShutterAlpha()
{
    auto* x = sharedX();
    return slowShutterExposureFactor(x ? x->getSetting("SlowShutterExp").intValue() : 0);
}

void CamViewController::startSlowShutter()
{
    auto* x = sharedX();
    if (!x || !x->glView() || !g_accumulator)
        return;
    int const keepW = m_glWidth, keepH = m_glHeight;
    m_auxSize = x->getSlowShutterAuxSize();
    m_previewFrame = updatePreviewFrame(m_auxSize);
    m_glWidth = keepW;
    m_glHeight = keepH;
    auto const& view = x->glView();
    double const z = m_zoom.load();
    view->setTransform(geometry::AffineTransform::identity());
    view->setFrame(m_previewFrame);
    view->setTransform(geometry::AffineTransform::makeScale(z, z));
    float const fps = float(x->getSlowShutterFPS());
    g_accumulator->start(x->getSetting("SlowShutterMode").intValue(), slowShutterWeight(getSlowShutterTime(), fps),
        getSlowShutterAlpha(), getCameraPosition() == 1);
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    foundation::RunLoop::main().performAfterDelay(0.3,
        [weak] {
            if (auto self = std::static_pointer_cast<CamViewController>(weak.lock()))
                self->startCapturing();
        },
        { this, "startCapturing" });
}

void CamViewController::startCapturing()
{
    auto* x = sharedX();
    if (!x || !x->glView() || !g_accumulator || g_accumulator->destroyed())
        return;
    x->glView()->setHidden(false);
    g_accumulator->setCapturing(true);
    m_slowShutterCapturing = true;
    if (auto* screen = CameraAppDelegate::currentScreen())
        screen->startSlowShutterTimer();
}

void CamViewController::stopSlowShutter()
{
    if (g_accumulator && g_accumulator->capturing()) {
        g_accumulator->stop();
        return;
    }
    // No exposure to end (the view went meanwhile): the screen still hears of it, finds no
    // pictures and reopens its gate rather than waiting for a frame that never comes.
    m_slowShutterCapturing = false;
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    foundation::RunLoop::main().performAfterDelay(0,
        [weak] {
            if (weak.lock())
                if (auto* screen = CameraAppDelegate::currentScreen())
                    screen->slowShutterImagesAreReady();
        },
        { this, "stopSlowShutter2" });
}

void CamViewController::captureVideoDataWithSampleBuffer(std::shared_ptr<capture::SampleBuffer> const& buffer)
{
    // The queue's own reference: a view destroyed meanwhile leaves it an accumulation that
    // takes nothing, never freed buffers.
    auto accumulator = g_accumulator;
    if (!accumulator || !buffer || !buffer->imageBuffer())
        return;
    accumulator->handOver(buffer->imageBuffer());
    m_slowShutterCapturing = accumulator->capturing();
}

void CamViewController::freeSlowShutterMemory() { endSlowShutterAccumulation(); }

std::uint8_t* CamViewController::getFinalBytes()
{
    auto* a = withResult();
    return a && !a->finalBytes().empty() ? const_cast<std::uint8_t*>(a->finalBytes().data()) : nullptr;
}
std::uint8_t* CamViewController::getFirstFrameBytes()
{
    auto* a = withResult();
    return a && !a->firstFrameBytes().empty() ? const_cast<std::uint8_t*>(a->firstFrameBytes().data()) : nullptr;
}
std::uint8_t* CamViewController::getLastFrameBytes()
{
    auto* a = withResult();
    return a && !a->lastFrameBytes().empty() ? const_cast<std::uint8_t*>(a->lastFrameBytes().data()) : nullptr;
}
std::shared_ptr<graphics::Image> CamViewController::getFinalImage()
{
    auto* a = withResult();
    return a ? pictureOf(a->finalBytes(), m_FBO_WIDTH, m_FBO_HEIGHT) : nullptr;
}
std::shared_ptr<graphics::Image> CamViewController::getFirstFrameImage()
{
    auto* a = withResult();
    return a ? pictureOf(a->firstFrameBytes(), m_FBO_WIDTH, m_FBO_HEIGHT) : nullptr;
}
std::shared_ptr<graphics::Image> CamViewController::getLastFrameImage()
{
    auto* a = withResult();
    return a ? pictureOf(a->lastFrameBytes(), m_FBO_WIDTH, m_FBO_HEIGHT) : nullptr;
}

} // namespace camera::engine
