/*
 * Turns TOML into the fields of a Profile. One table pairs each dotted key with a setter that
 * checks a node and stores it; a file is walked down to its leaves, a --set text is parsed as a
 * single value, and both end in the same lookup. A setter that refuses leaves its field alone and
 * says what it wanted, which becomes the end of the error line. A file is applied to a copy that
 * replaces the caller's profile only once all of it is accepted.
 */
#include "device/profile.h"

#include <sys/stat.h>

#include <charconv>
#include <filesystem>
#include <functional>
#include <limits>

#include <toml++/toml.h>

#include "base/posix_io.h"
#include "base/ucs2_text.h"
#include "seam/fault_layer.h"

namespace host {

namespace {

// A profile is a page of settings; anything larger is not one.
constexpr size_t kMaxProfileSize = 1024 * 1024;

using Setter = std::function<bool(const toml::node &, Profile &, std::string &)>;

// One row of the settings table. default_text is only for display; the default in force is the
// initializer in Profile, so change the two together.
struct Key {
    std::string name;
    std::string default_text;
    Setter set;
};

// Takes a TOML integer that fits Int, with no conversion: 1.0 and true are refused, and for a
// uint32_t so are -1 and 4294967296. The comparison is made in 64 bits before the cast, and out is
// untouched on failure. Int must not be wider than int64_t.
template <typename Int> bool read_int(const toml::node &node, Int &out, std::string &why) {
    auto value = node.value_exact<int64_t>();
    if (!value || *value < std::numeric_limits<Int>::min() ||
        *value > std::numeric_limits<Int>::max()) {
        why = "an integer in range";
        return false;
    }
    out = static_cast<Int>(*value);
    return true;
}

// The range follows from the field's own type: a uint32_t field takes 0 to 4294967295, an int64_t
// one also takes negative numbers.
template <typename Field> Setter integer(Field Profile::*field) {
    return [field](const toml::node &node, Profile &p, std::string &why) {
        return read_int(node, p.*field, why);
    };
}

// Once set, the optional holds a value even for 0, so 0 means zero bytes and not "unset". No TOML
// value brings the unset state back; leaving the key out keeps it.
Setter optional_integer(std::optional<int64_t> Profile::*field) {
    return [field](const toml::node &node, Profile &p, std::string &why) {
        int64_t value = 0;
        if (!read_int(node, value, why) || value < 0) {
            // Replaces what read_int wrote, since "an integer in range" would not tell that
            // negative numbers are refused.
            why = "a byte count of 0 or more";
            return false;
        }
        p.*field = value;
        return true;
    };
}

// Only a TOML boolean will do: 1 and "true" are refused, and so is --set sim.present=yes, where
// yes arrives as a text.
Setter boolean(bool Profile::*field) {
    return [field](const toml::node &node, Profile &p, std::string &why) {
        auto value = node.value_exact<bool>();
        if (!value) {
            why = "true or false";
            return false;
        }
        p.*field = *value;
        return true;
    };
}

// Why a text cannot be taken (a path where nothing useful lies), or "" when it can.
using TextCheck = std::string (*)(const std::string &value);

// A text in UTF-8 (what names it: "a folder" wants "a folder in UTF-8") that check, when
// given, accepts.
Setter text(std::string Profile::*field, const char *what = "a text", TextCheck check = nullptr) {
    // The check for UTF-8 matters for --set: a bare word reaches this point without the TOML
    // parser having accepted it.
    return [field, what, check](const toml::node &node, Profile &p, std::string &why) {
        auto value = node.value_exact<std::string>();
        if (!value || !is_utf8(*value)) {
            why = std::string(what) + " in UTF-8";
            return false;
        }
        // The check runs last, on a text already known to be UTF-8, because its answer may quote
        // the value in the error line.
        if (std::string problem = check != nullptr ? check(*value) : ""; !problem.empty()) {
            why = problem;
            return false;
        }
        p.*field = *value;
        return true;
    };
}

// Results of platform calls: each a 32-bit integer, as the phone hands them out.
Setter result_list(std::vector<int64_t> Profile::*field) {
    // The items are gathered aside and moved in at the end, so one bad item leaves the old list
    // whole. An empty list is accepted and clears the field.
    return [field](const toml::node &node, Profile &p, std::string &why) {
        const toml::array *array = node.as_array();
        std::vector<int64_t> values;
        why = "a list of 32-bit integers";
        if (array == nullptr) {
            return false;
        }
        for (const toml::node &item : *array) {
            // The 32-bit type sets the range although the field stores 64 bits: in [-2,
            // 2147483648] the second item is refused.
            int32_t value = 0;
            if (!read_int(item, value, why)) {
                why = "a list of 32-bit integers";
                return false;
            }
            values.push_back(value);
        }
        p.*field = std::move(values);
        return true;
    };
}

// A count that is 0 for none and never below.
Setter count(int64_t Profile::*field, const char *meaning) {
    // The lambda keeps the pointer meaning for as long as the key table lives, so pass a string
    // literal.
    return [field, meaning](const toml::node &node, Profile &p, std::string &why) {
        int64_t value = 0;
        if (!read_int(node, value, why) || value < 0) {
            why = meaning;
            return false;
        }
        p.*field = value;
        return true;
    };
}

// What is at a path that should be a folder, for the error line.
std::string what_is_at(const std::string &path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return path + " does not exist";
    }
    return path + " is " +
           (S_ISREG(info.st_mode) ? std::string("a file") : file_kind(info.st_mode));
}

// A drive's folder: one that is there, or "" for no drive.
std::string drive_folder_problem(const std::string &value) {
    // With an error code, is_directory answers false where it would otherwise throw. The text
    // completes "wants": "profile key 'drive.c' wants a folder that is there, and /sd does not
    // exist".
    std::error_code ec;
    return value.empty() || std::filesystem::is_directory(value, ec)
               ? ""
               : "a folder that is there, and " + what_is_at(value);
}

// The spelling must match exactly, so no third mode can enter the profile from a file or --set.
Setter commit_mode() {
    return [](const toml::node &node, Profile &p, std::string &why) {
        auto value = node.value_exact<std::string>();
        if (!value || (*value != "fdatasync" && *value != "flush")) {
            why = "\"fdatasync\" or \"flush\"";
            return false;
        }
        p.storage_commit = *value;
        return true;
    };
}

// One platform call to fail, as the fault layer reads it; "" for none.
Setter failing_call() {
    // The parsed result is dropped and the text itself is stored; parsing here makes a bad text an
    // error when the profile is read. error stays empty when the value is no text at all, which
    // selects the general message.
    return [](const toml::node &node, Profile &p, std::string &why) {
        auto value = node.value_exact<std::string>();
        std::string error;
        if (!value || (!value->empty() && !parse_fault_plan(*value, &error))) {
            why =
                error.empty() ? "a text OPERATION:CALL[:KIND]" : "OPERATION:CALL[:KIND]: " + error;
            return false;
        }
        p.faults_fail_call = *value;
        return true;
    };
}

// Both limits are accepted, and width and height are checked each on its own.
Setter screen_size(int Profile::*field) {
    return [field](const toml::node &node, Profile &p, std::string &why) {
        int value = 0;
        if (!read_int(node, value, why) || value < 16 || value > 2048) {
            why = "a size in pixels from 16 to 2048";
            return false;
        }
        p.*field = value;
        return true;
    };
}

// 0 is stored as it is; the default port is not filled in here.
Setter port() {
    return [](const toml::node &node, Profile &p, std::string &why) {
        int64_t value = 0;
        if (!read_int(node, value, why) || value < 0 || value > 65535) {
            why = "a port from 0 to 65535 (0: the default, 80)";
            return false;
        }
        p.apn_port = value;
        return true;
    };
}

// Reading into an unsigned type already refuses negative numbers. 0 is refused too: the phone's
// clock would stand still.
Setter time_speed() {
    return [](const toml::node &node, Profile &p, std::string &why) {
        uint32_t value = 0;
        if (!read_int(node, value, why) || value < 1 || value > 1000) {
            why = "a whole factor from 1 to 1000";
            return false;
        }
        p.time_speed = value;
        return true;
    };
}

// The sample module's script: a text file, read whole at each start of the module. A path
// where something else lies (a FIFO would hold the module, and with it the whole run) is
// refused; a missing file is the module's to report.
std::string script_file_problem(const std::string &value) {
    struct stat info {};
    return value.empty() || ::stat(value.c_str(), &info) != 0 || S_ISREG(info.st_mode)
               ? ""
               : "a file, and " + what_is_at(value);
}

const std::vector<Key> &keys() {
    static const std::vector<Key> table = {
        {"screen.width", "240", screen_size(&Profile::screen_width)},
        {"screen.height", "320", screen_size(&Profile::screen_height)},
        {"screen.r2l", "false", boolean(&Profile::screen_r2l)},
        {"screen.font", "\"\" (DejaVu Sans)", text(&Profile::screen_font)},
        {"sim.present", "true", boolean(&Profile::sim_present)},
        {"sim.imsi", "\"001010123456789\"", text(&Profile::sim_imsi)},
        {"device.user_agent", "\"launcher-sim/1.0\"", text(&Profile::device_user_agent)},
        {"apn.proxy", "\"\" (none)", text(&Profile::apn_proxy)},
        {"apn.port", "0", port()},
        {"drive.c", "\"\" (no drive C)", text(&Profile::drive_c, "a folder", drive_folder_problem)},
        {"drive.e", "\"\" (no memory card)",
         text(&Profile::drive_e, "a folder", drive_folder_problem)},
        {"card.present", "true", boolean(&Profile::card_present)},
        {"storage.free_c", "(the file system's)", optional_integer(&Profile::storage_free_c)},
        {"storage.free_e", "(the file system's)", optional_integer(&Profile::storage_free_e)},
        {"storage.size_c", "(no limit)", optional_integer(&Profile::storage_size_c)},
        {"storage.size_e", "(no limit)", optional_integer(&Profile::storage_size_e)},
        {"storage.read_only_c", "false", boolean(&Profile::storage_read_only_c)},
        {"storage.read_only_e", "false", boolean(&Profile::storage_read_only_e)},
        {"storage.commit", "\"fdatasync\"", commit_mode()},
        {"host.start_app", "true", boolean(&Profile::host_start_app)},
        {"host.java_install", "true", boolean(&Profile::host_java_install)},
        {"host.string_res", "false", boolean(&Profile::host_string_res)},
        {"host.app_return_ms", "1000", integer(&Profile::host_app_return_ms)},
        {"time.tick_start", "0", integer(&Profile::time_tick_start)},
        {"time.speed", "1 (the phone's time runs as fast as the wall clock)", time_speed()},
        {"faults.connect", "[]", result_list(&Profile::faults_connect)},
        {"faults.sm_load", "[]", result_list(&Profile::faults_sm_load)},
        {"faults.write_cap", "0 (no cap)",
         count(&Profile::faults_write_cap, "a byte count of 0 or more (0: no cap)")},
        {"faults.fail_call", "\"\" (none)", failing_call()},
        {"module.script", "\"\"", text(&Profile::module_script, "a file", script_file_problem)},
        {"module.exit_report_ms", "5000", integer(&Profile::module_exit_report_ms)},
    };
    return table;
}

// "host.strings.N": the device's text for message id N.
bool set_host_string(std::string_view key, const toml::node &node, Profile &p, std::string &error) {
    // Relies on apply having seen the prefix; a shorter key would make substr throw.
    std::string_view number = key.substr(std::string_view("host.strings.").size());
    int id = -1;
    auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), id);
    // The whole rest of the key must be a number: "12a" stops early, "-1" is below 0, and an empty
    // or too large number sets ec. All are reported as unknown keys.
    if (ec != std::errc() || end != number.data() + number.size() || id < 0) {
        error = "unknown profile key '" + std::string(key) + "'";
        return false;
    }
    auto value = node.value_exact<std::string>();
    if (!value || !is_utf8(*value)) {
        error = "profile key '" + std::string(key) + "' wants a text in UTF-8";
        return false;
    }
    p.host_strings[id] = *value;
    return true;
}

