// What the host's loader and hsmpack ask of a module's payload before the dynamic loader sees
// it: an ELF shared object for the machine the host runs on, every part of which its headers
// name (the segments that are mapped, the sections, the header tables) lies within the
// payload's bytes, and which ends exactly where the payload ends. A payload cut inside a
// segment would be mapped past its end (the loader faults on the first touch); one that claims
// bytes after the object's own end takes in bytes the module file does not hold for it, such
// as the signature block appended after the payload. A pure step: bytes in, a decision out.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace host::modules {

struct ElfPayload {
    // The functions the object exports (defined, global or weak, visible), from its dynamic
    // symbol table; has_section_headers false when there is none to read them from.
    std::vector<std::string> exported_functions;
    bool has_section_headers = false;
};

// The machine the host runs on, as a person reads it ("x86-64"), in the words a payload for
// another machine is refused with.
std::string host_machine_name();

// bytes as a payload: its facts, or nullopt with *why, what is wrong with it as the rest of a
// sentence whose subject is the payload ("is cut short: segment 2 (bytes 4096 to 9000) runs
// past its end at byte 6000").
std::optional<ElfPayload> check_elf_payload(std::span<const uint8_t> bytes, std::string *why);

} // namespace host::modules
