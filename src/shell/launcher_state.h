// The launcher's state machine: what a paint shows, and the store module's commands.
#pragma once

#include <stdint.h>

#include "common/launcher_types.h"

extern LauncherState launcher_state;

// The paint step, after the shell has made sure a layer exists.
void on_paint(void);

// The command step, given the tick count in milliseconds; called every timer period.
void on_process_command(uint32_t tick);
