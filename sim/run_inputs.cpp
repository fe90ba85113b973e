/*
 * Turns the option texts into a filled RunInputs or into a status to end with. read_inputs takes
 * the options that need no file first, then the profile with its settings and drives, then the
 * actions, and last the font and the resources, since the font's name comes from the finished
 * profile. The first refusal ends the chain and may leave inputs partly filled. Helpers that
 * return bool only put their reason in error for the caller to print; those that return a status
 * have already printed it.
 */
#include "run_inputs.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "base/posix_io.h"
#include "exit_status.h"
#include "gfx/text_renderer.h"
#include "messages.h"
#include "resource_check.h"
#include "unknown_arguments.h"

namespace sim {

namespace {

// About eleven days of the phone's time.
constexpr double kMaxTimeoutSeconds = 1e6;
constexpr int kMaxScale = 16;

// "E=DIR" into the profile; the folder must exist, and each letter is given once.
bool apply_drive(const std::string &mapping, host::Profile &profile, std::string &seen,
                 std::string &error) {
    // Three characters are the least that can hold a letter, the equals sign and a folder, so "E="
    // is refused here.
    if (mapping.size() < 3 || mapping[1] != '=') {
        error = "--drive wants LETTER=DIR, got '" + mapping + "'";
        return false;
    }
    // The cast matters because toupper is undefined for negative char values. Folding the case
    // first makes "e=a" and "E=b" the same drive, so the pair is refused as given twice.
    char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(mapping[0])));
    std::string dir = mapping.substr(2);
    if (letter != 'C' && letter != 'E') {
        error = "--drive: only C (the phone) and E (the memory card) exist, got '" + mapping + "'";
        return false;
    }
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

// A --set whose key the profile does not know gets the nearest key that it does.
std::string with_nearest_key(const std::string &setting, const std::string &error) {
    // Without an equals sign find returns npos, and substr then takes the whole setting as the
    // key.
    const std::string key = setting.substr(0, setting.find('='));
    std::vector<std::string> names;
    for (const auto &[name, default_text] : host::profile_keys()) {
        // The key is known, so the fault lies in the value and a suggested key would mislead.
        if (name == key) {
            return error;
        }
        names.push_back(name);
    }
    std::string nearest = tools::nearest_name(key, names);
    return nearest.empty() ? error : error + "; did you mean " + nearest + "?";
}

// The profile file, then each --set over it, then the drives.
std::optional<int> read_profile(const Options &opt, host::Profile &profile) {
    std::string error;
    if (!opt.profile_file.empty() && !host::load_profile_file(opt.profile_file, profile, &error)) {
        return fail(EXIT_HOST_FAILURE, error);
    }
    for (const std::string &setting : opt.settings) {
        if (!host::apply_profile_setting(setting, profile, &error)) {
            return fail(host::is_setting_form(setting) ? EXIT_HOST_FAILURE : EXIT_USAGE,
                        with_nearest_key(setting, error));
        }
    }
    // Only --drive options are recorded here, so one of them may replace a folder that the profile
    // already set without counting as a second one.
    std::string drives_seen;
    for (const std::string &drive : opt.drives) {
        if (!apply_drive(drive, profile, drives_seen, error)) {
            return fail(EXIT_USAGE, error);
        }
    }
    return std::nullopt;
}

// The font opens, and the resources can be used (sim/resource_check.h).
std::optional<int> check_files(const Options &opt, const host::Profile &profile) {
    std::string error;
    // The opened font is not kept; opening it here shows a bad screen.font before the run starts.
    if (!host::gfx::TextRenderer::open(host::gfx::font_file(profile.screen_font), &error)) {
        return fail(EXIT_HOST_FAILURE, "screen.font: " + error);
    }
    return check_resources(opt);
}

} // namespace

bool parse_timeout(const std::string &text, uint64_t &ms, std::string &error) {
    double seconds = 0;
    const char *end = text.data() + text.size();
    auto [stop, ec] = std::from_chars(text.data(), end, seconds);
    // stop != end refuses trailing text such as "5s", and isfinite refuses the "inf" and "nan"
    // that from_chars accepts.
    if (ec != std::errc() || stop != end || !std::isfinite(seconds) || seconds <= 0 ||
        seconds > kMaxTimeoutSeconds) {
        error = "--timeout wants seconds above 0 and at most 1000000, got '" + text + "'";
        return false;
    }
    // Rounding up keeps a tiny timeout from becoming 0, which RunInputs takes as no timeout:
    // 0.0001 seconds is 0.1 ms and becomes 1, while 1.5 seconds becomes 1500.
    ms = static_cast<uint64_t>(std::ceil(seconds * 1000.0));
    return true;
}

bool parse_scale(const std::string &text, int &scale, std::string &error) {
    const char *end = text.data() + text.size();
    // from_chars writes straight into the caller's scale, so a number out of range, such as 99, is
    // left there even though the call returns false.
    auto [stop, ec] = std::from_chars(text.data(), end, scale);
    if (ec != std::errc() || stop != end || scale < 1 || scale > kMaxScale) {
        error = "--scale wants a whole number from 1 to 16, got '" + text + "'";
        return false;
    }
    return true;
}

