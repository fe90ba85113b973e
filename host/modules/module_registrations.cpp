#include "modules/module_registrations.h"

#include <algorithm>

#include "app/app.h"
#include "loop/scheduler.h"
#include "net/tcp_service.h"
#include "platform/vm_platform.h"

namespace host::modules {

void ModuleRegistrations::set_sysevt_callback(vm_sysevt_cb cb) {
    services_.app.set_module_sysevt_callback(handle_, cb);
}

void ModuleRegistrations::set_key_callback(vm_key_cb cb) {
    services_.app.set_module_key_callback(handle_, cb);
}

void ModuleRegistrations::set_pen_callback(vm_pen_cb cb) {
    services_.app.set_module_pen_callback(handle_, cb);
}

int32_t ModuleRegistrations::create_timer(uint32_t period_ms, vm_timer_cb cb) {
    auto create = host_op<decltype(&::vm_create_timer_ex)>("vm_create_timer_ex");
    int32_t id = create != nullptr ? create(period_ms, cb) : -1;
    if (id > 0) {
        timers_.push_back(id);
    }
    return id;
}

int32_t ModuleRegistrations::delete_timer(int32_t id) {
    auto remove = host_op<decltype(&::vm_delete_timer_ex)>("vm_delete_timer_ex");
    std::erase(timers_, id);
    return remove != nullptr ? remove(id) : -1;
}

int32_t ModuleRegistrations::tcp_connect(const char *host, int32_t port, int32_t apn,
                                         vm_tcp_cb cb) {
    auto connect = host_op<decltype(&::vm_tcp_connect)>("vm_tcp_connect");
    int32_t handle = connect != nullptr ? connect(host, port, apn, cb) : -1;
    if (handle >= 0) {
        connections_.push_back(handle);
    }
    return handle;
}

void ModuleRegistrations::tcp_close(int32_t handle) {
    std::erase(connections_, handle);
    if (auto close = host_op<decltype(&::vm_tcp_close)>("vm_tcp_close")) {
        close(handle);
    }
}

std::vector<std::string> ModuleRegistrations::drop() {
    std::vector<std::string> left = services_.app.drop_module_callbacks(handle_);
    for (int32_t id : timers_) {
        if (services_.scheduler.delete_timer(id)) {
            left.push_back("timer " + std::to_string(id));
        }
    }
    for (int32_t handle : connections_) {
        if (services_.tcp.is_open(handle)) {
            services_.tcp.close(handle);
            left.push_back("TCP connection " + std::to_string(handle));
        }
    }
    timers_.clear();
    connections_.clear();
    return left;
}

} // namespace host::modules
