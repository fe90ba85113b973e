// The summary's part about the last module file the launcher refused
// (module_check/module_refusal.h).
#pragma once

#include <optional>

#include "ops/run_summary.h"

namespace sim {

// The line "E:\mre\vesksm.vsm refused: REASON" and its fields, or nothing when the launcher
// refused no module file in this run.
std::optional<host::SummaryPart> module_refusal_summary_part();

} // namespace sim
