// `quillo run`: the whole application on the simulated device, driven by a script or left
// running until SIGINT, SIGTERM or --for.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace app {

struct RunOptions {
    std::optional<std::string> cameraSource; // a JPEG, PNG or movie the camera sees
    std::optional<std::string> script;       // a file, or "-" for standard input
    std::optional<double> forSeconds;        // how long to run (after the script, when there is one)
    bool virtualClock = false;               // waits pass at once
};

// Checks everything before writing anything: a bad script, home or camera source is one line on
// `err` and status 2. Then launches and runs; 0, or 1 when an expectation of the script failed.
// The application's objects are kept to the end of the process (threads may still hold them).
int runApplication(std::string const& home, std::vector<std::string> const& deviceOptions, RunOptions const& options,
    std::ostream& out, std::ostream& err);

} // namespace app
