/*
 * Encodes small GIFs with giflib, decodes them with the image class under test and compares whole
 * canvases. A recipe holds palette indexes and frame geometry; one helper turns it into bytes, and
 * another paints the same recipe pixel by pixel without touching GIF data, so the two results are
 * independent. The tests cover transparency, interlacing, frame offsets, clipping, refused input
 * and damaged data, and end with two picture files read from disk. The helpers can only record
 * failures, because they return values, so each drawing test asserts that it has an image before
 * using it.
 */
#include "gfx/gif_image.h"

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <fstream>
#include <iterator>

namespace gif_image_test {

using host::gfx::Canvas;
using host::gfx::GifImage;
using host::gfx::Rect;
using host::gfx::rgb565;

// A GIF to encode: one frame of palette indexes inside a logical screen.
struct GifRecipe {
    int screen_width = 0;
    int screen_height = 0;
    Rect frame;
    std::vector<GifColorType> colors; // a power of two, 2 to 256
    bool local_map = false;           // the frame's own map instead of the global one
    bool interlace = false;
    // A palette index is never negative, so NO_TRANSPARENT_COLOR (-1) matches no pixel and an
    // opaque recipe needs no special case in expected_drawing.
    int transparent = NO_TRANSPARENT_COLOR;
    // encode slices this row by row without checking its size, so it must hold at least
    // frame.width x frame.height entries, each an index into colors.
    std::vector<uint8_t> pixels; // frame.width x frame.height, rows top to bottom
};

// giflib calls this for every piece of output; UserData is the vector given to EGifOpen. The
// return value is the number of bytes taken, and anything but length would count as a write error.
int write_memory(GifFileType *gif, const GifByteType *data, int length) {
    auto *out = static_cast<std::vector<uint8_t> *>(gif->UserData);
    out->insert(out->end(), data, data + length);
    return length;
}

// The calls follow the order of the format: version and screen, then the optional transparency
// block, the frame's descriptor, its rows, and the trailer written on closing.
std::vector<uint8_t> encode(const GifRecipe &recipe) {
    std::vector<uint8_t> out;
    int error = 0;
    GifFileType *gif = EGifOpen(&out, write_memory, &error);
    EXPECT_NE(gif, nullptr);
    // giflib returns null here unless the number of colours is a power of two. The screen and
    // image calls copy the map, so this one stays ours and is freed at the end.
    ColorMapObject *map =
        GifMakeMapObject(static_cast<int>(recipe.colors.size()), recipe.colors.data());
    // The version is written together with the screen descriptor, so it has to be chosen before
    // that call; the transparency block belongs to GIF89a.
    EGifSetGifVersion(gif, true);
    EXPECT_EQ(EGifPutScreenDesc(gif, recipe.screen_width, recipe.screen_height, 8, 0,
                                recipe.local_map ? nullptr : map),
              GIF_OK);
    // A graphics control block applies to the image that follows it, so it must go out before the
    // image descriptor.
    if (recipe.transparent != NO_TRANSPARENT_COLOR) {
        GraphicsControlBlock control{};
        control.TransparentColor = recipe.transparent;
        GifByteType block[4];
        size_t length = EGifGCBToExtension(&control, block);
        EXPECT_EQ(EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), block),
                  GIF_OK);
    }
    EXPECT_EQ(EGifPutImageDesc(gif, recipe.frame.x, recipe.frame.y, recipe.frame.width,
                               recipe.frame.height, recipe.interlace,
                               recipe.local_map ? map : nullptr),
              GIF_OK);
    std::vector<int> rows;
    if (recipe.interlace) { // the encoder takes rows in the order they are stored
        // The passes start at rows 0, 4, 2 and 1 with steps 8, 8, 4 and 2. For 13 rows that gives
        // 0 8, then 4 12, then 2 6 10, then 1 3 5 7 9 11. In a frame of 3 rows the second pass is
        // empty and the order is 0, 2, 1.
        for (int start : {0, 4, 2, 1}) {
            for (int row = start; row < recipe.frame.height; row += (start == 1   ? 2
                                                                     : start == 2 ? 4
                                                                                  : 8)) {
                rows.push_back(row);
            }
        }
    } else {
        for (int row = 0; row < recipe.frame.height; ++row) {
            rows.push_back(row);
        }
    }
    for (int row : rows) {
        // EGifPutLine wants a writable buffer, while the recipe is const, so each row is copied
        // first.
        std::vector<GifPixelType> line(recipe.pixels.begin() + row * recipe.frame.width,
                                       recipe.pixels.begin() + (row + 1) * recipe.frame.width);
        EXPECT_EQ(EGifPutLine(gif, line.data(), recipe.frame.width), GIF_OK);
    }
    // Closing writes the trailer byte and frees gif, which must not be used afterwards; only the
    // map remains to be released.
    EXPECT_EQ(EGifCloseFile(gif, &error), GIF_OK);
    GifFreeMapObject(map);
    return out;
}

