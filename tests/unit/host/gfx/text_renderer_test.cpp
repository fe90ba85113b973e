/*
 * Checks text measuring and drawing with the default font, mostly by drawing white on black and
 * looking at where the ink falls. Expected pixels come from two sources: glyphs rendered directly
 * with FreeType, and a line drawn whole on a large canvas from which the clipped views are cut.
 * Size and style are state of the renderer and stay until changed, so each test opens its own. The
 * last test covers the text conversion used in the failure messages.
 */
#include "gfx/text_renderer.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H
#include <gtest/gtest.h>

#include <climits>

namespace text_renderer_test {

using host::gfx::Canvas;
using host::gfx::Rect;
using host::gfx::TextRenderer;
using host::gfx::TextStyle;

constexpr uint16_t kPaper = 0x0000;
constexpr uint16_t kInk = 0xFFFF;

// A function that returns a value cannot use ASSERT, so a failure is only recorded here and null
// is returned; callers must check the result before using it.
std::unique_ptr<TextRenderer> open_default_font() {
    std::string error;
    auto renderer = TextRenderer::open(LAUNCHER_DEFAULT_FONT, &error);
    EXPECT_TRUE(renderer) << error;
    return renderer;
}

// The smallest rectangle holding every pixel that is not paper; width 0 when there is none.
Rect ink_bounds(const Canvas &canvas) {
    // The limits start crossed over, so a canvas without ink leaves right below left, which the
    // check after the loop detects.
    int left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN;
    for (int y = 0; y < canvas.height(); ++y) {
        for (int x = 0; x < canvas.width(); ++x) {
            if (canvas.pixel(x, y) != kPaper) {
                left = std::min(left, x);
                top = std::min(top, y);
                right = std::max(right, x);
                bottom = std::max(bottom, y);
            }
        }
    }
    if (right < left) {
        return {};
    }
    // right and bottom are the last inked column and row, hence the + 1: ink in columns 3 to 5 has
    // width 3.
    return {left, top, right - left + 1, bottom - top + 1};
}

TEST(TextRenderer, MissingFontIsAClearError) {
    std::string error;
    EXPECT_FALSE(TextRenderer::open("/nonexistent/font.ttf", &error));
    EXPECT_NE(error.find("/nonexistent/font.ttf"), std::string::npos) << error;
}

TEST(TextRenderer, SizesGrowAndUnknownSizesAreIgnored) {
    auto text = open_default_font();
    ASSERT_TRUE(text);
    EXPECT_EQ(text->size(), host::gfx::FontSize::Medium);
    text->set_size(0);
    const int small = text->line_height();
    EXPECT_EQ(small, 15); // 12 pixels: ascender 12 and descender 3 in whole pixels
    const int small_width = text->width(u"downloading...");
    text->set_size(1);
    const int medium = text->line_height();
    text->set_size(2);
    const int large = text->line_height();
    EXPECT_LT(small, medium);
    EXPECT_LT(medium, large);
    EXPECT_GT(text->width(u"downloading..."), small_width);
    // The size set last was 2, so a bad value must keep the large font and not fall back to the
    // medium one it opened with.
    for (int32_t bad : {-1, 3, 100}) {
        text->set_size(bad);
        EXPECT_EQ(text->line_height(), large);
    }
}

// The measured box holds every drawn pixel, and is tight: ink reaches close to its edges.
TEST(TextRenderer, InkStaysInsideTheMeasuredBox) {
    auto text = open_default_font();
    ASSERT_TRUE(text);
    // The lines mix descenders, accents, pairs that kern and letters that lean over their
    // neighbours when italic, all of which can push ink out of a badly measured box.
    const std::u16string texts[] = {u"downloading...", u"(37%)", u"Wjgy|",   u"\u00c5ngstr\u00f6m",
                                    u"AVAVA",          u"fff",   u"\u20ac 1"};
    // The fields are bold, italic and underline, in that order.
    const TextStyle styles[] = {
        {}, {true, false, false}, {false, true, false}, {false, false, true}, {true, true, true}};
    for (int32_t size : {0, 1, 2}) {
        text->set_size(size);
        for (const TextStyle &style : styles) {
            text->set_style(style);
            for (const std::u16string &line : texts) {
                SCOPED_TRACE(host::ucs2_to_utf8(line) + " size " + std::to_string(size) +
                             " style " + std::to_string(style.bold) + std::to_string(style.italic) +
                             std::to_string(style.underline));
                const int width = text->width(line);
                const int height = text->line_height();
                // A margin of 10 pixels on each side keeps stray ink on the canvas, where the
                // bounds can see it; a canvas of the exact size would cut it off and hide the
                // error.
                Canvas canvas(width + 20, height + 20, kPaper);
                text->draw(canvas, 10, 10, line, kInk);
                Rect ink = ink_bounds(canvas);
                ASSERT_GT(ink.width, 0);
                EXPECT_GE(ink.x, 10);
                EXPECT_GE(ink.y, 10);
                EXPECT_LE(ink.x + ink.width, 10 + width);
                EXPECT_LE(ink.y + ink.height, 10 + height);
                // Tight: ink starts near x (italic moves the tops of glyphs right) and ends near
                // x + width.
                EXPECT_LE(ink.x, 10 + 4);
                // At most 3 blank columns may be left at the right end of the box.
                EXPECT_GE(ink.x + ink.width, 10 + width - 3);
            }
        }
    }
}

// A single glyph comes out exactly as FreeType renders it on its own, with no ink cut off
// where it overhangs its advance (italic "f", the tail of "j").
TEST(TextRenderer, SingleGlyphsKeepAllTheirInk) {
    auto text = open_default_font();
    ASSERT_TRUE(text);
    FT_Library library = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    FT_Face face = nullptr;
    ASSERT_EQ(FT_New_Face(library, LAUNCHER_DEFAULT_FONT, 0, &face), 0);
    // The renderer's size is never set in this test, so it is still Medium, and entry 1 of the
    // table has to be the size used here.
    ASSERT_EQ(FT_Set_Pixel_Sizes(face, 0, host::gfx::kFontPixels[1]), 0);
    // FreeType gives the ascender in 1/64 pixel, and adding 63 before the shift rounds up: 736,
    // which is 11.5 pixels, becomes 799 >> 6 = 12.
    const int ascent = static_cast<int>((face->size->metrics.ascender + 63) >> 6);
    const TextStyle styles[] = {{}, {false, true, false}, {true, false, false}};
    for (const TextStyle &style : styles) {
        text->set_style(style);
        for (char16_t letter : std::u16string(u"jfWgT")) {
            SCOPED_TRACE(std::string(1, static_cast<char>(letter)) + " italic " +
                         std::to_string(style.italic) + " bold " + std::to_string(style.bold));
            ASSERT_EQ(FT_Load_Char(face, letter, FT_LOAD_DEFAULT), 0);
            // Emboldening and slanting change the glyph's outline, so they have to come between
            // loading and rendering.
            if (style.bold) {
                FT_GlyphSlot_Embolden(face->glyph);
            }
            if (style.italic) {
                FT_GlyphSlot_Oblique(face->glyph);
            }
            ASSERT_EQ(FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL), 0);
            const FT_Bitmap &bitmap = face->glyph->bitmap;
            // A glyph that reaches left of its origin is moved right until its ink starts at x:
            // with a bitmap_left of -2 it begins at 10, not at 8. A positive bearing is kept.
            const int left = 10 + std::max(0, face->glyph->bitmap_left);
            // bitmap_top counts upwards from the baseline, which lies ascent rows below the top of
            // the line, so it is subtracted.
            const int top = 10 + ascent - face->glyph->bitmap_top;
            Canvas expected(60, 60, kPaper);
            for (unsigned r = 0; r < bitmap.rows; ++r) {
                for (unsigned c = 0; c < bitmap.width; ++c) {
                    // Each bitmap byte is a coverage from 0 to 255 used as the blending weight.
                    // Rows are pitch bytes apart, which need not equal the width.
                    expected.blend_pixel(left + static_cast<int>(c), top + static_cast<int>(r),
                                         kInk, bitmap.buffer[r * bitmap.pitch + c]);
                }
            }
            Canvas drawn(60, 60, kPaper);
            text->draw(drawn, 10, 10, std::u16string(1, letter), kInk);
            EXPECT_EQ(drawn.pixels(), expected.pixels());
        }
    }
    // The face goes first, because closing the library also destroys the faces it still owns.
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}

