// Which desktop keys stand for which keys of the phone in the window, and which change the
// phone's conditions or take a screenshot.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <SDL_keycode.h>

#include "window/window_command.h"

namespace host::window {

// The phone's key code for a desktop key (VM_KEY_* in the platform's types), or nullopt for
// a key the phone does not have.
std::optional<int32_t> phone_key_code(SDL_Keycode key);

// The phone's key for the text a key press made: "*", "#" and the digits, whichever keys
// and shift make them on the keyboard's layout; nullopt for any other text.
std::optional<int32_t> phone_key_for_text(const char *text);

// What a desktop key does to the window rather than to the phone's keypad.
std::optional<WindowCommand> window_command(SDL_Keycode key);

// The key map as text for --help: a heading, then one phone key a line, then the window's
// own keys.
std::string key_map_help();

} // namespace host::window
