#include "fuzz_platform.h"

#include <cstdlib>
#include <cstring>

#include "common/launcher_limits.h"
#include "memory/heap.h"
#include "ops/host_ops.h"
#include "platform/vm_platform.h"

namespace fuzz {

namespace {

const uint8_t *g_data = nullptr;
size_t g_size = 0;
host::Heap g_heap;
host::OpTable g_table;

// The resource is handed out without a terminator, as a phone may do.
uint8_t *load_resource(const char *name, int32_t *size) {
    *size = 0;
    if (std::strcmp(name, "cfg") != 0) {
        return nullptr;
    }
    auto *copy = static_cast<uint8_t *>(g_heap.allocate(static_cast<uint32_t>(g_size)));
    std::memcpy(copy, g_data, g_size);
    *size = static_cast<int32_t>(g_size);
    return copy;
}

void app_log(const char *line) {
    if (std::strlen(line) >= LOG_LINE_SIZE) {
        std::abort(); // a log line never outgrows its buffer
    }
}

void *lookup(const char *name) {
    return g_table.find(name);
}

bool install_ops() {
    host::register_textutil_ops(g_table);
    HOST_OP(g_table, vm_malloc, [](uint32_t size) -> void * { return g_heap.allocate(size); });
    HOST_OP(g_table, vm_free, [](void *block) { g_heap.release(block); });
    HOST_OP(g_table, vm_load_resource, load_resource);
    HOST_OP(g_table, vm_app_log, app_log);
    return true;
}

} // namespace

void start_platform(const uint8_t *data, size_t size) {
    static const bool installed = install_ops();
    (void)installed;
    g_data = data;
    g_size = size;
    vm_app_start(lookup);
}

long live_blocks() {
    return static_cast<long>(g_heap.live_blocks());
}

} // namespace fuzz

// The launcher's entry; a fuzz target registers nothing.
void vm_main(void) {}
