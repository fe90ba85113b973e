/*
 * Turns argv into an Options through CLI11, or into a status to end with. parse_command_line binds
 * the options to the caller's struct, puts the lists from help_footer under the help text and then
 * parses. Help, version and errors come back from CLI11 as exceptions, which become output and a
 * status. Option values are kept as text; what they mean is not checked here.
 */
#include "command_line.h"

#include <cstdio>

#include <CLI/CLI.hpp>

#include "app/phone_input.h"
#include "device/profile.h"
#include "exit_status.h"
#include "messages.h"
#include "unknown_arguments.h"
#include "window/key_map.h"

namespace sim {

namespace {

// The list after the options: what --at takes, the exit statuses, the window's keys and the
// profile's keys with their defaults.
std::string help_footer() {
    std::string text =
        "Phone actions (--at MS:ACTION, MS the phone's milliseconds from the start):\n";
    for (const host::PhoneAction &action : host::phone_actions()) {
        std::string form = action.form;
        // Pads the form to 16 columns so that the descriptions line up: 10 characters get 6
        // spaces, 16 or more get one. The comparison comes first because size() is unsigned, and
        // 16 - 20 would wrap to a huge count.
        text += "  " + form + std::string(form.size() < 16 ? 16 - form.size() : 1, ' ') +
                action.does + "\n";
    }
    // The std::string makes this a concatenation; two C strings cannot be added. kExitStatusHelp
    // ends in its own newline, so the one after it leaves a blank line.
    text += std::string("\n") + kExitStatusHelp + "\n" + host::window::key_map_help() + "\n" +
            "Profile keys (--profile FILE, or --set KEY=VALUE), with their defaults:\n";
    for (const auto &[key, default_text] : host::profile_keys()) {
        text += "  " + key + " = " + default_text + "\n";
    }
    return text;
}

// CLI11 keeps references to opt's fields and fills them during the parse, so opt must outlive it.
// The vector fields gather the values of a repeated option, and an option left out leaves its
// field at the default.
void add_options(CLI::App &cli, Options &opt) {
    cli.add_option("--profile", opt.profile_file, "device profile (TOML)")->type_name("FILE");
    cli.add_option("--set", opt.settings, "a profile setting (repeatable)")->type_name("KEY=VALUE");
    cli.add_option("--drive", opt.drives, "a drive's folder: E the memory card, C the phone's own")
        ->type_name("LETTER=DIR");
    cli.add_option("--res", opt.res_dir, "folder whose files replace the built-in resources")
        ->type_name("DIR");
    cli.add_option("--log", opt.log_file,
                   "write the launcher's log here (default: none; with --verbose: stderr)")
        ->type_name("FILE");
    cli.add_flag("--verbose", opt.verbose,
                 "the launcher's log on standard error, line by line as it runs");
    cli.add_option("--trace", opt.trace_file, "write the host's events as JSON Lines here")
        ->type_name("FILE");
    cli.add_option("--screens", opt.screens_dir, "save every flushed frame as PNG here")
        ->type_name("DIR");
    cli.add_option("--summary-json", opt.summary_json_file,
                   "write the run's summary as one JSON object here")
        ->type_name("FILE");
    cli.add_option("--timeout", opt.timeout, "end with status 3 after this many seconds")
        ->type_name("SECONDS");
    cli.add_option("--at", opt.actions,
                   "a phone action at a time (repeatable; listed below), or @FILE: the actions "
                   "of FILE, one a line")
        ->type_name("MS:ACTION");
    cli.add_option("--record", opt.record_file,
                   "write the run's inputs (keys, pen, conditions) here as they happen, as an "
                   "--at @FILE script that replays the run")
        ->type_name("FILE");
    cli.add_flag("--window", opt.window, "show the phone's screen in a window and take its keys");
    cli.add_option("--scale", opt.scale,
                   "window pixels per phone pixel, 1 to 16 (default: the largest that fits, at "
                   "least 1 with the phone's body and 2 for the screen alone)")
        ->type_name("N");
    cli.add_option("--skin", opt.skin,
                   "the window's look: phone (the default: a phone's body with its keys around "
                   "the screen, and a status strip) or none (the screen alone)")
        ->type_name("phone|none");
    cli.add_option("--download", opt.download_url,
                   "run only the downloader: fetch URL into the temporary file with resume; "
                   "status 0 when complete, 4 when it failed")
        ->type_name("URL");
    cli.add_flag("--quiet", opt.quiet, "no summary of the run on standard error at its end");
    tools::add_version_flag(cli);
}

} // namespace

std::optional<int> parse_command_line(int argc, char **argv, Options &options) {
    CLI::App cli{"launcher-sim: the store launcher on a simulated phone"};
    // Without a fixed name CLI11 would take the one in argv[0], and the help would vary with how
    // the program was started.
    cli.name("launcher-sim");
    add_options(cli, options);
    cli.footer(help_footer());
    try {
        // CallForHelp and CallForVersion derive from ParseError, so they must be caught before it,
        // or --help would end as a usage error.
        cli.parse(argc, argv);
    } catch (const CLI::CallForHelp &) {
        std::fputs(cli.help().c_str(), stdout);
        return EXIT_OK;
    } catch (const CLI::CallForVersion &e) {
        std::printf("%s\n", e.what());
        return EXIT_OK;
    } catch (const CLI::ParseError &e) {
        // When an unknown argument is found, its text is the whole message; otherwise CLI11's own
        // message goes out with the help hint added.
        std::optional<std::string> unknown = tools::unknown_argument(cli, argc, argv);
        return fail(EXIT_USAGE, unknown ? *unknown : e.what() + tools::help_hint(cli));
    }
    return std::nullopt;
}

// No option is marked required, so a command line without --drive still parses; the caller has to
// notice the lack and show this text.
std::string no_drive_usage() {
    return "usage: launcher-sim --drive E=DIR [--drive C=DIR] [OPTION]...\n"
           "  the phone needs a drive: E is the memory card, C the phone's own (an empty folder\n"
           "  will do); ./dev demo shows a whole visit, launcher-sim --help lists everything\n";
}

} // namespace sim
