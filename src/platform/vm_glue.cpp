// Lookup glue: each platform operation is a thin wrapper that finds the real operation by
// name at first use and keeps its address.
//
// On ARM each wrapper is a trampoline of three instructions into one shared resolver, which
// jumps on to the operation with the caller's registers and stack as they came; elsewhere it
// is a C++ function. Both keep the same rules: looked up at first use, kept once found,
// looked up again at every call while missing, the failure value of vm_ops.def meanwhile.
#include "platform/vm_platform.h"

#include <string.h>

// The trampolines name each wrapper's symbol as a link-time constant: code that is not
// position-independent, as the phone's is.
#if defined(__arm__) && defined(__ARM_EABI__) && !defined(__PIC__)
#define VM_GLUE_TRAMPOLINES 1
#include <type_traits>
#else
#define VM_GLUE_TRAMPOLINES 0
#endif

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

// Every operation's name, one after another with its terminator: a lookup finds the name of
// an index by counting terminators, and the image keeps no table of pointers to them.
const char g_op_names[] =
#define VM_OP(ret, name, params, args, fail) #name "\0"
#define VM_OP_VOID(name, params, args) #name "\0"
#include "platform/vm_ops.def"
#undef VM_OP
#undef VM_OP_VOID
    ;

const char *op_name(OpIndex index) {
    const char *name = g_op_names;
    for (int i = 0; i < index; ++i) {
        name += strlen(name) + 1;
    }
    return name;
}

void *g_ops[OP_COUNT];

// The kept address of an operation, looked up while it is still missing.
void *resolve(OpIndex index) {
    if (g_ops[index] == nullptr && g_lookup != nullptr) {
        g_ops[index] = g_lookup(op_name(index));
    }
    return g_ops[index];
}

} // namespace

#if VM_GLUE_TRAMPOLINES

namespace {

// A trampoline hands the resolver its operation's index, with this bit set when the failure
// value is 0 or null rather than -1 (or (uint32_t)-1, the same register).
constexpr uint32_t OP_FAILS_ZERO = 0x80;
constexpr uint32_t OP_FAILS_OTHERWISE = ~0u; // neither: refused at build time
static_assert(static_cast<uint32_t>(OP_COUNT) < OP_FAILS_ZERO,
              "an index and its flag fit one immediate byte");

// Stand-ins for a missing operation, called with its arguments, which they ignore.
int32_t fail_minus_one(void) {
    return -1;
}
int32_t fail_zero(void) {
    return 0;
}

// The flag of a failure value; a value that is neither kind stops the build.
template <typename T> constexpr uint32_t failure_flag(T fail) {
    if constexpr (std::is_pointer<T>::value) {
        return fail == nullptr ? OP_FAILS_ZERO : OP_FAILS_OTHERWISE;
    } else {
        return fail == 0                                    ? OP_FAILS_ZERO
               : static_cast<uint32_t>(fail) == 0xFFFFFFFFu ? 0u
                                                            : OP_FAILS_OTHERWISE;
    }
}

} // namespace

// Called by every trampoline: where to jump with the caller's arguments.
extern "C" void *vm_glue_target(uint32_t op) {
    void *fn = resolve(static_cast<OpIndex>(op & ~static_cast<uint32_t>(OP_FAILS_ZERO)));
    if (fn != nullptr) {
        return fn;
    }
    return reinterpret_cast<void *>((op & OP_FAILS_ZERO) != 0 ? fail_zero : fail_minus_one);
}

#if defined(__thumb__)
#define VM_GLUE_CODE ".thumb\n\t.p2align 1\n\t"
#define VM_GLUE_FUNCTION ".thumb_func\n"
#else
#define VM_GLUE_CODE ".arm\n\t.p2align 2\n\t"
#define VM_GLUE_FUNCTION ""
#endif

// The code, each piece in a section of its own so that the linker keeps only what is called.
// A trampoline saves r0-r3 (the arguments), r4 (to keep the stack 8-byte aligned) and lr,
// and calls vm_glue_call with its operation. vm_glue_call asks vm_glue_target, then puts
// r0-r3, lr and the stack back as the caller left them and jumps: the operation reads its
// arguments where the caller put them and returns straight to it.
__attribute__((used)) void vm_glue_code(void) {
    asm volatile(
        ".pushsection .text.vm_glue_call,\"ax\",%%progbits\n\t" VM_GLUE_CODE VM_GLUE_FUNCTION
        "vm_glue_call:\n\t"
        "bl vm_glue_target\n\t"
        "mov r12, r0\n\t"
        "ldr r0, [sp, #20]\n\t"
        "mov lr, r0\n\t"
        "pop {r0, r1, r2, r3}\n\t"
        "add sp, sp, #8\n\t"
        "bx r12\n\t"
        ".popsection" ::);
#define VM_GLUE_TRAMPOLINE(name, flag)                                                             \
    asm volatile(".pushsection .text.vm_glue." #name ",\"ax\",%%progbits\n\t" VM_GLUE_CODE         \
                 ".global %c0\n\t"                                                                 \
                 ".type %c0, %%function\n" VM_GLUE_FUNCTION "%c0:\n\t"                             \
                 "push {r0, r1, r2, r3, r4, lr}\n\t"                                               \
                 "movs r0, %1\n\t"                                                                 \
                 "bl vm_glue_call\n\t"                                                             \
                 ".size %c0, . - %c0\n\t"                                                          \
                 ".popsection" ::"i"(&name),                                                       \
                 "i"(OP_##name | (flag)))
#define VM_OP(ret, name, params, args, fail)                                                       \
    static_assert(failure_flag(static_cast<ret>(fail)) != OP_FAILS_OTHERWISE,                      \
                  #name ": fails with -1 or 0");                                                   \
    VM_GLUE_TRAMPOLINE(name, failure_flag(static_cast<ret>(fail)));
#define VM_OP_VOID(name, params, args) VM_GLUE_TRAMPOLINE(name, 0u);
#include "platform/vm_ops.def"
#undef VM_OP
#undef VM_OP_VOID
#undef VM_GLUE_TRAMPOLINE
}

#else // a C++ function for each operation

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

#endif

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
