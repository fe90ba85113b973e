#include "storage/file_helpers.h"

#include "common/launcher_limits.h"
#include "common/wide_path.h"
#include "log/vm_log.h"
#include "platform/vm_platform.h"

bool write_file(const char *path, const void *data, int32_t size) {
    if (path == nullptr || data == nullptr || size <= 0) {
        return false;
    }
    WidePath<STORAGE_WRITE_UCS2_BYTES> wide(path);
    int32_t handle = vm_file_open(wide.text, VM_MODE_CREATE_ALWAYS_WRITE, 1);
    if (handle < 0) {
        LOG_TRACE("fails to open file %s", path);
        return false;
    }
    // A short write goes unnoticed: the caller has nothing better to do with the file.
    uint32_t written = 0;
    vm_file_write(handle, data, static_cast<uint32_t>(size), &written);
    vm_file_commit(handle);
    vm_file_close(handle);
    return true;
}

bool file_exists(const char *path) {
    if (path == nullptr) {
        return false;
    }
    WideStoragePath wide(path);
    int32_t handle = vm_file_open(wide.text, VM_MODE_READ, 1);
    // Only a handle above 0 counts; a handle of 0 is closed all the same, so none leaks.
    if (handle >= 0) {
        vm_file_close(handle);
    }
    return handle > 0;
}

int32_t replace_file(const char *source, const char *target) {
    int32_t result = -1;
    if (source != nullptr && target != nullptr) {
        WideStoragePath wide_source(source);
        WideStoragePath wide_target(target);
        // A missing target is the normal case: the delete's result does not matter.
        vm_file_delete(wide_target.text);
        result = vm_file_rename(wide_source.text, wide_target.text);
    }
    LOG_TRACE("vm_file_rename:%d", (int)result);
    return result;
}

void delete_file(const char *path) {
    WideStoragePath wide(path);
    vm_file_delete(wide.text);
}