// Each channel is either 0 or 255, so the eight colours stay distinct after the conversion to 16
// bits. The count is a power of two, as the map requires.
const std::vector<GifColorType> kColors = {{0, 0, 0},     {255, 0, 0},    {0, 255, 0},
                                           {0, 0, 255},   {255, 255, 0},  {0, 255, 255},
                                           {255, 0, 255}, {255, 255, 255}};

// There is no range check: index must be below 8.
uint16_t color_of(uint8_t index) {
    return rgb565(kColors[index].Red, kColors[index].Green, kColors[index].Blue);
}

// A 4 x 3 frame whose corners are transparent (index 0).
GifRecipe transparent_corners_4x3() {
    GifRecipe recipe;
    recipe.screen_width = 4;
    recipe.screen_height = 3;
    recipe.frame = {0, 0, 4, 3};
    recipe.colors = kColors;
    recipe.transparent = 0;
    // Both opaque and transparent pixels occur in the first and last rows, so the clipping tests
    // also cut through transparent ones. Index 0 is black, which differs from kBackground, so a
    // corner drawn by mistake shows up.
    recipe.pixels = {0, 1, 2, 0, //
                     3, 4, 5, 6, //
                     0, 7, 1, 0};
    return recipe;
}

// Equal to none of the converted kColors, so a pixel left alone can be told from a drawn one.
constexpr uint16_t kBackground = 0x1234;

// What drawing recipe at (x, y) must leave on a canvas: each opaque pixel inside the clip.
Canvas expected_drawing(const GifRecipe &recipe, int canvas_width, int canvas_height,
                        const Rect &clip, int64_t x, int64_t y) {
    // The canvas keeps its full clip here; the loop below applies the clip argument itself, so the
    // result does not depend on the canvas's own clipping.
    Canvas canvas(canvas_width, canvas_height, kBackground);
    for (int row = 0; row < recipe.frame.height; ++row) {
        for (int col = 0; col < recipe.frame.width; ++col) {
            uint8_t index = recipe.pixels[static_cast<size_t>(row * recipe.frame.width + col)];
            // Computed in 64 bits because x may be INT32_MAX, where adding a column would overflow
            // an int. The casts below are reached only inside the clip, where the values are small
            // again.
            int64_t px = x + recipe.frame.x + col;
            int64_t py = y + recipe.frame.y + row;
            if (index != recipe.transparent && px >= clip.x && px < clip.x + clip.width &&
                py >= clip.y && py < clip.y + clip.height) {
                canvas.put_pixel(static_cast<int>(px), static_cast<int>(py), color_of(index));
            }
        }
    }
    return canvas;
}

std::optional<GifImage> decode(const std::vector<uint8_t> &bytes, std::string *error = nullptr) {
    return GifImage::decode(bytes.data(), bytes.size(), error);
}

TEST(GifImage, DrawsOpaquePixelsAndLeavesTransparentOnesOut) {
    GifRecipe recipe = transparent_corners_4x3();
    auto image = decode(encode(recipe));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width(), 4);
    EXPECT_EQ(image->height(), 3);
    Canvas canvas(8, 6, kBackground);
    image->draw(canvas, 2, 1);
    EXPECT_EQ(canvas.pixels(), expected_drawing(recipe, 8, 6, canvas.bounds(), 2, 1).pixels());
    EXPECT_EQ(canvas.pixel(2, 1), kBackground); // a transparent corner
    EXPECT_EQ(canvas.pixel(3, 1), color_of(1));
}

TEST(GifImage, WithoutTransparencyEveryPixelIsDrawn) {
    GifRecipe recipe = transparent_corners_4x3();
    recipe.transparent = NO_TRANSPARENT_COLOR;
    auto image = decode(encode(recipe));
    ASSERT_TRUE(image);
    Canvas canvas(4, 3, kBackground);
    image->draw(canvas, 0, 0);
    // Index 0 is now an ordinary black pixel, though the palette and the pixels are the same as in
    // the transparent recipe.
    EXPECT_EQ(canvas.pixel(0, 0), color_of(0));
    EXPECT_EQ(canvas.pixels(), expected_drawing(recipe, 4, 3, canvas.bounds(), 0, 0).pixels());
}

