#include "shell/layer.h"

#include "log/vm_log.h"
#include "platform/vm_platform.h"

int32_t layer_hdl[1] = {-1};

void _create_all_layers(void) {
    if (layer_hdl[0] >= 0) {
        return;
    }
    int32_t height = vm_graphic_get_screen_height();
    int32_t width = vm_graphic_get_screen_width();
    layer_hdl[0] = vm_graphic_create_layer(0, 0, width, height, -1);
    LOG_TRACE("_create_all_layers layer_hdl[0]=%d", (int)layer_hdl[0]);
    if (layer_hdl[0] < 0) {
        layer_hdl[0] = -1;
    }
}

void layer_reset(void) {
    layer_hdl[0] = -1;
}

void delete_all_layers(void) {
    if (layer_hdl[0] < 0) {
        return;
    }
    LOG_TRACE("delete_all_layers layer_hdl[0]=%d", (int)layer_hdl[0]);
    vm_graphic_delete_layer(layer_hdl[0]);
    layer_hdl[0] = -1;
}
