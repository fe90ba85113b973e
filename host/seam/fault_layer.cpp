/*
 * Puts a wrapper in front of each operation in the table, which counts the call, lets it through
 * or fails it, and reports it. The wrappers, names and default failures are all generated from
 * vm_ops.def, so they share OpId's order. A wrapper asks begin_call for a number and a kind, runs
 * the real operation, the kind's own answer or the default failure, then calls end_call. The saved
 * operations in g_real and the layer itself are shared by the whole process, so install has to
 * come before any wrapper runs.
 */
#include "seam/fault_layer.h"

#include <charconv>

namespace host {

namespace {

constexpr size_t index_of(OpId op) {
    return static_cast<size_t>(op);
}

// Expanded from the same list as OpId, so index_of(op) finds the operation's name, which is also
// its key in the table.
constexpr const char *kNames[kOpCount] = {
#define VM_OP(ret, name, params, args, fail) #name,
#define VM_OP_VOID(name, params, args) #name,
#include "platform/vm_ops.def"
#undef VM_OP
#undef VM_OP_VOID
};

// The operation each wrapper calls: what the table held when the layer was installed.
std::array<void *, kOpCount> g_real{};

// Fn must be the type the operation really has: the pointer was stored without its type, and
// calling it through another is undefined.
template <typename Fn> Fn real(OpId op) {
    return reinterpret_cast<Fn>(g_real[index_of(op)]);
}

// One way to fail: a function of the operation's own type that stands for the platform's
// answer, or null for the result the launcher's glue gives when the operation is missing.
struct Kind {
    // The text a plan gives as KIND.
    std::string_view name;
    // Null makes the wrapper use the fail expression from vm_ops.def.
    void *answer = nullptr;
};

// Fn is given as decltype(&::vm_...), so an answer of another type does not compile.
template <typename Fn> Kind kind(std::string_view name, Fn answer) {
    return {name, reinterpret_cast<void *>(answer)};
}
using FileWrite = decltype(&::vm_file_write);
using FileRead = decltype(&::vm_file_read);
using TcpConnect = decltype(&::vm_tcp_connect);
using TcpRead = decltype(&::vm_tcp_read);
using SmLoad = decltype(&::vm_sm_load);
using CreateTimer = decltype(&::vm_create_timer_ex);
using HasSimCard = decltype(&::vm_has_sim_card);

// A full card: the first half of the bytes are written and the count says so; a write of
// one byte writes none and fails.
int32_t short_file_write(int32_t handle, const void *data, uint32_t length, uint32_t *written) {
    // True for lengths 0 and 1. A write of 5 goes on with 2 bytes, and *written is left to the
    // real operation.
    if (length / 2 == 0) {
        if (written != nullptr) {
            *written = 0;
        }
        return -1;
    }
    // Goes to the saved operation and not through the table, so the half write is not counted as a
    // second call.
    return real<FileWrite>(OpId::vm_file_write)(handle, data, length / 2, written);
}

// Nothing reaches the file, and *written is set to 0 so that the caller does not read a stale
// count.
int32_t failed_file_write(int32_t, const void *, uint32_t, uint32_t *written) {
    if (written != nullptr) {
        *written = 0;
    }
    return -1;
}

// Differs from empty_file_read only in the result: -1 here, 0 there, with *read at 0 in both.
int32_t failed_file_read(int32_t, void *, uint32_t, uint32_t *read) {
    if (read != nullptr) {
        *read = 0;
    }
    return -1;
}

// The file seems to end here.
int32_t empty_file_read(int32_t, void *, uint32_t, uint32_t *read) {
    if (read != nullptr) {
        *read = 0;
    }
    return 0;
}

// The callback is dropped, so the refusal is known from the return value alone.
int32_t connect_without_resources(const char *, int32_t, int32_t, vm_tcp_cb) {
    return VM_TCP_ERR_NO_ENOUGH_RES;
}

int32_t connect_not_created(const char *, int32_t, int32_t, vm_tcp_cb) {
    return VM_TCP_ERR_CREATE_FAILED;
}

// Nothing to read now, although bytes are waiting.
int32_t tcp_read_nothing(int32_t, void *, int32_t) {
    return 0;
}

int32_t load_without_memory(const char *) {
    return VM_SM_LOAD_ERR_NO_MEMORY;
}

// The host's code for a module file it could not read.
int32_t load_unreadable(const char *) {
    return -3;
}

// The same 0 that the host's vm_create_timer_ex gives for a null callback; the callback is never
// registered.
int32_t no_timer(uint32_t, vm_timer_cb) {
    return 0;
}

int32_t no_sim_card() {
    return 0;
}

// Built in three passes whose order matters: the default for all, then the exceptions emptied,
// then the special lists, which replace the default whole. The position in a list is the number
// FaultPlan::kind holds, so the order within it matters too.
std::array<std::vector<Kind>, kOpCount> make_kinds() {
    std::array<std::vector<Kind>, kOpCount> kinds;
    // Every operation with a result fails with the result it yields when missing...
#define VM_OP(ret, name, params, args, fail) kinds[index_of(OpId::name)] = {{"fail"}};
// Expands to nothing, so an operation without a result keeps an empty list and parse_fault_plan
// refuses it.
#define VM_OP_VOID(name, params, args)
#include "platform/vm_ops.def"
#undef VM_OP
#undef VM_OP_VOID
    // ...but for what the phone answers from its own fixed state or computes.
    for (OpId pure : {OpId::vm_pmng_get_current_handle, OpId::vm_graphic_get_screen_width,
                      OpId::vm_graphic_get_screen_height, OpId::vm_graphic_get_string_width,
                      OpId::vm_graphic_get_character_height, OpId::vm_graphic_is_r2l_state,
                      OpId::vm_get_tick_count, OpId::vm_ascii_to_ucs2, OpId::vm_wstrncpy,
                      OpId::vm_lower_case, OpId::vm_ends_with, OpId::strtoi}) {
        // An empty list is what marks an operation as one that cannot be failed.
        kinds[index_of(pure)].clear();
    }
    // Operations that fail in a way of their own, the likeliest first.
    kinds[index_of(OpId::vm_file_write)] = {kind<FileWrite>("short", short_file_write),
                                            kind<FileWrite>("fail", failed_file_write)};
    kinds[index_of(OpId::vm_file_read)] = {kind<FileRead>("fail", failed_file_read),
                                           kind<FileRead>("empty", empty_file_read)};
    kinds[index_of(OpId::vm_tcp_connect)] = {
        kind<TcpConnect>("no-resources", connect_without_resources),
        kind<TcpConnect>("create-failed", connect_not_created)};
    // A read on a broken connection, and one that finds nothing.
    kinds[index_of(OpId::vm_tcp_read)] = {{"fail"}, kind<TcpRead>("nothing", tcp_read_nothing)};
    kinds[index_of(OpId::vm_sm_load)] = {kind<SmLoad>("no-memory", load_without_memory),
                                         kind<SmLoad>("error", load_unreadable)};
    kinds[index_of(OpId::vm_create_timer_ex)] = {kind<CreateTimer>("none", no_timer)};
    kinds[index_of(OpId::vm_has_sim_card)] = {kind<HasSimCard>("no-sim", no_sim_card)};
    return kinds;
}

// Built at the first call and constant afterwards, so the string views and indexes taken from it
// stay good.
const std::array<std::vector<Kind>, kOpCount> &all_kinds() {
    static const auto kinds = make_kinds();
    return kinds;
}

// There is no range check here: kind must be an index that begin_call has already compared with
// the list's size.
void *answer_of(OpId op, int kind) {
    return all_kinds()[index_of(op)][static_cast<size_t>(kind)].answer;
}

// The locals' names keep clear of every parameter name in vm_ops.def.
#define VM_OP(ret, name, params, args, fail)                                                       \
    ret wrapped_##name params {                                                                    \
        using Fn = ret(*) params;                                                                  \
        FaultLayer &wrapper_layer = fault_layer();                                                 \
        FaultLayer::Call wrapper_call = wrapper_layer.begin_call(OpId::name);                      \
        ret wrapper_result{};                                                                      \
        if (wrapper_call.kind < 0) {                                                               \
            wrapper_result = real<Fn>(OpId::name) args;                                            \
        } else if (void *wrapper_own = answer_of(OpId::name, wrapper_call.kind)) {                 \
            wrapper_result = reinterpret_cast<Fn>(wrapper_own) args;                               \
        } else {                                                                                   \
            wrapper_result = (fail);                                                               \
        }                                                                                          \
        wrapper_layer.end_call(OpId::name, wrapper_call);                                          \
        return wrapper_result;                                                                     \
    }
// No kind is looked at: the list of such an operation is empty, so begin_call can only answer -1
// and the real operation runs every time.
#define VM_OP_VOID(name, params, args)                                                             \
    void wrapped_##name params {                                                                   \
        using Fn = void(*) params;                                                                 \
        FaultLayer &wrapper_layer = fault_layer();                                                 \
        FaultLayer::Call wrapper_call = wrapper_layer.begin_call(OpId::name);                      \
        real<Fn>(OpId::name) args;                                                                 \
        wrapper_layer.end_call(OpId::name, wrapper_call);                                          \
    }
