/*
 * Answers hardware questions about a device from its model string, except for the camera, which
 * the device object is asked about directly. The prefix, name and retina functions that take a
 * device fetch its model and pass it to the string versions, so those rules can be run on any
 * model text. The name lookup uses familyPrefix for table rows that cover a whole family.
 */
#include "core/DeviceHardware.h"

#include "platform/ui/Device.h"

namespace core {

std::string DeviceHardware::familyPrefix(std::string const& model)
{
    auto comma = model.find(',');
    return comma == std::string::npos ? model : model.substr(0, comma);
}

std::string DeviceHardware::modelName(std::string const& model)
{
    struct Row {
        char const* match;
        bool family; // compare the family prefix instead of the whole string
        char const* name;
    };
    // The first matching row wins. A family row must hold the prefix without a comma, since that
    // is what it is compared with.
    static Row const kNames[] = {
        { "iPhone1,1", false, "iPhone 1G" },
        { "iPhone1,2", false, "iPhone 3G" },
        { "iPhone2,1", false, "iPhone 3GS" },
        { "iPhone3,1", false, "iPhone 4" },
        { "iPhone3,2", false, "iPhone 4 (Verizon)" },
        { "iPhone3,3", false, "iPhone 4 (Verizon)" },
        { "iPhone4,1", false, "iPhone 4S" },
        { "iPhone5", true, "iPhone 5" },
        { "iPod1,1", false, "iPod Touch 1G" },
        { "iPod2,1", false, "iPod Touch 2G" },
        { "iPod3,1", false, "iPod Touch 3G" },
        { "iPod4,1", false, "iPod Touch 4G" },
        { "iPod5", true, "iPod Touch 5G" },
        { "iPad1,1", false, "iPad" },
        { "iPad2,1", false, "iPad 2 (WiFi)" },
        { "iPad2,2", false, "iPad 2 (GSM)" },
        { "iPad2,3", false, "iPad 2 (CDMA)" },
        { "iPad3", true, "iPad 3/4" },
        { "iPad4", true, "iPad 5" },
        { "i386", false, "Simulator" },
    };
    auto family = familyPrefix(model);
    // std::string compares characters here, not pointers. "iPhone5,2" is cut to "iPhone5" and
    // gives "iPhone 5"; "iPhone6,1" matches no row and comes back unchanged.
    for (auto const& row : kNames)
        if ((row.family ? family : model) == row.match)
            return row.name;
    return model;
}

bool DeviceHardware::isRetinaModel(std::string const& model)
{
    for (char const* old : { "iPhone1,1", "iPhone1,2", "iPhone2,1", "iPod1,1", "iPod2,1", "iPod3,1", "i386" })
        if (model == old)
            return false;
    return true;
}

std::string DeviceHardware::platform(ui::Device const& device) { return device.model(); }
std::string DeviceHardware::platformShort(ui::Device const& device) { return familyPrefix(device.model()); }
std::string DeviceHardware::platformString(ui::Device const& device) { return modelName(device.model()); }
bool DeviceHardware::hasRetinaDisplay(ui::Device const& device) { return isRetinaModel(device.model()); }
bool DeviceHardware::hasCamera(ui::Device const& device) { return device.isCameraSourceAvailable(); }

} // namespace core
