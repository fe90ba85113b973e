// The phone's screen blown up for the window: each pixel becomes a scale x scale block of the
// colour that the PNG frames give it.
#pragma once

#include <cstdint>
#include <functional>

#include "gfx/canvas.h"

namespace host::window {

// Writes canvas at scale into pixels (rows of pitch bytes, width x height of them), each
// colour made a pixel by map; what falls outside is left out.
void draw_scaled(const gfx::Canvas &canvas, int scale, uint32_t *pixels, int pitch, int width,
                 int height, const std::function<uint32_t(gfx::Rgb888)> &map);

} // namespace host::window
