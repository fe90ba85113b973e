/* A store module in C, the template to start one from. It does what every module does and
 * undoes it all before it exits:
 *   - draws its own screen on a layer of its own (the launcher's splash stays behind it);
 *   - takes the keys while it runs (its key callback in the launcher's place), and gives the
 *     launcher its handler back when it exits;
 *   - runs a timer, once a second, and cancels it;
 *   - writes log lines;
 *   - hands the launcher its commands: "sm:started" after entry 1, "exit" when OK is pressed,
 *     "sm:exited" once entry 2 has had it undo everything.
 * It reaches the phone only through the operations the host hands it (SM_OP). Build it with
 * the installed package (CMakeLists.txt beside it) or with pkg-config; docs/store-module.md
 * says how to pack, sign and try it. */
#include <stdio.h>
#include <string.h>

#include <store_module/sm_host_api.h>

/* The platform operations this module uses, found once when the host binds it. */
static struct {
    vm_graphic_get_screen_width_fn screen_width;
    vm_graphic_get_screen_height_fn screen_height;
    vm_graphic_create_layer_fn create_layer;
    vm_graphic_delete_layer_fn delete_layer;
    vm_graphic_flush_layer_fn flush_layer;
    vm_graphic_setcolor_fn setcolor;
    vm_graphic_fill_rect_ex_fn fill_rect;
    vm_graphic_set_font_fn set_font;
    vm_graphic_get_string_width_fn string_width;
    vm_graphic_get_character_height_fn character_height;
    vm_graphic_textout_to_layer_fn textout;
    vm_ascii_to_ucs2_fn ascii_to_ucs2;
    vm_reg_keyboard_callback_fn reg_keyboard_callback;
    vm_create_timer_ex_fn create_timer;
    vm_delete_timer_ex_fn delete_timer;
    vm_get_time_fn get_time;
    vm_app_log_fn app_log;
} vm;

enum {
    BACKGROUND_565 = 0x18E3, /* a dark blue grey */
    TEXT_565 = 0xFFFF,       /* white */
    LINE_GAP = 6,
    TICK_MS = 1000
};

static int g_bound;          /* the host has handed its interface over */
static int32_t g_layer = -1; /* the module's own layer, or -1 */
static int32_t g_timer;      /* the once-a-second timer, 0 when none runs */
static int32_t g_seconds;    /* how long the module has run */
static int32_t g_last_key;   /* the last key pressed, 0 before any */
/* The commands waiting to be handed out at the next requests, oldest first. */
static const char *g_commands[3];
static int g_command_count;

/* Hands text out at one of the next command requests. */
static void queue_command(const char *text) {
    if (g_command_count < (int)(sizeof g_commands / sizeof g_commands[0])) {
        g_commands[g_command_count++] = text;
    }
}

/* One line in the platform's log, in the launcher's own form:
 * "Y-MM-DD hh:mm:ss<TAB>level<TAB>place:line<TAB>text\r\n". */
static void log_line(int line, const char *text) {
    struct vm_time_t now;
    char out[260];
    if (vm.app_log == NULL) {
        return;
    }
    memset(&now, 0, sizeof now);
    if (vm.get_time != NULL) {
        vm.get_time(&now);
    }
    snprintf(out, sizeof out, "%d-%02d-%02d %02d:%02d:%02d\t5\ttemplate:%d\t%s\r\n", (int)now.year,
             (int)now.mon, (int)now.day, (int)now.hour, (int)now.min, (int)now.sec, line, text);
    vm.app_log(out);
}

/* Draws one line of text, centred, with its top at y; the y of the next line. */
static int32_t draw_line(int32_t width, int32_t y, const char *text) {
    vm_wchar wide[64];
    int32_t text_width;
    memset(wide, 0, sizeof wide);
    vm.ascii_to_ucs2(wide, (int32_t)sizeof wide, text);
    text_width = vm.string_width(wide);
    vm.textout(g_layer, (width - text_width) / 2, y, wide, text_width);
    return y + vm.character_height() + LINE_GAP;
}

