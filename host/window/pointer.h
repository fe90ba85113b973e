// The mouse on the window as the phone's pen and keys. A press on the screen puts the pen
// down there, a drag moves it (once for each screen pixel it reaches; off the screen it
// stays on the edge) and the release lifts it; a press on a key of the body holds that key
// down until the button is let go, wherever the mouse is then; a press on a button of the
// status strip is that button's.
#pragma once

#include <optional>

#include "app/phone_input.h"
#include "window/skin_layout.h"

namespace host::window {

class Pointer {
  public:
    struct Outcome {
        std::optional<PhoneInput> input;     // for the phone
        const StripButton *button = nullptr; // pressed on the strip
    };
    Outcome press(const SkinLayout &layout, const Placement &placement, int x, int y);
    Outcome move(const SkinLayout &layout, const Placement &placement, int x, int y);
    Outcome release(const SkinLayout &layout, const Placement &placement, int x, int y);
    // The window lost the mouse (the layout changed under it): what is held is let go.
    Outcome cancel();

  private:
    enum class Holding { Nothing, Pen, Key };
    Holding holding_ = Holding::Nothing;
    int32_t key_ = 0;
    ScreenPoint pen_;
};

} // namespace host::window
