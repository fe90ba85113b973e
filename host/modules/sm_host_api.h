/* The one header a store module includes, in C or C++: the platform's types, constants and
 * operation types (sm_platform.h), what the host hands the module (sm_host_interface.h), the
 * entries the module exports, and SM_OP to find an operation by name with its own type. How to
 * write, build and try a module: docs/store-module.md. */
#ifndef SM_HOST_API_H
#define SM_HOST_API_H

#include "sm_host_interface.h"
#include "sm_platform.h"

#ifdef __cplusplus
extern "C" {
#endif

/* What a module exports for the host to find, whatever visibility it is built with. */
#define SM_EXPORT __attribute__((visibility("default")))

SM_EXPORT void sm_host_bind(const struct sm_host_api *api);
SM_EXPORT int32_t sm_entry_start(int32_t arg);
SM_EXPORT int32_t sm_entry_exit(void);
SM_EXPORT int32_t sm_entry_command(char *buffer);
SM_EXPORT int32_t sm_entry_poll(void);

/* The platform operation NAME through the host interface api, as its own type NAME_fn:
 *   vm_get_tick_count_fn tick = SM_OP(api, vm_get_tick_count); */
#define SM_OP(api, name) ((name##_fn)(api)->lookup(#name))

#ifdef __cplusplus
}
#endif

#endif
