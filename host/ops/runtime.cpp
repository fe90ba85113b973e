/*
 * Sets up one run's services, then publishes them: the module host gets module_services, and
 * runtime() gets this object until the destructor withdraws both.
 */
#include "ops/runtime.h"

#include <cstdlib>

#include "modules/module_loader.h"

namespace host {

Runtime *detail::g_runtime = nullptr;

namespace {
// Raised before use, so the first run is number 1 and 0 never names a run; a cached run_id of 0
// therefore matches none.
uint64_t g_runs = 0;
} // namespace

Runtime::Runtime(Profile p)
    : run_id(++g_runs), profile(std::move(p)), screen(profile.screen_width, profile.screen_height),
      app(scheduler, trace) {
    trace.set_tick_source([this] { return tick(); });
    trace.set_observer([this](const TraceEvent &event) { summary.observe(event); });
    app.add_on_end([this] {
        trace.emit(TraceEvent("heap")
                       .add("allocations", heap.allocations())
                       .add("frees", heap.frees())
                       .add("live_bytes", heap.live_bytes())
                       .add("live_blocks", heap.live_blocks())
                       .add("peak_bytes", heap.peak_bytes()));
    });
    modules::module_host().attach(&module_services);
    detail::g_runtime = this;
}

Runtime::~Runtime() {
    modules::module_host().detach(&module_services);
    // Cleared only if it still points here, so destroying an older Runtime leaves a newer one
    // published.
    if (detail::g_runtime == this) {
        detail::g_runtime = nullptr;
    }
}

void detail::no_runtime() {
    std::abort(); // a platform operation outside a run is a host bug
}

} // namespace host