/* The module's whole screen, flushed. */
static void draw(void) {
    struct vm_graphic_color color;
    int32_t width, height, y;
    char line[64];
    if (g_layer < 0) {
        return;
    }
    width = vm.screen_width();
    height = vm.screen_height();
    color.vm_color_565 = BACKGROUND_565;
    vm.setcolor(&color);
    vm.fill_rect(g_layer, 0, 0, width, height);
    color.vm_color_565 = TEXT_565;
    vm.setcolor(&color);
    vm.set_font(1);
    y = height / 4;
    y = draw_line(width, y, "Template module");
    snprintf(line, sizeof line, "running for %d s", (int)g_seconds);
    y = draw_line(width, y, line);
    if (g_last_key != 0) {
        snprintf(line, sizeof line, "key %d pressed", (int)g_last_key);
    } else {
        snprintf(line, sizeof line, "press a key");
    }
    y = draw_line(width, y, line);
    draw_line(width, y, "OK: exit");
    vm.flush_layer(&g_layer, 1);
}

static void on_tick(int32_t timer_id) {
    (void)timer_id;
    ++g_seconds;
    draw();
}

static void on_key(int32_t event, int32_t keycode) {
    char text[64];
    if (event != VM_KEY_EVENT_DOWN) {
        return;
    }
    g_last_key = keycode;
    snprintf(text, sizeof text, "key %d", (int)keycode);
    log_line(__LINE__, text);
    if (keycode == VM_KEY_OK) {
        queue_command("exit");
    }
    draw();
}

SM_EXPORT void sm_host_bind(const struct sm_host_api *api) {
    if (api == NULL || api->size < sizeof(struct sm_host_api) ||
        api->version != SM_HOST_API_VERSION) {
        return; /* a host this module does not know: it stays silent */
    }
    vm.screen_width = SM_OP(api, vm_graphic_get_screen_width);
    vm.screen_height = SM_OP(api, vm_graphic_get_screen_height);
    vm.create_layer = SM_OP(api, vm_graphic_create_layer);
    vm.delete_layer = SM_OP(api, vm_graphic_delete_layer);
    vm.flush_layer = SM_OP(api, vm_graphic_flush_layer);
    vm.setcolor = SM_OP(api, vm_graphic_setcolor);
    vm.fill_rect = SM_OP(api, vm_graphic_fill_rect_ex);
    vm.set_font = SM_OP(api, vm_graphic_set_font);
    vm.string_width = SM_OP(api, vm_graphic_get_string_width);
    vm.character_height = SM_OP(api, vm_graphic_get_character_height);
    vm.textout = SM_OP(api, vm_graphic_textout_to_layer);
    vm.ascii_to_ucs2 = SM_OP(api, vm_ascii_to_ucs2);
    vm.reg_keyboard_callback = SM_OP(api, vm_reg_keyboard_callback);
    vm.create_timer = SM_OP(api, vm_create_timer_ex);
    vm.delete_timer = SM_OP(api, vm_delete_timer_ex);
    vm.get_time = SM_OP(api, vm_get_time);
    vm.app_log = SM_OP(api, vm_app_log);
    g_bound = 1;
}

SM_EXPORT int32_t sm_entry_start(int32_t arg) {
    (void)arg;
    if (!g_bound) {
        return -1;
    }
    log_line(__LINE__, "started");
    g_layer = vm.create_layer(0, 0, vm.screen_width(), vm.screen_height(), -1);
    vm.reg_keyboard_callback(on_key);
    g_timer = vm.create_timer(TICK_MS, on_tick);
    draw();
    queue_command("sm:started");
    return 0;
}

SM_EXPORT int32_t sm_entry_exit(void) {
    if (!g_bound) {
        return -1;
    }
    /* Everything the module registered is undone before it reports its exit: the launcher
     * unloads it right after, and a callback left behind would point into nothing. */
    if (g_timer > 0) {
        vm.delete_timer(g_timer);
        g_timer = 0;
    }
    vm.reg_keyboard_callback(NULL); /* the launcher's own key handler comes back */
    if (g_layer >= 0) {
        vm.delete_layer(g_layer);
        g_layer = -1;
    }
    log_line(__LINE__, "exited");
    queue_command("sm:exited");
    return 0;
}

SM_EXPORT int32_t sm_entry_command(char *buffer) {
    if (!g_bound || buffer == NULL || g_command_count == 0) {
        return 0;
    }
    strncpy(buffer, g_commands[0], VM_SM_COMMAND_BUFFER_SIZE - 1);
    memmove(g_commands, g_commands + 1, (size_t)(g_command_count - 1) * sizeof g_commands[0]);
    --g_command_count;
    return 0;
}

SM_EXPORT int32_t sm_entry_poll(void) {
    return 0;
}
