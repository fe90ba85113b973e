// launcher-sim --window on a virtual display: what the window shows, the keys from the
// keyboard, minimise, restore and close, and what an open window costs when nothing happens.
#include <gtest/gtest.h>

#include <time.h>

#include <cstring>
#include <filesystem>
#include <thread>

#include <nlohmann/json.hpp>

#include "support/run_process.h"
#include "support/trace_file.h"
#include "support/window_session.h"

namespace window_test {

using namespace std::chrono_literals;
using itest::TempDir;
using itest::wait_for_file;

// A virtual display with launcher-sim in a window on it.
class Window : public ::testing::Test {
  protected:
    // Starts launcher-sim in the fixture's one session. The tests that loop call it again for a
    // second run, after exit_status() has been asked for the run before.
    bool start(std::vector<std::string> args, int display_width = 1024, int display_height = 768) {
        return session_.start(std::move(args), display_width, display_height);
    }
    std::string window() const { return session_.window_id(); }
    // The assertion needs a function that returns void, and when it fails it leaves only this
    // helper: the test is marked failed but goes on to its next line.
    void keys(std::vector<std::string> names) { ASSERT_TRUE(session_.keys(std::move(names))); }
    int exit_status() { return session_.exit_status(); }
    std::vector<nlohmann::json> events(const std::string &name) { return session_.events(name); }
    itest::VirtualDisplay &display() { return session_.display(); }

