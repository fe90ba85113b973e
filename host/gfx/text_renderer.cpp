/*
 * Turns UTF-16 text into antialiased pixels on a canvas with FreeType. Opening a font loads its
 * face and sets the starting size, which fills the ascent and descent that all line boxes rest on.
 * Measuring and drawing share one cached layout of rendered glyphs, so the width reported is the
 * width drawn. A change of size or style takes effect at the next layout, because the cache
 * compares both.
 */
#include "gfx/text_renderer.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace host::gfx {

// Owns the FreeType handles. The face belongs to the library and so goes first; the null checks
// let open() return at whichever step failed.
struct TextRenderer::Face {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    ~Face() {
        if (face != nullptr) {
            FT_Done_Face(face);
        }
        if (library != nullptr) {
            FT_Done_FreeType(library);
        }
    }
};

namespace {

std::string ft_error_text(FT_Error code) {
    if (const char *text = FT_Error_String(code)) { // only when FreeType carries its texts
        return text;
    }
    switch (code) {
    case FT_Err_Cannot_Open_Resource:
        return "cannot open the file";
    case FT_Err_Unknown_File_Format:
        return "not a font file";
    case FT_Err_Invalid_File_Format:
        return "broken font file";
    default:
        return "FreeType error " + std::to_string(code);
    }
}

// Whole pixels from a 26.6 fixed-point value, rounded up.
int ceil_pixels(FT_Pos value) {
    // There are 64 units to a pixel: 64 gives (64 + 63) >> 6 = 1, and 65 gives 2.
    return static_cast<int>((value + 63) >> 6);
}

// Coverage 0 to 255 of one bitmap pixel, for the pixel modes the normal render mode gives.
uint8_t coverage_at(const FT_Bitmap &bitmap, const uint8_t *row, unsigned col) {
    if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO) {
        // Eight pixels share a byte, leftmost in the highest bit: column 10 is byte 1, mask 0x20.
        return (row[col >> 3] & (0x80 >> (col & 7))) != 0 ? 255 : 0;
    }
    if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY) {
        // Scales the bitmap's own grey range to 0 to 255. With 256 greys a value stays as it is;
        // with 5 greys, 2 becomes 2 * 255 / 4 = 127.
        unsigned levels = bitmap.num_grays > 1 ? bitmap.num_grays - 1 : 255;
        return static_cast<uint8_t>(std::min(255u, row[col] * 255u / levels));
    }
    return 0;
}

} // namespace

std::string font_file(const std::string &screen_font) {
    return screen_font.empty() ? LAUNCHER_DEFAULT_FONT : screen_font;
}

std::unique_ptr<TextRenderer> TextRenderer::open(const std::string &font_path, std::string *error) {
    // FreeType would wait for ever on a pipe and read a device without end.
    std::error_code ec;
    const auto status = std::filesystem::status(font_path, ec);
    // Links are followed, so a link to a regular font file passes. When the status itself cannot
    // be read, FT_New_Face is left to report the problem.
    if (!ec && status.type() != std::filesystem::file_type::regular) {
        *error = "font " + font_path + " is not a regular file";
        return nullptr;
    }
    auto face = std::make_unique<Face>();
    if (FT_Error code = FT_Init_FreeType(&face->library)) {
        *error = "cannot start FreeType: " + ft_error_text(code);
        return nullptr;
    }
    if (FT_Error code = FT_New_Face(face->library, font_path.c_str(), 0, &face->face)) {
        *error = "cannot open font " + font_path + ": " + ft_error_text(code);
        return nullptr;
    }
    std::unique_ptr<TextRenderer> renderer(new TextRenderer(std::move(face)));
    // Without this first call the ascent and descent would still be 0. It leaves its reason in
    // *error, which the right-hand side below reads before the assignment replaces it.
    if (!renderer->apply_size(error)) {
        *error = "font " + font_path + " has no " + std::to_string(kFontPixels[1]) +
                 " pixel size: " + *error;
        return nullptr;
    }
    return renderer;
}

TextRenderer::TextRenderer(std::unique_ptr<Face> face) : face_(std::move(face)) {}

