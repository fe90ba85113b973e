// The window's title and status strip: the phone's screen and, in words, what the launcher
// is doing.
#include "window_title.h"

#include <gtest/gtest.h>

#include "state_words.h"

namespace window_title_test {

using sim::launcher_state_words;
using sim::window_title;

TEST(WindowTitle, NamesTheScreenAndWhatTheLauncherDoes) {
    EXPECT_EQ(window_title(240, 320, "starting"), "launcher-sim 240x320: starting");
    EXPECT_EQ(window_title(176, 220, launcher_state_words(LAUNCHER_CHECK, -1)),
              "launcher-sim 176x220: looking for the store module");
}

TEST(StateWords, EachStateInWordsAndTheDownloadWithItsFigure) {
    struct Case {
        LauncherState state;
        int32_t percent;
        const char *words;
    };
    const Case cases[] = {
        {LAUNCHER_CHECK, -1, "looking for the store module"},
        {LAUNCHER_CHECK, 42, "looking for the store module"}, // a figure left from before
        {LAUNCHER_DOWNLOADING, -1, "downloading the store module"},
        {LAUNCHER_DOWNLOADING, 0, "downloading 0 %"},
        {LAUNCHER_DOWNLOADING, 42, "downloading 42 %"},
        {LAUNCHER_DOWNLOADING, 100, "downloading 100 %"},
        {LAUNCHER_STARTED, -1, "store module starting"},
        {LAUNCHER_RUNNING, -1, "store module running"},
        {LAUNCHER_EXIT_PENDING, -1, "store module closing, then the launcher"},
        {LAUNCHER_EXITING, -1, "closing"},
        {LAUNCHER_RUN_PENDING, -1, "store module closing to start an application"},
        {LAUNCHER_RESTART_PENDING, -1, "restarting the store module"},
        {LAUNCHER_RELOAD_PENDING, -1, "reloading the store module"},
        {2, -1, "state 2"}, // no such state
        {200, -1, "state 200"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(launcher_state_words(c.state, c.percent), c.words)
            << int(c.state) << " at " << c.percent;
    }
}

// No state is left to its enum's name.
TEST(StateWords, NoStateIsShownByItsName) {
    for (int state = 0; state < 256; ++state) {
        const std::string words = launcher_state_words(static_cast<LauncherState>(state), 7);
        EXPECT_EQ(words.find("LAUNCHER_"), std::string::npos) << words;
        EXPECT_FALSE(words.empty()) << state;
    }
}

} // namespace window_title_test
