// The script driver.
#include "app/Driver.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>

#include "app/CameraAppDelegate.h"
#include "core/X.h"
#include "platform/audio/LevelMeter.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Thread.h"
#include "platform/graphics/PngCodec.h"
#include "platform/location/LocationManager.h"
#include "platform/ui/Accelerometer.h"
#include "platform/ui/Application.h"
#include "platform/ui/Control.h"
#include "platform/ui/DeviceOrientation.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/SystemVolume.h"
#include "platform/ui/Window.h"

namespace app {

namespace {

constexpr double kFrameStep = 1.0 / 30;      // the camera's frame time on the virtual clock
constexpr double kWorkerWait = 120;          // real seconds a settling waits for workers at most
constexpr double kSettleVirtualSeconds = 10; // clock time given to shots waiting for processing
constexpr int kIdleChecks = 10;
constexpr double kFramePace = 0.004; // real seconds
constexpr int kQuietChecks = 3;
constexpr double kQuietPace = 0.001; // real seconds

bool sendsAction(ui::View& view, std::string const& action)
{
    auto* control = dynamic_cast<ui::Control*>(&view);
    if (!control)
        return false;
    for (unsigned event : { unsigned(ui::ControlEvent::TouchUpInside), unsigned(ui::ControlEvent::TouchDown),
             unsigned(ui::ControlEvent::ValueChanged) }) {
        auto actions = control->actionsForControlEvent(event);
        if (std::find(actions.begin(), actions.end(), action) != actions.end())
            return true;
    }
    return false;
}

void collect(ui::View& view, std::string const& name, std::vector<ui::View*>& found)
{
    if (view.name() == name || sendsAction(view, name))
        found.push_back(&view);
    for (auto const& child : view.subviews())
        collect(*child, name, found);
}

// The window's picture as a PNG, at the fast level: a script waits for each screenshot, and a
// larger file costs less than the wait.
foundation::Result<void> writeScreenshot(ui::Window& window, std::string const& path)
{
    auto image = ui::Renderer::render(window);
    if (!image) {
        auto b = window.bounds();
        return foundation::Error::make("ui", 1,
            "cannot render a view tree of " + std::to_string(b.width()) + " x " + std::to_string(b.height()) + " points to \""
                + path + "\": no surface that large");
    }
    auto bytes = TRY(graphics::PngCodec::encode(*image, graphics::PngCompression::Fast));
    return foundation::writeFile(path, bytes);
}

} // namespace

Driver::Driver(CameraAppDelegate& delegate, foundation::RunLoop& loop)
    : m_delegate(delegate)
    , m_loop(loop)
{
}

bool Driver::isVisible(ui::View const* view) const
{
    auto* window = m_delegate.window();
    if (!view || !window || view->window() != window)
        return false;
    for (auto const* v = view; v; v = v->superview()) {
        if (v->isHidden() || v->alpha() <= 0.01)
            return false;
    }
    auto frame = view->convertRectToView(view->bounds(), window);
    auto bounds = window->bounds();
    return frame.origin.x < bounds.origin.x + bounds.size.width && frame.origin.x + frame.size.width > bounds.origin.x
        && frame.origin.y < bounds.origin.y + bounds.size.height && frame.origin.y + frame.size.height > bounds.origin.y;
}

ui::View* Driver::find(std::string const& name) const
{
    if (name == "camera")
        return m_delegate.camInterfaceView();
    if (name == "gallery")
        return m_delegate.studioView();
    auto* window = m_delegate.window();
    if (!window)
        return nullptr;
    std::vector<ui::View*> found;
    collect(*window, name, found);
    for (auto* view : found) {
        if (isVisible(view))
            return view;
    }
    return found.empty() ? nullptr : found.front();
}

void Driver::wait(double seconds, bool thenSettle)
{
    if (m_loop.isVirtual()) {
        // Frame by frame, so the camera's frames and the workers' hand-overs interleave as they would.
        double left = seconds;
        while (left > 1e-9 && !endRequested()) {
            double step = std::min(kFrameStep, left);
            m_loop.advance(step);
            // A moment of real time per frame, so the frame queue keeps up with the clock.
            m_loop.runUntil([] { return false; }, kFramePace);
            left -= step;
        }
        if (thenSettle)
            settle(kSettleVirtualSeconds);
        return;
    }
    m_loop.runUntil([this] { return endRequested(); }, seconds);
}

bool Driver::settle(double virtualSeconds)
{
    // Workers run in real time while the virtual clock stands still: the clock moves on a frame at
    // a time until the queue is saved and the waiting shots are processed (or no more time is given).
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(kWorkerWait);
    double spent = 0;
    auto waiting = [] {
        auto* x = core::X::shared();
        return x && x->getNumberOfImagesForZoomingDB() > 0;
    };
    // Hand-overs between the capture, the queue and main pass through posted calls that no flag
    // shows: idle counts only when it holds over several checks a moment apart. It holds at once
    // when the process is quiet over a few checks: nothing due or run on the loop meanwhile and
    // every other thread asleep, so that no hand-over can be on its way. The clock moves only
    // while something runs or shots wait for processing.
    int idleChecks = 0, quietChecks = 0;
    std::uint64_t mark = m_loop.eventsRun();
    auto pause = [&](double seconds) {
        mark = m_loop.eventsRun();
        m_loop.runUntil([] { return false; }, seconds);
    };
    while (!endRequested() && std::chrono::steady_clock::now() < deadline) {
        if (m_delegate.isIdle()) {
            ++idleChecks;
            bool const quiet = m_loop.eventsRun() == mark && !m_loop.hasDueEvents() && foundation::otherThreadsAsleep();
            quietChecks = quiet ? quietChecks + 1 : 0;
            if (idleChecks < kIdleChecks && quietChecks < kQuietChecks) {
                pause(quiet ? kQuietPace : kFramePace);
                continue;
            }
            if (spent >= virtualSeconds || !waiting())
                return true;
        } else {
            idleChecks = 0;
            quietChecks = 0;
        }
        if (m_loop.isVirtual()) {
            m_loop.advance(kFrameStep);
            pause(kFramePace);
        } else {
            mark = m_loop.eventsRun();
            m_loop.runUntil([this] { return endRequested(); }, kFrameStep);
        }
        spent += kFrameStep;
    }
    return m_delegate.isIdle();
}

void Driver::runUntilEnded()
{
    while (!endRequested())
        m_loop.runUntil([this] { return endRequested(); }, 3600);
}

bool settingMatches(foundation::Value const& setting, std::string const& expected)
{
    if (setting.isNull())
        return expected == "nil" || expected == "null";
    if (setting.isBool()) {
        bool yes = setting.boolValue();
        if (expected == "YES" || expected == "true" || expected == "1")
            return yes;
        if (expected == "NO" || expected == "false" || expected == "0")
            return !yes;
        return false;
    }
    if (setting.isString())
        return setting.stringValue() == expected;
    char* end = nullptr;
    double number = std::strtod(expected.c_str(), &end);
    if (!end || *end != '\0' || expected.empty())
        return false;
    return std::abs(setting.doubleValue() - number) < 1e-9;
}

int Driver::run(std::vector<ScriptCommand> const& commands, std::ostream& err)
{
    using Kind = ScriptCommand::Kind;
    auto& application = ui::Application::shared();
    auto fail = [&](ScriptCommand const& command, std::string const& message) {
        err << "script:" << command.line << ": " << message << "\n";
        return 1;
    };
    for (auto const& command : commands) {
        if (endRequested())
            return 0;
        auto* window = m_delegate.window();
        auto const& n = command.numbers;
        switch (command.kind) {
        case Kind::Wait:
            wait(n[0]);
            break;
        case Kind::TapPoint:
            window->tap({ n[0], n[1] });
            wait(0);
            break;
        case Kind::TapName: {
            auto* view = find(command.text);
            if (!view || !isVisible(view))
                return fail(command, "tap: nothing named " + command.text + " is on screen");
            window->tapView(*view);
            wait(0);
            break;
        }
        case Kind::Drag: {
            constexpr int kSteps = 8;
            geometry::Point from { n[0], n[1] }, to { n[2], n[3] };
            auto touch = window->touchDown(from);
            for (int i = 1; i <= kSteps; ++i) {
                // The finger is still down: the clock moves, nothing waits for the work it starts.
                wait(n[4] / kSteps, false);
                double t = double(i) / kSteps;
                window->touchMove(touch, { from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t });
            }
            window->touchUp(touch);
            wait(0);
            break;
        }
        case Kind::Rotate:
            ui::DeviceOrientation::current().setOrientation(static_cast<ui::Orientation>(int(n[0])));
            wait(0);
            break;
        case Kind::Location: {
            location::Location fix;
            fix.coordinate = { n[0], n[1] };
            fix.timestamp = foundation::currentDate();
            fix.horizontalAccuracy = 10;
            location::injectFix(fix);
            wait(0);
            break;
        }
        case Kind::Volume:
            ui::SystemVolume::shared().pressVolumeButton(ui::VolumeButton::Up);
            wait(0);
            break;
        case Kind::Tilt:
            if (auto held = ui::Accelerometer::shared().holdTilt({ n[0], n[1], n[2] }); !held.has_value())
                return fail(command, "tilt: " + held.error().message);
            wait(0);
            break;
        case Kind::SoundLevel:
            if (auto heard = audio::LevelMeter::injectPeak(n[0]); !heard.has_value())
                return fail(command, "sound-level: " + heard.error().message);
            wait(0);
            break;
        case Kind::Background:
            application.enterBackground();
            wait(0);
            break;
        case Kind::Foreground:
            application.enterForeground();
            wait(0);
            break;
        case Kind::MemoryWarning:
            application.receiveMemoryWarning();
            wait(0);
            break;
        case Kind::OpenURL:
            application.receiveURL(command.text);
            wait(0);
            break;
        case Kind::Screenshot: {
            ui::View::layoutPendingViews();
            if (auto written = writeScreenshot(*window, command.text); !written.has_value())
                return fail(command, "screenshot: " + written.error().message);
            break;
        }
        case Kind::ExpectVisible:
            if (!isVisible(find(command.text)))
                return fail(command, "expected " + command.text + " to be visible");
            break;
        case Kind::ExpectSetting: {
            auto value = core::X::shared()->getSetting(command.text);
            if (!settingMatches(value, command.value))
                return fail(command,
                    "expected setting " + command.text + " to be " + command.value + ", it is "
                        + (value.isNull() ? std::string("missing") : value.description()));
            break;
        }
        case Kind::Quit:
            return 0;
        }
    }
    return 0;
}

} // namespace app
