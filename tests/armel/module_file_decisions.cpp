// The host module file header's decisions: every prefix of each seed of
// fuzz/corpus/module_file, as the whole file and as the head of a far larger one (a short
// read), then headers whose fields and file sizes sit at the edges of 32 and 64 bits.
#include <cstdint>
#include <string>
#include <vector>

#include "decisions.h"
#include "modules/module_file.h"

namespace hm = host::modules;

namespace module_file_decisions {

// file_size is passed apart from prefix, so the bytes at hand may be fewer or more than the file
// claims to have. The refusal text is printed too, which makes a different reason show up as a
// difference even when both builds refuse.
void parse(const std::string &label, std::span<const uint8_t> prefix, uint64_t file_size) {
    decisions::count_input();
    std::string why;
    auto header = hm::parse_header(prefix, file_size, &why);
    if (!header) {
        decisions::line("%s: refused \"%s\"", label.c_str(), why.c_str());
        return;
    }
    std::string tags;
    for (const auto &[tag, value] : header->tags) {
        // Tag 7 with offset 40 and length 4 prints as " 7@40+4".
        tags += " " + std::to_string(tag) + "@" + std::to_string(value.offset) + "+" +
                std::to_string(value.length);
    }
    decisions::line("%s: version=%u payload=%u+%u tags:%s", label.c_str(),
                    static_cast<unsigned>(header->version),
                    static_cast<unsigned>(header->payload_offset),
                    static_cast<unsigned>(header->payload_length), tags.c_str());
}

// Overwrites four bytes in place, low byte first: 0x01020304 is stored as 04 03 02 01. The vector
// is not grown, so at + 4 must lie within it.
void put_u32(std::vector<uint8_t> &bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
    }
}

} // namespace module_file_decisions
using namespace module_file_decisions;

int main(int argc, char **argv) {
    // Widening the first operand makes the addition run in 64 bits.
    const uint64_t large = uint64_t{hm::kMaxHeaderSize} + hm::kMaxPayloadSize;
    for (const decisions::Seed &seed : decisions::read_seeds(argc, argv)) {
        for (size_t n = 0; n <= seed.bytes.size(); ++n) {
            // A view into the seed, not a copy; n = 0 gives an empty one.
            std::span<const uint8_t> prefix(seed.bytes.data(), n);
            const std::string label = seed.name + " prefix " + std::to_string(n);
            parse(label, prefix, n);
            parse(label + " of a larger file", prefix, large);
        }
    }
    // A good file: one tag, then the payload.
    const uint8_t payload_bytes[] = {0x7f, 'E', 'L', 'F', 1, 2, 3, 4};
    // Stays unchanged as the base: each case below damages its own copy, so one line of output
    // reflects one altered field.
    const std::vector<uint8_t> good =
        hm::build_module_file({{hm::kStoreModuleTag, hm::tag_integer(1)}}, payload_bytes);
    // The first tag entry follows the fixed header; the table below places its tag, offset and
    // length at +0, +4 and +8.
    const size_t entry = hm::kFixedHeaderSize;
    for (uint32_t value : decisions::edge_u32()) {
        const std::string e = std::to_string(value);
        const struct {
            const char *field;
            size_t at;
        } fields[] = {{"payload offset", 8},
                      {"payload length", 12},
                      {"tag", entry},
                      {"tag offset", entry + 4},
                      {"tag length", entry + 8}};
        for (const auto &field : fields) {
            std::vector<uint8_t> bytes = good;
            put_u32(bytes, field.at, value);
            parse(std::string("edge ") + field.field + " " + e, bytes, bytes.size());
        }
        // The count takes two bytes, low byte first, so larger values are skipped rather than cut.
        // 32769 (0x8001) is stored as 01 80.
        if (value <= 0xFFFF) {
            std::vector<uint8_t> bytes = good;
            bytes[6] = static_cast<uint8_t>(value);
            bytes[7] = static_cast<uint8_t>(value >> 8);
            parse("edge tag count " + e, bytes, bytes.size());
        }
        // This case does not go through parse, so it counts its own input.
        decisions::count_input();
        decisions::line("edge tag integer %s: %s", e.c_str(),
                        decisions::hex(hm::tag_integer(value).data(), 4).c_str());
    }
    for (const decisions::EdgeNumber &number : decisions::edge_numbers()) {
        // Only the claimed size changes here. Values such as 0 and 1 claim a file shorter than the
        // bytes handed over, and the large ones a file far longer.
        if (number.fits_u64) {
            parse("edge file size " + number.text, good, number.value);
        }
    }
    return decisions::finish();
}
