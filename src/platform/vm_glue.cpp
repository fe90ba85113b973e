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

enum OpIndex : int {
#define VM_OP(ret, name, params, args, fail) OP_##name,
#define VM_OP_VOID(name, params, args) OP_##name,
#include "platform/vm_ops.def"
#undef VM_OP
#undef VM_OP_VOID
    OP_COUNT
};

// Every operation's name, one after another with its terminator, as the lookup takes it.
// Only constant evaluation reads this: the image keeps the packed form below.
constexpr char FULL_NAMES[] =
#define VM_OP(ret, name, params, args, fail) #name "\0"
#define VM_OP_VOID(name, params, args) #name "\0"
#include "platform/vm_ops.def"
#undef VM_OP
#undef VM_OP_VOID
    ;

// The packed names: "vm_" left out (a name without it starts with NO_VM), and a second part
// that many names share written as its number, 1 and up, in PARTS.
constexpr char NO_VM = '\x7f';
constexpr const char *PARTS[] = {"graphic_", "file_", "get_", "tcp_", "sm_"};
constexpr size_t PART_COUNT = sizeof PARTS / sizeof PARTS[0];

constexpr size_t text_length(const char *text) {
    size_t n = 0;
    while (text[n] != '\0') {
        ++n;
    }
    return n;
}

constexpr bool starts_with(const char *text, const char *prefix) {
    for (size_t i = 0; prefix[i] != '\0'; ++i) {
        if (text[i] != prefix[i]) {
            return false;
        }
    }
    return true;
}

// Packs FULL_NAMES into out (when given); the packed size either way.
constexpr size_t pack_names(char *out) {
    size_t n = 0;
    for (const char *name = FULL_NAMES; name < FULL_NAMES + sizeof FULL_NAMES - 1;
         name += text_length(name) + 1) {
        const char *rest = name;
        char code = NO_VM;
        if (starts_with(rest, "vm_")) {
            rest += 3;
            code = '\0';
            for (size_t k = 0; k < PART_COUNT; ++k) {
                if (starts_with(rest, PARTS[k])) {
                    code = static_cast<char>(k + 1);
                    rest += text_length(PARTS[k]);
                    break;
                }
            }
        }
        if (code != '\0') {
            if (out != nullptr) {
                out[n] = code;
            }
            ++n;
        }
        for (; *rest != '\0'; ++rest, ++n) {
            if (out != nullptr) {
                out[n] = *rest;
            }
        }
        if (out != nullptr) {
            out[n] = '\0';
        }
        ++n;
    }
    return n;
}

struct PackedNames {
    char text[pack_names(nullptr)];
};

constexpr PackedNames packed_names() {
    PackedNames packed{};
    pack_names(packed.text);
    return packed;
}

constexpr PackedNames g_op_names = packed_names();

enum : size_t { OP_NAME_MAX = sizeof "vm_graphic_get_character_height" + 8 };

// The name of an index as the lookup takes it, unpacked into out.
const char *op_name(OpIndex index, char (&out)[OP_NAME_MAX]) {
    const char *packed = g_op_names.text;
    for (int i = 0; i < index; ++i) {
        packed += strlen(packed) + 1;
    }
    size_t n = 0;
    if (*packed == NO_VM) {
        ++packed;
    } else {
        memcpy(out, "vm_", 3);
        n = 3;
        if (*packed > 0 && static_cast<size_t>(*packed) <= PART_COUNT) {
            const char *part = PARTS[*packed - 1];
            size_t len = strlen(part);
            memcpy(out + n, part, len);
            n += len;
            ++packed;
        }
    }
    size_t len = strlen(packed);
    if (n + len >= OP_NAME_MAX) {
        len = OP_NAME_MAX - 1 - n; // cannot happen: the longest name fits, checked below
    }
    memcpy(out + n, packed, len);
    out[n + len] = '\0';
    return out;
}

// Every name unpacks into the buffer.
constexpr bool names_fit() {
    for (const char *name = FULL_NAMES; name < FULL_NAMES + sizeof FULL_NAMES - 1;
         name += text_length(name) + 1) {
        if (text_length(name) >= OP_NAME_MAX) {
            return false;
        }
    }
    return true;
}
static_assert(names_fit(), "every operation's name fits OP_NAME_MAX");

// What the glue keeps: each operation's address once found, and the platform's lookup
// function, recorded at start-up.
struct PlatformGlue {
    void *ops[OP_COUNT];
    vm_lookup_fn lookup;
};
constexpr PlatformGlue GLUE_AT_START = {};
PlatformGlue g_glue = GLUE_AT_START;

// Looks an operation up while it is still missing. Kept out of line: a wrapper that inlined
// it would save and restore the registers its name buffer needs on every call, found or not.
__attribute__((noinline, cold)) void *look_up(OpIndex index) {
    if (g_glue.lookup != nullptr) {
        char name[OP_NAME_MAX];
        g_glue.ops[index] = g_glue.lookup(op_name(index, name));
    }
    return g_glue.ops[index];
}

// The kept address of an operation, looked up while it is still missing.
inline void *resolve(OpIndex index) {
    void *fn = g_glue.ops[index];
    return fn != nullptr ? fn : look_up(index);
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

// Called by every trampoline: where to jump with the caller's arguments. Only the assembly
// below calls it, which a whole-program build cannot see: it is kept by name.
extern "C" __attribute__((used)) void *vm_glue_target(uint32_t op) {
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
    g_glue.lookup = lookup;
    vm_main();
}

void *vm_platform_lookup(const char *name) {
    return g_glue.lookup != nullptr && name != nullptr ? g_glue.lookup(name) : nullptr;
}

void vm_platform_forget_ops(void) {
    for (void *&op : g_glue.ops) {
        op = nullptr;
    }
}

void vm_platform_reset(void) {
    g_glue = GLUE_AT_START;
}
