// smtool: keys, signing, packing, verification and inspection of store modules.
//
// Exit status: 0 done, 1 a bad file or a refused module, 2 bad usage. Every error is one
// line on standard error. Usage and output formats: docs/smtool.md.
#include <sodium.h>

#include <cstdio>
#include <exception>

#include "base/terminal_text.h"
#include "command_line.h"
#include "minisign_keys.h"
#include "module_commands.h"

namespace {

void make_keys(const smtool::KeygenOptions &options) {
    // The no_password flag is turned round here, since generate_key_pair takes whether to encrypt.
    // It returns after both files are committed and throws otherwise, so the line printed below
    // never names files that were not written.
    smtool::KeyId id = smtool::generate_key_pair(options.name, !options.no_password,
                                                 options.password, options.force);
    std::string shown = host::terminal_text(options.name);
    std::printf("wrote %s.pub and %s.key, key id %s\n", shown.c_str(), shown.c_str(),
                smtool::key_id_hex(id).c_str());
}

void run(const smtool::CommandLine &command) {
    switch (command.subcommand) {
    case smtool::Subcommand::KEYGEN:
        make_keys(command.keygen);
        break;
    case smtool::Subcommand::SIGN:
        smtool::sign_module(command.sign);
        break;
    case smtool::Subcommand::PACK:
        smtool::pack_module(command.pack);
        break;
    case smtool::Subcommand::VERIFY:
        smtool::verify_modules(command.public_key_path, command.module_paths, command.json);
        break;
    case smtool::Subcommand::INSPECT:
        smtool::inspect_module(command.module_path, command.json);
        break;
    case smtool::Subcommand::EXTRACT:
        smtool::extract_module(command.module_path, command.out_dir);
        break;
    }
}

} // namespace

int main(int argc, char **argv) {
    smtool::CommandLine command;
    // A status here means the run ends without a command, so it is returned before libsodium is
    // started.
    if (std::optional<int> status = smtool::parse_command_line(argc, argv, command)) {
        return *status;
    }
    // sodium_init returns 1 when the library was started already, so the test is for a negative
    // result. It must come before any key generation, signing or hashing.
    if (sodium_init() < 0) {
        smtool::print_error("libsodium cannot start");
        return smtool::EXIT_REFUSED;
    }
    try {
        run(command);
    } catch (const std::exception &error) {
        // Output already printed goes out before the error line, which keeps the two in order when
        // both streams share one terminal or log.
        std::fflush(stdout);
        smtool::print_error(error.what());
        return smtool::EXIT_REFUSED;
    }
    return 0;
}
