// The store module's command text on arbitrary bytes, unterminated: no read past them, and
// every answer agrees with the bytes it came from.
// Run: module-command-fuzz fuzz/corpus/module_command
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "shell/module_command.h"

namespace {

void check(bool holds) {
    if (!holds) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) {
        check(parse_module_command(nullptr, 0).kind == MODULE_COMMAND_NONE);
        return 0;
    }
    // A copy of exactly size bytes, so a read past them is caught by the address sanitizer.
    std::vector<char> bytes(data, data + size);
    const char *text = bytes.data();
    ModuleCommand command = parse_module_command(text, static_cast<uint32_t>(size));
    size_t length = strnlen(text, size);
    check((command.kind == MODULE_COMMAND_NONE) == (length == 0));
    if (command.argument != nullptr) {
        const char *colon = static_cast<const char *>(std::memchr(text, ':', length));
        check(colon != nullptr && command.argument == colon + 1);
        check(command.argument + command.argument_length == text + length);
    }
    switch (command.kind) {
    case MODULE_COMMAND_EXIT:
        check(length == 4 && std::memcmp(text, "exit", 4) == 0 && command.argument == nullptr);
        break;
    case MODULE_COMMAND_RUN:
        check(length >= 4 && std::memcmp(text, "run:", 4) == 0);
        break;
    case MODULE_COMMAND_SM_STARTED:
    case MODULE_COMMAND_SM_EXITED:
    case MODULE_COMMAND_SM_RESTART:
    case MODULE_COMMAND_SM_RELOAD:
        check(length >= 5 && std::memcmp(text, "sm:", 3) == 0 &&
              std::memchr(command.argument, ':', command.argument_length) == nullptr);
        break;
    default:
        break;
    }
    return 0;
}
