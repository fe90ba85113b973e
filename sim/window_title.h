// The window's title: the phone's screen size and the launcher's state.
#pragma once

#include <optional>
#include <string>

#include "shell/launcher_state.h"

namespace sim {

// "launcher-sim 240x320: LAUNCHER_CHECK"; "starting" before the launcher has run, and
// "state N" for a number that is no state.
std::string window_title(int width, int height, std::optional<LauncherState> state);

} // namespace sim
