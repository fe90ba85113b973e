// A platform for fuzz targets: the host's own heap and text helpers (host/memory, host/ops, without
// the rest of the host), a log that checks every line's length, and the "cfg" resource answered
// from the fuzzer's bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fuzz {

// Starts the launcher's glue on this platform; the resources then come from data.
void start_platform(const uint8_t *data, size_t size);

// Blocks the launcher still holds; a target checks this against what it expects to keep.
long live_blocks();

} // namespace fuzz
