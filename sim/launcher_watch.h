// The launcher's state as launcher-sim follows it. The host's services never see it: it is
// read here after every callback the launcher was given, and each change becomes a
// "launcher_state" event in the trace and, with a window, the window's title.
#pragma once

#include <optional>

#include "shell/launcher_state.h"

namespace host {
class Runtime;
namespace window {
class Window;
}
} // namespace host

namespace sim {

class LauncherWatch {
  public:
    // Follows rt's launcher from now on; window may be null.
    LauncherWatch(host::Runtime &rt, host::window::Window *window);
    ~LauncherWatch();
    LauncherWatch(const LauncherWatch &) = delete;
    LauncherWatch &operator=(const LauncherWatch &) = delete;

  private:
    void look();

    host::Runtime &rt_;
    host::window::Window *window_;
    std::optional<LauncherState> seen_;
};

} // namespace sim
