// The one store module the launcher may have loaded, reached through its numbered entries
// (VM_SM_ENTRY_START ... VM_SM_ENTRY_POLL).
#pragma once

#include <stdint.h>

#include "common/launcher_limits.h"
#include "storage/storage_paths.h"

// Which file load_sm loads: any value but SM_FROM_COMMON_PATH names the module path.
typedef int32_t SmSource;
enum : SmSource {
    SM_FROM_COMMON_PATH = 0, // get_common_module_path
    SM_FROM_MODULE_PATH = 1, // get_module_path
};

// The module host's record.
struct StoreModule {
    // -1 at start and after an unload; otherwise what the last vm_sm_load gave: a handle of 0
    // or more (loaded) or the platform's negative error.
    int32_t sm_handle;
};

extern StoreModule g_store_module;

// The path of the module file that which names: the common module's, stable for the run, or
// the module path written into *path.
const char *sm_source_path(SmSource which, StoragePath *path);

// Loads the module from sm_source_path(which), unless one is loaded already. The handle
// afterwards: 0 or more, or the negative error.
int32_t load_sm(SmSource which);

// Calls the start entry with 1 when a module is loaded. True when the entry was called; false
// when no module is loaded or the module has no start entry (it can never run).
bool start_sm(void);

// Calls the exit entry when a module is loaded; the module stays loaded and reports later,
// through its command entry, that it has exited. True when the entry was called; false when
// no module is loaded or it has no exit entry (no report of its exit will come).
bool exit_shared_module(void);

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