// Finds the setter for one leaf and puts its complaint into a full sentence. The open-ended
// host.strings keys are taken out before the table is searched.
bool apply(std::string_view key, const toml::node &node, Profile &p, std::string &error) {
    if (key.starts_with("host.strings.")) {
        return set_host_string(key, node, p, error);
    }
    for (const Key &k : keys()) {
        if (k.name == key) {
            std::string why;
            if (!k.set(node, p, why)) {
                error = "profile key '" + k.name + "' wants " + why;
                return false;
            }
            return true;
        }
    }
    error = "unknown profile key '" + std::string(key) + "'";
    return false;
}

// Applies every leaf of a table, named by its dotted path.
bool apply_table(const toml::table &table, const std::string &prefix, Profile &p,
                 std::string &error) {
    // A width under [screen] becomes "screen.width"; an array is a leaf and goes to its setter
    // whole. toml::table iterates in key order, not file order, so of two bad keys the one
    // reported need not come first in the file. Keys before a bad one are already stored in p,
    // which is why the caller hands in a copy.
    for (const auto &[name, node] : table) {
        std::string key =
            prefix.empty() ? std::string(name.str()) : prefix + "." + std::string(name.str());
        if (const toml::table *inner = node.as_table()) {
            // The inner call has already put the line number in front of error, so it is passed up
            // unchanged.
            if (!apply_table(*inner, key, p, error)) {
                return false;
            }
        } else if (!apply(key, node, p, error)) {
            // A file's error names its line, as a parse error does.
            const auto line = node.source().begin.line;
            // The result starts with a colon so that the path can go straight before it: "bad
            // profile p.toml" and ":12: profile key ..." join into one line.
            error = (line > 0 ? ":" + std::to_string(line) : std::string()) + ": " + error;
            return false;
        }
    }
    return true;
}

} // namespace

