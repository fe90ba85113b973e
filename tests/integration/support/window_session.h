// launcher-sim --window on a virtual display of the test's own, driven as a person would
// drive it (xdotool's keys and mouse), and read back from its trace and its pictures.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "gfx/png_file.h"
#include "support/background_process.h"
#include "support/run_process.h"
#include "support/virtual_display.h"

namespace itest {

// A picture of the window or a frame, in 8-bit RGB as the PNG file holds it.
using Rgb = host::gfx::RgbImage;
// The PNG at path as the host reads it (host::gfx::read_png_rgb); nullopt when it cannot be
// read.
std::optional<Rgb> read_rgb(const std::string &path);

// A rectangle of the window, as the trace's window_layout gives it.
struct WindowRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    int centre_x() const { return x + width / 2; }
    int centre_y() const { return y + height / 2; }
};

// Pixels of the rectangle at of capture, read at scale, that differ from frame; -1 when the
// rectangle does not hold the frame at that scale.
long differing_pixels(const Rgb &capture, const WindowRect &at, const Rgb &frame, int scale);

// Waits until path exists; false after limit.
bool wait_for_file(const std::string &path, std::chrono::milliseconds limit);

class WindowSession {
  public:
    // A folder for the phone (its drive C in dir/phone) and the run's outputs.
    explicit WindowSession(const std::string &dir) : dir_(dir) {}

    // Starts launcher-sim with the window and args and waits for the window; false (with a
    // failure added) if it never came. The trace, log and frames go into the folder.
    bool start(std::vector<std::string> args, int display_width = 1024, int display_height = 768);

    VirtualDisplay &display() { return *display_; }
    unsigned long window() const { return window_; }
    std::string window_id() const { return std::to_string(window_); }
    BackgroundProcess &process() { return *sim_; }

    // xdotool against the window: keys by name, or any other command.
    bool keys(std::vector<std::string> names);
    bool xdotool(std::vector<std::string> args);
    // The left button pressed at (x, y) of the window, moved through each of then, let go.
    bool drag(int x, int y, const std::vector<std::pair<int, int>> &then);
    bool click(int x, int y) { return drag(x, y, {}); }

    // The exit status of launcher-sim, which must end soon.
    int exit_status();
    std::string output() const;
    std::vector<nlohmann::json> events(const std::string &name) const;
    // Waits until some event named name satisfies test; false after limit.
    bool wait_for_event(const std::string &name,
                        const std::function<bool(const nlohmann::json &)> &test,
                        std::chrono::milliseconds limit = std::chrono::seconds(10));
    // The frames' texts, each frame's lines joined by " / ".
    std::vector<std::string> frame_texts() const;

    // The window's layout now (the trace's last window_layout).
    WindowRect screen() const;
    WindowRect key(int32_t code) const;
    WindowRect button(const std::string &name) const;
    double scale() const;

  private:
    nlohmann::json layout() const;

    std::string dir_;
    std::unique_ptr<VirtualDisplay> display_;
    std::unique_ptr<BackgroundProcess> sim_;
    unsigned long window_ = 0;
};

} // namespace itest