#include "platform/vm_ops.def"
#undef VM_OP
#undef VM_OP_VOID

// An operation the table lacks stays missing, so no wrapper is reachable with nothing saved behind
// it. Finding the wrapper itself means the table is already wrapped; saving it as the real
// operation would make the wrapper call itself without end.
template <typename Fn> void wrap(OpTable &table, OpId op, Fn wrapper) {
    void *found = table.find(kNames[index_of(op)]);
    if (found == nullptr || found == reinterpret_cast<void *>(wrapper)) {
        return;
    }
    // Saved before the table changes, so the wrapper has its target as soon as it can be looked
    // up.
    g_real[index_of(op)] = found;
    table.set(kNames[index_of(op)], wrapper);
}

// Acts only where the wrapper still stands, so an operation someone has set since install is kept.
template <typename Fn> void unwrap(OpTable &table, OpId op, Fn wrapper) {
    if (table.find(kNames[index_of(op)]) == reinterpret_cast<void *>(wrapper)) {
        table.set(kNames[index_of(op)], real<Fn>(op));
    }
}

} // namespace

std::string_view op_name(OpId op) {
    return kNames[index_of(op)];
}

// The match is exact, case included; a name not in the list gives nullopt.
std::optional<OpId> op_by_name(std::string_view name) {
    for (size_t i = 0; i < kOpCount; ++i) {
        if (name == kNames[i]) {
            return static_cast<OpId>(i);
        }
    }
    return std::nullopt;
}