    // Declared before session_, which is built from its path: members are initialised in this
    // order and destroyed in reverse, so the directory outlives the session that uses it.
    TempDir dir_;
    itest::WindowSession session_{dir_.path()};
};

// The screen in the window is the frame's PNG blown up, pixel for pixel, alone or in the
// phone's body.
TEST_F(Window, ShowsTheFrameOfTheFlushPixelForPixel) {
    for (const char *skin : {"none", "phone"}) {
        SCOPED_TRACE(skin);
        // Both passes use the same directory. A frame-0001.png left by the first skin would
        // satisfy the wait below at once, and the window would be compared with the old run's
        // frame.
        std::filesystem::remove_all(dir_ / "screens");
        // Without a SIM the launcher paints its splash screen with a message once.
        ASSERT_TRUE(
            start({"--scale", "2", "--skin", skin, "--set", "sim.present=false"}, 1280, 1400));
        ASSERT_TRUE(wait_for_file(dir_ / "screens/frame-0001.png", 5s));
        auto frame = itest::read_rgb(dir_ / "screens/frame-0001.png");
        ASSERT_TRUE(frame);
        const itest::WindowRect screen = session_.screen();
        // Starting at -1 gets the loop going, since only 0 ends it early. The same value coming
        // back from the comparison fails the test at once, with the screen's rectangle in the
        // message, instead of being tried again.
        long differing = -1;
        // The PNG is written just before the window shows the frame: look again a few times.
        for (int attempt = 0; attempt < 20 && differing != 0; ++attempt) {
            auto capture = display().run({"import", "-window", window(), dir_ / "capture.png"});
            ASSERT_EQ(capture.status, 0) << capture.err;
            auto captured = itest::read_rgb(dir_ / "capture.png");
            ASSERT_TRUE(captured);
            if (std::string(skin) == "none") {
                EXPECT_EQ(captured->width, 480);
                EXPECT_EQ(captured->height, 640) << "the bare screen, twice its size";
            }
            // The 2 is the --scale given above, so each pixel of the frame is compared with a
            // block of 2 by 2 in the window. With the phone's skin the rectangle picks the screen
            // out of the body around it.
            differing = itest::differing_pixels(*captured, screen, *frame, 2);
            ASSERT_NE(differing, -1) << "the screen lies at " << screen.x << "," << screen.y << " "
                                     << screen.width << "x" << screen.height;
            if (differing != 0) {
                std::this_thread::sleep_for(100ms);
            }
        }
        EXPECT_EQ(differing, 0) << "pixels of the window that differ from frame-0001.png";
        // xdotool ends its output with a newline, so the title expected here has one and the title
        // in the trace below has none.
        auto title = display().run({"xdotool", "getwindowname", window()});
        EXPECT_EQ(title.out, "launcher-sim 240x320: looking for the store module\n");
        keys({"F2"});
        EXPECT_EQ(exit_status(), 0);
        // Without a SIM the launcher stays in its first state for the whole run, so a second entry
        // here would mean that it had moved on.
        auto state = events("launcher_state");
        ASSERT_EQ(state.size(), 1u);
        EXPECT_EQ(state[0]["name"], "LAUNCHER_CHECK");
        EXPECT_EQ(state[0]["words"], "looking for the store module");
        EXPECT_EQ(state[0]["title"], "launcher-sim 240x320: looking for the store module");
        EXPECT_EQ(events("frame").size(), 1u) << "the compared frame was the only one";
    }
}

// The trace's action 2 is a key going down and 1 is it coming up. The letter s arrives as '*', the
// keypad's Enter as -5, F3 as -8 and F4 as -9; F2 is the right soft key, -7, which ends the run
// and so has to be sent last.
TEST_F(Window, KeysFromTheKeyboardReachTheLauncher) {
    // The bare 240x320 screen on a 1280x1024 display: three times fits, four times would not.
    ASSERT_TRUE(start({"--skin", "none", "--set", "screen.width=240", "--set", "screen.height=320"},
                      1280, 1024));
    // No --scale is given, so the launcher picks one. Four times would be 960x1280, which fits the
    // display's width of 1280 but not its height of 1024; three times gives 720x960.
    auto geometry = display().run({"xdotool", "getwindowgeometry", window()});
    EXPECT_NE(geometry.out.find("Geometry: 720x960"), std::string::npos) << geometry.out;
    keys({"7", "s", "KP_Enter", "a", "F3", "F4"});
    // '#' and '*' as the keyboard makes them (shift and 3, shift and 8 on this layout).
    ASSERT_EQ(display().run({"xdotool", "type", "--window", window(), "#*3"}).status, 0);
    keys({"F2"});
    EXPECT_EQ(exit_status(), 0);
    std::vector<std::pair<int, int>> seen;
    for (const auto &key : events("key")) {
        seen.emplace_back(key["action"], key["code"]);
    }
    // Keys are listed down then up, except the last: the run is over at the press of -7, so no
    // release follows it.
    const std::vector<std::pair<int, int>> expected = {
        {2, '7'}, {1, '7'}, {2, '*'}, {1, '*'}, {2, -5},  {1, -5},  {2, -8},  {1, -8}, {2, -9},
        {1, -9},  {2, '#'}, {1, '#'}, {2, '*'}, {1, '*'}, {2, '3'}, {1, '3'}, {2, -7}};
    EXPECT_EQ(seen, expected) << "A has no phone key; the run ends at the right soft key";
    auto exit = events("exit");
    ASSERT_EQ(exit.size(), 1u);
    EXPECT_EQ(exit[0]["reason"], "exit_app");
}

TEST_F(Window, MinimiseHidesRestorePaintsAndCloseQuits) {
    ASSERT_TRUE(start({"--scale", "2", "--set", "sim.present=false"}));
    // The first frame must be there before the window is minimised, or the hide could come ahead
    // of the first paint and change the order checked below.
    ASSERT_TRUE(wait_for_file(dir_ / "screens/frame-0001.png", 5s));
    ASSERT_TRUE(display().minimise(session_.window()));
    std::this_thread::sleep_for(300ms); // the hide goes through before the window comes back
    ASSERT_TRUE(display().restore(session_.window()));
    // The splash screen is painted once when nothing happens, so a second frame comes from the
    // restore. Waiting for it also keeps the close from overtaking the paint.
    ASSERT_TRUE(wait_for_file(dir_ / "screens/frame-0002.png", 5s)) << "no paint after restore";
    ASSERT_TRUE(display().close_window(session_.window()));
    EXPECT_EQ(exit_status(), 0);
    std::vector<std::string> sysevts;
    for (const auto &event : events("sysevt")) {
        sysevts.push_back(event["name"]);
    }
    EXPECT_EQ(sysevts, (std::vector<std::string>{"VM_MSG_CREATE", "VM_MSG_PAINT", "VM_MSG_HIDE",
                                                 "VM_MSG_PAINT", "VM_MSG_QUIT"}));
    auto exit = events("exit");
    ASSERT_EQ(exit.size(), 1u);
    // Closing the window ends the run as "quit", where the right soft key ends it as "exit_app".
    EXPECT_EQ(exit[0]["reason"], "quit");
    EXPECT_EQ(exit[0]["status"], 0);
}

// The signed sample module on the card runs an application, comes back and exits: the title
// says in words each state the launcher passes through, as the trace does.
TEST_F(Window, TheTitleFollowsTheLaunchersStateThroughAVisit) {
    const std::string bin = BIN_DIR;
    std::filesystem::create_directories(dir_ / "card/mre");
    std::filesystem::create_directories(dir_ / "res");
    std::filesystem::create_directories(dir_ / "phone/apps");
    itest::write_file(dir_ / "phone/apps/hello.vxp", "an application");
    // Makes key.pub and key.key. The public half goes into the launcher's resources and the
    // private half signs the module, so the two belong together.
    ASSERT_EQ(itest::run_process({bin + "/smtool", "keygen", "--no-password", dir_ / "key"}).status,
              0);
    std::filesystem::copy_file(dir_ / "key.pub", dir_ / "res/sm.pub");
    auto sign = itest::run_process({bin + "/smtool", "sign", "--key", dir_ / "key.key", "--in",
                                    bin + "/sample-store.hsm", "--release", "1", "--out",
                                    dir_ / "card/mre/vesksm.vsm"});
    ASSERT_EQ(sign.status, 0) << sign.err;
    // The path on C: is the file written under phone/apps above. The run line leads to
    // LAUNCHER_RUN_PENDING and a second round from LAUNCHER_CHECK; the exit line ends that round,
    // so the test sends no key to stop the run.
    itest::write_file(dir_ / "script", "500 run:C:\\apps\\hello.vxp\n500 exit\n");
    ASSERT_TRUE(
        start({"--scale", "2", "--drive", "E=" + dir_ / "card", "--res", dir_ / "res", "--set",
               "module.script=" + dir_ / "script", "--set", "host.app_return_ms=300"}));
    std::string title;
    // The title can be read only while the run lasts, so it is polled every 50 ms for up to 10
    // seconds until the module runs. Short states may slip between two looks; the trace checked
    // below has them all.
    for (auto deadline = std::chrono::steady_clock::now() + 10s;
         title.find("running") == std::string::npos && std::chrono::steady_clock::now() < deadline;
         std::this_thread::sleep_for(50ms)) {
        title = display().run({"xdotool", "getwindowname", window()}).out;
    }
    EXPECT_EQ(title, "launcher-sim 240x320: store module running\n");
    EXPECT_EQ(exit_status(), 0) << itest::read_file(dir_ / "output.txt");
    std::vector<std::string> names;
    for (const auto &state : events("launcher_state")) {
        names.push_back(state["name"]);
        EXPECT_EQ(state["title"], "launcher-sim 240x320: " + state["words"].get<std::string>());
    }
    EXPECT_EQ(names, (std::vector<std::string>{
                         "LAUNCHER_CHECK", "LAUNCHER_STARTED", "LAUNCHER_RUNNING",
                         "LAUNCHER_RUN_PENDING", "LAUNCHER_CHECK", "LAUNCHER_STARTED",
                         "LAUNCHER_RUNNING", "LAUNCHER_EXIT_PENDING", "LAUNCHER_EXITING"}));
}

// A display that goes away, or a window that another program destroys, ends the run the way
// a signal does: one line, the summary, the trace's exit, status 1. A --scale too large for
// the display was taken with a warning.
TEST_F(Window, ALostWindowEndsTheRunAsASignalDoes) {
    for (const char *how : {"display stopped", "window destroyed"}) {
        SCOPED_TRACE(how);
        ASSERT_TRUE(
            start({"--scale", "4", "--skin", "none", "--set", "sim.present=false"}, 640, 480));
        // Waits until the launcher has painted, so that the loss hits a run in progress and not
        // its start-up.
        ASSERT_TRUE(wait_for_file(dir_ / "screens/frame-0001.png", 5s));
        if (std::string(how) == "display stopped") {
            display().stop();
        } else {
            // This destroys the window outright. close_window() in the other tests ends the run
            // with status 0 instead, so the two can't be swapped here.
            ASSERT_EQ(display().run({"xdotool", "windowclose", window()}).status, 0);
        }
        EXPECT_EQ(exit_status(), 1);
        const std::string output = itest::read_file(dir_ / "output.txt");
        EXPECT_TRUE(output.starts_with("launcher-sim: warning: --scale 4 makes a 960x1280 "
                                       "window, larger than the display's 640x480"))
            << output;
        const std::string lost = std::string(how) == "display stopped"
                                     ? "launcher-sim: the display " + display().name() +
                                           " went away; the run ends as when the phone closes "
                                           "the launcher\n"
                                     : "launcher-sim: the window was destroyed by another program";
        // The newline in front requires the message to begin a line of its own, after the warning.
        EXPECT_NE(output.find("\n" + lost), std::string::npos) << output;
        EXPECT_NE(output.find("\nlauncher-sim: the run ended after "), std::string::npos) << output;
        // Xlib's default handler prints "X Error" and exits the process. Its absence shows that
        // the launcher ended the run itself.
        EXPECT_EQ(output.find("X Error"), std::string::npos) << output;
        auto trace = itest::read_trace(dir_ / "trace.jsonl");
        // Guards the index below: size() is unsigned, so size() - 2 on a shorter trace would wrap
        // round to a huge number.
        ASSERT_GE(trace.size(), 2u);
        EXPECT_EQ(trace[trace.size() - 2]["event"], "exit");
        EXPECT_EQ(trace[trace.size() - 2]["reason"], "window_lost");
        EXPECT_EQ(trace.back()["event"], "summary");
        EXPECT_NE(itest::read_file(dir_ / "log.txt").find("\tVM_MSG_QUIT\r\n"), std::string::npos);
        EXPECT_TRUE(std::filesystem::exists(dir_ / "screens/final.png"));
        // Clears the frames for the next pass, whose wait for frame-0001.png would otherwise be
        // met by this run's file.
        std::filesystem::remove_all(dir_ / "screens");
    }
}

// Printed, not held to a figure: a loop that spins would show as a whole core.
TEST_F(Window, IdleCpuWithTheWindowOpen) {
    ASSERT_TRUE(start({"--scale", "2"}));
    clockid_t clock;
    // Gets the CPU clock of the launcher's process, so the test's own work isn't counted. The
    // process must still be running, and the call returns an error number, not -1, when it fails.
    ASSERT_EQ(clock_getcpuclockid(session_.process().pid(), &clock), 0);
    std::this_thread::sleep_for(500ms); // past the start-up
    auto cpu_now = [&] {
        timespec t{};
        clock_gettime(clock, &t);
        return t.tv_sec * 1e9 + t.tv_nsec;
    };
    const double cpu_start = cpu_now();
    const auto wall_start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(3s);
    const double cpu_ns = cpu_now() - cpu_start;
    const double wall_ns =
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - wall_start)
            .count();
    // CPU time over elapsed time: 30 ms of CPU in 3 s is 1 %, while one thread that never sleeps
    // comes near 100 %. The limit of 50 leaves room for a slow machine and still catches that.
    const double percent = 100.0 * cpu_ns / wall_ns;
    std::printf("launcher-sim with the window open and nothing happening: %.2f %% of one core "
                "(%.1f ms of CPU in %.1f s)\n",
                percent, cpu_ns / 1e6, wall_ns / 1e9);
    RecordProperty("idle_cpu_percent", std::to_string(percent));
    EXPECT_LT(percent, 50.0) << "the loop spins";
    ASSERT_TRUE(display().close_window(session_.window()));
    EXPECT_EQ(exit_status(), 0);
}

