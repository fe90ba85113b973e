#include "config/branding.h"

#include <string.h>

#include "common/launcher_limits.h"
#include "config/launcher_config.h"
#include "log/vm_log.h"
#include "platform/vm_platform.h"
#include "storage/file_helpers.h"
#include "storage/storage_paths.h"

namespace {

constexpr LogoImage LOGO_AT_START = {};
LogoImage g_logo = LOGO_AT_START;

// Writes the lowest byte first whatever the processor's order: 0x00FF8000 becomes 00 80 FF 00.
void put_le32(uint8_t *out, int32_t value) {
    uint32_t v = static_cast<uint32_t>(value);
    out[0] = static_cast<uint8_t>(v);
    out[1] = static_cast<uint8_t>(v >> 8);
    out[2] = static_cast<uint8_t>(v >> 16);
    out[3] = static_cast<uint8_t>(v >> 24);
}

} // namespace

void export_branding(void) {
    const LauncherConfig &cfg = g_launcher_config;
    // The first use of a path: the build directory is fixed here, from what load_config read.
    storage_set_build(get_unify_res(), get_build_name());
    create_storage_dirs();

    // The colours of the run that first wrote them are kept.
    StoragePath path;
    const char *color_path = get_build_path("vesksm.color", &path);
    if (!file_exists(color_path)) {
        uint8_t colors[BRANDING_COLOR_FILE_SIZE];
        put_le32(colors, cfg.fcolor);
        put_le32(colors + 4, cfg.bcolor);
        write_file(color_path, colors, BRANDING_COLOR_FILE_SIZE);
    }

    if (cfg.banner != nullptr) {
        write_file(get_build_path("vesksm.banner", &path), cfg.banner,
                   static_cast<int32_t>(strlen(cfg.banner)));
    }

    if (cfg.blogo) {
        int32_t size = 0;
        uint8_t *image = vm_load_resource("pic.gif", &size);
        if (image != nullptr) {
            write_file(get_build_path("vesksm.blogo", &path), image, size);
            vm_free(image);
        }
    }
}

void branding_reset(void) {
    vm_free(g_logo.data);
    g_logo = LOGO_AT_START;
}

LogoImage *load_logo(void) {
    if (g_logo.data != nullptr) {
        LOG_TRACE("logo loaded");
        return &g_logo;
    }
    int32_t size = 0;
    g_logo.data = vm_load_resource("logo", &size);
    g_logo.size = g_logo.data != nullptr ? size : 0;
    if (g_logo.data != nullptr) {
        vm_graphic_imgprop prop = {0, 0};
        vm_graphic_get_img_property_ex(g_logo.data, g_logo.size, &prop);
        g_logo.width = prop.width;
        g_logo.height = prop.height;
    }
    LOG_TRACE("res size : %d", (int)g_logo.size);
    StoragePath path;
    write_file(get_build_path("vesksm.logo", &path), g_logo.data, g_logo.size);
    return &g_logo;
}
