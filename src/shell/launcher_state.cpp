#include "shell/launcher_state.h"

#include "config/launcher_config.h"
#include "platform/vm_platform.h"
#include "shell/splash_screen.h"

LauncherState launcher_state = LAUNCHER_CHECK;

// The phone checks that come before everything else. The module check, the download and the
// states after them are not built yet.
void on_paint(void) {
    if (vm_has_sim_card() == 0) {
        draw_splash(MSG_INSERT_SIM, MSG_NONE, nullptr);
        return;
    }
    if (get_tcard() != 0 && vm_get_removeable_driver() <= 0) {
        draw_splash(MSG_INSERT_TCARD, MSG_NONE, nullptr);
        return;
    }
}

void launcher_state_reset(void) {
    launcher_state = LAUNCHER_CHECK;
}

// Not built yet: no command is polled.
void on_process_command(uint32_t tick) {
    (void)tick;
}
