#include "shell/launcher_reset.h"

#include "common/shared_buffer.h"
#include "config/branding.h"
#include "config/launcher_config.h"
#include "download/http_download.h"
#include "log/vm_log.h"
#include "module/store_module.h"
#include "module_check/crash_mark.h"
#include "module_check/module_refusal.h"
#include "platform/vm_platform.h"
#include "shell/app_shell.h"
#include "shell/launcher_state.h"
#include "shell/layer.h"
#include "shell/splash_screen.h"
#include "storage/storage_drive.h"
#include "storage/storage_paths.h"

// One reset per file with globals. A new subsystem adds its own line here.
void launcher_reset(void) {
    // Shell
    app_shell_reset();
    layer_reset();
    launcher_state_reset();
    // Configuration and branding
    config_reset();
    branding_reset();
    // Storage
    storage_reset();
    storage_drive_reset();
    module_refusal_reset();
    crash_mark_reset();
    // Module host
    store_module_reset();
    // Download: closes its file and connection and stops its timer first
    http_download_reset();
    // The buffers the phases share, once their users are reset
    shared_buffer_reset();
    // Last: the resets above free through the platform.
    log_reset();
    vm_platform_reset();
}
