// What one store module registered through its own operations (modules/module_lookup.h) and
// has not undone: its callbacks in the application's place (kept by App, under the module's
// handle), its timers and its TCP connections. The operations go through the host's table, so
// the trace and the profile's faults see them as any other call; drop() takes back whatever
// is left once the module's code is about to go.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "modules/module_services.h"
#include "platform/vm_types.h"

namespace host::modules {

class ModuleRegistrations {
  public:
    ModuleRegistrations(int32_t handle, const ModuleServices &services)
        : handle_(handle), services_(services) {}

    void set_sysevt_callback(vm_sysevt_cb cb);
    void set_key_callback(vm_key_cb cb);
    void set_pen_callback(vm_pen_cb cb);
    int32_t create_timer(uint32_t period_ms, vm_timer_cb cb);
    int32_t delete_timer(int32_t id);
    int32_t tcp_connect(const char *host, int32_t port, int32_t apn, vm_tcp_cb cb);
    void tcp_close(int32_t handle);

    // Whether name, an operation the host lacks, is looked up for the first time.
    bool first_missing(const std::string &name) { return missing_ops_.insert(name).second; }

    // Drops every callback, timer and connection still registered: what was dropped, in words
    // ("key callback", "timer 3", "TCP connection 2"), in that order.
    std::vector<std::string> drop();

  private:
    // The host's operation name as the lookup finds it now (faults and traces included).
    template <typename Op> Op host_op(const char *name) const {
        return reinterpret_cast<Op>(services_.lookup(name));
    }

    int32_t handle_; // the module's
    const ModuleServices &services_;
    std::vector<int32_t> timers_;
    std::vector<int32_t> connections_;
    std::set<std::string> missing_ops_;
};

} // namespace host::modules
