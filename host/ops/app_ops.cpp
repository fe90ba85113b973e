// Application operations: callback registration, exit, the application's handle.
#include "ops/host_ops.h"
#include "ops/runtime.h"

namespace host {

// The lambdas capture nothing and look up runtime() when they are called, not while the table is
// filled. The current handle is the constant kLauncherAppHandle, so that answer depends on no
// runtime state.
void register_app_ops(OpTable &table) {
    HOST_OP(table, vm_reg_sysevt_callback,
            [](vm_sysevt_cb cb) { runtime().app.set_sysevt_callback(cb); });
    HOST_OP(table, vm_reg_keyboard_callback,
            [](vm_key_cb cb) { runtime().app.set_key_callback(cb); });
    HOST_OP(table, vm_reg_pen_callback, [](vm_pen_cb cb) { runtime().app.set_pen_callback(cb); });
    HOST_OP(table, vm_exit_app, [] { runtime().app.request_exit(); });
    HOST_OP(table, vm_pmng_get_current_handle, []() -> int32_t { return kLauncherAppHandle; });
}

} // namespace host
