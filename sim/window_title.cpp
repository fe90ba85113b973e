/*
 * Composes the size prefix first, then appends one of three endings; an empty name from
 * launcher_state_name selects the number instead.
 */
#include "window_title.h"

namespace sim {

std::string window_title(int width, int height, std::optional<LauncherState> state) {
    std::string title =
        "launcher-sim " + std::to_string(width) + "x" + std::to_string(height) + ": ";
    if (!state) {
        return title + "starting";
    }
    const char *name = launcher_state_name(*state);
    return title + (*name != '\0' ? std::string(name) : "state " + std::to_string(*state));
}

} // namespace sim
