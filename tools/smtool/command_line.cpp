/*
 * Turns argv into a filled CommandLine, or into an exit status when there is nothing left to run.
 * CLI11 options are bound straight to the CommandLine's fields, except for the texts in
 * RawOptions, which can only be converted or merged once the whole line is known. After a
 * successful parse, parse_command_line settles the chosen subcommand's remaining rules: its input
 * may come as an argument or with --in, and sign must be told its version exactly one way. Those
 * checks return the error as optional text, and one place turns it into a usage error.
 */
#include "command_line.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>

#include "base/terminal_text.h"
#include "module_check/module_version.h"
#include "unknown_arguments.h"

namespace smtool {

namespace {

// --release N: the same plain decimal the version= field holds.
const CLI::Validator VERSION_NUMBER(
    [](std::string &text) {
        // CLI11 takes an empty string as success and any other text as the error. The number is
        // dropped here; convert_sign_options parses the same text again to keep it.
        uint32_t value = 0;
        return module_version_number(text.data(), static_cast<uint32_t>(text.size()), &value)
                   ? std::string()
                   : "must be a decimal from 0 to " + std::to_string(MODULE_VERSION_MAX) +
                         " without leading zeros";
    },
    "");

// An option kept under its old name: hidden from the help, and noted when it is used.
struct OldSpelling {
    // Stays empty when the option is given without a value, so option below is needed to tell that
    // case from an option not given at all.
    std::string value;
    CLI::Option *option = nullptr;
};

// The options that arrive as text and are converted once the line is parsed.
struct RawOptions {
    std::string comment;
    std::string release;
    // The app owns the options, so these pointers are good only while it lives. Tested as a bool,
    // the option says whether it was on the line, which its text alone does not show.
    CLI::Option *comment_option = nullptr;
    CLI::Option *release_option = nullptr;
    OldSpelling sign_version; // sign --version N, now --release N
    // The input files given with -m/--in, in whichever subcommand was chosen.
    std::vector<std::string> inputs;
    // Empty for a plain "smtool help".
    std::string help_topic; // help COMMAND
};

// The subcommands, in the order --help lists them.
struct Subcommands {
    // All of these are owned by the app. Each converts to true once its subcommand was on the
    // parsed line, which is what chosen() tests.
    CLI::App *keygen = nullptr;
    CLI::App *sign = nullptr;
    CLI::App *pack = nullptr;
    CLI::App *verify = nullptr;
    CLI::App *inspect = nullptr;
    CLI::App *extract = nullptr;
    CLI::App *help = nullptr;
};

// Serves as an option group name, so CLI11 lists the old options under this heading, apart from
// the current ones.
const char OLD_SPELLINGS[] = "Old spellings (still taken, with a note)";

// The files a subcommand reads: its arguments, or given with -m/--in as minisign's -m.
template <typename Target>
void add_inputs(CLI::App *sub, const char *name, const char *what, Target &target,
                RawOptions &raw) {
    // A name without dashes makes this a positional argument. The type of target decides how many
    // it takes: a string holds one file, verify's vector several. Neither this nor --in is marked
    // required, since either one alone is enough; that is checked after the parse.
    sub->add_option(name, target, what)->type_name("FILE");
    sub->add_option("-m,--in", raw.inputs, std::string(what) + ", as an option")->type_name("FILE");
}

CLI::App *add_keygen(CLI::App &app, KeygenOptions &options) {
    CLI::App *keygen = app.add_subcommand(
        "keygen", "Create NAME.pub and NAME.key (minisign's formats; the secret key is "
                  "encrypted with a password unless --no-password)");
    keygen->add_option("NAME", options.name, "Path and name of the key files, without extension")
        ->required()
        ->type_name("NAME");
    // Kept so that --password-file can exclude it: a key written unencrypted has no password to
    // read. CLI11 refuses the pair during the parse.
    CLI::Option *no_password = keygen->add_flag("-W,--no-password", options.no_password,
                                                "Write the secret key unencrypted");
    keygen
        ->add_option("--password-file", options.password.password_file,
                     "Read the password from this file instead of the terminal")
        ->excludes(no_password)
        ->type_name("FILE");
    keygen->add_flag("-f,--force", options.force, "Replace existing key files");
    return keygen;
}

// Declares sign's options. The version can be given by --release, --version or --no-version, and
// the excludes() calls let the parser refuse two of them together. A version= field inside
// --comment is beyond CLI11's reach and is left to version_conflict.
CLI::App *add_sign(CLI::App &app, SignOptions &options, RawOptions &raw) {
    CLI::App *sign = app.add_subcommand("sign", "Sign a payload into a module file");
    add_inputs(sign, "PAYLOAD", "Payload file", options.payload_path, raw);
    sign->add_option("-s,--key", options.key_path, "Secret key file (smtool or minisign)")
        ->required()
        ->type_name("FILE");
    sign->add_option("--out", options.module_path, "Module file to write")
        ->required()
        ->type_name("FILE");
    // This pointer and the one for --version must be set before --no-version is added, because its
    // excludes() calls use them.
    raw.release_option =
        sign->add_option("--release", raw.release,
                         "The release's version, signed as the field version=N of the trusted "
                         "comment (or --no-version)")
            ->check(VERSION_NUMBER)
            ->type_name("N");
    // The value is optional so that a bare "sign --version" gets through the parse and
    // convert_sign_options can explain what to type instead. The number is therefore checked there
    // too, not by a validator here.
    raw.sign_version.option = sign->add_option("--version", raw.sign_version.value,
                                               "The release's version: now --release")
                                  ->expected(0, 1)
                                  ->type_name("N")
                                  ->group(OLD_SPELLINGS);
    sign->add_flag("--no-version", options.no_version,
                   "Sign a module without a version (it counts as 0: a phone that has recorded "
                   "a higher version refuses it)")
        ->excludes(raw.release_option)
        ->excludes(raw.sign_version.option);
    // Closes the last of the three pairs: --no-version already excludes both others, and
    // excludes() works in both directions.
    raw.release_option->excludes(raw.sign_version.option);
    raw.comment_option = sign->add_option("-t,--comment", raw.comment,
                                          "Trusted comment (default: time and file name)")
                             ->type_name("TEXT");
    sign->add_option("--password-file", options.password.password_file,
                     "Read the key's password from this file instead of the terminal")
        ->type_name("FILE");
    sign->add_flag("-f,--force", options.force, "Replace an existing module file");
    return sign;
}

CLI::App *add_pack(CLI::App &app, PackOptions &options, RawOptions &raw) {
    CLI::App *pack =
        app.add_subcommand("pack", "Pack a payload and its minisign signature into a module");
    add_inputs(pack, "PAYLOAD", "Payload file", options.payload_path, raw);
    pack->add_option("-x,--minisig", options.minisig_path,
                     "Signature made by minisign -S -m PAYLOAD -t \"version=N ...\"")
        ->required()
        ->type_name("FILE");
    pack->add_option("-p,--pub", options.public_key_path,
                     "Public key file (one key or several) the signature must verify with")
        ->required()
        ->type_name("FILE");
    pack->add_option("--out", options.module_path, "Module file to write")
        ->required()
        ->type_name("FILE");
    // There is no --release to go with it: the signature already covers the trusted comment, so
    // pack cannot add a version to it.
    pack->add_flag("--no-version", options.no_version,
                   "Pack a signature whose trusted comment has no version=N (the module counts "
                   "as 0)");
    pack->add_flag("-f,--force", options.force, "Replace an existing module file");
    return pack;
}

// Binds each subcommand to its part of command. Some targets are shared, such as command.json,
// command.module_path and raw.inputs; that works because the app accepts at most one subcommand on
// a line. CLI11 keeps references to the fields, so command and raw must stay in place until the
// parse is over.
Subcommands add_subcommands(CLI::App &app, CommandLine &command, RawOptions &raw) {
    Subcommands subs;
    subs.keygen = add_keygen(app, command.keygen);
    subs.sign = add_sign(app, command.sign, raw);
    subs.pack = add_pack(app, command.pack, raw);

    subs.verify =
        app.add_subcommand("verify", "Check modules' signatures (status 1 when any is refused)");
    subs.verify
        ->add_option("-p,--pub", command.public_key_path, "Public key file (one key or several)")
        ->required()
        ->type_name("FILE");
    add_inputs(subs.verify, "MODULE", "Module files; - reads one from standard input",
               command.module_paths, raw);
    subs.verify->add_flag("--json", command.json, "Print each result as one JSON object a line");

    subs.inspect = app.add_subcommand("inspect", "Show a module's signature block");
    add_inputs(subs.inspect, "MODULE", "Module file", command.module_path, raw);
    subs.inspect->add_flag("--json", command.json, "Print the block as one JSON object");

    subs.extract = app.add_subcommand(
        "extract", "Write a module's payload and .minisig into a directory (for minisign -V)");
    add_inputs(subs.extract, "MODULE", "Module file", command.module_path, raw);
    subs.extract->add_option("--out", command.out_dir, "Directory to write into")
        ->required()
        ->type_name("DIR");

    subs.help = app.add_subcommand("help", "Show the help of smtool or of one subcommand");
    // Neither required nor checked against the known names: print_help handles an empty topic
    // itself and suggests a near match for an unknown one.
    subs.help->add_option("COMMAND", raw.help_topic, "A subcommand")->type_name("COMMAND");
    return subs;
}

int usage_error(const std::string &text) {
    print_error(text);
    return EXIT_USAGE;
}

// Only informs: the run goes on and its exit status is unchanged.
void note(const std::string &text) {
    std::fprintf(stderr, "smtool: note: %s\n", host::terminal_text(text).c_str());
}

// Whether text holds a version= field: 1 a valid one, -1 a malformed one, 0 none.
int version_field_in(const std::string &text) {
    // The number is not needed, only whether a field is there and well formed.
    uint32_t ignored = 0;
    switch (module_version_parse(text.data(), static_cast<uint32_t>(text.size()), &ignored)) {
    case MODULE_VERSION_FOUND:
        return 1;
    case MODULE_VERSION_MALFORMED:
        return -1;
    default:
        return 0;
    }
}

// The release's version is always said, one way or the other, and once: a signature without
// one signs version 0, which every phone that has recorded a version refuses.
std::optional<std::string> version_conflict(const SignOptions &options) {
    // Without --comment there is no text to search, so this counts as no field, and --release or
    // --no-version has to settle the version.
    const int field = options.trusted_comment ? version_field_in(*options.trusted_comment) : 0;
    // Comes first because no other option makes up for a malformed field: a comment with
    // version=007 is refused for its leading zeros even beside --no-version.
    if (field < 0) {
        return "--comment: its version= field is malformed (one field, a decimal from 0 to " +
               std::to_string(MODULE_VERSION_MAX) + " without leading zeros; or use --release N)";
    }
    // Refused even when both give the same number, so there is only one place to read the version
    // from.
    if (field > 0 && options.version) {
        return std::string("--comment holds a version= field already: give the version either "
                           "there or with --release");
    }
    if (field > 0 && options.no_version) {
        return std::string("--comment holds a version= field, but --no-version says the module "
                           "has none");
    }
    if (field == 0 && !options.version && !options.no_version) {
        return std::string("sign needs --release N, the release's version (higher than every one "
                           "before), or --no-version for a module without one (see smtool sign "
                           "--help)");
    }
    // Exactly one source is left here: the comment's field, --release (or its old spelling) or
    // --no-version. The parser has already refused the last two together.
    return std::nullopt;
}

// A subcommand given no input file.
std::string input_missing(const char *sub, const char *name) {
    return std::string(name) + " is required, as the argument or with --in (see smtool " + sub +
           " --help)";
}

// The input: the argument or -m/--in, once; none is bad usage.
std::optional<std::string> take_input(const char *sub, const char *name, std::string &input,
                                      const std::vector<std::string> &given) {
    // Two ways to give it twice: "--in a --in b" makes given hold 2 entries, while "a --in b"
    // leaves 1 entry beside an input that is already set.
    if (given.size() > 1 || (!given.empty() && !input.empty())) {
        return std::string(sub) + " reads one " + name + ": it is given twice";
    }
    if (!given.empty()) {
        input = given[0];
    }
    // Tests the merged value, so a file name given as an empty string counts as missing too.
    if (input.empty()) {
        return input_missing(sub, name);
    }
    return std::nullopt;
}

// Moves sign's raw texts into options, then checks them. The order matters: version_conflict reads
// the trusted_comment and version set here, so it has to run last.
std::optional<std::string> convert_sign_options(const RawOptions &raw, SignOptions &options) {
    // Left unset when the option is absent, so that "no comment given" stays distinct from a
    // comment that was.
    if (*raw.comment_option) {
        options.trusted_comment = raw.comment;
    }
    std::string release = raw.release;
    if (*raw.sign_version.option) {
        if (raw.sign_version.value.empty()) {
            return std::string("--version is smtool's own (smtool --version); the release's "
                               "version is --release N");
        }
        // Applies by hand the check that --release gets during the parse. It runs on a copy
        // because a CLI11 validator may rewrite the text it is handed.
        std::string text = raw.sign_version.value;
        std::string error = VERSION_NUMBER(text);
        if (!error.empty()) {
            return "--release: " + error;
        }
        release = raw.sign_version.value;
        note("sign --version N is --release N now (--version N still works)");
    }
    if (*raw.release_option || *raw.sign_version.option) {
        uint32_t value = 0;
        // The result can be ignored: whichever text is in release has already passed
        // VERSION_NUMBER, in the parse or just above.
        module_version_number(release.data(), static_cast<uint32_t>(release.size()), &value);
        options.version = value;
    }
    // Looked at before the version rules, so a line that lacks both the payload and the version is
    // told about the payload first.
    if (auto payload = take_input("sign", "PAYLOAD", options.payload_path, raw.inputs)) {
        return payload;
    }
    return version_conflict(options);
}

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
    // The caller has already dealt with help and with a line that has no subcommand, so only
    // keygen is left.
    return Subcommand::KEYGEN;
}

// help [COMMAND]: the tool's help or the subcommand's, on standard output, as --help
// prints them.
int print_help(CLI::App &app, const std::string &topic) {
    app.clear(); // the help of the line as parsed would be help's own
    // clear() resets the parse state but not the strings bound to options, so topic still holds
    // the word that was typed.
    if (topic.empty()) {
        std::fputs(app.help().c_str(), stdout);
        return 0;
    }
    std::vector<std::string> names;
    // Without a filter CLI11 returns only the subcommands that were parsed; a filter that accepts
    // everything returns all that are declared.
    for (const CLI::App *sub : app.get_subcommands([](const CLI::App *) { return true; })) {
        if (sub->get_name() == topic) {
            // Passing the parent's name makes the usage line read "smtool sign" instead of "sign".
            std::fputs(sub->help(app.get_name()).c_str(), stdout);
            return 0;
        }
        names.push_back(sub->get_name());
    }
    std::string nearest = tools::nearest_name(topic, names);
    return usage_error(
        "help: no subcommand " + topic +
        (nearest.empty() ? " (smtool help lists them)" : "; did you mean " + nearest + "?"));
}

} // namespace