// Defined here because the header only declares Face, and unique_ptr needs the complete type to
// delete it.
TextRenderer::~TextRenderer() = default;

void TextRenderer::set_size(int32_t size) {
    // The range test comes first because size indexes kFontPixels. Both size_ and pixels_ are
    // compared since set_pixel_size changes only the latter: after set_pixel_size(30) at Medium,
    // set_size(1) must still bring back 16.
    if (size < 0 || size > 2 ||
        (size == static_cast<int32_t>(size_) && pixels_ == kFontPixels[size])) {
        return;
    }
    // A size the font cannot take leaves the one in use, as set_pixel_size does.
    if (set_pixel_size(kFontPixels[size])) {
        size_ = static_cast<FontSize>(size);
    }
}

bool TextRenderer::set_pixel_size(int pixels) {
    constexpr int kMaxPixels = 512;
    if (pixels < 1 || pixels > kMaxPixels) {
        return false;
    }
    const int previous = pixels_;
    // apply_size reads pixels_, so it is set first. On failure the old value is applied again, to
    // bring the face and the metrics back in step with it.
    pixels_ = pixels;
    std::string ignored;
    if (!apply_size(&ignored)) {
        pixels_ = previous;
        apply_size(&ignored);
        return false;
    }
    return true;
}

bool TextRenderer::apply_size(std::string *error) {
    FT_Face face = face_->face;
    if (FT_Error code = FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixels_))) {
        *error = ft_error_text(code);
        return false;
    }
    ascent_ = std::max(0, ceil_pixels(face->size->metrics.ascender));
    descent_ = std::max(0, ceil_pixels(-face->size->metrics.descender));
    // A face that reports no usable metrics gets a box as high as the em; with a height of 0, draw
    // would cut off everything.
    if (ascent_ + descent_ <= 0) {
        ascent_ = pixels_;
    }
    return true;
}

int TextRenderer::line_height() const {
    return ascent_ + descent_;
}

const TextRenderer::Layout &TextRenderer::layout(std::u16string_view text) {
    // Underline is not compared because draw adds it afterwards without touching the glyphs. The
    // returned reference holds only until a call with other text, size or style replaces last_.
    if (!last_ || last_->text != text || last_->pixels != pixels_ || last_->bold != style_.bold ||
        last_->italic != style_.italic) {
        last_ = LastLayout{std::u16string(text), pixels_, style_.bold, style_.italic,
                           make_layout(text)};
    }
    return last_->layout;
}

TextRenderer::Layout TextRenderer::make_layout(std::u16string_view text) const {
    FT_Face face = face_->face;
    Layout result;
    FT_Pos pen = 0; // 26.6, from the first glyph's origin
    int ink_left = 0;
    int ink_right = 0;
    FT_UInt previous = 0;
    for (char32_t code_point : decode_utf16(text)) {
        FT_UInt index = FT_Get_Char_Index(face, code_point);
        // Index 0 is the font's missing glyph, which takes no part in kerning.
        if (previous != 0 && index != 0 && FT_HAS_KERNING(face)) {
            FT_Vector kerning{};
            if (FT_Get_Kerning(face, previous, index, FT_KERNING_DEFAULT, &kerning) == 0) {
                pen += kerning.x;
            }
        }
        previous = index;
        if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT) != 0) {
            continue; // a glyph the font cannot give takes no room
        }
        FT_GlyphSlot slot = face->glyph;
        if (style_.bold) {
            FT_GlyphSlot_Embolden(slot);
        }
        if (style_.italic) {
            FT_GlyphSlot_Oblique(slot);
        }
        // Read after emboldening, which can widen the advance.
        const FT_Pos advance = slot->advance.x;
        // A space has no bitmap and adds no glyph, but its advance below still moves the pen.
        if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) == 0 && slot->bitmap.width > 0 &&
            slot->bitmap.rows > 0) {
            const FT_Bitmap &bitmap = slot->bitmap;
            Glyph glyph;
            // The pen keeps its fractions from glyph to glyph; only the bitmap's place is rounded
            // down to a whole pixel.
            glyph.left = static_cast<int>(pen >> 6) + slot->bitmap_left;
            glyph.top = slot->bitmap_top;
            glyph.width = static_cast<int>(bitmap.width);
            glyph.rows = static_cast<int>(bitmap.rows);
            glyph.coverage.resize(static_cast<size_t>(glyph.width) * glyph.rows);
            const int stride = std::abs(bitmap.pitch);
            for (int r = 0; r < glyph.rows; ++r) {
                // A negative pitch stores the bottom row first.
                const int stored = bitmap.pitch >= 0 ? r : glyph.rows - 1 - r;
                const uint8_t *row = bitmap.buffer + static_cast<ptrdiff_t>(stored) * stride;
                for (int c = 0; c < glyph.width; ++c) {
                    glyph.coverage[static_cast<size_t>(r) * glyph.width + c] =
                        coverage_at(bitmap, row, static_cast<unsigned>(c));
                }
            }
            ink_left = std::min(ink_left, glyph.left);
            ink_right = std::max(ink_right, glyph.left + glyph.width);
            result.glyphs.push_back(std::move(glyph));
        }
        pen += advance;
    }
    // ink_left starts at 0, so the origin cannot be negative. If the first glyph reaches 2 pixels
    // left of the pen, the pen ends at 640 (10 pixels) and ink_right is 9, the origin is 2 and the
    // width 2 + 10 = 12.
    result.origin = -ink_left;
    result.width = result.origin + std::max(ceil_pixels(pen), ink_right);
    return result;
}

