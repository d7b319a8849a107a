// `quillo run`.
#include "app/Run.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <iostream>
#include <iterator>
#include <memory>
#include <unistd.h>

#include "app/CameraAppDelegate.h"
#include "app/Driver.h"
#include "app/LaunchPictures.h"
#include "app/Quillo.h"
#include "app/Script.h"
#include "camera/engine/CamViewController.h"
#include "camera/engine/EAGLView.h"
#include "core/X.h"
#include "platform/audio/LevelMeter.h"
#include "platform/capture/Hardware.h"
#include "platform/foundation/AppPaths.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/gles/Context.h"
#include "platform/graphics/TextLayout.h"
#include "platform/mail/MailComposer.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/TerminationSignals.h"

namespace app {

namespace {

constexpr double kSettleSeconds = 10; // clock time the end of a run gives shots waiting for processing

bool isDirectory(std::string const& path)
{
    bool directory = false;
    return foundation::fileExists(path, &directory) && directory;
}

} // namespace

int runApplication(std::string const& home, std::vector<std::string> const& deviceOptions, RunOptions const& options,
    std::ostream& out, std::ostream& err)
{
    // Headless: the sound effects play into OpenAL Soft's null device unless told otherwise.
    setenv("ALSOFT_DRIVERS", "null", 0);
    // The simulated device's microphone hears what a script's sound-level gives it.
    audio::LevelMeter::useInjectedInput(true);
    // Before any other thread exists, so that none of them takes the signals.
    std::shared_ptr<Driver> driver;
    auto signals = std::make_unique<ui::TerminationSignals>([&driver](int) {
        if (driver)
            driver->requestEnd();
    });

    // Everything is checked before anything is written.
    std::vector<ScriptCommand> commands;
    if (options.script) {
        std::string text;
        if (*options.script == "-") {
            text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
        } else {
            auto read = foundation::readTextFile(*options.script, foundation::kSmallFileLimit);
            if (!read.has_value()) {
                err << "quillo: cannot read the script " << *options.script << ": " << read.error().message << "\n";
                return 2;
            }
            text = std::move(read.value());
        }
        auto parsed = parseScript(text);
        if (!parsed.has_value()) {
            err << parsed.error().message << "\n";
            return 2;
        }
        commands = std::move(parsed.value());
    }
    if (foundation::fileExists(home) && !isDirectory(home)) {
        err << "quillo: the home " << home << " is not a folder\n";
        return 2;
    }
    if (isDirectory(home) && access(home.c_str(), W_OK | X_OK) != 0) {
        err << "quillo: the home " << home << " cannot be written\n";
        return 2;
    }
    auto profile = ui::Device::loadProfile(home, deviceOptions);
    if (!profile.has_value()) {
        err << "quillo: " << profile.error().message << "\n";
        return 2;
    }
    ui::Device::current().configure(profile.value());
    auto& hardware = capture::Hardware::current();
    hardware.configure(profile.value());
    if (options.cameraSource) {
        // The decoders' own complaints (some libraries write to standard error themselves) stay
        // out of the one line the user gets.
        auto previousSink = foundation::setLogSink([](std::string_view) {});
        std::fflush(stderr);
        int savedError = dup(2);
        int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (savedError >= 0 && devNull >= 0)
            dup2(devNull, 2);
        auto set = foundation::isReadableFile(*options.cameraSource)
            ? hardware.setCameraSource(*options.cameraSource)
            : foundation::Result<void>(foundation::Error::make("posix", ENOENT, "it cannot be read"));
        std::fflush(stderr);
        if (savedError >= 0 && devNull >= 0)
            dup2(savedError, 2);
        if (savedError >= 0)
            close(savedError);
        if (devNull >= 0)
            close(devNull);
        foundation::setLogSink(std::move(previousSink));
        if (!set.has_value()) {
            err << "quillo: the camera source " << *options.cameraSource
                << " is not a picture or a movie: " << set.error().message << "\n";
            return 2;
        }
    }
    if (auto set = foundation::AppPaths::shared().setHome(home); !set.has_value()) {
        err << "quillo: cannot use the home folder: " << set.error().message << "\n";
        return 2;
    }
    // The camera screen's pictures decode on helpers while the launch builds it.
    prefetchCameraScreenPictures();

    // The run loop and the application live to the end of the process: workers and the camera's
    // frame queue may still hand them work while the process ends.
    std::shared_ptr<foundation::Clock> clock;
    if (options.virtualClock)
        clock = std::make_shared<foundation::VirtualClock>(foundation::Date { double(std::time(nullptr)) });
    else
        clock = std::make_shared<foundation::RealClock>();
    auto* loop = new foundation::RunLoop(clock);
    foundation::RunLoop::setMain(loop);

    // The GL driver loads meanwhile: the camera's preview is the first to need it.
    gles::Context::prepareDisplay();
    // And the camera preview's programs, built in a context the preview's then joins.
    if (profile.value().captureSessionAvailable)
        camera::engine::EAGLView::prepareInBackground();
    // And the faces: the first screen's labels are the first text.
    graphics::prepareText();
    auto x = core::X::create(makersForX());
    x->setAVFoundationAvailable(profile.value().captureSessionAvailable);
    core::X::setShared(x);
    auto delegate = std::make_shared<CameraAppDelegate>();
    // The e-mail job's export runs inside the delegate's background task; the account (the
    // device's address and SMTP server) comes from the device's plist.
    x->setBackgroundTaskHooks([delegate] { delegate->startBackgroundTask(); }, [delegate] { delegate->finishBackgroundTask(); });
    if (auto account = mail::MailAccount::load(home, deviceOptions); account.has_value())
        mail::MailAccount::current() = account.value();
    else
        err << "quillo: the mail account: " << account.error().message << "\n";
    auto& application = ui::Application::shared();
    application.setDelegate(delegate);
    driver = std::make_shared<Driver>(*delegate, *loop);

    application.launch();
    // Where everything is, as soon as it runs (a caller may wait for this before signalling).
    auto const& paths = foundation::AppPaths::shared();
    out << "Home: " << paths.home() << "\n"
        << "Photographs: " << paths.documentsDirectory() << "/<folder>/\n"
        << "Database: " << foundation::joinPath(paths.documentsDirectory(), "camera.sqlite3") << "\n"
        << "Previews: " << paths.cachesDirectory() << "/<shot>/" << std::endl;
    int status = 0;
    if (options.script)
        status = driver->run(commands, err);
    if (status == 0 && options.forSeconds)
        driver->wait(*options.forSeconds);
    else if (status == 0 && !options.script)
        driver->runUntilEnded();

    // The platform's end of an app: background, then terminate, with the work in flight done.
    application.enterBackground();
    application.terminate();
    // A signal ends the waits of the script, not this one.
    driver->clearEndRequest();
    if (!driver->settle(kSettleSeconds))
        err << "quillo: shots were still being saved when the run ended\n";
    delegate->drainWork(0);
    if (auto* controller = delegate->camController())
        controller->stopRunning();
    loop->runUntil([] { return false; }, 0);

    signals.reset();
    return status;
}

} // namespace app
