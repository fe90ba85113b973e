/*
 * Turns the last recorded module refusal into a summary part, a text line and an event with the
 * details as fields, or nullopt when none is recorded.
 */
#include "module_refusal_part.h"

#include "module_check/module_refusal.h"

namespace sim {

std::optional<host::SummaryPart> module_refusal_summary_part() {
    const ModuleRefusal *refusal = module_last_refusal();
    if (refusal == nullptr) {
        return std::nullopt;
    }
    char text[MODULE_REFUSAL_TEXT_SIZE];
    module_refusal_text(refusal, text, sizeof text);
    host::TraceEvent fields("module_refused");
    // The signature's reason is looked up only for a signature refusal; for another cause the
    // field stays empty and refusal->signature is not read.
    fields.add("path", refusal->path)
        .add("cause", module_refusal_cause_name(refusal->cause))
        .add("reason", refusal->cause == MODULE_REFUSAL_SIGNATURE
                           ? module_sig_reason(refusal->signature)
                           : "")
        .add("signed_by", refusal->signed_by)
        .add("sm_pub", refusal->trusted);
    return host::SummaryPart{text, std::move(fields)};
}

} // namespace sim
