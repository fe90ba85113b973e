// The launcher's state machine: what a paint shows, and the store module's commands.
#pragma once

#include <stdint.h>

// What the launcher is doing; transitions belong to the state machine.
typedef uint8_t LauncherState;
enum : LauncherState {
    LAUNCHER_CHECK = 0,
    LAUNCHER_DOWNLOADING = 1,
    LAUNCHER_STARTED = 3,
    LAUNCHER_RUNNING = 4,
    LAUNCHER_EXIT_PENDING = 5,
    LAUNCHER_EXITING = 6,
    LAUNCHER_RUN_PENDING = 7,
    LAUNCHER_RESTART_PENDING = 8,
    LAUNCHER_RELOAD_PENDING = 9,
};

extern LauncherState launcher_state;

// The paint step, after the shell has made sure a layer exists.
void on_paint(void);

// The command step, given the tick count in milliseconds; called every timer period.
void on_process_command(uint32_t tick);

// For tests only: the state as at program start.
void launcher_state_reset(void);
