// A layer in front of the host's operations that counts every call by operation and can fail
// one chosen call (the k-th vm_file_write, say) the way the phone fails it: -1, null, a short
// count, a refused connect, a module that does not load, a timer that cannot be made. A test
// walks a normal run this way, failing each step in turn; launcher-sim takes the same plan
// from the profile (faults.fail_call).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "seam/op_table.h"

namespace host {

// Every platform operation, in the order of vm_ops.def.
enum class OpId : uint16_t {
#define VM_OP(ret, name, params, args, fail) name,
#define VM_OP_VOID(name, params, args) name,
#include "platform/vm_ops.def"
#undef VM_OP
#undef VM_OP_VOID
};
inline constexpr size_t kOpCount = 0
#define VM_OP(ret, name, params, args, fail) +1
#define VM_OP_VOID(name, params, args) +1
#include "platform/vm_ops.def"
#undef VM_OP
#undef VM_OP_VOID
    ;

std::string_view op_name(OpId op);
std::optional<OpId> op_by_name(std::string_view name);

// The ways the phone fails an operation, by name; the first is the one a plan means when it
// names none. Empty for an operation the phone cannot fail: one without a result, a pure
// text helper, the tick count, the screen's fixed measures.
std::vector<std::string_view> fault_kinds(OpId op);

// Fail call number `call` (from 1) of op, in the way `kind` (an index into fault_kinds).
struct FaultPlan {
    OpId op{};
    uint64_t call = 0;
    size_t kind = 0;
};

// "vm_file_write:17" or "vm_file_write:17:fail"; nullopt with one line in *error.
std::optional<FaultPlan> parse_fault_plan(std::string_view text, std::string *error);
// The text parse_fault_plan reads back, the kind always named.
std::string fault_plan_text(const FaultPlan &plan);

class FaultLayer {
  public:
    // Puts a counting wrapper in front of every operation the table holds; the operation it
    // finds there is what the wrapper calls. A table already wrapped is left as it is.
    void install(OpTable &table);
    // Puts the operations the wrappers call back into the table. The launcher's glue keeps
    // the addresses it looked up: vm_platform_forget_ops makes it look again.
    void uninstall(OpTable &table);

    // The call to fail from now on (none: every call goes through). Counts are kept.
    void arm(std::optional<FaultPlan> plan);
    // Every count back to 0, the plan kept; fired() false again.
    void reset_counts();
    uint64_t calls(OpId op) const { return calls_[static_cast<size_t>(op)]; }
    // Whether the planned call came and was failed.
    bool fired() const { return fired_; }

    // Called after every call through the layer with its operation, its number and whether
    // it was the failed one. Null for none.
    using Observer = std::function<void(OpId op, uint64_t call, bool failed)>;
    void set_observer(Observer observer) { observer_ = std::move(observer); }

    // For the wrappers: counts a call of op, which gets its number and the kind it fails in
    // (-1: it goes through); end_call reports it to the observer once it has returned.
    struct Call {
        uint64_t number;
        int kind;
    };
    Call begin_call(OpId op);
    void end_call(OpId op, const Call &call) const;

  private:
    std::array<uint64_t, kOpCount> calls_{};
    std::optional<FaultPlan> plan_;
    bool fired_ = false;
    Observer observer_;
};

// The process's one layer (the wrappers are plain functions and reach it from anywhere).
FaultLayer &fault_layer();

} // namespace host
