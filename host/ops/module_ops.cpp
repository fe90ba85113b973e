// Shared-module operations: loading store modules from host module files, their entries, and
// the tags of a module file; the optional application starters live in app_start_ops.cpp.
#include <cstring>

#include "base/ucs2_text.h"
#include "fs/drive_paths.h"
#include "modules/module_loader.h"
#include "ops/app_start_ops.h"
#include "ops/host_ops.h"
#include "ops/runtime.h"

namespace host {

namespace {

using modules::module_host;

// vm_get_vm_tag: 1 when the tag is there, its length in *size and, when a buffer is given
// and *size says it is large enough, its bytes in the buffer.
int32_t get_vm_tag(const vm_wchar *path, int32_t tag, void *buffer, int32_t *size) {
    Runtime &rt = runtime();
    std::string shown = fs::shown_path(path);
    int32_t result = 1;
    std::string why;
    modules::ModuleImage image;
    if (path == nullptr || size == nullptr || shown == "?") {
        result = modules::kErrBadPath;
    } else {
        result = modules::read_module_header(rt.profile, shown.c_str(), image, &why);
    }
    if (result == 0) {
        auto it = image.header.tags.find(static_cast<uint32_t>(tag));
        if (it == image.header.tags.end()) {
            result = modules::kErrNoTag;
        } else {
            const modules::TagValue &value = it->second;
            int32_t room = *size;
            *size = static_cast<int32_t>(value.length);
            result = 1;
            if (buffer != nullptr) {
                if (room < 0 || static_cast<uint32_t>(room) < value.length) {
                    result = modules::kErrBufferSmall;
                } else {
                    std::memcpy(buffer, image.head.data() + value.offset, value.length);
                }
            }
        }
    }
    TraceEvent event("vm_tag");
    event.add("path", shown).add("tag", tag).add("result", result);
    if (!why.empty()) {
        event.add("error", why);
    }
    rt.trace.emit(event);
    return result;
}

} // namespace

void register_module_ops(OpTable &table) {
    module_host().reset();
    HOST_OP(table, vm_sm_load, [](const char *path) { return module_host().load(path); });
    HOST_OP(table, vm_sm_get_func_entry,
            [](int32_t handle, int32_t index) { return module_host().entry(handle, index); });
    HOST_OP(table, vm_sm_unload, [](int32_t handle) { return module_host().unload(handle); });
    HOST_OP(table, vm_get_vm_tag, get_vm_tag);
    register_app_start_ops(table);
}

} // namespace host
