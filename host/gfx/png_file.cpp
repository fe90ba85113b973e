/*
 * Converts RGB565 canvases to and from 8-bit RGB PNG files with libpng's simplified interface.
 * Writing expands the pixels into one packed buffer, then writes a neighbouring file and renames
 * it into place. Reading goes the other way in two layers: read_png_rgb yields the raw bytes, and
 * read_png packs them into a canvas. Failures are written through the error pointer unchecked, so
 * callers must pass a real string.
 */
#include "gfx/png_file.h"

#include <cstring>
#include <vector>

#include <png.h>

namespace host::gfx {

bool write_png(const std::filesystem::path &path, const Canvas &canvas, std::string *error) {
    png_image image;
    // libpng requires the structure zeroed, with only the version set, before its first call.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(canvas.width());
    image.height = static_cast<png_uint_32>(canvas.height());
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb;
    rgb.reserve(canvas.pixels().size() * 3);
    for (uint16_t pixel : canvas.pixels()) {
        Rgb888 c = rgb888(pixel);
        rgb.insert(rgb.end(), {c.r, c.g, c.b});
    }
    // Written beside it and renamed, so whoever watches the folder sees only whole files.
    std::filesystem::path part = path;
    // Appended to the whole name, so a.png becomes a.png.part in the same folder and the rename
    // stays within one directory.
    part += ".part";
    if (png_image_write_to_file(&image, part.c_str(), 0, rgb.data(), 0, nullptr) == 0) {
        *error = "cannot write " + path.string() + ": " + image.message;
        // A separate code, so a failed clean-up does not replace the error already reported.
        std::error_code ignored;
        std::filesystem::remove(part, ignored);
        return false;
    }
    std::error_code failed;
    std::filesystem::rename(part, path, failed);
    if (failed) {
        *error = "cannot write " + path.string() + ": " + failed.message();
        std::error_code ignored;
        std::filesystem::remove(part, ignored);
        return false;
    }
    return true;
}

std::optional<RgbImage> read_png_rgb(const std::filesystem::path &path, std::string *error) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
        *error = "cannot read " + path.string() + ": " + image.message;
        return std::nullopt;
    }
    // Must come before the buffer is sized: PNG_IMAGE_SIZE depends on the format as well as the
    // dimensions read from the header. A 2x2 image needs 2 * 2 * 3 = 12 bytes.
    image.format = PNG_FORMAT_RGB;
    RgbImage rgb{static_cast<int>(image.width), static_cast<int>(image.height),
                 std::vector<uint8_t>(PNG_IMAGE_SIZE(image))};
    // With no background given, libpng blends transparent pixels onto what the buffer holds; the
    // vector starts zeroed, so they come out over black.
    if (png_image_finish_read(&image, nullptr, rgb.bytes.data(), 0, nullptr) == 0) {
        *error = "cannot decode " + path.string() + ": " + image.message;
        png_image_free(&image);
        return std::nullopt;
    }
    return rgb;
}

std::optional<Canvas> read_png(const std::filesystem::path &path, std::string *error) {
    std::optional<RgbImage> rgb = read_png_rgb(path, error);
    if (!rgb) {
        return std::nullopt;
    }
    Canvas canvas(rgb->width, rgb->height);
    for (int y = 0; y < canvas.height(); ++y) {
        for (int x = 0; x < canvas.width(); ++x) {
            const uint8_t *p = rgb->at(x, y);
            canvas.put_pixel(x, y, rgb565(p[0], p[1], p[2]));
        }
    }
    return canvas;
}

} // namespace host::gfx
