#include "module/store_module.h"

#include "log/vm_log.h"
#include "platform/vm_platform.h"
#include "storage/storage_paths.h"

namespace {

constexpr StoreModule STORE_MODULE_AT_START = {-1};

} // namespace

StoreModule g_store_module = STORE_MODULE_AT_START;

namespace {

bool sm_loaded() {
    return g_store_module.sm_handle >= 0;
}

// The entry's address as the log shows it: a number, 0 when the module lacks it.
int32_t entry_number(void *entry) {
    // A direct cast to int32_t does not compile where pointers are wider; there intptr_t lets the
    // upper bits be dropped, so the number serves only the log.
    return static_cast<int32_t>(reinterpret_cast<intptr_t>(entry));
}

} // namespace

const char *sm_source_path(SmSource which, StoragePath *path) {
    return which != SM_FROM_COMMON_PATH ? get_module_path(path) : get_common_module_path();
}

int32_t load_sm(SmSource which) {
    if (sm_loaded()) {
        LOG_TRACE("load_sm : AS has already been loaded");
        return g_store_module.sm_handle;
    }
    StoragePath path;
    g_store_module.sm_handle = vm_sm_load(sm_source_path(which, &path));
    if (sm_loaded()) {
        LOG_TRACE("load_sm : AS is successfully loaded ");
    } else {
        LOG_TRACE("load_sm : fails to load AS %d", static_cast<int>(g_store_module.sm_handle));
    }
    return g_store_module.sm_handle;
}

bool start_sm(void) {
    if (!sm_loaded()) {
        LOG_TRACE("start_sm : sm has not been loaded");
        return false;
    }
    void *entry = vm_sm_get_func_entry(g_store_module.sm_handle, VM_SM_ENTRY_START);
    LOG_TRACE("start_sm : func=%d", static_cast<int>(entry_number(entry)));
    if (entry == nullptr) {
        return false;
    }
    reinterpret_cast<vm_sm_start_entry>(entry)(1);
    return true;
}

bool exit_shared_module(void) {
    if (!sm_loaded()) {
        LOG_TRACE("exit_shared_module : AS has not been loaded");
        return false;
    }
    LOG_TRACE("exit_shared_module : sm_handle = %d", static_cast<int>(g_store_module.sm_handle));
    void *entry = vm_sm_get_func_entry(g_store_module.sm_handle, VM_SM_ENTRY_EXIT);
    LOG_TRACE("exit_shared_module : func=%d", static_cast<int>(entry_number(entry)));
    if (entry == nullptr) {
        return false;
    }
    reinterpret_cast<vm_sm_void_entry>(entry)();
    return true;
}

void poll_sm(void) {
    if (!sm_loaded()) {
        return;
    }
    void *entry = vm_sm_get_func_entry(g_store_module.sm_handle, VM_SM_ENTRY_POLL);
    if (entry != nullptr) {
        reinterpret_cast<vm_sm_void_entry>(entry)();
    }
}

void get_sm_command(char *buffer) {
    if (!sm_loaded() || buffer == nullptr) {
        return;
    }
    void *entry = vm_sm_get_func_entry(g_store_module.sm_handle, VM_SM_ENTRY_COMMAND);
    if (entry != nullptr) {
        reinterpret_cast<vm_sm_command_entry>(entry)(buffer);
    }
}

void store_module_reset(void) {
    g_store_module = STORE_MODULE_AT_START;
}

void unload_sm(void) {
    if (g_store_module.sm_handle > 0) {
        vm_sm_unload(g_store_module.sm_handle);
        g_store_module.sm_handle = -1;
    }
}
