// A started application takes the screen: the launcher goes to the background (VM_MSG_HIDE)
// and gets the screen back with VM_MSG_PAINT after host.app_return_ms (never, when that is
// negative). A path that names no file starts nothing. Every start is one "app_start" event
// in the trace: kind ("mre" from vm_start_app, "java" from vm_java_local_install), path,
// parent handle and result.
#include "ops/app_start_ops.h"

#include <optional>

#include "fs/drive_access.h"
#include "fs/drive_paths.h"
#include "ops/runtime.h"

namespace host {

namespace {

constexpr int32_t kAppNotFound = -2;

bool app_file_exists(const vm_wchar *path) {
    auto drive_path = path != nullptr ? fs::map_path(runtime().profile, path) : std::nullopt;
    return drive_path && fs::is_regular_file(*drive_path);
}

// The started application holds the screen, then hands it back. Both events come from the
// loop, after the launcher's callback that started it has returned.
void take_screen(const std::string &path) {
    Runtime &rt = runtime();
    rt.scheduler.post([&rt] { rt.app.deliver_sysevt(VM_MSG_HIDE); });
    if (rt.profile.host_app_return_ms >= 0) {
        uint64_t back = rt.scheduler.now() + static_cast<uint64_t>(rt.profile.host_app_return_ms);
        rt.scheduler.at(back, [&rt, path] {
            if (!rt.app.ended()) {
                rt.trace.emit(TraceEvent("app_return").add("path", path));
                rt.app.deliver_sysevt(VM_MSG_PAINT);
            }
        });
    }
}

// value: the third argument of vm_start_app; the Java installer has none.
int32_t start(const char *kind, const vm_wchar *path, int32_t parent_handle,
              std::optional<int32_t> value) {
    int32_t result = app_file_exists(path) ? 0 : kAppNotFound;
    std::string shown = fs::shown_path(path);
    TraceEvent event("app_start");
    event.add("kind", kind).add("path", shown).add("parent", parent_handle);
    if (value) {
        event.add("value", *value);
    }
    runtime().trace.emit(event.add("result", result));
    if (result == 0) {
        take_screen(shown);
    }
    return result;
}

int32_t start_app(const vm_wchar *path, int32_t parent_handle, int32_t value) {
    return start("mre", path, parent_handle, value);
}

// The Java installer is given no parent: the application that calls it is the launcher.
int32_t java_install(const vm_wchar *path) {
    return start("java", path, kLauncherAppHandle, std::nullopt);
}

} // namespace

void register_app_start_ops(OpTable &table) {
    const Profile &profile = runtime().profile;
    if (profile.host_start_app) {
        table.set<vm_start_app_fn>("vm_start_app", start_app);
    }
    if (profile.host_java_install) {
        table.set<vm_java_local_install_fn>("vm_java_local_install", java_install);
    }
}

} // namespace host
