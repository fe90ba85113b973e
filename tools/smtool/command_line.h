// smtool's command line: its subcommands, their options, and the one line it prints for a
// command line it cannot take.
//
// The convention of every subcommand: the files it reads are its arguments or -m/--in (verify
// takes several, and - for standard input); an option has one name for one thing in every
// subcommand, minisign's short name beside it where minisign has the same option (-m the
// input, -s the secret key, -p the public key, -x the signature, -t the trusted comment, -W no
// password, -f force); an old spelling keeps working with a line on standard error that gives
// the new one; every conflict between options is bad usage (status 2), found before any file
// is opened or any key derived.
#pragma once

#include <optional>
#include <string>
#include <vector>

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
    std::string public_key_path;           // verify
    std::vector<std::string> module_paths; // verify (one or more, "-" standard input)
    std::string module_path;               // inspect, extract
    std::string out_dir;                   // extract
    bool json = false;                     // verify, inspect
};

const int EXIT_REFUSED = 1;
const int EXIT_USAGE = 2;

// Reads argv into command. nullopt when the command is to run; otherwise the status to end
// with, after help or the version was printed (0) or a usage error was (EXIT_USAGE).
std::optional<int> parse_command_line(int argc, char **argv, CommandLine &command);

// One line on standard error after "smtool: ", whatever bytes a path or a file put into it.
void print_error(const std::string &text);

} // namespace smtool
