/* What the host and a store module's payload agree on, in C: the names under which the host
 * finds the module's entries, and the interface it hands the module right after the load.
 * Self-contained, so that the host includes it beside the launcher's own declarations; a
 * module includes sm_host_api.h, which brings this and the platform's declarations. */
#ifndef SM_HOST_INTERFACE_H
#define SM_HOST_INTERFACE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The four numbered entries, looked up by these names when the module is loaded:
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

/* A platform operation as the lookup hands it out: cast it to the operation's own type
 * (NAME_fn in sm_platform.h) before the call. A pointer to a function, so that a C module
 * needs no cast from an object pointer, which ISO C leaves undefined. */
typedef void (*sm_op_fn)(void);

struct sm_host_api {
    uint32_t size;    /* sizeof (struct sm_host_api) as the host built it */
    uint32_t version; /* SM_HOST_API_VERSION */
    /* The platform operations by name (vm_file_open, vm_get_tick_count, ...), as the launcher
     * reaches them. What the module registers through them (key, pen and system event
     * callbacks, timers, TCP connections) is the module's: the host drops whatever of it is
     * left when the module is unloaded. An operation the platform lacks is one that answers
     * its failure value (-1, null, or 0 for free space) when it is one the platform names,
     * and null otherwise. */
    sm_op_fn (*lookup)(const char *name);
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

#ifdef __cplusplus
}
#endif

#endif