int TextRenderer::width(std::u16string_view text) {
    return layout(text).width;
}

void TextRenderer::draw(Canvas &canvas, int64_t x, int64_t y, std::u16string_view text,
                        uint16_t color) {
    const Layout &line = layout(text);
    const int height = line_height();
    auto plot = [&](int box_x, int box_y, uint8_t alpha) {
        if (alpha == 0 || box_x < 0 || box_x >= line.width || box_y < 0 || box_y >= height) {
            return; // ink stays inside the line's box
        }
        const int64_t px = x + box_x;
        const int64_t py = y + box_y;
        // Compared in 64 bits, so a far-off position is dropped before the casts to int could
        // change it.
        if (px < 0 || py < 0 || px >= canvas.width() || py >= canvas.height()) {
            return;
        }
        canvas.blend_pixel(static_cast<int>(px), static_cast<int>(py), color, alpha);
    };
    for (const Glyph &glyph : line.glyphs) {
        for (int r = 0; r < glyph.rows; ++r) {
            for (int c = 0; c < glyph.width; ++c) {
                // The baseline lies ascent_ rows down and glyph.top counts upwards from it: with
                // an ascent of 15 and a top of 12, the glyph starts at row 3.
                plot(line.origin + glyph.left + c, ascent_ - glyph.top + r,
                     glyph.coverage[static_cast<size_t>(r) * glyph.width + c]);
            }
        }
    }
    if (style_.underline && line.width > 0) {
        FT_Face face = face_->face;
        // Underline metrics are in font units; y_scale turns them into 26.6 values, and dividing
        // by 64 gives pixels. Both results are at least 1, so the line is visible and sits below
        // the baseline.
        const FT_Fixed scale = face->size->metrics.y_scale;
        const int thickness = std::max(
            1, static_cast<int>(std::lround(FT_MulFix(face->underline_thickness, scale) / 64.0)));
        const int below = std::max(
            1, static_cast<int>(std::lround(-FT_MulFix(face->underline_position, scale) / 64.0)));
        // The font gives the middle of the line, so half the thickness is taken off. With ascent
        // 15, height 19, thickness 1 and below 2, the top is row 17; a below of 6 would give 21
        // and is held to 18, inside the box.
        const int top =
            std::clamp(ascent_ + below - thickness / 2, 0, std::max(0, height - thickness));
        for (int r = top; r < top + thickness; ++r) {
            for (int c = 0; c < line.width; ++c) {
                plot(c, r, 255);
            }
        }
    }
}

} // namespace host::gfx
