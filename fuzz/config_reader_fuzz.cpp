// The configuration reader on arbitrary "cfg" texts: no crash, no read past the resource
// (it carries no terminator), and only the url and the banner are kept afterwards.
// Run: config-reader-fuzz fuzz/corpus/config
#include <cstdlib>
#include <cstring>

#include "config/launcher_config.h"
#include "fuzz_platform.h"
#include "platform/vm_platform.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // Every run starts from the configuration the launcher starts with, defaults included.
    static const LauncherConfig at_start = g_launcher_config;
    fuzz::start_platform(data, size);
    g_launcher_config = at_start;
    load_config();
    long kept = (g_launcher_config.url != nullptr) + (g_launcher_config.banner != nullptr);
    if (fuzz::live_blocks() != kept) {
        std::abort(); // every value but the url and the banner is freed
    }
    if (g_launcher_config.build_name != nullptr &&
        (g_launcher_config.url == nullptr || g_launcher_config.build_name < g_launcher_config.url ||
         g_launcher_config.build_name >
             g_launcher_config.url + std::strlen(g_launcher_config.url))) {
        std::abort(); // the build name always lies inside the url
    }
    vm_free(g_launcher_config.url);
    vm_free(g_launcher_config.banner);
    return 0;
}
