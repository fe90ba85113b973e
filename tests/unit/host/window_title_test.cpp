// What the window's title knows of the launcher: its state from the paint event's log line.
#include "window/window_title.h"

#include <gtest/gtest.h>

namespace {

using host::window::state_in_log_line;
using host::window::window_title;

// A state is taken only from a complete line with its head, a number after "state :" and the
// ",param:" part after that number. A near miss gives an empty optional rather than 0, because 0
// is a real state.
TEST(WindowTitle, ReadsTheStateFromThePaintLogLineOnly) {
    struct Case {
        const char *line;
        std::optional<int> state;
    };
    const Case cases[] = {
        {"2024-05-01 12:00:00\t5\tapp_shell.:31\tstate :0,param:0\r\n", 0},
        {"2024-05-01 12:00:00\t5\tapp_shell.:31\tstate :4,param:-1\r\n", 4},
        {"2024-05-01 12:00:00\t5\tapp_shell.:31\tstate :12,param:7\r\n", 12},
        {"2024-05-01 12:00:00\t5\tapp_shell.:29\tVM_MSG_PAINT\r\n", std::nullopt},
        {"2024-05-01 12:00:00\t5\tapp_shell.:31\tstate :x,param:0\r\n", std::nullopt},
        {"2024-05-01 12:00:00\t5\tapp_shell.:31\tstate :3\r\n", std::nullopt},
        {"2024-05-01 12:00:00\t5\tfoo.cpp:9\tthe state :3,param:0\r\n", std::nullopt},
        {"state :3,param:0", std::nullopt}, // not a log line of the launcher
        {"", std::nullopt},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(state_in_log_line(c.line), c.state) << c.line;
    }
}

// An empty optional reads as "starting", which keeps it apart from state 0, LAUNCHER_CHECK. A
// number without a name is shown as it is, so 2 becomes "state 2" and the title is still usable.
TEST(WindowTitle, NamesTheScreenAndTheState) {
    EXPECT_EQ(window_title(240, 320, std::nullopt), "launcher-sim 240x320: starting");
    EXPECT_EQ(window_title(176, 220, 0), "launcher-sim 176x220: LAUNCHER_CHECK");
    EXPECT_EQ(window_title(240, 320, 4), "launcher-sim 240x320: LAUNCHER_RUNNING");
    EXPECT_EQ(window_title(240, 320, 2), "launcher-sim 240x320: state 2"); // no such state
}

} // namespace
