// The window's title: the phone's screen size and the launcher's state.
//
// The host never sees the launcher's state variable. The launcher writes it into its log at
// every paint event ("state :N,param:P"), so that line is what the host knows of it; the
// window records each change it reads there in the trace, and the title shows the same.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace host::window {

// The state number of a launcher log line "...\tstate :N,param:P\r\n"; nullopt for any
// other line.
std::optional<int> state_in_log_line(std::string_view line);

// The launcher's name of a state ("LAUNCHER_CHECK"), or "" for a number it does not have.
const char *launcher_state_name(int state);

// "launcher-sim 240x320: LAUNCHER_CHECK"; "starting" while no state has been read yet.
std::string window_title(int width, int height, std::optional<int> state);

} // namespace host::window
