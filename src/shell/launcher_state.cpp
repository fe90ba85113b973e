#include "shell/launcher_state.h"

LauncherState launcher_state = LAUNCHER_CHECK;

// Not built yet: a paint shows nothing and no command is polled.
void on_paint(void) {}

void on_process_command(uint32_t tick) {
    (void)tick;
}
