#include "shell/layer.h"

#include "log/vm_log.h"
#include "platform/vm_platform.h"

namespace {

constexpr LauncherLayer LAYER_AT_START = {{-1}};

} // namespace

LauncherLayer g_layer = LAYER_AT_START;

void create_all_layers(void) {
    if (g_layer.layer_hdl[0] >= 0) {
        return;
    }
    int32_t height = vm_graphic_get_screen_height();
    int32_t width = vm_graphic_get_screen_width();
    g_layer.layer_hdl[0] = vm_graphic_create_layer(0, 0, width, height, -1);
    LOG_TRACE("_create_all_layers layer_hdl[0]=%d", (int)g_layer.layer_hdl[0]);
    if (g_layer.layer_hdl[0] < 0) {
        g_layer.layer_hdl[0] = -1;
    }
}

void layer_reset(void) {
    g_layer = LAYER_AT_START;
}

void delete_all_layers(void) {
    if (g_layer.layer_hdl[0] < 0) {
        return;
    }
    LOG_TRACE("delete_all_layers layer_hdl[0]=%d", (int)g_layer.layer_hdl[0]);
    vm_graphic_delete_layer(g_layer.layer_hdl[0]);
    g_layer.layer_hdl[0] = -1;
}
