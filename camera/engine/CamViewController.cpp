// The base camera controller: the interface's defaults, shared state and visibility steps. The
// shot queue lives in ShotQueue.cpp, processing in Processing.cpp.
#include "camera/engine/CamViewController.h"

#include "camera/engine/CameraAppDelegate.h"
#include "camera/engine/CameraScreen.h"
#include "core/X.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Application.h"

namespace camera::engine {

using foundation::Value;

// The cast gives null both when the application has no delegate and when its delegate is of
// another type, so callers must test the result.
CameraAppDelegate* CameraAppDelegate::current() { return dynamic_cast<CameraAppDelegate*>(ui::Application::shared().delegate()); }

// Null has two causes here: there is no delegate of this type, or the delegate has no screen yet,
// as at launch. Callers cannot tell them apart and need not.
CameraScreen* CameraAppDelegate::currentScreen()
{
    auto* delegate = current();
    return delegate ? delegate->cameraScreen() : nullptr;
}

std::shared_ptr<CamViewController> CamViewController::create()
{
    // The constructor is protected, which rules out std::make_shared, hence the plain new. The
    // shared_ptr owns the object before init() runs, so an exception thrown there still frees it.
    std::shared_ptr<CamViewController> controller(new CamViewController());
    controller->init();
    return controller;
}

CamViewController::~CamViewController() = default;

std::vector<CamViewController::Operation> const& CamViewController::operations()
{
// Turns one row of the list into one initialiser, with #table making a string of the bare word:
// the row for removeAllViews becomes Operation { "LifeCycle", "removeAllViews" }, and the comma
// after it separates it from the next. The name, result, parameters and body are accepted but
// dropped.
#define QUILLO_CAM_ROW(table, selector, name, result, parameters, ...) Operation { #table, selector },
    // Built once, on the first call, and C++ makes that initialisation thread-safe. The string
    // views point at string literals, which live as long as the program, so copies of the rows
    // stay valid.
    static std::vector<Operation> const s_operations { QUILLO_CAM_OPERATIONS(QUILLO_CAM_ROW) };
#undef QUILLO_CAM_ROW
    return s_operations;
}

// Runs once the object is fully constructed, from create(), so a derived class can override it. It
// hands the screen a raw pointer, which gives the screen no ownership of the controller.
void CamViewController::init()
{
    // At launch no screen exists yet; the delegate links it later.
    if (auto* screen = CameraAppDelegate::currentScreen())
        screen->setCamViewController(this);
    m_numberOfThreads = 0;
    m_numberOfZoomThreads = 0;
    m_zoom = 1.0f;
    m_visible = false;
    m_hdrStep = 0;
    m_hdrImagesTaken = 0;
    m_hdr = false;
    m_wbMode = 0;
    // m_camQueue is a plain deque shared with the save thread, so even this first clear takes the
    // lock that guards it. The lock is held until the function returns.
    std::lock_guard lock(m_queueLock);
    m_camQueue.clear();
}

void CamViewController::viewDidLoad()
{
    // Must come first: the null test and the did-load call below use the pointer it sets. It also
    // covers a controller built at launch, when init() found no screen to register with.
    addCamInterfaceToCamViewController();
    if (m_camInterfaceView)
        m_camInterfaceView->camViewControllerDidLoad();
    // Set last, so while the screen handles its did-load call a newly built controller still
    // reports visible() as false. It is set even when there is no screen.
    m_visible = true;
}

// Overwrites the pointer each time, also with null when there is no screen, so users of
// m_camInterfaceView have to test it.
void CamViewController::addCamInterfaceToCamViewController() { m_camInterfaceView = CameraAppDelegate::currentScreen(); }

void CamViewController::removeAllViews()
{
    m_visible = false;
    // Lets the device dim and lock itself again once the camera is out of sight. Without this the
    // setting made by readdAllViews() would stay on for the whole application.
    ui::Application::shared().setIdleTimerDisabled(false);
}

void CamViewController::readdAllViews()
{
    m_visible = true;
    // Keeps the device awake while the camera shows, since framing a shot may involve no touches.
    // viewDidLoad() also marks the controller visible but leaves the idle timer alone, so the two
    // are not interchangeable.
    ui::Application::shared().setIdleTimerDisabled(true);
}

// The default preview is the controller's own view. The pointer is borrowed from the shared one
// that view() returns.
ui::View* CamViewController::getPreviewView() { return view().get(); }

bool CamViewController::openGLExists()
{
    // The shared X may not exist, so it is tested first; with no X, or an X without a GL view, the
    // answer is false.
    auto* x = core::X::shared();
    return x && x->glView() != nullptr;
}

} // namespace camera::engine
