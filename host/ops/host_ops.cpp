/*
 * Runs each service's registration on the same table. More than table filling happens here:
 * register_module_ops also resets the module host.
 */
#include "ops/host_ops.h"

namespace host {

void install_host_ops(OpTable &table) {
    register_app_ops(table);
    register_time_ops(table);
    register_log_ops(table);
    register_memory_ops(table);
    register_gfx_ops(table);
    register_image_ops(table);
    register_text_ops(table);
    register_fs_ops(table);
    register_resource_ops(table);
    register_textutil_ops(table);
    register_ucs2_ops(table);
    register_device_ops(table);
    register_net_ops(table);
    register_module_ops(table);
}

} // namespace host
