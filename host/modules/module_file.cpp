/*
 * Converts between the bytes of a host module file and its header fields, reading and writing
 * little-endian numbers a byte at a time, so alignment and the machine's own byte order play no
 * part. parse_header gives out a header only after its offsets and lengths were checked against
 * each other and the file's size. loadable_prefix reduces that answer to a byte count, and
 * build_module_file lays a file out in the same order, leaving the limits on tags and sizes to its
 * caller.
 */
#include "modules/module_file.h"

#include <algorithm>
#include <cstring>

namespace host::modules {

namespace {

// The caller makes sure that at + 1 is inside bytes. The bytes 34 12 (hex) give 0x1234; the result
// is 32 bits wide so that read_u32 can shift it by 16.
uint32_t read_u16(std::span<const uint8_t> bytes, size_t at) {
    return static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8;
}

uint32_t read_u32(std::span<const uint8_t> bytes, size_t at) {
    return read_u16(bytes, at) | read_u16(bytes, at + 2) << 16;
}

void put_u16(std::vector<uint8_t> &out, size_t at, uint32_t value) {
    out[at] = static_cast<uint8_t>(value);
    out[at + 1] = static_cast<uint8_t>(value >> 8);
}

void put_u32(std::vector<uint8_t> &out, size_t at, uint32_t value) {
    put_u16(out, at, value & 0xFFFFu);
    put_u16(out, at + 2, value >> 16);
}

std::optional<ModuleHeader> refuse(std::string *why, const char *text) {
    // why may be null: loadable_prefix asks without wanting the reason.
    if (why != nullptr) {
        *why = text;
    }
    return std::nullopt;
}

} // namespace

std::optional<ModuleHeader> parse_header(std::span<const uint8_t> prefix, uint64_t file_size,
                                         std::string *why) {
    if (file_size < kFixedHeaderSize || prefix.size() < kFixedHeaderSize) {
        return refuse(why, "shorter than a module header");
    }
    if (std::memcmp(prefix.data(), kMagic, sizeof kMagic) != 0) {
        return refuse(why, "not a host module file (magic)");
    }
    ModuleHeader header;
    header.version = static_cast<uint16_t>(read_u16(prefix, 4));
    if (header.version != kVersion) {
        return refuse(why, "unknown module file version");
    }
    uint32_t tag_count = read_u16(prefix, 6);
    header.payload_offset = read_u32(prefix, 8);
    header.payload_length = read_u32(prefix, 12);
    // Cannot overflow even before the count is checked: 65535 tags give 16 + 65535 * 12 = 786436.
    uint32_t table_end = kFixedHeaderSize + tag_count * kTagEntrySize;
    if (tag_count > kMaxTags) {
        return refuse(why, "too many tags");
    }
    if (header.payload_offset < table_end || header.payload_offset > kMaxHeaderSize) {
        return refuse(why, "payload offset inside the tag table or past the header's limit");
    }
    if (header.payload_length == 0 || header.payload_length > kMaxPayloadSize ||
        uint64_t{header.payload_offset} + header.payload_length > file_size) {
        return refuse(why, "payload empty, too large or past the end of the file");
    }
    // From here on the tag table is known to lie within prefix, because table_end <=
    // payload_offset <= prefix.size(), so the loop reads without further checks.
    if (prefix.size() < header.payload_offset) {
        return refuse(why, "header cut short");
    }
    for (uint32_t i = 0; i < tag_count; ++i) {
        size_t at = kFixedHeaderSize + size_t{i} * kTagEntrySize;
        uint32_t tag = read_u32(prefix, at);
        TagValue value{read_u32(prefix, at + 4), read_u32(prefix, at + 8)};
        // The sum is taken in 64 bits: an offset of 0xFFFFFFF0 with length 0x20 would wrap to 0x10
        // in 32 bits and pass.
        if (value.offset < table_end ||
            uint64_t{value.offset} + value.length > header.payload_offset) {
            return refuse(why, "tag value outside the header");
        }
        if (!header.tags.emplace(tag, value).second) {
            return refuse(why, "tag listed twice");
        }
    }
    return header;
}

std::vector<uint8_t> build_module_file(const std::map<uint32_t, std::vector<uint8_t>> &tags,
                                       std::span<const uint8_t> payload) {
    uint32_t table_end = kFixedHeaderSize + static_cast<uint32_t>(tags.size()) * kTagEntrySize;
    uint32_t values_end = table_end;
    for (const auto &[tag, value] : tags) {
        values_end += static_cast<uint32_t>(value.size());
    }
    // Rounds up to the next multiple of 16: one tag with a 5-byte value ends at 16 + 12 + 5 = 33,
    // so the payload starts at 48. The gap keeps the zeros the vector is filled with.
    uint32_t payload_offset =
        (values_end + kPayloadAlignment - 1) / kPayloadAlignment * kPayloadAlignment;
    std::vector<uint8_t> out(payload_offset + payload.size(), 0);
    std::memcpy(out.data(), kMagic, sizeof kMagic);
    put_u16(out, 4, kVersion);
    put_u16(out, 6, static_cast<uint32_t>(tags.size()));
    put_u32(out, 8, payload_offset);
    put_u32(out, 12, static_cast<uint32_t>(payload.size()));
    size_t entry = kFixedHeaderSize;
    // Entries and values advance together through the map, so the table lists tags in ascending
    // order and the values follow in that order without gaps.
    uint32_t value_at = table_end;
    for (const auto &[tag, value] : tags) {
        put_u32(out, entry, tag);
        put_u32(out, entry + 4, value_at);
        put_u32(out, entry + 8, static_cast<uint32_t>(value.size()));
        std::copy(value.begin(), value.end(), out.begin() + value_at);
        entry += kTagEntrySize;
        value_at += static_cast<uint32_t>(value.size());
    }
    std::copy(payload.begin(), payload.end(), out.begin() + payload_offset);
    return out;
}

std::vector<uint8_t> tag_integer(uint32_t value) {
    std::vector<uint8_t> out(4);
    put_u32(out, 0, value);
    return out;
}

uint64_t loadable_prefix(std::span<const uint8_t> head, uint64_t file_size) {
    auto header = parse_header(head, file_size, nullptr);
    // 0 can only mean refusal, since an accepted header has a payload of at least one byte.
    return header ? uint64_t{header->payload_offset} + header->payload_length : 0;
}

} // namespace host::modules
