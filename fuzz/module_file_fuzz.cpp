// The host module file's header on arbitrary bytes: the parser must never read outside the
// prefix it was given, and a header it accepts must hold together as the layout says, so
// that the loader and vm_get_vm_tag can trust every offset in it. The payload's check as a
// shared object runs on the same bytes.
// Run: module-file-fuzz fuzz/corpus/module_file
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "modules/elf_payload.h"
#include "modules/module_file.h"

namespace hm = host::modules;

namespace {

void check_consistent(const hm::ModuleHeader &header, uint64_t file_size) {
    uint64_t table_end = hm::kFixedHeaderSize + uint64_t{hm::kTagEntrySize} * header.tags.size();
    if (header.version != hm::kVersion || header.tags.size() > hm::kMaxTags ||
        header.payload_offset < table_end || header.payload_offset > hm::kMaxHeaderSize ||
        header.payload_length == 0 || header.payload_length > hm::kMaxPayloadSize ||
        uint64_t{header.payload_offset} + header.payload_length > file_size) {
        std::abort();
    }
    for (const auto &[tag, value] : header.tags) {
        if (value.offset < table_end ||
            uint64_t{value.offset} + value.length > header.payload_offset) {
            std::abort();
        }
    }
}

// What the packer writes from an accepted file's tags and payload reads back the same.
void check_round_trip(std::span<const uint8_t> file, const hm::ModuleHeader &header) {
    std::map<uint32_t, std::vector<uint8_t>> tags;
    for (const auto &[tag, value] : header.tags) {
        auto start = file.begin() + value.offset;
        tags.emplace(tag, std::vector<uint8_t>(start, start + value.length));
    }
    std::span<const uint8_t> payload = file.subspan(header.payload_offset, header.payload_length);
    std::vector<uint8_t> packed = hm::build_module_file(tags, payload);
    std::string why;
    auto again = hm::parse_header(packed, packed.size(), &why);
    if (!again || again->tags.size() != tags.size() ||
        again->payload_length != header.payload_length ||
        !std::equal(payload.begin(), payload.end(), packed.begin() + again->payload_offset)) {
        std::abort();
    }
    for (const auto &[tag, value] : again->tags) {
        auto found = tags.find(tag);
        if (found == tags.end() || found->second.size() != value.length ||
            !std::equal(found->second.begin(), found->second.end(),
                        packed.begin() + value.offset)) {
            std::abort();
        }
    }
}

// The check of a payload as a shared object the loader can map decides on any bytes, and a
// refusal says why.
void check_payload(std::span<const uint8_t> payload) {
    std::string fault;
    if (!hm::check_elf_payload(payload, &fault) && fault.empty()) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::span<const uint8_t> file(data, size);
    std::span<const uint8_t> prefix = file.first(std::min<size_t>(size, hm::kMaxHeaderSize));
    std::string why;
    if (auto header = hm::parse_header(prefix, size, &why)) {
        check_consistent(*header, size);
        check_round_trip(file, *header);
        check_payload(file.subspan(header->payload_offset, header->payload_length));
    } else if (why.empty()) {
        std::abort(); // a refusal says why
    }
    check_payload(file);
    // The same bytes as the first bytes of a far larger file (a short read of a big module):
    // the payload may then lie past what is here, the header must not.
    why.clear();
    uint64_t large = uint64_t{hm::kMaxHeaderSize} + hm::kMaxPayloadSize;
    if (auto header = hm::parse_header(prefix, large, &why)) {
        check_consistent(*header, large);
        if (header->payload_offset > prefix.size()) {
            std::abort();
        }
    } else if (why.empty()) {
        std::abort();
    }
    return 0;
}
