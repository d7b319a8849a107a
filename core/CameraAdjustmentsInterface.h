// The part of the camera screen that the record insert reads: whether it offers live
// adjustments and their current values. The camera screen implements it; the base offers none.
#pragma once

namespace core {

class CameraAdjustmentsInterface {
public:
    virtual ~CameraAdjustmentsInterface() = default;
    virtual bool adjustmentsAvailable() { return false; }
    virtual int brightness() { return 0; }
    virtual int contrast() { return 0; }
    virtual int saturation() { return 0; }
    virtual int temperature() { return 0; }
};

} // namespace core
