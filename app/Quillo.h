// The `quillo` command: options, the device home, and the commands it runs.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "core/X.h"

namespace app {

// The objects of the layers above the core that X makes while it is built.
core::X::Makers makersForX();

// Runs `quillo <args>`; returns the exit status. Errors are one line on `err`.
int runQuillo(std::vector<std::string> const& args, std::ostream& out, std::ostream& err);

} // namespace app
