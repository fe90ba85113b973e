/*
 * Runs launcher-sim on a virtual display, steers it through xdotool commands and learns what
 * happened by reading its trace file back from disk. start has to succeed before the input methods
 * are used, since it creates the display and stores the window id they pass on. Waiting, frame
 * texts and layout lookups all go through events, which parses the trace afresh on each call, so
 * an answer reflects what had been written by then. A key or button that the layout lacks adds a
 * test failure and yields an empty rectangle.
 */
#include "support/window_session.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "support/trace_file.h"

namespace itest {

using namespace std::chrono_literals;

std::optional<Rgb> read_rgb(const std::string &path) {
    std::string ignored;
    return host::gfx::read_png_rgb(path, &ignored);
}

long differing_pixels(const Rgb &capture, const WindowRect &at, const Rgb &frame, int scale) {
    // The size must match exactly and the rectangle must lie inside the capture, so the loops
    // below stay within both pictures.
    if (at.width != frame.width * scale || at.height != frame.height * scale ||
        at.x + at.width > capture.width || at.y + at.height > capture.height || at.x < 0 ||
        at.y < 0) {
        return -1;
    }
    long differing = 0;
    for (int y = 0; y < at.height; ++y) {
        for (int x = 0; x < at.width; ++x) {
            // Each frame pixel covers a scale by scale block: at scale 2, window pixel (5, 3) is
            // compared with frame pixel (2, 1). A pixel counts once, however many of its three
            // channels differ.
            differing +=
                std::memcmp(capture.at(at.x + x, at.y + y), frame.at(x / scale, y / scale), 3) != 0;
        }
    }
    return differing;
}

// Only existence is tested, so the file may still be growing when this returns true.
bool wait_for_file(const std::string &path, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!std::filesystem::exists(path)) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

bool WindowSession::start(std::vector<std::string> args, int display_width, int display_height) {
    std::filesystem::create_directories(dir_ + "/phone");
    display_ = std::make_unique<VirtualDisplay>(display_width, display_height);
    if (!display_->ready()) {
        ADD_FAILURE() << display_->error();
        return false;
    }
    // Thirty seconds of the phone's time, unless the test gives a time of its own.
    if (std::find(args.begin(), args.end(), "--timeout") == args.end()) {
        args.insert(args.begin(), {"--timeout", "30"});
    }
    // Inserted last, so the program's path ends up first in the argument list and the test's own
    // args come at the end.
    args.insert(args.begin(), {LAUNCHER_SIM, "--window", "--drive", "C=" + dir_ + "/phone", "--set",
                               "storage.free_c=0", "--trace", dir_ + "/trace.jsonl", "--log",
                               dir_ + "/log.txt", "--screens", dir_ + "/screens"});
    sim_ = std::make_unique<BackgroundProcess>(
        args, std::vector<std::string>{"DISPLAY=" + display_->name()}, dir_ + "/output.txt");
    // --sync makes xdotool wait for a matching window; the default limit of run bounds that wait.
    auto found = display_->run({"xdotool", "search", "--sync", "--name", "^launcher-sim "});
    if (found.status != 0 || found.out.empty()) {
        ADD_FAILURE() << "no window: " << found.err << output();
        return false;
    }
    // stoul stops at the first character that is not a digit, so of several lines the first id is
    // taken.
    window_ = std::stoul(found.out);
    // The layout is traced once the launcher runs.
    if (!wait_for_event("window_layout", [](const nlohmann::json &) { return true; })) {
        ADD_FAILURE() << "no window_layout in the trace: " << output();
        return false;
    }
    return true;
}

bool WindowSession::xdotool(std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    auto result = display_->run(args);
    EXPECT_EQ(result.status, 0) << result.err;
    return result.status == 0;
}

bool WindowSession::keys(std::vector<std::string> names) {
    // Without a window of its own, xdotool's key command types into whatever has the focus, so the
    // focus has to be settled first.
    if (!xdotool({"windowfocus", "--sync", window_id()})) {
        return false;
    }
    names.insert(names.begin(), "key");
    return xdotool(names);
}

// The whole gesture is one xdotool command, which keeps its steps in order. drag(10, 20, {{30,
// 40}}) moves to 10 20, presses, moves to 30 40 and releases; an empty then leaves a plain click.
bool WindowSession::drag(int x, int y, const std::vector<std::pair<int, int>> &then) {
    std::vector<std::string> args = {"mousemove",       "--window",  window_id(), std::to_string(x),
                                     std::to_string(y), "mousedown", "1"};
    for (const auto &[to_x, to_y] : then) {
        args.insert(args.end(), {"mousemove", "--window", window_id(), std::to_string(to_x),
                                 std::to_string(to_y)});
    }
    args.insert(args.end(), {"mouseup", "1"});
    return xdotool(args);
}

// Gives -1, with a failed expectation, when the process has not ended within 20 seconds.
int WindowSession::exit_status() {
    auto status = sim_->wait(20s);
    EXPECT_TRUE(status) << "launcher-sim did not end";
    return status.value_or(-1);
}

std::string WindowSession::output() const {
    return read_file(dir_ + "/output.txt");
}

std::vector<nlohmann::json> WindowSession::events(const std::string &name) const {
    std::vector<nlohmann::json> found;
    if (!std::filesystem::exists(dir_ + "/trace.jsonl")) {
        return found;
    }
    // launcher-sim may be in the middle of writing a line, so a cut last line is accepted.
    for (const auto &event : read_trace(dir_ + "/trace.jsonl", true)) {
        if (event["event"] == name) {
            found.push_back(event);
        }
    }
    return found;
}

// Events traced before the call count too, and test sees the same events again on every round, so
// it should not keep a tally across calls.
bool WindowSession::wait_for_event(const std::string &name,
                                   const std::function<bool(const nlohmann::json &)> &test,
                                   std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        for (const auto &event : events(name)) {
            if (test(event)) {
                return true;
            }
        }
        std::this_thread::sleep_for(30ms);
    }
    return false;
}

