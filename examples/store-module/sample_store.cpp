// The sample store module: what a real store module does as far as the launcher can tell.
// After its start entry it reports "sm:started", after its exit entry "sm:exited", and in
// between it hands out the commands of its script. It reaches the phone only through the
// platform operations the host hands it, like a module on a phone, and reports what it does
// in the host's trace.
#include <cstring>
#include <deque>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "module_script.h"
#include "modules/sm_host_api.h"

namespace {

// The platform operations the module uses, found through the host's lookup.
struct Platform {
    uint32_t (*get_tick_count)() = nullptr;
    int32_t (*ascii_to_ucs2)(vm_wchar *, int32_t, const char *) = nullptr;
    int32_t (*file_open)(const vm_wchar *, uint32_t, uint32_t) = nullptr;
    int32_t (*file_read)(int32_t, void *, uint32_t, uint32_t *) = nullptr;
    int32_t (*file_write)(int32_t, const void *, uint32_t, uint32_t *) = nullptr;
    int32_t (*file_commit)(int32_t) = nullptr;
    void (*file_close)(int32_t) = nullptr;
    int32_t (*file_delete)(const vm_wchar *) = nullptr;
    int32_t (*file_rename)(const vm_wchar *, const vm_wchar *) = nullptr;
};

constexpr size_t kMaxBrandingFile = 256 * 1024;
constexpr const char *kPositionKey = "sample.script_position";
constexpr const char *kCommonModule = "mre\\common\\vesksm.vsm"; // after the drive's "X:\\"
// The copy in the making, beside its target: the common module is whole or not there.
constexpr const char *kCopySuffix = ".part";

const sm_host_api *g_api = nullptr;
Platform g_vm;
std::deque<std::string> g_reports; // "sm:started", "sm:exited": handed out before anything
bool g_exiting = false;
sample::Script g_script;
size_t g_position = 0;
uint32_t g_since = 0; // tick of the last text handed out

template <typename Fn> void find(Fn &fn, const char *name) {
    fn = g_api->lookup != nullptr ? reinterpret_cast<Fn>(g_api->lookup(name)) : nullptr;
}

void trace(const nlohmann::json &event) {
    if (g_api != nullptr && g_api->trace != nullptr) {
        g_api->trace(event.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
    }
}

uint32_t now() {
    return g_vm.get_tick_count != nullptr ? g_vm.get_tick_count() : 0;
}

// A drive path in the platform's UCS-2 form.
struct WidePath {
    vm_wchar text[260] = {};
    explicit WidePath(const std::string &path) {
        if (g_vm.ascii_to_ucs2 != nullptr) {
            g_vm.ascii_to_ucs2(text, sizeof text, path.c_str());
        }
    }
};

// Opens a drive path through the platform; negative when it does not open.
int32_t open_drive_file(const std::string &path, uint32_t mode) {
    if (g_vm.ascii_to_ucs2 == nullptr || g_vm.file_open == nullptr) {
        return -1;
    }
    return g_vm.file_open(WidePath(path).text, mode, 1);
}

// A whole file by drive path through the platform's file operations; nullopt when missing.
std::optional<std::string> read_drive_file(const std::string &path) {
    if (g_vm.file_read == nullptr || g_vm.file_close == nullptr) {
        return std::nullopt;
    }
    int32_t handle = open_drive_file(path, VM_MODE_READ);
    if (handle < 0) {
        return std::nullopt;
    }
    std::string data;
    char chunk[4096];
    uint32_t got = 0;
    while (data.size() < kMaxBrandingFile &&
           g_vm.file_read(handle, chunk, sizeof chunk, &got) >= 0 && got > 0) {
        data.append(chunk, got);
    }
    g_vm.file_close(handle);
    return data;
}

// Copies a whole file through the platform's file operations; an error text, or "".
std::string copy_drive_file(const std::string &from, const std::string &to) {
    if (g_vm.file_read == nullptr || g_vm.file_write == nullptr || g_vm.file_close == nullptr) {
        return "the platform lacks a file operation";
    }
    int32_t in = open_drive_file(from, VM_MODE_READ);
    if (in < 0) {
        return "cannot open " + from;
    }
    int32_t out = open_drive_file(to, VM_MODE_CREATE_ALWAYS_WRITE);
    if (out < 0) {
        g_vm.file_close(in);
        return "cannot create " + to;
    }
    std::string error;
    char chunk[4096];
    uint32_t got = 0;
    while (error.empty() && g_vm.file_read(in, chunk, sizeof chunk, &got) >= 0 && got > 0) {
        uint32_t written = 0;
        if (g_vm.file_write(out, chunk, got, &written) < 0 || written != got) {
            error = "short write to " + to;
        }
    }
    if (g_vm.file_commit != nullptr) {
        g_vm.file_commit(out);
    }
    g_vm.file_close(out);
    g_vm.file_close(in);
    return error;
}

// Copies a whole file to `to` through a copy beside it, renamed into place once it is whole
// (the platform's rename never replaces a file, so the old one goes first): a phone that dies
// in the copy leaves the old file or nothing at `to`, and a part under its own name, which
// the next copy writes anew. An error text, or "".
std::string place_drive_file(const std::string &from, const std::string &to) {
    if (g_vm.file_delete == nullptr || g_vm.file_rename == nullptr) {
        return "the platform lacks a file operation";
    }
    const std::string part = to + kCopySuffix;
    std::string error = copy_drive_file(from, part);
    if (!error.empty()) {
        return error;
    }
    g_vm.file_delete(WidePath(to).text); // none there is the usual case
    if (g_vm.file_rename(WidePath(part).text, WidePath(to).text) < 0) {
        return "cannot rename " + part + " to " + to;
    }
    return "";
}

// "@place-common": the module puts a copy of its own file at the common module path, where
// the launcher's "sm:restart" loads it from.
void place_common() {
    std::string own = g_api->module_path != nullptr ? g_api->module_path : "";
    nlohmann::json event = {{"event", "module_action"}, {"action", "@place-common"}};
    if (own.size() < 3) {
        event["error"] = "the module's own path is unknown";
    } else {
        std::string common = own.substr(0, 3) + kCommonModule;
        event["from"] = own;
        event["to"] = common;
        std::string error =
            own == common ? "already the common module" : place_drive_file(own, common);
        if (!error.empty()) {
            event["error"] = error;
        }
    }
    trace(event);
}

// A script text that starts with "@" is something the module does itself, not a command.
void run_action(const std::string &text) {
    if (text == "@place-common") {
        place_common();
    } else {
        trace({{"event", "module_action"}, {"action", text}, {"error", "unknown action"}});
    }
}

uint32_t little_endian(const std::string &bytes, size_t at) {
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i) {
        value |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + i])) << (8 * i);
    }
    return value;
}

