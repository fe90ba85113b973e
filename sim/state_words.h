// The launcher's state in words, for a person: the window's title and its status strip.
#pragma once

#include <cstdint>
#include <string>

#include "shell/launcher_state.h"

namespace sim {

// "looking for the store module", "downloading 42 %", "store module running", ...; percent is
// the download's figure (negative while there is none). "state N" for a number that is no state.
std::string launcher_state_words(LauncherState state, int32_t percent);

} // namespace sim
