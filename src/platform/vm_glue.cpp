// Lookup glue: each platform operation is a thin wrapper that finds the real operation by
// name at first use and keeps its address.
#include "platform/vm_platform.h"

namespace {

vm_lookup_fn g_lookup = nullptr;

enum OpIndex : int {
#define VM_OP(ret, name, params, args, fail) OP_##name,
#define VM_OP_VOID(name, params, args) OP_##name,
#include "platform/vm_ops.def"
#undef VM_OP
#undef VM_OP_VOID
    OP_COUNT
};

const char *const g_op_names[OP_COUNT] = {
#define VM_OP(ret, name, params, args, fail) #name,
#define VM_OP_VOID(name, params, args) #name,
#include "platform/vm_ops.def"
#undef VM_OP
#undef VM_OP_VOID
};

void *g_ops[OP_COUNT];

// The kept address of an operation, looked up while it is still missing.
void *resolve(OpIndex index) {
    if (g_ops[index] == nullptr && g_lookup != nullptr) {
        g_ops[index] = g_lookup(g_op_names[index]);
    }
    return g_ops[index];
}

} // namespace

#define VM_OP(ret, name, params, args, fail)                                                       \
    ret name params {                                                                              \
        using Fn = ret(*) params;                                                                  \
        Fn fn = reinterpret_cast<Fn>(resolve(OP_##name));                                          \
        return fn != nullptr ? fn args : (fail);                                                   \
    }
#define VM_OP_VOID(name, params, args)                                                             \
    void name params {                                                                             \
        using Fn = void(*) params;                                                                 \
        Fn fn = reinterpret_cast<Fn>(resolve(OP_##name));                                          \
        if (fn != nullptr) {                                                                       \
            fn args;                                                                               \
        }                                                                                          \
    }
#include "platform/vm_ops.def"
#undef VM_OP
#undef VM_OP_VOID

extern "C" void vm_app_start(vm_lookup_fn lookup) {
    g_lookup = lookup;
    vm_main();
}

void *vm_platform_lookup(const char *name) {
    return g_lookup != nullptr && name != nullptr ? g_lookup(name) : nullptr;
}

void vm_platform_forget_ops(void) {
    for (void *&op : g_ops) {
        op = nullptr;
    }
}

void vm_platform_reset(void) {
    vm_platform_forget_ops();
    g_lookup = nullptr;
}
