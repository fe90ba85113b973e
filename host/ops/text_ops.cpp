// Text operations: font size and style, measuring, the text direction and drawing a line.
#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>

#include "base/process_limits.h"
#include "gfx/bidi_line.h"
#include "gfx/text_renderer.h"
#include "ops/host_ops.h"
#include "ops/runtime.h"

namespace host {

namespace {

// One renderer per run, opened at the first text operation with the profile's font.
struct TextState {
    uint64_t run_id = 0;
    std::string font_path;
    std::unique_ptr<gfx::TextRenderer> renderer; // null when the font could not be opened
};

gfx::TextRenderer *text_renderer() {
    static TextState state;
    Runtime &rt = runtime();
    std::string path = gfx::font_file(rt.profile.screen_font);
    if (state.run_id != rt.run_id || state.font_path != path) {
        state.run_id = rt.run_id;
        state.font_path = path;
        std::string error;
        state.renderer = gfx::TextRenderer::open(path, &error);
        // launcher-sim opened the font before the run: one that fails now means the machine
        // ran out (of memory, most likely), and a run that draws no text shows nothing true.
        if (!state.renderer) {
            std::fprintf(stderr, "launcher-sim: %s; no text can be drawn%s\n", error.c_str(),
                         limit_hint(ENOMEM).c_str());
            // Once the launcher's callback is over: what it starts meanwhile ends with the run.
            rt.scheduler.post([&app = rt.app] { app.end("font_lost", 1); });
        }
    }
    return state.renderer.get();
}

std::u16string read_text(const vm_wchar *text) {
    std::u16string line;
    for (; *text != 0; ++text) {
        line.push_back(static_cast<char16_t>(*text));
    }
    return line;
}

// The line in the order its glyphs stand on the screen, left to right: on a right-to-left
// screen the text engine reorders and shapes it; measuring and drawing both use this.
std::u16string screen_order(const std::u16string &line) {
    return runtime().profile.screen_r2l ? gfx::visual_line(line) : line;
}

} // namespace

void register_text_ops(OpTable &table) {
    HOST_OP(table, vm_graphic_set_font, [](int32_t size) {
        if (gfx::TextRenderer *renderer = text_renderer()) {
            renderer->set_size(size);
        }
    });
    HOST_OP(table, vm_font_set_font_style,
            [](int32_t bold, int32_t italic, int32_t underline) -> int32_t {
                gfx::TextRenderer *renderer = text_renderer();
                if (renderer == nullptr) {
                    return -1;
                }
                renderer->set_style({bold != 0, italic != 0, underline != 0});
                return 0;
            });
    HOST_OP(table, vm_graphic_get_string_width, [](const vm_wchar *text) -> int32_t {
        gfx::TextRenderer *renderer = text_renderer();
        if (renderer == nullptr || text == nullptr) {
            return -1;
        }
        return renderer->width(screen_order(read_text(text)));
    });
    HOST_OP(table, vm_graphic_get_character_height, []() -> int32_t {
        gfx::TextRenderer *renderer = text_renderer();
        return renderer != nullptr ? renderer->line_height() : -1;
    });
    HOST_OP(table, vm_graphic_is_r2l_state,
            []() -> int32_t { return runtime().profile.screen_r2l ? 1 : 0; });
    // The width argument is the caller's measurement; the line is placed by the host's own,
    // which is the same for the same font state.
    HOST_OP(table, vm_graphic_textout_to_layer,
            [](int32_t handle, int32_t x, int32_t y, const vm_wchar *text, int32_t) -> int32_t {
                Runtime &rt = runtime();
                gfx::Layer *layer = rt.screen.layer(handle);
                gfx::TextRenderer *renderer = text_renderer();
                if (layer == nullptr || renderer == nullptr || text == nullptr) {
                    return -1;
                }
                std::u16string line = read_text(text);
                std::u16string shown = screen_order(line);
                // Right to left, x is where the line ends.
                int64_t left = rt.profile.screen_r2l ? int64_t{x} - renderer->width(shown) : x;
                renderer->draw(layer->canvas, left, y, shown, rt.screen.color());
                rt.screen.record_text(ucs2_to_utf8(line));
                return 0;
            });
}

} // namespace host
