// The check of a store module's payload as a shared object the host can map, on a real payload
// and on copies of it with one field changed: each refusal names what is wrong, and a field
// that points outside the bytes is never followed.
#include <elf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "host/modules/module_host_fixture.h"
#include "modules/elf_payload.h"

namespace elf_payload_test {

namespace hm = host::modules;

std::string real_payload() {
    return test::built_file("fault-module.so");
}

template <typename T> T *at(std::string &bytes, uint64_t offset) {
    return reinterpret_cast<T *>(bytes.data() + offset);
}

Elf64_Ehdr *header(std::string &bytes) {
    return at<Elf64_Ehdr>(bytes, 0);
}

Elf64_Shdr *section(std::string &bytes, uint32_t type) {
    Elf64_Ehdr *ehdr = header(bytes);
    for (uint16_t i = 0; i < ehdr->e_shnum; ++i) {
        auto *sh = at<Elf64_Shdr>(bytes, ehdr->e_shoff + uint64_t{i} * sizeof(Elf64_Shdr));
        if (sh->sh_type == type) {
            return sh;
        }
    }
    return nullptr;
}

TEST(ElfPayload, ARealPayloadPassesAndShowsWhatItExports) {
    const std::string bytes = real_payload();
    std::string why;
    auto payload = hm::check_elf_payload(
        {reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size()}, &why);
    ASSERT_TRUE(payload) << why;
    EXPECT_TRUE(payload->has_section_headers);
    for (const char *entry :
         {"sm_entry_start", "sm_entry_exit", "sm_entry_command", "sm_entry_poll", "sm_host_bind"}) {
        EXPECT_NE(std::find(payload->exported_functions.begin(), payload->exported_functions.end(),
                            entry),
                  payload->exported_functions.end())
            << entry;
    }
    EXPECT_EQ(
        std::find(payload->exported_functions.begin(), payload->exported_functions.end(), "on_key"),
        payload->exported_functions.end())
        << "a static function is not exported";
}

TEST(ElfPayload, OneFieldChangedIsRefusedWithWhatIsWrong) {
    struct Case {
        const char *what;
        std::function<void(std::string &)> change;
        const char *says; // the start of the reason
    };
    const Case cases[] = {
        {"no magic", [](std::string &b) { b[1] = 'X'; }, "is not an ELF file"},
        {"cut inside the header", [](std::string &b) { b.resize(40); },
         "is an ELF file cut short inside its header"},
        {"32-bit", [](std::string &b) { b[EI_CLASS] = ELFCLASS32; }, "is a 32-bit ELF file"},
        {"the other byte order", [](std::string &b) { b[EI_DATA] = ELFDATA2MSB; },
         "is an ELF file of the other byte order"},
        {"relocatable", [](std::string &b) { header(b)->e_type = ET_REL; },
         "is a relocatable object (.o)"},
        {"executable", [](std::string &b) { header(b)->e_type = ET_EXEC; }, "is an executable"},
        {"core dump", [](std::string &b) { header(b)->e_type = ET_CORE; }, "is a core dump"},
        {"program headers outside", [](std::string &b) { header(b)->e_phoff = b.size(); },
         "has its program headers missing or outside its bytes"},
        {"section headers outside", [](std::string &b) { header(b)->e_shoff = b.size() - 8; },
         "is cut short: its section headers"},
        {"a section outside", [](std::string &b) { section(b, SHT_DYNSYM)->sh_offset = b.size(); },
         "is cut short: section"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes = real_payload();
        c.change(bytes);
        std::string why;
        EXPECT_FALSE(hm::check_elf_payload(
            {reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size()}, &why));
        EXPECT_EQ(why.rfind(c.says, 0), 0u) << why;
    }
}

// A symbol table whose names are said to lie in a section without bytes in the file, vast: the
// names are not read, and the payload is still judged on the rest.
TEST(ElfPayload, ANameTableOutsideTheBytesIsNotRead) {
    std::string bytes = real_payload();
    Elf64_Ehdr *ehdr = header(bytes);
    Elf64_Shdr *symbols = section(bytes, SHT_DYNSYM);
    ASSERT_NE(symbols, nullptr);
    auto *strings =
        at<Elf64_Shdr>(bytes, ehdr->e_shoff + uint64_t{symbols->sh_link} * sizeof(Elf64_Shdr));
    strings->sh_type = SHT_NOBITS;
    strings->sh_offset = 1u << 30;
    strings->sh_size = 1u << 30;
    std::string why;
    auto payload = hm::check_elf_payload(
        {reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size()}, &why);
    ASSERT_TRUE(payload) << why;
    EXPECT_TRUE(payload->exported_functions.empty());
}

} // namespace elf_payload_test
