#include "shell/app_shell.h"

#include "common/launcher_limits.h"
#include "config/branding.h"
#include "config/launcher_config.h"
#include "log/vm_log.h"
#include "module/store_module.h"
#include "module_check/crash_mark.h"
#include "platform/vm_platform.h"
#include "shell/launcher_state.h"
#include "shell/layer.h"

namespace {

// What the shell keeps.
struct AppShell {
    // The shell's periodic timer: its id, 0 when the platform had none to give, -1 before the
    // create event.
    int32_t shell_timer;
};
constexpr AppShell APP_SHELL_AT_START = {-1};
AppShell g_app_shell = APP_SHELL_AT_START;

// Starts the timer that runs for the life of the application. Without it the module is
// never asked for a command, so a timer the platform could not make at the create event is
// asked for again at every paint until there is one.
void start_shell_timer(void) {
    int32_t id = vm_create_timer_ex(SHELL_TIMER_PERIOD_MS, on_timer);
    g_app_shell.shell_timer = id > 0 ? id : 0;
    if (g_app_shell.shell_timer == 0) {
        LOG_FAIL("no timer (%d), asked again at the next paint", static_cast<int>(id));
    }
}

} // namespace

void vm_main(void) {
    vm_reg_sysevt_callback(handle_sysevt);
    vm_reg_keyboard_callback(handle_key);
    vm_reg_pen_callback(handle_pen);
}

void handle_sysevt(int32_t message, int32_t param) {
    switch (message) {
    case VM_MSG_CREATE:
        log_init("launcher_net", LOG_LEVEL_TRACE);
        LOG_TRACE("VM_MSG_CREATE");
        start_shell_timer();
        load_config();
        export_branding();
        break;
    case VM_MSG_PAINT:
        LOG_TRACE("VM_MSG_PAINT");
        LOG_TRACE("state :%d,param:%d", (int)g_launcher.launcher_state, (int)param);
        if (g_app_shell.shell_timer == 0) {
            start_shell_timer();
        }
        create_all_layers();
        on_paint();
        break;
    case VM_MSG_HIDE:
        LOG_TRACE("VM_MSG_HIDE");
        handle_sysevt(VM_MSG_INACTIVE, param);
        break;
    case VM_MSG_INACTIVE:
        LOG_TRACE("VM_MSG_INACTIVE");
        delete_all_layers();
        break;
    case VM_MSG_QUIT:
        LOG_TRACE("VM_MSG_QUIT");
        unload_sm();
        crash_mark_clear(); // the application ends as it should, whatever the module did
        delete_all_layers();
        break;
    default:
        break;
    }
}

void handle_key(int32_t event, int32_t keycode) {
    if (keycode == VM_KEY_RIGHT_SOFTKEY && event == VM_KEY_EVENT_DOWN) {
        vm_exit_app();
    }
}

void handle_pen(int32_t event, int32_t x, int32_t y) {
    (void)event;
    (void)x;
    (void)y;
}

void on_timer(int32_t timer_id) {
    (void)timer_id;
    on_process_command(vm_get_tick_count());
}

void app_shell_reset(void) {
    g_app_shell = APP_SHELL_AT_START;
}
