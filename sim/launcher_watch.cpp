/*
 * Reads the launcher's global state after each delivery, compares it with what was last seen, and
 * passes on only differences: to the window, if there is one, and to the trace.
 */
#include "launcher_watch.h"

#include "ops/runtime.h"
#include "state_words.h"
#include "window/window.h"
#include "window_title.h"

namespace sim {

LauncherWatch::LauncherWatch(host::Runtime &rt, host::window::Window *window)
    : rt_(rt), window_(window) {
    rt_.app.set_after_delivery([this] { look(); });
}

LauncherWatch::~LauncherWatch() {
    // The hook captured this, so it must not outlive the watch.
    rt_.app.set_after_delivery(nullptr);
}

void LauncherWatch::look() {
    const LauncherState state = g_launcher.launcher_state;
    // The fixed -1 keeps a leftover figure from counting as a change outside a download.
    const int32_t percent = state == LAUNCHER_DOWNLOADING ? g_launcher.download_percent : -1;
    if (seen_ && seen_->first == state && seen_->second == percent) {
        return;
    }
    const bool state_changed = !seen_ || seen_->first != state;
    seen_ = {state, percent};
    const std::string words = launcher_state_words(state, percent);
    const std::string title = window_title(rt_.screen.width(), rt_.screen.height(), words);
    if (window_ != nullptr) {
        window_->show_state(title, words);
    }
    // Going from 41 to 42 percent refreshes the window but adds no event.
    if (state_changed) {
        host::TraceEvent event("launcher_state");
        event.add("state", state).add("name", launcher_state_name(state)).add("words", words);
        if (window_ != nullptr) {
            event.add("title", title);
        }
        rt_.trace.emit(event);
    }
}

} // namespace sim
