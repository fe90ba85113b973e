#include "config/launcher_config.h"

#include <string.h>

#include "common/dup_string.h"
#include "common/launcher_limits.h"
#include "common/same_text.h"
#include "log/log_text.h"
#include "log/text_format.h"
#include "log/vm_log.h"
#include "platform/vm_platform.h"

namespace {

// Every field at its start value: 0 or null, but for run_3th and warn_h.
constexpr LauncherConfig CONFIG_AT_START = {
    nullptr, 0, 0, nullptr, 0, 0, nullptr, 0, 0, 0, 0, CFG_RUN_3TH_DEFAULT, CFG_WARN_H_DEFAULT,
};

} // namespace

LauncherConfig g_launcher_config = CONFIG_AT_START;

namespace {

const char BUILDING_MARK[] = "Building=";

// The first occurrence of needle in the first size bytes of text, or null.
const char *find_bytes(const char *text, int32_t size, const char *needle) {
    size_t length = strlen(needle);
    if (length == 0 || size < 0 || length > static_cast<size_t>(size)) {
        return nullptr;
    }
    size_t last = static_cast<size_t>(size) - length;
    for (size_t i = 0; i <= last; ++i) {
        if (text[i] == needle[0] && memcmp(text + i, needle, length) == 0) {
            return text + i;
        }
    }
    return nullptr;
}

// Reads a boolean key into *field; an absent key leaves it as it was.
void read_bool(const char *text, int32_t size, const char *key, int32_t *field) {
    char *value = cfg_lookup(text, size, key);
    if (value != nullptr) {
        *field = parse_bool(value) ? 1 : 0;
        vm_free(value);
    }
}

// Reads an integer key into *field; an absent key leaves it as it was.
bool read_int(const char *text, int32_t size, const char *key, int32_t *field) {
    char *value = cfg_lookup(text, size, key);
    if (value == nullptr) {
        return false;
    }
    *field = strtoi(value);
    vm_free(value);
    return true;
}

void read_color(const char *text, int32_t size, const char *key, int32_t *rgb, int32_t *rgb565) {
    if (read_int(text, size, key, rgb)) {
        *rgb565 = rgb_to_565(*rgb);
    }
}

} // namespace

char *cfg_lookup(const char *text, int32_t size, const char *key) {
    if (key == nullptr) {
        return nullptr;
    }
    LOG_TRACE("cfg sym[%s]", key);
    if (text == nullptr) {
        return nullptr;
    }
    char open_tag[CFG_TAG_SIZE] = {};
    char close_tag[CFG_TAG_SIZE] = {};
    // A key too long for the tag buffers has no value: a cut tag would match another key.
    int open_length = format_text(open_tag, sizeof open_tag, "<%s>", key);
    int close_length = format_text(close_tag, sizeof close_tag, "</%s>", key);
    if (open_length < 0 || close_length < 0 ||
        static_cast<size_t>(close_length) >= sizeof close_tag) {
        return nullptr;
    }
    const char *open = find_bytes(text, size, open_tag);
    if (open == nullptr) {
        return nullptr;
    }
    const char *value = open + open_length;
    const char *end = text + size;
    // The closing tag is searched from the start of the text; one that comes before the
    // value (or none at all) lets the value run to the end of the text.
    const char *close = find_bytes(text, size, close_tag);
    if (close != nullptr && close >= value) {
        end = close;
    }
    char *copy = dup_bytes(value, static_cast<size_t>(end - value));
    if (copy == nullptr) {
        return nullptr;
    }
    // A value may hold a line end (a URL with CR LF): escaped, it stays one log line.
    char shown[CFG_LOG_TEXT_SIZE];
    log_escape_text(shown, sizeof shown, copy);
    LOG_TRACE("cfg data[%s]", shown);
    return copy;
}

bool parse_bool(char *value) {
    if (value == nullptr) {
        return false;
    }
    vm_lower_case(value, value);
    return same_text(value, "true");
}

int32_t rgb_to_565(int32_t rgb) {
    uint32_t x = static_cast<uint32_t>(rgb);
    return static_cast<int32_t>(((x >> 8) & 0xF800u) | ((x >> 5) & 0x07E0u) | ((x >> 3) & 0x001Fu));
}

void load_config(void) {
    LauncherConfig &cfg = g_launcher_config;
    int32_t size = 0;
    uint8_t *resource = vm_load_resource("cfg", &size);
    if (resource == nullptr) {
        LOG_FAIL("fails to load cfg, defaults kept");
        return;
    }
    if (size < 0) {
        size = 0;
    }
    const char *text = reinterpret_cast<const char *>(resource);

    cfg.url = cfg_lookup(text, size, "url");
    if (cfg.url != nullptr) {
        // Without the marker the build has no name of its own: the empty text at the url's end.
        const char *mark =
            find_bytes(cfg.url, static_cast<int32_t>(strlen(cfg.url)), BUILDING_MARK);
        cfg.build_name = mark != nullptr ? mark + CFG_MARK_BUILDING_LEN : cfg.url + strlen(cfg.url);
    }
    read_bool(text, size, "unify res", &cfg.unify_res);
    read_int(text, size, "warn h", &cfg.warn_h);
    read_color(text, size, "fcolor", &cfg.fcolor, &cfg.fcolor565);
    read_color(text, size, "bcolor", &cfg.bcolor, &cfg.bcolor565);
    read_bool(text, size, "tcard", &cfg.tcard);
    read_int(text, size, "run 3th", &cfg.run_3th);
    read_bool(text, size, "force quit", &cfg.force_quit);
    cfg.banner = cfg_lookup(text, size, "banner");
    read_bool(text, size, "blogo", &cfg.blogo);

    vm_free(resource);
}

void config_reset(void) {
    // The two kept texts go back to the heap they came from: the run's platform is still there.
    vm_free(g_launcher_config.url);
    vm_free(g_launcher_config.banner);
    g_launcher_config = CONFIG_AT_START;
}

const char *get_url(void) {
    return g_launcher_config.url;
}

int32_t get_color(int32_t which) {
    if (which == 1) {
        return g_launcher_config.fcolor565;
    }
    if (which == 2) {
        return g_launcher_config.bcolor565;
    }
    return 0;
}

int32_t get_tcard(void) {
    return g_launcher_config.tcard;
}
int32_t get_force_quit(void) {
    return g_launcher_config.force_quit;
}
int32_t get_unify_res(void) {
    return g_launcher_config.unify_res;
}
const char *get_build_name(void) {
    return g_launcher_config.build_name;
}
int32_t get_run_3th(void) {
    return g_launcher_config.run_3th;
}
int32_t get_warn_h(void) {
    return g_launcher_config.warn_h;
}