// Uses no fixture, because the fixture would bring a virtual display. The launcher is run through
// env, once with DISPLAY removed and once with it naming display 4999.
TEST(WindowWithoutDisplay, FailsAtOnceWithOneLine) {
    TempDir dir;
    for (const char *display : {"DISPLAY", "DISPLAY=:4999"}) {
        // WAYLAND_DISPLAY is removed in both cases, so that a desktop session the tests run in
        // can't offer a display by that way.
        std::vector<std::string> argv = {"/usr/bin/env", "-u", "WAYLAND_DISPLAY"};
        // An entry with '=' is passed to env as an assignment, one without it as a name to unset.
        // env takes its options before assignments, so the -u above has to stay in front.
        if (std::strchr(display, '=') != nullptr) {
            argv.push_back(display);
        } else {
            argv.insert(argv.end(), {"-u", display});
        }
        argv.insert(argv.end(), {LAUNCHER_SIM, "--window", "--drive", "C=" + dir.path(), "--trace",
                                 dir / "trace.jsonl"});
        auto result = itest::run_process(argv, 10s);
        EXPECT_EQ(result.status, 1) << display;
        // Counts newlines: exactly one means that no library added a message of its own to the
        // launcher's line.
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        EXPECT_TRUE(result.err.starts_with("launcher-sim: --window: no display")) << result.err;
        EXPECT_FALSE(std::filesystem::exists(dir / "trace.jsonl")) << "nothing is written";
    }
}

} // namespace window_test
