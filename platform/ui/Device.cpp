/*
 * Decides which device the program presents itself as, and answers for its screen and battery.
 * Device::loadProfile starts from a default DeviceProfile, lays device.plist from the home
 * directory over it and then the command-line options; both go through DeviceProfile::apply, which
 * checks types and ranges. Naming a model replaces the whole profile with that model's facts, so
 * it has to come before the single settings. loadProfile returns the finished profile without
 * storing it, and Screen::main reads whatever profile the shared Device holds. Battery values are
 * injected separately and reported only while monitoring is on.
 */
#include "platform/ui/Device.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <sstream>

#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PropertyList.h"

namespace ui {

using foundation::Error;
using foundation::Value;

namespace {

// Starting rfind at position 0 lets it match only at the front, so the rest of the string is not
// searched.
bool hasPrefix(std::string const& s, std::string_view prefix) { return s.rfind(prefix, 0) == 0; }

// Profile problems share code 1 in the "device" domain; the battery calls below use 2 and 3.
Error profileError(std::string message) { return Error::make("device", 1, std::move(message)); }

// The screen a profile can describe: views and pictures are sized in ints from these.
constexpr double kMinPoints = 1, kMaxPoints = 10000;
// These limits serve both apply and the command-line checks; the messages in loadProfile spell the
// numbers out, so change them together.
constexpr double kMinScale = 1, kMaxScale = 4;

// The isfinite test turns away the nan and inf that parseNumber lets through.
bool inRange(double v, double low, double high) { return std::isfinite(v) && v >= low && v <= high; }

// A whole decimal number and nothing after it; "nan" and "inf" are left to the range checks.
std::optional<double> parseNumber(std::string_view text)
{
    double v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // The end check refuses trailing text, so "2x" or "480 " is no number even though it starts
    // with one.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return v;
}

} // namespace

// Fields not assigned here keep their DeviceProfile defaults. A name that matches none of the
// tests still gets a profile: 320 x 480 at scale 2, with both cameras.
DeviceProfile DeviceProfile::forModel(std::string const& model)
{
    DeviceProfile p;
    p.model = model;
    // Screens: iPads 768 x 1024, the tall phones and iPods 320 x 568, other phones 320 x 480.
    if (hasPrefix(model, "iPad")) {
        p.screenWidth = 768;
        p.screenHeight = 1024;
        // Scale is kept apart from the size in points: "iPad3,1" stays 768 x 1024 and gets scale
        // 2.
        p.scale = (hasPrefix(model, "iPad3") || hasPrefix(model, "iPad4")) ? 2 : 1;
    } else if (hasPrefix(model, "iPhone5") || hasPrefix(model, "iPhone6") || hasPrefix(model, "iPod5")) {
        p.screenWidth = 320;
        p.screenHeight = 568;
        p.scale = 2;
    } else {
        p.screenWidth = 320;
        p.screenHeight = 480;
        bool old = model == "iPhone1,1" || model == "iPhone1,2" || model == "iPhone2,1" || model == "iPod1,1"
            || model == "iPod2,1" || model == "iPod3,1" || model == "i386";
        p.scale = old ? 1 : 2;
    }
    // Cameras: the first iPad, the early iPods and the simulator have none; the early phones and
    // the fourth iPod have no front camera; only phones have a flash.
    bool noCamera = model == "iPad1,1" || model == "iPod1,1" || model == "iPod2,1" || model == "iPod3,1" || model == "i386";
    bool noFront = model == "iPhone1,1" || model == "iPhone1,2" || model == "iPhone2,1";
    // Models are listed for what they lack, so an unlisted one has both cameras. "iPhone2,1" is in
    // the second list only and keeps its back camera.
    p.hasBackCamera = !noCamera;
    p.hasFrontCamera = !noCamera && !noFront;
    p.hasFlash = hasPrefix(model, "iPhone4") || hasPrefix(model, "iPhone5") || hasPrefix(model, "iPhone3")
        || hasPrefix(model, "iPod5");
    p.hasFocus = !hasPrefix(model, "iPod") && !hasPrefix(model, "iPad");
    bool oldSystem = model == "iPhone1,1" || model == "iPhone1,2" || model == "iPod1,1" || model == "iPod2,1";
    p.captureSessionAvailable = !oldSystem;
    p.multitaskingSupported = !oldSystem;
    if (oldSystem)
        p.systemVersion = "3.1.3";
    return p;
}

// Fields are written as they are checked, so on an error the earlier ones stay changed.
// loadProfile is not affected, since it returns the error and drops its local profile. Keys that
// are absent leave their fields alone.
foundation::Result<void> DeviceProfile::apply(Value const& options)
{
    if (!options.isDictionary())
        return profileError("the device profile is not a dictionary");
    // The model goes first because it overwrites the whole object; handled later, it would wipe
    // out the other settings from the same dictionary.
    if (auto const* model = options.get("model")) {
        if (!model->isString() || model->asString().empty())
            return profileError("the device model must be a non-empty text");
        *this = forModel(model->asString());
    }
    if (auto const* v = options.get("systemVersion"))
        systemVersion = v->stringValue();
    auto number = [&](char const* key, double& field, double low, double high, char const* unit) -> foundation::Result<void> {
        if (auto const* v = options.get(key)) {
            // The type is tested before the range, so a number written as text is refused and
            // quoted in the message.
            if (!v->isNumber() || !inRange(v->doubleValue(), low, high))
                return profileError(std::string("the device's \"") + key + "\" must be a number " + unit + "from "
                    + foundation::shortestDecimal(low) + " to " + foundation::shortestDecimal(high) + ", not "
                    + (v->isNumber() ? foundation::shortestDecimal(v->doubleValue()) : "\"" + v->stringValue() + "\""));
            field = v->doubleValue();
        }
        return {};
    };
    TRY(number("screenWidth", screenWidth, kMinPoints, kMaxPoints, "of points "));
    TRY(number("screenHeight", screenHeight, kMinPoints, kMaxPoints, "of points "));
    TRY(number("scale", scale, kMinScale, kMaxScale, ""));
    auto flag = [&](char const* key, bool& field) {
        if (auto const* v = options.get(key))
            field = v->boolValue();
    };
    flag("backCamera", hasBackCamera);
    flag("frontCamera", hasFrontCamera);
    flag("flash", hasFlash);
    flag("focus", hasFocus);
    flag("multitasking", multitaskingSupported);
    flag("captureSession", captureSessionAvailable);
    flag("mail", canSendMail);
    return {};
}

// Uses the same keys that apply reads, so a dictionary made here can be given back to it; a key
// renamed in one must be renamed in the other.
Value DeviceProfile::toValue() const
{
    Value v = Value::dictionary();
    v.set("model", model);
    v.set("systemVersion", systemVersion);
    v.set("screenWidth", screenWidth);
    v.set("screenHeight", screenHeight);
    v.set("scale", scale);
    v.set("backCamera", hasBackCamera);
    v.set("frontCamera", hasFrontCamera);
    v.set("flash", hasFlash);
    v.set("focus", hasFocus);
    v.set("multitasking", multitaskingSupported);
    v.set("captureSession", captureSessionAvailable);
    v.set("mail", canSendMail);
    return v;
}

// strtod stops at the second dot, so "3.1.3" gives 3.1; text that does not start with a number
// gives 0.
double DeviceProfile::systemVersionNumber() const { return std::strtod(systemVersion.c_str(), nullptr); }

Device& Device::current()
{
    static Device s_device;
    return s_device;
}

foundation::Result<DeviceProfile> Device::loadProfile(std::string const& home, std::vector<std::string> const& options)
{
    DeviceProfile profile;
    auto configPath = foundation::joinPath(home, "device.plist");
    // The file is optional: without it the defaults stand, but one that cannot be read or applied
    // ends the load with an error.
    if (foundation::fileExists(configPath)) {
        auto config = foundation::readPropertyListFile(configPath);
        if (!config.has_value())
            return config.error();
        if (auto applied = profile.apply(config.value()); !applied.has_value())
            return Error::make("device", 1, "\"" + configPath + "\": " + applied.error().message);
    }
    // Options are gathered first and applied after the loop, so their order does not matter,
    // except that a repeated one takes its last value.
    Value overrides = Value::dictionary();
    for (std::size_t i = 0; i < options.size(); ++i) {
        auto const& option = options[i];
        auto next = [&]() -> foundation::Result<std::string> {
            if (i + 1 >= options.size())
                return profileError(option + " needs a value");
            // Moving i on consumes the value, so the loop does not take it for an option of its
            // own.
            return options[++i];
        };
        if (option == "--model") {
            overrides.set("model", TRY(next()));
        } else if (option == "--system-version") {
            overrides.set("systemVersion", TRY(next()));
        } else if (option == "--screen") {
            auto text = TRY(next());
            // Splits at the first x: "320x480" gives 320 and 480, while "320x480x2" fails because
            // "480x2" is not a whole number.
            auto x = text.find('x');
            std::optional<double> w, h;
            if (x != std::string::npos) {
                w = parseNumber(std::string_view(text).substr(0, x));
                h = parseNumber(std::string_view(text).substr(x + 1));
            }
            if (!w || !h || !inRange(*w, kMinPoints, kMaxPoints) || !inRange(*h, kMinPoints, kMaxPoints))
                return profileError("--screen wants WIDTHxHEIGHT in points, each from 1 to 10000, not \"" + text + "\"");
            overrides.set("screenWidth", *w);
            overrides.set("screenHeight", *h);
        } else if (option == "--scale") {
            auto text = TRY(next());
            auto s = parseNumber(text);
            if (!s || !inRange(*s, kMinScale, kMaxScale))
                return profileError("--scale wants a number from 1 to 4, not \"" + text + "\"");
            overrides.set("scale", *s);
        } else if (option == "--no-camera") {
            // Applied after the model and the file, so this wins over the cameras either of them
            // gives.
            overrides.set("backCamera", false);
            overrides.set("frontCamera", false);
        }
    }
    // A model given on the command line resets the facts it implies, then the other options apply.
    if (overrides.contains("model")) {
        Value modelOnly = Value::dictionary();
        modelOnly.set("model", overrides.get("model")->asString());
        TRY(profile.apply(modelOnly));
        // The model has to leave the overrides here, or the apply below would reset the profile a
        // second time.
        overrides.remove("model");
    }
    TRY(profile.apply(overrides));
    return profile;
}

// Returns a copy built from the profile at the time of the call; a Screen kept by the caller does
// not follow a later change.
Screen Screen::main()
{
    auto const& p = Device::current().profile();
    Screen screen;
    screen.m_bounds = geometry::Rect(0, 0, p.screenWidth, p.screenHeight);
    screen.m_scale = p.scale;
    return screen;
}

namespace {

// The level the device reports for a charge: the nearest step of 0.05.
std::string numberText(double d)
{
    std::ostringstream text;
    text << d;
    return text.str();
}

// A charge of 0.83 becomes 16.6 twentieths, rounds to 17 and is reported as 0.85.
float steppedLevel(double charge) { return static_cast<float>(std::round(charge * 20) / 20); }

} // namespace

void Device::setBatteryMonitoringEnabled(bool enabled) { m_batteryMonitoring = enabled; }

// -1 stands for an unknown level and lies outside the 0 to 1 that a real charge can have.
float Device::batteryLevel() const { return m_batteryMonitoring ? steppedLevel(m_batteryCharge) : -1.0f; }

foundation::Result<void> Device::injectBatteryLevel(double level)
{
    if (!std::isfinite(level) || level < 0 || level > 1) {
        auto message = "battery: level " + numberText(level) + " refused: the charge is a number from 0 to 1";
        foundation::log(message);
        return foundation::Error::make("device", 2, message);
    }
    // Reported levels are compared, not charges: going from 0.80 to 0.81 stays at 0.80 and posts
    // nothing, while 0.83 reads as 0.85 and does. With monitoring off the charge is still stored,
    // ready for when it is turned on.
    float before = batteryLevel();
    m_batteryCharge = level;
    if (m_batteryMonitoring && batteryLevel() != before)
        foundation::NotificationCenter::defaultCenter().post(kDeviceBatteryLevelDidChangeNotification, this);
    return {};
}

foundation::Result<void> Device::injectBatteryState(BatteryState state)
{
    int value = static_cast<int>(state);
    // An enum class can hold an integer that names none of its values, so the number itself is
    // checked before it is stored.
    if (value < 1 || value > 3) {
        auto message = "battery: state " + std::to_string(value)
            + " refused: a battery is unplugged (1), charging (2) or full (3)";
        foundation::log(message);
        return foundation::Error::make("device", 3, message);
    }
    m_batteryState = state;
    return {};
}

void Device::resetBatteryForTesting()
{
    // The fields are set directly, so a reset posts no notification to observers left over from a
    // test.
    m_batteryMonitoring = false;
    m_batteryCharge = 0.8;
    m_batteryState = BatteryState::Unplugged;
}

} // namespace ui