nlohmann::json image_file(const std::optional<std::string> &data) {
    if (!data) {
        return nullptr;
    }
    return {{"bytes", data->size()}, {"gif", data->rfind("GIF8", 0) == 0}};
}

// The launcher's branding files in the module's own folder.
void report_branding() {
    std::string folder = g_api->module_path != nullptr ? g_api->module_path : "";
    folder = folder.substr(0, folder.rfind('\\') == std::string::npos ? 0 : folder.rfind('\\'));
    auto color = read_drive_file(folder + "\\vesksm.color");
    auto banner = read_drive_file(folder + "\\vesksm.banner");
    nlohmann::json event = {{"event", "module_branding"}, {"folder", folder}};
    if (!color) {
        event["color"] = nullptr;
    } else if (color->size() != 8) {
        event["color"] = {{"bytes", color->size()}, {"error", "not 8 bytes"}};
    } else {
        event["color"] = {{"fcolor", little_endian(*color, 0)},
                          {"bcolor", little_endian(*color, 4)}};
    }
    event["banner"] = banner ? nlohmann::json(*banner) : nlohmann::json(nullptr);
    event["blogo"] = image_file(read_drive_file(folder + "\\vesksm.blogo"));
    event["logo"] = image_file(read_drive_file(folder + "\\vesksm.logo"));
    trace(event);
}

