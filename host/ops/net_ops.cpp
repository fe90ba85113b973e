// TCP operations: the run's TCP service.
#include "ops/host_ops.h"
#include "ops/runtime.h"

namespace host {

// Arguments and results pass through unchanged, so every check and error code is the TCP service's
// own. The service is looked up through runtime() on each call, not held from registration; only
// close gives the launcher no result.
void register_net_ops(OpTable &table) {
    HOST_OP(table, vm_tcp_connect,
            [](const char *host, int32_t port, int32_t apn, vm_tcp_cb cb) -> int32_t {
                return runtime().tcp.connect(host, port, apn, cb);
            });
    HOST_OP(table, vm_tcp_write, [](int32_t handle, const void *data, int32_t length) -> int32_t {
        return runtime().tcp.write(handle, data, length);
    });
    HOST_OP(table, vm_tcp_read, [](int32_t handle, void *data, int32_t length) -> int32_t {
        return runtime().tcp.read(handle, data, length);
    });
    HOST_OP(table, vm_tcp_close, [](int32_t handle) { runtime().tcp.close(handle); });
}

} // namespace host
