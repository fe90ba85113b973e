#include "shell/splash_screen.h"

#include <stdint.h>
#include <string.h>

#include "common/launcher_limits.h"
#include "common/shared_buffer.h"
#include "config/branding.h"
#include "config/launcher_config.h"
#include "config/message_strings.h"
#include "download/download_buffers.h"
#include "log/vm_log.h"
#include "platform/vm_platform.h"
#include "shell/layer.h"

namespace {

// In the shared buffer after a download's buffers: progress is drawn from inside a download's
// report, while the download holds the buffer.
struct SplashBuffers {
    DownloadBuffers download; // in use meanwhile
    vm_wchar text[SPLASH_TEXT_CHARS];
};
static_assert(fits_shared_buffer<SplashBuffers>(), "the splash text fits beside a download");
auto splash_text(void) -> vm_wchar (&)[SPLASH_TEXT_CHARS] {
    return shared_buffer_as<SplashBuffers>().text;
}

enum : int32_t { COLOR_TEXT = 1, COLOR_BACKGROUND = 2 };

// Halving that rounds toward minus infinity, as an arithmetic shift does (-5 gives -3), so a
// picture larger than the screen overhangs it on both sides.
int32_t half(int32_t value) {
    return value >= 0 ? value / 2 : -((1 - value) / 2);
}

// whole * percent / 100, truncated toward zero, for any whole: percent is clamped to
// -100..100 first (a line beyond that is off the screen either way), and the product is
// split so that no step leaves 32 bits. On the magnitudes: the phone's CPU has no divide
// instruction, and a signed division would add 350 bytes of the compiler's helpers.
int32_t percent_of(int32_t whole, int32_t percent) {
    const int32_t limit = static_cast<int32_t>(SPLASH_PERCENT_OF_HEIGHT);
    if (percent > limit) {
        percent = limit;
    } else if (percent < -limit) {
        percent = -limit;
    }
    const uint32_t w = whole < 0 ? 0u - static_cast<uint32_t>(whole) : static_cast<uint32_t>(whole);
    const uint32_t p = static_cast<uint32_t>(percent < 0 ? -percent : percent);
    const uint32_t l = static_cast<uint32_t>(limit);
    const uint32_t magnitude = w / l * p + w % l * p / l;
    return static_cast<int32_t>((whole < 0) != (percent < 0) ? 0u - magnitude : magnitude);
}

// a + b, held at the ends of the 32-bit range instead of overflowing.
int32_t add_clamped(int32_t a, int32_t b) {
    if (b > 0 && a > INT32_MAX - b) {
        return INT32_MAX;
    }
    if (b < 0 && a < INT32_MIN - b) {
        return INT32_MIN;
    }
    return a + b;
}

// One and a half times value, truncated toward zero (15 gives 22, -15 gives -22).
int32_t one_and_a_half(int32_t value) {
    return add_clamped(value, value / 2);
}

void set_color(int32_t which) {
    vm_graphic_color color;
    color.vm_color_565 = static_cast<uint16_t>(get_color(which));
    vm_graphic_setcolor(&color);
}

// Centres the line in the buffer at y; in right-to-left text x is the line's right end.
void draw_line(int32_t screen_width, int32_t y) {
    splash_text()[SPLASH_TEXT_CHARS - 1] = 0; // whatever the host copied, the line ends here
    int32_t width = vm_graphic_get_string_width(splash_text());
    int32_t x = half(screen_width - width);
    if (vm_graphic_is_r2l_state() != 0) {
        x = width + x;
    }
    vm_graphic_textout_to_layer(g_layer.layer_hdl[0], x, y, splash_text(), width);
}

} // namespace

void draw_splash(MessageId first, MessageId second, const char *text) {
    // Nothing is drawn from inside a check or an application start, whose memory the text
    // shares: should it ever be asked for, it is not drawn.
    const SharedBufferUser holder = shared_buffer_holder();
    if (holder == SHARED_BUFFER_CHECK || holder == SHARED_BUFFER_APP_START) {
        return;
    }
    memset(splash_text(), 0, sizeof splash_text());
    // Without a layer nothing at all reaches the platform, not even the screen size.
    if (g_layer.layer_hdl[0] < 0) {
        return;
    }
    int32_t width = vm_graphic_get_screen_width();
    int32_t height = vm_graphic_get_screen_height();
    vm_graphic_reset_clip();

    set_color(COLOR_BACKGROUND);
    vm_graphic_fill_rect_ex(g_layer.layer_hdl[0], 0, 0, width, height);

    LOG_TRACE("draw logo");
    LogoImage *logo = load_logo();
    if (logo->data != nullptr) {
        vm_graphic_draw_image_from_memory(g_layer.layer_hdl[0], half(width - logo->width),
                                          half(height - logo->height), logo->data, logo->size, 0);
    }

    vm_graphic_set_font(SPLASH_FONT);
    vm_font_set_font_style(0, 0, 0);
    set_color(COLOR_TEXT);
    int32_t first_y = percent_of(height, get_warn_h());

    LOG_TRACE("draw first line");
    if (vm_tarsk_get_sys_res_by_id(splash_text(), SPLASH_TEXT_CHARS, first) != 0) {
        draw_line(width, first_y);
    }

    LOG_TRACE("draw second line");
    if (text != nullptr || static_cast<uint32_t>(second) < MSG_COUNT) {
        if (vm_tarsk_get_sys_res_by_id(splash_text(), SPLASH_TEXT_CHARS, second) == 0) {
            vm_ascii_to_ucs2(splash_text(), SPLASH_TEXT_CHARS, text);
        }
        // One and a half character heights below the first line.
        int32_t gap = one_and_a_half(vm_graphic_get_character_height());
        draw_line(width, add_clamped(first_y, gap));
    }

    vm_graphic_flush_layer(g_layer.layer_hdl, 1);
}