bool split_action(const std::string &option, uint64_t &ms, std::string &action,
                  std::string &error) {
    size_t colon = option.find(':');
    // Without a colon the range is empty, so from_chars fails and ms keeps its value. Only the
    // first colon splits: "1500:a:b" gives 1500 and the action "a:b". A minus sign is refused
    // because ms is unsigned.
    const char *end = option.data() + (colon == std::string::npos ? 0 : colon);
    auto [stop, ec] = std::from_chars(option.data(), end, ms);
    if (colon == std::string::npos || colon == 0 || ec != std::errc() || stop != end) {
        error = "'" + option + "' is not MS:ACTION (the phone's milliseconds, a colon, an action)";
        return false;
    }
    action = option.substr(colon + 1);
    return true;
}

namespace {

// The largest script --at @FILE reads: a long day's recording of a busy hand.
constexpr size_t kMaxActionFileSize = 16 * 1024 * 1024;

bool read_action(const std::string &text,
                 std::vector<std::pair<uint64_t, host::PhoneInput>> &actions, std::string &error) {
    uint64_t ms = 0;
    std::string action;
    if (!split_action(text, ms, action, error)) {
        return false;
    }
    std::optional<host::PhoneInput> input = host::parse_phone_input(action, &error);
    // Nothing is appended for an action that does not parse; the reason is then in error.
    if (input) {
        actions.emplace_back(ms, *input);
    }
    return input.has_value();
}

} // namespace

bool read_actions(const std::string &option,
                  std::vector<std::pair<uint64_t, host::PhoneInput>> &actions, std::string &error) {
    if (!option.starts_with('@')) {
        if (!read_action(option, actions, error)) {
            error = "--at: " + error;
            return false;
        }
        return true;
    }
    const std::string path = option.substr(1);
    std::string why;
    std::optional<std::string> text = host::read_small_file(path, kMaxActionFileSize, true, &why);
    if (!text) {
        error = "--at @" + path + ": cannot read it: " + why;
        return false;
    }
    size_t line_number = 0;
    for (size_t start = 0; start < text->size();) {
        size_t end = text->find('\n', start);
        // A last line without a newline runs to the end of the text.
        end = end == std::string::npos ? text->size() : end;
        std::string line = text->substr(start, end - start);
        // Stepping past the newline ends the loop after the last line, and a file that ends in a
        // newline yields no extra empty line.
        start = end + 1;
        // Blank lines and notes are counted too, so the number in an error matches the line in the
        // file.
        ++line_number;
        // Spaces around an action, and a Windows line end, are no part of it.
        const size_t first = line.find_first_not_of(" \t\r");
        // For "  1500:x \r" the first kept character is at 2 and the last at 7, so 7 - 2 + 1 = 6
        // characters remain: "1500:x".
        line = first == std::string::npos
                   ? std::string()
                   : line.substr(first, line.find_last_not_of(" \t\r") - first + 1);
        if (line.empty() || line.front() == '#') {
            continue;
        }
        if (!read_action(line, actions, error)) {
            // The actions of earlier lines stay in the list on failure, so a caller must not use
            // it after false.
            error = "--at @" + path + ":" + std::to_string(line_number) + ": " + error;
            return false;
        }
    }
    return true;
}

std::optional<int> read_inputs(const Options &opt, RunInputs &inputs) {
    std::string error;
    if (!opt.timeout.empty() && !parse_timeout(opt.timeout, inputs.timeout_ms, error)) {
        return fail(EXIT_USAGE, error);
    }
    // The missing window is reported before the value is parsed, so a bad --scale without --window
    // gets this message.
    if (!opt.scale.empty() && !opt.window) {
        return fail(EXIT_USAGE, "--scale is for the window: give --window too");
    }
    if (!opt.scale.empty() && !parse_scale(opt.scale, inputs.scale, error)) {
        return fail(EXIT_USAGE, error);
    }
    if (!opt.skin.empty() && !opt.window) {
        return fail(EXIT_USAGE, "--skin is for the window: give --window too");
    }
    if (!opt.skin.empty() && opt.skin != "phone" && opt.skin != "none") {
        return fail(EXIT_USAGE, "--skin wants phone or none, got '" + opt.skin + "'");
    }
    // An empty skin, meaning the option was not given, counts as the phone's body; only "none"
    // turns it off.
    inputs.skin = opt.skin != "none";
    if (auto status = read_profile(opt, inputs.profile)) {
        return status;
    }
    // Actions are appended in the order of the options and of the lines in a file; nothing here
    // sorts them by time.
    for (const std::string &option : opt.actions) {
        if (!read_actions(option, inputs.actions, error)) {
            return fail(EXIT_USAGE, error);
        }
    }
    if (auto status = check_files(opt, inputs.profile)) {
        return status;
    }
    // Last, so that a mistake in what was given is told first.
    if (inputs.profile.drive_c.empty() && inputs.profile.drive_e.empty()) {
        std::fputs(no_drive_usage().c_str(), stderr);
        return EXIT_USAGE;
    }
    return std::nullopt;
}

} // namespace sim
