// Each host service puts its platform operations into the table.
#pragma once

#include "core/op_table.h"

namespace host {

void register_app_ops(OpTable &table);      // core/app_ops.cpp
void register_time_ops(OpTable &table);     // loop/time_ops.cpp
void register_log_ops(OpTable &table);      // log/log_ops.cpp
void register_memory_ops(OpTable &table);   // core/memory_ops.cpp
void register_gfx_ops(OpTable &table);      // gfx/gfx_ops.cpp
void register_image_ops(OpTable &table);    // gfx/image_ops.cpp
void register_text_ops(OpTable &table);     // gfx/text_ops.cpp
void register_fs_ops(OpTable &table);       // fs/fs_ops.cpp
void register_resource_ops(OpTable &table); // resources/resource_ops.cpp
void register_textutil_ops(OpTable &table); // core/textutil_ops.cpp
void register_ucs2_ops(OpTable &table);     // core/ucs2_ops.cpp
void register_device_ops(OpTable &table);   // device/device_ops.cpp
void register_net_ops(OpTable &table);      // net/net_ops.cpp
void register_module_ops(OpTable &table);   // modules/module_ops.cpp

} // namespace host
