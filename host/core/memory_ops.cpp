// The launcher's heap.
#include <cstdlib>

#include "core/host_ops.h"

namespace host {

void register_memory_ops(OpTable &table) {
    HOST_OP(table, vm_malloc, [](uint32_t size) -> void * { return std::malloc(size); });
    HOST_OP(table, vm_free, [](void *p) { std::free(p); });
}

} // namespace host
