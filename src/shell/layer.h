// The launcher's one drawing layer: made at a paint event when it is missing, deleted at
// hide, inactive and quit. The splash screen draws on it.
#pragma once

#include <stdint.h>

// The layer's record.
struct LauncherLayer {
    // The layer's handle; -1 while there is none. Passed as an array of one layer when flushed.
    int32_t layer_hdl[1];
};

extern LauncherLayer g_layer;

// Creates a layer of the screen's size unless one exists; a failed creation leaves -1. Its log
// line begins "_create_all_layers", the text it has always had.
void create_all_layers(void);
// Deletes the layer when there is one.
void delete_all_layers(void);

// For tests only: no layer, as at program start (the platform is not asked to delete one).
void layer_reset(void);