// The names come in list order, so an index into this result serves as FaultPlan::kind.
std::vector<std::string_view> fault_kinds(OpId op) {
    std::vector<std::string_view> names;
    for (const Kind &k : all_kinds()[index_of(op)]) {
        names.push_back(k.name);
    }
    return names;
}

// Splits at the first two colons: vm_file_write:17:fail gives the name, 17 and fail, which is
// second in that operation's list, so the plan is call 17, kind 1. *error is written only on
// failure.
std::optional<FaultPlan> parse_fault_plan(std::string_view text, std::string *error) {
    auto fail = [&](const std::string &why) -> std::optional<FaultPlan> {
        *error = why;
        return std::nullopt;
    };
    const std::string form = "OPERATION:CALL or OPERATION:CALL:KIND (vm_file_write:17)";
    size_t colon = text.find(':');
    if (colon == std::string_view::npos) {
        return fail(std::string("a failing call is written ").append(form));
    }
    std::string_view name = text.substr(0, colon);
    std::string_view rest = text.substr(colon + 1);
    std::string_view kind_name;
    // Without a second colon kind_name stays empty and rest is the whole number.
    if (size_t second = rest.find(':'); second != std::string_view::npos) {
        kind_name = rest.substr(second + 1);
        rest = rest.substr(0, second);
    }
    auto op = op_by_name(name);
    if (!op) {
        return fail(std::string("'").append(name).append("' is no platform operation"));
    }
    std::vector<std::string_view> kinds = fault_kinds(*op);
    if (kinds.empty()) {
        return fail(std::string("the phone never fails ").append(name));
    }
    // Kind 0, the first in the list, stands unless a kind is named below.
    FaultPlan plan{*op, 0, 0};
    // The whole of rest has to be digits: 17x stops early, -1 and an empty text do not parse, a
    // number too large for 64 bits sets ec, and 0 is refused because calls count from 1.
    auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), plan.call);
    if (ec != std::errc() || end != rest.data() + rest.size() || plan.call == 0) {
        return fail(std::string("the call to fail is a number from 1 (").append(form).append(")"));
    }
    // A text that ends in a colon, such as vm_file_write:17:, also has an empty kind and takes the
    // default.
    if (!kind_name.empty()) {
        size_t i = 0;
        while (i < kinds.size() && kinds[i] != kind_name) {
            ++i;
        }
        // Reaching the end means no kind matched, so the message lists the ones that exist.
        if (i == kinds.size()) {
            std::string why(name);
            why += " fails as ";
            for (size_t k = 0; k < kinds.size(); ++k) {
                why.append(k == 0 ? "" : ", ").append(kinds[k]);
            }
            return fail(why.append(", not '").append(kind_name).append("'"));
        }
        plan.kind = i;
    }
    return plan;
}

