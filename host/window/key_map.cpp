/*
 * Turns desktop key presses into codes for the phone's keypad or commands for the window, and
 * writes the help text that explains both. A key's code and the text it made are looked up
 * separately: the first goes by fixed tables, the second lets * and # work wherever the keyboard's
 * layout puts them. A key that means nothing gives nullopt, so a caller can try one lookup after
 * another. The help is written out by hand, so a changed binding needs its row changed too.
 */
#include "window/key_map.h"

#include <array>

#include "app/keypad.h"
#include "platform/vm_types.h"

namespace host::window {

namespace {

// Several keys may share a code, as F2 and Escape do, but a key listed twice would give only its
// first code.
struct Binding {
    SDL_Keycode key;
    int32_t code;
};

// Keys that make no text, and letters for star and hash (a key's code is that of the key
// itself, unshifted: '*' and '#' themselves come from the text they make).
constexpr std::array kBindings{
    Binding{SDLK_F1, VM_KEY_LEFT_SOFTKEY},
    Binding{SDLK_F2, VM_KEY_RIGHT_SOFTKEY},
    Binding{SDLK_ESCAPE, VM_KEY_RIGHT_SOFTKEY},
    Binding{SDLK_F3, VM_KEY_CALL},
    Binding{SDLK_F4, VM_KEY_END},
    Binding{SDLK_UP, VM_KEY_UP},
    Binding{SDLK_DOWN, VM_KEY_DOWN},
    Binding{SDLK_LEFT, VM_KEY_LEFT},
    Binding{SDLK_RIGHT, VM_KEY_RIGHT},
    Binding{SDLK_RETURN, VM_KEY_OK},
    Binding{SDLK_KP_ENTER, VM_KEY_OK},
    Binding{SDLK_s, VM_KEY_STAR},
    Binding{SDLK_KP_MULTIPLY, VM_KEY_STAR},
    Binding{SDLK_h, VM_KEY_POUND},
    Binding{SDLK_HASH, VM_KEY_POUND},
    Binding{SDLK_KP_HASH, VM_KEY_POUND},
};

// The position in the array is the digit. SDL numbers the keypad 1 to 9 and then 0, so a
// subtraction like the one for the top row would give wrong digits.
constexpr std::array<SDL_Keycode, 10> kKeypadDigits{SDLK_KP_0, SDLK_KP_1, SDLK_KP_2, SDLK_KP_3,
                                                    SDLK_KP_4, SDLK_KP_5, SDLK_KP_6, SDLK_KP_7,
                                                    SDLK_KP_8, SDLK_KP_9};

} // namespace

std::optional<int32_t> phone_key_code(SDL_Keycode key) {
    // SDL's codes for the top row are the characters themselves, in order: SDLK_7 - SDLK_0 is 7,
    // which gives VM_KEY_NUM0 + 7.
    if (key >= SDLK_0 && key <= SDLK_9) {
        return VM_KEY_NUM0 + (key - SDLK_0);
    }
    for (size_t digit = 0; digit < kKeypadDigits.size(); ++digit) {
        if (key == kKeypadDigits[digit]) {
            return VM_KEY_NUM0 + static_cast<int32_t>(digit);
        }
    }
    for (const Binding &binding : kBindings) {
        if (binding.key == key) {
            return binding.code;
        }
    }
    return std::nullopt;
}

std::optional<int32_t> phone_key_for_text(const char *text) {
    // Just one byte passes. The order of the tests matters: text[1] is read only once text[0] is
    // known not to end the string. A character of several UTF-8 bytes is turned away here too.
    if (text == nullptr || text[0] == '\0' || text[1] != '\0') {
        return std::nullopt;
    }
    if (text[0] >= '0' && text[0] <= '9') {
        return VM_KEY_NUM0 + (text[0] - '0');
    }
    if (text[0] == '*') {
        return VM_KEY_STAR;
    }
    if (text[0] == '#') {
        return VM_KEY_POUND;
    }
    return std::nullopt;
}

std::optional<WindowCommand> window_command(SDL_Keycode key) {
    using Does = WindowCommand::Does;
    switch (key) {
    case SDLK_F5:
        return WindowCommand{Does::Toggle, Condition::Card};
    case SDLK_F6:
        return WindowCommand{Does::Toggle, Condition::Sim};
    case SDLK_F7:
        return WindowCommand{Does::Toggle, Condition::Network};
    case SDLK_F8:
        return WindowCommand{Does::Toggle, Condition::Space};
    case SDLK_F12:
    case SDLK_PRINTSCREEN:
        // A screenshot concerns no condition; Card just fills the field.
        return WindowCommand{Does::Screenshot, Condition::Card};
    default:
        return std::nullopt;
    }
}

std::string key_map_help() {
    auto code = [](int32_t value) { return std::to_string(value); };
    struct Row {
        std::string phone;
        const char *desktop;
    };
    const Row rows[] = {
        {"right soft key (" + code(VM_KEY_RIGHT_SOFTKEY) + ")", "F2 or Escape"},
        {"left soft key (" + code(VM_KEY_LEFT_SOFTKEY) + ")", "F1"},
        {"call (" + code(VM_KEY_CALL) + "), end (" + code(VM_KEY_END) + ")", "F3, F4"},
        {"up, down, left, right (" + code(VM_KEY_UP) + " to " + code(VM_KEY_RIGHT) + ")",
         "the arrow keys"},
        {"OK (" + code(VM_KEY_OK) + ")", "Enter or keypad Enter"},
        {"0 to 9 (" + code(VM_KEY_NUM0) + " to " + code(VM_KEY_NUM9) + ")",
         "0 to 9 as typed, or keypad 0 to 9"},
        {"star (" + code(VM_KEY_STAR) + ")", "* as typed (any layout), S or keypad *"},
        {"hash (" + code(VM_KEY_POUND) + ")", "# as typed (any layout) or H"},
    };
    const Row window_rows[] = {
        {"memory card out / in", "F5"},
        {"SIM out / in", "F6"},
        {"network down / up", "F7"},
        {"free space low / as it was", "F8"},
        {"screenshot (PNG, with the bare screen)", "F12 or Print Screen"},
    };
    std::string text =
        "Window keys (--window): the keyboard and the keys drawn on the phone, clicked, give the\n"
        "phone's key-down and key-up, and a key held gives the long press after " +
        std::to_string(Keypad::kKeyLongPressMs) +
        " ms and then\n"
        "repeats every " +
        std::to_string(Keypad::kKeyRepeatMs) +
        " ms (of the phone's clock; the keyboard's own repeat is not passed on);\n"
        "a click or a drag on the screen is the pen; minimising the window hides the\n"
        "application, restoring it paints it, and closing it quits it as the phone does:\n";
    auto add = [&text](const Row &row) {
        // Pads the phone's column to 40 characters: "SIM out / in" has 12 and gets 28 spaces. The
        // sizes are unsigned, so without the test a longer entry would wrap to a huge count; it
        // gets one space instead.
        text += "  " + row.phone +
                std::string(row.phone.size() < 40 ? 40 - row.phone.size() : 1, ' ') + row.desktop +
                "\n";
    };
    for (const Row &row : rows) {
        add(row);
    }
    text += "The window's own keys (also the buttons of the strip under the phone):\n";
    for (const Row &row : window_rows) {
        add(row);
    }
    return text;
}

} // namespace host::window
