// The store module's command text: exact, case-sensitive, split at the first colon, and
// never read past the bytes it is given.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "shell/module_command.h"

namespace module_command_test {

// Feeds texts to parse_module_command and checks the kind, the argument pointer and its length.
// The table test goes through parse, which derives the size from the terminator; the later tests
// call the parser directly so that size and terminator can disagree. A row with a null argument
// demands a null pointer, while an empty one demands a real pointer of length zero, which keeps a
// text without a colon apart from one that ends at it.
struct TextCase {
    const char *text;
    ModuleCommandKind kind;
    const char *argument; // null: no argument
};

// The answer points into text: text must outlive it.
ModuleCommand parse(const char *text) {
    // The added 1 counts the terminator, so these texts end at a NUL and not at the size. The
    // empty text therefore arrives as one byte, not as size 0, which has its own check below.
    return parse_module_command(text, static_cast<uint32_t>(std::strlen(text) + 1));
}

TEST(ModuleCommand, ReadsEachTextOfTheGrammar) {
    // An ignored text still reports what follows its first colon: "sm:started:x" yields
    // "started:x", which is compared whole and so matches no known word.
    const TextCase cases[] = {
        {"", MODULE_COMMAND_NONE, nullptr},
        {"exit", MODULE_COMMAND_EXIT, nullptr},
        {"run:E:\\apps\\game.vxp", MODULE_COMMAND_RUN, "E:\\apps\\game.vxp"},
        {"run:", MODULE_COMMAND_RUN, ""},
        {"run:a:b:c", MODULE_COMMAND_RUN, "a:b:c"},
        {"sm:started", MODULE_COMMAND_SM_STARTED, "started"},
        {"sm:exited", MODULE_COMMAND_SM_EXITED, "exited"},
        {"sm:restart", MODULE_COMMAND_SM_RESTART, "restart"},
        {"sm:reload", MODULE_COMMAND_SM_RELOAD, "reload"},
        {"exit:", MODULE_COMMAND_IGNORED, ""},
        {"exit:x", MODULE_COMMAND_IGNORED, "x"},
        {"Exit", MODULE_COMMAND_IGNORED, nullptr},
        {"exit ", MODULE_COMMAND_IGNORED, nullptr},
        {"exitx", MODULE_COMMAND_IGNORED, nullptr},
        {"run", MODULE_COMMAND_IGNORED, nullptr},
        {"RUN:x.vxp", MODULE_COMMAND_IGNORED, "x.vxp"},
        {"ru:x", MODULE_COMMAND_IGNORED, "x"},
        {"runs:x", MODULE_COMMAND_IGNORED, "x"},
        {"sm:", MODULE_COMMAND_IGNORED, ""},
        {"sm:Started", MODULE_COMMAND_IGNORED, "Started"},
        {"sm:started:x", MODULE_COMMAND_IGNORED, "started:x"},
        {"sm:start", MODULE_COMMAND_IGNORED, "start"},
        {"sm:started ", MODULE_COMMAND_IGNORED, "started "},
        {":", MODULE_COMMAND_IGNORED, ""},
        {":started", MODULE_COMMAND_IGNORED, "started"},
        {"s:started", MODULE_COMMAND_IGNORED, "started"},
    };
    for (const TextCase &c : cases) {
        ModuleCommand command = parse(c.text);
        EXPECT_EQ(command.kind, c.kind) << c.text;
        if (c.argument == nullptr) {
            EXPECT_EQ(command.argument, nullptr) << c.text;
        } else {
            // Must stop the test here, because the next line would build a string from a null
            // pointer.
            ASSERT_NE(command.argument, nullptr) << c.text;
            EXPECT_EQ(std::string(command.argument, command.argument_length), c.argument) << c.text;
        }
    }
}

TEST(ModuleCommand, TheArgumentLiesInsideTheText) {
    const char text[] = "run:C:\\x.jar";
    ModuleCommand command = parse(text);
    // Compares addresses, not characters: "run:" takes 4 bytes, so the argument starts at text + 4
    // and its 8 characters are not a copy.
    EXPECT_EQ(command.argument, text + 4);
    EXPECT_EQ(command.argument_length, 8u);
}

TEST(ModuleCommand, StopsAtTheSizeGivenWithoutATerminator) {
    char bytes[8];
    std::memcpy(bytes, "sm:reloadXYZ", sizeof bytes); // no NUL among the 8 bytes
    ModuleCommand command = parse_module_command(bytes, 8);
    EXPECT_EQ(command.kind, MODULE_COMMAND_IGNORED);
    EXPECT_EQ(command.argument_length, 5u); // "reloa": the text ends at the eighth byte
    EXPECT_EQ(parse_module_command(bytes, 4).kind, MODULE_COMMAND_IGNORED); // "sm:r"
    // Size 4 leaves just "exit", so the exact match holds although more characters follow in
    // memory.
    EXPECT_EQ(parse_module_command("exit-and-more", 4).kind, MODULE_COMMAND_EXIT);
    EXPECT_EQ(parse_module_command("exit", 0).kind, MODULE_COMMAND_NONE);
    // A null pointer counts as no text whatever the size says, so it has to be tested before the
    // first byte is read.
    EXPECT_EQ(parse_module_command(nullptr, 100).kind, MODULE_COMMAND_NONE);
}

TEST(ModuleCommand, ANulEndsTheTextEvenBeforeTheSize) {
    const char bytes[] = "sm:started\0garbage";
    // The size covers 19 bytes, but the NUL after the tenth ends the text; without that rule the
    // argument would run on into "garbage" and match nothing.
    EXPECT_EQ(parse_module_command(bytes, sizeof bytes).kind, MODULE_COMMAND_SM_STARTED);
}

} // namespace module_command_test
