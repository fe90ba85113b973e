// What the process may take of the machine (its descriptors, its address space), told in the
// words a person sets them with, for the one line a run ends with when a limit stops it.
#pragma once

#include <cstddef>
#include <string>

namespace host {

// "ulimit -n allows 8" (the soft limit on open files), or "" when there is none.
std::string descriptor_limit_text();
// "ulimit -v allows 51200 KiB" (the soft limit on address space), or "" when there is none.
std::string address_space_limit_text();

// Whether the process may still open at least count descriptors beside those it has open;
// false with one line in *error naming the limit and the fix.
bool descriptors_available(size_t count, std::string *error);

// The limit an error number points to, as "; ulimit -n allows 8" for too many open files and
// "; ulimit -v allows 51200 KiB" for too little memory, or "" for other errors or no limit.
std::string limit_hint(int error_number);

} // namespace host
