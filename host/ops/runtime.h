// The desktop host's services for one run of the launcher, reached by the operations: each
// service is made here with the others it uses.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "app/app.h"
#include "app/conditions.h"
#include "app/inputs.h"
#include "app/keypad.h"
#include "device/profile.h"
#include "fs/file_table.h"
#include "gfx/screen.h"
#include "log/line_sink.h"
#include "log/trace.h"
#include "loop/scheduler.h"
#include "memory/heap.h"
#include "modules/module_services.h"
#include "net/tcp_service.h"
#include "ops/run_summary.h"
#include "seam/op_table.h"

namespace host {

class Runtime {
  public:
    explicit Runtime(Profile profile);
    Runtime(const Runtime &) = delete;
    Runtime &operator=(const Runtime &) = delete;
    ~Runtime();

    // The platform's 32-bit tick count: the profile's start value plus the run's time.
    uint32_t tick() const {
        return static_cast<uint32_t>(profile.time_tick_start + scheduler.now());
    }

    const uint64_t run_id; // different for every run in a process
    Profile profile;
    Scheduler scheduler;
    Trace trace;
    RunSummary summary;   // sees every trace event
    LineSink log{stderr}; // the launcher's log lines, byte for byte
    gfx::Screen screen;
    App app;
    fs::FileTable files;
    Heap heap;
    std::optional<std::filesystem::path> screens_dir; // frames are saved as PNG here
    std::optional<std::filesystem::path> res_dir;     // resources that override the built-in
    // On the live loop once launcher-sim gives it one, else over the scripted peer.
    net::TcpService tcp{app, scheduler, trace, profile.faults_connect, profile.faults_write_cap};
    Keypad keypad{scheduler, [this](int32_t event, int32_t code) { app.deliver_key(event, code); }};
    PhoneConditions conditions{
        profile,
        trace,
        files,
        {[this] { return tcp.network_up(); }, [this](bool up) { tcp.set_network_up(up); }}};
    Inputs inputs{scheduler, app, keypad, conditions}; // the script's and the window's
    // What the process's one module host uses while this run lasts.
    modules::ModuleServices module_services{trace,   log, scheduler, files,
                                            profile, app, tcp,       lookup_op};
};

namespace detail {
extern Runtime *g_runtime; // the live run's, set and cleared by Runtime itself
[[noreturn]] void no_runtime();
} // namespace detail

// The current run's services; there is exactly one Runtime alive while the launcher runs.
// Inline: every platform operation asks for it, a download's chunk a dozen times.
inline Runtime &runtime() {
    if (detail::g_runtime == nullptr) [[unlikely]] {
        detail::no_runtime();
    }
    return *detail::g_runtime;
}

} // namespace host