TEST(TextRenderer, LineHeightCoversAccentsAndDescenders) {
    auto text = open_default_font();
    ASSERT_TRUE(text);
    text->set_size(0);
    const std::u16string line = u"\u00c9jgy";
    Canvas canvas(100, 40, kPaper);
    text->draw(canvas, 0, 0, line, kInk);
    Rect ink = ink_bounds(canvas);
    // Drawn at y = 0, the accent has to begin within the first three rows, and the tails of the
    // letters must end no more than one row above the bottom of the line.
    EXPECT_LE(ink.y, 2);
    EXPECT_GE(ink.y + ink.height, text->line_height() - 1);
}

TEST(TextRenderer, DrawsAntialiasedInTheGivenColour) {
    auto text = open_default_font();
    ASSERT_TRUE(text);
    const uint16_t orange = host::gfx::rgb565(255, 128, 0);
    Canvas canvas(200, 40, kPaper);
    text->draw(canvas, 0, 0, u"Sphinx of black quartz", orange);
    int solid = 0, partial = 0;
    for (uint16_t pixel : canvas.pixels()) {
        // Pixels in the pure colour are fully covered; those that are neither ink nor paper are
        // the blended edges. Both kinds must occur.
        solid += pixel == orange;
        partial += pixel != orange && pixel != kPaper;
    }
    EXPECT_GT(solid, 0);
    EXPECT_GT(partial, 0);
}

