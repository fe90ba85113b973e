// What the window does of its own, rather than give to the phone's keypad: change one of the
// phone's conditions or take a screenshot. A desktop key (window/key_map.h) and a button of
// the status strip (window/skin_layout.h) each stand for one.
#pragma once

#include <cstdint>

#include "app/phone_input.h"

namespace host::window {

struct WindowCommand {
    enum class Does : uint8_t { Toggle, Screenshot };
    Does does;
    Condition condition; // for Toggle
};

} // namespace host::window
