/*
 * Hands each vm_app_log line to the run's log as given.
 */
#include "ops/host_ops.h"
#include "ops/runtime.h"

namespace host {

void register_log_ops(OpTable &table) {
    HOST_OP(table, vm_app_log, [](const char *line) { runtime().log.write(line); });
}

} // namespace host
