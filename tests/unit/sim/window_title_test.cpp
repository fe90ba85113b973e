// The window's title: the phone's screen and the launcher's state by its name.
#include "window_title.h"

#include <gtest/gtest.h>

namespace {

using sim::window_title;

TEST(WindowTitle, NamesTheScreenAndTheState) {
    EXPECT_EQ(window_title(240, 320, std::nullopt), "launcher-sim 240x320: starting");
    EXPECT_EQ(window_title(176, 220, LAUNCHER_CHECK), "launcher-sim 176x220: LAUNCHER_CHECK");
    EXPECT_EQ(window_title(240, 320, LAUNCHER_RUNNING), "launcher-sim 240x320: LAUNCHER_RUNNING");
    EXPECT_EQ(window_title(240, 320, LAUNCHER_RELOAD_PENDING),
              "launcher-sim 240x320: LAUNCHER_RELOAD_PENDING");
    EXPECT_EQ(window_title(240, 320, 2), "launcher-sim 240x320: state 2"); // no such state
}

} // namespace
