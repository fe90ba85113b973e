/*
 * Writes one prefixed line to standard error per call, passing the message through
 * host::terminal_text first; fail prints through tell and hands the caller's status back.
 */
#include "messages.h"

#include <cstdio>

#include "base/terminal_text.h"

namespace sim {

void tell(const std::string &message) {
    std::fprintf(stderr, "launcher-sim: %s\n", host::terminal_text(message).c_str());
}

int fail(int status, const std::string &message) {
    tell(message);
    return status;
}

void warn(const std::string &message) {
    std::fprintf(stderr, "launcher-sim: warning: %s\n", host::terminal_text(message).c_str());
}

} // namespace sim
