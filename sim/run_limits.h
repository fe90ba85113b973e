// What a run takes of the machine, checked before it starts, and what happens when memory
// runs out on the way: one line naming the limit, and status 1, never a signal.
#pragma once

#include <optional>

namespace sim {

// Descriptors a run may have open at once beyond those it starts with: its files, their read
// copies, the loop, the sockets, a loaded module, the window (about 30 at the most measured,
// with room to spare).
inline constexpr size_t kDescriptorsNeeded = 64;

// Whether the process may open kDescriptorsNeeded descriptors more: the status to end with,
// after one line, when it may not. libuv aborts when it cannot make its own, so this comes
// before the loop is made.
std::optional<int> check_descriptors();

// From now on an allocation that fails ends the run with "launcher-sim: out of memory" and the
// address-space limit, and status 1.
void end_when_memory_runs_out();

} // namespace sim