// error must not be null, as each failure writes to it.
bool load_profile_file(const std::string &path, Profile &profile, std::string *error) {
    std::string why;
    // A pipe is fine too: --profile <(...).
    auto text = read_small_file(path, kMaxProfileSize, true, &why);
    if (!text) {
        *error = "cannot read the profile " + path + ": " + why;
        return false;
    }
    toml::table table;
    try {
        table = toml::parse(*text, path);
    } catch (const toml::parse_error &e) {
        const auto &where = e.source().begin;
        std::string line = where.line > 0 ? ":" + std::to_string(where.line) : "";
        *error = "bad profile " + path + line + ": " + std::string(e.description());
        return false;
    }
    // Starting from the caller's values, not from fresh defaults, lets keys the file leaves out
    // keep what they had.
    Profile result = profile;
    if (!apply_table(table, "", result, why)) {
        *error = "bad profile " + path + why;
        return false;
    }
    profile = std::move(result);
    return true;
}

bool is_setting_form(std::string_view setting) {
    size_t equals = setting.find('=');
    return equals != std::string_view::npos && equals != 0;
}

bool apply_profile_setting(std::string_view setting, Profile &profile, std::string *error) {
    // The first '=' ends the key, so the value may hold more: device.user_agent=a=b sets "a=b".
    size_t equals = setting.find('=');
    if (!is_setting_form(setting)) {
        *error = "--set wants KEY=VALUE, got '" + std::string(setting) + "'";
        return false;
    }
    std::string key(setting.substr(0, equals));
    std::string value(setting.substr(equals + 1));
    toml::table parsed;
    try {
        // 240 parses as an integer and [-2, -1] as a list; what does not parse becomes a text, so
        // drive.e= gives the empty text. sim.imsi=001 is a text too, as TOML allows no leading
        // zeros, but sim.imsi=123 is an integer and is refused: digits alone need quotes.
        parsed = toml::parse("v = " + value);
    } catch (const toml::parse_error &) {
        parsed = toml::table{{"v", value}}; // a bare word is a text
    }
    std::string why;
    // "v" is there on both paths above. No copy of profile is needed, since a single setter stores
    // its value only after accepting it. The key must name one leaf: screen={width=320} is
    // unknown.
    if (!apply(key, *parsed.get("v"), profile, why)) {
        *error = "--set " + key + ": " + why;
        return false;
    }
    return true;
}

std::vector<std::pair<std::string, std::string>> profile_keys() {
    std::vector<std::pair<std::string, std::string>> list;
    for (const Key &k : keys()) {
        list.emplace_back(k.name, k.default_text);
    }
    // Added by hand, as this family of keys has no row in the table.
    list.emplace_back("host.strings.N", "(none) the device's text for message id N");
    return list;
}

} // namespace host
