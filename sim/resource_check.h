// The resources of a run, checked at start: which files of a --res folder stand for the
// launcher's resources (named in one line, and a warning for every other file there), and the
// public keys the launcher is to check modules with, which must parse.
#pragma once

#include <optional>

#include "command_line.h"

namespace sim {

// nullopt when the run goes on; otherwise the status to end with, after one line: a --res
// file that cannot be used is bad usage (2), an "sm.pub" that holds no usable key a host
// failure (1).
std::optional<int> check_resources(const Options &options);

} // namespace sim
