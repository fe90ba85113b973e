#include "module/app_starter.h"

#include "common/shared_buffer.h"
#include "common/wide_path.h"
#include "config/launcher_config.h"
#include "log/vm_log.h"
#include "platform/vm_platform.h"

namespace {

const char START_APP_NAME[] = "vm_start_app";
const char JAVA_INSTALL_NAME[] = "vm_java_local_install";

// In the shared buffer: the path is larger than is wise on the phone's stack, and no download
// or check runs while an application is started.
struct AppStartBuffer {
    vm_wchar path[APP_PATH_UCS2_BYTES / sizeof(vm_wchar)]; // what vm_start_app is handed
};
static_assert(fits_shared_buffer<AppStartBuffer>(), "the path fits the shared buffer");
auto app_path(void) -> vm_wchar (&)[APP_PATH_UCS2_BYTES / sizeof(vm_wchar)] {
    return shared_buffer_as<AppStartBuffer>().path;
}

} // namespace

int32_t start_vxp_app(const vm_wchar *path, int32_t parent_handle, int32_t value) {
    vm_start_app_fn start = reinterpret_cast<vm_start_app_fn>(vm_platform_lookup(START_APP_NAME));
    if (start == nullptr) {
        return -1;
    }
    return start(path, parent_handle, value);
}

int32_t install_java_app(const vm_wchar *path) {
    vm_java_local_install_fn install =
        reinterpret_cast<vm_java_local_install_fn>(vm_platform_lookup(JAVA_INSTALL_NAME));
    if (install == nullptr) {
        LOG_FAIL("vm_java_local_install is missing");
        return -1;
    }
    return install(path);
}

void start_application(const char *path) {
    // A missing path is started as the empty one: it matches no ending.
    const char *text = path != nullptr ? path : "";
    int32_t handle = vm_pmng_get_current_handle();
    LOG_TRACE("start path[%s]", text);
    LOG_TRACE("vm_pmng_get_current_handle == %d", static_cast<int>(handle));
    if (shared_buffer_take(SHARED_BUFFER_APP_START)) {
        wide_path_fill(app_path(), sizeof app_path(), APP_PATH_UCS2_LIMIT, text);
        if (vm_ends_with(text, "jar") == 0) {
            install_java_app(app_path());
        } else if (vm_ends_with(text, "vxp") == 0) {
            start_vxp_app(app_path(), handle, get_run_3th());
        } else {
            LOG_FAIL("path[%s] unable to start.", text);
        }
        shared_buffer_give(SHARED_BUFFER_APP_START);
    }
    if (get_force_quit()) {
        vm_exit_app();
    }
}
