#include <gtest/gtest.h>

#include <cstdint>

#include "gfx/canvas.h"

namespace canvas_test {

using host::gfx::Canvas;
using host::gfx::Rect;

// A layer drawn onto a canvas: every pixel inside both the layer and the clip takes the
// layer's colour, but the transparent one; every other pixel stays. Placements that reach
// past each edge, a clip, and both kinds of layer.
TEST(CanvasDrawCanvas, CopiesWhatTheLayerAndTheClipShareButTheTransparentColour) {
    struct Case {
        int x, y;
        Rect clip;
        int32_t transparent;
    };
    const Case cases[] = {
        {0, 0, {0, 0, 9, 7}, -1},  {2, 1, {0, 0, 9, 7}, -1},   {-3, -2, {0, 0, 9, 7}, -1},
        {6, 5, {0, 0, 9, 7}, -1},  {1, 1, {2, 2, 4, 3}, -1},   {20, 0, {0, 0, 9, 7}, -1},
        {2, 1, {0, 0, 9, 7}, 0x7}, {-3, 4, {1, 0, 5, 7}, 0x7},
    };
    Canvas layer(5, 4);
    for (int y = 0; y < layer.height(); ++y) {
        for (int x = 0; x < layer.width(); ++x) {
            layer.put_pixel(x, y,
                            static_cast<uint16_t>((x + y) % 3 == 0 ? 0x7 : 0x100 + y * 16 + x));
        }
    }
    for (const Case &c : cases) {
        Canvas canvas(9, 7, 0xAAAA);
        canvas.set_clip(c.clip);
        canvas.draw_canvas(layer, c.x, c.y, c.transparent);
        for (int y = 0; y < canvas.height(); ++y) {
            for (int x = 0; x < canvas.width(); ++x) {
                const int lx = x - c.x;
                const int ly = y - c.y;
                const bool in_clip = x >= c.clip.x && x < c.clip.x + c.clip.width &&
                                     y >= c.clip.y && y < c.clip.y + c.clip.height;
                uint16_t expected = 0xAAAA;
                if (in_clip && lx >= 0 && ly >= 0 && lx < layer.width() && ly < layer.height() &&
                    (c.transparent < 0 || layer.pixel(lx, ly) != c.transparent)) {
                    expected = layer.pixel(lx, ly);
                }
                ASSERT_EQ(canvas.pixel(x, y), expected)
                    << "layer at " << c.x << "," << c.y << " transparent " << c.transparent
                    << ", pixel " << x << "," << y;
            }
        }
    }
}

} // namespace canvas_test
