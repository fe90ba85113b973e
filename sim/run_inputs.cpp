#include "run_inputs.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>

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
    if (mapping.size() < 3 || mapping[1] != '=') {
        error = "--drive wants LETTER=DIR, got '" + mapping + "'";
        return false;
    }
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
    const std::string key = setting.substr(0, setting.find('='));
    std::vector<std::string> names;
    for (const auto &[name, default_text] : host::profile_keys()) {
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
    if (ec != std::errc() || stop != end || !std::isfinite(seconds) || seconds <= 0 ||
        seconds > kMaxTimeoutSeconds) {
        error = "--timeout wants seconds above 0 and at most 1000000, got '" + text + "'";
        return false;
    }
    ms = static_cast<uint64_t>(std::ceil(seconds * 1000.0));
    return true;
}

bool parse_scale(const std::string &text, int &scale, std::string &error) {
    const char *end = text.data() + text.size();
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
    const char *end = option.data() + (colon == std::string::npos ? 0 : colon);
    auto [stop, ec] = std::from_chars(option.data(), end, ms);
    if (colon == std::string::npos || colon == 0 || ec != std::errc() || stop != end) {
        error = "--at wants MS:ACTION, got '" + option + "'";
        return false;
    }
    action = option.substr(colon + 1);
    return true;
}

std::optional<int> read_inputs(const Options &opt, RunInputs &inputs) {
    std::string error;
    if (!opt.timeout.empty() && !parse_timeout(opt.timeout, inputs.timeout_ms, error)) {
        return fail(EXIT_USAGE, error);
    }
    if (!opt.scale.empty() && !opt.window) {
        return fail(EXIT_USAGE, "--scale is for the window: give --window too");
    }
    if (!opt.scale.empty() && !parse_scale(opt.scale, inputs.scale, error)) {
        return fail(EXIT_USAGE, error);
    }
    if (auto status = read_profile(opt, inputs.profile)) {
        return status;
    }
    for (const std::string &option : opt.actions) {
        uint64_t ms = 0;
        std::string action;
        if (!split_action(option, ms, action, error)) {
            return fail(EXIT_USAGE, error);
        }
        inputs.actions.emplace_back(ms, action);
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
