#include "run_limits.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "base/process_limits.h"
#include "exit_status.h"
#include "messages.h"

namespace sim {

namespace {

// The line is made while there is memory to make it: once there is none, it is only written.
char g_out_of_memory[160];
size_t g_out_of_memory_length = 0;

[[noreturn]] void out_of_memory() {
    (void)!::write(STDERR_FILENO, g_out_of_memory, g_out_of_memory_length);
    ::_exit(EXIT_HOST_FAILURE);
}

} // namespace

std::optional<int> check_descriptors() {
    std::string error;
    if (!host::descriptors_available(kDescriptorsNeeded, &error)) {
        return fail(EXIT_HOST_FAILURE, error);
    }
    return std::nullopt;
}

void end_when_memory_runs_out() {
    std::snprintf(g_out_of_memory, sizeof g_out_of_memory, "launcher-sim: out of memory%s\n",
                  host::limit_hint(ENOMEM).c_str());
    g_out_of_memory_length = std::strlen(g_out_of_memory);
    std::set_new_handler(out_of_memory);
}

} // namespace sim