void print_error(const std::string &text) {
    std::fprintf(stderr, "smtool: %s\n", host::terminal_text(text).c_str());
}

std::optional<int> parse_command_line(int argc, char **argv, CommandLine &command) {
    CLI::App app{"Keys, signing, packing and inspection of store modules.", "smtool"};
    app.footer("Exit status: 0 done, 1 a bad file or a refused module, 2 bad usage.\n"
               "Usage and output formats: docs/smtool.md.");
    tools::add_version_flag(app);
    // Zero is allowed so that the missing subcommand can be reported below with the list of names.
    // The limit of one is what lets subcommands share fields.
    app.require_subcommand(0, 1);
    // Declared in this scope because the options write into it during the parse and it is read
    // again afterwards.
    RawOptions raw;
    Subcommands subs = add_subcommands(app, command, raw);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &error) {
        // CLI11 also raises a request for help as a ParseError, with exit code 0. app.exit()
        // prints the text and returns that 0.
        if (error.get_exit_code() == 0) {
            return app.exit(error);
        }
        // An unknown word is the likely cause of what else went wrong ("--keys" leaves
        // --key missing), so it is named first.
        std::optional<std::string> unknown = tools::unknown_argument(app, argc, argv);
        return usage_error(unknown ? *unknown : error.what() + tools::help_hint(app));
    }
    if (app.get_subcommands().empty()) {
        return usage_error("a subcommand is needed: keygen, sign, pack, verify, inspect, extract "
                           "or help (see smtool --help)");
    }
    // Must come before chosen(): Subcommand has no value for help, and the fallback there would
    // run keygen.
    if (*subs.help) {
        return print_help(app, raw.help_topic);
    }
    command.subcommand = chosen(subs);
    std::optional<std::string> conflict;
    switch (command.subcommand) {
    case Subcommand::SIGN:
        conflict = convert_sign_options(raw, command.sign);
        break;
    case Subcommand::PACK:
        conflict = take_input("pack", "PAYLOAD", command.pack.payload_path, raw.inputs);
        break;
    case Subcommand::VERIFY:
        // Arguments and --in files add up here instead of excluding each other: "verify a --in b"
        // checks a, then b.
        command.module_paths.insert(command.module_paths.end(), raw.inputs.begin(),
                                    raw.inputs.end());
        if (command.module_paths.empty()) {
            conflict = input_missing("verify", "MODULE");
        } else if (std::count(command.module_paths.begin(), command.module_paths.end(), "-") > 1) {
            // The first read would use the stream up. Counting after the merge also catches
            // "verify - --in -".
            conflict = "standard input (-) can be read only once";
        }
        break;
    case Subcommand::INSPECT:
        conflict = take_input("inspect", "MODULE", command.module_path, raw.inputs);
        break;
    case Subcommand::EXTRACT:
        conflict = take_input("extract", "MODULE", command.module_path, raw.inputs);
        break;
    // Keygen reads no input file, and the parser has already enforced its options.
    default:
        break;
    }
    if (conflict) {
        return usage_error(*conflict);
    }
    return std::nullopt;
}

} // namespace smtool
