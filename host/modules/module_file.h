// The host module file: a small header of the host's own (magic, version, tag table, where
// the native payload lies), the tag values, then the payload, an ELF shared object. Bytes
// after the payload are not the host's (the launcher keeps its signature block there).
// Layout in docs/host-module-format.md.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace host::modules {

inline constexpr char kMagic[4] = {'H', 'S', 'M', 'D'};
inline constexpr uint16_t kVersion = 1;
inline constexpr uint32_t kFixedHeaderSize = 16; // magic, version, tag count, payload place
inline constexpr uint32_t kTagEntrySize = 12;    // tag, value offset, value length
inline constexpr uint16_t kMaxTags = 32;
inline constexpr uint32_t kMaxHeaderSize = 64 * 1024;         // everything before the payload
inline constexpr uint32_t kMaxPayloadSize = 64 * 1024 * 1024; // the shared object
inline constexpr uint32_t kPayloadAlignment = 16;             // where the packer puts it
inline constexpr uint32_t kStoreModuleTag = 5; // value 1: a store module for this platform

struct TagValue {
    uint32_t offset = 0; // from the start of the file
    uint32_t length = 0;
};

struct ModuleHeader {
    uint16_t version = 0;
    std::map<uint32_t, TagValue> tags;
    uint32_t payload_offset = 0;
    uint32_t payload_length = 0;
};

// Parses the header from the first bytes of a file of file_size bytes; prefix must hold at
// least min(file_size, kMaxHeaderSize) bytes. nullopt with *why for anything inconsistent:
// wrong magic or version, a table or value outside the header, a payload outside the file.
std::optional<ModuleHeader> parse_header(std::span<const uint8_t> prefix, uint64_t file_size,
                                         std::string *why);

// How many of a file's first bytes a load can take: its header and payload when head, the
// file's first min(file_size, kMaxHeaderSize) bytes, holds a header that holds together;
// none otherwise.
uint64_t loadable_prefix(std::span<const uint8_t> head, uint64_t file_size);

// A whole module file: header, tag values and payload (aligned), nothing after it.
std::vector<uint8_t> build_module_file(const std::map<uint32_t, std::vector<uint8_t>> &tags,
                                       std::span<const uint8_t> payload);

// A 32-bit little-endian integer as tag value bytes.
std::vector<uint8_t> tag_integer(uint32_t value);

} // namespace host::modules
