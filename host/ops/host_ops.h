// Each host service puts its platform operations into the table.
#pragma once

#include "seam/op_table.h"

namespace host {

void register_app_ops(OpTable &table);      // ops/app_ops.cpp
void register_time_ops(OpTable &table);     // ops/time_ops.cpp
void register_log_ops(OpTable &table);      // ops/log_ops.cpp
void register_memory_ops(OpTable &table);   // ops/memory_ops.cpp
void register_gfx_ops(OpTable &table);      // ops/gfx_ops.cpp
void register_image_ops(OpTable &table);    // ops/image_ops.cpp
void register_text_ops(OpTable &table);     // ops/text_ops.cpp
void register_fs_ops(OpTable &table);       // ops/fs_ops.cpp
void register_resource_ops(OpTable &table); // ops/resource_ops.cpp
void register_textutil_ops(OpTable &table); // ops/textutil_ops.cpp
void register_ucs2_ops(OpTable &table);     // ops/ucs2_ops.cpp
void register_device_ops(OpTable &table);   // ops/device_ops.cpp
void register_net_ops(OpTable &table);      // ops/net_ops.cpp
void register_module_ops(OpTable &table);   // ops/module_ops.cpp

} // namespace host
