#include "modules/module_lookup.h"

#include <array>
#include <cstring>
#include <string_view>
#include <utility>

#include "modules/module_loader.h"
#include "platform/vm_platform.h"

namespace host::modules {

namespace {

// The operations of the module in slot Slot through which it registers something.
// (Only a loaded module's code calls them, so its slot is never empty then; if it were, they
// would answer as a failed call.)
template <size_t Slot> struct SlotOps {
    static ModuleRegistrations *own() { return module_host().registrations(Slot); }
    static sm_op_fn lookup(const char *name) { return module_host().own_lookup(Slot, name); }
    static void reg_sysevt(vm_sysevt_cb cb) {
        if (ModuleRegistrations *r = own()) {
            r->set_sysevt_callback(cb);
        }
    }
    static void reg_key(vm_key_cb cb) {
        if (ModuleRegistrations *r = own()) {
            r->set_key_callback(cb);
        }
    }
    static void reg_pen(vm_pen_cb cb) {
        if (ModuleRegistrations *r = own()) {
            r->set_pen_callback(cb);
        }
    }
    static int32_t create_timer(uint32_t period_ms, vm_timer_cb cb) {
        ModuleRegistrations *r = own();
        return r != nullptr ? r->create_timer(period_ms, cb) : -1;
    }
    static int32_t delete_timer(int32_t id) {
        ModuleRegistrations *r = own();
        return r != nullptr ? r->delete_timer(id) : -1;
    }
    static int32_t tcp_connect(const char *host, int32_t port, int32_t apn, vm_tcp_cb cb) {
        ModuleRegistrations *r = own();
        return r != nullptr ? r->tcp_connect(host, port, apn, cb) : -1;
    }
    static void tcp_close(int32_t handle) {
        if (ModuleRegistrations *r = own()) {
            r->tcp_close(handle);
        }
    }
};

struct OwnOp {
    std::string_view name;
    sm_op_fn op;
};
constexpr size_t kOwnOps = 7;
using OwnRow = std::array<OwnOp, kOwnOps>;

// An operation of the module's own, its type checked against the platform's.
#define OWN_OP(name, fn)                                                                           \
    OwnOp {                                                                                        \
#name, reinterpret_cast < sm_op_fn>(static_cast <decltype(&::name)>(fn))                   \
    }

template <size_t Slot> OwnRow own_row() {
    using Ops = SlotOps<Slot>;
    return OwnRow{OWN_OP(vm_reg_sysevt_callback, &Ops::reg_sysevt),
                  OWN_OP(vm_reg_keyboard_callback, &Ops::reg_key),
                  OWN_OP(vm_reg_pen_callback, &Ops::reg_pen),
                  OWN_OP(vm_create_timer_ex, &Ops::create_timer),
                  OWN_OP(vm_delete_timer_ex, &Ops::delete_timer),
                  OWN_OP(vm_tcp_connect, &Ops::tcp_connect),
                  OWN_OP(vm_tcp_close, &Ops::tcp_close)};
}
#undef OWN_OP

template <size_t... Slots> std::array<OwnRow, kMaxLoaded> own_rows(std::index_sequence<Slots...>) {
    return {own_row<Slots>()...};
}

template <size_t... Slots>
std::array<ModuleLookup, kMaxLoaded> lookups(std::index_sequence<Slots...>) {
    return {&SlotOps<Slots>::lookup...};
}

const std::array<OwnRow, kMaxLoaded> &own_ops() {
    static const std::array<OwnRow, kMaxLoaded> rows =
        own_rows(std::make_index_sequence<kMaxLoaded>());
    return rows;
}

// Every listed operation as a function that answers its failure value, the parameters unused.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
#define VM_OP(ret, name, params, args, fail)                                                       \
    ret failing_##name params {                                                                    \
        return fail;                                                                               \
    }
#define VM_OP_VOID(name, params, args)                                                             \
    void failing_##name params {}
#include "platform/vm_ops.def"
#undef VM_OP
#undef VM_OP_VOID
#pragma GCC diagnostic pop

struct FailingOp {
    std::string_view name;
    sm_op_fn op;
};
#define VM_OP(ret, name, params, args, fail)                                                       \
    FailingOp{#name, reinterpret_cast<sm_op_fn>(&failing_##name)},
#define VM_OP_VOID(name, params, args)                                                             \
    FailingOp{#name, reinterpret_cast<sm_op_fn>(&failing_##name)},
const FailingOp kFailingOps[] = {
#include "platform/vm_ops.def"
};
#undef VM_OP
#undef VM_OP_VOID

} // namespace

ModuleLookup module_lookup(size_t slot) {
    static const std::array<ModuleLookup, kMaxLoaded> table =
        lookups(std::make_index_sequence<kMaxLoaded>());
    return slot < kMaxLoaded ? table[slot] : nullptr;
}

sm_op_fn own_operation(size_t slot, const char *name) {
    if (slot >= kMaxLoaded || name == nullptr) {
        return nullptr;
    }
    for (const OwnOp &own : own_ops()[slot]) {
        if (own.name == name) {
            return own.op;
        }
    }
    return nullptr;
}

sm_op_fn failing_operation(const char *name) {
    if (name == nullptr) {
        return nullptr;
    }
    for (const FailingOp &failing : kFailingOps) {
        if (failing.name == name) {
            return failing.op;
        }
    }
    return nullptr;
}

} // namespace host::modules