std::vector<std::string> WindowSession::frame_texts() const {
    std::vector<std::string> out;
    for (const auto &frame : events("frame")) {
        std::string joined;
        for (const auto &text : frame["texts"]) {
            joined += (joined.empty() ? "" : " / ") + text.get<std::string>();
        }
        // A frame without texts still adds an empty string, so positions here match those of the
        // frame events.
        out.push_back(joined);
    }
    return out;
}

nlohmann::json WindowSession::layout() const {
    auto layouts = events("window_layout");
    // An empty object rather than null, because value(), which scale calls, throws on null.
    return layouts.empty() ? nlohmann::json::object() : layouts.back();
}

namespace window_session_detail {

WindowRect rect_at(const nlohmann::json &values, size_t index) {
    // Rectangles lie end to end, four numbers each: index 2 needs at least 12 values and reads
    // those at 8 to 11.
    if (!values.is_array() || values.size() < (index + 1) * 4) {
        ADD_FAILURE() << "no rectangle " << index << " in " << values.dump();
        return {};
    }
    return {values[index * 4].get<int>(), values[index * 4 + 1].get<int>(),
            values[index * 4 + 2].get<int>(), values[index * 4 + 3].get<int>()};
}

} // namespace window_session_detail

WindowRect WindowSession::screen() const {
    return window_session_detail::rect_at(layout()["screen"], 0);
}

WindowRect WindowSession::key(int32_t code) const {
    // Codes and rectangles are matched by position, so both must come from one copy of the layout;
    // a second call could return a newer one.
    const nlohmann::json now = layout();
    const auto &codes = now["key_codes"];
    for (size_t i = 0; i < codes.size(); ++i) {
        if (codes[i].get<int32_t>() == code) {
            return window_session_detail::rect_at(now["keys"], i);
        }
    }
    ADD_FAILURE() << "no key " << code << " in the layout";
    return {};
}

WindowRect WindowSession::button(const std::string &name) const {
    const nlohmann::json now = layout();
    const auto &names = now["buttons"];
    for (size_t i = 0; i < names.size(); ++i) {
        if (names[i] == name) {
            return window_session_detail::rect_at(now["button_rects"], i);
        }
    }
    ADD_FAILURE() << "no button " << name << " in the layout";
    return {};
}

double WindowSession::scale() const {
    return layout().value("scale", 0.0);
}

} // namespace itest
