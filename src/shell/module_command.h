// The store module's command text: the whole text "exit", or a verb, a ":" and an argument
// (everything after the first colon). Every comparison is exact and case-sensitive. A pure
// step: bytes in, what they ask for out; nothing is called and nothing is kept.
#pragma once

#include <stdint.h>

typedef uint8_t ModuleCommandKind;
enum : ModuleCommandKind {
    MODULE_COMMAND_NONE = 0,    // an empty text: the module has nothing to say
    MODULE_COMMAND_IGNORED = 1, // no colon, another verb, or another "sm" argument
    MODULE_COMMAND_EXIT = 2,    // "exit"
    MODULE_COMMAND_RUN = 3,     // "run:PATH"; the argument is the path, possibly empty
    MODULE_COMMAND_SM_STARTED = 4,
    MODULE_COMMAND_SM_EXITED = 5,
    MODULE_COMMAND_SM_RESTART = 6,
    MODULE_COMMAND_SM_RELOAD = 7,
};

struct ModuleCommand {
    ModuleCommandKind kind;
    const char *argument;     // inside the text, after the first colon; null without a colon
    uint32_t argument_length; // bytes of the argument up to the end of the text
};

// Reads text up to its first NUL or its first size bytes, whichever ends it first, so an
// unterminated buffer is never read past its end.
ModuleCommand parse_module_command(const char *text, uint32_t size);
