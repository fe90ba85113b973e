/*
 * Draws into a row-by-row buffer of 16-bit pixels, using the clip rectangle as the bounds check
 * for writes. Single pixels are tested against it one by one, while fills and canvas copies are
 * cut to it first and then loop without tests. This relies on the clip staying within the canvas.
 */
#include "gfx/canvas.h"

#include <algorithm>

namespace host::gfx {

// Right and bottom edges are exclusive, so rectangles that only touch do not meet: x 0 width 10
// and x 10 width 5 give left 10, right 10, empty.
Rect intersect(const Rect &a, const Rect &b) {
    int left = std::max(a.x, b.x);
    int top = std::max(a.y, b.y);
    int right = std::min(a.x + a.width, b.x + b.width);
    int bottom = std::min(a.y + a.height, b.y + b.height);
    if (right <= left || bottom <= top) {
        return {left, top, 0, 0};
    }
    return {left, top, right - left, bottom - top};
}

Rgb888 rgb888(uint16_t color) {
    uint8_t r = static_cast<uint8_t>((color >> 11) & 0x1F);
    uint8_t g = static_cast<uint8_t>((color >> 5) & 0x3F);
    uint8_t b = static_cast<uint8_t>(color & 0x1F);
    // A 5-bit 16 becomes 128 | 4 = 132, and rgb565 turns 132 back into 16.
    return {static_cast<uint8_t>((r << 3) | (r >> 2)), static_cast<uint8_t>((g << 2) | (g >> 4)),
            static_cast<uint8_t>((b << 3) | (b >> 2))};
}

// The clip and the buffer use the clamped sizes, so width_ and height_ must stay declared before
// them.
Canvas::Canvas(int width, int height, uint16_t fill)
    : width_(std::max(width, 0)), height_(std::max(height, 0)), clip_{0, 0, width_, height_},
      pixels_(static_cast<size_t>(width_) * height_, fill) {}

void Canvas::put_pixel(int x, int y, uint16_t color) {
    if (in_clip(x, y)) {
        pixels_[static_cast<size_t>(y) * width_ + x] = color;
    }
}

void Canvas::blend_pixel(int x, int y, uint16_t color, uint8_t alpha) {
    if (!in_clip(x, y) || alpha == 0) {
        return;
    }
    uint16_t &dst = pixels_[static_cast<size_t>(y) * width_ + x];
    if (alpha == 255) {
        dst = color;
        return;
    }
    Rgb888 over = rgb888(color);
    Rgb888 under = rgb888(dst);
    auto mix = [alpha](uint8_t o, uint8_t u) {
        // Adding 127 rounds to the nearest value: 10 over 0 at alpha 20 gives 327 / 255 = 1, where
        // plain division would give 0.
        return static_cast<uint8_t>((o * alpha + u * (255 - alpha) + 127) / 255);
    };
    dst = rgb565(mix(over.r, under.r), mix(over.g, under.g), mix(over.b, under.b));
}

void Canvas::fill_rect(const Rect &rect, uint16_t color) {
    Rect area = intersect(rect, clip_);
    for (int y = area.y; y < area.y + area.height; ++y) {
        auto row = pixels_.begin() + static_cast<ptrdiff_t>(y) * width_;
        std::fill(row + area.x, row + area.x + area.width, color);
    }
}

void Canvas::draw_canvas(const Canvas &source, int x, int y, int32_t transparent) {
    Rect area = intersect({x, y, source.width(), source.height()}, clip_);
    if (area.width <= 0 || area.height <= 0) {
        return;
    }
    for (int row = area.y; row < area.y + area.height; ++row) {
        // Skips what the clip cut off the source: drawn at x -3 with the clip starting at 0, each
        // row starts at source column 3.
        const uint16_t *from =
            source.pixels_.data() + static_cast<size_t>(row - y) * source.width_ + (area.x - x);
        uint16_t *to = pixels_.data() + static_cast<size_t>(row) * width_ + area.x;
        if (transparent < 0) { // an opaque layer: each row in one copy
            std::copy_n(from, area.width, to);
            continue;
        }
        const auto key = static_cast<uint16_t>(transparent);
        for (int col = 0; col < area.width; ++col) {
            if (from[col] != key) {
                to[col] = from[col];
            }
        }
    }
}

} // namespace host::gfx
