/*
 * Builds each canvas row once as a line of widened pixels, then copies that line into up to scale
 * rows of the target.
 */
#include "window/scaled_frame.h"

#include <algorithm>
#include <vector>

namespace host::window {

void draw_scaled(const gfx::Canvas &canvas, int scale, uint32_t *pixels, int pitch, int width,
                 int height, const std::function<uint32_t(gfx::Rgb888)> &map) {
    if (scale < 1) {
        return;
    }
    // Rounded up so a block cut by the edge is still drawn: width 250 at scale 3 gives 84 columns,
    // the last clipped to one pixel.
    const int columns = std::min(canvas.width(), (width + scale - 1) / scale);
    const int rows = std::min(canvas.height(), (height + scale - 1) / scale);
    std::vector<uint32_t> line(static_cast<size_t>(width), 0);
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < columns; ++x) {
            const uint32_t pixel = map(gfx::rgb888(canvas.pixel(x, y)));
            const int left = x * scale;
            std::fill(line.begin() + left, line.begin() + std::min(width, left + scale), pixel);
        }
        for (int dy = 0; dy < scale && y * scale + dy < height; ++dy) {
            // The pitch counts bytes and may exceed width * 4, hence the byte pointer.
            auto *row =
                reinterpret_cast<uint32_t *>(reinterpret_cast<uint8_t *>(pixels) +
                                             static_cast<ptrdiff_t>(y * scale + dy) * pitch);
            std::copy_n(line.begin(), std::min(width, columns * scale), row);
        }
    }
}

} // namespace host::window
