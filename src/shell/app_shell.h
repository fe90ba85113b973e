// The application entry and the platform callbacks: system events, keys, pen, the
// periodic timer, and the launcher's one drawing layer.
#pragma once

#include <stdint.h>

// The launcher's only drawing layer; -1 while there is none.
extern int32_t layer_hdl[1];

void handle_sysevt(int32_t message, int32_t param);
void handle_key(int32_t event, int32_t keycode);
void handle_pen(int32_t event, int32_t x, int32_t y);
void on_timer(int32_t timer_id);

void _create_all_layers(void);
void delete_all_layers(void);
