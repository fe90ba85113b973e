// The launcher's heap, counted.
#include "core/host_ops.h"
#include "core/runtime.h"

namespace host {

// Both operations use the one heap of runtime(), so a block is released to the heap that allocated
// it.
void register_memory_ops(OpTable &table) {
    HOST_OP(table, vm_malloc,
            [](uint32_t size) -> void * { return runtime().heap.allocate(size); });
    HOST_OP(table, vm_free, [](void *block) { runtime().heap.release(block); });
}

} // namespace host
