// A GIF image held in memory, decoded with giflib: its size and its first frame.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "gfx/canvas.h"

namespace host::gfx {

class GifImage {
  public:
    // The largest first frame decoded, in pixels; a bigger one is refused before any
    // allocation, so a few bytes cannot ask for gigabytes.
    static constexpr int64_t kMaxFramePixels = 4096 * 4096;

    // Decodes the first frame of the GIF in data[0, size). Reads nothing outside that range,
    // and nothing after the first frame: the records are walked only up to it (DGifSlurp
    // would allocate and decode every frame, so a later frame could ask for gigabytes or
    // spoil the first). A broken, truncated or oversized first frame gives nullopt with one
    // line in *error.
    static std::optional<GifImage> decode(const uint8_t *data, size_t size,
                                          std::string *error = nullptr);

    // The logical screen, widened where the first frame reaches beyond it.
    int width() const { return width_; }
    int height() const { return height_; }

    // Draws the first frame with the image's top left corner at (x, y): transparent pixels
    // and indexes outside the colour map are left out; everything outside the canvas's clip
    // is cut off.
    void draw(Canvas &canvas, int64_t x, int64_t y) const;

  private:
    GifImage() = default;

    int width_ = 0;
    int height_ = 0;
    Rect frame_;                  // the first frame within the logical screen
    std::vector<uint8_t> raster_; // colour indexes, rows top to bottom
    // RGB565 colour per index; -1 for the transparent index and indexes the map lacks.
    std::array<int32_t, 256> palette_{};
};

} // namespace host::gfx
