// What the kit asks of the screens that are built above it: the application delegate's window,
// root view controller and screens, the gallery's sub-screens and the camera screen's choice of
// turning its interface. The screens implement these; the kit finds them with dynamic_cast, so
// a screen that is not built yet (or lacks the capability) simply answers nothing.
#pragma once

#include "platform/ui/Forward.h"

namespace kit {

// Implemented by the application delegate next to ui::ApplicationDelegate.
class ScreenDirectory {
public:
    virtual ~ScreenDirectory() = default;
    virtual ui::Window* window() const { return nullptr; }
    virtual ui::ViewController* rootViewController() const { return nullptr; }
    // The gallery screen; null until made.
    virtual ui::View* studioView() const { return nullptr; }
    // The camera screen; null until made.
    virtual ui::View* camInterfaceView() const { return nullptr; }
};

// Implemented by the gallery screen.
class StudioScreens {
public:
    virtual ~StudioScreens() = default;
    virtual ui::View* viewerView() const { return nullptr; } // null until first opened
    virtual ui::View* editorView() const { return nullptr; }
};

// Implemented by the camera screen.
class InterfaceRotating {
public:
    virtual ~InterfaceRotating() = default;
    // Whether the interface turns with the device (the root view controller turns it).
    virtual bool rotateInterface() const = 0;
};

// The application delegate as a directory; null when it is none.
ScreenDirectory* screenDirectory();

} // namespace kit
