// An X server of the test's own (Xvfb) on a display number that was free, for tests of the
// window; stopped when the test ends, however it ends.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "support/background_process.h"
#include "support/run_process.h"

namespace itest {

class VirtualDisplay {
  public:
    VirtualDisplay(int width = 1024, int height = 768);
    bool ready() const { return !name_.empty(); }
    const std::string &name() const { return name_; } // ":N"
    // What went wrong when it is not ready.
    const std::string &error() const { return error_; }

    // Runs a program (xdotool, import) against this display.
    ProcessResult run(std::vector<std::string> argv,
                      std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

    // What a window manager does for the user, who has none here: close asks the window to
    // close (WM_DELETE_WINDOW); minimise unmaps it, as a window manager iconifies it, and
    // restore maps it again.
    bool close_window(unsigned long window) const;
    bool minimise(unsigned long window) const;
    bool restore(unsigned long window) const;
    // Stops the X server: every client loses its display.
    void stop() { server_.reset(); }

  private:
    std::unique_ptr<BackgroundProcess> server_;
    std::string name_;
    std::string error_;
};

} // namespace itest
