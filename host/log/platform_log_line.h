// A line of the host's own for the launcher's log, in the launcher's form
// ("Y-MM-DD hh:mm:ss<TAB>level<TAB>place:line<TAB>text\r\n"), so that what the host knows of
// an event (why a module did not load) stands in the log beside the launcher's own line on it.
#pragma once

#include <string>
#include <string_view>

#include "platform/vm_types.h"

namespace host {

// place is cut to the ten characters a launcher's line keeps of its file name.
std::string platform_log_line(const vm_time_t &time, int level, std::string_view place, int line,
                              std::string_view text);

} // namespace host
