// What a run needs from the command line, read and checked before anything is written: the
// profile (with its --set and --drive), the timeout, the window's scale and skin, and the
// actions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/phone_input.h"
#include "command_line.h"
#include "device/profile.h"

namespace sim {

struct RunInputs {
    host::Profile profile;
    uint64_t timeout_ms = 0; // 0: none
    int scale = 0;           // 0: the largest that fits the display
    bool skin = true;        // the window shows the phone's body around the screen
    std::vector<std::pair<uint64_t, host::PhoneInput>> actions; // at the phone's ms, as given
};

// Reads and checks options into inputs. The status to end with (after one line on standard
// error, or the usage when there is no drive), or nullopt when the run goes on. A --set is
// part of the profile: a key or value it refuses is a bad profile (1) wherever it was
// written; only a --set that is not KEY=VALUE at all is bad usage (2).
std::optional<int> read_inputs(const Options &options, RunInputs &inputs);

// --timeout: seconds above 0 and at most 1000000, as whole milliseconds rounded up.
bool parse_timeout(const std::string &text, uint64_t &ms, std::string &error);
// --scale: a whole number from 1 to 16.
bool parse_scale(const std::string &text, int &scale, std::string &error);
// --at "MS:ACTION", split at the first colon; false with the reason in error.
bool split_action(const std::string &option, uint64_t &ms, std::string &action, std::string &error);
// --at "MS:ACTION", or "@FILE": the actions in FILE, one MS:ACTION a line (lines that are
// blank or start with '#' are notes), as --record writes them. Each action is checked.
bool read_actions(const std::string &option,
                  std::vector<std::pair<uint64_t, host::PhoneInput>> &actions, std::string &error);

} // namespace sim
