// smtool: keys, signing, packing, verification and inspection of store modules.
//
// Exit status: 0 done, 1 a bad file or a refused module, 2 bad usage. Every error is one
// line on standard error.
#include <CLI/CLI.hpp>
#include <sodium.h>

#include <cstdio>
#include <optional>
#include <string>

#include "core/terminal_text.h"
#include "minisign_keys.h"
#include "module_commands.h"
#include "storage/module_version.h"
#include "tool_error.h"

namespace {

const int EXIT_REFUSED = 1;
const int EXIT_USAGE = 2;

// One line, whatever bytes a path or a file put into the text.
void print_error(const std::string &text) {
    std::fprintf(stderr, "smtool: %s\n", host::terminal_text(text).c_str());
}

// --version N: the same plain decimal the version= field holds.
const CLI::Validator VERSION_NUMBER(
    [](std::string &text) {
        uint32_t value = 0;
        return module_version_number(text.data(), static_cast<uint32_t>(text.size()), &value)
                   ? std::string()
                   : "must be a decimal from 0 to " + std::to_string(MODULE_VERSION_MAX) +
                         " without leading zeros";
    },
    "N");

} // namespace

int main(int argc, char **argv) {
    CLI::App app{"Keys, signing, packing and inspection of store modules.", "smtool"};
    app.require_subcommand(1);

    std::string name;
    bool no_password = false;
    bool force = false;
    smtool::PasswordSource keygen_password;
    CLI::App *keygen = app.add_subcommand(
        "keygen", "Create NAME.pub and NAME.key (minisign's formats; the secret key is "
                  "encrypted with a password unless --no-password)");
    keygen->add_option("NAME", name, "Path and name of the key files, without extension")
        ->required();
    CLI::Option *no_password_flag =
        keygen->add_flag("--no-password", no_password, "Write the secret key unencrypted");
    keygen
        ->add_option("--password-file", keygen_password.password_file,
                     "Read the password from this file instead of the terminal")
        ->excludes(no_password_flag);
    keygen->add_flag("--force", force, "Replace existing key files");

    smtool::SignOptions sign_options;
    std::string comment;
    CLI::App *sign = app.add_subcommand("sign", "Sign a payload into a module file");
    sign->add_option("--key", sign_options.key_path, "Secret key file (smtool or minisign)")
        ->required();
    sign->add_option("--in", sign_options.payload_path, "Payload file")->required();
    sign->add_option("--out", sign_options.module_path, "Module file to write")->required();
    CLI::Option *comment_option =
        sign->add_option("--comment", comment, "Trusted comment (default: time and file name)");
    sign->add_option("--password-file", sign_options.password.password_file,
                     "Read the key's password from this file instead of the terminal");
    std::string version;
    CLI::Option *version_option =
        sign->add_option("--version", version,
                         "Module version, signed as the field version=N of the trusted comment")
            ->check(VERSION_NUMBER);

    std::string pack_in, pack_sig, pack_out;
    CLI::App *pack =
        app.add_subcommand("pack", "Pack a payload and its minisign signature into a module");
    pack->add_option("--in", pack_in, "Payload file")->required();
    pack->add_option("--minisig", pack_sig, "Signature made by minisign -S -m PAYLOAD")->required();
    pack->add_option("--out", pack_out, "Module file to write")->required();

    std::string verify_pub, verify_module;
    CLI::App *verify = app.add_subcommand("verify", "Check a module's signature");
    verify->add_option("--pub", verify_pub, "Public key file")->required();
    verify->add_option("MODULE", verify_module, "Module file")->required();

    std::string inspect_module;
    CLI::App *inspect = app.add_subcommand("inspect", "Show a module's signature block");
    inspect->add_option("MODULE", inspect_module, "Module file")->required();

    std::string extract_module, extract_dir;
    CLI::App *extract = app.add_subcommand(
        "extract", "Write a module's payload and .minisig into a directory (for minisign -V)");
    extract->add_option("MODULE", extract_module, "Module file")->required();
    extract->add_option("--out", extract_dir, "Directory to write into")->required();

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &error) {
        if (error.get_exit_code() == 0) {
            return app.exit(error);
        }
        print_error(std::string(error.what()) + " (see smtool --help)");
        return EXIT_USAGE;
    }

    if (sodium_init() < 0) {
        print_error("libsodium cannot start");
        return EXIT_REFUSED;
    }
    try {
        if (*keygen) {
            smtool::KeyId id =
                smtool::generate_key_pair(name, !no_password, keygen_password, force);
            std::string shown = host::terminal_text(name);
            std::printf("wrote %s.pub and %s.key, key id %s\n", shown.c_str(), shown.c_str(),
                        smtool::key_id_hex(id).c_str());
        } else if (*sign) {
            if (*comment_option) {
                sign_options.trusted_comment = comment;
            }
            if (*version_option) {
                uint32_t value = 0;
                module_version_number(version.data(), static_cast<uint32_t>(version.size()),
                                      &value);
                sign_options.version = value;
            }
            smtool::sign_module(sign_options);
        } else if (*pack) {
            smtool::pack_module(pack_in, pack_sig, pack_out);
        } else if (*verify) {
            smtool::verify_module(verify_pub, verify_module);
        } else if (*inspect) {
            smtool::inspect_module(inspect_module);
        } else if (*extract) {
            smtool::extract_module(extract_module, extract_dir);
        }
    } catch (const std::exception &error) {
        print_error(error.what());
        return EXIT_REFUSED;
    }
    return 0;
}