TEST(GifImage, InterlacedRowsComeOutInPlace) {
    // 13 rows reach every interlace pass; each row has its own pattern.
    GifRecipe recipe;
    recipe.screen_width = 3;
    recipe.screen_height = 13;
    recipe.frame = {0, 0, 3, 13};
    recipe.colors = kColors;
    // Rows left in stored order would be caught: the third stored row is row 4, with indexes 4 7
    // 2, while row 2 must show 2 5 0.
    recipe.interlace = true;
    for (int row = 0; row < 13; ++row) {
        for (int col = 0; col < 3; ++col) {
            recipe.pixels.push_back(static_cast<uint8_t>((row + col * 3) % 8));
        }
    }
    auto image = decode(encode(recipe));
    ASSERT_TRUE(image);
    Canvas canvas(3, 13, kBackground);
    image->draw(canvas, 0, 0);
    EXPECT_EQ(canvas.pixels(), expected_drawing(recipe, 3, 13, canvas.bounds(), 0, 0).pixels());
}

TEST(GifImage, FrameOffsetAndLocalColourMap) {
    GifRecipe recipe;
    recipe.screen_width = 6;
    recipe.screen_height = 5;
    recipe.frame = {2, 1, 3, 2};
    recipe.colors = kColors;
    // With no global map in the file, the colours can come only from the frame's own map.
    recipe.local_map = true;
    recipe.pixels = {1, 2, 3, 4, 5, 6};
    auto image = decode(encode(recipe));
    ASSERT_TRUE(image);
    // The size is that of the logical screen, 6 x 5, not that of the 3 x 2 frame inside it.
    EXPECT_EQ(image->width(), 6);
    EXPECT_EQ(image->height(), 5);
    Canvas canvas(10, 8, kBackground);
    image->draw(canvas, 1, 1);
    EXPECT_EQ(canvas.pixels(), expected_drawing(recipe, 10, 8, canvas.bounds(), 1, 1).pixels());
    EXPECT_EQ(canvas.pixel(3, 2), color_of(1)); // the frame starts at (1 + 2, 1 + 1)
    EXPECT_EQ(canvas.pixel(1, 1), kBackground); // the screen outside the frame stays as it was
}

TEST(GifImage, FrameReachingPastTheScreenWidensTheImage) {
    GifRecipe recipe = transparent_corners_4x3();
    recipe.screen_width = 2;
    recipe.screen_height = 2;
    recipe.frame = {1, 1, 4, 3};
    auto image = decode(encode(recipe));
    ASSERT_TRUE(image);
    // The frame's right edge is 1 + 4 = 5 and its bottom 1 + 3 = 4, both past the 2 x 2 screen, so
    // the frame decides the size.
    EXPECT_EQ(image->width(), 5);
    EXPECT_EQ(image->height(), 4);
}

TEST(GifImage, ClipsAtEveryEdge) {
    struct Case {
        const char *name;
        // 64 bits wide, like the arguments of expected_drawing, so that sums near the 32-bit
        // limits do not wrap.
        int64_t x, y;
        Rect clip;
    };
    const Rect whole{0, 0, 10, 8};
    // At (-2, -1) the frame keeps its last two columns and last two rows. In "clip cuts it" the
    // frame starts at (2, 2) and the clip at (3, 3) is 2 x 1, so only indexes 4 and 5 of the
    // middle row appear.
    const Case cases[] = {
        {"inside", 3, 2, whole},
        {"over top left", -2, -1, whole},
        {"over bottom right", 8, 6, whole},
        {"over left", -3, 3, whole},
        {"over top", 4, -2, whole},
        {"over right", 7, 0, whole},
        {"over bottom", 0, 7, whole},
        {"wholly left", -4, 0, whole},
        {"wholly right", 10, 0, whole},
        {"wholly above", 0, -3, whole},
        {"wholly below", 0, 8, whole},
        {"far negative", INT32_MIN, INT32_MIN, whole},
        {"far positive", INT32_MAX, INT32_MAX, whole},
        {"clip cuts it", 2, 2, {3, 3, 2, 1}},
        {"clip misses it", 2, 2, {7, 6, 3, 2}},
    };
    GifRecipe recipe = transparent_corners_4x3();
    auto image = decode(encode(recipe));
    ASSERT_TRUE(image);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Canvas canvas(10, 8, kBackground);
        canvas.set_clip(c.clip);
        image->draw(canvas, c.x, c.y);
        EXPECT_EQ(canvas.pixels(), expected_drawing(recipe, 10, 8, c.clip, c.x, c.y).pixels());
    }
}

