// The application entry (vm_main) and the platform callbacks: system events, keys, pen and
// the periodic timer.
#pragma once

#include <stdint.h>

void handle_sysevt(int32_t message, int32_t param);
void handle_key(int32_t event, int32_t keycode);
void handle_pen(int32_t event, int32_t x, int32_t y);
void on_timer(int32_t timer_id);

// For tests only, at the end of a run: no timer is known, as at program start.
void app_shell_reset(void);
