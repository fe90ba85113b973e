// The desktop keys that stand for the phone's keypad in the window.
#include <gtest/gtest.h>

#include "platform/vm_types.h"
#include "window/key_map.h"
#include "window/scaled_frame.h"

namespace {

using host::window::phone_key_code;

// Several desktop keys may share one phone key: F2 and Escape both give the right soft key, Return
// and keypad Enter both give OK. Digits are spot-checked at the ends and at 7, where VM_KEY_NUM0 +
// 7 relies on the digit codes being consecutive.
TEST(WindowKeys, EveryPhoneKeyHasADesktopKey) {
    struct Case {
        SDL_Keycode key;
        int32_t code;
    };
    const Case cases[] = {
        {SDLK_F1, VM_KEY_LEFT_SOFTKEY},
        {SDLK_F2, VM_KEY_RIGHT_SOFTKEY},
        {SDLK_ESCAPE, VM_KEY_RIGHT_SOFTKEY},
        {SDLK_UP, VM_KEY_UP},
        {SDLK_DOWN, VM_KEY_DOWN},
        {SDLK_LEFT, VM_KEY_LEFT},
        {SDLK_RIGHT, VM_KEY_RIGHT},
        {SDLK_RETURN, VM_KEY_OK},
        {SDLK_KP_ENTER, VM_KEY_OK},
        {SDLK_0, VM_KEY_NUM0},
        {SDLK_7, VM_KEY_NUM0 + 7},
        {SDLK_9, VM_KEY_NUM9},
        {SDLK_KP_0, VM_KEY_NUM0},
        {SDLK_KP_9, VM_KEY_NUM9},
        {SDLK_s, VM_KEY_STAR},
        {SDLK_KP_MULTIPLY, VM_KEY_STAR},
        {SDLK_h, VM_KEY_POUND},
        {SDLK_HASH, VM_KEY_POUND},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(phone_key_code(c.key), c.code) << c.key;
    }
    // A key without a phone counterpart must give an empty optional, not some default code. Left
    // Shift is among them, so holding it on the way to a shifted character presses nothing.
    for (SDL_Keycode other : {SDLK_a, SDLK_SPACE, SDLK_F3, SDLK_LSHIFT, SDLK_KP_PLUS}) {
        EXPECT_EQ(phone_key_code(other), std::nullopt) << other;
    }
}

// '*' and '#' are shifted keys on most layouts, on different keys: the text decides.
TEST(WindowKeys, TheTextAKeyMakesNamesStarHashAndTheDigits) {
    struct Case {
        const char *text;
        std::optional<int32_t> code;
    };
    // Only a text of exactly one known character counts, so "**" and the two-byte UTF-8 letter
    // give nothing, and null is accepted like the empty text. The letter s is star as a key code
    // but nothing as a text.
    const Case cases[] = {
        {"*", VM_KEY_STAR}, {"#", VM_KEY_POUND},        {"0", VM_KEY_NUM0},
        {"9", VM_KEY_NUM9}, {"s", std::nullopt},        {"**", std::nullopt},
        {"", std::nullopt}, {"\xc3\xa9", std::nullopt}, {nullptr, std::nullopt},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(host::window::phone_key_for_text(c.text), c.code)
            << (c.text != nullptr ? c.text : "null");
    }
}

TEST(WindowKeys, HelpNamesEveryPhoneKeyWithItsCode) {
    const std::string help = host::window::key_map_help();
    for (const char *line : {"right soft key (-7)", "left soft key (-6)", "(-1 to -4)", "OK (-5)",
                             "0 to 9 (48 to 57)", "star (42)", "hash (35)"}) {
        EXPECT_NE(help.find(line), std::string::npos) << line << " in\n" << help;
    }
}

TEST(WindowFrame, EachPixelBecomesABlockOfItsPngColour) {
    host::gfx::Canvas canvas(2, 2);
    canvas.put_pixel(0, 0, 0xFFFF);
    canvas.put_pixel(1, 0, host::gfx::rgb565(255, 0, 0));
    canvas.put_pixel(0, 1, 0x0841); // the lowest bit of every channel
    auto pack = [](host::gfx::Rgb888 c) { return uint32_t{c.r} << 16 | uint32_t{c.g} << 8 | c.b; };
    constexpr int kScale = 3;
    // The filler has a non-zero top byte, which pack never produces, so a pixel left undrawn
    // cannot pass for a drawn one.
    std::vector<uint32_t> pixels(6 * 6, 0xDEADBEEF);
    // The row length is given in bytes (6 * 4), the width and height in pixels.
    host::window::draw_scaled(canvas, kScale, pixels.data(), 6 * 4, 6, 6, pack);
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 6; ++x) {
            // Integer division finds the source pixel: (4, 1) on the surface comes from (1, 0) on
            // the canvas.
            EXPECT_EQ(pixels[y * 6 + x], pack(host::gfx::rgb888(canvas.pixel(x / 3, y / 3))))
                << x << "," << y;
        }
    }
}

TEST(WindowFrame, ASmallerSurfaceTakesWhatFits) {
    host::gfx::Canvas canvas(3, 3, 0xFFFF);
    std::vector<uint32_t> pixels(5 * 5, 7); // 4 wide, 5 high, rows of 5 pixels
    // At scale 2 the canvas needs 6 by 6 pixels but only 4 by 5 are offered, so the drawing must
    // clip, even through the middle of a block in the last row. The fifth pixel of each row is
    // padding and must keep its 7.
    host::window::draw_scaled(canvas, 2, pixels.data(), 5 * 4, 4, 5,
                              [](host::gfx::Rgb888) { return 1u; });
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 5; ++x) {
            EXPECT_EQ(pixels[y * 5 + x], x < 4 ? 1u : 7u) << x << "," << y;
        }
    }
}

} // namespace
