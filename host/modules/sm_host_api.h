/* What a store module's payload finds on the desktop host: the names of the symbols the
 * host looks for, and the interface it hands over right after loading. Plain C, so a module
 * may be written in C or C++. Described for module authors in docs/store-module.md. */
#ifndef SM_HOST_API_H
#define SM_HOST_API_H

#include <stdint.h>

#include "platform/vm_types.h"

/* The four numbered entries (VM_SM_ENTRY_START to VM_SM_ENTRY_POLL), looked up by these names
 * when the module is loaded:
 *   1 int32_t sm_entry_start(int32_t arg)      called with 1 after each load
 *   2 int32_t sm_entry_exit(void)              asked to exit; report "sm:exited" later
 *   3 int32_t sm_entry_command(char *buffer)   1024 zeroed bytes; write a command or nothing
 *   4 int32_t sm_entry_poll(void)              called before every command request */
#define SM_ENTRY_START_SYMBOL "sm_entry_start"
#define SM_ENTRY_EXIT_SYMBOL "sm_entry_exit"
#define SM_ENTRY_COMMAND_SYMBOL "sm_entry_command"
#define SM_ENTRY_POLL_SYMBOL "sm_entry_poll"

/* Optional: void sm_host_bind(const struct sm_host_api *api), called once right after the
 * load, before any entry is handed out. The interface stays valid until the module is
 * unloaded. */
#define SM_HOST_BIND_SYMBOL "sm_host_bind"

#define SM_HOST_API_VERSION 1

struct sm_host_api {
    uint32_t size;    /* sizeof (struct sm_host_api) as the host built it */
    uint32_t version; /* SM_HOST_API_VERSION */
    /* The platform operations by name (vm_file_open, vm_get_tick_count, ...), exactly as the
     * launcher reaches them; null for an operation the platform lacks. */
    vm_lookup_fn lookup;
    /* The drive path the module was loaded from ("E:\mre\vesksm.vsm"). */
    const char *module_path;
    /* The host path of the script the sample module follows (profile key module.script);
     * "" when none is set. */
    const char *script_path;
    /* Records one event in the host's trace: a JSON object text with an "event" name (the
     * host adds the tick count). A text that is not such an object is recorded as text. */
    void (*trace)(const char *json_object);
    /* Small integer values kept by the host for the whole run, across unloads and loads
     * (a module's own globals start afresh at every load). */
    int32_t (*state_get)(const char *key, int32_t fallback);
    void (*state_set)(const char *key, int32_t value);
};

typedef void (*sm_host_bind_fn)(const struct sm_host_api *api);

#endif
