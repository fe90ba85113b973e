// Starts another application at the store module's request: a path ending "jar" goes to the
// host's Java installer, one ending "vxp" to the host's application starter. Both host
// functions are optional and looked up by name at every start.
#pragma once

#include <stdint.h>

#include "common/launcher_limits.h"
#include "platform/vm_types.h"

// Hands the narrow drive path to the host function its ending names, or logs that it cannot;
// then ends the launcher when the configuration's "force quit" is on.
void start_application(const char *path);

// vm_start_app (path, parent application handle, value); -1 when the host lacks it.
int32_t start_vxp_app(const vm_wchar *path, int32_t parent_handle, int32_t value);

// vm_java_local_install (path); -1, logged, when the host lacks it.
int32_t install_java_app(const vm_wchar *path);
