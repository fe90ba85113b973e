/*
 * Compares the launcher's global state with the last one seen after each delivery and passes a
 * change on. Both rt and a given window must outlive the object.
 */
#include "launcher_watch.h"

#include "core/runtime.h"
#include "window/window.h"
#include "window_title.h"

namespace sim {

LauncherWatch::LauncherWatch(host::Runtime &rt, host::window::Window *window)
    : rt_(rt), window_(window) {
    rt_.app.set_after_delivery([this] { look(); });
}

LauncherWatch::~LauncherWatch() {
    // The hook captures this, so it must go before the object does.
    rt_.app.set_after_delivery(nullptr);
}

void LauncherWatch::look() {
    const LauncherState state = launcher_state;
    // seen_ starts empty, so the first look reports the state whatever it is.
    if (seen_ == state) {
        return;
    }
    seen_ = state;
    host::TraceEvent event("launcher_state");
    event.add("state", state).add("name", launcher_state_name(state));
    if (window_ != nullptr) {
        const std::string title = window_title(rt_.screen.width(), rt_.screen.height(), state);
        event.add("title", title);
        window_->set_title(title);
    }
    rt_.trace.emit(event);
}

} // namespace sim
