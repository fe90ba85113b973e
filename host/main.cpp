// launcher-sim: runs the launcher on the desktop host.
#include <charconv>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "core/op_table.h"
#include "core/runtime.h"
#include "core/terminal_text.h"
#include "download_mode.h"
#include "gfx/png_file.h"
#include "gfx/text_renderer.h"
#include "loop/live_loop.h"
#include "platform/vm_platform.h"
#include "resources/resource_overrides.h"
#include "window/key_map.h"
#include "window/window.h"

namespace {

enum ExitStatus { EXIT_OK = 0, EXIT_HOST_FAILURE = 1, EXIT_USAGE = 2, EXIT_TIMEOUT = 3 };
// A run stopped by SIGINT or SIGTERM ends as the shell reports a process ended by that signal.
constexpr int kSignalStatusBase = 128;

// One line on standard error: text from files and settings is escaped, so a profile cannot
// break the line or send the terminal codes.
int fail(int status, const std::string &message) {
    std::fprintf(stderr, "launcher-sim: %s\n", host::terminal_text(message).c_str());
    return status;
}

// Times, drives and actions stay as text here and are parsed in main once the whole command line
// was accepted, so their errors are worded by this program. An empty string means the option was
// not given.
struct Options {
    std::string profile_file;
    std::vector<std::string> settings;
    std::vector<std::string> drives;
    std::string res_dir;
    std::string log_file;
    std::string trace_file;
    std::string screens_dir;
    std::string timeout; // seconds
    std::vector<std::string> actions;
    bool window = false;
    int scale = 0; // 0: the largest that fits the display
    std::string download_url;
    bool quiet = false;
};

// --timeout: seconds above 0 and up to about eleven days, as whole milliseconds rounded up.
constexpr double kMaxTimeoutSeconds = 1e6;

bool parse_timeout(const std::string &text, uint64_t &ms, std::string &error) {
    double seconds = 0;
    const char *end = text.data() + text.size();
    auto [stop, ec] = std::from_chars(text.data(), end, seconds);
    // The number must fill the whole text, so "5s" is refused. from_chars also reads "inf" and
    // "nan", which isfinite keeps away from the cast to an integer below.
    if (ec != std::errc() || stop != end || !std::isfinite(seconds) || seconds <= 0 ||
        seconds > kMaxTimeoutSeconds) {
        error = "--timeout wants seconds above 0 and at most 1000000, got '" + text + "'";
        return false;
    }
    // Rounding up keeps a tiny limit alive: 0.0004 seconds becomes 1 ms, while 0 would mean no
    // timeout to main.
    ms = static_cast<uint64_t>(std::ceil(seconds * 1000.0));
    return true;
}

// "E=DIR" into the profile; the folder must exist, and each letter is given once.
bool apply_drive(const std::string &mapping, host::Profile &profile, std::string &seen,
                 std::string &error) {
    // Three characters at least, so "E=" with no folder is refused here and not looked up as an
    // empty path.
    if (mapping.size() < 3 || mapping[1] != '=') {
        error = "--drive wants LETTER=DIR, got '" + mapping + "'";
        return false;
    }
    // toupper is defined only for values of unsigned char and EOF, so a byte above 127 must not
    // arrive as a negative char. Lower-case letters are accepted this way: "e=dir" sets drive E.
    char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(mapping[0])));
    std::string dir = mapping.substr(2);
    if (letter != 'C' && letter != 'E') {
        error = "--drive: only C (the phone) and E (the memory card) exist, got '" + mapping + "'";
        return false;
    }
    // The caller keeps seen across all --drive options, which is how a repeat is noticed, also
    // when one is written "e" and the other "E".
    if (seen.find(letter) != std::string::npos) {
        error = "--drive " + std::string(1, letter) + " is given twice";
        return false;
    }
    seen.push_back(letter);
    std::error_code ec;
    if (!std::filesystem::is_directory(dir, ec)) {
        error = "--drive " + std::string(1, letter) + ": no such folder " + dir;
        return false;
    }
    (letter == 'C' ? profile.drive_c : profile.drive_e) = dir;
    return true;
}

