// The application's own parts for its delegate: the one place where the screens, the camera
// controllers, the sharers, the start-up repair and the service object's upper families are
// wired in.
#include "app/CameraAppDelegate.h"

#include "camera/engine/AVCamViewController.h"
#include "camera/engine/PickerCamViewController.h"
#include "camera/engine/StartupRepair.h"
#include "camera/screen/CamInterfaceView.h"
#include "core/X.h"
#include "core/persistence/DBImage.h"
#include "editor/EditorView.h"
#include "gallery/StudioView.h"
#include "platform/foundation/Log.h"
#include "viewer/ViewerView.h"

namespace app {

namespace {

// Adapts the gallery's view to the link interface. Each call is passed on unchanged, so the link
// keeps no state of its own besides the view it owns.
class StudioLink final : public GalleryLink {
public:
    StudioLink()
        : m_view(gallery::StudioView::create())
    {
    }
    // Hands out shared ownership under the base type, so a holder of the view can outlive this
    // link.
    std::shared_ptr<ui::View> view() const override { return m_view; }
    void rotationWillStart(int orientation) override { m_view->rotationWillStart(orientation); }
    void rotationDidEnd(int orientation) override { m_view->rotationDidEnd(orientation); }
    void fixButtonsInToolbars() override { m_view->fixButtonsInToolbars(); }
    void showImageReloadingSpinner() override { m_view->showImageReloadingSpinner(); }
    void setNeedsTableScrollToBottom(bool value) override { m_view->setNeedsTableScrollToBottom(value); }
    void readdAllViews(bool refetch) override { m_view->readdAllViews(refetch); }
    void enableButtons() override { m_view->enableButtons(); }
    void openCameraAction() override { m_view->openCameraAction(); }

private:
    std::shared_ptr<gallery::StudioView> m_view;
};

// The same kind of adapter for the camera screen. It shows one object under two faces: a plain
// view for the window's tree, and the screen interface that the capture code talks to.
class CamInterfaceViewLink final : public CamInterfaceLink {
public:
    CamInterfaceViewLink()
        : m_view(camera::screen::CamInterfaceView::create())
    {
    }
    std::shared_ptr<ui::View> view() const override { return m_view; }
    // A borrowed pointer to the very object that view() returns; it stays valid only while the
    // link or another owner keeps that view alive.
    camera::engine::CameraScreen* engineScreen() const override { return m_view.get(); }
    void setCamViewController(camera::engine::CamViewController* controller) override
    {
        m_view->setCamViewController(controller);
    }
    void camViewControllerDidLoad() override { m_view->camViewControllerDidLoad(); }
    void resetCameraModes() override { m_view->resetCameraModes(); }
    void updateTakePictureActions() override { m_view->updateTakePictureActions(); }
    void updateTakePictureImages() override { m_view->updateTakePictureImages(); }
    void updateButtonVisibility() override { m_view->updateButtonVisibility(); }
    bool rotateInterface() const override { return m_view->rotateInterface(); }
    bool hdr() const override { return m_view->hdr(); }
    void startThumbnailSpinner() override { m_view->startThumbnailSpinner(); }
    void rotationWillStart(int orientation) override { m_view->rotationWillStart(orientation); }
    void rotationDidEnd(int orientation) override { m_view->rotationDidEnd(orientation); }
    void rotateControls() override { m_view->rotateControls(); }
    void openStudioAction() override { m_view->openStudioAction(); }

private:
    std::shared_ptr<camera::screen::CamInterfaceView> m_view;
};

// X's export jobs as the caller of a render they ask for: the outcome goes to the job.
class JobsRenderingCaller final : public core::X::RenderingCaller {
public:
    explicit JobsRenderingCaller(core::X& x)
        : m_x(x)
    {
    }
    void renderingDidFinishOK() override { m_x.renderingDidFinishOK(); }
    void renderingDidFinishFailed() override { m_x.renderingDidFinishFailed(); }

private:
    // A plain reference: the X must outlive this caller. Shared ownership would tie the two in a
    // cycle, as X's own rendering hooks hold the caller.
    core::X& m_x;
};

// A video needs a render before export while its stored zoom track asks for one. The caller is
// owned here, so it lives as long as X's jobs hold the rendering.
void wireVideoZoomRendering(core::X& x)
{
    // One caller serves every render; the copy in the render closure below keeps it alive after
    // this function returns.
    auto caller = std::make_shared<JobsRenderingCaller>(x);
    core::X::VideoZoomRendering rendering;
    // Both closures refer to x without owning it, so they must not run once x is gone.
    rendering.needsRendering = [&x](core::persistence::DBImage const& image) {
        auto const name = image.imgName();
        // The name may be absent. Such an image has no track to look up, so the answer is false
        // before the name is dereferenced.
        return name && core::X::isZoomProcessingNeeded(x.loadVideoZoomValues(*name));
    };
    rendering.render = [&x, caller](
                           std::shared_ptr<core::persistence::DBImage> const& image) { x.renderVideoZoom(image, caller); };
    x.setVideoZoomRendering(std::move(rendering));
}

} // namespace

// Fills in closures and creates no screen, controller or link itself: each is made when its
// closure is called, and every call makes a new one. Work that depends on the shared X or the
// application therefore sees their state at call time, not at wiring time.
Parts defaultParts()
{
    Parts parts;
    parts.makeCamInterfaceView = [] { return std::make_shared<CamInterfaceViewLink>(); };
    // True picks the controller on the capture session, false the one on the system picker. The
    // return type is spelled out because the two branches create different classes and a lambda
    // needs one common type.
    parts.makeCamViewController = [](bool captureSession) -> std::shared_ptr<camera::engine::CamViewController> {
        if (captureSession)
            return camera::engine::AVCamViewController::create();
        return camera::engine::PickerCamViewController::create();
    };
    parts.makeStudioView = [] { return std::make_shared<StudioLink>(); };
    // The viewer and the editor are handed over as bare views, without a link class, so the
    // receiver can use just what every view offers.
    parts.makeViewerView = []() -> std::shared_ptr<ui::View> { return viewer::ViewerView::create(); };
    parts.makeEditorView = []() -> std::shared_ptr<ui::View> { return editor::EditorView::create(); };
    // No sharer exists yet.
    parts.sharers = [] { return Sharers {}; };
    parts.startupRepair = [] {
        // Looked up when the repair runs, since the shared X need not exist while the parts are
        // put together. Without one the repair is skipped.
        auto* x = core::X::shared();
        if (!x)
            return;
        // A failed repair is logged and goes no further: the closure returns nothing, so its
        // caller carries on with the launch.
        if (auto repaired = camera::engine::repairUnfinishedShots(*x); !repaired.has_value())
            foundation::log("cannot repair the unfinished shots: " + repaired.error().message);
    };
    parts.wireService = [](core::X& x) { wireVideoZoomRendering(x); };
    // The identifier returned here is the one that the end closure must be given to close the same
    // task.
    parts.backgroundTasks.begin = [](std::function<void()> expirationHandler) {
        return ui::Application::shared().beginBackgroundTask(std::move(expirationHandler));
    };
    parts.backgroundTasks.end = [](ui::Application::BackgroundTaskIdentifier id) {
        ui::Application::shared().endBackgroundTask(id);
    };
    return parts;
}

} // namespace app
