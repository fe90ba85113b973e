#include "modules/elf_payload.h"

#include <elf.h>

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace host::modules {

namespace {

// The host's own ELF flavour: its word size, byte order and machine.
constexpr bool kHost64 = sizeof(void *) == 8;
using Ehdr = std::conditional_t<kHost64, Elf64_Ehdr, Elf32_Ehdr>;
using Phdr = std::conditional_t<kHost64, Elf64_Phdr, Elf32_Phdr>;
using Shdr = std::conditional_t<kHost64, Elf64_Shdr, Elf32_Shdr>;
using Sym = std::conditional_t<kHost64, Elf64_Sym, Elf32_Sym>;
using Dyn = std::conditional_t<kHost64, Elf64_Dyn, Elf32_Dyn>;
constexpr unsigned char kHostClass = kHost64 ? ELFCLASS64 : ELFCLASS32;
constexpr unsigned char kHostData =
    __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? ELFDATA2LSB : ELFDATA2MSB;

struct Machine {
    uint16_t number;
    const char *name;
};
constexpr Machine kMachines[] = {
    {EM_X86_64, "x86-64"},    {EM_386, "x86 (32-bit)"}, {EM_AARCH64, "AArch64"},
    {EM_ARM, "ARM (32-bit)"}, {EM_RISCV, "RISC-V"},     {EM_PPC64, "POWER (64-bit)"},
    {EM_S390, "s390x"},       {EM_MIPS, "MIPS"},
};

#if defined(__x86_64__)
constexpr uint16_t kHostMachine = EM_X86_64;
#elif defined(__i386__)
constexpr uint16_t kHostMachine = EM_386;
#elif defined(__aarch64__)
constexpr uint16_t kHostMachine = EM_AARCH64;
#elif defined(__arm__)
constexpr uint16_t kHostMachine = EM_ARM;
#elif defined(__riscv)
constexpr uint16_t kHostMachine = EM_RISCV;
#elif defined(__powerpc64__)
constexpr uint16_t kHostMachine = EM_PPC64;
#elif defined(__s390x__)
constexpr uint16_t kHostMachine = EM_S390;
#else
#error "the host's machine has no ELF number here"
#endif

std::string machine_name(uint16_t number) {
    for (const Machine &machine : kMachines) {
        if (machine.number == number) {
            return machine.name;
        }
    }
    return "machine " + std::to_string(number);
}

// Whether the len bytes at offset lie within size bytes, without overflow.
bool within(uint64_t offset, uint64_t len, uint64_t size) {
    return offset <= size && len <= size - offset;
}

template <typename T> T read_struct(std::span<const uint8_t> bytes, uint64_t offset) {
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

std::optional<ElfPayload> refuse(std::string *why, std::string text) {
    if (why != nullptr) {
        *why = std::move(text);
    }
    return std::nullopt;
}

std::string bytes_from_to(uint64_t offset, uint64_t len) {
    return "bytes " + std::to_string(offset) + " to " + std::to_string(offset + len);
}

// What the header says the file is, when it is not a shared object for this host; "" when it is.
std::string kind_fault(const Ehdr &ehdr) {
    if (ehdr.e_ident[EI_CLASS] != kHostClass) {
        return std::string("is a ") + (ehdr.e_ident[EI_CLASS] == ELFCLASS32 ? "32" : "64") +
               "-bit ELF file; the host runs " + (kHost64 ? "64" : "32") + "-bit code";
    }
    if (ehdr.e_ident[EI_DATA] != kHostData) {
        return "is an ELF file of the other byte order than the host's";
    }
    switch (ehdr.e_type) {
    case ET_DYN:
        break;
    case ET_REL:
        return "is a relocatable object (.o), not a shared object: link it with -shared";
    case ET_EXEC:
        return "is an executable, not a shared object: link it with -shared";
    case ET_CORE:
        return "is a core dump, not a shared object";
    default:
        return "is an ELF file of type " + std::to_string(ehdr.e_type) + ", not a shared object";
    }
    if (ehdr.e_machine != kHostMachine) {
        return "is a shared object for " + machine_name(ehdr.e_machine) + ", not for the host's " +
               machine_name(kHostMachine);
    }
    return "";
}

// The segments: each one mapped lies within the payload, and the dynamic section within one of
// them. The furthest byte any of them needs goes to *end.
std::string segment_fault(std::span<const uint8_t> bytes, const Ehdr &ehdr, uint64_t *end) {
    const uint64_t size = bytes.size();
    const uint64_t table = uint64_t{ehdr.e_phnum} * sizeof(Phdr);
    if (ehdr.e_phnum == 0 || ehdr.e_phentsize != sizeof(Phdr) ||
        !within(ehdr.e_phoff, table, size)) {
        return "has its program headers missing or outside its bytes";
    }
    *end = std::max(*end, uint64_t{ehdr.e_phoff} + table);
    std::vector<Phdr> loads;
    std::optional<Phdr> dynamic;
    for (uint16_t i = 0; i < ehdr.e_phnum; ++i) {
        Phdr ph = read_struct<Phdr>(bytes, ehdr.e_phoff + uint64_t{i} * sizeof(Phdr));
        if (ph.p_type == PT_DYNAMIC) {
            dynamic = ph;
        }
        if (ph.p_type != PT_LOAD) {
            continue;
        }
        if (!within(ph.p_offset, ph.p_filesz, size)) {
            return "is cut short: segment " + std::to_string(i) + " (" +
                   bytes_from_to(ph.p_offset, ph.p_filesz) + ") runs past its end at byte " +
                   std::to_string(size);
        }
        if (ph.p_filesz > ph.p_memsz) {
            return "is damaged: segment " + std::to_string(i) + " holds more bytes than it maps";
        }
        *end = std::max(*end, uint64_t{ph.p_offset} + ph.p_filesz);
        loads.push_back(ph);
    }
    if (loads.empty()) {
        return "has no segment to load";
    }
    if (!dynamic) {
        return "has no dynamic section, so it is not a shared object";
    }
    bool mapped = std::any_of(loads.begin(), loads.end(), [&](const Phdr &load) {
        return dynamic->p_offset >= load.p_offset &&
               within(dynamic->p_offset - load.p_offset, dynamic->p_filesz, load.p_filesz);
    });
    if (!mapped) {
        return "is damaged: its dynamic section lies outside every segment";
    }
    for (uint64_t at = 0; at + sizeof(Dyn) <= dynamic->p_filesz; at += sizeof(Dyn)) {
        Dyn entry = read_struct<Dyn>(bytes, dynamic->p_offset + at);
        if (entry.d_tag == DT_NULL) {
            break;
        }
        if (entry.d_tag == DT_FLAGS_1 && (entry.d_un.d_val & DF_1_PIE) != 0) {
            return "is a position-independent executable, not a shared object: link it with "
                   "-shared";
        }
    }
    return "";
}

// The functions the dynamic symbol table exports, when there is one.
std::vector<std::string> exported_functions(std::span<const uint8_t> bytes,
                                            const std::vector<Shdr> &sections) {
    std::vector<std::string> names;
    for (const Shdr &symbols : sections) {
        if (symbols.sh_type != SHT_DYNSYM || symbols.sh_entsize != sizeof(Sym) ||
            symbols.sh_link >= sections.size()) {
            continue;
        }
        const Shdr &strings = sections[symbols.sh_link];
        // Only a table whose bytes were found inside the payload is read.
        if (strings.sh_type == SHT_NOBITS || strings.sh_type == SHT_NULL ||
            !within(strings.sh_offset, strings.sh_size, bytes.size())) {
            continue;
        }
        for (uint64_t at = 0; at + sizeof(Sym) <= symbols.sh_size; at += sizeof(Sym)) {
            Sym sym = read_struct<Sym>(bytes, symbols.sh_offset + at);
            unsigned char type = ELF64_ST_TYPE(sym.st_info);
            unsigned char bind = ELF64_ST_BIND(sym.st_info);
            unsigned char visibility = ELF64_ST_VISIBILITY(sym.st_other);
            if (sym.st_shndx == SHN_UNDEF || (type != STT_FUNC && type != STT_GNU_IFUNC) ||
                (bind != STB_GLOBAL && bind != STB_WEAK) ||
                (visibility != STV_DEFAULT && visibility != STV_PROTECTED) ||
                sym.st_name >= strings.sh_size) {
                continue;
            }
            const char *name =
                reinterpret_cast<const char *>(bytes.data() + strings.sh_offset + sym.st_name);
            names.emplace_back(name, ::strnlen(name, strings.sh_size - sym.st_name));
        }
    }
    return names;
}

// The sections: the table and every section that has bytes in the file lie within the payload.
std::string section_fault(std::span<const uint8_t> bytes, const Ehdr &ehdr, uint64_t *end,
                          ElfPayload &payload) {
    if (ehdr.e_shoff == 0 && ehdr.e_shnum == 0) {
        return "";
    }
    const uint64_t size = bytes.size();
    const uint64_t table = uint64_t{ehdr.e_shnum} * sizeof(Shdr);
    if (ehdr.e_shentsize != sizeof(Shdr) || !within(ehdr.e_shoff, table, size)) {
        return "is cut short: its section headers (" + bytes_from_to(ehdr.e_shoff, table) +
               ") lie past its end at byte " + std::to_string(size);
    }
    *end = std::max(*end, uint64_t{ehdr.e_shoff} + table);
    std::vector<Shdr> sections;
    for (uint16_t i = 0; i < ehdr.e_shnum; ++i) {
        Shdr sh = read_struct<Shdr>(bytes, ehdr.e_shoff + uint64_t{i} * sizeof(Shdr));
        if (sh.sh_type != SHT_NOBITS && sh.sh_type != SHT_NULL) {
            if (!within(sh.sh_offset, sh.sh_size, size)) {
                return "is cut short: section " + std::to_string(i) + " (" +
                       bytes_from_to(sh.sh_offset, sh.sh_size) + ") runs past its end at byte " +
                       std::to_string(size);
            }
            *end = std::max(*end, uint64_t{sh.sh_offset} + sh.sh_size);
        }
        sections.push_back(sh);
    }
    payload.has_section_headers = true;
    payload.exported_functions = exported_functions(bytes, sections);
    return "";
}

} // namespace

std::string host_machine_name() {
    return machine_name(kHostMachine);
}

std::optional<ElfPayload> check_elf_payload(std::span<const uint8_t> bytes, std::string *why) {
    if (bytes.size() < EI_NIDENT || std::memcmp(bytes.data(), ELFMAG, SELFMAG) != 0) {
        return refuse(why, "is not an ELF file, so not a shared object");
    }
    if (bytes.size() < sizeof(Ehdr)) {
        return refuse(why, "is an ELF file cut short inside its header");
    }
    const Ehdr ehdr = read_struct<Ehdr>(bytes, 0);
    std::string fault = kind_fault(ehdr);
    ElfPayload payload;
    uint64_t end = sizeof(Ehdr); // the furthest byte the object's headers account for
    if (fault.empty()) {
        fault = segment_fault(bytes, ehdr, &end);
    }
    if (fault.empty()) {
        fault = section_fault(bytes, ehdr, &end, payload);
    }
    if (fault.empty() && end < bytes.size()) {
        fault = "runs " + std::to_string(bytes.size() - end) +
                " bytes past the shared object's own end at byte " + std::to_string(end) +
                " (bytes its module file does not hold for it, such as a signature block)";
    }
    if (!fault.empty()) {
        return refuse(why, fault);
    }
    return payload;
}

} // namespace host::modules
