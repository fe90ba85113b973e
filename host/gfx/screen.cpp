/*
 * Keeps layers by handle and paints chosen ones onto one lasting screen canvas. Drawing code looks
 * up a layer, changes its canvas and records texts; flush then composes, numbers the frame, hands
 * over the texts, saves a PNG if asked and calls the frame callback. The screen is not cleared
 * between flushes.
 */
#include "gfx/screen.h"

#include <cstdio>

#include "gfx/png_file.h"

namespace host::gfx {

Screen::Screen(int width, int height) : screen_(width, height) {}

int32_t Screen::create_layer(int x, int y, int width, int height, int32_t transparent) {
    if (width <= 0 || height <= 0 || width > 4096 || height > 4096) {
        return -1;
    }
    // Handles count up from 0 and are not reused, so a deleted layer's handle finds nothing later.
    int32_t handle = next_handle_++;
    layers_.emplace(handle, Layer{x, y, transparent, Canvas(width, height)});
    return handle;
}

bool Screen::delete_layer(int32_t handle) {
    return layers_.erase(handle) != 0;
}

Layer *Screen::layer(int32_t handle) {
    auto it = layers_.find(handle);
    return it == layers_.end() ? nullptr : &it->second;
}

void Screen::reset_clip() {
    for (auto &[handle, layer] : layers_) {
        layer.canvas.reset_clip();
    }
}

std::optional<Screen::Frame> Screen::flush(const int32_t *handles, int32_t count,
                                           const std::optional<std::filesystem::path> &frames_dir,
                                           std::string *error) {
    if (handles == nullptr || count <= 0) {
        *error = "no layer to flush";
        return std::nullopt;
    }
    // All handles are checked before any drawing, so an unknown one leaves the screen, the frame
    // count and the texts as they were.
    for (int32_t i = 0; i < count; ++i) {
        if (layer(handles[i]) == nullptr) {
            *error = "unknown layer " + std::to_string(handles[i]);
            return std::nullopt;
        }
    }
    for (int32_t i = 0; i < count; ++i) {
        const Layer &source = *layer(handles[i]);
        // The bottom layer's transparent colour shows what lay on the screen before.
        screen_.draw_canvas(source.canvas, source.x, source.y, source.transparent);
    }
    Frame frame;
    frame.number = ++frame_count_;
    frame.texts = std::move(texts_);
    // A moved-from vector has no promised content, so it is emptied explicitly.
    texts_.clear();
    if (frames_dir) {
        char name[32];
        std::snprintf(name, sizeof name, "frame-%04d.png", frame.number);
        if (!write_png(*frames_dir / name, screen_, error)) {
            return std::nullopt;
        }
        frame.png = name;
    }
    last_texts_ = frame.texts;
    if (on_frame_) {
        on_frame_(screen_);
    }
    return frame;
}

} // namespace host::gfx
