// What the camera engine asks of the application delegate beyond the platform's life cycle: the
// camera screen, the one camera controller, whether the launch-time preview rebuild runs, and the
// one background task. The application delegate implements it beside ui::ApplicationDelegate;
// the engine finds it with dynamic_cast, so without one it answers nothing.
#pragma once

#include <memory>

namespace camera::engine {

class CameraScreen;
class CamViewController;

class CameraAppDelegate {
public:
    virtual ~CameraAppDelegate() = default;
    // The camera screen, or null before it is made (named apart from the kit directory's view).
    virtual CameraScreen* cameraScreen() const { return nullptr; }
    virtual CamViewController* camViewController() const { return nullptr; }
    // YES while previews are rebuilt at launch: camera frames are dropped then (any thread).
    virtual bool updatingDatabase() const { return false; }
    // The delegate's one background task (any thread).
    virtual void startBackgroundTask() { }
    virtual void finishBackgroundTask() { }

    // The application's delegate as this interface; null when it is none.
    static CameraAppDelegate* current();
    // Its camera screen; null when there is none.
    static CameraScreen* currentScreen();
};

} // namespace camera::engine
