/*
 * Reads the launcher's state number out of a log line and turns a number, or its absence, into the
 * window's title. A line of another kind gives nullopt, which as a title means "starting", so a
 * caller has to keep the last number it read.
 */
#include "window/window_title.h"

#include <charconv>

#include "shell/launcher_state.h"

namespace host::window {

std::optional<int> state_in_log_line(std::string_view line) {
    // The message follows the third tab (after the time, the level and the source).
    size_t start = 0;
    for (int tabs = 0; tabs < 3; ++tabs) {
        size_t tab = line.find('\t', start);
        if (tab == std::string_view::npos) {
            return std::nullopt;
        }
        start = tab + 1;
    }
    // A third tab at the very end leaves start equal to the size, which substr accepts: the
    // message is then empty.
    std::string_view message = line.substr(start);
    constexpr std::string_view prefix = "state :";
    if (!message.starts_with(prefix)) {
        return std::nullopt;
    }
    message.remove_prefix(prefix.size());
    int state = 0;
    auto [end, ec] = std::from_chars(message.data(), message.data() + message.size(), state);
    // "state :3,param:0" gives 3. No digits, a number too large for int, or anything but ",param:"
    // straight after the number gives nullopt.
    if (ec != std::errc() || end == message.data() ||
        !std::string_view(end, message.data() + message.size() - end).starts_with(",param:")) {
        return std::nullopt;
    }
    return state;
}

// Never returns null, so window_title can test the first character directly.
const char *launcher_state_name(int state) {
    switch (state) {
    case LAUNCHER_CHECK:
        return "LAUNCHER_CHECK";
    case LAUNCHER_DOWNLOADING:
        return "LAUNCHER_DOWNLOADING";
    case LAUNCHER_STARTED:
        return "LAUNCHER_STARTED";
    case LAUNCHER_RUNNING:
        return "LAUNCHER_RUNNING";
    case LAUNCHER_EXIT_PENDING:
        return "LAUNCHER_EXIT_PENDING";
    case LAUNCHER_EXITING:
        return "LAUNCHER_EXITING";
    case LAUNCHER_RUN_PENDING:
        return "LAUNCHER_RUN_PENDING";
    case LAUNCHER_RESTART_PENDING:
        return "LAUNCHER_RESTART_PENDING";
    case LAUNCHER_RELOAD_PENDING:
        return "LAUNCHER_RELOAD_PENDING";
    default:
        return "";
    }
}

std::string window_title(int width, int height, std::optional<int> state) {
    std::string title =
        "launcher-sim " + std::to_string(width) + "x" + std::to_string(height) + ": ";
    if (!state) {
        return title + "starting";
    }
    const char *name = launcher_state_name(*state);
    // A number without a name still shows, as "state " and the number.
    return title + (*name != '\0' ? std::string(name) : "state " + std::to_string(*state));
}

} // namespace host::window