// "MS:ACTION" split at the first colon.
bool split_action(const std::string &option, uint64_t &ms, std::string &action,
                  std::string &error) {
    // Later colons belong to the action: "1500:a:b" gives 1500 and "a:b".
    size_t colon = option.find(':');
    try {
        size_t used = 0;
        if (colon == std::string::npos || colon == 0) {
            throw std::invalid_argument(option);
        }
        // stoll stops at the first character it cannot use, so for "12x:a" used is 2 while colon
        // is 3, and the option is refused. A number too large for long long throws out_of_range,
        // which ends in the same message as the two throws here.
        long long value = std::stoll(option.substr(0, colon), &used);
        if (used != colon || value < 0) {
            throw std::invalid_argument(option);
        }
        ms = static_cast<uint64_t>(value);
    } catch (const std::exception &) {
        error = "--at wants MS:ACTION, got '" + option + "'";
        return false;
    }
    action = option.substr(colon + 1);
    return true;
}

} // namespace

int main(int argc, char **argv) {
    Options opt;
    CLI::App cli{"launcher-sim: the store launcher on a simulated phone"};
    cli.add_option("--profile", opt.profile_file, "device profile (TOML)");
    cli.add_option("--set", opt.settings, "profile setting KEY=VALUE (repeatable)");
    cli.add_option("--drive", opt.drives,
                   "drive folder LETTER=DIR: E the memory card, C the phone");
    cli.add_option("--res", opt.res_dir, "folder whose files replace the built-in resources");
    cli.add_option("--log", opt.log_file, "write the launcher's log here (default: stderr)");
    cli.add_option("--trace", opt.trace_file, "write host events as JSON Lines here");
    cli.add_option("--screens", opt.screens_dir, "save every flushed frame as PNG here");
    cli.add_option("--timeout", opt.timeout, "end with status 3 after this many seconds")
        ->type_name("SECONDS");
    cli.add_option("--at", opt.actions, "phone action MS:ACTION (repeatable)");
    cli.add_flag("--window", opt.window, "show the phone's screen in a window and take its keys");
    cli.add_option("--scale", opt.scale,
                   "window pixels per phone pixel (default: the largest that fits, at least 2)")
        ->check(CLI::Range(1, 16))
        ->needs("--window");
    cli.add_option("--download", opt.download_url,
                   "run only the downloader: fetch URL into the temporary file with resume; "
                   "status 0 when complete, 4 when it failed");
    cli.add_flag("--quiet", opt.quiet, "no summary of the run on standard error at its end");
    std::string keys = "Profile keys (--profile FILE, or --set KEY=VALUE), with their defaults:\n";
    for (const auto &[key, default_text] : host::profile_keys()) {
        keys += "  " + key + " = " + default_text + "\n";
    }
    cli.footer(host::window::key_map_help() + "\n" + keys);
    try {
        // CallForHelp derives from ParseError, so it has to be caught first; otherwise --help
        // would end as bad usage.
        cli.parse(argc, argv);
    } catch (const CLI::CallForHelp &) {
        std::fputs(cli.help().c_str(), stdout);
        return EXIT_OK;
    } catch (const CLI::ParseError &e) {
        return fail(EXIT_USAGE, e.what());
    }

    // Everything is checked before anything is written. A --set is part of the profile: a
    // key or value it refuses is a bad profile (1) wherever it was written; only a --set that
    // is not KEY=VALUE at all is bad usage (2).
    std::string error;
    uint64_t timeout_ms = 0;
    if (!opt.timeout.empty() && !parse_timeout(opt.timeout, timeout_ms, error)) {
        return fail(EXIT_USAGE, error);
    }
    // The file comes first, then each --set in the order given, then --drive, so a folder named by
    // --drive replaces the one the profile had.
    host::Profile profile;
    if (!opt.profile_file.empty() && !host::load_profile_file(opt.profile_file, profile, &error)) {
        return fail(EXIT_HOST_FAILURE, error);
    }
    for (const std::string &setting : opt.settings) {
        if (!host::apply_profile_setting(setting, profile, &error)) {
            return fail(host::is_setting_form(setting) ? EXIT_HOST_FAILURE : EXIT_USAGE, error);
        }
    }
    std::string drives_seen;
    for (const std::string &drive : opt.drives) {
        if (!apply_drive(drive, profile, drives_seen, error)) {
            return fail(EXIT_USAGE, error);
        }
    }
    // The opened renderer is dropped at once: this only finds out early whether the profile's font
    // can be used.
    if (!host::gfx::TextRenderer::open(host::gfx::font_file(profile.screen_font), &error)) {
        return fail(EXIT_HOST_FAILURE, "screen.font: " + error);
    }
    std::error_code ec;
    if (!opt.res_dir.empty() && !std::filesystem::is_directory(opt.res_dir, ec)) {
        return fail(EXIT_USAGE, "--res: no such folder " + opt.res_dir);
    }
    if (!opt.res_dir.empty() && !host::res::check_overrides(opt.res_dir, &error)) {
        return fail(EXIT_USAGE, "--res: " + error);
    }
    // Only the form MS:ACTION is checked at this point. Whether the action itself is known is for
    // schedule_action, which needs the Runtime built below.
    std::vector<std::pair<uint64_t, std::string>> actions;
    for (const std::string &option : opt.actions) {
        uint64_t ms = 0;
        std::string action;
        if (!split_action(option, ms, action, error)) {
            return fail(EXIT_USAGE, error);
        }
        actions.emplace_back(ms, action);
    }

    // profile is moved from here on; later code reads rt.profile.
    host::Runtime rt(std::move(profile));
    for (const auto &[ms, action] : actions) {
        if (!rt.app.schedule_action(ms, action, &error)) {
            return fail(EXIT_USAGE, "--at: " + error);
        }
    }
    // Declared after rt and therefore destroyed before it, since the window is opened on rt.
    std::unique_ptr<host::window::Window> window;
    if (opt.window && !(window = host::window::Window::open(rt, opt.scale, &error))) {
        return fail(EXIT_HOST_FAILURE, error);
    }
    if (!opt.res_dir.empty()) {
        rt.res_dir = opt.res_dir;
    }
    if (!opt.screens_dir.empty()) {
        // A folder that is already there is no error, so a run may write into the folder of an
        // earlier one.
        std::filesystem::create_directories(opt.screens_dir, ec);
        if (ec) {
            return fail(EXIT_HOST_FAILURE, "--screens: cannot make " + opt.screens_dir);
        }
        rt.screens_dir = opt.screens_dir;
    }
    if ((!opt.log_file.empty() && !rt.log.open_file(opt.log_file, "log", &error)) ||
        (!opt.trace_file.empty() && !rt.trace.open_file(opt.trace_file, &error))) {
        return fail(EXIT_HOST_FAILURE, error);
    }
    // Runs when the application ends. The event is emitted only after the picture was written, so
    // a trace that names final.png comes with the file.
    rt.app.add_on_end([&rt] {
        if (rt.screens_dir) {
            std::string png_error;
            if (host::gfx::write_png(*rt.screens_dir / "final.png", rt.screen.canvas(),
                                     &png_error)) {
                rt.trace.emit(host::TraceEvent("final_screen").add("png", "final.png"));
            }
        }
    });
    // The limit is an ordinary scheduler event, so it counts in the run's milliseconds, and events
    // due earlier run before it.
    if (timeout_ms > 0) {
        rt.scheduler.at(timeout_ms, [&rt] { rt.app.end("timeout", EXIT_TIMEOUT); });
    }

    // Must come before the launch: vm_app_start is handed lookup_op to find the host's functions
    // with.
    host::install_host_ops(host::op_table());
    host::LiveLoop loop(rt.scheduler, rt.profile.time_speed);
    rt.uv_loop = loop.loop();
    // Ctrl-C and SIGTERM close the application as the phone would, so every output is whole.
    loop.catch_signals([&rt](int signum) {
        // The quit is posted, not made here, so it runs in order among the scheduler's events and
        // at the clock's time. SIGINT is 2 and gives status 130; SIGTERM is 15 and gives 143.
        rt.scheduler.post([&rt, signum] {
            rt.app.platform_quit(signum == SIGINT ? "SIGINT" : "SIGTERM",
                                 kSignalStatusBase + signum);
        });
    });
    if (window) {
        window->attach(loop);
    }
    if (!opt.download_url.empty()) {
        host::launch_download(rt, opt.download_url);
    } else {
        rt.app.launch([] { vm_app_start(host::lookup_op); });
    }
    // A false result means that the loop ended by itself, so the end is recorded here as "idle",
    // with the same status as a timeout.
    if (!loop.run()) {
        rt.app.end("idle", EXIT_TIMEOUT);
    }
    // Without --log the launcher's log goes to standard error too, so flushing first keeps its
    // lines ahead of the summary.
    rt.log.flush();
    rt.trace.flush();
    // The summary tells a launcher's run; the downloader alone (--download) has its status.
    if (!opt.quiet && opt.download_url.empty()) {
        std::fputs(rt.summary.text(rt.screens_dir, rt.scheduler.now()).c_str(), stderr);
    }
    return rt.app.exit_status();
}
