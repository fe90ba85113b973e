// Canvases as PNG files (libpng): frames of the screen, and reference images in tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "gfx/canvas.h"

namespace host::gfx {

// Writes the canvas as an 8-bit RGB PNG; false with *error on failure.
bool write_png(const std::filesystem::path &path, const Canvas &canvas, std::string *error);

// An image as a PNG file holds it in 8-bit RGB: rows top to bottom, three bytes a pixel.
struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> bytes;
    const uint8_t *at(int x, int y) const {
        return &bytes[(static_cast<size_t>(y) * width + x) * 3];
    }
};

// Reads a PNG as 8-bit RGB; nullopt with *error when the file is missing or not a PNG.
std::optional<RgbImage> read_png_rgb(const std::filesystem::path &path, std::string *error);

// Reads a PNG into RGB565; nullopt with *error when the file is missing or not a PNG.
std::optional<Canvas> read_png(const std::filesystem::path &path, std::string *error);

} // namespace host::gfx
