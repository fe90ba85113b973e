// The phone's optional application starters, vm_start_app and vm_java_local_install.
#pragma once

#include "seam/op_table.h"

namespace host {

// Puts each starter into the table when the profile says the phone has it
// (host.start_app, host.java_install).
void register_app_start_ops(OpTable &table);

} // namespace host
