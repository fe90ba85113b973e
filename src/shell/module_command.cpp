/*
 * Turns a bounded text into a command kind and an argument: the whole text is tried as "exit"
 * first, then split at its first colon, and an "sm" argument is matched in a second step. The
 * argument points into the caller's text, so it is good only while that buffer is unchanged.
 */
#include "shell/module_command.h"

#include <string.h>

namespace {

// The text's length, never more than size.
uint32_t bounded_length(const char *text, uint32_t size) {
    uint32_t length = 0;
    while (length < size && text[length] != '\0') {
        ++length;
    }
    return length;
}

// Whether the length bytes at text are exactly word.
bool same(const char *text, uint32_t length, const char *word) {
    // Equal lengths come first: memcmp then stays inside both, and "start" does not pass for
    // "started".
    return strlen(word) == length && memcmp(text, word, length) == 0;
}

ModuleCommandKind sm_kind(const char *argument, uint32_t length) {
    if (same(argument, length, "started")) {
        return MODULE_COMMAND_SM_STARTED;
    }
    if (same(argument, length, "exited")) {
        return MODULE_COMMAND_SM_EXITED;
    }
    if (same(argument, length, "restart")) {
        return MODULE_COMMAND_SM_RESTART;
    }
    if (same(argument, length, "reload")) {
        return MODULE_COMMAND_SM_RELOAD;
    }
    return MODULE_COMMAND_IGNORED;
}

} // namespace

ModuleCommand parse_module_command(const char *text, uint32_t size) {
    ModuleCommand command = {MODULE_COMMAND_NONE, nullptr, 0};
    uint32_t length = text != nullptr ? bounded_length(text, size) : 0;
    if (length == 0) {
        return command;
    }
    command.kind = MODULE_COMMAND_IGNORED;
    if (same(text, length, "exit")) {
        command.kind = MODULE_COMMAND_EXIT;
        return command;
    }
    const char *colon = static_cast<const char *>(memchr(text, ':', length));
    if (colon == nullptr) {
        return command;
    }
    uint32_t verb_length = static_cast<uint32_t>(colon - text);
    command.argument = colon + 1;
    // "run:a:b" has length 7 and verb_length 3, which leaves the 3 bytes "a:b"; "run:" leaves 0.
    command.argument_length = length - verb_length - 1;
    if (same(text, verb_length, "run")) {
        command.kind = MODULE_COMMAND_RUN;
    } else if (same(text, verb_length, "sm")) {
        command.kind = sm_kind(command.argument, command.argument_length);
    }
    return command;
}
