// What launcher-sim says on standard error: one line each, with text from files and settings
// escaped so that a profile cannot break the line or send the terminal codes.
#pragma once

#include <string>

namespace sim {

// "launcher-sim: MESSAGE", a line that tells what the run takes; the run goes on.
void tell(const std::string &message);
// The same line, for a run that ends; returns status, for `return fail(EXIT_USAGE, ...)`.
int fail(int status, const std::string &message);
// "launcher-sim: warning: MESSAGE"; the run goes on.
void warn(const std::string &message);

} // namespace sim
