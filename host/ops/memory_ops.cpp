// The launcher's heap, counted; with a trace, each vm_malloc call is an event of its own, so a
// reader can tell when in the run the launcher allocated.
#include "ops/host_ops.h"
#include "ops/runtime.h"

namespace host {

void register_memory_ops(OpTable &table) {
    HOST_OP(table, vm_malloc, [](uint32_t size) -> void * {
        Runtime &rt = runtime();
        void *block = rt.heap.allocate(size);
        if (rt.trace.recording()) {
            rt.trace.emit(TraceEvent("vm_malloc")
                              .add("size", size)
                              .add("given", block != nullptr)
                              .add("count", rt.heap.allocations()));
        }
        return block;
    });
    HOST_OP(table, vm_free, [](void *block) { runtime().heap.release(block); });
}

} // namespace host
