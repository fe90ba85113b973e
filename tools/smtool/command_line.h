// smtool's command line: its subcommands, their options, and the one line it prints for a
// command line it cannot take.
#pragma once

#include <optional>
#include <string>

#include "module_commands.h"
#include "password.h"

namespace smtool {

enum class Subcommand { KEYGEN, SIGN, PACK, VERIFY, INSPECT, EXTRACT };

struct KeygenOptions {
    std::string name;
    bool no_password = false;
    bool force = false;
    PasswordSource password;
};

// What the command line asks for; only the chosen subcommand's part is filled.
struct CommandLine {
    Subcommand subcommand = Subcommand::KEYGEN;
    KeygenOptions keygen;
    SignOptions sign;
    PackOptions pack;
    std::string public_key_path; // verify
    std::string module_path;     // verify, inspect, extract
    std::string out_dir;         // extract
    bool json = false;           // verify, inspect
};

const int EXIT_REFUSED = 1;
const int EXIT_USAGE = 2;

// Reads argv into command. nullopt when the command is to run; otherwise the status to end
// with, after help or the version was printed (0) or a usage error was (EXIT_USAGE).
std::optional<int> parse_command_line(int argc, char **argv, CommandLine &command);

// One line on standard error after "smtool: ", whatever bytes a path or a file put into it.
void print_error(const std::string &text);

} // namespace smtool
