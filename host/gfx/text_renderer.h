// Text in the phone's fonts, drawn with FreeType: one face, three sizes, simple styles.
//
// A line occupies the box [x, x + width) x [y, y + height): height is fixed per size (the
// face's ascender plus descender, in whole pixels) and width covers the pen advances,
// with kerning, and any ink that reaches outside them. Drawing never leaves that box.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/ucs2_text.h"
#include "gfx/canvas.h"

namespace host::gfx {

// The font sizes of vm_graphic_set_font, as pixel sizes (em height).
enum class FontSize : int32_t { Small = 0, Medium = 1, Large = 2 };
constexpr int kFontPixels[] = {12, 16, 20};

struct TextStyle {
    bool bold = false;
    bool italic = false;
    bool underline = false;
};

// The font file for a profile's screen.font: that file, or the default font when it is "".
std::string font_file(const std::string &screen_font);

class TextRenderer {
  public:
    // Opens the font file. On failure returns null with one line in *error.
    static std::unique_ptr<TextRenderer> open(const std::string &font_path, std::string *error);
    ~TextRenderer();
    TextRenderer(const TextRenderer &) = delete;
    TextRenderer &operator=(const TextRenderer &) = delete;

    // Values other than 0, 1 and 2 leave the size as it is. Starts at Medium.
    void set_size(int32_t size);
    FontSize size() const { return size_; }
    // Any em height from 1 to 512 pixels, for the host's own texts (the window's keys); the
    // phone's sizes come back with the next set_size. False when the font cannot take it.
    bool set_pixel_size(int pixels);
    void set_style(const TextStyle &style) { style_ = style; }
    const TextStyle &style() const { return style_; }

    // The width of text in the current size and style, in pixels.
    int width(std::u16string_view text);
    // The height of every line in the current size, in pixels.
    int line_height() const;
    // Draws text with the top left corner of its box at (x, y), antialiased, in color.
    void draw(Canvas &canvas, int64_t x, int64_t y, std::u16string_view text, uint16_t color);

  private:
    struct Face;
    struct Glyph {
        int left = 0; // ink position relative to the line's pen origin and baseline
        int top = 0;
        int width = 0;
        int rows = 0;
        std::vector<uint8_t> coverage; // rows x width, 0 to 255
    };
    struct Layout {
        int width = 0;
        int origin = 0; // pen start from the box's left edge, > 0 when ink overhangs left
        std::vector<Glyph> glyphs;
    };

    explicit TextRenderer(std::unique_ptr<Face> face);
    bool apply_size(std::string *error);
    // Places and renders every glyph; width and drawing both come from here.
    Layout make_layout(std::u16string_view text) const;
    // The layout of text, made again only when the text, the size or the style changed since
    // the last one: a line is measured and then drawn, and the splash draws the same lines
    // each time it shows a new figure.
    const Layout &layout(std::u16string_view text);

    std::unique_ptr<Face> face_;
    FontSize size_ = FontSize::Medium;
    int pixels_ = kFontPixels[static_cast<int>(FontSize::Medium)]; // the em height in use
    TextStyle style_;
    int ascent_ = 0; // whole pixels above and below the baseline for the current size
    int descent_ = 0;
    struct LastLayout {
        std::u16string text;
        int pixels = 0;
        bool bold = false;
        bool italic = false;
        Layout layout;
    };
    std::optional<LastLayout> last_;
};

} // namespace host::gfx