std::string fault_plan_text(const FaultPlan &plan) {
    std::vector<std::string_view> kinds = fault_kinds(plan.op);
    std::string text(op_name(plan.op));
    text.append(":").append(std::to_string(plan.call));
    // An index outside the list leaves the kind out rather than reading past the end.
    if (plan.kind < kinds.size()) {
        text.append(":").append(kinds[plan.kind]);
    }
    return text;
}

// Run this before the launcher's glue looks up its addresses, or have it forget them, since an
// address taken earlier bypasses the wrapper.
void FaultLayer::install(OpTable &table) {
#define VM_OP(ret, name, params, args, fail) wrap(table, OpId::name, &wrapped_##name);
#define VM_OP_VOID(name, params, args) wrap(table, OpId::name, &wrapped_##name);
#include "platform/vm_ops.def"
#undef VM_OP
#undef VM_OP_VOID
}

void FaultLayer::uninstall(OpTable &table) {
#define VM_OP(ret, name, params, args, fail) unwrap(table, OpId::name, &wrapped_##name);
#define VM_OP_VOID(name, params, args) unwrap(table, OpId::name, &wrapped_##name);
#include "platform/vm_ops.def"
#undef VM_OP
#undef VM_OP_VOID
}

// The call number is compared with counts already running: after 20 writes, a plan for write 17
// does not fire until reset_counts starts them again.
void FaultLayer::arm(std::optional<FaultPlan> plan) {
    plan_ = plan;
}

void FaultLayer::reset_counts() {
    calls_.fill(0);
    fired_ = false;
}

// Counts first, so the first call is number 1. Numbers only rise between resets, so a plan fires
// at most once until the next reset or arm.
FaultLayer::Call FaultLayer::begin_call(OpId op) {
    uint64_t number = ++calls_[index_of(op)];
    // The last test keeps a hand-made plan with a kind out of range from reaching answer_of; such
    // a call simply goes through.
    if (!plan_ || plan_->op != op || plan_->call != number ||
        plan_->kind >= all_kinds()[index_of(op)].size()) {
        return {number, -1};
    }
    fired_ = true;
    return {number, static_cast<int>(plan_->kind)};
}

// Runs after the operation, so a call made from inside another has the later number for its own
// operation but is reported first.
void FaultLayer::end_call(OpId op, const Call &call) const {
    if (observer_) {
        observer_(op, call.number, call.kind >= 0);
    }
}

// Made at the first use and shared from then on, so counts, plan and observer carry over from one
// run to the next unless they are reset.
FaultLayer &fault_layer() {
    static FaultLayer layer;
    return layer;
}

} // namespace host
