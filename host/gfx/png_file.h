// Canvases as PNG files (libpng): frames of the screen, and reference images in tests.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "gfx/canvas.h"

namespace host::gfx {

// Writes the canvas as an 8-bit RGB PNG; false with *error on failure.
bool write_png(const std::filesystem::path &path, const Canvas &canvas, std::string *error);

// Reads a PNG into RGB565; nullopt with *error when the file is missing or not a PNG.
std::optional<Canvas> read_png(const std::filesystem::path &path, std::string *error);

} // namespace host::gfx
