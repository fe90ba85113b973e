// An RGB565 pixel buffer with a clip rectangle: the layers and the screen of the host.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace host::gfx {

struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// The rectangle both a and b cover; empty (width or height 0) when they do not meet.
Rect intersect(const Rect &a, const Rect &b);

constexpr uint16_t rgb565(uint8_t r, uint8_t g, uint8_t b) {
    return static_cast<uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}

struct Rgb888 {
    uint8_t r, g, b;
};
// Expands each channel to 8 bits, repeating its top bits so white stays white.
Rgb888 rgb888(uint16_t color);

class Canvas {
  public:
    Canvas(int width, int height, uint16_t fill = 0);

    int width() const { return width_; }
    int height() const { return height_; }
    Rect bounds() const { return {0, 0, width_, height_}; }

    uint16_t pixel(int x, int y) const { return pixels_[static_cast<size_t>(y) * width_ + x]; }
    const std::vector<uint16_t> &pixels() const { return pixels_; }

    // Drawing below honours the clip, which always lies within the canvas.
    void set_clip(const Rect &clip) { clip_ = intersect(clip, bounds()); }
    void reset_clip() { clip_ = bounds(); }
    const Rect &clip() const { return clip_; }

    void put_pixel(int x, int y, uint16_t color);
    // Mixes color over the pixel with coverage alpha (0 transparent, 255 opaque).
    void blend_pixel(int x, int y, uint16_t color, uint8_t alpha);
    void fill_rect(const Rect &rect, uint16_t color);
    // Copies source onto this canvas at (x, y); pixels equal to transparent (when it is
    // 0 to 0xFFFF) are left out.
    void draw_canvas(const Canvas &source, int x, int y, int32_t transparent = -1);

  private:
    bool in_clip(int x, int y) const {
        return x >= clip_.x && y >= clip_.y && x < clip_.x + clip_.width &&
               y < clip_.y + clip_.height;
    }

    int width_;
    int height_;
    Rect clip_;
    std::vector<uint16_t> pixels_;
};

} // namespace host::gfx
