// The device profile: what the simulated phone is and does. Read from TOML, every key also
// settable with --set KEY=VALUE.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace host {

struct Profile {
    // screen
    int screen_width = 240;
    int screen_height = 320;
    bool screen_r2l = false;
    std::string screen_font; // empty: the default font
    // sim and device
    bool sim_present = true;
    std::string sim_imsi = "001010123456789"; // empty: the phone gives none
    std::string device_user_agent = "launcher-sim/1.0";
    // access point
    std::string apn_proxy; // empty: no proxy
    int64_t apn_port = 0;
    // storage
    std::string drive_c; // folder of drive C (the phone's own)
    std::string drive_e; // folder of drive E (the memory card)
    bool card_present = true;
    std::optional<int64_t> storage_free_c; // unset: the file system's
    std::optional<int64_t> storage_free_e;
    // A drive smaller than its folder's file system: its files may take this many bytes in
    // all; writes past it come up short and its free space is what is left (unset: no limit).
    std::optional<int64_t> storage_size_c;
    std::optional<int64_t> storage_size_e;
    // A drive that refuses every change: opens for writing, deletes, renames, new folders.
    bool storage_read_only_c = false;
    bool storage_read_only_e = false;
    std::string storage_commit = "fdatasync"; // or "flush"
    // optional host functions
    bool host_start_app = true;
    bool host_java_install = true;
    bool host_string_res = false;
    std::map<int, std::string> host_strings; // message id -> UTF-8 text
    int64_t host_app_return_ms = 1000;
    // time
    uint32_t time_tick_start = 0;
    uint32_t time_speed = 1; // the phone's milliseconds per wall-clock millisecond
    // injected faults
    std::vector<int64_t> faults_connect;
    std::vector<int64_t> faults_sm_load;
    int64_t faults_write_cap = 0; // 0: no cap
    std::string faults_fail_call; // "vm_file_write:17": that call fails (seam/fault_layer.h)
    // the sample store module's script
    std::string module_script;
    // How long a store module asked to exit may take to report "sm:exited" before the host
    // warns (negative: never).
    int64_t module_exit_report_ms = 5000;
};

// Reads a profile file (or a pipe) over the defaults. On failure returns false with one line
// in *error and leaves profile as it was.
bool load_profile_file(const std::string &path, Profile &profile, std::string *error);

// Whether a --set text has the form KEY=VALUE (a key, then '='; the value may be empty).
bool is_setting_form(std::string_view setting);

// Applies one "KEY=VALUE" setting; VALUE is TOML (true, 307199, "text", [-2, -1]) or a bare
// word taken as a string. Unknown keys, values of the wrong type or range and texts that are
// not UTF-8 are refused, as in a profile file.
bool apply_profile_setting(std::string_view setting, Profile &profile, std::string *error);

// Every key with its default, for the README and --help.
std::vector<std::pair<std::string, std::string>> profile_keys();

} // namespace host
