// The driver of `quillo run`: plays a script's commands into the running application and
// answers its expectations. Waits run the main loop: on the real clock for that long, on the
// virtual clock at once (frame by frame, letting the workers finish).
#pragma once

#include <atomic>
#include <ostream>
#include <string>
#include <vector>

#include "app/Script.h"
#include "platform/foundation/Value.h"
#include "platform/ui/Forward.h"

namespace foundation {
class RunLoop;
}

namespace app {

class CameraAppDelegate;

class Driver {
public:
    Driver(CameraAppDelegate& delegate, foundation::RunLoop& loop);

    // Runs the commands; 0, or 1 after a failed expectation or action (its line on `err`).
    // Stops early when the run is asked to end.
    int run(std::vector<ScriptCommand> const& commands, std::ostream& err);
    // Lets `seconds` pass on the loop, then (on the virtual clock) lets the work in flight settle;
    // returns early when the run is asked to end.
    void wait(double seconds, bool thenSettle = true);
    // Runs until the run is asked to end.
    void runUntilEnded();
    // Lets the work in flight finish: the shot queue saved and the waiting shots processed, giving
    // them at most `seconds` of clock time once nothing else runs. Whether nothing runs at the end.
    bool settle(double seconds);

    // From a signal (on main): the current wait ends and no further command runs.
    void requestEnd() { m_endRequested = true; }
    bool endRequested() const { return m_endRequested.load(); }
    void clearEndRequest() { m_endRequested = false; }

    // A view by name: "camera" and "gallery" are the screens; else a view of that name, else a
    // control that sends that action (visible ones first). Null when none.
    ui::View* find(std::string const& name) const;
    // On screen: in the window, neither it nor a superview hidden or transparent, inside the window.
    bool isVisible(ui::View const* view) const;

private:
    CameraAppDelegate& m_delegate;
    foundation::RunLoop& m_loop;
    std::atomic<bool> m_endRequested { false };
};

// The text of a setting as expect-setting compares it: YES/NO, numbers as written, text as is.
bool settingMatches(foundation::Value const& setting, std::string const& expected);

} // namespace app
