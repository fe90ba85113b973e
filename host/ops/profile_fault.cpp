/*
 * Turns the profile's text into a fault plan, puts the fault layer over the table and arms it.
 * With no plan the table stays untouched.
 */
#include "ops/profile_fault.h"

#include "ops/runtime.h"
#include "seam/fault_layer.h"

namespace host {

void install_profile_fault(OpTable &table, const std::string &plan_text) {
    std::string error;
    auto plan = plan_text.empty() ? std::nullopt : parse_fault_plan(plan_text, &error);
    if (!plan) {
        return;
    }
    FaultLayer &layer = fault_layer();
    layer.install(table);
    layer.arm(plan);
    // The observer keeps its own copy of the plan, since it runs long after this function returns.
    layer.set_observer([plan](OpId op, uint64_t call, bool failed) {
        if (failed) {
            runtime().trace.emit(TraceEvent("fault")
                                     .add("op", op_name(op))
                                     .add("call", call)
                                     .add("kind", fault_kinds(op)[plan->kind]));
        }
    });
}

} // namespace host