TEST(TextRenderer, WidthFollowsTheTextAndStyle) {
    auto text = open_default_font();
    ASSERT_TRUE(text);
    EXPECT_EQ(text->width(u""), 0);
    EXPECT_LT(text->width(u"load"), text->width(u"load error"));
    EXPECT_LE(text->width(u"AV"), text->width(u"A") + text->width(u"V")); // kerning pulls in
    const int regular = text->width(u"insert sim");
    text->set_style({true, false, false});
    EXPECT_GT(text->width(u"insert sim"), regular);

    Canvas canvas(20, 20, kPaper);
    text->draw(canvas, 2, 2, u"", kInk);
    // An empty line must leave no ink, so the bounds come back with width 0.
    EXPECT_EQ(ink_bounds(canvas).width, 0);
}

TEST(TextRenderer, UnderlineRunsAcrossTheWholeLine) {
    auto text = open_default_font();
    ASSERT_TRUE(text);
    text->set_style({false, false, true});
    const int width = text->width(u"a b");
    // The canvas is exactly the measured box, so a row full of ink means the underline reaches
    // from edge to edge, including below the space.
    Canvas canvas(width, text->line_height(), kPaper);
    text->draw(canvas, 0, 0, u"a b", kInk);
    bool full_row = false;
    for (int y = 0; y < canvas.height() && !full_row; ++y) {
        bool row = true;
        for (int x = 0; x < width; ++x) {
            // Compares with the pure ink colour, so a blended, half-covered row does not count as
            // an underline.
            row = row && canvas.pixel(x, y) == kInk;
        }
        full_row = row;
    }
    EXPECT_TRUE(full_row);
}

// Drawn partly or wholly off the canvas, a line shows exactly the part that falls on it.
TEST(TextRenderer, ClipsAtEveryEdge) {
    auto text = open_default_font();
    ASSERT_TRUE(text);
    const std::u16string line = u"network error!";
    const int width = text->width(line);
    const int height = text->line_height();
    // The reference: the whole line drawn on a big canvas at (margin, margin).
    const int margin = 200;
    // The line starts at (200, 200), which leaves 200 blank pixels on its left and above it; a
    // view that looks there must find paper.
    Canvas reference(2 * margin + 40, 2 * margin + 30, kPaper);
    text->draw(reference, margin, margin, line, kInk);

    struct Case {
        const char *name;
        int64_t x, y;
    };
    const Case cases[] = {
        {"top left", -width / 2, -height / 2},
        {"bottom right", 40 - width / 2, 30 - height / 2},
        {"wholly left", -width, 0},
        {"wholly below", 0, 30},
        {"far negative", INT32_MIN, INT32_MIN},
        {"far positive", INT32_MAX, INT32_MAX},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Canvas canvas(40, 30, kPaper);
        text->draw(canvas, c.x, c.y, line, kInk);
        for (int y = 0; y < canvas.height(); ++y) {
            for (int x = 0; x < canvas.width(); ++x) {
                // Maps a canvas pixel to the reference: with the line at x = -10, column 0 shows
                // column 10 of the line, which is column 210 there. 64 bits are needed because
                // subtracting INT32_MIN overflows an int.
                int64_t rx = x - c.x + margin;
                int64_t ry = y - c.y + margin;
                uint16_t want =
                    rx >= 0 && ry >= 0 && rx < reference.width() && ry < reference.height()
                        ? reference.pixel(static_cast<int>(rx), static_cast<int>(ry))
                        : kPaper;
                ASSERT_EQ(canvas.pixel(x, y), want) << x << "," << y;
            }
        }
    }
    Canvas clipped(40, 30, kPaper);
    clipped.set_clip({5, 5, 10, 10});
    text->draw(clipped, 0, 0, line, kInk);
    Rect ink = ink_bounds(clipped);
    // Also fails when nothing was drawn, since empty bounds start at 0. The clip covers columns 5
    // to 14, so the ink must end by 15.
    EXPECT_GE(ink.x, 5);
    EXPECT_LE(ink.x + ink.width, 15);
}

TEST(TextRenderer, Ucs2ToUtf8) {
    struct Case {
        std::u16string in;
        std::string out;
    };
    const Case cases[] = {
        {u"", ""},
        {u"(37%)", "(37%)"},
        {u"\u00e9", "\xc3\xa9"},
        {u"\u20ac", "\xe2\x82\xac"},
        {u"\U0001F600", "\xf0\x9f\x98\x80"},
        {std::u16string(1, char16_t(0xD800)) + u"x", "\xef\xbf\xbdx"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(host::ucs2_to_utf8(c.in), c.out);
    }
}

} // namespace text_renderer_test