TEST(GifImage, RefusesWhatIsNoImage) {
    // A 5000 x 5000 frame with no pixels: decoding must stop at its descriptor.
    std::vector<uint8_t> huge_bytes;
    {
        int error = 0;
        GifFileType *gif = EGifOpen(&huge_bytes, write_memory, &error);
        ColorMapObject *map = GifMakeMapObject(8, kColors.data());
        EGifPutScreenDesc(gif, 5000, 5000, 8, 0, map);
        EGifPutImageDesc(gif, 0, 0, 5000, 5000, false, nullptr);
        EGifCloseFile(gif, &error); // leaves the frame without pixels
        GifFreeMapObject(map);
    }
    const std::string trailer_only = "GIF89a\x01\x00\x01\x00\x00\x00\x00;";
    const std::string text = "not a picture at all";
    struct Case {
        const char *name;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"empty", {}},
        {"text", {text.begin(), text.end()}},
        {"no frame", {trailer_only.begin(), trailer_only.end()}},
        {"frame too large", huge_bytes},
    };
    // A refusal has two parts: no image, and a message for the caller.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        EXPECT_FALSE(decode(c.bytes, &error));
        EXPECT_FALSE(error.empty());
    }
    std::string error;
    // A null pointer must be refused even when the length claims that there are bytes.
    EXPECT_FALSE(GifImage::decode(nullptr, 10, &error));
    decode(huge_bytes, &error);
    // The missing pixels alone would make this frame fail, so the message is what shows that the
    // size was the reason.
    EXPECT_NE(error.find("too large"), std::string::npos) << error;
}

// Only the first frame is read: a later frame whose descriptor asks for 30000 x 30000 pixels
// and brings none is never allocated, and does not spoil the first (reading every frame, as
// DGifSlurp does, would try to allocate 900 MB here and then fail the whole image).
TEST(GifImage, LaterFramesAreNeverRead) {
    GifRecipe recipe = transparent_corners_4x3();
    std::vector<uint8_t> bytes = encode(recipe);
    ASSERT_EQ(bytes.back(), ';'); // the trailer, replaced by a second frame without pixels
    bytes.pop_back();
    // Sizes are stored low byte first: 0x30, 0x75 is 0x7530, that is 30000. The data ends right
    // after this descriptor.
    const uint8_t second[] = {',', 0, 0, 0, 0, 0x30, 0x75, 0x30, 0x75, 0};
    bytes.insert(bytes.end(), std::begin(second), std::end(second));
    auto image = decode(bytes);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width(), 4);
    Canvas canvas(4, 3, kBackground);
    image->draw(canvas, 0, 0);
    EXPECT_EQ(canvas.pixels(), expected_drawing(recipe, 4, 3, canvas.bounds(), 0, 0).pixels());
}

// Every prefix and every single-byte corruption of a small GIF either fails or decodes to a
// drawable image; the data is copied into a buffer of exactly its size so that the
// address sanitizer sees any read past it.
TEST(GifImage, TruncatedOrCorruptedDataNeverReadsOutOfBounds) {
    GifRecipe recipe = transparent_corners_4x3();
    recipe.interlace = true;
    const std::vector<uint8_t> full = encode(recipe);
    const Canvas good = expected_drawing(recipe, 4, 3, {0, 0, 4, 3}, 0, 0);
    for (size_t length = 0; length < full.size(); ++length) {
        SCOPED_TRACE(length);
        std::vector<uint8_t> prefix(full.begin(), full.begin() + static_cast<ptrdiff_t>(length));
        auto image = decode(prefix);
        // Once there is an image it must be the complete one: a prefix that ends in the middle of
        // the pixels may not yield a partly filled picture.
        if (image) { // only possible once the whole frame is there
            Canvas canvas(4, 3, kBackground);
            image->draw(canvas, 0, 0);
            EXPECT_EQ(canvas.pixels(), good.pixels());
        }
    }
    // Signature and screen descriptor take 13 bytes and the map of 8 colours another 24, so 20
    // bytes end within the map.
    EXPECT_FALSE(decode({full.begin(), full.begin() + 20})); // inside the header
    for (size_t at = 0; at < full.size(); ++at) {
        // Flips the lowest bit, the highest bit, or all bits of the byte.
        for (uint8_t flip : {0x01, 0x80, 0xFF}) {
            std::vector<uint8_t> broken = full;
            broken[at] ^= flip;
            // The pixels are not compared, since a changed byte can still give a valid but
            // different picture. Drawing at (-1, -1) also runs the clipping with whatever size
            // came out.
            if (auto image = decode(broken)) {
                Canvas canvas(4, 3, kBackground);
                image->draw(canvas, -1, -1);
            }
        }
    }
}

// A file that cannot be opened gives an empty vector, so in the test below it shows up as a failed
// decode.
std::vector<uint8_t> read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(GifImage, ShippedResourcesDecode) {
    struct Case {
        const char *file;
        int width, height;
    };
    for (const Case &c : {Case{"logo", 86, 60}, Case{"pic.gif", 5, 5}}) {
        SCOPED_TRACE(c.file);
        std::string error;
        // The bytes are passed without the file name, so "logo", which has no extension, has to be
        // recognised by its content.
        auto image =
            decode(read_file(std::string(TEST_FIXTURES_DIR) + "/../../res/" + c.file), &error);
        ASSERT_TRUE(image) << error;
        EXPECT_EQ(image->width(), c.width);
        EXPECT_EQ(image->height(), c.height);
    }
}

} // namespace gif_image_test
