// Each host service puts its platform operations into the table.
#pragma once

#include "seam/op_table.h"

namespace host {

// Fills the table with every operation the host implements.
void install_host_ops(OpTable &table);

void register_app_ops(OpTable &table);      // app_ops.cpp
void register_time_ops(OpTable &table);     // time_ops.cpp
void register_log_ops(OpTable &table);      // log_ops.cpp
void register_memory_ops(OpTable &table);   // memory_ops.cpp
void register_gfx_ops(OpTable &table);      // gfx_ops.cpp
void register_image_ops(OpTable &table);    // image_ops.cpp
void register_text_ops(OpTable &table);     // text_ops.cpp
void register_fs_ops(OpTable &table);       // fs_ops.cpp
void register_resource_ops(OpTable &table); // resource_ops.cpp
void register_textutil_ops(OpTable &table); // textutil_ops.cpp
void register_ucs2_ops(OpTable &table);     // ucs2_ops.cpp
void register_device_ops(OpTable &table);   // device_ops.cpp
void register_net_ops(OpTable &table);      // net_ops.cpp
void register_module_ops(OpTable &table);   // module_ops.cpp

} // namespace host
