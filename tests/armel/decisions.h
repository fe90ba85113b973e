// What every decision driver shares. A driver hands a parser its inputs and prints, one line
// each, what the parser decided; built for armel and for this machine from the same source,
// the two outputs must be the same line for line (./dev armel compares them). Every line
// starts with the input it is about, so a difference names its input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace decisions {

using Bytes = std::vector<uint8_t>;

struct Seed {
    std::string name; // the file's name without its folder
    Bytes bytes;
};

// The files named on the command line, each read whole. A file that cannot be read ends the
// program with status 2.
std::vector<Seed> read_seeds(int argc, char **argv);

// Prints one line of output (a newline is added).
void line(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Counts one input handed to the parser.
void count_input();

// Prints the closing "inputs N" line and returns the program's status.
int finish();

// A number at an edge of the integer widths: 2^k - 1, 2^k and 2^k + 1 for k from 15 to 64,
// more around 2^31 and 2^32, and a few decimal ones, as decimal text; value holds it when it
// fits 64 bits.
struct EdgeNumber {
    std::string text;
    bool fits_u64;
    uint64_t value;
};
const std::vector<EdgeNumber> &edge_numbers();

// The edge numbers that fit the type, as values; the signed list adds their negatives and
// INT32_MIN.
std::vector<uint32_t> edge_u32();
std::vector<int32_t> edge_i32();

// The decimal text plus delta (-9 to 9), for numbers of any length; never below "0".
std::string add_decimal(const std::string &text, int delta);

// Bytes as lower-case hex.
std::string hex(const uint8_t *data, size_t len);

// Text for a line: printable ASCII as it is, everything else (and '\\') as \xNN; at most
// max bytes, then "...(+N)".
std::string printable(const char *data, size_t len, size_t max = 80);

// Little-endian u32 at data.
uint32_t read_le32(const uint8_t *data);

} // namespace decisions
