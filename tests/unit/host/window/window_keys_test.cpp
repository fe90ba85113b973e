// The desktop keys that stand for the phone's keypad in the window.
#include <gtest/gtest.h>

#include "platform/vm_types.h"
#include "window/key_map.h"
#include "window/skin_layout.h"
#include "window/skin_painter.h"

namespace window_keys_test {

using host::window::phone_key_code;

TEST(WindowKeys, EveryPhoneKeyHasADesktopKey) {
    struct Case {
        SDL_Keycode key;
        int32_t code;
    };
    const Case cases[] = {
        {SDLK_F1, VM_KEY_LEFT_SOFTKEY},
        {SDLK_F2, VM_KEY_RIGHT_SOFTKEY},
        {SDLK_ESCAPE, VM_KEY_RIGHT_SOFTKEY},
        {SDLK_F3, VM_KEY_CALL},
        {SDLK_F4, VM_KEY_END},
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
    for (SDL_Keycode other : {SDLK_a, SDLK_SPACE, SDLK_F5, SDLK_F12, SDLK_LSHIFT, SDLK_KP_PLUS}) {
        EXPECT_EQ(phone_key_code(other), std::nullopt) << other;
    }
}

// '*' and '#' are shifted keys on most layouts, on different keys: the text decides.
TEST(WindowKeys, TheTextAKeyMakesNamesStarHashAndTheDigits) {
    struct Case {
        const char *text;
        std::optional<int32_t> code;
    };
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
    for (const char *line :
         {"right soft key (-7)", "left soft key (-6)", "call (-8), end (-9)", "(-1 to -4)",
          "OK (-5)", "0 to 9 (48 to 57)", "star (42)", "hash (35)", "memory card out / in",
          "SIM out / in", "network down / up", "free space low", "screenshot"}) {
        EXPECT_NE(help.find(line), std::string::npos) << line << " in\n" << help;
    }
}

// The conditions and the screenshot have keys of their own, which are no phone keys.
TEST(WindowKeys, TheWindowsOwnKeysChangeTheConditionsAndTakeAScreenshot) {
    using host::Condition;
    using Does = host::window::WindowCommand::Does;
    struct Case {
        SDL_Keycode key;
        Does does;
        Condition condition;
    };
    const Case cases[] = {
        {SDLK_F5, Does::Toggle, Condition::Card},      {SDLK_F6, Does::Toggle, Condition::Sim},
        {SDLK_F7, Does::Toggle, Condition::Network},   {SDLK_F8, Does::Toggle, Condition::Space},
        {SDLK_F12, Does::Screenshot, Condition::Card},
    };
    for (const Case &c : cases) {
        auto command = host::window::window_command(c.key);
        ASSERT_TRUE(command) << c.key;
        EXPECT_EQ(command->does, c.does) << c.key;
        if (c.does == Does::Toggle) {
            EXPECT_EQ(command->condition, c.condition) << c.key;
        }
        EXPECT_EQ(phone_key_code(c.key), std::nullopt) << c.key;
    }
    EXPECT_EQ(host::window::window_command(SDLK_F2), std::nullopt);
}

TEST(WindowFrame, EachPixelBecomesABlockOfItsPngColour) {
    host::gfx::Canvas screen(2, 2);
    screen.put_pixel(0, 0, 0xFFFF);
    screen.put_pixel(1, 0, host::gfx::rgb565(255, 0, 0));
    screen.put_pixel(0, 1, 0x0841); // the lowest bit of every channel
    const auto layout = host::window::bare_screen(2, 2);
    host::gfx::Canvas view(6, 6, 0x1234);
    const auto placement = host::window::place_in(layout, 6, 6);
    host::window::paint_screen(view, layout, placement, screen);
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 6; ++x) {
            EXPECT_EQ(view.pixel(x, y), screen.pixel(x / 3, y / 3)) << x << "," << y;
        }
    }
}

TEST(WindowFrame, AWindowOfAnotherShapeShowsTheScreenInItsMiddle) {
    host::gfx::Canvas screen(3, 3, 0xFFFF);
    const auto layout = host::window::bare_screen(3, 3);
    host::gfx::Canvas view(8, 6, 7); // 8 wide, 6 high: twice the screen, a column beside it
    const auto placement = host::window::place_in(layout, 8, 6);
    host::window::paint_screen(view, layout, placement, screen);
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 8; ++x) {
            EXPECT_EQ(view.pixel(x, y), x >= 1 && x < 7 ? 0xFFFF : 7) << x << "," << y;
        }
    }
}

} // namespace window_keys_test
