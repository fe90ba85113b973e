// A crypto port on libsodium that fails one chosen call, as a phone's library may (no memory,
// a hardware engine that did not answer). Calls are counted across the five functions; the
// call chosen reports its own failure, every other one works.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace test::faulting_port {

// Counting starts again; with n above 0 the n-th call from now fails.
void fail_call(uint32_t n);
// Calls since the last fail_call, by name ("init", "hash_init", "hash_update", "hash_final",
// "verify").
const std::vector<std::string> &calls();

} // namespace test::faulting_port
