// hsmpack's inputs: a regular file of bounded size, checked before anything is read (a FIFO
// would hold the tool, a device such as /dev/zero would never end). Every error is one line
// that names the file and the reason. Outputs are the tools' one kind (tools/output-file).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace hsmpack {

// The first bytes of a file, up to head_max, and the file's size. A file larger than
// size_max, or one that is not a regular file, is refused before it is read.
struct Input {
    std::vector<uint8_t> head;
    uint64_t size = 0;
};
bool read_input(const std::string &path, uint64_t size_max, size_t head_max, Input &input,
                std::string &error);

} // namespace hsmpack
