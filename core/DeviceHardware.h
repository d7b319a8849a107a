// Model-string facts of the device (the device object's hardware extension): the model string,
// its family prefix, a readable name, and the retina and camera tests.
#pragma once

#include <string>

#include "platform/ui/Forward.h"

namespace core {

class DeviceHardware {
public:
    static std::string platform(ui::Device const&);       // "iPhone4,1"
    static std::string platformShort(ui::Device const&);  // "iPhone4": the part before the first ","
    static std::string platformString(ui::Device const&); // "iPhone 4S", or the model string itself
    static bool hasRetinaDisplay(ui::Device const&);
    static bool hasCamera(ui::Device const&);

    // The same rules over a model string.
    static std::string familyPrefix(std::string const& model);
    static std::string modelName(std::string const& model);
    static bool isRetinaModel(std::string const& model);
};

} // namespace core
