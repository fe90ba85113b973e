// launcher-sim's use of the fault layer: the one call the profile names (faults.fail_call).
#pragma once

#include <string>

#include "seam/op_table.h"

namespace host {

// When plan_text names a call to fail ("vm_file_write:17"), the fault layer goes in front of
// the table with that plan, and the failed call is a "fault" event in the run's trace.
// Nothing for "" (the profile has checked the text).
void install_profile_fault(OpTable &table, const std::string &plan_text);

} // namespace host
