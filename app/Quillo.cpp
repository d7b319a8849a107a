/*
 * Turns the command line into either a device report or a run of the application. The arguments
 * are parsed and checked as a whole before any process-wide state changes, so a wrong command line
 * leaves no trace but its message. A run is handed on at once with its options. A report sets up
 * the home folder, the device profile, a main loop and the shared X, in that order, prints what
 * they answer, and takes the loop and X down again. The exit code is 0 for success or help, 2 for
 * wrong usage, and 1 when the report's home or profile cannot be used.
 */
#include "app/Quillo.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

#include "app/Run.h"
#include "core/DeviceHardware.h"
#include "core/X.h"
#include "platform/foundation/AppPaths.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Device.h"
#include "sharing/Feedback.h"

namespace app {

namespace {

constexpr char const* kUsage = "usage: quillo [options] info | run (quillo --help lists the options)";
constexpr char const* kHelp
    = "usage: quillo [--home DIR] [--model MODEL] [--system-version V] [--screen WxH] [--scale S] [--no-camera] info\n"
      "       quillo [--home DIR] [device options] [--camera-source PATH] [--script FILE|-] [--virtual-clock]\n"
      "              [--for SECONDS] run";

// Formats with %g, which drops trailing zeros: 480 by 320 gives "480 x 320". It keeps six
// significant digits, so a side of a million or more would turn to exponent form. Two such numbers
// fit the buffer with room to spare.
std::string size(geometry::Size s)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%g x %g", s.width, s.height);
    return buffer;
}

char const* yesNo(bool b) { return b ? "yes" : "no"; }

// What the settings store holds under "Settings": X takes only a dictionary.
enum class StoredSettings { None, Dictionary, NotADictionary };

// Expects the device to be configured and x to be built already. The state of the store comes in
// as an argument because x's own snapshot holds settings in every case and cannot tell stored ones
// from defaults.
void printInfo(core::X const& x, ui::DeviceProfile const& profile, StoredSettings stored, std::ostream& out)
{
    auto const& paths = foundation::AppPaths::shared();
    out << "Home: " << paths.home() << "\n";
    out << "Device\n";
    out << "  model: " << x.platform() << " (" << core::DeviceHardware::modelName(x.platform()) << ")\n";
    out << "  family: " << x.platformShort() << "\n";
    out << "  system: " << profile.systemName << " " << profile.systemVersion << "\n";
    out << "  screen: " << x.deviceW() << " x " << x.deviceH() << " points, scale " << profile.scale << "\n";
    out << "  cameras: back " << yesNo(profile.hasBackCamera) << ", front " << yesNo(profile.hasFrontCamera) << ", flash "
        << yesNo(profile.hasFlash) << "\n";
    out << "  multitasking: " << yesNo(x.backgroundSupported()) << "\n";
    out << "  capture session: " << yesNo(x.AVFoundationAvailable()) << "\n";
    out << "Tests\n";
    out << "  retina " << yesNo(x.hasRetina()) << ", camera " << yesNo(x.hasCamera()) << ", focus " << yesNo(x.hasFocus())
        << ", iPad " << yesNo(x.isIPad()) << ", iPad3 " << yesNo(x.isIPad3()) << ", iPod " << yesNo(x.isIPod())
        << ", taller than 480 " << yesNo(x.isIphone5()) << "\n";
    out << "  3GS or later " << yesNo(x.is3gsOrLater()) << ", 4S or later " << yesNo(x.is4sOrLater()) << ", HDR "
        << yesNo(x.hdrPossible()) << ", slow shutter " << yesNo(x.slowShutterPossible()) << "\n";
    auto const& storePath = foundation::UserDefaults::standard().path();
    out << "Settings: " << x.settingsSnapshot().size() << " keys, ";
    switch (stored) {
    case StoredSettings::Dictionary:
        out << "stored in " << storePath << "\n";
        break;
    case StoredSettings::NotADictionary:
        out << "first-launch defaults: the stored \"" << core::X::kSettingsKey << "\" in " << storePath
            << " is not a dictionary\n";
        break;
    case StoredSettings::None:
        out << "first-launch defaults\n";
        break;
    }
    out << "Capture quality (" << core::X::qualityKey7(x.platform()) << ")\n";
    out << "  photo: original " << size(x.getOriginalQualitySize()) << ", high " << size(x.getHighQualitySize()) << ", medium "
        << size(x.getMediumQualitySize()) << ", low " << size(x.getLowQualitySize()) << "\n";
    out << "  burst: original " << size(x.getOriginalQualityBurstSize()) << ", high " << size(x.getHighQualityBurstSize())
        << ", medium " << size(x.getMediumQualityBurstSize()) << ", low " << size(x.getLowQualityBurstSize()) << "\n";
    out << "  video: high " << size(x.getHighQualityVideoSize()) << ", medium " << size(x.getMediumQualityVideoSize()) << ", low "
        << size(x.getLowQualityVideoSize()) << "\n";
    out << "  slow shutter: high " << size(x.getHighQualitySlowShutterSize()) << ", low "
        << size(x.getLowQualitySlowShutterSize()) << ", preview frames " << size(x.getSlowShutterAuxSize()) << "\n";
    // The first flag asks for burst and the second for slow shutter; both false means a single
    // photo.
    out << "  preview frames: photo " << size(x.getNormalAuxSize(false, false)) << ", burst "
        << size(x.getNormalAuxSize(true, false)) << "\n";
    out << "  current: photo " << size(x.getCurrentQualitySize(false, false)) << ", burst "
        << size(x.getCurrentQualitySize(true, false)) << ", slow shutter " << size(x.getCurrentQualitySize(false, true)) << "\n";
    out << "  frame rates: slow shutter " << x.getSlowShutterFPS() << ", burst " << x.getBurstFPS() << ", photo "
        << x.getNormalFPS() << "; rapid burst " << yesNo(x.isRapidBurst()) << "\n";
}

} // namespace