void load_script() {
    g_script = {};
    g_position = static_cast<size_t>(
        g_api->state_get != nullptr ? std::max(0, g_api->state_get(kPositionKey, 0)) : 0);
    std::string path = g_api->script_path != nullptr ? g_api->script_path : "";
    nlohmann::json event = {{"event", "module_script"}, {"path", path}};
    if (!path.empty()) {
        std::ifstream in(path);
        if (in) {
            g_script = sample::parse_script(in);
        } else {
            event["error"] = "cannot read the script";
        }
    }
    event["commands"] = g_script.commands.size();
    event["position"] = g_position;
    if (!g_script.errors.empty()) {
        event["errors"] = g_script.errors;
    }
    trace(event);
}

void hand_out(char *buffer, const std::string &text) {
    size_t length = std::min(text.size(), sample::kMaxCommandLength);
    std::memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) void sm_host_bind(const sm_host_api *api) {
    if (api == nullptr || api->size < sizeof(sm_host_api) || api->version != SM_HOST_API_VERSION) {
        return; // a host this module does not know: it stays silent
    }
    g_api = api;
    find(g_vm.get_tick_count, "vm_get_tick_count");
    find(g_vm.ascii_to_ucs2, "vm_ascii_to_ucs2");
    find(g_vm.file_open, "vm_file_open");
    find(g_vm.file_read, "vm_file_read");
    find(g_vm.file_write, "vm_file_write");
    find(g_vm.file_commit, "vm_file_commit");
    find(g_vm.file_close, "vm_file_close");
    find(g_vm.file_delete, "vm_file_delete");
    find(g_vm.file_rename, "vm_file_rename");
}

__attribute__((visibility("default"))) int32_t sm_entry_start(int32_t arg) {
    if (g_api == nullptr) {
        return -1;
    }
    trace({{"event", "module_start"}, {"arg", arg}, {"path", g_api->module_path}});
    report_branding();
    load_script();
    g_exiting = false;
    g_reports.push_back("sm:started");
    return 0;
}

__attribute__((visibility("default"))) int32_t sm_entry_exit(void) {
    if (g_api == nullptr) {
        return -1;
    }
    trace({{"event", "module_exit"}});
    if (!g_exiting) {
        g_exiting = true;
        g_reports.push_back("sm:exited");
    }
    return 0;
}

__attribute__((visibility("default"))) int32_t sm_entry_poll(void) {
    return g_api != nullptr ? 0 : -1;
}

__attribute__((visibility("default"))) int32_t sm_entry_command(char *buffer) {
    if (g_api == nullptr || buffer == nullptr) {
        return -1;
    }
    uint32_t tick = now();
    if (!g_reports.empty()) {
        hand_out(buffer, g_reports.front());
        g_reports.pop_front();
        g_since = tick;
        return 0;
    }
    if (g_exiting || g_position >= g_script.commands.size()) {
        return 0;
    }
    const sample::ScriptCommand &next = g_script.commands[g_position];
    if (static_cast<int32_t>(tick - g_since) < static_cast<int64_t>(next.delay_ms)) {
        return 0;
    }
    ++g_position;
    g_since = tick;
    if (g_api->state_set != nullptr) {
        g_api->state_set(kPositionKey, static_cast<int32_t>(g_position));
    }
    if (next.text[0] == '@') {
        run_action(next.text); // nothing for the launcher this time
        return 0;
    }
    hand_out(buffer, next.text);
    trace({{"event", "module_command"}, {"text", next.text}, {"line", next.line}});
    return 0;
}

} // extern "C"
