// The launcher's embedded resources; a folder given with --res replaces them file by file.
#include <cstring>
#include <string_view>

#include "ops/host_ops.h"
#include "ops/runtime.h"
#include "resources/embedded_resources.h"
#include "resources/resource_overrides.h"

namespace host {

namespace {

bool plain_name(std::string_view name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of("/\\") == std::string_view::npos;
}

uint8_t *load_resource(const char *name, int32_t *size) {
    Runtime &rt = runtime();
    if (size != nullptr) {
        *size = 0;
    }
    if (name == nullptr || !plain_name(name)) {
        return nullptr;
    }
    const unsigned char *data = nullptr;
    size_t length = 0;
    const char *from = "missing";
    std::string error;
    auto override_bytes = rt.res_dir ? res::read_override(*rt.res_dir, name, &error) : std::nullopt;
    if (override_bytes) {
        data = reinterpret_cast<const unsigned char *>(override_bytes->data());
        length = override_bytes->size();
        from = "res_dir";
    } else if (!error.empty()) {
        from = "res_dir"; // checked at start; a file changed since is not replaced silently
    } else {
        for (const res::EmbeddedResource *r = res::kEmbeddedResources; r->name != nullptr; ++r) {
            if (std::strcmp(r->name, name) == 0) {
                data = r->data;
                length = r->size;
                from = "embedded";
                break;
            }
        }
    }
    TraceEvent event("resource");
    event.add("name", name).add("from", from).add("size", length);
    if (!error.empty()) {
        event.add("error", error);
    }
    rt.trace.emit(event);
    if (data == nullptr) {
        return nullptr;
    }
    // One spare zero byte, so a text resource can never be read past its end by mistake.
    auto *copy = static_cast<uint8_t *>(rt.heap.allocate(static_cast<uint32_t>(length + 1)));
    if (copy == nullptr) {
        return nullptr;
    }
    std::memcpy(copy, data, length);
    copy[length] = 0;
    if (size != nullptr) {
        *size = static_cast<int32_t>(length);
    }
    return copy;
}

} // namespace

void register_resource_ops(OpTable &table) {
    HOST_OP(table, vm_load_resource, load_resource);
}

} // namespace host