int runQuillo(std::vector<std::string> const& args, std::ostream& out, std::ostream& err)
{
    std::optional<std::string> home;
    std::string command;
    std::vector<std::string> deviceOptions;
    RunOptions run;
    for (std::size_t i = 0; i < args.size(); ++i) {
        auto const& arg = args[i];
        // Every option that is followed by a value must be named here: the check below is what
        // makes each args[++i] in the branches safe. With "--home" as the last of three arguments,
        // i + 1 is 3 and the parse stops with code 2.
        bool takesValue = arg == "--home" || arg == "--model" || arg == "--system-version" || arg == "--screen"
            || arg == "--scale" || arg == "--camera-source" || arg == "--script" || arg == "--for";
        if (takesValue && i + 1 >= args.size()) {
            err << "quillo: " << arg << " needs a value\n";
            return 2;
        }
        if (arg == "--home") {
            // The value is taken as it stands, even with a leading dash, which is what lets
            // "--script -" through. A repeated option replaces the earlier value.
            home = args[++i];
        } else if (arg == "--camera-source") {
            run.cameraSource = args[++i];
        } else if (arg == "--script") {
            run.script = args[++i];
        } else if (arg == "--for") {
            auto const& text = args[++i];
            char* end = nullptr;
            double seconds = std::strtod(text.c_str(), &end);
            // strtod stops at the first character it cannot use, so "10s" leaves end at the "s"
            // and is refused. It also accepts "inf" and "nan", hence the finite check. The upper
            // bound itself, 1e7, is still allowed.
            if (text.empty() || !end || *end != '\0' || !std::isfinite(seconds) || seconds < 0 || seconds > 1e7) {
                err << "quillo: --for wants a number of seconds\n";
                return 2;
            }
            run.forSeconds = seconds;
        } else if (arg == "--virtual-clock") {
            // The branch after this one takes whatever value options are left: model, system
            // version, screen and scale. It must stay behind the branches for the other value
            // options, or it would swallow them as device options.
            run.virtualClock = true;
        } else if (takesValue) {
            deviceOptions.push_back(arg);
            deviceOptions.push_back(args[++i]);
        } else if (arg == "--no-camera") {
            deviceOptions.push_back(arg);
        } else if (arg == "--help" || arg == "-h") {
            // Help ends the parse on the spot, so later arguments go unchecked; a mistake in front
            // of it is still reported first.
            out << kHelp << "\n";
            // An empty argument passes the dash test unread and leaves the command empty, so a
            // real command may still follow it.
            return 0;
        } else if (!arg.empty() && arg[0] == '-') {
            err << "quillo: unknown option " << arg << "\n" << kUsage << "\n";
            return 2;
        } else if (command.empty()) {
            command = arg;
        } else {
            err << "quillo: unexpected argument " << arg << "\n";
            return 2;
        }
    }
    if (command != "info" && command != "run") {
        err << (command.empty() ? std::string("quillo: no command given") : "quillo: unknown command " + command) << "\n"
            << kUsage << "\n";
        return 2;
    }
    if (command == "info" && (run.cameraSource || run.script || run.forSeconds || run.virtualClock)) {
        err << "quillo: --camera-source, --script, --virtual-clock and --for go with run\n";
        return 2;
    }
    // An empty --home is a mistake (an unset variable, say), not a request for the default home.
    if (home && home->empty()) {
        err << "quillo: --home needs a folder, not an empty text\n";
        return 2;
    }
    if (!home)
        home = foundation::AppPaths::defaultHome();
    // Leaves before the setup below, so the home, the profile and the main loop of a run are not
    // touched here.
    if (command == "run")
        return runApplication(*home, deviceOptions, run, out, err);

    // The home comes first because both the profile and the settings store are looked up after it.
    if (auto set = foundation::AppPaths::shared().setHome(*home); !set.has_value()) {
        err << "quillo: cannot use the home folder: " << set.error().message << "\n";
        return 1;
    }
    auto profile = ui::Device::loadProfile(foundation::AppPaths::shared().home(), deviceOptions);
    if (!profile.has_value()) {
        err << "quillo: " << profile.error().message << "\n";
        return 1;
    }
    ui::Device::current().configure(profile.value());

    // Declared before x, so that it is destroyed after x's local pointer has been released.
    foundation::RunLoop loop(std::make_shared<foundation::RealClock>());
    auto* previous = foundation::RunLoop::setMain(&loop);

    // Read before X is created, so the report tells what the store held beforehand, whatever X
    // does with its settings while starting.
    auto storedValue = foundation::UserDefaults::standard().objectForKey(core::X::kSettingsKey);
    // A missing value must be ruled out first, as the dictionary test dereferences it.
    auto stored = !storedValue        ? StoredSettings::None
        : storedValue->isDictionary() ? StoredSettings::Dictionary
                                      : StoredSettings::NotADictionary;
    auto x = core::X::create(makersForX());
    x->setAVFoundationAvailable(profile.value().captureSessionAvailable);
    core::X::setShared(x);
    printInfo(*x, profile.value(), stored, out);

    // The loop is a local, so the main pointer has to go back to the previous loop before the
    // return, or it would dangle. The shared X is cleared first, while the loop is still in place.
    core::X::setShared(nullptr);
    foundation::RunLoop::setMain(previous);
    return 0;
}

core::X::Makers makersForX()
{
    // Just the feedback maker is set, and its object is created when X calls the maker, not here.
    core::X::Makers makers;
    makers.feedback = [] { return sharing::Feedback::create(); };
    return makers;
}

} // namespace app
