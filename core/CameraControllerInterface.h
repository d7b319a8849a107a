// The part of the camera controller that the core reads (the quality tables ask which camera is
// in use). The camera engine's controllers implement it; the base answers as the base controller
// does: the back camera.
#pragma once

namespace core {

class CameraControllerInterface {
public:
    virtual ~CameraControllerInterface() = default;
    virtual int getCameraPosition() { return 1; } // 1 back, 2 front
};

} // namespace core
