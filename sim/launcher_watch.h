// The launcher's state as launcher-sim follows it. The host's services never see it: it is
// read here after every callback the launcher was given, and each change of state becomes a
// "launcher_state" event in the trace; with a window, its title and status strip say in words
// what the launcher is doing, the download's figure included.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>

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
    // The state and the download's figure last seen (the figure only while downloading).
    std::optional<std::pair<LauncherState, int32_t>> seen_;
};

} // namespace sim
