/*
 * Builds smtool's command line in CLI11, parses it and fills a CommandLine for the caller. CLI11
 * writes most values straight into that structure through references; the version and comment of
 * sign go through RawOptions first, because their absence has to stay visible. After a parse
 * without errors, chosen picks the subcommand, and for sign the raw texts are converted before
 * missing_version looks at them. Errors of usage are printed here, so the caller only has to pass
 * on the status.
 */
#include "command_line.h"

#include <CLI/CLI.hpp>

#include <cstdio>

#include "core/terminal_text.h"
#include "storage/module_version.h"
#include "unknown_arguments.h"

namespace smtool {

namespace {

// --version N: the same plain decimal the version= field holds.
const CLI::Validator VERSION_NUMBER(
    [](std::string &text) {
        // A CLI11 validator answers with an empty string to accept and with the error text to
        // refuse. The value itself is dropped; convert_raw_options reads it again once the parse
        // is over.
        uint32_t value = 0;
        return module_version_number(text.data(), static_cast<uint32_t>(text.size()), &value)
                   ? std::string()
                   : "must be a decimal from 0 to " + std::to_string(MODULE_VERSION_MAX) +
                         " without leading zeros";
    },
    "");

// The options that arrive as text and are converted once the line is parsed.
struct RawOptions {
    std::string comment;
    std::string version;
    // Owned by the App, so these pointers hold only while the one in parse_command_line lives.
    // They tell whether the option was given at all, which an empty string cannot: --comment "" is
    // still a comment.
    CLI::Option *comment_option = nullptr;
    CLI::Option *version_option = nullptr;
};

// The subcommands, in the order --help lists them.
struct Subcommands {
    CLI::App *keygen = nullptr;
    CLI::App *sign = nullptr;
    CLI::App *pack = nullptr;
    CLI::App *verify = nullptr;
    CLI::App *inspect = nullptr;
    CLI::App *extract = nullptr;
};

CLI::App *add_keygen(CLI::App &app, KeygenOptions &options) {
    CLI::App *keygen = app.add_subcommand(
        "keygen", "Create NAME.pub and NAME.key (minisign's formats; the secret key is "
                  "encrypted with a password unless --no-password)");
    keygen->add_option("NAME", options.name, "Path and name of the key files, without extension")
        ->required()
        ->type_name("NAME");
    // Kept in a variable because --password-file has to name it in excludes; giving both is an
    // error of the parse, not a matter of which comes last.
    CLI::Option *no_password =
        keygen->add_flag("--no-password", options.no_password, "Write the secret key unencrypted");
    keygen
        ->add_option("--password-file", options.password.password_file,
                     "Read the password from this file instead of the terminal")
        ->excludes(no_password)
        ->type_name("FILE");
    keygen->add_flag("--force", options.force, "Replace existing key files");
    return keygen;
}

CLI::App *add_sign(CLI::App &app, SignOptions &options, RawOptions &raw) {
    CLI::App *sign = app.add_subcommand("sign", "Sign a payload into a module file");
    sign->add_option("--key", options.key_path, "Secret key file (smtool or minisign)")
        ->required()
        ->type_name("FILE");
    sign->add_option("--in", options.payload_path, "Payload file")->required()->type_name("FILE");
    sign->add_option("--out", options.module_path, "Module file to write")
        ->required()
        ->type_name("FILE");
    // Made before --no-version, which excludes it and needs the pointer. It shares its name with
    // the tool's own flag but sits at another level: "smtool --version" prints the tool's version,
    // "smtool sign --version 7" sets the module's.
    raw.version_option =
        sign->add_option("--version", raw.version,
                         "The release's version, signed as the field version=N of the trusted "
                         "comment (or --no-version)")
            ->check(VERSION_NUMBER)
            ->type_name("N");
    sign->add_flag("--no-version", options.no_version,
                   "Sign a module without a version (it counts as 0: a phone that has recorded "
                   "a higher version refuses it)")
        ->excludes(raw.version_option);
    raw.comment_option =
        sign->add_option("--comment", raw.comment, "Trusted comment (default: time and file name)")
            ->type_name("TEXT");
    sign->add_option("--password-file", options.password.password_file,
                     "Read the key's password from this file instead of the terminal")
        ->type_name("FILE");
    sign->add_flag("--force", options.force, "Replace an existing module file");
    return sign;
}

CLI::App *add_pack(CLI::App &app, PackOptions &options) {
    CLI::App *pack =
        app.add_subcommand("pack", "Pack a payload and its minisign signature into a module");
    pack->add_option("--in", options.payload_path, "Payload file")->required()->type_name("FILE");
    pack->add_option("--minisig", options.minisig_path, "Signature made by minisign -S -m PAYLOAD")
        ->required()
        ->type_name("FILE");
    pack->add_option("--pub", options.public_key_path,
                     "Public key file the signature must verify with")
        ->required()
        ->type_name("FILE");
    pack->add_option("--out", options.module_path, "Module file to write")
        ->required()
        ->type_name("FILE");
    pack->add_flag("--force", options.force, "Replace an existing module file");
    return pack;
}

// CLI11 keeps references to the fields of command and raw, so both must stay where they are until
// the parse is done.
Subcommands add_subcommands(CLI::App &app, CommandLine &command, RawOptions &raw) {
    Subcommands subs;
    subs.keygen = add_keygen(app, command.keygen);
    subs.sign = add_sign(app, command.sign, raw);
    subs.pack = add_pack(app, command.pack);

    subs.verify = app.add_subcommand("verify", "Check a module's signature");
    subs.verify->add_option("--pub", command.public_key_path, "Public key file")
        ->required()
        ->type_name("FILE");
    // verify, inspect and extract all store into module_path, and verify and inspect share json.
    // This works because at most one subcommand is accepted per run.
    subs.verify->add_option("MODULE", command.module_path, "Module file")
        ->required()
        ->type_name("FILE");
    subs.verify->add_flag("--json", command.json, "Print the result as one JSON object");

    subs.inspect = app.add_subcommand("inspect", "Show a module's signature block");
    subs.inspect->add_option("MODULE", command.module_path, "Module file")
        ->required()
        ->type_name("FILE");
    subs.inspect->add_flag("--json", command.json, "Print the block as one JSON object");

    subs.extract = app.add_subcommand(
        "extract", "Write a module's payload and .minisig into a directory (for minisign -V)");
    subs.extract->add_option("MODULE", command.module_path, "Module file")
        ->required()
        ->type_name("FILE");
    subs.extract->add_option("--out", command.out_dir, "Directory to write into")
        ->required()
        ->type_name("DIR");
    return subs;
}

int usage_error(const std::string &text) {
    print_error(text);
    return EXIT_USAGE;
}

// A signature without a stated version signs version 0, which every phone that has
// recorded a version refuses; so the version is always said, one way or the other.
std::optional<std::string> missing_version(const SignOptions &options) {
    if (options.version || options.no_version) {
        return std::nullopt;
    }
    if (options.trusted_comment) {
        uint32_t ignored = 0;
        const std::string &comment = *options.trusted_comment;
        // Only a comment with no version field at all leads to the error below. One that states a
        // version, such as version=7, is enough without --version.
        if (module_version_parse(comment.data(), static_cast<uint32_t>(comment.size()), &ignored) !=
            MODULE_VERSION_NONE) {
            return std::nullopt; // the comment states it (a malformed one is refused later)
        }
    }
    return std::string("sign needs --version N, the release's version (higher than every one "
                       "before), or --no-version for a module without one (see smtool sign "
                       "--help)");
}

// At most one of these is set, so the order of the tests does not matter. KEYGEN is what remains,
// which is right only because the caller has already turned away a line without a subcommand; a
// new subcommand without its own test here would run as keygen.
Subcommand chosen(const Subcommands &subs) {
    if (*subs.sign) {
        return Subcommand::SIGN;
    }
    if (*subs.pack) {
        return Subcommand::PACK;
    }
    if (*subs.verify) {
        return Subcommand::VERIFY;
    }
    if (*subs.inspect) {
        return Subcommand::INSPECT;
    }
    if (*subs.extract) {
        return Subcommand::EXTRACT;
    }
    return Subcommand::KEYGEN;
}

void convert_raw_options(const RawOptions &raw, SignOptions &options) {
    // Tests whether the option appeared, not whether its text is empty. If it did not,
    // trusted_comment is left untouched, and missing_version sees no comment.
    if (*raw.comment_option) {
        options.trusted_comment = raw.comment;
    }
    if (*raw.version_option) {
        uint32_t value = 0;
        // The result needs no check, since VERSION_NUMBER has accepted the same text with the same
        // function during the parse.
        module_version_number(raw.version.data(), static_cast<uint32_t>(raw.version.size()),
                              &value);
        options.version = value;
    }
}

} // namespace

// The text may quote arguments and paths just as they were typed, so it passes through
// terminal_text before it reaches the terminal.
void print_error(const std::string &text) {
    std::fprintf(stderr, "smtool: %s\n", host::terminal_text(text).c_str());
}

// A returned number is the exit status the program should end with, 0 after --help or --version;
// nullopt means that command is filled and the work can start.
std::optional<int> parse_command_line(int argc, char **argv, CommandLine &command) {
    CLI::App app{"Keys, signing, packing and inspection of store modules.", "smtool"};
    app.footer("Exit status: 0 done, 1 a bad file or a refused module, 2 bad usage.\n"
               "Usage and output formats: docs/smtool.md.");
    tools::add_version_flag(app);
    // Zero is permitted so that a bare "smtool" gets the message below, which lists the
    // subcommands, instead of CLI11's.
    app.require_subcommand(0, 1);
    RawOptions raw;
    Subcommands subs = add_subcommands(app, command, raw);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &error) {
        // --help and --version end the parse by an exception too, but with exit code 0; app.exit
        // prints what they ask for.
        if (error.get_exit_code() == 0) {
            return app.exit(error);
        }
        // An unknown word is the likely cause of what else went wrong ("--keys" leaves
        // --key missing), so it is named first.
        std::optional<std::string> unknown = tools::unknown_argument(app, argc, argv);
        return usage_error(unknown ? *unknown : error.what() + tools::help_hint(app));
    }
    if (app.get_subcommands().empty()) {
        return usage_error("a subcommand is needed: keygen, sign, pack, verify, inspect or "
                           "extract (see smtool --help)");
    }
    command.subcommand = chosen(subs);
    if (command.subcommand == Subcommand::SIGN) {
        // Has to come before missing_version, which reads options.version and trusted_comment: in
        // the other order, every sign without --no-version would be refused.
        convert_raw_options(raw, command.sign);
        if (std::optional<std::string> missing = missing_version(command.sign)) {
            return usage_error(*missing);
        }
    }
    return std::nullopt;
}

} // namespace smtool
