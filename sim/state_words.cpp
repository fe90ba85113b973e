/*
 * Maps a launcher state to a short phrase for display. The percentage is read only while
 * downloading; a state without a case of its own is shown by its number.
 */
#include "state_words.h"

namespace sim {

std::string launcher_state_words(LauncherState state, int32_t percent) {
    switch (state) {
    case LAUNCHER_CHECK:
        return "looking for the store module";
    case LAUNCHER_DOWNLOADING:
        // Zero is a real figure and gives "downloading 0 %"; only a negative percent leaves the
        // number out.
        return percent < 0 ? "downloading the store module"
                           : "downloading " + std::to_string(percent) + " %";
    case LAUNCHER_STARTED:
        return "store module starting";
    case LAUNCHER_RUNNING:
        return "store module running";
    case LAUNCHER_EXIT_PENDING:
        return "store module closing, then the launcher";
    case LAUNCHER_EXITING:
        return "closing";
    case LAUNCHER_RUN_PENDING:
        return "store module closing to start an application";
    case LAUNCHER_RESTART_PENDING:
        return "restarting the store module";
    case LAUNCHER_RELOAD_PENDING:
        return "reloading the store module";
    default:
        return "state " + std::to_string(state);
    }
}

} // namespace sim
