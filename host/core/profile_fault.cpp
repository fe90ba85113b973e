/*
 * Arms the fault layer with the failing call a profile names and traces each call that fails; an
 * empty or unreadable text leaves the table as it was.
 */
#include "core/profile_fault.h"

#include "core/fault_layer.h"
#include "core/runtime.h"

namespace host {

void install_profile_fault(OpTable &table, const std::string &spec_text) {
    std::string error;
    auto spec = spec_text.empty() ? std::nullopt : parse_fault_spec(spec_text, &error);
    if (!spec) {
        return;
    }
    FaultLayer &layer = fault_layer();
    layer.install(table);
    layer.arm(spec);
    // The observer outlives this call, so it holds its own copy of spec.
    layer.set_observer([spec](OpId op, uint64_t call, bool failed) {
        if (failed) {
            runtime().trace.emit(TraceEvent("fault")
                                     .add("op", op_name(op))
                                     .add("call", call)
                                     .add("kind", fault_kinds(op)[spec->kind]));
        }
    });
}

} // namespace host
