// The one store module the launcher may have loaded, reached through its numbered entries:
// 1 start (called with 1), 2 exit, 3 command (fills the caller's buffer), 4 poll.
#pragma once

#include <stdint.h>

#include "common/launcher_limits.h"

enum : int32_t {
    SM_ENTRY_START = 1,
    SM_ENTRY_EXIT = 2,
    SM_ENTRY_COMMAND = 3,
    SM_ENTRY_POLL = 4,
};

// -1 at start and after an unload; otherwise what the last vm_sm_load gave: a handle of 0 or
// more (loaded) or the platform's negative error.
extern int32_t sm_handle;

// Loads the module from the module path (which non-zero) or the common module path (0),
// unless one is loaded already. The handle afterwards: 0 or more, or the negative error.
int32_t load_sm(int32_t which);

// Calls the start entry with 1 when a module is loaded.
void start_sm(void);

// Calls the exit entry when a module is loaded; the module stays loaded and reports later,
// through its command entry, that it has exited.
void exit_shared_module(void);

// Calls the poll entry when a module is loaded and has one. Silent.
void poll_sm(void);

// Calls the command entry with buffer (SM_COMMAND_BUFFER_SIZE bytes, zeroed by the caller)
// when a module is loaded and has one. Silent; without a module the buffer stays empty.
void get_sm_command(char *buffer);

// Unloads a module whose handle is greater than 0 and sets sm_handle to -1. A handle of 0
// counts as loaded everywhere else but is never unloaded. Silent.
void unload_sm(void);

// For tests only: no module, as at program start (nothing is unloaded).
void store_module_reset(void);
